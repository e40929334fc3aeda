/*
 * Runs AsioTransport against plain POSIX sockets on the loopback interface, covering streams,
 * refused connects, name lookup and datagrams. Stream callbacks fulfil a promise, and the test
 * blocks on its future before going on, which also keeps the captured locals and buffers alive
 * until the callback has run. Datagrams work differently: Receive is polled, and a separate
 * callback signals that something has arrived.
 */
#include "engine/net/asio_transport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "support/wait.h"

using namespace engine::net;

namespace {

// A plain POSIX socket on 127.0.0.1, port 0, as the real peer of these tests.
struct LoopbackSocket {
  // Port 0 lets the kernel choose a free port, which getsockname then reads back; port is kept in
  // host byte order. Stream sockets also listen here, so a client can connect before accept is
  // called.
  explicit LoopbackSocket(int type) : fd(::socket(AF_INET, type, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    if (type == SOCK_STREAM) ::listen(fd, 4);
  }
  ~LoopbackSocket() { ::close(fd); }
  int fd;
  std::uint16_t port = 0;
};

}  // namespace

TEST(AsioTransport, StreamTalksToARealSocketAndSeesItsClose) {
  AsioTransport net;
  LoopbackSocket listener(SOCK_STREAM);
  // Declared after listener, so the jthread is joined before the listening descriptor is closed.
  // The server echoes one read and closes, which gives the client its end of stream.
  std::jthread server([&] {
    int c = ::accept(listener.fd, nullptr, nullptr);
    char buf[16];
    ssize_t n = ::recv(c, buf, sizeof buf, 0);
    if (n > 0) ::send(c, buf, static_cast<size_t>(n), 0);
    ::close(c);
  });
  auto s = net.NewStream();
  s->SetNoDelay(true);
  std::promise<std::error_code> connected;
  s->AsyncConnect({"127.0.0.1", listener.port}, [&](std::error_code ec) { connected.set_value(ec); });
  ASSERT_FALSE(connected.get_future().get());

  std::vector<std::uint8_t> out{'e', 'c', 'h', 'o'};
  std::promise<std::error_code> wrote;
  s->AsyncWrite(out, [&](std::error_code ec, std::size_t) { wrote.set_value(ec); });
  ASSERT_FALSE(wrote.get_future().get());

  std::vector<std::uint8_t> in(16);
  std::string got;
  std::error_code end;
  // A stream may deliver the reply in pieces and reports its end as an error on a later read, so
  // bytes are gathered until an error appears. The limit of ten stops a loop that never sees one.
  for (int i = 0; i < 10 && !end; ++i) {
    std::promise<std::pair<std::error_code, std::size_t>> read;
    s->AsyncReadSome(in, [&](std::error_code ec, std::size_t n) { read.set_value({ec, n}); });
    auto [ec, n] = read.get_future().get();
    got.append(in.begin(), in.begin() + static_cast<long>(n));
    end = ec;
  }
  EXPECT_EQ(got, "echo");
  EXPECT_EQ(end, make_error_code(NetError::kEndOfStream));
}

TEST(AsioTransport, RefusedConnectAndUnknownNamesReportErrors) {
  AsioTransport net;
  std::uint16_t port;
  {
    // The inner scope closes the socket again, leaving a port number on which nothing listens.
    LoopbackSocket closed(SOCK_STREAM);
    port = closed.port;
  }
  auto s = net.NewStream();
  std::promise<std::error_code> connected;
  s->AsyncConnect({"127.0.0.1", port}, [&](std::error_code ec) { connected.set_value(ec); });
  EXPECT_TRUE(connected.get_future().get());

  std::error_code ec;
  // The .invalid top-level domain is reserved and does not resolve.
  EXPECT_TRUE(net.Resolve("no-such-host.invalid", 1, ec).empty());
  EXPECT_TRUE(ec);
  auto local = net.Resolve("127.0.0.1", 80, ec);
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(local[0].ToString(), "127.0.0.1:80");
}

TEST(AsioTransport, DatagramPollsAndRingsWhenAReplyArrives) {
  AsioTransport net;
  LoopbackSocket peer(SOCK_DGRAM);
  auto d = net.NewDatagram();
  // Atomic because the callback may run on another thread while this one polls the count.
  std::atomic<int> rang{0};
  d->SetOnReadable([&] { ++rang; });
  ASSERT_FALSE(d->Connect({"127.0.0.1", peer.port}));
  std::uint8_t buf[64];
  std::error_code ec;
  // An empty result has two meanings that ec tells apart: clear means nothing has arrived, set
  // means failure, as after Close below.
  EXPECT_FALSE(d->Receive(buf, ec));  // nothing yet, and no error
  EXPECT_FALSE(ec);

  std::vector<std::uint8_t> ping{'p', 'i', 'n', 'g'};
  ASSERT_FALSE(d->Send(ping));
  sockaddr_in from{};
  socklen_t len = sizeof from;
  char got[16];
  // Blocks until the ping arrives and records the sender's address, which the reply needs because
  // the client's port was picked by the system.
  ssize_t n = ::recvfrom(peer.fd, got, sizeof got, 0, reinterpret_cast<sockaddr*>(&from), &len);
  ASSERT_EQ(n, 4);
  ::sendto(peer.fd, "pong!", 5, 0, reinterpret_cast<sockaddr*>(&from), len);

  ASSERT_TRUE(test_support::PollUntil([&] { return rang > 0; }, [] {}, std::chrono::seconds(5)));
  auto size = d->Receive(buf, ec);
  ASSERT_TRUE(size);
  EXPECT_EQ(std::string(buf, buf + *size), "pong!");
  d->Close();
  EXPECT_FALSE(d->Receive(buf, ec));
  EXPECT_TRUE(ec);
}
