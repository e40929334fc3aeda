/*
 * Turns UTF-8 text with angle-bracket tags into styled characters, quads and links. ParseMarkup
 * decodes the whole text, then walks it by code point: a tag that ApplyTag accepts changes State
 * or adds a quad or link and emits no character, while anything else becomes a StyledChar carrying
 * the styles in force. No errors are reported; a tag that is not understood is shown as written.
 * Source positions count decoded code points, not bytes.
 */
#include "engine/text/markup.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace engine::text {

namespace {

// A tag longer than this is taken as text: it saves scanning a whole page for a '>' that a
// stray '<' never had.
constexpr size_t kMaxTagLength = 512;

// Gives one char per code point. Anything above 0x7F becomes '?', which no tag or colour name
// contains, so it cannot match one by accident.
std::string Ascii(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Takes off one matching pair of quotes. Blanks inside them stay, and a quote without its partner
// is left in place.
std::string_view Unquote(std::string_view s) {
  s = Trim(s);
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
    return s.substr(1, s.size() - 2);
  return s;
}

// strtof needs a null-terminated string, which a view does not promise, hence the copy. "12px"
// gives 12 and "50%" gives 50, so a caller that cares about the percent sign must look for it
// itself; "12em" is refused.
std::optional<float> Number(std::string_view s) {
  s = Unquote(s);
  if (s.empty()) return std::nullopt;
  std::string copy(s);
  char* end = nullptr;
  float v = std::strtof(copy.c_str(), &end);
  if (end == copy.c_str() || std::isnan(v)) return std::nullopt;
  std::string_view rest(end);
  if (!rest.empty() && rest != "px" && rest != "%") return std::nullopt;
  return v;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#ff8000" gives 255, 128, 0 with alpha 255, and eight digits set alpha too. Hex digits may be in
// either case, but names match in lower case only.
std::optional<Color32> ParseColor(std::string_view s) {
  s = Unquote(s);
  if (!s.empty() && s.front() == '#') {
    s.remove_prefix(1);
    if (s.size() != 6 && s.size() != 8) return std::nullopt;
    uint8_t c[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < s.size(); i += 2) {
      int hi = Hex(s[i]), lo = Hex(s[i + 1]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c[i / 2] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return Color32(c[0], c[1], c[2], c[3]);
  }
  struct Named {
    std::string_view name;
    Color32 color;
  };
  static constexpr Named kNames[] = {
      {"black", {0, 0, 0}},      {"white", {255, 255, 255}},     {"red", {255, 0, 0}},      {"green", {0, 128, 0}},
      {"lime", {0, 255, 0}},     {"blue", {0, 0, 255}},          {"yellow", {255, 255, 0}}, {"cyan", {0, 255, 255}},
      {"aqua", {0, 255, 255}},   {"magenta", {255, 0, 255}},     {"grey", {128, 128, 128}}, {"gray", {128, 128, 128}},
      {"orange", {255, 165, 0}}, {"purple", {128, 0, 128}},      {"brown", {165, 42, 42}},  {"silver", {192, 192, 192}},
      {"navy", {0, 0, 128}},     {"maroon", {128, 0, 0}},        {"olive", {128, 128, 0}},  {"teal", {0, 128, 128}},
      {"darkblue", {0, 0, 160}}, {"lightblue", {173, 216, 230}},
  };
  for (const Named& n : kNames) {
    if (n.name == s) return n.color;
  }
  return std::nullopt;
}

// key=value pairs separated by blanks; values may be quoted.
std::vector<std::pair<std::string_view, std::string_view>> Attributes(std::string_view s) {
  // Quotes stay on the values, and callers take them off with Unquote. A blank inside quotes does
  // not end the value, and an unclosed quote runs to the end of the tag. A key without '=' gets an
  // empty value.
  std::vector<std::pair<std::string_view, std::string_view>> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    size_t key = i;
    while (i < s.size() && s[i] != '=' && s[i] != ' ') ++i;
    std::string_view k = s.substr(key, i - key);
    std::string_view v;
    if (i < s.size() && s[i] == '=') {
      ++i;
      size_t val = i;
      if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
        char q = s[i++];
        while (i < s.size() && s[i] != q) ++i;
        if (i < s.size()) ++i;
      } else {
        while (i < s.size() && s[i] != ' ') ++i;
      }
      v = s.substr(val, i - val);
    }
    if (!k.empty()) out.emplace_back(k, v);
  }
  return out;
}

// The styles open at the current character. The last entry of a stack is in force, and closing a
// tag uncovers the one before it. Bold and italic have no value, so a depth count is enough. As
// the kinds are kept apart, tags of different kinds may close in any order.
struct State {
  std::vector<float> sizes;
  std::vector<Color32> colors;
  std::vector<int> materials;
  std::vector<int> links;
  uint32_t bold = 0, italic = 0;
};

// Applies one tag (the text between '<' and '>'); false when it is not a tag we know, so it is
// shown as text.
bool ApplyTag(std::string_view tag, uint32_t source, State& st, Markup& out) {
  // "a < b" is a comparison, not a tag
  if (tag.empty() || tag.front() == ' ' || tag.front() == '\t') return false;
  tag = Trim(tag);
  if (tag.front() == '/') {
    std::string_view name = Trim(tag.substr(1));
    // A closing tag with nothing open returns false, so it is shown as text and the stack is never
    // popped empty.
    auto pop = [](auto& stack) {
      if (stack.empty()) return false;
      stack.pop_back();
      return true;
    };
    if (name == "b") return st.bold ? (--st.bold, true) : false;
    if (name == "i") return st.italic ? (--st.italic, true) : false;
    if (name == "size") return pop(st.sizes);
    if (name == "color") return pop(st.colors);
    if (name == "material") return pop(st.materials);
    if (name == "a") return pop(st.links);
    return false;
  }
  if (tag == "b") return ++st.bold, true;
  if (tag == "i") return ++st.italic, true;
  // The name ends at the first '=' or blank, or at the end of the tag when there is neither, since
  // npos is the largest value.
  size_t eq = tag.find('=');
  size_t sp = tag.find(' ');
  std::string_view name = tag.substr(0, std::min(eq, sp));
  if (name == "quad") {
    std::string_view rest = tag.substr(name.size());
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    QuadTag q;
    q.source = source;
    q.size = st.sizes.empty() ? 0 : st.sizes.back();
    q.material = st.materials.empty() ? 0 : st.materials.back();
    for (auto [k, v] : Attributes(rest)) {
      auto n = Number(v);
      // A value that is not a number is skipped; the quad keeps its default or the enclosing size
      // or material.
      if (!n) continue;
      if (k == "size")
        q.size = std::clamp(*n, kMinMarkupSize, kMaxMarkupSize);
      else if (k == "x")
        q.x = *n;
      else if (k == "y")
        q.y = *n;
      else if (k == "width")
        q.width = *n;
      else if (k == "height")
        q.height = *n;
      else if (k == "material")
        q.material = static_cast<int>(std::clamp(*n, 0.0f, 1e6f));
    }
    // The number of characters emitted before the quad, which differs from `source` once tags are
    // dropped: after a bold tag and "ab", order is 2 while source is 5.
    q.order = static_cast<uint32_t>(out.chars.size());
    out.quads.push_back(q);
    return true;
  }
  // No '=' directly after the name. Only a link with an href may look like this; "size =20" ends
  // up as text.
  if (eq == std::string_view::npos || eq != name.size()) {
    if (name == "a") {
      // <a href="..."> (a blank after the name, then attributes)
      for (auto [k, v] : Attributes(tag.substr(1))) {
        if (k == "href") {
          // The stack holds an index into out.links, so the address is stored once however many
          // characters the link covers.
          st.links.push_back(static_cast<int>(out.links.size()));
          out.links.emplace_back(Unquote(v));
          return true;
        }
      }
    }
    return false;
  }
  std::string_view value = tag.substr(eq + 1);
  if (name == "size") {
    auto n = Number(value);
    if (!n) return false;
    float v = *n;
    // Inside size=20, "150%" gives 20 * 150 / 100 = 30. With no size open it gives -1.5, which
    // skips the clamp because it is a ratio and not a size.
    if (Trim(Unquote(value)).ends_with('%')) {
      float base = st.sizes.empty() ? 0 : st.sizes.back();
      // a percentage of the generator's size is settled by the generator; keep it negative
      v = base > 0 ? base * v / 100.0f : -v / 100.0f;
      if (base > 0) v = std::clamp(v, kMinMarkupSize, kMaxMarkupSize);
    } else {
      v = std::clamp(v, kMinMarkupSize, kMaxMarkupSize);
    }
    st.sizes.push_back(v);
    return true;
  }
  if (name == "color") {
    auto c = ParseColor(value);
    if (!c) return false;
    st.colors.push_back(*c);
    return true;
  }
  if (name == "material") {
    auto n = Number(value);
    if (!n) return false;
    // Clamped before the cast, since converting a float outside the int range is undefined. A
    // negative number gives material 0.
    st.materials.push_back(static_cast<int>(std::clamp(*n, 0.0f, 1e6f)));
    return true;
  }
  return false;
}

}  // namespace

// Bad input never fails the call. The bytes E2 82 AC start with 2 from the lead byte, then 2 * 64
// + 2 = 130, then 130 * 64 + 44 = 8364, which is U+20AC.
std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = len > 0 && i + len <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if ((c >> 6) != 2) ok = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // kMin holds the least code point that needs each length, so overlong forms are refused: C0 80
    // decodes to 0, below 0x80. Surrogates and values past U+10FFFF are refused too.
    if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back(0xFFFD);
      // Steps over one byte, not the whole claimed length, so a good character right after a cut
      // sequence is still decoded.
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

Markup ParseMarkup(std::string_view text, bool rich) {
  std::u32string s = DecodeUtf8(text);
  Markup out;
  out.sourceLength = static_cast<uint32_t>(s.size());
  out.chars.reserve(s.size());
  State st;
  for (size_t i = 0; i < s.size(); ++i) {
    if (rich && s[i] == '<') {
      // The search stops at another '<' as well, so a stray '<' is shown and the tag after it
      // still works.
      size_t limit = std::min(s.size(), i + kMaxTagLength);
      size_t close = i + 1;
      while (close < limit && s[close] != '>' && s[close] != '<') ++close;
      if (close < limit && s[close] == '>' &&
          ApplyTag(Ascii(std::u32string_view(s).substr(i + 1, close - i - 1)), static_cast<uint32_t>(i), st, out)) {
        i = close;
        continue;
      }
    }
    // Also reached by the '<' of a refused tag: it is emitted alone, and the rest of the tag
    // follows as ordinary characters.
    StyledChar c;
    c.code = s[i];
    c.source = static_cast<uint32_t>(i);
    c.size = st.sizes.empty() ? 0 : st.sizes.back();
    c.bold = st.bold > 0;
    c.italic = st.italic > 0;
    c.hasColor = !st.colors.empty();
    if (c.hasColor) c.color = st.colors.back();
    c.material = st.materials.empty() ? 0 : st.materials.back();
    c.link = st.links.empty() ? -1 : st.links.back();
    out.chars.push_back(c);
  }
  return out;
}

// Quads leave no trace in the result, as they are kept apart from the characters.
std::u32string StripMarkup(std::string_view text) {
  Markup m = ParseMarkup(text);
  std::u32string out;
  out.reserve(m.chars.size());
  for (const StyledChar& c : m.chars) out.push_back(c.code);
  return out;
}

}  // namespace engine::text
