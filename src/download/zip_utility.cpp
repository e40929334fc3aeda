/*
 * Packs files and folders into zip archives and unpacks archives to a folder or into memory, using
 * libzip. For unpacking, a file, byte view or stream becomes one Stream that ArchiveReader offers
 * to libzip through a callback, and Unpack walks the entries, asking the caller's callback before
 * each and reporting after. Names are checked against the output folder before anything is
 * written. For packing, ZipOutputStream collects entries whose file contents are read only when
 * Finish closes the archive, so source files have to stay in place until then. Errors are logged
 * and end up as the boolean given to OnFinished.
 */
#include "download/zip_utility.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "engine/core/clock.h"
#include "engine/core/files.h"
#include "engine/core/log.h"

namespace fs = std::filesystem;

// Name endings that ZipDirWalk leaves out. Names are lowered before the comparison but these are
// not, so endings have to be listed in lower case.
std::vector<std::string> ZipUtility::IgnoresExt{".meta"};
// 256 MiB, or 268,435,456 bytes, for a single entry unpacked into memory. Extraction to disk does
// not use this limit.
uint64_t ZipUtility::MaxMemoryEntrySize = uint64_t{256} << 20;

namespace {

constexpr size_t kChunk = 64 * 1024;
// 1 MiB of archive bytes between two progress reports.
constexpr uint64_t kReportEvery = uint64_t{1} << 20;

void LogError(const std::string& what) { engine::Log::Error("[ZipUtility] " + what); }
void LogWarning(const std::string& what) { engine::Log::Warning("[ZipUtility] " + what); }

// Local time. localtime_r fills a buffer of our own, so other threads cannot overwrite the result.
// The usual text has 19 characters and fits well within the 32.
std::string DateText(time_t t) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

time_t Now() { return std::chrono::system_clock::to_time_t(engine::Clock::Current().WallNow()); }

// "a" + "b" gives "a/b"; an empty side adds no separator.
std::string Join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  // A slash that already ends the left side is not doubled: "a/" and "b" give "a/b".
  return a.back() == '/' ? a + b : a + "/" + b;
}

std::string LastName(const fs::path& p) {
  fs::path name = p.filename();
  if (name.empty()) name = p.parent_path().filename();  // "dir/" names "dir"
  return name.string();
}

// ---------------------------------------------------------------- reading archives

// Read-only view of bytes held by the caller.
class ViewStream final : public zipio::Stream {
 public:
  // Only the view is kept, so the bytes have to outlive the stream.
  explicit ViewStream(std::string_view bytes) : data_(bytes) {}
  size_t Read(char* out, size_t n) override {
    const size_t take = pos_ >= data_.size() ? 0 : std::min(n, data_.size() - pos_);
    std::memcpy(out, data_.data() + pos_, take);
    pos_ += take;
    return take;
  }
  void Write(const char*, size_t) override { throw zipio::ZipStreamError("stream is not writable"); }
  [[nodiscard]] bool CanRead() const override { return true; }
  [[nodiscard]] bool CanWrite() const override { return false; }
  [[nodiscard]] bool CanSeek() const override { return true; }
  bool Seek(int64_t offset, int whence) override {
    const int64_t base = whence == SEEK_CUR   ? static_cast<int64_t>(pos_)
                         : whence == SEEK_END ? static_cast<int64_t>(data_.size())
                                              : 0;
    // Positions past the end are accepted and Read then returns 0; only a negative one is refused.
    if (base + offset < 0) return false;
    pos_ = static_cast<size_t>(base + offset);
    return true;
  }
  [[nodiscard]] int64_t Position() const override { return static_cast<int64_t>(pos_); }
  [[nodiscard]] int64_t Length() const override { return static_cast<int64_t>(data_.size()); }
  void Close() override {}

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

// The archive reader's view of a seekable stream, counting the bytes it takes.
struct ReadSource {
  zipio::Stream* stream = nullptr;
  // Taken once when the archive is opened; seeks are checked against it, so the stream must not
  // change size while it is being read.
  int64_t length = 0;
  // Counts what libzip reads, including the directory at the end and parts read twice, so it can
  // exceed the archive's size.
  uint64_t consumed = 0;
  zip_error_t error{};

