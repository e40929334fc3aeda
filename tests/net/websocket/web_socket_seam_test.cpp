// The WebSocket client over the in-memory network on the manual clock, against a server end the
// test writes byte by byte: frames split at every byte, a drop without a close frame, a reset in
// the middle of a message, handshakes that never get an answer.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "engine/net/memory_transport.h"
#include "net/websocket/web_socket_client.h"
#include "recorder.h"
#include "support/engine_test.h"

namespace {

using namespace std::chrono_literals;
using engine::net::ByteStream;
using engine::net::Fault;
using engine::net::Step;
using test_support::Recorder;

constexpr std::uint16_t kPort = 9000;

std::string AcceptKey(const std::string& key) {
  const std::string in = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(in.data()), in.size(), digest);
  unsigned char out[64];
  int n = EVP_EncodeBlock(out, digest, SHA_DIGEST_LENGTH);
  return {reinterpret_cast<char*>(out), static_cast<size_t>(n)};
}

// A server frame (never masked).
std::string Frame(int opcode, const std::string& payload, bool fin = true) {
  std::string f(1, static_cast<char>((fin ? 0x80 : 0) | opcode));
  if (payload.size() < 126) {
    f += static_cast<char>(payload.size());
  } else {
    f += static_cast<char>(126);
    f += static_cast<char>(payload.size() >> 8);
    f += static_cast<char>(payload.size() & 0xFF);
  }
  return f + payload;
}

struct ClientFrame {
  int opcode = -1;
  std::string payload;
};

// The server end of one in-memory connection, driven by the test thread.
class RawPeer {
 public:
  explicit RawPeer(std::unique_ptr<ByteStream> s) : s_(std::move(s)) {}

  // Reads until `done` holds for what came in; false when the stream ends or 5 s pass.
  bool ReadUntil(const std::function<bool(const std::string&)>& done) {
    while (!done(in_)) {
      auto buf = std::make_shared<std::array<std::uint8_t, 4096>>();
      auto got = std::make_shared<std::promise<std::pair<std::error_code, size_t>>>();
      s_->AsyncReadSome(*buf, [got, buf](std::error_code ec, size_t n) { got->set_value({ec, n}); });
      auto f = got->get_future();
      if (f.wait_for(5s) != std::future_status::ready) return false;
      auto [ec, n] = f.get();
      if (ec) return false;
      in_.append(reinterpret_cast<const char*>(buf->data()), n);
    }
    return true;
  }

  // Reads the upgrade request; answers it unless `answer` is false.
  bool Handshake(bool answer = true) {
    if (!ReadUntil([](const std::string& s) { return s.find("\r\n\r\n") != std::string::npos; })) return false;
    const std::string request = in_.substr(0, in_.find("\r\n\r\n") + 4);
    in_.erase(0, request.size());
    const std::string field = "Sec-WebSocket-Key: ";
    size_t at = request.find(field);
    if (at == std::string::npos || request.find("GET /chat?room=1 HTTP/1.1") != 0) return false;
    at += field.size();
    const std::string key = request.substr(at, request.find("\r\n", at) - at);
    if (answer) {
      Write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
            AcceptKey(key) + "\r\n\r\n");
    }
    return true;
  }

  void Write(const std::string& bytes) {
    auto keep = std::make_shared<std::string>(bytes);
    s_->AsyncWrite({reinterpret_cast<const std::uint8_t*>(keep->data()), keep->size()},
                   [keep](std::error_code, size_t) {});
  }

  // One whole frame of the client (unmasked), or opcode -1.
  ClientFrame ReadFrame() {
    size_t need = 0;
    auto whole = [&](const std::string& s) {
      if (s.size() < 2) return false;
      size_t len = static_cast<std::uint8_t>(s[1]) & 0x7F;
      size_t head = 2;
      if (len == 126) {
        if (s.size() < 4) return false;
        len = static_cast<size_t>(static_cast<std::uint8_t>(s[2]) << 8 | static_cast<std::uint8_t>(s[3]));
        head = 4;
      }
      need = head + 4 + len;
      return s.size() >= need;
    };
    if (!ReadUntil(whole)) return {};
    const size_t at = (static_cast<std::uint8_t>(in_[1]) & 0x7F) == 126 ? 4 : 2;
    const std::string mask = in_.substr(at, 4);
    ClientFrame f{static_cast<std::uint8_t>(in_[0]) & 0x0F, in_.substr(at + 4, need - at - 4)};
    for (size_t i = 0; i < f.payload.size(); ++i) f.payload[i] = static_cast<char>(f.payload[i] ^ mask[i % 4]);
    in_.erase(0, need);
    return f;
  }

  void Close() { s_->Close(); }

 private:
  std::unique_ptr<ByteStream> s_;
  std::string in_;
};

