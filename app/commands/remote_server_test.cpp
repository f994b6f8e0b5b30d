// The sync client's commands against the real server program on 127.0.0.1:
// one desktop creates a workspace there, a second joins it by an invitation
// made on the server's database, both push and pull until their databases
// and the server's agree, and a revoked guest comes back blocked. Run by the
// CTest entry labelled "real_server" (which sets OMBREL_REAL_SERVER).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include "app/appdata/app_paths.hpp"
#include "app/commands/sync.hpp"
#include "app/remote/access_requests.hpp"
#include "app/remote/asset_upload.hpp"
#include "app/remote/remote_workspaces.hpp"
#include "app/remote/requests.hpp"
#include "app/shell/setup.hpp"
#include "app/testing/app_fixture.hpp"
#include "app/testing/real_server.hpp"
#include "core/access/auth.hpp"
#include "core/appdb/app_db.hpp"
#include "core/appdb/secret_store.hpp"
#include "core/db/rows.hpp"
#include "core/model/settings.hpp"
#include "core/model/tags.hpp"
#include "core/sync/queue.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"

namespace ombrel::app {
namespace {

using testing::Desktop;
using testing::open_migrated;
using testing::rows_text;
using testing::server_invitation;
using testing::ServerProgram;

void queue_tag(const std::string& db_path, const std::string& id, const std::string& name) {
  auto conn = open_migrated(db_path);
  const Tag tag{id, name, "#123456"};
  ASSERT_TRUE(upsert_tag_row(conn, tag));
  ASSERT_TRUE(enqueue_metadata_op(conn, MetadataOp{MetadataOp::UpsertTag{tag}}));
}

// Anne's workspace made on the server at `url` (its files in
// `server_dir`), and an editor's invitation to it; empty when a step failed.
struct InvitedWorkspace {
  std::string ws;
  std::filesystem::path server_db;
  std::string invite;
};
InvitedWorkspace workspace_with_an_invitation(Desktop& owner, const std::string& url,
                                              const std::filesystem::path& server_dir,
                                              const std::string& create_secret) {
  auto made = create_remote_workspace(owner.fx.app, owner.app_db(), owner.secrets(),
                                      RemoteCreation{"Équipe", url, create_secret, "anne", "anne", "a@x"});
  EXPECT_TRUE(made) << made.error();
  if (!made) return {};
  const auto server_db = server_dir / (made->id + ".db");
  return InvitedWorkspace{made->id, server_db, server_invitation(server_db, "e2e", MemberRole::Editor)};
}

class RealServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("OMBREL_REAL_SERVER")) GTEST_SKIP() << "run by the CTest entry labelled real_server";
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
};

