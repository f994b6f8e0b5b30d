// A 64 MiB asset fetched from the workspace server on 127.0.0.1 into the
// local workspace database through `fetch_remote_asset` (the row lookup, the
// request, the content check and the insert), beside the same download
// through the HTTP layer into memory followed by one raw sqlite3 insert of
// the bytes into a fresh table, plainly and then on a connection with the
// workspace's page cache and file mapping. Each run happens in a child process of its
// own, so that its peak resident memory (VmHWM) can be read apart: the
// growth over the child's start is reported beside the asset's size.
//
//   asset_fetch_bench [--runs=5]
//
// Plain timings with a steady clock, printed as a table; ratios at the end.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/remote_sharing.hpp"
#include "app/remote/asset_fetch.hpp"
#include "app/remote/http_client.hpp"
#include "app/testing/bench_app.hpp"
#include "core/access/auth.hpp"
#include "core/appdb/app_db.hpp"
#include "core/content/assets.hpp"
#include "core/testing/bench_support.hpp"
#include "core/testing/temp_dir.hpp"
#include "server/http/log.hpp"
#include "server/routes/routes.hpp"

namespace {

using namespace ombrel;
using ombrel::testing::must;
using Clock = ombrel::testing::BenchClock;

constexpr std::size_t kAssetBytes = 64u * 1024u * 1024u;
const std::string kOwnerToken(64, 'b');
constexpr std::string_view kWorkspace = "w1";
constexpr std::string_view kAsset = "big-asset";

long vm_hwm_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

struct Measure {
  double ms = 0;
  double grown_mib = 0;
  bool ok = false;
};

// Runs `work` in a child; the time and the growth of the peak memory from
// the moment it calls its `start` argument (after its own set-up).
template <class F>
Measure in_child(F work) {
  int fds[2];
  if (::pipe(fds) != 0) std::exit(1);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    long before = 0;
    auto t = Clock::now();
    auto start = [&] {
      before = vm_hwm_kib();
      t = Clock::now();
    };
    const bool ok = work(start);
    Measure m{ombrel::testing::ms_since(t), static_cast<double>(vm_hwm_kib() - before) / 1024.0, ok};
    if (::write(fds[1], &m, sizeof m) != static_cast<ssize_t>(sizeof m)) ::_exit(2);
    ::_exit(0);
  }
  ::close(fds[1]);
  Measure m;
  if (::read(fds[0], &m, sizeof m) != static_cast<ssize_t>(sizeof m)) m.ok = false;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return m;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--runs=", 7) == 0) runs = std::max(1, std::atoi(argv[i] + 7));
  server::set_server_log_sink([](server::LogStream, const std::string&) {});
  ombrel::testing::TempDir dir;

