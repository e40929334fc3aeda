#include "engine/core/log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using engine::Log;
using engine::LogType;

namespace {
struct Captured {
  std::vector<std::pair<LogType, std::string>> messages;
  uint64_t id = 0;
  Captured() {
    id = Log::Subscribe([this](const std::string& text, const std::string&, LogType t) { messages.emplace_back(t, text); });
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

  std::thread([] { Log::Error("from worker"); }).join();
  EXPECT_EQ(c.messages.size(), 2u) << "a worker's message waits for the next frame";
  Log::DeliverPending();
  ASSERT_EQ(c.messages.size(), 3u);
  EXPECT_EQ(c.messages[2].second, "from worker");
}

TEST(Log, MessageLoggedByHandlerComesAfterNotInside) {
  Log::SetMainThread();
  std::vector<std::string> order;
  uint64_t id = Log::Subscribe([&](const std::string& text, const std::string&, LogType) {
    order.push_back("begin " + text);
    if (text == "outer") Log::Info("inner");
    order.push_back("end " + text);
  });
  Log::Info("outer");
  Log::Unsubscribe(id);
  EXPECT_EQ(order, (std::vector<std::string>{"begin outer", "end outer", "begin inner", "end inner"}));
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
