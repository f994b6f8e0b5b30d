// type_deletion_bench: a Type of N objects (10,000 by default), each placed
// in the tree with two values, deleted with its objects to the trash, then
// the deletion undone, then converted to pages and that undone, through the
// dispatcher as the page sends them; while each runs, another thread asks
// for a Type every 20 ms, as the page's other screens do, and a third makes
// a page every 100 ms, a write. Then the Type is converted again in one
// transaction with its reports, the same threads beside, and that undone in
// one transaction with its reports, nothing beside: the measure of what the
// steps cost above their own work, and of what a write waited for before.
//
// Prints each duration, the longest wait of the other command and of the
// write, their ratios to the goals (2 s for the deletion and for its undo,
// 100 ms for any other command), how many of its answers came back while
// each ran, the largest the workspace's log grew to meanwhile, the
// conversion and its undo as ratios of the ones in one transaction, with
// the machine's load; exits 1 when a goal is missed.
//
//   ./build/bench/type_deletion_bench [objects]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include "app/commands/sync_push.hpp"
#include "app/commands/type_deletion.hpp"
#include "app/state/workspace_session.hpp"
#include "app/testing/bench_app.hpp"
#include "core/db/plain_joins.hpp"
#include "core/journal/baselines.hpp"
#include "core/model/object_types.hpp"
#include "core/model/objects.hpp"
#include "core/model/properties.hpp"
#include "core/model/property_values.hpp"
#include "core/model/tree.hpp"
#include "core/model/type_deletion.hpp"
#include "core/testing/bench_support.hpp"

namespace {

using namespace ombrel;
using Clock = std::chrono::steady_clock;
using ombrel::testing::must;

constexpr double kGoalMs = 2000;
constexpr double kOtherGoalMs = 100;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}


// The Type "Livre" with a text and a number, and `count` books placed at the
// top of the tree with a value under each, each with the first entry of its
// history that its creation writes (an object without one gets it when it
// comes back from the trash, which no object made by the user needs).
std::string fill(db::Connection& conn, int count) {
  const std::string type_id = must(insert_object_type(conn, "Livre")).id;
  for (auto [id, kind, position] : {std::tuple{"titre", "text", 0}, std::tuple{"pages", "number", 1}}) {
    PropertyDefinition d;
    d.id = id;
    d.object_type_id = type_id;
    d.name = id;
    d.value_kind = kind;
    d.container_kind = "single";
    d.position = position;
    must(upsert_property_definition_row(conn, d));
  }
  auto scope = must(db::TransactionScope::begin(conn));
  for (int i = 0; i < count; ++i) {
    const std::string id = "livre-" + std::to_string(i);
    must(insert_object_row(conn, id, NewObject{type_id, "Livre " + std::to_string(i), std::nullopt, std::nullopt}));
    must(ensure_object_baseline(conn, id, 1'000'000));
    must(place_tree_entry(conn, id, "object", std::nullopt, i));
    must(set_property_value_row(conn, id, "titre", "\"Titre " + std::to_string(i) + "\"", nullptr));
    must(set_property_value_row(conn, id, "pages", std::to_string(100 + i), nullptr));
  }
  must(scope.commit());
  return type_id;
}

struct Run {
  double took = 0;     // the command's duration
  double longest = 0;  // the longest answer of the other command meanwhile
  int answered = 0;    // its answers that came back before the command's own
  double longest_write = 0;  // the longest answer of a write meanwhile
  double log_mb = 0;         // the largest the log grew to meanwhile
  double log_mb_after = 0;   // its size once the change and the writes beside it ended
};

double log_mb_of(const std::filesystem::path& db) {
  std::error_code error;
  const auto size = std::filesystem::file_size(db.string() + "-wal", error);
  return error ? 0 : static_cast<double>(size) / (1024.0 * 1024.0);
}

