#pragma once
// The web cache's streaming handler and the static store operations of its entries (which the
// store, web_cache_store.h, carries out; see there for the files of an entry).
//
// The handler collects the body on the main thread (the engine's streaming hooks); a 200 body
// also goes to a file beside its entry as it arrives, so storing it copies nothing. The first
// GetData() turns it into the result: a 200 with a positive Content-Length puts the body in
// place under its tag, a 304 serves the stored body, anything else drops the entry and hands back
// the error body. The body stays in memory once (the client's body cap applies to it).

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
#include "http/web_cache_store.h"

namespace Vesperin {

class ICacheableDownloadHandler : public engine::StreamingHandler {
 public:
  static inline const std::string kDataSufix = WebCacheStore::kDataSuffix;
  static inline const std::string kEtagSufix = WebCacheStore::kTagSuffix;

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
  // Stores the body and the tag (an empty file for null, or for a tag holding CR, LF or NUL).
  // Throws on file errors, when encryption fails, and for a placement without a directory.
  static void SaveCache(const std::string& url, const std::optional<std::string>& etag, engine::ByteSpan datas,
                        CacheOption option);
  // Moves the file at `localPath` into the data file's place, unchanged, and writes the tag.
  // Never throws: a failure is logged and the entry may lack its tag (a miss).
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
  // GetData(), moved out: later calls read null.
  [[nodiscard]] std::optional<engine::Bytes> ReleaseData() override;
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
  // Computes the result once the request is done; false before.
  bool Decide();
  // The entry path, computed once (empty without a directory).
  const std::string& EntryPath();
  // Starts the body file once the first chunk of a 200 arrives.
  void BeginBodyFile();

  [[nodiscard]] bool HoldsBodyInMemory() const override { return true; }

  WebCacheStore::BodyWriter bodyFile_;
  std::optional<std::string> entryPath_;
  bool bodyFileTried_ = false;
  bool isDone_ = false;
  bool computed_ = false;
};

}  // namespace Vesperin
