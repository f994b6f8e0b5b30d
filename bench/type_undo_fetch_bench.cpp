// type_undo_fetch_bench: the undo of a Type deleted with its N objects to
// the trash (2,000 and 10,000 by default) on a member's copy that holds the
// trash rows light, the workspace server on 127.0.0.1 holding them whole:
// the rows fetched as the command fetches them, 200 to a request through
// the many-row route, beside the same undo whose fetch asks the one-row
// route once per row, one request after the other.
//
// Prints, for each size, the requests each sent, its duration (the fetch,
// the stores and the undo) and the ratios one row a request / batched, with
// the machine's load; exits 1 when an undo fails or leaves a row.
//
//   ./build/bench/type_undo_fetch_bench [objects...]
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/type_deletion.hpp"
#include "app/remote/asset_fetch.hpp"
#include "app/remote/resume.hpp"
#include "app/testing/bench_app.hpp"
#include "served_workspaces.hpp"
#include "core/db/columns.hpp"
#include "core/db/rows.hpp"
#include "core/history/trash.hpp"
#include "core/model/object_types.hpp"
#include "core/model/objects.hpp"
#include "core/model/property_values.hpp"
#include "core/model/tree.hpp"
#include "core/records/trash_snapshot.hpp"
#include "core/testing/bench_support.hpp"

