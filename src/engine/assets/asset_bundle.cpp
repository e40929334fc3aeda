#include "engine/assets/asset_bundle.h"

#include <zip.h>

#include <algorithm>
#include <filesystem>

#include "engine/core/log.h"
#include "engine/core/thread_pool.h"

namespace engine {

struct AssetBundle::Archive {
  zip_t* zip = nullptr;
  Bytes data;  // backs the archive when it was opened from memory
  ~Archive() {
    if (zip) zip_discard(zip);
  }
};

namespace {

std::mutex gLimitsMutex;
AssetBundle::Limits gLimits;

constexpr const char* kPrefix = "[AssetBundle] ";

// Why a stored name must not be used, or empty when it is fine. Entry names are only ever map
// keys, but a name that could climb out of a folder marks a hostile or broken archive.
std::string BadName(const std::string& name) {
  if (name.empty()) return "empty name";
  if (name.front() == '/' || name.front() == '\\') return "absolute name";
  if (name.size() >= 2 && name[1] == ':') return "absolute name";
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return "control character in name";
    if (c == '\\') return "backslash in name";
  }
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string_view segment(name.data() + start, end - start);
    if (segment == "..") return "\"..\" step in name";
    if (segment == ".") return "\".\" step in name";
    if (segment.empty() && end != name.size()) return "empty step in name";
    start = end + 1;
  }
  return {};
}

// Entry names go into log lines with anything unprintable escaped.
std::string Printable(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Deflate cannot expand data by more than about 1032 to 1.
constexpr uint64_t kMaxDeflateRatio = 1100;

std::string ZipError(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

void AssetBundle::SetLimits(const Limits& limits) {
  std::lock_guard lock(gLimitsMutex);
  gLimits = limits;
}

AssetBundle::Limits AssetBundle::GetLimits() {
  std::lock_guard lock(gLimitsMutex);
  return gLimits;
}

AssetBundle::AssetBundle(std::unique_ptr<Archive> archive, std::string origin)
    : archive_(std::move(archive)), origin_(std::move(origin)) {
  SetName(origin_);
}

AssetBundle::~AssetBundle() = default;

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path) { return OpenFile(path, nullptr); }

std::shared_ptr<AssetBundle> AssetBundle::OpenFile(const std::string& path, AssetBundleOpenOperation* progress) {
  int code = 0;
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) == 0) {
    Log::Error(std::string(kPrefix) + "cannot open '" + path + "': the file is empty");
    return nullptr;
  }
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!zip) {
    Log::Error(std::string(kPrefix) + "cannot open '" + path + "': " + ZipError(code));
    return nullptr;
  }
  auto archive = std::make_unique<Archive>();
  archive->zip = zip;
  return Open(std::move(archive), path, progress);
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromMemory(Bytes data) {
  // libzip takes an empty buffer for an empty archive; no bytes at all is no bundle.
  if (data.empty()) {
    Log::Error(std::string(kPrefix) + "cannot open bundle from memory: no data");
    return nullptr;
  }
  auto archive = std::make_unique<Archive>();
  archive->data = std::move(data);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(archive->data.data(), archive->data.size(), 0, &error);
  if (source) {
    archive->zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive->zip) zip_source_free(source);
  }
  if (!archive->zip) {
    Log::Error(std::string(kPrefix) + "cannot open bundle from memory (" + std::to_string(archive->data.size()) +
               " bytes): " + zip_error_strerror(&error));
    zip_error_fini(&error);
    return nullptr;
  }
  zip_error_fini(&error);
  return Open(std::move(archive), "<memory>", nullptr);
}

