/*
 * Checks the JSON layer by parsing literal texts and comparing values, written text and error
 * reports. Parsing and writing are tested as a pair, so member order, number kinds and raw bytes
 * have to survive the trip. The typed Require and Get readers run over one shared document, first
 * on members they accept, then on members they must refuse. Refusals arrive as JsonError, and the
 * table tests also check the position or the wording.
 */
#include "engine/data/json.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using engine::Json;
using engine::JsonError;
using engine::ParseJson;

TEST(Json, KeepsMemberOrderAndTypes) {
  std::string text = R"({"z":1,"a":[true,null,-2,18446744073709551615,0.5],"m":{"y":"\u00e9","b":""}})";
  Json v = ParseJson(text);
  EXPECT_EQ(engine::WriteJson(v), R"({"z":1,"a":[true,null,-2,18446744073709551615,0.5],"m":{"y":"é","b":""}})");
  EXPECT_EQ(v.begin().key(), "z");
  EXPECT_TRUE(v["a"][2].is_number_integer());
  EXPECT_TRUE(v["a"][4].is_number_float());
  EXPECT_EQ(engine::WriteJsonIndented(ParseJson(R"({"a":[1]})"), 2), "{\n  \"a\": [\n    1\n  ]\n}");
}

TEST(Json, MalformedTextNamesPositionAndExpectation) {
  struct Case {
    std::string text;
    size_t line, column;
    std::string detail;
  };
  // Lines and columns count from 1, columns in bytes. Input that ends early reports one past its
  // last byte: "[1,2" has four bytes and gives column 5. The word tru is reported at column 11,
  // the line break that cuts it off, not at its start in column 8. The texts with a NUL pass their
  // length, since the constructor would otherwise stop there.
  const Case cases[] = {
      {"", 1, 1, "unexpected end of input"},
      {"   ", 1, 4, "unexpected end of input"},
      {"{\"a\":}", 1, 6, "expected '[', '{', or a literal"},
      {"[1,2", 1, 5, "expected ']'"},
      {"{\n  \"a\": tru\n}", 2, 11, "invalid literal"},
      {"[1] x", 1, 5, "expected end of input"},
      {"{'a':1}", 1, 2, "invalid literal"},
      {"// note\n1", 1, 1, "invalid literal"},
      {"[1,]", 1, 4, "expected '[', '{', or a literal"},
      {"\"a\x01\"", 1, 3, "control character"},
      {"\"\xff\"", 1, 2, "ill-formed UTF-8"},
      {"\"\xc3\"", 1, 3, "ill-formed UTF-8"},
      {"\"\xed\xa0\x80\"", 1, 3, "ill-formed UTF-8"},
      {"\"\\ud800\"", 1, 8, "surrogate"},
      {"1e400", 1, 5, "number overflow"},
      {"{\"a\" 1}", 1, 6, "expected ':'"},
      {std::string("[1\0]", 4), 1, 3, "expected ']'"},
      {std::string("1\0x", 3), 1, 2, "NUL byte"},
  };
  for (const Case& c : cases) {
    try {
      (void)ParseJson(c.text);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const JsonError& e) {
      std::string what = e.what();
      EXPECT_EQ(e.Line(), c.line) << c.text << " -> " << what;
      EXPECT_EQ(e.Column(), c.column) << c.text << " -> " << what;
      EXPECT_NE(what.find(c.detail), std::string::npos) << c.text << " -> " << what;
      EXPECT_EQ(what.find("json.exception"), std::string::npos) << what;
    }
  }
}

