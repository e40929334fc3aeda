#pragma once
// TextUtil.GetStrPosition: an estimate of where `findStr` ends inside a wrapped text element, in
// the element's parent space. It sets `content` on the element character by character (UTF-8
// code points) to learn how much each widens the text, then walks those widths across the
// element's width, counting a line each time they pass it. The element ends up holding
// `content`. With no characters or no laid-out lines there is nothing to walk: the element's own
// local position comes back. Main thread only.

#include <string_view>

#include "engine/math/vector.h"
#include "engine/ui/text.h"

class TextUtil {
 public:
  TextUtil() = delete;

  [[nodiscard]] static engine::Vector3 GetStrPosition(engine::ui::Text* text, std::string_view content,
                                                      std::string_view findStr);
};