std::shared_ptr<AssetBundle> AssetBundle::Open(std::unique_ptr<Archive> archive, std::string origin,
                                               AssetBundleOpenOperation* progress) {
  const Limits limits = GetLimits();
  const zip_int64_t count = zip_get_num_entries(archive->zip, 0);
  if (count < 0 || static_cast<uint64_t>(count) > limits.maxEntries) {
    Log::Error(std::string(kPrefix) + "'" + origin + "' declares " + std::to_string(count) +
               " entries (limit " + std::to_string(limits.maxEntries) + ")");
    return nullptr;
  }
  auto bundle = std::make_shared<AssetBundle>(std::move(archive), origin);
  std::optional<EntryInfo> manifestEntry;
  for (zip_int64_t i = 0; i < count; ++i) {
    if (progress) progress->SetProgress(0.1f + 0.8f * static_cast<float>(i) / static_cast<float>(count));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(bundle->archive_->zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
      Log::Error(std::string(kPrefix) + "'" + origin + "': entry " + std::to_string(i) + " is unreadable: " +
                 zip_strerror(bundle->archive_->zip));
      return nullptr;
    }
    const std::string raw = st.name;
    if (!raw.empty() && raw.back() == '/') continue;  // folder entry
    if (const std::string why = BadName(raw); !why.empty()) {
      Log::Error(std::string(kPrefix) + "'" + origin + "': refused entry \"" + Printable(raw) + "\": " + why);
      continue;
    }
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
      Log::Error(std::string(kPrefix) + "'" + origin + "': refused encrypted entry \"" + Printable(raw) + "\"");
      continue;
    }
    if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0)) {
      Log::Error(std::string(kPrefix) + "'" + origin + "': entry \"" + Printable(raw) + "\" uses an unsupported compression");
      continue;
    }
    const uint64_t size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    if (!(st.valid & ZIP_STAT_SIZE) || size > limits.maxEntrySize ||
        ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE && (st.valid & ZIP_STAT_COMP_SIZE) &&
         st.comp_size != size) ||
        ((st.valid & ZIP_STAT_COMP_SIZE) && size > st.comp_size * kMaxDeflateRatio + 4096)) {
      Log::Error(std::string(kPrefix) + "'" + origin + "': refused entry \"" + Printable(raw) + "\": declared size " +
                 std::to_string(size) + " is over the limit or inconsistent");
      continue;
    }
    const std::string name = ToLowerAscii(raw);
    const EntryInfo info{static_cast<uint64_t>(i), size};
    if (name == kAssetManifestName) {
      manifestEntry = info;
      continue;
    }
    if (!bundle->entries_.emplace(name, info).second) {
      Log::Warning(std::string(kPrefix) + "'" + origin + "': duplicate entry \"" + Printable(raw) + "\" ignored");
      continue;
    }
    bundle->names_.push_back(name);
  }
  if (manifestEntry) {
    if (manifestEntry->size > limits.maxManifestSize) {
      Log::Error(std::string(kPrefix) + "'" + origin + "': manifest of " + std::to_string(manifestEntry->size) +
                 " bytes is over the limit");
      return nullptr;
    }
    bundle->entries_.emplace(kAssetManifestName, *manifestEntry);
    auto bytes = bundle->ReadEntry(kAssetManifestName);
    bundle->entries_.erase(kAssetManifestName);
    if (!bytes) return nullptr;
    try {
      bundle->manifest_ = ParseAssetManifest(*bytes, "'" + origin + "' manifest", true);
    } catch (const std::exception& e) {
      Log::Error(std::string(kPrefix) + e.what());
      return nullptr;
    }
    for (const auto* order : {&bundle->manifest_.atlasOrder, &bundle->manifest_.templateOrder}) {
      for (const auto& name : *order) {
        if (BadName(name).empty() && !bundle->entries_.count(name) &&
            std::find(bundle->names_.begin(), bundle->names_.end(), name) == bundle->names_.end()) {
          bundle->names_.push_back(name);
        }
      }
    }
  }
  if (progress) progress->SetProgress(1.0f);
  return bundle;
}

std::shared_ptr<AssetBundleOpenOperation> AssetBundle::LoadFromFileAsync(const std::string& path) {
  auto op = std::make_shared<AssetBundleOpenOperation>();
  ThreadPool::Shared().Submit([op, path] {
    op->SetProgress(0.05f);
    op->Finish(OpenFile(path, op.get()));
  });
  return op;
}

