#include "app/remote/asset_upload.hpp"

#include <gtest/gtest.h>

#include "app/testing/fake_workspace_server.hpp"
#include "core/content/assets.hpp"
#include "core/query/assets.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel::app::remote {
namespace {

using testing::FakeWorkspaceServer;
using testing::ScriptedReply;

class AssetUpload : public testing::MigratedWorkspace {
 protected:
  // Assets of 1, 2, ... n bytes, queued largest first.
  std::vector<std::string> add_assets(std::size_t n) {
    std::vector<std::string> ids(n);
    for (std::size_t i = n; i-- > 0;) {
      std::vector<std::uint8_t> bytes(i + 1, static_cast<std::uint8_t>('a' + i));
      auto id = insert_asset_row(conn(), "image/png", bytes);
      EXPECT_TRUE(id);
      EXPECT_TRUE(queue_asset_upload(conn(), *id));
      ids[i] = *id;
    }
    return ids;
  }
  std::vector<std::string> pending() { return list_pending_asset_uploads(conn()).value(); }
  void run(const FakeWorkspaceServer& server, std::optional<std::string> token = std::string("tok-up")) {
    auto marker = begin_asset_upload(ws_);
    ASSERT_TRUE(marker);
    AssetUploadInput in;
    in.base = server.base_url() + "/";
    in.workspace_id = ws_;
    in.token = std::move(token);
    upload_pending_assets(std::move(*marker), in, [this](const DbStep& step) { return step(conn()); },
                          [this](LogStream, const std::string& line) { lines_.push_back(line); });
  }
  bool logged(std::string_view piece) const {
    return std::ranges::any_of(lines_, [&](const std::string& l) { return l.find(piece) != std::string::npos; });
  }

  std::string ws_ = "ws-up";
  std::vector<std::string> lines_;
};

TEST_F(AssetUpload, TheEightSmallestGoFirst) {
  auto ids = add_assets(10);
  FakeWorkspaceServer server;
  server.set_handler([](const testing::RecordedRequest&) { return ScriptedReply::of(204); });
  run(server);
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(seen[i].method, "POST");
    EXPECT_EQ(seen[i].target, "/workspace/ws-up/asset/" + ids[i]);
    EXPECT_EQ(seen[i].body, std::string(i + 1, static_cast<char>('a' + i)));
    EXPECT_EQ(seen[i].header("content-type"), "image/png");
    EXPECT_EQ(seen[i].header("authorization"), "Bearer tok-up");
  }
  EXPECT_EQ(pending(), (std::vector<std::string>{ids[8], ids[9]}));
  EXPECT_TRUE(lines_.empty());
}

TEST_F(AssetUpload, RepliesDecideWhatIsForgotten) {
  const struct {
    unsigned status;
    bool forgotten;
    std::string log;
  } cases[] = {
      {200, true, ""},
      {403, false, "refusé (viewer) — gardé en attente"},
      {413, true, "refusé par le serveur (HTTP 413, 1 octets) — abandonné"},
      {415, true, "(HTTP 415, 1 octets)"},
      {507, true, "(HTTP 507, 1 octets)"},
      {500, false, " : HTTP 500 Internal Server Error — retentera"},
      {302, false, " : HTTP 302 Found — retentera"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    ASSERT_TRUE(conn().execute_batch("DELETE FROM pending_asset_uploads; DELETE FROM assets;"));
    lines_.clear();
    auto ids = add_assets(1);
    FakeWorkspaceServer server;
    server.script(ScriptedReply::of(c.status));
    run(server);
    EXPECT_EQ(pending().empty(), c.forgotten);
    if (!c.log.empty()) {
      EXPECT_TRUE(logged(c.log)) << (lines_.empty() ? "" : lines_[0]);
    }
  }
}

TEST_F(AssetUpload, A401EndsTheTaskAndKeepsTheRest) {
  auto ids = add_assets(4);
  FakeWorkspaceServer server;
  server.script(ScriptedReply::of(201));
  server.script(ScriptedReply::of(401));
  run(server, std::nullopt);
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_FALSE(server.requests()[0].has_header("authorization"));
  EXPECT_EQ(pending(), (std::vector<std::string>{ids[1], ids[2], ids[3]}));
  EXPECT_TRUE(logged("[ombrel] téléversement d'assets de ws-up : 401 : token invalide ou révoqué"));
}

TEST_F(AssetUpload, UnreachableServerKeepsEverything) {
  add_assets(2);
  std::string base;
  {
    FakeWorkspaceServer gone;
    base = gone.base_url();
  }
  auto marker = begin_asset_upload(ws_);
  ASSERT_TRUE(marker);
  AssetUploadInput in;
  in.base = base;
  in.workspace_id = ws_;
  upload_pending_assets(std::move(*marker), in, [this](const DbStep& step) { return step(conn()); },
                        [this](LogStream, const std::string& line) { lines_.push_back(line); });
  EXPECT_EQ(pending().size(), 2u);
  EXPECT_EQ(lines_.size(), 2u);
  EXPECT_TRUE(logged("injoignable : "));
}

TEST_F(AssetUpload, AnIdWithoutItsAssetIsForgottenWithoutARequest) {
  ASSERT_TRUE(queue_asset_upload(conn(), "gone-asset"));
  FakeWorkspaceServer server;
  run(server);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(pending().empty());
}

TEST(AssetUploadMarker, OneTaskPerWorkspace) {
  auto first = begin_asset_upload("ws-marker");
  ASSERT_TRUE(first);
  EXPECT_FALSE(begin_asset_upload("ws-marker"));
  EXPECT_TRUE(begin_asset_upload("ws-other"));
  first.reset();
  EXPECT_TRUE(begin_asset_upload("ws-marker"));
}

TEST(AssetUploadMarker, ForgettingTheWorkspaceFreesItsEntryAndOutdatesTheOldMarker) {
  auto old_task = begin_asset_upload("ws-forgotten");
  ASSERT_TRUE(old_task);
  auto old_current = old_task->current_check();
  EXPECT_TRUE(old_current());
  forget_asset_upload("ws-forgotten");
  EXPECT_FALSE(old_current());
  // Joined again: a new task may start at once, and the old one's end
  // leaves the new entry in place.
  auto new_task = begin_asset_upload("ws-forgotten");
  ASSERT_TRUE(new_task);
  EXPECT_FALSE(old_current());
  old_task.reset();
  EXPECT_FALSE(begin_asset_upload("ws-forgotten"));
  EXPECT_TRUE(new_task->current_check()());
  forget_asset_upload("ws-never-started");  // nothing to remove is fine
}

TEST_F(AssetUpload, AForgottenWorkspaceStopsItsTaskBeforeTheNextAsset) {
  add_assets(3);
  FakeWorkspaceServer server;
  // The workspace is forgotten while the first upload is answered.
  server.set_handler([this](const testing::RecordedRequest&) {
    forget_asset_upload(ws_);
    return ScriptedReply::of(204);
  });
  run(server);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(begin_asset_upload(ws_));
}

}  // namespace
}  // namespace ombrel::app::remote
