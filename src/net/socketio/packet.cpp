/*
 * Builds packets, writes them as text and reads them back. For sending, the arguments become one
 * JSON array, ExtractBinary takes the bytes out of it, and the number taken decides between the
 * plain and the binary packet type; Encode then writes the fields in the order in which
 * ParseOrThrow reads them. For receiving, Parse fills the header and a payload that still holds
 * placeholders, the caller appends the attachments as they arrive, and Data puts them into a copy.
 * Both directions share the ReplaceData walk.
 */
#include "net/socketio/packet.h"

#include <charconv>
#include <utility>

namespace {

using engine::Json;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Walks objects and arrays; a node the replacement answers for is swapped whole and not entered.
template <class Replace>
void ReplaceData(Json& node, Replace&& getReplacement, size_t depth = 0) {
  if (!node.is_object() && !node.is_array()) return;
  // The root is depth 0, so containers at depths 0 to kMaxDepth - 1 are entered and one at
  // kMaxDepth throws, even when it is empty. The test comes before the recursion, which bounds the
  // stack.
  if (depth >= Packet::kMaxDepth)
    throw SocketIOException("JSON nested deeper than " + std::to_string(Packet::kMaxDepth));
  auto visit = [&](Json& child) {
    if (std::optional<Json> replacement = getReplacement(child)) {
      child = std::move(*replacement);
    } else {
      ReplaceData(child, getReplacement, depth + 1);
    }
  };
  if (node.is_object()) {
    for (auto& member : node.items()) visit(member.value());
  } else {
    for (auto& element : node) visit(element);
  }
}

Json Placeholder(int32_t num) {
  Json placeholder = Json::object();
  placeholder["_placeholder"] = true;
  placeholder["num"] = num;
  return placeholder;
}

// The attachment index of a placeholder object naming one of `count` attachments.
std::optional<size_t> PlaceholderIndex(const Json& node, size_t count) {
  if (!node.is_object()) return std::nullopt;
  auto flag = node.find("_placeholder");
  if (flag == node.end() || !flag->is_boolean() || !flag->get<bool>()) return std::nullopt;
  auto num = node.find("num");
  if (num == node.end()) return std::nullopt;
  // Parsed non-negative integers are stored as unsigned, while numbers set from an int32_t, as in
  // Placeholder, are signed. The unsigned test goes first because is_number_integer is true for
  // both. A fraction such as 1.0 matches neither, and the object stays as it is.
  if (num->is_number_unsigned()) {
    uint64_t n = num->get<uint64_t>();
    if (n < count) return static_cast<size_t>(n);
  } else if (num->is_number_integer()) {
    int64_t n = num->get<int64_t>();
    if (n >= 0 && static_cast<uint64_t>(n) < count) return static_cast<size_t>(n);
  }
  return std::nullopt;
}

// Reads the run of digits at `at` as a non-negative 32-bit number.
int32_t ReadNumber(std::string_view text, size_t& at, size_t end, const char* what) {
  size_t start = at;
  while (at < end && IsDigit(text[at])) ++at;
  // The digits must fill the range up to `end` exactly: an empty run fails, and so does "1x"
  // before a dash.
  if (at == start || at != end) throw std::invalid_argument(std::string("expected digits for ") + what);
  int32_t value = 0;
  // from_chars reports overflow instead of wrapping, so 2147483648 is refused while 2147483647
  // passes.
  auto [ptr, ec] = std::from_chars(text.data() + start, text.data() + at, value);
  if (ec != std::errc{} || ptr != text.data() + at) throw std::out_of_range(std::string(what) + " out of range");
  return value;
}

Packet ParseOrThrow(std::string_view text) {
  Packet p;
  if (text.empty()) throw std::invalid_argument("empty text");
  size_t i = 0;
  if (!IsDigit(text[i]) || text[i] > '6') throw std::invalid_argument("unknown engine packet type");
  p.EnginePacketType = static_cast<EngineIOPacketType>(text[i] - '0');
  i = 1;
  if (p.EnginePacketType == EngineIOPacketType::MESSAGE) {
    if (i >= text.size()) throw std::invalid_argument("missing socket packet type");
    if (!IsDigit(text[i]) || text[i] > '6') throw std::invalid_argument("unknown socket packet type");
    p.SocketPacketType = static_cast<SocketIOPacketType>(text[i] - '0');
    i = 2;
  }
  if (i < text.size() && (p.SocketPacketType == SocketIOPacketType::BINARY_EVENT ||
                          p.SocketPacketType == SocketIOPacketType::BINARY_ACK)) {
    // In 451-["a",{"_placeholder":true,"num":0}] the dash is at index 3, the count is 1 and the
    // payload starts at 4. If the count is missing and the dash found lies inside the payload,
    // ReadNumber stops at the bracket and throws.
    size_t dash = text.find('-', i);
    size_t end = dash == std::string_view::npos ? text.size() : dash;
    p.numAttachments = ReadNumber(text, i, end, "attachment count");
    if (p.numAttachments > Packet::kMaxAttachments) throw std::out_of_range("too many attachments");
    i = dash == std::string_view::npos ? text.size() : dash + 1;
  }
  if (i < text.size() && text[i] == '/') {
    // The namespace ends at the comma: 42/chat,7["a"] gives "/chat", id 7 and payload ["a"].
    // Without a comma the whole rest is the namespace, as in 40/chat.
    size_t comma = text.find(',', i);
    size_t end = comma == std::string_view::npos ? text.size() : comma;
    p.Nsp.assign(text.substr(i, end - i));
    i = comma == std::string_view::npos ? text.size() : comma + 1;
  }
  if (i < text.size() && IsDigit(text[i])) {
    size_t end = i;
    while (end < text.size() && IsDigit(text[end])) ++end;
    p.ID = ReadNumber(text, i, end, "packet id");
  }
  // Without a payload `_data` keeps its default, an empty array.
  if (i < text.size()) {
    p._data = engine::ParseJson(text.substr(i), Packet::kMaxDepth);
    // A bare number or literal would run into the id digits when written again.
    if (!p._data.is_array() && !p._data.is_object() && !p._data.is_string()) {
      throw std::invalid_argument("payload is not an array, an object or a string");
    }
  }
  return p;
}

}  // namespace