  // The callback through which libzip drives the stream. Each command returns -1 on failure, and
  // libzip then asks for the reason with ZIP_SOURCE_ERROR, which is why Fail stores it in the
  // struct.
  static zip_int64_t Serve(void* ud, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* self = static_cast<ReadSource*>(ud);
    try {
      switch (cmd) {
        // Opening rewinds to byte 0, so a stream the caller has already read from is still taken
        // from its start.
        case ZIP_SOURCE_OPEN: return self->stream->Seek(0, SEEK_SET) ? 0 : self->Fail(ZIP_ER_SEEK);
        case ZIP_SOURCE_READ: {
          const size_t got = self->stream->Read(static_cast<char*>(data), static_cast<size_t>(len));
          self->consumed += got;
          return static_cast<zip_int64_t>(got);
        }
        case ZIP_SOURCE_CLOSE: return 0;
        case ZIP_SOURCE_STAT: {
          auto* st = static_cast<zip_stat_t*>(data);
          zip_stat_init(st);
          st->size = static_cast<zip_uint64_t>(self->length);
          st->valid |= ZIP_STAT_SIZE;
          return sizeof(*st);
        }
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&self->error, data, len);
        case ZIP_SOURCE_SEEK: {
          // Turns the requested offset into an absolute position: from position 100, a relative
          // seek of 20 gives 120. A result outside 0 to length gives -1, with the reason already
          // stored.
          const zip_int64_t to =
              zip_source_seek_compute_offset(static_cast<zip_uint64_t>(self->stream->Position()),
                                             static_cast<zip_uint64_t>(self->length), data, len, &self->error);
          if (to < 0) return -1;
          return self->stream->Seek(to, SEEK_SET) ? 0 : self->Fail(ZIP_ER_SEEK);
        }
        case ZIP_SOURCE_TELL: return self->stream->Position();
        // Nothing to free: this struct is a member of ArchiveReader and goes with it.
        case ZIP_SOURCE_FREE: return 0;
        case ZIP_SOURCE_SUPPORTS:
          // Tells libzip which commands it may send; -1 ends the list. A command handled above but
          // missing here would not be used.
          return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                                ZIP_SOURCE_SUPPORTS, -1);
        default: return self->Fail(ZIP_ER_OPNOTSUPP);
      }
    } catch (...) {
      // The streams throw, but an exception must not pass through libzip's C code, so it is turned
      // into a read error here.
      return self->Fail(ZIP_ER_READ);
    }
  }
  zip_int64_t Fail(int code) {
    zip_error_set(&error, code, errno);
    return -1;
  }
};

// An open archive over a stream; a stream that cannot seek is first copied to a temporary file.
class ArchiveReader {
 public:
  ArchiveReader(zipio::Stream& input, const std::string& password) {
    zipio::Stream* s = &input;
    // A zip's directory sits at its end, so libzip has to seek. The input is copied in 64 KiB
    // pieces to a temporary file, which the system removes once it is closed.
    if (!input.CanSeek()) {
      std::FILE* f = std::tmpfile();
      if (!f) throw std::runtime_error(std::string("cannot create a temporary file: ") + std::strerror(errno));
      spool_ = std::make_unique<zipio::FileStream>(f, true, true, true);
      std::vector<char> buf(kChunk);
      while (size_t n = input.Read(buf.data(), buf.size())) spool_->Write(buf.data(), n);
      s = spool_.get();
    }
    src_.stream = s;
    src_.length = s->Length();
    if (src_.length < 0) throw std::runtime_error("the archive's length cannot be known");
    zip_error_init(&src_.error);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(&ReadSource::Serve, &src_, &error);
    if (source) {
      // Read-only, with libzip's extra consistency checks. On success the archive owns the source;
      // on failure it is still ours and has to be freed here.
      za_ = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
      if (!za_) zip_source_free(source);
    }
    if (!za_) {
      // An empty input gets its own message, as libzip's text would not say so plainly.
      std::string why = src_.length == 0 ? "empty input" : zip_error_strerror(&error);
      zip_error_fini(&error);
      throw std::runtime_error("not a readable archive: " + why);
    }
    zip_error_fini(&error);
    // Applies to encrypted entries opened later. A wrong password therefore shows up per entry and
    // not here.
    if (!password.empty()) zip_set_default_password(za_, password.c_str());
  }
  ~ArchiveReader() {
    // The archive is released in the body because it reads through src_ and spool_, which are
    // destroyed after it.
    if (za_) zip_discard(za_);
    zip_error_fini(&src_.error);
  }
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  [[nodiscard]] zip_t* Zip() const noexcept { return za_; }
  [[nodiscard]] uint64_t Consumed() const noexcept { return src_.consumed; }

 private:
  // Null when the input can seek and is read in place.
  std::unique_ptr<zipio::FileStream> spool_;
  ReadSource src_;
  zip_t* za_ = nullptr;
};

// Calls OnReadBytes each time another MiB of the archive has been read.
class Progress {
 public:
  Progress(const ArchiveReader& reader, ZipUtility::UnzipCallback* cb) : reader_(reader), cb_(cb) {}
  // Example: with nothing reported yet, 1,048,575 bytes read stay silent; another 65,536 bring
  // 1,114,111 and a report. The next one is due 1 MiB after that figure, not at the next round
  // multiple.
  void Tick() {
    if (cb_ && reader_.Consumed() - reported_ >= kReportEvery) Report();
  }
  // Reports whatever the distance. Unpack calls it after the last entry, so the callback also
  // learns of the remainder below 1 MiB.
  void Report() {
    reported_ = reader_.Consumed();
    if (cb_) cb_->OnReadBytes(reported_);
  }

