#pragma once
// The object cache's per-URL record and the option of a download. An entry E (Object::GetCachePath)
// has its record in E + ".meta" as JSON, its body in the record's SavePath (E + ".dat" unless the
// caller chose a file), and the parts of a multi-request download under E + "/".

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "engine/http/http_request.h"

namespace iWebCache {

struct Option {
  std::string Url;
  std::string SavePath;  // empty: the entry's default data file
  std::optional<std::map<std::string, std::string>> Headers;
  // Run on a whole new body before it replaces the data file (network side): the empty text
  // accepts it, anything else is the reason it is refused (the old file and record stay).
  std::function<std::string(const std::string& path)> Check;
};

class MetaInfo {
 public:
  std::string SavePath;
  std::string ETag;
  std::string ContentType;
  int64_t ContentLength = 0;
  std::string Expires;
  std::string Date;
  int32_t LastAccess = 0;

  // Blanks every text and LastAccess; ContentLength keeps its value.
  void Reset();
  // False when the request has no response headers. Reads ETag, Content-Type, Expires and
  // Content-Length (a missing header blanks its field; a missing or bad length reads 0).
  bool ParseRequest(const engine::HttpRequest& request);
  // The same over a header map (an empty map gives false).
  bool ParseHeaders(const engine::HttpHeaderMap& headers);
  // For a 304: takes only the headers the answer repeats, so the record keeps its other values
  // (a 304 usually carries no length, and a blanked length would condemn the intact file).
  bool MergeNotModified(const engine::HttpHeaderMap& headers);
  [[nodiscard]] std::string ToJson() const;
  // No value for a text that is not such a record (damaged or mistyped members).
  [[nodiscard]] static std::optional<MetaInfo> FromJson(const std::string& text);
  // Reads E + ".meta"; no value when it is missing or damaged (a damaged one is logged).
  [[nodiscard]] static std::optional<MetaInfo> Load(const std::string& metaPath);
  // Replaces the file whole (never seen half written).
  void Save(const std::string& metaPath) const;

  // True when Expires is set and not later than now; a date that does not parse counts as
  // expired too.
  [[nodiscard]] bool IsExpired() const;
};

// Seconds since the epoch of an HTTP date (IMF-fixdate, the obsolete RFC 850 form, or asctime);
// no value for anything else.
[[nodiscard]] std::optional<int64_t> ParseHttpDate(const std::string& text);

}  // namespace iWebCache
