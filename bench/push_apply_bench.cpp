// The server's application of one pushed batch of 10,000 mixed operations
// (objects, values, tags, placements, journal events) against a raw sqlite3
// loop that writes the same rows in one transaction, and, measured once
// beside them, the same operations committed one at a time.
//
//   ./build/bench/push_apply_bench --benchmark_counters_tabular=true
//
// Each iteration starts from a fresh workspace (set up outside the timing);
// items_per_second is operations applied per second.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/db/rows.hpp"
#include "core/sync/apply_ops.hpp"
#include "core/testing/bench_support.hpp"
#include "core/testing/temp_dir.hpp"

namespace {

using namespace ombrel;
using M = MetadataOp;
using testing::must;

// The sizes are linked: events go to o0 to o1899, all among the 2,000 objects, and each of the 100
// tags ends up on 20 objects.
constexpr int kObjects = 2000;
constexpr int kTags = 100;
constexpr int kEventOps = kObjects - kTags;  // 4 × 2000 + 100 + 1900 = 10,000 operations

// Built by appending: GCC 12 warns falsely on "a" + to_string(n) + "b" at -O3.
std::string numbered(std::string_view prefix, int n) {
  std::string out(prefix);
  out += std::to_string(n);
  return out;
}

// The double quotes are part of the value: 7 gives "valeur 7" with its quotes, a JSON string.
std::string value_text(int i) {
  std::string out = "\"valeur ";
  out += std::to_string(i);
  out += '"';
  return out;
}

// The same index names the event and its object, so e7 belongs to o7. The batch and the raw loop
// both build their events here, which keeps the rows they write alike.
ObjectEvent event_for(int i) {
  ObjectEvent e;
  e.id = numbered("e", i);
  e.object_id = numbered("o", i);
  e.event_kind = "property";
  e.property_definition_id.emplace("d");
  e.property_name.emplace("Statut");
  e.next_value = value_text(i);
  e.changed_at_ms = 1'700'000'000'000 + i;
  e.changed_by.emplace("p");
  return e;
}

// Tags come first and events last, so an operation never names a tag or an object that is only
// created later in the batch.
std::vector<MetadataOp> mixed_batch() {
  std::vector<MetadataOp> ops;
  ops.reserve(4 * kObjects + kTags + kEventOps);
  for (int t = 0; t < kTags; ++t)
    ops.emplace_back(M::UpsertTag{Tag{numbered("g", t), numbered("tag ", t), "#f00"}});
  for (int i = 0; i < kObjects; ++i) {
    const std::string id = numbered("o", i);
    ops.emplace_back(M::UpsertObject{
        Object{id, "page", numbered("Page ", i), std::nullopt, false, std::nullopt, 1, 2, "p", "p"}});
    ops.emplace_back(M::SetPropertyValues{id, {PropertyValue{id, "d", value_text(i)}}, {}});
    ops.emplace_back(M::SetTreePlacement{TreeEntry{id, "object", std::nullopt, i}});
    // Tags go round by remainder: o250 gets g50.
    ops.emplace_back(M::SetObjectTags{id, {numbered("g", i % kTags)}});
  }
  for (int i = 0; i < kEventOps; ++i) ops.emplace_back(M::AppendObjectEvents{{event_for(i)}});
  return ops;
}

// Adds the one property definition, 'd', that the values and the events refer to; it must exist
// before a batch is applied.
db::Connection fresh_workspace(const std::filesystem::path& path) {
  db::Connection conn = testing::fresh_migrated_workspace(path);
  must(db::run(
      conn,
      "INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, position) "
      "VALUES ('d', 'page', 'Statut', 'text', 'single', 0)"));
  return conn;
}

// Each iteration times `write(conn)` alone, on a workspace made fresh
// (untimed) before it and closed (untimed) after it.
template <class Write>
void time_on_fresh_workspaces(benchmark::State& state, Write&& write) {
  testing::TempDir dir;
  for (auto _ : state) {
    state.PauseTiming();
    {
      // The inner block sets when the connection is destroyed: at its closing brace, after the
      // timer has been paused again. Without the block, closing the database would fall into the
      // measured time.
      db::Connection conn = fresh_workspace(dir / "w.db");
      state.ResumeTiming();
      write(conn);
      state.PauseTiming();
    }
    // The timer must be running again here, because the next pass, or the end of the loop, pauses
    // it once more.
    state.ResumeTiming();
  }
}

void BM_ApplyOpsOneBatch(benchmark::State& state) {
  const auto ops = mixed_batch();
  time_on_fresh_workspaces(state, [&](db::Connection& conn) {
    auto n = apply_ops(conn, ops);
    // The count is checked as well as the success, so a run that applied fewer than the 10,000
    // operations cannot pass for a fast one.
    if (!n || *n != ops.size()) std::abort();
  });
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ops.size()));
}
BENCHMARK(BM_ApplyOpsOneBatch)->Unit(benchmark::kMillisecond);

// The same rows through prepared sqlite3 statements, one transaction.
struct Raw {
  // Borrowed from the connection, which must outlive this struct and the statements prepared
  // through it.
  sqlite3* db;
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) std::abort();
    return s;
  }
  // Only for statements that return no rows, as a row would count as a failure. The reset makes
  // the statement ready for new values but keeps the old bindings, so callers bind every parameter
  // again before each run.
  static void run(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) std::abort();
    sqlite3_reset(s);
  }
  static void text(sqlite3_stmt* s, int i, const std::string& v) {
    // SQLITE_STATIC makes sqlite3 keep the pointer without copying, so the string must stay alive
    // and unchanged until the statement has run. Callers therefore bind named locals, never
    // temporaries.
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
  }
};

