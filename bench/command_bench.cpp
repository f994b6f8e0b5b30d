// The object-model commands through the dispatcher against the same work
// done directly, on a remote workspace of 10,000 objects with two values
// each and a 1,000-entry tree: for each command, the call from its JSON text
// (Dispatcher::invoke through the IPC entry), the same core calls and
// reporting reads made directly (with the result encoded, for the reads), and
// the bare core call alone.
//
//   ./build/bench/command_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/commands/sync_push.hpp"
#include "app/commands/table.hpp"
#include "app/commands/tree.hpp"
#include "app/dispatch/bridge.hpp"
#include "app/testing/bench_app.hpp"
#include "core/db/columns.hpp"
#include "core/model/object_types.hpp"
#include "core/model/objects.hpp"
#include "core/model/properties.hpp"
#include "core/model/property_values.hpp"
#include "core/model/tree.hpp"
#include "core/model/view_queries.hpp"
#include "core/testing/bench_support.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ombrel;
using namespace ombrel::app;

using ombrel::testing::must;

// One world() is built on first use and shared by all the benchmarks here, which come in threes:
// the Command form sends JSON text through call(), the Direct form makes the same core calls
// itself, and the Bare form keeps the core call alone. run() drives every one of them and stops a
// benchmark whose call fails or returns an unexpected count. The state is never reset, so what the
// writes add stays for whatever runs later. The reads are therefore registered before the writes.
constexpr std::size_t kObjects = 10'000;
constexpr std::size_t kPlaced = 1'000;
// Values are stored as JSON text, so the quotes belong to the value. Object i takes entry i % 4,
// which gives each status 2,500 of the 10,000 objects.
constexpr const char* kStatuses[] = {"\"todo\"", "\"doing\"", "\"done\"", "\"blocked\""};

// The fixture adds the ids the benchmarks need to what it inherits from BenchApp: the directory,
// the session, hold_workspace and call.
struct World : app::testing::BenchApp {
  std::string type;
  std::vector<std::string> ids;
  std::string parent;  // a root entry with children

  // All the writes go through a local connection, which is handed to the session last; from then
  // on it is reached as open().conn.
  World() {
    auto conn = must(open_workspace_db(dir.path() / "w.db"));
    must(migrate_workspace_db(conn));
    type = must(insert_object_type(conn, "Projets")).id;
    // The ids are fixed words because the benchmarks name "status" and "priority" literally, in
    // their JSON bodies as in their direct calls.
    for (auto [id, kind, position] : {std::tuple{"status", "single_select", 0}, std::tuple{"priority", "number", 1}}) {
      PropertyDefinition d;
      d.id = id;
      d.object_type_id = type;
      d.name = id;
      d.value_kind = kind;
      d.container_kind = "single";
      d.position = position;
      must(upsert_property_definition_row(conn, d));
    }
    // One transaction covers the objects, their values and the tree, and it is committed before
    // the connection is moved away.
    auto tx = must(db::TransactionScope::begin(conn));
    for (std::size_t i = 0; i < kObjects; ++i) {
      auto object = must(create_object_with_baseline(conn, NewObject{type, "Objet " + std::to_string(i), {}, {}}));
      must(set_property_value_row(conn, object.id, "status", kStatuses[i % 4], nullptr));
      must(set_property_value_row(conn, object.id, "priority", std::to_string(i % 10), nullptr));
      ids.push_back(object.id);
    }
    // Ten root entries with 99 children each.
    for (std::size_t i = 0; i < kPlaced; ++i) {
      std::optional<std::string> under;
      // The remainder is taken off to find the group's root: for i = 257 the parent is ids[200],
      // while i = 200 leaves `under` empty and becomes a root. Going up in i places each root
      // before its children.
      if (i % 100 != 0) under = ids[i - i % 100];
      must(place_tree_entry(conn, ids[i], kObjectEntryKind, under, std::nullopt));
    }
    must(tx.commit());
    // Index 0 is a multiple of 100, hence a root. The create benchmarks put their objects under
    // it, so its 99 children grow in number as they run.
    parent = ids[0];
    hold_workspace("w-bench", std::move(conn), true);
  }
  // Needs a held workspace, which the constructor provides at its end.
  OpenWorkspace& open() { return *session->open; }
};

// The static is built by the first caller, before its timing loop starts, so the filling is not
// timed. The library may enter a benchmark function several times to settle its iteration count,
// and each entry finds the same world.
World& world() {
  static World w;
  return w;
}

