#include "engine/core/log.h"

#include <execinfo.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/clock.h"

namespace engine {

namespace {

// Who hears a line depends on where it was logged. A line logged outside any handler (depth 0)
// goes to every handler. A line a handler logs while it handles one of depth 0 is of depth 1: it
// goes to every handler but the one that logged it. A line logged while a depth-1 line is being
// handled goes to the console only. So no handler can feed itself or another one, and each
// delivery ends within the frame. Handlers run on the main thread only, so the delivery under way
// is a thread-local: a line from another thread is always of depth 0.
struct Pending {
  LogType type;
  std::string text;
  std::string stack;
  int depth = 0;
  uint64_t from = 0;  // the handler that logged it; 0 for none
};

struct Delivery {
  uint64_t handler = 0;  // the handler running now; 0 when none
  int depth = 0;         // the depth of the line it is handling
};
thread_local Delivery tDelivery;

struct Subscriber {
  uint64_t id;
  Log::Handler handler;
};

struct LogState {
  std::mutex writeMutex;  // serialises stderr lines
  std::mutex queueMutex;  // guards `queue`
  std::deque<Pending> queue;
  std::atomic<bool> queued{false};  // `queue` may hold messages: lets an empty frame skip the lock
  std::mutex subMutex;              // guards `subscribers` (changed only on the main thread, read while delivering)
  std::vector<Subscriber> subscribers;
  uint64_t nextId = 1;
  std::atomic<bool> delivering{false};
  std::atomic<bool> stderrEnabled{true};
  std::atomic<int> stderrMinimum{static_cast<int>(LogType::Log)};
  std::atomic<bool> stderrDebug{false};
  std::mutex providerMutex;
  Log::StackTraceProvider provider;
};

LogState& State() {
  static LogState* state = [] {
    auto* s = new LogState();  // never freed: threads may log during static destruction
    std::atexit([] { std::fflush(stderr); });
    return s;
  }();
  return *state;
}

int Severity(LogType t) {
  switch (t) {
    case LogType::Log: return 0;
    case LogType::Warning: return 1;
    default: return 2;
  }
}

char Letter(LogType t) {
  switch (t) {
    case LogType::Error: return 'E';
    case LogType::Assert: return 'A';
    case LogType::Warning: return 'W';
    case LogType::Log: return 'I';
    case LogType::Exception: return 'X';
  }
  return '?';
}

std::string NativeBacktrace() {
  void* frames[32];
  int n = backtrace(frames, 32);
  char** names = backtrace_symbols(frames, n);
  std::string out;
  if (!names) return out;
  for (int i = 3; i < n; ++i) {  // skip the log's own frames
    out += names[i];
    out += '\n';
  }
  std::free(names);
  return out;
}

// `letter` marks the line on the console: the type's own, or 'D' for detail (Log::Debug).
void WriteStderr(LogState& s, LogType type, std::string_view text, const std::string& stack, char letter = 0) {
  if (!s.stderrEnabled.load(std::memory_order_relaxed)) return;
  if (Severity(type) < Severity(static_cast<LogType>(s.stderrMinimum.load(std::memory_order_relaxed)))) return;
  std::tm tm = Clock::Current().LocalTime();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d %c ", tm.tm_hour, tm.tm_min, tm.tm_sec,
                letter ? letter : Letter(type));
  std::string line;
  line.reserve(text.size() + stack.size() + 16);
  line += stamp;
  line += text;  // the text stays intact on its line so tools can grep for it
  line += '\n';
  // Stack texts go to the subscribers; on stderr only on request, to keep the log readable.
  static const bool printStacks = [] {
    const char* v = std::getenv("VESPERIN_LOG_STACKS");
    return v && *v && *v != '0';
  }();
  if (printStacks && type != LogType::Log && type != LogType::Warning && !stack.empty()) {
    size_t start = 0;
    while (start < stack.size()) {
      size_t end = stack.find('\n', start);
      if (end == std::string::npos) end = stack.size();
      if (end > start) {
        line += "    ";
        line.append(stack, start, end - start);
        line += '\n';
      }
      start = end + 1;
    }
  }
  std::lock_guard lock(s.writeMutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Main thread only. Delivers the queue in order; re-entrant calls just leave their message queued.
void Drain(LogState& s) {
  if (!s.queued.load(std::memory_order_acquire)) return;
  bool expected = false;
  if (!s.delivering.compare_exchange_strong(expected, true)) return;
  for (;;) {
    Pending p;
    {
      std::lock_guard lock(s.queueMutex);
      if (s.queue.empty()) {
        s.queued.store(false, std::memory_order_release);
        break;
      }
      p = std::move(s.queue.front());
      s.queue.pop_front();
    }
    std::vector<Subscriber> subs;
    {
      std::lock_guard lock(s.subMutex);
      subs = s.subscribers;
    }
    for (auto& sub : subs) {
      if (sub.id == p.from) continue;
      {
        // An unsubscribe made by an earlier handler of this message takes effect at once.
        std::lock_guard lock(s.subMutex);
        bool still = false;
        for (auto& cur : s.subscribers) still |= cur.id == sub.id;
        if (!still) continue;
      }
      const Delivery outer = tDelivery;
      tDelivery = {sub.id, p.depth};
      try {
        sub.handler(p.text, p.stack, p.type);
      } catch (const std::exception& e) {
        WriteStderr(s, LogType::Error, std::string("log handler failed: ") + e.what(), {});
      } catch (...) {
        WriteStderr(s, LogType::Error, "log handler failed", {});
      }
      tDelivery = outer;
    }
  }
  s.delivering.store(false);
}

}  // namespace

std::string_view LogTypeName(LogType type) noexcept {
  switch (type) {
    case LogType::Error: return "Error";
    case LogType::Assert: return "Assert";
    case LogType::Warning: return "Warning";
    case LogType::Log: return "Log";
    case LogType::Exception: return "Exception";
  }
  return "Log";
}

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7f) {
      out += c;
      continue;
    }
    switch (c) {
      case '\0': out += "\\0"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\x";
        out += kHex[u >> 4];
        out += kHex[u & 15];
      }
    }
  }
  return out;
}

