#pragma once
// ZipUtility packs files and folders into ZIP archives (Deflate level 6, optional traditional
// password encryption) and unpacks archives from a file, bytes or a stream onto disk or into
// memory, reporting through callback objects. Every operation is synchronous on the calling
// thread and catches its own failures: they are logged and turned into false or
// OnFinished(false), which comes exactly once per operation.
//
// Writing goes through an archive writer (ZipOutputStream) that keeps the archive in a temporary
// file until Finish, so a failed Zip leaves no partial archive and an earlier file stays intact.
// Files are checked for readability when added and streamed into the archive at Finish, each
// opened only while it is read. Unpacking writes each entry to a temporary file beside its target
// and renames it into place once its content and CRC check out; a name that would land outside
// the output folder (".." steps, an absolute or drive name, a link on disk) is skipped.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "download/zip_streams.h"
#include "script/function.h"

struct zip;

class ZipUtility {
 public:
  using Stream = zipio::Stream;
  using FileStream = zipio::FileStream;
  using MemoryStream = zipio::MemoryStream;

  // One archive entry as the callbacks see it. Names use "/" between levels; a folder's ends in
  // "/". DateTime is local time, "yyyy-MM-dd HH:mm:ss".
  struct ZipEntry {
    std::string Name;
    bool IsDirectory = false;
    uint64_t Size = 0;
    uint64_t CompressedSize = 0;
    uint32_t Crc = 0;
    std::string DateTime;
  };

  class ZipCallback {
   public:
    virtual ~ZipCallback() = default;
    // False skips the entry (for a folder: everything below it).
    virtual bool OnPreZip(const ZipEntry& entry);
    virtual void OnPostZip(const ZipEntry& entry);
    virtual void OnFinished(bool result);
  };

  class UnzipCallback {
   public:
    virtual ~UnzipCallback() = default;
    virtual bool OnPreUnzip(const ZipEntry& entry);
    virtual void OnPostUnzip(const ZipEntry& entry);
    virtual void OnPostUnzipData(const std::string& name, const std::string& rawData);
    virtual void OnFinished(bool result);
    // Archive bytes consumed so far: at least every MiB and once at the end.
    virtual void OnReadBytes(uint64_t readed);
  };

  // Script functions as callbacks; each is optional. A pre-hook's answer is its one result read
  // as a boolean; no function, no result or several results answer true.
  class LuaZipCallback : public ZipCallback {
   public:
    script::Function onPreZip, onPostZip, onFinished;
    bool OnPreZip(const ZipEntry& entry) override;
    void OnPostZip(const ZipEntry& entry) override;
    void OnFinished(bool result) override;
  };

  class LuaUnzipCallback : public UnzipCallback {
   public:
    script::Function onPreUnzip, onPostUnzip, onPostUnzipData, onFinished, onReadBytes;
    uint64_t TotalBytes = 0;  // for the scripts' own use
    bool OnPreUnzip(const ZipEntry& entry) override;
    void OnPostUnzip(const ZipEntry& entry) override;
    void OnPostUnzipData(const std::string& name, const std::string& rawData) override;
    void OnFinished(bool result) override;
    void OnReadBytes(uint64_t readed) override;
  };

  // An archive being written to `path`; nothing appears there until Finish succeeds. A writer
  // destroyed unfinished discards what it collected.
  class ZipOutputStream {
   public:
    ZipOutputStream(const std::string& path, const std::string& password = "");
    ~ZipOutputStream();
    ZipOutputStream(const ZipOutputStream&) = delete;
    ZipOutputStream& operator=(const ZipOutputStream&) = delete;

    // Writes the archive and puts it in place. False (logged) when any entry failed or an entry's
    // file could not be read; the target is then left as it was.
    bool Finish();
    // Drops everything collected; the target is left as it was.
    void Discard();
    [[nodiscard]] bool IsOpen() const noexcept { return zip_ != nullptr; }
    [[nodiscard]] const std::string& Path() const noexcept { return path_; }

    // Used by ZipDir and ZipFile. Both throw std::runtime_error.
    void AddDirectory(const ZipEntry& entry, int64_t mtime);
    void AddFile(const std::string& file, const ZipEntry& entry, int64_t mtime);
    void Fail() noexcept { failed_ = true; }

   private:
    struct zip* zip_ = nullptr;
    std::string path_;
    std::string canonical_;  // the archive's own path, never zipped into itself
    std::string password_;
    bool failed_ = false;
    friend class ZipUtility;
  };

  // File extensions ZipDir leaves out of folders (top-level files are never filtered).
  static std::vector<std::string> IgnoresExt;
  // Largest entry unpacked into memory; a larger one fails that entry.
  static uint64_t MaxMemoryEntrySize;

  static bool Zip(const std::vector<std::string>* filesOrDirs, const std::string& outputPathName,
                  const std::string& password, ZipCallback* callback);
  static bool ZipDir(const std::string& path, const std::string& relPath, ZipOutputStream& zos, ZipCallback* callback);
  static bool ZipFile(const std::string& filepath, const std::string& relPath, ZipOutputStream& zos,
                      ZipCallback* callback);

  static void UnzipFile(const std::string& filepath, const std::string& outputPath, const std::string& password,
                        UnzipCallback* callback);
  static void UnzipBytes(std::string_view fileData, const std::string& outputPath, const std::string& password,
                         UnzipCallback* callback);
  static void UnzipStreamToPath(Stream* input, const std::string& outputPath, const std::string& password,
                                UnzipCallback* callback);
  static void UnzipFileToMemory(const std::string& filepath, const std::string& password, UnzipCallback* callback);
  static void UnzipBytesToMemory(std::string_view fileData, const std::string& password, UnzipCallback* callback);
  static void UnzipStreamToMemory(Stream* input, const std::string& password, UnzipCallback* callback);

  // A missing (empty) path or output folder, or a null stream, gives OnFinished(false) alone.

  // The lower-cased name ends with one of IgnoresExt.
  static bool checkExcludeFileExt(const std::string& name);

 private:
  static bool ZipDirWalk(const std::string& path, const std::string& relPath, ZipOutputStream& zos,
                         ZipCallback* callback, std::vector<std::pair<uint64_t, uint64_t>>& visited);
};