 private:
  const ArchiveReader& reader_;
  ZipUtility::UnzipCallback* cb_;
  uint64_t reported_ = 0;
};

// One open entry of an archive; Read throws on a CRC mismatch, a wrong password or truncation.
class EntryReader {
 public:
  EntryReader(zip_t* za, zip_uint64_t index) : f_(zip_fopen_index(za, index, 0)) {
    if (!f_) throw std::runtime_error(zip_strerror(za));
  }
  ~EntryReader() {
    if (f_) zip_fclose(f_);
  }
  EntryReader(const EntryReader&) = delete;
  EntryReader& operator=(const EntryReader&) = delete;
  // Returns 0 at the end. libzip compares the checksum when the end is reached, so callers have to
  // read until 0 for the content to count as checked.
  size_t Read(char* out, size_t n) {
    const zip_int64_t got = zip_fread(f_, out, n);
    if (got < 0) throw std::runtime_error(zip_file_strerror(f_));
    return static_cast<size_t>(got);
  }

 private:
  zip_file_t* f_;
};

// Copies only the fields that libzip marks as valid; the others keep the entry's defaults. A
// folder is recognised by the slash that ends its name.
ZipUtility::ZipEntry EntryOf(const zip_stat_t& st) {
  ZipUtility::ZipEntry e;
  e.Name = st.name ? st.name : "";
  e.IsDirectory = !e.Name.empty() && e.Name.back() == '/';
  if (st.valid & ZIP_STAT_SIZE) e.Size = st.size;
  if (st.valid & ZIP_STAT_COMP_SIZE) e.CompressedSize = st.comp_size;
  if (st.valid & ZIP_STAT_CRC) e.Crc = st.crc;
  if (st.valid & ZIP_STAT_MTIME) e.DateTime = DateText(st.mtime);
  return e;
}

bool IsLinkEntry(zip_t* za, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) return false;
  // Archives made on Unix keep the file mode in the upper 16 bits of the attributes. Example:
  // 0xA1FF0000 shifted gives 0xA1FF, whose type bits 0xA000 are S_IFLNK. On other systems those
  // bits mean something else, so the origin is checked first.
  return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// `inner` lies in `root` (both absolute and normalised), compared step by step.
bool Inside(const fs::path& root, const fs::path& inner) {
  // Whole steps are compared, not text: "/out2/a" is not inside "/out", although the string begins
  // the same way.
  auto r = root.begin(), i = inner.begin();
  for (; r != root.end(); ++r, ++i) {
    if (r->empty()) continue;  // a trailing separator
    if (i == inner.end() || *r != *i) return false;
  }
  return true;
}

// Where an entry goes under `root`, or nothing (logged) when the name would leave it: ".." steps,
// an absolute or drive name, or a link on disk pointing elsewhere.
std::optional<fs::path> SafeTarget(const fs::path& root, const std::string& name, bool directory) {
  // The name must not be empty, since front() is called on it; Unpack skips empty names before
  // coming here.
  if (name.front() == '/' || name.front() == '\\' ||
      (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))) {
    LogWarning("skipped entry with an absolute name \"" + engine::Printable(name) + "\"");
    return std::nullopt;
  }
  fs::path target = root;
  size_t start = 0;
  // The bound includes name.size() so that the loop also covers the end of the name. Example:
  // "a//./b" gives the steps "a", "", "." and "b", of which only "a" and "b" are added. Both slash
  // kinds separate steps.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    const std::string_view step(name.data() + start, end - start);
    // Any ".." refuses the entry, even in "a/../b", which would stay inside the folder.
    if (step == "..") {
      LogWarning("skipped entry outside the output folder \"" + engine::Printable(name) + "\"");
      return std::nullopt;
    }
    if (!step.empty() && step != ".") target /= std::string(step);
    start = end + 1;
  }
  std::error_code ec;
  // Resolves links in the part of the path that exists. For a file the folder is checked, as that
  // is where the new file will be placed. Example: if "/out/l" links to "/data", the entry "l/x"
  // resolves to "/data" and is refused.
  const fs::path real = fs::weakly_canonical(directory ? target : target.parent_path(), ec);
  if (ec || !Inside(root, real)) {
    LogWarning("skipped entry that a link leads outside the output folder \"" + engine::Printable(name) + "\"");
    return std::nullopt;
  }
  return target;
}

