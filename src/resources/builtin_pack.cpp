#include "resources/builtin_pack.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "engine/assets/builtin_resources.h"
#include "engine/assets/text_asset.h"
#include "engine/core/crash_point.h"
#include "engine/core/log.h"
#include "engine/scene/application.h"
#include "security/player_prefs.h"
#include "util/format.h"

namespace Vesperin {

namespace fs = std::filesystem;

namespace {

// Writes `data` to `path` and flushes it to the disk, so a rename after it publishes whole bytes.
void WriteDurably(const fs::path& path, const engine::Bytes& data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
  size_t done = 0;
  bool ok = true;
  while (ok && done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  const int saved = errno;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(path.c_str());
    throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(saved));
  }
}

}  // namespace

void InstallBuiltinPack(const BuiltinPack& pack) {
  const fs::path& P = pack.target;
  std::shared_ptr<engine::TextAsset> builtin;
  try {
    const std::string version = engine::Application::Version();
    if (PlayerPrefs::HasKey(pack.versionKey) && PlayerPrefs::GetString(pack.versionKey) != version) {
      // The pack before its version: killed in between, the next start still sees an old version.
      fs::remove(P);
      engine::CrashPoint("pack: old copy removed");
      PlayerPrefs::DeleteKey(pack.versionKey);
      PlayerPrefs::Save();
      engine::Log::Info(pack.oldPackLog);
    }
    std::error_code ec;
    if (fs::exists(P, ec)) {
      if (!pack.keptLog.empty()) engine::Log::Info(pack.keptLog);
    } else {
      builtin = engine::BuiltinResources::Load<engine::TextAsset>(pack.builtinPath);
      if (builtin) {
        // Its version is saved before the copy is in place: killed in between, there is no pack
        // and the next start installs it again.
        const fs::path temp = P.string() + ".tmp";
        WriteDurably(temp, builtin->GetBytes());
        engine::CrashPoint("pack: temporary written");
        PlayerPrefs::SetString(pack.versionKey, version);
        PlayerPrefs::Save();
        engine::CrashPoint("pack: version saved");
        fs::rename(temp, P);
        if (!pack.copiedLog.empty()) engine::Log::Info(pack.copiedLog);
      }
    }
  } catch (const std::exception& e) {
    engine::Log::Error(Format("[{0}] loadBuiltint {1}: {2}", pack.owner, P.string(), e.what()));
  }
  if (builtin) engine::BuiltinResources::Unload(builtin);
}

}  // namespace Vesperin
