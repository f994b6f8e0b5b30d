// Hostile peers against a real server on 127.0.0.1: floods of refusals from
// many forwarded addresses, connections stalled mid-header, oversized
// headers and bodies, a process short of file descriptors, forged log lines.
// Each case is bounded and ends by itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"
#include "server/test_client.hpp"

namespace ombrel::server {
namespace {

using namespace ombrel::server::testing;
using http::verb;

// Presence goes through the real admission; push skips it and answers the size of the body it got,
// so the size limits can be tried without a token.
RouteHandlers admitting_presence() {
  RouteHandlers h;
  h["serve_presence"] = [](const ServerState& state) -> Handler {
    // The state is captured by copy. Captures live in the lambda, not in the coroutine's frame, so
    // the Handler must outlive the reply it is making.
    return [state](RouteInputs& in) -> asio::awaitable<Response> {
      auto admitted = co_await authorize_request(state, in.params[0], in.request.headers, in.query, in.request.peer);
      if (auto* refusal = std::get_if<Response>(&admitted)) co_return std::move(*refusal);
      co_return Response::empty(204);
    };
  };
  h["serve_push"] = [](const ServerState&) -> Handler {
    return [](RouteInputs& in) -> asio::awaitable<Response> {
      co_return Response::text(200, std::to_string(in.request.body.size()));
    };
  };
  return h;
}

// w1 is an empty but migrated workspace: enough to be opened, so that a request gets as far as the
// token.
class Hostile : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = open_workspace_db(dir_.path() / "w1.db");
    ASSERT_TRUE(conn);
    ASSERT_TRUE(migrate_workspace_db(*conn));
  }
  ServerConfig config() {
    ServerConfig c;
    c.data_dir = dir_.path();
    c.host_token = "host-token";
    return c;
  }
  ombrel::testing::TempDir dir_;
};

TEST_F(Hostile, TwentyThousandForwardedAddressesKeepTheLimiterWithinItsCap) {
  CaughtLog log;
  auto c = config();
  c.trusted_proxies = {asio::ip::make_address("127.0.0.1")};
  RunningServer server(c, FixedAddress{"127.0.0.1:0"}, ServerHooks{admitting_presence(), {}, {}, {}, {}, {}});
  ASSERT_NE(server.port(), 0);
  constexpr int kClients = 8, kEach = 2500;
  std::vector<std::thread> clients;
  std::atomic<int> refused{0};
  for (int t = 0; t < kClients; ++t)
    clients.emplace_back([&, t] {
      Client client(server.port());
      for (int i = 0; i < kEach; ++i) {
        // Unique across the threads: t * 2500 + i runs from 0 to 19999, and its bytes fill the
        // address, so 19999 becomes 10.0.78.31.
        const int n = t * kEach + i;
        const std::string forwarded =
            "10." + std::to_string(n >> 16) + "." + std::to_string((n >> 8) & 255) + "." + std::to_string(n & 255);
        auto r = client.send(verb::post, "/workspace/w1/presence",
                             {{"Authorization", "Bearer wrong"}, {"X-Forwarded-For", forwarded}});
        if (r.status == 401) ++refused;
      }
    });
  for (auto& t : clients) t.join();
  // One attempt per address, so none is turned away for too many: each gets the plain 401.
  EXPECT_EQ(refused.load(), kClients * kEach);
  EXPECT_LE(server.state().refused_attempts->size(), RefusedAttempts::kDefaultCapacity);
  // The refusals were counted against the forwarded clients, not the proxy.
  // Logged by address alone: the port the line would show is the proxy's.
  EXPECT_EQ(log.count_containing("accès refusé sur w1 (10.0.0.0) : "), 1u);
  // Still admitting: a valid token from the proxy itself.
  EXPECT_EQ(request(server.port(), verb::post, "/workspace/w1/presence", {{"Authorization", "Bearer host-token"}}).status,
            204);
}

TEST_F(Hostile, StalledHeadersAreClosedAtTheDeadlineWhileOthersAreServed) {
  auto c = config();
  // Both limits are cut to 800 ms. The deadlines of the stalled connections run side by side, so
  // the 200 reads below wait about one deadline, not 200 in a row.
  c.limits.header_timeout = std::chrono::milliseconds(800);
  c.limits.idle_timeout = std::chrono::milliseconds(800);
  RunningServer server(c, FixedAddress{"127.0.0.1:0"}, ServerHooks{admitting_presence(), {}, {}, {}, {}, {}});
  ASSERT_NE(server.port(), 0);
  std::vector<std::unique_ptr<Client>> stalled;
  for (int i = 0; i < 200; ++i) {
    stalled.push_back(std::make_unique<Client>(server.port()));
    const std::string partial = "POST /workspace/w1/presence HTTP/1.1\r\nHost: x\r\nX-Slow: ";
    asio::write(stalled.back()->socket(), asio::buffer(partial));
  }
  EXPECT_EQ(request(server.port(), verb::post, "/workspace/w1/presence", {{"Authorization", "Bearer host-token"}}).status,
            204);
  int closed = 0;
  for (auto& s : stalled) {
    char byte;
    boost::system::error_code ec;
    s->socket().read_some(asio::buffer(&byte, 1), ec);  // the receive deadline bounds the wait
    // Either ending counts as closed by the server; a read that ran into its own deadline gives
    // another error and is not counted.
    if (ec == asio::error::eof || ec == asio::error::connection_reset) ++closed;
  }
  EXPECT_EQ(closed, 200);
}