// `once` does one operation and returns something that tests true on success. The callable's type
// is a template parameter, so no std::function call is added to what is timed.
template <class F>
void run(benchmark::State& state, F&& once) {
  for (auto _ : state) {
    if (!once()) {
      state.SkipWithError("refused");
      break;
    }
  }
  // An item is one call, whatever number of rows it returns: the rate shown for a list is lists
  // per second, not entries per second.
  state.SetItemsProcessed(state.iterations());
}

// Reads ---------------------------------------------------------------------

void BM_GetObject_Command(benchmark::State& state) {
  auto& w = world();
  // The bodies are built before timing: the page sends them ready-made.
  std::vector<std::string> bodies;
  for (const auto& id : w.ids) bodies.push_back(R"({"id":")" + id + R"("})");
  // The index wraps after 10,000 calls, so successive reads go through different objects instead
  // of asking for the same one.
  std::size_t i = 0;
  run(state, [&] { return w.call("get_object", bodies[i++ % kObjects]); });
}
void BM_GetObject_Direct(benchmark::State& state) {
  auto& w = world();
  std::size_t i = 0;
  run(state, [&] {
    auto object = must(find_object(w.open().conn, w.ids[i++ % kObjects]));
    // The encoding stands for the reply the command has to write; DoNotOptimize keeps the compiler
    // from dropping the unused text.
    benchmark::DoNotOptimize(json::to_text(object));
    return true;
  });
}
void BM_GetObject_Bare(benchmark::State& state) {
  auto& w = world();
  std::size_t i = 0;
  run(state, [&] { return must(find_object(w.open().conn, w.ids[i++ % kObjects])).has_value(); });
}

void BM_ListTreeEntries_Command(benchmark::State& state) {
  auto& w = world();
  run(state, [&] { return w.call("list_tree_entries", "{}"); });
}
void BM_ListTreeEntries_Direct(benchmark::State& state) {
  auto& w = world();
  run(state, [&] {
    // The join gives each entry its object's name, icon and type in the same read. The Bare form
    // calls list_tree_entries_ordered instead and encodes nothing.
    auto rows = must(db::list_records<TreeListEntry>(
        w.open().conn,
        "SELECT t.id, t.entry_kind, t.parent_entry_id, t.position, o.name, o.icon, o.object_type_id, "
        "o.is_template FROM tree_entries t JOIN objects o ON o.id = t.id ORDER BY t.parent_entry_id, t.position",
        {}));
    benchmark::DoNotOptimize(json::to_text(rows));
    // Exactly 1,000 entries are expected, which holds only until a create benchmark has placed an
    // object.
    return rows.size() == kPlaced;
  });
}
void BM_ListTreeEntries_Bare(benchmark::State& state) {
  auto& w = world();
  run(state, [&] { return must(list_tree_entries_ordered(w.open().conn)).size() == kPlaced; });
}

// The same filter as the JSON body of the Command form: one type, and a status equal to the stored
// text, quotes included.
ObjectQueryFilters one_clause(const std::string& type) {
  ObjectQueryFilters f;
  f.object_type_ids = {type};
  f.properties.push_back(PropertyFilterClause{"status", FilterValue::literal("\"done\"")});
  return f;
}
void BM_QueryObjectsForView_Command(benchmark::State& state) {
  auto& w = world();
  // In the raw string the backslashes reach the JSON parser, which turns the value into "done"
  // with its quotes, the text that kStatuses stored.
  const std::string body = R"({"filters":{"object_type_ids":[")" + w.type +
                           R"("],"properties":[{"property_definition_id":"status","value":{"kind":"literal","value":"\"done\""}}]},"hostObjectId":null})";
  run(state, [&] { return w.call("query_objects_for_view", body); });
}
void BM_QueryObjectsForView_Direct(benchmark::State& state) {
  auto& w = world();
  const auto filters = one_clause(w.type);
  run(state, [&] {
    auto objects = must(query_view_objects(w.open().conn, filters, std::nullopt));
    benchmark::DoNotOptimize(json::to_text(objects));
    // Only objects with i % 4 == 2 are "done": 10,000 / 4 = 2,500.
    return objects.size() == kObjects / 4;
  });
}
void BM_QueryObjectsForView_Bare(benchmark::State& state) {
  auto& w = world();
  const auto filters = one_clause(w.type);
  run(state, [&] { return must(query_view_objects(w.open().conn, filters, std::nullopt)).size() == kObjects / 4; });
}

// Writes --------------------------------------------------------------------

// Every write stores a value never stored before (one counter across the
// three runs), so each one changes the row and records its event.
std::size_t next_value() {
  // Starting at 1,000,000 keeps clear of the priorities 0 to 9 written by the fixture. The number
  // also picks the object: 1,000,000 % 10,000 is 0, so the first write goes to ids[0] and the next
  // to ids[1].
  static std::size_t serial = 1'000'000;
  return serial++;
}