// Writes one entry through an AtomicFileWriter: it is put in place only when the whole content
// has been read and checked.
void ExtractTo(zip_t* za, zip_uint64_t index, const zip_stat_t& st, const fs::path& target, Progress& progress) {
  // Archives need not list their folders, so the parent is created for each file.
  fs::create_directories(target.parent_path());
  engine::AtomicFileWriter out(target.string());
  EntryReader in(za, index);
  std::vector<char> buf(kChunk);
  uint64_t total = 0;
  while (size_t n = in.Read(buf.data(), buf.size())) {
    out.Write(engine::ByteSpan(reinterpret_cast<const uint8_t*>(buf.data()), n));
    total += n;
    progress.Tick();
  }
  // The checksum has been compared by now; this also requires the announced size. A throw here, or
  // anywhere earlier, skips Commit.
  if ((st.valid & ZIP_STAT_SIZE) && total != st.size) throw std::runtime_error("entry is truncated");
  out.Commit();
}

std::string ReadWhole(zip_t* za, zip_uint64_t index, const zip_stat_t& st, Progress& progress) {
  const uint64_t cap = ZipUtility::MaxMemoryEntrySize;
  // The announced size is tested before anything is read or reserved, so the reserve below cannot
  // exceed the cap.
  if ((st.valid & ZIP_STAT_SIZE) && st.size > cap)
    throw std::runtime_error("entry of " + std::to_string(st.size) + " bytes is over the memory cap of " +
                             std::to_string(cap));
  EntryReader in(za, index);
  std::string out;
  if (st.valid & ZIP_STAT_SIZE) out.reserve(static_cast<size_t>(st.size));
  std::vector<char> buf(kChunk);
  while (size_t n = in.Read(buf.data(), buf.size())) {
    // Tested again for each piece, because the archive may give no size or one smaller than the
    // real content. The test comes before the append, so the string does not grow beyond the cap.
    if (out.size() + n > cap) throw std::runtime_error("entry is over the memory cap of " + std::to_string(cap));
    out.append(buf.data(), n);
    progress.Tick();
  }
  if ((st.valid & ZIP_STAT_SIZE) && out.size() != st.size) throw std::runtime_error("entry is truncated");
  return out;
}

// The walk both unpack operations share; `root` is null for unpacking into memory.
void Unpack(zipio::Stream& input, const fs::path* root, const std::string& password, ZipUtility::UnzipCallback* cb) {
  // Turns false when an entry or the archive fails, and is what OnFinished receives.
  bool ok = true;
  try {
    ArchiveReader reader(input, password);
    Progress progress(reader, cb);
    zip_t* za = reader.Zip();
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      const auto index = static_cast<zip_uint64_t>(i);
      zip_stat_t st;
      std::string name;
      // One try per entry: a damaged entry marks the result as failed, but the walk goes on with
      // the next.
      try {
        if (zip_stat_index(za, index, 0, &st) != 0) throw std::runtime_error(zip_strerror(za));
        const ZipUtility::ZipEntry entry = EntryOf(st);
        name = entry.Name;
        // Folders mean nothing when unpacking into memory, so they are passed over there before
        // the callback is asked.
        if (name.empty() || (!root && entry.IsDirectory)) continue;
        // A refusal skips the entry and does not count as a failure.
        if (cb && !cb->OnPreUnzip(entry)) continue;
        // Links are not created, since later entries could otherwise be written through them. Like
        // a refusal, this leaves the result unchanged.
        if (IsLinkEntry(za, index)) {
          LogWarning("skipped link entry \"" + engine::Printable(name) + "\"");
          continue;
        }
        if (!root) {
          // The whole entry is held in memory and handed over as one string, only after its size
          // and checksum have been checked.
          std::string data = ReadWhole(za, index, st, progress);
          if (cb) cb->OnPostUnzipData(name, data);
          continue;
        }
        const auto target = SafeTarget(*root, name, entry.IsDirectory);
        // SafeTarget has already logged the reason. The skip does not make the result false.
        if (!target) continue;
        if (entry.IsDirectory) {
          fs::create_directories(*target);
          continue;
        }
        ExtractTo(za, index, st, *target, progress);
        // Reached for files only: created folders have continued above, so OnPostUnzip is not
        // called for them.
        if (cb) cb->OnPostUnzip(entry);
      } catch (const std::exception& e) {
        ok = false;
        LogError("entry \"" + engine::Printable(name) + "\": " + e.what());
      }
    }
    progress.Report();
  } catch (const std::exception& e) {
    ok = false;
    LogError(e.what());
  }
  // Called after the reader is gone, whether or not the archive could be opened. Callers of Unpack
  // must not call it again.
  if (cb) cb->OnFinished(ok);
}

void UnpackTo(zipio::Stream& input, const std::string& outputPath, const std::string& password,
              ZipUtility::UnzipCallback* cb) {
  fs::path root;
  try {
    fs::create_directories(outputPath);
    // SafeTarget compares resolved paths with the root, so links in the output path have to be
    // resolved too; otherwise every entry would seem to lie outside. canonical needs an existing
    // folder, hence the creation first.
    root = fs::canonical(outputPath);
  } catch (const std::exception& e) {
    LogError("cannot use the output folder \"" + engine::Printable(outputPath) + "\": " + e.what());
    if (cb) cb->OnFinished(false);
    return;
  }
  Unpack(input, &root, password, cb);
}

