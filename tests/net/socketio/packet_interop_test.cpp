// The codec against socket.io-parser@3 in Node: one table of packets, binary attachments
// included, encoded and decoded on both sides. Each side decodes the other's output to the table's
// packet, and the texts match byte for byte after our engine type, except that we leave out an
// empty payload.

#include <gtest/gtest.h>

#include <fstream>

#include "engine/data/base64.h"
#include "net/socketio/packet.h"
#include "support/peer.h"
#include "support/temp_dir.h"

namespace {

using engine::Json;

// {"$bytes": base64} in the table stands for a bytes value.
Json FromSpec(const Json& v) {
  // An object that holds other keys beside "$bytes" fails the size test and stays a plain object,
  // whose members are then converted one by one.
  if (v.is_object() && v.size() == 1 && v.contains("$bytes"))
    return Json::binary(engine::Base64Decode(v["$bytes"].get<std::string>()));
  // Works on a copy: items() hands out references into it, so children are replaced in place while
  // the keys and their order stay. Scalars fall through unchanged.
  Json out = v;
  if (v.is_object() || v.is_array()) {
    for (auto& item : out.items()) item.value() = FromSpec(item.value());
  }
  return out;
}

// The inverse of FromSpec. A binary value never equals the table's {"$bytes": ...} object, so a
// rebuilt payload goes through here before it is compared: the bytes 1, 2, 3 become
// {"$bytes":"AQID"}.
Json ToSpec(const Json& v) {
  if (v.is_binary()) return Json{{"$bytes", engine::Base64Encode(v.get_binary())}};
  Json out = v;
  if (v.is_object() || v.is_array()) {
    for (auto& item : out.items()) item.value() = ToSpec(item.value());
  }
  return out;
}

struct Case {
  const char* name;
  const char* spec;  // socket type, nsp, id, data (absent: none)
  // Set where the payload is an empty array. Our text then ends before the "[]", and Node is
  // expected to decode null instead of [].
  bool emptyPayload = false;
};

// The row order ties the sides together: ours[i] and results[i] both belong to kCases[i].
const Case kCases[] = {
    {"event", R"({"type":2,"nsp":"/","id":-1,"data":["chat","hi"]})"},
    {"event with id 0", R"({"type":2,"nsp":"/","id":0,"data":["chat","hi"]})"},
    {"namespace and id", R"({"type":2,"nsp":"/game","id":3,"data":["x"]})"},
    {"values", R"({"type":2,"nsp":"/","id":12,"data":["m",{"b":[1,-2,2.5,null,true,false],"a":"é\u0001\"\\"},[],{}]})"},
    {"ack", R"({"type":3,"nsp":"/","id":5,"data":["ok"]})"},
    {"ack without values", R"({"type":3,"nsp":"/","id":5,"data":[]})", true},
    {"binary event", R"({"type":5,"nsp":"/","id":1,"data":["up",{"$bytes":"AQID"}]})"},
    {"binary event in a namespace",
     R"({"type":5,"nsp":"/game","id":9,"data":["up",{"k":{"$bytes":"AA=="}},[1,{"$bytes":""}]]})"},
    {"binary ack", R"({"type":6,"nsp":"/","id":2,"data":[{"$bytes":"YQ=="},[{"$bytes":"Yg=="}]]})"},
    {"connect", R"({"type":0,"nsp":"/"})"},
    {"disconnect in a namespace", R"({"type":1,"nsp":"/chat"})"},
    {"error text", R"({"type":4,"nsp":"/","data":"not authorized"})"},
};

