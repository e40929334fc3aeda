/*
 * Opens a zip archive through libzip as a bundle of named assets. Open walks the directory once,
 * filters the entries, and builds assets_ in archive order with byName_ as a sorted index over it;
 * later lookups go through FindEntry and reads through ReadIndex, which holds mutex_. In one-pass
 * mode the archive's bytes are kept in pieces, and TakeEntry marks entries as used so that Release
 * can free what no remaining entry needs. Making objects from the entries is left to store_, and
 * Unload clears that and drops the archive.
 */
#include "engine/assets/asset_bundle.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <numeric>

#include "engine/core/ascii.h"
#include "engine/core/log.h"
#include "engine/core/thread_pool.h"

namespace engine {

namespace {

// Sets how finely one-pass memory is freed: a piece goes only when all of its bytes lie below the
// lowest header still needed.
constexpr size_t kPieceSize = 16 * 1024;

// Zip fields are little-endian and may be unaligned, so they are put together byte by byte. These
// helpers test no bounds; the caller has to.
uint32_t Le16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }
uint64_t Le64(const uint8_t* p) { return uint64_t{Le32(p)} | uint64_t{Le32(p + 4)} << 32; }

// Where each entry's local header starts, by archive index, and where the central directory
// starts; read from the central directory the way the archive library reads it. Nothing for an
// archive this reader does not follow (the bundle then simply keeps all of its memory).
struct EntryStarts {
  std::vector<uint64_t> byIndex;
  uint64_t directory = 0;
};

// Finds the end record, takes the directory's count, size and offset from it or from its zip64
// counterpart, then walks the directory records one by one. Offsets and lengths are compared with
// the bytes that remain before they are followed, and a failed test gives nullopt.
std::optional<EntryStarts> ReadEntryStarts(ByteSpan zip) {
  const size_t n = zip.size();
  if (n < 22) return std::nullopt;
  size_t eocd = SIZE_MAX;
  // Searches backwards from the last place where the 22-byte end record fits, over at most 65535
  // bytes of comment. The comment length must also reach exactly to the end of the buffer; in a
  // 100-byte archive without a comment the first try, at 78, matches.
  for (size_t at = n - 22, stop = n > 22 + 65535 ? n - 22 - 65535 : 0;; --at) {
    if (Le32(&zip[at]) == 0x06054b50 && at + 22 + Le16(&zip[at + 20]) == n) {
      eocd = at;
      break;
    }
    // Tested inside the body because at is unsigned: with stop at 0, a condition like at >= 0
    // would hold forever.
    if (at == stop) break;
  }
  if (eocd == SIZE_MAX) return std::nullopt;
  uint64_t count = Le16(&zip[eocd + 10]);
  uint64_t dirSize = Le32(&zip[eocd + 12]);
  uint64_t dirOffset = Le32(&zip[eocd + 16]);
  // Saturated fields mean the real values are in the zip64 end record. Its locator fills the 20
  // bytes before the end record and holds the record's offset at byte 8, hence eocd - 12.
  if (count == 0xFFFF || dirSize == 0xFFFFFFFF || dirOffset == 0xFFFFFFFF) {
    if (eocd < 20 || Le32(&zip[eocd - 20]) != 0x07064b50) return std::nullopt;
    const uint64_t at = Le64(&zip[eocd - 12]);
    if (at > n || n - at < 56 || Le32(&zip[at]) != 0x06064b50) return std::nullopt;
    count = Le64(&zip[at + 32]);
    dirSize = Le64(&zip[at + 40]);
    dirOffset = Le64(&zip[at + 48]);
  }
  // Comparing with n - dirOffset avoids an overflowing sum. A directory record takes at least 46
  // bytes, so a count above dirSize / 46 cannot be true, which also bounds the reserve below.
  if (dirOffset > n || dirSize > n - dirOffset || count > dirSize / 46) return std::nullopt;
  EntryStarts out;
  out.directory = dirOffset;
  out.byIndex.reserve(static_cast<size_t>(count));
  uint64_t at = dirOffset;
  const uint64_t end = dirOffset + dirSize;
  for (uint64_t i = 0; i < count; ++i) {
    if (end - at < 46 || Le32(&zip[at]) != 0x02014b50) return std::nullopt;
    const uint64_t nameLength = Le16(&zip[at + 28]), extraLength = Le16(&zip[at + 30]);
    const uint64_t record = 46 + nameLength + extraLength + Le16(&zip[at + 32]);
    if (end - at < record) return std::nullopt;
    uint64_t offset = Le32(&zip[at + 42]);
    if (offset == 0xFFFFFFFF) {
      // The 64-bit extra field lists, in this order, only the sizes that overflowed.
      uint64_t skip = (Le32(&zip[at + 24]) == 0xFFFFFFFF ? 8 : 0) + (Le32(&zip[at + 20]) == 0xFFFFFFFF ? 8 : 0);
      bool found = false;
      // Walks the extra fields, each a 4-byte header of id and length followed by its data, until
      // the zip64 one turns up.
      for (uint64_t e = at + 46 + nameLength, extraEnd = e + extraLength; extraEnd - e >= 4;) {
        const uint64_t id = Le16(&zip[e]), length = Le16(&zip[e + 2]);
        if (extraEnd - e - 4 < length) return std::nullopt;
        if (id == 0x0001) {
          if (length < skip + 8) return std::nullopt;
          // When only the offset overflowed, skip is 0; when both sizes did as well, the offset is
          // the third value, at byte 16.
          offset = Le64(&zip[e + 4 + skip]);
          found = true;
          break;
        }
        e += 4 + length;
      }
      if (!found) return std::nullopt;
    }
    // A local header takes at least 30 bytes and has to lie wholly before the directory.
    if (offset > dirOffset || dirOffset - offset < 30 || Le32(&zip[offset]) != 0x04034b50) return std::nullopt;
    out.byIndex.push_back(offset);
    at += record;
  }
  return out;
}

}  // namespace