// Opens `path` for reading, or logs and finishes the callback with false.
std::unique_ptr<zipio::FileStream> OpenArchiveFile(const std::string& path, ZipUtility::UnzipCallback* cb) {
  try {
    return std::make_unique<zipio::FileStream>(path, "r");
  } catch (const std::exception& e) {
    LogError(e.what());
    if (cb) cb->OnFinished(false);
    // Null also means that OnFinished has already been called, so the caller just returns.
    return nullptr;
  }
}

// ---------------------------------------------------------------- writing archives

// A file added to an archive: opened only while the writer reads it.
struct FileSource {
  std::string path;
  uint64_t size = 0;
  time_t mtime = 0;
  // -1 while closed.
  int fd = -1;
  zip_error_t error{};

  // libzip's callback for one source file. The file is opened only during its own read, so an
  // archive of many files does not hold many descriptors at once.
  static zip_int64_t Serve(void* ud, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* self = static_cast<FileSource*>(ud);
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        self->fd = ::open(self->path.c_str(), O_RDONLY | O_CLOEXEC);
        return self->fd < 0 ? self->Fail(ZIP_ER_OPEN) : 0;
      case ZIP_SOURCE_READ: {
        for (;;) {
          const ssize_t n = ::read(self->fd, data, static_cast<size_t>(len));
          if (n >= 0) return n;
          // A read interrupted by a signal is repeated; other errors end the entry.
          if (errno != EINTR) return self->Fail(ZIP_ER_READ);
        }
      }
      case ZIP_SOURCE_CLOSE:
        if (self->fd >= 0) ::close(self->fd);
        // Reset so that ZIP_SOURCE_FREE does not close the same descriptor number a second time.
        self->fd = -1;
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        // Only the time is announced. Without a size, libzip reads until a read returns 0.
        st->mtime = self->mtime;
        st->valid |= ZIP_STAT_MTIME;
        return sizeof(*st);
      }
      case ZIP_SOURCE_ERROR: return zip_error_to_data(&self->error, data, len);
      case ZIP_SOURCE_FREE:
        if (self->fd >= 0) ::close(self->fd);
        zip_error_fini(&self->error);
        // The object belongs to libzip once the source exists, and this is its last command;
        // nothing may touch it afterwards.
        delete self;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        // Seeking is not offered: the file is read once from start to end.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
      default: return self->Fail(ZIP_ER_OPNOTSUPP);
    }
  }
  zip_int64_t Fail(int code) {
    zip_error_set(&error, code, errno);
    return -1;
  }
};

// Without a callback each entry is accepted. A false answer means skip, not fail.
bool Pre(ZipUtility::ZipCallback* cb, const ZipUtility::ZipEntry& e) { return !cb || cb->OnPreZip(e); }
void Post(ZipUtility::ZipCallback* cb, const ZipUtility::ZipEntry& e) {
  if (cb) cb->OnPostZip(e);
}
void Finished(ZipUtility::ZipCallback* cb, bool result) {
  if (cb) cb->OnFinished(result);
}

