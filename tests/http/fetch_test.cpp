// The fetch routines against real peers: nginx for the content server (ETag, 304) and the Node
// fault server for error statuses, odd Content-Length forms, an echo of the request and TLS with
// an untrusted certificate.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>

#include "engine/assets/asset_test_util.h"
#include "engine/assets/image.h"
#include "engine/scene/scene_object.h"
#include "support/suite_peers.h"
#include "support/wait.h"
#include "util/dummy_component.h"
#include "webcache_fixture.h"

namespace webcache_test {
namespace {

namespace fs = std::filesystem;
using Vesperin::CacheableDownloadHandler;
using Vesperin::RequestHeaders;
using Vesperin::ResponseHeaders;
using Ext = Vesperin::WebRequestCachingExtensions;

// Keeps what one bytes callback delivered, so a test can check it after the callback has returned.
// The code starts at -99, a value no test here expects, which keeps "not called yet" apart from 0
// (the transfer failed) and -1 (the fetch was not started).
struct BytesResult {
  int calls = 0;
  int32_t code = -99;
  bool headersNull = true;
  std::map<std::string, std::string> headers;
  std::optional<engine::Bytes> body;

  // The lambda holds this object's address, so the object must stay where it is until the callback
  // has run. Copying it afterwards is fine, which is how Fetch returns one.
  Vesperin::BytesCallback Callback() {
    return [this](int32_t c, const ResponseHeaders* h, std::optional<engine::Bytes> b) {
      ++calls;
      code = c;
      // A null header pointer and an empty header set would both leave the map empty, so the null
      // is recorded on its own.
      headersNull = h == nullptr;
      headers.clear();
      if (h) {
        for (auto& [k, v] : *h) headers[k] = v;
      }
      body = std::move(b);
    };
  }
  // A missing body reads as "<null>", so comparing it with an expected empty text still fails.
  [[nodiscard]] std::string Text() const { return body ? engine::ToText(*body) : std::string("<null>"); }
};

// The text counterpart of BytesResult. The body is a plain string here, so a failed fetch shows up
// as "" and the code has to tell it from an empty answer.
struct TextResult {
  int calls = 0;
  int32_t code = -99;
  std::string text;
  Vesperin::TextCallback Callback() {
    return [this](int32_t c, const ResponseHeaders*, const std::string& t) {
      ++calls;
      code = c;
      text = t;
    };
  }
};

// Byte i is (i * 7 + seed) % 251: with seed 2 the text starts 2, 9, 16 and wraps at i = 36, where
// 254 becomes 3. Since 251 is prime the sequence repeats every 251 bytes, out of step with
// power-of-two buffers, so a lost or repeated block changes the content. From 251 bytes on it also
// contains a zero byte, which catches code that treats a body as a C string.
std::string Pattern(size_t n, int seed = 0) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed)) % 251);
  return s;
}

class FetchTest : public test_support::WithSuitePeers<WebCacheTest> {
 protected:
  // Runs GetBytes on the shared host to its end.
  BytesResult Fetch(const std::string& url, CacheOption option = CacheOption::kCacheTemporary, RequestHeaders h = {}) {
    // The callback writes into this local through its address, so the function steps frames until
    // the call has come and returns the result after that.
    BytesResult r;
    Ext::HTTPDownloadBytes(url, option, std::move(h), r.Callback());
    EXPECT_TRUE(StepUntil([&] { return r.calls > 0; })) << url;
    // The wait ends at the first call; a second call made within the same frame is caught here.
    EXPECT_EQ(r.calls, 1);
    return r;
  }

  // An empty log gives an empty string, in which no non-empty part can be found, so LastAccessHas
  // simply keeps polling.
  std::string LastAccess() const {
    auto log = nginx_->AccessLog();
    return log.empty() ? std::string() : log.back();
  }
  // nginx writes its access line after the answer has gone out: wait (bounded) for it.
  bool LastAccessHas(const std::string& part) const {
    // The log is read again on every try. The step function is empty because nginx writes its log
    // without any engine frame. Only the newest line is looked at, so the check has to come before
    // the next request to nginx.
    return test_support::PollUntil([&] { return LastAccess().find(part) != std::string::npos; }, [] {},
                                   std::chrono::seconds(5), std::chrono::microseconds(200));
  }
};