class WebSocketSeamTest : public test_support::TestBase {
 protected:
  void SetUp() override {
    quietLog_ = true;
    TestBase::SetUp();
    FreshNetwork();
  }
  // A new in-memory network (with fresh fault counts) and no server end.
  void FreshNetwork() {
    peers_.clear();
    taken_ = 0;
    net_ = std::make_shared<engine::net::MemoryTransport>();
    net_->Listen(kPort, [this](std::unique_ptr<ByteStream> s) {
      std::lock_guard lock(mutex_);
      peers_.push_back(std::make_unique<RawPeer>(std::move(s)));
      accepted_.notify_all();
    });
  }
  void TearDown() override {
    peers_.clear();
    net_.reset();
    TestBase::TearDown();
  }

  std::unique_ptr<WebSocket::Client> NewClient(Recorder& r, double timeout = 5.0,
                                               const std::string& url = "ws://127.0.0.1:9000/chat?room=1") {
    WebSocket::ClientSettings settings;
    settings.transport = net_;
    settings.connectTimeoutSeconds = timeout;
    auto c = std::make_unique<WebSocket::Client>(url, settings);
    r.Attach(*c);
    return c;
  }

  // The server end of the next connection.
  RawPeer& Accept() {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(accepted_.wait_for(lock, 5s, [&] { return peers_.size() > taken_; }));
    return *peers_.at(taken_++);
  }

  // Opens a client against a peer that answers the handshake.
  std::pair<std::unique_ptr<WebSocket::Client>, RawPeer*> Open(Recorder& r) {
    auto c = NewClient(r);
    c->ConnectAsync();
    RawPeer& peer = Accept();
    EXPECT_TRUE(peer.Handshake());
    EXPECT_TRUE(r.WaitFor(1));
    return {std::move(c), &peer};
  }

  std::shared_ptr<engine::net::MemoryTransport> net_;
  std::mutex mutex_;
  std::condition_variable accepted_;
  std::vector<std::unique_ptr<RawPeer>> peers_;
  size_t taken_ = 0;
};

TEST_F(WebSocketSeamTest, FramesSplitAtEveryByteArriveWhole) {
  // Every read of both ends gets one byte: the handshake, data, control and close frames.
  for (int i = 1; i <= 3000; ++i) {
    net_->ClientFaults().At(Step::kRead, i, Fault::Split(1));
    net_->ServerFaults().At(Step::kRead, i, Fault::Split(1));
  }
  Recorder r;
  auto [c, peer] = Open(r);
  ASSERT_EQ(r.Events(), std::vector<std::string>{"open"});

  std::string binary(300, '\0');
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7);
  peer->Write(Frame(0x1, "hello"));
  peer->Write(Frame(0x2, binary));
  peer->Write(Frame(0x1, "fr", false));  // a fragmented text with a ping between its parts
  peer->Write(Frame(0x9, "p"));
  peer->Write(Frame(0x0, "ag"));
  ASSERT_TRUE(r.WaitFor(4));
  EXPECT_EQ(r.Events(), (std::vector<std::string>{"open", "text:hello", "binary:300", "text:frag"}));
  EXPECT_EQ(r.LastBinary(), engine::ToBytes(binary));
  ClientFrame pong = peer->ReadFrame();
  EXPECT_EQ(pong.opcode, 0xA);
  EXPECT_EQ(pong.payload, "p");

  c->SendTextAsync("back");
  ClientFrame back = peer->ReadFrame();
  EXPECT_EQ(back.opcode, 0x1);
  EXPECT_EQ(back.payload, "back");

  c->CloseAsync(4000, "bye");
  ClientFrame close = peer->ReadFrame();
  ASSERT_EQ(close.opcode, 0x8);
  EXPECT_EQ(close.payload, std::string("\x0f\xa0", 2) + "bye");
  peer->Write(Frame(0x8, close.payload));
  ASSERT_TRUE(r.WaitFor(5));
  EXPECT_EQ(r.Events().back(), "close:4000:bye:clean");
  // Each byte of the server's frames came in a read of its own.
  EXPECT_GE(net_->ClientFaults().Count(Step::kRead), 129 + 7 + 304 + 4 + 3 + 4 + 7);
}

