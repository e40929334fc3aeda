// Pictures reaching image elements and scripts from nginx: image:LoadImage and image:LoadFastImage
// through the temporary web cache, Utility.DownloadImage through the object cache. A cached
// picture costs no request; a destroyed image is never touched; every call answers once.

#include <gtest/gtest.h>

#include <string>

#include "engine/assets/image.h"
#include "http/webcache_fixture.h"
#include "script/engine/engine_types.h"
#include "support/lua_test.h"
#include "support/suite_peers.h"

namespace {

using namespace webcache_test;

std::string Png(int w, int h) {
  engine::Image image{w, h, engine::Bytes(static_cast<size_t>(w * h * 4), 0x40)};
  const auto bytes = engine::EncodePng(image);
  return std::string(bytes.begin(), bytes.end());
}

class ImageLoadTest : public test_support::LuaTest<test_support::WithSuitePeers<WebCacheTest>> {
 protected:
  void SetUp() override {
    LuaTest::SetUp();
    script::EngineTypes::Install(*env);
    env->SetGlobal("BASE", nginx_->BaseUrl());
    Run(R"(
      function Image(name) return Engine.SceneObject(name):AddComponent("Engine.Image") end
      -- What a callback received: the sprite's width, false for nil, "none" without arguments.
      got = {}
      function Into(key) return function(...) got[key] = select('#', ...) == 0 and "none" or ((...) and (...).texture.width or false) end end
    )");
  }
  bool WaitFor(const std::string& expr) { return StepUntil([&] { return Eval<bool>(expr); }, 0.05, 20s); }
  size_t Requests(const std::string& path) const {
    size_t n = 0;
    for (const auto& l : nginx_->AccessLog()) n += l.find(" " + path + " ") != std::string::npos;
    return n;
  }
  void CacheTemporary(const std::string& url, const std::string& body) {
    Store::SaveCache(url, std::string("\"t\""), engine::ByteSpan(reinterpret_cast<const uint8_t*>(body.data()), body.size()),
                     CacheOption::kCacheTemporary);
  }
};

TEST_F(ImageLoadTest, LoadImagePutsTheSpriteOnALiveImageOnly) {
  nginx_->WriteFile("pic.png", Png(6, 3));
  Run(R"(
    live = Image("live")
    live:LoadImage(BASE .. "/pic.png", Into("live"))
    gone = Image("gone")
    gone:LoadImage(BASE .. "/pic.png", Into("gone"))
    Engine.Object.DestroyImmediate(gone.sceneObject)
    missing = Image("missing")
    missing:LoadImage(BASE .. "/none.png", Into("missing"))
  )");
  ASSERT_TRUE(WaitFor("got.live ~= nil and got.gone ~= nil and got.missing ~= nil"));
  EXPECT_EQ(Eval<int>("got.live"), 6);
  EXPECT_TRUE(Eval<bool>("live.sprite ~= nil and live.sprite.texture.width == 6 and live.sprite.pivot.x == 0.5"));
  EXPECT_FALSE(Eval<bool>("got.gone"));
  EXPECT_FALSE(Eval<bool>("got.missing"));
  EXPECT_TRUE(Eval<bool>("missing.sprite == nil"));
  // The picture is now in the temporary cache: a second load asks with its tag.
  Run(R"(live:LoadImage(BASE .. "/pic.png", Into("again")))");
  ASSERT_TRUE(WaitFor("got.again ~= nil"));
  EXPECT_EQ(Eval<int>("got.again"), 6);
  EXPECT_TRUE(nginx_->WaitForAccess("GET /pic.png 304"));
}

TEST_F(ImageLoadTest, LoadFastImageShowsACachedPictureWithoutARequest) {
  nginx_->WriteFile("fast.png", Png(5, 5));
  CacheTemporary(nginx_->BaseUrl() + "/cached.png", Png(7, 2));
  Run(R"(
    cached = Image("cached")
    cached:LoadFastImage(BASE .. "/cached.png", Into("cached"))
    fetched = Image("fetched")
    fetched:LoadFastImage(BASE .. "/fast.png", Into("fetched"))
    gone = Image("gone")
    gone:LoadFastImage(BASE .. "/cached.png", Into("gone"))
    Engine.Object.DestroyImmediate(gone.sceneObject)
  )");
  ASSERT_TRUE(WaitFor("got.cached ~= nil and got.fetched ~= nil and got.gone ~= nil"));
  EXPECT_EQ(Eval<int>("got.cached"), 7);
  EXPECT_EQ(Eval<int>("cached.sprite.texture.width"), 7);
  EXPECT_EQ(Eval<int>("got.fetched"), 5);
  EXPECT_EQ(Eval<int>("fetched.sprite.texture.width"), 5);
  EXPECT_EQ(Eval<int>("got.gone"), 7);  // the script still gets the picture; the image is gone
  EXPECT_TRUE(nginx_->WaitForAccess("GET /fast.png 200"));
  EXPECT_EQ(Requests("/cached.png"), 0u);
}

TEST_F(ImageLoadTest, DownloadImageUsesTheObjectCacheAndAnswersWithoutArgumentsOnFailure) {
  nginx_->WriteFile("dl.png", Png(4, 4));
  Run(R"(
    U = Vesperin.Utility
    U.DownloadImage(BASE .. "/dl.png", Into("first"))
    U.DownloadImage(BASE .. "/missing.png", Into("missing"))
  )");
  ASSERT_TRUE(WaitFor("got.first ~= nil and got.missing ~= nil"));
  EXPECT_EQ(Eval<int>("got.first"), 4);
  EXPECT_EQ(Eval<std::string>("got.missing"), "none");
  EXPECT_TRUE(LoggedPrefix("Utility DownloadImage " + nginx_->BaseUrl() + "/missing.png error: code 404",
                           engine::LogType::Error));

  // Cached: answered during the call, no request.
  Run(R"(U.DownloadImage(BASE .. "/dl.png", Into("cached")))");
  EXPECT_EQ(Eval<int>("got.cached"), 4);
  // Ignoring the cache revalidates it: a 304 decodes the stored copy.
  Run(R"(U.DownloadImage(BASE .. "/dl.png", Into("ignored"), true))");
  ASSERT_TRUE(WaitFor("got.ignored ~= nil"));
  EXPECT_EQ(Eval<int>("got.ignored"), 4);
  EXPECT_TRUE(nginx_->WaitForAccess("GET /dl.png 304"));
  EXPECT_EQ(Requests("/dl.png"), 2u);
}

// Hostile callbacks: one that fails on a cached picture is answered once and costs no request;
// one that loads again into its image, or destroys it, leaves every load answered once.
TEST_F(ImageLoadTest, CallbacksThatFailOrLoadAgainAreAnsweredOnce) {
  nginx_->WriteFile("h.png", Png(3, 3));
  Run(R"(
    U = Vesperin.Utility
    U.DownloadImage(BASE .. "/h.png", Into("first"))
  )");
  ASSERT_TRUE(WaitFor("got.first ~= nil"));
  Run(R"(
    calls = 0
    ok, err = pcall(U.DownloadImage, BASE .. "/h.png", function() calls = calls + 1; error("callback fails") end)
  )");
  for (int i = 0; i < 5; ++i) Frame(0.05);
  EXPECT_EQ(Eval<int>("calls"), 1);
  EXPECT_FALSE(Eval<bool>("ok"));
  EXPECT_EQ(Requests("/h.png"), 1u);
  EXPECT_FALSE(LoggedPrefix("Utility DownloadImage", engine::LogType::Error));

  Run(R"(
    img = Image("again")
    loads = 0
    img:LoadImage(BASE .. "/h.png", function(s)
      loads = loads + 1
      if loads == 1 then img:LoadImage(BASE .. "/h.png", function(s2) loads = loads + 10; got.second = s2 ~= nil end) end
    end)
    doomed = Image("doomed")
    doomed:LoadImage(BASE .. "/h.png", function(s)
      Engine.Object.DestroyImmediate(doomed.sceneObject)
      rejected = not pcall(doomed.LoadImage, doomed, BASE .. "/h.png", Into("afterDestroy"))
      error("and fails")
    end)
  )");
  ASSERT_TRUE(WaitFor("got.second ~= nil and rejected ~= nil"));
  for (int i = 0; i < 5; ++i) Frame(0.05);
  EXPECT_EQ(Eval<int>("loads"), 11);
  EXPECT_TRUE(Eval<bool>("got.second and img.sprite ~= nil"));
  // A destroyed image refuses further loads with an error rather than calling back later.
  EXPECT_TRUE(Eval<bool>("rejected and got.afterDestroy == nil"));
}

}  // namespace
