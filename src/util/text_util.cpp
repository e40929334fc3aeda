/*
 * Estimates a text position by measuring instead of reading glyph positions. The element itself
 * serves as the measuring tool: each prefix of the content is set on it, the differences in
 * preferred width are kept per character, and the walk then adds them up line by line. Byte
 * offsets are turned into character indexes first, since the widths are stored per character.
 */
#include "util/text_util.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/data/utf8.h"
#include "engine/scene/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"

namespace {

// Byte offsets where each character (a code point, or one ill-formed part) starts.
std::vector<size_t> CharacterStarts(std::string_view s) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < s.size();) {
    starts.push_back(i);
    // The length can come back negative for an ill-formed part; its absolute value still moves
    // forward. For "aé" the starts are 0 and 1, as "é" takes two bytes.
    i += static_cast<size_t>(std::abs(engine::Utf8SequenceAt(s, i)));
  }
  return starts;
}

}  // namespace

engine::Vector3 TextUtil::GetStrPosition(engine::ui::Text* text, std::string_view content, std::string_view findStr) {
  if (!engine::IsAlive(text) || !text->GetSceneObject()) return {};
  const engine::Vector3 local = text->GetSceneObject()->GetLocalPosition();

  // 1. The growth of the preferred width with each character.
  const std::vector<size_t> starts = CharacterStarts(content);
  std::vector<float> growth;
  growth.reserve(starts.size());
  text->SetText("");
  float previous = 0;
  for (size_t c = 0; c < starts.size(); ++c) {
    const size_t end = c + 1 < starts.size() ? starts[c + 1] : content.size();
    text->SetText(std::string(content.substr(0, end)));
    const float width = text->GetPreferredWidth();
    // Prefix widths of 10, 18 and 30 give growths of 10, 8 and 12.
    growth.push_back(c == 0 ? width : width - previous);
    previous = width;
  }
  text->SetText(std::string(content));

  // 2. The layout of the whole content.
  engine::ui::Canvas::ForceUpdateCanvases();
  const int lines = text->GetGenerator().lineCount();
  if (growth.empty() || lines <= 0) return local;
  const float h = text->GetPreferredHeight();
  const engine::RectTransform* rt = text->GetRectTransform();
  // Without a rect transform the width is 0 and the walk does not start, which leaves x at 0.
  const float w = rt ? rt->GetSizeDelta().x : 0;

  // 3. Where findStr ends, in characters (k = -1 when absent).
  const size_t at = content.find(findStr);
  // In "aéb" the text "b" is found at byte 3; the starts are 0, 1 and 3, so k becomes 2.
  long k = -1;
  if (at != std::string_view::npos) {
    k = 0;
    while (k < static_cast<long>(starts.size()) && starts[static_cast<size_t>(k)] < at) ++k;
  }
  const long len = static_cast<long>(CharacterStarts(findStr).size());

  // 4. Walk the widths across the element's width.
  int line = 1;
  float x = 0;
  for (long i = 0; x < w;) {
    x += growth[static_cast<size_t>(i)];
    if (x > w) {
      line += 1;
      x = 0;
    }
    if (i == k + len) break;
    i += 1;
    // When findStr ends the content, k + len equals the number of growths, so this bound ends the
    // walk before an index past the end.
    if (i >= static_cast<long>(growth.size())) break;
  }
  return {x + local.x, local.y - (h / static_cast<float>(lines)) * static_cast<float>(line) * 0.5f, local.z};
}
