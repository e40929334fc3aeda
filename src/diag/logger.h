#pragma once
// The file logger: every log message is appended to "app.log" in the temporary cache folder, as
// two lines (the message, then its stack trace or an empty line), and the file moves to
// "app.log.1" once it reaches LimitSize.
//
// The log callback runs on the main thread and only queues the text; one writer thread writes
// it, buffered, and rotates the file between messages, so a frame never waits on the disk. The
// queue holds at most QueueLimit bytes: beyond that a message is dropped and the writer notes
// the count as one line. Release, quit and process exit flush what is queued. A failed write or
// rotation is retried at the next message and reported once on stderr, never through the log
// (which would feed the logger its own failure).

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/log.h"

namespace Vesperin {

class Logger : public std::enable_shared_from_this<Logger> {
 public:
  static constexpr const char* LogFilename = "app.log";
  // Size at which app.log moves to app.log.1.
  static int32_t LimitSize;
  // Bytes of text waiting for the writer before messages are dropped.
  static int64_t QueueLimit;

  // The shared logger, made on first use.
  static std::shared_ptr<Logger> Instance();
  // The temporary cache folder joined with "app.log".
  static std::string FullPath();

  Logger();
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Empties app.log and starts writing every message to it; logs "logger init fail" when the
  // cache folder does not exist. A second call on a started logger changes nothing.
  void InitLogger();
  // Stops this logger (unsubscribed, everything queued on disk) and forgets the shared instance,
  // so the next Instance is a new logger.
  void Release();
  // The log-message callback: queues the two lines.
  void logCallBack(const std::string& condition, const std::string& stackTrace, engine::LogType type);
  // Waits until everything queued so far is written.
  void Flush();
  [[nodiscard]] bool IsStarted() const noexcept { return writer_ != nullptr; }
  // Messages dropped because the queue was full, since the start.
  [[nodiscard]] uint64_t Dropped() const;

 private:
  void Stop();

  struct Writer;
  std::unique_ptr<Writer> writer_;
  uint64_t logSubscription_ = 0;
  uint64_t quitSubscription_ = 0;
};

}  // namespace Vesperin
