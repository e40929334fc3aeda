/*
 * Detects edits by comparing a fresh scan with a stored baseline at each Poll. The first scan that
 * differs only parks a file name and its snapshot; when the next scan equals the parked one, it
 * becomes the baseline and the name is returned.
 */
#include "file_watch.h"

#include <system_error>

namespace app {

namespace fs = std::filesystem;

namespace {

bool Ignored(const std::string& name) {
  if (name.empty() || name[0] == '.') return true;
  if (name.back() == '~') return true;
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".swp") == 0;
}

}  // namespace

// Scan reads root_, so root_ must stay declared before current_ in the class.
FileWatch::FileWatch(fs::path root) : root_(std::move(root)), current_(Scan()) {}

FileWatch::Snapshot FileWatch::Scan() const {
  Snapshot out;
  std::error_code ec;
  auto it = fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (Ignored(name)) {
      // Skipping the entry alone would still let the walk descend into a folder such as ".git".
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    // Kept apart from ec, so a file that vanishes during the scan does not end the walk.
    std::error_code fileError;
    if (!it->is_regular_file(fileError)) continue;
    Stamp s;
    s.size = it->file_size(fileError);
    const auto t = it->last_write_time(fileError);
    s.mtime = static_cast<int64_t>(t.time_since_epoch().count());
    out[fs::relative(it->path(), root_, fileError).generic_string()] = s;
  }
  return out;
}

std::optional<std::string> FileWatch::FirstDifference(const Snapshot& a, const Snapshot& b) {
  for (const auto& [name, stamp] : b) {
    auto it = a.find(name);
    if (it == a.end() || !(it->second == stamp)) return name;
  }
  // Additions and changes were found above; only removals are left.
  for (const auto& [name, stamp] : a) {
    if (!b.count(name)) return name;
  }
  return std::nullopt;
}

std::optional<std::string> FileWatch::Poll() {
  Snapshot now = Scan();
  if (pending_) {
    if (now == pendingSnapshot_) {
      std::optional<std::string> changed = std::move(pending_);
      // Moving from an optional leaves it engaged, so without the reset the next Poll would still
      // see a pending change.
      pending_.reset();
      current_ = std::move(now);
      return changed;
    }
    pendingSnapshot_ = std::move(now);  // still changing: wait for it to settle
    return std::nullopt;
  }
  if (auto changed = FirstDifference(current_, now)) {
    pending_ = changed;
    pendingSnapshot_ = std::move(now);
  }
  return std::nullopt;
}

}  // namespace app
