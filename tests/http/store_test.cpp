// The cache store, the Content-Length rule, SetCacheable and the synchronous helpers, without
// network.

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "engine/assets/image.h"
#include "engine/data/base64.h"
#include "engine/http/download_handler.h"
#include "security/aes_helper.h"
#include "security/digest.h"
#include "support/kill_at.h"
#include "webcache_fixture.h"

namespace webcache_test {
namespace {

namespace fs = std::filesystem;
using Vesperin::CacheableDownloadHandler;
using Vesperin::WebRequestCachingExtensions;

TEST_F(WebCacheTest, EntryNamesAreShortSlashFreeBase64OfTheUrlDigest) {
  // SHA-1("abc") in Base64 is "qZk+NkcGgWq6PiVxeFDCbJzQ2J0="; slashes of other digests go away.
  EXPECT_EQ(Store::EntryName("abc"), "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");
  int withSlash = 0;
  for (int i = 0; i < 400; ++i) {
    std::string url = "http://cdn.example/img/" + std::to_string(i) + ".png?v=" + std::to_string(i * 7);
    std::string name = Store::EntryName(url);
    std::string full = engine::Base64Encode(security::Sha1(engine::AsSpan(url)));
    if (full.find('/') != std::string::npos) ++withSlash;
    EXPECT_LE(name.size(), 28u) << url;
    EXPECT_EQ(name.back(), '=') << url;
    EXPECT_EQ(name.find('/'), std::string::npos) << url;
    std::erase(full, '/');
    EXPECT_EQ(name, full);
  }
  EXPECT_GT(withSlash, 0);  // the sample did exercise the removal
}

TEST_F(WebCacheTest, CachePathsPerPlacement) {
  const std::string url = "http://h/x";
  EXPECT_EQ(Store::GetCachePath(url, CacheOption::kNotCache), "");
  EXPECT_EQ(Store::GetCachePath(url, static_cast<CacheOption>(7)), "");
  EXPECT_FALSE(fs::exists(TempCacheDir()));
  EXPECT_EQ(Store::GetCachePath(url, CacheOption::kCacheTemporary), (TempCacheDir() / Store::EntryName(url)).string());
  EXPECT_TRUE(fs::is_directory(TempCacheDir()));
  EXPECT_EQ(Store::GetCachePath(url, CacheOption::kCachePersisten),
            (dir_ / "data" / "mWebCache" / Store::EntryName(url)).string());

  // A directory fact that was never set gives no cache at all, not a folder at the root.
  engine::Application::SetTemporaryCachePath("");
  Store::initVars();
  EXPECT_EQ(Store::GetCachePath(url, CacheOption::kCacheTemporary), "");
  EXPECT_FALSE(Store::IsCached(url, CacheOption::kCacheTemporary));
  EXPECT_THROW(Store::SaveCache(url, "t", engine::ToBytes("x"), CacheOption::kCacheTemporary), std::invalid_argument);
}

TEST_F(WebCacheTest, TagIsKnownOnlyWithItsDataFile) {
  const std::string url = "http://h/tagged";
  Store::SaveCache(url, std::string("\"abc-1\""), engine::ToBytes("body"), CacheOption::kCacheTemporary);
  EXPECT_EQ(ReadText(TagFile(url)), "\"abc-1\"");
  EXPECT_EQ(Store::GetCacheEtag(url, CacheOption::kCacheTemporary), "\"abc-1\"");
  EXPECT_TRUE(Store::IsCached(url, CacheOption::kCacheTemporary));
  EXPECT_FALSE(Store::IsCached(url, CacheOption::kCachePersisten));

  fs::remove(DataFile(url));
  EXPECT_EQ(Store::GetCacheEtag(url, CacheOption::kCacheTemporary), std::nullopt);
  EXPECT_FALSE(Store::IsCached(url, CacheOption::kCacheTemporary));
  EXPECT_EQ(Store::LoadCache(url, CacheOption::kCacheTemporary), std::nullopt);

  // No tag at all: an empty tag file, an empty (but present) tag.
  Store::SaveCache(url, std::nullopt, engine::ToBytes("b2"), CacheOption::kCacheTemporary);
  EXPECT_EQ(fs::file_size(TagFile(url)), 0u);
  EXPECT_EQ(Store::GetCacheEtag(url, CacheOption::kCacheTemporary), std::string());
}

TEST_F(WebCacheTest, SaveReplacesAndRemoveDeletesBothFiles) {
  const std::string url = "http://h/replace";
  Store::SaveCache(url, std::string("t1"), engine::ToBytes("first"), CacheOption::kCachePersisten);
  Store::SaveCache(url, std::string("t2"), engine::ToBytes("second"), CacheOption::kCachePersisten);
  EXPECT_EQ(Store::LoadCache(url, CacheOption::kCachePersisten), engine::ToBytes("second"));
  EXPECT_EQ(Store::GetCacheEtag(url, CacheOption::kCachePersisten), "t2");
  for (auto& e : fs::directory_iterator(dir_ / "data" / "mWebCache")) {
    EXPECT_EQ(e.path().extension(), "") << "left-over temporary file " << e.path();
  }
  // Removing one entry leaves the others alone; removing what is gone is no error.
  const std::string other = "http://h/other";
  Store::SaveCache(other, std::string("o"), engine::ToBytes("other"), CacheOption::kCachePersisten);
  Store::RemoveCache(url, true);
  EXPECT_FALSE(fs::exists(DataFile(url, CacheOption::kCachePersisten)));
  EXPECT_FALSE(fs::exists(TagFile(url, CacheOption::kCachePersisten)));
  Store::RemoveCache(url, CacheOption::kCachePersisten);
  EXPECT_EQ(Store::LoadCache(other, CacheOption::kCachePersisten), engine::ToBytes("other"));
  EXPECT_EQ(Store::GetCacheEtag(other, CacheOption::kCachePersisten), "o");
  // kNotCache has no files: nothing is touched and no folder appears.
  Store::RemoveCache(other, CacheOption::kNotCache);
  EXPECT_TRUE(Store::IsCached(other, CacheOption::kCachePersisten));
  EXPECT_FALSE(fs::exists(TempCacheDir()));

  // A real file error reaches the caller: a data "file" that is a folder with content.
  fs::create_directories(fs::path(DataFile(url, CacheOption::kCachePersisten)) / "inside");
  EXPECT_THROW(Store::RemoveCache(url, CacheOption::kCachePersisten), fs::filesystem_error);
}

// A save stopped at any of its steps (a kill, a crash, power loss) never pairs a tag with a body
// it was not sent with: the next request either revalidates the old pair, sends no tag (a body
// without one is a miss), or revalidates the new pair.
TEST_F(WebCacheTest, AKillAtAnyStepOfASaveNeverPairsATagWithAnotherBody) {
  const std::string url = "http://h/killed";
  const auto consistent = [&] {
    auto tag = Store::GetCacheEtag(url, CacheOption::kCacheTemporary);
    auto body = Store::LoadCache(url, CacheOption::kCacheTemporary);
    if (!tag) return true;
    if (*tag == "old") return body == engine::ToBytes("old body");
    if (*tag == "new") return body == engine::ToBytes("new body");
    return false;
  };
  struct Step {
    const char* name;
    std::function<void()> save;
  };
  const std::vector<Step> saves = {
      {"SaveCache",
       [&] { Store::SaveCache(url, std::string("new"), engine::ToBytes("new body"), CacheOption::kCacheTemporary); }},
      {"MoveCache",
       [&] {
         Store::MoveCache(url, std::string("new"), tempDir_.Write("moved", "new body").string(),
                          CacheOption::kCacheTemporary);
       }},
  };
  for (const auto& save : saves) {
    std::vector<std::string> points;
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(save.name) + " killed at point " + std::to_string(n));
      ASSERT_LT(n, 10) << "the save never ends";
      Store::SaveCache(url, std::string("old"), engine::ToBytes("old body"), CacheOption::kCacheTemporary);
      auto result = test_support::RunKilledAt(n, save.save);
      EXPECT_TRUE(consistent());
      if (!result.killed) {
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(Store::GetCacheEtag(url, CacheOption::kCacheTemporary), "new");
        break;
      }
      points.push_back(result.point);
    }
    // The step that matters was reached: a kill between the body and its tag left a miss.
    EXPECT_EQ(points,
              (std::vector<std::string>{"webcache.tag-removed", "webcache.body-placed", "webcache.tag-written"}));
  }
}

