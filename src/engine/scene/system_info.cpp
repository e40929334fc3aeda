/*
 * Answers device queries through one shared set of overrides: a getter hands Read its slot in O()
 * and a measuring lambda, and Read returns the set value or else measures. Setters fill a slot,
 * and Reset empties them all, so getters measure again. Measured results are not kept, so a change
 * in charge or host name shows on the next call.
 */
#include "engine/scene/system_info.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

namespace engine {

namespace {

struct Overrides {
  std::mutex mutex;
  std::optional<std::string> os, name, model, graphics;
  std::optional<float> battery;
};

Overrides& O() {
  static Overrides o;
  return o;
}

// A file that cannot be opened gives an empty line, which the callers take as unknown.
std::string FirstLine(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

// The lock covers the test and the copy, and is released before `measure` runs, so file reads do
// not hold up setters. A slot set to "" or -1 still counts as set.
template <class T, class F>
T Read(const std::optional<T>& set, F measure) {
  {
    std::lock_guard lock(O().mutex);
    if (set) return *set;
  }
  return measure();
}

}  // namespace

std::string SystemInfo::OperatingSystem() {
  return Read(O().os, [] {
    utsname u{};
    if (::uname(&u) != 0) return std::string();
    return std::string(u.sysname) + " " + u.release + " " + u.version;
  });
}

std::string SystemInfo::DeviceName() {
  return Read(O().name, [] {
    // The buffer is zeroed and its last byte kept out of the call, so the name ends in a null even
    // when cut short.
    char buf[256] = {};
    return ::gethostname(buf, sizeof buf - 1) == 0 ? std::string(buf) : std::string();
  });
}

std::string SystemInfo::DeviceModel() {
  return Read(O().model, [] {
    const std::string vendor = FirstLine("/sys/class/dmi/id/sys_vendor");
    const std::string product = FirstLine("/sys/class/dmi/id/product_name");
    if (vendor.empty()) return product;
    return product.empty() ? vendor : vendor + " " + product;
  });
}

std::string SystemInfo::GraphicsDeviceName() {
  return Read(O().graphics, [] { return std::string(); });
}

float SystemInfo::BatteryLevel() {
  return Read(O().battery, [] {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/sys/class/power_supply", ec)) {
      if (FirstLine(e.path() / "type") != "Battery") continue;
      const std::string capacity = FirstLine(e.path() / "capacity");
      try {
        // A capacity of "87" gives 0.87. Text that does not parse throws, and the search goes on
        // to the next supply.
        return std::stoi(capacity) / 100.0f;
      } catch (...) {
      }
    }
    return -1.0f;
  });
}

void SystemInfo::SetOperatingSystem(std::string value) {
  std::lock_guard lock(O().mutex);
  O().os = std::move(value);
}
void SystemInfo::SetDeviceName(std::string value) {
  std::lock_guard lock(O().mutex);
  O().name = std::move(value);
}
void SystemInfo::SetDeviceModel(std::string value) {
  std::lock_guard lock(O().mutex);
  O().model = std::move(value);
}
void SystemInfo::SetGraphicsDeviceName(std::string value) {
  std::lock_guard lock(O().mutex);
  O().graphics = std::move(value);
}
void SystemInfo::SetBatteryLevel(float value) {
  std::lock_guard lock(O().mutex);
  O().battery = value;
}
void SystemInfo::Reset() {
  std::lock_guard lock(O().mutex);
  O().os.reset(), O().name.reset(), O().model.reset(), O().graphics.reset(), O().battery.reset();
}

}  // namespace engine
