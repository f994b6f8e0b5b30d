// The data migrations of versions 50 and 51 at workspace scale, against their
// floor, and the object model's whole-workspace passes at 10,000 objects.
//
// Migration: a database made by scripts 1..49 holding 1,000 whiteboards and
// 10,000 tasks whose content logs are consecutive slices of an editing trace,
// migrated through 50 and 51 (measure, copy, verify, drop), beside one plain
// replay of the same logs with crdt::Doc. The search entry writer of version
// 51 is stood in for by a plain row write. The trace is the update stream of
// `node bench/crdt/trace.mjs generate --trace automerge-paper --out DIR`:
//
//   OMBREL_MIGRATION_TRACE=DIR/automerge-paper/updates.bin ./build/bench/migration_bench
//
// Conformance of every stored value (the follow-up of version 41) over values
// in the wrong shape, and retyping objects one by one to a Type whose
// definitions match theirs (one carried, one converted, one localized).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <string>
#include <vector>

#include "core/db/rows.hpp"
#include "core/schema/migrations/runner.hpp"
#include "core/schema/migrations/workspace.hpp"
#include "crdt/doc.hpp"
#include "core/model/object_types.hpp"
#include "core/model/objects.hpp"
#include "core/model/properties.hpp"
#include "core/model/retyping.hpp"
#include "core/model/value_conformance.hpp"
#include "core/testing/bench_support.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ombrel;

using testing::must;
using testing::migrated_workspace;


// The caller picks the definition's id, and it must be the Type's id followed by "a", "b" or "c":
// `fill` rebuilds the same three ids to attach its values, so a suffix changed here has to change
// there too.
void define(db::Connection& conn, std::string id, const std::string& type, std::string name, std::string kind,
            std::string container, std::int64_t position) {
  PropertyDefinition d;
  d.id = std::move(id);
  d.object_type_id = type;
  d.name = std::move(name);
  d.value_kind = std::move(kind);
  d.container_kind = std::move(container);
  d.position = position;
  must(upsert_property_definition_row(conn, d));
}

// `n` objects of a fresh Type, each with three values written as rows.
std::vector<std::string> fill(db::Connection& conn, const std::string& type, std::size_t n, const char* a,
                              const char* b, const char* c) {
  std::vector<std::string> ids;
  // One transaction spans all the objects, so the filling does not pay for a commit per object.
  auto tx = must(db::Transaction::begin(conn));
  for (std::size_t i = 0; i < n; ++i) {
    auto o = must(create_object_with_baseline(conn, NewObject{type, "objet " + std::to_string(i), {}, {}}));
    // The value goes in as raw JSON text by plain SQL, not through the model's value setter, which
    // lets a benchmark store a shape its definition does not call for. The statement names no
    // columns, so it depends on `property_values` having exactly these three, in this order.
    for (auto [d, v] : {std::pair{"a", a}, std::pair{"b", b}, std::pair{"c", c}})
      must(db::run(conn, "INSERT INTO property_values VALUES (?1, ?2, ?3)", {o.id, type + d, v}));
    ids.push_back(o.id);
  }
  must(tx.commit());
  return ids;
}

