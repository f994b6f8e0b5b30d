/*
 * Runs the router over tables of request heads, without a socket. The first test routes each head
 * and, when it matches, runs the handler on a local io_context to see the inputs it received. The
 * second takes matched routes on to the body check. Both build the same sample router, so changing
 * a route there can affect either table.
 */
#include "server/http/router.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace ombrel::server {
namespace {

namespace asio = boost::asio;

// Echoes its inputs, parameters in brackets and then the query pairs, so a test can read them from
// the body. QueryMap is ordered, hence pairs appear by key and not in the order sent.
asio::awaitable<Response> answer_params(RouteInputs& in) {
  std::string body;
  for (const auto& p : in.params) body += "[" + p + "]";
  for (const auto& [k, v] : in.query) body += k + "=" + v + ";";
  co_return Response::text(200, body);
}

// The two asset calls share a pattern and merge into one route, which is where "GET,HEAD,POST"
// comes from. Only the asset upload raises the body limit, to 64 MiB.
Router sample() {
  Router r;
  r.add("/workspace/:workspace_id/snapshot", Method::Get, answer_params);
  r.add("/workspace/:workspace_id/push", Method::Post, answer_params, BodyInput::Bytes);
  r.add("/workspace/:workspace_id/join", Method::Post, answer_params, BodyInput::Json);
  r.add("/workspace/:workspace_id/asset/:asset_id", Method::Get, answer_params);
  r.add("/workspace/:workspace_id/asset/:asset_id", Method::Post, answer_params, BodyInput::Bytes, 64u << 20);
  return r;
}

Request head(Method m, std::string target) {
  Request r;
  r.method = m;
  r.target = std::move(target);
  return r;
}

struct RouteCase {
  Method method;
  std::string target;
  int status;          // 0: routed
  std::string detail;  // routed: the handler's body; else the reply's body or Allow
};

TEST(Router, MatchesByPathThenMethodAndTakesThePathAndQueryInputs) {
  // The trailing slash makes four segments, the same count as the asset pattern, but "snapshot"
  // differs from "asset" and so gives 404. In "a%2Fb" the encoded slash does not split the
  // segment, since decoding comes later.
  const RouteCase cases[] = {
      {Method::Get, "/workspace/w1/snapshot", 0, "[w1]"},
      {Method::Get, "/workspace/w1/snapshot?pv=12&since=3&pv=13", 0, "[w1]pv=13;since=3;"},
      {Method::Get, "/workspace/w%201/snapshot?a=x+y%26z", 0, "[w 1]a=x y&z;"},
      {Method::Head, "/workspace/w1/snapshot", 0, "[w1]"},
      {Method::Get, "/workspace/w1/snapshot/", 404, ""},
      {Method::Get, "/workspace//snapshot", 404, ""},
      {Method::Get, "/nothing", 404, ""},
      {Method::Options, "/workspace/w1/snapshot", 405, "GET,HEAD"},
      {Method::Post, "/workspace/w1/snapshot", 405, "GET,HEAD"},
      {Method::Delete, "/workspace/w1/asset/a", 405, "GET,HEAD,POST"},
      {Method::Get, "/workspace/w1/asset/a%2Fb", 0, "[w1][a/b]"},
      {Method::Get, "/workspace/%FF/snapshot", 400, "Invalid URL: Cannot parse `workspace_id` with value `%FF` to a `String`"},
      {Method::Get, "/workspace/w1/snapshot?x=%C3", 400, "Failed to deserialize query string: invalid UTF-8 in a query pair"},
  };
  const auto router = sample();
  asio::io_context io;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto req = head(c.method, c.target);
    auto routed = router.route(req);
    if (c.status != 0) {
      ASSERT_TRUE(std::holds_alternative<Response>(routed));
      const auto& reply = std::get<Response>(routed);
      EXPECT_EQ(reply.status, c.status);
      // A 405 has an empty body, so its expected detail is the Allow value instead.
      EXPECT_EQ(c.status == 405 ? std::string(*reply.header("allow")) : reply.body, c.detail);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<RoutedRequest>(routed));
    auto& r = std::get<RoutedRequest>(routed);
    // The inputs hold a reference to the request, and the handler coroutine a reference to the
    // inputs; both locals must live until the run below ends.
    RouteInputs in{std::move(r.params), std::move(r.query), req};
    auto f = asio::co_spawn(io, r.route->handler(in), asio::use_future);
    io.run();
    // A context that ran out of work is stopped, and without a restart the next case's handler
    // would not run.
    io.restart();
    // The future is read after the run because this same thread executes the handler; waiting
    // earlier would block for ever.
    EXPECT_EQ(f.get().body, c.detail);
  }
}

TEST(Router, BodyRefusalsAreDecidedOnTheHeadBeforeTheHandler) {
  struct Case {
    std::string target;
    std::optional<std::string> content_type;
    std::optional<std::string> length;
    int status;  // 0: the body is read
  };
  // The default limit is 2 MiB: a declared 2097152 bytes passes and 3145728 gets 413, while the
  // asset route accepts that same 3 MiB under its own limit. The 23-digit length exercises the
  // overflow branch.
  const Case cases[] = {
      {"/workspace/w/join", std::nullopt, "2", 415},
      {"/workspace/w/join", "text/plain", "2", 415},
      {"/workspace/w/join", "application/json", "2", 0},
      {"/workspace/w/join", "application/merge-patch+json; charset=utf-8", "2", 0},
      {"/workspace/w/join", "application/json", std::to_string(3u << 20), 413},
      {"/workspace/w/push", std::nullopt, std::to_string(3u << 20), 413},
      {"/workspace/w/push", std::nullopt, std::to_string(2u << 20), 0},
      {"/workspace/w/push", std::nullopt, "99999999999999999999999", 413},
      {"/workspace/w/asset/a", std::nullopt, std::to_string(3u << 20), 0},
  };
  const auto router = sample();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto req = head(Method::Post, c.target);
    if (c.content_type) req.headers.add("Content-Type", *c.content_type);
    if (c.length) req.headers.add("Content-Length", *c.length);
    auto routed = router.route(req);
    // Routing must succeed even for the refused cases, since it does not look at the body headers.
    ASSERT_TRUE(std::holds_alternative<RoutedRequest>(routed));
    auto refused = Router::refuse_body_head(*std::get<RoutedRequest>(routed).route, req);
    EXPECT_EQ(refused ? refused->status : 0, c.status);
    if (c.status == 415) {
      EXPECT_EQ(refused->body, "Expected request with `Content-Type: application/json`");
    }
    if (c.status == 413) {
      EXPECT_EQ(refused->body, "Failed to buffer the request body: length limit exceeded");
    }
  }
}

}  // namespace
}  // namespace ombrel::server
