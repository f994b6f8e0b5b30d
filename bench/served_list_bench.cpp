// Whether a workspace is still served, asked at every request of the
// embedded server: the program's answer (the ids of the list held in
// memory, kept by the commands that write it) beside the earlier one (a
// read of app.db on one read-only connection under one mutex), in the same
// run. First the check alone, on 1 and on 8 threads; then requests to one
// small workspace (its snapshot, and a light read) over keep-alive
// connections from many clients at once, the two checks taking turns on one
// server, point after point.
//
//   served_list_bench [seconds a point] [clients...]
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <cctype>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/state/app_db.hpp"
#include "bench/loopback_socket.hpp"
#include "core/access/auth.hpp"
#include "core/db/rows.hpp"
#include "core/testing/bench_support.hpp"
#include "core/testing/temp_dir.hpp"
#include "server/http/log.hpp"
#include "server/routes/routes.hpp"

namespace {

using namespace ombrel;
using ombrel::testing::must;
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

const std::string kOwnerToken(64, 'd');
constexpr int kListedWorkspaces = 40;

// The earlier check: one read-only connection to app.db, one mutex.
struct ReadEachTime {
  explicit ReadEachTime(const std::filesystem::path& file) : conn(must(db::Connection::open_read_only(file))) {}
  bool operator()(std::string_view id) {
    std::lock_guard lock(mutex);
    auto listed = db::read_one_row(conn, "SELECT EXISTS(SELECT 1 FROM workspaces WHERE id = ?1)", {id},
                                   db::column_boolean);
    return listed && *listed;
  }
  std::mutex mutex;
  db::Connection conn;
};

// Calls per second of `check` on `threads` threads for `seconds`.
template <class Check>
double checks_per_second(Check& check, int threads, double seconds) {
  std::atomic<bool> stop{false};
  std::atomic<long> done{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      long mine = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        if (!check("w1")) std::exit(1);
        ++mine;
      }
      done += mine;
    });
  const auto begun = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : pool) t.join();
  return static_cast<double>(done) / std::chrono::duration<double>(Clock::now() - begun).count();
}

