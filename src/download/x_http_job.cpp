/*
 * Downloads one URL into a file as a routine that is stepped over many frames and can pick up an
 * earlier attempt. A HEAD request gives the length and tag; these are compared with the record
 * beside the part file to decide whether its bytes can be kept. A GET then fetches what is missing
 * through a RangeWriter into the part file, while progress is refreshed once per frame. Only a
 * part file of exactly the announced length is synced and renamed to the final path. Failures
 * after the start go through Fail and end the routine, leaving isDone false.
 */
#include "download/x_http_job.h"

#include <filesystem>
#include <optional>

#include "download/range_headers.h"
#include "download/range_writer.h"
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "http/web_request_caching_extensions.h"

namespace Vesperin {

namespace fs = std::filesystem;
using engine::HttpRequest;
using engine::RequestResult;

namespace {

// The record of a part file: "<length>\n<tag>\n". Anything else reads as no record.
struct PartRecord {
  // Length of the whole body, not of the bytes in the part file so far.
  uint64_t length = 0;
  std::string etag;
};

// Example: the text 1000, newline, "abc" with its quotes, newline is 11 characters with the first
// newline at 4, so the tag is the 11 - 4 - 2 = 5 characters from position 5. A missing final
// newline means the record was cut short and is not used. Read errors count as no record, which
// costs a fresh start but not the download.
std::optional<PartRecord> ReadRecord(const std::string& path) {
  try {
    const auto bytes = engine::ReadFileIfExists(path, 4096);
    if (!bytes) return std::nullopt;
    const std::string text(bytes->begin(), bytes->end());
    const size_t nl = text.find('\n');
    if (nl == std::string::npos || text.empty() || text.back() != '\n') return std::nullopt;
    const auto length = ParseDecimalU64(std::string_view(text).substr(0, nl));
    if (!length) return std::nullopt;
    return PartRecord{*length, text.substr(nl + 1, text.size() - nl - 2)};
  } catch (const std::exception& e) {
    engine::Log::Warning(std::string("xHTTPJob part record unreadable: ") + e.what());
    return std::nullopt;
  }
}

}  // namespace

xHTTPJob::xHTTPJob(std::string u, std::string s) : url(std::move(u)), savePath(std::move(s)) {}

// shared_from_this needs the job to be owned by a shared_ptr already; a job on the stack makes
// this throw.
engine::Routine xHTTPJob::Begin() { return Run(shared_from_this()); }

// Only reports: it neither ends the routine nor touches isDone, so each caller has to follow it
// with co_return.
void xHTTPJob::Fail(const std::string& error) {
  engine::Log::Info("xHTTPJob " + error + ": " + engine::Printable(url));
  if (OnErr) OnErr(error);
}

// `self` lives in the routine's frame: it keeps the job alive while the routine runs.
engine::Routine xHTTPJob::Run([[maybe_unused]] std::shared_ptr<xHTTPJob> self) {
  // Clears the stop of an earlier run, so the same job can be begun again.
  isStop = false;
  auto head = std::make_shared<HttpRequest>(url, "HEAD");
  WebRequestCachingExtensions::SkipSSLVerify(head);
  head->SetStallTimeout(stallTimeout);
  co_await engine::WaitOperation(head->Send());
  if (head->GetResult() == RequestResult::ConnectionError) {
    Fail(head->GetError());
    co_return;
  }
  if (head->ResponseCode() >= 400 || head->ResponseCode() < 200) {
    Fail("status " + std::to_string(head->ResponseCode()));
    co_return;
  }
  const auto lengthText = head->GetResponseHeader("Content-Length");
  const auto announced = lengthText ? ParseDecimalU64(*lengthText) : std::nullopt;
  // length is signed, so an announced size above INT64_MAX is refused here and the cast below
  // cannot overflow.
  if (!announced || *announced > static_cast<uint64_t>(INT64_MAX)) {
    Fail("no usable Content-Length");
    co_return;
  }
  length = static_cast<int64_t>(*announced);
  const uint64_t total = *announced;
  const std::string etag = head->GetResponseHeader("Etag").value_or("");

  std::shared_ptr<OffsetFile> part;
  uint64_t have = 0;
  try {
    const fs::path dir = fs::path(savePath).parent_path();
    if (!dir.empty()) fs::create_directories(dir);
    std::error_code ec;
    // A file of the announced size counts as the finished download and no GET is sent; only the
    // size is compared. If file_size fails it returns the largest value, which cannot equal total
    // after the check above.
    if (fs::is_regular_file(savePath, ec) && fs::file_size(savePath, ec) == total) {
      progress = 1.0f;
      isDone = true;
      co_return;
    }
    part = std::make_shared<OffsetFile>(PartPath());
    const auto record = ReadRecord(RecordPath());
    // Resume only under the same strong tag and length; else the part starts over.
    if (record && IsStrongEtag(etag) && record->etag == etag && record->length == total && part->Size() <= total) {
      have = part->Size();
    } else {
      std::string error;
      // The part file is emptied before the new record is written. In the other order, an
      // interruption between the two steps would leave old bytes under a record that vouches for
      // them.
      if (!part->Truncate(0, error)) throw engine::FileError(error, 0);
      const std::string text = std::to_string(total) + "\n" + etag + "\n";
      engine::WriteFileAtomically(RecordPath(),
                                  engine::ByteSpan(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
  } catch (const std::exception& e) {
    Fail(e.what());
    co_return;
  }

  std::shared_ptr<RangeWriter> writer;
  std::shared_ptr<HttpRequest> get;
  // A part file that is already complete, or a body of 0 bytes, needs no GET and goes straight to
  // the rename.
  if (have < total) {
    get = std::make_shared<HttpRequest>(url, "GET");
    WebRequestCachingExtensions::SkipSSLVerify(get);
    get->SetStallTimeout(stallTimeout);
    get->SetRequestHeader("Range", "bytes=" + std::to_string(have) + "-" + std::to_string(total));
    // If the tag no longer matches, the server answers with the whole body instead of the range,
    // and the bytes kept so far must not be counted.
    if (have > 0) get->SetRequestHeader("If-Range", etag);
    writer = std::make_shared<RangeWriter>(part, have, RangeAsk{true, have, std::nullopt, total, true});
    get->SetDownloadHandler(writer);
    auto op = get->Send();
    while (!get->IsDone() && !isStop) {
      // Example: with 600 of 1000 bytes kept and 200 written, progress is 0.8; if the writer
      // started over, the same 200 bytes give 0.2.
      const uint64_t n = (writer->Restarted() ? 0 : have) + writer->Written();
      progress = total == 0 ? 1.0f : static_cast<float>(static_cast<double>(n) / static_cast<double>(total));
      co_await engine::WaitFrame();
    }
    if (!get->IsDone()) {
      get->Abort();
      co_return;  // stopped: the part file keeps what arrived
    }
    // have becomes the true size of the part file: the kept bytes count only if the writer
    // continued after them.
    if (writer->Restarted()) have = 0;
    have += writer->Written();
    if (get->GetResult() != RequestResult::Success || get->ResponseCode() >= 400) {
      Fail(get->GetError().empty() ? "status " + std::to_string(get->ResponseCode()) : get->GetError());
      co_return;
    }
  }
  // Catches a body that ended early although the request itself reported success. The part file
  // stays for the next run.
  if (have != total) {
    Fail("body of " + std::to_string(have) + " bytes, " + std::to_string(total) + " announced");
    co_return;
  }
  try {
    std::string error;
    // Synced before the rename, so the final name does not appear for bytes that have not reached
    // the disk.
    if (!part->Sync(error)) throw engine::FileError(error, 0);
    part.reset();
    fs::rename(PartPath(), savePath);
    std::error_code ec;
    // The record goes last and its removal may fail without failing the job, since the finished
    // file is already in place.
    fs::remove(RecordPath(), ec);
  } catch (const std::exception& e) {
    Fail(e.what());
    co_return;
  }
  progress = 1.0f;
  isDone = true;
}

}  // namespace Vesperin
