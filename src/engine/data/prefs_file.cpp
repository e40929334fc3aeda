/*
 * Converts between the preference map and its JSON text, holding no state between calls. Parse
 * takes each entry's key through EntryKey, then lets the type tag choose how the value is read;
 * Write picks the tags from the variant's alternative and from whether the bytes are valid UTF-8.
 * One bad entry throws out of Parse, so a caller gets the whole map or nothing.
 */
#include "engine/data/prefs_file.h"

#include <cmath>
#include <limits>

#include "engine/data/base64.h"
#include "engine/data/json.h"
#include "engine/data/utf8.h"

namespace engine {
namespace {

std::string EntryKey(const Json& entry) {
  bool plain = entry.contains("k");
  bool encoded = entry.contains("kb");
  // Equal flags mean neither name is present or both are, so one comparison rejects both cases.
  if (plain == encoded) throw JsonError("preference entry needs exactly one of 'k' and 'kb'");
  if (plain) return RequireString(entry, "k");
  Bytes b = RequireBytes(entry, "kb");
  return std::string(b.begin(), b.end());
}

float ReadFloat(const Json& v) {
  if (v.is_number()) {
    double d = v.get<double>();
    // Checked before the cast, since converting a finite double beyond float's range is undefined;
    // 1e39 throws here.
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) {
      throw JsonError("preference float out of range");
    }
    return static_cast<float>(d);
  }
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    if (s == "nan") return std::numeric_limits<float>::quiet_NaN();
    if (s == "inf") return std::numeric_limits<float>::infinity();
    if (s == "-inf") return -std::numeric_limits<float>::infinity();
  }
  throw JsonError("preference float: expected a number, \"nan\", \"inf\" or \"-inf\", found " +
                  std::string(JsonTypeName(v)));
}

Json WriteFloat(float f) {
  if (std::isnan(f)) return "nan";
  if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
  // Widening is exact, so 0.1f goes out as 0.10000000149011612 and ReadFloat narrows it back to
  // the same float.
  return static_cast<double>(f);
}

}  // namespace

PrefsEntries PrefsFile::Parse(std::string_view text) {
  // A store Write produces nests three levels deep (root, array, entry), well within the limit of
  // 8.
  Json root = ParseJson(text, 8);
  const Json& list = RequireArray(root, "entries");
  PrefsEntries entries;
  for (const Json& entry : list) {
    std::string key = EntryKey(entry);
    std::string type = RequireString(entry, "t");
    const Json& v = RequireMember(entry, "v");
    PrefsValue value;
    if (type == "s") {
      if (!v.is_string()) throw JsonError("preference '" + key + "': expected a string value");
      value = v.get<std::string>();
    } else if (type == "b") {
      Bytes b = DecodeBytes(v);
      value = std::string(b.begin(), b.end());
    } else if (type == "i") {
      int64_t i = RequireInt(entry, "v");
      // RequireInt yields 64 bits, so 2147483648 gets this far and must be refused before the
      // narrowing cast.
      if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) {
        throw JsonError("preference '" + key + "': int out of range");
      }
      value = static_cast<int>(i);
    } else if (type == "f") {
      value = ReadFloat(v);
    } else {
      throw JsonError("preference '" + key + "': unknown type '" + type + "'");
    }
    // emplace keeps the existing entry and reports false on a repeat. Keys are compared decoded,
    // so the same key given once as "k" and once as "kb" also collides.
    if (!entries.emplace(std::move(key), std::move(value)).second) {
      throw JsonError("duplicate preference key");
    }
  }
  return entries;
}

std::string PrefsFile::Write(const PrefsEntries& entries) {
  // One entry per line keeps the file readable and diffable.
  std::string text = "{\"version\":1,\"entries\":[";
  bool first = true;
  for (const auto& [key, value] : entries) {
    Json entry = Json::object();
    if (IsValidUtf8(key))
      entry["k"] = key;
    else
      entry["kb"] = Base64Encode(AsSpan(key));
    if (const auto* s = std::get_if<std::string>(&value)) {
      if (IsValidUtf8(*s)) {
        entry["t"] = "s";
        entry["v"] = *s;
      } else {
        entry["t"] = "b";
        entry["v"] = Base64Encode(AsSpan(*s));
      }
    } else if (const auto* i = std::get_if<int>(&value)) {
      entry["t"] = "i";
      entry["v"] = *i;
    } else {
      entry["t"] = "f";
      entry["v"] = WriteFloat(std::get<float>(value));
    }
    // The separator precedes each entry, so no comma trails the last one, which strict parsing
    // would reject.
    text += first ? "\n" : ",\n";
    first = false;
    text += WriteJson(entry);
  }
  text += "\n]}\n";
  return text;
}

}  // namespace engine