// One request and its whole reply (Content-Length); false on any fault or
// a status other than 200.
bool round_trip(int fd, const std::string& request, std::string& buffer) {
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
  std::size_t head_end = std::string::npos, want = 0;
  for (;;) {
    if (head_end == std::string::npos && (head_end = buffer.find("\r\n\r\n")) != std::string::npos) {
      std::string head = buffer.substr(0, head_end);
      std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
      const auto at = head.find("content-length: ");
      if (at == std::string::npos) return false;
      want = std::stoull(head.substr(at + 16));
    }
    if (head_end != std::string::npos && buffer.size() >= head_end + 4 + want) {
      const bool ok = buffer.compare(0, 12, "HTTP/1.1 200") == 0;
      buffer.erase(0, head_end + 4 + want);
      return ok;
    }
    char chunk[16384];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

// CPU seconds the server's threads used so far.
double server_cpu_seconds(std::vector<std::thread>& workers) {
  double total = 0;
  for (auto& t : workers) {
    clockid_t clock{};
    if (::pthread_getcpuclockid(t.native_handle(), &clock) != 0) continue;
    timespec at{};
    ::clock_gettime(clock, &at);
    total += static_cast<double>(at.tv_sec) + static_cast<double>(at.tv_nsec) * 1e-9;
  }
  return total;
}

struct Point {
  double rate = 0;       // requests per second
  double server_us = 0;  // the server's CPU per request, all its threads
};

Point measure(std::uint16_t port, const std::string& request, int clients, double seconds,
              std::vector<std::thread>& workers) {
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
  const double cpu0 = server_cpu_seconds(workers);
  const auto begun = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  if (failed) {
    std::fprintf(stderr, "%ld connections failed\n", failed.load());
    std::exit(1);
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - begun).count();
  const double n = static_cast<double>(done);
  return Point{n / elapsed, n > 0 ? (server_cpu_seconds(workers) - cpu0) / n * 1e6 : 0};
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  std::vector<int> clients;
  for (int i = 2; i < argc; ++i) clients.push_back(std::atoi(argv[i]));
  if (clients.empty()) clients = {16, 64};
  server::set_server_log_sink([](server::LogStream, const std::string&) {});

  ombrel::testing::TempDir dir;
  const auto workspaces = dir.path() / "workspaces";
  std::filesystem::create_directories(workspaces);
  {
    auto ws = ombrel::testing::migrated_workspace(workspaces / "w1.db");
    must(provision_workspace_owner(ws, WorkspaceOwner{"p-owner", "anne", "Anne", "", "#000"}, kOwnerToken, 1));
  }
  auto secrets = must(SecretStore::from_key_file(dir.path() / "key"));
  app::AppDb app_db(must(open_app_db(dir.path())));
  for (int i = 0; i < kListedWorkspaces; ++i) {
    // Built in steps: g++ 12 reads "w" + to_string(n), inlined, as an overlapping copy.
    std::string id = "w";
    id += std::to_string(i == 0 ? 1 : i + 1000);
    must(insert_workspace(app_db.conn, secrets, {id, id, (workspaces / id).string(), {}, {}, {}, i}));
  }
  must(read_listed_workspaces(app_db));
  ReadEachTime earlier(dir.path() / "app.db");
  auto listed = app_db.listed;
  auto held = [listed](std::string_view id) { return listed->contains(id); };

  std::printf("the check alone, %d workspaces listed (calls per second)\n", kListedWorkspaces);
  std::printf("%-10s %14s %14s %8s\n", "threads", "app.db read", "ids held", "ratio");
  for (int threads : {1, 8}) {
    const double before = checks_per_second(earlier, threads, seconds / 2);
    const double after = checks_per_second(held, threads, seconds / 2);
    std::printf("%-10d %14.0f %14.0f %8.1f\n", threads, before, after, after / before);
  }

  // One server; the check it asks changes between points.
  std::atomic<bool> read_each_time{true};
  server::ServerConfig config;
  config.data_dir = workspaces;
  config.served = [&](std::string_view id) { return read_each_time.load() ? earlier(id) : held(id); };
  std::promise<std::uint16_t> bound;
  server::ServerHooks hooks{server::route_handlers(), [&](const server::Endpoint& e) { bound.set_value(e.port()); },
                            {}, {}, {}, {}};
  asio::io_context io(4);
  asio::co_spawn(io, server::run_workspace_server(config, server::FixedAddress{"127.0.0.1:0"}, hooks),
                 asio::detached);
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) workers.emplace_back([&] { io.run(); });
  const auto port = bound.get_future().get();
  const auto get = [](const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\nhost: 127.0.0.1\r\nauthorization: Bearer " + kOwnerToken + "\r\n\r\n";
  };
  // The whole snapshot, and a light read of the same workspace (the
  // versions of one object, none) where the check weighs more.
  const std::pair<const char*, std::string> requests[] = {
      {"snapshot", get("/workspace/w1/snapshot?pv=12")},
      {"versions", get("/workspace/w1/versions/o1?pv=12")},
  };
  std::printf("\none workspace, 4 server threads: requests per second (best of 4 turns) and the server's CPU\n"
              "per request (microseconds, least of 4 turns)\n");
  std::printf("%-10s %-8s %12s %12s %7s %10s %10s %7s\n", "request", "clients", "rate: read", "ids held", "ratio",
              "cpu: read", "ids held", "ratio");
  for (const auto& [name, request] : requests) {
    for (int c : clients) {
      // Turns in alternating order, so that neither check always runs first.
      Point before{0, 1e9}, after{0, 1e9};
      for (int turn = 0; turn < 4; ++turn) {
        for (bool earlier_check : {turn % 2 == 0, turn % 2 != 0}) {
          read_each_time = earlier_check;
          const Point p = measure(port, request, c, seconds, workers);
          Point& best = earlier_check ? before : after;
          best.rate = std::max(best.rate, p.rate);
          best.server_us = std::min(best.server_us, p.server_us);
        }
      }
      std::printf("%-10s %-8d %12.0f %12.0f %7.2f %10.1f %10.1f %7.2f\n", name, c, before.rate, after.rate,
                  after.rate / before.rate, before.server_us, after.server_us, after.server_us / before.server_us);
    }
  }
  io.stop();
  for (auto& t : workers) t.join();
  return 0;
}
