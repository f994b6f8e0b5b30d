// Restoring an object's past on a long journal: listing the restorable
// lines of an object with 10,000 and 20,000 events (renames, values on 20
// definitions, target swaps on a single relation, tags) beside replaying
// the same journal with `object_state_at`, which reads every event once;
// the listing plans every line, so it should stay a small multiple of the
// replay and grow linearly, its lookups read at once rather than line by
// line. At 5,000 events it is also set beside a plain SELECT of the same
// rows. Also measured: the preview of a restoration to
// the middle of the journal, and a consultation of that moment with and
// without an anchor.
//
//   ./build/bench/restoration_bench --benchmark_counters_tabular=true
//
// Each journal is built once into its own database; everything measured
// only reads.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/db/rows.hpp"
#include "core/history/history_consultation.hpp"
#include "core/history/point_restoration.hpp"
#include "core/history/restoration.hpp"
#include "core/journal/event_replay.hpp"
#include "core/journal/events.hpp"
#include "core/testing/bench_support.hpp"
#include "core/testing/temp_dir.hpp"

namespace {

using namespace ombrel;
using testing::must;

constexpr int kDefinitions = 20;
constexpr int kTargets = 50;
constexpr int kTags = 10;
constexpr std::int64_t kStart = 1'000'000;
// A second between changes: the ten minutes an anchor replays hold 600 of them.
constexpr std::int64_t kSpacingMs = 1000;

// Built by appending: gcc 12 warns falsely on a literal + a temporary string.
std::string numbered(std::string_view prefix, std::int64_t n) {
  std::string out(prefix);
  out += std::to_string(n);
  return out;
}

void exec(db::Connection& conn, std::string_view sql, std::initializer_list<db::Param> params = {}) {
  must(db::run(conn, sql, params));
}

void record(db::Connection& conn, std::int64_t at, ObjectEvent draft) {
  const ChangeStamp stamp = ChangeStamp::at("bench", at);
  draft.object_id = std::string("o");
  must(record_object_event(conn, &stamp, std::move(draft)));
}

ObjectEvent line(std::string kind, std::optional<std::string> definition, std::optional<std::string> element,
                 std::optional<std::string> previous, std::optional<std::string> next) {
  ObjectEvent e;
  e.event_kind = std::move(kind);
  e.property_definition_id = std::move(definition);
  e.element_id = std::move(element);
  e.previous_value = std::move(previous);
  e.next_value = std::move(next);
  return e;
}

// One object whose journal holds `events` lines, its live rows the state
// the journal ends in.
struct Journal {
  testing::TempDir dir;
  std::unique_ptr<db::Connection> conn;
  std::int64_t middle_ms = 0;
  std::string anchor;

