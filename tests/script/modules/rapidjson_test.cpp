/*
 * Runs Lua snippets against the rapidjson module and checks encoded text, decoded values and error
 * messages. Each test passes one chunk to EXPECT_LUA, loads the module inside it and walks a table
 * of cases. Expected failures go through fails, which receives a text pattern and the results of
 * the call; those results are computed before fails runs, so the module has to return its errors,
 * not raise them.
 */
#include "lua_fixture.h"

using RapidJson = LuaTest;

// Each case pairs a value with its exact text. A plain empty table encodes as {}, so json.array is
// what marks one as []. Whole numbers print as integers while they fit a signed 64-bit integer:
// -2^63 does, 2^63 does not and takes the double form ending in .0. A table such as {[2] = "y"}
// lacks element 1, so it becomes an object with the text key "2".
TEST_F(RapidJson, EncodesScalarsArraysAndObjects) {
  EXPECT_LUA(R"(
    local json = require "rapidjson"
    local cases = {
      {nil, "null"}, {true, "true"}, {false, "false"}, {json.null, "null"},
      {3, "3"}, {-7, "-7"}, {1.5, "1.5"}, {0.1, "0.1"}, {1e300, "1e300"},
      {2^53, "9007199254740992"}, {-2^63, "-9223372036854775808"}, {2^63, "9223372036854776000.0"},
      {"a\"b\\\n\1", '"a\\"b\\\\\\n\\u0001"'}, {"é中", '"é中"'},
      {{1, 2, 3}, "[1,2,3]"}, {{}, "{}"}, {json.array(), "[]"}, {json.array({}), "[]"},
      {json.object({}), "{}"}, {{a = 1}, '{"a":1}'}, {{{}, {json.null}}, "[{},[null]]"},
      {{[1] = "x", [2] = "y"}, '["x","y"]'}, {{[2] = "y"}, '{"2":"y"}'},
      {{[1.5] = true}, '{"1.5":true}'},
    }
    for i, c in ipairs(cases) do
      eq(json.encode(c[1]), c[2], "case " .. i)
    end
    -- a marked array with holes writes null for them
    eq(json.encode(json.array({1, nil, 3})), "[1,null,3]")
    -- sparse keys make an object
    eq(json.decode(json.encode({[1] = 1, [3] = 3})), {["1"] = 1, ["3"] = 3})
  )");
}

TEST_F(RapidJson, PrettyOutputIndentsByTwo) {
  EXPECT_LUA(R"(
    local json = require "rapidjson"
    eq(json.encode({a = {1, 2}}, {pretty = true}), '{\n  "a": [\n    1,\n    2\n  ]\n}')
    eq(json.encode({a = {1, 2}}, {pretty = false}), '{"a":[1,2]}')
  )");
}

