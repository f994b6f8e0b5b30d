// A member's own copy against the real server program: the copy put back
// from a backup its member took of it. Each member works through the
// commands the page calls, so that every change writes its journal events
// as it does for a user. Run by the CTest
// entry labelled "real_server" (which sets OMBREL_REAL_SERVER).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/appdata/write_ahead_logs.hpp"
#include "app/commands/remote_sharing.hpp"
#include "app/commands/sync.hpp"
#include "app/remote/sync_round.hpp"
#include "app/state/workspace_session.hpp"
#include "app/testing/real_server.hpp"
#include "app/testing/server_behind_proxy.hpp"
#include "core/db/rows.hpp"
#include "core/records/object_model.hpp"
#include "json/record.hpp"

namespace ombrel::app {
namespace {

using testing::rows_text;

const std::string kOwnCopySecret = "create-secret-of-the-own-copy-tests";

struct OwnCopyMember : testing::Desktop {
  std::string username;
  WorkspaceEntry entry;

  explicit OwnCopyMember(std::string name) : username(std::move(name)) {}

  std::string ok(const std::string& command, const std::string& body) { return ok_for(username, command, body); }
  std::string open_body() const { return R"({"workspaceId":")" + entry.id + R"(","name":"Équipe"})"; }
  void open(const WorkspaceEntry& row) {
    entry = row;
    ok("open_workspace", open_body());
  }
  remote::MetadataSyncResult sync() { return round(entry.id, username); }
  std::string rows(const std::string& sql) const { return rows_text(entry.db_path, sql); }
  std::filesystem::path file() const { return entry.db_path; }

  // The copy as the member's backup takes it, while the program runs.
  std::filesystem::path back_up(const std::filesystem::path& copy) {
    std::filesystem::remove(copy);
    auto conn = testing::open_migrated(file());
    EXPECT_TRUE(db::run(conn, "VACUUM INTO ?1", {copy.string()}));
    return copy;
  }
  // The program ended as it ends for its user: the logs of the files of
  // its folder folded into them, then the open workspace closed.
  void stop() {
    fold_write_ahead_logs(fx.data_dir());
    auto session = fx.app.states.find<WorkspaceSession>();
    {
      auto lock = lock_state(session->mutex);
      ASSERT_TRUE(lock);
      session->open.reset();
    }
    remote::forget_push_pause(entry.id);
  }
  // The program stopped, the copy put back from `copy`, the program started
  // again on it.
  void put_back(const std::filesystem::path& copy) {
    stop();
    for (const char* end : {"-wal", "-shm"}) std::filesystem::remove(entry.db_path + end);
    std::filesystem::copy_file(copy, file(), std::filesystem::copy_options::overwrite_existing);
    open(entry);
  }
};

// Every event of the journal, one a line, as the copies must agree on it.
std::string whole_journal(const std::filesystem::path& db) {
  return rows_text(db,
                   "SELECT id || '|' || object_id || '|' || event_kind || '|' || COALESCE(next_value, '-') || '|' || "
                   "changed_at_ms || '|' || is_baseline FROM object_events ORDER BY id");
}

constexpr const char* kObjectsSql =
    "SELECT id || '|' || name || '|' || COALESCE(icon, '-') FROM objects ORDER BY id";

class RealServerOwnCopy : public testing::ServerBehindProxyTest {
 protected:
  RealServerOwnCopy() : ServerBehindProxyTest(kOwnCopySecret) {}

