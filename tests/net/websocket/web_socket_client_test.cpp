// The WebSocket client over real sockets against the Node ws@8 peer (tests/peers/ws_server.js):
// messages both ways, the server's close code and reason, drops, the message cap, time-outs,
// TLS with the host's certificate checks, and no notification after the client is gone.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "net/websocket/web_socket_client.h"
#include "recorder.h"
#include "support/peer.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;
using WebSocket::Client;
using test_support::Recorder;

class WebSocketClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<test_support::TempDir>();
    certFile_ = (dir_->Path() / "peer.pem").string();
    peer_ = std::make_unique<test_support::NodePeer>("ws_server.js", std::vector<std::string>{certFile_});
  }
  static void TearDownTestSuite() {
    peer_.reset();
    dir_.reset();
  }
  static std::string Ws(const std::string& path) {
    return "ws://127.0.0.1:" + std::to_string(peer_->Port("ws")) + path;
  }
  static std::string Wss(const std::string& path) {
    return "wss://127.0.0.1:" + std::to_string(peer_->Port("wss")) + path;
  }

  static inline std::unique_ptr<test_support::TempDir> dir_;
  static inline std::string certFile_;
  static inline std::unique_ptr<test_support::NodePeer> peer_;
};

TEST_F(WebSocketClientTest, EchoesTextAndBinaryInOrder) {
  Client c(Ws("/echo?x=1"));
  Recorder r;
  r.Attach(c);
  ASSERT_TRUE(c.Connect());
  EXPECT_EQ(c.ReadyState(), WebSocket::WebSocketState::Open);
  const std::string binary("\x00\x01\xff", 3);
  EXPECT_TRUE(c.SendText("hello"));
  EXPECT_TRUE(c.Send(engine::AsSpan(binary)));
  EXPECT_TRUE(c.SendText(""));
  ASSERT_TRUE(r.WaitFor(4));
  EXPECT_EQ(r.Events(), (std::vector<std::string>{"open", "text:hello", "binary:3", "text:"}));
  EXPECT_EQ(r.LastBinary(), engine::ToBytes(binary));

  c.Close(4000, "done");
  ASSERT_TRUE(r.WaitFor(5));
  EXPECT_EQ(r.Events().back(), "close:4000:done:clean");
  EXPECT_EQ(c.ReadyState(), WebSocket::WebSocketState::Closed);
  EXPECT_FALSE(c.SendText("after close"));
}

TEST_F(WebSocketClientTest, PushedMessagesArriveInOrder) {
  Client c(Ws("/push?text=3&binary=2"));
  Recorder r;
  r.Attach(c);
  ASSERT_TRUE(c.Connect());
  ASSERT_TRUE(r.WaitFor(6));
  EXPECT_EQ(r.Events(),
            (std::vector<std::string>{"open", "text:text 0", "text:text 1", "text:text 2", "binary:3", "binary:3"}));
}