// An archive from memory is either one buffer or, for one-pass reading, pieces of kPieceSize
// bytes served to the archive library through a source of our own; the pieces below the lowest
// local header of the entries not yet taken are freed (see the note in the header).
struct AssetBundle::Archive {
  zip_t* zip = nullptr;
  Bytes data;  // backs the archive when it was opened from memory in one buffer

  struct OnePass {
    std::vector<Bytes> pieces;  // empty once freed
    uint64_t length = 0;
    uint64_t position = 0;
    zip_error_t error;
    EntryStarts starts;
    std::vector<uint32_t> byStart;  // archive indices by local header offset
    std::vector<bool> taken;        // by archive index; also set for entries never served
    size_t firstUntaken = 0;        // in byStart
    size_t piecesFreed = 0;
  };
  std::unique_ptr<OnePass> onePass;

  // The handle goes first, while the memory it reads from still exists: data and onePass are
  // members and are destroyed after this body. Discarding closes the archive without writing
  // anything.
  ~Archive() {
    if (zip) zip_discard(zip);
    if (onePass) zip_error_fini(&onePass->error);
  }

  // Frees the pieces that no entry still to be taken can reach.
  void Release() {
    // Steps over taken entries in file order, then frees whole pieces below the next header. With
    // that header at 40000, pieces 0 and 1 go, since they end at 32768, and piece 2 stays. Once no
    // entry is left, the limit is the start of the directory, which therefore remains in memory.
    OnePass& p = *onePass;
    while (p.firstUntaken < p.byStart.size() && p.taken[p.byStart[p.firstUntaken]]) ++p.firstUntaken;
    const uint64_t low =
        p.firstUntaken < p.byStart.size() ? p.starts.byIndex[p.byStart[p.firstUntaken]] : p.starts.directory;
    while (p.piecesFreed < p.pieces.size() && (p.piecesFreed + 1) * uint64_t{kPieceSize} <= low) {
      // Swapping with a temporary gives the memory back, which clear() need not do. The piece is
      // then empty, the mark Serve tests for.
      Bytes().swap(p.pieces[p.piecesFreed++]);
    }
  }

