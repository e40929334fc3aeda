// The object cache and its downloader against nginx and the fault server: records and their
// validation, the single streaming GET and its 304, the ranged parts and their exact ranges,
// merged downloads, a failed part kept for the retry, cut bodies and error pages that never
// reach the file, and the bad-input table of the record and date readers.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "download/downloader.h"
#include "download_files.h"
#include "http/iwebcache/download_handler.h"
#include "http/iwebcache/meta_info.h"
#include "http/webcache_fixture.h"
#include "script/engine/engine_types.h"
#include "support/lua_test.h"
#include "support/suite_peers.h"

namespace {

namespace fs = std::filesystem;
using namespace webcache_test;
using namespace download_test;
using iWebCache::Downloader;
using iWebCache::MetaInfo;
using iWebCache::Object;

// Parts copied into the joined file every 100 bytes, for the length of a test.
struct SmallJoinStep {
  uint64_t saved = Downloader::JoinStep;
  SmallJoinStep() { Downloader::JoinStep = 100; }
  ~SmallJoinStep() { Downloader::JoinStep = saved; }
};

class DownloaderTest : public test_support::WithSuitePeers<WebCacheTest> {
 protected:
  struct Done {
    std::vector<int> codes;
    std::shared_ptr<Object> object;
  };

  std::unique_ptr<Done> Start(const std::string& url, int thread, const std::string& savePath = "") {
    auto done = std::make_unique<Done>();
    Done* d = done.get();
    Downloader::Download(url, savePath, thread, std::nullopt)->OnComplete([d](int32_t code, std::shared_ptr<Object> o) {
      d->codes.push_back(code);
      d->object = std::move(o);
    });
    return done;
  }
  bool Wait(const Done& d) {
    return StepUntil([&] { return !d.codes.empty(); }, 0.05, 20s);
  }

