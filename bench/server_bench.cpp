// Admitted requests per second over keep-alive connections: the workspace
// server answering 204 after admission (the host's token, and an access
// token whose check writes its last use), beside a minimal Node `http`
// server answering the same 204, measured in the same run by the same
// client (one blocking thread per connection, a fixed request, 2 s a point).
//
//   server_bench [seconds]
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/access/auth.hpp"
#include "core/schema/protocol_level.hpp"
#include "bench/loopback_socket.hpp"
#include "core/testing/bench_support.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"
#include "server/http/log.hpp"
#include "server/server.hpp"

namespace {

using namespace ombrel;
using namespace ombrel::server;
using ombrel::testing::must;
namespace asio = boost::asio;

// Sends the request and reads one bodiless answer; false on any fault.
bool round_trip(int fd, const std::string& request, std::string& buffer) {
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
  for (;;) {
    const auto end = buffer.find("\r\n\r\n");
    if (end != std::string::npos) {
      const bool ok = buffer.compare(0, 12, "HTTP/1.1 204") == 0;
      buffer.erase(0, end + 4);
      return ok;
    }
    char chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

double requests_per_second(std::uint16_t port, const std::string& request, int clients, double seconds) {
  std::atomic<bool> stop{false};
  std::atomic<long> done{0}, failed{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&] {
      const int fd = connect_to(port);
      std::string buffer;
      long mine = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        if (!round_trip(fd, request, buffer)) {
          ++failed;
          break;
        }
        ++mine;
      }
      done += mine;
      ::close(fd);
    });
  const auto begun = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  if (failed) std::fprintf(stderr, "%ld connections failed\n", failed.load());
  return static_cast<double>(done) / elapsed;
}

// A minimal Node http server answering 204, as a child process of ours.
struct NodeServer {
  pid_t pid = -1;
  std::uint16_t port = 0;
  NodeServer() {
    int out[2];
    if (::pipe(out) != 0) std::exit(1);
    pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::execlp("node", "node", "-e",
               "const s=require('http').createServer((q,r)=>{r.statusCode=204;r.end()});"
               "s.keepAliveTimeout=60000;s.listen(0,'127.0.0.1',()=>console.log(s.address().port))",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    char text[32] = {};
    const ssize_t n = ::read(out[0], text, sizeof text - 1);
    ::close(out[0]);
    if (n <= 0) {
      std::fprintf(stderr, "node did not start\n");
      std::exit(1);
    }
    port = static_cast<std::uint16_t>(std::atoi(text));
  }
  ~NodeServer() {
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  server::set_server_log_sink([](LogStream, const std::string&) {});
  ombrel::testing::TempDir dir;
  std::string access_token;
  {
    auto conn = must(open_workspace_db(dir.path() / "w1.db"));
    must(migrate_workspace_db(conn));
    access_token = must(insert_access_token(conn, "p-guest", "Invité", MemberRole::Editor, std::nullopt,
                                            std::nullopt, now_unix_seconds()));
  }
  ServerConfig config;
  config.data_dir = dir.path();
  config.host_token = "bench-host-token";
  RouteHandlers handlers;
  handlers["serve_presence"] = [](const ServerState& state) -> Handler {
    return [state](RouteInputs& in) -> asio::awaitable<Response> {
      auto admitted = co_await authorize_request(state, in.params[0], in.request.headers, in.query, in.request.peer);
      if (auto* refusal = std::get_if<Response>(&admitted)) co_return std::move(*refusal);
      co_return Response::empty(204);
    };
  };
  std::promise<std::uint16_t> bound;
  ServerHooks hooks{handlers, [&](const Endpoint& e) { bound.set_value(e.port()); }, {}, {}};
  asio::io_context io(4);
  asio::co_spawn(io, run_workspace_server(config, FixedAddress{"127.0.0.1:0"}, hooks), asio::detached);
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) workers.emplace_back([&] { io.run(); });
  const auto port = bound.get_future().get();
  NodeServer node;

  auto request = [](const std::string& token) {
    return "POST /workspace/w1/presence HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
           "\r\nContent-Length: 0\r\n\r\n";
  };
  const std::string node_request = "POST /workspace/w1/presence HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
  std::printf("%-8s %14s %14s %14s %10s\n", "clients", "host token/s", "access tok/s", "node/s", "host/node");
  for (int clients : {1, 16, 64}) {
    const double host = requests_per_second(port, request("bench-host-token"), clients, seconds);
    const double guest = requests_per_second(port, request(access_token), clients, seconds);
    const double plain = requests_per_second(node.port, node_request, clients, seconds);
    std::printf("%-8d %14.0f %14.0f %14.0f %9.2fx\n", clients, host, guest, plain, host / plain);
    std::fflush(stdout);
  }
  io.stop();
  for (auto& t : workers) t.join();
  return 0;
}
