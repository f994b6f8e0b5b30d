// Two clients synchronising through a stand-in server that applies each
// push with the server's own reader and `apply_ops`, and answers each pull
// with a snapshot built from its database.
#include <gtest/gtest.h>

#include <mutex>

#include "app/remote/sync_round.hpp"
#include "app/testing/fake_workspace_server.hpp"
#include "core/model/settings.hpp"
#include "core/sync/apply_ops.hpp"
#include "core/sync/snapshot_build.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"
#include "server/wire/push.hpp"

namespace ombrel::app::remote {
namespace {

using testing::FakeWorkspaceServer;
using testing::RecordedRequest;
using testing::ScriptedReply;

db::Connection migrated(const std::filesystem::path& path) {
  auto conn = open_workspace_db(path);
  EXPECT_TRUE(conn) << conn.error().display();
  EXPECT_TRUE(migrate_workspace_db(*conn));
  return std::move(*conn);
}

class ApplyingServer {
 public:
  explicit ApplyingServer(const std::filesystem::path& path) : conn_(migrated(path)) {
    server_.set_handler([this](const RecordedRequest& request) { return answer(request); });
  }
  FakeWorkspaceServer& server() { return server_; }
  std::optional<std::string> setting(std::string_view key) {
    std::lock_guard lock(mutex_);
    return read_workspace_setting(conn_, key).value_or(std::nullopt);
  }

 private:
  ScriptedReply answer(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    const std::vector<std::pair<std::string, std::string>> level{{"x-ombrel-protocol", "12"}};
    if (request.method == "POST" && request.target.find("/push?") != std::string::npos) {
      auto ops = wire::read_push_body(request.body);
      if (!ops) return ScriptedReply::of(400, "", level);
      if (!apply_ops(conn_, *ops)) return ScriptedReply::of(500, "", level);
      return ScriptedReply::of(200, "{}", level);
    }
    auto snapshot = build_workspace_snapshot(conn_, std::nullopt, ThinningsCursor{}, 1'700'000'000);
    if (!snapshot) return ScriptedReply::of(500, "", level);
    snapshot->my_role = "editor";
    std::string body;
    write_workspace_snapshot(body, *snapshot);
    return ScriptedReply::of(200, std::move(body), level);
  }

  std::mutex mutex_;
  db::Connection conn_;
  FakeWorkspaceServer server_;
};

TEST(SyncRoundPeers, AChangeOfOneClientReachesTheOtherWithinTwoRounds) {
  ombrel::testing::TempDir dir;
  ApplyingServer host(dir / "server.db");
  db::Connection a = migrated(dir / "a.db");
  db::Connection b = migrated(dir / "b.db");
  const std::string ws = "ws-peers";
  forget_server_protocol(ws);
  auto round = [&](db::Connection& conn, std::string uid) {
    SyncRoundInput in;
    in.workspace_id = ws;
    in.server_url = "ws://127.0.0.1:" + std::to_string(host.server().port());
    in.auth_token = "t";
    in.profile_id = std::move(uid);
    WorkspaceDb steps = [&conn](const DbStep& step) { return step(conn); };
    auto result = run_metadata_sync_round(in, steps, [](LogStream, const std::string&) {});
    EXPECT_TRUE(result) << result.error();
    return result.value_or(MetadataSyncResult{});
  };

  ASSERT_TRUE(upsert_workspace_setting(a, "history_depth_days", "\"30\""));
  ASSERT_TRUE(enqueue_metadata_op(a, MetadataOp{MetadataOp::SetSetting{"history_depth_days", "\"30\""}}));
  auto first = round(a, "p-a");  // learns the server's level, then pushes
  EXPECT_TRUE(first.changed);
  EXPECT_TRUE(first.synced);
  EXPECT_EQ(host.setting("history_depth_days"), "\"30\"");
  EXPECT_TRUE(load_queued_ops(a)->ops.empty());

  auto pulled = round(b, "p-b");
  EXPECT_TRUE(pulled.changed);
  EXPECT_EQ(pulled.role, "editor");
  EXPECT_EQ(read_workspace_setting(b, "history_depth_days").value(), "\"30\"");
}

}  // namespace
}  // namespace ombrel::app::remote
