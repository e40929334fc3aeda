#pragma once
// The on-disk web cache and the streaming handler that feeds it.
//
// An entry belongs to a URL and a placement: under "<dir>/mWebCache/" the entry name is the
// Base64 of the URL's SHA-1 with every "/" removed; "<name>_d" holds the body (AES-encrypted
// when GameConf::ResEnc is on) and "<name>_e" the entity tag as the server sent it. An entry is
// cached when its data file exists; its tag is known only when both files exist, so a data file
// lost under a tag file never produces a conditional request that could not be served.
//
// The handler collects the body on the main thread (the engine's streaming hooks). The first
// GetData() turns it into the result: a 200 with a positive Content-Length stores the body and
// the tag, a 304 serves the stored body, anything else drops the entry and hands back the error
// body. Files are written to a temporary name and renamed into place, so a crash never leaves a
// half-written entry.
//
// Run-wide values (directories, device and application identifiers) are read on the main thread
// by initVars() or the first path computation and kept under a lock, so the worker of
// LoadCacheAsync only reads kept copies. SHA-1 is a pure function here: no hasher is shared.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/bytes.h"
#include "engine/core/object.h"
#include "engine/http/download_handler.h"
#include "engine/http/http_request.h"
#include "http/cache_option.h"

namespace Vesperin {

class ICacheableDownloadHandler : public engine::StreamingHandler {
 public:
  static inline const std::string kDataSufix = "_d";
  static inline const std::string kEtagSufix = "_e";

  using LoadCallback = std::function<void(std::optional<engine::Bytes>)>;

  // ---- store (main thread unless said otherwise)

  // The entry path without suffix; empty for a placement without a directory (then nothing is
  // created). Creates the cache directory when it is missing.
  [[nodiscard]] static std::string GetCachePath(const std::string& url, CacheOption option);
  // The tag file's text when both files exist; null otherwise (errors are logged).
  [[nodiscard]] static std::optional<std::string> GetCacheEtag(const std::string& url, CacheOption option);
  [[nodiscard]] static bool IsCached(const std::string& url, CacheOption option);
  // The body (decrypted when the flag is on) or null when there is none (errors are logged).
  [[nodiscard]] static std::optional<engine::Bytes> LoadCache(const std::string& url, CacheOption option);
  // The same read on a thread-pool worker; `cb` runs on the main thread through the dispatcher.
  static void LoadCacheAsync(const std::string& url, CacheOption option, LoadCallback cb);
  // Writes the tag (an empty file for null) and then the body. Throws on file errors, when
  // encryption fails, and for a placement without a directory.
  static void SaveCache(const std::string& url, const std::optional<std::string>& etag, engine::ByteSpan datas,
                        CacheOption option);
  // Writes the tag and moves the file at `localPath` into the data file's place, unchanged.
  // Never throws: on failure the entry may lack its data file and then reads as not cached.
  static void MoveCache(const std::string& url, const std::optional<std::string>& etag, const std::string& localPath,
                        CacheOption option);
  // Deletes both files, each when present. Throws on file errors.
  static void RemoveCache(const std::string& url, CacheOption option);
  static void RemoveCache(const std::string& url, bool saveAsPersistent);

  // MD5 (hex) of the device unique identifier followed by the application identifier.
  [[nodiscard]] static std::string CipherKey();
  // Reads and keeps the run-wide values. Main thread; calling it again reads them again.
  static void initVars();
  [[nodiscard]] static std::string TempPath();
  [[nodiscard]] static std::string PersPath();
  [[nodiscard]] static std::string DeviceUniqueIdentifier();
  [[nodiscard]] static std::string Identifier();

  // The entry name of a URL: at most 28 characters, no "/".
  [[nodiscard]] static std::string EntryName(const std::string& url);

  // ---- handler

  ~ICacheableDownloadHandler() override;

  bool ReceiveData(const uint8_t* data, size_t dataLength) override;
  void ReceiveContentLengthHeader(uint64_t contentLength) override;
  void CompleteContent() override;
  // Runs once; later calls return the same result. Every failure is logged and gives null.
  [[nodiscard]] std::optional<engine::Bytes> GetData() override;
  [[nodiscard]] float GetProgress() override;
  void Dispose() override;

  [[nodiscard]] bool isDone() const noexcept { return isDone_; }
  [[nodiscard]] CacheOption Option() const noexcept { return mOption; }
  [[nodiscard]] const std::string& Url() const noexcept { return mUrl; }

 protected:
  ICacheableDownloadHandler(const std::shared_ptr<engine::HttpRequest>& www, const engine::Bytes* preallocBuffer);

  engine::Handle<engine::HttpRequest> mWebRequest;  // weak: the request owns its handler
  std::optional<engine::Bytes> mStream;
  std::optional<engine::Bytes> mBuffer;
  CacheOption mOption = CacheOption::kNotCache;
  std::string mUrl;
  uint64_t mContentLength = 0;

 private:
  std::optional<engine::Bytes> ComputeData();

  bool isDone_ = false;
  bool computed_ = false;
};

}  // namespace Vesperin
