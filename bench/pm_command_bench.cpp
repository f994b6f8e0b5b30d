// The project-management state through the dispatcher against the nine
// listings called directly, on a workspace of 5,000 tasks, 200 workstreams,
// 50 milestones and 500 test cases: the difference is the decoding of the
// call and the writing of the answer. The listings are measured twice:
// released one by one, and held together until the end as the command
// holds them; most of the gap between those two is glibc handing the
// megabytes of the state back to the system after each call (run with
// GLIBC_TUNABLES=glibc.malloc.trim_threshold=536870912:glibc.malloc.mmap_threshold=268435456
// to see it vanish).
//
//   ./build/bench/pm_command_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <string>

#include "app/commands/pm.hpp"
#include "app/commands/table.hpp"
#include "app/dispatch/bridge.hpp"
#include "app/testing/bench_app.hpp"
#include "core/pm/milestones.hpp"
#include "core/query/pm.hpp"
#include "core/testing/bench_support.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"

namespace {

using namespace ombrel;
using namespace ombrel::app;

using ombrel::testing::must;

constexpr std::size_t kTasks = 5'000;
constexpr std::size_t kWorkstreams = 200;
constexpr std::size_t kMilestones = 50;
constexpr std::size_t kTestCases = 500;
constexpr const char* kStatuses[] = {"todo", "in_progress", "in_validation", "done"};

struct World : app::testing::BenchApp {

  World() {
    auto conn = must(open_workspace_db(dir.path() / "w.db"));
    must(migrate_workspace_db(conn));
    auto tx = must(db::TransactionScope::begin(conn));
    for (std::size_t i = 0; i < kWorkstreams; ++i) {
      must(upsert_workstream_row(
          conn,
          PmWorkstream{"ws-" + std::to_string(i), "Chantier " + std::to_string(i), "Une description",
                       std::nullopt, 1'700'000'000, "alice", static_cast<std::int64_t>(i), "Catégorie"}));
    }
    for (std::size_t i = 0; i < kMilestones; ++i) {
      must(upsert_milestone_row(conn, PmMilestone{"ms-" + std::to_string(i),
                                                  "Jalon " + std::to_string(i),
                                                  "2027-01-01",
                                                  {},
                                                  {},
                                                  {},
                                                  {},
                                                  1'700'000'000}));
    }
    for (std::size_t i = 0; i < kTasks; ++i) {
      PmTask t;
      t.id = "task-" + std::to_string(i);
      t.title = "Tâche numéro " + std::to_string(i);
      t.status = kStatuses[i % 4];
      t.workstream_id = "ws-" + std::to_string(i % kWorkstreams);
      t.milestone_id = "ms-" + std::to_string(i % kMilestones);
      t.disciplines = R"(["dev"])";
      t.deadline = "2026-12-31";
      t.assignee = "bob";
      t.checklist = R"([{"id":"c1","text":"Relire","done":false}])";
      t.author = "alice";
      t.position = static_cast<std::int64_t>(i);
      t.created_at = 1'700'000'000 + static_cast<std::int64_t>(i);
      t.number = static_cast<std::int64_t>(i + 1);
      must(upsert_task_rows(conn, t));
    }
    for (std::size_t i = 0; i < kTestCases; ++i) {
      PmTestCase tc;
      tc.id = "tc-" + std::to_string(i);
      tc.workstream_id = "ws-" + std::to_string(i % kWorkstreams);
      tc.title = "Cas " + std::to_string(i);
      tc.expected = "La page s'ouvre";
      tc.last_result = "passed";
      tc.last_run_at = 1'700'000'000;
      tc.position = static_cast<std::int64_t>(i);
      tc.number = static_cast<std::int64_t>(kTasks + i + 1);
      must(upsert_test_case_row(conn, tc));
    }
    must(tx.commit());
    hold_workspace("w-bench", std::move(conn), true);
  }
};

World& world() {
  static World w;
  return w;
}

void BM_PmGetState_Command(benchmark::State& state) {
  auto& w = world();
  for (auto _ : state) {
    if (!w.call("pm_get_state", "{}")) {
      state.SkipWithError("refused");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

// The nine listings alone, in the answer's order, without writing them.
void BM_PmGetState_Listings(benchmark::State& state) {
  auto& w = world();
  auto& conn = w.session->open->conn;
  for (auto _ : state) {
    benchmark::DoNotOptimize(must(list_workstreams(conn)));
    auto tasks = must(list_pm_tasks(conn));
    if (tasks.size() != kTasks) {
      state.SkipWithError("wrong task count");
      break;
    }
    benchmark::DoNotOptimize(tasks);
    benchmark::DoNotOptimize(must(list_task_statuses(conn)));
    benchmark::DoNotOptimize(must(list_milestones(conn)));
    benchmark::DoNotOptimize(must(list_task_types(conn)));
    benchmark::DoNotOptimize(must(list_disciplines(conn)));
    benchmark::DoNotOptimize(must(list_test_cases(conn)));
    benchmark::DoNotOptimize(must(list_workstream_links(conn)));
    benchmark::DoNotOptimize(must(list_test_case_bugs(conn)));
  }
  state.SetItemsProcessed(state.iterations());
}

// The nine listings held together, as the body holds them until it writes
// the answer: the baseline of the command (the listings released one by one
// above are cheaper on the allocator).
void BM_PmGetState_ListingsHeld(benchmark::State& state) {
  auto& w = world();
  for (auto _ : state) benchmark::DoNotOptimize(must(read_pm_state(w.session->open->conn)));
  state.SetItemsProcessed(state.iterations());
}

// The writing alone, of a state read once.
void BM_PmGetState_WriteOnly(benchmark::State& state) {
  auto& w = world();
  const auto read = must(read_pm_state(w.session->open->conn));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = json::to_text(read);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PmGetState_Command)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PmGetState_Listings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PmGetState_ListingsHeld)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PmGetState_WriteOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
