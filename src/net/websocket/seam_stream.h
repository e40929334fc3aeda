#pragma once
// An asio stream over a ByteStream of the transport seam, so that the WebSocket client's Beast
// stream runs over any Transport (the in-memory network of the tests) with the same code as over
// its own sockets. The ByteStream completes on its transport's thread; every completion is handed
// to the handler's executor (the client's io context), which is kept busy until it arrives.

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/system/error_code.hpp>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

#include "engine/net/transport.h"

namespace WebSocket {

class SeamStream {
 public:
  using executor_type = boost::asio::io_context::executor_type;

  SeamStream(boost::asio::io_context& io, std::unique_ptr<engine::net::ByteStream> stream)
      : io_(&io), stream_(std::move(stream)) {}

  executor_type get_executor() noexcept { return io_->get_executor(); }

  static boost::system::error_code ToBoost(const std::error_code& ec) {
    if (!ec) return {};
    if (ec == engine::net::NetError::kEndOfStream) return boost::asio::error::eof;
    if (ec.category() == std::generic_category() || ec.category() == std::system_category())
      return {ec.value(), boost::system::system_category()};
    return boost::asio::error::connection_aborted;
  }

  template <class Handler>
  void async_connect(const engine::net::Endpoint& to, Handler&& handler) {
    auto done = Hand(std::forward<Handler>(handler));
    stream_->AsyncConnect(to, [done](std::error_code ec) mutable { done(ToBoost(ec)); });
  }

  template <class MutableBuffers, class Handler>
  auto async_read_some(const MutableBuffers& buffers, Handler&& handler) {
    return boost::asio::async_initiate<Handler, void(boost::system::error_code, std::size_t)>(
        [this](auto h, const MutableBuffers& b) {
          auto done = Hand(std::move(h));
          // Reading into the first non-empty buffer is all read_some promises.
          for (auto it = boost::asio::buffer_sequence_begin(b); it != boost::asio::buffer_sequence_end(b); ++it) {
            boost::asio::mutable_buffer one(*it);
            if (one.size() == 0) continue;
            stream_->AsyncReadSome({static_cast<std::uint8_t*>(one.data()), one.size()},
                                   [done](std::error_code ec, std::size_t n) mutable { done(ToBoost(ec), n); });
            return;
          }
          done(boost::system::error_code{}, 0);
        },
        handler, buffers);
  }

  template <class ConstBuffers, class Handler>
  auto async_write_some(const ConstBuffers& buffers, Handler&& handler) {
    return boost::asio::async_initiate<Handler, void(boost::system::error_code, std::size_t)>(
        [this](auto h, const ConstBuffers& b) {
          auto done = Hand(std::move(h));
          // A frame comes as a header and a payload: one write of both, not two.
          auto bytes = std::make_shared<std::vector<std::uint8_t>>(boost::asio::buffer_size(b));
          boost::asio::buffer_copy(boost::asio::buffer(*bytes), b);
          if (bytes->empty()) return done(boost::system::error_code{}, 0);
          stream_->AsyncWrite(*bytes, [done, bytes](std::error_code ec, std::size_t n) mutable {
            done(ToBoost(ec), n);
          });
        },
        handler, buffers);
  }

  // Ends the connection; pending operations complete with an error.
  void Close() { stream_->Close(); }

 private:
  // A copyable, call-once completion that runs `handler` on its executor.
  template <class Handler>
  auto Hand(Handler handler) {
    auto ex = boost::asio::get_associated_executor(handler, get_executor());
    struct Held {
      Handler handler;
      boost::asio::executor_work_guard<decltype(ex)> work;
    };
    auto held = std::make_shared<Held>(Held{std::move(handler), boost::asio::make_work_guard(ex)});
    return [held](auto... args) {
      auto target = held->work.get_executor();
      boost::asio::post(target, boost::beast::bind_front_handler(std::move(held->handler), args...));
      held->work.reset();
    };
  }

  boost::asio::io_context* io_;
  std::unique_ptr<engine::net::ByteStream> stream_;
};

// The WebSocket stream ends its next layer through these (found by argument-dependent lookup).
inline void beast_close_socket(SeamStream& s) { s.Close(); }

inline void teardown(boost::beast::role_type, SeamStream& s, boost::system::error_code& ec) {
  s.Close();
  ec = {};
}

template <class Handler>
void async_teardown(boost::beast::role_type, SeamStream& s, Handler&& handler) {
  s.Close();
  boost::asio::post(s.get_executor(),
                    boost::beast::bind_front_handler(std::forward<Handler>(handler), boost::system::error_code{}));
}

}  // namespace WebSocket
