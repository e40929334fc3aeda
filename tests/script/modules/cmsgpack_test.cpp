/*
 * Tests the cmsgpack module from Lua against MessagePack bytes written as hex. Packing and
 * unpacking are each compared with fixed bytes, so a mistake made alike in both directions can't
 * cancel out; one test then sends several values through both. Failures are expected as nil plus a
 * message, not as a raised error.
 */
#include "lua_fixture.h"

using CMsgpack = LuaTest;

// Many values sit on both sides of a size limit: 127 is the single byte 7f, while 128 needs cc80.
// A fraction is a float if that is exact, like 0.5, and otherwise a double, like 0.1. 2^64 is past
// the unsigned range and becomes a float, as does -0.0, which keeps its sign that way. The byte
// \255, which can't occur in UTF-8, makes a string binary. An empty table counts as an array.
TEST_F(CMsgpack, PacksEachValueInItsSmallestForm) {
  EXPECT_LUA(R"(
    local mp = require "cmsgpack"
    local cases = {
      {nil, "c0"}, {false, "c2"}, {true, "c3"},
      {0, "00"}, {127, "7f"}, {128, "cc80"}, {255, "ccff"}, {256, "cd0100"}, {65535, "cdffff"},
      {65536, "ce00010000"}, {2^32 - 1, "ceffffffff"}, {2^32, "cf0000000100000000"},
      {2^64 - 2^11, "cffffffffffffff800"},
      {-1, "ff"}, {-32, "e0"}, {-33, "d0df"}, {-128, "d080"}, {-129, "d1ff7f"}, {-32768, "d18000"},
      {-32769, "d2ffff7fff"}, {-2^31, "d280000000"}, {-2^31 - 1, "d3ffffffff7fffffff"},
      {-2^63, "d38000000000000000"},
      {0.5, "ca3f000000"}, {-0.0, "ca80000000"}, {1/0, "ca7f800000"}, {0.1, "cb3fb999999999999a"},
      {2^64, "ca5f800000"},
      {"", "a0"}, {"a", "a161"}, {string.rep("x", 31), "bf" .. string.rep("78", 31)},
      {string.rep("x", 32), "d920" .. string.rep("78", 32)},
      {"\255", "c401ff"}, {string.rep("\255", 256), "c50100" .. string.rep("ff", 256)},
      {{}, "90"}, {{1, 2}, "920102"}, {{a = 1}, "81a16101"}, {{[2] = 1}, "810201"},
    }
    for i, c in ipairs(cases) do eq(hex(mp.pack(c[1])), c[2], "case " .. i) end
    eq(hex(mp.pack(string.rep("y", 256))):sub(1, 6), "da0100")
    eq(hex(mp.pack(string.rep("y", 65536))):sub(1, 10), "db00010000")
    eq(hex(mp.pack(string.rep("\255", 65536))):sub(1, 10), "c600010000")
    local arr = {}; for i = 1, 16 do arr[i] = i end
    eq(hex(mp.pack(arr)):sub(1, 6), "dc0010")
    arr = {}; for i = 1, 65536 do arr[i] = 0 end
    eq(hex(mp.pack(arr)):sub(1, 10), "dd00010000")
    local map = {}; for i = 1, 16 do map["k" .. i] = i end
    eq(hex(mp.pack(map)):sub(1, 6), "de0010")
    map = {}; for i = 1, 65536 do map["k" .. i] = i end
    eq(hex(mp.pack(map)):sub(1, 10), "df00010000")
  )");
}

// Lua numbers are doubles, so cf ffffffffffffffff, which is 2^64 - 1, reads back as 2^64. The last
// case has a table as its key; an equal table is a different key in Lua, so the loop skips the
// comparison and next() fetches the pair.
TEST_F(CMsgpack, UnpacksEveryFormat) {
  EXPECT_LUA(R"(
    local mp = require "cmsgpack"
    local cases = {
      {"c0", nil}, {"c2", false}, {"c3", true}, {"05", 5}, {"e0", -32}, {"ff", -1},
      {"cc ff", 255}, {"cd ffff", 65535}, {"ce ffffffff", 2^32 - 1}, {"cf 0000000100000000", 2^32},
      {"cf ffffffffffffffff", 2^64}, {"d0 80", -128}, {"d1 8000", -32768}, {"d2 80000000", -2^31},
      {"d3 8000000000000000", -2^63}, {"d3 ffffffffffffffff", -1},
      {"ca 3fc00000", 1.5}, {"cb 3ff8000000000000", 1.5},
      {"a3 616263", "abc"}, {"d9 03 616263", "abc"}, {"da 0003 616263", "abc"}, {"db 00000003 616263", "abc"},
      {"c4 02 00ff", "\0\255"}, {"c5 0002 00ff", "\0\255"}, {"c6 00000002 00ff", "\0\255"},
      {"93 01 c0 03", {1, nil, 3}}, {"dc 0001 01", {1}}, {"dd 00000001 01", {1}},
      {"82 a161 01 01 a162", {a = 1, [1] = "b"}}, {"de 0001 c3 c2", {[true] = false}},
      {"df 00000001 91c0 00", nil},
    }
    for i, c in ipairs(cases) do
      local v = mp.unpack(unhex(c[1]))
      if i ~= #cases then eq(v, c[2], "case " .. i .. " " .. c[1]) end
    end
    -- a table as a map key
    local k, v = next(mp.unpack(unhex("df 00000001 91c0 00")))
    eq(k, {}); eq(v, 0)
  )");
}

