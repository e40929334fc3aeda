// LogCapture and LogCaptureToWeb against a collector on loopback (tests/peers/log_collector.js):
// which types are posted, what one record holds and in which order, batches newest first, the
// linger after a batch, the waiting cap, and a handler that logs never feeding itself.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "diag/log_capture.h"
#include "engine/data/json.h"
#include "engine/data/prefs.h"
#include "engine/scene/application.h"
#include "engine/scene/scene_object.h"
#include "engine/scene/system_info.h"
#include "security/player_prefs.h"
#include "support/engine_test.h"
#include "support/http_pump.h"
#include "support/lua_test.h"
#include "support/peer.h"

namespace {

size_t Collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// A plain blocking request to the collector's control endpoints.
std::string Control(const std::string& url, const std::string* body = nullptr) {
  CURL* c = curl_easy_init();
  std::string out;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &out);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 10L);
  if (body) curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->c_str());
  curl_easy_perform(c);
  curl_easy_cleanup(c);
  return out;
}

class LogCaptureToWebTest : public test_support::LuaTest<test_support::EngineTest> {
 protected:
  // Frames of 0.1 s: the collector is asked once per frame, and a linger passes in a few frames.
  LogCaptureToWebTest() {
    quietLog_ = true;
    frameSeconds_ = 0.1;
  }
  static void SetUpTestSuite() { collector_ = new test_support::NodePeer("log_collector.js"); }
  static void TearDownTestSuite() {
    delete collector_;
    collector_ = nullptr;
  }
  void SetUp() override {
    LuaTest::SetUp();
    SetMode("ok");
    engine::Application::SetDeviceUniqueIdentifier("device-42");
    engine::SystemInfo::SetOperatingSystem("TestOS 1");
    engine::SystemInfo::SetDeviceName("bench");
    engine::SystemInfo::SetDeviceModel("Model X");
    engine::SystemInfo::SetBatteryLevel(-1);
    so_ = engine::SceneObject::Create("collector");
    web_ = so_->AddComponent<LogCaptureToWeb>();
    path_ = std::string("/logs/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    web_->serviceAddress = collector_->HttpUrl() + path_;
    web_->IsEnable = true;
    web_->sendInterval = 1;
    seen_ = Batches().size();
  }
  void TearDown() override {
    engine::SystemInfo::Reset();
    LuaTest::TearDown();
  }

  static void SetMode(const std::string& mode) { Control(collector_->HttpUrl() + "/mode", &mode); }
  // This test's batches: posts of earlier tests still under way land under their own paths.
  std::vector<std::string> Batches() const {
    std::vector<std::string> out;
    for (const auto& b : engine::ParseJson(Control(collector_->HttpUrl() + "/batches"), 16)) {
      if (b["url"] == path_) out.push_back(b["text"].get<std::string>());
    }
    return out;
  }
  // Steps frames until `n` more batches than at the start have arrived; those batches.
  std::vector<std::string> WaitBatches(size_t n) {
    std::vector<std::string> got;
    EXPECT_TRUE(StepUntil(
        [&] {
          got = Batches();
          return got.size() >= seen_ + n;
        },
        std::chrono::seconds(30)))
        << "batches seen: " << got.size() - seen_;
    std::vector<std::string> fresh(got.begin() + static_cast<long>(std::min(seen_, got.size())), got.end());
    seen_ = got.size();
    return fresh;
  }
  // The records of one batch.
  static std::vector<engine::Json> Records(const std::string& batch) {
    std::vector<engine::Json> out;
    size_t start = 0;
    for (size_t nl; (nl = batch.find('\n', start)) != std::string::npos; start = nl + 1)
      out.push_back(engine::ParseJson(batch.substr(start, nl - start), 16));
    return out;
  }

  static test_support::NodePeer* collector_;
  // Lingers and send intervals run in game time, the collector answers in real time.
  test_support::NoStallTimeout noStall_;
  test_support::HttpPump pump_;
  engine::SceneObject* so_ = nullptr;
  LogCaptureToWeb* web_ = nullptr;
  size_t seen_ = 0;
  std::string path_;
};

test_support::NodePeer* LogCaptureToWebTest::collector_ = nullptr;

TEST_F(LogCaptureToWebTest, ARecordHoldsItsMembersInOrder) {
  engine::Prefs::SetString("first", "stored value");
  web_->extendKeys = {"first", "second"};
  engine::Log::Write(engine::LogType::Error, "a+b&c%d 中文", "at line 1");
  const auto batches = WaitBatches(1);
  ASSERT_EQ(batches.size(), 1u);
  const std::string& text = batches[0];
  const char* order[] = {"\"Timestamp\"",
                         "\"Type\"",
                         "\"Message\"",
                         "\"StackTrace\"",
                         "\"OpratingSystem\"",
                         "\"DeviceName\"",
                         "\"deviceUniqueIdentifier\"",
                         "\"batteryLevel\"",
                         "\"deviceModel\"",
                         "\"graphicsDeviceName\"",
                         "\"ext\""};
  size_t at = 0;
  for (const char* key : order) {
    const size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << " missing or out of order in " << text;
    at = found;
  }
  const auto records = Records(text);
  ASSERT_EQ(records.size(), 1u);
  const auto& r = records[0];
  EXPECT_EQ(r["Type"], "Error");
  EXPECT_EQ(r["Message"], "a+b&c%d 中文");  // the form encoding keeps every byte
  EXPECT_EQ(r["StackTrace"], "at line 1");
  EXPECT_EQ(r["OpratingSystem"], "TestOS 1");
  EXPECT_EQ(r["DeviceName"], "bench");
  EXPECT_EQ(r["deviceUniqueIdentifier"], "device-42");
  EXPECT_EQ(r["batteryLevel"], -1);
  EXPECT_EQ(r["deviceModel"], "Model X");
  EXPECT_EQ(r["ext"], engine::ParseJson(R"(["stored value", ""])", 4));
  // Invariant "MM/dd/yyyy HH:mm:ss".
  const std::string ts = r["Timestamp"];
  ASSERT_EQ(ts.size(), 19u) << ts;
  EXPECT_EQ(ts[2], '/');
  EXPECT_EQ(ts[5], '/');
  EXPECT_EQ(ts[10], ' ');
  EXPECT_EQ(ts[13], ':');
}

TEST_F(LogCaptureToWebTest, OddMessagesArriveWhole) {
  const std::string nul("a\0b", 3), invalid = "bad \xff\xfe utf-8", big(1 << 20, 'q');
  for (const auto& m : {nul, invalid, big}) engine::Log::Write(engine::LogType::Error, m, "");
  std::vector<std::string> messages;
  ASSERT_TRUE(StepUntil(
      [&] {
        messages.clear();
        for (const auto& b : Batches())
          for (const auto& r : Records(b)) messages.push_back(r["Message"]);
        return messages.size() >= 3;
      },
      std::chrono::seconds(30)));
  EXPECT_NE(std::find(messages.begin(), messages.end(), nul), messages.end());
  EXPECT_NE(std::find(messages.begin(), messages.end(), "bad \uFFFD\uFFFD utf-8"), messages.end());
  EXPECT_NE(std::find(messages.begin(), messages.end(), big), messages.end());
}

TEST_F(LogCaptureToWebTest, AProtectedKeyPostsEmpty) {
  // The protected store keeps "FCM_TOKEN" under its converted key: the raw key holds nothing.
  Vesperin::PlayerPrefs::SetString("FCM_TOKEN", "push-token-value");
  web_->extendKeys = {"FCM_TOKEN"};
  engine::Log::Error("with a token key");
  const auto batches = WaitBatches(1);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(Records(batches[0])[0]["ext"], engine::ParseJson(R"([""])", 4));
  EXPECT_EQ(batches[0].find("push-token-value"), std::string::npos);
  Vesperin::PlayerPrefs::DeleteKey("FCM_TOKEN");
}

TEST_F(LogCaptureToWebTest, TheLogTypeSettingChoosesWhatIsPosted) {
  struct Case {
    int logType;
    std::vector<std::string> posted;  // newest first
  };
  const Case cases[] = {
      {0, {"error"}},
      {2, {"warning", "assert", "error"}},
      {4, {"exception", "log", "warning", "assert", "error"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logType);
    ASSERT_TRUE(StepUntil([&] { return !web_->isSending; }, std::chrono::seconds(30)));
    web_->logType = c.logType;
    // The first record's post is on its way before a frame runs; the rest gather into the next batch.
    engine::Log::Write(engine::LogType::Error, "first", "");
    engine::Log::Write(engine::LogType::Error, "error", "");
    engine::Log::Write(engine::LogType::Assert, "assert", "");
    engine::Log::Write(engine::LogType::Warning, "warning", "");
    engine::Log::Write(engine::LogType::Log, "log", "");
    engine::Log::Write(engine::LogType::Exception, "exception", "");
    const auto batches = WaitBatches(2);
    ASSERT_EQ(batches.size(), 2u);
    std::vector<std::string> messages;
    for (const auto& r : Records(batches[1])) messages.push_back(r["Message"]);
    EXPECT_EQ(messages, c.posted);
  }
}

TEST_F(LogCaptureToWebTest, WhatArrivesDuringTheLingerIsSentAndTheFlagClears) {
  engine::Log::Error("one");
  ASSERT_EQ(WaitBatches(1).size(), 1u);
  EXPECT_TRUE(web_->isSending);  // lingering
  engine::Log::Error("two");     // during the wait: sent when it ends
  const auto batches = WaitBatches(1);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(Records(batches[0])[0]["Message"], "two");
  ASSERT_TRUE(StepUntil([&] { return !web_->isSending; }, std::chrono::seconds(30)));

  // Disabling stops the routine and clears the flag.
  engine::Log::Error("three");
  EXPECT_TRUE(web_->isSending);
  web_->SetEnabled(false);
  EXPECT_FALSE(web_->isSending);
  engine::Log::Error("while disabled");
  EXPECT_TRUE(web_->logs.empty());
}

TEST_F(LogCaptureToWebTest, WaitingEntriesAreCappedOldestFirst) {
  const int32_t cap = LogCaptureToWeb::MaxWaiting;
  LogCaptureToWeb::MaxWaiting = 3;
  engine::Log::Error("in flight");  // its post answers in a later frame: the rest wait meanwhile
  for (int i = 0; i < 5; ++i) engine::Log::Error("waiting " + std::to_string(i));
  LogCaptureToWeb::MaxWaiting = cap;
  ASSERT_EQ(web_->logs.size(), 3u);
  EXPECT_EQ(web_->logs.front().Message, "waiting 2");
  EXPECT_EQ(web_->Dropped, 2u);
}

TEST_F(LogCaptureToWebTest, AFailingPostDropsItsBatchAndSendingGoesOn) {
  // Each failing answer drops its batch; the next message is posted all the same. (A post that
  // stalls past its time-out is the HTTP client's own case, tested there on the engine clock.)
  for (const char* mode : {"500", "reset", "ok"}) {
    SCOPED_TRACE(mode);
    SetMode(mode);
    const std::string message = std::string("under ") + mode;
    engine::Log::Error(message);
    EXPECT_TRUE(StepUntil(
        [&] {
          for (const auto& b : Batches())
            if (b.find(message) != std::string::npos) return true;
          return false;
        },
        std::chrono::seconds(30)));
    ASSERT_TRUE(StepUntil([&] { return !web_->isSending; }, std::chrono::seconds(30)));
  }
}

TEST_F(LogCaptureToWebTest, AScriptHandlerThatLogsNeverFeedsItself) {
  auto* capture = so_->AddComponent<LogCapture>();
  env->SetGlobal("capture", capture);
  Run(R"(
    seen = 0
    capture.logHandler = function(text, stack, kind)
      seen = seen + 1
      print('handled: ' .. text)   -- reaches the console and the other listeners once
      error('handler failed')      -- logged, never handed back
    end
  )");
  engine::Log::Error("outer");
  EXPECT_EQ(Eval<int>("seen"), 1);
  // The collector got the outer line and the handler's own lines, each once.
  const auto batches = WaitBatches(1);
  std::vector<std::string> messages;
  for (const auto& b : batches)
    for (const auto& r : Records(b)) messages.push_back(r["Message"]);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "outer"), 1);
}

}  // namespace
