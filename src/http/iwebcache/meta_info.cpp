/*
 * Turns response headers into a cache record, keeps that record as JSON on disk and decides
 * whether it has expired. A full answer overwrites the header fields, while a 304 is merged over
 * the stored ones. Reading is strict and does not throw for bad content: a damaged record comes
 * back as no value, the same as a missing one. Expiry is worked out from the stored header text at
 * each call, so no parsed time is kept.
 */
#include "http/iwebcache/meta_info.h"

#include <ctime>

#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/data/json.h"

namespace iWebCache {

namespace {

// The whole text must be a non-negative number: "120" gives 120, while "12ab" stops after 2 of 4
// characters and gives no value. stoll throws on text without digits and on overflow, and both end
// as no value too.
std::optional<int64_t> ParseLength(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  size_t used = 0;
  try {
    const long long v = std::stoll(*text, &used);
    if (used != text->size() || v < 0) return std::nullopt;
    return v;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

void MetaInfo::Reset() {
  SavePath.clear();
  ETag.clear();
  ContentType.clear();
  Expires.clear();
  Date.clear();
  LastAccess = 0;
}

namespace {
std::optional<std::string> Find(const engine::HttpHeaderMap& headers, const char* name) {
  const auto it = headers.find(name);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}
}  // namespace

bool MetaInfo::ParseRequest(const engine::HttpRequest& request) { return ParseHeaders(request.GetResponseHeaders()); }

bool MetaInfo::ParseHeaders(const engine::HttpHeaderMap& headers) {
  if (headers.empty()) return false;
  ETag = Find(headers, "ETag").value_or("");
  ContentType = Find(headers, "Content-Type").value_or("");
  Expires = Find(headers, "Expires").value_or("");
  ContentLength = ParseLength(Find(headers, "Content-Length")).value_or(0);
  return true;
}

// SavePath, ContentType, ContentLength, Date and LastAccess are left as they were.
bool MetaInfo::MergeNotModified(const engine::HttpHeaderMap& headers) {
  if (headers.empty()) return false;
  if (auto v = Find(headers, "ETag")) ETag = *v;
  if (auto v = Find(headers, "Expires")) Expires = *v;
  return true;
}

std::string MetaInfo::ToJson() const {
  engine::Json j = engine::Json::object();
  j["SavePath"] = SavePath;
  j["ETag"] = ETag;
  j["ContentType"] = ContentType;
  j["ContentLength"] = ContentLength;
  j["Expires"] = Expires;
  j["Date"] = Date;
  j["LastAccess"] = LastAccess;
  return engine::WriteJson(j);
}

std::optional<MetaInfo> MetaInfo::FromJson(const std::string& text) {
  try {
    const engine::Json j = engine::ParseJson(text);
    if (!j.is_object()) return std::nullopt;
    MetaInfo m;
    // An absent or null member passes and leaves the default empty text; only a member of another
    // type fails the record.
    const auto text_of = [&](const char* key, std::string& out) {
      const auto it = j.find(key);
      if (it == j.end() || it->is_null()) return true;
      if (!it->is_string()) return false;
      out = it->get<std::string>();
      return true;
    };
    if (!text_of("SavePath", m.SavePath) || !text_of("ETag", m.ETag) || !text_of("ContentType", m.ContentType) ||
        !text_of("Expires", m.Expires) || !text_of("Date", m.Date)) {
      return std::nullopt;
    }
    // Unlike the texts, a null number rejects the whole record, since null is not an integer. An
    // absent one keeps 0.
    if (auto it = j.find("ContentLength"); it != j.end()) {
      if (!it->is_number_integer()) return std::nullopt;
      m.ContentLength = it->get<int64_t>();
    }
    if (auto it = j.find("LastAccess"); it != j.end()) {
      if (!it->is_number_integer()) return std::nullopt;
      m.LastAccess = static_cast<int32_t>(it->get<int64_t>());
    }
    return m;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<MetaInfo> MetaInfo::Load(const std::string& metaPath) {
  try {
    const auto bytes = engine::ReadFileIfExists(metaPath, 1 << 20);
    if (!bytes) return std::nullopt;
    auto meta = FromJson(std::string(bytes->begin(), bytes->end()));
    // Only damage is logged, as a missing file has already returned quietly.
    if (!meta) engine::Log::Warning("iWebCache damaged record taken as none: " + metaPath);
    return meta;
  } catch (const std::exception& e) {
    engine::Log::Warning(std::string("iWebCache record unreadable, taken as none: ") + e.what());
    return std::nullopt;
  }
}

// Nothing is caught here, so a failed write reaches the caller as an exception, unlike in Load.
void MetaInfo::Save(const std::string& metaPath) const {
  const std::string text = ToJson();
  engine::WriteFileAtomically(metaPath, engine::ByteSpan(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

bool MetaInfo::IsExpired() const {
  if (Expires.empty()) return false;
  const auto at = ParseHttpDate(Expires);
  // An expiry equal to the current second already counts as expired. "Expires: 0" matches no date
  // form, so it is expired as well.
  return !at || *at <= static_cast<int64_t>(std::time(nullptr));
}

std::optional<int64_t> ParseHttpDate(const std::string& text) {
  static constexpr const char* kForms[] = {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT",
                                           "%a %b %e %H:%M:%S %Y"};
  for (const char* form : kForms) {
    // Each form starts from a zeroed tm, so fields filled by a failed attempt do not leak into the
    // next.
    std::tm tm{};
    const char* end = strptime(text.c_str(), form, &tm);
    // The form must consume the whole text, so trailing characters fail it. timegm reads the
    // fields as UTC whatever the local zone: "Sun, 06 Nov 1994 08:49:37 GMT" matches the first
    // form and gives 784111777.
    if (end && *end == '\0') return static_cast<int64_t>(timegm(&tm));
  }
  return std::nullopt;
}

}  // namespace iWebCache