void BM_SetPropertyValue_Command(benchmark::State& state) {
  auto& w = world();
  run(state, [&] {
    const auto n = next_value();
    // The value travels as a JSON string holding the number's text, the same text the Direct form
    // passes with std::to_string. The body changes at each call, so building it is inside the
    // timed part.
    return w.call("set_property_value", R"({"objectId":")" + w.ids[n % kObjects] +
                                            R"(","propertyDefinitionId":"priority","value":")" + std::to_string(n) +
                                            R"(","changedBy":"bench"})");
  });
}
void BM_SetPropertyValue_Direct(benchmark::State& state) {
  auto& w = world();
  run(state, [&] {
    const auto n = next_value();
    // The text the command builds, for the same work on both sides.
    benchmark::DoNotOptimize(R"({"objectId":")" + w.ids[n % kObjects] + R"(","propertyDefinitionId":"priority","value":")" +
                             std::to_string(n) + R"(","changedBy":"bench"})");
    const ChangeStamp stamp = ChangeStamp::now(std::string("bench"));
    must(set_property_value_row(w.open().conn, w.ids[n % kObjects], "priority", std::to_string(n), &stamp));
    // The push follows the row's write. The Bare form has neither this step nor the body's text,
    // so its distance from Direct is the cost of both.
    must(push_object_with_values(w.open(), w.ids[n % kObjects]));
    return true;
  });
}
void BM_SetPropertyValue_Bare(benchmark::State& state) {
  auto& w = world();
  run(state, [&] {
    const auto n = next_value();
    const ChangeStamp stamp = ChangeStamp::now(std::string("bench"));
    must(set_property_value_row(w.open().conn, w.ids[n % kObjects], "priority", std::to_string(n), &stamp));
    return true;
  });
}

void BM_CreateObjectPlaced_Command(benchmark::State& state) {
  auto& w = world();
  // The body can be built once, since the same name and parent still make a new object at each
  // call.
  const std::string body = R"({"object":{"object_type_id":")" + w.type +
                           R"(","name":"Nouveau","created_by":"bench","placement":{"parent_entry_id":")" + w.parent +
                           R"("}}})";
  run(state, [&] { return w.call("create_object", body); });
}
void BM_CreateObjectPlaced_Direct(benchmark::State& state) {
  auto& w = world();
  run(state, [&] {
    const ChangeStamp stamp = ChangeStamp::now(std::string("bench"));
    auto object = must(create_object_in_tree(w.open().conn, NewObject{w.type, "Nouveau", {}, std::string("bench")},
                                             TreePlacement{w.parent, std::nullopt}));
    // The default value needs the new object's id and type, so it comes after the creation; both
    // pushes wait until these writes are done.
    must(insert_default_property_value(w.open().conn, object.id, object.object_type_id, &stamp));
    must(push_object_with_values(w.open(), object.id));
    must(push_tree_placement(w.open(), object.id));
    benchmark::DoNotOptimize(json::to_text(object));
    return true;
  });
}
// Leaves out the default value, the two pushes and the encoding. A non-empty id is the sign that
// the object was made.
void BM_CreateObjectPlaced_Bare(benchmark::State& state) {
  auto& w = world();
  run(state, [&] {
    auto object = must(create_object_in_tree(w.open().conn, NewObject{w.type, "Nouveau", {}, std::string("bench")},
                                             TreePlacement{w.parent, std::nullopt}));
    return !object.id.empty();
  });
}

// Benchmarks run in the order they are registered unless flags say otherwise. A create benchmark
// moved ahead of the ListTreeEntries ones would make their check for 1,000 entries fail.
BENCHMARK(BM_GetObject_Command);
BENCHMARK(BM_GetObject_Direct);
BENCHMARK(BM_GetObject_Bare);
BENCHMARK(BM_ListTreeEntries_Command);
BENCHMARK(BM_ListTreeEntries_Direct);
BENCHMARK(BM_ListTreeEntries_Bare);
BENCHMARK(BM_QueryObjectsForView_Command);
BENCHMARK(BM_QueryObjectsForView_Direct);
BENCHMARK(BM_QueryObjectsForView_Bare);
BENCHMARK(BM_SetPropertyValue_Command);
BENCHMARK(BM_SetPropertyValue_Direct);
BENCHMARK(BM_SetPropertyValue_Bare);
BENCHMARK(BM_CreateObjectPlaced_Command);
BENCHMARK(BM_CreateObjectPlaced_Direct);
BENCHMARK(BM_CreateObjectPlaced_Bare);

}  // namespace

BENCHMARK_MAIN();