void BM_ConformAllValues(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::int64_t changed = 0;
  for (auto _ : state) {
    // Each iteration works on a new database, since the previous pass has already changed its
    // values. Building and filling it stays out of the time.
    state.PauseTiming();
    testing::TempDir dir;
    auto conn = migrated_workspace(dir / "w.db");
    const std::string type = must(insert_object_type(conn, "Livres")).id;
    define(conn, type + "a", type, "A", "multi_select", "single", 0);
    define(conn, type + "b", type, "B", "text", "single", 1);
    define(conn, type + "c", type, "C", "number", "list", 2);
    // Each value disagrees with its definition in its own way: A repeats "x" and holds a null, B
    // is an array under a "single" container, and C is a bare 4 under a "list" container. With
    // 10,000 objects that makes 30,000 stored values.
    fill(conn, type, n, R"(["x", "x", null])", R"(["premier","second"])", "4");
    state.ResumeTiming();
    changed = must(conform_all_values(conn, "041"));
  }
  state.counters["objects"] = static_cast<double>(n);
  state.counters["values_changed"] = static_cast<double>(changed);
  // `changed` holds the count of the last iteration alone, so multiplying by the iterations is
  // right as long as every iteration starts from the same data.
  state.counters["values/s"] = benchmark::Counter(static_cast<double>(changed) * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConformAllValues)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RetypeObjects(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    testing::TempDir dir;
    auto conn = migrated_workspace(dir / "w.db");
    const std::string from = must(insert_object_type(conn, "Avant")).id;
    const std::string to = must(insert_object_type(conn, "Après")).id;
    define(conn, from + "a", from, "Statut", "text", "single", 0);
    define(conn, from + "b", from, "Prix", "text", "single", 1);
    define(conn, from + "c", from, "Lien", "relation", "single", 2);
    // The names differ from those of the first Type only by the case of their first letter. The
    // kinds agree for a, go from text to number for b, and from relation to text for c.
    define(conn, to + "a", to, "statut", "text", "single", 0);
    define(conn, to + "b", to, "prix", "number", "single", 1);
    define(conn, to + "c", to, "lien", "text", "single", 2);
    auto ids = fill(conn, from, n, R"("ouvert")", R"("12,5")", "null");
    // Conversions are named by the source definition's id, not the target's. Here that is Prix,
    // whose stored text "12,5" is written with a decimal comma.
    const std::vector<std::string> conversions{from + "b"};
    // A fixed instant, shared by all the objects, keeps the stamp the same from run to run.
    const ChangeStamp stamp = ChangeStamp::at(std::string("bench"), 1'900'000'000'000);
    state.ResumeTiming();
    // Unlike the filling, this loop opens no transaction around the calls; adding one would change
    // what is measured.
    for (const auto& id : ids) must(retype_object(conn, id, to, conversions, &stamp));
  }
  state.counters["objects"] = static_cast<double>(n);
  state.counters["objects/s"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RetypeObjects)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr std::size_t kWhiteboards = 1'000;
constexpr std::size_t kTasks = 10'000;

// Returns an empty vector when the variable is unset, which the callers take as the signal to
// skip. Otherwise there are always 11,000 logs, some of which may hold no update.
std::vector<std::vector<db::Bytes>> trace_logs() {
  const char* path = std::getenv("OMBREL_MIGRATION_TRACE");
  if (path == nullptr) return {};
  const fs::path file(path);
  std::vector<db::Bytes> updates;
  {
    std::ifstream in(file, std::ios::binary);
    db::Bytes raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t at = 0;
    // Each update is preceded by its length in four bytes, lowest byte first. For example 03 00 00
    // 00 announces three bytes: `at` moves from 0 to 4, then to 7, where the next length starts.
    // Fewer than four bytes left at the end are ignored.
    while (at + 4 <= raw.size()) {
      // The top byte is widened before its shift, because 0x80 or more moved up by 24 would reach
      // the sign bit of an int.
      const std::size_t len = raw[at] | (raw[at + 1] << 8) | (raw[at + 2] << 16) |
                              (static_cast<std::size_t>(raw[at + 3]) << 24);
      at += 4;
      updates.emplace_back(raw.begin() + static_cast<std::ptrdiff_t>(at),
                           raw.begin() + static_cast<std::ptrdiff_t>(at + len));
      at += len;
    }
  }
  const std::size_t logs = kWhiteboards + kTasks;
  std::vector<std::vector<db::Bytes>> out(logs);
  // Integer division leaves a remainder unused: 25,000 updates over 11,000 logs give 2 each, and
  // the last 3,000 go nowhere. With fewer updates than logs the minimum of 1 applies, so 5,000
  // updates fill the first 5,000 logs and leave the others empty.
  const std::size_t per = std::max<std::size_t>(1, updates.size() / logs);
  for (std::size_t i = 0; i < logs; ++i)
    for (std::size_t j = i * per; j < std::min(updates.size(), (i + 1) * per); ++j) out[i].push_back(updates[j]);
  return out;
}

void BM_MigrateWhiteboardsAndTasks(benchmark::State& state) {
  const auto logs = trace_logs();
  if (logs.empty()) {
    state.SkipWithError("OMBREL_MIGRATION_TRACE not set");
    return;
  }
  migrations::FollowUps f = built_follow_ups();
  // Replaces just this one follow-up and keeps the rest as built. It indexes the name and ignores
  // the content, so the cost of extracting text is not part of the result.
  f.write_object_search_entry = [](db::Connection& c, std::string_view id, std::string_view name,
                                   const std::optional<db::Bytes>&) -> Status {
    return db::run(c, "INSERT OR REPLACE INTO search_index (object_id, indexed_text, updated_at) VALUES (?1, ?2, 0)",
                   {id, name});
  };
  std::size_t updates = 0;
  for (const auto& l : logs) updates += l.size();
  for (auto _ : state) {
    state.PauseTiming();
    testing::TempDir dir;
    auto conn = must(open_workspace_db(dir / "w.db"));
    // `first(49)` takes scripts by count, not by version number, so it relies on the list starting
    // at version 1 with no gaps.
    must(migrations::apply_migrations(conn, migrations::workspace_scripts().first(49), {}));
    {
      // The enclosing block ends the transaction object's life before the migration starts on the
      // same connection.
      auto tx = must(db::Transaction::begin(conn));
      for (std::size_t i = 0; i < logs.size(); ++i) {
        // The index runs on across both kinds: the last whiteboard is wb-999 and the first task is
        // task-1000.
        const std::string id = (i < kWhiteboards ? "wb-" : "task-") + std::to_string(i);
        if (i < kWhiteboards) {
          must(db::run(conn, "INSERT INTO whiteboards (id, name, created_at, updated_at) VALUES (?1, ?1, 1, 2)", {id}));
          // Every update row gets the same `created_at`, so the order of insertion is what
          // preserves the order of the log. The task rows below follow the same rule.
          for (const auto& u : logs[i])
            must(db::run(conn,
                         "INSERT INTO whiteboard_content_updates (whiteboard_id, update_bytes, created_at, is_synced) "
                         "VALUES (?1, ?2, 1, 1)",
                         {id, u}));
        } else {
          must(db::run(conn,
                       "INSERT INTO pm_tasks (id, title, status, position, created_at, status_changed_at) VALUES "
                       "(?1, ?1, 'todo', 0, 1, 2)",
                       {id}));
          for (const auto& u : logs[i])
            must(db::run(conn,
                         "INSERT INTO pm_task_yjs_updates (task_id, data, created_at, synced) VALUES (?1, ?2, 1, 1)",
                         {id, u}));
        }
      }
      must(tx.commit());
    }
    state.ResumeTiming();
    must(migrations::run_workspace_migrations(conn, f));
  }
  state.counters["logs"] = static_cast<double>(logs.size());
  // Counts the updates actually dealt out to logs, not those in the trace file.
  state.counters["updates"] = static_cast<double>(updates);
}
BENCHMARK(BM_MigrateWhiteboardsAndTasks)->Unit(benchmark::kMillisecond)->Iterations(1);

// The floor: every log replayed once into a fresh document.
void BM_PlainReplayOfTheSameLogs(benchmark::State& state) {
  const auto logs = trace_logs();
  if (logs.empty()) {
    state.SkipWithError("OMBREL_MIGRATION_TRACE not set");
    return;
  }
  for (auto _ : state) {
    for (const auto& l : logs) {
      // A new document per log, as each log stands for a separate whiteboard or task and must not
      // build on the one before.
      crdt::Doc doc;
      for (const auto& u : l) {
        // The view borrows the update's bytes without copying them, so the replay adds no
        // allocation of its own for passing them in.
        auto r = doc.apply(std::string_view(reinterpret_cast<const char*>(u.data()), u.size()));
        benchmark::DoNotOptimize(r);
      }
    }
  }
  state.counters["logs"] = static_cast<double>(logs.size());
}
// Replaying leaves `logs` untouched, so iterations can repeat with no setup between them, unlike
// the migration, which needs a newly filled database each time.
BENCHMARK(BM_PlainReplayOfTheSameLogs)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
