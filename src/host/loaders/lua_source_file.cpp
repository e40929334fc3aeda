/*
 * Turns script records to and from JSON, with the code bytes encoded as text, and maps their
 * output paths to the dotted names modules are looked up by. ModuleNameOf names a stored path and
 * LookupNameOf a requested name, both turning "/" into "." so that the two can meet. The two
 * IsSafe checks only judge a name or path and change nothing, so a caller must ask them itself.
 */
#include "host/loaders/lua_source_file.h"

#include <limits>

namespace Vesperin {

namespace {

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  while (true) {
    const size_t hit = text.find(from, start);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(start, hit - start));
    out.append(to);
    // Resumes after the match and never rescans replaced text, so "a///b" with "//" to "/" gives
    // "a//b". `from` must not be empty, or the loop would not advance.
    start = hit + from.size();
  }
  out.append(text.substr(start));
  return out;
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
  const engine::Json j = engine::ParseJson(json);
  if (!j.is_object()) throw engine::JsonError("a script record must be a JSON object");
  LuaSourceFile record;
  record.code = engine::RequireBytes(j, "code");
  record.OutFile = engine::RequireString(j, "OutFile");
  // Read as 64 bits so the range check comes before the narrowing cast.
  const int64_t state = engine::GetInt(j, "State", 0);
  if (state < std::numeric_limits<int32_t>::min() || state > std::numeric_limits<int32_t>::max()) {
    throw engine::JsonError("member \"State\" is out of the 32-bit range");
  }
  record.State = static_cast<int32_t>(state);
  return record;
}

std::string ModuleNameOf(std::string_view outFile) {
  // "Game//lua/a.lua" becomes "Game.lua.a.lua", then "Game.lua.a" once the suffix goes.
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
  // `<=` lets "a/" yield its empty last step, which is refused; empty steps further in pass here.
  while (start <= outFile.size()) {
    size_t end = outFile.find('/', start);
    if (end == std::string_view::npos) end = outFile.size();
    const std::string_view step = outFile.substr(start, end - start);
    if (step == "." || step == "..") return false;
    if (step.empty() && end == outFile.size()) return false;  // a trailing "/"
    start = end + 1;
  }
  // Catches what the steps miss: "a///b" is named "a..b", and ".lua" has an empty name.
  const std::string name = ModuleNameOf(outFile);
  return !name.empty() && name.find("..") == std::string::npos;
}

}  // namespace Vesperin
