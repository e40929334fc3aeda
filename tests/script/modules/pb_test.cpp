/*
 * Tests the pb module against a descriptor set and a message that protoc wrote, so decoding is
 * checked against an independent encoder. Pb::SetUp reads both files and loads the descriptors
 * into the global pb, which the chunks then use without require. Encoding and decoding look the
 * message type up by name, and both report bad input as nil plus a message. The later tests feed
 * hand-made tables and bytes that must be refused.
 */
#include <fstream>
#include <sstream>

#include "lua_fixture.h"

namespace {

// A file that can't be opened gives an empty string, which SetUp's assertions catch. Binary mode
// keeps the bytes unchanged on platforms that translate line ends.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Loads the descriptor set built by protoc into `pb` (a global) and the protoc-encoded player
// into `player_bin`.
class Pb : public LuaTest {
 protected:
  void SetUp() override {
    // Creates L_, so it has to run before the pushes below.
    LuaTest::SetUp();
    std::string set = ReadFile(VESPERIN_PB_TESTDATA "/game.pbset");
    std::string player = ReadFile(VESPERIN_PB_TESTDATA "/player.bin");
    ASSERT_FALSE(set.empty());
    ASSERT_FALSE(player.empty());
    lua_pushlstring(L_, set.data(), set.size());
    lua_setglobal(L_, "descriptor_set");
    lua_pushlstring(L_, player.data(), player.size());
    lua_setglobal(L_, "player_bin");
    ASSERT_EQ(Run(R"(pb = require "pb"; assert(pb.load(descriptor_set)))"), "");
  }
};

// coins is -(2^53 + 1), which a double can't hold exactly, so it arrives as a decimal string.
// Unset fields differ by kind: maybe and email are nil, while items and seats are empty tables. A
// leading dot in the type name is accepted.
TEST_F(Pb, DecodesWhatProtocEncoded) {
  EXPECT_LUA(R"(
    local p = assert(pb.decode("vesperin.test.Player", player_bin))
    eq(p.name, "Ann"); eq(p.level, 7); eq(p.coins, "-9007199254740993"); eq(p.big, "18446744073709551615")
    eq(p.ratio, 0.25); eq(p.scale, 1.5); eq(p.vip, true); eq(p.avatar, "\0\255png"); eq(p.suit, "SPADES")
    eq(p.scores, {3, 1, 4})
    eq(p.hand, {{suit = "HEARTS", rank = 12}, {suit = "SUIT_NONE", rank = 1}})
    eq(p.favorite, {suit = "SPADES", rank = 11})
    eq(p.phone, "555"); eq(p.email, nil)
    eq(p.delta, -3); eq(p.f64, 42); eq(p.maybe, nil); eq(p.suits, {"HEARTS", "SPADES"}); eq(p.u32, 2^32 - 1)
    eq(p.items, {}); eq(p.seats, {})
    -- re-encoding gives protoc's bytes back (fields in number order, no maps involved)
    eq(hex(assert(pb.encode("vesperin.test.Player", p))), hex(player_bin))
    eq(hex(assert(pb.encode(".vesperin.test.Player", p))), hex(player_bin))
  )");
}

// Some values return in another form than they went in: 0.1 is stored as a float and reads
// 0.100000001, the number 1 for suit returns as "HEARTS", and seats[3] gains the default suit.
// 2^53 still comes back as a number, but 2^53 + 1 in big stays a string. In the proto2 type an
// unset color is left out after decoding.
TEST_F(Pb, RoundTripsEveryFieldKind) {
  EXPECT_LUA(R"(
    local input = {
      name = "Bo", level = -2147483648, coins = 2^53, big = "9007199254740993", ratio = 1/3, scale = 0.1,
      vip = false, avatar = "\1\2\0", suit = 1, scores = {}, hand = {{rank = 2, suit = "SPADES"}},
      items = {gold = 5, gems = 0}, seats = {[3] = {rank = 9}}, email = "b@example.org", delta = -1,
      f64 = 0, maybe = 0, suits = {2, "HEARTS", 7}, u32 = 0,
    }
    local p = assert(pb.decode("vesperin.test.Player", assert(pb.encode("vesperin.test.Player", input))))
    eq(p.level, -2147483648); eq(p.coins, 2^53); eq(p.big, "9007199254740993"); eq(p.ratio, 1/3)
    eq(string.format("%.9g", p.scale), "0.100000001"); eq(p.suit, "HEARTS"); eq(p.hand[1], {rank = 2, suit = "SPADES"})
    eq(p.items, {gold = 5, gems = 0}); eq(p.seats, {[3] = {rank = 9, suit = "SUIT_NONE"}})
    eq(p.email, "b@example.org"); eq(p.phone, nil)
    eq(p.maybe, 0, "an optional field set to its default is present")
    eq(p.suits, {"SPADES", "HEARTS", 7}, "an open enum keeps unknown numbers")
    -- an empty message decodes to defaults
    local empty = assert(pb.decode("vesperin.test.Player", ""))
    eq(empty.name, ""); eq(empty.level, 0); eq(empty.suit, "SUIT_NONE"); eq(empty.favorite, nil); eq(empty.scores, {})
    -- proto2: defaults, presence, closed enums
    local t = assert(pb.decode("vesperin.legacy.Ticket", assert(pb.encode("vesperin.legacy.Ticket", {id = 4}))))
    eq(t, {id = 4})
    t = assert(pb.decode("vesperin.legacy.Ticket", assert(pb.encode("vesperin.legacy.Ticket", {id = 1, color = 1}))))
    eq(t, {id = 1, color = "RED"})
    -- loading the same set again is harmless
    assert(pb.load(descriptor_set))
  )");
}

// The third item is a Lua pattern, hence the escaped dash in UTF%-8. Several range cases lie just
// past a limit: 2^31 for the signed 32-bit level, and 18446744073709551616, which is 2^64, for
// big. loop refers to itself and is stopped by the depth limit of 100. color = 3 fails because
// that enum is closed, whereas suits above kept an unknown 7.
TEST_F(Pb, BadValuesGiveNilAndMessage) {
  EXPECT_LUA(R"(
    local P = "vesperin.test.Player"
    local loop = {value = 1}; loop.next = loop
    local cases = {
      {P, {nmae = "x"}, "has no field 'nmae'"},
      {P, {level = "x"}, "Player.level: 'x' is not an integer in range"},
      {P, {level = {}}, "Player.level: expected an integer, found table"},
      {P, {level = 1.5}, "not an integer in range"},
      {P, {level = 2^31}, "not an integer in range"},
      {P, {u32 = -1}, "not an integer in range"},
      {P, {coins = 2^63}, "not an integer in range"},
      {P, {coins = "12x"}, "not an integer in range"},
      {P, {big = "-1"}, "not an integer in range"},
      {P, {big = "18446744073709551616"}, "not an integer in range"},
      {P, {scale = 1e300}, "out of range for a float"},
      {P, {vip = 1}, "expected a boolean"},
      {P, {name = 5}, "expected a string"},
      {P, {name = "\255"}, "not valid UTF%-8"},
      {P, {suit = "CLUBS"}, "has no value 'CLUBS'"},
      {P, {suit = true}, "expected an enum name or number"},
      {P, {scores = 5}, "expected a table"},
      {P, {scores = {"a"}}, "scores: 'a' is not an integer"},
      {P, {favorite = 3}, "expected a table"},
      {P, {items = {gold = "x"}}, "value: 'x' is not an integer"},
      {P, {items = {[1] = 2}}, "expected a string"},
      {P, {[1] = 2}, "field names must be strings"},
      {"vesperin.test.Node", loop, "nesting deeper than 100"},
      {"vesperin.legacy.Ticket", {color = "RED"}, "missing required fields: id"},
      {"vesperin.legacy.Ticket", {id = 1, color = 3}, "has no value 3"},
      {"vesperin.test.Nope", {}, "unknown message type 'vesperin.test.Nope'"},
      {"vesperin.test.Suit", {}, "unknown message type"},
      {5, {}, "expected a message type name"},
      {P, "x", "expected a table"},
    }
    for i, c in ipairs(cases) do fails(c[3], pb.encode(c[1], c[2])) end
  )");
}

// A tag is the field number times 8 plus the wire type: 0a is field 1 with a length, so 0a05 6162
// promises five bytes and has two; 0f uses wire type 7 and 00 field number 0, neither of which is
// valid. varint writes the low seven bits first, so 200 becomes the bytes 200, 1. nested wraps the
// message as field 1 once per level; 50 levels decode and 200 are refused.
TEST_F(Pb, MalformedBytesGiveNilAndMessage) {
  EXPECT_LUA(R"(
    local P = "vesperin.test.Player"
    local cases = {
      {P, "ff", "malformed bytes"},
      {P, "0a05 6162", "malformed bytes"},
      {P, "08", "malformed bytes"},
      {P, "08 80808080808080808080 01", "malformed bytes"},
      {P, "0f", "malformed bytes"},
      {P, "00", "malformed bytes"},
      {P, "0a01 ff", "malformed bytes"},
      {P, "5a03 0a01", "malformed bytes"},
      {"vesperin.legacy.Ticket", "", "missing required fields: id"},
      {"vesperin.legacy.Ticket", "1a0178", "missing required fields: id"},
    }
    for i, c in ipairs(cases) do fails(c[3], pb.decode(c[1], unhex(c[2]))) end
    fails("unknown message type", pb.decode("nope.Nope", ""))
    fails("expected bytes", pb.decode(P, {}))
    -- deep nesting stops at the parser's limit
    local function varint(n)
      local s = ""
      repeat
        local b = n % 128
        n = math.floor(n / 128)
        s = s .. string.char(n > 0 and b + 128 or b)
      until n == 0
      return s
    end
    local function nested(levels)
      local m = "\16\1"
      for i = 1, levels do m = "\10" .. varint(#m) .. m end
      return m
    end
    local n = assert(pb.decode("vesperin.test.Node", nested(50)))
    for i = 1, 50 do n = n.next end
    eq(n, {value = 1})
    fails("malformed bytes", pb.decode("vesperin.test.Node", nested(200)))
  )");
}

// The second chunk writes its sets byte by byte: \10\7 is field 1 with length 7, and \26\13 is
// field 3 with length 13. string.char can write the other lengths because these parts stay under
// 128 bytes, where a varint is one byte. Calling the preload function directly builds a new module
// table instead of returning the cached one. After the failed load, M must remain unknown.
TEST_F(Pb, LoadRejectsBadDescriptorSets) {
  EXPECT_LUA(R"(
    fails("not a serialized FileDescriptorSet", pb.load("\255\255\255"))
    fails("expected bytes", pb.load(nil))
    assert(pb.load(""), "an empty set loads nothing")
  )");
  // A file importing one that is neither in the set nor loaded.
  EXPECT_LUA(R"(
    local fresh = package.preload.pb()
    -- FileDescriptorSet{ file { name: "a.proto" dependency: "missing.proto" } }
    local file = "\10\7a.proto" .. "\26\13missing.proto"
    local set = "\10" .. string.char(#file) .. file
    fails("imports missing.proto", fresh.load(set))
    -- a message with an unknown field type
    local field = "\10\1x" .. "\24\1" .. "\32\1" .. "\40\11" .. "\50\2.Q"  -- x = 1, optional message .Q
    local msg = "\10\1M" .. "\18" .. string.char(#field) .. field
    file = "\10\7b.proto" .. "\34" .. string.char(#msg) .. msg
    set = "\10" .. string.char(#file) .. file
    fails("b.proto", fresh.load(set))
    fails("unknown message type", fresh.encode("M", {}))
  )");
}

}  // namespace
