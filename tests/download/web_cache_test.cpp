// WebCache against nginx: batch loads that report cached items during the call, single loads
// through the download job, the twice-called bundle load on a 304, the plain save-to download,
// and the same operations reached from Lua.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "download/resource_web_loads.h"
#include "download/web_cache.h"
#include "engine/assets/image.h"
#include "http/webcache_fixture.h"
#include "resources/asset_bundle_loader.h"
#include "resources/bundle_writer.h"
#include "script/engine/engine_types.h"
#include "support/lua_test.h"
#include "support/suite_peers.h"

namespace {

namespace fs = std::filesystem;
using namespace webcache_test;
using Vesperin::WebCache;

// Loads run against two kinds of address: nginx, for files a test has published, and a closed
// loopback port, for entries seeded straight into the temporary cache, where a request could not
// succeed. A test starts a load and first checks what its callback delivered during the call
// itself. It then steps with a bounded wait until the callback has filled in a local variable.
// Callbacks capture those locals by reference, so a test has to wait for its answer before leaving
// the scope. The Lua fixture does the same through script globals.
std::string Png(int w, int h) {
  engine::Image image{w, h, engine::Bytes(static_cast<size_t>(w * h * 4), 0x7f)};
  const auto bytes = engine::EncodePng(image);
  return std::string(bytes.begin(), bytes.end());
}

// Builds a well-formed bundle with a single entry, a.txt, holding the given text, so the result
// can be served by nginx or seeded into the cache as it is.
std::string Bundle(const std::string& asset) {
  const auto bytes = Vesperin::WriteBundle({{"a.txt", engine::Bytes(asset.begin(), asset.end())}});
  return std::string(bytes.begin(), bytes.end());
}

class WebCacheFacadeTest : public test_support::WithSuitePeers<WebCacheTest> {
 protected:
  // The loader's registry is static and outlives a test. Without this reset, the bundle one test
  // registers under its URL would still be there when another expects RegisteredNames() to be
  // empty.
  void TearDown() override {
    Vesperin::AssetBundleLoader::Reset(true);
    WithSuitePeers::TearDown();
  }
  // Returns false if the condition is still unmet after 20 seconds, so callers assert on the
  // result before they read what the callback stored.
  bool Wait(const std::function<bool()>& done) { return StepUntil(done, 0.05, 20s); }
  // Writes an entry directly to the store under a fixed tag, without a request. The body is not
  // checked here, so a picture, a bundle or a plain "x" will do. Lookups have to use the temporary
  // option to find it.
  void Cache(const std::string& url, const std::string& body) {
    Store::SaveCache(url, std::string("\"t\""),
                     engine::ByteSpan(reinterpret_cast<const uint8_t*>(body.data()), body.size()),
                     CacheOption::kCacheTemporary);
  }
  // The port is picked anew on each call and may differ. A test therefore keeps the URL in a
  // variable, since the cache entry is keyed by the whole URL, port included.
  std::string Closed() const { return "http://127.0.0.1:" + std::to_string(test_support::FreeLoopbackPort()); }
};

TEST_F(WebCacheFacadeTest, GetTextureReportsCachedItemsDuringTheCallAndFetchesTheRest) {
  nginx_->WriteFile("pic.png", Png(3, 2));
  const std::string cached = Closed() + "/cached.png";  // no server: it must never be asked
  Cache(cached, Png(4, 4));
  // The three outcomes in index order: 0 is cached, 1 is downloaded, 2 gets a 404. The index
  // passed to the item callback is the position in this list.
  const std::vector<std::string> urls = {cached, nginx_->BaseUrl() + "/pic.png", nginx_->BaseUrl() + "/none.png"};
  std::vector<std::pair<int, bool>> items;
  std::optional<std::vector<WebCache::Texture>> list;
  WebCache::GetTexture(
      urls, [&](std::vector<WebCache::Texture> l) { list = std::move(l); },
      [&](int32_t i, WebCache::Texture t) { items.emplace_back(i, t != nullptr); });
  ASSERT_EQ(items.size(), 1u);  // before the call returned
  EXPECT_EQ(items[0], std::make_pair(0, true));
  ASSERT_TRUE(Wait([&] { return list.has_value(); }));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].first, 1);
  EXPECT_TRUE(items[1].second);
  EXPECT_EQ(items[2].first, 2);
  // A failed download keeps its place as a null entry, so list positions still match the URLs:
  // widths 4 and 3, then null. The size is asserted first because the lines below index into the
  // list.
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0]->Width(), 4);
  EXPECT_EQ((*list)[1]->Width(), 3);
  EXPECT_EQ((*list)[2], nullptr);
}

