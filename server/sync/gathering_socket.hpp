// GatheringSocket: the TCP socket under a sync session's websocket, able to
// hand several websocket frames to the kernel in one write. A session that
// has many relayed frames ready calls `hold`: the websocket's writes are
// then copied, in the order they come, into one buffer and reported done at
// once, and `async_release` writes that buffer in one go. A connection
// behind its room then costs one system call per run of frames, not one
// per frame.
//
// The bytes on the wire are the websocket's own, in its order: frames are
// never merged, dropped or reordered, only sent together. Beast writes one
// operation at a time, each waiting for the previous write to complete; the
// only write of this socket's own is the release, and whatever the
// websocket writes while it is in flight (a pong from its read, say) goes
// after it.
//
// Not holding, a write goes straight to the socket when nothing is waiting,
// and otherwise waits behind the gathered bytes and completes once they and
// it are written. After a failed write every later one fails with the same
// error.
//
// Thread safety: used from the socket's strand only, as the websocket
// stream is. What is in flight holds the socket's state alive.
#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/append.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <list>
#include <utility>

namespace ombrel::server::sync {

class GatheringSocket {
 public:
  using next_layer_type = boost::asio::ip::tcp::socket;
  using executor_type = next_layer_type::executor_type;

  explicit GatheringSocket(next_layer_type socket) : s_(std::make_shared<State>(std::move(socket))) {}

  executor_type get_executor() noexcept { return s_->socket.get_executor(); }
  next_layer_type& next_layer() noexcept { return s_->socket; }
  const next_layer_type& next_layer() const noexcept { return s_->socket; }

  // Bytes gathered and not yet handed to the socket.
  std::size_t gathered() const noexcept { return s_->gathered.size(); }
  bool holding() const noexcept { return s_->holding; }

  // From here on, writes are gathered until `async_release`.
  void hold() noexcept { s_->holding = true; }

  // Stops holding; completes once every byte gathered so far is written
  // (at once when there is none), with the error of a failed write.
  template <typename Token>
  auto async_release(Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
        [s = s_](auto handler) {
          s->holding = false;
          if (s->gathered.empty() && !s->writing) {
            const auto ec = s->failed;
            boost::asio::post(s->socket.get_executor(), boost::asio::append(std::move(handler), ec));
            return;
          }
          s->waiting.emplace_back(s->queued, 0,
                                  Handler([h = std::move(handler)](boost::system::error_code ec, std::size_t) mutable {
                                    std::move(h)(ec);
                                  }));
          if (!s->writing) send(s);
        },
        token);
  }

  template <typename Buffers, typename Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return s_->socket.async_read_some(buffers, std::forward<Token>(token));
  }

  template <typename Buffers, typename Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [s = s_](auto handler, const Buffers& buffers) {
          const auto& ex = s->socket.get_executor();
          if (s->failed) {
            boost::asio::post(ex, boost::asio::append(std::move(handler), s->failed, std::size_t{0}));
            return;
          }
          if (!s->holding && !s->writing && s->gathered.empty()) {
            // Straight through: the websocket's buffers stay valid until
            // its handler runs.
            s->writing = true;
            s->socket.async_write_some(
                buffers, [s, h = std::move(handler)](boost::system::error_code ec, std::size_t n) mutable {
                  s->writing = false;
                  if (ec) s->failed = ec;
                  std::move(h)(ec, n);
                  if (!s->gathered.empty() && !s->writing && (!s->holding || !s->waiting.empty())) send(s);
                });
            return;
          }
          const std::size_t n = boost::asio::buffer_size(buffers);
          if (s->gathered.empty()) s->gathered.reserve(kFirstRoom);
          const std::size_t at = s->gathered.size();
          s->gathered.resize(at + n);
          boost::asio::buffer_copy(boost::asio::buffer(s->gathered.data() + at, n), buffers);
          s->queued += n;
          if (s->holding) {
            boost::asio::post(ex, boost::asio::append(std::move(handler), boost::system::error_code{}, n));
            return;
          }
          s->waiting.emplace_back(s->queued, n, Handler(std::move(handler)));
          if (!s->writing) send(s);
        },
        token, buffers);
  }

 private:
  using Handler = boost::asio::any_completion_handler<void(boost::system::error_code, std::size_t)>;
  static constexpr std::size_t kFirstRoom = 4096;

  struct Waiting {
    Waiting(std::uint64_t u, std::size_t n, Handler h) : until(u), size(n), handler(std::move(h)) {}
    std::uint64_t until;  // `queued` at its call: complete once `written` reaches it
    std::size_t size;     // what its handler is told was written
    Handler handler;
  };

  struct State {
    explicit State(next_layer_type s) : socket(std::move(s)) {}
    next_layer_type socket;
    std::string gathered;  // copied, not yet handed to the socket
    std::string sending;   // being written
    // Few at a time; a list holds nothing until used, where a deque would
    // allocate for every connection, and never moves its handlers.
    std::list<Waiting> waiting;
    std::uint64_t queued = 0;   // bytes ever gathered
    std::uint64_t written = 0;  // of those, bytes written
    bool holding = false;
    bool writing = false;  // a write of any kind is on the socket
    boost::system::error_code failed;
  };

  // Writes what is gathered; at its end, completes those waiting for it and
  // goes on with what came meanwhile unless it is being held.
  static void send(const std::shared_ptr<State>& s) {
    s->sending.swap(s->gathered);
    s->writing = true;
    boost::asio::async_write(s->socket, boost::asio::buffer(s->sending),
                             [s](boost::system::error_code ec, std::size_t n) {
                               s->writing = false;
                               s->written += n;
                               // Freed, not kept: an idle connection holds no buffer.
                               std::string().swap(s->sending);
                               if (ec) s->failed = ec;
                               const auto& ex = s->socket.get_executor();
                               while (!s->waiting.empty() && (s->failed || s->waiting.front().until <= s->written)) {
                                 Waiting& w = s->waiting.front();
                                 boost::asio::post(ex, boost::asio::append(std::move(w.handler), s->failed,
                                                                           s->failed ? std::size_t{0} : w.size));
                                 s->waiting.pop_front();
                               }
                               if (s->failed) {
                                 std::string().swap(s->gathered);
                                 return;
                               }
                               if (!s->gathered.empty() && (!s->holding || !s->waiting.empty())) send(s);
                             });
  }

  std::shared_ptr<State> s_;
};

// The websocket's closing handshake ends on the TCP socket itself.
inline void teardown(boost::beast::role_type role, GatheringSocket& socket, boost::system::error_code& ec) {
  boost::beast::websocket::teardown(role, socket.next_layer(), ec);
}

template <typename Handler>
void async_teardown(boost::beast::role_type role, GatheringSocket& socket, Handler&& handler) {
  boost::beast::websocket::async_teardown(role, socket.next_layer(), std::forward<Handler>(handler));
}

}  // namespace ombrel::server::sync
