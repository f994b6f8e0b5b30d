// Commands waiting on a server that does not answer hold no worker of the
// runtime: more of them are in flight than there are workers, and each is
// still answered once when the server goes.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "app/commands/remote_sharing.hpp"
#include "app/shell/setup.hpp"
#include "app/testing/app_fixture.hpp"
#include "app/testing/fake_workspace_server.hpp"
#include "app/testing/model_session.hpp"
#include "app/testing/remote_workspace_row.hpp"
#include "core/history/trash.hpp"

namespace ombrel::app {
namespace {

using ombrel::testing::FakeWorkspaceServer;
using ombrel::testing::ScriptedReply;

struct Pending {
  // The callback and this struct share the promise and the counter through pointers, so an answer
  // arriving after the Pending was moved into a vector still reaches the same objects.
  std::shared_ptr<std::promise<platform::IpcResponse>> answer = std::make_shared<std::promise<platform::IpcResponse>>();
  std::shared_ptr<std::atomic<int>> answers = std::make_shared<std::atomic<int>>(0);
  // Initialised after `answer`, whose promise it reads: members are built in declaration order, so
  // this one has to stay below. A promise gives out its future once.
  std::future<platform::IpcResponse> future = answer->get_future();
};

// Sends a command without waiting for its answer. The caller looks at `answers` while the command
// is in flight, then blocks on `future`.
Pending call_later(testing::AppFixture& fx, std::string command, std::string body) {
  Pending pending;
  platform::IpcRequest request{std::move(command), "application/json", std::move(body), {}};
  dispatch_ipc_request(*fx.dispatcher, testing::AppFixture::page_may_call_for_tests, &fx.window, std::move(request),
                       [answer = pending.answer, answers = pending.answers](platform::IpcResponse response) {
                         // fetch_add returns the count before the addition, so the first answer
                         // sees 0 and fills the promise. A second one sees 1 and is just counted;
                         // set_value on a filled promise would throw and hide the double answer
                         // from the final checks.
                         if (answers->fetch_add(1) == 0) answer->set_value(std::move(response));
                       });
  return pending;
}

TEST(StalledRequests, MoreCallsThanWorkersWaitOnTheServerAtOnce) {
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  testing::AppFixture fx;  // two workers
  ASSERT_TRUE(setup_app(fx.app, SetupPlatform{}));
  // Held in an optional so that reset() can destroy the server in the middle of the test, while
  // the calls still wait on it.
  std::optional<FakeWorkspaceServer> server(std::in_place);
  // One silent reply for each of the four calls sent below.
  for (int i = 0; i < 4; ++i) server->script(ScriptedReply::in_mode(ScriptedReply::Mode::Silent));
  const std::string url = "ws://127.0.0.1:" + std::to_string(server->port());
  auto added = fx.call("app_add_workspace",
                       R"({"id":"w-s","name":"N","serverUrl":")" + url + R"(","authToken":"tok-s"})");
  ASSERT_EQ(added.status, 200) << added.body;

  std::vector<Pending> calls;
  calls.push_back(call_later(fx, "list_workspace_invitations", R"({"workspaceId":"w-s"})"));
  calls.push_back(call_later(fx, "list_workspace_accesses", R"({"workspaceId":"w-s"})"));
  calls.push_back(call_later(fx, "list_versions", R"({"workspaceId":"w-s","targetId":"t"})"));
  calls.push_back(call_later(fx, "sync_workspace_metadata", R"({"workspaceId":"w-s","force":true})"));
  // Four requests reach the server while two workers exist: none of the
  // calls holds one.
  while (server->requests().size() < 4) std::this_thread::yield();
  // The server has all four requests by now, so a count of 0 means the calls are waiting on it and
  // have not failed early.
  for (auto& call : calls) EXPECT_EQ(call.answers->load(), 0);
  // Meanwhile another command is answered.
  EXPECT_EQ(fx.call("app_add_workspace", R"({"id":"w-t","name":"T","serverUrl":null,"authToken":"tok-t"})").status, 200);

  server.reset();
  // The three listing calls have nothing to give without the server and fail with its unreachable
  // message.
  for (std::size_t i = 0; i < 3; ++i) {
    auto response = calls[i].future.get();
    EXPECT_EQ(response.status, 400) << response.body;
    EXPECT_NE(response.body.find("injoignable"), std::string::npos) << response.body;
  }
  // A sync round treats the lost server as a normal outcome: status 200, with `synced` false in
  // the body.
  auto round = calls[3].future.get();
  EXPECT_EQ(round.status, 200) << round.body;
  EXPECT_NE(round.body.find(R"("synced":false)"), std::string::npos) << round.body;
  // Read after each future was served, so an answer counted twice by then would show as 2.
  for (auto& call : calls) EXPECT_EQ(call.answers->load(), 1);
}

// The asset fetches and the host's trash rows wait the same way.
TEST(StalledRequests, FetchesOfAssetsAndTrashRowsHoldNoWorker) {
  testing::ModelSession s;  // two workers
  std::optional<FakeWorkspaceServer> server(std::in_place);
  for (int i = 0; i < 4; ++i) server->script(ScriptedReply::in_mode(ScriptedReply::Mode::Silent));
  ASSERT_TRUE(testing::list_remote_workspace(s, *server, "tok-h"));
  // The row both restores below aim at. Its trash id is "light", its object "o-b".
  ASSERT_TRUE(trash_apply_synced_entry(s.conn(), "light", "o-b", "nom o-b", "object", 5, std::nullopt));

  std::vector<Pending> calls;
  // The same entry is restored twice on purpose: the wait below needs four requests, so each of
  // the two calls has to send its own.
  calls.push_back(call_later(s.fx, "restore_trash_entry", R"({"trashId":"light"})"));
  calls.push_back(call_later(s.fx, "restore_trash_entry", R"({"trashId":"light"})"));
  calls.push_back(call_later(s.fx, "ensure_asset_cached", R"({"workspaceId":"w-1","assetId":"a-1"})"));
  calls.push_back(call_later(s.fx, "get_asset_data_url", R"({"workspaceId":"w-1","assetId":"a-2"})"));
  while (server->requests().size() < 4) std::this_thread::yield();
  for (auto& call : calls) EXPECT_EQ(call.answers->load(), 0);
  // A worker is free for another call meanwhile.
  auto other = call_later(s.fx, "restore_trash_entry", R"({"trashId":"ailleurs"})");
  // No row "ailleurs" was put in the trash by this test, and the refusal comes while the server is
  // still silent, so it needed neither its reply nor a worker held by the four calls.
  EXPECT_EQ(other.future.get().status, 400);

  server.reset();
  for (std::size_t i = 0; i < 2; ++i) {
    auto response = calls[i].future.get();
    EXPECT_EQ(response.status, 400) << response.body;
  }
  // An asset that could not be fetched is no error for these two commands: one answers false, the
  // other null, both with 200.
  auto cached = calls[2].future.get();
  EXPECT_EQ(cached.status, 200) << cached.body;
  EXPECT_EQ(cached.body, "false");
  auto url = calls[3].future.get();
  EXPECT_EQ(url.status, 200) << url.body;
  EXPECT_EQ(url.body, "null");
  for (auto& call : calls) EXPECT_EQ(call.answers->load(), 1);
  EXPECT_EQ(other.answers->load(), 1);
  // The failed restores left the trash row in place, and the failed fetches recorded no asset.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash WHERE id = 'light'"), 1);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM assets"), 0);
}

}  // namespace
}  // namespace ombrel::app
