// The two layers every request passes before its route, also on a path that
// matches no route: first the client address (a trusted reverse proxy's
// `x-forwarded-for` names the real client), then the origin check (a request
// sent from a web origin the server does not accept gets 403 and one log
// line). Requests without an `Origin` header (the application's own client)
// are never refused by the origin check.
//
// Thread safety: pure functions over lists fixed at start.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/http/message.hpp"

namespace ombrel::server {

// The origins under which the desktop window serves the page, in this order:
// its custom scheme, then its local host over http and https.
inline const std::vector<std::string>& web_view_origins() {
  static const std::vector<std::string> origins = {"ombrel://localhost", "http://ombrel.localhost",
                                                   "https://ombrel.localhost"};
  return origins;
}

// The client named by `x-forwarded-for`: pieces of every occurrence in
// arrival order, walked from the last; trusted hops are skipped, the first
// untrusted address answers; anything unreadable answers none.
std::optional<IpAddress> client_ip_of(const Headers& headers, const std::vector<IpAddress>& trusted);

// The peer address the handlers see: the forwarded client, its port unknown
// (`kUnknownPort`), when the peer is a trusted proxy; the peer itself
// otherwise.
Endpoint tag_client_ip(const Endpoint& peer, const Headers& headers, const std::vector<IpAddress>& trusted);

// None when the request may go on, else the 403 (its line already written).
std::optional<Response> check_origin(const Request& request, const std::vector<std::string>& allowed);

// The origin as the refusal line shows it: in double quotes, a quote inside
// escaped with a backslash, every byte outside visible ASCII but the tab as
// \x and its lower-case hexadecimal without leading zero.
std::string quote_origin(std::string_view origin);

}  // namespace ombrel::server
