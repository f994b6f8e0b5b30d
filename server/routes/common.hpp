// What the routes share: the protocol header of the metadata-sync replies,
// the JSON reply of a record, and the current time.
//
// Thread safety: pure functions.
#pragma once

#include <string_view>

#include "server/http/message.hpp"
#include "server/state.hpp"
#include "server/wire/replies.hpp"

namespace ombrel::server {

inline constexpr std::string_view kProtocolHeader = "x-ombrel-protocol";
// The run of the program that answers a pull (see serve_snapshot).
inline constexpr std::string_view kRunHeader = "x-ombrel-run";

// Sets `x-ombrel-protocol` to the server's level.
Response with_protocol_header(Response reply);

// 200 with the compact JSON of `value`, or the writer's 500.
template <class T>
Response json_reply(const T& value) {
  auto body = wire::write_reply(value);
  if (!body) return Response::text(body.error().status, body.error().text);
  return Response::json(200, std::move(*body));
}

}  // namespace ombrel::server
