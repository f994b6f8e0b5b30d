// Admitted requests per second over keep-alive connections: the workspace
// server answering 204 after admission (the host's token, and an access
// token whose check writes its last use), beside a minimal Node `http`
// server answering the same 204, measured in the same run by the same
// client (one blocking thread per connection, a fixed request, 2 s a point).
// On a machine shared with other work the rates swing from run to run; the
// CPU time each server spends per request swings far less, so it is printed
// beside them (microseconds per request, all of the server's threads), with
// the most cores the client's threads used at a point, to show the client
// was not the limit.
//
//   server_bench [seconds] [clients...]
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <pthread.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include <csignal>

#include <algorithm>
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

double cpu_seconds(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// User and system time of another process, from /proc.
double process_cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  double user = 0, system = 0;
  fields >> user >> system;
  return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct Point {
  double rate = 0;             // requests per second
  double server_us = 0;        // server CPU per request
  double client_cores = 0;     // client CPU over wall time, all client threads
};

// `server_cpu` reads the server's CPU seconds so far.
template <typename ServerCpu>
Point measure(std::uint16_t port, const std::string& request, int clients, double seconds, ServerCpu server_cpu) {
  std::atomic<bool> stop{false};
  std::atomic<long> done{0}, failed{0};
  std::atomic<double> client_cpu{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&] {
      const int fd = connect_to(port);
      std::string buffer;
      long mine = 0;
      const double cpu0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
      while (!stop.load(std::memory_order_relaxed)) {
        if (!round_trip(fd, request, buffer)) {
          ++failed;
          break;
        }
        ++mine;
      }
      client_cpu += cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
      done += mine;
      ::close(fd);
    });
  const double server0 = server_cpu();
  const auto begun = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  const double server = server_cpu() - server0;
  if (failed) std::fprintf(stderr, "%ld connections failed\n", failed.load());
  Point p;
  p.rate = static_cast<double>(done) / elapsed;
  p.server_us = done ? server / static_cast<double>(done) * 1e6 : 0;
  p.client_cores = client_cpu / elapsed;
  return p;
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
  ServerHooks hooks{handlers, [&](const Endpoint& e) { bound.set_value(e.port()); }, {}, {}, {}, {}};
  asio::io_context io(4);
  asio::co_spawn(io, run_workspace_server(config, FixedAddress{"127.0.0.1:0"}, hooks), asio::detached);
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i)
    workers.emplace_back([&] {
      ::pthread_setname_np(::pthread_self(), "server-worker");  // for profilers
      io.run();
    });
  std::vector<clockid_t> worker_clocks;
  for (auto& t : workers) {
    clockid_t c{};
    ::pthread_getcpuclockid(t.native_handle(), &c);
    worker_clocks.push_back(c);
  }
  const auto ours = [&] {
    double sum = 0;
    for (auto c : worker_clocks) sum += cpu_seconds(c);
    return sum;
  };
  const auto port = bound.get_future().get();
  NodeServer node;
  const auto theirs = [&] { return process_cpu_seconds(node.pid); };

  auto request = [](const std::string& token) {
    return "POST /workspace/w1/presence HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
           "\r\nContent-Length: 0\r\n\r\n";
  };
  const std::string node_request = "POST /workspace/w1/presence HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
  std::vector<int> counts;
  for (int i = 2; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {1, 16, 64};
  std::printf("%-8s %22s %22s %22s %10s %12s\n", "clients", "host token/s (us/req)", "access tok/s (us/req)",
              "node/s (us/req)", "host/node", "client cores");
  for (int clients : counts) {
    const auto host = measure(port, request("bench-host-token"), clients, seconds, ours);
    const auto guest = measure(port, request(access_token), clients, seconds, ours);
    const auto plain = measure(node.port, node_request, clients, seconds, theirs);
    std::printf("%-8d %14.0f (%5.1f) %14.0f (%5.1f) %14.0f (%5.1f) %9.2fx %12.2f\n", clients, host.rate,
                host.server_us, guest.rate, guest.server_us, plain.rate, plain.server_us, host.rate / plain.rate,
                std::max({host.client_cores, guest.client_cores, plain.client_cores}));
    std::fflush(stdout);
  }
  io.stop();
  for (auto& t : workers) t.join();
  return 0;
}
