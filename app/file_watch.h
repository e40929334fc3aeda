#pragma once
// Notices edits in a game folder by comparing the modification time and size of every file
// between two scans (no platform notification API, so it works on every file system). Hidden
// files and folders and editor leftovers ("~" and ".swp" endings) are left out. A change is
// reported once the folder has stayed the same for one more scan, so a file still being written
// does not restart the game half-way.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace app {

class FileWatch {
 public:
  explicit FileWatch(std::filesystem::path root);

  // Scans the folder; returns the first changed, added or removed file (relative, "/"
  // separators) once the change has settled, else nothing.
  [[nodiscard]] std::optional<std::string> Poll();

 private:
  struct Stamp {
    int64_t mtime = 0;
    uintmax_t size = 0;
    bool operator==(const Stamp&) const = default;
  };
  using Snapshot = std::map<std::string, Stamp>;
  [[nodiscard]] Snapshot Scan() const;
  [[nodiscard]] static std::optional<std::string> FirstDifference(const Snapshot& a, const Snapshot& b);

  std::filesystem::path root_;
  Snapshot current_;
  std::optional<std::string> pending_;  // seen changed in the last scan, not yet settled
  Snapshot pendingSnapshot_;
};

}  // namespace app
