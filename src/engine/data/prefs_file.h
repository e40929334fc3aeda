#pragma once
// The preference store's file, as a pure function over its text (so the reader can be fuzzed
// and tested without the file system). The file is one JSON object:
//
//   {"version":1,"entries":[{"k":"volume","t":"f","v":0.75},
//                           {"k":"name","t":"s","v":"Ann"},
//                           {"k":"coins","t":"i","v":120}]}
//
// "t" is "s" (string), "i" (32-bit int) or "f" (float). Floats are written as the shortest
// decimal that reads back to the same double, and float -> double -> float is exact; NaN and
// the infinities, which JSON numbers cannot hold, are the strings "nan", "inf" and "-inf".
// Keys and string values that are not valid UTF-8 (protected stores keep encoded bytes) are
// written as Base64 under "kb" instead of "k", and with type "b" instead of "s", so no byte is
// lost to UTF-8 replacement. Entries are written in key order.

#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace engine {

using PrefsValue = std::variant<std::string, int, float>;
using PrefsEntries = std::map<std::string, PrefsValue>;

class PrefsFile {
 public:
  // Throws JsonError on any damage: bad JSON, a missing or mistyped member, an unknown type tag,
  // an int out of range, a duplicate key.
  [[nodiscard]] static PrefsEntries Parse(std::string_view text);
  [[nodiscard]] static std::string Write(const PrefsEntries& entries);
};

}  // namespace engine