// A tag that could not go out in a request line is not stored: the entry keeps an empty tag, so
// later fetches revalidate as for an answer without one, with no error each time.
TEST_F(WebCacheTest, TagsWithLineBreaksOrNulAreStoredAsNoTag) {
  const std::string url = "http://h/bad-tag";
  for (const std::string& tag : {std::string("x\r\nX-Injected: 1"), std::string("a\nb"), std::string("n\0ul", 4)}) {
    logs_.clear();
    Store::SaveCache(url, tag, engine::ToBytes("body"), CacheOption::kCacheTemporary);
    EXPECT_EQ(Store::GetCacheEtag(url, CacheOption::kCacheTemporary), std::string());
    EXPECT_EQ(Store::LoadCache(url, CacheOption::kCacheTemporary), engine::ToBytes("body"));
    EXPECT_TRUE(LoggedPrefix("web cache: the entity tag of " + url, engine::LogType::Warning));
  }
}

// The platform clears temporary caches while the game runs: the next write brings the folder back.
TEST_F(WebCacheTest, WritesRecreateARemovedCacheFolder) {
  const std::string url = "http://h/cleared";
  Store::SaveCache(url, std::string("t1"), engine::ToBytes("first"), CacheOption::kCacheTemporary);
  const fs::path folder = fs::path(DataFile(url)).parent_path();
  fs::remove_all(folder);
  EXPECT_FALSE(Store::IsCached(url, CacheOption::kCacheTemporary));
  Store::SaveCache(url, std::string("t2"), engine::ToBytes("second"), CacheOption::kCacheTemporary);
  EXPECT_EQ(Store::LoadCache(url, CacheOption::kCacheTemporary), engine::ToBytes("second"));
  EXPECT_EQ(Store::GetCacheEtag(url, CacheOption::kCacheTemporary), "t2");

  fs::remove_all(folder);
  auto local = tempDir_.Write("moved.part", "moved body");
  Store::MoveCache(url, std::string("t3"), local.string(), CacheOption::kCacheTemporary);
  EXPECT_EQ(ReadText(DataFile(url)), "moved body");
  EXPECT_EQ(ReadText(TagFile(url)), "t3");
}

