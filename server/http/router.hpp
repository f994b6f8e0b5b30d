// Router: the server's table of routes and the inputs each handler takes.
//
// A route is a path pattern whose segments beginning with ":" are
// parameters, with one handler per method. Matching looks at the path alone:
// no route gives 404 (empty body), a known path with another method 405 with
// `Allow`, a GET route also answers HEAD (the listener leaves the body out).
// No route answers OPTIONS and no cross-origin header is ever added. A
// trailing slash is a different path.
//
// Inputs, taken in this order before the handler runs, the first failing one
// answering at once (plain text, nothing logged): path parameters,
// percent-decoded, 400 "Invalid URL: …" when one is not UTF-8; the query map
// (form-urlencoded, the last of a repeated key wins), 400 "Failed to
// deserialize query string: …"; then the body: none, a JSON body (its
// Content-Type tested with 415 before a byte is read, then at most the
// route's limit, 413), or body bytes (at most the limit). The default limit
// is kRequestBodyLimit, 2 MiB. A streamed route (`BodyInput::Stream`) takes its body unread:
// nothing of it is read, budgeted or refused before the handler, which reads
// it through `RouteInputs::read_body` once its own checks have passed, so a
// request it refuses costs no transfer.
//
// Thread safety: built once, then read by every request at the same time.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/sync/body_limits.hpp"
#include "server/http/message.hpp"

namespace ombrel::server {

using QueryMap = std::map<std::string, std::string, std::less<>>;

enum class BodyInput { None, Json, Bytes, Stream };

// Reads a streamed body whole, at most once: the bytes, or the reason it
// could not be read (more than `limit` bytes, or a transfer broken off). A
// request without a body reads as empty.
using BodyReader =
    std::function<boost::asio::awaitable<std::expected<std::string, std::string>>(std::size_t limit)>;

struct RouteInputs {
  std::vector<std::string> params;  // decoded, in the pattern's order
  QueryMap query;
  Request& request;           // peer (as the layers left it), headers, body
  BodyReader read_body = {};  // set for a streamed route only
};

using Handler = std::function<boost::asio::awaitable<Response>(RouteInputs&)>;

struct MethodRoute {
  Method method = Method::Get;
  BodyInput body = BodyInput::None;
  std::size_t body_limit = kRequestBodyLimit;
  Handler handler;
};

// A request whose head passed the router: what the listener reads next.
struct RoutedRequest {
  const MethodRoute* route = nullptr;
  std::vector<std::string> params;
  QueryMap query;
};

class Router {
 public:
  // Routes are matched in the order they were added.
  Router& add(std::string_view pattern, Method method, Handler handler, BodyInput body = BodyInput::None,
              std::size_t body_limit = kRequestBodyLimit);

  // Matches a request's head and takes its path and query inputs; a reply
  // when the request ends here.
  std::variant<RoutedRequest, Response> route(const Request& head) const;

  // The reply for a body input that cannot be taken, decided on the head
  // alone (declared type and length), or none.
  static std::optional<Response> refuse_body_head(const MethodRoute& route, const Request& head);

 private:
  struct Route {
    std::vector<std::string> segments;
    std::vector<MethodRoute> methods;
  };
  std::vector<Route> routes_;
};

std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space);
// The form-urlencoded query, or the reason it cannot be read.
std::variant<QueryMap, std::string> parse_query(std::optional<std::string_view> query);

}  // namespace ombrel::server
