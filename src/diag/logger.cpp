#include "diag/logger.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/scene/application.h"

namespace Vesperin {

int32_t Logger::LimitSize = 52428800;
int64_t Logger::QueueLimit = int64_t{8} << 20;

namespace {

namespace fs = std::filesystem;

// The shared instance lives for the process: never destroyed during static destruction (the log
// it is subscribed to may be gone by then); the exit hook flushes it instead.
std::shared_ptr<Logger>& Shared() {
  static auto* instance = new std::shared_ptr<Logger>();
  return *instance;
}

}  // namespace

// Messages queued by the main thread and written by one thread. `queued` and `written` count
// messages, so Flush can wait for everything queued before it.
struct Logger::Writer {
  explicit Writer(std::string filePath) : path(std::move(filePath)) {
    // The file starts empty at every start of the logger.
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) std::fclose(f);
    thread = std::thread([this] { Run(); });
  }
  ~Writer() {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    wake.notify_one();
    thread.join();
    Close();
  }

  void Push(const std::string& condition, const std::string& stackTrace) {
    const size_t n = condition.size() + stackTrace.size() + 2;
    std::unique_lock lock(mutex);
    if (static_cast<int64_t>(pending.size() + n) > QueueLimit) {
      ++dropped;
      ++droppedTotal;
      return;
    }
    pending.append(condition).push_back('\n');
    pending.append(stackTrace).push_back('\n');
    ends.push_back(pending.size());
    ++queued;
    const bool idle = waiting;
    lock.unlock();
    if (idle) wake.notify_one();
  }

  void Flush() {
    std::unique_lock lock(mutex);
    const uint64_t target = queued;
    if (waiting) wake.notify_one();
    done.wait(lock, [&] { return written >= target; });
  }

  void Run() {
    std::string batch;
    std::vector<size_t> batchEnds;
    std::unique_lock lock(mutex);
    for (;;) {
      waiting = true;
      // Drops alone do not wake the writer: their count goes out with the next message, so it is
      // one line however the messages and the writer interleave.
      wake.wait(lock, [&] { return stop || !pending.empty(); });
      waiting = false;
      if (pending.empty() && !dropped && stop) return;
      batch.swap(pending);
      batchEnds.swap(ends);
      const uint64_t lost = dropped;
      const uint64_t upTo = queued;
      dropped = 0;
      lock.unlock();
      if (lost) {
        const std::string line = "[Logger] " + std::to_string(lost) + " messages dropped: the log queue was full\n\n";
        Write(line.data(), line.size());
      }
      WriteBatch(batch, batchEnds);
      batch.clear();
      batchEnds.clear();
      if (file && std::fflush(file) != 0) Failed("write");
      lock.lock();
      written = upTo;
      done.notify_all();
    }
  }

  // Writes the batch in as few calls as the rotation points allow.
  void WriteBatch(const std::string& text, const std::vector<size_t>& messageEnds) {
    size_t from = 0;
    for (size_t end : messageEnds) {
      // The message that takes the file to the limit is the last one before the rotation.
      if (size + static_cast<int64_t>(end - from) >= LimitSize) {
        Write(text.data() + from, end - from);
        from = end;
      }
    }
    if (from < text.size()) Write(text.data() + from, text.size() - from);
  }

  // Appends whole messages and rotates once the file has reached the limit.
  void Write(const char* data, size_t n) {
    if (!file && !Open("ab")) return;
    if (std::fwrite(data, 1, n, file) != n) {
      Failed("write");
      Close();  // reopened at the next message
      return;
    }
    size += static_cast<int64_t>(n);
    if (size >= LimitSize) Rotate();
  }

  bool Open(const char* mode) {
    file = std::fopen(path.c_str(), mode);
    if (!file) {
      Failed("open");
      return false;
    }
    std::setvbuf(file, nullptr, _IOFBF, 64 * 1024);
    std::fseek(file, 0, SEEK_END);
    size = std::ftell(file);
    return true;
  }

  void Rotate() {
    Close();
    std::error_code ec;
    fs::rename(path, path + ".1", ec);
    if (ec) {
      errno = ec.value();
      Failed("rotate");
      return;  // the next message appends again and retries
    }
    Open("wb");
  }

  void Close() {
    if (file) std::fclose(file);
    file = nullptr;
  }

  // Once per kind of failure: a logger that logged its own failures would write about them forever.
  void Failed(const char* what) {
    if (reported) return;
    reported = true;
    std::fprintf(stderr, "[Logger] cannot %s %s: %s (retried at the next message)\n", what, path.c_str(),
                 std::strerror(errno));
  }

  const std::string path;
  std::mutex mutex;
  std::condition_variable wake, done;
  std::string pending;       // messages back to back
  std::vector<size_t> ends;  // where each message in `pending` ends
  uint64_t dropped = 0, droppedTotal = 0, queued = 0, written = 0;
  bool stop = false, waiting = false;
  // Writer thread only.
  std::FILE* file = nullptr;
  int64_t size = 0;
  bool reported = false;
  std::thread thread;
};

std::shared_ptr<Logger> Logger::Instance() {
  auto& shared = Shared();
  if (!shared) shared = std::make_shared<Logger>();
  return shared;
}

std::string Logger::FullPath() { return (fs::path(engine::Application::TemporaryCachePath()) / LogFilename).string(); }

Logger::Logger() = default;

Logger::~Logger() { Stop(); }

void Logger::InitLogger() {
  const fs::path dir = fs::path(FullPath()).parent_path();
  std::error_code ec;
  if (dir.empty() || !fs::is_directory(dir, ec)) {
    engine::Log::Error("logger init fail");
    return;
  }
  if (writer_) return;
  writer_ = std::make_unique<Writer>(FullPath());
  logSubscription_ = engine::Log::Subscribe([this](const std::string& condition, const std::string& stackTrace,
                                                   engine::LogType type) { logCallBack(condition, stackTrace, type); });
  quitSubscription_ = engine::Application::SubscribeQuit([this] { Flush(); });
  static const bool exitHook = [] {
    std::atexit([] {
      if (auto& shared = Shared()) shared->Stop();
    });
    return true;
  }();
  (void)exitHook;
}

void Logger::logCallBack(const std::string& condition, const std::string& stackTrace, engine::LogType) {
  if (writer_) writer_->Push(condition, stackTrace);
}

void Logger::Flush() {
  if (writer_) writer_->Flush();
}

uint64_t Logger::Dropped() const {
  if (!writer_) return 0;
  std::lock_guard lock(writer_->mutex);
  return writer_->droppedTotal;
}

void Logger::Stop() {
  if (!writer_) return;
  engine::Log::Unsubscribe(logSubscription_);
  engine::Application::Unsubscribe(quitSubscription_);
  writer_.reset();  // writes everything queued, then ends the thread
}

void Logger::Release() {
  Stop();
  auto& shared = Shared();
  if (shared.get() == this) {
    auto self = std::move(shared);  // may be the last owner: nothing of this object is used after
  }
}

}  // namespace Vesperin