// The parameter is the value given to GameConf::ResEnc, so the same round trip runs once with the
// stored data encoded and once with it plain.
class CachedRoundTrip : public FetchTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CachedRoundTrip, StoresThenRevalidatesAcrossRestart) {
  Vesperin::GameConf::ResEnc = GetParam();
  // Each parameter value has its own content and path, so one run cannot pass on a file, cache
  // entry or log line left by the other.
  const std::string content = Pattern(3000, GetParam() ? 1 : 2);
  const std::string name = GetParam() ? "enc/a.bin" : "plain/a.bin";
  nginx_->WriteFile(name, content);
  const std::string url = nginx_->BaseUrl() + "/" + name;

  auto first = Fetch(url);
  EXPECT_EQ(first.code, 200);
  EXPECT_EQ(first.Text(), content);
  ASSERT_FALSE(first.headersNull);
  ASSERT_TRUE(first.headers.count("ETag"));
  // The tag is stored exactly as the server sent it, quotes included, because it has to go back
  // unchanged in If-None-Match.
  EXPECT_EQ(ReadText(TagFile(url)), first.headers["ETag"]);
  // The comparison yields a bool that must equal !GetParam(): with ResEnc on, the file on disk
  // must differ from the content, with it off the two must be identical. LoadCache has to give the
  // plain content in both cases.
  EXPECT_EQ(ReadText(DataFile(url)) == content, !GetParam());
  EXPECT_EQ(Store::LoadCache(url, CacheOption::kCacheTemporary), engine::ToBytes(content));

  auto second = Fetch(url);
  // A revalidated fetch reports the server's 304, not 200, while the body comes from the store.
  // Callers therefore have to accept 304 as a success that carries data.
  EXPECT_EQ(second.code, 304);
  EXPECT_EQ(second.Text(), content);
  EXPECT_TRUE(LastAccessHas("GET /" + name + " 304")) << LastAccess();

  // A new engine over the same directories: the entry is still served.
  StartEngine();
  auto third = Fetch(url);
  EXPECT_EQ(third.code, 304);
  EXPECT_EQ(third.Text(), content);
}

INSTANTIATE_TEST_SUITE_P(ResEnc, CachedRoundTrip, ::testing::Bool());

// Covers both option directories: a temporary entry dropped after a 404 from nginx and a
// persistent one dropped after a 500 from the fault server. The caller still receives the error
// page as the body.
TEST_F(FetchTest, ErrorStatusDropsEntryAndDeliversErrorBody) {
  nginx_->WriteFile("gone.txt", "soon gone");
  const std::string url = nginx_->BaseUrl() + "/gone.txt";
  ASSERT_EQ(Fetch(url).code, 200);
  ASSERT_TRUE(Store::IsCached(url, CacheOption::kCacheTemporary));
  // With the file gone, nginx answers the next request with 404 although the request carries the
  // stored tag.
  fs::remove(nginx_->Root() / "gone.txt");
  auto missing = Fetch(url);
  EXPECT_EQ(missing.code, 404);
  EXPECT_NE(missing.Text().find("404"), std::string::npos);
  // Data file and tag file are checked separately, since IsCached alone would not show a tag left
  // behind.
  EXPECT_FALSE(fs::exists(DataFile(url)));
  EXPECT_FALSE(fs::exists(TagFile(url)));

  const std::string failing = fault_->HttpUrl() + "/status?code=500&body=boom";
  // The entry is put in by hand because this URL answers 500 from the start; without it there
  // would be nothing whose removal could be seen.
  Store::SaveCache(failing, std::string("t"), engine::ToBytes("old"), CacheOption::kCachePersisten);
  auto err = Fetch(failing, CacheOption::kCachePersisten);
  EXPECT_EQ(err.code, 500);
  EXPECT_EQ(err.Text(), "boom");
  EXPECT_FALSE(Store::IsCached(failing, CacheOption::kCachePersisten));
  EXPECT_FALSE(fs::exists(TagFile(failing, CacheOption::kCachePersisten)));
}

TEST_F(FetchTest, ConnectionErrorLeavesEntryUntouched) {
  // Nothing is expected to listen on a port just reported free, so the connection fails before any
  // status line exists.
  const std::string url = "http://127.0.0.1:" + std::to_string(test_support::FreeLoopbackPort()) + "/x";
  Store::SaveCache(url, std::string("\"t\""), engine::ToBytes("kept"), CacheOption::kCacheTemporary);
  auto r = Fetch(url);
  // Zero stands for "no usable answer". In contrast to an error status, it says nothing about the
  // resource, so the stored body and tag must both survive for a later try.
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.body, std::nullopt);
  EXPECT_TRUE(r.headersNull);
  EXPECT_EQ(Store::LoadCache(url, CacheOption::kCacheTemporary), engine::ToBytes("kept"));
  EXPECT_EQ(Store::GetCacheEtag(url, CacheOption::kCacheTemporary), "\"t\"");
  // A failed connection is logged with type Log, whereas the cut body in the next test is logged
  // with type Error.
  EXPECT_TRUE(LoggedPrefix("GetBytes Error: ", engine::LogType::Log));
}

