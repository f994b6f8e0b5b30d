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
#include "core/testing/asset_ranges.hpp"
#include "core/testing/bench_support.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"

namespace {

using namespace ombrel;
using testing::must;
using testing::RangeRun;

constexpr std::uint64_t kAssetBytes = 64ull << 20;
constexpr std::uint64_t kRangeBytes = 4ull << 20;

class NoLoop final : public app::platform::MainLoop {
 public:
  void post(std::function<void()> work) override { work(); }
  void quit(int) override {}
};

RangeRun through_scheme(app::App& app, app::WorkspaceSession& ws, const std::string& path) {
  return testing::read_ranges_through(kAssetBytes, kRangeBytes, [&](std::uint64_t at) {
    auto answer = app::serve_asset_request(
        app, ws, path, "bytes=" + std::to_string(at) + "-" + std::to_string(at + kRangeBytes - 1));
    if (answer.status != 206 || answer.body.size() != kRangeBytes) std::exit(1);
    return answer.body[answer.body.size() / 2];
  });
}

// A buffer per range, as an answer carries its own bytes away.
RangeRun raw(db::Connection& conn, std::int64_t rowid, testing::RawHandles handles) {
  return testing::read_raw_ranges(conn, rowid, kAssetBytes, kRangeBytes, handles, testing::RawBuffers::OnePerRange);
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
  const auto rowid = testing::insert_patterned_asset(conn, "big", kAssetBytes);
  ws->open.emplace(app::OpenWorkspace{"w-bench", std::move(conn), false});
  db::Connection& open = ws->open->conn;

  auto best_scheme = testing::no_run_yet();
  auto best_raw = testing::no_run_yet();
  auto best_raw_per_range = testing::no_run_yet();
  for (int r = 0; r < runs; ++r) {
    testing::keep_best(best_scheme, through_scheme(app, *ws, "/w-bench%2Fbig"));
    testing::keep_best(best_raw_per_range, raw(open, rowid, testing::RawHandles::OnePerRange));
    testing::keep_best(best_raw, raw(open, rowid, testing::RawHandles::OneForAll));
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
