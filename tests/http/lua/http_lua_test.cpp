// The HTTP helpers as a script reaches them: Lua snippets in a script environment over an engine
// on the manual clock, against nginx (ETag, 304) and the Node fault server's echo, started by the
// test on loopback ports. Network waits step frames until a Lua condition holds, bounded in real
// time; game time moves only by what each frame is given.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/assets/image.h"
#include "http/webcache_fixture.h"
#include "script/engine/engine_types.h"
#include "support/lua_test.h"
#include "support/suite_peers.h"

namespace httplua_test {
namespace {

namespace fs = std::filesystem;
using webcache_test::CacheOption;
using webcache_test::Store;
using webcache_test::WebCacheTest;

// A w x h picture, PNG encoded.
engine::Bytes Png(int w, int h) {
  // Four bytes per pixel, all set to 0x7f: a 4 x 3 picture takes 48 bytes. The tests read sizes
  // and names, not colours.
  engine::Image image{w, h, engine::Bytes(static_cast<size_t>(w * h * 4), 0x7f)};
  return engine::EncodePng(image);
}

// Joins the Lua environment with the web cache fixture and the two servers, so that a test can act
// from a script and check the result from C++, in the store, the log or nginx's access log.
class HttpLuaTest : public test_support::LuaTest<test_support::WithSuitePeers<WebCacheTest>> {
 protected:
  void SetUp() override {
    // The base set-up comes first because the lines below use the environment and the servers'
    // addresses. The engine types must then be installed before the script that makes short names
    // for them.
    LuaTest::SetUp();
    script::EngineTypes::Install(*env);
    env->SetGlobal("BASE", nginx_->BaseUrl());
    env->SetGlobal("FAULT", fault_->HttpUrl());
    Run("Ext = Vesperin.WebRequestCachingExtensions; Store = Vesperin.ICacheableDownloadHandler\n"
        "CacheOption = Vesperin.CacheOption");
  }

