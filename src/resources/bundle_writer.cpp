/*
 * Checks a list of entries and packs it into a ZIP archive held in memory. WriteBundle first
 * passes the names through IsSafeEntryName and a duplicate check, then adds the entries to an
 * archive that sits on a memory buffer, closes it to do the compression, and reads the buffer back
 * as the result. ZipBuffer owns the library's handles, so a Fail along the way releases them as
 * the exception leaves.
 */
#include "resources/bundle_writer.h"

#include <zip.h>

#include <set>

namespace Vesperin {

bool IsSafeEntryName(std::string_view name) noexcept {
  if (name.empty() || name.front() == '/') return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // a drive letter
  size_t start = 0;
  // The `<=` lets a trailing slash produce one last empty step: for "a/", `start` reaches 2, the
  // size, and the name is refused.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view step = name.substr(start, end - start);
    if (step.empty() || step == "." || step == "..") return false;
    start = end + 1;
  }
  // Unsigned, so bytes of 0x80 and up, as in UTF-8 names, are not taken for values below 0x20.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '\\') return false;
  }
  return true;
}

namespace {

// Owns the in-memory archive source and the open archive until the bytes are out.
struct ZipBuffer {
  zip_error_t error{};
  zip_source_t* source = nullptr;
  zip_t* zip = nullptr;

  ZipBuffer() { zip_error_init(&error); }
  ~ZipBuffer() {
    // zip_discard drops the archive without writing and releases its reference to the source; ours
    // is freed separately.
    if (zip) zip_discard(zip);
    if (source) zip_source_free(source);
    zip_error_fini(&error);
  }
  [[noreturn]] void Fail(const std::string& what, zip_error_t* err) const {
    throw BundleWriteError(what + ": " + (err ? zip_error_strerror(err) : "unknown error"));
  }
};

void OnProgress(zip_t*, double share, void* ud) { (*static_cast<const std::function<void(double)>*>(ud))(share); }

}  // namespace

engine::Bytes WriteBundle(const std::vector<BundleEntry>& entries, const std::function<void(double)>& progress) {
  std::set<std::string_view> seen;
  for (const auto& e : entries) {
    if (!IsSafeEntryName(e.name)) throw BundleWriteError("refused entry name \"" + e.name + "\"");
    if (!seen.insert(e.name).second) throw BundleWriteError("repeated entry name \"" + e.name + "\"");
  }

  if (entries.empty()) {
    // The archive library writes nothing for an empty archive; a bare end record is a valid one.
    engine::Bytes end(22, 0);
    end[0] = 0x50, end[1] = 0x4b, end[2] = 0x05, end[3] = 0x06;
    return end;
  }

  ZipBuffer b;
  b.source = zip_source_buffer_create(nullptr, 0, 0, &b.error);
  if (!b.source) b.Fail("archive buffer", &b.error);
  b.zip = zip_open_from_source(b.source, ZIP_CREATE | ZIP_TRUNCATE, &b.error);
  if (!b.zip) b.Fail("archive open", &b.error);
  zip_source_keep(b.source);  // the archive takes a reference; ours stays for reading back

  for (const auto& e : entries) {
    // The data lives in `entries` until zip_close has compressed it.
    zip_source_t* data =
        zip_source_buffer(b.zip, e.data.empty() ? static_cast<const void*>("") : e.data.data(), e.data.size(), 0);
    if (!data) b.Fail("entry " + e.name, zip_get_error(b.zip));
    const zip_int64_t index = zip_file_add(b.zip, e.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // The archive owns `data` only once the add succeeds.
      zip_source_free(data);
      b.Fail("entry " + e.name, zip_get_error(b.zip));
    }
    const zip_int32_t method = e.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    if (zip_set_file_compression(b.zip, static_cast<zip_uint64_t>(index), method, e.store ? 0 : 9) < 0) {
      b.Fail("entry " + e.name, zip_get_error(b.zip));
    }
  }
  // The callback runs inside zip_close, so the pointer to `progress` stays valid for as long as it
  // is used.
  if (progress)
    zip_register_progress_callback_with_state(b.zip, 0.01, &OnProgress, nullptr,
                                              const_cast<std::function<void(double)>*>(&progress));
  if (zip_close(b.zip) < 0) b.Fail("archive write", zip_get_error(b.zip));
  // A successful zip_close has freed the archive; the null keeps the destructor from discarding it
  // again. After a failure it is still open and the destructor does so.
  b.zip = nullptr;

  if (zip_source_open(b.source) < 0) b.Fail("archive read", zip_source_error(b.source));
  zip_source_seek(b.source, 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(b.source);
  zip_source_seek(b.source, 0, SEEK_SET);
  engine::Bytes out(size > 0 ? static_cast<size_t>(size) : 0);
  if (!out.empty() && zip_source_read(b.source, out.data(), out.size()) != static_cast<zip_int64_t>(out.size())) {
    zip_source_close(b.source);
    b.Fail("archive read", zip_source_error(b.source));
  }
  zip_source_close(b.source);
  return out;
}

}  // namespace Vesperin