  void everyone_joins() {
    auto made = create_remote_workspace(anne.fx.app, anne.app_db(), anne.secrets(),
                                        RemoteCreation{"Équipe", proxy_->url(), kOwnCopySecret, "anne", "anne", "a@x"});
    ASSERT_TRUE(made) << made.error();
    ws_ = made->id;
    server_db_ = server_db(ws_);
    anne.open(*made);
    anne.sync();
    for (OwnCopyMember* guest : {&bob, &carol}) {
      const std::string invite = testing::server_invitation(server_db_, guest->username, MemberRole::Editor);
      auto joined = join_remote_workspace(guest->fx.app, guest->app_db(), guest->secrets(),
                                          RemoteJoin{"Équipe", proxy_->ws_url(), ws_, invite});
      ASSERT_TRUE(joined) << joined.error();
      guest->open(*joined);
      EXPECT_TRUE(guest->sync().synced);
      EXPECT_TRUE(guest->sync().synced);
    }
  }
  void everyone_syncs() {
    for (OwnCopyMember* m : {&anne, &bob, &carol}) EXPECT_TRUE(m->sync().synced) << m->username << m->log_text();
  }
  static std::string create_page(OwnCopyMember& m, const std::string& name) {
    auto object = json::from_text<Object>(
        m.ok("create_object", R"({"object":{"object_type_id":"page","name":")" + name + R"(","placement":{}}})"));
    EXPECT_TRUE(object);
    return object ? object->id : std::string();
  }
  static void rename(OwnCopyMember& m, const std::string& id, const std::string& name) {
    m.ok("rename_object", R"({"id":")" + id + R"(","name":")" + name + R"("})");
  }
  // Every copy and the server hold the same objects and the same journal,
  // and no queue is left.
  void everyone_agrees_with_the_server() {
    const std::string objects = rows_text(server_db_, kObjectsSql);
    const std::string journal = whole_journal(server_db_);
    for (OwnCopyMember* m : {&anne, &bob, &carol}) {
      SCOPED_TRACE(m->username);
      EXPECT_EQ(m->rows(kObjectsSql), objects);
      EXPECT_EQ(whole_journal(m->file()), journal);
      EXPECT_EQ(m->rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n");
    }
  }
  std::string server_name_of(const std::string& id) {
    return rows_text(server_db_, "SELECT name FROM objects WHERE id = '" + id + "'");
  }
  // How many events of the server's journal set `id`'s name to `name`.
  std::string renames_to(const std::string& id, const std::string& name) {
    return rows_text(server_db_, "SELECT CAST(COUNT(*) AS TEXT) FROM object_events WHERE object_id = '" + id +
                                     "' AND next_value LIKE '%" + name + "%'");
  }

  OwnCopyMember anne{"anne"};
  OwnCopyMember bob{"bob"};
  OwnCopyMember carol{"carol"};
  std::string ws_;
  std::filesystem::path server_db_;
};

// Bob backs up his copy while a rename, an icon and a new page of his wait
// to be sent; his program then sends them, Anne renames the page and Carol
// gives it another icon after him, and Bob renames his own page and sends
// that too. His copy is then put back from the backup, and he gives his
// page an icon on it before any round. After the rounds nothing anyone did
// is lost: the later name and icon of the others hold, so does Bob's later
// name of his page, the icon given on the put-back copy reaches everyone,
// and the journals agree with no event twice and nothing told.
TEST_F(RealServerOwnCopy, ACopyPutBackFromItsOwnBackupLosesNothingAndSendsNothingTwice) {
  everyone_joins();
  const std::string plan = create_page(anne, "Plan");
  everyone_syncs();
  rename(bob, plan, "Plan de Bob");
  bob.ok("update_object", R"({"id":")" + plan + R"(","update":{"icon":"🌲"}})");
  const std::string his = create_page(bob, "Page de Bob");
  const auto backup = bob.back_up(dir_ / "copie-de-bob.db");

  ASSERT_TRUE(bob.sync().synced) << bob.log_text();
  for (OwnCopyMember* m : {&anne, &carol}) ASSERT_TRUE(m->sync().synced);
  rename(anne, plan, "Plan d'Anne");
  carol.ok("update_object", R"({"id":")" + plan + R"(","update":{"icon":"🦊"}})");
  for (OwnCopyMember* m : {&anne, &carol}) ASSERT_TRUE(m->sync().synced);
  rename(bob, his, "Page de Bob revue");
  ASSERT_TRUE(bob.sync().synced) << bob.log_text();
  const std::string plan_sql = "SELECT name || '|' || COALESCE(icon, '-') FROM objects WHERE id = '" + plan + "'";
  const std::string his_sql = "SELECT name || '|' || COALESCE(icon, '-') FROM objects WHERE id = '" + his + "'";
  ASSERT_EQ(rows_text(server_db_, plan_sql), "Plan d'Anne|🦊\n");
  ASSERT_EQ(rows_text(server_db_, his_sql), "Page de Bob revue|-\n");

  bob.put_back(backup);
  bob.ok("update_object", R"({"id":")" + his + R"(","update":{"icon":"🐝"}})");
  for (int pass = 0; pass < 3; ++pass)
    for (OwnCopyMember* m : {&bob, &anne, &carol}) {
      const auto round = m->sync();
      EXPECT_TRUE(round.synced) << m->username << m->log_text();
      EXPECT_EQ(round.refused, std::vector<std::string>{}) << m->username;
    }

  EXPECT_EQ(rows_text(server_db_, plan_sql), "Plan d'Anne|🦊\n");
  EXPECT_EQ(rows_text(server_db_, his_sql), "Page de Bob revue|🐝\n") << bob.log_text();
  EXPECT_EQ(renames_to(plan, "Plan de Bob"), "1\n");
  EXPECT_EQ(renames_to(his, "Page de Bob revue"), "1\n");
  everyone_agrees_with_the_server();
}

}  // namespace
}  // namespace ombrel::app
