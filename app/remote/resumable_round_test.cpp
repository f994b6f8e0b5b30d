/*
 * Checks that a sync round or an asset upload leaves its worker free while the server is silent,
 * and releases what it owns once the request ends. Each test gives the runtime one worker, so a
 * task that waited there for the reply would hold up whatever is spawned next. Destroying the fake
 * server is what ends the request, and promises and atomics carry what happened back to the test's
 * thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "app/remote/asset_upload.hpp"
#include "app/remote/sync_round.hpp"
#include "app/testing/fake_workspace_server.hpp"
#include "core/content/assets.hpp"
#include "core/query/assets.hpp"
#include "core/testing/migrated_workspace.hpp"
#include "runtime/task_runtime.hpp"

namespace ombrel::app::remote {
namespace {

using testing::FakeWorkspaceServer;
using testing::ScriptedReply;

// Captures the runtime's link rather than the runtime, so a reply that arrives after the runtime
// is gone still has something to post to.
Resume on_workers(TaskRuntime& runtime) {
  return [link = runtime.link()](Continuation step) { link.post(std::move(step)); };
}

// Tells when the last copy of what owns it is gone.
struct Released {
  // Shared with each guard, so the promise outlives whichever of the two goes first.
  std::shared_ptr<std::promise<void>> promise = std::make_shared<std::promise<void>>();
  struct Guard {
    explicit Guard(std::shared_ptr<std::promise<void>> p) : promise(std::move(p)) {}
    // Owners share one Guard through a shared_ptr; a copied Guard would call set_value a second
    // time, which throws out of a destructor and ends the program.
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { promise->set_value(); }
    std::shared_ptr<std::promise<void>> promise;
  };
};

class ResumableRound : public testing::MigratedWorkspace {
 protected:
  void SetUp() override {
    MigratedWorkspace::SetUp();
    static int counter = 0;
    ws_ = "ws-resumable-" + std::to_string(++counter);
    // Protocol levels are kept for the whole process by workspace. With none known the push gate
    // is shut, so the round's first request is the pull.
    forget_server_protocol(ws_);
  }

  SyncRoundInput input(const FakeWorkspaceServer& server) {
    SyncRoundInput in;
    in.workspace_id = ws_;
    in.server_url = "ws://127.0.0.1:" + std::to_string(server.port());
    in.profile_id = "p-1";
    // Far longer than the test: only the server's going ends the request.
    in.limits = HttpLimits::total_only(std::chrono::seconds(120));
    return in;
  }
  WorkspaceDb db() {
    return [this](const DbStep& step) { return step(conn()); };
  }
  // Until the server has `n` requests; a round that `ended` before sending
  // them, or that never sends them, fails the test instead of hanging it.
  template <class Ended>
  static void wait_for_requests(const FakeWorkspaceServer& server, std::size_t n, Ended&& ended) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (server.requests().size() < n) {
      if (ended() || std::chrono::steady_clock::now() > until) {
        ADD_FAILURE() << "la demande n'est pas arrivée au serveur";
        return;
      }
      std::this_thread::yield();
    }
  }

  std::string ws_;
};

TEST_F(ResumableRound, AStalledRequestHoldsNoWorker) {
  TaskRuntime runtime{1};
  // Optional so that reset() can take the server down in the middle of the test.
  std::optional<FakeWorkspaceServer> server(std::in_place);
  server->script(ScriptedReply::in_mode(ScriptedReply::Mode::Silent));
  std::atomic<bool> round_done{false};
  std::promise<RoundResult> result;
  runtime.spawn([&] {
    start_metadata_sync_round(input(*server), db(), [](LogStream, const std::string&) {}, on_workers(runtime),
                              [&](RoundResult r) {
                                round_done = true;
                                result.set_value(std::move(r));
                              });
  });
  wait_for_requests(*server, 1, [&] { return round_done.load(); });
  // The one worker is free while the server holds the pull.
  std::promise<bool> other;
  runtime.spawn([&] { other.set_value(round_done.load()); });
  EXPECT_FALSE(other.get_future().get()) << "the other task ran only once the round had ended";

  server.reset();  // the pull ends without a reply
  auto outcome = result.get_future().get();
  // A server that cannot be reached is a result with `synced` false, not an error, so the round
  // still has a value here.
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_FALSE(outcome->synced);
}

TEST_F(ResumableRound, ARoundCutByShutdownReleasesItsAnswerUncalled) {
  std::optional<FakeWorkspaceServer> server(std::in_place);
  server->script(ScriptedReply::in_mode(ScriptedReply::Mode::Silent));
  Released released;
  std::atomic<int> calls{0};
  {
    TaskRuntime runtime{1};
    // The answer passed below holds the guard too. Once this closure has run and gone, the round's
    // own copy is the last one, and the promise then tells that the round was destroyed.
    runtime.spawn([&, guard = std::make_shared<Released::Guard>(released.promise)] {
      start_metadata_sync_round(input(*server), db(), [](LogStream, const std::string&) {}, on_workers(runtime),
                                [&calls, guard](RoundResult) { ++calls; });
    });
    wait_for_requests(*server, 1, [&] { return calls.load() > 0; });
  }
  // The reply comes after the runtime is gone: its step is dropped, and the
  // round with it.
  server.reset();
  // Waits for the last copy of the answer to go, after which nothing can raise `calls` any more.
  released.promise->get_future().get();
  EXPECT_EQ(calls.load(), 0);
}

TEST_F(ResumableRound, AStalledUploadHoldsNoWorkerAndKeepsItsMarker) {
  std::vector<std::uint8_t> bytes{1, 2, 3};
  auto id = insert_asset_row(conn(), "image/png", bytes);
  ASSERT_TRUE(id);
  ASSERT_TRUE(queue_asset_upload(conn(), *id));
  TaskRuntime runtime{1};
  std::optional<FakeWorkspaceServer> server(std::in_place);
  server->script(ScriptedReply::in_mode(ScriptedReply::Mode::Silent));
  auto marker = begin_asset_upload(ws_);
  ASSERT_TRUE(marker);
  Released released;
  // The shared_ptr lets the marker be moved out below although the closure is not mutable: only
  // the pointer is const, not what it points to.
  runtime.spawn([&, held = std::make_shared<AssetUploadMarker>(std::move(*marker)),
                 guard = std::make_shared<Released::Guard>(released.promise)] {
    AssetUploadInput upload;
    upload.base = server->base_url() + "/";
    upload.workspace_id = ws_;
    // The upload is given no completion call, so the guard rides in its database function and goes
    // when the task drops that.
    WorkspaceDb steps = [this, guard](const DbStep& step) { return step(conn()); };
    start_asset_upload(std::move(*held), upload, std::move(steps), [](LogStream, const std::string&) {},
                       on_workers(runtime));
  });
  wait_for_requests(*server, 1, [] { return false; });
  std::promise<bool> other;
  // True when a second marker is refused. That the task runs at all shows the worker is free.
  runtime.spawn([&] { other.set_value(!begin_asset_upload(ws_).has_value()); });
  EXPECT_TRUE(other.get_future().get()) << "the worker is free and the upload still holds its marker";

  server.reset();
  released.promise->get_future().get();
  EXPECT_TRUE(begin_asset_upload(ws_).has_value()) << "the ended task freed the marker";
}

}  // namespace
}  // namespace ombrel::app::remote