  // The callback through which libzip sees the pieces as one continuous file. Failures are stored
  // in p.error and reported as -1, and libzip fetches the details with ZIP_SOURCE_ERROR. It takes
  // no lock itself; entry reads reach it with mutex_ held by ReadIndex.
  static zip_int64_t Serve(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    OnePass& p = *static_cast<OnePass*>(user);
    switch (command) {
      case ZIP_SOURCE_OPEN: p.position = 0; return 0;
      case ZIP_SOURCE_READ: {
        // Clamped to what is left, so a read at the end returns 0, meaning end of file. A read of
        // 100 bytes at position 16300 copies 84 from piece 0 and 16 from piece 1.
        const uint64_t n = std::min<uint64_t>(length, p.length - p.position);
        auto* out = static_cast<uint8_t*>(data);
        for (uint64_t done = 0; done < n;) {
          const uint64_t at = p.position + done;
          const Bytes& piece = p.pieces[static_cast<size_t>(at / kPieceSize)];
          if (piece.empty()) {
            // Only a broken archive reaches back into freed memory.
            zip_error_set(&p.error, ZIP_ER_READ, 0);
            return -1;
          }
          const uint64_t offset = at % kPieceSize;
          const uint64_t step = std::min<uint64_t>(n - done, piece.size() - offset);
          std::memcpy(out + done, piece.data() + offset, static_cast<size_t>(step));
          done += step;
        }
        p.position += n;
        return static_cast<zip_int64_t>(n);
      }
      // Neither command releases anything: the OnePass behind the user pointer belongs to the
      // Archive, not to the source.
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_FREE: return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &p.error);
        if (!st) return -1;
        zip_stat_init(st);
        // This describes the archive file itself as plain stored bytes, so both sizes are its full
        // length, even after pieces have been freed.
        st->size = p.length;
        st->comp_size = p.length;
        st->comp_method = ZIP_CM_STORE;
        st->encryption_method = ZIP_EM_NONE;
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
        return sizeof(*st);
      }
      case ZIP_SOURCE_ERROR: return zip_error_to_data(&p.error, data, length);
      case ZIP_SOURCE_SEEK: {
        // Turns the offset and origin packed in data into an absolute position and fails when that
        // lies outside the archive.
        const zip_int64_t to = zip_source_seek_compute_offset(p.position, p.length, data, length, &p.error);
        if (to < 0) return -1;
        p.position = static_cast<uint64_t>(to);
        return 0;
      }
      case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(p.position);
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, -1);
      default: zip_error_set(&p.error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
  }
};

namespace {

// Guards gLimits. Limits are copied out under it, so an Open already under way keeps the values it
// started with.
std::mutex gLimitsMutex;
AssetBundle::Limits gLimits;

constexpr const char* kPrefix = "[AssetBundle] ";

// Why a stored name must not be used, or empty when it is fine. Entry names are only ever map
// keys, but a name that could climb out of a folder marks a hostile or broken archive.
std::string BadName(const std::string& name) {
  if (name.empty()) return "empty name";
  if (name.front() == '/' || name.front() == '\\') return "absolute name";
  // This is the form of a Windows drive letter, as in "c:x".
  if (name.size() >= 2 && name[1] == ':') return "absolute name";
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return "control character in name";
    if (c == '\\') return "backslash in name";
  }
  // Looks at each step between slashes: "a/../b" fails at its second step and "a//b" at its empty
  // one. An empty last step, as in "a/b/", is let through.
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

// Deflate cannot expand data by more than about 1032 to 1.
constexpr uint64_t kMaxDeflateRatio = 1100;

std::string ZipError(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // The text belongs to the error object, so it is copied before zip_error_fini releases it.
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

// Defined here because destroying the unique_ptr needs the complete Archive type.
AssetBundle::~AssetBundle() = default;

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path) { return OpenFile(path, nullptr); }

// The progress pointer may be null. A failure is logged and gives null.
std::shared_ptr<AssetBundle> AssetBundle::OpenFile(const std::string& path, AssetBundleOpenOperation* progress) {
  int code = 0;
  std::error_code ec;
  // The error_code overloads keep file system failures from throwing; a path that cannot be
  // examined goes on to zip_open, which reports the reason.
  if (std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) == 0) {
    Log::Error(std::string(kPrefix) + "cannot open '" + Printable(path) + "': the file is empty");
    return nullptr;
  }
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!zip) {
    Log::Error(std::string(kPrefix) + "cannot open '" + Printable(path) + "': " + ZipError(code));
    return nullptr;
  }
  // From here on the Archive owns the handle, so a failure inside Open closes it too.
  auto archive = std::make_unique<Archive>();
  archive->zip = zip;
  return Open(std::move(archive), path, progress);
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromMemory(Bytes data) {
  auto archive = OpenMemory(std::move(data), false);
  return archive ? Open(std::move(archive), "<memory>", nullptr) : nullptr;
}

