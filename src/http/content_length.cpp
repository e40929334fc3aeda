/*
 * Reads a Content-Length text that may hold several comma-separated values and turns the chosen
 * one into a 32-bit number. ParseContentLength picks the piece, ToInt32 checks it strictly, and a
 * failure ends in a logged 0 instead of an exception.
 */
#include "http/content_length.h"

#include <charconv>
#include <stdexcept>
#include <string_view>

#include "engine/core/ascii.h"
#include "engine/core/log.h"

namespace Vesperin {

namespace {

std::string_view TrimBlanks(std::string_view s) { return engine::ascii::Trim(s, engine::ascii::kBlanks); }

int32_t ToInt32(std::string_view text) {
  std::string_view t = TrimBlanks(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  int32_t value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec == std::errc::result_out_of_range)
    throw std::out_of_range("Content-Length out of range: " + std::string(text));
  // The whole text must be digits after an optional sign: "12x" stops at the x and is refused.
  if (ec != std::errc() || end != t.data() + t.size() || t.empty()) {
    throw std::invalid_argument("Content-Length is not a number: " + std::string(text));
  }
  return value;
}

}  // namespace

int32_t ParseContentLength(const std::optional<std::string>& header) {
  try {
    if (!header) throw std::invalid_argument("no Content-Length header");
    std::string_view whole(*header);
    std::string_view taken = whole;
    std::string_view rest = whole;
    // "0, 512" skips the zero and takes 512; a plain "0" finds no piece, so the whole text is
    // parsed and gives 0.
    for (;;) {
      auto comma = rest.find(',');
      std::string_view piece = TrimBlanks(rest.substr(0, comma));
      if (!piece.empty() && piece != "0") {
        taken = piece;
        break;
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    if (TrimBlanks(taken).empty()) return -1;
    return ToInt32(taken);
  } catch (const std::exception& e) {
    engine::Log::Error(e.what());
    return 0;
  }
}

}  // namespace Vesperin
