// The push and snapshot routes over HTTP on 127.0.0.1, beside the same core
// calls alone in the same run: a 500-operation push (read, then applied in
// one immediate transaction) and a 10,000-object pull (built, then written).
// Also the write-lock hold of a worst 2 MiB batch: the time other
// connections of the workspace would wait.
//
//   ./build/bench/routes_bench [rounds]
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/access/auth.hpp"
#include "core/sync/apply_ops.hpp"
#include "core/sync/body_limits.hpp"
#include "core/sync/snapshot_build.hpp"
#include "bench/loopback_socket.hpp"
#include "core/testing/bench_support.hpp"
#include "core/testing/temp_dir.hpp"
#include "server/http/log.hpp"
#include "server/routes/routes.hpp"
#include "server/wire/push.hpp"
#include "server/wire/snapshot.hpp"

namespace {

using namespace ombrel;
using namespace ombrel::server;
using ombrel::testing::must;
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// The one credential of the run: provision() stores it with the owner of both databases, and the
// push and pull requests send the same string as their bearer token.
const std::string kOwnerToken(64, 'b');

// One request on a fresh connection; the status, the whole body read.
int send_and_read(std::uint16_t port, const std::string& request) {
  // Connecting happens in here, so a caller that times this function also counts the setup of a
  // new connection.
  const int fd = connect_to(port);
  std::size_t sent = 0;
  while (sent < request.size()) {
    // send may take just part of the request, hence the loop from `sent`. MSG_NOSIGNAL turns a
    // connection closed by the peer into an error return instead of a SIGPIPE that would kill the
    // process.
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) std::exit(1);
    sent += static_cast<std::size_t>(n);
  }
  std::string in;
  char chunk[65536];
  std::size_t head_end = std::string::npos, want = 0;
  for (;;) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    in.append(chunk, static_cast<std::size_t>(n));
    // The head can arrive over several reads, so the whole of `in` is searched until the blank
    // line turns up, then not again. A head with no content-length, as with a 204, leaves `want`
    // at 0; 16 is the length of "content-length: ".
    if (head_end == std::string::npos && (head_end = in.find("\r\n\r\n")) != std::string::npos) {
      const auto at = in.find("content-length: ");
      want = at < head_end ? std::stoull(in.substr(at + 16)) : 0;
    }
    // The 4 counts the blank line's "\r\n\r\n". Stopping on the announced length matters because
    // an HTTP/1.1 server may keep the connection open, and recv would then wait for more.
    if (head_end != std::string::npos && in.size() >= head_end + 4 + want) break;
  }
  ::close(fd);
  // In "HTTP/1.1 204" the status code starts at offset 9 and takes three digits.
  return std::atoi(in.substr(9, 3).c_str());
}

// The prefix keeps ids apart between batches: prefix "r2-" with i = 7 gives the id "r2-7", so a
// new round inserts tags instead of rewriting those of the round before.
std::string tags_batch(int count, const std::string& prefix) {
  std::string body = "[";
  for (int i = 0; i < count; ++i) {
    if (i) body += ",";
    body += R"({"kind":"upsert_tag","tag":{"id":")" + prefix + std::to_string(i) + R"(","name":"étiquette )" +
            std::to_string(i) + R"(","color":"#ff0000"}})";
  }
  return body + "]";
}

