#pragma once
// Small command-line reader shared by the `vesperin` commands: positional arguments and
// "--name value" / "--flag" options, with clear errors for unknown or incomplete options.

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace app {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  std::set<std::string> flags;

  [[nodiscard]] std::optional<std::string> Get(const std::string& name) const {
    auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    return it->second;
  }
  [[nodiscard]] bool Has(const std::string& flag) const { return flags.count(flag) != 0; }
  [[nodiscard]] long GetInt(const std::string& name, long fallback) const;
  [[nodiscard]] double GetDouble(const std::string& name, double fallback) const;
};

// `valued` lists the options that take a value, `switches` those that do not.
Args ParseArgs(int argc, char** argv, int first, const std::set<std::string>& valued,
               const std::set<std::string>& switches);

}  // namespace app