void write_raw(db::Connection& conn) {
  Raw raw{conn.handle()};
  // All ten statements are prepared inside the timed call, so their preparation counts in the
  // result, spread over the 10,000 operations.
  sqlite3_stmt* tag = raw.prepare(
      "INSERT INTO tags (id, name, color) VALUES (?1, ?2, '#f00') ON CONFLICT(id) DO UPDATE SET name = "
      "excluded.name, color = excluded.color");
  sqlite3_stmt* object = raw.prepare(
      "INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at, created_by, "
      "updated_by) "
      "VALUES (?1, 'page', ?2, 0, 1, 2, 'p', 'p') ON CONFLICT(id) DO UPDATE SET name = excluded.name");
  // The deletes find nothing on a fresh workspace; what they cost is the lookup for each object.
  sqlite3_stmt* clear_values = raw.prepare("DELETE FROM property_values WHERE object_id = ?1");
  sqlite3_stmt* clear_relations = raw.prepare("DELETE FROM relation_values WHERE object_id = ?1");
  sqlite3_stmt* value = raw.prepare(
      "INSERT INTO property_values (object_id, property_definition_id, value) VALUES (?1, 'd', ?2)");
  sqlite3_stmt* entry = raw.prepare(
      "INSERT INTO tree_entries (id, entry_kind, parent_entry_id, position) VALUES (?1, 'object', NULL, ?2) "
      "ON CONFLICT(id) DO UPDATE SET position = excluded.position");
  sqlite3_stmt* clear_tags = raw.prepare("DELETE FROM object_tags WHERE object_id = ?1");
  sqlite3_stmt* object_tag = raw.prepare("INSERT INTO object_tags (object_id, tag_id) VALUES (?1, ?2)");
  sqlite3_stmt* event = raw.prepare(
      "INSERT OR IGNORE INTO object_events (id, object_id, event_kind, property_definition_id, "
      "property_name, "
      "next_value, changed_at_ms, ordinal, changed_by, is_baseline, sync_revision) "
      "VALUES (?1, ?2, 'property', 'd', 'Statut', ?3, ?4, 0, 'p', 0, 2)");
  sqlite3_stmt* bump = raw.prepare(
      "UPDATE metadata_revision SET revision = revision + 1, peer_revision = peer_revision + 1 WHERE id = 1");

  // IMMEDIATE takes the write lock at once instead of at the first write. Everything up to COMMIT
  // then shares one commit.
  if (sqlite3_exec(raw.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  for (int t = 0; t < kTags; ++t) {
    const std::string id = numbered("g", t), name = numbered("tag ", t);
    Raw::text(tag, 1, id);
    Raw::text(tag, 2, name);
    Raw::run(tag);
  }
  // Seven statements run for each object against four operations in the batch. In all that makes
  // 100 + 7 × 2000 + 1900 + 1 = 16,001 runs for the same 10,000 operations.
  for (int i = 0; i < kObjects; ++i) {
    const std::string id = numbered("o", i), name = numbered("Page ", i), v = value_text(i),
                      g = numbered("g", i % kTags);
    Raw::text(object, 1, id);
    Raw::text(object, 2, name);
    Raw::run(object);
    for (sqlite3_stmt* clear : {clear_values, clear_relations, clear_tags}) {
      Raw::text(clear, 1, id);
      Raw::run(clear);
    }
    Raw::text(value, 1, id);
    Raw::text(value, 2, v);
    Raw::run(value);
    Raw::text(entry, 1, id);
    sqlite3_bind_int64(entry, 2, i);
    Raw::run(entry);
    Raw::text(object_tag, 1, id);
    Raw::text(object_tag, 2, g);
    Raw::run(object_tag);
  }
  for (int i = 0; i < kEventOps; ++i) {
    const ObjectEvent e = event_for(i);
    Raw::text(event, 1, e.id);
    Raw::text(event, 2, e.object_id);
    // The dereference relies on `event_for` always setting `next_value`.
    Raw::text(event, 3, *e.next_value);
    sqlite3_bind_int64(event, 4, e.changed_at_ms);
    Raw::run(event);
  }
  // Once for the whole batch and before COMMIT, so the revision moves together with the rows it
  // stands for.
  Raw::run(bump);
  if (sqlite3_exec(raw.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  // Finalized before the caller closes the connection: sqlite3_close refuses while statements are
  // still open. A statement added above must be added to this list too.
  for (sqlite3_stmt* s :
       {tag, object, clear_values, clear_relations, value, entry, clear_tags, object_tag, event, bump})
    sqlite3_finalize(s);
}

void BM_RawSqliteOneTransaction(benchmark::State& state) {
  time_on_fresh_workspaces(state, [](db::Connection& conn) { write_raw(conn); });
  state.SetItemsProcessed(state.iterations() * (4 * kObjects + kTags + kEventOps));
}
BENCHMARK(BM_RawSqliteOneTransaction)->Unit(benchmark::kMillisecond);

// Each operation its own batch, so its own commit and fsync: measured once.
void BM_ApplyOpsOneCommitPerOperation(benchmark::State& state) {
  const auto ops = mixed_batch();
  time_on_fresh_workspaces(state, [&](db::Connection& conn) {
    for (const auto& op : ops) {
      // The braces make a batch of one, so the loop calls `apply_ops` 10,000 times.
      if (!apply_ops(conn, {op})) std::abort();
    }
  });
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ops.size()));
}
BENCHMARK(BM_ApplyOpsOneCommitPerOperation)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