// "/reset" sends its status line, part of the body, then resets the connection.
TEST_F(FetchTest, ABodyCutAfterItsStatusLineReportsZeroAsAnError) {
  const std::string url = fault_->HttpUrl() + "/reset";
  Store::SaveCache(url, std::string("\"t\""), engine::ToBytes("kept"), CacheOption::kCacheTemporary);
  const auto cutLogged = [&](const std::string& prefix) { return LoggedPrefix(prefix, engine::LogType::Error); };

  // The log is emptied before each section, so the expected error line must come from the routine
  // that has just run.
  logs_.clear();
  auto bytes = Fetch(url);
  // The status line did arrive, yet its code is not passed on: a caller that saw 200 here could
  // take the partial body for a whole one.
  EXPECT_EQ(bytes.code, 0);
  EXPECT_EQ(bytes.body, std::nullopt);
  EXPECT_TRUE(cutLogged("GetBytes Error: "));
  EXPECT_EQ(Store::LoadCache(url, CacheOption::kCacheTemporary), engine::ToBytes("kept"));
  EXPECT_EQ(Store::GetCacheEtag(url, CacheOption::kCacheTemporary), "\"t\"");

  logs_.clear();
  TextResult text;
  // GetText returns a routine, and Run starts it on the shared host. HTTPPostJsonText further down
  // starts its own.
  Ext::Run(CacheableDownloadHandler::GetText(url, CacheOption::kCacheTemporary, text.Callback()), Ext::SharedHost());
  ASSERT_TRUE(StepUntil([&] { return text.calls > 0; }));
  EXPECT_EQ(text.code, 0);
  EXPECT_EQ(text.text, "");
  EXPECT_TRUE(cutLogged("GetText Error: "));

  logs_.clear();
  TextResult post;
  Ext::HTTPPostJsonText(url, "{}", post.Callback());
  ASSERT_TRUE(StepUntil([&] { return post.calls > 0; }));
  EXPECT_EQ(post.code, 0);
  EXPECT_TRUE(cutLogged("PostJsonText Error: "));

  // The texture routine answers a connection error with -1, a cut body included.
  logs_.clear();
  int32_t textureCode = -99;
  // The flag is what proves that the callback ran; otherwise the null check inside the lambda
  // could be skipped without notice.
  bool textureCalled = false;
  Ext::Run(CacheableDownloadHandler::GetTexture2D(
               url, CacheOption::kNotCache,
               [&](int32_t c, const ResponseHeaders*, std::shared_ptr<engine::Texture2D> t) {
                 textureCalled = true;
                 textureCode = c;
                 EXPECT_EQ(t, nullptr);
               }),
           Ext::SharedHost());
  ASSERT_TRUE(StepUntil([&] { return textureCalled; }));
  EXPECT_EQ(textureCode, -1);
  EXPECT_TRUE(cutLogged("GetTexture2D Error: "));
}

// A 200 body goes to a file beside its entry as it arrives; the entry is that file, put in
// place, and nothing is left beside it.
TEST_F(FetchTest, ABodyIsStoredFromTheFileItWasWrittenTo) {
  // 300000 bytes are more than one network read usually delivers, so the file is likely to be
  // written in several pieces, and a piece lost or out of order would break the comparison.
  const std::string content = Pattern(300000, 5);
  nginx_->WriteFile("streamed.bin", content);
  const std::string url = nginx_->BaseUrl() + "/streamed.bin";
  auto r = Fetch(url);
  ASSERT_EQ(r.code, 200);
  EXPECT_EQ(r.Text(), content);
  // The raw file can be compared with the content because the data is stored plain here, unlike
  // the encoded run of CachedRoundTrip.
  EXPECT_EQ(ReadText(DataFile(url)), content);
  EXPECT_EQ(ReadText(TagFile(url)), r.headers["ETag"]);
  for (auto& e : fs::directory_iterator(TempCacheDir())) {
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << "left-over file " << e.path();
  }
  // A cut body leaves no file behind either.
  (void)Fetch(fault_->HttpUrl() + "/reset");
  // The directory is scanned a second time because a failed transfer takes another path than a
  // completed one and has to clean up its own temporary file.
  for (auto& e : fs::directory_iterator(TempCacheDir())) {
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << "left-over file " << e.path();
  }
}