void Log::Info(std::string_view text) { Write(LogType::Log, text); }
void Log::Warning(std::string_view text) { Write(LogType::Warning, text); }
void Log::Error(std::string_view text) { Write(LogType::Error, text); }
void Log::Assert(std::string_view text) { Write(LogType::Assert, text); }
void Log::Exception(const std::exception& e) { Write(LogType::Exception, e.what()); }
void Log::Exception(std::string_view text) { Write(LogType::Exception, text); }

void Log::Write(LogType type, std::string_view text) {
  LogState& s = State();
  std::string stack;
  {
    std::lock_guard lock(s.providerMutex);
    if (s.provider) stack = s.provider();
  }
  if (stack.empty() && type != LogType::Log && type != LogType::Warning) stack = NativeBacktrace();
  Write(type, text, std::move(stack));
}

void Log::Debug(std::string_view text) {
  LogState& s = State();
  // The handlers hear it as a Log line; the console, when it shows detail, marks it 'D'.
  if (s.stderrDebug.load(std::memory_order_relaxed)) WriteStderr(s, LogType::Log, text, {}, 'D');
  Emit(LogType::Log, text, {}, false);
}

void Log::Write(LogType type, std::string_view text, std::string stackTrace) {
  Emit(type, text, std::move(stackTrace), true);
}

void Log::Emit(LogType type, std::string_view text, std::string stackTrace, bool console) {
  LogState& s = State();
  if (console) WriteStderr(s, type, text, stackTrace);
  const Delivery within = tDelivery;
  if (within.handler != 0 && within.depth >= 1) return;  // console only
  {
    std::lock_guard lock(s.queueMutex);
    s.queue.push_back(Pending{type, std::string(text), std::move(stackTrace), within.handler ? 1 : 0, within.handler});
    s.queued.store(true, std::memory_order_release);
  }
  if (IsMainThread()) Drain(s);
}

uint64_t Log::Subscribe(Handler handler) {
  LogState& s = State();
  std::lock_guard lock(s.subMutex);
  uint64_t id = s.nextId++;
  s.subscribers.push_back(Subscriber{id, std::move(handler)});
  return id;
}

void Log::Unsubscribe(uint64_t id) {
  LogState& s = State();
  std::lock_guard lock(s.subMutex);
  std::erase_if(s.subscribers, [id](const Subscriber& sub) { return sub.id == id; });
}

void Log::SetMainThread() { detail::gMainThread.store(std::this_thread::get_id()); }

void Log::DeliverPending() {
  if (IsMainThread()) Drain(State());
}

void Log::Flush() {
  LogState& s = State();
  if (IsMainThread()) Drain(s);
  std::lock_guard lock(s.writeMutex);
  std::fflush(stderr);
}

void Log::SetStackTraceProvider(StackTraceProvider provider) {
  LogState& s = State();
  std::lock_guard lock(s.providerMutex);
  s.provider = std::move(provider);
}

void Log::SetStderrEnabled(bool enabled) { State().stderrEnabled.store(enabled); }
void Log::SetStderrMinimum(LogType minimum) { State().stderrMinimum.store(static_cast<int>(minimum)); }
void Log::SetStderrDebug(bool shown) { State().stderrDebug.store(shown); }

}  // namespace engine
