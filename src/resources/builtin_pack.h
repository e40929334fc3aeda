#pragma once
// A pack that ships as a built-in text asset and is copied once into the persistent data
// directory. The application version it was copied for is kept in a preference; when that
// version differs from the running one the installed copy is removed and copied again, so an
// update brings its own pack. A pack in place without that preference (one the updater
// downloaded) is kept. Failures are logged and never thrown; the caller's texts keep each pack's
// own log lines.
//
// The steps are ordered so that a kill between any two of them never leaves a pack in place
// that a later version would keep: an old copy is removed before its version is forgotten, and
// a new copy is written beside the target, its version saved, and only then renamed into place.

#include <filesystem>
#include <string>

namespace Vesperin {

struct BuiltinPack {
  std::filesystem::path target;  // where the pack is installed
  std::string versionKey;        // the preference holding the version it was copied for
  std::string builtinPath;       // the built-in text asset holding the pack
  std::string owner;             // names the failure line: "[owner] loadBuiltint <target>: <why>"
  std::string oldPackLog;        // logged once a copy of another version is gone
  std::string keptLog;           // logged when the installed copy stays; empty logs nothing
  std::string copiedLog;         // logged after a copy; empty logs nothing
};

// Installs `pack` when it is missing or belongs to another application version.
void InstallBuiltinPack(const BuiltinPack& pack);

// For messages about the installed pack: " (installed from <the shipped file>)", or nothing when the
// pack in place did not come from the built-in copy (the updater downloaded it).
[[nodiscard]] std::string InstalledFrom(const BuiltinPack& pack);

}  // namespace Vesperin
