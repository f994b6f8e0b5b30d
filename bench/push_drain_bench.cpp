// A queue of 16,000 operations (8,000 pages made offline: each its object
// and its place in the tree, more than 3 MB, over the server's body limit)
// drained by one sync round against the workspace server on 127.0.0.1, in
// bodies under that limit, each acknowledged before the next; beside
// `apply_ops` of the same operations on a local database in the same run.
//
// "drain" runs from the round's start to the last body's answer; "bodies" is
// how many pushes it took.
//
//   ./build/bench/push_drain_bench [repetitions]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/remote/sync_round.hpp"
#include "core/sync/apply_ops.hpp"
#include "core/sync/queue.hpp"
#include "core/testing/bench_support.hpp"
#include "core/testing/temp_dir.hpp"
#include "served_workspaces.hpp"

namespace {

using namespace ombrel;
using ombrel::testing::BenchClock;
using ombrel::testing::ms_since;
using ombrel::testing::must;
namespace remote = ombrel::app::remote;

// Two operations a page, hence the 16,000 of the queue.
constexpr int kPages = 8'000;

// Each object comes just before its own placement, so a body cut anywhere in the sequence never
// places a page that has not been sent.
std::vector<MetadataOp> offline_pages() {
  std::vector<MetadataOp> ops;
  for (int i = 0; i < kPages; ++i) {
    const std::string id = "page-" + std::to_string(i);
    ops.push_back(MetadataOp{MetadataOp::UpsertObject{Object{id, "page", "Page faite hors ligne n° " + std::to_string(i),
                                                             std::nullopt, false, std::nullopt, 1'700'000'000'000,
                                                             1'700'000'000'000, "p-owner", "p-owner"}}});
    ops.push_back(MetadataOp{MetadataOp::SetTreePlacement{TreeEntry{id, "object", std::nullopt, i}}});
  }
  return ops;
}

// Takes a copy, so the caller's runs keep their order. The vector must hold at least one value;
// for an even count the upper of the two middle values is returned, index 2 of 4.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::atoi(argv[1]) : 7;
  ombrel::testing::TempDir dir;
  // Also names the served workspace, "w16000", so the id used by the round follows from this
  // number.
  const int size = 2 * kPages;
  const ServedWorkspaces served(dir.path(), {size});
  const std::string ws = "w" + std::to_string(size);
  const auto ops = offline_pages();

  remote::SyncRoundInput in;
  in.workspace_id = ws;
  in.server_url = "ws://127.0.0.1:" + std::to_string(served.port());
  in.auth_token = kServedOwnerToken;
  in.profile_id = "p-owner";

  std::vector<double> alone_runs, drain_runs, round_runs;
  std::size_t bodies = 0, bytes = 0;
  for (int rep = 0; rep < repetitions; ++rep) {
    const std::string tag = std::to_string(rep);
    auto alone = ombrel::testing::fresh_migrated_workspace(dir.path() / ("alone" + tag + ".db"));
    const auto alone_begun = BenchClock::now();
    {
      // The transaction is opened here, so the time covers the operations and their single commit.
      auto tx = must(db::Transaction::begin(alone, db::TransactionMode::Immediate));
      must(apply_ops(alone, ops));
      must(tx.commit());
    }
    alone_runs.push_back(ms_since(alone_begun));

    auto client = ombrel::testing::fresh_migrated_workspace(dir.path() / ("client" + tag + ".db"));
    // Holds `client` by reference and runs each step on it directly, so the connection must
    // outlive both rounds.
    remote::WorkspaceDb steps = [&client](const remote::DbStep& step) { return step(client); };
    const remote::LogSink quiet = [](remote::LogStream, const std::string&) {};
    remote::forget_server_protocol(ws);
    // Runs while the queue is still empty, so the measured round below starts with the protocol
    // known. The server is created once for all repetitions: from the second one on, it receives
    // ids it has already been sent.
    if (!remote::run_metadata_sync_round(in, steps, quiet)) return 1;  // learns the level
    {
      auto tx = must(db::Transaction::begin(client));
      for (const auto& op : ops) must(enqueue_metadata_op(client, op));
      must(tx.commit());
    }
    // Summed before the round, since a drained queue has no payload left to measure.
    bytes = static_cast<std::size_t>(must(db::read_one_row(client, "SELECT SUM(LENGTH(payload)) FROM sync_queue", {},
                                                           db::column_integer)));
    std::size_t pushes = 0;
    double drained = 0;
    const auto begun = BenchClock::now();
    auto result = remote::run_metadata_sync_round(in, steps, [&](remote::LogStream, const std::string& line) {
      // Bodies are counted from the log: a line with this wording stands for one acknowledged
      // push. If the message changes, the count and the drain time both stay at 0. `drained` is
      // overwritten at each match, so it ends as the time of the last answer.
      if (line.find("ops acceptées") == std::string::npos) return;
      ++pushes;
      drained = ms_since(begun);
    });
    // Includes whatever the round does after the last body, so it is never shorter than the drain.
    round_runs.push_back(ms_since(begun));
    // A round can succeed and still leave rows, so the queue itself is checked before the times
    // are kept.
    if (!result || !result->synced || must(count_queued_rows(client)) != 0) {
      std::fprintf(stderr, "the queue was not drained: %s\n", result ? "rows left" : result.error().c_str());
      return 1;
    }
    drain_runs.push_back(drained);
    bodies = pushes;
  }
  // Each median is taken on its own, so the three may come from different repetitions; `bodies`
  // and `bytes` are those of the last one.
  const double alone_ms = median(alone_runs), drain_ms = median(drain_runs), round_ms = median(round_runs);
  std::printf("%-8s %10s %8s %12s %12s %8s %12s %8s\n", "ops", "bytes", "bodies", "apply_ops ms", "drain ms",
              "drain/x", "round ms", "round/x");
  // The ratios are relative to the local run: 200 ms alone and 500 ms drained print 2.50.
  std::printf("%-8d %10zu %8zu %12.2f %12.2f %8.2f %12.2f %8.2f\n", size, bytes, bodies, alone_ms, drain_ms,
              drain_ms / alone_ms, round_ms, round_ms / alone_ms);
  return 0;
}
