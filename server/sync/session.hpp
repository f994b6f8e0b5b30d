// The sync session of one websocket connection to a node: joins the node's
// room, greets the client with the room's state vector and the others'
// awareness, then serves sync and awareness messages until the connection
// ends, re-reading the caller's role on a period, and before the first
// message after an access of the server was revoked or its role changed,
// and closing with 4003 when the access is gone.
//
// One event at a time among the role timer, the room's relay ring and the
// socket, picking at random among those ready so that none starves the
// others. Whole messages are read one by one (a read is never cancelled
// mid-message); only the session's steps write, one at a time.
//
// An accepted update is handed to the workspace's group commit and the
// session goes on relaying and reading: waiting for each disk sync would
// leave a busy writer relaying one frame per update it sends, and fall
// behind the room. A bounded number of a connection's own updates may wait
// at once; past it its next message waits.
//
// A connection that falls behind the relay ring is brought back to the
// room's state: one update holding what the document has beyond the state
// the client is known to hold, then the others' awareness; the lag is
// logged once per connection. The ring keeps its bounds.
//
// Thread safety: a session runs on the socket's executor; the room's
// shared state is behind the room's own locks.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "server/access/admission.hpp"
#include "server/state.hpp"
#include "server/sync/gathering_socket.hpp"

namespace ombrel::server::sync {

// Compression is never offered, so the stream carries none of its state.
// Over a socket that can send a run of relayed frames in one write.
using WebSocket = boost::beast::websocket::stream<GatheringSocket, false>;

struct SessionSettings {
  std::chrono::steady_clock::duration role_period = std::chrono::seconds(30);
};

struct SessionInputs {
  ServerState state;
  std::string workspace_id;
  std::string node_id;
  ResolvedAccess access;
  SharedConnection db;
};

// Starts the session on the socket's executor; it lives until the
// connection ends.
void start_sync_session(std::shared_ptr<WebSocket> socket, SessionInputs inputs, SessionSettings settings);

}  // namespace ombrel::server::sync