TEST_F(FetchTest, ContentLengthFormsDecideWhatIsStored) {
  // The transport takes the first value of a "0, 512" list as the length, so that body arrives
  // empty: shorter than the 512 the header names, it is refused rather than stored. An empty
  // value fails in the transport. (The header rule itself is covered by ContentLengthForms.)
  // A transfer that fails reports 0, never the status line it got.
  struct Case {
    // Each path makes a different URL and so a separate cache entry, which keeps the cases
    // independent of each other.
    std::string path;
    bool stored;  // else the earlier entry stays and the body is null
    int32_t code;
  };
  // Just the last case names a length that its body then meets, and it alone replaces the entry.
  // Four of the others report 200 with a null body, so a caller has to test the body as well as
  // the code; the empty header value fails in the transport and reports 0.
  const Case cases[] = {
      {"/length?form=none", false, 200}, {"/chunked?parts=3", false, 200},  {"/length?form=empty", false, 0},
      {"/length?form=zero", false, 200}, {"/length?form=list", false, 200}, {"/bytes?n=700", true, 200},
  };
  for (const auto& c : cases) {
    const std::string url = fault_->HttpUrl() + c.path;
    // The old entry is what makes a refusal visible: a refused answer must leave this body and
    // this tag as they were.
    Store::SaveCache(url, std::string("old-tag"), engine::ToBytes("old body"), CacheOption::kCacheTemporary);
    auto r = Fetch(url);
    EXPECT_EQ(r.code, c.code) << c.path;
    if (c.stored) {
      ASSERT_TRUE(r.body) << c.path;
      ASSERT_EQ(r.body->size(), 700u) << c.path;
      // The server's byte i is i % 251, so byte 251 is 0 again and byte 699 is 197. ASSERT stops
      // at the first wrong byte instead of reporting hundreds of them.
      for (size_t i = 0; i < 700; ++i) ASSERT_EQ((*r.body)[i], i % 251) << c.path;
      EXPECT_EQ(Store::LoadCache(url, CacheOption::kCacheTemporary), r.body) << c.path;
    } else {
      EXPECT_EQ(r.body, std::nullopt) << c.path;
      EXPECT_EQ(Store::LoadCache(url, CacheOption::kCacheTemporary), engine::ToBytes("old body")) << c.path;
      EXPECT_EQ(Store::GetCacheEtag(url, CacheOption::kCacheTemporary), "old-tag") << c.path;
    }
  }
}

TEST_F(FetchTest, StoredTagGoesOutOnlyWithItsDataFile) {
  const std::string url = fault_->HttpUrl() + "/echo?tag=1";
  // Reads If-None-Match from the echoed request and keeps "not sent" (nullopt) apart from "sent
  // empty" (""). The lookup is in lower case because Node lowercases header names.
  auto inm = [](const BytesResult& r) -> std::optional<std::string> {
    auto j = nlohmann::json::parse(r.Text());
    if (!j["headers"].contains("if-none-match")) return std::nullopt;
    return j["headers"]["if-none-match"].get<std::string>();
  };
  auto first = Fetch(url);
  ASSERT_EQ(first.code, 200);
  EXPECT_EQ(inm(first), std::nullopt);
  EXPECT_EQ(Store::GetCacheEtag(url, CacheOption::kCacheTemporary), std::string());  // no Etag: empty tag

  auto second = Fetch(url);  // the empty stored tag goes out as an empty value
  EXPECT_EQ(inm(second), std::string());

  Store::SaveCache(url, std::string("\"v1\""), engine::ToBytes("x"), CacheOption::kCacheTemporary);
  EXPECT_EQ(inm(Fetch(url)), "\"v1\"");

  // The entry is saved anew because the fetch above stored the echo over it, again with an empty
  // tag.
  Store::SaveCache(url, std::string("\"v2\""), engine::ToBytes("x"), CacheOption::kCacheTemporary);
  // The tag file stays while the data file goes. Sending the tag now could bring a 304 with no
  // body to serve, so the header must be left out and the server asked for the full content.
  fs::remove(DataFile(url));
  EXPECT_EQ(inm(Fetch(url)), std::nullopt);

  // Extra request headers go out too.
  auto extra = Fetch(url, CacheOption::kNotCache, {{"X-Game", "slots"}});
  EXPECT_EQ(nlohmann::json::parse(extra.Text())["headers"]["x-game"], "slots");
}

