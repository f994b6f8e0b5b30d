// Assets at workspace scale, on the data of bench/assets/asset_bench.mjs
// (2,000 asset ids, 20,000 page contents written by yjs, a tenth of them
// showing one of the first 1,000 assets, so half the assets are found
// nowhere and every content is read):
//
//   - find_referenced_assets against the same search comparing every id
//     with every window of every byte string, kept here as the reference:
//     both must give the same set;
//   - serving a 256 MiB asset in 4 MiB ranges through open_asset_blob (one
//     handle per call, as each range request arrives on its own) against
//     raw sqlite3_blob_read loops, one opening a handle per range like it and
//     one reading every range through a single handle, with the peak of the
//     memory allocated meanwhile (one range expected, not the asset). A new
//     handle walks the value's overflow pages up to its offset, which a
//     single handle does once.
//
//   node bench/assets/asset_bench.mjs --out DIR
//   asset_bench --data=DIR [--runs=3] [--ranges-only]
//
// Plain timings with a steady clock, printed as a table; ratios at the end.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "core/content/asset_gc.hpp"
#include "core/content/assets.hpp"
#include "core/content/content_store.hpp"
#include "core/db/rows.hpp"
#include "core/query/asset_gc.hpp"
#include "core/query/content_migration.hpp"
#include "core/records/trash_snapshot.hpp"
#include "core/testing/asset_ranges.hpp"
#include "core/testing/bench_support.hpp"
#include "core/testing/temp_dir.hpp"