TEST_F(WebSocketClientTest, EndingsReachOnClose) {
  struct Case {
    const char* path;
    size_t cap;
    std::vector<std::string> tail;  // the last events
  };
  const Case cases[] = {
      {"/close?code=4001&reason=bye", 0, {"close:4001:bye:clean"}},
      {"/drop", 0, {"error:Connection lost", "close:1006::unclean"}},
      {"/big?size=4096", 1024, {"error:Message too big", "close:1009::unclean"}},
      {"/big?size=1024", 1024, {"binary:1024"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path);
    WebSocket::ClientSettings settings;
    if (k.cap) settings.maxMessageSize = k.cap;
    Client c(Ws(k.path), settings);
    Recorder r;
    r.Attach(c);
    ASSERT_TRUE(c.Connect());
    EXPECT_TRUE(c.SendText("go"));
    ASSERT_TRUE(r.WaitFor(1 + k.tail.size()));
    std::vector<std::string> events = r.Events();
    std::vector<std::string> tail(events.end() - static_cast<long>(k.tail.size()), events.end());
    EXPECT_EQ(tail, k.tail);
  }
}

TEST_F(WebSocketClientTest, FailedConnectsEndWithErrorAndClose) {
  struct Case {
    std::string url;
    const char* error;
  };
  const Case cases[] = {
      {"ws://127.0.0.1:" + std::to_string(peer_->Port("stall")) + "/", "error:Connect timed out"},
      {"ws://127.0.0.1:" + std::to_string(test_support::FreeLoopbackPort()) + "/", "error:Connect failed"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.url);
    WebSocket::ClientSettings settings;
    settings.connectTimeoutSeconds = 0.3;
    Client c(k.url, settings);
    Recorder r;
    r.Attach(c);
    EXPECT_FALSE(c.Connect());  // returns once the time-out has passed, with both queued
    std::vector<std::string> events = r.Events();
    EXPECT_EQ(events, (std::vector<std::string>{k.error, "close:1006::unclean"}));
  }
}

TEST_F(WebSocketClientTest, RefusesUrlsItCannotUse) {
  for (const char* url : {"http://127.0.0.1/", "ws://", "ws://:80/", "ws://h:99999/", "ws://h:0/", "ws://u@h/",
                          "ws://[::1/", "wss//h", ""}) {
    EXPECT_THROW(Client{url}, std::invalid_argument) << url;
  }
  EXPECT_NO_THROW(Client{"ws://[::1]:8080/p?q=1"});
  EXPECT_NO_THROW(Client{"wss://example.com"});
}

TEST_F(WebSocketClientTest, WssVerifiesTheServerAgainstTheTrustStore) {
  // Trusted through the store setting: the peer's self-signed certificate is the only root.
  setenv("SSL_CERT_FILE", certFile_.c_str(), 1);
  setenv("SSL_CERT_DIR", dir_->Path().string().c_str(), 1);
  {
    Client c(Wss("/echo"));
    Recorder r;
    r.Attach(c);
    ASSERT_TRUE(c.Connect());
    EXPECT_TRUE(c.SendText("secure"));
    ASSERT_TRUE(r.WaitFor(2));
    EXPECT_EQ(r.Events()[1], "text:secure");
  }
  // The system store does not know the peer: refused before any WebSocket byte is sent.
  const auto empty = dir_->Path() / "empty.pem";
  std::ofstream(empty.string()).flush();
  setenv("SSL_CERT_FILE", empty.c_str(), 1);
  {
    Client c(Wss("/echo"));
    Recorder r;
    r.Attach(c);
    EXPECT_FALSE(c.Connect());
    EXPECT_EQ(r.Events(), (std::vector<std::string>{"error:TLS handshake failed", "close:1006::unclean"}));
  }
  unsetenv("SSL_CERT_FILE");
  unsetenv("SSL_CERT_DIR");
}

TEST_F(WebSocketClientTest, NoNotificationAfterTheClientIsGone) {
  auto counter = std::make_unique<std::atomic<int>>(0);
  {
    Client c(Ws("/echo"));
    auto* n = counter.get();
    c.OnMessage = [n](const WebSocket::MessageEventArgs&) { ++*n; };
    c.OnClose = [n](const WebSocket::CloseEventArgs&) { *n += 1000; };
    ASSERT_TRUE(c.Connect());
    for (int i = 0; i < 50; ++i) c.SendTextAsync("x");
  }  // the destructor cuts the connection and waits for a running notification
  int seen = counter->load();
  EXPECT_LT(seen, 1000);  // the close after the destructor is never raised
  counter.reset();        // freed: any later notification would be a use after free under ASan
}

TEST_F(WebSocketClientTest, ANotificationMayCloseItsOwnClient) {
  Client c(Ws("/push?text=2"));
  Recorder r;
  r.Attach(c);
  auto inner = c.OnMessage;
  c.OnMessage = [&](const WebSocket::MessageEventArgs& e) {
    inner(e);
    c.Close(1000, "enough");  // on the client's own thread: starts the close, does not wait
  };
  ASSERT_TRUE(c.Connect());
  ASSERT_TRUE(r.WaitFor(3));
  EXPECT_TRUE(test_support::PollUntil([&] { return r.Events().back().starts_with("close:1000"); }, [] {}, 10s, 200us));
}

}  // namespace