TEST_F(RealServer, CreateJoinPushPullConvergeAndARevokedGuestIsBlocked) {
  ombrel::testing::TempDir dir;
  const std::string create_secret = "create-secret-of-the-end-to-end-test";
  ServerProgram server(dir / "server", create_secret);
  ASSERT_NE(server.port(), 0) << server.logs();
  const std::string host = "127.0.0.1:" + std::to_string(server.port());

  Desktop a, b;
  auto made = create_remote_workspace(a.fx.app, a.app_db(), a.secrets(),
                                      RemoteCreation{"Équipe", "http://" + host + "/", create_secret, "anne", "anne", "a@x"});
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->server_url, "ws://" + host);
  const std::string ws = made->id;
  const auto server_db = dir / "server" / (ws + ".db");
  ASSERT_TRUE(std::filesystem::exists(server_db));

  // A second creation of the same id on the server is refused.
  {
    auto client = remote::build_http_client();
    ASSERT_TRUE(client);
    CreateWorkspaceRequest again;
    again.owner = OwnerInfo{"p-x", "x", "X", "", "#000"};
    again.token = std::string(64, 'b');
    auto refused = remote::send_create_request(*client, "ws://" + host, ws, create_secret, again);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Un workspace avec cet identifiant existe déjà sur le serveur.");
  }

  // An invitation made on the server's database, redeemed by B.
  const std::string invite = server_invitation(server_db, "e2e", MemberRole::Editor);
  ASSERT_FALSE(invite.empty());
  auto joined = join_remote_workspace(b.fx.app, b.app_db(), b.secrets(), RemoteJoin{"Équipe", "ws://" + host, ws, invite});
  ASSERT_TRUE(joined) << joined.error();
  // Used once: a second desktop cannot redeem it again.
  {
    Desktop c;
    auto refused = join_remote_workspace(c.fx.app, c.app_db(), c.secrets(), RemoteJoin{"Équipe", "ws://" + host, ws, invite});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Invitation invalide, expirée ou déjà utilisée. Demande un nouveau lien.");
  }

  queue_tag(made->db_path, "tag-a", "de A");
  queue_tag(joined->db_path, "tag-b", "de B");

  // A's first round learns the server's level from its pull, then pushes.
  auto first = a.round(ws, "anne");
  EXPECT_TRUE(first.synced);
  EXPECT_EQ(first.role, "owner");
  EXPECT_EQ(rows_text(server_db, "SELECT id FROM tags ORDER BY id"), "tag-a\n");
  // B's first round brings A's tag and pushes its own.
  auto b_first = b.round(ws, "bruno");
  EXPECT_TRUE(b_first.changed);
  EXPECT_EQ(b_first.role, "editor");
  EXPECT_NE(rows_text(joined->db_path, "SELECT id FROM tags ORDER BY id").find("tag-a\n"), std::string::npos);
  EXPECT_EQ(rows_text(server_db, "SELECT id FROM tags ORDER BY id"), "tag-a\ntag-b\n");
  EXPECT_TRUE(b.round(ws, "bruno").synced);
  EXPECT_TRUE(a.round(ws, "anne").synced);
  EXPECT_TRUE(b.round(ws, "bruno").synced);

  // Tags, members and roles agree everywhere; the queues are empty.
  for (const std::string sql : {"SELECT id || '|' || name || '|' || color FROM tags ORDER BY id",
                                "SELECT username || '|' || role || '|' || COALESCE(profile_id, '') FROM members "
                                "ORDER BY username"}) {
    const std::string on_server = rows_text(server_db, sql);
    EXPECT_EQ(rows_text(made->db_path, sql), on_server) << sql;
    EXPECT_EQ(rows_text(joined->db_path, sql), on_server) << sql;
  }
  EXPECT_EQ(rows_text(server_db, "SELECT id FROM tags ORDER BY id"), "tag-a\ntag-b\n");
  EXPECT_NE(rows_text(server_db, "SELECT username || '|' || role FROM members ORDER BY username").find("anne|owner"),
            std::string::npos);
  EXPECT_NE(rows_text(server_db, "SELECT username FROM members").find("bruno"), std::string::npos);
  EXPECT_EQ(rows_text(made->db_path, "SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n");
  EXPECT_EQ(rows_text(joined->db_path, "SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n");

  // B's access revoked on the server: its next round is blocked, A goes on.
  {
    auto conn = open_migrated(server_db);
    auto access = db::read_one_row(conn, "SELECT id FROM access_tokens WHERE role = 'editor'", {}, db::column_text);
    ASSERT_TRUE(access);
    auto revoked = revoke_access_token(conn, *access, 1'700'000'100);
    ASSERT_TRUE(revoked);
    EXPECT_TRUE(*revoked);
  }
  auto blocked = b.round(ws, "bruno");
  EXPECT_FALSE(blocked.synced);
  EXPECT_EQ(blocked.blocked, "access_revoked");
  EXPECT_TRUE(a.round(ws, "anne").synced);

  // No secret in any log line, the server's or the clients'.
  const std::string logs = server.logs() + a.log_text() + b.log_text();
  EXPECT_EQ(logs.find(create_secret), std::string::npos);
  EXPECT_EQ(logs.find(invite), std::string::npos);
  ASSERT_TRUE(made->auth_token && joined->auth_token);
  EXPECT_EQ(logs.find(*made->auth_token), std::string::npos);
  EXPECT_EQ(logs.find(*joined->auth_token), std::string::npos);
}

// What the page would be told, caught on the runtime's threads.
class CaughtEvents final : public platform::EventSink {
 public:
  void emit(std::string_view event, std::string_view payload_json) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), std::string(payload_json));
    arrived_.notify_all();
  }
  // Waits (10 s at most) until `count` events came; all of them.
  std::vector<std::pair<std::string, std::string>> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return events_.size() >= count; });
    return events_;
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return events_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::pair<std::string, std::string>> events_;
};

