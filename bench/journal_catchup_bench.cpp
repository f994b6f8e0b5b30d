// A new guest brought to the end of a workspace's journal (5,000 objects
// and 30,000 events unless told), through the tests' proxy that counts the
// bytes of the replies: the guest's rounds beside the workspace's snapshot
// and its whole journal sent once (the goal: at most 2×), and beside the
// pulls of a client that takes the whole snapshot with every page of the
// journal (as every client did before a page could come alone), in the same
// run.
//
//   ./build/bench/journal_catchup_bench [--objects N] [--events N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/remote/sync_round.hpp"
#include "app/testing/fault_proxy.hpp"
#include "core/db/db.hpp"
#include "core/journal/event_exchange.hpp"
#include "core/model/objects.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/sync/snapshot_build.hpp"
#include "core/testing/bench_support.hpp"
#include "core/testing/temp_dir.hpp"
#include "json/record.hpp"
#include "served_workspaces.hpp"

namespace {

using namespace ombrel;
using ombrel::testing::must;
namespace remote = ombrel::app::remote;
namespace bench = ombrel::testing;

long option(int argc, char** argv, const char* name, long fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return std::strtol(argv[i + 1], nullptr, 10);
  return fallback;
}

// `objects` pages with their baselines, then renames up to `events` events.
void fill(db::Connection& conn, long objects, long events) {
  auto tx = must(db::TransactionScope::begin(conn));
  const long extra = events > objects ? events - objects : 0;
  for (long i = 0; i < objects; ++i) {
    auto made = must(create_object_with_baseline(conn, NewObject{"page", "Page " + std::to_string(i), {}, {}}));
    const long renames = extra / objects + (i < extra % objects ? 1 : 0);
    for (long r = 0; r < renames; ++r) {
      const auto stamp = ChangeStamp::at(std::nullopt, 1'750'000'000'000 + r * 1000);
      ObjectUpdate update;
      update.name = "Page " + std::to_string(i) + " v" + std::to_string(r);
      must(update_object_fields(conn, made.id, update, &stamp));
    }
  }
  must(tx.commit());
  must(bump_metadata_revision(conn));
}

struct Sizes {
  std::size_t snapshot = 0;  // the whole snapshot, without events
  std::size_t journal = 0;   // every event, grouped per object as a pull sends them
  std::size_t events = 0;
};

Sizes sizes_of(db::Connection& conn) {
  Sizes out;
  std::string body;
  write_workspace_snapshot(body, must(build_workspace_snapshot(conn, std::nullopt, ThinningsCursor{}, 0)));
  out.snapshot = body.size();
  const auto revision = must(read_metadata_revision(conn));
  auto page = must(list_object_events_page(conn, revision, kJournalStart, 100'000'000));
  out.events = page.events.size();
  out.journal = json::to_text(group_events_by_object(std::move(page.events))).size();
  return out;
}

struct Catchup {
  std::uint64_t bytes = 0;
  double ms = 0;
  std::size_t pulls = 0;
  int rounds = 0;
  bool whole = false;
};

bool journal_whole(db::Connection& conn) { return !must(read_last_pulled_event_cursor(conn)).event_id; }

// The client that takes the whole snapshot with every page: each pull sends
// its cursors without asking for the journal alone, and applies the reply.
Catchup whole_snapshot_with_every_page(const std::string& url, db::Connection& guest,
                                       const ombrel::testing::FaultProxy& proxy) {
  Catchup c;
  const auto client = remote::HttpClient::build(remote::HttpLimits::total_only(std::chrono::seconds(120)));
  if (!client) std::exit(1);
  const auto before = proxy.bytes_answered();
  const auto pulled = proxy.seen("GET", "/snapshot");
  const auto begun = bench::BenchClock::now();
  do {
    remote::HttpRequest pull;
    pull.url = url;
    pull.query_pair("pv", "12").query_pair("uid", "p-owner");
    if (const auto since = must(read_last_pulled_revision(guest)); since >= 1)
      pull.query_pair("since", std::to_string(since));
    const auto cursor = must(read_last_pulled_event_cursor(guest));
    pull.query_pair("events_after_revision", std::to_string(cursor.revision));
    if (cursor.event_id) pull.query_pair("events_after_id", *cursor.event_id);
    pull.query_pair("thinnings_after", std::to_string(must(read_last_pulled_thinning_id(guest))));
    pull.header("Authorization", "Bearer " + kServedOwnerToken);
    auto reply = client->send(std::move(pull));
    if (!reply || reply->status != 200) {
      std::fprintf(stderr, "pull failed\n");
      std::exit(1);
    }
    auto snapshot = read_workspace_snapshot(reply->body);
    if (!snapshot) std::exit(1);
    must(remote::apply_pulled_snapshot(guest, *snapshot, 0));  // a server never put back here
  } while (!journal_whole(guest));
  c.ms = bench::ms_since(begun);
  c.bytes = proxy.bytes_answered() - before;
  c.pulls = proxy.seen("GET", "/snapshot") - pulled;
  c.whole = true;
  return c;
}

// This program's own rounds, until one says synced.
Catchup rounds(const remote::SyncRoundInput& in, db::Connection& guest, const ombrel::testing::FaultProxy& proxy) {
  Catchup c;
  remote::WorkspaceDb steps = [&guest](const remote::DbStep& step) { return step(guest); };
  const auto before = proxy.bytes_answered();
  const auto pulled = proxy.seen("GET", "/snapshot");
  const auto begun = bench::BenchClock::now();
  for (int i = 0; i < 200; ++i) {
    auto result = remote::run_metadata_sync_round(in, steps, [](remote::LogStream, const std::string&) {});
    ++c.rounds;
    if (!result) {
      std::fprintf(stderr, "round failed: %s\n", result.error().c_str());
      std::exit(1);
    }
    if (result->synced) break;
  }
  c.ms = bench::ms_since(begun);
  c.bytes = proxy.bytes_answered() - before;
  c.pulls = proxy.seen("GET", "/snapshot") - pulled;
  c.whole = journal_whole(guest);
  return c;
}

double mb(std::uint64_t bytes) { return static_cast<double>(bytes) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  const long objects = option(argc, argv, "--objects", 5'000);
  const long events = option(argc, argv, "--events", 30'000);
  ombrel::testing::TempDir dir;
  const std::string ws = "w" + std::to_string(objects);
  Sizes sizes;
  const ServedWorkspaces served(dir.path(), {static_cast<int>(objects)}, [&](db::Connection& conn, int) {
    fill(conn, objects, events);
    sizes = sizes_of(conn);
  });
  ombrel::testing::FaultProxy proxy(served.port());
  const std::string base = "http://127.0.0.1:" + std::to_string(proxy.port());

  auto before_guest = ombrel::testing::fresh_migrated_workspace(dir.path() / "guest-before.db");
  const Catchup before = whole_snapshot_with_every_page(base + "/workspace/" + ws + "/snapshot", before_guest, proxy);

  auto guest = ombrel::testing::fresh_migrated_workspace(dir.path() / "guest.db");
  remote::SyncRoundInput in;
  in.workspace_id = ws;
  in.server_url = base;
  in.auth_token = kServedOwnerToken;
  in.profile_id = "p-owner";
  const Catchup after = rounds(in, guest, proxy);

  const std::uint64_t once = sizes.snapshot + sizes.journal;
  std::printf("%ld objects, %zu events: snapshot %.2f MB, journal %.2f MB, both once %.2f MB\n", objects,
              sizes.events, mb(sizes.snapshot), mb(sizes.journal), mb(once));
  std::printf("%-32s %10s %6s %7s %10s %9s\n", "", "MB", "pulls", "rounds", "ms", "×(once)");
  std::printf("%-32s %10.2f %6zu %7s %10.0f %9.2f\n", "whole snapshot with every page", mb(before.bytes),
              before.pulls, "-", before.ms, static_cast<double>(before.bytes) / static_cast<double>(once));
  std::printf("%-32s %10.2f %6zu %7d %10.0f %9.2f%s\n", "these rounds", mb(after.bytes), after.pulls, after.rounds,
              after.ms, static_cast<double>(after.bytes) / static_cast<double>(once),
              after.whole ? "" : " (journal not whole)");
  std::printf("goal: at most 2× both once\n");
  return after.whole ? 0 : 1;
}
