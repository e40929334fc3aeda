/*
 * Downloads a body into a file, with a metadata record beside the cache entry that allows a later
 * request to be answered by a 304. Init matches the stored record against the file, and Prefetch
 * offers its ETag. OnNetworkHead chooses between discarding and writing, OnNetworkData writes and
 * counts, and OnNetworkEnd verifies and commits. OnMainComplete then saves the record and replaces
 * mCacheObject. A network-side failure travels to it in networkError_.
 */
#include "http/iwebcache/download_handler.h"

#include <filesystem>

#include "engine/core/log.h"
#include "engine/http/response_head.h"

namespace iWebCache {

namespace fs = std::filesystem;

namespace {

void RemoveQuietly(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) engine::Log::Warning("iWebCache cannot remove " + path + ": " + ec.message());
}

}  // namespace

DownloadHandler::DownloadHandler(const std::shared_ptr<engine::HttpRequest>& request, Option opt)
    : mRequest(request), mOption(std::move(opt)), method_(request ? request->GetMethod() : "GET") {
  Init();
}

DownloadHandler::~DownloadHandler() = default;

void DownloadHandler::Init() {
  const std::string entry = Object::GetCachePath(mOption.Url);
  const std::string defaultData = entry + ".dat";
  metaPath_ = entry + ".meta";
  // A file the caller chose is theirs: a record that no longer fits it is dropped, the file kept.
  const auto drop = [&](const std::string& data) {
    RemoveQuietly(metaPath_);
    if (data == defaultData) RemoveQuietly(data);
    // Must come last: data can be a reference to mMeta.SavePath itself, which the lines above
    // still read.
    mMeta.Reset();
  };
  if (auto stored = MetaInfo::Load(metaPath_)) {
    mMeta = *stored;
    std::error_code ec;
    if (!mMeta.SavePath.empty() && fs::is_regular_file(mMeta.SavePath, ec)) {
      if (mMeta.IsExpired()) drop(mMeta.SavePath);
      // SavePath is tested again because the expiry drop may just have reset the record. A file of
      // 900 bytes under a record of 1000 is dropped, so a damaged body is not confirmed by a 304.
      if (!mMeta.SavePath.empty() && static_cast<int64_t>(fs::file_size(mMeta.SavePath, ec)) != mMeta.ContentLength) {
        drop(mMeta.SavePath);
      }
    } else {
      mMeta.Reset();
    }
  }
  target_ = mOption.SavePath.empty() ? defaultData : mOption.SavePath;
  // The record describes a file at another place than this download's target, so its ETag says
  // nothing about the target.
  if (!mMeta.SavePath.empty() && mMeta.SavePath != target_) drop(mMeta.SavePath);
  mMeta.SavePath = target_;
  mCacheObject = std::make_shared<Object>(target_, mMeta);
}

void DownloadHandler::Prefetch() {
  auto request = mRequest.lock();
  if (!request) return;
  if (mOption.Headers) {
    for (const auto& [name, value] : *mOption.Headers) request->SetRequestHeader(name, value);
  }
  // Without a stored tag the request goes out unconditionally and the server sends the full body.
  if (!mMeta.ETag.empty()) request->SetRequestHeader("If-None-Match", mMeta.ETag);
}

std::optional<engine::Bytes> DownloadHandler::GetData() {
  // Gives empty bytes, not null, when there is no object or its file cannot be read.
  return mCacheObject ? mCacheObject->GetData() : engine::Bytes{};
}

float DownloadHandler::downloadProgress() const noexcept {
  const int64_t total = length();
  return total == 0 ? 0.0f : static_cast<float>(static_cast<double>(downloadedBytes()) / static_cast<double>(total));
}

void DownloadHandler::Release() {
  if (mCacheObject) mCacheObject->Release();
}