TEST_F(WebCacheTest, EncryptedEntriesUseTheDeviceKey) {
  const std::string url = "http://h/secret";
  const engine::Bytes body = engine::ToBytes("payload that must not be on disk in the clear");
  Vesperin::GameConf::ResEnc = true;
  EXPECT_EQ(Store::CipherKey(), security::Md5Hex(std::string("device-1234com.vesperin.test")));
  Store::SaveCache(url, std::string("tag"), body, CacheOption::kCacheTemporary);
  const std::string onDisk = ReadText(DataFile(url));
  EXPECT_EQ(onDisk.find("payload"), std::string::npos);
  EXPECT_EQ(AESHelper::Decrpyt(Store::CipherKey(), engine::ToBytes(onDisk)), body);
  EXPECT_EQ(ReadText(TagFile(url)), "tag");  // tags are never encrypted
  EXPECT_EQ(Store::LoadCache(url, CacheOption::kCacheTemporary), body);

  // The flag off: the stored bytes come back as they are.
  Vesperin::GameConf::ResEnc = false;
  EXPECT_EQ(Store::LoadCache(url, CacheOption::kCacheTemporary), engine::ToBytes(onDisk));
}

TEST_F(WebCacheTest, MoveCacheTakesTheFileUnchanged) {
  const std::string url = "http://h/moved";
  Vesperin::GameConf::ResEnc = true;  // moved files are never encrypted
  auto local = tempDir_.Write("download.part", "raw file");
  Store::SaveCache(url, std::string("old"), engine::ToBytes("old body"), CacheOption::kCacheTemporary);
  Store::MoveCache(url, std::string("new"), local.string(), CacheOption::kCacheTemporary);
  EXPECT_FALSE(fs::exists(local));
  EXPECT_EQ(ReadText(DataFile(url)), "raw file");
  EXPECT_EQ(ReadText(TagFile(url)), "new");
  // A missing source fails before anything is touched: the entry stays whole, and the failure
  // is logged once, naming the URL.
  logs_.clear();
  Store::MoveCache(url, std::string("x"), (dir_ / "absent").string(), CacheOption::kCacheTemporary);
  EXPECT_EQ(ReadText(DataFile(url)), "raw file");
  EXPECT_EQ(Store::GetCacheEtag(url, CacheOption::kCacheTemporary), "new");
  ASSERT_EQ(logs_.size(), 1u);
  EXPECT_EQ(logs_[0].type, engine::LogType::Error);
  EXPECT_NE(logs_[0].text.find("MoveCache " + url), std::string::npos) << logs_[0].text;
}

