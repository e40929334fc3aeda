/*
 * Checks how raw header lines are classified and how a response head is built from them.
 * ParseHeaderLine judges one line on its own, with or without its line ending, while ResponseHead
 * takes lines in arrival order through Feed and keeps state between them. When several responses
 * pass through one head, the last one replaces those before it. Lines that do not parse are
 * skipped, and the fields around them survive.
 */
#include "engine/http/response_head.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using engine::HeaderLine;
using engine::ParseHeaderLine;
using engine::ResponseHead;
using Kind = HeaderLine::Kind;

TEST(ResponseHeadTest, LinesParseIntoTheirKind) {
  struct Case {
    std::string line;
    Kind kind;
    int status;
    std::string name, value;
  };
  // A status needs exactly three digits and a value of at least 100, so 20, 2000, 2x0 and 099 are
  // malformed. Only the first colon splits a field, and a space before it spoils the name. Outer
  // blanks are trimmed, inner ones kept.
  const std::vector<Case> cases = {
      {"HTTP/1.1 200 OK\r\n", Kind::Status, 200, "", "200 OK"},
      {"HTTP/2 304\r\n", Kind::Status, 304, "", "304"},
      {"HTTP/1.0 404 Not Found", Kind::Status, 404, "", "404 Not Found"},
      {"Content-Type: text/plain\r\n", Kind::Field, 0, "Content-Type", "text/plain"},
      {"ETag:\t\"abc\" \r\n", Kind::Field, 0, "ETag", "\"abc\""},
      {"X-Empty:\r\n", Kind::Field, 0, "X-Empty", ""},
      {"X-Colon: a:b:c", Kind::Field, 0, "X-Colon", "a:b:c"},
      {"  folded  more\r\n", Kind::Continuation, 0, "", "folded  more"},
      {"\r\n", Kind::End, 0, "", ""},
      {"", Kind::End, 0, "", ""},
      // Malformed: never a header, never a status.
      {"no colon here\r\n", Kind::Malformed, 0, "", ""},
      {": value\r\n", Kind::Malformed, 0, "", ""},
      {"Bad Name: x\r\n", Kind::Malformed, 0, "", ""},
      {"Name : x\r\n", Kind::Malformed, 0, "", ""},
      {"X-Nul: a" + std::string(1, '\0') + "b\r\n", Kind::Malformed, 0, "", ""},
      {"X-Cr: a\rb\r\n", Kind::Malformed, 0, "", ""},
      {"\t\x01\r\n", Kind::Malformed, 0, "", ""},
      {"HTTP/1.1\r\n", Kind::Malformed, 0, "", ""},
      {"HTTP/1.1 2x0 OK\r\n", Kind::Malformed, 0, "", ""},
      {"HTTP/1.1 20 OK\r\n", Kind::Malformed, 0, "", ""},
      {"HTTP/1.1 2000\r\n", Kind::Malformed, 0, "", ""},
      {"HTTP/1.1 099 Low\r\n", Kind::Malformed, 0, "", ""},
  };
  for (const auto& c : cases) {
    HeaderLine got = ParseHeaderLine(c.line);
    EXPECT_EQ(got.kind, c.kind) << c.line;
    EXPECT_EQ(got.status, c.status) << c.line;
    EXPECT_EQ(got.name, c.name) << c.line;
    // For status rows the value column holds the expected text, code included, as in "200 OK".
    EXPECT_EQ(c.kind == Kind::Status ? got.text : got.value, c.value) << c.line;
  }
}

TEST(ResponseHeadTest, TheLastResponseWinsAndRepeatsJoin) {
  ResponseHead head;
  for (const char* line : {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 302 Found\r\n", "Location: /x\r\n", "\r\n",
                           "HTTP/1.1 200 OK\r\n", "Set-Cookie: a=1\r\n", "set-cookie: b=2\r\n", "X-Long: one\r\n",
                           " two\r\n", "garbage line\r\n", "X-Bad\x01: v\r\n", "\r\n"}) {
    head.Feed(line);
  }
  EXPECT_EQ(head.Status(), 200);
  EXPECT_EQ(head.StatusText(), "200 OK");
  const auto h = head.Headers();
  // The two entries are the joined Set-Cookie and X-Long; Location went with the 302 response.
  EXPECT_EQ(h.size(), 2u);
  EXPECT_FALSE(h.count("Location"));
  EXPECT_EQ(h.at("SET-COOKIE"), "a=1, b=2");
  EXPECT_EQ(h.at("x-long"), "one two");

  // A continuation with no field before it is dropped.
  ResponseHead orphan;
  orphan.Feed("HTTP/1.1 200 OK\r\n");
  orphan.Feed(" lost\r\n");
  EXPECT_TRUE(orphan.Headers().empty());
}

}  // namespace