// When ReadEntryStarts cannot follow the archive, it is opened as one plain buffer instead;
// entries can then be read repeatedly and nothing is freed early.
std::shared_ptr<AssetBundle> AssetBundle::LoadFromMemoryOnePass(Bytes data) {
  auto archive = OpenMemory(std::move(data), true);
  return archive ? Open(std::move(archive), "<memory>", nullptr) : nullptr;
}

std::unique_ptr<AssetBundle::Archive> AssetBundle::OpenMemory(Bytes data, bool onePass) {
  // libzip takes an empty buffer for an empty archive; no bytes at all is no bundle.
  if (data.empty()) {
    Log::Error(std::string(kPrefix) + "cannot open bundle from memory: no data");
    return nullptr;
  }
  const size_t size = data.size();
  auto archive = std::make_unique<Archive>();
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = nullptr;
  std::optional<EntryStarts> starts;
  if (onePass) starts = ReadEntryStarts(data);
  if (starts) {
    auto pass = std::make_unique<Archive::OnePass>();
    zip_error_init(&pass->error);
    pass->length = size;
    pass->starts = std::move(*starts);
    // Rounded up: 40000 bytes make 3 pieces, the last one 7232 bytes long.
    pass->pieces.reserve((size + kPieceSize - 1) / kPieceSize);
    for (size_t at = 0; at < size; at += kPieceSize) {
      pass->pieces.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at),
                                data.begin() + static_cast<std::ptrdiff_t>(std::min(size, at + kPieceSize)));
    }
    // The pieces are a full copy, so the original buffer is given up before opening; until here
    // both exist.
    Bytes().swap(data);
    const auto& byIndex = pass->starts.byIndex;
    pass->byStart.resize(byIndex.size());
    std::iota(pass->byStart.begin(), pass->byStart.end(), uint32_t{0});
    // Directory order need not be file order, and Release needs the latter: header offsets 500, 0,
    // 200 give byStart 1, 2, 0.
    std::sort(pass->byStart.begin(), pass->byStart.end(),
              [&byIndex](uint32_t a, uint32_t b) { return byIndex[a] < byIndex[b]; });
    source = zip_source_function_create(&Archive::Serve, pass.get(), &error);
    // The move leaves the OnePass at the same address, so the pointer already given to the source
    // stays valid.
    archive->onePass = std::move(pass);
  } else {
    archive->data = std::move(data);
    // The 0 tells libzip not to free the bytes; archive->data keeps them and has to live as long
    // as the handle.
    source = zip_source_buffer_create(archive->data.data(), archive->data.size(), 0, &error);
  }
  if (source) {
    // The consistency check reads local headers throughout the archive, so no piece may be freed
    // before this returns.
    archive->zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    // A successful open takes over the source; after a failed one it is still ours to free.
    if (!archive->zip) zip_source_free(source);
  }
  if (!archive->zip) {
    Log::Error(std::string(kPrefix) + "cannot open bundle from memory (" + std::to_string(size) +
               " bytes): " + zip_error_strerror(&error));
    zip_error_fini(&error);
    return nullptr;
  }
  zip_error_fini(&error);
  if (archive->onePass) {
    auto& pass = *archive->onePass;
    const zip_int64_t count = zip_get_num_entries(archive->zip, 0);
    if (count < 0 || static_cast<uint64_t>(count) != pass.starts.byIndex.size()) {
      // The archive library reads this directory differently: free nothing early.
      pass.starts.byIndex.assign(pass.starts.byIndex.size(), 0);
      pass.starts.directory = 0;
    }
    pass.taken.assign(pass.starts.byIndex.size(), true);  // Open marks what it serves
  }
  return archive;
}