TEST_F(WebCacheFacadeTest, LoadTextureFromTheCacheStartsNoJob) {
  const std::string url = Closed() + "/only-cached.png";
  Cache(url, Png(2, 2));
  std::vector<int> codes;
  const auto job = WebCache::LoadTexture(url, [&](int32_t code, WebCache::Texture t) {
    codes.push_back(code);
    EXPECT_NE(t, nullptr);
  });
  // A null job means the answer has already been given. The codes are checked without any wait,
  // which proves that the callback ran inside the call, and it reports 200 although no request was
  // made.
  EXPECT_EQ(job, nullptr);
  EXPECT_EQ(codes, std::vector<int>{200});
}

TEST_F(WebCacheFacadeTest, LoadSpriteDownloadsThroughAJob) {
  nginx_->WriteFile("sprite.png", Png(5, 5));
  std::vector<int> codes;
  WebCache::Sprite sprite;
  const auto job = WebCache::LoadSprite(nginx_->BaseUrl() + "/sprite.png", [&](int32_t code, WebCache::Sprite s) {
    codes.push_back(code);
    sprite = s;
  });
  ASSERT_NE(job, nullptr);
  // Waits for a code rather than a sprite, so a failed load ends the wait at once and shows its
  // code instead of running into the timeout.
  ASSERT_TRUE(Wait([&] { return !codes.empty(); }));
  EXPECT_EQ(codes, std::vector<int>{200});
  EXPECT_NE(sprite, nullptr);
  // The load also leaves its download in the temporary cache, although the caller passed no cache
  // option.
  EXPECT_TRUE(WebCache::IsCached(nginx_->BaseUrl() + "/sprite.png", CacheOption::kCacheTemporary));
}

TEST_F(WebCacheFacadeTest, CachedBundleRevalidatedBy304IsCalledBackTwiceWith200) {
  nginx_->WriteFile("pack.ab", Bundle("hello"));
  const std::string url = nginx_->BaseUrl() + "/pack.ab";
  std::vector<int> first;
  // This first download only fills the temporary cache, so that the bundle load below starts with
  // a stored copy to revalidate.
  WebCache::DownloadBytes(
      url, CacheOption::kCacheTemporary, std::nullopt, [&](int32_t c) { first.push_back(c); }, 2);
  ASSERT_TRUE(Wait([&] { return !first.empty(); }));
  ASSERT_EQ(first, std::vector<int>{200});

  std::vector<int> codes;
  std::vector<WebCache::Bundle> bundles;
  const auto job = WebCache::LoadAssetbundle(
      url,
      [&](int32_t code, WebCache::Bundle b) {
        codes.push_back(code);
        bundles.push_back(b);
      },
      2);
  ASSERT_NE(job, nullptr);
  // Waiting for two codes matters: the first call comes from the stored copy, and a wait for any
  // code would stop before the revalidation had answered. Both calls carry 200 and a usable
  // bundle, so a caller has to tolerate being called twice.
  ASSERT_TRUE(Wait([&] { return codes.size() == 2; }));
  EXPECT_EQ(codes, (std::vector<int>{200, 200}));
  EXPECT_NE(bundles[0], nullptr);
  EXPECT_NE(bundles[1], nullptr);

  // Held under the URL itself: called back at once, no job.
  Vesperin::AssetBundleLoader::AddAssetbundle(url, bundles[0]);
  // Cleared so that the check below counts only the answer for the registered bundle, not the two
  // earlier ones.
  codes.clear();
  EXPECT_EQ(WebCache::LoadAssetbundle(
                url, [&](int32_t code, WebCache::Bundle) { codes.push_back(code); }, 2),
            nullptr);
  EXPECT_EQ(codes, std::vector<int>{200});
}

