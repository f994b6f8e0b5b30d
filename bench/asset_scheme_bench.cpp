// The asset scheme's range answers at size: a 64 MiB asset of the open
// workspace answered in 4 MiB ranges through serve_asset_request (path
// parsed, session lock, information read, one BLOB handle per range, the
// answer's headers), against raw sqlite3_blob_read loops over the same
// slices in the same run (one handle per range as separate requests would
// open, and one handle for the whole file), with the peak of the memory
// allocated meanwhile: one range is expected, never the asset.
//
//   asset_scheme_bench [--runs=5]
//
// Plain timings with a steady clock, printed as a table; ratios at the end.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "app/commands/assets.hpp"
#include "app/commands/table.hpp"
#include "app/platform/main_loop.hpp"
#include "core/content/assets.hpp"
#include "core/testing/bench_support.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"

namespace {
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
  void* p = std::malloc(size + 16);
  if (p == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = size;
  const std::int64_t live =
      g_live.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
  std::int64_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(p) + 16;
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  void* base = static_cast<char*>(p) - 16;
  g_live.fetch_sub(static_cast<std::int64_t>(*static_cast<std::size_t*>(base)));
  std::free(base);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace ombrel;
using testing::must;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kAssetBytes = 64ull << 20;
constexpr std::uint64_t kRangeBytes = 4ull << 20;

struct Run {
  double ms = 0;
  std::int64_t peak_bytes = 0;
};

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

class NoLoop final : public app::platform::MainLoop {
 public:
  void post(std::function<void()> work) override { work(); }
  void quit(int) override {}
};

Run through_scheme(app::App& app, app::WorkspaceSession& ws, const std::string& path) {
  g_peak = g_live.load();
  const std::int64_t before = g_live.load();
  std::uint64_t sum = 0;
  const auto t = Clock::now();
  for (std::uint64_t at = 0; at < kAssetBytes; at += kRangeBytes) {
    auto answer = app::serve_asset_request(
        app, ws, path, "bytes=" + std::to_string(at) + "-" + std::to_string(at + kRangeBytes - 1));
    if (answer.status != 206 || answer.body.size() != kRangeBytes) std::exit(1);
    sum += answer.body[answer.body.size() / 2];
  }
  Run r{ms_since(t), g_peak.load() - before};
  if (sum == 0) std::printf("(somme nulle)\n");
  return r;
}

Run raw(db::Connection& conn, std::int64_t rowid, bool per_range) {
  g_peak = g_live.load();
  const std::int64_t before = g_live.load();
  std::uint64_t sum = 0;
  const auto t = Clock::now();
  sqlite3_blob* blob = nullptr;
  for (std::uint64_t at = 0; at < kAssetBytes; at += kRangeBytes) {
    // A buffer per range, as an answer carries its own bytes away.
    std::vector<std::uint8_t> buffer(kRangeBytes);
    if (blob == nullptr &&
        sqlite3_blob_open(conn.handle(), "main", "assets", "asset_bytes", rowid, 0, &blob) != SQLITE_OK)
      std::exit(1);
    if (sqlite3_blob_read(blob, buffer.data(), static_cast<int>(kRangeBytes), static_cast<int>(at)) !=
        SQLITE_OK)
      std::exit(1);
    sum += buffer[buffer.size() / 2];
    if (per_range) {
      sqlite3_blob_close(blob);
      blob = nullptr;
    }
  }
  if (blob != nullptr) sqlite3_blob_close(blob);
  Run r{ms_since(t), g_peak.load() - before};
  if (sum == 0) std::printf("(somme nulle)\n");
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a.starts_with("--runs=")) runs = std::atoi(argv[i] + 7);
  }
  testing::TempDir dir;
  NoLoop loop;
  TaskRuntime runtime{1, 1};
  app::App app;
  app.attach(loop, runtime);
  const auto data = dir.path();
  app.data_dir = [data]() -> std::expected<std::filesystem::path, std::string> { return data; };
  app::manage_start_states(app);
  auto ws = app.states.find<app::WorkspaceSession>();

  auto conn = must(open_workspace_db(dir.path() / "w.db"));
  must(migrate_workspace_db(conn));
  {
    db::Bytes big(kAssetBytes);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 131 + 7);
    must(insert_asset_if_absent(conn, "big", "video/mp4", big));
  }
  const auto rowid = must(asset_blob_info(conn, "big"))->rowid;
  ws->open.emplace(app::OpenWorkspace{"w-bench", std::move(conn), false});
  db::Connection& open = ws->open->conn;

  Run best_scheme{1e300, 0}, best_raw{1e300, 0}, best_raw_per_range{1e300, 0};
  auto keep = [](Run& best, const Run& r) {
    best.ms = std::min(best.ms, r.ms);
    best.peak_bytes = std::max(best.peak_bytes, r.peak_bytes);
  };
  for (int r = 0; r < runs; ++r) {
    keep(best_scheme, through_scheme(app, *ws, "/w-bench%2Fbig"));
    keep(best_raw_per_range, raw(open, rowid, true));
    keep(best_raw, raw(open, rowid, false));
  }
  const std::string title = "64 MiB en plages de 4 MiB (meilleur de " + std::to_string(runs) + ")";
  std::printf("\n%-48s %10s %12s\n", title.c_str(), "ms", "pic (MiB)");
  std::printf("%-48s %10.1f %12.2f\n", "serve_asset_request", best_scheme.ms,
              best_scheme.peak_bytes / 1048576.0);
  std::printf("%-48s %10.1f %12.2f\n", "sqlite3_blob_read, une poignée par plage", best_raw_per_range.ms,
              best_raw_per_range.peak_bytes / 1048576.0);
  std::printf("%-48s %10.1f %12.2f\n", "sqlite3_blob_read, une seule poignée", best_raw.ms,
              best_raw.peak_bytes / 1048576.0);
  std::printf(
      "rapport : %.3f× (poignée par plage), %.3f× (une seule poignée) ; pic / taille de l'asset : %.3f\n",
      best_scheme.ms / best_raw_per_range.ms, best_scheme.ms / best_raw.ms,
      static_cast<double>(best_scheme.peak_bytes) / static_cast<double>(kAssetBytes));
  return 0;
}
