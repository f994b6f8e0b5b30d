// History thinning and the trash against raw SQLite doing the same work:
// the first thinning of 300,000 events (1,000 objects, 100 days beyond the
// depth, 3 renames per object-day), and emptying a trash of 2,000 rows
// (each object with 50 events, 5 versions, 3 incoming relations) without a
// stamp. Also measured: a second thinning run (nothing new), the purge of an
// older snapshot of 5,000 nodes, and a move and restore of an object with
// 1 MB of content.
//
//   ./build/bench/history_bench --benchmark_counters_tabular=true
//
// Each iteration works on a fresh copy of a database built once; the copy
// and the opening are outside the timing.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/content/content_store.hpp"
#include "core/db/rows.hpp"
#include "core/history/history_thinning.hpp"
#include "core/history/trash.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"

namespace {

using namespace ombrel;

// Milliseconds in a day (24 * 60 * 60 * 1000), matching the unit of changed_at_ms.
constexpr std::int64_t kDay = 86400000;
constexpr std::int64_t kDepth = 90;
// A fixed day number in place of the clock, so the seeded dates and the cutoff agree on every run.
// With a depth of 90 the cutoff is the start of day 19910.
constexpr std::int64_t kToday = 20000;
constexpr int kObjects = 1000;
constexpr int kThinDays = 100;
constexpr int kTrashRows = 2000;

// Unlike assert, this check also works in builds with NDEBUG, so a benchmark whose result is wrong
// stops instead of printing a time.
void must(bool ok) {
  if (!ok) std::abort();
}

std::string numbered(std::string_view prefix, std::int64_t n) {
  std::string out(prefix);
  out += std::to_string(n);
  return out;
}

db::Connection open_migrated(const std::filesystem::path& path) {
  auto conn = open_workspace_db(path);
  if (!conn || !migrate_workspace_db(*conn)) std::abort();
  return std::move(*conn);
}

void exec(db::Connection& conn, std::string_view sql, std::initializer_list<db::Param> params = {}) {
  must(db::execute(conn, sql, params).has_value());
}

// A database built once per kind, copied for each iteration.
class Fixture {
 public:
  // Builds the source database once through the given seed function. The connection is local to
  // the constructor, so it is gone before fresh() can copy the file.
  template <class Seed>
  Fixture(const std::string& name, Seed seed) : source_(dir_ / (name + ".db")), work_(dir_ / "work.db") {
    db::Connection conn = open_migrated(source_);
    seed(conn);
  }
  // Every call returns the same work path, so the connection from the previous iteration must be
  // closed before the next call. The callers that loop do this by keeping it local to the loop
  // body or closing it by hand.
  std::filesystem::path fresh() const {
    // copy_file fails if the target exists, so the old copy goes first. Its -wal and -shm files
    // must go too, or SQLite could take a leftover log as belonging to the new copy. Removing a
    // file that is absent is not an error.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(work_.string() + suffix);
    std::filesystem::copy_file(source_, work_);
    return work_;
  }

 private:
  // Declared first because the two paths are built from it during construction. It is also
  // destroyed last.
  testing::TempDir dir_;
  std::filesystem::path source_;
  std::filesystem::path work_;
};

// Writes 1,000 * 100 * 3 = 300,000 events in a single transaction, which avoids a commit per row.
void seed_journal(db::Connection& conn) {
  exec(conn, "BEGIN");
  // Gives 20000 - 90 - 100 = 19810, so the events cover days 19810 to 19909. All of them lie
  // before the cutoff at day 19910 and are due for thinning.
  const std::int64_t first_day = kToday - kDepth - kThinDays;
  for (int o = 0; o < kObjects; ++o) {
    const std::string object = numbered("o", o);
    for (int d = 0; d < kThinDays; ++d) {
      for (int i = 0; i < 3; ++i) {
        // The three events of an object-day are 0, 1 and 2 seconds after its start and have the
        // same kind, so they compete for one slot: the latest stays and two are deleted.
        exec(conn,
             "INSERT INTO object_events (id, object_id, event_kind, next_value, changed_at_ms, ordinal, changed_by, "
             "sync_revision) VALUES (?1, ?2, 'name', '\"nom\"', ?3, 0, 'p', 1)",
             {numbered(object + "-" + std::to_string(d) + "-", i), object, (first_day + d) * kDay + i * 1000});
      }
    }
  }
  exec(conn, "COMMIT");
}

// The static is built on the first call and then shared by the three thinning benchmarks. Each
// makes that call outside its timed section, so seeding is not measured.
const Fixture& journal_fixture() {
  static const Fixture f("journal", seed_journal);
  return f;
}

void BM_FirstThinning(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Thinning deletes its input, so each iteration needs an untouched copy.
    auto conn = *open_workspace_db(journal_fixture().fresh());
    state.ResumeTiming();
    auto report = thin_history(conn, kDepth, kToday * kDay + 1);
    // Two of three events go for each object-day: 2 * 1,000 * 100 = 200,000 deletions. The raw
    // version checks the same number.
    must(report && report->events_deleted == 2 * kObjects * kThinDays);
  }
}
BENCHMARK(BM_FirstThinning)->Unit(benchmark::kMillisecond)->Iterations(3);