TEST_F(FetchTest, NotModifiedWithVanishedDataFileDropsTheEntry) {
  nginx_->WriteFile("vanish.txt", "here");
  const std::string url = nginx_->BaseUrl() + "/vanish.txt";
  ASSERT_EQ(Fetch(url).code, 200);
  // The request is built by hand instead of through Fetch, because the data file has to vanish
  // between sending and handling the answer.
  auto request = engine::HttpRequest::Get(url);
  // SetCacheable attaches the stored tag while the data file still exists; the check on
  // If-None-Match below confirms that the request really is conditional.
  auto handler = Ext::SetCacheable(request, url, CacheOption::kCacheTemporary);
  ASSERT_NE(handler, nullptr);
  ASSERT_TRUE(request->GetRequestHeader("If-None-Match"));
  auto op = request->Send();
  // No frame has been stepped since Send, so the file is gone before the handler gets to the 304.
  fs::remove(DataFile(url));
  ASSERT_TRUE(StepUntil([&] { return op->IsDone(); }));
  EXPECT_EQ(request->ResponseCode(), 304);
  EXPECT_EQ(handler->GetData(), std::nullopt);
  // The tag is worthless without its data, so it goes too, and the next fetch asks for the whole
  // file again.
  EXPECT_FALSE(fs::exists(TagFile(url)));
}

TEST_F(FetchTest, TexturesAndSprites) {
  // Width and height differ, so swapping them would be noticed.
  nginx_->WriteFile("pic.png", engine::ToText(assets_test::Png(2, 3)));
  const std::string url = nginx_->BaseUrl() + "/pic.png";
  // The order matters: the first round stores the picture, and the second must still get 200
  // because kNotCache sends no stored tag.
  for (CacheOption option : {CacheOption::kCacheTemporary, CacheOption::kNotCache}) {
    int32_t code = 0;
    std::shared_ptr<engine::Texture2D> tex;
    bool done = false;
    Ext::Run(CacheableDownloadHandler::GetTexture2D(url, option,
                                                    [&](int32_t c, const ResponseHeaders*, auto t) {
                                                      code = c;
                                                      tex = std::move(t);
                                                      done = true;
                                                    }),
             Ext::SharedHost());
    ASSERT_TRUE(StepUntil([&] { return done; }));
    EXPECT_EQ(code, 200);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->Width(), 2);
    EXPECT_EQ(tex->Height(), 3);
    EXPECT_EQ(tex->GetName(), url);
  }

  // Cached now: the texture loader gets a 304 and the stored picture.
  std::shared_ptr<engine::Texture2D> again;
  bool gotAgain = false;
  // This loader hands over just the texture and no status, so the 304 has to be proved from the
  // nginx log.
  Ext::HTTPLoadWebTexture2D(
      url,
      [&](auto t) {
        again = std::move(t);
        gotAgain = true;
      },
      CacheOption::kCacheTemporary);
  ASSERT_TRUE(StepUntil([&] { return gotAgain; }));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Height(), 3);
  EXPECT_TRUE(LastAccessHas("/pic.png 304")) << LastAccess();

  std::shared_ptr<engine::Sprite> sprite;
  bool gotSprite = false;
  Ext::HTTPLoadWebSprite(
      url,
      [&](auto s) {
        sprite = std::move(s);
        gotSprite = true;
      },
      CacheOption::kCacheTemporary);
  ASSERT_TRUE(StepUntil([&] { return gotSprite; }));
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->GetName(), url);
  EXPECT_FLOAT_EQ(sprite->Rect().height, 3);

  // A picture sent with 404 is no result for the loaders, whatever its body.
  const std::string image404 = fault_->HttpUrl() + "/image404";
  gotSprite = false;
  // The variable is filled with a real sprite first, so the null check below shows that the
  // callback delivered null and not that it left the variable alone.
  sprite = std::make_shared<engine::Sprite>(again, engine::Rect(0, 0, 1, 1), engine::Vector2(0, 0), 100.0f);
  Ext::HTTPLoadWebSprite(
      image404,
      [&](auto s) {
        sprite = std::move(s);
        gotSprite = true;
      },
      CacheOption::kCacheTemporary);
  ASSERT_TRUE(StepUntil([&] { return gotSprite; }));
  EXPECT_EQ(sprite, nullptr);
  EXPECT_TRUE(Logged("download error: 404 " + image404, engine::LogType::Warning));

  // The routine itself still hands a texture over for an error page: callers test the code.
  const std::string page404 = fault_->HttpUrl() + "/status?code=404&body=nope";
  int32_t code = 0;
  std::shared_ptr<engine::Texture2D> placeholder;
  bool done = false;
  Ext::Run(CacheableDownloadHandler::GetTexture2D(page404, CacheOption::kCacheTemporary,
                                                  [&](int32_t c, const ResponseHeaders*, auto t) {
                                                    code = c;
                                                    placeholder = std::move(t);
                                                    done = true;
                                                  }),
           Ext::SharedHost());
  ASSERT_TRUE(StepUntil([&] { return done; }));
  EXPECT_EQ(code, 404);
  // The body "nope" is no picture, yet the result is not null. A null texture therefore does not
  // mark an error status, while a failed connection does give null.
  EXPECT_NE(placeholder, nullptr);
}

