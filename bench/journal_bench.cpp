// The object journal: recording events (in one transaction per batch, and
// one transaction per event as single commands do), replaying the state of
// an object with 10,000 events, and serving a page of 2000 events.
//
//   ./build/bench/journal_bench --benchmark_counters_tabular=true
//
// items_per_second is events recorded (or replayed, or served) per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "core/db/rows.hpp"
#include "core/journal/baselines.hpp"
#include "core/journal/event_exchange.hpp"
#include "core/journal/event_replay.hpp"
#include "core/journal/events.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"

namespace {

using namespace ombrel;

// Aborts if either opening or migrating fails, so a benchmark body gets a connection with the
// current schema or doesn't run at all.
db::Connection migrated(const std::filesystem::path& path) {
  auto conn = open_workspace_db(path);
  if (!conn || !migrate_workspace_db(*conn)) std::abort();
  return std::move(*conn);
}

// Built by appending: GCC 12 warns falsely on "a" + to_string(n) + "b" at -O3.
std::string numbered(std::string_view prefix, std::int64_t n) {
  std::string out(prefix);
  out += std::to_string(n);
  return out;
}

// Unlike assert, this still evaluates and checks its argument when NDEBUG is defined, so the calls
// wrapped in it run in optimised builds too.
void must(bool ok) {
  if (!ok) std::abort();
}

// `objects` pages with one text definition each can hold values.
void seed_objects(db::Connection& conn, int objects) {
  // One transaction around all the inserts; without it each row would be committed on its own and
  // setup would be slow.
  must(conn.execute_batch("BEGIN").has_value());
  // The id 'd' is the one property_draft puts in its events. It is fixed, as are the object ids,
  // so seed a fresh database once.
  must(db::execute(conn,
                   "INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, position) "
                   "VALUES ('d', 'page', 'Statut', 'text', 'single', 0)")
           .has_value());
  for (int i = 0; i < objects; ++i) {
    const std::string id = numbered("o", i);
    // ?1 is bound once and used twice: the object's name is its id, from "o0" up to objects - 1.
    must(db::execute(conn,
                     "INSERT INTO objects (id, object_type_id, name, created_at, updated_at) "
                     "VALUES (?1, 'page', ?1, 1, 1)",
                     {id})
             .has_value());
  }
  must(conn.execute_batch("COMMIT").has_value());
}

// Values are JSON string texts numbered from n: n = 7 goes from "v7" to "v8", so consecutive n on
// one object form a chain.
ObjectEvent property_draft(const std::string& object, std::int64_t n) {
  ObjectEvent e;
  e.object_id = object;
  e.event_kind = std::string(event_kind::kProperty);
  e.property_definition_id.emplace("d");
  e.property_name.emplace("Statut");
  e.previous_value = json_string_text(numbered("v", n));
  e.next_value = json_string_text(numbered("v", n + 1));
  return e;
}

void BM_RecordEventsInOneTransaction(benchmark::State& state) {
  testing::TempDir dir;
  db::Connection conn = migrated(dir / "w.db");
  seed_objects(conn, 100);
  const auto batch = state.range(0);
  std::int64_t ms = 1'700'000'000'000;
  for (auto _ : state) {
    must(conn.execute_batch("BEGIN").has_value());
    for (std::int64_t i = 0; i < batch; ++i) {
      // Ten consecutive events share a millisecond: a batch of 1000 spans ms to ms + 99.
      const ChangeStamp stamp = ChangeStamp::at("author", ms + i / 10);
      // The modulus must not exceed the number of objects seeded above; a batch of 1000 gives each
      // of the 100 objects ten events.
      must(record_object_event(conn, &stamp, property_draft(numbered("o", i % 100), i)).has_value());
    }
    must(conn.execute_batch("COMMIT").has_value());
    // Moves past the stamps just used, so the next batch is later than everything already in the
    // journal, which keeps growing across passes.
    ms += batch;
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_RecordEventsInOneTransaction)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_RecordEventPerTransaction(benchmark::State& state) {
  testing::TempDir dir;
  db::Connection conn = migrated(dir / "w.db");
  seed_objects(conn, 1);
  std::int64_t n = 0;
  for (auto _ : state) {
    const ChangeStamp stamp = ChangeStamp::at("author", 1'700'000'000'000 + n);
    // Begin and commit are both inside the timed loop, since their cost per event is what this
    // measures against the batched run.
    auto scope = db::TransactionScope::begin(conn);
    must(scope.has_value());
    // n advances only here, after the stamp has been built from it, so successive events are one
    // millisecond apart.
    must(record_object_event(conn, &stamp, property_draft("o0", n++)).has_value());
    must(scope->commit().has_value());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordEventPerTransaction)->Unit(benchmark::kMicrosecond);

// One object with a baseline and 10,000 events of every replayed kind.
void seed_history(db::Connection& conn, int events) {
  seed_objects(conn, 1);
  // Stamped 1'000, before the first event at 2'000, so the baseline precedes the whole history.
  must(ensure_object_baseline(conn, "o0", 1'000).has_value());
  must(conn.execute_batch("BEGIN").has_value());
  for (int i = 0; i < events; ++i) {
    const ChangeStamp stamp = ChangeStamp::at("author", 2'000 + i);
    ObjectEvent e = property_draft("o0", i);
    // Remainder 0 keeps the property draft as it is; the four kinds alternate, 2,500 of each in
    // 10,000 events.
    switch (i % 4) {
      case 1:
        e.event_kind = std::string(event_kind::kRelation);
        e.element_id = numbered("target", i % 50);
        // Every second relation event has no next value. A given target alternates: "target1" gets
        // one at i = 1, none at i = 101 and one again at i = 201.
        if (i % 8 == 5) e.next_value.reset();
        break;
      case 2:
        e.event_kind = std::string(event_kind::kTag);
        e.property_definition_id.reset();
        // With i % 4 == 2 this yields just five tags: 2, 6, 10, 14 and 18.
        e.element_id = numbered("tag", i % 20);
        break;
      case 3:
        e.event_kind = std::string(event_kind::kName);
        e.property_definition_id.reset();
        e.next_value = json_string_text(numbered("Nom ", i));
        break;
      default:
        break;
    }
    must(record_object_event(conn, &stamp, std::move(e)).has_value());
  }
  must(conn.execute_batch("COMMIT").has_value());
}

void BM_ReplayObjectWith10000Events(benchmark::State& state) {
  testing::TempDir dir;
  db::Connection conn = migrated(dir / "w.db");
  seed_history(conn, 10'000);
  for (auto _ : state) {
    auto replayed = object_state_at(conn, "o0", std::nullopt);
    must(replayed.has_value());
    benchmark::DoNotOptimize(replayed);
  }
  // The 10,000 events plus the baseline.
  state.SetItemsProcessed(state.iterations() * 10'001);
}
BENCHMARK(BM_ReplayObjectWith10000Events)->Unit(benchmark::kMillisecond);

void BM_ServeEventsPage(benchmark::State& state) {
  testing::TempDir dir;
  db::Connection conn = migrated(dir / "w.db");
  seed_history(conn, 10'000);
  for (auto _ : state) {
    auto page = list_object_events_page(conn, 2, kJournalStart, 2000);
    // A short page would make the items count below wrong, so the exact size is checked; the
    // seeded history is long enough to fill it.
    must(page.has_value() && page->events.size() == 2000);
    benchmark::DoNotOptimize(page);
  }
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_ServeEventsPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
