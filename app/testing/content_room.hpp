// The page's side of a server's content room, for the tests that write an
// object's content as a member's page does: over the websocket, with the
// member's token.
//
// Thread safety: one test thread.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdint>
#include <string>

#include "crdt/sync_protocol.hpp"

namespace ombrel::app::testing {

// Sends one update, then waits for the answer to a step 1, by which the
// server has stored what came before it.
inline void send_content_update(std::uint16_t port, const std::string& ws, const std::string& node,
                                const std::string& token, const std::string& update) {
  namespace asio = boost::asio;
  namespace beast = boost::beast;
  namespace websocket = beast::websocket;
  using tcp = asio::ip::tcp;
  asio::io_context io;
  websocket::stream<tcp::socket> socket(io);
  socket.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  timeval deadline{20, 0};
  ::setsockopt(socket.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &deadline, sizeof deadline);
  socket.set_option(websocket::stream_base::decorator([token](websocket::request_type& r) {
    r.set(beast::http::field::sec_websocket_protocol, "ombrel-auth, " + token);
  }));
  beast::error_code ec;
  socket.handshake("127.0.0.1", "/sync/" + ws + "/" + node + "?pv=12", ec);
  ASSERT_FALSE(ec) << ec.message();
  socket.binary(true);
  socket.write(asio::buffer(crdt::encode_sync_update(update)));
  socket.write(asio::buffer(crdt::encode_sync_step1(std::string(1, '\0'))));
  for (;;) {
    beast::flat_buffer buffer;
    socket.read(buffer, ec);
    ASSERT_FALSE(ec) << ec.message();
    const std::string m = beast::buffers_to_string(buffer.data());
    if (m.size() >= 2 && m[0] == 0 && m[1] == 1) break;
  }
  socket.close(websocket::close_code::normal, ec);
}

}  // namespace ombrel::app::testing
