/*
 * Finds the first block with a wanted label in a PEM text and returns that label with the decoded
 * body. One forward scan moves from BEGIN line to BEGIN line, passing over blocks with other
 * labels but keeping the first of those labels for the final error message. Once a wanted label
 * turns up the outcome is settled there: a bad, empty or unclosed body throws, and later blocks
 * are not tried.
 */
#include "security/pem.h"

#include "security/digest.h"
#include "security/errors.h"

namespace security {
namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";

std::string Join(std::initializer_list<std::string_view> labels) {
  std::string out;
  for (auto l : labels) {
    if (!out.empty()) out += " or ";
    out += '"';
    out += l;
    out += '"';
  }
  return out;
}

}  // namespace

PemBlock DecodePem(std::string_view text, std::initializer_list<std::string_view> labels, std::string_view argName) {
  std::string other;
  size_t from = 0;
  for (;;) {
    const size_t begin = text.find(kBegin, from);
    if (begin == std::string_view::npos) break;
    const size_t labelAt = begin + kBegin.size();
    const size_t labelEnd = text.find(kDashes, labelAt);
    if (labelEnd == std::string_view::npos) break;
    const std::string_view label = text.substr(labelAt, labelEnd - labelAt);
    // Just past the BEGIN line's closing dashes: the next search starts here for a skipped block,
    // and the body starts here for a wanted one.
    from = labelEnd + kDashes.size();
    bool wanted = false;
    for (auto l : labels) wanted = wanted || l == label;
    if (!wanted) {
      // A label that runs over a line break comes from a BEGIN line without closing dashes, so it
      // is kept out of the message.
      if (other.empty() && label.find('\n') == std::string_view::npos) other = std::string(label);
      continue;
    }
    const std::string endLine = std::string(kEnd) + std::string(label) + std::string(kDashes);
    const size_t end = text.find(endLine, from);
    if (end == std::string_view::npos)
      throw FormatError(argName, "PEM block \"" + std::string(label) + "\" has no END line");
    const std::string_view body = text.substr(from, end - from);
    // Dashes inside the body mean another boundary line was passed before the matching END, for
    // example a mismatched END followed by a second block with the same label.
    if (body.find(kDashes) != std::string_view::npos)
      throw FormatError(argName, "PEM block \"" + std::string(label) + "\" is not closed by its own END line");
    Decoded d = FromBase64(body);
    if (!d.Ok())
      throw FormatError(argName, "PEM body is not valid Base64 (" + std::string(DecodeErrorText(d.error)) + ")");
    if (d.bytes.empty()) throw FormatError(argName, "PEM body is empty");
    return PemBlock{std::string(label), std::move(d.bytes)};
  }
  if (!other.empty()) throw FormatError(argName, "expected PEM " + Join(labels) + ", found \"" + other + "\"");
  throw FormatError(argName, "no PEM block " + Join(labels));
}

}  // namespace security
