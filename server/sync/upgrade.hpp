// The websocket upgrade of GET /sync/:workspace_id/:node_id: decides
// whether the connection is admitted, answers the handshake and hands the
// socket to its sync session.
//
// A malformed node id or a workspace that cannot be opened get a plain
// status before any handshake; a refused token or a too old client get the
// handshake, then one close frame naming the refusal (4001, 4003, 4002;
// the token is checked before the level), and the connection is dropped
// without awaiting the peer's answering close (a linger of at most 200 ms
// reads what it still sends). The 101 names the subprotocol
// "ombrel-auth" alone, never the token offered beside it.
//
// Every socket has the suggested server timeouts (handshake deadline, idle
// pings), so a peer that vanished without closing does not hold its room.
//
// Thread safety: the handler is shared by every request.
#pragma once

#include "server/http/router.hpp"
#include "server/state.hpp"
#include "server/sync/session.hpp"

namespace ombrel::server::sync {

inline constexpr std::size_t kMessageLimit = 64u * 1024 * 1024;
inline constexpr std::size_t kNodeIdLimit = 128;

Handler sync_upgrade_handler(const ServerState& state, SessionSettings settings = {});

}  // namespace ombrel::server::sync