// The null in the list decodes to json.null, not nil, which keeps slot 3 filled and the length at
// 5. Negative zero equals zero, so its sign is checked by dividing: 1 / -0 is minus infinity.
// 18446744073709551615 is 2^64 - 1 and rounds to the double 2^64. The two-key object is compared
// by length, 15 characters, which holds for either key order. json.object on a table made by
// json.array returns that same table, which then encodes as {}.
TEST_F(RapidJson, DecodesAndRoundTrips) {
  EXPECT_LUA(R"(
    local json = require "rapidjson"
    local v = json.decode('{"a":[1,2.5,null,true,"s"],"b":{"c":-12345678901},"e":[],"o":{}}')
    eq(v.a[1], 1); eq(v.a[2], 2.5); assert(v.a[3] == json.null); eq(v.a[4], true); eq(v.a[5], "s")
    eq(#v.a, 5)
    local big = v.b.c
    assert(big == -12345678901 and math.floor(big) == big)
    eq(json.decode("9007199254740992"), 2^53)
    eq(json.decode("18446744073709551615"), 2^64)
    eq(json.decode("-9223372036854775808"), -2^63)
    eq(json.decode("1e-400"), 0)
    eq(1 / json.decode("-1e-400"), -1/0)
    eq(json.decode("0.1e1"), 1)
    eq(1 / json.decode("-0.0e0"), -1/0)
    eq(json.decode('"\\u00e9\\ud83d\\ude00\\u0000x"'), "é\240\159\152\128\0x")
    -- empty containers keep their kind through a round trip
    eq(json.encode(json.decode("[]")), "[]")
    eq(json.encode(json.decode("{}")), "{}")
    eq(json.encode(json.decode('{"e":[],"o":{}}')):len(), 15)
    -- doubles come back exactly
    for _, x in ipairs({0.1, 1/3, 1e-300, 5e-324, 1.7976931348623157e308, -2.5}) do
      eq(json.decode(json.encode(x)), x)
    end
    -- marking keeps an existing marker and refuses foreign metatables
    local t = json.array({})
    assert(json.object(t) == t)
    eq(json.encode(t), "{}")
    assert(not pcall(json.array, setmetatable({}, {})))
  )");
}

// The outermost table counts as a level: deep has 1 + 128 = 129 levels and is refused, ok128 has 1
// + 127 = 128 and passes. A cyclic table is reported by the same depth message. The patterns write
// UTF%-8 because a bare minus is a repetition sign in Lua patterns.
TEST_F(RapidJson, RefusesValuesJsonCannotHold) {
  EXPECT_LUA(R"(
    local json = require "rapidjson"
    local cyclic = {}; cyclic.self = cyclic
    local deep = {}; local cur = deep
    for i = 1, 128 do cur[1] = {}; cur = cur[1] end
    local ok128 = {}; cur = ok128
    for i = 1, 127 do cur[1] = {}; cur = cur[1] end
    local cases = {
      {0/0, "NaN or infinity"}, {1/0, "NaN or infinity"}, {-1/0, "NaN or infinity"},
      {{x = 0/0}, "NaN or infinity"}, {print, "type function"}, {coroutine.create(print), "type thread"},
      {io.stdout, "type userdata"}, {cyclic, "nesting deeper than 128"}, {deep, "nesting deeper than 128"},
      {{[true] = 1}, "key of type boolean"}, {json.array({[1e9] = 1}), "too sparse"}, {"\255", "not valid UTF%-8"}, {{["\255"] = 1}, "key is not valid UTF%-8"},
    }
    for i, c in ipairs(cases) do fails(c[2], json.encode(c[1])) end
    assert(json.encode(ok128))
  )");
}

// Offsets count from zero, so "1\0" reports its NUL byte at offset 1. The bytes 237 160 128 are
// the surrogate U+D800 written as UTF-8, which is not valid there. A million open brackets must
// give the depth message, not one about the missing end. The limit matches the encoder's: 128
// levels decode and 129 do not.
TEST_F(RapidJson, MalformedTextGivesNilAndMessage) {
  EXPECT_LUA(R"(
    local json = require "rapidjson"
    local cases = {
      {"", "empty"}, {"  ", "empty"}, {"{", "offset 1"}, {"[1,]", "Invalid value"},
      {'{"a"}', "colon"}, {"nul", "Invalid value"}, {"1 2", "not be followed by other values"},
      {'"\\x"', "escape"}, {'"\255"', "Invalid encoding"}, {'"\237\160\128"', "Invalid encoding"},
      {"NaN", "Invalid value"}, {"Infinity", "Invalid value"},
      {"[1e400]", "too big"}, {"-1e309", "too big"}, {"01", "not be followed"}, {"1.", "Miss fraction"},
      {"-", "Invalid value"}, {"1e", "Miss exponent"}, {"1\0", "NUL byte at offset 1"}, {'"abc', "quotation mark"},
      {'{"a":1,}', "name"}, {'["\\ud800"]', "surrogate"}, {"// c\n1", "Invalid value"},
      {string.rep("[", 129) .. string.rep("]", 129), "nesting deeper than 128 levels at offset"},
      {string.rep("[", 1000000), "nesting deeper than 128"},
      {string.rep('{"a":', 200) .. "1" .. string.rep("}", 200), "nesting deeper than 128"},
    }
    for i, c in ipairs(cases) do fails(c[2], json.decode(c[1])) end
    fails("expected a string", json.decode(nil))
    fails("expected a string", json.decode({}))
    assert(json.decode(string.rep("[", 128) .. string.rep("]", 128)))
  )");
}