// Takes a copy, so the caller's order survives the sort. Needs at least one value; 15 values give
// index 7, the middle one, and an even count gives the upper of the two middle ones.
double median_ms(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F>
double time_ms(F&& f) {
  const auto begun = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
}

std::vector<MetadataOp> read_ops(const std::string& body) {
  auto ops = wire::read_push_body(body);
  if (!ops) {
    std::fprintf(stderr, "%s\n", ops.error().text().c_str());
    std::exit(1);
  }
  return std::move(*ops);
}

// The core side of a push. The body is parsed before the transaction begins, so parsing counts in
// the time but not in the hold of the write lock.
void apply_alone(db::Connection& conn, const std::string& body) {
  auto ops = read_ops(body);
  auto tx = must(db::Transaction::begin(conn, db::TransactionMode::Immediate));
  must(apply_push_for_role(conn, ops, std::string("p-owner"), MemberRole::Owner));
  must(tx.commit());
}

void provision(db::Connection& conn) {
  must(
      provision_workspace_owner(conn, WorkspaceOwner{"p-owner", "anne", "Anne", "", "#000"}, kOwnerToken, 1));
}

// One transaction around the inserts, as a commit per row would make the seeding far slower.
void seed_objects(db::Connection& conn, int count) {
  auto tx = must(db::Transaction::begin(conn));
  for (int i = 0; i < count; ++i)
    must(db::run(conn,
                 "INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at) "
                 "VALUES (?1, 'page', ?2, 0, 1, 2)",
                 {"o" + std::to_string(i), "Page " + std::to_string(i)}));
  must(tx.commit());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  set_server_log_sink([](LogStream, const std::string&) {});
  ombrel::testing::TempDir dir;
  {
    auto served = ombrel::testing::migrated_workspace(dir.path() / "w1.db");
    provision(served);
    seed_objects(served, 10'000);
  }
  // A second file with the same owner and objects, so the core calls never contend with the server
  // for a write lock.
  auto alone = ombrel::testing::migrated_workspace(dir.path() / "alone.db");
  provision(alone);
  seed_objects(alone, 10'000);

  ServerConfig config;
  config.data_dir = dir.path();
  std::promise<std::uint16_t> bound;
  // Port 0 lets the system pick a free port; this hook passes the chosen one to the main thread
  // through the promise.
  ServerHooks hooks{route_handlers(), [&](const Endpoint& e) { bound.set_value(e.port()); }, {}, {}, {}, {}};
  asio::io_context io(4);
  asio::co_spawn(io, run_workspace_server(config, FixedAddress{"127.0.0.1:0"}, hooks), asio::detached);
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) workers.emplace_back([&] { io.run(); });
  // Blocks until the server has bound. The workers must already be running, since co_spawn merely
  // queues the coroutine on `io`.
  const auto port = bound.get_future().get();

  auto post = [&](const std::string& body) {
    // The length is in bytes, not characters, which counts here: the "é" in the tag names takes
    // two.
    return "POST /workspace/w1/push?pv=12 HTTP/1.1\r\nhost: 127.0.0.1\r\nauthorization: Bearer " +
           kOwnerToken + "\r\ncontent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const std::string pull =
      "GET /workspace/w1/snapshot?pv=12 HTTP/1.1\r\nhost: 127.0.0.1\r\nauthorization: Bearer " + kOwnerToken +
      "\r\n\r\n";

  std::vector<double> http_push, core_push, http_pull, core_pull;
  for (int r = 0; r < rounds; ++r) {
    // Built outside the timed calls and given to both sides, so each applies the same 500
    // operations to equal content.
    const std::string body = tags_batch(500, "r" + std::to_string(r) + "-");
    http_push.push_back(time_ms([&] {
      if (send_and_read(port, post(body)) != 204) std::exit(1);
    }));
    core_push.push_back(time_ms([&] { apply_alone(alone, body); }));
    http_pull.push_back(time_ms([&] {
      if (send_and_read(port, pull) != 200) std::exit(1);
    }));
    // Serializing is part of the figure, because the HTTP pull also has to write the snapshot out
    // as its body.
    core_pull.push_back(time_ms([&] {
      auto s = must(workspace_snapshot_for_pull(alone, std::nullopt, ThinningsCursor{}));
      std::string out;
      wire::snapshot_serialize(out, s);
    }));
  }
  std::printf("%-34s %10s %10s %8s\n", "median of rounds (ms)", "http", "core", "ratio");
  const double hp = median_ms(http_push), cp = median_ms(core_push);
  const double hs = median_ms(http_pull), cs = median_ms(core_pull);
  std::printf("%-34s %10.2f %10.2f %8.2f\n", "push, 500 operations", hp, cp, hp / cp);
  std::printf("%-34s %10.2f %10.2f %8.2f\n", "snapshot, 10,000 objects", hs, cs, hs / cs);

  // The largest batch a push may carry, as tags: the write lock is held for
  // the whole transaction.
  std::string worst = "[";
  // Short names and colours fit more operations into the limit. An element takes under 100 bytes,
  // so the margin of 200 leaves room for the last one and the closing bracket.
  for (int i = 0; worst.size() < kRequestBodyLimit - 200; ++i) {
    if (i) worst += ",";
    worst += R"({"kind":"upsert_tag","tag":{"id":"w)" + std::to_string(i) + R"(","name":"n","color":"c"}})";
  }
  worst += "]";
  // Parsed ahead of the timing, so the figure runs from the begin of the immediate transaction to
  // its commit.
  auto ops = read_ops(worst);
  const double hold = time_ms([&] {
    auto tx = must(db::Transaction::begin(alone, db::TransactionMode::Immediate));
    must(apply_push_for_role(alone, ops, std::string("p-owner"), MemberRole::Owner));
    must(tx.commit());
  });
  std::printf("%-34s %10.2f ms (%zu operations)\n", "write lock, worst 2 MiB batch", hold, ops.size());
  // Stopping comes before joining: io.run() would otherwise go on serving and the joins would
  // never return.
  io.stop();
  for (auto& t : workers) t.join();
  return 0;
}