TEST_F(FetchTest, AssetBundles) {
  nginx_->WriteFile("ui.bundle",
                    engine::ToText(assets_test::Zip({assets_test::Text("assets/abs/ui/hello.txt", "hi")})));
  const std::string url = nginx_->BaseUrl() + "/ui.bundle";
  struct Got {
    bool done = false;
    int32_t code = 0;
    std::shared_ptr<engine::AssetBundle> bundle;
    std::string path;
  };
  // Starts the routine and steps frames until its callback has filled the local result, which is
  // then returned by value.
  auto fetch = [&](const std::string& u, CacheOption option) {
    Got g;
    Ext::Run(
        CacheableDownloadHandler::GetAssetBundle(u, option,
                                                 [&g](int32_t c, const ResponseHeaders*, auto b, const std::string& p) {
                                                   g.done = true;
                                                   g.code = c;
                                                   g.bundle = std::move(b);
                                                   g.path = p;
                                                 }),
        Ext::SharedHost());
    EXPECT_TRUE(StepUntil([&] { return g.done; }));
    return g;
  };
  for (CacheOption option : {CacheOption::kCachePersisten, CacheOption::kNotCache}) {
    Got g = fetch(url, option);
    EXPECT_EQ(g.code, 200);
    ASSERT_NE(g.bundle, nullptr);
    EXPECT_EQ(g.bundle->GetName(), url);
    EXPECT_TRUE(g.bundle->Contains("assets/abs/ui/hello.txt"));
    // With caching the callback names the stored file's path; without it there is no file, and the
    // path is empty.
    EXPECT_EQ(g.path, option == CacheOption::kNotCache ? "" : Store::GetCachePath(url, option));
  }
  Got missing = fetch(nginx_->BaseUrl() + "/none.bundle", CacheOption::kCachePersisten);
  EXPECT_EQ(missing.code, 404);
  // Unlike the texture routine, this one gives null for an error page.
  EXPECT_EQ(missing.bundle, nullptr);
  EXPECT_TRUE(LoggedPrefix("404 " + nginx_->BaseUrl() + "/none.bundle ", engine::LogType::Log));
}

TEST_F(FetchTest, TextFetches) {
  // The accented letter takes two bytes in UTF-8, so the test also shows that text beyond ASCII
  // arrives unchanged.
  nginx_->WriteFile("hello.txt", "héllo");
  TextResult ok;
  Ext::Run(
      CacheableDownloadHandler::GetText(nginx_->BaseUrl() + "/hello.txt", CacheOption::kCacheTemporary, ok.Callback()),
      Ext::SharedHost());
  ASSERT_TRUE(StepUntil([&] { return ok.calls > 0; }));
  EXPECT_EQ(ok.code, 200);
  EXPECT_EQ(ok.text, "héllo");

  const std::string dead = "http://127.0.0.1:" + std::to_string(test_support::FreeLoopbackPort()) + "/t";
  TextResult bad;
  Ext::Run(CacheableDownloadHandler::GetText(dead, CacheOption::kCacheTemporary, bad.Callback()), Ext::SharedHost());
  ASSERT_TRUE(StepUntil([&] { return bad.calls > 0; }));
  EXPECT_EQ(bad.code, 0);
  EXPECT_EQ(bad.text, "");
  // LoggedPrefix looks at the start of a line only; here the same entry must also end with the URL
  // on a line of its own, so the log is searched by hand.
  bool found = false;
  for (auto& l : logs_) {
    found = found || (l.text.rfind("GetText Error: ", 0) == 0 && l.text.ends_with("\n" + dead));
  }
  EXPECT_TRUE(found);
}

