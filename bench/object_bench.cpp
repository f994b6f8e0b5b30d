// The object model at workspace scale: creating objects with their values
// (row, history baseline, two values journaled under a stamp), the query of
// a Type view with two property filters over those objects, and moving a
// subtree of tree entries (validation walk plus the move) and listing it.
// The first two stand beside their references, run in the same process: the
// same creation statements through raw sqlite3 (prepared once, nothing but
// binding and stepping), and the fastest statement for the view's result,
// written by hand. Their second argument is the connection tuning: 0 puts
// back SQLite's small-device page cache, file temporaries and no memory map,
// and drops the index made at opening; 1 is the connection as opened.
//
//   ./build/bench/object_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/model/object_types.hpp"
#include "core/model/objects.hpp"
#include "core/model/properties.hpp"
#include "core/model/property_values.hpp"
#include "core/model/tree.hpp"
#include "core/model/view_queries.hpp"
#include "core/base/uuid.hpp"
#include "core/testing/bench_support.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ombrel;

using testing::must;
using testing::migrated_workspace;


PropertyDefinition type_definition(std::string id, const std::string& type, std::string kind,
                                   std::int64_t position) {
  PropertyDefinition d;
  d.id = std::move(id);
  d.object_type_id = type;
  d.name = d.id;
  d.value_kind = std::move(kind);
  d.container_kind = "single";
  d.position = position;
  return d;
}

constexpr const char* kStatuses[] = {"\"todo\"", "\"doing\"", "\"done\"", "\"blocked\""};

// The small-device settings the connection had before its desktop tuning,
// without the index made at opening.
void untune(db::Connection& conn) {
  must(conn.execute_batch("PRAGMA cache_size = -2000; PRAGMA mmap_size = 0; PRAGMA temp_store = FILE;"
                          "DROP INDEX index_property_values_definition_value;"));
}

db::Connection migrated(const fs::path& path, bool tuned) {
  auto conn = migrated_workspace(path);
  if (!tuned) untune(conn);
  return conn;
}

std::string make_type(db::Connection& conn) {
  const std::string type = must(insert_object_type(conn, "Projets")).id;
  must(upsert_property_definition_row(conn, type_definition("status", type, "single_select", 0)));
  must(upsert_property_definition_row(conn, type_definition("priority", type, "number", 1)));
  return type;
}

// `n` objects of `type`, each holding a status (one of four) and a priority
// (0 to 9), created in one transaction through the object model.
void fill_objects(db::Connection& conn, const std::string& type, std::size_t n, bool stamped) {
  const ChangeStamp stamp = ChangeStamp::now(std::string("bench"));
  auto tx = must(db::Transaction::begin(conn));
  for (std::size_t i = 0; i < n; ++i) {
    auto object =
        must(create_object_with_baseline(conn, NewObject{type, "Objet " + std::to_string(i), {}, {}}));
    must(set_property_value_row(conn, object.id, "status", kStatuses[i % 4], stamped ? &stamp : nullptr));
    must(set_property_value_row(conn, object.id, "priority", std::to_string(i % 10),
                                stamped ? &stamp : nullptr));
  }
  must(tx.commit());
}

std::string fill(db::Connection& conn, std::size_t n, bool stamped) {
  const std::string type = make_type(conn);
  fill_objects(conn, type, n, stamped);
  return type;
}