TEST_F(Hostile, OversizedHeadersAndBodiesAreRefused) {
  RunningServer server(config(), FixedAddress{"127.0.0.1:0"}, ServerHooks{admitting_presence(), {}, {}, {}, {}, {}});
  const auto p = server.port();
  EXPECT_EQ(request(p, verb::post, "/workspace/w1/presence", {{"X-Big", std::string(20000, 'a')}}).status, 431);
  // Declared: refused before a byte of it is read.
  EXPECT_EQ(request(p, verb::post, "/workspace/w1/push", {}, std::string(3u << 20, 'x')).status, 413);
  // Chunked, without a length: refused once the limit is crossed.
  Client chunked(p);
  // 11 stands for HTTP/1.1. Without prepare_payload no Content-Length is added, so the server has
  // to count the 3 x 1,048,576 bytes as they arrive.
  http::request<http::string_body> req(verb::post, "/workspace/w1/push", 11);
  req.set(http::field::host, "x");
  req.chunked(true);
  req.body() = std::string(3u << 20, 'x');
  http::write(chunked.socket(), req);
  auto r = chunked.read();
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(r.body, "Failed to buffer the request body: length limit exceeded");
  EXPECT_EQ(request(p, verb::post, "/workspace/w1/push", {}, "[]").body, "2");
}

TEST_F(Hostile, AForgedLineBreakStaysInsideItsLine) {
  CaughtLog log;
  auto c = config();
  c.host_token.reset();  // a legacy claim is tried only without one
  TokenStore tokens = workspace_token_store();
  // Accepts one token as the legacy owner's and adopts the uid of the query as the profile, which
  // carries the request's text into the log. nullopt leaves other tokens unclaimed.
  tokens.claim_legacy_owner = [](db::Connection&, std::string_view token, std::string_view profile,
                                 std::int64_t) -> Result<std::optional<TokenAccess>> {
    if (token != "legacy") return std::nullopt;
    return TokenAccess{"t1", std::string(profile), MemberRole::Owner};
  };
  RunningServer server(c, FixedAddress{"127.0.0.1:0"}, ServerHooks{admitting_presence(), {}, {}, tokens, {}, {}});
  const auto p = server.port();
  // %0A decodes to a line break within the uid; the log must show it as the four characters \x0a.
  EXPECT_EQ(request(p, verb::post, "/workspace/w1/presence?uid=p%0A%5Bombrel-server%5D%20faux",
                    {{"Authorization", "Bearer legacy"}})
                .status,
            204);
  // The origin is checked before the route: no route matches /x%0Ay, yet the reply is 403, not
  // 404.
  EXPECT_EQ(request(p, verb::get, "/x%0Ay", {{"Origin", "o\xff\xfe"}}).status, 403);
  // Each line holds one line break, the one that ends it; a second would mean the uid had begun a
  // line of its own.
  for (const auto& line : log.lines()) {
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_EQ(line.find("\n[ombrel-server] faux"), std::string::npos);
  }
  EXPECT_EQ(log.count_containing("(profil p\\x0a[ombrel-server] faux)\n"), 1u);
  EXPECT_EQ(log.count_containing("origine \"o\\xff\\xfe\" non autorisée (/x%0Ay)\n"), 1u);
}

TEST_F(Hostile, AServerShortOfFileDescriptorsRecovers) {
  const std::string out = (dir_.path() / "out.txt").string(), err = (dir_.path() / "err.txt").string();
  // ulimit binds only this shell, and exec puts the server in its place, so the limit of 24 holds
  // for the server and not for the test.
  const std::string command = "ulimit -n 24 && exec " + ombrel::testing::server_binary() + " --listen 127.0.0.1:0 --data-dir " +
                              dir_.path().string() + " --threads 2 >" + out + " 2>" + err;
  ServerProgram program(command, out);
  ASSERT_TRUE(program.started());
  const std::uint16_t port = program.port();
  ASSERT_NE(port, 0);
  {
    std::vector<std::unique_ptr<Client>> crowd;
    // 40 connections need more than the 24 descriptors allowed. The kernel completes a connection
    // before accept, so clients can connect even when the server cannot take them.
    for (int i = 0; i < 40; ++i) crowd.push_back(std::make_unique<Client>(port));
    // Past the limit the server cannot accept; the others are waited on.
    std::string text;
    // The file is read afresh each time, until the word appears or 2000 waits of 10 ms, about 20
    // s, have passed.
    for (int i = 0; i < 2000 && text.find("acceptation") == std::string::npos; ++i) {
      std::ifstream in(err);
      text.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (text.find("acceptation") == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(text.find("acceptation d'une connexion échouée : "), std::string::npos);
  }  // the crowd leaves
  // The closed connections gave their descriptors back: a 404 for an unknown path shows the server
  // accepting and routing again.
  auto r = request(port, verb::get, "/nothing");
  EXPECT_EQ(r.status, 404);
  std::ifstream in(err);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // One line per streak of failures, not one per retry.
  std::size_t lines = 0;
  for (std::size_t at = text.find("acceptation"); at != std::string::npos; at = text.find("acceptation", at + 1)) ++lines;
  // A successful accept between failures can end a streak, so a few lines are allowed.
  EXPECT_LE(lines, 3u);
}

}  // namespace
}  // namespace ombrel::server
