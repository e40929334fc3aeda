/*
 * Turns a command's arguments into positionals, valued options and flags, and converts option
 * values to numbers on request. ParseArgs walks the arguments once and stops at the first bad
 * option with a UsageError. GetInt and GetDouble fall back only when the option is absent; text
 * that is not wholly a number throws instead.
 */
#include "cli.h"

#include <charconv>

namespace app {

Args ParseArgs(int argc, char** argv, int first, const std::set<std::string>& valued,
               const std::set<std::string>& switches) {
  Args out;
  for (int i = first; i < argc; ++i) {
    std::string a = argv[i];
    // A bare "--" and single-dash words such as "-o" count as positionals.
    if (a.rfind("--", 0) != 0 || a == "--") {
      out.positional.push_back(a);
      continue;
    }
    std::string name = a.substr(2);
    std::string value;
    bool inlineValue = false;
    // Only the first '=' splits, so "--out=a=b" gives "out" and "a=b".
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      inlineValue = true;
    }
    if (switches.count(name)) {
      if (inlineValue) throw UsageError("option --" + name + " takes no value");
      out.flags.insert(name);
    } else if (valued.count(name)) {
      if (!inlineValue) {
        if (i + 1 >= argc) throw UsageError("option --" + name + " needs a value");
        value = argv[++i];
      }
      out.options[name] = value;
    } else {
      throw UsageError("unknown option --" + name);
    }
  }
  return out;
}

long Args::GetInt(const std::string& name, long fallback) const {
  auto v = Get(name);
  if (!v) return fallback;
  long out = 0;
  auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), out);
  // Parsing "12x" succeeds with 12 but stops at the 'x', so the end must be checked too.
  if (ec != std::errc() || p != v->data() + v->size())
    throw UsageError("--" + name + " needs a whole number, got '" + *v + "'");
  return out;
}

double Args::GetDouble(const std::string& name, double fallback) const {
  auto v = Get(name);
  if (!v) return fallback;
  try {
    size_t used = 0;
    double d = std::stod(*v, &used);
    if (used != v->size()) throw std::invalid_argument(*v);
    return d;
  } catch (const std::exception&) {
    throw UsageError("--" + name + " needs a number, got '" + *v + "'");
  }
}

}  // namespace app