TEST(Json, NestingDepthIsBounded) {
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_NO_THROW((void)ParseJson(nested(engine::kDefaultJsonMaxDepth)));
  try {
    (void)ParseJson(nested(engine::kDefaultJsonMaxDepth + 1));
    ADD_FAILURE() << "accepted 129 levels";
  } catch (const JsonError& e) {
    // Offsets count from 0: of 129 opening brackets the last, at offset 128, is the one refused.
    EXPECT_EQ(e.Offset(), engine::kDefaultJsonMaxDepth);
    EXPECT_NE(std::string(e.what()).find("nesting deeper than 128"), std::string::npos) << e.what();
  }
  // Two objects and an array make three levels against a limit of 2; with a plain 1 innermost, the
  // next text has two and passes.
  EXPECT_THROW((void)ParseJson(R"({"a":{"b":[1]}})", 2), JsonError);
  EXPECT_NO_THROW((void)ParseJson(R"({"a":{"b":1}})", 2));
  // Brackets inside strings do not count.
  EXPECT_NO_THROW((void)ParseJson(R"(["[[[[[[", {"{{{{":"]]]"}])", 2));
  EXPECT_THROW((void)ParseJson(std::string(1'000'000, '[')), JsonError);
}

TEST(Json, InvalidUtf8IsReplacedOnOutput) {
  Json v = Json::object();
  // Split in two because b is a hex digit and would be read into the escape \xff. The byte ff
  // cannot occur in UTF-8, so U+FFFD, bytes EF BF BD, is written in its place.
  v["k"] = std::string(
      "a\xff"
      "b");
  EXPECT_EQ(engine::WriteJson(v),
            "{\"k\":\"a\xEF\xBF\xBD"
            "b\"}");
}

TEST(Json, TypedMembersNameTheMember) {
  Json v = ParseJson(R"({"s":"x","b":true,"i":-7,"f":2.0,"h":2.5,"big":18446744073709551615,"o":{},"a":[],
                        "n":null,"bytes":"AP/+","bad":"Zg="})");
  EXPECT_EQ(engine::RequireString(v, "s"), "x");
  EXPECT_TRUE(engine::RequireBool(v, "b"));
  EXPECT_EQ(engine::RequireInt(v, "i"), -7);
  // 2.0 has no fractional part and counts as an integer, while h with 2.5 is refused below.
  EXPECT_EQ(engine::RequireInt(v, "f"), 2);
  EXPECT_DOUBLE_EQ(engine::RequireNumber(v, "h"), 2.5);
  EXPECT_TRUE(engine::RequireObject(v, "o").empty());
  EXPECT_TRUE(engine::RequireArray(v, "a").empty());
  EXPECT_EQ(engine::RequireBytes(v, "bytes"), (engine::Bytes{0, 0xff, 0xfe}));
  EXPECT_EQ(engine::GetString(v, "missing", "dflt"), "dflt");
  // A null member yields the fallback like a missing one, but a member of the wrong type still
  // throws, as GetBool on s shows below.
  EXPECT_EQ(engine::GetString(v, "n", "dflt"), "dflt");
  EXPECT_EQ(engine::GetInt(v, "missing", 5), 5);

  struct Bad {
    std::function<void()> read;
    std::string message;
  };
  const Bad cases[] = {
      {[&] { (void)engine::RequireString(v, "missing"); }, "'missing' is missing"},
      {[&] { (void)engine::RequireString(v, "i"); }, "'i': expected a string, found number"},
      {[&] { (void)engine::RequireInt(v, "h"); }, "'h': expected an integer"},
      {[&] { (void)engine::RequireInt(v, "big"); }, "'big': expected an integer within 64-bit range"},
      {[&] { (void)engine::RequireInt(v, "s"); }, "'s': expected an integer, found string"},
      {[&] { (void)engine::RequireBool(v, "n"); }, "'n': expected a boolean, found null"},
      {[&] { (void)engine::RequireObject(v, "a"); }, "'a': expected an object, found array"},
      {[&] { (void)engine::RequireArray(v, "o"); }, "'o': expected an array, found object"},
      {[&] { (void)engine::RequireBytes(v, "bad"); }, "'bad': bad Base64"},
      {[&] { (void)engine::GetBool(v, "s"); }, "'s': expected a boolean"},
      {[&] { (void)engine::RequireString(v["a"], "x"); }, "'x': expected an object holding it, found array"},
  };
  for (const Bad& c : cases) {
    try {
      c.read();
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const JsonError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(Json, BytesTravelAsBase64) {
  engine::Bytes b{1, 2, 3, 0, 255};
  Json v = engine::EncodeBytes(b);
  EXPECT_EQ(v, "AQIDAP8=");
  EXPECT_EQ(engine::DecodeBytes(ParseJson(engine::WriteJson(v))), b);
  EXPECT_THROW((void)engine::DecodeBytes(Json(5)), JsonError);
  EXPECT_THROW((void)engine::DecodeBytes(Json("AQID!P8=")), JsonError);
}
