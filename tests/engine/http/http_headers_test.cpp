/*
 * Checks how header names and values are matched, joined and refused, first on the bare map and
 * then through HttpRequest. AppendHeader adds to an existing entry while SetRequestHeader
 * overwrites it, and both match names without regard to case. Text that could break out of its
 * header line is refused with std::invalid_argument, and an upload's content type and the request
 * method are held to the same rule.
 */
#include "engine/http/http_headers.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine/http/http_request.h"

using engine::HttpRequest;

TEST(HttpHeaders, LookupIgnoresCaseAndRepeatsJoin) {
  engine::HttpHeaderMap h;
  engine::AppendHeader(h, "Set-Cookie", "a=1");
  engine::AppendHeader(h, "set-cookie", "b=2");
  engine::AppendHeader(h, "ETag", "\"x\"");
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h.at("SET-COOKIE"), "a=1, b=2");
  EXPECT_EQ(h.find("etag")->first, "ETag");  // first spelling kept
}

TEST(HttpHeaders, RefusesLineBreaksAndNonTokens) {
  struct Case {
    std::string name, value;
    bool ok;
  };
  // Values may be empty, quoted or raw UTF-8, but a CR, LF or NUL refuses them. The NUL case
  // passes its length of 3, since the literal would otherwise end at "a".
  const Case cases[] = {
      {"X-Token", "abc", true},
      {"X-Empty", "", true},
      {"If-None-Match", "\"5f-1a\", W/\"x\"", true},
      {"X-Utf8", "\xe4\xbd\xa0\xe5\xa5\xbd", true},
      {"X-Bad", "a\r\nInjected: yes", false},
      {"X-Bad", "line\nbreak", false},
      {"X-Bad", "carriage\rreturn", false},
      {"X-Bad\r\nInjected", "v", false},
      {"X-Bad\n", "v", false},
      {"", "v", false},
      {"Two Words", "v", false},
      {"Colon:Name", "v", false},
      {"X-Nul", std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    // A fresh request per case, so a header found after a refusal could not come from an earlier
    // row.
    auto request = HttpRequest::Get("http://127.0.0.1/");
    if (c.ok) {
      EXPECT_NO_THROW(request->SetRequestHeader(c.name, c.value)) << c.name;
      EXPECT_EQ(request->GetRequestHeader(c.name), c.value);
    } else {
      EXPECT_THROW(request->SetRequestHeader(c.name, c.value), std::invalid_argument) << c.name;
      EXPECT_FALSE(request->GetRequestHeader(c.name).has_value());
    }
  }
  EXPECT_THROW(engine::UploadHandler(engine::Bytes{}, "text/plain\r\nX: y"), std::invalid_argument);
  EXPECT_THROW(HttpRequest("http://127.0.0.1/", "GET /x HTTP/1.1\r\n"), std::invalid_argument);
}

TEST(HttpHeaders, SetReplacesWhateverTheCase) {
  HttpRequest request("http://127.0.0.1/");
  request.SetRequestHeader("X-Token", "one");
  request.SetRequestHeader("x-token", "two");
  EXPECT_EQ(request.GetRequestHeaders().size(), 1u);
  EXPECT_EQ(request.GetRequestHeader("X-TOKEN"), "two");
}
