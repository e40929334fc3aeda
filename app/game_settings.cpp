/*
 * Reads a game's optional settings and derives an application identifier from a folder name.
 * ReadGameSettings parses the file, takes each known member through OptionalString and checks the
 * identifier with CheckAppId; each problem it finds is thrown with the file's path in front.
 */
#include "game_settings.h"

#include <stdexcept>
#include <system_error>

#include "engine/core/files.h"
#include "engine/data/json.h"
#include "game_dirs.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// An absent member gives nothing, but one of another type throws, so {"version": 1} is an error,
// not a missing version.
std::optional<std::string> OptionalString(const engine::Json& doc, const char* name, const fs::path& file) {
  auto it = doc.find(name);
  if (it == doc.end()) return std::nullopt;
  if (!it->is_string()) throw std::runtime_error(file.string() + ": \"" + name + "\" must be a string");
  return it->get<std::string>();
}

}  // namespace

GameSettings ReadGameSettings(const fs::path& gameDir) {
  const fs::path file = gameDir / kSettingsFile;
  const auto text = engine::ReadFileIfExists(file.string());
  if (!text) return {};
  engine::Json doc;
  try {
    doc = engine::ParseJson(engine::ToText(*text));
  } catch (const engine::JsonError& e) {
    throw std::runtime_error(file.string() + ": " + e.what());
  }
  if (!doc.is_object()) throw std::runtime_error(file.string() + ": must hold one JSON object");
  GameSettings s;
  s.appId = OptionalString(doc, "app-id", file);
  s.version = OptionalString(doc, "version", file);
  if (s.appId) {
    if (auto problem = CheckAppId(*s.appId)) throw std::runtime_error(file.string() + ": \"app-id\" " + *problem);
  }
  return s;
}

// Works byte by byte, so "My Game" becomes "My_Game".
std::string AppIdFromFolderName(const std::string& name) {
  std::string out;
  for (char c : name) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    out += ok ? c : '_';
  }
  while (!out.empty() && out[0] == '.') out.erase(0, 1);
  if (out.size() > 128) out.resize(128);
  if (out.empty() || out.find_first_not_of('_') == std::string::npos) return "game";
  return out;
}

}  // namespace app
