// The object model's whole-workspace passes at 10,000 objects: the
// conformance of every stored value (the follow-up of schema version 41) over
// values in the wrong shape, and retyping objects one by one to a Type whose
// definitions match theirs (one carried, one converted, one localized).
//
//   ./build/bench/migration_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/db/rows.hpp"
#include "core/model/object_types.hpp"
#include "core/model/objects.hpp"
#include "core/model/properties.hpp"
#include "core/model/retyping.hpp"
#include "core/model/value_conformance.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ombrel;

template <class T>
T must(Result<T> r) {
  if (!r) std::abort();
  return std::move(*r);
}
void must(const Status& s) {
  if (!s) std::abort();
}

db::Connection migrated(const fs::path& path) {
  auto conn = must(open_workspace_db(path));
  must(migrate_workspace_db(conn));
  return conn;
}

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
  auto tx = must(db::Transaction::begin(conn));
  for (std::size_t i = 0; i < n; ++i) {
    auto o = must(create_object_with_baseline(conn, NewObject{type, "objet " + std::to_string(i), {}, {}}));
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
    state.PauseTiming();
    testing::TempDir dir;
    auto conn = migrated(dir / "w.db");
    const std::string type = must(insert_object_type(conn, "Livres")).id;
    define(conn, type + "a", type, "A", "multi_select", "single", 0);
    define(conn, type + "b", type, "B", "text", "single", 1);
    define(conn, type + "c", type, "C", "number", "list", 2);
    fill(conn, type, n, R"(["x", "x", null])", R"(["premier","second"])", "4");
    state.ResumeTiming();
    changed = must(properties::conform_all_values(conn, "041"));
  }
  state.counters["objects"] = static_cast<double>(n);
  state.counters["values_changed"] = static_cast<double>(changed);
  state.counters["values/s"] = benchmark::Counter(static_cast<double>(changed) * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConformAllValues)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RetypeObjects(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    testing::TempDir dir;
    auto conn = migrated(dir / "w.db");
    const std::string from = must(insert_object_type(conn, "Avant")).id;
    const std::string to = must(insert_object_type(conn, "Après")).id;
    define(conn, from + "a", from, "Statut", "text", "single", 0);
    define(conn, from + "b", from, "Prix", "text", "single", 1);
    define(conn, from + "c", from, "Lien", "relation", "single", 2);
    define(conn, to + "a", to, "statut", "text", "single", 0);
    define(conn, to + "b", to, "prix", "number", "single", 1);
    define(conn, to + "c", to, "lien", "text", "single", 2);
    auto ids = fill(conn, from, n, R"("ouvert")", R"("12,5")", "null");
    const std::vector<std::string> conversions{from + "b"};
    const ChangeStamp stamp = ChangeStamp::at(std::string("bench"), 1'900'000'000'000);
    state.ResumeTiming();
    for (const auto& id : ids) must(retype_object(conn, id, to, conversions, &stamp));
  }
  state.counters["objects"] = static_cast<double>(n);
  state.counters["objects/s"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RetypeObjects)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