TEST_F(WebCacheFacadeTest, GetAssetBundleFillsCachedSlotsAtOnce) {
  const std::string cached = Closed() + "/cached.ab";
  Cache(cached, Bundle("x"));
  // Successes are recorded as the index and failures as -1 - i, so a failure at index 0 would be
  // -1 and could not pass for a success. Here index 1 fails and gives -1 - 1 = -2.
  std::vector<int> items;
  std::optional<std::vector<WebCache::Bundle>> list;
  WebCache::GetAssetBundle(
      {cached, nginx_->BaseUrl() + "/missing.ab"}, [&](std::vector<WebCache::Bundle> l) { list = std::move(l); },
      [&](int32_t i, WebCache::Bundle b) { items.push_back(b ? i : -1 - i); });
  // Checked before any stepping: only the cached slot has been reported so far.
  EXPECT_EQ(items, std::vector<int>{0});
  ASSERT_TRUE(Wait([&] { return list.has_value(); }));
  EXPECT_EQ(items, (std::vector<int>{0, -2}));
  EXPECT_NE((*list)[0], nullptr);
  EXPECT_EQ((*list)[1], nullptr);
}

TEST_F(WebCacheFacadeTest, SaveToCallsBackAfterFailureAndNeverWritesAnErrorPage) {
  nginx_->WriteFile("save.bin", "payload");
  struct Case {
    std::string path;
    bool written;
  };
  for (const Case& c : {Case{"/save.bin", true}, Case{"/absent.bin", false}}) {
    SCOPED_TRACE(c.path);
    // The flag becomes part of the name, giving saved1 and saved0. With a shared target, the file
    // from the successful case would still exist when the failing case checks that nothing was
    // written.
    const fs::path target = dir_ / ("saved" + std::to_string(c.written));
    bool called = false;
    // The callback takes no arguments and runs on failure too, so success can only be told from
    // the request. The request is kept until its response code has been read.
    auto request = WebCache::DownloadBytesSaveTo(nginx_->BaseUrl() + c.path, target.string(), std::nullopt,
                                                 [&] { called = true; });
    ASSERT_NE(request, nullptr);
    ASSERT_TRUE(Wait([&] { return called; }));
    EXPECT_EQ(fs::exists(target), c.written);
    if (c.written) {
      EXPECT_EQ(ReadText(target), "payload");
    }
    EXPECT_EQ(request->ResponseCode(), c.written ? 200 : 404);
  }
}

TEST_F(WebCacheFacadeTest, IsCachedAsyncAnswersOnePerUrlOnTheMainThread) {
  const std::string cached = Closed() + "/flag";
  Cache(cached, "x");
  struct Case {
    std::vector<std::string> urls;
    std::vector<bool> flags;
  };
  // The empty list is a case of its own: it must still be answered, with an empty result. The
  // optional below tells that answer apart from no answer at all.
  const Case cases[] = {{{}, {}}, {{cached, cached + "-not"}, {true, false}}};
  for (const auto& c : cases) {
    std::optional<std::vector<bool>> got;
    WebCache::IsCachedAsync(c.urls, CacheOption::kCacheTemporary, [&](std::vector<bool> f) { got = std::move(f); });
    ASSERT_TRUE(Wait([&] { return got.has_value(); }));
    EXPECT_EQ(*got, c.flags);
  }
  EXPECT_EQ(WebCache::GetCachePath(cached, CacheOption::kCacheTemporary), DataFile(cached));
  EXPECT_EQ(WebCache::GetCachePath(cached, CacheOption::kNotCache), "");
}

