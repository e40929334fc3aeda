// Answers and arguments from outside that are not what they should be, through every download
// entry: an announced length that is missing, not a number, negative or beyond 64 bits; an empty
// URL, an unknown scheme, a negative worker count. Each ends once, with a log line and the code
// the job gives (never a crash), and the file already there stays as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "download/downloader.h"
#include "download/http_job.h"
#include "download/x_http_job.h"
#include "download_files.h"
#include "http/webcache_fixture.h"
#include "support/suite_peers.h"
#include "util/dummy_component.h"

namespace {

namespace fs = std::filesystem;
using namespace webcache_test;
using namespace download_test;
using Vesperin::HTTPJob;

class BadInputTest : public test_support::WithSuitePeers<WebCacheTest> {
 protected:
  struct Outcome {
    std::vector<int> job, downloader;
    std::vector<std::string> xErrors;
    bool xDone = false;
  };

  // The URL through HTTPJob (to `path`), the Downloader (to `path` + ".d") and xHTTPJob (to
  // `path` + ".x"), side by side, until each has ended.
  Outcome RunAll(const std::string& url, const fs::path& path, int threads) {
    Outcome o;
    auto job = std::make_shared<HTTPJob>();
    job->OnFinished = [&o](int32_t code) { o.job.push_back(code); };
    job->DownloadSaveTo(url, path.string(), threads);
    iWebCache::Downloader::Download(url, path.string() + ".d", threads, std::nullopt)
        ->OnComplete([&o](int32_t code, std::shared_ptr<iWebCache::Object>) { o.downloader.push_back(code); });
    auto x = std::make_shared<Vesperin::xHTTPJob>(url, path.string() + ".x");
    x->OnErr = [&o](const std::string& e) { o.xErrors.push_back(e); };
    auto* host = engine::SceneObject::Create("x")->AddComponent<Vesperin::DummyComponent>();
    auto handle = host->StartRoutine(x->Begin());
    EXPECT_TRUE(StepUntil([&] { return !o.job.empty() && !o.downloader.empty() && !handle.IsRunning(); }, 0.05, 20s))
        << url;
    o.xDone = x->isDone;
    return o;
  }
};

TEST_F(BadInputTest, LengthsMissingOrUnreadableFallBackToOneGetOrFailWholesale) {
  struct Case {
    std::string form;
    int code;       // HTTPJob and Downloader
    bool complete;  // the file holds the 512 bytes afterwards
  };
  // The HTTP client refuses an answer whose length is not a number (0, nothing written); a
  // length without one or beyond 64 bits reads as none: one plain GET, the body is what the
  // connection closes on, and the record holds the length received.
  const Case cases[] = {
      {"none", 200, true},
      {"nan", 0, false},
      {"negative", 0, false},
      {"huge", 200, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    const std::string url = fault_->HttpUrl() + "/length?form=" + c.form;
    const fs::path path = dir_ / "length" / (c.form + ".bin");
    fs::create_directories(path.parent_path());
    for (const char* suffix : {"", ".d", ".x"}) WriteText(path.string() + suffix, "old");
    logs_.clear();
    const auto o = RunAll(url, path, 3);
    EXPECT_EQ(o.job, std::vector<int>{c.code});
    EXPECT_EQ(o.downloader, std::vector<int>{c.code});
    EXPECT_EQ(ReadText(path), c.complete ? Pattern(512) : "old");
    EXPECT_EQ(ReadText(path.string() + ".d"), c.complete ? Pattern(512) : "old");
    EXPECT_EQ(ReadText(path.string() + ".x"), "old");  // xHTTPJob needs a length to resume against
    EXPECT_FALSE(o.xDone);
    EXPECT_EQ(o.xErrors.size(), 1u);
    EXPECT_FALSE(logs_.empty());
    EXPECT_TRUE(Leftovers(path.parent_path()).empty());
  }
}

TEST_F(BadInputTest, UrlsThatCannotBeAskedEndWithZero) {
  // The last one carries a line break and a NUL: its log lines must not forge a line of their own.
  const std::string cases[] = {"", "ftp://127.0.0.1/file", "no scheme at all", "http://",
                               std::string("http://127.0.0.1:1/a\nE forged line\0b", 36)};
  int n = 0;
  for (const auto& url : cases) {
    SCOPED_TRACE("\"" + url + "\"");
    const fs::path path = dir_ / "url" / (std::to_string(n++) + ".bin");
    fs::create_directories(path.parent_path());
    logs_.clear();
    const auto o = RunAll(url, path, -4);  // no workers asked for: taken as one
    EXPECT_EQ(o.job, std::vector<int>{0});
    EXPECT_EQ(o.downloader, std::vector<int>{0});
    EXPECT_EQ(o.xErrors.size(), 1u);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path.string() + ".d"));
    EXPECT_FALSE(fs::exists(path.string() + ".x"));
    EXPECT_FALSE(logs_.empty());
    for (const auto& l : logs_) {
      EXPECT_EQ(l.text.find_first_of(std::string("\n\0", 2)), std::string::npos) << l.text;
    }
  }
}

}  // namespace
