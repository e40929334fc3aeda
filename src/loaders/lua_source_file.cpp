/*
 * Converts script records to and from JSON and derives the module names they are filed and
 * requested under. FromJson first tries ReadCanonical, which gives up without an error on whatever
 * it does not match, and FromJsonTree then decides whether the record is valid. ReadCanonical
 * matches the member order and spacing literally, so a change to the written form sends records
 * down the slower path until both agree.
 */
#include "loaders/lua_source_file.h"

#include <limits>
#include <optional>

#include "engine/data/base64.h"

namespace Vesperin {

namespace {

// Scans once from left to right and does not look at its own output again, so "a///b" with "//" to
// "/" gives "a//b". An empty `from` would match at the same place forever.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  while (true) {
    const size_t hit = text.find(from, start);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(start, hit - start));
    out.append(to);
    start = hit + from.size();
  }
  out.append(text.substr(start));
  return out;
}

bool Consume(std::string_view& text, std::string_view token) {
  if (text.substr(0, token.size()) != token) return false;
  text.remove_prefix(token.size());
  return true;
}

// Records exactly as ToString writes them ({"code":"<Base64>","OutFile":"<printable ASCII
// without escapes>","State":<canonical integer>}) are read without building a JSON tree; that
// is every record of a pack made by our tool, and most of a boot's time otherwise. Anything
// else, including every malformed record, takes the full parser, so both paths agree.
std::optional<LuaSourceFile> ReadCanonical(std::string_view text) {
  if (!Consume(text, R"({"code":")")) return std::nullopt;
  const size_t codeEnd = text.find('"');
  if (codeEnd == std::string_view::npos) return std::nullopt;
  const std::string_view code = text.substr(0, codeEnd);
  text.remove_prefix(codeEnd + 1);
  if (!Consume(text, R"(,"OutFile":")")) return std::nullopt;
  const size_t fileEnd = text.find('"');
  if (fileEnd == std::string_view::npos) return std::nullopt;
  const std::string_view outFile = text.substr(0, fileEnd);
  for (unsigned char c : outFile) {
    // A backslash starts a JSON escape, so the quote found above may not be the closing one; the
    // full parser sorts that out.
    if (c < 0x20 || c > 0x7e || c == '\\') return std::nullopt;
  }
  text.remove_prefix(fileEnd + 1);
  if (!Consume(text, R"(,"State":)")) return std::nullopt;
  const bool negative = Consume(text, "-");
  size_t digits = 0;
  int64_t state = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    state = state * 10 + (text[digits] - '0');
    // Stops at the eleventh digit, long before the 64-bit sum could overflow; the 32-bit range is
    // tested below.
    if (++digits > 10) return std::nullopt;
  }
  if (digits == 0 || (digits > 1 && text[0] == '0') || text.substr(digits) != "}") return std::nullopt;
  // The sign goes on before the range test so that -2147483648 is accepted while 2147483648 is
  // not.
  if (negative) state = -state;
  if (state < std::numeric_limits<int32_t>::min() || state > std::numeric_limits<int32_t>::max()) return std::nullopt;
  LuaSourceFile record;
  try {
    record.code = engine::Base64Decode(code);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  record.OutFile = std::string(outFile);
  record.State = static_cast<int32_t>(state);
  return record;
}

}  // namespace

std::string LuaSourceFile::ToString() const {
  engine::Json j = engine::Json::object();
  j["code"] = engine::EncodeBytes(code);
  j["OutFile"] = OutFile;
  j["State"] = State;
  return engine::WriteJson(j);
}

LuaSourceFile LuaSourceFile::FromJson(std::string_view json) {
  if (auto fast = ReadCanonical(json)) return std::move(*fast);
  return FromJsonTree(json);
}

LuaSourceFile LuaSourceFile::FromJsonTree(std::string_view json) {
  const engine::Json j = engine::ParseJson(json);
  if (!j.is_object()) throw engine::JsonError("a script record must be a JSON object");
  LuaSourceFile record;
  record.code = engine::RequireBytes(j, "code");
  record.OutFile = engine::RequireString(j, "OutFile");
  const int64_t state = engine::GetInt(j, "State", 0);
  // Checked before narrowing: 4294967297 would otherwise wrap to 1 and mark the code as encrypted.
  if (state < std::numeric_limits<int32_t>::min() || state > std::numeric_limits<int32_t>::max()) {
    throw engine::JsonError("member \"State\" is out of the 32-bit range");
  }
  record.State = static_cast<int32_t>(state);
  return record;
}

std::string ModuleNameOf(std::string_view outFile) {
  // Doubled slashes go first, so "ui//main.lua" becomes "ui/main.lua", "ui.main.lua" and then
  // "ui.main". Just one ".lua" is removed, and a path of ".lua" alone leaves an empty name.
  std::string name = ReplaceAll(ReplaceAll(outFile, "//", "/"), "/", ".");
  if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".lua") == 0) name.resize(name.size() - 4);
  return name;
}

std::string LookupNameOf(std::string_view requested) { return ReplaceAll(requested, "/", "."); }

bool IsSafeModuleName(std::string_view requested) noexcept {
  if (requested.empty() || requested.front() == '/') return false;
  if (requested.find("..") != std::string_view::npos) return false;
  return requested.find('\\') == std::string_view::npos && requested.find('\0') == std::string_view::npos;
}

bool IsSafeOutFile(std::string_view outFile) noexcept {
  if (outFile.empty() || outFile.front() == '/') return false;
  for (unsigned char c : outFile) {
    if (c < 0x20 || c == 0x7f || c == '\\') return false;
  }
  size_t start = 0;
  // The bound includes size() so that "ui/" yields a last, empty step at position 3, which is
  // refused. Empty steps in the middle pass here.
  while (start <= outFile.size()) {
    size_t end = outFile.find('/', start);
    if (end == std::string_view::npos) end = outFile.size();
    const std::string_view step = outFile.substr(start, end - start);
    if (step == "." || step == "..") return false;
    if (step.empty() && end == outFile.size()) return false;  // a trailing "/"
    start = end + 1;
  }
  // Catches what the steps let through: "a///b.lua" and "a/.b.lua" both become "a..b", a name
  // IsSafeModuleName would refuse.
  const std::string name = ModuleNameOf(outFile);
  return !name.empty() && name.find("..") == std::string::npos;
}

}  // namespace Vesperin