TEST_F(FetchTest, PostJsonTextNeverUsesTheCache) {
  const std::string url = fault_->HttpUrl() + "/echo?post=1";
  // A GET for this URL would send the stored tag and replace the body. The POST must do neither,
  // and the checks below look at both.
  Store::SaveCache(url, std::string("\"cached\""), engine::ToBytes("old"), CacheOption::kCacheTemporary);
  TextResult r;
  Ext::HTTPPostJsonText(url, "{\"bet\":5}", RequestHeaders{{"X-Seat", "3"}}, r.Callback());
  ASSERT_TRUE(StepUntil([&] { return r.calls > 0; }));
  EXPECT_EQ(r.code, 200);
  auto j = nlohmann::json::parse(r.text);
  EXPECT_EQ(j["method"], "POST");
  EXPECT_EQ(j["body"], "{\"bet\":5}");
  EXPECT_EQ(j["headers"]["content-type"], "application/json");
  EXPECT_EQ(j["headers"]["x-seat"], "3");
  EXPECT_FALSE(j["headers"].contains("if-none-match"));
  EXPECT_EQ(Store::LoadCache(url, CacheOption::kCacheTemporary), engine::ToBytes("old"));

  // A caller-prepared request keeps its own headers.
  auto prepared = std::make_shared<engine::HttpRequest>();
  prepared->SetRequestHeader("Authorization", "Bearer abc");
  TextResult viaRequest;
  Ext::HTTPPost(prepared, url, "[]", viaRequest.Callback());
  ASSERT_TRUE(StepUntil([&] { return viaRequest.calls > 0; }));
  EXPECT_EQ(nlohmann::json::parse(viaRequest.text)["headers"]["authorization"], "Bearer abc");
}

TEST_F(FetchTest, HostObjectDecidesTheFetchLifetime) {
  nginx_->WriteFile("host.txt", "body");
  const std::string url = nginx_->BaseUrl() + "/host.txt";
  auto* inactive = engine::SceneObject::Create("inactive-host");
  inactive->SetActive(false);
  // The log may already hold lines, so the checks count from this size instead of from zero.
  const size_t before = nginx_->AccessLog().size();
  BytesResult r;
  Ext::DownloadBytes(inactive, url, CacheOption::kCacheTemporary, r.Callback());
  // No frame has been stepped yet: with an inactive host the callback runs inside the call itself,
  // so callers must be ready for it before DownloadBytes returns.
  EXPECT_EQ(r.calls, 1);  // at once
  EXPECT_EQ(r.code, -1);
  EXPECT_TRUE(r.headersNull);
  EXPECT_EQ(r.body, std::nullopt);
  EXPECT_TRUE(Logged("object not active", engine::LogType::Warning));
  TextResult t;
  Ext::PostJsonText(inactive, url, "{}", t.Callback());
  EXPECT_EQ(t.calls, 1);
  EXPECT_EQ(t.code, -1);

  // A live host gets a DummyComponent and the fetch; destroying it ends the fetch silently.
  auto* host = engine::SceneObject::Create("host");
  BytesResult live;
  Ext::DownloadBytes(host, url, CacheOption::kCacheTemporary, live.Callback());
  ASSERT_NE(host->GetComponent<Vesperin::DummyComponent>(), nullptr);
  // Destroying the host stops the delivery, not the request: the wait below sees it arrive at
  // nginx, while live.calls stays 0.
  engine::DestroyImmediate(host);
  ASSERT_TRUE(StepUntil([&] { return nginx_->AccessLog().size() > before; }));
  // The extra frames give a late callback the chance to show itself before its absence is checked.
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_EQ(live.calls, 0);
  EXPECT_EQ(nginx_->AccessLog().size(), before + 1);  // the inactive host sent nothing
}