// Turns an opened archive into a bundle. A refused entry is logged and skipped, while too many
// entries, an unreadable directory record or a bad manifest make the whole call return null.
std::shared_ptr<AssetBundle> AssetBundle::Open(std::unique_ptr<Archive> archive, std::string origin,
                                               AssetBundleOpenOperation* progress) {
  const Limits limits = GetLimits();
  const zip_int64_t count = zip_get_num_entries(archive->zip, 0);
  // Tested before the reserve below, so a huge declared count cannot cause a huge allocation.
  if (count < 0 || static_cast<uint64_t>(count) > limits.maxEntries) {
    Log::Error(std::string(kPrefix) + "'" + Printable(origin) + "' declares " + std::to_string(count) +
               " entries (limit " + std::to_string(limits.maxEntries) + ")");
    return nullptr;
  }
  auto bundle = std::make_shared<AssetBundle>(std::move(archive), origin);
  bundle->assets_.reserve(static_cast<size_t>(count));
  std::optional<Asset> manifestEntry;
  for (zip_int64_t i = 0; i < count; ++i) {
    // Entries cover the range from 0.1 to just under 0.9: entry 50 of 100 reports 0.5.
    if (progress) progress->SetProgress(0.1f + 0.8f * static_cast<float>(i) / static_cast<float>(count));
    zip_stat_t st;
    zip_stat_init(&st);
    // Asking for the raw name skips libzip's character set conversion, so BadName sees the bytes
    // as stored.
    if (zip_stat_index(bundle->archive_->zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 ||
        !(st.valid & ZIP_STAT_NAME)) {
      Log::Error(std::string(kPrefix) + "'" + Printable(origin) + "': entry " + std::to_string(i) +
                 " is unreadable: " + zip_strerror(bundle->archive_->zip));
      return nullptr;
    }
    const std::string raw = st.name;
    if (!raw.empty() && raw.back() == '/') continue;  // folder entry
    if (const std::string why = BadName(raw); !why.empty()) {
      Log::Error(std::string(kPrefix) + "'" + Printable(origin) + "': refused entry \"" + Printable(raw) +
                 "\": " + why);
      continue;
    }
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
      Log::Error(std::string(kPrefix) + "'" + Printable(origin) + "': refused encrypted entry \"" + Printable(raw) +
                 "\"");
      continue;
    }
    if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0)) {
      Log::Error(std::string(kPrefix) + "'" + Printable(origin) + "': entry \"" + Printable(raw) +
                 "\" uses an unsupported compression");
      continue;
    }
    const uint64_t size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    // The size has to be known, because ReadIndex allocates it up front. A stored entry must have
    // equal sizes, and a known packed size limits the claim: 10 packed bytes allow at most 10 *
    // 1100 + 4096 = 15096.
    if (!(st.valid & ZIP_STAT_SIZE) || size > limits.maxEntrySize ||
        ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE && (st.valid & ZIP_STAT_COMP_SIZE) &&
         st.comp_size != size) ||
        ((st.valid & ZIP_STAT_COMP_SIZE) && size > st.comp_size * kMaxDeflateRatio + 4096)) {
      Log::Error(std::string(kPrefix) + "'" + Printable(origin) + "': refused entry \"" + Printable(raw) +
                 "\": declared size " + std::to_string(size) + " is over the limit or inconsistent");
      continue;
    }
    // Names are kept in lower case; callers of FindEntry bring theirs to the same form, mostly
    // through Canonical.
    const std::string name = ascii::Lower(raw);
    if (name == kAssetManifestName) {
      // Held aside, so the manifest does not appear among the asset names.
      manifestEntry = Asset{0, size, 0, static_cast<uint32_t>(i)};
      continue;
    }
    // All names share one string, and an asset stores its offset and length. Unlike pointers,
    // these stay right when names_ grows and reallocates.
    bundle->assets_.push_back(
        {bundle->names_.size(), size, static_cast<uint32_t>(name.size()), static_cast<uint32_t>(i)});
    bundle->names_ += name;
  }

  // Of entries whose names differ only in case, the first in archive order stays.
  auto& assets = bundle->assets_;
  auto& byName = bundle->byName_;
  const auto nameAt = [&bundle](uint32_t position) { return bundle->NameOf(bundle->assets_[position]); };
  byName.resize(assets.size());
  std::iota(byName.begin(), byName.end(), uint32_t{0});
  // Stability keeps equal names in archive order, so the first of each run is the one to keep and
  // the loop below marks the others.
  std::stable_sort(byName.begin(), byName.end(), [&](uint32_t a, uint32_t b) { return nameAt(a) < nameAt(b); });
  std::vector<bool> duplicate;
  for (size_t k = 1; k < byName.size(); ++k) {
    if (nameAt(byName[k]) != nameAt(byName[k - 1])) continue;
    // Allocated at the first hit, so an empty vector means there are no duplicates and the
    // compaction is skipped.
    if (duplicate.empty()) duplicate.assign(assets.size(), false);
    duplicate[byName[k]] = true;
  }
  if (!duplicate.empty()) {
    // Closes the gaps in assets and renumbers byName to match. For names a, b, a the third is
    // marked: assets keeps positions 0 and 1, and byName goes from 0, 2, 1 to 0, 1.
    std::vector<uint32_t> newPosition(assets.size());
    size_t kept = 0;
    for (size_t k = 0; k < assets.size(); ++k) {
      if (duplicate[k]) {
        const char* raw = zip_get_name(bundle->archive_->zip, assets[k].index, ZIP_FL_ENC_RAW);
        Log::Warning(std::string(kPrefix) + "'" + Printable(origin) + "': duplicate entry \"" +
                     Printable(raw ? raw : "") + "\" ignored");
        continue;
      }
      newPosition[k] = static_cast<uint32_t>(kept);
      assets[kept++] = assets[k];
    }
    assets.resize(kept);
    size_t out = 0;
    // Filling byName while reading it works because out never gets ahead of the element being
    // read.
    for (uint32_t position : byName) {
      if (!duplicate[position]) byName[out++] = newPosition[position];
    }
    byName.resize(out);
  }
  auto* pass = bundle->archive_->onePass.get();
  if (pass) {
    // Only what the bundle can serve counts as untaken; folders, refused entries and duplicates
    // stay marked and hold no memory back.
    for (const Asset& asset : assets) pass->taken[asset.index] = false;
    if (manifestEntry) pass->taken[manifestEntry->index] = false;
  }

  if (manifestEntry) {
    if (manifestEntry->size > limits.maxManifestSize) {
      Log::Error(std::string(kPrefix) + "'" + Printable(origin) + "': manifest of " +
                 std::to_string(manifestEntry->size) + " bytes is over the limit");
      return nullptr;
    }
    auto bytes = bundle->ReadIndex(manifestEntry->index, manifestEntry->size, kAssetManifestName);
    // The manifest is read just this once, so its memory may go whether or not the read worked.
    if (pass) pass->taken[manifestEntry->index] = true;
    if (!bytes) return nullptr;
    try {
      bundle->manifest_ = ParseAssetManifest(*bytes, "'" + Printable(origin) + "' manifest", true);
    } catch (const std::exception& e) {
      Log::Error(std::string(kPrefix) + e.what());
      return nullptr;
    }
    const size_t entryCount = assets.size();
    // Atlases and templates that exist only in the manifest become assets too, so name listings
    // include them. They are not added to byName_, so FindEntry does not return them and kNoEntry
    // never reaches ReadIndex as an index.
    for (const auto* order : {&bundle->manifest_.atlasOrder, &bundle->manifest_.templateOrder}) {
      for (const auto& name : *order) {
        if (!BadName(name).empty() || bundle->FindEntry(name)) continue;
        // Only the appended part is searched, since FindEntry has already ruled out the archive's
        // own entries.
        const bool listed = std::any_of(assets.begin() + static_cast<std::ptrdiff_t>(entryCount), assets.end(),
                                        [&](const Asset& a) { return bundle->NameOf(a) == name; });
        if (listed) continue;
        assets.push_back({bundle->names_.size(), 0, static_cast<uint32_t>(name.size()), Asset::kNoEntry});
        bundle->names_ += name;
      }
    }
  }
  // First release, possible now that opening and the manifest read are done: whatever lies before
  // the first servable entry is freed.
  if (pass) bundle->archive_->Release();
  if (progress) progress->SetProgress(1.0f);
  return bundle;
}