std::string SocketIOException::InnerMessage() const {
  if (!inner_) return {};
  try {
    std::rethrow_exception(inner_);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

Packet Packet::Ping() {
  Packet p;
  p.EnginePacketType = EngineIOPacketType::PING;
  return p;
}

Packet Packet::Pong() {
  Packet p;
  p.EnginePacketType = EngineIOPacketType::PONG;
  return p;
}

Packet Packet::Event(std::string_view ev, std::vector<Json> data, int32_t id) {
  Packet p;
  p.EnginePacketType = EngineIOPacketType::MESSAGE;
  p.SocketPacketType = SocketIOPacketType::EVENT;
  p.ID = id;
  p._data = Json::array();
  p._data.get_ref<Json::array_t&>().reserve(data.size() + 1);
  p._data.push_back(std::string(ev));
  for (Json& value : data) p._data.push_back(std::move(value));
  // Extraction must come before the type is chosen, since the attachment count is known only
  // afterwards.
  p.ExtractBinary();
  if (p.numAttachments > 0) p.SocketPacketType = SocketIOPacketType::BINARY_EVENT;
  return p;
}

Packet Packet::Ack(int32_t id, std::vector<Json> data) {
  Packet p;
  p.EnginePacketType = EngineIOPacketType::MESSAGE;
  p.SocketPacketType = SocketIOPacketType::ACK;
  p.ID = id;
  // Building from array_t keeps the payload an array for any number of values. With none, Encode
  // leaves the payload out, so an acknowledgement of id 7 is written as 437.
  p._data = Json(Json::array_t(std::make_move_iterator(data.begin()), std::make_move_iterator(data.end())));
  p.ExtractBinary();
  if (p.numAttachments > 0) p.SocketPacketType = SocketIOPacketType::BINARY_ACK;
  return p;
}

void Packet::ExtractBinary() {
  ReplaceData(_data, [this](Json& node) -> std::optional<Json> {
    if (!node.is_binary()) return std::nullopt;
    // The index is taken before the push, so placeholder N names Attachments[N], and the frames
    // must be sent in that order.
    auto num = static_cast<int32_t>(Attachments.size());
    Attachments.push_back(std::move(node.get_binary()));
    return Placeholder(num);
  });
  numAttachments = static_cast<int32_t>(Attachments.size());
}

engine::Bytes Packet::BinaryPacket(engine::ByteSpan data) {
  engine::Bytes out;
  out.reserve(data.size() + 1);
  out.push_back(0x04);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::string Packet::Encode() const {
  std::string out;
  out += std::to_string(static_cast<int32_t>(EnginePacketType));
  // Engine packets other than MESSAGE are written as their digit alone, so a ping is "2".
  if (EnginePacketType != EngineIOPacketType::MESSAGE) return out;
  out += std::to_string(static_cast<int32_t>(SocketPacketType));
  if (SocketPacketType == SocketIOPacketType::BINARY_EVENT || SocketPacketType == SocketIOPacketType::BINARY_ACK) {
    out += std::to_string(numAttachments);
    out += '-';
  }
  if (!Nsp.empty() && Nsp != "/") {
    out += Nsp;
    out += ',';
  }
  // A negative id is left out. Event("chat", {"hi"}, 12) in the default namespace gives
  // 4212["chat","hi"].
  if (ID >= 0) out += std::to_string(ID);
  if ((_data.is_array() || _data.is_object()) ? !_data.empty() : !_data.is_null()) out += engine::WriteJson(_data);
  return out;
}

Packet Packet::Parse(std::string_view packetData) {
  try {
    return ParseOrThrow(packetData);
  } catch (...) {
    // Whatever was thrown is kept as the inner exception, so InnerMessage can still name the exact
    // cause.
    throw SocketIOException("Failed to parse packet: " + std::string(packetData), std::current_exception());
  }
}

std::optional<Json> Packet::Data() const {
  if (!IsComplete()) return std::nullopt;
  Json copy = _data;
  // With no attachments declared, an object that merely looks like a placeholder is payload and is
  // left alone.
  if (numAttachments == 0) return copy;
  ReplaceData(copy, [this](const Json& node) -> std::optional<Json> {
    std::optional<size_t> index = PlaceholderIndex(node, Attachments.size());
    // A placeholder whose index is outside the attachments is not replaced; the walk goes on into
    // it as an ordinary object.
    if (!index) return std::nullopt;
    return Json::binary(Attachments[*index]);
  });
  return copy;
}