TEST_F(WebCacheFacadeTest, ResourceManagerLoadsAnImageAndABundleFromTheNetwork) {
  nginx_->WriteFile("net.png", Png(6, 3));
  nginx_->WriteFile("net.ab", Bundle("remote"));
  nginx_->WriteFile("garbage.ab", "not a bundle");
  // Holds the response code and the texture's width, with -1 standing for a null texture.
  std::optional<std::pair<int, int>> image;
  Vesperin::ResourceWebLoads::LoadNetworkImage(nginx_->BaseUrl() + "/net.png", [&](int32_t code, WebCache::Texture t) {
    image = std::make_pair(code, t ? t->Width() : -1);
  });
  ASSERT_TRUE(Wait([&] { return image.has_value(); }));
  EXPECT_EQ(*image, std::make_pair(200, 6));

  auto* rm = engine::SceneObject::Create("ResourceManager")->AddComponent<Vesperin::ResourceManager>();
  struct Case {
    std::string path;
    bool opens;
  };
  // The garbage file is served normally but does not open as a bundle, while the last path does
  // not exist on the server. Both reach the callback as a null bundle.
  for (const Case& c : {Case{"/net.ab", true}, Case{"/garbage.ab", false}, Case{"/none.ab", false}}) {
    SCOPED_TRACE(c.path);
    // The callback gets no code, so this flag is what separates a null bundle from an answer that
    // has not come yet.
    bool called = false;
    WebCache::Bundle bundle;
    Vesperin::ResourceWebLoads::LoadWebAssetbundle(*rm, nginx_->BaseUrl() + c.path, [&](WebCache::Bundle b) {
      called = true;
      bundle = b;
    });
    ASSERT_TRUE(Wait([&] { return called; }));
    EXPECT_EQ(bundle != nullptr, c.opens);
    // Neither registered nor indexed.
    EXPECT_TRUE(Vesperin::AssetBundleLoader::RegisteredNames().empty());
  }
  EXPECT_TRUE(LoggedPrefix("coLoadWebAssetbundle " + nginx_->BaseUrl() + "/garbage.ab", engine::LogType::Error));
}

class WebCacheLuaTest : public test_support::LuaTest<test_support::WithSuitePeers<WebCacheTest>> {
 protected:
  // The base SetUp has to run first, because the lines after it use the script environment and the
  // nginx server.
  void SetUp() override {
    LuaTest::SetUp();
    script::EngineTypes::Install(*env);
    env->SetGlobal("BASE", nginx_->BaseUrl());
  }
};

TEST_F(WebCacheLuaTest, ScriptsDownloadThenReadTheEntry) {
  nginx_->WriteFile("lua.txt", "from nginx");
  // The callback stores its code in the global done, which stays nil until then and can be polled
  // from C++. The job is also kept in a global so that its byte count can be read afterwards.
  Run(R"(
    WebCache = Vesperin.WebCache
    job = WebCache.DownloadBytes(BASE .. "/lua.txt", Vesperin.CacheOption.kCacheTemporary, nil,
                                 function(code) done = code end, 2)
  )");
  ASSERT_TRUE(StepUntil([&] { return Eval<bool>("done ~= nil"); }, 0.05, 20s));
  EXPECT_EQ(Eval<int>("done"), 200);
  EXPECT_EQ(Eval<std::string>("WebCache.LoadCachedData(BASE .. '/lua.txt', Vesperin.CacheOption.kCacheTemporary)"),
            "from nginx");
  EXPECT_TRUE(Eval<bool>("WebCache.IsCached(BASE .. '/lua.txt', Vesperin.CacheOption.kCacheTemporary)"));
  // The body "from nginx" is 10 bytes long.
  EXPECT_EQ(Eval<double>("job.TotalBytes"), 10);
}

}  // namespace