  // Steps frames of `dt` game seconds until the Lua expression is true (ten real seconds at most).
  bool WaitFor(const std::string& expr, double dt = 0.0) {
    // The expression is evaluated anew in each try, so it has to be valid before the answer
    // arrives too, as "got ~= nil" is. With dt at 0 the game clock stands still, and a wait on a
    // pause needs a positive dt.
    return StepUntil([&] { return Eval<bool>(expr); }, dt);
  }
  // Looks through the whole log as it is now, without waiting. nginx may write its line a little
  // after the answer, so tests that expect a line use WaitForAccess or step frames.
  bool AccessLogHas(const std::string& part) const {
    for (const auto& line : nginx_->AccessLog()) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
  // Takes a Lua expression that yields the fault server's echo, and parses it. A text that is not
  // JSON throws and so fails the test.
  nlohmann::json EchoOf(const std::string& luaText) { return nlohmann::json::parse(Eval<std::string>(luaText)); }
};

TEST_F(HttpLuaTest, DownloadBytesStoresThenServesA304FromTheCache) {
  // The length is given because the text holds a zero byte: 6 + 1 + 4 = 11. Without it the string
  // would end after "cherry", and the test could not show that bodies pass through Lua whole.
  nginx_->WriteFile("lua/reels.txt", std::string("cherry\0bell", 11));
  Run(R"(
    url = BASE .. "/lua/reels.txt"
    got = {}
    function record(code, headers, body) got[#got + 1] = {code = code, headers = headers, body = body} end
    Ext.HTTPDownloadBytes(url, CacheOption.kCacheTemporary, record)
  )");
  ASSERT_TRUE(WaitFor("#got == 1"));
  EXPECT_EQ(Eval<int>("got[1].code"), 200);
  EXPECT_EQ(Eval<std::string>("got[1].body"), std::string("cherry\0bell", 11));
  ASSERT_EQ(Eval<std::string>("type(got[1].headers)"), "table");
  const auto etag = Eval<std::string>("got[1].headers.ETag");
  EXPECT_FALSE(etag.empty());
  EXPECT_EQ(Eval<std::string>("Store.GetCacheEtag(url, CacheOption.kCacheTemporary)"), etag);
  // Scripts may give the cache option as a bare number; 1 is kCacheTemporary, as
  // StoreStaticsAndCacheOption checks.
  EXPECT_TRUE(Eval<bool>("Store.IsCached(url, 1)"));

  Run("Ext.HTTPDownloadBytes(url, CacheOption.kCacheTemporary, record)");
  ASSERT_TRUE(WaitFor("#got == 2"));
  // The script sees the server's 304 and still gets the full body, read from the store.
  EXPECT_EQ(Eval<int>("got[2].code"), 304);
  EXPECT_EQ(Eval<std::string>("got[2].body"), std::string("cherry\0bell", 11));
  EXPECT_TRUE(nginx_->WaitForAccess("GET /lua/reels.txt 304"));
  EXPECT_EQ(Eval<std::string>("Store.LoadCache(url, 1)"), std::string("cherry\0bell", 11));
}

TEST_F(HttpLuaTest, NotFoundGivesTheErrorBodyAndDropsTheEntry) {
  // A stale entry is planted first, so the 404 has something to drop. The call also shows the form
  // with a header table between the option and the callback.
  Run(R"(
    url = BASE .. "/lua/missing.txt"
    Store.SaveCache(url, '"old"', "stale body", CacheOption.kCachePersisten)
    assert(Store.IsCached(url, 2) and Store.GetCacheEtag(url, 2) == '"old"')
    Ext.HTTPDownloadBytes(url, CacheOption.kCachePersisten, {["X-Probe"] = "1"}, function(code, headers, body)
      result = {code = code, body = body, headers = headers}
    end)
  )");
  ASSERT_TRUE(WaitFor("result ~= nil"));
  EXPECT_EQ(Eval<int>("result.code"), 404);
  EXPECT_NE(Eval<std::string>("result.body").find("404"), std::string::npos);
  EXPECT_FALSE(Eval<bool>("Store.IsCached(url, 2)"));
  // A removed entry has no tag at all, which Lua sees as nil. An entry saved without a tag gives
  // "" instead.
  EXPECT_TRUE(Eval<bool>("Store.GetCacheEtag(url, 2) == nil"));
  EXPECT_FALSE(fs::exists(TagFile(Eval<std::string>("url"), CacheOption::kCachePersisten)));
}

// Every script form of the GET reaches the server with its headers and hands back the echo.
TEST_F(HttpLuaTest, EveryGetFormSendsItsHeaders) {
  struct Form {
    std::string name;
    std::string call;
  };
  // The calls share the globals u, h and cb that the loop sets. They cover the static function, a
  // method on a request and a method on a scene object, with and without a request passed in.
  const std::vector<Form> forms = {
      {"static", "Ext.HTTPDownloadBytes(u, 0, h, cb)"},
      {"static-request", "Ext.HTTPDownloadBytes(u, 1, h, cb, Engine.HttpRequest())"},
      {"request", "Engine.HttpRequest.Get(u):HTTPGet(u, 0, h, cb)"},
      {"sceneobject", "Engine.SceneObject('fetcher'):DownloadBytes(u, 0, h, cb)"},
      {"sceneobject-request", "Engine.SceneObject('fetcher2'):DownloadBytes(u, 0, h, cb, Engine.HttpRequest.Get(u))"},
  };
  for (const auto& f : forms) {
    // The answer is set back to nil first, or the wait would end at once on the previous form's
    // result. The form's name goes into both the URL and the header, so an echo can be matched to
    // its call.
    Run("answer = nil; u = FAULT .. '/echo?form=" + f.name + "'; h = {['X-Form'] = '" + f.name +
        "'}\n"
        "cb = function(code, headers, body) answer = {code = code, body = body, headers = headers} end\n" +
        f.call);
    ASSERT_TRUE(WaitFor("answer ~= nil")) << f.name;
    EXPECT_EQ(Eval<int>("answer.code"), 200) << f.name;
    auto echo = EchoOf("answer.body");
    EXPECT_EQ(echo["method"], "GET") << f.name;
    // Node reports path and query without the host, so the name in the query confirms that this
    // echo belongs to this form.
    EXPECT_EQ(echo["url"], "/echo?form=" + f.name) << f.name;
    EXPECT_EQ(echo["headers"]["x-form"], f.name) << f.name;
    EXPECT_EQ(Eval<std::string>("type(answer.headers)"), "table") << f.name;
  }
}

// Every script form of the JSON POST sends the body as JSON, and none sends a stored entity tag.
TEST_F(HttpLuaTest, EveryPostFormSendsJsonWithoutTheStoredTag) {
  struct Form {
    std::string name;
    std::string call;
  };
  const std::vector<Form> forms = {
      {"static", "Ext.HTTPPostJsonText(u, data, cb)"},
      {"static-headers", "Ext.HTTPPostJsonText(u, data, {['X-Form'] = 'static-headers'}, cb)"},
      {"request", "Engine.HttpRequest():HTTPPost(u, data, cb)"},
      {"request-headers", "Engine.HttpRequest():HTTPPost(u, data, {['X-Form'] = 'request-headers'}, cb)"},
      {"sceneobject", "Engine.SceneObject('poster'):PostJsonText(u, data, {['X-Form'] = 'sceneobject'}, cb)"},
  };
  for (const auto& f : forms) {
    // For the first form the body is {"bet":5,"line":"static"}. The entry is saved again in each
    // round, so a stored tag is there to be sent by mistake.
    Run("answer = nil; u = FAULT .. '/echo'; data = '{\"bet\":5,\"line\":\"" + f.name +
        "\"}'\n"
        "Store.SaveCache(u, '\"tag\"', 'cached', 1)\n"
        "cb = function(code, headers, text) answer = {code = code, text = text} end\n" +
        f.call);
    ASSERT_TRUE(WaitFor("answer ~= nil")) << f.name;
    EXPECT_EQ(Eval<int>("answer.code"), 200) << f.name;
    auto echo = EchoOf("answer.text");
    EXPECT_EQ(echo["method"], "POST") << f.name;
    EXPECT_EQ(echo["body"], "{\"bet\":5,\"line\":\"" + f.name + "\"}") << f.name;
    EXPECT_EQ(echo["headers"]["content-type"], "application/json") << f.name;
    EXPECT_FALSE(echo["headers"].contains("if-none-match")) << f.name;
    // The header is set by the two forms with a hyphen in their name and by "sceneobject". The
    // plain "static" and "request" forms pass no header table, so there is nothing to look for.
    if (f.name.find('-') != std::string::npos || f.name == "sceneobject") {
      EXPECT_EQ(echo["headers"]["x-form"], f.name) << f.name;
    }
    // The POST must leave the stored entry alone, even though its URL is the same.
    EXPECT_EQ(Eval<std::string>("Store.LoadCache(u, 1)"), "cached") << f.name;
  }
}

// A body cut after its status line ("/reset") is no success: every script face answers 0.
TEST_F(HttpLuaTest, ABodyCutAfterItsStatusLineAnswersZero) {
  // Covers GET and POST on the static, request and scene object faces. A script must get the 0
  // from each, not the 200 or other status that came before the cut.
  const std::vector<std::string> calls = {
      "Ext.HTTPDownloadBytes(u, 1, cb)",
      "Engine.HttpRequest():HTTPGet(u, 0, cb)",
      "Ext.HTTPPostJsonText(u, '{}', cb)",
      "Engine.SceneObject('cut'):PostJsonText(u, '{}', cb)",
  };
  for (const auto& call : calls) {
    Run("answer = nil; u = FAULT .. '/reset'\n"
        "cb = function(code, headers, body) answer = {code = code, body = body} end\n" +
        call);
    ASSERT_TRUE(WaitFor("answer ~= nil")) << call;
    EXPECT_EQ(Eval<int>("answer.code"), 0) << call;
    // Either form of "no body" is accepted: the bytes callbacks have a null body to pass on, while
    // the text callbacks use an empty string.
    EXPECT_TRUE(Eval<bool>("answer.body == nil or answer.body == ''")) << call;
  }
}

TEST_F(HttpLuaTest, RequestObjectIsReadableInItsCallbackAndReleasedAfter) {
  // The asserts before the fetch show that header lookup ignores case and that a request can be
  // read before it is sent. The callback copies everything it needs into a table, because the
  // request is gone once the callback has returned.
  Run(R"(
    u = FAULT .. "/echo"
    req = Engine.HttpRequest.Get(u)
    req:SetRequestHeader("X-Token", "abc")
    req.timeout = 30
    assert(req:GetRequestHeader("x-token") == "abc" and req.timeout == 30 and req.method == "GET")
    assert(not req.isSent and req.url == u)
    req:HTTPGet(u, CacheOption.kNotCache, function(code, headers, body)
      seen = {code = code, body = body, responseCode = req.responseCode, length = req:GetContentLength(),
              contentType = req:GetResponseHeader("CONTENT-TYPE"), done = req.isDone, result = req.result}
    end)
  )");
  ASSERT_TRUE(WaitFor("seen ~= nil"));
  EXPECT_EQ(Eval<int>("seen.responseCode"), 200);
  // The length taken from the response must equal the number of bytes the script received.
  EXPECT_EQ(Eval<int>("seen.length"), Eval<int>("#seen.body"));
  EXPECT_EQ(Eval<std::string>("seen.contentType"), "application/json");
  EXPECT_TRUE(Eval<bool>("seen.done"));
  EXPECT_EQ(Eval<std::string>("seen.result"), "Success");
  EXPECT_EQ(EchoOf("seen.body")["headers"]["x-token"], "abc");
  // Disposed once its result was delivered.
  EXPECT_TRUE(Eval<bool>("Engine.Object.IsNull(req)"));
  // The script still holds its reference, but reading a field through it raises an error that says
  // "destroyed".
  EXPECT_NE(ErrorOf("return req.url").find("destroyed"), std::string::npos);
}

TEST_F(HttpLuaTest, SetCacheableAndRequestErrors) {
  // The same request is tried with kNotCache first, which must give no handler and set no header.
  // Trying kCacheTemporary first would leave its tag on the request and spoil that check.
  Run(R"(
    u = BASE .. "/lua/tagged.txt"
    Store.SaveCache(u, '"t1"', "body", CacheOption.kCacheTemporary)
    r = Engine.HttpRequest(u)
    plain = r:SetCacheable(u, CacheOption.kNotCache)
    plainTag = r:GetRequestHeader("If-None-Match")
    h = r:SetCacheable(u, CacheOption.kCacheTemporary)
  )");
  EXPECT_TRUE(Eval<bool>("plain == nil and plainTag == nil"));
  EXPECT_EQ(Eval<std::string>("r:GetRequestHeader('If-None-Match')"), "\"t1\"");
  EXPECT_EQ(Eval<std::string>("h.url"), Eval<std::string>("u"));
  EXPECT_EQ(Eval<int>("h.option"), 1);
  // The request is never sent, so the handler stays at its starting state: not done, progress 0.
  EXPECT_FALSE(Eval<bool>("h.isDone"));
  EXPECT_EQ(Eval<double>("h:GetProgress()"), 0.0);

  // Header text that would add lines of its own is refused.
  EXPECT_NE(ErrorOf("r:SetRequestHeader('X-Bad', 'a\\r\\nInjected: 1')"), "");
  // A space would split the request line in the wrong place, so the method is refused as well.
  EXPECT_NE(ErrorOf("r.method = 'GE T'"), "");
  EXPECT_NE(ErrorOf("Ext.HTTPDownloadBytes(u, 1, 'not a function')"), "");
  // A header value with a line break cannot start the fetch: the callback says -1 at once.
  Run("bad = nil; Ext.HTTPDownloadBytes(u, 0, {['X-Bad'] = 'a\\nb'}, function(code) bad = code end)");
  ASSERT_TRUE(WaitFor("bad ~= nil"));
  EXPECT_EQ(Eval<int>("bad"), -1);
  // All the faulty calls were stopped before sending, so the server has no line for this path.
  EXPECT_FALSE(AccessLogHas("/lua/tagged.txt"));
}

TEST_F(HttpLuaTest, InactiveSceneObjectAnswersAtOnceAndSendsNothing) {
  // The callbacks store "is nil" as a boolean because a nil value would leave a gap in the table
  // and could not be told from a missing argument.
  Run(R"(
    so = Engine.SceneObject("sleeping")
    so:SetActive(false)
    calls = {}
    so:DownloadBytes(BASE .. "/lua/never.txt", 1, function(code, headers, body)
      calls[#calls + 1] = {code, headers == nil, body == nil}
    end)
    so:PostJsonText(BASE .. "/lua/never.txt", "{}", function(code, headers, text)
      calls[#calls + 1] = {code, headers == nil, text}
    end)
  )");
  // No frame has been stepped since the script ran, so both callbacks came from inside the calls.
  ASSERT_EQ(Eval<int>("#calls"), 2);
  EXPECT_TRUE(Eval<bool>("calls[1][1] == -1 and calls[1][2] and calls[1][3]"));
  // For a request that was not sent, the text form gives '' where the bytes form gives nil.
  EXPECT_TRUE(Eval<bool>("calls[2][1] == -1 and calls[2][2] and calls[2][3] == ''"));
  EXPECT_TRUE(Logged("object not active", engine::LogType::Warning));
  // A few frames are stepped so that a request sent by mistake has time to show up in the log.
  for (int i = 0; i < 5; ++i) Frame(0.02);
  EXPECT_FALSE(AccessLogHas("never.txt"));
}

TEST_F(HttpLuaTest, TexturesAndSpritesFromTheNetworkAndTheCache) {
  // Width 4 and height 3 differ, so a swap of the two would be seen in the checks below.
  const auto png = Png(4, 3);
  nginx_->WriteFile("lua/pic.png", std::string(png.begin(), png.end()));
  Run(R"(
    u = BASE .. "/lua/pic.png"
    Ext.HTTPLoadWebTexture2D(u, function(t) tex = t; texCalled = true end, CacheOption.kCacheTemporary)
  )");
  ASSERT_TRUE(WaitFor("texCalled"));
  ASSERT_TRUE(Eval<bool>("tex ~= nil"));
  EXPECT_EQ(Eval<int>("tex.width"), 4);
  EXPECT_EQ(Eval<int>("tex.height"), 3);
  EXPECT_EQ(Eval<std::string>("tex.name"), Eval<std::string>("u"));
  EXPECT_FALSE(Eval<bool>("tex.isReadable"));

  // The script's texture outlives the fetch that made it.
  env->FullGc();
  for (int i = 0; i < 3; ++i) Frame(0.02);
  EXPECT_FALSE(Eval<bool>("Engine.Object.IsNull(tex)"));
  EXPECT_EQ(Eval<int>("tex.width"), 4);

  // Second time from the cache (304), as a sprite.
  Run("Ext.HTTPLoadWebSprite(u, function(s) sprite = s; spriteCalled = true end, 1)");
  ASSERT_TRUE(WaitFor("spriteCalled"));
  ASSERT_TRUE(Eval<bool>("sprite ~= nil"));
  EXPECT_TRUE(nginx_->WaitForAccess("GET /lua/pic.png 304"));
  EXPECT_EQ(Eval<std::string>("sprite.name"), Eval<std::string>("u"));
  EXPECT_EQ(Eval<double>("sprite.rect.width"), 4.0);
  // The script gives no pivot; 0.5 is the middle of the sprite.
  EXPECT_EQ(Eval<double>("sprite.pivot.x"), 0.5);
  env->FullGc();
  Frame(0.02);
  // The script holds the sprite but not the texture under it, so this shows that the sprite keeps
  // its own texture alive.
  EXPECT_EQ(Eval<int>("sprite.texture.height"), 3);

  // From the cache only, synchronously.
  Run(R"(
    Ext.CacheLoadTexture2D(u, function(t) cachedTex = t end, 1)
    Ext.CacheLoadSprite(u, function(s) cachedSprite = s end, 1)
    Ext.CacheLoadTexture2D(BASE .. "/lua/uncached.png", function(t) noTex = t; noTexCalled = true end, 1)
    Vesperin.CacheableDownloadHandler.GetCacheTexture2D(u, 1, function(t) viaHandler = t end)
    decoded = Vesperin.CacheableDownloadHandler.BytesToexture2D(Store.LoadCache(u, 1))
  )");
  EXPECT_EQ(Eval<int>("cachedTex.width"), 4);
  EXPECT_EQ(Eval<std::string>("cachedSprite.name"), Eval<std::string>("u"));
  EXPECT_TRUE(Eval<bool>("noTexCalled and noTex == nil"));
  EXPECT_EQ(Eval<int>("viaHandler.height"), 3);
  EXPECT_EQ(Eval<int>("decoded.width"), 4);
  EXPECT_TRUE(Eval<bool>("Vesperin.CacheableDownloadHandler.BytesToexture2D(nil) == nil"));
  env->FullGc();
  Frame(0.02);
  // Three pictures, each 4 wide, give 12; if one had been collected, the sum would raise an error
  // instead.
  EXPECT_EQ(Eval<int>("cachedTex.width + viaHandler.width + decoded.width"), 12);
}

TEST_F(HttpLuaTest, ImageLoadersGiveNilForAnErrorStatus) {
  // The third call has no callback, which must be allowed; the count therefore stops at 2.
  Run(R"(
    u = BASE .. "/lua/no-such.png"
    calls = 0
    Ext.HTTPLoadWebTexture2D(u, function(t) calls = calls + 1; tex = t end, 1)
    Ext.HTTPLoadWebSprite(u, function(s) calls = calls + 1; sprite = s end, 1, Engine.HttpRequest())
    Ext.HTTPLoadWebTexture2D(u, nil, 1)
  )");
  ASSERT_TRUE(WaitFor("calls == 2"));
  // The callbacks can come before nginx has written its line, so up to 20 more frames are stepped
  // until it appears.
  for (int i = 0; i < 20 && !AccessLogHas("no-such.png 404"); ++i) Frame(0.02);
  EXPECT_TRUE(Eval<bool>("tex == nil and sprite == nil"));
  EXPECT_TRUE(Logged("download error: 404 " + Eval<std::string>("u"), engine::LogType::Warning));
}

TEST_F(HttpLuaTest, BatchWithFastCheckSkipsCachedUrls) {
  nginx_->WriteFile("lua/batch-b.txt", "b");
  // One URL is cached, one can be fetched and one is missing, so a single batch goes through all
  // three outcomes. The entry for a has no tag: the fast check is content with the stored data.
  Run(R"(
    a = BASE .. "/lua/batch-a.txt"   -- cached already: never fetched
    b = BASE .. "/lua/batch-b.txt"
    c = BASE .. "/lua/batch-c.txt"   -- missing on the server
    Store.SaveCache(a, nil, "a", 1)
    items = {}
    Ext.HTTPDownloadCache({a, b, c}, function(n) doneCount = n end, function(item) items[#items + 1] = item end,
                          CacheOption.kCacheTemporary, true)
  )");
  const double start = clock_->Now();
  ASSERT_TRUE(WaitFor("doneCount ~= nil", 0.05));
  // The number covers a, which was cached, and b, which was fetched; c failed and is not counted.
  EXPECT_EQ(Eval<int>("doneCount"), 2);
  ASSERT_EQ(Eval<int>("#items"), 2);
  // The index counts from 0 within the URLs left to fetch, not within the list passed in. With a
  // skipped, b is reported as {0, 0} although it was second in the list, and c as {1, -1}.
  EXPECT_TRUE(Eval<bool>("#items[1] == 2 and items[1][1] == 0 and items[1][2] == 0"));
  EXPECT_TRUE(Eval<bool>("#items[2] == 2 and items[2][1] == 1 and items[2][2] == -1"));
  // There is a pause after each fetch, the failed one included, and none for the skipped URL: two
  // fetches, two pauses.
  EXPECT_GE(clock_->Now() - start, 2 * Eval<double>("Vesperin.CacheableDownloadHandler.BatchDownloadWait"));
  EXPECT_FALSE(AccessLogHas("batch-a.txt"));
  EXPECT_TRUE(Eval<bool>("Store.IsCached(b, 1) and not Store.IsCached(c, 1)"));

  // Everything cached: done after one frame, no item report; the request template is left out.
  Run(R"(
    items = {}; doneCount = nil
    Ext.HTTPDownloadCache({a, b}, function(n) doneCount = n end, function(item) items[#items + 1] = item end, 1, nil,
                          true)
  )");
  // A frame of zero length is enough, so no pause is waited for when nothing has to be fetched.
  Frame(0.0);
  EXPECT_TRUE(Eval<bool>("doneCount == 2 and #items == 0"));
}

TEST_F(HttpLuaTest, BatchPauseIsSettableAndTemplateRequestIsKept) {
  nginx_->WriteFile("lua/tpl-1.txt", "1");
  nginx_->WriteFile("lua/tpl-2.txt", "2");
  // The longer pause makes its effect measurable: two files with 2 s after each need at least 4 s
  // of game time.
  Run(R"(
    Vesperin.CacheableDownloadHandler.BatchDownloadWait = 2
    template = Engine.HttpRequest()
    template:SetRequestHeader("X-Batch", "yes")
    items = {}
    Ext.HTTPDownloadCache({BASE .. "/lua/tpl-1.txt", BASE .. "/lua/tpl-2.txt"}, function(n) doneCount = n end,
                          function(item) items[#items + 1] = item end, 1, template)
  )");
  const double start = clock_->Now();
  ASSERT_TRUE(WaitFor("doneCount ~= nil", 0.1));
  // The pause is a static shared by every batch in the process, so it goes back to 0.5 before a
  // later test counts on it.
  Run("Vesperin.CacheableDownloadHandler.BatchDownloadWait = 0.5");
  EXPECT_EQ(Eval<int>("doneCount"), 2);
  EXPECT_GE(clock_->Now() - start, 4.0);
  // The batch uses the template as a pattern and does not send it. It remains usable afterwards,
  // unlike a request handed to a single fetch, which is disposed after its callback.
  EXPECT_FALSE(Eval<bool>("Engine.Object.IsNull(template) or template.isSent"));
}

TEST_F(HttpLuaTest, CallbackErrorIsLoggedAndLaterFetchesStillWork) {
  nginx_->WriteFile("lua/err.txt", "x");
  // The error is raised inside the callback, so it comes up during a frame, where no script is
  // there to catch it.
  Run(R"(
    Ext.HTTPDownloadBytes(BASE .. "/lua/err.txt", 0, function() error("reel jammed") end)
  )");
  // The failing callback sets no variable a wait could look at, so the test waits for the message
  // in the log.
  ASSERT_TRUE(StepUntil([&] {
    for (const auto& l : logs_) {
      if (l.text.find("reel jammed") != std::string::npos) return true;
    }
    return false;
  }));
  // A second fetch of the same file shows that the error has not stopped the shared host or the
  // environment.
  Run("Ext.HTTPDownloadBytes(BASE .. '/lua/err.txt', 0, function(code) after = code end)");
  ASSERT_TRUE(WaitFor("after ~= nil"));
  EXPECT_EQ(Eval<int>("after"), 200);
}

TEST_F(HttpLuaTest, RunStartsALuaRoutineOnAComponent) {
  // The routine runs up to its first yield inside Run, which is why steps is already 1 below.
  // Without a component Run returns nil, logs an error and does not start the function, so 99 is
  // not seen.
  Run(R"(
    host = Engine.SceneObject("runner")
    comp = host:AddComponent("Vesperin.DummyComponent")
    steps = 0
    handle = Ext.Run(function() steps = 1; coroutine.yield(1.0); steps = 2 end, comp)
    none = Ext.Run(function() steps = 99 end, nil)
  )");
  EXPECT_TRUE(Logged("error", engine::LogType::Error));
  EXPECT_TRUE(Eval<bool>("none == nil and steps == 1 and handle.isRunning"));
  // Twelve frames of 0.1 s make 1.2 s, past the yield of 1.0 s, and leave some room for rounding.
  for (int i = 0; i < 12; ++i) Frame(0.1);
  EXPECT_EQ(Eval<int>("steps"), 2);
}

TEST_F(HttpLuaTest, StoreStaticsAndCacheOption) {
  // The numbers are fixed here because scripts may pass 0, 1 or 2 in place of the names, as other
  // tests in this file do.
  EXPECT_EQ(Eval<int>("CacheOption.kNotCache"), 0);
  EXPECT_EQ(Eval<int>("CacheOption.kCacheTemporary"), 1);
  EXPECT_EQ(Eval<int>("CacheOption.kCachePersisten"), 2);
  // The two suffixes, "_d" for data and "_e" for the tag, keep the files of one entry apart.
  EXPECT_EQ(Eval<std::string>("Store.kDataSufix .. Store.kEtagSufix"), "_d_e");
  Run("u = 'http://example.invalid/a/b?c'");
  EXPECT_EQ(Eval<std::string>("Store.GetCachePath(u, 0)"), "");
  // Lua and C++ must arrive at the same path and name, or one side would not find what the other
  // has stored.
  EXPECT_EQ(Eval<std::string>("Store.GetCachePath(u, 1)"),
            Store::GetCachePath("http://example.invalid/a/b?c", CacheOption::kCacheTemporary));
  EXPECT_EQ(Eval<std::string>("Store.EntryName(u)"), Store::EntryName("http://example.invalid/a/b?c"));
  // Saving needs a placement with a directory; the failure is a Lua error.
  EXPECT_NE(ErrorOf("Store.SaveCache(u, nil, 'x', 0)"), "");
  // The body holds a zero byte and is 3 bytes long, which checks that saving and loading use the
  // length and do not stop at the zero. The tag is nil and is read back as "".
  Run("Store.SaveCache(u, nil, 'x\\0y', 2)");
  EXPECT_EQ(Eval<std::string>("Store.GetCacheEtag(u, 2)"), "");
  EXPECT_EQ(Eval<std::string>("Store.LoadCache(u, 2)"), std::string("x\0y", 3));
  // The second argument may be a boolean or a cache option. Here true picks the persistent entry;
  // the line further down names the temporary one by its option.
  Run("Store.RemoveCache(u, true)");
  EXPECT_TRUE(Eval<bool>("not Store.IsCached(u, 2) and Store.LoadCache(u, 2) == nil"));
  Run("Store.SaveCache(u, 'e', 'x', 1); Store.RemoveCache(u, CacheOption.kCacheTemporary)");
  EXPECT_FALSE(Eval<bool>("Store.IsCached(u, 1)"));
}

// The store's statics, a handler's hooks and fields, and the certificate hook from a script.
TEST_F(HttpLuaTest, StoreStaticsHandlerHooksAndTheCertificateHook) {
  // A real file outside the cache, for MoveCache to take over as an entry's data.
  const auto local = tempDir_.Write("moved.part", "moved body");
  env->SetGlobal("LOCAL", local.string());
  // Both flags start at false so that "not answered yet" differs from each result: a body for the
  // stored URL, and true for the missing one, whose callback gets nil.
  Run(R"(
    url = BASE .. "/lua/store.txt"
    Store.initVars()
    key = Store.CipherKey()
    Store.SaveCache(url, "tag", "stored", CacheOption.kCacheTemporary)
    async = false
    Store.LoadCacheAsync(url, 1, function(body) async = body end)
    missing = false
    Store.LoadCacheAsync(BASE .. "/nothing", 1, function(body) missing = body == nil end)
  )");
  EXPECT_EQ(Eval<std::string>("key"),
            Eval<std::string>("Vesperin.Utility.StringMD5(Store.DeviceUniqueIdentifier .. Store.Identifier)"));
  EXPECT_EQ(Eval<std::string>("Store.TempPath"), Eval<std::string>("Engine.Application.temporaryCachePath"));
  EXPECT_FALSE(Eval<bool>("async")) << "the read answers in a later frame";
  ASSERT_TRUE(WaitFor("async == 'stored' and missing"));
  // The entry already exists, so the move has to replace both its body and its tag.
  Run("Store.MoveCache(url, 'moved-tag', LOCAL, 1)");
  EXPECT_EQ(Eval<std::string>("Store.LoadCache(url, 1)"), "moved body");
  EXPECT_EQ(Eval<std::string>("Store.GetCacheEtag(url, 1)"), "moved-tag");

  // The handler's hooks are called by hand and the request is not sent, so the test alone decides
  // what arrives.
  Run(R"(
    req = Engine.HttpRequest.Get(url)
    h = req:SetCacheable(url, CacheOption.kCachePersisten)
    h:ReceiveContentLengthHeader(8)
    kept = h:ReceiveData("abcdef", 4)
    h:ReceiveData("xyzw", 99)   -- a length past the chunk takes the chunk
  )");
  EXPECT_TRUE(Eval<bool>("kept"));
  // The first call takes 4 of its 6 bytes, "abcd"; the second asks for 99 but has 4, "xyzw".
  // Together that is 8 bytes, exactly the announced length, so the progress is 1.0.
  EXPECT_EQ(Eval<std::string>("h.mStream"), "abcdxyzw");
  EXPECT_EQ(Eval<double>("h:GetProgress()"), 1.0);
  EXPECT_EQ(Eval<int>("h.mContentLength"), 8);
  EXPECT_EQ(Eval<int>("h.mOption"), 2);
  EXPECT_TRUE(Eval<bool>("h.mUrl == url and h.mWebRequest == req and h.mBuffer == nil"));
  // Having all the bytes does not finish the handler; isDone changes with CompleteContent.
  EXPECT_FALSE(Eval<bool>("h.isDone"));
  Run("h:CompleteContent()");
  EXPECT_TRUE(Eval<bool>("h.isDone"));
  // Scripts may read the received bytes but not replace them.
  EXPECT_NE(ErrorOf("h.mStream = 'x'"), "");

  Run("cert = Vesperin.BypassCertificate(req)");
  EXPECT_TRUE(Eval<bool>("cert.url == url and cert.mRequest == req"));
  // Data that is not a certificate must give false and not raise an error.
  EXPECT_FALSE(Eval<bool>("cert:ValidateCertificate('not a certificate')"));
  // The URL is taken from the request and cannot be changed by a script afterwards.
  EXPECT_NE(ErrorOf("cert.url = 'https://elsewhere/'"), "");
}

// The fetch routines are values: nothing is sent until one is started.
TEST_F(HttpLuaTest, FetchRoutinesRunWhenStarted) {
  nginx_->WriteFile("lua/routine.txt", "by routine");
  Run(R"(
    url = BASE .. "/lua/routine.txt"
    got = nil
    r = Vesperin.CacheableDownloadHandler.GetBytes(url, 1, function(code, headers, body) got = {code, body} end)
  )");
  // Frames are stepped before the routine is started, to show that creating it neither sends a
  // request nor calls back.
  for (int i = 0; i < 3; ++i) Frame(0.02);
  EXPECT_TRUE(Eval<bool>("got == nil"));
  EXPECT_FALSE(AccessLogHas("/lua/routine.txt"));
  // Starting the routine sends the request; from here on it behaves like a direct fetch and stores
  // the body as well.
  Run("Vesperin.Utility.StartRoutine(r)");
  ASSERT_TRUE(WaitFor("got ~= nil"));
  EXPECT_EQ(Eval<int>("got[1]"), 200);
  EXPECT_EQ(Eval<std::string>("got[2]"), "by routine");
  EXPECT_TRUE(Eval<bool>("Store.IsCached(url, 1)"));
}

}  // namespace
}  // namespace httplua_test
