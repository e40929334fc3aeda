// The packet codec: the text forms both ways, binary attachments, and every malformed text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/socketio/packet.h"

namespace {

using engine::Json;

// A literal passed here ends at its first zero byte; a body that contains one needs a string_view
// with an explicit length.
Json Bytes(std::string_view s) { return Json::binary(engine::ToBytes(s)); }

// The parts of a text come in a fixed order: engine type, socket type, attachment count and "-",
// namespace and ",", id, payload. So 462-2[...] is message 4, binary ack 6, two attachments, id 2.
// An id of -1 writes nothing, while 0 is a real id and is written.
TEST(Packet, EncodesTheBuiltPackets) {
  struct Case {
    const char* name;
    Packet packet;
    const char* text;
  };
  Packet nsp = Packet::Event("x", {}, 3);
  nsp.Nsp = "/game";
  Packet noNsp = Packet::Event("x", {}, -1);
  // An empty namespace must not leave a stray comma: the text is the same as for a packet whose
  // namespace was never set.
  noNsp.Nsp = "";
  const Case cases[] = {
      {"ping", Packet::Ping(), "2"},
      {"pong", Packet::Pong(), "3"},
      {"event without id", Packet::Event("chat", {"hi"}, -1), R"(42["chat","hi"])"},
      {"event with id 0", Packet::Event("chat", {"hi"}, 0), R"(420["chat","hi"])"},
      {"ack", Packet::Ack(5, {"ok"}), R"(435["ok"])"},
      {"ack without values", Packet::Ack(5, {}), "435"},
      {"namespace and id", nsp, R"(42/game,3["x"])"},
      {"empty namespace", noNsp, R"(42["x"])"},
      {"binary event", Packet::Event("up", {Bytes("\x01\x02")}, 1), R"(451-1["up",{"_placeholder":true,"num":0}])"},
      {"binary ack", Packet::Ack(2, {Bytes("a"), Json::array({Bytes("b")})}),
       R"(462-2[{"_placeholder":true,"num":0},[{"_placeholder":true,"num":1}]])"},
      {"nested values", Packet::Event("m", {Json::parse(R"({"b":[1,2.5,null,true],"a":"\u00e9"})")}, -1),
       "42[\"m\",{\"b\":[1,2.5,null,true],\"a\":\"\xc3\xa9\"}]"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.packet.Encode(), c.text) << c.name;
}

TEST(Packet, ExtractsBinaryInOrderAndRebuildsItWithoutTouchingThePayload) {
  Json nested = Json::object();
  nested["k"] = Bytes("second");
  nested["list"] = Json::array({1, Bytes("third")});
  // Attachments are numbered depth first in argument order: the lone argument gets 0, then
  // nested["k"] 1 and the list's element 2.
  Packet p = Packet::Event("up", {Bytes("first"), nested}, 1);
  EXPECT_EQ(p.SocketPacketType, SocketIOPacketType::BINARY_EVENT);
  ASSERT_EQ(p.numAttachments, 3);
  ASSERT_EQ(p.Attachments.size(), 3u);
  EXPECT_EQ(engine::ToText(p.Attachments[0]), "first");
  EXPECT_EQ(engine::ToText(p.Attachments[1]), "second");
  EXPECT_EQ(engine::ToText(p.Attachments[2]), "third");
  // Kept to show below that Data() builds a new value and leaves the placeholders in _data.
  const Json stored = p._data;
  // Index 0 is the event's name and 1 the first argument, so the nested object is at 2.
  EXPECT_EQ(stored[2]["list"][1], Json::parse(R"({"_placeholder":true,"num":2})"));

  std::optional<Json> data = p.Data();
  ASSERT_TRUE(data);
  EXPECT_EQ((*data)[1], Bytes("first"));
  EXPECT_EQ((*data)[2]["k"], Bytes("second"));
  EXPECT_EQ((*data)[2]["list"][1], Bytes("third"));
  EXPECT_EQ(p._data, stored);
  // Equal only if the first call left both the placeholders and the attachments in place.
  EXPECT_EQ(p.Data(), data);  // a second rebuild is the same
}

TEST(Packet, ParsesTheTextForms) {
  Packet open = Packet::Parse(R"(0{"sid":"abc","pingInterval":25000,"pingTimeout":5000})");
  EXPECT_EQ(open.EnginePacketType, EngineIOPacketType::OPEN);
  EXPECT_EQ(open._data["pingInterval"], 25000);

  Packet ping = Packet::Parse("2");
  EXPECT_EQ(ping.EnginePacketType, EngineIOPacketType::PING);
  // A text without a payload yields an empty array, not null, so callers can iterate over it
  // without a check.
  EXPECT_EQ(ping._data, Json::array());
  EXPECT_EQ(Packet::Parse("3").EnginePacketType, EngineIOPacketType::PONG);

  Packet connect = Packet::Parse("40");
  EXPECT_EQ(connect.SocketPacketType, SocketIOPacketType::CONNECT);
  // -1 stands for "no id", since 0 is a valid one.
  EXPECT_EQ(connect.ID, -1);

  Packet nsp = Packet::Parse(R"(42/game,3["x"])");
  EXPECT_EQ(nsp.Nsp, "/game");
  EXPECT_EQ(nsp.ID, 3);
  EXPECT_EQ(nsp._data, Json::array({"x"}));
  EXPECT_EQ(nsp.Encode(), R"(42/game,3["x"])");

  // Without a comma the namespace runs to the end of the text.
  Packet nspOnly = Packet::Parse("40/chat");
  EXPECT_EQ(nspOnly.Nsp, "/chat");

  Packet error = Packet::Parse(R"(44{"message":"not authorized"})");
  EXPECT_EQ(error.SocketPacketType, SocketIOPacketType::ERROR);
  EXPECT_EQ(error._data["message"], "not authorized");

  // Splits into 4, 3, the id 2147483647 and []. That id is the largest an int32 holds; one more is
  // among the malformed texts below.
  Packet big = Packet::Parse("432147483647[]");
  EXPECT_EQ(big.ID, 2147483647);
}

// The count before the "-" says how many binary frames must follow. Until they are in Attachments,
// Data() returns an empty optional and not a payload with raw placeholders.
TEST(Packet, ABinaryEventIsCompleteOnlyWithItsAttachments) {
  Packet p = Packet::Parse(R"(451-["up",{"_placeholder":true,"num":0}])");
  EXPECT_EQ(p.SocketPacketType, SocketIOPacketType::BINARY_EVENT);
  EXPECT_EQ(p.numAttachments, 1);
  EXPECT_FALSE(p.IsComplete());
  EXPECT_FALSE(p.Data());
  // The length is given because the body starts with a zero byte, where a plain literal would end.
  const std::string_view body("\x00\xff", 2);
  p.Attachments.push_back(engine::ToBytes(body));
  ASSERT_TRUE(p.IsComplete());
  EXPECT_EQ(*p.Data(), Json::array({"up", Bytes(body)}));
}

// With two attachments, an object is replaced only if "_placeholder" is the boolean true and "num"
// is an integer 0 or 1. Anything else is ordinary data and must come back unchanged. The largest
// num, 2^64 - 1, would turn into -1 if it were narrowed to a signed type.
TEST(Packet, PlaceholdersOutOfRangeStayPlainObjects) {
  struct Case {
    const char* placeholder;
    bool replaced;
  };
  const Case cases[] = {
      {R"({"_placeholder":true,"num":0})", true},    {R"({"_placeholder":true,"num":1})", true},
      {R"({"_placeholder":true,"num":-1})", false},  {R"({"_placeholder":true,"num":2})", false},
      {R"({"_placeholder":true,"num":99})", false},  {R"({"_placeholder":true,"num":1.5})", false},
      {R"({"_placeholder":true,"num":"0"})", false}, {R"({"_placeholder":false,"num":0})", false},
      {R"({"_placeholder":1,"num":0})", false},      {R"({"num":0})", false},
      {R"({"_placeholder":true})", false},           {R"({"_placeholder":true,"num":18446744073709551615})", false},
  };
  for (const Case& c : cases) {
    // The header announces two attachments and two are supplied, so the packet is complete in
    // every row and only the placeholder decides the outcome.
    Packet p = Packet::Parse(std::string("452-[\"e\",") + c.placeholder + "]");
    p.Attachments = {engine::ToBytes("a"), engine::ToBytes("b")};
    std::optional<Json> data = p.Data();
    ASSERT_TRUE(data) << c.placeholder;
    if (c.replaced) {
      EXPECT_TRUE((*data)[1].is_binary()) << c.placeholder;
    } else {
      EXPECT_EQ((*data)[1], Json::parse(c.placeholder)) << c.placeholder;
    }
  }
}

TEST(Packet, MalformedTextsFailWithTheWholeText) {
  const std::string deep(100000, '[');
  // Balanced brackets, so the depth alone makes it fail: one level more than kMaxDepth.
  const std::string tooDeep = "42" + std::string(Packet::kMaxDepth + 1, '[') + std::string(Packet::kMaxDepth + 1, ']');
  // Some rows look nearly valid. In 422147483648["a"] the id is one past the int32 range. In
  // 454294967297-["a"] the count is 2^32 + 1, which would wrap to 1 in 32 bits. true and null are
  // valid JSON but no payload for an event or ack, and the last row holds a byte that is not valid
  // UTF-8.
  const std::string texts[] = {
      "",
      "4",
      "x",
      "4a",
      "45-",
      "45x-",
      "451x-[]",
      "9",
      "47",
      "2probe",
      "42\r72468e4",
      "42true",
      "43null",
      "42[",
      "42[\"a\"]x",
      "42{\"a\":}",
      "4212a",
      "422147483648[\"a\"]",
      "4299999999999999999999[\"a\"]",
      "454294967297-[\"a\"]",
      "452000-[\"a\"]",
      "42" + deep,
      tooDeep,
      std::string("42[\"a\xff\"]"),
  };
  for (const std::string& text : texts) {
    try {
      (void)Packet::Parse(text);
      // Records the failure and lets the loop go on; the cut to 40 characters keeps the very long
      // rows out of the output.
      ADD_FAILURE() << "parsed: " << text.substr(0, 40);
    } catch (const SocketIOException& e) {
      EXPECT_EQ(e.Message(), "Failed to parse packet: " + text);
      // The underlying cause must travel with the exception, not just the text that failed.
      EXPECT_TRUE(e.Inner());
      EXPECT_FALSE(e.InnerMessage().empty());
    }
  }
}

TEST(Packet, NestingUpToTheLimitRoundTrips) {
  std::string text = "42" + std::string(Packet::kMaxDepth, '[') + std::string(Packet::kMaxDepth, ']');
  Packet p = Packet::Parse(text);
  // One attachment that no placeholder refers to: count and list agree, so Data() has to walk the
  // full depth and still succeeds. The type is still a plain event, so Encode() writes no count.
  p.numAttachments = 1;
  p.Attachments.push_back({});
  EXPECT_TRUE(p.Data());
  EXPECT_EQ(p.Encode(), text);

  Json deep = Json::array();
  // Wraps the value once per turn, moving it so that the growing nest is not copied. The result is
  // beyond the limit, and Event itself must throw, before anything is encoded.
  for (size_t i = 0; i < Packet::kMaxDepth + 1; ++i) deep = Json::array({std::move(deep)});
  EXPECT_THROW((void)Packet::Event("e", {deep}, -1), SocketIOException);
}

TEST(Packet, BinaryFrameIsTypeByteThenBody) {
  // The type byte is the number 4, not the character '4' that opens a text frame. An empty body
  // leaves just that byte.
  EXPECT_EQ(Packet::BinaryPacket(engine::AsSpan("ab")), (engine::Bytes{0x04, 'a', 'b'}));
  EXPECT_EQ(Packet::BinaryPacket({}), (engine::Bytes{0x04}));
}

}  // namespace
