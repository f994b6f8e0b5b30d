// The socket under the sync websocket: frames written while it holds reach
// the peer whole, in order, once released; whatever the websocket writes
// while a release is on the wire goes after it; a failed write fails the
// ones after it.
#include "server/sync/gathering_socket.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace ombrel::server::sync {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
constexpr auto gathering_tuple = asio::as_tuple(asio::use_awaitable);

// A connected pair on the loopback: ours (wrapped) and the peer's plain socket.
struct GatheringPair {
  asio::io_context io;
  std::optional<GatheringSocket> ours;
  tcp::socket peer{io};

  GatheringPair() {
    tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    peer.connect(acceptor.local_endpoint());
    ours.emplace(acceptor.accept());
  }

  void run(std::function<asio::awaitable<void>()> body) {
    bool done = false;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
      co_await body();
      done = true;
    }, asio::detached);
    io.run();
    ASSERT_TRUE(done);
  }

  // What the peer has received, waiting for `n` bytes.
  std::string received(std::size_t n) {
    std::string bytes(n, '\0');
    asio::read(peer, asio::buffer(bytes));
    return bytes;
  }

  std::size_t pending() {
    return peer.available();
  }
};

TEST(GatheringSocket, HeldWritesCompleteAtOnceAndReachThePeerInOrderWhenReleased) {
  const std::vector<std::string> writes = {"a", "bc", std::string(5000, 'd'), "", "efg"};
  GatheringPair pair;
  std::string all;
  for (const auto& w : writes) all += w;
  bool released = false;
  std::size_t before_release = 1;
  pair.run([&]() -> asio::awaitable<void> {
    pair.ours->hold();
    for (const auto& w : writes) {
      auto [ec, n] = co_await pair.ours->async_write_some(asio::buffer(w), gathering_tuple);
      EXPECT_FALSE(ec);
      EXPECT_EQ(n, w.size());
    }
    EXPECT_EQ(pair.ours->gathered(), all.size());
    before_release = pair.pending();
    auto [ec] = co_await pair.ours->async_release(gathering_tuple);
    EXPECT_FALSE(ec);
    released = true;
    EXPECT_FALSE(pair.ours->holding());
  });
  EXPECT_TRUE(released);
  EXPECT_EQ(before_release, 0u);
  EXPECT_EQ(pair.received(all.size()), all);
}

TEST(GatheringSocket, AWriteDuringAReleaseGoesAfterItAndCompletesOnceWritten) {
  GatheringPair pair;
  const std::string held(200000, 'h'), later = "after";
  std::vector<std::string> order;
  pair.run([&]() -> asio::awaitable<void> {
    pair.ours->hold();
    co_await pair.ours->async_write_some(asio::buffer(held), gathering_tuple);
    auto ex = co_await asio::this_coro::executor;
    // The peer reads while the writes go on.
    asio::co_spawn(ex, [&]() -> asio::awaitable<void> {
      std::string got(held.size() + later.size(), '\0');
      auto [ec, n] = co_await asio::async_read(pair.peer, asio::buffer(got), gathering_tuple);
      EXPECT_FALSE(ec);
      EXPECT_EQ(got, held + later);
      order.push_back("peer read");
    }, asio::detached);
    pair.ours->async_release([&](boost::system::error_code ec) {
      EXPECT_FALSE(ec);
      order.push_back("released");
    });
    // The release is on the wire; a write not held meanwhile, as the
    // websocket's pong would be.
    auto [ec, n] = co_await pair.ours->async_write_some(asio::buffer(later), gathering_tuple);
    EXPECT_FALSE(ec);
    EXPECT_EQ(n, later.size());
    order.push_back("later written");
  });
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0], "released");
  EXPECT_NE(std::find(order.begin(), order.end(), "later written"), order.end());
}

TEST(GatheringSocket, AfterAFailedWriteTheNextOnesFail) {
  GatheringPair pair;
  pair.run([&]() -> asio::awaitable<void> {
    pair.ours->hold();
    const std::string bytes(1000, 'x');
    co_await pair.ours->async_write_some(asio::buffer(bytes), gathering_tuple);
    pair.ours->next_layer().close();
    auto [released] = co_await pair.ours->async_release(gathering_tuple);
    EXPECT_TRUE(released);
    auto [ec, n] = co_await pair.ours->async_write_some(asio::buffer(bytes), gathering_tuple);
    EXPECT_TRUE(ec);
    EXPECT_EQ(n, 0u);
  });
}

// Through a websocket: three messages written while holding arrive as
// three messages, in order, after the release.
TEST(GatheringSocket, AWebsocketOverItSendsHeldMessagesAsSeparateMessages) {
  GatheringPair pair;
  beast::websocket::stream<GatheringSocket, false> server(std::move(*pair.ours));
  beast::websocket::stream<tcp::socket> client(std::move(pair.peer));
  const std::vector<std::string> messages = {"one", std::string(300, 't'), "three"};
  std::vector<std::string> got;
  pair.run([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(ex, [&]() -> asio::awaitable<void> {
      co_await client.async_handshake("127.0.0.1", "/", gathering_tuple);
      for (std::size_t i = 0; i < messages.size(); ++i) {
        beast::flat_buffer buffer;
        auto [ec, n] = co_await client.async_read(buffer, gathering_tuple);
        EXPECT_FALSE(ec);
        got.push_back(beast::buffers_to_string(buffer.data()));
      }
    }, asio::detached);
    auto [accepted] = co_await server.async_accept(gathering_tuple);
    EXPECT_FALSE(accepted);
    server.binary(true);
    server.next_layer().hold();
    for (const auto& m : messages) co_await server.async_write(asio::buffer(m), gathering_tuple);
    auto [ec] = co_await server.next_layer().async_release(gathering_tuple);
    EXPECT_FALSE(ec);
  });
  EXPECT_EQ(got, messages);
}

}  // namespace
}  // namespace ombrel::server::sync