// Events and acks go through the factories, so their attachments and their binary or plain type
// come from the values and not from the table.
Packet Build(const Json& spec) {
  auto type = static_cast<SocketIOPacketType>(spec["type"].get<int>());
  int32_t id = spec.value("id", -1);
  // A row without data is built with an empty array, which is also what Data() gives after such a
  // text is parsed.
  Json data = spec.contains("data") ? FromSpec(spec["data"]) : Json::array();
  Packet p;
  if (type == SocketIOPacketType::EVENT || type == SocketIOPacketType::BINARY_EVENT) {
    // data[0] is the event's name, so an event row needs at least one element; begin() + 1 would
    // otherwise run past the end.
    std::vector<Json> args(data.begin() + 1, data.end());
    p = Packet::Event(data[0].get<std::string>(), args, id);
  } else if (type == SocketIOPacketType::ACK || type == SocketIOPacketType::BINARY_ACK) {
    p = Packet::Ack(id, std::vector<Json>(data.begin(), data.end()));
  } else {
    p.EnginePacketType = EngineIOPacketType::MESSAGE;
    p.SocketPacketType = type;
    p.ID = id;
    p._data = data;
  }
  // The factories take no namespace, so it is set here for each type of packet.
  p.Nsp = spec["nsp"].get<std::string>();
  // The factories are not told the type. A row with type 5 passes only if Event chose BINARY_EVENT
  // because of the bytes in its arguments.
  EXPECT_EQ(p.SocketPacketType, type) << spec;
  return p;
}

TEST(PacketInterop, MatchesSocketIoParser3BothWays) {
  test_support::TempDir dir;
  Json input = {{"cases", Json::array()}};
  std::vector<Packet> ours;
  for (const Case& c : kCases) {
    ours.push_back(Build(Json::parse(c.spec)));
    Json attachments = Json::array();
    for (const auto& a : ours.back().Attachments) attachments.push_back(engine::Base64Encode(a));
    // substr(1) cuts off the engine type: 42["chat","hi"] goes to Node as 2["chat","hi"].
    input["cases"].push_back(
        {{"spec", Json::parse(c.spec)}, {"text", ours.back().Encode().substr(1)}, {"attachments", attachments}});
  }
  const auto file = dir.Path() / "table.json";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before Node starts to read it.
  std::ofstream(file) << input.dump();

  test_support::Process node({"node", (test_support::PeersDir() / "socketio_parser_check.js").string(), file.string()});
  std::optional<std::string> line = node.ReadLine(std::chrono::seconds(30));
  ASSERT_TRUE(line) << "the checker printed nothing";
  Json results = Json::parse(*line)["results"];
  // Fatal on a mismatch, since the loop below indexes results by the row number.
  ASSERT_EQ(results.size(), std::size(kCases));

  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    Json spec = Json::parse(c.spec);
    const Json& r = results[i];
    SCOPED_TRACE(c.name);

    // Node decoded our text and attachments to the table's packet.
    ASSERT_TRUE(r["decoded"].is_object());
    EXPECT_EQ(r["decoded"]["type"], spec["type"]);
    EXPECT_EQ(r["decoded"]["nsp"], spec["nsp"]);
    EXPECT_EQ(r["decoded"]["id"], spec.value("id", -1));
    // Json() is null, expected for a row without data and for the ack whose empty payload was left
    // out.
    EXPECT_EQ(r["decoded"]["data"], spec.contains("data") && !c.emptyPayload ? spec["data"] : Json());

    // Same text, and we decode Node's output to the same packet.
    const Json& encoded = r["encoded"];
    ASSERT_GE(encoded.size(), 1u);
    std::string theirs = encoded[0].get<std::string>();
    std::string mine = ours[i].Encode().substr(1);
    // For the ack without values, mine is "35" and theirs is "35[]".
    EXPECT_EQ(theirs, c.emptyPayload ? mine + "[]" : mine);

    // Parse needs the engine type back in front. Element 0 is the text; the elements after it are
    // attachments, kept in order because placeholders refer to them by index.
    Packet back = Packet::Parse("4" + theirs);
    for (size_t k = 1; k < encoded.size(); ++k)
      back.Attachments.push_back(engine::Base64Decode(encoded[k]["$bytes"].get<std::string>()));
    EXPECT_EQ(back.SocketPacketType, static_cast<SocketIOPacketType>(spec["type"].get<int>()));
    EXPECT_EQ(back.Nsp, spec["nsp"]);
    EXPECT_EQ(back.ID, spec.value("id", -1));
    EXPECT_EQ(back.numAttachments, ours[i].numAttachments);
    // Fatal, because Data() is empty while attachments are lacking and is dereferenced next.
    ASSERT_TRUE(back.IsComplete());
    EXPECT_EQ(ToSpec(*back.Data()), spec.contains("data") ? spec["data"] : Json::array());
  }
}

}  // namespace