// A router that sends a workspace to a node which does not hold it (its own
// node away): that node answers 404 for a workspace that exists elsewhere.
TEST_F(RealServer, ANodeThatDoesNotHoldTheWorkspaceIsNotSaidToHaveNone) {
  ombrel::testing::TempDir dir;
  const std::string create_secret = "create-secret-of-the-node-test-0000";
  ServerProgram holder(dir / "holder", create_secret);
  ServerProgram other(dir / "other", create_secret);
  ASSERT_NE(holder.port(), 0) << holder.logs();
  ASSERT_NE(other.port(), 0) << other.logs();
  const std::string other_url = "ws://127.0.0.1:" + std::to_string(other.port());
  Desktop owner, guest;
  auto made = create_remote_workspace(
      owner.fx.app, owner.app_db(), owner.secrets(),
      RemoteCreation{"Équipe", "http://127.0.0.1:" + std::to_string(holder.port()) + "/", create_secret, "anne",
                     "anne", "a@x"});
  ASSERT_TRUE(made) << made.error();
  const std::string invite = server_invitation(dir / "holder" / (made->id + ".db"), "e2e", MemberRole::Editor);
  ASSERT_FALSE(invite.empty());

  const std::string told =
      "Ce serveur ne connaît pas ce workspace pour l'instant : il est peut-être hébergé ailleurs ou momentanément "
      "absent. Réessaie plus tard, ou demande à son hôte.";
  auto joined = join_remote_workspace(guest.fx.app, guest.app_db(), guest.secrets(),
                                      RemoteJoin{"Équipe", other_url, made->id, invite});
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error(), told);
  const remote::AccessCaller caller{
      remote::WorkspaceServer{"http://127.0.0.1:" + std::to_string(other.port()), std::string(64, 'a')}, "p-anne",
      "secret"};
  auto invited = remote::send_create_invitation(caller, made->id,
                                                InvitationCreateRequest{"l", "editor", std::nullopt, std::nullopt});
  ASSERT_FALSE(invited);
  EXPECT_EQ(invited.error(), "Introuvable sur ce serveur : déjà supprimé, ou workspace que ce serveur ne connaît pas "
                             "pour l'instant. Réessaie plus tard, ou demande à son hôte.");
  // The invitation is still good where the workspace lives.
  auto later = join_remote_workspace(
      guest.fx.app, guest.app_db(), guest.secrets(),
      RemoteJoin{"Équipe", "ws://127.0.0.1:" + std::to_string(holder.port()), made->id, invite});
  EXPECT_TRUE(later) << later.error();
}

// The program as it is opened again: app.db and the token key read anew
// from the desktop's folder, nothing kept of what it held in memory.
struct ReopenedProgram {
  ReopenedProgram(db::Connection conn, SecretStore key) : app_db(std::move(conn)), secrets(std::move(key)) {}
  AppDb app_db;
  SecretStore secrets;
};
std::unique_ptr<ReopenedProgram> reopen_program(Desktop& desktop) {
  const auto folder = desktop.fx.app.states.find<AppPaths>()->app_data_dir;
  auto conn = open_app_db(folder);
  EXPECT_TRUE(conn) << conn.error().display();
  auto secrets = SecretStore::for_user(folder / "token.key");
  EXPECT_TRUE(secrets) << secrets.error().display();
  if (!conn || !secrets) return nullptr;
  auto reopened = std::make_unique<ReopenedProgram>(std::move(*conn), std::move(*secrets));
  EXPECT_TRUE(read_listed_workspaces(reopened->app_db));
  return reopened;
}

// A file where the desktop's folder of workspace files goes: nothing is
// written there, as in a folder made read-only (which the tests' root would
// write), until the folder is put back. The program's own server, starting,
// may make the folder again between the move and the file: the file goes
// in its place then.
struct UnwritableWorkspaceFolder {
  std::filesystem::path folder, aside;
  UnwritableWorkspaceFolder(Desktop& desktop, const std::filesystem::path& aside_at)
      : folder(desktop.fx.data_dir() / "workspaces"), aside(aside_at) {
    std::filesystem::create_directories(folder);
    std::filesystem::rename(folder, aside);
    for (int tries = 0; tries < 10 && !std::filesystem::is_regular_file(folder); ++tries) {
      std::filesystem::remove_all(folder);
      std::ofstream(folder) << "pas un dossier";
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(folder));
  }
  void put_back() {
    std::filesystem::remove(folder);
    std::filesystem::rename(aside, folder);
  }
};

// What app.db keeps of the creations and joins the server accepted whose
// file is not written yet: how many, and how many of them hold a token in
// the clear.
std::string kept_acceptances(Desktop& desktop) {
  auto conn = open_app_db(desktop.fx.app.states.find<AppPaths>()->app_data_dir);
  if (!conn) return conn.error().display();
  auto kept = db::read_one_row(*conn,
                               "SELECT CAST(COUNT(*) AS TEXT) || '|' || CAST(COALESCE(SUM(token NOT LIKE ?1 || '%'), 0) "
                               "AS TEXT) FROM accepted_remote_workspaces",
                               {SecretStore::kMarker}, db::column_text);
  return kept ? *kept : kept.error().display();
}

