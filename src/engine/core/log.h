#pragma once
// The engine log. Every message goes to stderr at once (any thread) and to the subscribers of the
// log-message notification on the main thread: directly when logged there, at the next frame
// (DeliverPending, called by the loop) when logged elsewhere. A message logged by a subscriber
// while it handles one is queued and delivered after it, never by recursion, and never to that
// subscriber itself; one logged while handling such a message goes to stderr only. So no
// subscriber can feed itself or another one, and every delivery ends.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace engine {

namespace detail {
// The thread marked as main; empty until the loop (or a test) marks one. Read on hot paths.
inline std::atomic<std::thread::id> gMainThread{};
}  // namespace detail

// Values follow the engine's own ordering of log types.
enum class LogType : int { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

[[nodiscard]] std::string_view LogTypeName(LogType type) noexcept;

// `text` with NUL and the other control characters written as escapes ("\0", "\n", "\r", "\t",
// "\x1b"...), for log lines that quote outside input (file names, record names, URLs): such a
// line never carries raw control bytes and never ends early at a NUL.
[[nodiscard]] std::string Printable(std::string_view text);

class Log {
 public:
  // condition (the message text), stack trace text, type
  using Handler = std::function<void(const std::string& condition, const std::string& stackTrace, LogType type)>;
  using StackTraceProvider = std::function<std::string()>;

  // Detail for whoever asks for it (search paths, bindings not yet present): subscribers get it
  // as a Log line; stderr shows it only after SetStderrDebug(true).
  static void Debug(std::string_view text);
  static void Info(std::string_view text);
  static void Warning(std::string_view text);
  static void Error(std::string_view text);
  static void Assert(std::string_view text);
  static void Exception(const std::exception& e);
  static void Exception(std::string_view text);
  static void Write(LogType type, std::string_view text);
  static void Write(LogType type, std::string_view text, std::string stackTrace);

  // Subscribe to the log-message notification; the id unsubscribes.
  static uint64_t Subscribe(Handler handler);
  static void Unsubscribe(uint64_t id);

  // Marks the calling thread as the main thread (the engine loop does this at start-up).
  static void SetMainThread();
  // True on the main thread, and on every thread while none is marked.
  [[nodiscard]] static bool IsMainThread() noexcept {
    auto id = detail::gMainThread.load(std::memory_order_relaxed);
    return id == std::thread::id{} || id == std::this_thread::get_id();
  }

  // Main thread: delivers the messages queued by other threads. Called once per frame.
  static void DeliverPending();
  // Delivers what is queued (when on the main thread) and flushes stderr.
  static void Flush();

  // Supplies the stack-trace text of a message (the script layer adds the script traceback).
  static void SetStackTraceProvider(StackTraceProvider provider);

  // Stderr output can be silenced (benchmarks) without affecting subscribers.
  static void SetStderrEnabled(bool enabled);
  // Messages below this type's severity are not written to stderr (Log < Warning < Error).
  static void SetStderrMinimum(LogType minimum);
  // Whether Debug lines reach stderr (off by default).
  static void SetStderrDebug(bool shown);

 private:
  // Writes to stderr when `console`, then hands the line to the subscribers.
  static void Emit(LogType type, std::string_view text, std::string stackTrace, bool console);
};

}  // namespace engine