TEST_F(FetchTest, BatchWithFastCheckAndEverythingCachedEndsAfterOneFrame) {
  std::vector<std::string> urls;
  for (int i = 0; i < 3; ++i) {
    urls.push_back(nginx_->BaseUrl() + "/fast" + std::to_string(i));
    Store::SaveCache(urls.back(), std::string("t"), engine::ToBytes("b"), CacheOption::kCacheTemporary);
  }
  std::optional<int32_t> done;
  int items = 0;
  const size_t before = nginx_->AccessLog().size();
  Ext::HTTPDownloadCache(
      urls, [&](int32_t n) { done = n; }, [&](const std::vector<int32_t>&) { ++items; }, CacheOption::kCacheTemporary,
      nullptr, true);
  // Even with nothing to fetch, the end is not reported inside the call; it takes one frame.
  EXPECT_FALSE(done);
  Frame();
  EXPECT_EQ(done, 3);
  // Cached URLs count towards the final number but produce no item report.
  EXPECT_EQ(items, 0);
  EXPECT_EQ(nginx_->AccessLog().size(), before);
}

TEST_F(FetchTest, BatchFetchesOneAtATimeWithPauses) {
  nginx_->WriteFile("batch/b0", "zero");
  nginx_->WriteFile("batch/b1", "one");
  std::vector<std::string> urls = {nginx_->BaseUrl() + "/batch/b0", nginx_->BaseUrl() + "/batch/b1",
                                   nginx_->BaseUrl() + "/batch/missing"};
  // The template's header is meant for the requests of the first round; the second round passes
  // null and has to work without one.
  auto template_ = std::make_shared<engine::HttpRequest>();
  template_->SetRequestHeader("X-Batch", "1");

  for (int round = 0; round < 2; ++round) {
    std::vector<std::vector<int32_t>> items;
    std::optional<int32_t> done;
    double doneAt = -1;
    const double start = engine_->GameTime();
    Ext::HTTPDownloadCache(
        urls,
        [&](int32_t n) {
          done = n;
          doneAt = engine_->GameTime() - start;
        },
        [&](const std::vector<int32_t>& item) { items.push_back(item); }, CacheOption::kCacheTemporary,
        round == 0 ? template_ : nullptr, false);
    for (size_t k = 1; k <= urls.size(); ++k) {
      // Frames of 0 s let the network proceed while game time stands still, so the pause cannot
      // run out during this wait or in the five frames after it.
      ASSERT_TRUE(StepUntil([&] { return items.size() == k; })) << "item " << k;  // frames of 0 s
      for (int i = 0; i < 5; ++i) Frame();
      EXPECT_EQ(items.size(), k) << "the next fetch waits for the pause";
      EXPECT_FALSE(done);
      // Two frames of 0.25 s make up the pause of 0.5 s. Three items, the failed one included,
      // thus take at least 1.5 s of game time; the 1e-9 below allows for rounding.
      Frame(0.25);  // frames stay under the engine's maximum delta time
      Frame(0.25);
    }
    ASSERT_TRUE(StepUntil([&] { return done.has_value(); }));
    EXPECT_EQ(*done, 2);
    EXPECT_GE(doneAt, 1.5 - 1e-9);
    // An item is {index, result}, with 0 for success and -1 for failure. Both rounds expect the
    // same list, so a 304 in the second counts as success just like the first round's 200, and the
    // final number is 2 of 3.
    const std::vector<std::vector<int32_t>> expected = {{0, 0}, {1, 0}, {2, -1}};
    EXPECT_EQ(items, expected);
  }
  // The second round revalidated what the first stored.
  ASSERT_TRUE(nginx_->WaitForAccess("/batch/b1 304"));
  auto log = nginx_->AccessLog();
  // Two rounds of three requests make six lines. A round ends with b0, b1 and missing, so b0 is
  // third from the end and b1 second.
  ASSERT_GE(log.size(), 6u);
  EXPECT_NE(log[log.size() - 3].find("/batch/b0 304"), std::string::npos);
  EXPECT_NE(log[log.size() - 2].find("/batch/b1 304"), std::string::npos);
}

TEST_F(FetchTest, UntrustedCertificateIsAConnectionError) {
  // The server would answer this path with 200 and a body, so a code of 0 shows that the fetch
  // ended at the certificate and never got to the answer.
  const std::string url = fault_->HttpsUrl() + "/status?code=200&body=secret";
  auto r = Fetch(url);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.body, std::nullopt);
  EXPECT_TRUE(LoggedPrefix("GetBytes Error: ", engine::LogType::Log));
  EXPECT_FALSE(Store::IsCached(url, CacheOption::kCacheTemporary));
}

}  // namespace
}  // namespace webcache_test
