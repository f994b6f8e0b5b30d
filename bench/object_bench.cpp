// The object model at workspace scale: creating objects with their values
// (row, history baseline, two values journaled under a stamp), the query of
// a Type view with two property filters over those objects, and moving a
// subtree of tree entries (validation walk plus the move) and listing it.
//
//   ./build/bench/object_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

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

// A Type with `n` objects, each holding a status (one of four) and a
// priority (0 to 9), created in one transaction through the object model.
std::string fill(db::Connection& conn, std::size_t n, bool stamped) {
  const std::string type = must(insert_object_type(conn, "Projets")).id;
  must(upsert_property_definition_row(conn, type_definition("status", type, "single_select", 0)));
  must(upsert_property_definition_row(conn, type_definition("priority", type, "number", 1)));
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
  return type;
}

void BM_CreateObjectsWithValues(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    ombrel::testing::TempDir dir;
    auto conn = migrated(dir / "w.db");
    state.ResumeTiming();
    fill(conn, n, true);
  }
  state.counters["objects/s"] =
      benchmark::Counter(static_cast<double>(n * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CreateObjectsWithValues)->Arg(100'000)->Iterations(1)->Unit(benchmark::kSecond);

void BM_TypeViewQueryTwoFilters(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  ombrel::testing::TempDir dir;
  auto conn = migrated(dir / "w.db");
  const std::string type = fill(conn, n, false);
  ObjectQueryFilters filters;
  filters.object_type_ids = {type};
  filters.properties = {{"status", FilterValue::literal("\"done\"")},
                        {"priority", FilterValue::literal("6")}};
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
BENCHMARK(BM_TypeViewQueryTwoFilters)->Arg(100'000)->Unit(benchmark::kMillisecond);

// A subtree of `n` entries (a root with chains of ten below it) sitting at
// depth 50, moved back and forth between two parents that are themselves
// 50 levels deep, so that each validation walks its ancestors.
void BM_MoveSubtree(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  ombrel::testing::TempDir dir;
  auto conn = migrated(dir / "w.db");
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
  auto conn = migrated(dir / "w.db");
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

BENCHMARK_MAIN();
