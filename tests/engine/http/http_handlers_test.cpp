// The texture and bundle handlers against real servers.
#include <gtest/gtest.h>
#include <zip.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "engine/assets/image.h"
#include "engine/http/bundle_handler.h"
#include "engine/http/http_client.h"
#include "engine/http/http_request.h"
#include "engine/http/texture_handler.h"
#include "support/peer.h"
#include "support/wait.h"

namespace {

using engine::Bytes;
using engine::HttpClient;
using engine::HttpRequest;
using engine::RequestResult;
using namespace std::chrono_literals;

// Starts the request and gives PollUntil two callbacks, one testing the operation's IsDone and one
// pumping HttpClient's main-thread work, so completion that depends on the pump can happen inside
// a blocking test. Callers assert the returned bool first, because a false one means ten seconds
// passed and the result is not settled.
bool SendAndWait(const std::shared_ptr<HttpRequest>& r) {
  auto op = r->Send();
  return test_support::PollUntil([&] { return op->IsDone(); }, [] { HttpClient::PumpMainThread(); }, 10s, 1ms);
}

// ASSERT macros need a function returning void and leave only this helper, so the calling test
// carries on after a failure here.
void WriteZip(const std::filesystem::path& path, const std::string& name, const std::string& content) {
  int error = 0;
  // ZIP_TRUNCATE drops the entries of an archive already at this path, so the result holds just
  // the one entry.
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  // The final 0 tells libzip not to free the buffer. It is not copied either, so content must stay
  // alive until zip_close has read it.
  zip_source_t* src = zip_source_buffer(z, content.data(), content.size(), 0);
  ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE), 0);
  // libzip writes the archive to disk at close, so this is where a write error shows up.
  ASSERT_EQ(zip_close(z), 0);
}

// One pair of servers serves the whole suite: nginx returns files the tests write under its root,
// and the fault server answers with a status and body chosen by the URL.
class HttpHandlersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fault_ = new test_support::FaultServer();
    nginx_ = new test_support::NginxPeer();
  }
  static void TearDownTestSuite() {
    delete fault_;
    delete nginx_;
  }
  static test_support::FaultServer* fault_;
  static test_support::NginxPeer* nginx_;
};

test_support::FaultServer* HttpHandlersTest::fault_ = nullptr;
test_support::NginxPeer* HttpHandlersTest::nginx_ = nullptr;

TEST_F(HttpHandlersTest, TextureHandlerDecodesOnlyUsableBodies) {
  // Four bytes per pixel, so a 3 by 2 image needs 24 bytes.
  Bytes png = engine::EncodePng(engine::Image{3, 2, Bytes(3 * 2 * 4, 0x7f)});
  nginx_->WriteFile("pic.png", std::string(png.begin(), png.end()));

  auto ok = std::make_shared<HttpRequest>(nginx_->BaseUrl() + "/pic.png");
  // Constructed with false, and the texture must then report itself unreadable, while GetData
  // still returns the PNG bytes exactly as served.
  auto handler = std::make_shared<engine::TextureHandler>(false);
  ok->SetDownloadHandler(handler);
  ASSERT_TRUE(SendAndWait(ok));
  ASSERT_EQ(ok->GetResult(), RequestResult::Success) << ok->GetError();
  ASSERT_NE(handler->GetTexture(), nullptr);
  EXPECT_EQ(handler->GetTexture()->Width(), 3);
  EXPECT_EQ(handler->GetTexture()->Height(), 2);
  EXPECT_FALSE(handler->GetTexture()->IsReadable());
  EXPECT_EQ(handler->GetData(), png);

  // An error status keeps its result and body, and makes no texture.
  auto missing = std::make_shared<HttpRequest>(fault_->HttpUrl() + "/image404");
  auto h404 = std::make_shared<engine::TextureHandler>();
  missing->SetDownloadHandler(h404);
  ASSERT_TRUE(SendAndWait(missing));
  EXPECT_EQ(missing->GetResult(), RequestResult::ProtocolError);
  EXPECT_EQ(missing->ResponseCode(), 404);
  EXPECT_EQ(h404->GetTexture(), nullptr);
  EXPECT_FALSE(h404->GetData()->empty());

  // The exchange itself succeeds, so the code stays 200; only decoding the body fails, which turns
  // the result into DataProcessingError.
  auto garbage = std::make_shared<HttpRequest>(fault_->HttpUrl() + "/status?code=200&body=not-a-picture");
  auto hBad = std::make_shared<engine::TextureHandler>();
  garbage->SetDownloadHandler(hBad);
  ASSERT_TRUE(SendAndWait(garbage));
  EXPECT_EQ(garbage->GetResult(), RequestResult::DataProcessingError);
  EXPECT_EQ(garbage->ResponseCode(), 200);
  EXPECT_EQ(hBad->GetTexture(), nullptr);
}

TEST_F(HttpHandlersTest, BundleHandlerOpensTheDownloadedArchive) {
  // The entry name written here must match the one passed to Contains below.
  WriteZip(nginx_->Root() / "ui.bundle", "assets/abs/ui/hello.txt", "hello bundle");
  auto r = std::make_shared<HttpRequest>(nginx_->BaseUrl() + "/ui.bundle");
  auto handler = std::make_shared<engine::BundleHandler>();
  r->SetDownloadHandler(handler);
  ASSERT_TRUE(SendAndWait(r));
  ASSERT_EQ(r->GetResult(), RequestResult::Success) << r->GetError();
  auto bundle = handler->GetAssetBundle();
  ASSERT_NE(bundle, nullptr);
  EXPECT_TRUE(bundle->Contains("assets/abs/ui/hello.txt"));

  auto garbage = std::make_shared<HttpRequest>(fault_->HttpUrl() + "/status?code=200&body=not-a-zip");
  auto hBad = std::make_shared<engine::BundleHandler>();
  garbage->SetDownloadHandler(hBad);
  ASSERT_TRUE(SendAndWait(garbage));
  EXPECT_EQ(garbage->GetResult(), RequestResult::DataProcessingError);
  EXPECT_EQ(hBad->GetAssetBundle(), nullptr);
}

}  // namespace