// A guest whose workspace file cannot be written once the server has taken
// its invitation is told why, and joins with that same invitation once it
// can, the program still open or `reopened` between the two tries: the
// server takes an invitation once, and the access it gave waits in app.db,
// sealed as the other tokens are, until the file is written, which leaves
// nothing of it behind.
void join_tried_again_once_the_file_can_be_written(bool reopened) {
  ombrel::testing::TempDir dir;
  const std::string create_secret = "create-secret-of-the-end-to-end-test";
  ServerProgram server(dir / "server", create_secret);
  ASSERT_NE(server.port(), 0) << server.logs();
  const std::string url = "ws://127.0.0.1:" + std::to_string(server.port());
  Desktop owner, guest;
  const auto [ws, server_db, invite] = workspace_with_an_invitation(owner, url, dir / "server", create_secret);
  ASSERT_FALSE(invite.empty());
  UnwritableWorkspaceFolder unwritable(guest, dir / "dossier-mis-de-cote");
  const std::string join = R"({"name":"Équipe","serverUrl":")" + url + R"(","workspaceId":")" + ws +
                           R"(","invite":")" + invite + R"("})";
  auto refused = guest.fx.call("join_remote_workspace", join);
  EXPECT_NE(refused.status, 200);
  EXPECT_NE(refused.body.find("Le serveur a accepté l'invitation, mais le workspace n'a pas pu être enregistré sur "
                              "cet ordinateur"),
            std::string::npos)
      << refused.body;
  EXPECT_FALSE(guest.app_db().listed->contains(ws));
  EXPECT_EQ(kept_acceptances(guest), "1|0");

  unwritable.put_back();
  if (reopened) {
    auto program = reopen_program(guest);
    ASSERT_TRUE(program);
    auto joined = join_remote_workspace(guest.fx.app, program->app_db, program->secrets, RemoteJoin{"Équipe", url, ws, invite});
    ASSERT_TRUE(joined) << joined.error();
    ASSERT_TRUE(read_listed_workspaces(guest.app_db()));
  } else {
    auto joined = guest.fx.call("join_remote_workspace", join);
    ASSERT_EQ(joined.status, 200) << joined.body;
  }
  EXPECT_EQ(kept_acceptances(guest), "0|0");
  const auto round = guest.round(ws, "bruno");
  EXPECT_TRUE(round.synced);
  EXPECT_EQ(round.role, "editor");
  // Taken once: another computer cannot redeem it.
  Desktop other;
  auto again = join_remote_workspace(other.fx.app, other.app_db(), other.secrets(), RemoteJoin{"Équipe", url, ws, invite});
  ASSERT_FALSE(again);
}

TEST_F(RealServer, AJoinWhoseFileCannotBeWrittenGoesWithTheSameInvitationOnceItCan) {
  join_tried_again_once_the_file_can_be_written(false);
}
TEST_F(RealServer, AJoinWhoseFileCannotBeWrittenGoesWithTheSameInvitationAfterTheProgramIsReopened) {
  join_tried_again_once_the_file_can_be_written(true);
}

// An owner whose workspace file cannot be written once the server made the
// workspace is told why; the program closed and opened again, the same
// creation tried again takes the workspace the server made, and the server
// holds no other one that nobody lists.
TEST_F(RealServer, ACreationWhoseFileCannotBeWrittenTakesTheServersWorkspaceOnceItCan) {
  ombrel::testing::TempDir dir;
  const std::string create_secret = "create-secret-of-the-end-to-end-test";
  ServerProgram server(dir / "server", create_secret);
  ASSERT_NE(server.port(), 0) << server.logs();
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port());
  const auto server_files = [&] {
    std::vector<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "server"))
      if (entry.path().extension() == ".db") ids.push_back(entry.path().stem().string());
    return ids;
  };
  Desktop owner;
  UnwritableWorkspaceFolder unwritable(owner, dir / "dossier-mis-de-cote");
  const RemoteCreation creation{"Équipe", url, create_secret, "anne", "anne", "a@x"};
  auto refused = create_remote_workspace(owner.fx.app, owner.app_db(), owner.secrets(), creation);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("Le serveur a créé le workspace"), std::string::npos) << refused.error();
  const auto made_there = server_files();
  ASSERT_EQ(made_there.size(), 1u);
  EXPECT_EQ(kept_acceptances(owner), "1|0");

  unwritable.put_back();
  auto reopened = reopen_program(owner);
  ASSERT_TRUE(reopened);
  auto made = create_remote_workspace(owner.fx.app, reopened->app_db, reopened->secrets, creation);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->id, made_there.front());
  EXPECT_EQ(server_files(), made_there);
  EXPECT_EQ(kept_acceptances(owner), "0|0");
  ASSERT_TRUE(read_listed_workspaces(owner.app_db()));
  const auto round = owner.round(made->id, "anne");
  EXPECT_TRUE(round.synced) << owner.log_text();
}