// The task holds its own reference to the operation, so it survives a caller that drops it. A
// failed open reaches Finish as null.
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
  // Through the shared_ptr, copying the task copies a pointer and not the bundle's bytes.
  auto shared = std::make_shared<Bytes>(std::move(data));
  ThreadPool::Shared().Submit([op, shared] {
    op->SetProgress(0.05f);
    // No progress is passed on from here, so the value stays at 0.05 until Finish.
    op->Finish(LoadFromMemory(std::move(*shared)));
  });
  return op;
}

std::string AssetBundle::Canonical(const std::string& name) const { return ascii::Lower(name); }

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
  std::vector<std::string> out;
  out.reserve(assets_.size());
  for (const Asset& asset : assets_) out.emplace_back(NameOf(asset));
  return out;
}

// An index past the end throws std::out_of_range.
std::string_view AssetBundle::AssetName(size_t i) const { return NameOf(assets_.at(i)); }

// Binary search through byName_, so the name must already be in lower case. The result points into
// assets_, which is complete and in its final order once Open has returned.
const AssetBundle::Asset* AssetBundle::FindEntry(std::string_view name) const {
  auto it = std::lower_bound(byName_.begin(), byName_.end(), name,
                             [this](uint32_t position, std::string_view n) { return NameOf(assets_[position]) < n; });
  if (it == byName_.end() || NameOf(assets_[*it]) != name) return nullptr;
  return &assets_[*it];
}