namespace {

using namespace ombrel;
using testing::must;
using testing::ms_since;
using testing::RangeRun;
using Clock = testing::BenchClock;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The reference scan: every id not found yet against every window, one byte
// at a time.
void window_scan(std::span<const std::uint8_t> bytes, const std::vector<std::string>& ids,
                 AssetIdSet& found) {
  for (const auto& id : ids) {
    if (found.contains(id) || bytes.size() < id.size()) continue;
    for (std::size_t at = 0; at + id.size() <= bytes.size(); ++at) {
      if (std::memcmp(bytes.data() + at, id.data(), id.size()) == 0) {
        found.insert(id);
        break;
      }
    }
  }
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The same places and order as find_referenced_assets, each string handed
// to the window scan.
AssetIdSet window_search(db::Connection& conn) {
  const auto ids = must(list_asset_ids(conn));
  AssetIdSet found;
  if (ids.empty()) return found;
  auto all = [&] { return found.size() == ids.size(); };
  auto texts = [&](const char* sql) {
    for (const auto& t : must(db::read_all_rows(conn, sql, {}, db::column_text))) {
      if (all()) return;
      window_scan(bytes_of(t), ids, found);
    }
  };
  texts("SELECT value FROM property_values");
  for (const auto& id : must(list_objects_with_content(conn))) {
    if (all()) return found;
    if (auto state = must(load_content_doc(conn, id))) window_scan(*state, ids, found);
  }
  texts("SELECT icon FROM object_types WHERE icon IS NOT NULL");
  for (const auto& snapshot :
       must(db::read_all_rows(conn, "SELECT snapshot FROM trash", {}, db::column_text))) {
    if (all()) return found;
    window_scan(bytes_of(snapshot), ids, found);
    for (const auto& state : trash_snapshot_asset_scan(snapshot)) window_scan(state, ids, found);
  }
  texts("SELECT icon FROM objects WHERE icon IS NOT NULL");
  return found;
}

void load(db::Connection& conn, const std::string& dir) {
  std::ifstream ids(dir + "/assets.txt");
  auto tx = must(db::Transaction::begin(conn));
  for (std::string id; std::getline(ids, id);)
    if (!id.empty()) must(insert_asset_if_absent(conn, id, "image/png", db::Bytes(64, 7)));
  const std::string data = read_file(dir + "/contents.bin");
  std::size_t n = 0;
  for (std::size_t at = 0; at + 4 <= data.size(); ++n) {
    std::uint32_t len = 0;
    std::memcpy(&len, data.data() + at, 4);
    const std::string id = "page-" + std::to_string(n);
    must(db::run(
        conn,
        "INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES (?1, 'page', ?1, 0, "
        "0)",
        {id}));
    must(append_content_update(
        conn, id, ContentUpdate(reinterpret_cast<const std::uint8_t*>(data.data() + at + 4), len),
        std::nullopt));
    at += 4 + len;
  }
  must(tx.commit());
  std::printf("données : %zu assets, %zu contenus\n", must(list_asset_ids(conn)).size(), n);
}

constexpr std::uint64_t kAssetBytes = 256ull << 20;
constexpr std::uint64_t kRangeBytes = 4ull << 20;

RangeRun serve_with_open_asset_blob(db::Connection& conn, std::int64_t rowid) {
  return testing::read_ranges_through(kAssetBytes, kRangeBytes, [&](std::uint64_t at) {
    auto range = must(open_asset_blob(conn, rowid, at, kRangeBytes));
    return range[range.size() / 2];
  });
}

// The raw loop, over one handle for the whole file or, as separate requests
// arrive, one handle per range; one buffer for every range.
RangeRun serve_raw(db::Connection& conn, std::int64_t rowid, testing::RawHandles handles) {
  return testing::read_raw_ranges(conn, rowid, kAssetBytes, kRangeBytes, handles, testing::RawBuffers::OneForAll);
}

}  // namespace

int main(int argc, char** argv) {
  std::string data;
  int runs = 3;
  bool ranges_only = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a.starts_with("--data="))
      data = std::string(a.substr(7));
    else if (a.starts_with("--runs="))
      runs = std::atoi(argv[i] + 7);
    else if (a == "--ranges-only")
      ranges_only = true;
  }
  if (data.empty()) {
    std::fprintf(
        stderr,
        "usage : asset_bench --data=DIR [--runs=3] [--ranges-only]  (DIR de bench/assets/asset_bench.mjs)\n");
    return 2;
  }
  testing::TempDir dir;
  auto conn = testing::migrated_workspace(dir / "w.db");
  bool same = true;
  if (!ranges_only) {
    load(conn, data);

    double best_fast = 1e300;
    AssetIdSet fast;
    for (int r = 0; r < runs; ++r) {
      const auto t = Clock::now();
      fast = must(find_referenced_assets(conn));
      best_fast = std::min(best_fast, ms_since(t));
    }
    const auto t = Clock::now();
    const AssetIdSet reference = window_search(conn);
    const double window_ms = ms_since(t);
    std::printf("\n%-44s %12s %10s\n", "recherche des assets utilisés", "ms", "trouvés");
    std::printf("%-44s %12.1f %10zu\n", "find_referenced_assets (meilleur)", best_fast, fast.size());
    std::printf("%-44s %12.1f %10zu\n", "fenêtre par fenêtre (référence, une fois)", window_ms,
                reference.size());
    std::printf("même ensemble : %s ; rapport : %.1f×\n", fast == reference ? "oui" : "NON",
                window_ms / best_fast);
    same = fast == reference;
  }

  // The large asset, then its ranges.
  const auto rowid = testing::insert_patterned_asset(conn, "big", kAssetBytes);
  auto best_ours = testing::no_run_yet();
  auto best_raw = testing::no_run_yet();
  auto best_raw_per_range = testing::no_run_yet();
  for (int r = 0; r < runs; ++r) {
    testing::keep_best(best_ours, serve_with_open_asset_blob(conn, rowid));
    testing::keep_best(best_raw_per_range, serve_raw(conn, rowid, testing::RawHandles::OnePerRange));
    testing::keep_best(best_raw, serve_raw(conn, rowid, testing::RawHandles::OneForAll));
  }
  std::printf("\n%-44s %12s %14s\n", "256 MiB en plages de 4 MiB", "ms", "pic (MiB)");
  std::printf("%-44s %12.1f %14.2f\n", "open_asset_blob (une poignée par plage)", best_ours.ms,
              best_ours.peak_bytes / 1048576.0);
  std::printf("%-44s %12.1f %14.2f\n", "sqlite3_blob_read brut, poignée par plage", best_raw_per_range.ms,
              best_raw_per_range.peak_bytes / 1048576.0);
  std::printf("%-44s %12.1f %14.2f\n", "sqlite3_blob_read brut, une seule poignée", best_raw.ms,
              best_raw.peak_bytes / 1048576.0);
  std::printf(
      "rapport des temps : %.3f× (poignée par plage), %.3f× (une seule poignée) ; pic / plage : %.2f\n",
      best_ours.ms / best_raw_per_range.ms, best_ours.ms / best_raw.ms,
      static_cast<double>(best_ours.peak_bytes) / static_cast<double>(kRangeBytes));
  return same ? 0 : 1;
}