TEST_F(RealServer, AGuestsFilesOverTheQuotaAreToldToItsPageOnceEach) {
  ombrel::testing::TempDir dir;
  const std::string create_secret = "create-secret-of-the-end-to-end-test";
  ServerProgram server(dir / "server", create_secret, "--asset-quota 200");
  ASSERT_NE(server.port(), 0) << server.logs();
  const std::string url = "ws://127.0.0.1:" + std::to_string(server.port());

  Desktop owner, guest;
  const auto [ws, server_db, invite] = workspace_with_an_invitation(owner, url, dir / "server", create_secret);
  ASSERT_FALSE(invite.empty());
  auto joined = join_remote_workspace(guest.fx.app, guest.app_db(), guest.secrets(), RemoteJoin{"Chez Anne", url, ws, invite});
  ASSERT_TRUE(joined) << joined.error();
  CaughtEvents page;
  guest.fx.app.events = &page;

  // Two pictures over the quota: one named by the page, one not.
  const auto png = [](std::size_t size) { return std::string("\x89PNG\r\n\x1a\n", 8) + std::string(size - 8, '\x07'); };
  auto named = guest.fx.call("insert_asset_raw", png(300), "application/octet-stream",
                             {{"x-workspace-id", ws}, {"x-mime-type", "image/png"}, {"x-file-name", "plage%20d%27%C3%A9t%C3%A9.png"}});
  ASSERT_EQ(named.status, 200) << named.body;
  auto unnamed = guest.fx.call("insert_asset_raw", png(400), "application/octet-stream",
                               {{"x-workspace-id", ws}, {"x-mime-type", "image/png"}});
  ASSERT_EQ(unnamed.status, 200) << unnamed.body;

  // The guest's own rounds, as its page runs them: the first learns the
  // server's level from its pull, then opens the push gate and starts the upload.
  const std::string round = R"({"workspaceId":")" + ws + R"(","username":"bruno","displayName":"Bruno","force":true})";
  for (int i = 0; i < 2; ++i) {
    auto answer = guest.fx.call("sync_workspace_metadata", round);
    ASSERT_EQ(answer.status, 200) << answer.body;
  }
  auto told = page.wait_for(2);
  ASSERT_EQ(told.size(), 2u);
  const std::string tail = " n'a pas pu être envoyé au serveur du workspace « Chez Anne » : l'espace de fichiers de ce "
                           "workspace est plein sur le serveur. Il reste sur cet ordinateur, mais les autres membres ne "
                           "le verront pas.";
  const std::map<std::string, AssetUploadRefused> expected{
      {json::from_text<std::string>(named.body).value(),
       {ws, json::from_text<std::string>(named.body).value(), "plage d'été.png",
        "Le fichier « plage d'été.png » (300 octets)" + tail}},
      {json::from_text<std::string>(unnamed.body).value(),
       {ws, json::from_text<std::string>(unnamed.body).value(), std::nullopt, "Un fichier (image PNG, 400 octets)" + tail}},
  };
  std::map<std::string, AssetUploadRefused> got;
  for (const auto& [event, payload] : told) {
    EXPECT_EQ(event, kAssetUploadRefusedEvent);
    auto refused = json::from_text<AssetUploadRefused>(payload);
    ASSERT_TRUE(refused) << payload;
    got[refused->asset_id] = *refused;
  }
  EXPECT_EQ(got, expected);

  // Told once: the next round's upload finds nothing to send and says nothing.
  const auto upload_ended = [&] {
    for (int i = 0; i < 1000; ++i) {
      if (remote::begin_asset_upload(ws)) return true;  // none in flight; the marker goes at once
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  ASSERT_TRUE(upload_ended());
  EXPECT_EQ(guest.fx.call("sync_workspace_metadata", round).status, 200);
  ASSERT_TRUE(upload_ended());
  EXPECT_EQ(page.count(), 2u);
  EXPECT_EQ(rows_text(server_db, "SELECT CAST(COUNT(*) AS TEXT) FROM assets"), "0\n");
  EXPECT_EQ(rows_text(joined->db_path, "SELECT CAST(COUNT(*) AS TEXT) FROM pending_asset_uploads"), "0\n");
  EXPECT_EQ(rows_text(joined->db_path, "SELECT CAST(COUNT(*) AS TEXT) FROM assets"), "2\n") << "kept here";
  guest.fx.app.events = &guest.fx.events;
}

}  // namespace
}  // namespace ombrel::app
