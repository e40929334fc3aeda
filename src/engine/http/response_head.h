#pragma once
// The response head as libcurl hands it over, one raw line at a time. ParseHeaderLine is a pure
// function over one line; ResponseHead folds a sequence of lines into the status and the header
// map of the last response (a 1xx answer or a followed redirect starts over). Malformed lines are
// skipped: they never become headers and never stop the transfer.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/http/http_headers.h"

namespace engine {

struct HeaderLine {
  enum class Kind : uint8_t {
    Status,        // "HTTP/1.1 200 OK": `status` and `text` ("200 OK")
    Field,         // "Name: value": `name` and `value`, both trimmed
    Continuation,  // an obsolete folded line: `value` continues the previous field
    End,           // the empty line that ends a head
    Malformed,     // anything else (no colon, empty or non-token name, bad status code)
  };
  Kind kind = Kind::Malformed;
  int status = 0;
  std::string_view name;
  std::string_view value;
  std::string_view text;
};

// `line` may still carry its CR LF. The views point into `line`.
[[nodiscard]] HeaderLine ParseHeaderLine(std::string_view line) noexcept;

// The lines of the head are kept as they came, in one text; the header map is built only when
// asked for, so the network thread allocates nothing per header
// and the map is made on the thread that reads it.
class ResponseHead {
 public:
  ResponseHead() = default;
  ResponseHead(const ResponseHead&) = delete;
  ResponseHead& operator=(const ResponseHead&) = delete;

  void Feed(std::string_view line);

  // 0 until a status line arrived.
  [[nodiscard]] int Status() const noexcept { return status_; }
  // The status line after the protocol ("404 Not Found").
  [[nodiscard]] std::string_view StatusText() const noexcept { return statusText_; }
  // The header lines of the last response, as received.
  [[nodiscard]] std::string_view Lines() const noexcept { return lines_; }
  // Case-insensitive; repeated headers joined with ", ".
  [[nodiscard]] HttpHeaderMap Headers() const { return ParseHeaderLines(lines_); }
  // Moves the lines out (for another thread to parse); the head starts over.
  [[nodiscard]] std::string TakeLines() noexcept;

  // The header map of `lines` (as Lines() gives them): folded lines continue their field,
  // malformed lines are skipped.
  [[nodiscard]] static HttpHeaderMap ParseHeaderLines(std::string_view lines);

 private:
  int status_ = 0;
  std::string statusText_;
  std::string lines_;
};

}  // namespace engine
