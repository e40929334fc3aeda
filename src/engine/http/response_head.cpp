/*
 * Sorts the raw header lines of an HTTP response and gathers them into a status and a header map.
 * ParseHeaderLine classifies one line; Feed uses the kind to reset, store or drop it, but stores
 * the raw text rather than the parsed pieces. ParseHeaderLines later classifies the stored lines
 * again to build the map, so both passes rest on one set of parsing rules.
 */
#include "engine/http/response_head.h"

#include "engine/core/ascii.h"

namespace engine {

namespace {

constexpr size_t kTypicalHead = 512;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) { return ascii::Trim(s, ascii::kBlanks); }

bool HoldsControl(std::string_view s) {
  for (char c : s) {
    // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20; the cast
    // lets them through.
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7F) return true;
  }
  return false;
}

HeaderLine ParseStatus(std::string_view line) {
  HeaderLine out;
  // "HTTP/" version, one space, three digits, then an optional reason after a space.
  auto space = line.find(' ');
  if (space == std::string_view::npos) return out;
  std::string_view rest = Trim(line.substr(space + 1));
  // "200" and "200 OK" pass, while "2000" fails because its fourth character is not a space.
  if (rest.size() < 3 || (rest.size() > 3 && rest[3] != ' ')) return out;
  int code = 0;
  for (int i = 0; i < 3; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return out;
    code = code * 10 + (rest[i] - '0');
  }
  if (code < 100 || HoldsControl(rest)) return out;
  out.kind = HeaderLine::Kind::Status;
  out.status = code;
  out.text = rest;
  return out;
}

}  // namespace

HeaderLine ParseHeaderLine(std::string_view line) noexcept {
  // The LF goes first, since the CR is the last character only once it is gone.
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  HeaderLine out;
  if (line.empty()) {
    out.kind = HeaderLine::Kind::End;
    return out;
  }
  if (line.starts_with("HTTP/")) return ParseStatus(line);
  if (IsBlank(line.front())) {
    std::string_view value = Trim(line);
    if (HoldsControl(value)) return out;
    out.kind = HeaderLine::Kind::Continuation;
    out.value = value;
    return out;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return out;
  std::string_view name = line.substr(0, colon);
  for (char c : name) {
    if (!IsTokenChar(c)) return out;
  }
  std::string_view value = Trim(line.substr(colon + 1));
  if (HoldsControl(value)) return out;
  out.kind = HeaderLine::Kind::Field;
  out.name = name;
  out.value = value;
  return out;
}

void ResponseHead::Feed(std::string_view raw) {
  HeaderLine line = ParseHeaderLine(raw);
  switch (line.kind) {
    case HeaderLine::Kind::Status:
      status_ = line.status;
      statusText_.assign(line.text);
      lines_.clear();
      lines_.reserve(kTypicalHead);  // one allocation for the lines of a usual head
      break;
    case HeaderLine::Kind::Field:
    case HeaderLine::Kind::Continuation:
      lines_.append(raw);
      // ParseHeaderLines splits at LF, so a line that came without one would otherwise run into
      // the next.
      if (lines_.empty() || lines_.back() != '\n') lines_.push_back('\n');
      break;
    case HeaderLine::Kind::End:
    case HeaderLine::Kind::Malformed: break;
  }
}

std::string ResponseHead::TakeLines() noexcept {
  std::string out = std::move(lines_);
  // A moved-from string has an unspecified value, so it is emptied explicitly.
  lines_.clear();
  return out;
}

HttpHeaderMap ResponseHead::ParseHeaderLines(std::string_view lines) {
  HttpHeaderMap headers;
  HttpHeaderMap::iterator last = headers.end();
  while (!lines.empty()) {
    const size_t end = lines.find('\n');
    // The LF stays in raw, so even a bare newline removes one character and the loop moves on.
    const std::string_view raw = lines.substr(0, end == std::string_view::npos ? lines.size() : end + 1);
    lines.remove_prefix(raw.size());
    HeaderLine line = ParseHeaderLine(raw);
    if (line.kind == HeaderLine::Kind::Field) {
      // "Accept: a", "Accept: b" and a folded " c" end up as "a, b c", because last points at the
      // joined entry.
      auto [it, added] = headers.try_emplace(std::string(line.name), line.value);
      if (!added) it->second.append(", ").append(line.value);
      last = it;
    } else if (line.kind == HeaderLine::Kind::Continuation) {
      if (last != headers.end() && !line.value.empty()) last->second.append(" ").append(line.value);
    }
  }
  return headers;
}

}  // namespace engine