// shared appears twice side by side, which is no cycle: it is packed both times and compared by
// content. select counts the results because one of them is nil.
TEST_F(CMsgpack, SeveralValuesRoundTrip) {
  EXPECT_LUA(R"(
    local mp = require "cmsgpack"
    local shared = {1, 2}
    local value = {name = "Ann", coins = 1234567, ratio = 0.25, tags = {"a", "b"}, nested = {x = {y = {z = true}}},
                   [10] = "ten", left = shared, right = shared, bytes = "\0\1\255"}
    local packed = mp.pack(1, "two", nil, value, false)
    local n = select("#", mp.unpack(packed))
    eq(n, 5)
    local a, b, c, d, e = mp.unpack(packed)
    eq(a, 1); eq(b, "two"); eq(c, nil); eq(d, value); eq(e, false)
    eq(select("#", mp.unpack("")), 0)
    eq(select("#", mp.pack()), 1)
    eq(mp.pack(), "")
  )");
}

// deep is one table too many: the outer one plus 128 inside it make 129. cyclic must be reported
// as such before the depth limit is met.
TEST_F(CMsgpack, RefusesWhatItCannotPack) {
  EXPECT_LUA(R"(
    local mp = require "cmsgpack"
    local cyclic = {}; cyclic[1] = {cyclic}
    local deep = {}; local cur = deep
    for i = 1, 128 do cur[1] = {}; cur = cur[1] end
    local cases = {
      {print, "type function"}, {io.stdout, "type userdata"}, {coroutine.create(print), "type thread"},
      {cyclic, "contains itself"}, {deep, "nesting deeper than 128"}, {{f = print}, "type function"},
    }
    for i, c in ipairs(cases) do fails(c[2], mp.pack(c[1])) end
    fails("type function", mp.pack(1, 2, print))
  )");
}

// A huge count such as dd ffffffff with one byte behind it must end as truncated. Nil and NaN keys
// are refused because a Lua table can't hold them. In 01 02 c1 two good values precede the bad
// byte, yet the result is nil. 129 nested arrays fail, while the last assert shows that 128 pass.
TEST_F(CMsgpack, MalformedBytesGiveNilAndMessage) {
  EXPECT_LUA(R"(
    local mp = require "cmsgpack"
    local cases = {
      {"c1", "reserved byte 0xc1 at offset 0"}, {"cc", "truncated"}, {"cd 01", "truncated"},
      {"cf 00000000", "truncated"}, {"ca 0000", "truncated"}, {"a5 616263", "truncated"},
      {"d9", "truncated"}, {"db ffffffff 00", "truncated"}, {"c6 ffffffff", "truncated"},
      {"92 01", "truncated"}, {"dc 00", "truncated"}, {"dd ffffffff 00", "truncated"},
      {"df ffffffff", "truncated"}, {"81 01", "truncated"}, {"81 c0 01", "map key is nil at offset 1"},
      {"81 cb 7ff8000000000000 01", "map key is NaN"}, {"d4 01 00", "extension type 0xd4"},
      {"c7 01 01 00", "extension type 0xc7"}, {"d8 01" .. string.rep("00", 16), "extension type"},
      {"01 02 c1", "offset 2"},
      {string.rep("91", 129) .. "c0", "nesting deeper than 128"},
      {string.rep("91", 100000), "nesting deeper than 128"},
      {string.rep("81 a0", 200) .. "c0", "nesting deeper than 128"},
    }
    for i, c in ipairs(cases) do fails(c[2], mp.unpack(unhex(c[1]))) end
    fails("expected a string", mp.unpack(nil))
    fails("expected a string", mp.unpack({}))
    assert(mp.unpack(unhex(string.rep("91", 128) .. "c0")))
  )");
}