// Accepts the three success codes and returns the code, so a step loop can compare it with
// SQLITE_ROW while any error aborts.
int check(int rc) {
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) std::abort();
  return rc;
}

sqlite3* open_raw(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr));
  check(sqlite3_exec(db, "PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr));
  return db;
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  check(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr));
  return stmt;
}

// Copies the text at once, because SQLite's pointer is only valid until the statement moves on.
// NULL becomes a marker string distinct from the empty string, so the two do not merge when
// columns are joined into a key.
std::string column(sqlite3_stmt* stmt, int i) {
  const auto* text = sqlite3_column_text(stmt, i);
  return text ? std::string(reinterpret_cast<const char*>(text)) : std::string("\x01null");
}

// The same selection, per-object-day reads and deletions, in one transaction.
void BM_FirstThinningRawSqlite(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = open_raw(journal_fixture().fresh());
    state.ResumeTiming();
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
    // The cutoff itself is excluded by the query below, so an event exactly at the start of day
    // 19910 would be kept out of the selection.
    const std::int64_t end = (kToday - kDepth) * kDay;
    sqlite3_stmt* select = prepare(db,
                                   "SELECT object_id, changed_at_ms FROM object_events WHERE is_baseline = 0 AND "
                                   "changed_at_ms >= ?1 AND changed_at_ms < ?2");
    sqlite3_bind_int64(select, 1, INT64_MIN);
    sqlite3_bind_int64(select, 2, end);
    // Collapses the 300,000 selected rows into 100 days of 1,000 distinct objects, which gives
    // 100,000 object-days to process. The cursor is read to its end and finalized before any
    // deletion touches the table.
    std::map<std::int64_t, std::set<std::string>> days;
    while (check(sqlite3_step(select)) == SQLITE_ROW) {
      std::int64_t at = sqlite3_column_int64(select, 1);
      // Integer division drops the time of day: 19810 * kDay + 2000 gives 19810.
      days[at / kDay].insert(column(select, 0));
    }
    sqlite3_finalize(select);
    sqlite3_stmt* day_events = prepare(db,
                                       "SELECT id, event_kind, property_definition_id, element_id FROM object_events "
                                       "WHERE object_id = ?1 AND is_baseline = 0 AND changed_at_ms >= ?2 AND "
                                       "changed_at_ms <= ?3 ORDER BY changed_at_ms, ordinal, id");
    sqlite3_stmt* del = prepare(db, "DELETE FROM object_events WHERE id = ?1");
    std::int64_t deleted = 0;
    for (const auto& [day, objects] : days) {
      for (const auto& object : objects) {
        sqlite3_bind_text(day_events, 1, object.data(), static_cast<int>(object.size()), SQLITE_STATIC);
        sqlite3_bind_int64(day_events, 2, day * kDay);
        // The query compares with <=, so the upper bound is the last millisecond of the day. Using
        // the next midnight would pull in an event of the following day.
        sqlite3_bind_int64(day_events, 3, day * kDay + kDay - 1);
        std::vector<std::string> ids;
        std::map<std::string, std::size_t> last;
        while (check(sqlite3_step(day_events)) == SQLITE_ROW) {
          ids.push_back(column(day_events, 0));
          // The slot is kind, property and element, joined with a NUL so that neighbouring values
          // cannot run together. Rows arrive in time order, so a later one overwrites the index of
          // an earlier one: three renames at indexes 0, 1 and 2 leave 2, and rows 0 and 1 are
          // deleted below.
          last[column(day_events, 1) + '\0' + column(day_events, 2) + '\0' + column(day_events, 3)] = ids.size() - 1;
        }
        // Ends the read before the deletions on the same table, and leaves the statement ready to
        // be bound for the next object.
        sqlite3_reset(day_events);
        std::vector<bool> keep(ids.size());
        for (const auto& [slot, i] : last) keep[i] = true;
        for (std::size_t i = 0; i < ids.size(); ++i) {
          if (keep[i]) continue;
          sqlite3_bind_text(del, 1, ids[i].data(), static_cast<int>(ids[i].size()), SQLITE_STATIC);
          check(sqlite3_step(del));
          // Counts the rows really removed by the last DELETE, so an id that matched nothing would
          // show up in the final check.
          deleted += sqlite3_changes(db);
          sqlite3_reset(del);
        }
      }
    }
    // Both statements must be finalized before sqlite3_close, which refuses to close a connection
    // that still has some.
    sqlite3_finalize(day_events);
    sqlite3_finalize(del);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
    must(deleted == 2 * kObjects * kThinDays);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstThinningRawSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SecondThinning(benchmark::State& state) {
  auto conn = *open_workspace_db(journal_fixture().fresh());
  // The first run happens before the loop and does all the deletions. The timed runs use the same
  // depth and time, find nothing left, and so need no fresh copy.
  must(thin_history(conn, kDepth, kToday * kDay + 1).has_value());
  for (auto _ : state) {
    auto report = thin_history(conn, kDepth, kToday * kDay + 1);
    must(report && report->events_deleted == 0);
  }
}
BENCHMARK(BM_SecondThinning)->Unit(benchmark::kMicrosecond);

// Fills the trash with 2,000 rows and their dependants: 100,000 events, 10,000 versions and 6,000
// relation values. The trashed objects exist only inside their snapshots; the objects inserted
// here are the three holders of the relations.
void seed_trash(db::Connection& conn) {
  exec(conn, "BEGIN");
  exec(conn,
       "INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, position) VALUES "
       "('r', 'page', 'Liens', 'relation', 'multiple', 0)");
  for (int h = 0; h < 3; ++h)
    exec(conn, "INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES (?1, 'page', ?1, 1, 1)",
         {numbered("h", h)});
  for (int t = 0; t < kTrashRows; ++t) {
    const std::string id = numbered("t", t);
    // The same id serves as entry id, object id and original_entry_id. The events, versions and
    // relation targets below use it too, which is how they are found when the trash is emptied.
    TrashSnapshot s{.snapshot_version = 6,
                    .entry = TreeEntry{id, "object", std::nullopt, t},
                    .object = Object{.id = id, .object_type_id = "page", .name = id, .created_at = 1, .updated_at = 1}};
    exec(conn, "INSERT INTO trash (id, original_entry_id, snapshot, deleted_at) VALUES (?1, ?2, ?3, 1)",
         {numbered("row", t), id, write_trash_snapshot(s)});
    for (int e = 0; e < 50; ++e)
      exec(conn, "INSERT INTO object_events (id, object_id, event_kind, changed_at_ms) VALUES (?1, ?2, 'name', ?3)",
           {numbered(id + "-e", e), id, std::int64_t{e}});
    for (int v = 0; v < 5; ++v)
      exec(conn,
           "INSERT INTO versions (id, target_id, version_kind, title, snapshot_bytes, contributors, created_at) "
           "VALUES (?1, ?2, 'auto', 't', x'00', '[]', ?3)",
           {numbered(id + "-v", v), id, std::int64_t{v}});
    // Each of the three holders points at every trashed object, with t as the position, so
    // positions do not repeat within a holder.
    for (int h = 0; h < 3; ++h)
      exec(conn,
           "INSERT INTO relation_values (object_id, property_definition_id, target_object_id, position) VALUES "
           "(?1, 'r', ?2, ?3)",
           {numbered("h", h), id, std::int64_t{t}});
  }
  exec(conn, "COMMIT");
}

const Fixture& trash_fixture() {
  static const Fixture f("trash", seed_trash);
  return f;
}

void BM_EmptyTrash(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto conn = *open_workspace_db(trash_fixture().fresh());
    state.ResumeTiming();
    auto ids = empty_trash(conn, nullptr);
    // One id is expected for each trash row, 2,000 in all.
    must(ids && ids->size() == kTrashRows);
  }
}
BENCHMARK(BM_EmptyTrash)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same deletions: the snapshots read, then per object its versions and
// journal, then the relations towards them in one statement, then the rows.
void BM_EmptyTrashRawSqlite(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = open_raw(trash_fixture().fresh());
    state.ResumeTiming();
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
    // The ids are collected first because every deletion below is keyed on them, and the trash
    // rows themselves are removed last.
    sqlite3_stmt* read = prepare(db, "SELECT original_entry_id FROM trash");
    std::vector<std::string> ids;
    while (check(sqlite3_step(read)) == SQLITE_ROW) ids.push_back(column(read, 0));
    sqlite3_finalize(read);
    sqlite3_stmt* versions = prepare(db, "DELETE FROM versions WHERE target_id = ?1");
    sqlite3_stmt* events = prepare(db, "DELETE FROM object_events WHERE object_id = ?1");
    // Runs one statement over all ids before moving to the next: every version first, then every
    // event.
    for (auto* stmt : {versions, events}) {
      for (const auto& id : ids) {
        sqlite3_bind_text(stmt, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
        check(sqlite3_step(stmt));
        sqlite3_reset(stmt);
      }
      sqlite3_finalize(stmt);
    }
    std::string in = "DELETE FROM relation_values WHERE target_object_id IN (";
    // Writes one placeholder per id, so three ids give (?,?,?). The count must stay within
    // SQLite's limit on bound variables, which matters if kTrashRows is raised.
    for (std::size_t i = 0; i < ids.size(); ++i) in += i ? ",?" : "?";
    in += ")";
    sqlite3_stmt* relations = prepare(db, in.c_str());
    // Parameters are numbered from 1 while the vector starts at 0. The strings are not copied, so
    // ids must stay unchanged until the step is done.
    for (std::size_t i = 0; i < ids.size(); ++i)
      sqlite3_bind_text(relations, static_cast<int>(i + 1), ids[i].data(), static_cast<int>(ids[i].size()),
                        SQLITE_STATIC);
    check(sqlite3_step(relations));
    sqlite3_finalize(relations);
    check(sqlite3_exec(db, "DELETE FROM trash", nullptr, nullptr, nullptr));
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_EmptyTrashRawSqlite)->Unit(benchmark::kMillisecond)->Iterations(5);

// Puts a single trash row whose snapshot is a root, n0, with 4,999 direct children n1 to n4999.
// The tree is flat, so this measures the number of nodes and not their depth.
void seed_legacy(db::Connection& conn) {
  LegacySnapshot root{.node = LegacyNode{.id = "n0", .type = "folder", .name = "Racine"}};
  for (int i = 1; i < 5000; ++i) {
    root.children.push_back(LegacySnapshot{
        .node = LegacyNode{.id = numbered("n", i), .parent_id = std::string("n0"), .type = "document",
                           .name = numbered("Page ", i), .position = i}});
  }
  exec(conn, "INSERT INTO trash (id, original_entry_id, snapshot, deleted_at) VALUES ('legacy', 'n0', ?1, 1)",
       {json::to_text(root)});
}

void BM_PurgeLegacySnapshotOf5000Nodes(benchmark::State& state) {
  static const Fixture f("legacy", seed_legacy);
  for (auto _ : state) {
    state.PauseTiming();
    auto conn = *open_workspace_db(f.fresh());
    state.ResumeTiming();
    auto ids = purge_trash_entry(conn, "legacy", nullptr);
    // The purge reports the root as well as its children: 1 + 4,999.
    must(ids && ids->size() == 5000);
  }
}
BENCHMARK(BM_PurgeLegacySnapshotOf5000Nodes)->Unit(benchmark::kMillisecond)->Iterations(5);

// One update inserting 1 MB of text into a root type, written by hand in the
// update encoding: one struct group of one item (string content, parent
// named by its root key), then an empty delete set.
db::Bytes megabyte_update() {
  db::Bytes out;
  // Writes seven bits per byte, lowest first, with the high bit set while more follow: 300 becomes
  // AC 02. The cast drops everything above the low eight bits. The 1 MB length, 1,048,576, takes
  // three bytes, 80 80 40.
  const auto varuint = [&](std::uint64_t v) {
    while (v >= 0x80) {
      out.push_back(static_cast<std::uint8_t>(v | 0x80));
      v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
  };
  // The length prefix counts bytes, not characters.
  const auto varstring = [&](std::string_view s) {
    varuint(s.size());
    out.insert(out.end(), s.begin(), s.end());
  };
  varuint(1);  // struct groups
  varuint(1);  // structs in the group
  varuint(42);  // client
  varuint(0);   // clock
  out.push_back(4);  // an item of string content, parent given below
  varuint(1);        // the parent is a root, by name
  varstring("bench");
  varstring(std::string(1 << 20, 'a'));
  varuint(0);  // delete set
  return out;
}

// Each iteration trashes the object and restores it, so the next one can start from the same
// object and a single database serves the whole run.
void BM_MoveAndRestoreWith1MBOfContent(benchmark::State& state) {
  testing::TempDir dir;
  db::Connection conn = open_migrated(dir / "w.db");
  exec(conn, "INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES ('big', 'page', 'Gros', 1, 1)");
  // The tree entry has the same id as the object, and that one id is what the move and the content
  // calls are given.
  exec(conn, "INSERT INTO tree_entries (id, entry_kind, parent_entry_id, position) VALUES ('big', 'object', NULL, 0)");
  must(append_content_update(conn, "big", megabyte_update(), std::nullopt).has_value());
  // Loading the document once before the loop makes a failure to read the handwritten update stop
  // the run at setup.
  must(load_content_doc(conn, "big").has_value());
  const ChangeStamp stamp = ChangeStamp::now(std::string("p"));
  for (auto _ : state) {
    auto row = move_to_trash(conn, "big", std::nullopt);
    must(row.has_value());
    // The restore takes the id of the trash row returned by the move, not the object's id. One
    // stamp, made before the loop, serves all restores.
    must(trash_restore_entry(conn, row->id, &stamp).has_value());
  }
}
BENCHMARK(BM_MoveAndRestoreWith1MBOfContent)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