TEST_F(WebCacheTest, LoadCacheAsyncAnswersOnTheMainThread) {
  const std::string url = "http://h/async";
  Store::SaveCache(url, std::string("t"), engine::ToBytes("async body"), CacheOption::kCacheTemporary);
  std::optional<std::optional<engine::Bytes>> hit, miss;
  bool onMain = true;
  Store::LoadCacheAsync(url, CacheOption::kCacheTemporary, [&](std::optional<engine::Bytes> b) {
    onMain = onMain && engine::Log::IsMainThread();
    hit = std::move(b);
  });
  Store::LoadCacheAsync("http://h/none", CacheOption::kCacheTemporary, [&](std::optional<engine::Bytes> b) {
    onMain = onMain && engine::Log::IsMainThread();
    miss = std::move(b);
  });
  ASSERT_TRUE(StepUntil([&] { return hit && miss; }));
  EXPECT_TRUE(onMain);
  EXPECT_EQ(*hit, engine::ToBytes("async body"));
  EXPECT_EQ(*miss, std::nullopt);
}

TEST_F(WebCacheTest, ContentLengthForms) {
  struct Case {
    std::optional<std::string> header;
    int32_t expected;
    bool logsError;
  };
  const Case cases[] = {
      {"1234", 1234, false},   {"0, 1234", 1234, false}, {"0, 512", 512, false},  {" 0 ,, 77 ", 77, false},
      {"0", 0, false},         {"", -1, false},          {std::nullopt, 0, true}, {"abc", 0, true},
      {"4294967296", 0, true}, {"0, 0", 0, true},        {"12x", 0, true},        {"-5", -5, false},
  };
  for (const auto& c : cases) {
    logs_.clear();
    EXPECT_EQ(WebRequestCachingExtensions::ParseContentLength(c.header), c.expected) << c.header.value_or("<missing>");
    EXPECT_EQ(!logs_.empty() && logs_.back().type == engine::LogType::Error, c.logsError)
        << c.header.value_or("<missing>");
  }
}