  explicit Journal(int events) {
    conn = std::make_unique<db::Connection>(testing::migrated_workspace(dir / "w.db"));
    db::Connection& c = *conn;
    auto tx = must(db::Transaction::begin(c));
    exec(c,
         "INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES ('o', 'page', 'n0', "
         "0, 0)");
    for (int d = 0; d < kDefinitions; ++d)
      exec(
          c,
          "INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, position) "
          "VALUES (?1, 'page', ?1, 'text', 'single', ?2)",
          {numbered("d", d), d});
    exec(c,
         "INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, position) "
         "VALUES ('single', 'page', 'Unique', 'relation', 'single', 99)");
    for (int t = 0; t < kTargets; ++t)
      exec(c,
           "INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES (?1, 'page', ?1, "
           "0, 0)",
           {numbered("t", t)});
    for (int t = 0; t < kTags; ++t)
      exec(c, "INSERT INTO tags (id, name, color) VALUES (?1, ?1, '#000000')", {numbered("g", t)});

    std::string name = "n0";
    std::map<std::string, std::string> values;
    int target = 0;
    std::set<std::string> tags;
    int written = 0;
    for (std::int64_t k = 0; written < events; ++k) {
      const std::int64_t at = kStart + k * kSpacingMs;
      switch (k % 4) {
        case 0: {
          std::string next = numbered("n", k);
          record(c, at, line("name", {}, {}, json_string_text(name), json_string_text(next)));
          name = std::move(next);
          ++written;
          break;
        }
        case 1: {
          const std::string d = numbered("d", (k / 4) % kDefinitions);
          std::optional<std::string> before;
          if (auto it = values.find(d); it != values.end()) before = it->second;
          values[d] = std::to_string(k);
          record(c, at, line("property", d, {}, before, values[d]));
          ++written;
          break;
        }
        case 2: {  // a swap: the old target out, the new one in, in the same millisecond
          const std::string from = numbered("t", target);
          target = (target + 1) % kTargets;
          const std::string to = numbered("t", target);
          record(c, at, line("relation", "single", from, reference_value(from, from), {}));
          record(c, at, line("relation", "single", to, {}, reference_value(to, to)));
          written += 2;
          break;
        }
        default: {
          const std::string g = numbered("g", (k / 4) % kTags);
          const bool had = tags.contains(g);
          record(c, at,
                 line("tag", {}, g, had ? std::optional(reference_value(g, g)) : std::nullopt,
                      had ? std::nullopt : std::optional(reference_value(g, g))));
          if (had)
            tags.erase(g);
          else
            tags.insert(g);
          ++written;
        }
      }
      if (middle_ms == 0 && written >= events / 2) middle_ms = at;
    }
    exec(c, "UPDATE objects SET name = ?1 WHERE id = 'o'", {name});
    for (const auto& [d, v] : values)
      exec(c, "INSERT INTO property_values (object_id, property_definition_id, value) VALUES ('o', ?1, ?2)",
           {d, v});
    exec(c,
         "INSERT INTO relation_values (object_id, property_definition_id, target_object_id, position) "
         "VALUES ('o', 'single', ?1, 0)",
         {numbered("t", target)});
    for (const std::string& g : tags)
      exec(c, "INSERT INTO object_tags (object_id, tag_id) VALUES ('o', ?1)", {g});
    must(tx.commit());

    PropertiesSnapshot snapshot;
    snapshot.format_version = kPropertiesSnapshotFormat;
    snapshot.object_type_id = "page";
    snapshot.state = must(object_state_at(c, "o", middle_ms));
    anchor = json::to_text(snapshot);
  }
};

Journal& journal(int events) {
  static std::map<int, std::unique_ptr<Journal>> built;
  auto& slot = built[events];
  if (!slot) slot = std::make_unique<Journal>(events);
  return *slot;
}

void BM_ListRestorableEvents(benchmark::State& state) {
  Journal& j = journal(static_cast<int>(state.range(0)));
  std::size_t listed = 0;
  for (auto _ : state) {
    auto plans = must(history_list_restorable_events(*j.conn, "o"));
    listed = plans.size();
    benchmark::DoNotOptimize(plans);
  }
  state.counters["listed"] = static_cast<double>(listed);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListRestorableEvents)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The baseline of the listing: a plain SELECT of the same journal rows,
// every column read, in journal order.
void BM_SelectJournalRows(benchmark::State& state) {
  Journal& j = journal(static_cast<int>(state.range(0)));
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(j.conn->handle(),
                         "SELECT * FROM object_events WHERE object_id = 'o' AND is_baseline = 0 ORDER BY "
                         "changed_at_ms, ordinal, id",
                         -1, &stmt, nullptr) != SQLITE_OK)
    std::abort();
  std::size_t bytes = 0;
  for (auto _ : state) {
    while (sqlite3_step(stmt) == SQLITE_ROW)
      for (int c = 0; c < sqlite3_column_count(stmt); ++c)
        bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SelectJournalRows)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_LoadRestorationContext(benchmark::State& state) {
  Journal& j = journal(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(must(history_load_restoration_context(*j.conn, "o")));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadRestorationContext)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ReplayWholeJournal(benchmark::State& state) {
  Journal& j = journal(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(must(object_state_at(*j.conn, "o", std::nullopt)));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReplayWholeJournal)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_PointRestorationPreview(benchmark::State& state) {
  Journal& j = journal(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(must(history_plan_point_restoration(*j.conn, "o", j.middle_ms, std::nullopt)));
}
BENCHMARK(BM_PointRestorationPreview)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ConsultWithoutAnchor(benchmark::State& state) {
  Journal& j = journal(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(must(history_reconstruct_object_at(*j.conn, "o", j.middle_ms, std::nullopt)));
}
BENCHMARK(BM_ConsultWithoutAnchor)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ConsultWithAnchor(benchmark::State& state) {
  Journal& j = journal(static_cast<int>(state.range(0)));
  const HistoryAnchor anchor{j.anchor, j.middle_ms};
  for (auto _ : state)
    benchmark::DoNotOptimize(must(history_reconstruct_object_at(*j.conn, "o", j.middle_ms, anchor)));
}
BENCHMARK(BM_ConsultWithAnchor)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