namespace {

using namespace ombrel;
using ombrel::testing::must;
using Clock = ombrel::testing::BenchClock;

struct Served {
  std::filesystem::path dir;
  std::string url;
};

// `count` books of a new Type, each placed in the tree with a value.
std::string fill(db::Connection& conn, int count) {
  const std::string type_id = must(insert_object_type(conn, "Livre")).id;
  auto scope = must(db::TransactionScope::begin(conn));
  for (int i = 0; i < count; ++i) {
    const std::string id = "livre-" + std::to_string(i);
    must(insert_object_row(conn, id, NewObject{type_id, "Livre " + std::to_string(i), std::nullopt, std::nullopt}));
    must(place_tree_entry(conn, id, "object", std::nullopt, i));
  }
  must(scope.commit());
  return type_id;
}

struct Run {
  double ms = 0;
  std::size_t requests = 0;
  bool ok = false;
};

using Ask = std::function<void(const std::string& workspace, const std::vector<std::string>& ids,
                               const app::remote::Resume& resume, app::HostTrashRowsFetched fetched,
                               std::size_t& requests)>;

// The rows `ids[next…]` asked one request each, gathered, then handed on.
void ask_one_by_one(std::string url, std::string workspace, std::shared_ptr<const std::vector<std::string>> ids,
                    std::size_t next, std::shared_ptr<std::vector<TrashEntry>> got, app::remote::Resume resume,
                    app::HostTrashRowsFetched fetched, std::size_t& requests) {
  if (next == ids->size()) return fetched(std::move(*got));
  ++requests;
  app::remote::start_fetch_host_trash_entry(
      url, kServedOwnerToken, workspace, (*ids)[next], resume,
      [=, &requests](std::expected<TrashEntry, std::string> entry) mutable {
        if (!entry) return fetched(std::unexpected(std::move(entry.error())));
        got->push_back(std::move(*entry));
        ask_one_by_one(std::move(url), std::move(workspace), std::move(ids), next + 1, std::move(got),
                       std::move(resume), std::move(fetched), requests);
      });
}

// A member's copy of `workspace` whose Type of `count` books was deleted to
// the trash, the server holding the rows whole and the copy light; then the
// undo, timed, its rows fetched through `ask`.
Run undo_on_a_light_copy(const Served& served, const std::string& workspace, int count, const Ask& ask) {
  app::testing::BenchApp bench;
  auto conn = ombrel::testing::fresh_migrated_workspace(bench.dir.path() / "w.db");
  const std::string type_id = fill(conn, count);
  bench.hold_workspace(workspace, std::move(conn), true);
  if (!bench.call("trash_objects_and_delete_object_type", R"({"id":")" + type_id + R"(","deletedBy":"p"})"))
    return {};
  {
    auto host = must(db::Connection::open(served.dir / (workspace + ".db")));
    auto& copy = bench.session->open->conn;
    auto rows = must(db::list_records<TrashEntry>(
        copy, "SELECT id, original_entry_id, snapshot, deleted_at, deleted_by FROM trash", {}));
    auto on_host = must(db::TransactionScope::begin(host));
    auto on_copy = must(db::TransactionScope::begin(copy));
    for (const auto& row : rows) {
      must(trash_insert_row(host, row));
      must(db::run(copy, "UPDATE trash SET snapshot = ?1 WHERE id = ?2",
                   {write_trash_snapshot(light_trash_snapshot(row.original_entry_id, "nom", "object")), row.id}));
    }
    must(on_host.commit());
    must(on_copy.commit());
  }
  Run run;
  std::optional<app::TextResult<void>> outcome;
  const auto start = Clock::now();
  app::remote::run_here([&](const app::remote::Resume& resume, std::function<void()> finished) {
    app::start_undo_delete_object_type(
        bench.session, type_id, ChangeStamp::now(std::string("p")),
        [&](const std::string& id, const std::vector<std::string>& ids, app::HostTrashRowsFetched fetched) {
          ask(id, ids, resume, std::move(fetched), run.requests);
        },
        [&, finished](app::TextResult<void> done) {
          outcome = std::move(done);
          finished();
        });
  });
  run.ms = ombrel::testing::ms_since(start);
  if (!outcome || !*outcome) {
    std::fprintf(stderr, "annulation échouée : %s\n", outcome ? outcome->error().c_str() : "sans réponse");
    return run;
  }
  const auto left = must(db::read_one_row(bench.session->open->conn, "SELECT COUNT(*) FROM trash", {},
                                          db::column_integer));
  run.ok = left == 0;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {2'000, 10'000};
  ombrel::testing::TempDir dir;
  const ServedWorkspaces server(dir.path(), sizes);
  const Served served{dir.path(), "ws://127.0.0.1:" + std::to_string(server.port())};

  const Ask batched = [&](const std::string& workspace, const std::vector<std::string>& ids,
                          const app::remote::Resume& resume, app::HostTrashRowsFetched fetched,
                          std::size_t& requests) {
    ++requests;
    app::remote::start_fetch_host_trash_entries(served.url, kServedOwnerToken, workspace, ids, resume, std::move(fetched));
  };
  const Ask one_by_one = [&](const std::string& workspace, const std::vector<std::string>& ids,
                             const app::remote::Resume& resume, app::HostTrashRowsFetched fetched,
                             std::size_t& requests) {
    ask_one_by_one(served.url, workspace, std::make_shared<const std::vector<std::string>>(ids), 0,
                   std::make_shared<std::vector<TrashEntry>>(), resume, std::move(fetched), requests);
  };

  std::printf("type_undo_fetch_bench : charge au début %s\n", ombrel::testing::machine_load().c_str());
  bool ok = true;
  for (int count : sizes) {
    // Both copies of the served "w<count>", each with its own rows.
    std::string workspace = "w";
    workspace += std::to_string(count);
    const Run ours = undo_on_a_light_copy(served, workspace, count, batched);
    const Run before = undo_on_a_light_copy(served, workspace, count, one_by_one);
    ok = ok && ours.ok && before.ok;
    std::printf("%6d objets : par lots %zu requêtes, %.0f ms ; une par ligne %zu requêtes, %.0f ms ; "
                "rapports une par ligne / par lots : requêtes %.1f, durée %.2f\n",
                count, ours.requests, ours.ms, before.requests, before.ms,
                static_cast<double>(before.requests) / static_cast<double>(std::max<std::size_t>(1, ours.requests)),
                before.ms / std::max(1.0, ours.ms));
  }
  std::printf("charge à la fin %s\n", ombrel::testing::machine_load().c_str());
  return ok ? 0 : 1;
}
