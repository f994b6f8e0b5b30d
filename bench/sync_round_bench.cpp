// One metadata sync round against the workspace server on 127.0.0.1 with N
// queued operations (push, the server's application, pull of the whole
// snapshot, its application here), beside `apply_ops` of the same
// operations on a local database in the same run; and a round that finds
// nothing new (204, the workspace's connection already open).
//
// "queue read" is the client's share of the push: its queue read into the
// body sent.
//
//   ./build/bench/sync_round_bench [unchanged rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/remote/sync_round.hpp"
#include "core/model/tags.hpp"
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

std::vector<Tag> tags(int count) {
  std::vector<Tag> out;
  for (int i = 0; i < count; ++i) out.push_back(Tag{"tag-" + std::to_string(i), "étiquette " + std::to_string(i), "#ff0000"});
  return out;
}

struct RoundFigures {
  double push_ms = 0;   // from the round's start to the push's answer
  double round_ms = 0;  // the whole round
  std::uint64_t applied = 0;
};

// A push of 1,000 operations moves by a millisecond from one repetition to
// the next on a quiet machine: five left the ratio of medians to chance.
constexpr int kRepetitions = 15;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

RoundFigures timed_round(const remote::SyncRoundInput& in, db::Connection& conn) {
  remote::WorkspaceDb steps = [&conn](const remote::DbStep& step) { return step(conn); };
  RoundFigures figures;
  const auto begun = BenchClock::now();
  auto result = remote::run_metadata_sync_round(in, steps, [&](remote::LogStream, const std::string& line) {
    if (line.find("ops acceptées") != std::string::npos) figures.push_ms = ms_since(begun);
  });
  figures.round_ms = ms_since(begun);
  if (!result || !result->synced) {
    std::fprintf(stderr, "round failed: %s\n", result ? "not synced" : result.error().c_str());
    std::exit(1);
  }
  figures.applied = result->applied_entity_count;
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const int unchanged_rounds = argc > 1 ? std::atoi(argv[1]) : 50;
  ombrel::testing::TempDir dir;
  const std::vector<int> sizes{1'000, 10'000};
  const ServedWorkspaces served(dir.path(), sizes);
  const auto port = served.port();

  std::printf("%-8s %12s %12s %8s %12s %8s %12s\n", "ops", "apply_ops ms", "push ms", "push/x", "round ms", "round/x",
              "queue read");
  for (int n : sizes) {
    const std::string ws = "w" + std::to_string(n);
    const auto rows = tags(n);
    std::vector<MetadataOp> ops;
    for (const auto& tag : rows) ops.push_back(MetadataOp{MetadataOp::UpsertTag{tag}});

    // Each figure is the median of a few repetitions: the machine is shared.
    std::vector<double> alone_runs, push_runs, round_runs, batch_runs;
    std::optional<db::Connection> client;
    remote::SyncRoundInput in;
    in.workspace_id = ws;
    in.server_url = "ws://127.0.0.1:" + std::to_string(port);
    in.auth_token = kServedOwnerToken;
    in.profile_id = "p-owner";
    in.limits = remote::HttpLimits::total_only(std::chrono::seconds(120));
    for (int rep = 0; rep < kRepetitions; ++rep) {
      const std::string tag = std::to_string(n) + "-" + std::to_string(rep);
      // The same operations applied alone, in one transaction.
      auto alone = ombrel::testing::fresh_migrated_workspace(dir.path() / ("alone" + tag + ".db"));
      const auto alone_begun = BenchClock::now();
      {
        auto tx = must(db::Transaction::begin(alone, db::TransactionMode::Immediate));
        must(apply_ops(alone, ops));
        must(tx.commit());
      }
      alone_runs.push_back(ms_since(alone_begun));

      client.emplace(ombrel::testing::fresh_migrated_workspace(dir.path() / ("client" + tag + ".db")));
      // The first round of a run learns the server's level and never pushes.
      remote::forget_server_protocol(ws);
      timed_round(in, *client);
      {
        auto tx = must(db::Transaction::begin(*client));
        for (std::size_t i = 0; i < ops.size(); ++i) {
          must(upsert_tag_row(*client, rows[i]));
          must(enqueue_metadata_op(*client, ops[i]));
        }
        must(tx.commit());
      }
      // The client's own share of the push: reading the queue into the body sent.
      const auto batch_begun = BenchClock::now();
      if (must(build_push_body(*client)).op_count != ops.size()) return 1;
      batch_runs.push_back(ms_since(batch_begun));
      const auto round = timed_round(in, *client);
      if (round.push_ms == 0 || must(load_queued_ops(*client)).ops.size() != 0) {
        std::fprintf(stderr, "the push did not go through\n");
        return 1;
      }
      push_runs.push_back(round.push_ms);
      round_runs.push_back(round.round_ms);
    }
    const double alone_ms = median(alone_runs), push_ms = median(push_runs), round_ms = median(round_runs);
    std::printf("%-8d %12.2f %12.2f %8.2f %12.2f %8.2f %12.2f\n", n, alone_ms, push_ms, push_ms / alone_ms, round_ms,
                round_ms / alone_ms, median(batch_runs));
    std::fflush(stdout);

    std::vector<double> unchanged;
    for (int r = 0; r < unchanged_rounds; ++r) {
      const auto again = timed_round(in, *client);
      if (again.applied != 0) {
        std::fprintf(stderr, "an unchanged round applied %llu entities\n",
                     static_cast<unsigned long long>(again.applied));
        return 1;
      }
      unchanged.push_back(again.round_ms);
    }
    std::sort(unchanged.begin(), unchanged.end());
    std::printf("  unchanged round (204): median %.3f ms, worst %.3f ms over %d\n", unchanged[unchanged.size() / 2],
                unchanged.back(), unchanged_rounds);
  }
  return 0;
}