bool DownloadHandler::OnNetworkHead(long status, const engine::ResponseHead& head, int64_t contentLength,
                                    std::string& error) {
  status_ = status;
  headLines_ = std::string(head.Lines());
  // These answers carry no body for the file. They are accepted and their bytes ignored, so the
  // existing file stays as it is.
  if (status >= 400 || status == 304 || method_ != "GET") {
    discard_ = true;
    return true;
  }
  // What is left below 400 is refused too; a 206, for example, holds only part of the body and
  // must not replace the whole file.
  if (status != 200) {
    error = "iWebCache refuses a " + std::to_string(status) + " answer";
    return false;
  }
  // length_ stays unset for an unknown length, which OnNetworkEnd and downloadProgress read as 0.
  if (contentLength > 0) length_ = contentLength;
  digest_.Expect(head.Headers());
  try {
    if (const fs::path dir = fs::path(target_).parent_path(); !dir.empty()) fs::create_directories(dir);
    writer_ = std::make_unique<engine::AtomicFileWriter>(target_);
  } catch (const std::exception& e) {
    networkError_ = e.what();
    error = networkError_;
    return false;
  }
  return true;
}

bool DownloadHandler::OnNetworkData(const uint8_t* data, size_t length, std::string& error) {
  if (discard_) return true;
  // A failed write has already reset the writer and kept its error text.
  if (!writer_) return false;
  try {
    writer_->Write(engine::ByteSpan(data, length));
  } catch (const std::exception& e) {
    networkError_ = e.what();
    error = networkError_;
    writer_.reset();
    return false;
  }
  // Updated only after the write succeeded, so digest and count describe the bytes handed to the
  // file.
  digest_.Update(data, length);
  downloaded_ += static_cast<int64_t>(length);
  return true;
}

void DownloadHandler::OnNetworkEnd(bool keep) {
  if (!writer_) return;
  const int64_t announced = length_.load();
  // An announced 1000 with 990 received is not committed; with no announced length, any size
  // passes.
  if (keep && (announced == 0 || announced == downloaded_.load())) {
    try {
      if (const std::string why = digest_.Finish(); !why.empty()) throw std::runtime_error(why);
      writer_->Finish();
      // The caller's check sees the finished temporary file. If it refuses, the throw skips both
      // the removal of the record and the commit, so the old pair survives.
      if (mOption.Check) {
        const std::string why = mOption.Check(writer_->TemporaryPath());
        if (!why.empty()) throw std::runtime_error("body refused: " + why);
      }
      // The old record goes first: it never describes the new body.
      std::error_code ec;
      fs::remove(metaPath_, ec);
      writer_->Commit();
      committed_ = true;
    } catch (const std::exception& e) {
      networkError_ = e.what();
    }
  }
  writer_.reset();
}

bool DownloadHandler::OnMainComplete(bool complete, std::string& error) {
  // The old object may still hold a stream on the file that the commit replaced.
  mCacheObject->Release();
  if (!networkError_.empty()) {
    writeFailed_ = true;
    error = networkError_;
    engine::Log::Error("iWebCache " + mOption.Url + ": " + networkError_);
    isComplete_ = true;
    return false;
  }
  const long status = status_.load();
  try {
    const auto headers = engine::ResponseHead::ParseHeaderLines(headLines_);
    if (status == 200 && committed_ && complete) {
      // If the headers give no usable record, none is saved, but the new body is still served
      // through the object below.
      if (mMeta.ParseHeaders(headers)) {
        mMeta.SavePath = target_;
        // What arrived is what the file holds, announced or not.
        mMeta.ContentLength = downloaded_.load();
        mMeta.Save(metaPath_);
      }
      mCacheObject = std::make_shared<Object>(target_, mMeta);
    } else if (status == 304 && complete) {
      std::error_code ec;
      // A 304 only refreshes the record, so it needs the file it confirms to be still there.
      if (fs::is_regular_file(target_, ec) && mMeta.MergeNotModified(headers)) {
        mMeta.SavePath = target_;
        mMeta.Save(metaPath_);
        mCacheObject = std::make_shared<Object>(target_, mMeta);
      }
    }
  } catch (const std::exception& e) {
    writeFailed_ = true;
    error = e.what();
    engine::Log::Error("iWebCache " + mOption.Url + ": " + e.what());
  }
  if (status == 200 || status == 304) isComplete_ = true;
  return !writeFailed_;
}

}  // namespace iWebCache
