// rebuild_wait_bench: how long the page's commands wait behind the index
// rebuilds that run after a workspace opens, on a workspace file of the
// benches at size (bench/at_size_data: 100,000 objects).
//
//   1. each command alone, nothing else running (its baseline);
//   2. each step of the search and reference rebuilds, timed under the
//      session lock as the rebuild takes it;
//   3. both rebuilds from empty indexes, each on its own task at once, as after an opening,
//      while the main thread calls the same commands every 20 ms: each
//      call's time beside its baseline, and the wait (the call's time less
//      the baseline's median).
//
// Prints each figure with the machine's load; exits 1 when a call waited
// more than 100 ms behind the rebuilds.
//
//   ./build/bench/at_size_data /tmp/w.db --events 0 --tasks 0 --milestone 0 --triage 0
//   ./build/bench/rebuild_wait_bench /tmp/w.db
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/search.hpp"
#include "app/testing/bench_app.hpp"
#include "core/content/references.hpp"
#include "core/content/search.hpp"
#include "core/testing/bench_support.hpp"
#include "core/workspace_db.hpp"

namespace {

using namespace ombrel;
using Clock = std::chrono::steady_clock;
using ombrel::testing::must;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
  std::vector<double> ms;
  void add(double value) { ms.push_back(value); }
  double at(double quantile) {
    if (ms.empty()) return 0;
    std::ranges::sort(ms);
    return ms[std::min(ms.size() - 1, static_cast<std::size_t>(quantile * static_cast<double>(ms.size())))];
  }
  double max() { return ms.empty() ? 0 : std::ranges::max(ms); }
  long over(double limit) const { return std::ranges::count_if(ms, [&](double value) { return value > limit; }); }
};

// The commands the page sends in its first seconds.
const std::pair<const char*, const char*> kCalls[] = {
    {"pm_get_state", "{}"},
    {"local_metadata_revision", "{}"},
    {"list_tree_entries", "{}"},
    {"quick_access_search", R"({"query":"note 123","filters":null})"},
};


}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage : rebuild_wait_bench <workspace.db>\n");
    return 2;
  }
  app::testing::BenchApp bench;
  bench.hold_workspace("w-bench", must(open_workspace_db(argv[1])), false);
  auto& session = *bench.session;
  const auto empty_indexes = [&] {
    auto& conn = session.open->conn;
    must(db::run(conn, "DELETE FROM search_index"));
    must(db::run(conn, "DELETE FROM object_references"));
  };
  std::printf("rebuild_wait_bench : charge au début %s\n", ombrel::testing::machine_load().c_str());

  // ---- 1. Each command alone.
  std::vector<Figures> alone(std::size(kCalls));
  for (int round = 0; round < 15; ++round)
    for (std::size_t i = 0; i < std::size(kCalls); ++i) {
      const auto start = Clock::now();
      if (!bench.call(kCalls[i].first, kCalls[i].second)) {
        std::fprintf(stderr, "%s refusée\n", kCalls[i].first);
        return 2;
      }
      alone[i].add(ms_since(start));
    }

  // ---- 2. Each step under the lock.
  empty_indexes();
  Figures search_steps;
  Figures reference_steps;
  {
    SearchIndexRebuild progress;
    for (bool last = false; !last;) {
      app::StateLock lock(session.mutex);
      const auto start = Clock::now();
      last = must(rebuild_search_index_step(session.open->conn, progress, false));
      search_steps.add(ms_since(start));
    }
    ReferenceReindex references;
    for (bool last = false; !last;) {
      app::StateLock lock(session.mutex);
      const auto start = Clock::now();
      last = must(reindex_references_step(session.open->conn, references));
      reference_steps.add(ms_since(start));
    }
  }

  const std::vector<double> search_order = search_steps.ms;  // in their order, before any sort

  // ---- 3. The rebuilds on a task, the commands beside them.
  empty_indexes();
  // Each on its own task, both at once, as the page sends them after an opening.
  std::atomic<int> running = 2;
  std::atomic<bool> done = false;
  double rebuild_ms = 0;
  const auto rebuilds_start = Clock::now();
  const auto on_task = [&](auto rebuild) {
    return std::thread([&, rebuild] {
      if (!rebuild(session)) std::fprintf(stderr, "reconstruction refusée\n");
      if (--running == 0) {
        rebuild_ms = ms_since(rebuilds_start);
        done = true;
      }
    });
  };
  std::thread search_task = on_task(&app::build_search_index_in_session);
  std::thread reference_task = on_task(&app::rebuild_reference_index_in_session);
  std::vector<Figures> beside(std::size(kCalls));
  std::vector<Figures> waits(std::size(kCalls));
  while (!done) {
    for (std::size_t i = 0; i < std::size(kCalls) && !done; ++i) {
      const auto start = Clock::now();
      bench.call(kCalls[i].first, kCalls[i].second);
      const double ms = ms_since(start);
      beside[i].add(ms);
      waits[i].add(ms - alone[i].at(0.5));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  search_task.join();
  reference_task.join();

  std::printf("  pas de l'index de recherche : %zu, médiane %.1f ms, p95 %.1f ms, max %.1f ms, %ld au-delà de 100 ms\n",
              search_steps.ms.size(), search_steps.at(0.5), search_steps.at(0.95), search_steps.max(),
              search_steps.over(100));
  std::printf("  pas de l'index des références : %zu, médiane %.1f ms, p95 %.1f ms, max %.1f ms\n",
              reference_steps.ms.size(), reference_steps.at(0.5), reference_steps.at(0.95), reference_steps.max());
  std::printf("  pas de plus de 100 ms (leur rang) :");
  for (std::size_t i = 0; i < search_order.size(); ++i)
    if (search_order[i] > 100) std::printf(" %zu (%.0f ms)", i, search_order[i]);
  std::printf("\n  reconstructions sur deux tâches à la fois : %.0f ms\n", rebuild_ms);
  double worst = 0;
  for (std::size_t i = 0; i < std::size(kCalls); ++i) {
    std::printf("  %s : seule médiane %.1f ms (max %.1f) ; pendant les reconstructions %zu appels, médiane %.1f ms, "
                "max %.1f ms, attente max %.1f ms\n",
                kCalls[i].first, alone[i].at(0.5), alone[i].max(), beside[i].ms.size(), beside[i].at(0.5),
                beside[i].max(), waits[i].max());
    worst = std::max(worst, waits[i].max());
  }
  std::printf("  attente la plus longue derrière les reconstructions : %.1f ms (objectif ≤ 100 ms) ; charge à la fin %s\n",
              worst, ombrel::testing::machine_load().c_str());
  return worst > 100 ? 1 : 0;
}
