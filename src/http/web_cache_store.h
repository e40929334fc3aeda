#pragma once
// The on-disk web cache store. An entry belongs to a URL and a placement: under
// "<dir>/mWebCache/" the entry name is the Base64 of the URL's SHA-1 with every "/" removed;
// "<name>_d" holds the body (AES-encrypted when GameConf::ResEnc is on) and "<name>_e" the
// entity tag as the server sent it. An entry is cached when its data file exists; its tag is
// known only when both files exist, so a body without a tag never produces a conditional request
// (a miss), and a tag is never paired with a body it was not sent with:
// saving removes the old tag first, puts the body in place, and writes the tag last.
//
// Run-wide values (directories, device and application identifiers) are read on the main thread
// by ReadVars() or the first path computation and kept under a lock, so a pool worker only reads
// kept copies. SHA-1 is a pure function here: no hasher is shared.
//
// Functions taking `path` work on an entry path (no suffix, never empty) from EntryPath().

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/bytes.h"
#include "engine/core/files.h"
#include "http/cache_option.h"

namespace Vesperin {

class WebCacheStore {
 public:
  static inline const std::string kDataSuffix = "_d";
  static inline const std::string kTagSuffix = "_e";

  // Reads and keeps the run-wide values. Main thread; calling it again reads them again.
  static void ReadVars();
  [[nodiscard]] static std::string TempPath();
  [[nodiscard]] static std::string PersPath();
  [[nodiscard]] static std::string DeviceUniqueIdentifier();
  [[nodiscard]] static std::string Identifier();
  // MD5 (hex) of the device unique identifier followed by the application identifier.
  [[nodiscard]] static std::string CipherKey();

  // At most 28 characters, no "/".
  [[nodiscard]] static std::string EntryName(const std::string& url);
  // Empty for a placement without a directory (then nothing is created); creates the cache
  // directory when it is missing.
  [[nodiscard]] static std::string EntryPath(const std::string& url, CacheOption option);

  [[nodiscard]] static bool HasBody(const std::string& path);
  // The tag when both files exist. Throws on read errors.
  [[nodiscard]] static std::optional<std::string> Tag(const std::string& path);
  // The body, decrypted when the flag is on; null when there is none. Throws on read errors.
  [[nodiscard]] static std::optional<engine::Bytes> Load(const std::string& path);
  // Stores `body` (encrypted when the flag is on) under `etag`. Throws on file errors.
  static void Save(const std::string& path, const std::string& url, const std::optional<std::string>& etag,
                   engine::ByteSpan body);
  // Moves the file at `localPath` into the body's place unchanged, under `etag`. Throws.
  static void Move(const std::string& path, const std::string& url, const std::optional<std::string>& etag,
                   const std::string& localPath);
  // Deletes both files, each when present. Throws on file errors.
  static void Remove(const std::string& path);

  // A body written beside its entry as it arrives, put in place by Commit (unencrypted stores
  // only). A writer that is dropped without Commit removes its file.
  class BodyWriter {
   public:
    BodyWriter();
    ~BodyWriter();
    BodyWriter(const BodyWriter&) = delete;
    BodyWriter& operator=(const BodyWriter&) = delete;

    // Throws on file errors.
    void Open(const std::string& path);
    [[nodiscard]] bool IsOpen() const noexcept { return writer_ != nullptr; }
    // Throws on file errors; the writer is closed then.
    void Write(const uint8_t* data, size_t length);
    // Stores the body under `etag` when exactly `size` bytes were written; false (nothing stored)
    // otherwise. Throws on file errors.
    bool Commit(const std::string& url, const std::optional<std::string>& etag, size_t size);
    void Abandon() noexcept;

   private:
    std::unique_ptr<engine::AtomicFileWriter> writer_;
    std::string path_;
    size_t size_ = 0;
  };

 private:
  // Puts `body` in place: the old tag goes first, then the body, the tag last.
  static void Place(const std::string& path, const std::string& url, const std::optional<std::string>& etag,
                    engine::AtomicFileWriter& body);
};

}  // namespace Vesperin