TEST_F(WebSocketSeamTest, ConnectionsCutWithoutACloseFrameEndUnclean) {
  struct Case {
    const char* name;
    std::function<void(engine::net::MemoryTransport&, RawPeer&)> cut;  // after "text:a" arrived
  };
  const Case cases[] = {
      {"drop after a message", [](engine::net::MemoryTransport&, RawPeer& p) { p.Close(); }},
      {"reset in the middle of a message",
       [](engine::net::MemoryTransport& net, RawPeer& p) {
         p.Write(Frame(0x2, std::string(200, 'x')).substr(0, 60));  // header and part of the body
         ASSERT_TRUE(net.WaitIdle());                                // read by the client
         net.ServerFaults().At(Step::kWrite, 4, Fault::Fail());      // the next write resets
         p.Write("z");
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    FreshNetwork();
    Recorder r;
    auto [c, peer] = Open(r);
    peer->Write(Frame(0x1, "a"));
    ASSERT_TRUE(r.WaitFor(2));
    k.cut(*net_, *peer);
    ASSERT_TRUE(r.WaitFor(4));
    // The part of a message never comes out as one.
    EXPECT_EQ(r.Events(), (std::vector<std::string>{"open", "text:a", "error:Connection lost", "close:1006::unclean"}));
    EXPECT_EQ(c->ReadyState(), WebSocket::WebSocketState::Closed);
    EXPECT_FALSE(c->SendText("after"));
  }
}

TEST_F(WebSocketSeamTest, AFrameClaimingMoreThanTheCapClosesWith1009WithoutReadingIt) {
  Recorder r;
  auto [c, peer] = Open(r);
  // A binary frame announcing 2^62 bytes, and no body: nothing that size may be allocated.
  peer->Write(std::string("\x82\x7f\x40\x00\x00\x00\x00\x00\x00\x00", 10));
  ASSERT_TRUE(r.WaitFor(3));
  EXPECT_EQ(r.Events(), (std::vector<std::string>{"open", "error:Message too big", "close:1009::unclean"}));
  ClientFrame close = peer->ReadFrame();
  EXPECT_EQ(close.opcode, 0x8);
  EXPECT_EQ(close.payload.substr(0, 2), std::string("\x03\xf1", 2));  // 1009 told to the peer
}

TEST_F(WebSocketSeamTest, UnansweredHandshakesEndAtTheTimeOutOnTheInjectedClock) {
  {
    Recorder r;
    auto c = NewClient(r, 5.0);
    c->ConnectAsync();
    ASSERT_TRUE(Accept().Handshake(/*answer=*/false));
    ASSERT_TRUE(clock_->WaitForSleepers(1));
    clock_->Advance(4.9);
    ASSERT_TRUE(clock_->WaitForSleepers(1));
    EXPECT_TRUE(r.Events().empty());
    clock_->Advance(0.2);
    ASSERT_TRUE(r.WaitFor(2));
    EXPECT_EQ(r.Events(), (std::vector<std::string>{"error:Connect timed out", "close:1006::unclean"}));
  }
  {
    // The peer never answers the close: the client gives up after the same time-out.
    Recorder r;
    auto [c, peer] = Open(r);
    c->CloseAsync();
    EXPECT_EQ(peer->ReadFrame().opcode, 0x8);
    ASSERT_TRUE(clock_->WaitForSleepers(1));
    EXPECT_EQ(r.Events(), std::vector<std::string>{"open"});
    clock_->Advance(5.1);
    ASSERT_TRUE(r.WaitFor(2));
    EXPECT_EQ(r.Events().back(), "close:1006::unclean");
  }
}

TEST_F(WebSocketSeamTest, UnreachablePeersFailTheConnect) {
  struct Case {
    const char* url;
    const char* error;
  };
  const Case cases[] = {
      {"ws://127.0.0.1:9001/chat", "error:Connect failed"},
      {"ws://nowhere.invalid/chat", "error:Resolve failed"},
      {"wss://127.0.0.1:9000/chat", "error:TLS set-up failed"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.url);
    Recorder r;
    auto c = NewClient(r, 5.0, k.url);
    EXPECT_FALSE(c->Connect());  // nothing to wait for: it fails before any time passes
    EXPECT_EQ(r.Events(), (std::vector<std::string>{k.error, "close:1006::unclean"}));
  }
}

}  // namespace
