// Whether a workspace server refuses the browser pages of an origin. A page
// refused so sees only a websocket that never opens, which reads as
// "offline"; the program asks the server itself so that the page can say
// what to set. The server checks the origin before it routes: a workspace
// path it does not hold is answered 404 when the origin passes and 403 when
// it is refused, and the same request without an origin tells that 403 from
// one of a proxy.
//
// Thread safety: pure functions over a client that may be shared.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/remote/http_client.hpp"

namespace ombrel::app::remote {

// True when `origin` is refused and a request without one is not; an error
// text when the server cannot be reached.
std::expected<bool, std::string> server_refuses_origin(const HttpClient& client, std::string_view base_url,
                                                       std::string_view origin);

}  // namespace ombrel::app::remote