  // The served workspace, its owner and the asset (a PNG head, then noise).
  std::string bytes(kAssetBytes, '\0');
  {
    std::mt19937_64 random(7);
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const auto word = random();
      std::memcpy(bytes.data() + i, &word, 8);
    }
    std::memcpy(bytes.data(), "\x89PNG\r\n\x1a\n", 8);
    auto served = ombrel::testing::migrated_workspace(dir.path() / "w1.db");
    must(provision_workspace_owner(served, WorkspaceOwner{"p-owner", "anne", "Anne", "", "#000"}, kOwnerToken, 1));
    must(insert_asset_if_absent(served, kAsset, "image/png",
                                std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                              bytes.size())));
  }
  bytes.clear();
  bytes.shrink_to_fit();

  server::ServerConfig config;
  config.data_dir = dir.path();
  std::promise<std::uint16_t> bound;
  server::ServerHooks hooks{server::route_handlers(), [&](const server::Endpoint& e) { bound.set_value(e.port()); },
                            {}, {}, {}, {}};
  boost::asio::io_context io(4);
  boost::asio::co_spawn(io, server::run_workspace_server(config, server::FixedAddress{"127.0.0.1:0"}, hooks),
                        boost::asio::detached);
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) workers.emplace_back([&] { io.run(); });
  const auto port = bound.get_future().get();
  const std::string server_url = "ws://127.0.0.1:" + std::to_string(port);

  std::vector<double> ours_ms, ours_mib, raw_ms, raw_mib, tuned_ms, tuned_mib;
  for (int r = 0; r < runs; ++r) {
    const auto local_dir = dir.path() / ("client-" + std::to_string(r));
    std::filesystem::create_directories(local_dir);
    // The command's routine: app.db row, request, content check, insert.
    auto ours = in_child([&](auto start) {
      app::testing::BenchApp bench;
      auto data = local_dir / "data";
      bench.app.data_dir = [data]() -> std::expected<std::filesystem::path, std::string> { return data; };
      std::filesystem::create_directories(data / "workspaces");
      auto conn = must(open_app_db(data));
      auto secrets = must(SecretStore::from_key_file(data / "token.key"));
      WorkspaceEntry row;
      row.id = std::string(kWorkspace);
      row.name = "W";
      row.db_path = (data / "workspaces" / "w1.db").string();
      row.server_url = server_url;
      row.auth_token = kOwnerToken;
      must(insert_workspace(conn, secrets, row));
      bench.app.states.manage(std::make_shared<app::AppDb>(std::move(conn)));
      bench.app.states.manage(std::make_shared<SecretStore>(std::move(secrets)));
      // The workspace's database exists already, as it does for a member.
      ombrel::testing::migrated_workspace(row.db_path);
      start();
      auto fetched = app::fetch_remote_asset(bench.app, std::string(kWorkspace), std::string(kAsset));
      return fetched && *fetched;
    });
    // The HTTP layer into memory, then one raw insert of the bytes; the
    // second time on a connection tuned like the workspace's (its page cache
    // and its 256 MiB file mapping), which shows what those settings cost.
    auto raw_insert = [&](const char* file, const char* pragmas) {
      return in_child([&, file, pragmas](auto start) {
        start();
        auto client = app::remote::HttpClient::build(app::remote::asset_fetch_limits());
        if (!client) return false;
        app::remote::HttpRequest request;
        request.url = "http://127.0.0.1:" + std::to_string(port) + "/workspace/w1/asset/big-asset";
        request.header("Authorization", "Bearer " + kOwnerToken);
        auto reply = client->send(std::move(request));
        if (!reply || reply->status != 200 || reply->body.size() != kAssetBytes) return false;
        sqlite3* db = nullptr;
        if (sqlite3_open((local_dir / file).c_str(), &db) != SQLITE_OK) return false;
        sqlite3_exec(db, pragmas, nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE a (id TEXT PRIMARY KEY, mime_type TEXT, size INTEGER, "
                         "asset_bytes BLOB)", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO a VALUES (?1, ?2, ?3, ?4)", -1, &insert, nullptr);
        sqlite3_bind_text(insert, 1, "big-asset", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, "image/png", -1, SQLITE_STATIC);
        sqlite3_bind_int64(insert, 3, static_cast<sqlite3_int64>(reply->body.size()));
        sqlite3_bind_blob64(insert, 4, reply->body.data(), reply->body.size(), SQLITE_STATIC);
        const bool done = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_finalize(insert);
        sqlite3_close(db);
        return done;
      });
    };
    auto raw = raw_insert("raw.db", "");
    auto tuned = raw_insert("tuned.db", "PRAGMA cache_size = -65536; PRAGMA mmap_size = 268435456;");
    tuned_ms.push_back(tuned.ms);
    tuned_mib.push_back(tuned.grown_mib);
    if (!ours.ok || !raw.ok) {
      std::fprintf(stderr, "run %d failed (ours %d, raw %d)\n", r, ours.ok, raw.ok);
      return 1;
    }
    ours_ms.push_back(ours.ms);
    ours_mib.push_back(ours.grown_mib);
    raw_ms.push_back(raw.ms);
    raw_mib.push_back(raw.grown_mib);
  }
  io.stop();
  for (auto& t : workers) t.join();

  const double asset_mib = static_cast<double>(kAssetBytes) / 1048576.0;
  std::printf("%-44s %10s %14s\n", "64 MiB asset, median of runs", "ms", "peak growth MiB");
  std::printf("%-44s %10.1f %14.1f\n", "fetch_remote_asset into the workspace db", median(ours_ms), median(ours_mib));
  std::printf("%-44s %10.1f %14.1f\n", "HTTP layer to memory + raw sqlite3 insert", median(raw_ms), median(raw_mib));
  std::printf("%-44s %10.1f %14.1f\n", "the same, connection tuned like a workspace's", median(tuned_ms),
              median(tuned_mib));
  std::printf("time ratio %.2f (bound 1.3), peak growth / asset %.2f (bound 2.0)\n", median(ours_ms) / median(raw_ms),
              median(ours_mib) / asset_mib);
  return 0;
}
