/*
 * Checks how log lines reach subscribed handlers. A line logged on the thread that called
 * SetMainThread is delivered during the call, while one from another thread waits until
 * DeliverPending. Subscriptions belong to the log and not to a test, so the tests that subscribe
 * remove their handlers before they end.
 */
#include "engine/core/log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using engine::Log;
using engine::LogType;

namespace {
// Records lines for as long as it lives. The handler holds this object's address, so the object
// must not be copied or moved while subscribed.
struct Captured {
  std::vector<std::pair<LogType, std::string>> messages;
  uint64_t id = 0;
  Captured() {
    id = Log::Subscribe(
        [this](const std::string& text, const std::string&, LogType t) { messages.emplace_back(t, text); });
  }
  ~Captured() { Log::Unsubscribe(id); }
};
}  // namespace

TEST(Log, DeliversOnMainThreadAndQueuesOtherThreads) {
  Log::SetMainThread();
  Captured c;
  Log::Info("one");
  Log::Warning("two");
  ASSERT_EQ(c.messages.size(), 2u);
  EXPECT_EQ(c.messages[1], std::make_pair(LogType::Warning, std::string("two")));

  // Joined first, so the line has certainly been logged and the unchanged count shows that it was
  // queued.
  std::thread([] { Log::Error("from worker"); }).join();
  EXPECT_EQ(c.messages.size(), 2u) << "a worker's message waits for the next frame";
  Log::DeliverPending();
  ASSERT_EQ(c.messages.size(), 3u);
  EXPECT_EQ(c.messages[2].second, "from worker");
}

// Lines logged by handlers: after the line being handled, never to the handler that logged it,
// and one level deep only, so handlers that log on every line cannot feed one another.
TEST(Log, LinesLoggedByHandlersReachTheOthersOnceAndThenTheConsoleOnly) {
  Log::SetMainThread();
  std::vector<std::string> heard;
  auto echo = [&](const std::string& name) {
    return Log::Subscribe([&heard, name](const std::string& text, const std::string&, LogType) {
      // The begin and end markers show that a nested line is not delivered in the middle of a
      // handler: "a end x" comes straight after "a begin x".
      heard.push_back(name + " begin " + text);
      Log::Info(name + "(" + text + ")");
      heard.push_back(name + " end " + text);
    });
  };
  const uint64_t a = echo("a");
  const uint64_t b = echo("b");
  Captured c;  // subscribed last: hears every line that reaches the handlers
  Log::Info("x");
  Log::Unsubscribe(a);
  Log::Unsubscribe(b);
  EXPECT_EQ(heard, (std::vector<std::string>{"a begin x", "a end x", "b begin x", "b end x", "b begin a(x)",
                                             "b end a(x)", "a begin b(x)", "a end b(x)"}));
  // b(a(x)) and a(b(x)) went to the console only.
  std::vector<std::string> seen;
  for (const auto& [type, text] : c.messages) seen.push_back(text);
  EXPECT_EQ(seen, (std::vector<std::string>{"x", "a(x)", "b(x)"}));

  // A line from another thread logged while a handler runs is an ordinary line.
  std::vector<std::string> got;
  const uint64_t w = Log::Subscribe([&](const std::string& text, const std::string&, LogType) {
    got.push_back(text);
    // Joining inside the handler would deadlock if the log held a lock over the handler that the
    // worker also needs. The text check stops "worker" from starting another thread.
    if (text == "start") std::thread([] { Log::Info("worker"); }).join();
  });
  Log::Info("start");
  Log::DeliverPending();
  Log::Unsubscribe(w);
  EXPECT_EQ(got, (std::vector<std::string>{"start", "worker"}));
}

TEST(Log, PrintableEscapesControlCharactersAndKeepsEverythingElse) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain/path.ab", "plain/path.ab"},
      {std::string("a\0b", 3), "a\\0b"},
      {"line\nfeed\rtab\t", "line\\nfeed\\rtab\\t"},
      {"\x1b[2J\x7f\x01", "\\x1b[2J\\x7f\\x01"},
      {"\xe4\xb8\xad\xe6\x96\x87 back\\slash", "\xe4\xb8\xad\xe6\x96\x87 back\\slash"},
  };
  // Backslashes are kept as they are, so an escaped newline and a literal backslash followed by n
  // print alike.
  for (const auto& c : cases) EXPECT_EQ(engine::Printable(c.in), c.out) << c.out;
}

TEST(Log, UnsubscribedHandlerGetsNothing) {
  Log::SetMainThread();
  int calls = 0;
  uint64_t id = Log::Subscribe([&](const std::string&, const std::string&, LogType) { ++calls; });
  Log::Info("a");
  Log::Unsubscribe(id);
  Log::Info("b");
  EXPECT_EQ(calls, 1);
}

TEST(Log, ErrorsCarryAStackTrace) {
  Log::SetMainThread();
  std::string stack;
  uint64_t id = Log::Subscribe([&](const std::string&, const std::string& st, LogType) { stack = st; });
  Log::Error("boom");
  Log::Unsubscribe(id);
  EXPECT_FALSE(stack.empty());
}
