// GET /workspace/:workspace_id/snapshot: the pull. The workspace's whole
// metadata as one snapshot with the caller's role (null for the host's own
// token), or 204 when `since` is the current revision and the cursors have
// nothing new. With `since`, an events cursor and `events_alone=1`, a
// workspace still at `since` answers the next page of its journal alone
// (`events_alone` true in the reply). Order: 404, the token, 426, then the
// up-to-date test and the build, each under its own hold of the connection
// lock, released before the JSON is written. Every reply of the handler
// carries `x-ombrel-protocol`.
//
// Thread safety: one task per request.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/records/journal.hpp"
#include "server/http/router.hpp"
#include "server/state.hpp"

namespace ombrel::server {

Handler serve_snapshot(const ServerState& state);

// A signed 64-bit decimal: one optional sign, then digits only.
std::optional<std::int64_t> read_query_integer(std::optional<std::string_view> text);
// The events cursor: none without a readable `events_after_revision`.
std::optional<EventsCursor> snapshot_cursor_of(const QueryMap& query);
std::optional<std::int64_t> thinning_cursor_of(const QueryMap& query);

}  // namespace ombrel::server
