// What the routes share: the protocol header of the metadata-sync replies,
// the revision a reply of something held names, the JSON reply of a
// record, and the current time.
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string_view>

#include "core/schema/metadata_revision.hpp"
#include "server/http/message.hpp"
#include "server/state.hpp"
#include "server/wire/replies.hpp"

namespace ombrel::server {

inline constexpr std::string_view kProtocolHeader = "x-ombrel-protocol";
// The run of the program that answers a pull (see serve_snapshot).
inline constexpr std::string_view kRunHeader = "x-ombrel-run";

// Sets `x-ombrel-protocol` to the server's level.
Response with_protocol_header(Response reply);

// A reply that says the server holds what a copy sent (an applied batch, a
// stored file) names the revision it stands at in `x-ombrel-revision`:
// the copy then finds a server put back below it, which lost what it sent.
Response naming_revision(Response reply, const std::optional<PulledLineage>& reached);

// 200 with the compact JSON of `value`, or the writer's 500.
template <class T>
Response json_reply(const T& value) {
  auto body = wire::write_reply(value);
  if (!body) return Response::text(body.error().status, body.error().text);
  return Response::json(200, std::move(*body));
}

}  // namespace ombrel::server