std::shared_ptr<AssetBundleOpenOperation> AssetBundle::LoadFromMemoryAsync(Bytes data) {
  auto op = std::make_shared<AssetBundleOpenOperation>();
  auto shared = std::make_shared<Bytes>(std::move(data));
  ThreadPool::Shared().Submit([op, shared] {
    op->SetProgress(0.05f);
    op->Finish(LoadFromMemory(std::move(*shared)));
  });
  return op;
}

std::string AssetBundle::Canonical(const std::string& name) const { return ToLowerAscii(name); }

bool AssetBundle::Contains(const std::string& name) const {
  const std::string n = Canonical(name);
  return entries_.count(n) || manifest_.atlases.count(n) || manifest_.templates.count(n);
}

std::shared_ptr<Object> AssetBundle::LoadAsset(const std::string& name, AssetKind kind) {
  if (unloaded_) {
    Log::Error(std::string(kPrefix) + "'" + origin_ + "' is unloaded; cannot load '" + name + "'");
    return nullptr;
  }
  return store_.Load(Canonical(name), kind);
}

std::vector<std::shared_ptr<Object>> AssetBundle::LoadAllAssets(AssetKind kind) {
  std::vector<std::shared_ptr<Object>> out;
  if (unloaded_) return out;
  for (const auto& name : names_) {
    if (!store_.CanMake(name, kind)) continue;
    if (auto object = store_.Load(name, kind)) out.push_back(std::move(object));
  }
  return out;
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
  if (unloaded_) return;
  unloaded_ = true;
  store_.Clear(unloadAllLoadedObjects);
  {
    std::lock_guard lock(mutex_);
    archive_.reset();
  }
  if (!IsDestroyed()) MarkDestroyed();
}

bool AssetBundle::HasEntry(const std::string& name) const { return entries_.count(name) > 0; }

std::optional<Bytes> AssetBundle::ReadEntry(const std::string& name) {
  auto it = entries_.find(Canonical(name));
  if (it == entries_.end()) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (!archive_) return std::nullopt;
  zip_file_t* file = zip_fopen_index(archive_->zip, it->second.index, 0);
  if (!file) {
    Log::Error(std::string(kPrefix) + "'" + origin_ + "': cannot read \"" + name + "\": " + zip_strerror(archive_->zip));
    return std::nullopt;
  }
  Bytes bytes(static_cast<size_t>(it->second.size));
  uint64_t total = 0;
  std::string error;
  while (total < bytes.size()) {
    const zip_int64_t n = zip_fread(file, bytes.data() + total, bytes.size() - total);
    if (n < 0) {
      error = zip_file_strerror(file);
      break;
    }
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
  }
  if (error.empty() && total == bytes.size()) {
    // Reading to the end lets libzip verify the checksum.
    uint8_t extra;
    const zip_int64_t n = zip_fread(file, &extra, 1);
    if (n < 0) error = zip_file_strerror(file);
    else if (n > 0) error = "entry is longer than declared";
  } else if (error.empty()) {
    error = "entry is truncated (" + std::to_string(total) + " of " + std::to_string(bytes.size()) + " bytes)";
  }
  zip_fclose(file);
  if (!error.empty()) {
    Log::Error(std::string(kPrefix) + "'" + origin_ + "': cannot read \"" + name + "\": " + error);
    return std::nullopt;
  }
  return bytes;
}

const SpriteSettings* AssetBundle::SpriteSettingsFor(const std::string& name) const {
  auto it = manifest_.sprites.find(name);
  return it == manifest_.sprites.end() ? nullptr : &it->second;
}

const std::vector<std::string>* AssetBundle::ManifestAtlas(const std::string& name) const {
  auto it = manifest_.atlases.find(name);
  return it == manifest_.atlases.end() ? nullptr : &it->second;
}

const nlohmann::ordered_json* AssetBundle::ManifestTemplate(const std::string& name) const {
  auto it = manifest_.templates.find(name);
  return it == manifest_.templates.end() ? nullptr : &it->second;
}

std::shared_ptr<Object> AssetBundle::ResolveReference(const std::string& name, AssetKind kind) {
  return store_.Load(Canonical(name), kind);
}

std::string AssetBundle::Describe() const { return "bundle '" + origin_ + "'"; }

}  // namespace engine