  // The Range headers the fault server saw for `key`, and forgets them.
  std::vector<std::string> RangesSeen(const std::string& key) {
    auto request = engine::HttpRequest::Get(fault_->HttpUrl() + "/ranged-log?key=" + key);
    auto op = request->Send();
    EXPECT_TRUE(StepUntil([&] { return request->IsDone(); }, 0.0, 10s));
    std::vector<std::string> out;
    for (const auto& v : nlohmann::json::parse(request->GetDownloadHandler()->GetText()))
      out.push_back(v.get<std::string>());
    return out;
  }
  std::string Ranged(const std::string& key, size_t n, const std::string& mode = "") const {
    return fault_->HttpUrl() + "/ranged?n=" + std::to_string(n) + "&key=" + key + (mode.empty() ? "" : "&mode=" + mode);
  }
};

TEST_F(DownloaderTest, SingleGetStoresBodyAndRecordThen304KeepsBoth) {
  nginx_->WriteFile("one.bin", Pattern(5000));
  const std::string url = nginx_->BaseUrl() + "/one.bin";
  auto first = Start(url, 1);
  ASSERT_TRUE(Wait(*first));
  EXPECT_EQ(first->codes, std::vector<int>{200});
  const std::string entry = Object::GetCachePath(url);
  EXPECT_EQ(ReadText(entry + ".dat"), Pattern(5000));
  auto meta = Downloader::GetCacheMeta(url);
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(meta->ContentLength, 5000);
  EXPECT_FALSE(meta->ETag.empty());
  EXPECT_TRUE(Downloader::IsCache(url));
  EXPECT_EQ(Downloader::GetCacheFilePath(url), entry + ".dat");

  auto second = Start(url, 1);
  ASSERT_TRUE(Wait(*second));
  EXPECT_EQ(second->codes, std::vector<int>{304});
  ASSERT_NE(second->object, nullptr);
  EXPECT_EQ(second->object->GetData().size(), 5000u);
  meta = Downloader::GetCacheMeta(url);
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(meta->ContentLength, 5000);  // the 304 carried no length: the record keeps its own
  EXPECT_TRUE(Downloader::IsCache(url));

  auto viaHead = Start(url, 4);  // multi-request: 304 after the HEAD alone
  ASSERT_TRUE(Wait(*viaHead));
  EXPECT_EQ(viaHead->codes, std::vector<int>{304});

  const std::string name = fs::path(entry).filename().string();
  EXPECT_EQ(name.size(), 40u);
  EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

TEST_F(DownloaderTest, PartsTileTheBodyWithInclusiveRangesAndLeaveNothingBehind) {
  const std::string url = Ranged("tile", 10);
  auto d = Start(url, 3);
  ASSERT_TRUE(Wait(*d));
  EXPECT_EQ(d->codes, std::vector<int>{200});
  auto ranges = RangesSeen("tile");
  std::sort(ranges.begin(), ranges.end());
  EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=0-3", "bytes=4-6", "bytes=7-10"}));
  const std::string entry = Object::GetCachePath(url);
  EXPECT_EQ(ReadText(entry + ".dat"), Pattern(10));
  EXPECT_FALSE(fs::exists(entry));  // the part folder
  EXPECT_TRUE(Downloader::IsCache(url));
  ASSERT_NE(d->object, nullptr);
  EXPECT_EQ(d->object->FilePath(), entry + ".dat");
}

TEST_F(DownloaderTest, ShortBodyUsesFewerPartsAndNoRangesFallsBackToOneGet) {
  struct Case {
    std::string url;
    int thread;
    size_t size;
  };
  const Case cases[] = {
      {Ranged("short", 3), 8, 3},                         // two parts of at least one byte
      {fault_->HttpUrl() + "/bytes?n=777", 5, 777},       // no Accept-Ranges: one GET
      {fault_->HttpUrl() + "/length?form=none", 3, 512},  // no length: one GET, the length received
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto d = Start(c.url, c.thread);
    ASSERT_TRUE(Wait(*d));
    EXPECT_EQ(d->codes, std::vector<int>{200});
    EXPECT_EQ(ReadText(Object::GetCachePath(c.url) + ".dat"), Pattern(c.size));
    EXPECT_TRUE(Downloader::IsCache(c.url));  // the record holds the length that arrived
  }
  auto ranges = RangesSeen("short");
  std::sort(ranges.begin(), ranges.end());
  EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=0-1", "bytes=2-3"}));
}

TEST_F(DownloaderTest, TwoCallsInAFrameMakeOneDownload) {
  const std::string url = Ranged("merge", 3000);
  std::vector<int> a, b;
  auto first = Downloader::Download(url, "", 3, std::nullopt);
  first->OnComplete([&](int32_t code, std::shared_ptr<Object>) { a.push_back(code); });
  auto second = Downloader::Download(url, "", 3, std::nullopt);
  second->OnComplete([&](int32_t code, std::shared_ptr<Object>) { b.push_back(code); });
  EXPECT_EQ(first, second);
  ASSERT_TRUE(StepUntil([&] { return !a.empty() && !b.empty(); }, 0.05, 20s));
  EXPECT_EQ(a, std::vector<int>{200});
  EXPECT_EQ(b, std::vector<int>{200});
  EXPECT_EQ(RangesSeen("merge").size(), 3u);
  EXPECT_EQ(Downloader::Running(url), nullptr);
}

TEST_F(DownloaderTest, FailedPartReportsItsStatusAndTheRetryFetchesOnlyWhatIsMissing) {
  const std::string url = Ranged("retry", 900, "failfirst");
  auto first = Start(url, 3);
  ASSERT_TRUE(Wait(*first));
  EXPECT_EQ(first->codes, std::vector<int>{500});
  EXPECT_EQ(first->object, nullptr);
  EXPECT_EQ(RangesSeen("retry").size(), 3u);
  EXPECT_TRUE(fs::exists(Object::GetCachePath(url) + "/1.temp"));
  EXPECT_FALSE(fs::exists(Object::GetCachePath(url) + ".dat"));

  auto again = Start(url, 3);
  ASSERT_TRUE(Wait(*again));
  EXPECT_EQ(again->codes, std::vector<int>{200});
  EXPECT_EQ(RangesSeen("retry").size(), 1u);
  EXPECT_EQ(ReadText(Object::GetCachePath(url) + ".dat"), Pattern(900));
}

TEST_F(DownloaderTest, ChangedBodyUnderThePartsTakesOnePlainGet) {
  const std::string url = Ranged("changed", 900, "etag");
  auto d = Start(url, 3);
  ASSERT_TRUE(Wait(*d));
  EXPECT_EQ(d->codes, std::vector<int>{200});
  EXPECT_EQ(ReadText(Object::GetCachePath(url) + ".dat"), Pattern(900));
  EXPECT_FALSE(fs::exists(Object::GetCachePath(url)));
}

TEST_F(DownloaderTest, PartsAndTheirJoinMustMatchTheAnnouncedDigests) {
  struct Case {
    std::string digest;
    bool bad;
    int code;
  };
  // A whole-body digest fails the join (-1); a part's own one fails that part like a cut body (0).
  const Case cases[] = {{"repr", false, 200}, {"repr", true, -1}, {"partmd5", false, 200}, {"partmd5", true, 0}};
  for (const auto& c : cases) {
    const std::string key = c.digest + (c.bad ? "-bad" : "");
    SCOPED_TRACE(key);
    const std::string url = Ranged(key, 1000) + "&digest=" + c.digest + (c.bad ? "&bad=1" : "");
    const std::string entry = Object::GetCachePath(url);
    auto d = Start(url, 3);
    ASSERT_TRUE(Wait(*d));
    EXPECT_EQ(RangesSeen(key).size(), 3u);
    EXPECT_EQ(d->codes, std::vector<int>{c.code});
    EXPECT_EQ(Downloader::IsCache(url), !c.bad);
    if (!c.bad) EXPECT_EQ(ReadText(entry + ".dat"), Pattern(1000));
    // Nothing that failed its digest is kept for the next try: not the parts of a bad join, not a
    // bad part (here every part is bad: only the folder's record of the split stays).
    if (c.code == -1) EXPECT_FALSE(fs::exists(entry));
    if (c.code == 0) {
      for (const auto& e : fs::directory_iterator(entry)) EXPECT_EQ(e.path().filename(), "parts.info");
    }
  }
}

TEST_F(DownloaderTest, PartsJoinedInStepsWhileTheyArriveTileTheBody) {
  // Pieces of 64 bytes every 10 ms: each part is copied into the joined file several times.
  const SmallJoinStep small;
  const std::string url = Ranged("stepped", 1500, "slow");
  auto d = Start(url, 3);
  ASSERT_TRUE(Wait(*d));
  EXPECT_EQ(d->codes, std::vector<int>{200});
  EXPECT_EQ(ReadText(Object::GetCachePath(url) + ".dat"), Pattern(1500));
  EXPECT_FALSE(fs::exists(Object::GetCachePath(url)));
  EXPECT_TRUE(Leftovers(fs::path(Object::GetCachePath(url)).parent_path()).empty());
}

TEST_F(DownloaderTest, FailedPartsOrJoinKeepTheStoredCopyAndDropTheJoinedTemporary) {
  // Parts are joined while others still arrive: whatever went in before the failure must go.
  const SmallJoinStep small;
  struct Case {
    std::string key;
    std::string query;
    int code;
  };
  const Case cases[] = {
      {"keep-fail", "&mode=failfirst", 500},      // the others are joined, the first fails
      {"keep-repr", "&digest=repr&bad=1", -1},    // every part joined, the whole body wrong
      {"keep-part", "&digest=partmd5&bad=1", 0},  // every part refused
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string url = Ranged(c.key, 1200) + c.query;
    const std::string entry = Object::GetCachePath(url);
    WriteText(entry + ".dat", "old body");
    MetaInfo m;
    m.SavePath = entry + ".dat";
    m.ContentLength = 8;
    m.Save(entry + ".meta");
    auto d = Start(url, 4);
    ASSERT_TRUE(Wait(*d));
    EXPECT_EQ(d->codes, std::vector<int>{c.code});
    EXPECT_EQ(ReadText(entry + ".dat"), "old body");
    EXPECT_TRUE(Downloader::IsCache(url));
    EXPECT_TRUE(Leftovers(fs::path(entry).parent_path()).empty());
  }
}

TEST_F(DownloaderTest, CutBodiesAndErrorPagesLeaveTheStoredCopy) {
  // A stored copy under the URL of each fault, with its record.
  struct Case {
    std::string url;
    int code;
  };
  const Case cases[] = {
      {fault_->HttpUrl() + "/reset", 0},
      {fault_->HttpUrl() + "/status?code=404&body=error-page", 404},
      {fault_->HttpUrl() + "/status?code=500&body=error-page", 500},
      {fault_->HttpUrl() + "/stall", 0},             // silent for the stall time-out of the manual clock
      {fault_->HttpUrl() + "/md5?n=300&bad=1", -1},  // a body that fails its Content-MD5
  };
  const double stall = Downloader::StallTimeout;
  Downloader::StallTimeout = 2.0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const std::string entry = Object::GetCachePath(c.url);
    WriteText(entry + ".dat", "old body");
    MetaInfo m;
    m.SavePath = entry + ".dat";
    m.ContentLength = 8;
    m.Save(entry + ".meta");
    auto d = Start(c.url, 1);
    ASSERT_TRUE(Wait(*d));
    EXPECT_EQ(d->codes, std::vector<int>{c.code});
    EXPECT_EQ(ReadText(entry + ".dat"), "old body");
    EXPECT_TRUE(Downloader::IsCache(c.url));
    EXPECT_TRUE(Leftovers(fs::path(entry).parent_path()).empty());
  }
  Downloader::StallTimeout = stall;

  auto good = Start(fault_->HttpUrl() + "/md5?n=300", 1);
  ASSERT_TRUE(Wait(*good));
  EXPECT_EQ(good->codes, std::vector<int>{200});
  EXPECT_EQ(ReadText(Object::GetCachePath(fault_->HttpUrl() + "/md5?n=300") + ".dat"), Pattern(300));
}

TEST_F(DownloaderTest, BadRecordsAndDatesAreTakenAsNoneOrExpired) {
  const std::string url = "http://127.0.0.1:9/records";
  const std::string entry = Object::GetCachePath(url);
  const fs::path own = dir_ / "own.bin";
  struct Case {
    std::string name;
    std::string meta;  // the record's text
    std::string data;  // where the body lies
    bool kept;         // the record survives
    bool dataSurvives;
  };
  const std::string dat = entry + ".dat";
  const auto rec = [](const std::string& path, int64_t len, const std::string& expires) {
    MetaInfo m;
    m.SavePath = path;
    m.ContentLength = len;
    m.Expires = expires;
    return m.ToJson();
  };
  const Case cases[] = {
      {"valid", rec(dat, 4, ""), dat, true, true},
      {"future", rec(dat, 4, "Sun, 06 Nov 2994 08:49:37 GMT"), dat, true, true},
      {"past", rec(dat, 4, "Sun, 06 Nov 1994 08:49:37 GMT"), dat, false, false},
      {"expires-0", rec(dat, 4, "0"), dat, false, false},
      {"expires--1", rec(dat, 4, "-1"), dat, false, false},
      {"expires-garbage", rec(dat, 4, "soon"), dat, false, false},
      {"truncated", rec(dat, 4, "").substr(0, 20), dat, false, true},
      {"mistyped", R"({"SavePath":7,"ContentLength":"4"})", dat, false, true},
      {"caller-file-expired", rec(own.string(), 4, "0"), own.string(), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(c.data, "body");
    WriteText(entry + ".meta", c.meta);
    const bool present = Downloader::GetCacheMeta(url).has_value();
    EXPECT_EQ(present, c.kept);
    EXPECT_EQ(fs::exists(c.data), c.dataSurvives);
    fs::remove(entry + ".meta");
    fs::remove(c.data);
  }
  // A record whose length disagrees with its file: both go at the next handler's check; a
  // caller's file keeps its bytes.
  for (const std::string& path : {dat, own.string()}) {
    WriteText(path, "body");
    WriteText(entry + ".meta", rec(path, 99, ""));
    auto request = engine::HttpRequest::Get(url);
    iWebCache::DownloadHandler handler(request, iWebCache::Option{url, path == dat ? "" : path, std::nullopt, {}});
    handler.Prefetch();
    EXPECT_FALSE(request->GetRequestHeader("If-None-Match").has_value());
    EXPECT_FALSE(fs::exists(entry + ".meta"));
    EXPECT_EQ(fs::exists(path), path != dat) << path;
  }
}

TEST(HttpDate, ReadsTheThreeFormsOnly) {
  using iWebCache::ParseHttpDate;
  for (const char* good :
       {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"}) {
    EXPECT_EQ(ParseHttpDate(good), 784111777) << good;
  }
  for (const char* bad : {"", "0", "-1", "yesterday", "Sun, 06 Nov 1994 08:49:37", "Sun, 06 Nov 1994 08:49:37 GMT x"}) {
    EXPECT_FALSE(ParseHttpDate(bad).has_value()) << bad;
  }
}

class DownloaderLuaTest : public test_support::LuaTest<test_support::WithSuitePeers<WebCacheTest>> {
 protected:
  void SetUp() override {
    LuaTest::SetUp();
    script::EngineTypes::Install(*env);
    env->SetGlobal("BASE", nginx_->BaseUrl());
  }
};

TEST_F(DownloaderLuaTest, ScriptsChainHandlersAndReadTheCacheObject) {
  nginx_->WriteFile("lua.dat", Pattern(4000));
  Run(R"(
    D = iWebCache.Downloader
    url = BASE .. "/lua.dat"
    progress = 0
    d = D.Download(url, "", 2, nil):OnComplete(function(code, obj)
      done = code
      size = #obj:GetData()
    end):OnProgress(function(p) progress = p end)
  )");
  ASSERT_TRUE(StepUntil([&] { return Eval<bool>("done ~= nil"); }, 0.05, 20s));
  EXPECT_EQ(Eval<int>("done"), 200);
  EXPECT_EQ(Eval<int>("size"), 4000);
  EXPECT_TRUE(Eval<bool>("D.IsCache(url) and D.GetCacheMeta(url).ContentLength == 4000"));
  EXPECT_TRUE(Eval<bool>("D.GetCacheFilePath(url) == D.GetCache(url).FilePath"));
  EXPECT_EQ(Eval<int>("#iWebCache.Object.GetCachePath(url):match('[^/]+$')"), 40);
}

}  // namespace
