// The database layer: creating and migrating a fresh workspace database, and
// a batch insert of object rows through the row layer (cached statement,
// bound parameters) against a raw sqlite3 loop over the same statement, then
// reading them back as records.
//
//   ./build/bench/db_bench --benchmark_counters_tabular=true
//
// rows/s is the number of rows inserted (or read) per second of one pass.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/db/columns.hpp"
#include "core/db/rows.hpp"
#include "core/query/objects.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"

namespace {

namespace fs = std::filesystem;

// The row-layer insert, the raw insert and the seeding of the read benchmark all run this one
// text, so the two insert passes differ only in how they reach SQLite. Placeholders ?1 to ?10 fix
// the order of the values: a change to the columns must be repeated in both parameter lists and in
// the raw bind indexes.
constexpr std::string_view kInsertObject =
    "INSERT INTO objects (id, object_type_id, name, icon, is_template, template_target_type_id, created_at, "
    "updated_at, created_by, updated_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";

// Aborts if opening or migrating fails, so no benchmark runs on a missing or partial schema. The
// explicit move is needed because *conn is not a local variable, and returning it plainly would
// ask for a copy.
ombrel::db::Connection migrated(const fs::path& path) {
  auto conn = ombrel::open_workspace_db(path);
  if (!conn || !ombrel::migrate_workspace_db(*conn)) std::abort();
  return std::move(*conn);
}

// Builds ids as round, dash, index: round 2 with n = 3 gives 2-0, 2-1 and 2-2. The round keeps ids
// distinct when successive iterations insert into the same database, and the dash keeps round 1,
// index 11 apart from round 11, index 1.
std::vector<std::string> ids(std::size_t n, std::size_t round) {
  std::vector<std::string> out;
  out.reserve(n);
  const std::string prefix = std::to_string(round);
  for (std::size_t i = 0; i < n; ++i) {
    std::string id = prefix;
    id += '-';
    id += std::to_string(i);
    out.push_back(std::move(id));
  }
  return out;
}

void BM_CreateAndMigrateWorkspace(benchmark::State& state) {
  ombrel::testing::TempDir dir;
  std::size_t round = 0;
  for (auto _ : state) {
    // A new file name per iteration (0.db, 1.db and so on) makes every pass create a database
    // instead of reopening one that is already migrated.
    std::string name = std::to_string(round++);
    name += ".db";
    auto conn = migrated(dir / name);
    benchmark::DoNotOptimize(conn.handle());
  }
}
BENCHMARK(BM_CreateAndMigrateWorkspace)->Unit(benchmark::kMillisecond);

void BM_MigrateCurrentWorkspace(benchmark::State& state) {
  ombrel::testing::TempDir dir;
  // Migrated once before timing starts, so the loop measures a migration call on a database that
  // has already been through it.
  auto conn = migrated(dir / "w.db");
  for (auto _ : state) {
    if (!ombrel::migrate_workspace_db(conn)) std::abort();
  }
}
BENCHMARK(BM_MigrateCurrentWorkspace)->Unit(benchmark::kMicrosecond);

void BM_InsertThroughRowLayer(benchmark::State& state) {
  ombrel::testing::TempDir dir;
  auto conn = migrated(dir / "w.db");
  const auto n = static_cast<std::size_t>(state.range(0));
  std::size_t round = 0;
  for (auto _ : state) {
    // Building the ids is part of the timed work here and in the raw loop alike, so it weighs
    // equally on both figures.
    const auto batch = ids(n, round++);
    // One transaction spans the whole batch, so a pass pays for one commit and not for one per
    // row.
    auto tx = ombrel::db::Transaction::begin(conn);
    if (!tx) std::abort();
    // Fills positions 4, 6 and 10, the places where the raw loop binds NULL.
    const std::optional<std::string> none;
    for (const auto& id : batch) {
      auto r = ombrel::db::execute(conn, kInsertObject,
                                   {id, "page", "Une page", none, false, none, std::int64_t{1700000000},
                                    std::int64_t{1700000000}, "profile", none});
      if (!r) std::abort();
    }
    if (!tx->commit()) std::abort();
  }
  // kIsRate divides the total by the measured time: 5 iterations of 10,000 rows in 0.1 s show as
  // 500,000 rows/s.
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(n * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InsertThroughRowLayer)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_InsertRawSqlite(benchmark::State& state) {
  ombrel::testing::TempDir dir;
  auto conn = migrated(dir / "w.db");
  sqlite3* db = conn.handle();
  const auto n = static_cast<std::size_t>(state.range(0));
  sqlite3_stmt* stmt = nullptr;
  // Prepared once, outside the timing, and reused for every row. The length is passed explicitly
  // because the text is a string_view.
  if (sqlite3_prepare_v2(db, kInsertObject.data(), static_cast<int>(kInsertObject.size()), &stmt, nullptr) !=
      SQLITE_OK) {
    std::abort();
  }
  std::size_t round = 0;
  for (auto _ : state) {
    const auto batch = ids(n, round++);
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const auto& id : batch) {
      // SQLITE_STATIC makes SQLite keep the pointer without copying, which works because batch
      // outlives the step that reads it. The lengths are byte counts without the terminator.
      sqlite3_bind_text(stmt, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
      sqlite3_bind_text(stmt, 2, "page", 4, SQLITE_STATIC);
      sqlite3_bind_text(stmt, 3, "Une page", 8, SQLITE_STATIC);
      sqlite3_bind_null(stmt, 4);
      sqlite3_bind_int64(stmt, 5, 0);
      sqlite3_bind_null(stmt, 6);
      sqlite3_bind_int64(stmt, 7, 1700000000);
      sqlite3_bind_int64(stmt, 8, 1700000000);
      sqlite3_bind_text(stmt, 9, "profile", 7, SQLITE_STATIC);
      sqlite3_bind_null(stmt, 10);
      if (sqlite3_step(stmt) != SQLITE_DONE) std::abort();
      // A stepped statement must be reset before it is bound again, otherwise the next row's binds
      // are refused as misuse.
      sqlite3_reset(stmt);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  // Finalized while conn is still open, since a live statement would hold up the closing of its
  // connection.
  sqlite3_finalize(stmt);
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(n * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InsertRawSqlite)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ReadObjectsAsRecords(benchmark::State& state) {
  ombrel::testing::TempDir dir;
  auto conn = migrated(dir / "w.db");
  const auto n = static_cast<std::size_t>(state.range(0));
  {
    auto tx = ombrel::db::Transaction::begin(conn);
    const std::optional<std::string> none;
    // The rows are written once, before the timed loop, so the passes below only read.
    for (const auto& id : ids(n, 0)) {
      if (!ombrel::db::execute(conn, kInsertObject,
                               {id, "page", "Une page", none, false, none, std::int64_t{1}, std::int64_t{2},
                                "profile", none})) {
        std::abort();
      }
    }
    if (!tx || !tx->commit()) std::abort();
  }
  const std::string sql = "SELECT " + std::string(ombrel::kObjectColumns) + " FROM objects";
  for (auto _ : state) {
    auto rows = ombrel::db::read_all_rows(conn, sql, {}, ombrel::db::row_reader<ombrel::Object>);
    // Checking the count against n stops a failed or short read from being reported as a fast one.
    if (!rows || rows->size() != n) std::abort();
    benchmark::DoNotOptimize(rows->data());
  }
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(n * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadObjectsAsRecords)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