// Device and inode together name a folder whatever path or link leads to it.
std::pair<uint64_t, uint64_t> Identity(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace

// ---------------------------------------------------------------- callbacks

bool ZipUtility::ZipCallback::OnPreZip(const ZipEntry&) { return true; }
void ZipUtility::ZipCallback::OnPostZip(const ZipEntry&) {}
void ZipUtility::ZipCallback::OnFinished(bool) {}
// The default accepts each entry, so a subclass overrides only what it needs.
bool ZipUtility::UnzipCallback::OnPreUnzip(const ZipEntry&) { return true; }
void ZipUtility::UnzipCallback::OnPostUnzip(const ZipEntry&) {}
void ZipUtility::UnzipCallback::OnPostUnzipData(const std::string&, const std::string&) {}
void ZipUtility::UnzipCallback::OnFinished(bool) {}
void ZipUtility::UnzipCallback::OnReadBytes(uint64_t) {}

namespace {
// Asks a script whether to take an entry. No function, or a function that does not return exactly
// one value, counts as yes, so a script that only wants to watch need not return anything.
bool Answer(const script::Function& fn, const ZipUtility::ZipEntry& entry) {
  if (!fn) return true;
  const auto results = fn.Call({script::Value::Host(entry)});
  return results.size() == 1 ? results.front().AsBool() : true;
}
}  // namespace

bool ZipUtility::LuaZipCallback::OnPreZip(const ZipEntry& entry) { return Answer(onPreZip, entry); }
void ZipUtility::LuaZipCallback::OnPostZip(const ZipEntry& entry) { onPostZip.Invoke(entry); }
void ZipUtility::LuaZipCallback::OnFinished(bool result) { onFinished.Invoke(result); }
bool ZipUtility::LuaUnzipCallback::OnPreUnzip(const ZipEntry& entry) { return Answer(onPreUnzip, entry); }
void ZipUtility::LuaUnzipCallback::OnPostUnzip(const ZipEntry& entry) { onPostUnzip.Invoke(entry); }
void ZipUtility::LuaUnzipCallback::OnPostUnzipData(const std::string& name, const std::string& rawData) {
  onPostUnzipData.Invoke(name, rawData);
}
void ZipUtility::LuaUnzipCallback::OnFinished(bool result) { onFinished.Invoke(result); }
// Passed as a double, Lua's usual number type, which is exact for whole numbers up to 2^53.
void ZipUtility::LuaUnzipCallback::OnReadBytes(uint64_t readed) { onReadBytes.Invoke(static_cast<double>(readed)); }

// ---------------------------------------------------------------- archive writer

ZipUtility::ZipOutputStream::ZipOutputStream(const std::string& path, const std::string& password)
    : path_(path), password_(password) {
  if (path.empty()) throw std::runtime_error("no archive path");
  int error = 0;
  // Existing content at the path is ignored, but libzip writes nothing before zip_close, so an old
  // archive stays in place until Finish.
  zip_ = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip_) {
    zip_error_t e;
    // zip_open gives only a number; it has to be wrapped in an error object to get its text.
    zip_error_init_with_code(&e, error);
    std::string why = zip_error_strerror(&e);
    zip_error_fini(&e);
    throw std::runtime_error("cannot write archive \"" + path + "\": " + why);
  }
  std::error_code ec;
  // ZipDirWalk compares files with this path, to keep the archive from being packed into itself.
  // The weak form is used since the file may not exist yet.
  canonical_ = fs::weakly_canonical(fs::absolute(path, ec), ec).string();
}

// A writer destroyed without Finish drops its entries and writes no archive.
ZipUtility::ZipOutputStream::~ZipOutputStream() { Discard(); }

// Frees the archive without writing it. Clearing the pointer makes later additions throw and a
// later Finish return false.
void ZipUtility::ZipOutputStream::Discard() {
  if (zip_) zip_discard(zip_);
  zip_ = nullptr;
}

bool ZipUtility::ZipOutputStream::Finish() {
  if (!zip_) return false;
  // Set when an entry is in the archive without its compression or encryption set up; such an
  // archive must not be written.
  if (failed_) {
    LogError("archive \"" + engine::Printable(path_) + "\" not written: an entry failed");
    Discard();
    return false;
  }
  if (zip_get_num_entries(zip_, 0) == 0) {
    // The archive library writes no file for an archive without entries; a bare end record is one.
    Discard();
    // Four signature bytes and 18 zero bytes: a count of no entries and no comment.
    const uint8_t end[22] = {'P', 'K', 5, 6};
    try {
      engine::WriteFileAtomically(path_, end);
    } catch (const engine::FileError&) {
      return false;
    }
    return true;
  }
  // The real work happens here: libzip opens, compresses and writes each added file. A file
  // removed since AddFile therefore fails at this point. After a failure the handle is still valid
  // and has to be discarded.
  if (zip_close(zip_) != 0) {
    LogError("archive \"" + engine::Printable(path_) + "\" not written: " + zip_strerror(zip_));
    Discard();
    return false;
  }
  // zip_close has freed the handle, so the destructor must not discard it.
  zip_ = nullptr;
  return true;
}

// The entry's name already ends in a slash, as ZipDirWalk builds it. The time is set separately,
// because zip_dir_add takes none.
void ZipUtility::ZipOutputStream::AddDirectory(const ZipEntry& entry, int64_t mtime) {
  if (!zip_) throw std::runtime_error("the archive writer is finished");
  const zip_int64_t idx = zip_dir_add(zip_, entry.Name.c_str(), ZIP_FL_ENC_UTF_8);
  if (idx < 0) throw std::runtime_error("cannot add \"" + entry.Name + "\": " + zip_strerror(zip_));
  zip_file_set_mtime(zip_, static_cast<zip_uint64_t>(idx), static_cast<time_t>(mtime), 0);
}

