// The file logger: two lines per message, rotation at the limit with every message written once,
// a full queue that drops instead of blocking, flushing on release and quit, retried failures.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "diag/logger.h"
#include "engine/scene/application.h"
#include "support/engine_test.h"
#include "support/lua_test.h"

namespace {

namespace fs = std::filesystem;
using Vesperin::Logger;

// Binary mode keeps NUL, CR and invalid bytes as they are on disk, so tests can compare whole
// contents. A file that cannot be opened also gives "", so an empty result does not by itself show
// that the file exists.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A newline at the very end adds no element, but an empty line inside does: "hello\n\n" gives
// {"hello", ""}. A message without a stack therefore still counts as two lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

class LoggerTest : public test_support::LuaTest<test_support::EngineTest> {
 protected:
  LoggerTest() { quietLog_ = true; }
  void SetUp() override {
    LuaTest::SetUp();
    engine::Application::SetTemporaryCachePath(dir_.string());
    // Both limits are static and some tests shrink them, so they are put back before each test;
    // otherwise the result would depend on the order the tests run in.
    Logger::LimitSize = 52428800;
    Logger::QueueLimit = int64_t{8} << 20;
  }
  void TearDown() override {
    // A test may have released its logger already; Instance() then hands out a new one and this
    // call releases that instead.
    Logger::Instance()->Release();
    LuaTest::TearDown();
  }
  fs::path Log() const { return dir_ / "app.log"; }
  // The caller keeps the shared_ptr, so the old logger stays alive after Release and can still be
  // compared with a later Instance().
  std::shared_ptr<Logger> Start() {
    auto logger = Logger::Instance();
    logger->InitLogger();
    return logger;
  }
};

TEST_F(LoggerTest, EachMessageIsTwoLinesAndEveryStartEmptiesTheFile) {
  std::ofstream(Log()) << "from the last run\n";
  auto logger = Start();
  EXPECT_EQ(ReadFile(Log()), "");
  engine::Log::Info("hello");
  engine::Log::Write(engine::LogType::Error, "boom", "at frame 3");
  logger->Flush();
  // The second line of a message is its stack: empty for Info here, "at frame 3" for the error.
  EXPECT_EQ(ReadFile(Log()), "hello\n\nboom\nat frame 3\n");
  EXPECT_EQ(Logger::FullPath(), Log().string());
}

TEST_F(LoggerTest, RotationKeepsEveryMessageOnceAndTheFileNearTheLimit) {
  Logger::LimitSize = 4096;
  auto logger = Start();
  std::vector<std::string> sent;
  for (int i = 0; i < 300; ++i) {
    // The varying run of x moves the point where the limit is crossed. The longest message has 61
    // characters, 63 bytes with its two newlines, which fits the 80 bytes of slack below. All 300
    // come to 11440 bytes, so the file passes 4096 twice and the second backup replaces the first.
    sent.push_back("message " + std::to_string(i) + " " + std::string(static_cast<size_t>(i % 50), 'x'));
    engine::Log::Info(sent.back());
  }
  logger->Flush();
  const std::string current = ReadFile(Log()), backup = ReadFile(Log().string() + ".1");
  EXPECT_LT(current.size(), 4096u + 80u);  // at most one message past the limit
  EXPECT_GE(backup.size(), 4096u);
  EXPECT_LT(backup.size(), 4096u + 80u);
  // The two files hold the last messages, in order, each once.
  std::vector<std::string> got;
  for (const auto& text : {backup, current}) {
    const auto lines = Lines(text);
    // An odd count would mean a rotation had split a message between the files, and the step of
    // two below would then mistake stack lines for messages.
    ASSERT_EQ(lines.size() % 2, 0u);
    for (size_t i = 0; i < lines.size(); i += 2) got.push_back(lines[i]);
  }
  ASSERT_FALSE(got.empty());
  // The oldest messages went with the replaced backup, so only the last got.size() sent ones can
  // match. A lost, repeated or reordered message makes the two lists differ.
  const std::vector<std::string> tail(sent.end() - static_cast<long>(got.size()), sent.end());
  EXPECT_EQ(got, tail);
}

TEST_F(LoggerTest, EverythingLoggedBeforeReleaseOrQuitReachesTheDisk) {
  auto logger = Start();
  for (int i = 0; i < 10000; ++i) engine::Log::Info("line " + std::to_string(i));
  // No Flush comes before the read, so the lines can only be complete if quitting wrote them out:
  // 10000 messages, two lines each.
  engine::Application::RaiseQuit();  // the quit frame: flushed before quitting goes on
  EXPECT_EQ(Lines(ReadFile(Log())).size(), 20000u);
  for (int i = 0; i < 100; ++i) engine::Log::Info("late " + std::to_string(i));
  logger->Release();
  const auto lines = Lines(ReadFile(Log()));
  ASSERT_EQ(lines.size(), 20200u);
  EXPECT_EQ(lines[20198], "late 99");

  // Released: nothing more is written, and the next Instance is a new logger.
  engine::Log::Info("after release");
  EXPECT_EQ(Lines(ReadFile(Log())).size(), 20200u);
  EXPECT_NE(Logger::Instance(), logger);
}

TEST_F(LoggerTest, OddMessagesAreWrittenAsTheyCame) {
  auto logger = Start();
  // The length 3 is needed because the constructor from a plain literal would stop at the NUL. The
  // big message is 1 MiB, under the 8 MiB queue limit, so it is not dropped.
  const std::string nul("a\0b", 3), invalid = "bad \xff utf-8", big(1 << 20, 'q');
  for (const auto& m : {nul, invalid, big}) engine::Log::Write(engine::LogType::Log, m, "");
  logger->Flush();
  EXPECT_EQ(ReadFile(Log()), nul + "\n\n" + invalid + "\n\n" + big + "\n\n");
}

TEST_F(LoggerTest, ASecondStartSubscribesNothingMore) {
  auto logger = Start();
  // A second subscription to the log would write "once" twice.
  logger->InitLogger();
  engine::Log::Info("once");
  logger->Flush();
  EXPECT_EQ(ReadFile(Log()), "once\n\n");
}

TEST_F(LoggerTest, AFullQueueDropsAndCountsInOneLine) {
  Logger::QueueLimit = 50;  // each message below is larger than the whole queue
  auto logger = Start();
  for (int i = 0; i < 5; ++i) engine::Log::Info(std::string(100, 'a'));
  // Raised again so that "small" is accepted; the notice about the five drops is written ahead of
  // it, as a message with an empty stack of its own.
  Logger::QueueLimit = int64_t{8} << 20;
  engine::Log::Info("small");
  logger->Flush();
  EXPECT_EQ(logger->Dropped(), 5u);
  EXPECT_EQ(ReadFile(Log()), "[Logger] 5 messages dropped: the log queue was full\n\nsmall\n\n");
}

TEST_F(LoggerTest, AFailedRotationIsRetriedAndLosesNothing) {
  Logger::LimitSize = 100;
  auto logger = Start();
  // A directory with something in it takes the backup's name, so app.log cannot be moved there.
  fs::create_directories(dir_ / "app.log.1" / "in the way");
  // Each message takes 44 bytes, so the third one brings the file to 132 and past the limit of
  // 100.
  for (int i = 0; i < 10; ++i) engine::Log::Info("m" + std::to_string(i) + std::string(40, '.'));
  logger->Flush();
  EXPECT_EQ(Lines(ReadFile(Log())).size(), 20u);  // rotation failed: everything stays in app.log
  fs::remove_all(dir_ / "app.log.1");
  engine::Log::Info("next");
  logger->Flush();
  // The file was still over the limit, so the write of "next" sets off the rotation again: 11
  // messages, 22 lines, move together and leave app.log empty.
  EXPECT_EQ(Lines(ReadFile(dir_ / "app.log.1")).size(), 22u);
  EXPECT_EQ(ReadFile(Log()), "");
}

TEST_F(LoggerTest, AMissingCacheFolderFailsTheStart) {
  engine::Application::SetTemporaryCachePath((dir_ / "missing").string());
  auto logger = Start();
  EXPECT_FALSE(logger->IsStarted());
  EXPECT_TRUE(HasLog("logger init fail", engine::LogType::Error));
}

TEST_F(LoggerTest, ScriptsStartReleaseAndSizeTheLogger) {
  // path and fresh are left global on purpose, so that Eval can read them after the chunk has
  // ended.
  Run(R"(
    local L = Vesperin.Logger
    assert(L.LogFilename == 'app.log')
    assert(L.LimitSize == 52428800)
    L.LimitSize = 1024
    local logger = L.Instance
    logger:InitLogger()
    print('from lua')
    logger:Flush()
    path = L.FullPath
    logger:Release()
    fresh = L.Instance ~= logger
    assert(ScreenLog.margin == 20 and ScreenLog.ButtonPosition.BottomRight == 3)
    assert(LogCaptureToWeb.MaxWaiting == 10000)
  )");
  // The script's assignment must reach the C++ static itself, not a copy held by Lua.
  EXPECT_EQ(Logger::LimitSize, 1024);
  EXPECT_EQ(Eval<std::string>("path"), Log().string());
  EXPECT_TRUE(Eval<bool>("fresh"));
  EXPECT_NE(ReadFile(Log()).find("from lua\n"), std::string::npos);
}

}  // namespace