// Also true for an atlas or template known only from the manifest, which HasEntry does not count.
bool AssetBundle::Contains(const std::string& name) const {
  const std::string n = Canonical(name);
  return FindEntry(n) || manifest_.atlases.count(n) || manifest_.templates.count(n);
}

std::shared_ptr<Object> AssetBundle::LoadAsset(const std::string& name, AssetKind kind) {
  // After Unload this logs and returns null, whereas LoadAllAssets just returns an empty list.
  if (unloaded_) {
    Log::Error(std::string(kPrefix) + "'" + Printable(origin_) + "' is unloaded; cannot load '" + Printable(name) +
               "'");
    return nullptr;
  }
  return store_.Load(Canonical(name), kind);
}

std::vector<std::shared_ptr<Object>> AssetBundle::LoadAllAssets(AssetKind kind) {
  std::vector<std::shared_ptr<Object>> out;
  if (unloaded_) return out;
  for (const std::string& name : GetAllAssetNames()) {
    // Names that cannot become the wanted kind are passed over; a load that fails is left out as
    // well, so the result holds no null.
    if (!store_.CanMake(name, kind)) continue;
    if (auto object = store_.Load(name, kind)) out.push_back(std::move(object));
  }
  return out;
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
  if (unloaded_) return;
  // Set before the clearing starts, so a nested or repeated call returns at once.
  unloaded_ = true;
  store_.Clear(unloadAllLoadedObjects);
  {
    // Waits for a ReadIndex in progress, which is using the zip handle. Later reads find archive_
    // null and return nullopt.
    std::lock_guard lock(mutex_);
    archive_.reset();
  }
  if (!IsDestroyed()) MarkDestroyed();
}