void ZipUtility::ZipOutputStream::AddFile(const std::string& file, const ZipEntry& entry, int64_t mtime) {
  if (!zip_) throw std::runtime_error("the archive writer is finished");
  // Only a trial: the content is read much later, in Finish. Opening the file now reports an
  // unreadable one at once, with its own name.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot read \"" + file + "\": " + std::strerror(errno));
  ::close(fd);
  auto* fileSource = new FileSource{file, entry.Size, static_cast<time_t>(mtime)};
  zip_error_init(&fileSource->error);
  zip_source_t* source = zip_source_function(zip_, &FileSource::Serve, fileSource);
  // Until the source exists the object is ours to delete; afterwards the source deletes it through
  // ZIP_SOURCE_FREE.
  if (!source) {
    zip_error_fini(&fileSource->error);
    delete fileSource;
    throw std::runtime_error(std::string("cannot add \"") + entry.Name + "\": " + zip_strerror(zip_));
  }
  // Takes over the source on success only, so a failure frees it, and the FileSource with it. A
  // name already in the archive is replaced by the later file.
  const zip_int64_t idx = zip_file_add(zip_, entry.Name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  if (idx < 0) {
    zip_source_free(source);
    throw std::runtime_error("cannot add \"" + entry.Name + "\": " + zip_strerror(zip_));
  }
  const auto i = static_cast<zip_uint64_t>(idx);
  // Deflate at level 6, and encryption only with a password. The entry has already been added at
  // this point, so a failure marks the whole archive as unusable.
  if (zip_set_file_compression(zip_, i, ZIP_CM_DEFLATE, 6) != 0 ||
      (!password_.empty() && zip_file_set_encryption(zip_, i, ZIP_EM_TRAD_PKWARE, password_.c_str()) != 0)) {
    failed_ = true;
    throw std::runtime_error("cannot set up \"" + entry.Name + "\": " + zip_strerror(zip_));
  }
  zip_file_set_mtime(zip_, i, static_cast<time_t>(mtime), 0);
}

// ---------------------------------------------------------------- zipping

bool ZipUtility::Zip(const std::vector<std::string>* filesOrDirs, const std::string& outputPathName,
                     const std::string& password, ZipCallback* callback) {
  // A missing list fails, whereas an empty list succeeds and writes an archive without entries.
  if (!filesOrDirs || outputPathName.empty()) {
    Finished(callback, false);
    return false;
  }
  bool ok = true;
  try {
    ZipOutputStream zos(outputPathName, password);
    for (const auto& p : *filesOrDirs) {
      std::error_code ec;
      const auto status = fs::status(p, ec);
      if (fs::is_directory(status)) {
        // With an empty relative path the folder's own name becomes the top level: "/data/pics" is
        // stored under "pics/".
        ok = ZipDir(p, "", zos, callback);
      } else if (fs::is_regular_file(status)) {
        // A file named directly is packed whatever its ending; the ignored endings apply to the
        // contents of folders.
        ok = ZipFile(p, "", zos, callback);
      } else {
        LogError("no file or folder \"" + engine::Printable(p) + "\"");
        ok = false;
      }
      if (!ok) break;
    }
    // Finish is skipped after a failure, and the writer's destructor then drops what was
    // collected.
    ok = ok && zos.Finish();
  } catch (const std::exception& e) {
    LogError(e.what());
    ok = false;
  }
  Finished(callback, ok);
  return ok;
}

bool ZipUtility::ZipDir(const std::string& path, const std::string& relPath, ZipOutputStream& zos,
                        ZipCallback* callback) {
  // Starts afresh for each call and is shared by the whole recursion below it.
  std::vector<std::pair<uint64_t, uint64_t>> visited;
  return ZipDirWalk(path, relPath, zos, callback, visited);
}

bool ZipUtility::ZipDirWalk(const std::string& path, const std::string& relPath, ZipOutputStream& zos,
                            ZipCallback* callback, std::vector<std::pair<uint64_t, uint64_t>>& visited) {
  ZipEntry entry;
  std::string childRel;
  std::vector<fs::path> subdirs;
  try {
    struct stat st {};
    // stat follows links, so a link to a folder is walked like the folder itself.
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw std::runtime_error("no folder \"" + path + "\"");
    if (std::find(visited.begin(), visited.end(), Identity(st)) != visited.end()) {
      LogWarning("folder \"" + engine::Printable(path) + "\" is reached again through a link: zipped once");
      return true;
    }
    // Never removed again, so a folder that two links lead to is packed once, and a link back to a
    // parent cannot make the walk endless.
    visited.push_back(Identity(st));

    const std::string name = LastName(path);
    childRel = Join(relPath, name);
    const time_t now = Now();
    // Example: "/x/b" under the relative path "a" gives "a/b" for the children and "a/b/" for the
    // folder's own entry.
    entry.Name = childRel + "/";
    entry.IsDirectory = true;
    entry.DateTime = DateText(now);
    // A refused folder leaves out everything below it. That counts as success, and OnPostZip is
    // not called for it.
    if (!Pre(callback, entry)) return true;
    zos.AddDirectory(entry, now);

    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(path)) {
      std::error_code ec;
      // An error here leaves the item among the files, where ZipFile reports it.
      if (e.is_directory(ec))
        subdirs.push_back(e.path());
      else
        files.push_back(e.path());
    }
    // The directory iterator gives no fixed order; sorting makes the order of entries and
    // callbacks repeatable.
    std::sort(files.begin(), files.end());
    std::sort(subdirs.begin(), subdirs.end());
    for (const auto& f : files) {
      if (checkExcludeFileExt(f.filename().string())) continue;
      std::error_code ec;
      // Skips the archive being written when it lies in the folder being packed.
      if (!zos.canonical_.empty() && fs::weakly_canonical(f, ec).string() == zos.canonical_) continue;
      // A file that cannot go in fails the whole folder, so no archive claims what it lacks.
      if (!ZipFile(f.string(), childRel, zos, callback)) return false;
    }
  } catch (const std::exception& e) {
    LogError(e.what());
    return false;
  }
  // Subfolders follow once all files of this folder are in, and the first failure ends the whole
  // walk.
  for (const auto& d : subdirs) {
    if (!ZipDirWalk(d.string(), childRel, zos, callback, visited)) return false;
  }
  try {
    // Comes after the whole subtree, so OnPostZip for a folder follows those of its contents. The
    // try turns an exception from the callback into a failed result.
    Post(callback, entry);
  } catch (const std::exception& e) {
    LogError(e.what());
    return false;
  }
  return true;
}