// The statements the object model runs for one created object and its two
// journaled values, in its order, each prepared once. What the model computes
// between them (identifiers, the journal's texts) is reduced to the least
// that keeps the rows valid: this is the floor SQLite itself sets.
class RawCreation {
 public:
  explicit RawCreation(sqlite3* db) : db_(db) {
    for (const char* sql : kTexts) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n%s\n", sql, sqlite3_errmsg(db));
        std::abort();
      }
      stmts_.push_back(stmt);
    }
  }
  ~RawCreation() {
    for (auto* stmt : stmts_) sqlite3_finalize(stmt);
  }
  RawCreation(const RawCreation&) = delete;
  RawCreation& operator=(const RawCreation&) = delete;

  void create(const std::string& type, const std::string& name, const char* status, const std::string& priority,
              std::int64_t at_ms) {
    const std::string id = new_uuid_v4();
    run(kSavepoint);
    run(kInsert, {id, type, name, std::nullopt, std::nullopt});
    read(kFind, {id});
    read(kHasBaseline, {id});
    read(kNameOf, {id});
    run(kSavepoint);
    insert_event(id, "name", std::nullopt, std::nullopt, "\"" + name + "\"", at_ms, 0, std::nullopt, true);
    read(kValuesOf, {id});
    read(kRelationsOf, {id});
    read(kTagsOf, {id});
    run(kRelease);
    run(kRelease);
    set_value(id, "status", status, at_ms);
    set_value(id, "priority", priority, at_ms);
  }

  // The texts in the order `create` runs them, as the model's trace shows them.
  std::vector<std::string> order() const {
    std::vector<std::string> texts;
    for (int i : {kSavepoint, kInsert, kFind, kHasBaseline, kNameOf, kSavepoint, kInsertEvent, kValuesOf,
                  kRelationsOf, kTagsOf, kRelease, kRelease})
      texts.emplace_back(kTexts[i]);
    for (int v = 0; v < 2; ++v) {
      for (int i : {kSavepoint, kReadValue, kUpsertValue, kDefinitionName, kNextOrdinal, kInsertEvent, kStamp,
                    kRelease})
        texts.emplace_back(kTexts[i]);
    }
    return texts;
  }

 private:
  using Text = std::optional<std::string>;
  enum {
    kSavepoint, kRelease, kInsert, kFind, kHasBaseline, kNameOf, kInsertEvent, kValuesOf, kRelationsOf,
    kTagsOf, kReadValue, kUpsertValue, kDefinitionName, kNextOrdinal, kStamp,
  };
  static constexpr const char* kTexts[] = {
      "SAVEPOINT ombrel_scope",
      "RELEASE ombrel_scope",
      "INSERT INTO objects (id, object_type_id, name, icon, is_template, template_target_type_id, created_at, "
      "updated_at, created_by, updated_by) VALUES (?1, ?2, ?3, ?4, 0, NULL, strftime('%s','now'), "
      "strftime('%s','now'), ?5, ?5)",
      "SELECT id, object_type_id, name, icon, is_template, template_target_type_id, created_at, updated_at, "
      "created_by, updated_by FROM objects WHERE id = ?1",
      "SELECT EXISTS(SELECT 1 FROM object_events WHERE object_id = ?1 AND is_baseline = 1)",
      "SELECT name FROM objects WHERE id = ?1",
      "INSERT OR IGNORE INTO object_events (id, object_id, event_kind, property_definition_id, property_name, "
      "element_id, previous_value, next_value, changed_at_ms, ordinal, changed_by, is_baseline, caused_by, "
      "sync_revision) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
      "COALESCE((SELECT revision + 1 FROM metadata_revision WHERE id = 1), 1))",
      "SELECT object_id, property_definition_id, value FROM property_values WHERE object_id = ?1",
      "SELECT r.object_id, r.property_definition_id, r.target_object_id, r.position, t.name, t.icon, "
      "t.object_type_id FROM relation_values r LEFT JOIN objects t ON t.id = r.target_object_id WHERE "
      "r.object_id = ?1 ORDER BY r.property_definition_id, r.position",
      "SELECT t.id, t.name, t.color FROM object_tags ot JOIN tags t ON t.id = ot.tag_id WHERE ot.object_id = ?1 "
      "ORDER BY LOWER(t.name)",
      "SELECT value FROM property_values WHERE object_id = ?1 AND property_definition_id = ?2",
      "INSERT INTO property_values (object_id, property_definition_id, value) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(object_id, property_definition_id) DO UPDATE SET value = excluded.value",
      "SELECT name FROM property_definitions WHERE id = ?1",
      "SELECT MAX(ordinal) FROM object_events WHERE object_id = ?1 AND changed_at_ms = ?2",
      "UPDATE objects SET updated_by = CASE WHEN ?2 >= updated_at THEN ?3 ELSE updated_by END, "
      "updated_at = MAX(updated_at, ?2) WHERE id = ?1",
  };

  void set_value(const std::string& id, const std::string& definition, const std::string& value,
                 std::int64_t at_ms) {
    run(kSavepoint);
    read(kReadValue, {id, definition});
    run(kUpsertValue, {id, definition, value});
    const Text name = read(kDefinitionName, {definition});
    sqlite3_stmt* ordinal = bind(kNextOrdinal, {id});
    sqlite3_bind_int64(ordinal, 2, at_ms);
    const std::int64_t next = sqlite3_step(ordinal) == SQLITE_ROW ? sqlite3_column_int64(ordinal, 0) + 1 : 0;
    sqlite3_reset(ordinal);
    insert_event(id, "property", definition, name, value, at_ms, next, std::string("bench"), false);
    sqlite3_stmt* stamp = bind(kStamp, {id, std::nullopt, std::string("bench")});
    sqlite3_bind_int64(stamp, 2, at_ms / 1000);
    step_done(stamp);
    run(kRelease);
  }

  void insert_event(const std::string& object_id, const char* kind, const Text& definition, const Text& name,
                    const std::string& next, std::int64_t at_ms, std::int64_t ordinal, const Text& by,
                    bool baseline) {
    sqlite3_stmt* stmt = bind(kInsertEvent, {new_uuid_v4(), object_id, std::string(kind), definition, name,
                                             std::nullopt, std::nullopt, next});
    sqlite3_bind_int64(stmt, 9, at_ms);
    sqlite3_bind_int64(stmt, 10, ordinal);
    if (by) sqlite3_bind_text(stmt, 11, by->data(), static_cast<int>(by->size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(stmt, 12, baseline ? 1 : 0);
    step_done(stmt);
  }

  sqlite3_stmt* bind(int which, std::initializer_list<Text> params) {
    sqlite3_stmt* stmt = stmts_[which];
    int at = 1;
    for (const auto& p : params) {
      if (p) sqlite3_bind_text(stmt, at, p->data(), static_cast<int>(p->size()), SQLITE_TRANSIENT);
      ++at;
    }
    return stmt;
  }
  void step_done(sqlite3_stmt* stmt) {
    if (sqlite3_step(stmt) != SQLITE_DONE) {
      std::fprintf(stderr, "%s\n", sqlite3_errmsg(db_));
      std::abort();
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
  void run(int which, std::initializer_list<Text> params = {}) { step_done(bind(which, params)); }
  // Steps every row, reading its columns as the model's readers do; the
  // first column of the first row is returned.
  Text read(int which, std::initializer_list<Text> params) {
    sqlite3_stmt* stmt = bind(which, params);
    Text first;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      const int columns = sqlite3_column_count(stmt);
      for (int c = 0; c < columns; ++c) benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
      if (!first && sqlite3_column_type(stmt, 0) != SQLITE_NULL)
        first = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    if (rc != SQLITE_DONE) std::abort();
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return first;
  }

  sqlite3* db_;
  std::vector<sqlite3_stmt*> stmts_;
};

void fill_raw(db::Connection& conn, const std::string& type, std::size_t n) {
  RawCreation raw(conn.handle());
  const std::int64_t at_ms = ChangeStamp::now(std::string("bench")).changed_at_ms;
  auto tx = must(db::Transaction::begin(conn));
  for (std::size_t i = 0; i < n; ++i)
    raw.create(type, "Objet " + std::to_string(i), kStatuses[i % 4], std::to_string(i % 10), at_ms);
  must(tx.commit());
}

// The statement texts SQLite is given while `run` runs.
template <class F>
std::vector<std::string> traced(db::Connection& conn, F run) {
  std::vector<std::string> texts;
  sqlite3_trace_v2(
      conn.handle(), SQLITE_TRACE_STMT,
      [](unsigned, void* out, void* stmt, void*) {
        static_cast<std::vector<std::string>*>(out)->emplace_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
        return 0;
      },
      &texts);
  run();
  sqlite3_trace_v2(conn.handle(), 0, nullptr, nullptr);
  return texts;
}

// The raw baseline measures nothing unless it runs what the model runs: one
// object through each, statement for statement, before any timing.
void check_raw_matches_model() {
  ombrel::testing::TempDir dir;
  auto conn = migrated_workspace(dir / "w.db");
  const std::string type = make_type(conn);
  auto model = traced(conn, [&] { fill_objects(conn, type, 1, true); });
  auto raw = traced(conn, [&] { fill_raw(conn, type, 1); });
  std::vector<std::string> expected{"BEGIN IMMEDIATE"};
  for (auto& text : RawCreation(conn.handle()).order()) expected.push_back(text);
  expected.emplace_back("COMMIT");
  if (model != expected || raw != expected) {
    std::fprintf(stderr, "le modèle et la référence brute divergent :\n");
    if (model == expected) model = raw;  // show the one that strays
    for (std::size_t i = 0; i < std::max(model.size(), expected.size()); ++i)
      std::fprintf(stderr, "%s %s\n  %s\n", i < model.size() && i < expected.size() && model[i] == expected[i] ? "=" : "≠",
                   i < model.size() ? model[i].c_str() : "-", i < expected.size() ? expected[i].c_str() : "-");
    std::abort();
  }
}

void BM_CreateObjectsWithValues(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    ombrel::testing::TempDir dir;
    auto conn = migrated(dir / "w.db", state.range(1) != 0);
    const std::string type = make_type(conn);
    state.ResumeTiming();
    fill_objects(conn, type, n, true);
  }
  state.counters["objects/s"] =
      benchmark::Counter(static_cast<double>(n * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CreateObjectsWithValues)
    ->Args({100'000, 0})
    ->Args({100'000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void BM_CreateObjectsRawSqlite(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    ombrel::testing::TempDir dir;
    auto conn = migrated(dir / "w.db", state.range(1) != 0);
    const std::string type = make_type(conn);
    state.ResumeTiming();
    fill_raw(conn, type, n);
  }
  state.counters["objects/s"] =
      benchmark::Counter(static_cast<double>(n * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CreateObjectsRawSqlite)
    ->Args({100'000, 0})
    ->Args({100'000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

ObjectQueryFilters two_filters(const std::string& type) {
  ObjectQueryFilters filters;
  filters.object_type_ids = {type};
  filters.properties = {{"status", FilterValue::literal("\"done\"")},
                        {"priority", FilterValue::literal("6")}};
  return filters;
}

void BM_TypeViewQueryTwoFilters(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  ombrel::testing::TempDir dir;
  auto conn = migrated(dir / "w.db", state.range(1) != 0);
  const std::string type = fill(conn, n, false);
  const ObjectQueryFilters filters = two_filters(type);
  std::size_t found = 0;
  for (auto _ : state) {
    auto objects = must(query_view_objects(conn, filters, std::nullopt));
    found = objects.size();
    benchmark::DoNotOptimize(objects.data());
  }
  // "done" is index 2 modulo 4 and priority 6 is index 6 modulo 10: one
  // object in twenty matches both.
  state.counters["matches"] = static_cast<double>(found);
}
// Several seconds of calls each: the first calls after the filling read
// pages not yet in memory and took twice as long, which a short run
// reports as the query's time.
BENCHMARK(BM_TypeViewQueryTwoFilters)
    ->Args({100'000, 0})
    ->Args({100'000, 1})
    ->MinTime(3)
    ->Unit(benchmark::kMillisecond);

// The same result as the view's query, with every condition the view
// applies, as directly as SQLite can produce it: from the rarer value's
// index entries, the other value checked in the same covering index (the
// planner alone takes the primary key and reads the row), no json_each.
constexpr std::string_view kReadIndex = "index_property_values_definition_value";
constexpr const char* kHandWrittenView =
    "SELECT o.id, o.object_type_id, o.name, o.icon, o.is_template, o.template_target_type_id, o.created_at, "
    "o.updated_at, o.created_by, o.updated_by FROM property_values p "
    "JOIN property_values s INDEXED BY index_property_values_definition_value "
    "ON s.property_definition_id = ?2 AND s.value = ?3 AND s.object_id = p.object_id "
    "JOIN objects o ON o.id = p.object_id "
    "WHERE p.property_definition_id = ?4 AND p.value = ?5 AND o.object_type_id = ?1 AND o.is_template = 0 "
    "AND NOT EXISTS (SELECT 1 FROM task_details d WHERE d.object_id = o.id AND d.archived_at IS NOT NULL) "
    "ORDER BY LOWER(o.name), o.rowid";

std::vector<std::string> hand_written_ids(sqlite3_stmt* stmt, const std::string& type) {
  sqlite3_bind_text(stmt, 1, type.data(), static_cast<int>(type.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 2, "status", -1, SQLITE_STATIC);
  sqlite3_bind_text(stmt, 3, "\"done\"", -1, SQLITE_STATIC);
  sqlite3_bind_text(stmt, 4, "priority", -1, SQLITE_STATIC);
  sqlite3_bind_text(stmt, 5, "6", -1, SQLITE_STATIC);
  std::vector<std::string> ids;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    for (int c = 1; c < 10; ++c) benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
  }
  sqlite3_reset(stmt);
  return ids;
}

void BM_TypeViewQueryHandWritten(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  ombrel::testing::TempDir dir;
  auto conn = migrated(dir / "w.db", state.range(1) != 0);
  const std::string type = fill(conn, n, false);
  // Untuned, the index is gone: the same statement without its name.
  std::string sql = kHandWrittenView;
  if (state.range(1) == 0) sql.erase(sql.find(" INDEXED BY"), std::string_view(" INDEXED BY ").size() +
                                                                  std::string_view(kReadIndex).size());
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(conn.handle(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) std::abort();
  // The reference must give the view's rows, in the view's order.
  std::vector<std::string> expected;
  for (auto& o : must(query_view_objects(conn, two_filters(type), std::nullopt))) expected.push_back(o.id);
  if (hand_written_ids(stmt, type) != expected) std::abort();
  std::size_t found = 0;
  for (auto _ : state) found = hand_written_ids(stmt, type).size();
  sqlite3_finalize(stmt);
  state.counters["matches"] = static_cast<double>(found);
}
BENCHMARK(BM_TypeViewQueryHandWritten)
    ->Args({100'000, 0})
    ->Args({100'000, 1})
    ->MinTime(3)
    ->Unit(benchmark::kMillisecond);

// A subtree of `n` entries (a root with chains of ten below it) sitting at
// depth 50, moved back and forth between two parents that are themselves
// 50 levels deep, so that each validation walks its ancestors.
void BM_MoveSubtree(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  ombrel::testing::TempDir dir;
  auto conn = migrated_workspace(dir / "w.db");
  auto place = [&](const std::optional<std::string>& parent) {
    auto object = must(create_object_with_baseline(conn, NewObject{"page", "e", {}, {}}));
    must(place_tree_entry(conn, object.id, kObjectEntryKind, parent, std::nullopt));
    return object.id;
  };
  auto tx = must(db::Transaction::begin(conn));
  std::vector<std::string> parents;
  for (int side = 0; side < 2; ++side) {
    std::optional<std::string> at;
    for (int depth = 0; depth < 50; ++depth) at = place(at);
    parents.push_back(*at);
  }
  const std::string root = place(parents[0]);
  std::optional<std::string> chain = root;
  for (std::size_t i = 1; i < n; ++i) chain = place(i % 10 == 1 ? std::optional<std::string>(root) : chain);
  must(tx.commit());

  std::size_t side = 1;
  for (auto _ : state) {
    must(move_tree_entry_to(conn, root, parents[side]));
    side = 1 - side;
  }
  if (must(list_tree_descendants(conn, root)).size() != n) std::abort();
}
BENCHMARK(BM_MoveSubtree)->Arg(1'000)->Unit(benchmark::kMicrosecond);

void BM_ListSubtree(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  ombrel::testing::TempDir dir;
  auto conn = migrated_workspace(dir / "w.db");
  auto tx = must(db::Transaction::begin(conn));
  auto root = must(create_object_with_baseline(conn, NewObject{"page", "root", {}, {}})).id;
  must(place_tree_entry(conn, root, kObjectEntryKind, std::nullopt, std::nullopt));
  std::string parent = root;
  for (std::size_t i = 1; i < n; ++i) {
    auto id = must(create_object_with_baseline(conn, NewObject{"page", "e", {}, {}})).id;
    must(place_tree_entry(conn, id, kObjectEntryKind, i % 10 == 1 ? root : parent, std::nullopt));
    parent = id;
  }
  must(tx.commit());
  for (auto _ : state) {
    auto entries = must(list_tree_descendants(conn, root));
    if (entries.size() != n) std::abort();
    benchmark::DoNotOptimize(entries.data());
  }
}
BENCHMARK(BM_ListSubtree)->Arg(1'000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  check_raw_matches_model();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