// The name is used as given, without the lowering that ReadEntry does, so it has to be in lower
// case already.
bool AssetBundle::HasEntry(const std::string& name) const { return FindEntry(name) != nullptr; }

std::optional<Bytes> AssetBundle::ReadEntry(const std::string& name) {
  const Asset* entry = FindEntry(Canonical(name));
  if (!entry) return std::nullopt;
  return ReadIndex(entry->index, entry->size, name);
}

// Reads like ReadEntry and then uses the entry up, even when the read failed. In one-pass mode a
// later read of it is refused; otherwise nothing is marked and it stays readable.
std::optional<Bytes> AssetBundle::TakeEntry(const std::string& name) {
  const Asset* entry = FindEntry(Canonical(name));
  if (!entry) return std::nullopt;
  auto bytes = ReadIndex(entry->index, entry->size, name);
  // ReadIndex has let go of mutex_ by now, so taking it again cannot deadlock. The archive may
  // have been unloaded in between, hence the null test.
  std::lock_guard lock(mutex_);
  if (archive_ && archive_->onePass) {
    archive_->onePass->taken[entry->index] = true;
    archive_->Release();
  }
  return bytes;
}

// Reads one entry under mutex_, since a libzip handle must not be used by two threads at once. The
// result is the full declared size or nullopt, never a partial buffer.
std::optional<Bytes> AssetBundle::ReadIndex(uint32_t index, uint64_t size, std::string_view name) {
  std::lock_guard lock(mutex_);
  if (!archive_) return std::nullopt;
  // Tested before libzip is asked, because the entry's pieces may be gone and Serve could then
  // report no more than a read error.
  if (archive_->onePass && archive_->onePass->taken[index]) {
    Log::Error(std::string(kPrefix) + "'" + Printable(origin_) + "': \"" + Printable(name) + "\" was already taken");
    return std::nullopt;
  }
  zip_file_t* file = zip_fopen_index(archive_->zip, index, 0);
  if (!file) {
    Log::Error(std::string(kPrefix) + "'" + Printable(origin_) + "': cannot read \"" + Printable(name) +
               "\": " + zip_strerror(archive_->zip));
    return std::nullopt;
  }
  Bytes bytes(static_cast<size_t>(size));
  uint64_t total = 0;
  std::string error;
  // One zip_fread may deliver less than asked for, so it repeats until the buffer is full, the
  // data ends or an error occurs.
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
    // Here 0 is the proper end, a negative result a failed read or checksum, and 1 means data
    // beyond the declared size.
    const zip_int64_t n = zip_fread(file, &extra, 1);
    if (n < 0)
      error = zip_file_strerror(file);
    else if (n > 0)
      error = "entry is longer than declared";
  } else if (error.empty()) {
    error = "entry is truncated (" + std::to_string(total) + " of " + std::to_string(bytes.size()) + " bytes)";
  }
  // Closing frees the file object along with its error text, which is why error holds a copy.
  zip_fclose(file);
  if (!error.empty()) {
    Log::Error(std::string(kPrefix) + "'" + Printable(origin_) + "': cannot read \"" + Printable(name) +
               "\": " + error);
    return std::nullopt;
  }
  return bytes;
}

// The name is looked up as given, and null means the manifest has no settings for it. The pointer
// leads into manifest_, which Unload leaves alone; the two lookups below work the same way.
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

// Lowers the name as LoadAsset does, but makes no unloaded_ test of its own.
std::shared_ptr<Object> AssetBundle::ResolveReference(const std::string& name, AssetKind kind) {
  return store_.Load(Canonical(name), kind);
}

std::string AssetBundle::Describe() const { return "bundle '" + Printable(origin_) + "'"; }

}  // namespace engine