bool ZipUtility::ZipFile(const std::string& filepath, const std::string& relPath, ZipOutputStream& zos,
                         ZipCallback* callback) {
  try {
    const fs::path p(filepath);
    ZipEntry entry;
    entry.Name = relPath.empty() ? p.filename().string() : relPath + "/" + p.filename().string();
    // Throws for a path that is missing or not a regular file, which ends in the catch below.
    entry.Size = fs::file_size(p);
    const time_t now = Now();
    // Entries carry the time of packing, not the file's own modification time.
    entry.DateTime = DateText(now);
    // A file the callback refuses is left out and counts as success, so the walk goes on.
    if (!Pre(callback, entry)) return true;
    zos.AddFile(filepath, entry, now);
    Post(callback, entry);
    return true;
  } catch (const std::exception& e) {
    LogError(e.what());
    return false;
  }
}

// ---------------------------------------------------------------- unzipping

void ZipUtility::UnzipFile(const std::string& filepath, const std::string& outputPath, const std::string& password,
                           UnzipCallback* callback) {
  if (filepath.empty() || outputPath.empty()) {
    if (callback) callback->OnFinished(false);
    return;
  }
  // The stream closes at the end of this statement, after OnFinished has been called.
  if (auto in = OpenArchiveFile(filepath, callback)) UnpackTo(*in, outputPath, password, callback);
}

void ZipUtility::UnzipBytes(std::string_view fileData, const std::string& outputPath, const std::string& password,
                            UnzipCallback* callback) {
  if (fileData.empty() || outputPath.empty()) {
    if (callback) callback->OnFinished(false);
    return;
  }
  // A view is enough because unpacking ends before this function returns.
  ViewStream in(fileData);
  UnpackTo(in, outputPath, password, callback);
}

void ZipUtility::UnzipStreamToPath(Stream* input, const std::string& outputPath, const std::string& password,
                                   UnzipCallback* callback) {
  if (!input || outputPath.empty()) {
    if (callback) callback->OnFinished(false);
    return;
  }
  // The stream remains the caller's: it is neither closed nor put back to its old position.
  UnpackTo(*input, outputPath, password, callback);
}

void ZipUtility::UnzipFileToMemory(const std::string& filepath, const std::string& password, UnzipCallback* callback) {
  if (filepath.empty()) {
    if (callback) callback->OnFinished(false);
    return;
  }
  // The null root selects unpacking into memory, where content arrives through OnPostUnzipData.
  if (auto in = OpenArchiveFile(filepath, callback)) Unpack(*in, nullptr, password, callback);
}

void ZipUtility::UnzipBytesToMemory(std::string_view fileData, const std::string& password, UnzipCallback* callback) {
  if (fileData.empty()) {
    if (callback) callback->OnFinished(false);
    return;
  }
  ViewStream in(fileData);
  Unpack(in, nullptr, password, callback);
}

void ZipUtility::UnzipStreamToMemory(Stream* input, const std::string& password, UnzipCallback* callback) {
  // Unlike the byte form, only a missing stream is caught here; an empty one fails later, when the
  // archive is opened.
  if (!input) {
    if (callback) callback->OnFinished(false);
    return;
  }
  Unpack(*input, nullptr, password, callback);
}

bool ZipUtility::checkExcludeFileExt(const std::string& name) {
  std::string lower = name;
  // The character is taken as unsigned because tolower is undefined for negative values, which
  // bytes above 127 would otherwise give.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::any_of(IgnoresExt.begin(), IgnoresExt.end(), [&](const std::string& ext) {
    // The length test comes first, as the subtraction would wrap for a name shorter than the
    // ending. Example: "Foo.META" becomes "foo.meta" and matches ".meta", while "a.metadata" does
    // not.
    return lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0;
  });
}