TEST_F(WebCacheTest, SetCacheableAttachesHandlerAndStoredTag) {
  const std::string url = "http://h/resource";
  auto plain = engine::HttpRequest::Get(url);
  auto original = plain->GetDownloadHandler();
  EXPECT_EQ(WebRequestCachingExtensions::SetCacheable(plain, url, CacheOption::kNotCache), nullptr);
  EXPECT_EQ(plain->GetDownloadHandler(), original);
  EXPECT_FALSE(plain->GetRequestHeader("If-None-Match"));

  auto fresh = engine::HttpRequest::Get(url);
  auto handler = WebRequestCachingExtensions::SetCacheable(fresh, url, CacheOption::kCacheTemporary);
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(fresh->GetDownloadHandler(), handler);
  EXPECT_EQ(handler->Url(), url);
  EXPECT_FALSE(fresh->GetRequestHeader("If-None-Match"));

  Store::SaveCache(url, std::string("W/\"5-abc\""), engine::ToBytes("hello"), CacheOption::kCacheTemporary);
  auto tagged = engine::HttpRequest::Get(url);
  ASSERT_NE(WebRequestCachingExtensions::SetCacheable(tagged, url, CacheOption::kCacheTemporary), nullptr);
  EXPECT_EQ(tagged->GetRequestHeader("If-None-Match"), "W/\"5-abc\"");

  fs::remove(DataFile(url));
  auto orphan = engine::HttpRequest::Get(url);
  ASSERT_NE(WebRequestCachingExtensions::SetCacheable(orphan, url, CacheOption::kCacheTemporary), nullptr);
  EXPECT_FALSE(orphan->GetRequestHeader("If-None-Match"));

  // A tag file that would add header lines of its own (written before such tags were refused at
  // save) is refused, logged, and gives null.
  Store::SaveCache(url, std::string("t"), engine::ToBytes("b"), CacheOption::kCacheTemporary);
  { std::ofstream(TagFile(url), std::ios::binary | std::ios::trunc) << "x\r\nX-Injected: 1"; }
  auto injected = engine::HttpRequest::Get(url);
  logs_.clear();
  EXPECT_EQ(WebRequestCachingExtensions::SetCacheable(injected, url, CacheOption::kCacheTemporary), nullptr);
  EXPECT_FALSE(injected->GetRequestHeader("If-None-Match"));
  EXPECT_TRUE(!logs_.empty() && logs_.back().type == engine::LogType::Error);
}

TEST_F(WebCacheTest, BytesToTextureAndCacheTextures) {
  EXPECT_EQ(CacheableDownloadHandler::BytesToexture2D(std::nullopt), nullptr);
  auto junk = CacheableDownloadHandler::BytesToexture2D(engine::ToBytes("not a picture"));
  ASSERT_NE(junk, nullptr);  // the decode result is not checked
  EXPECT_FALSE(junk->IsReadable());

  engine::Image img{3, 2, engine::Bytes(3 * 2 * 4, 0x80)};
  const std::string url = "http://h/pic.png";
  Store::SaveCache(url, std::string("t"), engine::EncodePng(img), CacheOption::kCachePersisten);
  std::shared_ptr<engine::Texture2D> got;
  int calls = 0;
  CacheableDownloadHandler::GetCacheTexture2D(url, CacheOption::kCachePersisten, [&](auto t) {
    ++calls;
    got = std::move(t);
  });
  ASSERT_EQ(calls, 1);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->Width(), 3);
  EXPECT_EQ(got->Height(), 2);
  EXPECT_FALSE(got->IsReadable());

  std::shared_ptr<engine::Sprite> sprite;
  WebRequestCachingExtensions::CacheLoadSprite(
      url, [&](auto s) { sprite = std::move(s); }, CacheOption::kCachePersisten);
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->GetName(), url);
  EXPECT_FLOAT_EQ(sprite->Rect().width, 3);
  EXPECT_FLOAT_EQ(sprite->Pivot().x, 0.5f);
  EXPECT_FLOAT_EQ(sprite->Pivot().y, 0.5f);

  bool called = false;
  WebRequestCachingExtensions::CacheLoadSprite(
      "http://h/absent",
      [&](auto s) {
        called = true;
        EXPECT_EQ(s, nullptr);
      },
      CacheOption::kCachePersisten);
  EXPECT_TRUE(called);
}

TEST_F(WebCacheTest, RunWithoutComponentLogsError) {
  auto routine = []() -> engine::Routine { co_return; };
  auto handle = WebRequestCachingExtensions::Run(routine(), nullptr);
  EXPECT_TRUE(handle.IsEmpty());
  EXPECT_TRUE(Logged("error", engine::LogType::Error));
}

}  // namespace
}  // namespace webcache_test