// The change, while `get_object_type` is sent every 20 ms from another
// thread and `create_object` every 100 ms from a third, and the size of the
// log beside the workspace's file `db` is read every 5 ms.
Run timed_beside_others(app::testing::BenchApp& bench, const std::filesystem::path& db, const std::string& type_id,
                        const std::function<bool()>& change) {
  std::atomic<bool> done = false;
  Run run;
  std::atomic<int> answered = 0;
  std::thread other([&] {
    while (!done) {
      const auto start = Clock::now();
      (void)bench.call("get_object_type", R"({"id":")" + type_id + "\"}");
      run.longest = std::max(run.longest, ms_since(start));
      if (!done) ++answered;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  std::thread writer([&] {
    while (!done) {
      const auto start = Clock::now();
      (void)bench.call("create_object", R"({"object":{"object_type_id":"page","name":"À côté"}})");
      run.longest_write = std::max(run.longest_write, ms_since(start));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::thread log([&] {
    while (!done) {
      run.log_mb = std::max(run.log_mb, log_mb_of(db));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const int before = answered;
  const auto start = Clock::now();
  const bool ok = change();
  run.took = ms_since(start);
  run.answered = answered - before;
  done = true;
  other.join();
  writer.join();
  log.join();
  run.log_mb_after = log_mb_of(db);
  if (!ok) std::exit(2);
  return run;
}

// The command as the page sends it.
std::function<bool()> command(app::testing::BenchApp& bench, std::string name, std::string body) {
  return [&bench, name = std::move(name), body = std::move(body)] {
    if (bench.call(name, body)) return true;
    std::fprintf(stderr, "%s refusée\n", name.c_str());
    return false;
  };
}

// The conversion to pages in one transaction with its reports, as it ran
// before its steps: the lock held all along; the record fills the slot.
bool convert_in_one_body(app::testing::BenchApp& bench, const std::string& type_id) {
  const auto converted = app::with_workspace(*bench.session, [&](app::OpenWorkspace& open) -> bool {
    const ChangeStamp stamp = ChangeStamp::now(std::string("p"));
    auto record = must(snapshot_type_for_undo(open.conn, type_id));
    auto scope = must(db::TransactionScope::begin(open.conn));
    {
      const db::PlainJoins one_body(open.conn);
      const auto absorbed = must(convert_objects_and_delete_type(open.conn, type_id, "page", &stamp,
                                                                 &app::type_deletion_trash(), &record.trashed_before));
      for (const auto& each : std::get<DeletedTypeConverted>(record.objects).records)
        must(app::push_object_with_values(open, each.object_id));
      for (const auto& definition_id : absorbed)
        app::queue_push(open, MetadataOp::DeletePropertyDefinition{definition_id});
      app::queue_push(open, MetadataOp::DeleteObjectType{type_id});
    }
    must(scope.commit());
    app::undo_slot(open).remember(std::move(record));
    return true;
  });
  if (converted && *converted) return true;
  std::fprintf(stderr, "conversion refusée\n");
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 10'000;
  app::testing::BenchApp bench;
  auto conn = ombrel::testing::fresh_migrated_workspace(bench.dir.path() / "w.db");
  const std::string type_id = fill(conn, count);
  bench.hold_workspace("w-bench", std::move(conn), false);
  std::printf("type_deletion_bench : %d objets, charge au début %s\n", count, ombrel::testing::machine_load().c_str());

  const auto file = bench.dir.path() / "w.db";
  const Run deletion = timed_beside_others(
      bench, file, type_id,
      command(bench, "trash_objects_and_delete_object_type", R"({"id":")" + type_id + R"(","deletedBy":"p"})"));
  const auto undo_command =
      command(bench, "undo_delete_object_type", R"({"id":")" + type_id + R"(","changedBy":"p"})");
  const Run undo = timed_beside_others(bench, file, type_id, undo_command);
  const Run conversion = timed_beside_others(
      bench, file, type_id,
      command(bench, "convert_and_delete_object_type",
              R"({"id":")" + type_id + R"(","targetTypeId":"page","changedBy":"p"})"));
  const Run conversion_undo = timed_beside_others(bench, file, type_id, undo_command);

  // The same conversion in one transaction, then its undo, from the record
  // the slot holds.
  const Run conversion_in_one =
      timed_beside_others(bench, file, type_id, [&] { return convert_in_one_body(bench, type_id); });
  double one_body = 0;
  const auto undone = app::with_workspace(*bench.session, [&](app::OpenWorkspace& open) -> bool {
    auto record = app::undo_slot(open).copy_for(type_id);
    if (!record) return false;
    const ChangeStamp stamp = ChangeStamp::now(std::string("p"));
    const auto start = Clock::now();
    auto scope = must(db::TransactionScope::begin(open.conn));
    {
      const db::PlainJoins one_body_joins(open.conn);
      must(undo_object_type_deletion(open.conn, app::type_deletion_trash(), *record, &stamp));
      // Its reports, as the undo's: each book placed at the top of the tree.
      for (const auto& each : std::get<DeletedTypeConverted>(record->objects).records)
        must(app::push_tree_placement(open, each.object_id));
    }
    must(scope.commit());
    one_body = ms_since(start);
    app::undo_slot(open).clear();
    return true;
  });
  if (!undone || !*undone) {
    std::fprintf(stderr, "rien à annuler\n");
    return 2;
  }

  for (const auto& [what, run] :
       {std::pair{"suppression en mode corbeille", deletion}, std::pair{"annulation", undo},
        std::pair{"conversion", conversion}, std::pair{"annulation de la conversion", conversion_undo},
        std::pair{"conversion en une transaction", conversion_in_one}}) {
    std::printf("%s : %.0f ms (%.2f × l'objectif de 2 s), autre commande : %.0f ms au plus (%.2f × 100 ms), "
                "%d réponse(s) pendant ; écriture : %.0f ms au plus (%.2f × 100 ms) ; "
                "journal : %.1f Mo au plus, %.1f Mo après\n",
                what, run.took, run.took / kGoalMs, run.longest, run.longest / kOtherGoalMs, run.answered,
                run.longest_write, run.longest_write / kOtherGoalMs, run.log_mb, run.log_mb_after);
  }
  std::printf("conversion en étapes : %.2f × celle en une transaction ; écriture pendant : %.0f ms au plus, "
              "%.2f × l'attente en une transaction (%.0f ms)\n",
              conversion.took / conversion_in_one.took, conversion.longest_write,
              conversion.longest_write / conversion_in_one.longest_write, conversion_in_one.longest_write);
  std::printf("annulation de la conversion en une transaction : %.0f ms ; en étapes : %.2f × celle-ci\n", one_body,
              conversion_undo.took / one_body);
  std::printf("charge à la fin %s\n", ombrel::testing::machine_load().c_str());
  const bool met = deletion.took <= kGoalMs && undo.took <= kGoalMs && deletion.longest <= kOtherGoalMs &&
                   undo.longest <= kOtherGoalMs && conversion.longest_write <= kOtherGoalMs;
  return met ? 0 : 1;
}
