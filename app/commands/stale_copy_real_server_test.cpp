// A guest's copy after a push whose reply was lost or a deletion that lost to a restore, a server put back from
// a backup, the first rounds of a workspace made on a server, a template whose text reached the server before
// it, a guest that joins a journal longer than one page of the pull, and a version whose reply
// is cut, against the real server program behind the tests' fault proxy. Each
// member works through the commands the page calls, so that every change
// writes its journal events as it does for a user. Run by the CTest entry
// labelled "real_server" (which sets OMBREL_REAL_SERVER).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/members.hpp"
#include "app/commands/remote_sharing.hpp"
#include "app/commands/sync.hpp"
#include "app/remote/asset_upload.hpp"
#include "app/remote/sync_round.hpp"
#include "app/testing/fault_proxy.hpp"
#include "app/testing/real_server.hpp"
#include "app/testing/server_behind_proxy.hpp"
#include "core/db/rows.hpp"
#include "core/model/objects.hpp"
#include "core/records/history.hpp"
#include "core/records/object_model.hpp"
#include "core/records/pm.hpp"
#include "core/records/trash_snapshot.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/sync/snapshot_build.hpp"
#include "core/testing/temp_dir.hpp"
#include "json/record.hpp"

namespace ombrel::app {
namespace {

using ombrel::testing::FaultProxy;
using testing::rows_text;

const std::string kStaleCopySecret = "create-secret-of-the-stale-copy-tests";

// One member's desktop and its copy of the workspace.
struct StaleCopyMember : testing::Desktop {
  std::string username;
  WorkspaceEntry entry;

  explicit StaleCopyMember(std::string name) : username(std::move(name)) {}

  std::string ok(const std::string& command, const std::string& body) {
    auto answer = fx.call(command, body);
    EXPECT_EQ(answer.status, 200) << username << " " << command << " " << body << " → " << answer.body;
    return answer.body;
  }
  void open(const WorkspaceEntry& row) {
    entry = row;
    ok("open_workspace", R"({"workspaceId":")" + row.id + R"(","name":"Équipe"})");
  }
  remote::MetadataSyncResult sync() { return round(entry.id, username); }
  // A round whose pull may fail on the way (a reply cut short ends it in
  // an error): only what its push did counts.
  void sync_past_a_failing_pull() { (void)try_round(entry.id, username); }
  std::string rows(const std::string& sql) const { return rows_text(entry.db_path, sql); }
  std::string trash_id_of(const std::string& object_id) const {
    std::string id = rows("SELECT id FROM trash WHERE original_entry_id = '" + object_id + "'");
    return id.substr(0, id.find('\n'));
  }
  // The copy last heard its role was `role`: an editor made an admin, and
  // back, since its last pull, whose copy lets it delete for good what the
  // server then does not take. Its next pull tells it the role again.
  void heard_role(const std::string& role) {
    auto conn = testing::open_migrated(entry.db_path);
    EXPECT_TRUE(write_copy_role(conn, role));
  }
};

// What the journal of one object holds, one event a line, sorted.
std::string journal_of(const std::filesystem::path& db, const std::string& object_id) {
  return rows_text(db,
                   "SELECT id || '|' || event_kind || '|' || COALESCE(next_value, '-') FROM object_events "
                   "WHERE object_id = '" + object_id + "' ORDER BY id");
}

// Every event of the journal, one a line, as the copies must agree on it.
std::string whole_journal(const std::filesystem::path& db) {
  return rows_text(db,
                   "SELECT id || '|' || object_id || '|' || event_kind || '|' || COALESCE(next_value, '-') || '|' || "
                   "changed_at_ms || '|' || is_baseline FROM object_events ORDER BY id");
}

std::string object_row(const std::filesystem::path& db, const std::string& id) {
  return rows_text(db, "SELECT name || '|' || COALESCE(icon, '-') FROM objects WHERE id = '" + id + "'");
}

struct PutBackDeletion;

class RealServerStaleCopy : public testing::ServerBehindProxyTest {
 protected:
  RealServerStaleCopy() : ServerBehindProxyTest(kStaleCopySecret) {}
  void TearDown() override {
    ServerBehindProxyTest::TearDown();
    if (!ws_.empty()) remote::forget_push_pause(ws_);
  }

  // Anne makes the workspace on the server and opens it.
  void create_workspace() {
    auto made = create_remote_workspace(anne.fx.app, anne.app_db(), anne.secrets(),
                                        RemoteCreation{"Équipe", proxy_->url(), kStaleCopySecret, "anne", "anne", "a@x"});
    ASSERT_TRUE(made) << made.error();
    ws_ = made->id;
    server_db_ = server_db(ws_);
    anne.open(*made);
  }

  // A guest joined (as an editor unless told), its copy open and up to date.
  void join(StaleCopyMember& guest, MemberRole role = MemberRole::Editor) {
    const std::string invite = testing::server_invitation(server_db_, guest.username, role);
    auto joined = join_remote_workspace(guest.fx.app, guest.app_db(), guest.secrets(),
                                        RemoteJoin{"Équipe", proxy_->ws_url(), ws_, invite});
    ASSERT_TRUE(joined) << joined.error();
    guest.open(*joined);
    EXPECT_TRUE(guest.sync().synced);
    EXPECT_TRUE(guest.sync().synced);
  }

  // The workspace made, Bob and Carol joined (Carol as `carol_role`), everyone up to date.
  void everyone_joins(MemberRole carol_role = MemberRole::Editor) {
    create_workspace();
    anne.sync();  // learns the server's level
    join(bob);
    join(carol, carol_role);
  }

  static std::string create_page(StaleCopyMember& m, const std::string& name) {
    auto object = json::from_text<Object>(
        m.ok("create_object", R"({"object":{"object_type_id":"page","name":")" + name + R"(","placement":{}}})"));
    EXPECT_TRUE(object);
    return object ? object->id : std::string();
  }

  static std::string create_task(StaleCopyMember& m) {
    auto task = json::from_text<PmTask>(m.ok("pm_create_task", R"({"new":{"title":"Tâche"}})"));
    EXPECT_TRUE(task);
    return task ? task->id : std::string();
  }
  // How many rows of task `id` a database holds: its object, its details
  // and its journal, one count a line.
  static std::string task_rows(const std::string& id) {
    return "SELECT CAST(COUNT(*) AS TEXT) FROM objects WHERE id = '" + id +
           "' UNION ALL SELECT CAST(COUNT(*) AS TEXT) FROM task_details WHERE object_id = '" + id +
           "' UNION ALL SELECT CAST(COUNT(*) AS TEXT) FROM object_events WHERE object_id = '" + id + "'";
  }

  // A page both copies hold; Anne moves it to the trash and syncs, then Bob,
  // still behind, renames it to `name` + " revu".
  std::string trashed_by_anne_renamed_by_bob(const std::string& name) {
    const std::string o = create_page(anne, name);
    EXPECT_TRUE(anne.sync().synced);
    EXPECT_TRUE(bob.sync().synced);
    anne.ok("delete_object", R"({"id":")" + o + R"(","deletedBy":"anne"})");
    EXPECT_TRUE(anne.sync().synced);
    bob.ok("rename_object", R"({"id":")" + o + R"(","name":")" + name + R"( revu"})");
    return o;
  }

  // A copy of the server's database as the README's backup makes it, while
  // the program runs.
  std::filesystem::path back_up_server() { return testing::back_up_database(server_db_, dir_ / "sauvegarde.db"); }
  // The program stopped, its database put back from `copy` (none: left as
  // it is), started again: another run of it.
  void put_back_server(const std::optional<std::filesystem::path>& copy) {
    server_->stop(SIGTERM);
    if (copy) {
      for (const char* end : {"-wal", "-shm"}) std::filesystem::remove(server_db_.string() + end);
      std::filesystem::copy_file(*copy, server_db_, std::filesystem::copy_options::overwrite_existing);
    }
    server_->start();
    ASSERT_NE(server_->port(), 0) << server_->logs();
    proxy_->set_upstream(server_->port());
  }

  // `m`'s round after the put-back, with the sentence that tells it.
  static remote::MetadataSyncResult round_tells_put_back(
      StaleCopyMember& m, const std::string& sentence =
                              "Le serveur a été remis à un état antérieur : les modifications de cette copie qu'il "
                              "n'avait plus lui sont envoyées de nouveau.") {
    auto told = m.sync();
    EXPECT_EQ(told.refused, std::vector<std::string>{sentence}) << m.username << m.log_text();
    return told;
  }

  // The id of `m`'s access, empty when none was found.
  std::string access_of(StaleCopyMember& m) {
    auto accesses = list_workspace_accesses(anne.app_db(), anne.secrets(), ws_);
    EXPECT_TRUE(accesses) << accesses.error();
    const std::string profile = load_local_profile(m.app_db()).value().id;
    std::string id;
    for (const auto& access : accesses.value_or(std::vector<AccessGrant>{}))
      if (access.profile_id == profile) id = access.id;
    EXPECT_NE(id, "") << m.username << " " << profile;
    return id;
  }
  // Anne gives `m` the role `role`.
  void give_role(StaleCopyMember& m, const std::string& role) {
    auto done = set_workspace_access_role(anne.app_db(), anne.secrets(), ws_, access_of(m), role);
    EXPECT_TRUE(done) << done.error();
  }

  // Anne revokes `m`'s access; its id, empty when none was found.
  std::string revoke_access_of(StaleCopyMember& m) {
    const std::string id = access_of(m);
    if (id.empty()) return id;
    auto revoked = revoke_workspace_access(anne.fx.app, anne.app_db(), anne.secrets(), ws_, id);
    EXPECT_TRUE(revoked) << revoked.error();
    return id;
  }

  // A synced round of each member, in turn.
  void everyone_syncs() {
    for (StaleCopyMember* m : {&anne, &bob, &carol}) EXPECT_TRUE(m->sync().synced) << m->username << m->log_text();
  }
  // A page Anne made that every copy holds, with a text the server stores,
  // as a version needs one.
  std::string page_with_content() {
    const std::string page = create_page(anne, "Notes");
    everyone_syncs();
    const std::string update = std::string("\x01\x01\x05\x00\x04\x01\x01t\x03" "abc\x00", 13);
    EXPECT_EQ(testing::send_content_update(server_->port(), ws_, page, anne.entry.auth_token.value(), update),
              std::nullopt);
    return page;
  }

  // `m`'s pulls fail on the way while its pushes go through.
  void pulls_fail_for(const StaleCopyMember& m,
                      FaultProxy::Rule fault = {.fault = FaultProxy::Fault::OwnError, .status = 502}) {
    proxy_->choose(
        [fault](const std::string&, const std::string& target) {
          return target.find("/snapshot") != std::string::npos ? fault : FaultProxy::Rule{};
        },
        m.entry.auth_token.value());
  }
  // Bob's pulls fail from now on; the server runs again and he renames page
  // `id` under that run, his push going through.
  void bob_renames_under_another_run(const std::string& id) {
    pulls_fail_for(bob);
    put_back_server(std::nullopt);
    bob.ok("rename_object", R"({"id":")" + id + R"(","name":"Première de Bob"})");
    bob.sync();
    remote::forget_push_pause(ws_);
  }
  // Carol makes pages, each synced: the server's revision climbs.
  void carol_writes_pages() {
    for (const char* name : {"Un", "Deux", "Trois", "Quatre"}) {
      create_page(carol, name);
      EXPECT_TRUE(carol.sync().synced);
    }
  }
  // Anne's pages for Bob's changes under runs of the server his pulls miss,
  // each copy up to date: he renames the first and the other, tags the
  // tagged one. With what tells the tagged one's tags.
  struct PagesForBob {
    std::string first, tagged, other, tags_of_tagged;
  };
  PagesForBob anne_makes_pages_for_bob() {
    PagesForBob p{create_page(anne, "Première"), create_page(anne, "Étiquetée"), create_page(anne, "Autre"), {}};
    p.tags_of_tagged = "SELECT COALESCE((SELECT group_concat(t.name) FROM object_tags ot JOIN tags t ON "
                       "t.id = ot.tag_id WHERE ot.object_id = '" + p.tagged + "'), '-')";
    for (int pass = 0; pass < 2; ++pass) everyone_syncs();
    return p;
  }
  // Bob's pulls go through again: after a few rounds every copy holds his
  // changes to the pages, tag `tag` on the tagged one.
  void everyone_takes_bobs_changes(const PagesForBob& p, const std::string& tag) {
    proxy_->forward_all();
    for (int pass = 0; pass < 3; ++pass)
      for (StaleCopyMember* m : {&bob, &anne, &carol}) m->sync();
    expect_everyone_reads(p.tags_of_tagged, tag + "\n");
    expect_everyone_reads("SELECT name FROM objects WHERE id = '" + p.first + "'", "Première de Bob\n");
    expect_everyone_reads("SELECT name FROM objects WHERE id = '" + p.other + "'", "Autre de Bob\n");
  }
  // Everyone holds Bob's deletion of task `id` (`task`) or his rename of page `id`.
  void expect_everyone_holds_bobs_change(bool task, const std::string& id) {
    if (task)
      expect_everyone_reads(task_rows(id), "0\n0\n0\n");
    else
      expect_everyone_reads("SELECT name FROM objects WHERE id = '" + id + "'", "Renommée par Bob\n");
  }

  // The server holds object `id` as `row` (name|icon), and so does every
  // copy, each with the server's whole journal.
  void expect_everyone_holds(const std::string& id, const std::string& row) {
    EXPECT_EQ(object_row(server_db_, id), row);
    const std::string journal = whole_journal(server_db_);
    for (StaleCopyMember* m : {&anne, &bob, &carol}) {
      EXPECT_EQ(object_row(m->entry.db_path, id), row) << m->username;
      EXPECT_EQ(whole_journal(m->entry.db_path), journal) << m->username;
    }
  }

  // The server and every copy answer `sql` with `rows`, and no copy has
  // anything left to send.
  void expect_settled_on(const std::string& sql, const std::string& rows) {
    EXPECT_EQ(rows_text(server_db_, sql), rows);
    for (StaleCopyMember* m : {&anne, &bob, &carol}) {
      EXPECT_EQ(m->rows(sql), rows) << m->username;
      EXPECT_EQ(m->rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n") << m->username;
    }
  }

  // The server and every copy read `expected` with `sql`; each copy holds
  // the server's whole journal and has nothing left to send.
  void expect_everyone_reads(const std::string& sql, const std::string& expected) {
    EXPECT_EQ(rows_text(server_db_, sql), expected);
    const std::string journal = whole_journal(server_db_);
    for (StaleCopyMember* m : {&anne, &bob, &carol}) {
      EXPECT_EQ(m->rows(sql), expected) << m->username;
      EXPECT_EQ(whole_journal(m->entry.db_path), journal) << m->username;
      EXPECT_EQ(m->rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n") << m->username;
    }
  }

  // Each member's round, then the page's download after it, `passes` times.
  void rounds_and_downloads(int passes = 1) {
    for (int pass = 0; pass < passes; ++pass)
      for (StaleCopyMember* m : {&anne, &bob, &carol}) {
        m->sync();
        EXPECT_EQ(testing::take_content_through_rooms(*m, proxy_->port(), ws_, m->entry.auth_token.value()),
                  std::nullopt)
            << m->username;
      }
  }

  // Anne's new page, synced by everyone, whose windows showed it empty:
  // each cache holds it synced.
  std::string page_every_window_showed() {
    const std::string p = create_page(anne, "Notes");
    for (StaleCopyMember* m : {&anne, &bob, &carol}) {
      EXPECT_TRUE(m->sync().synced) << m->username;
      EXPECT_EQ(testing::take_content_through_rooms(*m, proxy_->port(), ws_, m->entry.auth_token.value()),
                std::nullopt);
    }
    return p;
  }

  // Carol, who joined as a reader, made an editor by Anne and up to date;
  // the call returned gives her access another role.
  std::function<void(const std::string&)> carol_made_an_editor() {
    auto accesses = list_workspace_accesses(anne.app_db(), anne.secrets(), ws_);
    EXPECT_TRUE(accesses) << accesses.error();
    std::string carol_access;
    if (accesses)
      for (const auto& access : *accesses)
        if (access.role == MemberRole::Viewer) carol_access = access.id;
    EXPECT_NE(carol_access, "");
    auto make_carol = [this, carol_access](const std::string& role) {
      auto done = set_workspace_access_role(anne.app_db(), anne.secrets(), ws_, carol_access, role);
      EXPECT_TRUE(done) << done.error();
    };
    make_carol("editor");
    carol.sync();
    remote::forget_push_pause(ws_);  // her refused registration's pause, run out
    EXPECT_TRUE(carol.sync().synced) << carol.log_text();
    return make_carol;
  }

  // The text a room took just before the server was put back (see its tests).
  void text_a_room_took_comes_back(bool pulled_between);
  // Text a room stored just before the server stopped short of its flush (see its tests).
  void text_stored_before_a_stop_reaches_every_cache(bool killed);
  // The text a member typed as an editor, lost with a put-back that made her a reader (see its tests).
  // `raised_at_once`: the page goes to the trash after her rounds as a
  // reader, and her role is raised before her next pull brings the trash.
  void text_typed_as_an_editor_goes_once_her_role_lets_it(bool trashed, bool raised_at_once = false);

  // Everyone joined; Anne's Type "Livre", pages "Classeur" and "Plan", and
  // one row of each kind of `put_back_deletions`, which every copy holds.
  struct RowsToDelete;
  RowsToDelete rows_to_delete();
  // Anne deletes each row `ids` of `kinds` after `backup`, and every copy
  // syncs it; the server is put back to it, `first` runs, then everyone's
  // rounds, Bob's first: each row is gone from the server and every copy.
  void deletions_hold_after_the_put_back(const std::vector<PutBackDeletion>& kinds,
                                         const std::vector<std::string>& ids, const std::filesystem::path& backup,
                                         const std::function<void()>& first = [] {});

  // `m`'s next pull answered 1.5 s late, with what the server held when asked.
  void pull_answered_late(StaleCopyMember& m) {
    auto late = std::make_shared<bool>(true);
    proxy_->choose(
        [late](const std::string& method, const std::string& target) {
          if (method != "GET" || target.find("/snapshot") == std::string::npos || !*late) return FaultProxy::Rule{};
          *late = false;
          return FaultProxy::Rule{.delay = std::chrono::milliseconds(1500)};
        },
        m.entry.auth_token.value());
  }

  void cut_push_replies() {
    proxy_->choose([](const std::string& method, const std::string& target) {
      return method == "POST" && target.find("/push") != std::string::npos ? FaultProxy::Rule{FaultProxy::Fault::DropReply}
                                                                               : FaultProxy::Rule{};
    });
  }

  std::string ws_;
  std::filesystem::path server_db_;
  StaleCopyMember anne{"anne"};
  StaleCopyMember bob{"bob"};
  StaleCopyMember carol{"carol"};
};

// Bob renames the page and the reply is cut; Carol renames it after him;
// Bob pulls while his rename still waits, then his push is found applied
// already. His copy must show Carol's name, so that his next change of the
// icon alone carries her name and not his old one; every copy then holds
// the same row and the same journal of the page.
TEST_F(RealServerStaleCopy, AnAcknowledgedPushBringsBackWhatThePullsSpared) {
  create_workspace();
  const std::string o = create_page(anne, "O");
  anne.sync();  // learns the server's level
  EXPECT_TRUE(anne.sync().synced);
  join(bob);
  join(carol);
  ASSERT_EQ(object_row(bob.entry.db_path, o), "O|-\n");

  bob.ok("rename_object", R"({"id":")" + o + R"(","name":"Nom de Bob"})");
  cut_push_replies();
  EXPECT_FALSE(bob.sync().synced);
  proxy_->forward_all();
  ASSERT_EQ(object_row(server_db_, o), "Nom de Bob|-\n");  // applied: only the reply was lost

  carol.ok("rename_object", R"({"id":")" + o + R"(","name":"Nom de Carol"})");
  EXPECT_TRUE(carol.sync().synced);
  ASSERT_EQ(object_row(server_db_, o), "Nom de Carol|-\n");

  // Within the pause Bob only pulls: his rename still waits, so it stands.
  auto paused = bob.sync();
  EXPECT_FALSE(paused.synced);
  EXPECT_EQ(object_row(bob.entry.db_path, o), "Nom de Bob|-\n");

  std::this_thread::sleep_for(remote::kFirstPushPause + std::chrono::milliseconds(150));
  auto acknowledged = bob.sync();
  EXPECT_TRUE(acknowledged.synced) << bob.log_text();
  EXPECT_EQ(bob.rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n");
  EXPECT_EQ(object_row(bob.entry.db_path, o), "Nom de Carol|-\n");

  bob.ok("update_object", R"({"id":")" + o + R"(","update":{"icon":"🌲"}})");
  EXPECT_TRUE(bob.sync().synced);
  EXPECT_TRUE(carol.sync().synced);
  EXPECT_TRUE(anne.sync().synced);
  EXPECT_TRUE(bob.sync().synced);
  EXPECT_EQ(object_row(server_db_, o), "Nom de Carol|🌲\n");
  const std::string journal = journal_of(server_db_, o);
  for (StaleCopyMember* m : {&anne, &bob, &carol}) {
    EXPECT_EQ(object_row(m->entry.db_path, o), "Nom de Carol|🌲\n") << m->username;
    EXPECT_EQ(journal_of(m->entry.db_path, o), journal) << m->username;
  }
}

// Anne makes a page and the reply of its push is cut (the server holds it);
// Bob renames it and gives it an icon. Anne, whose creation still waits and
// who only pulled meanwhile, changes nothing of the page (her creation goes
// again as it was) or changes its icon. What goes again of her creation must
// not overwrite Bob's later changes: every copy ends with Bob's name, and
// the icon of whoever set it last.
TEST_F(RealServerStaleCopy, ACreationSentAgainKeepsTheLaterChangesOfAnother) {
  struct Case {
    const char* label;
    const char* anne_icon;  // nullptr: Anne changes nothing
    const char* row;
  };
  for (const Case& c : {Case{"création renvoyée seule", nullptr, "Nom de Bob|🦊\n"},
                        Case{"icône changée pendant l'attente", "🌲", "Nom de Bob|🌲\n"}}) {
    SCOPED_TRACE(c.label);
    if (ws_.empty()) everyone_joins();
    const std::string o = create_page(anne, std::string("Page ") + c.label);
    cut_push_replies();
    EXPECT_FALSE(anne.sync().synced);
    proxy_->forward_all();
    ASSERT_NE(object_row(server_db_, o), "");  // applied: only the reply was lost

    EXPECT_TRUE(bob.sync().synced);
    bob.ok("rename_object", R"({"id":")" + o + R"(","name":"Nom de Bob"})");
    bob.ok("update_object", R"({"id":")" + o + R"(","update":{"icon":"🦊"}})");
    EXPECT_TRUE(bob.sync().synced);
    ASSERT_EQ(object_row(server_db_, o), "Nom de Bob|🦊\n");

    anne.sync();  // within the pause: a pull alone
    if (c.anne_icon) anne.ok("update_object", R"({"id":")" + o + R"(","update":{"icon":")" + c.anne_icon + "\"}}");
    std::this_thread::sleep_for(remote::kFirstPushPause + std::chrono::milliseconds(150));
    EXPECT_TRUE(anne.sync().synced) << anne.log_text();
    for (StaleCopyMember* m : {&bob, &carol, &anne}) EXPECT_TRUE(m->sync().synced) << m->username;
    EXPECT_EQ(object_row(server_db_, o), c.row);
    const std::string journal = journal_of(server_db_, o);
    for (StaleCopyMember* m : {&anne, &bob, &carol}) {
      EXPECT_EQ(object_row(m->entry.db_path, o), c.row) << m->username;
      EXPECT_EQ(journal_of(m->entry.db_path, o), journal) << m->username;
    }
  }
}

// Who changed a page last, as each copy names it: Anne makes and renames
// pages without naming herself (the server names the member who pushed),
// or Bob and Carol rename one page within the same second. Every copy ends
// with the server's author of the last change.
TEST_F(RealServerStaleCopy, EveryCopyNamesTheServersAuthorOfTheLastChange) {
  everyone_joins();
  const std::string unnamed = create_page(anne, "Sans auteur");
  anne.ok("rename_object", R"({"id":")" + unnamed + R"(","name":"Renommée sans auteur"})");
  const std::string shared = create_page(anne, "Partagée");
  EXPECT_TRUE(anne.sync().synced);
  EXPECT_TRUE(bob.sync().synced);
  EXPECT_TRUE(carol.sync().synced);
  // Both renames and both pushes within one second (the stamp's unit).
  const auto second = std::chrono::system_clock::now().time_since_epoch() / std::chrono::seconds(1);
  while (std::chrono::system_clock::now().time_since_epoch() / std::chrono::seconds(1) == second)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  bob.ok("rename_object", R"({"id":")" + shared + R"(","name":"de Bob","changedBy":"bob"})");
  carol.ok("rename_object", R"({"id":")" + shared + R"(","name":"de Carol","changedBy":"carol"})");
  EXPECT_TRUE(bob.sync().synced);
  EXPECT_TRUE(carol.sync().synced);
  for (int pass = 0; pass < 2; ++pass)
    for (StaleCopyMember* m : {&anne, &bob, &carol}) EXPECT_TRUE(m->sync().synced) << m->username;
  const std::string authors = "SELECT id || '|' || updated_at || '|' || COALESCE(updated_by, '-') FROM objects ORDER BY id";
  const std::string on_server = rows_text(server_db_, authors);
  EXPECT_NE(rows_text(server_db_, "SELECT updated_by FROM objects WHERE id = '" + unnamed + "'"), "\n");
  for (StaleCopyMember* m : {&anne, &bob, &carol}) EXPECT_EQ(m->rows(authors), on_server) << m->username;
}

// Bob changes a page with and without naming himself. The server names him
// as the author of every event he pushed; his own copy, where the events
// were written first, shows the same author as the server and the others.
TEST_F(RealServerStaleCopy, EveryCopyNamesThePusherAsTheAuthorOfItsEvents) {
  everyone_joins();
  const std::string page = create_page(anne, "Page");
  const auto tag = json::from_text<Tag>(anne.ok("create_tag", R"({"name":"Rouge"})"));
  ASSERT_TRUE(tag);
  EXPECT_TRUE(anne.sync().synced);
  EXPECT_TRUE(bob.sync().synced);
  const struct {
    const char* command;
    std::string body;
  } changes[] = {
      {"rename_object", R"({"id":")" + page + R"(","name":"Sans auteur"})"},
      {"attach_tag", R"({"objectId":")" + page + R"(","tagId":")" + tag->id + R"("})"},
      {"rename_object", R"({"id":")" + page + R"(","name":"De Bob","changedBy":"bob"})"},
  };
  for (const auto& change : changes) bob.ok(change.command, change.body);
  for (int pass = 0; pass < 2; ++pass)
    for (StaleCopyMember* m : {&bob, &anne, &carol}) EXPECT_TRUE(m->sync().synced) << m->username;
  const std::string authors =
      "SELECT id || '|' || event_kind || '|' || COALESCE(changed_by, '-') FROM object_events WHERE object_id = '" +
      page + "' AND is_baseline = 0 ORDER BY id";
  const std::string on_server = rows_text(server_db_, authors);
  EXPECT_EQ(rows_text(server_db_, "SELECT CAST(COUNT(*) AS TEXT) FROM object_events WHERE object_id = '" + page +
                                      "' AND is_baseline = 0 AND changed_by IS NULL"),
            "0\n");
  for (StaleCopyMember* m : {&anne, &bob, &carol}) EXPECT_EQ(m->rows(authors), on_server) << m->username;
}

// The owner or an editor deletes a task, or a page, for good; Carol renames
// it meanwhile, offline. The server remembers it as deleted for good, as the
// deleter's copy does, so that her rename does not bring it back; no copy
// keeps its journal.
TEST_F(RealServerStaleCopy, WhatAnEditorDeletesForGoodIsPurgedOnTheServerToo) {
  everyone_joins();
  const struct {
    const char* what;
    StaleCopyMember* by;
    bool task;
  } cases[] = {{"tâche supprimée par la propriétaire", &anne, true},
               {"tâche supprimée par un éditeur", &bob, true},
               {"page supprimée par un éditeur", &bob, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string id;
    if (c.task) {
      auto task = json::from_text<PmTask>(anne.ok("pm_create_task", R"({"new":{"title":"Tâche"}})"));
      ASSERT_TRUE(task);
      id = task->id;
    } else {
      id = create_page(anne, "Page");
    }
    for (StaleCopyMember* m : {&anne, &bob, &carol}) EXPECT_TRUE(m->sync().synced) << m->username;
    ASSERT_NE(carol.rows("SELECT id FROM objects WHERE id = '" + id + "'"), "");
    if (c.task)
      c.by->ok("pm_delete_task", R"({"id":")" + id + "\"}");
    else
      c.by->ok("remove_object", R"({"id":")" + id + "\"}");
    carol.ok("rename_object", R"({"id":")" + id + R"(","name":"Renommée par Carol"})");
    EXPECT_TRUE(c.by->sync().synced);
    EXPECT_EQ(rows_text(server_db_, "SELECT object_id FROM purged_objects WHERE object_id = '" + id + "'"), id + "\n");
    for (int pass = 0; pass < 2; ++pass)
      for (StaleCopyMember* m : {&carol, &anne, &bob}) EXPECT_TRUE(m->sync().synced) << m->username;
    const std::string of_id = "SELECT CAST(COUNT(*) AS TEXT) FROM objects WHERE id = '" + id +
                              "' UNION ALL SELECT CAST(COUNT(*) AS TEXT) FROM object_events WHERE object_id = '" + id + "'";
    EXPECT_EQ(rows_text(server_db_, of_id), "0\n0\n");
    const std::string purged = "SELECT object_id FROM purged_objects ORDER BY 1";
    const std::string on_server = "\n" + rows_text(server_db_, purged);
    for (StaleCopyMember* m : {&anne, &bob, &carol}) {
      EXPECT_EQ(m->rows(of_id), "0\n0\n") << m->username;
      std::istringstream lines(m->rows(purged));
      for (std::string line; std::getline(lines, line);)
        EXPECT_NE(on_server.find("\n" + line + "\n"), std::string::npos) << m->username << " : " << line;
    }
    EXPECT_EQ(c.by->rows("SELECT object_id FROM purged_objects WHERE object_id = '" + id + "'"), id + "\n");
  }
}

// Anne's task, which every copy holds, is deleted by Bob, an editor, or by
// Anne herself, the owner, who syncs it; the server is then put back to a
// backup that holds the task (made before it) or lacks it (made after it).
// A deletion is for good: whichever round comes first, the task comes back
// neither on the server nor on any copy, its journal included. The rounds
// come one after another, or the first one that finds the server put back
// is held while the others go through (every copy pulled past the backup):
// its push refused by the way (a proxy's error) before it reaches the
// server, or its pull answered late, so that it finds the server without
// the deletion Bob sends again meanwhile and pushes after it. Held: Bob's,
// the deleter's, or Anne's, the maker's, or Carol's, who holds the task
// too. Or Bob's round waits until the others' writes took the server past
// the revision he last pulled. Nor when Bob, made a reader meanwhile, finds
// the server put back and is made an editor again only after. Nor when
// Anne deleted it and her round is held: the others send the task the
// server lacks again before her deletion lands.
TEST_F(RealServerStaleCopy, ATaskAnEditorDeletedStaysDeletedAfterAPutBack) {
  everyone_joins();
  enum class Held { None, Push, Pull, Past };
  const struct {
    const char* what;
    bool made_before_backup;
    Held held;
    std::vector<StaleCopyMember*> rounds;  // the held round first, or the one that waits
    bool reader_at_put_back = false;
    bool by_owner = false;
  } cases[] = {{"faite avant la sauvegarde, Bob d'abord", true, Held::None, {&bob, &anne, &carol}},
               {"faite avant la sauvegarde, Anne d'abord", true, Held::None, {&anne, &carol, &bob}},
               {"faite après la sauvegarde, Bob d'abord", false, Held::None, {&bob, &anne, &carol}},
               {"faite après la sauvegarde, Anne d'abord", false, Held::None, {&anne, &carol, &bob}},
               {"faite avant la sauvegarde, Bob retenu", true, Held::Push, {&bob, &anne, &carol}},
               {"faite après la sauvegarde, Bob retenu", false, Held::Push, {&bob, &anne, &carol}},
               {"faite avant la sauvegarde, Anne retenue", true, Held::Push, {&anne, &bob, &carol}},
               {"faite après la sauvegarde, Anne retenue", false, Held::Push, {&anne, &bob, &carol}},
               {"faite avant la sauvegarde, Carol retenue", true, Held::Push, {&carol, &bob, &anne}},
               {"faite après la sauvegarde, Carol retenue", false, Held::Push, {&carol, &bob, &anne}},
               {"faite avant la sauvegarde, Anne en même temps", true, Held::Pull, {&anne, &bob, &carol}},
               {"faite après la sauvegarde, Anne en même temps", false, Held::Pull, {&anne, &bob, &carol}},
               {"faite après la sauvegarde, Carol en même temps", false, Held::Pull, {&carol, &bob, &anne}},
               {"faite avant la sauvegarde, Bob après la révision qu'il a tirée", true, Held::Past, {&bob, &anne, &carol}},
               {"faite après la sauvegarde, Bob après la révision qu'il a tirée", false, Held::Past, {&bob, &anne, &carol}},
               {"faite avant la sauvegarde, Bob lecteur à la remise", true, Held::None, {&bob, &anne, &carol}, true},
               {"faite après la sauvegarde, Bob lecteur à la remise", false, Held::None, {&bob, &anne, &carol}, true},
               {"faite avant la sauvegarde, supprimée par Anne, Anne retenue", true, Held::Push, {&anne, &bob, &carol},
                false, true},
               {"faite après la sauvegarde, supprimée par Anne, Anne retenue", false, Held::Push, {&anne, &bob, &carol},
                false, true},
               {"faite après la sauvegarde, supprimée par Anne, Anne en même temps", false, Held::Pull,
                {&anne, &bob, &carol}, false, true},
               {"faite après la sauvegarde, supprimée par Anne, Carol d'abord", false, Held::None,
                {&carol, &anne, &bob}, false, true}};
  for (const auto& [what, made_before_backup, held, rounds, reader_at_put_back, by_owner] : cases) {
    SCOPED_TRACE(what);
    std::optional<std::filesystem::path> backup;
    if (!made_before_backup) backup = back_up_server();
    const std::string id = create_task(anne);
    ASSERT_NE(id, "");
    everyone_syncs();
    if (made_before_backup) backup = back_up_server();
    if (made_before_backup && held != Held::None) {
      create_page(carol, "Après la sauvegarde");
      everyone_syncs();
    }
    StaleCopyMember& deleter = by_owner ? anne : bob;
    deleter.ok("pm_delete_task", R"({"id":")" + id + "\"}");
    EXPECT_TRUE(deleter.sync().synced);

    put_back_server(backup);
    if (reader_at_put_back) {
      give_role(bob, "viewer");
      bob.sync();
      give_role(bob, "editor");
      remote::forget_push_pause(ws_);
    }
    StaleCopyMember* const first = rounds.front();
    const std::vector<StaleCopyMember*> between(rounds.begin() + 1, rounds.end());
    if (held == Held::Pull) {
      pull_answered_late(*first);
      std::thread round([first] { first->sync(); });
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      for (StaleCopyMember* m : between) m->sync();
      round.join();
    } else if (held == Held::Past) {
      for (StaleCopyMember* m : between) m->sync();
      carol_writes_pages();
      ASSERT_GT(std::stoll(rows_text(server_db_, "SELECT CAST(revision AS TEXT) FROM metadata_revision")),
                std::stoll(bob.rows("SELECT CAST(last_pulled_revision AS TEXT) FROM metadata_revision")));
    } else if (held == Held::Push) {
      proxy_->choose(
          [](const std::string& method, const std::string& target) {
            return method == "POST" && target.find("/push") != std::string::npos
                       ? FaultProxy::Rule{.fault = FaultProxy::Fault::OwnError, .status = 502}
                       : FaultProxy::Rule{};
          },
          first->entry.auth_token.value());
      first->sync();
      for (StaleCopyMember* m : between) m->sync();
    }
    proxy_->forward_all();
    remote::forget_push_pause(ws_);
    for (int pass = 0; pass < 3; ++pass)
      for (StaleCopyMember* m : rounds) m->sync();

    expect_everyone_reads(task_rows(id), "0\n0\n0\n");
    remote::forget_push_pause(ws_);
  }
}

// Bob makes a page, a board, or a page that holds another, after the
// backup; Anne, the owner, pulls it, moves it to the trash (the inner page
// first: a move takes one entry) and empties the trash or deletes its rows
// for good one by one, her rounds synced; Bob pulls neither. The server is
// put back to the backup, which lacks it all: Bob's copy sends it again
// whole, Anne's her removal. Whichever comes first, it comes back neither
// on the server nor on any copy, its journal included. Bob's round first,
// Anne's, or Anne's held while Bob's goes through: its push refused by the
// way (a proxy's error) or its pull answered late, so that her removal
// reaches a server that holds the object alive again. A page holder
// trashed alone leaves its inner page where it took its place, on the
// server and every copy.
TEST_F(RealServerStaleCopy, WhatTheOwnerDeletedForGoodStaysGoneWhenItsMakerSendsItAgainAfterAPutBack) {
  everyone_joins();
  enum class Kind { Page, Board, Folder, FolderAlone };
  enum class First { Maker, Owner, OwnerPushHeld, OwnerPullLate };
  struct Case {
    std::string what;
    Kind kind;
    bool emptied;  // the whole trash at once, else each row for good
    First first;
  };
  std::vector<Case> cases;
  for (const auto& [kind, kind_name] :
       {std::pair{Kind::Page, "page"}, std::pair{Kind::Board, "tableau"}, std::pair{Kind::Folder, "dossier"},
        std::pair{Kind::FolderAlone, "dossier seul"}})
    for (const auto& [emptied, how] :
         {std::pair{true, ", corbeille vidée, "}, std::pair{false, ", lignes une à une, "}})
      for (const auto& [first, who] : {std::pair{First::Maker, "Bob d'abord"}, std::pair{First::Owner, "Anne d'abord"},
                                       std::pair{First::OwnerPushHeld, "Anne retenue"},
                                       std::pair{First::OwnerPullLate, "Anne en même temps"}})
        cases.push_back({std::string(kind_name) + how + who, kind, emptied, first});
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto backup = back_up_server();
    const std::string name = "Objet " + std::to_string(n++);
    std::vector<std::string> ids;  // the object Anne trashes, then the one it holds
    if (c.kind == Kind::Board) {
      bob.ok("create_whiteboard", R"({"name":")" + name + R"(","parentEntryId":null,"createdBy":"bob"})");
      std::string id = bob.rows("SELECT id FROM objects WHERE name = '" + name + "'");
      ASSERT_FALSE(id.empty());
      id.pop_back();
      ids.push_back(id);
    } else {
      ids.push_back(create_page(bob, name));
      if (c.kind == Kind::Folder || c.kind == Kind::FolderAlone) {
        auto inner = json::from_text<Object>(bob.ok(
            "create_object", R"({"object":{"object_type_id":"page","name":"Dedans",)"
                             R"("placement":{"parent_entry_id":")" + ids[0] + R"("}}})"));
        ASSERT_TRUE(inner);
        ids.push_back(inner->id);
      }
    }
    ASSERT_TRUE(bob.sync().synced) << bob.log_text();
    everyone_syncs();
    if (c.kind == Kind::Folder) {
      anne.ok("delete_object", R"({"id":")" + ids[1] + R"(","deletedBy":"anne"})");
      ASSERT_TRUE(anne.sync().synced) << anne.log_text();
    }
    anne.ok("delete_object", R"({"id":")" + ids[0] + R"(","deletedBy":"anne"})");
    ASSERT_TRUE(anne.sync().synced) << anne.log_text();
    if (c.emptied) {
      anne.ok("empty_trash", R"({"changedBy":"anne"})");
    } else {
      for (auto it = ids.rbegin(); it != ids.rend(); ++it)
        if (const std::string trash = anne.trash_id_of(*it); !trash.empty())
          anne.ok("delete_trash_entry", R"({"trashId":")" + trash + R"(","changedBy":"anne"})");
    }
    ASSERT_TRUE(anne.sync().synced) << anne.log_text();
    ASSERT_TRUE(carol.sync().synced) << carol.log_text();
    std::string gone;
    for (std::size_t i = 0; i < (c.kind == Kind::FolderAlone ? 1 : ids.size()); ++i)
      gone += (gone.empty() ? "'" : ", '") + ids[i] + "'";
    std::string of_ids = "SELECT 'objets ' || (SELECT COUNT(*) FROM objects WHERE id IN (" + gone +
                         ")) || ', corbeille ' || (SELECT COUNT(*) FROM trash WHERE original_entry_id IN (" + gone +
                         ")) || ', journal ' || (SELECT COUNT(*) FROM object_events WHERE object_id IN (" + gone + "))";
    std::string expected = "objets 0, corbeille 0, journal 0";
    if (c.kind == Kind::FolderAlone) {
      of_ids += " || ', dedans ' || COALESCE((SELECT COALESCE(parent_entry_id, 'à la racine') FROM tree_entries "
                "WHERE id = '" + ids[1] + "' AND EXISTS (SELECT 1 FROM objects WHERE id = '" + ids[1] +
                "')), 'absente')";
      expected += ", dedans à la racine";
    }
    expected += "\n";
    ASSERT_EQ(rows_text(server_db_, of_ids), expected);

    put_back_server(backup);
    ASSERT_EQ(rows_text(server_db_, of_ids).substr(0, 32), "objets 0, corbeille 0, journal 0");
    if (c.first == First::Maker || c.first == First::Owner) {
      StaleCopyMember& one = c.first == First::Maker ? bob : anne;
      StaleCopyMember& other = c.first == First::Maker ? anne : bob;
      one.sync();
      other.sync();
      carol.sync();
    } else if (c.first == First::OwnerPushHeld) {
      proxy_->choose(
          [](const std::string& method, const std::string& target) {
            return method == "POST" && target.find("/push") != std::string::npos
                       ? FaultProxy::Rule{.fault = FaultProxy::Fault::OwnError, .status = 502}
                       : FaultProxy::Rule{};
          },
          anne.entry.auth_token.value());
      anne.sync();
      bob.sync();
      carol.sync();
    } else {
      pull_answered_late(anne);
      std::thread round([this] { anne.sync(); });
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      bob.sync();
      carol.sync();
      round.join();
    }
    proxy_->forward_all();
    remote::forget_push_pause(ws_);
    for (int pass = 0; pass < 3; ++pass)
      for (StaleCopyMember* m : {&anne, &bob, &carol}) m->sync();

    expect_everyone_reads(of_ids, expected);
    remote::forget_push_pause(ws_);
  }
}

// Bob's copy last pulled the very state a backup keeps. The server runs
// again, Bob deletes Anne's task or renames a page, and his push goes
// through while his pull fails: only the revision his push reached, under
// that run, tells his copy it is past the backup. The server is put back
// to the backup, the others' writes take it past that revision, and Bob's
// next push, of another change, reaches the put-back server before his
// pull: the server is still found put back, and his first change goes
// again instead of being undone on every copy.
TEST_F(RealServerStaleCopy, AChangeARunLostGoesAgainAfterAPushToTheRunPutBack) {
  everyone_joins();
  const struct {
    const char* what;
    bool task;
  } cases[] = {{"tâche supprimée", true}, {"page renommée", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = c.task ? create_task(anne) : create_page(anne, "Page");
    const std::string other = create_page(anne, "Autre");
    for (int pass = 0; pass < 2; ++pass) everyone_syncs();
    const std::string revision = "SELECT CAST(revision AS TEXT) FROM metadata_revision";
    ASSERT_EQ(bob.rows("SELECT CAST(last_pulled_revision AS TEXT) FROM metadata_revision"),
              rows_text(server_db_, revision));
    const auto backup = back_up_server();
    put_back_server(std::nullopt);
    if (c.task)
      bob.ok("pm_delete_task", R"({"id":")" + id + "\"}");
    else
      bob.ok("rename_object", R"({"id":")" + id + R"(","name":"Renommée par Bob"})");
    pulls_fail_for(bob);
    bob.sync();
    proxy_->forward_all();
    remote::forget_push_pause(ws_);
    for (StaleCopyMember* m : {&anne, &carol}) EXPECT_TRUE(m->sync().synced) << m->username;

    put_back_server(backup);
    for (StaleCopyMember* m : {&anne, &carol}) m->sync();
    carol_writes_pages();
    bob.ok("rename_object", R"({"id":")" + other + R"(","name":"Autre de Bob"})");
    for (int pass = 0; pass < 3; ++pass)
      for (StaleCopyMember* m : {&bob, &anne, &carol}) m->sync();

    expect_everyone_holds_bobs_change(c.task, id);
    expect_everyone_reads("SELECT name FROM objects WHERE id = '" + other + "'", "Autre de Bob\n");
    remote::forget_push_pause(ws_);
  }
}

// Bob's pulls fail while his pushes go through: he renames a page under
// one run of the server, the server is backed up and runs again, and he
// deletes Anne's task or renames another page under that second run. The
// server is put back to the backup, which holds his first change and not
// his second, and nobody else held the second: found by the revision his
// second push reached, whether or not Carol's writes take the server past
// it again, the server is put back and that change goes again instead of
// being undone on his copy and never reaching the others.
TEST_F(RealServerStaleCopy, AChangeASecondRunLostGoesAgainWhenThePutBackKeepsTheFirst) {
  everyone_joins();
  const struct {
    const char* what;
    bool task;
    bool climbed;
  } cases[] = {{"tâche supprimée", true, false},
               {"tâche supprimée, serveur passé au-delà", true, true},
               {"page renommée", false, false},
               {"page renommée, serveur passé au-delà", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = c.task ? create_task(anne) : create_page(anne, "Page");
    const std::string first = create_page(anne, "Première");
    for (int pass = 0; pass < 2; ++pass) everyone_syncs();
    bob_renames_under_another_run(first);
    const auto backup = back_up_server();
    put_back_server(std::nullopt);
    if (c.task)
      bob.ok("pm_delete_task", R"({"id":")" + id + "\"}");
    else
      bob.ok("rename_object", R"({"id":")" + id + R"(","name":"Renommée par Bob"})");
    bob.sync();
    remote::forget_push_pause(ws_);
    proxy_->forward_all();

    put_back_server(backup);
    if (c.climbed) {
      carol_writes_pages();
      ASSERT_GT(std::stoll(rows_text(server_db_, "SELECT CAST(revision AS TEXT) FROM metadata_revision")),
                std::stoll(bob.rows("SELECT CAST(MAX(COALESCE(pushed_lineage_revision, 0), "
                                    "COALESCE(latest_pushed_lineage_revision, 0)) AS TEXT) FROM metadata_revision")));
    }
    for (int pass = 0; pass < 3; ++pass)
      for (StaleCopyMember* m : {&bob, &anne, &carol}) m->sync();

    expect_everyone_holds_bobs_change(c.task, id);
    expect_everyone_reads("SELECT name FROM objects WHERE id = '" + first + "'", "Première de Bob\n");
    remote::forget_push_pause(ws_);
  }
}

// Bob's pulls fail while his pushes go through, each under another run of
// the server: he renames a page under a second run, puts a tag on another
// under a third, and the server is put back to a backup of that third run
// from before the tag; his next push, under a fourth run, reaches a revision
// the third had reached already. Found by the revision his tag's push
// reached, the server is put back and the tag goes again, instead of being
// taken off his copy by his first pull that goes through.
TEST_F(RealServerStaleCopy, AChangeAThirdRunLostGoesAgainAfterAPushUnderAFourth) {
  everyone_joins();
  const auto rouge = json::from_text<Tag>(anne.ok("create_tag", R"({"name":"Rouge"})"));
  ASSERT_TRUE(rouge);
  const PagesForBob p = anne_makes_pages_for_bob();
  bob_renames_under_another_run(p.first);
  put_back_server(std::nullopt);
  const auto backup = back_up_server();
  bob.ok("set_object_tags", R"({"objectId":")" + p.tagged + R"(","tagIds":[")" + rouge->id + R"("],"changedBy":"bob"})");
  bob.sync();
  remote::forget_push_pause(ws_);
  ASSERT_EQ(rows_text(server_db_, p.tags_of_tagged), "Rouge\n");

  put_back_server(backup);
  ASSERT_EQ(rows_text(server_db_, p.tags_of_tagged), "-\n");
  bob.ok("rename_object", R"({"id":")" + p.other + R"(","name":"Autre de Bob"})");
  bob.sync();
  remote::forget_push_pause(ws_);
  everyone_takes_bobs_changes(p, "Rouge");
}

// As above, but the others' writes take the server put back past the
// revision the tag's push reached before Bob's push under the fourth run
// goes through, his pulls failing on the way (a portal's page, a reply cut
// short, a bare 204). That push's revision, past the tag's, must not make
// his copy forget the run the tag reached: every other run it names the
// server still holds, and only that one shows the server lost the tag.
TEST_F(RealServerStaleCopy, AChangeAThirdRunLostGoesAgainAfterAPushUnderAFourthPastIt) {
  everyone_joins();
  const auto rouge = json::from_text<Tag>(anne.ok("create_tag", R"({"name":"Rouge"})"));
  ASSERT_TRUE(rouge);
  const struct {
    const char* what;
    FaultProxy::Rule fault;
  } cases[] = {
      {"page d'un portail", {.fault = FaultProxy::Fault::OwnError, .status = 502}},
      {"réponse coupée", {.fault = FaultProxy::Fault::CutBody, .chunk = 40}},
      {"204 nu", {.fault = FaultProxy::Fault::OwnError, .status = 204}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PagesForBob p = anne_makes_pages_for_bob();
    pulls_fail_for(bob, c.fault);
    put_back_server(std::nullopt);
    bob.ok("rename_object", R"({"id":")" + p.first + R"(","name":"Première de Bob"})");
    bob.sync_past_a_failing_pull();
    remote::forget_push_pause(ws_);
    put_back_server(std::nullopt);
    const auto backup = back_up_server();
    bob.ok("set_object_tags",
           R"({"objectId":")" + p.tagged + R"(","tagIds":[")" + rouge->id + R"("],"changedBy":"bob"})");
    bob.sync_past_a_failing_pull();
    remote::forget_push_pause(ws_);
    ASSERT_EQ(rows_text(server_db_, p.tags_of_tagged), "Rouge\n");
    const std::string latest_reached = "SELECT CAST(latest_pushed_lineage_revision AS TEXT) FROM metadata_revision";
    const std::string tag_reached = bob.rows(latest_reached);

    put_back_server(backup);
    ASSERT_EQ(rows_text(server_db_, p.tags_of_tagged), "-\n");
    carol_writes_pages();
    ASSERT_GT(std::stoll(rows_text(server_db_, "SELECT CAST(revision AS TEXT) FROM metadata_revision")),
              std::stoll(tag_reached));
    bob.ok("rename_object", R"({"id":")" + p.other + R"(","name":"Autre de Bob"})");
    bob.sync_past_a_failing_pull();
    remote::forget_push_pause(ws_);
    ASSERT_GT(std::stoll(bob.rows(latest_reached)), std::stoll(tag_reached));
    everyone_takes_bobs_changes(p, "Rouge");
    remote::forget_push_pause(ws_);
  }
}

// Anne, then Bob, an editor whose copy last heard he was an admin, makes a
// page after the backup, moves it to the trash, syncs it, and deletes it
// for good; the server is put back to the backup, which never held the
// page. The server takes a deletion for good from the owner alone: Anne's goes again and it remembers the page as
// purged, as her copy does; Bob's it does not take, and his copy forgets
// it as well, so that every copy's purged page is one the server knows.
TEST_F(RealServerStaleCopy, APurgeTheServerPutBackDoesNotTakeLeavesNoMarkOnTheCopy) {
  everyone_joins();
  const struct {
    StaleCopyMember* by;
    bool taken;
  } cases[] = {{&anne, true}, {&bob, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.by->username);
    const auto backup = back_up_server();
    const std::string p = create_page(*c.by, "Brouillon");
    c.by->ok("delete_object", R"({"id":")" + p + R"(","deletedBy":"x"})");
    EXPECT_TRUE(c.by->sync().synced);
    const std::string trash = c.by->rows("SELECT id FROM trash WHERE original_entry_id = '" + p + "'");
    ASSERT_NE(trash, "");
    if (!c.taken) c.by->heard_role("admin");
    c.by->ok("delete_trash_entry", R"({"trashId":")" + trash.substr(0, trash.size() - 1) + R"(","changedBy":"x"})");
    const std::string purged = "SELECT object_id FROM purged_objects WHERE object_id = '" + p + "'";
    ASSERT_EQ(c.by->rows(purged), p + "\n");

    put_back_server(backup);
    round_tells_put_back(*c.by);
    for (int pass = 0; pass < 2; ++pass) everyone_syncs();

    const std::string expected = c.taken ? p + "\n" : "";
    EXPECT_EQ(rows_text(server_db_, purged), expected);
    EXPECT_EQ(c.by->rows(purged), expected);
    for (StaleCopyMember* m : {&anne, &bob, &carol})
      EXPECT_EQ(m->rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n") << m->username;
  }
}

// The members joined in an order that is neither their names' nor the
// order their rows reached each guest: every copy lists them as the server
// does, each with the server's joining time.
TEST_F(RealServerStaleCopy, EveryCopyListsTheMembersInTheServersJoiningOrder) {
  everyone_joins();
  {
    auto conn = testing::open_migrated(server_db_);
    for (const auto& [username, at] : {std::pair{"anne", 1'700'000'100}, {"carol", 1'700'000'200}, {"bob", 1'700'000'300}})
      ASSERT_TRUE(db::run(conn, "UPDATE members SET joined_at = ?2 WHERE username = ?1",
                          {std::string(username), std::int64_t{at}}));
  }
  create_page(anne, "Nouvelle");  // a change for every pull to take
  for (int pass = 0; pass < 2; ++pass)
    for (StaleCopyMember* m : {&anne, &bob, &carol}) EXPECT_TRUE(m->sync().synced) << m->username;
  const std::string order = "SELECT username || '|' || joined_at FROM members ORDER BY joined_at, name";
  const std::string on_server = rows_text(server_db_, order);
  ASSERT_EQ(on_server, "anne|1700000100\ncarol|1700000200\nbob|1700000300\n");
  for (StaleCopyMember* m : {&anne, &bob, &carol}) {
    EXPECT_EQ(m->rows(order), on_server) << m->username;
    auto listed = json::from_text<MemberList>(
        m->ok("get_members", R"({"workspaceId":")" + ws_ + R"(","username":")" + m->username +
                                 R"(","displayName":")" + m->username + R"(","email":""})"));
    ASSERT_TRUE(listed) << m->username;
    std::string names;
    for (const auto& member : listed->members) names += member.username + " ";
    EXPECT_EQ(names, "anne carol bob ") << m->username;
  }
}

// Anne removes Carol from the members: every copy that pulls lists them as
// the server does, without her. With her access alive Carol still works in
// the workspace, so her copy registers her again at its next round, as it
// does whenever the server lacks its user, and every copy lists her again;
// removed once more with her access revoked, her rounds are refused and she
// stays out everywhere.
TEST_F(RealServerStaleCopy, AMemberRemovedGoesFromEveryCopyAndComesBackOnlyWithHerAccess) {
  everyone_joins();
  everyone_syncs();
  const std::string members = "SELECT username || '|' || role FROM members ORDER BY username";
  const std::string everyone = "anne|owner\nbob|member\ncarol|member\n";
  ASSERT_EQ(rows_text(server_db_, members), everyone);
  const auto anne_and_bob_list_as_the_server = [&] {
    for (StaleCopyMember* m : {&anne, &bob})
      EXPECT_EQ(m->rows(members), rows_text(server_db_, members)) << m->username;
  };
  const auto remove_carol = [&] {
    anne.ok("remove_member", R"({"workspaceId":")" + ws_ + R"(","username":"carol"})");
    EXPECT_TRUE(anne.sync().synced);
    EXPECT_TRUE(bob.sync().synced);
    EXPECT_EQ(rows_text(server_db_, members), "anne|owner\nbob|member\n");
    anne_and_bob_list_as_the_server();
  };

  remove_carol();
  for (int pass = 0; pass < 3; ++pass) everyone_syncs();
  EXPECT_EQ(rows_text(server_db_, members), everyone);
  for (StaleCopyMember* m : {&anne, &bob, &carol}) EXPECT_EQ(m->rows(members), everyone) << m->username;

  ASSERT_NE(revoke_access_of(carol), "");
  remove_carol();
  for (int pass = 0; pass < 2; ++pass) {
    carol.ok("get_members",
             R"({"workspaceId":")" + ws_ + R"(","username":"carol","displayName":"carol","email":""})");
    EXPECT_EQ(carol.sync().blocked, std::optional<std::string>("access_revoked"));
    for (StaleCopyMember* m : {&anne, &bob}) EXPECT_TRUE(m->sync().synced) << m->username;
  }
  EXPECT_EQ(rows_text(server_db_, members), "anne|owner\nbob|member\n");
  anne_and_bob_list_as_the_server();
}

// Anne trashes a page; Bob, an editor whose copy last heard he was an
// admin, deletes it for good on his copy while Carol restores it on the
// server (and, in the second case, trashes it again).
// The page lives on, so Bob's copy, which erased its journal with the
// deletion, must get it back from the server: his events cursor is already
// past those events.
TEST_F(RealServerStaleCopy, AJournalErasedByAPurgeThatLostToARestoreComesBack) {
  create_workspace();
  anne.sync();  // learns the server's level
  join(bob);
  join(carol);
  for (const bool trashed_again : {false, true}) {
    SCOPED_TRACE(trashed_again ? "trashed again" : "alive");
    const std::string o = create_page(anne, "Page");
    anne.ok("rename_object", R"({"id":")" + o + R"(","name":"Page renommée"})");
    EXPECT_TRUE(anne.sync().synced);
    anne.ok("delete_object", R"({"id":")" + o + R"(","deletedBy":"anne"})");
    EXPECT_TRUE(anne.sync().synced);
    bob.sync();
    carol.sync();
    ASSERT_FALSE(bob.trash_id_of(o).empty());
    ASSERT_NE(bob.rows("SELECT CAST(COUNT(*) AS TEXT) FROM object_events WHERE object_id = '" + o + "'"), "0\n");

    carol.ok("restore_trash_entry", R"({"trashId":")" + carol.trash_id_of(o) + R"(","changedBy":"carol"})");
    EXPECT_TRUE(carol.sync().synced);
    bob.heard_role("admin");
    bob.ok("delete_trash_entry", R"({"trashId":")" + bob.trash_id_of(o) + R"(","changedBy":"bob"})");
    if (trashed_again) {
      carol.ok("delete_object", R"({"id":")" + o + R"(","deletedBy":"carol"})");
      EXPECT_TRUE(carol.sync().synced);
    }
    for (int pass = 0; pass < 3; ++pass)
      for (StaleCopyMember* m : {&anne, &bob, &carol}) m->sync();

    EXPECT_EQ(object_row(server_db_, o), trashed_again ? "" : "Page renommée|-\n");
    EXPECT_EQ(object_row(bob.entry.db_path, o), trashed_again ? "" : "Page renommée|-\n");
    EXPECT_NE(rows_text(server_db_, "SELECT CAST(COUNT(*) AS TEXT) FROM object_events WHERE object_id = '" + o + "'"),
              "0\n");
    const std::string on_server = whole_journal(server_db_);
    for (StaleCopyMember* m : {&anne, &bob, &carol}) EXPECT_EQ(whole_journal(m->entry.db_path), on_server) << m->username;
  }
}

// Anne makes a page after the backup; Carol tags it and moves it to the
// trash (her row the light one, the server's the whole), Bob and Anne
// pulled her tag. The server is put back to the backup, which never held
// the page: Carol's next pull drops her row, and Anne, away until then,
// sends the page back. Carol's tag events are hers alone to send: they
// reach the server once the page is back, and every copy ends with the
// server's journal.
TEST_F(RealServerStaleCopy, ATrashRowDroppedByAPutBackKeepsItsAuthorsEventsOfTheObject) {
  everyone_joins();
  const std::string tag = json::from_text<Tag>(anne.ok("create_tag", R"({"name":"Rouge"})")).value().id;
  everyone_syncs();
  const auto backup = back_up_server();
  const std::string o = create_page(anne, "Fiche");
  EXPECT_TRUE(anne.sync().synced);
  EXPECT_TRUE(carol.sync().synced);
  carol.ok("attach_tag", R"({"objectId":")" + o + R"(","tagId":")" + tag + R"(","changedBy":"carol"})");
  everyone_syncs();
  bob.ok("delete_object", R"({"id":")" + o + R"(","deletedBy":"bob"})");
  EXPECT_TRUE(bob.sync().synced);
  EXPECT_TRUE(carol.sync().synced);
  ASSERT_NE(carol.rows("SELECT id FROM trash WHERE original_entry_id = '" + o + "'"), "");
  const std::string carols_events = "SELECT CAST(COUNT(*) AS TEXT) FROM object_events WHERE object_id = '" + o +
                                    "' AND event_kind = 'tag'";
  ASSERT_NE(rows_text(server_db_, carols_events), "0\n");

  put_back_server(backup);
  round_tells_put_back(carol);
  carol.sync();
  EXPECT_EQ(carol.rows("SELECT id FROM trash WHERE original_entry_id = '" + o + "'"), "");
  round_tells_put_back(anne);
  for (int pass = 0; pass < 3; ++pass)
    for (StaleCopyMember* m : {&anne, &bob, &carol}) m->sync();

  EXPECT_NE(rows_text(server_db_, carols_events), "0\n");
  const std::string tags = "SELECT object_id || '|' || tag_id FROM object_tags WHERE object_id = '" + o + "'";
  const std::string on_server = whole_journal(server_db_);
  for (StaleCopyMember* m : {&anne, &bob, &carol}) {
    EXPECT_EQ(whole_journal(m->entry.db_path), on_server) << m->username;
    EXPECT_EQ(m->rows(tags), rows_text(server_db_, tags)) << m->username;
  }
}

// Bob renames a page while his copy is behind; meanwhile Anne moves it to
// the trash. The server applies Bob's push but sets his rename aside (the
// trash holds): the round tells him once, in French, which page and why.
TEST_F(RealServerStaleCopy, AnEditOfAPageTrashedMeanwhileIsToldOnce) {
  create_workspace();
  anne.sync();  // learns the server's level
  join(bob);
  const std::string o = trashed_by_anne_renamed_by_bob("Compte rendu");

  auto told = bob.sync();
  EXPECT_TRUE(told.synced) << bob.log_text();
  EXPECT_EQ(told.refused, (std::vector<std::string>{
                              "Vos modifications de « Compte rendu revu » n'ont pas été appliquées : l'objet avait "
                              "été mis à la corbeille entre-temps par un autre membre."}))
      << bob.log_text();
  auto after = bob.sync();
  EXPECT_TRUE(after.synced);
  EXPECT_TRUE(after.refused.empty());
  EXPECT_EQ(object_row(bob.entry.db_path, o), "");
  EXPECT_FALSE(bob.trash_id_of(o).empty());
  EXPECT_EQ(object_row(server_db_, o), "");
}

// Bob renames a page that Anne trashed meanwhile, and his push's reply is
// answered, or cut after the server applied the batch and set his rename
// aside; then the batch goes again, alone or with a later change of another
// page. Whatever the reply's fate, Bob is told once.
TEST_F(RealServerStaleCopy, AnEditSetAsideIsToldOnceWhateverTheFateOfThePushReply) {
  create_workspace();
  anne.sync();  // learns the server's level
  join(bob);
  const std::string other = create_page(anne, "Autre");
  EXPECT_TRUE(anne.sync().synced);
  enum class Fate { Answered, CutThenSentAgain, CutThenSentAgainWithALaterChange };
  const struct {
    const char* name;
    Fate fate;
  } cases[] = {
      {"answered", Fate::Answered},
      {"cut, then sent again", Fate::CutThenSentAgain},
      {"cut, then sent again with a later change", Fate::CutThenSentAgainWithALaterChange},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "Compte rendu " + std::to_string(++n);
    const std::string o = trashed_by_anne_renamed_by_bob(name);

    std::vector<std::string> told;
    if (c.fate != Fate::Answered) {
      cut_push_replies();
      auto cut = bob.sync();
      EXPECT_FALSE(cut.synced);
      std::ranges::copy(cut.refused, std::back_inserter(told));
      proxy_->forward_all();
      remote::forget_push_pause(ws_);
      if (c.fate == Fate::CutThenSentAgainWithALaterChange)
        bob.ok("rename_object", R"({"id":")" + other + R"(","name":"Autre )" + std::to_string(n) + R"("})");
    }
    for (int round = 0; round < 2; ++round) {
      auto synced = bob.sync();
      EXPECT_TRUE(synced.synced) << bob.log_text();
      std::ranges::copy(synced.refused, std::back_inserter(told));
    }
    EXPECT_EQ(told, std::vector<std::string>{"Vos modifications de « " + name +
                                             " revu » n'ont pas été appliquées : l'objet avait été mis à la "
                                             "corbeille entre-temps par un autre membre."})
        << bob.log_text();
    EXPECT_EQ(bob.rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n");
    EXPECT_EQ(object_row(server_db_, o), "");
    // Nor does any journal keep the rename set aside.
    EXPECT_EQ(journal_of(server_db_, o).find("revu"), std::string::npos) << journal_of(server_db_, o);
    EXPECT_EQ(journal_of(bob.entry.db_path, o), journal_of(server_db_, o));
    if (c.fate == Fate::CutThenSentAgainWithALaterChange) {
      // The batch sent again held the rename applied and the later one: the
      // server's 409 named the part it applied.
      EXPECT_NE(bob.log_text().find("déjà reçu jusqu'à l'opération"), std::string::npos) << bob.log_text();
      EXPECT_EQ(object_row(server_db_, other), "Autre " + std::to_string(n) + "|-\n");
    }
  }
}

// Bob works under a Type or a chantier while his copy is behind; meanwhile
// Anne deletes it. The server applies Bob's push but sets aside what he made
// under the thing gone: the round tells him once, in French, which one and
// why, and the next round tells nothing.
TEST_F(RealServerStaleCopy, AnEditUnderATypeOrWorkstreamDeletedMeanwhileIsToldOnce) {
  create_workspace();
  anne.sync();  // learns the server's level
  join(bob);
  auto type_named = [](StaleCopyMember& m, const std::string& name) {
    auto type = json::from_text<ObjectType>(m.ok("create_object_type", R"({"name":")" + name + R"("})"));
    EXPECT_TRUE(type);
    return type ? type->id : std::string();
  };
  auto delete_type = [](StaleCopyMember& m, const std::string& id) {
    m.ok("trash_objects_and_delete_object_type", R"({"id":")" + id + R"(","deletedBy":")" + m.username + R"("})");
  };
  auto workstream_named = [](StaleCopyMember& m, const std::string& name) {
    auto made = json::from_text<PmWorkstream>(m.ok("pm_create_workstream", R"({"name":")" + name + R"("})"));
    EXPECT_TRUE(made);
    return made ? made->id : std::string();
  };
  auto delete_workstream = [](StaleCopyMember& m, const std::string& id) {
    m.ok("pm_delete_workstream", R"({"id":")" + id + R"("})");
  };
  struct Case {
    std::string name;
    std::function<std::string(StaleCopyMember&, const std::string&)> make;
    std::function<void(StaleCopyMember&, const std::string&)> remove;
    std::function<void(StaleCopyMember&, const std::string&)> edit;
    std::string told;
  };
  const std::vector<Case> cases = {
      {"a property added to a Type", type_named, delete_type,
       [](StaleCopyMember& m, const std::string& type) {
         m.ok("upsert_property_definition",
              R"({"definition":{"id":"d-)" + type + R"(","object_type_id":")" + type +
                  R"(","name":"Note","value_kind":"text","container_kind":"single",)"
                  R"("is_required":false,"is_shown_in_header":false,"position":0}})");
       },
       "Vos modifications du Type « Fiche » n'ont pas été appliquées : le Type avait été supprimé entre-temps par "
       "un autre membre."},
      {"a view made for a Type", type_named, delete_type,
       [](StaleCopyMember& m, const std::string& type) {
         m.ok("create_object_type_view",
              R"({"objectTypeId":")" + type + R"(","name":"Tableau","viewKind":"table","config":"{}"})");
       },
       "Vos modifications du Type « Fiche » n'ont pas été appliquées : le Type avait été supprimé entre-temps par "
       "un autre membre."},
      {"a test case written in a chantier", workstream_named, delete_workstream,
       [](StaleCopyMember& m, const std::string& workstream) {
         m.ok("pm_create_test_case", R"({"workstreamId":")" + workstream +
                                         R"(","title":"Ferme","expected":"ok","prerequisites":"[]","steps":"[]",)"
                                         R"("severity":"minor","disciplines":"[]"})");
       },
       "Vos modifications du chantier « Fiche » n'ont pas été appliquées : le chantier avait été supprimé "
       "entre-temps par un autre membre."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = c.make(anne, "Fiche");
    EXPECT_TRUE(anne.sync().synced);
    EXPECT_TRUE(bob.sync().synced);
    c.remove(anne, id);
    EXPECT_TRUE(anne.sync().synced);
    c.edit(bob, id);

    auto told = bob.sync();
    EXPECT_TRUE(told.synced) << bob.log_text();
    EXPECT_EQ(told.refused, std::vector<std::string>{c.told}) << bob.log_text();
    auto after = bob.sync();
    EXPECT_TRUE(after.synced);
    EXPECT_TRUE(after.refused.empty());
    EXPECT_EQ(bob.rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n");
  }
}

// A chantier deleted by a member to whom it looked empty, while another
// member's test case and task in it had reached the server first: the
// deletion takes neither away (nor the chantier that holds them), on the
// server and on both copies; the deleting member gets them back.
TEST_F(RealServerStaleCopy, ADeletedChantierThatIsNoLongerEmptyKeepsWhatItHolds) {
  create_workspace();
  anne.sync();  // learns the server's level
  join(bob);
  auto made = json::from_text<PmWorkstream>(anne.ok("pm_create_workstream", R"({"name":"Refonte"})"));
  ASSERT_TRUE(made);
  const std::string w = made->id;
  EXPECT_TRUE(anne.sync().synced);
  EXPECT_TRUE(bob.sync().synced);
  bob.ok("pm_create_test_case", R"({"workstreamId":")" + w +
                                    R"(","title":"Connexion","expected":"ok","prerequisites":"[]","steps":"[]",)"
                                    R"("severity":"major","disciplines":"[]"})");
  bob.ok("pm_create_task", R"({"new":{"title":"Écran","workstream_id":")" + w + R"("}})");
  EXPECT_TRUE(bob.sync().synced) << bob.log_text();
  anne.ok("pm_delete_workstream", R"({"id":")" + w + R"("})");  // empty in her copy, not pulled since
  EXPECT_TRUE(anne.sync().synced) << anne.log_text();
  EXPECT_TRUE(anne.sync().synced);
  EXPECT_TRUE(bob.sync().synced);
  const std::string held =
      "SELECT (SELECT COUNT(*) FROM pm_workstreams WHERE id = '" + w + "') || ' ' || "
      "(SELECT COUNT(*) FROM pm_test_cases WHERE workstream_id = '" + w + "' AND title = 'Connexion') || ' ' || "
      "(SELECT COUNT(*) FROM task_details WHERE workstream_id = '" + w + "')";
  EXPECT_EQ(rows_text(server_db_, held), "1 1 1\n");
  EXPECT_EQ(bob.rows(held), "1 1 1\n");
  EXPECT_EQ(anne.rows(held), "1 1 1\n");
  EXPECT_EQ(anne.rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n")
      << anne.rows("SELECT entity_kind || ' ' || operation || ' ' || payload FROM sync_queue") << anne.log_text();
}

// A task `m` makes, titled `title`.
PmTask new_task_of(StaleCopyMember& m, const std::string& title) {
  auto made = json::from_text<PmTask>(m.ok("pm_create_task", R"({"new":{"title":")" + title + R"("}})"));
  EXPECT_TRUE(made);
  return made ? *made : PmTask{};
}

// Bob draws three task numbers and deletes the last task, each round sent;
// Anne, whose own counter never went past them, draws after her pull: never
// a number Bob drew. The server keeps the highest number its members drew.
TEST_F(RealServerStaleCopy, ATaskNumberAGuestDrewIsNeverDrawnAgainByAnother) {
  create_workspace();
  anne.sync();  // learns the server's level
  join(bob);
  const auto task = new_task_of;
  std::vector<PmTask> bobs;
  for (const char* title : {"Un", "Deux", "Trois"}) bobs.push_back(task(bob, title));
  ASSERT_EQ(bobs.back().number, 3);
  EXPECT_TRUE(bob.sync().synced);
  bob.ok("pm_delete_task", R"({"id":")" + bobs.back().id + R"("})");
  EXPECT_TRUE(bob.sync().synced);
  EXPECT_EQ(rows_text(server_db_, "SELECT value FROM workspace_settings WHERE key = 'pm_last_number'"), "3\n");
  EXPECT_TRUE(anne.sync().synced);
  EXPECT_EQ(task(anne, "Quatre").number, 4);
}

// Bob draws two numbers and deletes their tasks before any round; his pushes
// then fail (a proxy answers them) while his pulls go on, so the server never
// hears of his numbers. Anne draws the next number the server knows, and
// Bob's pull brings it, smaller than his. Bob's next task still takes the
// number after his own.
TEST_F(RealServerStaleCopy, ANumberAGuestDrewAndDeletedBeforeAnyRoundIsNeverDrawnAgain) {
  create_workspace();
  anne.sync();  // learns the server's level
  ASSERT_EQ(new_task_of(anne, "Un").number, 1);
  EXPECT_TRUE(anne.sync().synced);
  join(bob);
  for (const char* title : {"Deux", "Trois"}) {
    const PmTask drawn = new_task_of(bob, title);
    bob.ok("pm_delete_task", R"({"id":")" + drawn.id + R"("})");
  }
  const auto refuse_pushes = [this] {
    proxy_->choose([](const std::string& method, const std::string& target) {
      return method == "POST" && target.find("/push") != std::string::npos
                 ? FaultProxy::Rule{FaultProxy::Fault::OwnError}
                 : FaultProxy::Rule{};
    });
  };
  refuse_pushes();
  EXPECT_FALSE(bob.sync().synced);
  proxy_->forward_all();
  ASSERT_EQ(new_task_of(anne, "Deux d'Anne").number, 2);
  EXPECT_TRUE(anne.sync().synced);
  refuse_pushes();
  EXPECT_FALSE(bob.sync().synced);  // within the pause: a pull alone
  ASSERT_EQ(rows_text(server_db_, "SELECT value FROM workspace_settings WHERE key = 'pm_last_number'"), "2\n");
  EXPECT_EQ(new_task_of(bob, "Quatre").number, 4);

  proxy_->forward_all();
  std::this_thread::sleep_for(remote::kFirstPushPause * 2 + std::chrono::milliseconds(150));
  EXPECT_TRUE(bob.sync().synced) << bob.log_text();
  EXPECT_EQ(rows_text(server_db_, "SELECT value FROM workspace_settings WHERE key = 'pm_last_number'"), "4\n");
}

// A Type named `type_name` with a text property of id `definition`, named
// `name`, and one object of it for each name of `objects`; their ids.
std::vector<std::string> objects_with_text_property(StaleCopyMember& m, const std::string& type_name,
                                                    const std::string& definition, const std::string& name,
                                                    const std::vector<std::string>& objects) {
  auto type = json::from_text<ObjectType>(m.ok("create_object_type", R"({"name":")" + type_name + R"("})"));
  EXPECT_TRUE(type);
  m.ok("upsert_property_definition", R"({"definition":{"id":")" + definition + R"(","object_type_id":")" + type->id +
                                         R"(","name":")" + name + R"(","value_kind":"text","container_kind":"single",)"
                                         R"("is_required":false,"is_shown_in_header":false,"position":0}})");
  std::vector<std::string> ids;
  for (const auto& object : objects) {
    auto made = json::from_text<Object>(m.ok(
        "create_object", R"({"object":{"object_type_id":")" + type->id + R"(","name":")" + object + R"(","placement":{}}})"));
    EXPECT_TRUE(made);
    ids.push_back(made ? made->id : std::string());
  }
  return ids;
}

// The Type property `definition` made a number on `m`'s copy.
void make_number(StaleCopyMember& m, const std::string& definition, const std::string& name) {
  std::string type = m.rows("SELECT object_type_id FROM property_definitions WHERE id = '" + definition + "'");
  type.pop_back();  // the line's end
  m.ok("upsert_property_definition",
       R"({"definition":{"id":")" + definition + R"(","object_type_id":")" + type + R"(","name":")" + name +
           R"(","value_kind":"number","container_kind":"single",)"
           R"("is_required":false,"is_shown_in_header":false,"position":0},"changedBy":")" + m.username + R"("})");
}

void type_value(StaleCopyMember& m, const std::string& object, const std::string& definition, const std::string& typed) {
  m.ok("set_property_value", R"({"objectId":")" + object + R"(","propertyDefinitionId":")" + definition +
                                 R"(","value":)" + json::to_text(typed) + R"(,"changedBy":")" + m.username + R"("})");
}

std::string value_on(const std::filesystem::path& db, const std::string& object, const std::string& definition) {
  return rows_text(db, "SELECT value FROM property_values WHERE object_id = '" + object +
                           "' AND property_definition_id = '" + definition + "'");
}

// Bob, behind, types a value on a property that Anne deleted meanwhile: the
// value cannot land, and his round tells him once, naming the property as
// his copy named it, whether his round pushes first or pulls first (the
// pull then takes the property from his copy before the push).
TEST_F(RealServerStaleCopy, AValueTypedOnAPropertyDeletedMeanwhileIsToldOnce) {
  create_workspace();
  anne.sync();  // learns the server's level
  join(bob);
  for (const bool pull_first : {false, true}) {
    SCOPED_TRACE(pull_first ? "pull first" : "push first");
    const std::string note = pull_first ? "d-note-2" : "d-note-1";
    const std::string o =
        objects_with_text_property(anne, pull_first ? "Fiche bis" : "Fiche", note, "Note", {"Fiche A"}).front();
    EXPECT_TRUE(anne.sync().synced);
    EXPECT_TRUE(bob.sync().synced);
    anne.ok("remove_property_definition", R"({"id":")" + note + R"(","mode":"delete","changedBy":"anne"})");
    EXPECT_TRUE(anne.sync().synced);
    type_value(bob, o, note, "\"12,5\"");
    if (pull_first) remote::forget_server_protocol(ws_);

    auto told = bob.sync();
    EXPECT_TRUE(told.synced) << bob.log_text();
    EXPECT_EQ(told.refused, std::vector<std::string>{"Votre valeur de « Fiche A » n'a pas été appliquée : la propriété "
                                                     "« Note » avait été supprimée entre-temps par un autre membre."})
        << bob.log_text();
    auto after = bob.sync();
    EXPECT_TRUE(after.synced);
    EXPECT_TRUE(after.refused.empty());
    EXPECT_EQ(bob.rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n");
    const std::filesystem::path copies[] = {server_db_, bob.entry.db_path, anne.entry.db_path};
    for (const auto& db : copies) EXPECT_EQ(value_on(db, o, note), "") << db;
  }
}

// Anne turns a text property into a number while Bob, behind, types "12,5"
// on one object and "abc" on another. "12,5" lands as the change of kind
// converts it, 12.5 on every copy; "abc" does not convert: it is set aside
// and Bob is told once.
TEST_F(RealServerStaleCopy, AValueTypedUnderAKindChangedMeanwhileIsConvertedOrTold) {
  create_workspace();
  anne.sync();  // learns the server's level
  join(bob);
  const auto fiches = objects_with_text_property(anne, "Fiche", "d-montant", "Montant", {"Fiche 1", "Fiche 2"});
  const std::string& converts = fiches[0];
  const std::string& does_not = fiches[1];
  EXPECT_TRUE(anne.sync().synced);
  EXPECT_TRUE(bob.sync().synced);
  make_number(anne, "d-montant", "Montant");
  EXPECT_TRUE(anne.sync().synced);
  type_value(bob, converts, "d-montant", "\"12,5\"");
  type_value(bob, does_not, "d-montant", "\"abc\"");

  auto told = bob.sync();
  EXPECT_TRUE(told.synced) << bob.log_text();
  EXPECT_EQ(told.refused,
            std::vector<std::string>{"Votre valeur de « Fiche 2 » n'a pas été appliquée : la propriété « Montant » "
                                     "avait été changée de nature entre-temps par un autre membre, et la valeur ne "
                                     "s'y convertit pas."})
      << bob.log_text();
  auto after = bob.sync();
  EXPECT_TRUE(after.synced);
  EXPECT_TRUE(after.refused.empty());
  EXPECT_TRUE(anne.sync().synced);
  const std::filesystem::path copies[] = {server_db_, bob.entry.db_path, anne.entry.db_path};
  for (const auto& db : copies) {
    EXPECT_EQ(value_on(db, converts, "d-montant"), "12.5\n") << db;
    EXPECT_EQ(value_on(db, does_not, "d-montant"), "") << db;
  }
}

// Bob, behind, renames, tags or types a value on a fiche that Anne moved to
// the trash meanwhile: his edit is set aside and he is told. Once Anne
// restores it, no journal says his edit took: every copy and the server
// hold the fiche as it was, and the same journal.
TEST_F(RealServerStaleCopy, AnEditSetAsideForTheTrashLeavesNoLineInAnyJournal) {
  create_workspace();
  anne.sync();  // learns the server's level
  join(bob);
  const std::string tag = json::from_text<Tag>(anne.ok("create_tag", R"({"name":"Rouge"})")).value().id;
  const struct {
    const char* kind;
    std::function<void(const std::string&)> edit;
    std::string field;  // the edited field of object ?1
  } cases[] = {
      {"name", [&](const std::string& o) { bob.ok("rename_object", R"({"id":")" + o + R"(","name":"Fiche revue"})"); },
       "SELECT name FROM objects WHERE id = '?1'"},
      {"tag",
       [&](const std::string& o) {
         bob.ok("attach_tag", R"({"objectId":")" + o + R"(","tagId":")" + tag + R"(","changedBy":"bob"})");
       },
       "SELECT tag_id FROM object_tags WHERE object_id = '?1'"},
      {"property", [&](const std::string& o) { type_value(bob, o, "d-avis", "favorable"); },
       "SELECT value FROM property_values WHERE object_id = '?1' AND property_definition_id = 'd-avis'"},
  };
  const auto objects = objects_with_text_property(anne, "Fiche", "d-avis", "Avis", {"Fiche 1", "Fiche 2", "Fiche 3"});
  type_value(anne, objects[2], "d-avis", "réservé");
  EXPECT_TRUE(anne.sync().synced);
  EXPECT_TRUE(bob.sync().synced);
  std::size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string& o = objects[n++];
    std::string field = c.field;
    field.replace(field.find("?1"), 2, o);
    const std::string events = "SELECT id || '|' || COALESCE(next_value, '-') FROM object_events WHERE object_id = '" +
                               o + "' AND event_kind = '" + c.kind + "' AND is_baseline = 0 ORDER BY id";
    const std::string field_before = rows_text(server_db_, field);
    const std::string events_before = rows_text(server_db_, events);
    anne.ok("delete_object", R"({"id":")" + o + R"(","deletedBy":"anne"})");
    EXPECT_TRUE(anne.sync().synced);
    c.edit(o);

    auto told = bob.sync();
    EXPECT_TRUE(told.synced) << bob.log_text();
    ASSERT_EQ(told.refused.size(), 1u) << bob.log_text();
    EXPECT_NE(told.refused[0].find("n'ont pas été appliquées : l'objet avait été mis à la corbeille entre-temps par un "
                                   "autre membre."),
              std::string::npos)
        << told.refused[0];
    anne.ok("restore_trash_entry", R"({"trashId":")" + anne.trash_id_of(o) + R"(","changedBy":"anne"})");
    EXPECT_TRUE(anne.sync().synced);
    for (int pass = 0; pass < 2; ++pass)
      for (StaleCopyMember* m : {&anne, &bob}) EXPECT_TRUE(m->sync().synced) << m->username;

    EXPECT_EQ(rows_text(server_db_, field), field_before);
    EXPECT_EQ(rows_text(server_db_, events), events_before);
    const std::string journal = journal_of(server_db_, o);
    for (StaleCopyMember* m : {&anne, &bob}) {
      EXPECT_EQ(m->rows(field), field_before) << m->username;
      EXPECT_EQ(m->rows(events), events_before) << m->username;
      EXPECT_EQ(journal_of(m->entry.db_path, o), journal) << m->username;
    }
  }
}

// The same, whatever the road of Bob's push: his lines in a body after the
// one of his rename; his own trash and restore of the page in the same
// batch (the server keeps Anne's entry, the page stays in her trash); a
// pull failing after the push, its round unsynced or failed; the server put
// back to before the trash after his round, or after his failed round; or
// put back to before his own restore, found by the round of his rename or
// the one after it (the restore goes again with the row, and his rename
// takes). After the rounds and Anne's restore every copy and the server
// hold the page's journal alike, with the line of each edit that took and
// none of one that did not.
TEST_F(RealServerStaleCopy, AnEditSetAsideForTheTrashLeavesTheSameJournalWhateverThePushsRoad) {
  create_workspace();
  anne.sync();  // learns the server's level
  join(bob);
  enum class Road {
    LinesInALaterBody,
    RestoredInTheSameBatch,
    PullFails,
    PullCut,
    PutBackFoundAfter,
    PullCutThenPutBack,
    RestoreLostByAPutBack,
    RestoreLostByAPutBackPullCut,
  };
  const FaultProxy::Rule kCut = {.fault = FaultProxy::Fault::CutBody, .chunk = 40};
  const struct {
    const char* name;
    Road road;
    FaultProxy::Rule pull_fault = {.fault = FaultProxy::Fault::OwnError, .status = 502};
  } cases[] = {
      {"lines in a later body", Road::LinesInALaterBody},
      {"restored in the same batch", Road::RestoredInTheSameBatch},
      {"pull answered by a router after the push", Road::PullFails},
      {"pull reply cut after the push: the round fails", Road::PullCut, kCut},
      {"put back to before the trash, found a round later", Road::PutBackFoundAfter},
      {"pull reply cut after the push, then put back to before the trash", Road::PullCutThenPutBack, kCut},
      {"put back to before his restore, found by the round", Road::RestoreLostByAPutBack},
      {"put back to before his restore, found by the round after a cut pull", Road::RestoreLostByAPutBackPullCut,
       kCut},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "Relevé " + std::to_string(++n);
    const std::string definition = "d-long-" + std::to_string(n);
    const std::string o = create_page(anne, name);
    const std::string other = objects_with_text_property(anne, "Long " + std::to_string(n), definition, "Texte",
                                                         {"Annexe " + std::to_string(n)})
                                  .front();
    EXPECT_TRUE(anne.sync().synced);
    EXPECT_TRUE(bob.sync().synced);
    std::optional<std::filesystem::path> backup;
    if (c.road == Road::PutBackFoundAfter || c.road == Road::PullCutThenPutBack) backup = back_up_server();
    anne.ok("delete_object", R"({"id":")" + o + R"(","deletedBy":"anne"})");
    EXPECT_TRUE(anne.sync().synced);
    const auto rename = [&] { bob.ok("rename_object", R"({"id":")" + o + R"(","name":")" + name + R"( revu"})"); };
    const bool restore_lost = c.road == Road::RestoreLostByAPutBack || c.road == Road::RestoreLostByAPutBackPullCut;
    if (!restore_lost) rename();

    switch (c.road) {
      case Road::LinesInALaterBody:
      {
        // Its value, and so its line, is too long to go beside the queue.
        type_value(bob, other, definition, std::string(700 * 1024, 'x'));
        const auto bodies = [&] {
          const std::string log = bob.log_text();
          std::size_t count = 0;
          for (auto at = log.find("ops acceptées"); at != std::string::npos; at = log.find("ops acceptées", at + 1))
            ++count;
          return count;
        };
        const std::size_t before = bodies();
        EXPECT_TRUE(bob.sync().synced) << bob.log_text();
        EXPECT_EQ(bodies() - before, 2u) << bob.log_text();
        break;
      }
      case Road::RestoredInTheSameBatch:
        bob.ok("delete_object", R"({"id":")" + o + R"(","deletedBy":"bob"})");
        bob.ok("restore_trash_entry", R"({"trashId":")" + bob.trash_id_of(o) + R"(","changedBy":"bob"})");
        bob.sync();
        break;
      case Road::PullFails:
      case Road::PullCut:
      case Road::PullCutThenPutBack:
        pulls_fail_for(bob, c.pull_fault);
        EXPECT_EQ(bob.try_round(bob.entry.id, bob.username).has_value(), c.road == Road::PullFails);
        proxy_->forward_all();
        remote::forget_push_pause(ws_);
        if (c.road == Road::PullCutThenPutBack) put_back_server(backup);
        break;
      case Road::RestoreLostByAPutBack:
      case Road::RestoreLostByAPutBackPullCut:
        // Bob restored the page before the server went back to its trash:
        // his rename goes again with the restore, and takes.
        EXPECT_TRUE(bob.sync().synced);
        backup = back_up_server();
        bob.ok("restore_trash_entry", R"({"trashId":")" + bob.trash_id_of(o) + R"(","changedBy":"bob"})");
        EXPECT_TRUE(bob.sync().synced);
        put_back_server(backup);
        rename();
        if (c.road == Road::RestoreLostByAPutBackPullCut) {
          pulls_fail_for(bob, c.pull_fault);
          EXPECT_FALSE(bob.try_round(bob.entry.id, bob.username).has_value());
          proxy_->forward_all();
          remote::forget_push_pause(ws_);
        }
        EXPECT_FALSE(bob.sync().refused.empty()) << bob.log_text();  // put back
        break;
      case Road::PutBackFoundAfter:
        EXPECT_TRUE(bob.sync().synced) << bob.log_text();
        put_back_server(backup);
        bob.sync();
        anne.sync();
        break;
    }
    for (StaleCopyMember* m : {&anne, &bob}) m->sync();
    if (!anne.trash_id_of(o).empty())
      anne.ok("restore_trash_entry", R"({"trashId":")" + anne.trash_id_of(o) + R"(","changedBy":"anne"})");
    for (int pass = 0; pass < 3; ++pass)
      for (StaleCopyMember* m : {&anne, &bob}) m->sync();

    const std::string name_now = rows_text(server_db_, "SELECT name FROM objects WHERE id = '" + o + "'");
    EXPECT_NE(name_now, "") << "the page is back";
    if (restore_lost) {
      EXPECT_EQ(name_now, name + " revu\n");
    }
    const std::string renamed_line = "SELECT CAST(COUNT(*) AS TEXT) FROM object_events WHERE object_id = '" + o +
                                     "' AND event_kind = 'name' AND is_baseline = 0 AND next_value LIKE '%revu%'";
    EXPECT_EQ(rows_text(server_db_, renamed_line), name_now == name + " revu\n" ? "1\n" : "0\n") << name_now;
    for (const std::string& id : {o, other}) {
      const std::string journal = journal_of(server_db_, id);
      for (StaleCopyMember* m : {&anne, &bob}) {
        EXPECT_EQ(m->rows("SELECT name FROM objects WHERE id = '" + o + "'"), name_now) << m->username;
        EXPECT_EQ(journal_of(m->entry.db_path, id), journal) << m->username << " " << id;
        EXPECT_EQ(m->rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n") << m->username;
      }
    }
    if (c.road == Road::LinesInALaterBody) {
      EXPECT_EQ(rows_text(server_db_, "SELECT CAST(COUNT(*) AS TEXT) FROM object_events WHERE object_id = '" + other +
                                          "' AND event_kind = 'property' AND is_baseline = 0"),
                "1\n");
    }
  }
}

// Anne and Bob link the same page to the same workstream before either
// pulled the other's link, each under an id of its own: after their rounds
// every copy holds the server's one link.
TEST_F(RealServerStaleCopy, ALinkTwoMembersMadeUnderTwoIdsIsTheServersOnEveryCopy) {
  create_workspace();
  anne.sync();  // learns the server's level
  join(bob);
  const std::string p = create_page(anne, "Spécification");
  auto ws = json::from_text<PmWorkstream>(anne.ok("pm_create_workstream", R"({"name":"Chantier","createdBy":"anne"})"));
  ASSERT_TRUE(ws);
  EXPECT_TRUE(anne.sync().synced);
  EXPECT_TRUE(bob.sync().synced);
  for (StaleCopyMember* m : {&anne, &bob})
    m->ok("pm_create_link", R"({"workstreamId":")" + ws->id + R"(","targetId":")" + p + R"(","isSpec":true})");
  for (StaleCopyMember* m : {&anne, &bob, &anne, &bob}) EXPECT_TRUE(m->sync().synced) << m->username;
  const std::string links = "SELECT id || '|' || target_id FROM pm_workstream_links ORDER BY id";
  ASSERT_EQ(std::ranges::count(rows_text(server_db_, links), '\n'), 1);
  for (StaleCopyMember* m : {&anne, &bob}) EXPECT_EQ(m->rows(links), rows_text(server_db_, links)) << m->username;
}

// Bob's values reach the server as texts; Anne, who had not pulled them,
// makes the property a number: the server's values change kind as hers
// would have, one that converts converted, one that does not gone, on
// every copy.
TEST_F(RealServerStaleCopy, AKindChangedByACopyBehindConvertsTheValuesItLacked) {
  create_workspace();
  anne.sync();  // learns the server's level
  join(bob);
  const auto fiches = objects_with_text_property(anne, "Fiche", "d-montant", "Montant", {"Fiche 1", "Fiche 2"});
  EXPECT_TRUE(anne.sync().synced);
  EXPECT_TRUE(bob.sync().synced);
  type_value(bob, fiches[0], "d-montant", "\"12,5\"");
  type_value(bob, fiches[1], "d-montant", "\"abc\"");
  EXPECT_TRUE(bob.sync().synced);
  make_number(anne, "d-montant", "Montant");
  EXPECT_TRUE(anne.sync().synced);
  for (StaleCopyMember* m : {&bob, &anne}) EXPECT_TRUE(m->sync().synced) << m->username;
  const std::filesystem::path copies[] = {server_db_, bob.entry.db_path, anne.entry.db_path};
  for (const auto& db : copies) {
    EXPECT_EQ(value_on(db, fiches[0], "d-montant"), "12.5\n") << db;
    EXPECT_EQ(value_on(db, fiches[1], "d-montant"), "") << db;
  }
}

// A page with a text property of its own Type, on Anne's copy and the server's.
std::string page_with_note(StaleCopyMember& m) {
  auto type = json::from_text<ObjectType>(m.ok("create_object_type", R"({"name":"Fiche"})"));
  EXPECT_TRUE(type);
  m.ok("upsert_property_definition", R"({"definition":{"id":"d-note","object_type_id":")" + type->id +
                                         R"(","name":"Note","value_kind":"text","container_kind":"single",)"
                                         R"("is_required":false,"is_shown_in_header":false,"position":0}})");
  auto object = json::from_text<Object>(m.ok(
      "create_object", R"({"object":{"object_type_id":")" + type->id + R"(","name":"Fiche lourde","placement":{}}})"));
  EXPECT_TRUE(object);
  return object ? object->id : std::string();
}

void set_note(StaleCopyMember& m, const std::string& object, char letter, std::size_t bytes) {
  m.ok("set_property_value", R"({"objectId":")" + object + R"(","propertyDefinitionId":"d-note","value":"\")" +
                                 std::string(bytes, letter) + R"(\"","changedBy":"anne"})");
}

std::string note_events_on(const std::filesystem::path& db, const std::string& object) {
  return rows_text(db, "SELECT substr(COALESCE(previous_value, '-'), 1, 2) || '>' || substr(next_value, 1, 2) || '|' || "
                       "CAST(length(next_value) AS TEXT) FROM object_events WHERE object_id = '" + object +
                       "' AND event_kind = 'property' ORDER BY changed_at_ms, ordinal");
}

std::string note_event_count(const std::filesystem::path& db, const std::string& object) {
  return rows_text(db, "SELECT CAST(COUNT(*) AS TEXT) FROM object_events WHERE object_id = '" + object +
                           "' AND event_kind = 'property'");
}

// What Anne is told of the second change of a 1.2 MB value, whose event holds both.
const std::string kEventTooLarge =
    "Historique trop volumineux pour le serveur (3 Mo) : un changement de l'objet « Fiche lourde » reste dans "
    "l'historique de cet appareil et n'apparaîtra pas dans celui des autres membres ; le reste de l'historique part.";

// A value of 1.2 MB set twice: the second change's event holds both values,
// more than any server takes in a body. The rest of the journal goes, that
// event stays on Anne's copy and she is told; the rounds do not send it again
// and again. Then events that could not leave with their round keep the
// round from saying everything is sent.
TEST_F(RealServerStaleCopy, EventsTooLargeForAnyBodyAreToldAndEventsLeftBehindAreUnsent) {
  create_workspace();
  anne.sync();  // learns the server's level
  const std::string o = page_with_note(anne);
  EXPECT_TRUE(anne.sync().synced);
  constexpr std::size_t kLarge = 1200 * 1000;
  set_note(anne, o, 'a', kLarge);
  set_note(anne, o, 'b', kLarge);
  auto round = anne.sync();
  EXPECT_TRUE(round.synced) << anne.log_text();
  ASSERT_EQ(round.refused.size(), 1u) << anne.log_text() << note_events_on(anne.entry.db_path, o);
  EXPECT_EQ(round.refused[0], kEventTooLarge);
  EXPECT_EQ(note_events_on(server_db_, o), "->\"a|" + std::to_string(kLarge + 2) + "\n");
  EXPECT_EQ(rows_text(server_db_, "SELECT substr(value, 1, 2) FROM property_values WHERE object_id = '" + o + "'"),
            "\"b\n");
  const std::size_t pushes = proxy_->seen("POST", "/push");
  EXPECT_TRUE(anne.sync().synced);
  EXPECT_EQ(proxy_->seen("POST", "/push"), pushes);

  // A value too large to ride with its event: the event's body is cut off.
  const std::string other = create_page(anne, "Autre");
  EXPECT_TRUE(anne.sync().synced);
  anne.ok("rename_object", R"({"id":")" + other + R"(","name":")" + std::string(700 * 1000, 'n') + R"("})");
  auto pushed = std::make_shared<int>(0);
  proxy_->choose([pushed](const std::string& method, const std::string& target) {
    const bool push = method == "POST" && target.find("/push") != std::string::npos;
    return push && ++*pushed == 2 ? FaultProxy::Rule{FaultProxy::Fault::OwnError} : FaultProxy::Rule{};
  });
  auto cut = anne.sync();
  proxy_->forward_all();
  EXPECT_EQ(*pushed, 2);
  EXPECT_EQ(anne.rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n");
  EXPECT_FALSE(cut.synced);
  EXPECT_EQ(cut.unsent, 1u);
  EXPECT_EQ(cut.waiting, "server");
  std::this_thread::sleep_for(remote::kFirstPushPause + std::chrono::milliseconds(150));
  EXPECT_TRUE(anne.sync().synced);
  EXPECT_EQ(rows_text(server_db_, "SELECT CAST(COUNT(*) AS TEXT) FROM object_events WHERE object_id = '" + other +
                                      "' AND event_kind = 'name' AND is_baseline = 0"),
            "1\n");
}

// The same two values of 1.2 MB, the first synced before the second is set,
// by Anne or by Bob once he holds the first: the second change's event,
// larger than any body, is told to its author as on the road above, once, and
// the rounds after send nothing again.
TEST_F(RealServerStaleCopy, AnEventTooLargeForAnyBodyIsToldAfterItsFirstValueWasSynced) {
  create_workspace();
  anne.sync();  // learns the server's level
  join(bob);
  const std::string o = page_with_note(anne);
  EXPECT_TRUE(anne.sync().synced);
  constexpr std::size_t kLarge = 1200 * 1000;
  char letter = 'a';
  for (StaleCopyMember* author : {&anne, &bob}) {
    SCOPED_TRACE(author->username);
    const std::string before(1, letter);
    anne.ok("clear_property_value",
            R"({"objectId":")" + o + R"(","propertyDefinitionId":"d-note","changedBy":"anne"})");
    set_note(anne, o, letter++, kLarge);
    EXPECT_TRUE(anne.sync().refused.empty());
    EXPECT_TRUE(bob.sync().synced);
    ASSERT_EQ(bob.rows("SELECT substr(value, 1, 2) FROM property_values WHERE object_id = '" + o + "'"),
              "\"" + before + "\n");
    const std::string events_before = note_event_count(server_db_, o);

    set_note(*author, o, letter++, kLarge);
    std::vector<std::string> told;
    for (int round = 0; round < 5; ++round) {
      auto synced = author->sync();
      EXPECT_TRUE(synced.synced) << author->log_text();
      EXPECT_EQ(synced.unsent, 0u);
      std::ranges::copy(synced.refused, std::back_inserter(told));
    }
    EXPECT_EQ(told, std::vector<std::string>{kEventTooLarge}) << author->log_text();
    EXPECT_EQ(note_event_count(server_db_, o), events_before);
    // The author's history keeps the change the others' never show.
    EXPECT_EQ(note_event_count(author->entry.db_path, o), std::to_string(std::stoi(events_before) + 1) + "\n");
    EXPECT_EQ(rows_text(server_db_, "SELECT substr(value, 1, 2) FROM property_values WHERE object_id = '" + o + "'"),
              "\"" + std::string(1, letter - 1) + "\n");
  }
}

// A value of 2.3 MB, more than any body a server takes: the command that
// sets it, alone or with the object's other values, refuses it in words and
// keeps the value of before, which the rounds leave on Anne's copy and on the
// server. One that fits beside the others is taken and sent.
TEST_F(RealServerStaleCopy, AValueTooLargeForAnyBodyIsRefusedByItsCommandAndNothingIsLost) {
  create_workspace();
  anne.sync();  // learns the server's level
  const std::string o = page_with_note(anne);
  set_note(anne, o, 'a', 1000);
  EXPECT_TRUE(anne.sync().synced);
  const std::string huge = std::string(2'300'000, 'z');
  const struct {
    const char* command;
    std::string body;
  } cases[] = {
      {"set_property_value", R"({"objectId":")" + o + R"(","propertyDefinitionId":"d-note","value":"\")" + huge +
                                 R"(\"","changedBy":"anne"})"},
      {"replace_property_values", R"({"objectId":")" + o + R"(","values":[{"object_id":")" + o +
                                      R"(","property_definition_id":"d-note","value":"\")" + huge +
                                      R"(\""}],"changedBy":"anne"})"},
  };
  const std::string note =
      "SELECT substr(value, 1, 2) || CAST(length(value) AS TEXT) FROM property_values WHERE object_id = '" + o + "'";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string events = note_event_count(anne.entry.db_path, o);
    auto answer = anne.fx.call(c.command, c.body);
    EXPECT_NE(answer.status, 200);
    EXPECT_NE(answer.body.find("Valeur trop volumineuse pour le serveur : avec elle, les valeurs de « Fiche lourde » "
                               "feraient 3 Mo, plus qu'il n'en reçoit en un envoi (2 Mo). Elle n'est pas enregistrée ; "
                               "la valeur d'avant reste."),
              std::string::npos)
        << answer.body.substr(0, 400);
    EXPECT_EQ(anne.rows(note), "\"a1002\n");
    EXPECT_EQ(note_event_count(anne.entry.db_path, o), events);
    EXPECT_EQ(anne.rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n");
    auto round = anne.sync();
    EXPECT_TRUE(round.synced) << anne.log_text();
    EXPECT_TRUE(round.refused.empty());
    EXPECT_EQ(anne.rows(note), "\"a1002\n");
    EXPECT_EQ(rows_text(server_db_, note), "\"a1002\n");
  }
  set_note(anne, o, 'b', 1'500'000);
  EXPECT_TRUE(anne.sync().synced);
  EXPECT_EQ(rows_text(server_db_, note), "\"b1500002\n");
}

// Carol puts a page back to a point before its note and renames another
// while Bob, who has not seen it, writes another note and another name
// after her and sends them first. A value of 1.2 MB she gives a third page
// next fills her round's first body: her values and name go in it, their
// journal lines in a later one. Bob's note and name, the journal's last
// changes, stay on the server and on every copy.
TEST_F(RealServerStaleCopy, ChangesWhoseJournalGoesInALaterBodyLeaveTheLaterOnesOfAnother) {
  everyone_joins();
  const std::string o = page_with_note(anne);
  set_note(anne, o, 'a', 10);
  const std::string titled = create_page(anne, "Titre");
  everyone_syncs();
  everyone_syncs();
  const std::string at =
      carol.rows("SELECT CAST(MIN(changed_at_ms) - 1 AS TEXT) FROM object_events WHERE object_id = '" + o +
                 "' AND event_kind = 'property'");
  carol.ok("restore_object_to_point",
           R"({"objectId":")" + o + R"(","atMs":)" + at.substr(0, at.size() - 1) + R"(,"changedBy":"carol"})");
  EXPECT_EQ(value_on(carol.entry.db_path, o, "d-note"), "");
  carol.ok("rename_object", R"({"id":")" + titled + R"(","name":"Titre de Carol"})");
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // Bob's changes come after hers on the clock
  set_note(bob, o, 'b', 10);
  bob.ok("rename_object", R"({"id":")" + titled + R"(","name":"Titre de Bob"})");
  EXPECT_TRUE(bob.sync().synced) << bob.log_text();
  const std::string type = carol.rows("SELECT object_type_id FROM objects WHERE id = '" + o + "'");
  auto other = json::from_text<Object>(carol.ok("create_object", R"({"object":{"object_type_id":")" +
                                                                      type.substr(0, type.size() - 1) +
                                                                      R"(","name":"Autre","placement":{}}})"));
  ASSERT_TRUE(other);
  set_note(carol, other->id, 'c', 1'200'000);
  for (int pass = 0; pass < 3; ++pass) everyone_syncs();
  const std::string bobs = "\"" + std::string(10, 'b') + "\"\n";
  EXPECT_EQ(value_on(server_db_, o, "d-note"), bobs);
  EXPECT_EQ(object_row(server_db_, titled), "Titre de Bob|-\n");
  const std::string journal = whole_journal(server_db_);
  for (StaleCopyMember* m : {&anne, &bob, &carol}) {
    EXPECT_EQ(value_on(m->entry.db_path, o, "d-note"), bobs) << m->username;
    EXPECT_EQ(object_row(m->entry.db_path, titled), "Titre de Bob|-\n") << m->username;
    EXPECT_EQ(whole_journal(m->entry.db_path), journal) << m->username;
  }
}

// The first round after Anne makes the workspace on the server learns the
// server's level from its pull; the queue then goes in the same round, so
// that a round that says everything is sent has sent it.
TEST_F(RealServerStaleCopy, TheFirstRoundOfANewWorkspaceSendsWhatItSaysIsSent) {
  create_workspace();
  const std::string o = create_page(anne, "Première page");
  anne.ok("create_tag", R"({"name":"Rouge"})");
  ASSERT_NE(anne.rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n");

  auto first = anne.sync();
  EXPECT_TRUE(first.synced) << anne.log_text();
  EXPECT_EQ(first.unsent, 0u);
  EXPECT_EQ(anne.rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n");
  EXPECT_EQ(object_row(server_db_, o), "Première page|-\n");
  EXPECT_EQ(rows_text(server_db_, "SELECT name FROM tags"), "Rouge\n");
}

// Anne saves her page as the template « Trame » and her page's download
// sends its text through its room, before or after her round pushes the
// template: text that comes first leaves an empty page under the
// template's id on the server. Either way the server and every copy hold
// the template as she made it, its name, Type and text.
TEST_F(RealServerStaleCopy, ATemplateWhoseTextReachedTheServerFirstIsHeldAsItsMakerMadeIt) {
  create_workspace();
  anne.sync();
  join(bob);
  const std::string typed = std::string("\x01\x01\x05\x00\x04\x01\x01t\x0b" "Texte-trame\x00", 21);
  auto type = json::from_text<ObjectType>(anne.ok("create_object_type", R"({"name":"Compte rendu"})"));
  ASSERT_TRUE(type);
  for (const bool text_first : {true, false}) {
    SCOPED_TRACE(text_first ? "text first" : "template first");
    auto source = json::from_text<Object>(anne.ok(
        "create_object", R"({"object":{"object_type_id":")" + type->id + R"(","name":"Source","placement":{}}})"));
    ASSERT_TRUE(source);
    ASSERT_EQ(testing::cache_content(anne, ws_, source->id, typed, true).body, "true");
    ASSERT_TRUE(anne.sync().synced);
    ASSERT_EQ(testing::take_content_through_rooms(anne, proxy_->port(), ws_, anne.entry.auth_token.value()),
              std::nullopt);
    auto made = json::from_text<Object>(anne.ok(
        "save_object_as_template", R"({"sourceObjectId":")" + source->id + R"(","name":"Trame"})"));
    ASSERT_TRUE(made);
    const auto download = [&] {
      EXPECT_EQ(testing::take_content_through_rooms(anne, proxy_->port(), ws_, anne.entry.auth_token.value()),
                std::nullopt);
    };
    if (text_first) download();
    EXPECT_TRUE(anne.sync().synced) << anne.log_text();
    if (!text_first) download();
    EXPECT_TRUE(bob.sync().synced);
    EXPECT_TRUE(anne.sync().synced);

    const std::string held = "SELECT name || '|' || object_type_id || '|' || is_template || '|' || "
                             "COALESCE(template_target_type_id, '-') FROM objects WHERE id = '" + made->id + "'";
    const std::string expected = "Trame|" + type->id + "|1|" + type->id + "\n";
    EXPECT_EQ(rows_text(server_db_, held), expected) << "server";
    EXPECT_EQ(anne.rows(held), expected) << "anne";
    EXPECT_EQ(bob.rows(held), expected) << "bob";
    EXPECT_EQ(testing::ContentRoomConnection(proxy_->port(), ws_, made->id, bob.entry.auth_token.value()).text(),
              "Texte-trame");
  }
}

// The server is put back from a backup made before four changes that every
// copy synced: Anne renames a page, Bob makes one, Carol sets the first
// one's icon, Anne moves a fourth to the trash. The first round of each
// member tells it once and sends again what its copy holds: every change is
// back on the server and on every copy, and every journal is the server's.
TEST_F(RealServerStaleCopy, AServerPutBackFromABackupGetsBackWhatItLost) {
  everyone_joins();
  const std::string p = create_page(anne, "Plan");
  const std::string q = create_page(anne, "Brouillon");
  everyone_syncs();
  const auto backup = back_up_server();

  anne.ok("rename_object", R"({"id":")" + p + R"(","name":"Plan revu"})");
  everyone_syncs();
  const std::string b = create_page(bob, "Page de Bob");
  everyone_syncs();
  carol.ok("update_object", R"({"id":")" + p + R"(","update":{"icon":"🌲"}})");
  everyone_syncs();
  anne.ok("delete_object", R"({"id":")" + q + R"(","deletedBy":"anne"})");
  everyone_syncs();
  const std::string objects_sql = "SELECT id || '|' || name || '|' || COALESCE(icon, '-') FROM objects ORDER BY id";
  const std::string trash_sql = "SELECT original_entry_id FROM trash ORDER BY id";
  const std::string objects = rows_text(server_db_, objects_sql);
  ASSERT_NE(objects.find("Plan revu|🌲"), std::string::npos);
  ASSERT_NE(objects.find("Page de Bob"), std::string::npos);
  ASSERT_EQ(rows_text(server_db_, trash_sql), q + "\n");
  const std::string journal = whole_journal(server_db_);

  put_back_server(backup);
  ASSERT_EQ(object_row(server_db_, b), "");
  for (StaleCopyMember* m : {&anne, &bob, &carol}) {
    SCOPED_TRACE(m->username);
    auto told = m->sync();
    EXPECT_TRUE(told.synced) << m->log_text();
    EXPECT_EQ(told.refused, std::vector<std::string>{"Le serveur a été remis à un état antérieur : les modifications "
                                                     "de cette copie qu'il n'avait plus lui sont envoyées de nouveau."})
        << m->log_text();
  }
  for (int pass = 0; pass < 2; ++pass)
    for (StaleCopyMember* m : {&anne, &bob, &carol}) {
      auto round = m->sync();
      EXPECT_TRUE(round.synced) << m->username;
      EXPECT_TRUE(round.refused.empty()) << m->username;
    }

  EXPECT_EQ(rows_text(server_db_, objects_sql), objects);
  EXPECT_EQ(rows_text(server_db_, trash_sql), q + "\n");
  EXPECT_EQ(whole_journal(server_db_), journal);
  for (StaleCopyMember* m : {&anne, &bob, &carol}) {
    EXPECT_EQ(m->rows(objects_sql), objects) << m->username;
    EXPECT_EQ(m->rows(trash_sql), q + "\n") << m->username;
    EXPECT_EQ(whole_journal(m->entry.db_path), journal) << m->username;
    EXPECT_EQ(m->rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n") << m->username;
  }
}

// Anne moves a page to the trash after the backup; Carol's copy lists the
// entry, Bob's, behind, still holds the page alive. The server put back
// holds it alive again: Bob renames it there, then Anne's copy sends her
// entry again, which the server makes with its rows of the page, Bob's
// name included. Every copy then lists the entry under that name, Carol's
// too, which had listed it under the old one.
TEST_F(RealServerStaleCopy, AnEntryTheServerMadeAgainAfterThePutBackIsListedUnderItsNewNameByEveryCopy) {
  everyone_joins();
  const std::string p = create_page(anne, "Plan");
  everyone_syncs();
  const auto backup = back_up_server();
  anne.ok("delete_object", R"({"id":")" + p + R"(","deletedBy":"anne"})");
  ASSERT_TRUE(anne.sync().synced) << anne.log_text();
  ASSERT_TRUE(carol.sync().synced) << carol.log_text();
  const std::string name = "SELECT COALESCE(json_extract(snapshot, '$.display_name'), "
                           "json_extract(snapshot, '$.object.name')) FROM trash WHERE original_entry_id = '" +
                           p + "'";
  ASSERT_EQ(carol.rows(name), "Plan\n");

  put_back_server(backup);
  bob.ok("rename_object", R"({"id":")" + p + R"(","name":"Plan revu"})");
  EXPECT_TRUE(bob.sync().synced) << bob.log_text();
  ASSERT_EQ(object_row(server_db_, p), "Plan revu|-\n");
  round_tells_put_back(anne);
  ASSERT_EQ(rows_text(server_db_, name), "Plan revu\n");
  for (int pass = 0; pass < 2; ++pass) everyone_syncs();
  expect_settled_on(name, "Plan revu\n");
}

// Anne deletes a page for good after the backup, and every copy syncs the
// purge; the server put back holds the page again, in its trash or alive
// (it was trashed before the backup or after it). Bob's round comes first
// and takes the page back; Anne's sends her purge again: the page is gone
// from the server and from every copy, no trash lists it, and every journal
// is the server's.
TEST_F(RealServerStaleCopy, APurgeMadeAfterTheBackupIsMadeAgainOnTheServerPutBack) {
  everyone_joins();
  for (const bool trashed_before_the_backup : {true, false}) {
    SCOPED_TRACE(trashed_before_the_backup ? "trashed before the backup" : "trashed after the backup");
    const std::string q = create_page(anne, "Brouillon");
    everyone_syncs();
    auto trash = [&] {
      anne.ok("delete_object", R"({"id":")" + q + R"(","deletedBy":"anne"})");
      everyone_syncs();
    };
    if (trashed_before_the_backup) trash();
    const auto backup = back_up_server();
    if (!trashed_before_the_backup) trash();
    anne.ok("delete_trash_entry", R"({"trashId":")" + anne.trash_id_of(q) + R"(","changedBy":"anne"})");
    everyone_syncs();
    const std::string of_q = "SELECT 'objets ' || (SELECT COUNT(*) FROM objects WHERE id = '" + q +
                             "') || ', corbeille ' || (SELECT COUNT(*) FROM trash WHERE original_entry_id = '" + q +
                             "') || ', journal ' || (SELECT COUNT(*) FROM object_events WHERE object_id = '" + q + "')";
    ASSERT_EQ(rows_text(server_db_, of_q), "objets 0, corbeille 0, journal 0\n");

    put_back_server(backup);
    ASSERT_NE(rows_text(server_db_, of_q), "objets 0, corbeille 0, journal 0\n");
    round_tells_put_back(bob);
    round_tells_put_back(anne);
    round_tells_put_back(carol);
    for (int pass = 0; pass < 2; ++pass)
      for (StaleCopyMember* m : {&bob, &anne, &carol}) EXPECT_TRUE(m->sync().synced) << m->username;

    EXPECT_EQ(rows_text(server_db_, of_q), "objets 0, corbeille 0, journal 0\n");
    EXPECT_EQ(rows_text(server_db_, "SELECT object_id FROM purged_objects WHERE object_id = '" + q + "'"), q + "\n");
    const std::string journal = whole_journal(server_db_);
    for (StaleCopyMember* m : {&anne, &bob, &carol}) {
      EXPECT_EQ(m->rows(of_q), "objets 0, corbeille 0, journal 0\n") << m->username;
      EXPECT_EQ(whole_journal(m->entry.db_path), journal) << m->username;
      EXPECT_EQ(m->rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n") << m->username;
    }
    remote::forget_push_pause(ws_);
  }
}

// Bob, an editor, renames a page after the backup and deletes it for good
// (his copy erases its journal, his rename with it); Carol pulled his rename
// and not yet the deletion when the server is put back. Bob's round sends
// his deletion again, whichever round comes first: the page and its journal
// are gone from the server and from every copy, and every journal is the
// server's.
TEST_F(RealServerStaleCopy, WhatAnEditorRemovedForGoodAfterTheBackupIsRemovedAgainOnTheServerPutBack) {
  everyone_joins();
  for (const bool remover_first : {true, false}) {
    SCOPED_TRACE(remover_first ? "Bob's round first" : "Bob's round last");
    const std::string q = create_page(anne, "Brouillon");
    everyone_syncs();
    const auto backup = back_up_server();
    bob.ok("rename_object", R"({"id":")" + q + R"(","name":"Brouillon de Bob"})");
    ASSERT_TRUE(bob.sync().synced);
    ASSERT_TRUE(carol.sync().synced);
    bob.ok("remove_object", R"({"id":")" + q + "\"}");
    ASSERT_TRUE(bob.sync().synced);
    const std::string of_q = "SELECT 'objets ' || (SELECT COUNT(*) FROM objects WHERE id = '" + q +
                             "') || ', journal ' || (SELECT COUNT(*) FROM object_events WHERE object_id = '" + q + "')";
    ASSERT_EQ(rows_text(server_db_, of_q), "objets 0, journal 0\n");

    put_back_server(backup);
    ASSERT_EQ(rows_text(server_db_, of_q).substr(0, 9), "objets 1,");
    if (remover_first) round_tells_put_back(bob);
    EXPECT_TRUE(anne.sync().synced);  // she pulled nothing since the backup
    round_tells_put_back(carol);
    if (!remover_first) round_tells_put_back(bob);
    for (int pass = 0; pass < 2; ++pass) everyone_syncs();

    expect_everyone_reads(of_q, "objets 0, journal 0\n");
    remote::forget_push_pause(ws_);
  }
}

// The rows Anne deletes after the backup in the tests below, one of each
// kind, made by `make` and deleted by `remove`; `fields`, the columns that
// another member changes, which `put_back_deletion_read` shows.
struct PutBackDeletion {
  std::string table;
  std::function<std::string()> make;
  std::function<void(const std::string&)> remove;
  std::string fields;
};
std::string put_back_deletion_read(const std::filesystem::path& db, const PutBackDeletion& kind, const std::string& id) {
  return rows_text(db, "SELECT '" + kind.table + "|' || " + kind.fields + " FROM " + kind.table + " WHERE id = '" +
                           id + "'");
}
// The definition `id` of the Type `type`, named `name`.
std::string put_back_definition(const std::string& type, const std::string& name,
                                const std::string& id = "d-auteur") {
  return R"({"definition":{"id":")" + id + R"(","object_type_id":")" + type +
         R"(","owner_object_id":null,"name":")" + name +
         R"(","value_kind":"text","container_kind":"single","is_required":false,"is_shown_in_header":false,)"
         R"("default_value":null,"select_options":null,"allowed_object_type_ids":null,"position":9},"changedBy":"x"})";
}
// A tag, a Type, a definition and a view of the Type `kept`, and a page's
// place in the tree, each made and deleted by `m`.
std::vector<PutBackDeletion> put_back_deletions(StaleCopyMember& m, const std::string& kept) {
  return {
      {"tags", [&m] { return json::from_text<Tag>(m.ok("create_tag", R"({"name":"Rouge"})")).value().id; },
       [&m](const std::string& id) { m.ok("delete_tag", R"({"id":")" + id + R"(","changedBy":"anne"})"); }, "name"},
      {"object_types",
       [&m] { return json::from_text<ObjectType>(m.ok("create_object_type", R"({"name":"Fiche"})")).value().id; },
       [&m](const std::string& id) {
         m.ok("trash_objects_and_delete_object_type", R"({"id":")" + id + R"(","deletedBy":"anne"})");
       },
       "name"},
      {"property_definitions",
       [&m, kept] {
         m.ok("upsert_property_definition", put_back_definition(kept, "Auteur"));
         return std::string("d-auteur");
       },
       [&m](const std::string& id) {
         m.ok("remove_property_definition", R"({"id":")" + id + R"(","mode":"delete","changedBy":"anne"})");
       },
       "name"},
      {"object_type_views",
       [&m, kept] {
         return json::from_text<ObjectTypeView>(
                    m.ok("create_object_type_view",
                         R"({"objectTypeId":")" + kept + R"(","name":"Tableau","viewKind":"table","config":"{}"})"))
             .value()
             .id;
       },
       [&m](const std::string& id) { m.ok("delete_object_type_view", R"({"id":")" + id + R"("})"); }, "name"},
      {"tree_entries",
       [&m] {
         return json::from_text<Object>(
                    m.ok("create_object", R"({"object":{"object_type_id":"page","name":"Rangée","placement":{}}})"))
             .value()
             .id;
       },
       [&m](const std::string& id) { m.ok("remove_object_from_tree", R"({"objectId":")" + id + R"("})"); },
       "COALESCE(parent_entry_id, '-')"},
  };
}

// `m`'s change of each row of `put_back_deletions`, in its order: a name
// ending with `by`, the page's place under `parent`.
std::vector<std::function<void(const std::string&)>> put_back_changes(StaleCopyMember& m, const std::string& by,
                                                                      const std::string& kept,
                                                                      const std::string& parent) {
  return {
      [&m, by](const std::string& id) { m.ok("rename_tag", R"({"id":")" + id + R"(","name":"Rouge de )" + by + R"("})"); },
      [&m, by](const std::string& id) {
        m.ok("rename_object_type", R"({"id":")" + id + R"(","name":"Fiche de )" + by + R"("})");
      },
      [&m, by, kept](const std::string&) {
        m.ok("upsert_property_definition", put_back_definition(kept, "Auteur de " + by));
      },
      [&m, by](const std::string& id) {
        m.ok("rename_object_type_view", R"({"id":")" + id + R"(","name":"Tableau de )" + by + R"("})");
      },
      [&m, parent](const std::string& id) {
        m.ok("move_tree_entry", R"({"id":")" + id + R"(","parentEntryId":")" + parent + R"("})");
      },
  };
}

struct RealServerStaleCopy::RowsToDelete {
  std::string kept;    // the Type of the definition and the view
  std::string parent;  // a page another place may go under
  std::string plan;    // a page to rename
  std::vector<PutBackDeletion> kinds;
  std::vector<std::string> ids;
};
RealServerStaleCopy::RowsToDelete RealServerStaleCopy::rows_to_delete() {
  everyone_joins();
  RowsToDelete rows;
  rows.kept = json::from_text<ObjectType>(anne.ok("create_object_type", R"({"name":"Livre"})")).value().id;
  rows.parent = create_page(anne, "Classeur");
  rows.plan = create_page(anne, "Plan");
  rows.kinds = put_back_deletions(anne, rows.kept);
  for (const auto& kind : rows.kinds) rows.ids.push_back(kind.make());
  everyone_syncs();
  return rows;
}

void RealServerStaleCopy::deletions_hold_after_the_put_back(const std::vector<PutBackDeletion>& kinds,
                                                            const std::vector<std::string>& ids,
                                                            const std::filesystem::path& backup,
                                                            const std::function<void()>& first) {
  for (std::size_t i = 0; i < kinds.size(); ++i) kinds[i].remove(ids[i]);
  everyone_syncs();
  auto held = [&](const std::filesystem::path& db) {
    std::string found;
    for (std::size_t i = 0; i < kinds.size(); ++i)
      found += rows_text(db, "SELECT '" + kinds[i].table + "' FROM " + kinds[i].table + " WHERE id = '" + ids[i] + "'");
    return found;
  };
  ASSERT_EQ(held(server_db_), "");

  put_back_server(backup);
  ASSERT_EQ(held(server_db_), "tags\nobject_types\nproperty_definitions\nobject_type_views\ntree_entries\n");
  first();
  round_tells_put_back(bob);
  round_tells_put_back(anne);
  round_tells_put_back(carol);
  for (int pass = 0; pass < 2; ++pass)
    for (StaleCopyMember* m : {&bob, &anne, &carol}) EXPECT_TRUE(m->sync().synced) << m->username;

  EXPECT_EQ(held(server_db_), "");
  for (StaleCopyMember* m : {&anne, &bob, &carol}) {
    EXPECT_EQ(held(m->entry.db_path), "") << m->username;
    EXPECT_EQ(m->rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n") << m->username;
  }
}

// Anne deletes a tag, a Type, a property definition and a view after the
// backup, and takes a page out of the tree; every copy syncs it all; the server put back holds
// them again. Bob's round comes first and takes them back; Anne's sends her
// deletions again: each row is gone from the server and from every copy.
TEST_F(RealServerStaleCopy, ADeletionMadeAfterTheBackupIsMadeAgainOnTheServerPutBack) {
  everyone_joins();
  // The Type that keeps the definition and the view.
  const std::string kept = json::from_text<ObjectType>(anne.ok("create_object_type", R"({"name":"Livre"})")).value().id;
  const auto kinds = put_back_deletions(anne, kept);
  std::vector<std::string> ids;
  for (const auto& kind : kinds) ids.push_back(kind.make());
  everyone_syncs();
  deletions_hold_after_the_put_back(kinds, ids, back_up_server());
}

// Anne makes a Type, a tag, a definition, a view and a page's place before
// she invites anyone; Bob and Carol join, and the backup is taken. Anne's
// first change since she shared the workspace deletes them all: each
// deletion's note keeps the row it took. The server is put back, and Bob
// writes there first (a page renamed), so the server wrote something since:
// Anne's deletions go again over the rows as she deleted them, and each row
// is gone from the server and from every copy.
TEST_F(RealServerStaleCopy, AnOwnersFirstDeletionsAfterSharingHoldAfterAPutBackAnotherMemberWroteOnFirst) {
  create_workspace();
  anne.sync();  // learns the server's level
  const std::string kept = json::from_text<ObjectType>(anne.ok("create_object_type", R"({"name":"Livre"})")).value().id;
  const std::string plan = create_page(anne, "Plan");
  const auto kinds = put_back_deletions(anne, kept);
  std::vector<std::string> ids;
  for (const auto& kind : kinds) ids.push_back(kind.make());
  EXPECT_TRUE(anne.sync().synced);
  join(bob);
  join(carol);
  everyone_syncs();
  deletions_hold_after_the_put_back(kinds, ids, back_up_server(), [&] {
    EXPECT_EQ(anne.rows("SELECT entity_kind FROM sync_changed_fields WHERE field = '-' AND deleted_row IS NULL"), "");
    bob.ok("rename_object", R"({"id":")" + plan + R"(","name":"Plan revu"})");
  });
  EXPECT_EQ(object_row(server_db_, plan), "Plan revu|-\n");
}

// Carol puts a tag and a value on a page before the backup; Bob's copy
// holds them as pulled, and Bob renames the tag and the definition after
// the backup. After the put-back, Carol's round first, Anne deletes the
// tag and the definition before Bob's first round, and Bob, who never saw
// that, renames them again, so Bob's copy makes them again on the server
// with his names (his first names alone, older than the deletion, would
// leave it standing): they come back with what Bob's copy holds on them
// (the page's tag and value), not bare on a page that lost them.
TEST_F(RealServerStaleCopy, ATagOrDefinitionMadeAgainAfterThePutBackComesBackWithWhatItHeld) {
  everyone_joins();
  const std::string type = json::from_text<ObjectType>(anne.ok("create_object_type", R"({"name":"Livre"})")).value().id;
  const std::string tag = json::from_text<Tag>(anne.ok("create_tag", R"({"name":"Rouge"})")).value().id;
  anne.ok("upsert_property_definition",
          R"({"definition":{"id":"d-auteur","object_type_id":")" + type +
              R"(","owner_object_id":null,"name":"Auteur",)"
              R"("value_kind":"text","container_kind":"single","is_required":false,"is_shown_in_header":false,)"
              R"("default_value":null,"select_options":null,"allowed_object_type_ids":null,"position":9},"changedBy":"anne"})");
  const std::string page = json::from_text<Object>(anne.ok("create_object", R"({"object":{"object_type_id":")" + type +
                                                                              R"(","name":"Fiche","placement":{}}})"))
                               .value()
                               .id;
  everyone_syncs();
  carol.ok("attach_tag", R"({"objectId":")" + page + R"(","tagId":")" + tag + R"(","changedBy":"carol"})");
  carol.ok("set_property_value",
           R"({"objectId":")" + page + R"(","propertyDefinitionId":"d-auteur","value":"\"Hugo\"","changedBy":"carol"})");
  everyone_syncs();
  const auto backup = back_up_server();
  anne.ok("rename_object", R"({"id":")" + page + R"(","name":"Fiche revue"})");
  // Bob's own changes of the tag and the definition, which the put-back
  // loses: his copy sends those rows again, and only those.
  auto bob_renames = [&](const std::string& tag_name, const std::string& definition_name) {
    bob.ok("rename_tag", R"({"id":")" + tag + R"(","name":")" + tag_name + R"("})");
    bob.ok("upsert_property_definition",
           R"({"definition":{"id":"d-auteur","object_type_id":")" + type +
               R"(","owner_object_id":null,"name":")" + definition_name + R"(",)"
               R"("value_kind":"text","container_kind":"single","is_required":false,"is_shown_in_header":false,)"
               R"("default_value":null,"select_options":null,"allowed_object_type_ids":null,"position":9},"changedBy":"bob"})");
  };
  bob_renames("Rouge vif", "Auteur principal");
  everyone_syncs();

  put_back_server(backup);
  round_tells_put_back(carol);
  round_tells_put_back(anne);
  anne.ok("delete_tag", R"({"id":")" + tag + R"(","changedBy":"anne"})");
  anne.ok("remove_property_definition", R"({"id":"d-auteur","mode":"delete","changedBy":"anne"})");
  EXPECT_TRUE(anne.sync().synced);
  const std::string held = "SELECT 'étiquette ' || (SELECT COUNT(*) FROM tags WHERE id = '" + tag +
                           "') || ', posée ' || (SELECT COUNT(*) FROM object_tags WHERE object_id = '" + page +
                           "') || ', propriété ' || (SELECT COUNT(*) FROM property_definitions WHERE id = 'd-auteur') ||"
                           " ', valeur ' || (SELECT COUNT(*) FROM property_values WHERE object_id = '" + page + "')";
  ASSERT_EQ(rows_text(server_db_, held), "étiquette 0, posée 0, propriété 0, valeur 0\n");
  // A millisecond on, so that his change is later than the time the server gives the deletion.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  bob_renames("Rouge sombre", "Auteur second");
  round_tells_put_back(bob);
  for (int pass = 0; pass < 2; ++pass) everyone_syncs();

  EXPECT_EQ(rows_text(server_db_, held), "étiquette 1, posée 1, propriété 1, valeur 1\n");
  for (StaleCopyMember* m : {&anne, &bob, &carol}) {
    EXPECT_EQ(m->rows(held), "étiquette 1, posée 1, propriété 1, valeur 1\n") << m->username;
    EXPECT_EQ(m->rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n") << m->username;
  }
}

// Anne makes a tag before the backup and another after it, and Bob puts
// both on a page; every copy syncs. The server put back lacks the second
// tag and both links. Carol renames the first tag there, then Bob's round
// sends his links again before Anne's sends her second tag: no link may be
// lost to the tag's absence there, nor that tag come back bare from its
// maker, and the tag the server held keeps Carol's name.
TEST_F(RealServerStaleCopy, ALinkSentAgainToATagTheServerLostKeepsTheTagItNames) {
  everyone_joins();
  const std::string page = create_page(anne, "Fiche");
  const std::string kept = json::from_text<Tag>(anne.ok("create_tag", R"({"name":"Vert"})")).value().id;
  everyone_syncs();
  const auto backup = back_up_server();
  const std::string lost = json::from_text<Tag>(anne.ok("create_tag", R"({"name":"Rouge"})")).value().id;
  everyone_syncs();
  for (const auto& tag : {kept, lost})
    bob.ok("attach_tag", R"({"objectId":")" + page + R"(","tagId":")" + tag + R"(","changedBy":"bob"})");
  everyone_syncs();
  const std::string held = "SELECT (SELECT group_concat(name, ', ') FROM (SELECT name FROM tags ORDER BY name)) ||"
                           " ' ; posées ' || (SELECT COUNT(*) FROM object_tags WHERE object_id = '" + page + "')";
  ASSERT_EQ(rows_text(server_db_, held), "Rouge, Vert ; posées 2\n");

  put_back_server(backup);
  ASSERT_EQ(rows_text(server_db_, held), "Vert ; posées 0\n");
  round_tells_put_back(carol);
  carol.ok("rename_tag", R"({"id":")" + kept + R"(","name":"Vert pomme"})");
  EXPECT_TRUE(carol.sync().synced);
  round_tells_put_back(bob);
  round_tells_put_back(anne);
  for (int pass = 0; pass < 2; ++pass) everyone_syncs();

  EXPECT_EQ(rows_text(server_db_, held), "Rouge, Vert pomme ; posées 2\n");
  for (StaleCopyMember* m : {&anne, &bob, &carol}) {
    EXPECT_EQ(m->rows(held), "Rouge, Vert pomme ; posées 2\n") << m->username;
    EXPECT_EQ(m->rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n") << m->username;
  }
}

// Anne deletes a tag, a Type, a property definition, a view and a tree
// place after the backup, and every copy syncs it; the server put back
// holds them again. Bob's round takes them back and he changes each (a
// name, the page's place under another) and syncs, before Anne's round;
// another tag he leaves alone. Anne's round must not delete what Bob
// changed since: those rows stay on the server and come back to every copy
// as Bob left them, while the tag nobody touched is deleted again.
TEST_F(RealServerStaleCopy, ARowAnotherMemberChangedAfterThePutBackOutlivesTheDeletionSentAgain) {
  everyone_joins();
  const std::string kept = json::from_text<ObjectType>(anne.ok("create_object_type", R"({"name":"Livre"})")).value().id;
  const std::string parent = create_page(anne, "Classeur");
  const auto kinds = put_back_deletions(anne, kept);
  const auto changes = put_back_changes(bob, "Bob", kept, parent);
  std::vector<std::string> ids;
  for (const auto& kind : kinds) ids.push_back(kind.make());
  const std::string untouched = json::from_text<Tag>(anne.ok("create_tag", R"({"name":"Vert"})")).value().id;
  everyone_syncs();
  const auto backup = back_up_server();
  for (std::size_t i = 0; i < kinds.size(); ++i) kinds[i].remove(ids[i]);
  anne.ok("delete_tag", R"({"id":")" + untouched + R"(","changedBy":"anne"})");
  everyone_syncs();

  put_back_server(backup);
  round_tells_put_back(bob);
  std::string expected;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    ASSERT_NE(put_back_deletion_read(bob.entry.db_path, kinds[i], ids[i]), "") << kinds[i].table;
    changes[i](ids[i]);
    expected += put_back_deletion_read(bob.entry.db_path, kinds[i], ids[i]);
  }
  EXPECT_EQ(expected,
            "tags|Rouge de Bob\nobject_types|Fiche de Bob\nproperty_definitions|Auteur de Bob\n"
            "object_type_views|Tableau de Bob\ntree_entries|" + parent + "\n");
  EXPECT_TRUE(bob.sync().synced);
  round_tells_put_back(anne);
  round_tells_put_back(carol);
  for (int pass = 0; pass < 2; ++pass)
    for (StaleCopyMember* m : {&bob, &anne, &carol}) EXPECT_TRUE(m->sync().synced) << m->username;

  auto held = [&](const std::filesystem::path& db) {
    std::string found;
    for (std::size_t i = 0; i < kinds.size(); ++i) found += put_back_deletion_read(db, kinds[i], ids[i]);
    return found;
  };
  const std::string untouched_sql = "SELECT id FROM tags WHERE id = '" + untouched + "'";
  EXPECT_EQ(held(server_db_), expected);
  EXPECT_EQ(rows_text(server_db_, untouched_sql), "");
  for (StaleCopyMember* m : {&anne, &bob, &carol}) {
    EXPECT_EQ(held(m->entry.db_path), expected) << m->username;
    EXPECT_EQ(m->rows(untouched_sql), "") << m->username;
    EXPECT_EQ(m->rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n") << m->username;
  }
}

// Anne changes a tag and Bob a view after the backup, then she deletes them, and
// every copy syncs it; the server put back holds them as they were before
// her changes. Her round comes first, before anyone wrote to the server
// since it went back: the rows it holds can only be older than her
// deletion, which goes again; every copy ends without them.
TEST_F(RealServerStaleCopy, ARowChangedThenDeletedAfterTheBackupIsDeletedAgainWhenNothingWasWrittenSince) {
  everyone_joins();
  const std::string tag = json::from_text<Tag>(anne.ok("create_tag", R"({"name":"Rouge"})")).value().id;
  const std::string type = json::from_text<ObjectType>(anne.ok("create_object_type", R"({"name":"Livre"})")).value().id;
  const std::string view =
      json::from_text<ObjectTypeView>(anne.ok("create_object_type_view", R"({"objectTypeId":")" + type +
                                                                             R"(","name":"Tableau","viewKind":"table","config":"{}"})"))
          .value()
          .id;
  everyone_syncs();
  const auto backup = back_up_server();
  anne.ok("rename_tag", R"({"id":")" + tag + R"(","name":"Rouge vif"})");
  bob.ok("rename_object_type_view", R"({"id":")" + view + R"(","name":"Tableau revu"})");
  everyone_syncs();
  everyone_syncs();  // Anne's copy takes Bob's name
  anne.ok("delete_tag", R"({"id":")" + tag + R"(","changedBy":"anne"})");
  anne.ok("delete_object_type_view", R"({"id":")" + view + R"("})");
  everyone_syncs();
  const std::string held_sql =
      "SELECT id FROM tags WHERE id = '" + tag + "' UNION ALL SELECT id FROM object_type_views WHERE id = '" + view + "'";

  put_back_server(backup);
  ASSERT_EQ(rows_text(server_db_, held_sql), tag + "\n" + view + "\n");
  round_tells_put_back(anne);
  round_tells_put_back(bob);
  round_tells_put_back(carol);
  for (int pass = 0; pass < 2; ++pass)
    for (StaleCopyMember* m : {&anne, &bob, &carol}) EXPECT_TRUE(m->sync().synced) << m->username;

  EXPECT_EQ(rows_text(server_db_, held_sql), "");
  for (StaleCopyMember* m : {&anne, &bob, &carol}) EXPECT_EQ(m->rows(held_sql), "") << m->username;
}

// Anne deletes a tag, a Type, a definition and a view, and takes a page out
// of the tree; Bob's copy pulls those deletions. The server is put back to
// before them, Bob's copy takes the rows back and he changes each, and
// every copy syncs it. After a second backup Bob deletes them all himself,
// and the server is put back to that backup. Anne writes to it first, so
// Bob's deletions go again only over the rows as he last held them, which
// the server holds: they must go, and nothing of them stays anywhere.
TEST_F(RealServerStaleCopy, ADeletionSentAgainTakesTheRowAsItsDeleterLastHeldIt) {
  const auto rows = rows_to_delete();
  const auto& [kept, parent, plan, kinds, ids] = rows;
  const auto bobs = put_back_deletions(bob, kept);
  const auto changes = put_back_changes(bob, "Bob", kept, parent);
  const auto before_anne = back_up_server();
  for (std::size_t i = 0; i < kinds.size(); ++i) kinds[i].remove(ids[i]);
  everyone_syncs();
  put_back_server(before_anne);
  round_tells_put_back(bob);
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    ASSERT_NE(put_back_deletion_read(bob.entry.db_path, kinds[i], ids[i]), "") << kinds[i].table;
    changes[i](ids[i]);
  }
  EXPECT_TRUE(bob.sync().synced);
  round_tells_put_back(anne);
  round_tells_put_back(carol);
  everyone_syncs();
  auto held = [&](const std::filesystem::path& db) {
    std::string found;
    for (std::size_t i = 0; i < kinds.size(); ++i) found += put_back_deletion_read(db, kinds[i], ids[i]);
    return found;
  };
  ASSERT_EQ(held(server_db_), held(bob.entry.db_path));
  const auto before_bob = back_up_server();
  for (std::size_t i = 0; i < bobs.size(); ++i) bobs[i].remove(ids[i]);
  EXPECT_TRUE(bob.sync().synced);
  everyone_syncs();
  ASSERT_EQ(held(server_db_), "");

  put_back_server(before_bob);
  ASSERT_NE(held(server_db_), "");
  anne.ok("rename_object", R"({"id":")" + plan + R"(","name":"Plan revu"})");
  round_tells_put_back(anne);
  round_tells_put_back(bob);
  round_tells_put_back(carol);
  for (int pass = 0; pass < 2; ++pass) everyone_syncs();

  EXPECT_EQ(held(server_db_), "");
  for (StaleCopyMember* m : {&anne, &bob, &carol}) {
    EXPECT_EQ(held(m->entry.db_path), "") << m->username;
    EXPECT_EQ(object_row(m->entry.db_path, plan), "Plan revu|-\n") << m->username;
    EXPECT_EQ(m->rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n") << m->username;
  }
}

// Bob changes a tag, a Type, a definition and a view Anne made, and moves a
// page, and every copy syncs it; the server is backed up after it, and
// Anne renames a page after the backup. Put back, the server still holds
// Bob's changes. Carol deletes each row after the put-back, before Bob's
// first round since: his copy, finding the server put back, must not make
// them again, since the server holds what his pushes reached; every copy
// ends without them.
TEST_F(RealServerStaleCopy, ARowAnotherMemberDeletedAfterThePutBackIsNotMadeAgainByACopyWhoseChangeTheBackupHeld) {
  const auto rows = rows_to_delete();
  const auto& [kept, parent, plan, kinds, ids] = rows;
  const auto carols = put_back_deletions(carol, kept);
  const auto changes = put_back_changes(bob, "Bob", kept, parent);
  for (std::size_t i = 0; i < kinds.size(); ++i) changes[i](ids[i]);
  EXPECT_TRUE(bob.sync().synced);
  everyone_syncs();
  const auto backup = back_up_server();
  anne.ok("rename_object", R"({"id":")" + plan + R"(","name":"Plan revu"})");
  EXPECT_TRUE(anne.sync().synced);
  everyone_syncs();
  auto held = [&](const std::filesystem::path& db) {
    std::string found;
    for (std::size_t i = 0; i < kinds.size(); ++i) found += put_back_deletion_read(db, kinds[i], ids[i]);
    return found;
  };

  put_back_server(backup);
  ASSERT_EQ(held(server_db_), held(bob.entry.db_path));
  round_tells_put_back(carol);
  for (std::size_t i = 0; i < carols.size(); ++i) carols[i].remove(ids[i]);
  EXPECT_TRUE(carol.sync().synced);
  ASSERT_EQ(held(server_db_), "");
  round_tells_put_back(bob);
  round_tells_put_back(anne);
  for (int pass = 0; pass < 2; ++pass) everyone_syncs();

  EXPECT_EQ(held(server_db_), "");
  EXPECT_EQ(object_row(server_db_, plan), "Plan revu|-\n");
  for (StaleCopyMember* m : {&anne, &bob, &carol}) {
    EXPECT_EQ(held(m->entry.db_path), "") << m->username;
    EXPECT_EQ(m->rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n") << m->username;
  }
}

// Bob makes a tag, a Type, a definition, a view and a page's place, and
// two more tags, and every copy syncs them; the server is put back to
// before them. Carol, whose copy holds them, deletes them all, and her
// round reaches the server, which no longer holds them. Bob renames one of
// the two tags after that; his round then sends what the put-back lost,
// the rows as Carol deleted them included. Her deletions must hold but
// over Bob's later rename: every copy ends with that one tag alone.
TEST_F(RealServerStaleCopy, ADeletionOfRowsTheServerLostHoldsWhenTheirMakerSendsThemAgain) {
  everyone_joins();
  const std::string kept = json::from_text<ObjectType>(anne.ok("create_object_type", R"({"name":"Livre"})")).value().id;
  everyone_syncs();
  const auto backup = back_up_server();
  const auto bobs = put_back_deletions(bob, kept);
  const auto carols = put_back_deletions(carol, kept);
  std::vector<std::string> ids;
  for (const auto& kind : bobs) ids.push_back(kind.make());
  const std::string left = json::from_text<Tag>(bob.ok("create_tag", R"({"name":"Vert"})")).value().id;
  const std::string renamed = json::from_text<Tag>(bob.ok("create_tag", R"({"name":"Bleu"})")).value().id;
  EXPECT_TRUE(bob.sync().synced);
  everyone_syncs();
  const std::string tags_sql = "SELECT name FROM tags WHERE id IN ('" + left + "', '" + renamed + "')";
  auto held = [&](const std::filesystem::path& db) {
    std::string found;
    for (std::size_t i = 0; i < bobs.size(); ++i) found += put_back_deletion_read(db, bobs[i], ids[i]);
    return found + rows_text(db, tags_sql);
  };
  ASSERT_EQ(held(carol.entry.db_path), held(server_db_));

  put_back_server(backup);
  ASSERT_EQ(held(server_db_), "");
  for (std::size_t i = 0; i < carols.size(); ++i) carols[i].remove(ids[i]);
  for (const std::string& tag : {left, renamed}) carol.ok("delete_tag", R"({"id":")" + tag + R"(","changedBy":"carol"})");
  round_tells_put_back(carol);
  ASSERT_EQ(held(server_db_), "");
  bob.ok("rename_tag", R"({"id":")" + renamed + R"(","name":"Bleu de Bob"})");
  round_tells_put_back(bob);
  round_tells_put_back(anne);
  // Carol's pull finds the rows back, her next round deletes them again.
  for (int pass = 0; pass < 3; ++pass) everyone_syncs();

  EXPECT_EQ(held(server_db_), "Bleu de Bob\n");
  for (StaleCopyMember* m : {&anne, &bob, &carol}) {
    EXPECT_EQ(held(m->entry.db_path), "Bleu de Bob\n") << m->username;
    EXPECT_EQ(m->rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n") << m->username;
  }
}

// Bob deletes a definition, and deletes it again before his round (the
// second finds nothing to delete, and sends its deletion all the same);
// every copy syncs it. The server is put back to before it, and Anne
// writes to it first: Bob's deletion must go again over the row he
// deleted, which the server holds as he held it.
TEST_F(RealServerStaleCopy, ADeletionMadeTwiceGoesAgainOverTheRowTheFirstTook) {
  everyone_joins();
  const std::string kept = json::from_text<ObjectType>(anne.ok("create_object_type", R"({"name":"Livre"})")).value().id;
  const std::string plan = create_page(anne, "Plan");
  anne.ok("upsert_property_definition", put_back_definition(kept, "Auteur"));
  everyone_syncs();
  const auto backup = back_up_server();
  for (int twice = 0; twice < 2; ++twice)
    bob.ok("remove_property_definition", R"({"id":"d-auteur","mode":"delete","changedBy":"bob"})");
  EXPECT_TRUE(bob.sync().synced);
  everyone_syncs();
  const std::string held = "SELECT id FROM property_definitions WHERE id = 'd-auteur'";
  ASSERT_EQ(rows_text(server_db_, held), "");

  put_back_server(backup);
  ASSERT_EQ(rows_text(server_db_, held), "d-auteur\n");
  anne.ok("rename_object", R"({"id":")" + plan + R"(","name":"Plan revu"})");
  round_tells_put_back(anne);
  round_tells_put_back(bob);
  round_tells_put_back(carol);
  for (int pass = 0; pass < 2; ++pass) everyone_syncs();

  EXPECT_EQ(rows_text(server_db_, held), "");
  for (StaleCopyMember* m : {&anne, &bob, &carol}) EXPECT_EQ(m->rows(held), "") << m->username;
}

// The start of a page's history (its baseline) that a copy received and
// did not make comes back to a server put back to before it. Carol makes a
// page of a Type with a definition and every copy pulls it; the server is
// put back to before it, and Bob's copy sends the page again, but Carol's
// journal goes only with her. Anne gives the page a value, then trashes and
// restores it: a server that holds no start of its history writes one (its
// name and Anne's value), which every copy pulls. Put back again to before
// that restore, the server lacks the start it held, whoever wrote it: each
// copy that holds it sends it again, and every journal ends as the server's.
TEST_F(RealServerStaleCopy, TheStartOfAHistoryACopyReceivedComesBackToTheServerPutBack) {
  everyone_joins();
  const std::string type = json::from_text<ObjectType>(anne.ok("create_object_type", R"({"name":"Livre"})")).value().id;
  anne.ok("upsert_property_definition", put_back_definition(type, "Auteur"));
  everyone_syncs();
  const auto before_page = back_up_server();
  const std::string p = json::from_text<Object>(carol.ok("create_object", R"({"object":{"object_type_id":")" + type +
                                                                              R"(","name":"Fiche","placement":{}}})"))
                            .value()
                            .id;
  EXPECT_TRUE(carol.sync().synced);
  everyone_syncs();
  put_back_server(before_page);
  round_tells_put_back(bob);
  round_tells_put_back(anne);
  anne.ok("set_property_value",
          R"({"objectId":")" + p + R"(","propertyDefinitionId":"d-auteur","value":"\"Hugo\"","changedBy":"anne"})");
  EXPECT_TRUE(anne.sync().synced);
  const std::string starts = "SELECT event_kind || '|' || COALESCE(property_definition_id, '-') || '|' || next_value "
                             "FROM object_events WHERE is_baseline = 1 AND object_id = '" + p + "' ORDER BY 1";
  const auto before_restore = back_up_server();
  anne.ok("delete_object", R"({"id":")" + p + R"(","deletedBy":"anne"})");
  EXPECT_TRUE(anne.sync().synced);
  anne.ok("restore_trash_entry", R"({"trashId":")" + anne.trash_id_of(p) + R"(","changedBy":"anne"})");
  EXPECT_TRUE(anne.sync().synced);
  EXPECT_TRUE(bob.sync().synced);
  round_tells_put_back(carol);
  everyone_syncs();
  const std::string started = rows_text(server_db_, starts);
  ASSERT_TRUE(started.starts_with("name|-|\"Fiche\"\n")) << started;

  put_back_server(before_restore);
  round_tells_put_back(anne);
  round_tells_put_back(bob);
  round_tells_put_back(carol);
  for (int pass = 0; pass < 2; ++pass) everyone_syncs();

  EXPECT_EQ(rows_text(server_db_, starts), started);
  const std::string journal = whole_journal(server_db_);
  for (StaleCopyMember* m : {&anne, &bob, &carol}) {
    EXPECT_EQ(whole_journal(m->entry.db_path), journal) << m->username;
    EXPECT_EQ(m->rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n") << m->username;
  }
}

// Bob makes a row of each kind after the backup (a tag, a Type, a
// definition, a view, a page's place) and every copy syncs them; Anne
// deletes them, her deletions sent before the put-back or only after it.
// The server put back lacks the rows; Anne's round comes first, then Bob's,
// whose copy sends again the rows it made: Anne's next round deletes them
// again, and every copy ends without them.
TEST_F(RealServerStaleCopy, ARowMadeAndDeletedAfterTheBackupStaysDeletedWhenItsMakerSendsItAgain) {
  everyone_joins();
  const std::string type = json::from_text<ObjectType>(anne.ok("create_object_type", R"({"name":"Livre"})")).value().id;
  everyone_syncs();
  const auto made_by_bob = put_back_deletions(bob, type);
  const auto deleted_by_anne = put_back_deletions(anne, type);
  for (const bool deletion_sent_before : {true, false}) {
    SCOPED_TRACE(deletion_sent_before ? "deletions sent before the put-back" : "deletions sent after it");
    const auto backup = back_up_server();
    std::vector<std::string> ids;
    for (const auto& kind : made_by_bob) ids.push_back(kind.make());
    for (StaleCopyMember* m : {&bob, &anne, &carol}) EXPECT_TRUE(m->sync().synced) << m->username;
    for (std::size_t i = 0; i < ids.size(); ++i) deleted_by_anne[i].remove(ids[i]);
    if (deletion_sent_before) {
      EXPECT_TRUE(anne.sync().synced);
    }
    std::string held_sql;
    for (std::size_t i = 0; i < ids.size(); ++i)
      held_sql += (i ? " UNION ALL " : "") + std::string("SELECT '") + made_by_bob[i].table + "' FROM " +
                  made_by_bob[i].table + " WHERE id = '" + ids[i] + "'";

    put_back_server(backup);
    ASSERT_EQ(rows_text(server_db_, held_sql), "");
    round_tells_put_back(anne);
    round_tells_put_back(bob);
    round_tells_put_back(carol);
    for (int pass = 0; pass < 2; ++pass)
      for (StaleCopyMember* m : {&anne, &bob, &carol}) EXPECT_TRUE(m->sync().synced) << m->username;
    expect_settled_on(held_sql, "");
  }
}

// Bob makes a definition and every copy syncs it; a backup is taken, Anne
// deletes it and syncs. That backup is put back, then, with some rounds
// between, a second one taken and put back three times, Carol's round first
// each time. Anne's deletion goes again after each put-back that lost it,
// and every copy ends without the definition.
TEST_F(RealServerStaleCopy, ADefinitionDeletedAfterABackupStaysDeletedAcrossPutBacksOfTwoBackups) {
  struct Case {
    const char* name;
    std::vector<StaleCopyMember*> before_second_backup;
  };
  everyone_joins();
  const std::string type = json::from_text<ObjectType>(anne.ok("create_object_type", R"({"name":"Livre"})")).value().id;
  everyone_syncs();
  const std::string held = "SELECT id FROM property_definitions WHERE id = 'd-auteur'";
  for (const Case& c : {Case{"no round before the second backup", {}}, Case{"Anne's round before it", {&anne}},
                        Case{"every round before it", {&anne, &bob, &carol}}}) {
    SCOPED_TRACE(c.name);
    bob.ok("upsert_property_definition", put_back_definition(type, "Auteur"));
    everyone_syncs();
    const auto first = dir_ / "premiere.db";
    std::filesystem::copy_file(back_up_server(), first, std::filesystem::copy_options::overwrite_existing);
    anne.ok("remove_property_definition", R"({"id":"d-auteur","mode":"delete","changedBy":"anne"})");
    EXPECT_TRUE(anne.sync().synced);

    put_back_server(first);
    for (StaleCopyMember* m : c.before_second_backup) EXPECT_TRUE(m->sync().synced) << m->username;
    const auto second = back_up_server();
    for (int put_back = 0; put_back < 3; ++put_back) {
      put_back_server(second);
      for (int pass = 0; pass < 2; ++pass)
        for (StaleCopyMember* m : {&carol, &anne, &bob}) EXPECT_TRUE(m->sync().synced) << m->username;
    }
    expect_settled_on(held, "");
  }
}

// Bob makes a definition and every copy syncs it; a backup is taken. Carol
// renames it and syncs; then Anne, whose copy is behind and still holds Bob's
// name, deletes it. The server is put back; Anne's deletion reaches it
// before or after Carol's round, which sends again the name the server
// lost. Carol's name is older than the deletion, whose time the server
// keeps: coming after it, it goes said sent again and the deletion holds;
// coming before it, the deletion takes it. Either way every copy ends as
// the server, without the definition.
TEST_F(RealServerStaleCopy, ADefinitionDeletedByACopyBehindIsTheServersWhenAChangeItNeverSawIsSentAgain) {
  everyone_joins();
  const std::string type = json::from_text<ObjectType>(anne.ok("create_object_type", R"({"name":"Livre"})")).value().id;
  everyone_syncs();
  for (const bool anne_first : {true, false}) {
    SCOPED_TRACE(anne_first ? "Anne's round first" : "Carol's round first");
    const std::string id = anne_first ? "d-auteur" : "d-editeur";
    bob.ok("upsert_property_definition", put_back_definition(type, "Auteur", id));
    everyone_syncs();
    const auto backup = back_up_server();
    carol.ok("upsert_property_definition", put_back_definition(type, "Auteur revu", id));
    EXPECT_TRUE(carol.sync().synced);
    anne.ok("remove_property_definition", R"({"id":")" + id + R"(","mode":"delete","changedBy":"anne"})");

    put_back_server(backup);
    std::vector<StaleCopyMember*> order = {&anne, &carol, &bob};
    if (!anne_first) std::swap(order[0], order[1]);
    for (int pass = 0; pass < 3; ++pass)
      for (StaleCopyMember* m : order) EXPECT_TRUE(m->sync().synced) << m->username;
    expect_settled_on("SELECT name FROM property_definitions WHERE id = '" + id + "'", "");
  }
}

// Carol makes a page after the backup and syncs it; Bob pulls it, moves it
// to the trash and syncs, and Carol pulls that. The server put back lacks
// the page; Carol's round comes first, and sends its baseline before the
// server holds the page again (Bob's trash row, which comes after). The
// server keeps the baseline with the trash row, and every copy ends with
// the server's journal.
TEST_F(RealServerStaleCopy, APageMadeAndTrashedAfterTheBackupKeepsOneJournalOnEveryCopy) {
  everyone_joins();
  const auto backup = back_up_server();
  const std::string p = create_page(carol, "Objet 58");
  EXPECT_TRUE(carol.sync().synced);
  EXPECT_TRUE(bob.sync().synced);
  bob.ok("delete_object", R"({"id":")" + p + R"(","deletedBy":"bob"})");
  EXPECT_TRUE(bob.sync().synced);
  EXPECT_TRUE(carol.sync().synced);

  put_back_server(backup);
  round_tells_put_back(carol);
  for (int pass = 0; pass < 3; ++pass)
    for (StaleCopyMember* m : {&anne, &bob, &carol}) m->sync();

  EXPECT_NE(journal_of(server_db_, p), "");  // the page's baseline, kept with its trash row
  const std::string journal = whole_journal(server_db_);
  for (StaleCopyMember* m : {&anne, &bob, &carol}) EXPECT_EQ(whole_journal(m->entry.db_path), journal) << m->username;
}

// Carol makes a page after the backup and syncs it; Bob renames it and
// syncs, then Carol moves it to the trash and syncs, and Bob pulls that.
// The server put back lacks the page; Bob's round comes first and sends
// his rename's event again, which the server skips, holding no such page.
// Carol's round then sends her trash row again, and the page is back on
// the server in its trash alone: Bob's next round sends his event once
// more, and every copy ends with the server's journal, his rename in it.
TEST_F(RealServerStaleCopy, AnEventSentWhileThePutBackServerLackedThePageGoesAgainWhenItIsBackInTheTrash) {
  everyone_joins();
  const auto backup = back_up_server();
  const std::string p = create_page(carol, "Objet 153");
  EXPECT_TRUE(carol.sync().synced);
  EXPECT_TRUE(bob.sync().synced);
  bob.ok("rename_object", R"({"id":")" + p + R"(","name":"Objet de Bob"})");
  EXPECT_TRUE(bob.sync().synced);
  EXPECT_TRUE(carol.sync().synced);
  carol.ok("delete_object", R"({"id":")" + p + R"(","deletedBy":"carol"})");
  EXPECT_TRUE(carol.sync().synced);
  EXPECT_TRUE(bob.sync().synced);

  put_back_server(backup);
  round_tells_put_back(bob);
  ASSERT_EQ(bob.rows("SELECT id FROM trash WHERE original_entry_id = '" + p + "'"), "");
  round_tells_put_back(carol);
  for (int pass = 0; pass < 3; ++pass)
    for (StaleCopyMember* m : {&bob, &anne, &carol}) m->sync();

  ASSERT_NE(rows_text(server_db_, "SELECT id FROM trash WHERE original_entry_id = '" + p + "'"), "");
  const std::string journal = whole_journal(server_db_);
  EXPECT_NE(journal.find("Objet de Bob"), std::string::npos) << journal;
  for (StaleCopyMember* m : {&anne, &bob, &carol}) EXPECT_EQ(whole_journal(m->entry.db_path), journal) << m->username;
}

// Anne removes Bob from the workspace after the backup, and revokes the
// invitation she made for Dora; Bob's rounds are refused. The server is put
// back to the backup, which still lists both alive. Bob stays removed even
// with his round first: his rounds are refused as before, the page he makes
// meanwhile never reaches the server, the server lists no access of his
// alive; and Dora cannot join with the invitation revoked.
TEST_F(RealServerStaleCopy, AMemberRemovedAfterTheBackupStaysRemovedOnceTheServerIsPutBack) {
  everyone_joins();
  const std::string p = create_page(anne, "Plan");
  everyone_syncs();
  auto invitation = create_workspace_invitation(anne.fx.app, anne.app_db(), anne.secrets(),
                                                InvitationInput{ws_, "dora", "editor", std::nullopt, 1});
  ASSERT_TRUE(invitation) << invitation.error();
  const auto backup = back_up_server();
  auto withdrawn =
      revoke_workspace_invitation(anne.fx.app, anne.app_db(), anne.secrets(), ws_, invitation->invitation.id);
  ASSERT_TRUE(withdrawn) << withdrawn.error();
  const std::string bob_access = revoke_access_of(bob);
  ASSERT_NE(bob_access, "");
  EXPECT_EQ(bob.sync().blocked, std::optional<std::string>("access_revoked"));
  EXPECT_TRUE(anne.sync().synced);
  const std::string alive = "SELECT id FROM access_tokens WHERE id = '" + bob_access + "' AND revoked_at IS NULL";

  put_back_server(backup);
  ASSERT_EQ(rows_text(server_db_, alive), bob_access + "\n");
  const std::string b = create_page(bob, "Page de Bob");
  auto first = bob.sync();
  EXPECT_FALSE(first.synced) << "Bob's round before Anne's";
  EXPECT_EQ(first.blocked, std::optional<std::string>("access_revoked"));
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_TRUE(anne.sync().synced);
    EXPECT_TRUE(carol.sync().synced);
    auto refused = bob.sync();
    EXPECT_FALSE(refused.synced);
    EXPECT_EQ(refused.blocked, std::optional<std::string>("access_revoked"));
  }
  EXPECT_EQ(rows_text(server_db_, alive), "");
  EXPECT_NE(server_->logs().find("révocations rétablies sur " + ws_ + " : 2"), std::string::npos) << server_->logs();
  EXPECT_EQ(rows_text(server_db_, "SELECT id FROM objects WHERE id = '" + b + "'"), "");
  StaleCopyMember dora("dora");
  EXPECT_FALSE(join_remote_workspace(dora.fx.app, dora.app_db(), dora.secrets(),
                                     RemoteJoin{"Équipe", proxy_->ws_url(), ws_, invitation->secret}));
  EXPECT_EQ(rows_text(server_db_, "SELECT id FROM invitations WHERE id = '" + invitation->invitation.id +
                                     "' AND revoked_at IS NULL"),
            "");
}

// Anne lowers Bob from editor to reader after the backup (and, for Carol,
// to reader then back to editor); the server is put back to the backup,
// which still has them both editors. Bob's round comes first: he stays a
// reader on the server and on his copy, his rename is refused there and
// never reaches the server; Carol is an editor as Anne last made her.
TEST_F(RealServerStaleCopy, ARoleLoweredAfterTheBackupStaysLoweredOnceTheServerIsPutBack) {
  everyone_joins();
  const std::string p = create_page(anne, "Plan");
  everyone_syncs();
  const auto backup = back_up_server();
  auto accesses = list_workspace_accesses(anne.app_db(), anne.secrets(), ws_);
  ASSERT_TRUE(accesses) << accesses.error();
  std::string bob_access, carol_access;
  for (const auto& access : *accesses) {
    if (access.profile_id == load_local_profile(bob.app_db()).value().id) bob_access = access.id;
    if (access.profile_id == load_local_profile(carol.app_db()).value().id) carol_access = access.id;
  }
  ASSERT_NE(bob_access, "");
  ASSERT_NE(carol_access, "");
  for (const auto& [access, role] : std::vector<std::pair<std::string, std::string>>{
           {bob_access, "viewer"}, {carol_access, "viewer"}, {carol_access, "editor"}}) {
    auto done = set_workspace_access_role(anne.app_db(), anne.secrets(), ws_, access, role);
    ASSERT_TRUE(done) << done.error();
  }
  const auto role_of = [&](const std::string& access) {
    return rows_text(server_db_, "SELECT role FROM access_tokens WHERE id = '" + access + "'");
  };
  ASSERT_EQ(role_of(bob_access), "viewer\n");

  put_back_server(backup);
  ASSERT_EQ(role_of(bob_access), "editor\n");
  bob.sync();
  for (StaleCopyMember* m : {&anne, &carol, &bob}) m->sync();
  EXPECT_EQ(role_of(bob_access), "viewer\n");
  EXPECT_EQ(role_of(carol_access), "editor\n");
  EXPECT_NE(server_->logs().find("rôles rétablis sur " + ws_ + " : 1"), std::string::npos) << server_->logs();
  auto conn = testing::open_migrated(bob.entry.db_path);
  EXPECT_EQ(read_copy_role(conn).value(), std::optional<std::string>("viewer"));
  auto refused = bob.fx.call("rename_object", R"({"id":")" + p + R"(","name":"Plan de Bob"})");
  EXPECT_NE(refused.status, 200) << refused.body;
  EXPECT_NE(refused.body.find("Lecture seule"), std::string::npos) << refused.body;
  bob.sync();
  EXPECT_EQ(object_row(server_db_, p), "Plan|-\n");
  carol.ok("rename_object", R"({"id":")" + p + R"(","name":"Plan de Carol"})");
  EXPECT_TRUE(carol.sync().synced) << carol.log_text();
  EXPECT_EQ(object_row(server_db_, p), "Plan de Carol|-\n");
}

// Anne deletes a tag, a Type, a definition and a view (and takes a page out
// of the tree) and syncs; then the server is backed up. Bob, whose copy
// still holds them all, renames a page: his push is acknowledged but the
// pull after it is cut. The server is put back; Bob's round finds it and
// sends again what it lost, but not the rows he only held because he was
// behind: Anne's deletions hold on the server and on every copy.
TEST_F(RealServerStaleCopy, WhatAnotherMemberDeletedBeforeTheBackupIsNotMadeAgainByACopyBehind) {
  everyone_joins();
  const std::string kept = json::from_text<ObjectType>(anne.ok("create_object_type", R"({"name":"Livre"})")).value().id;
  const auto kinds = put_back_deletions(anne, kept);
  std::vector<std::string> ids;
  for (const auto& kind : kinds) ids.push_back(kind.make());
  const std::string p = create_page(anne, "Plan");
  everyone_syncs();
  for (std::size_t i = 0; i < kinds.size(); ++i) kinds[i].remove(ids[i]);
  EXPECT_TRUE(anne.sync().synced);
  const auto backup = back_up_server();
  bob.ok("rename_object", R"({"id":")" + p + R"(","name":"Plan de Bob"})");
  proxy_->choose([](const std::string&, const std::string& target) {
    return target.find("/snapshot") != std::string::npos ? FaultProxy::Rule{FaultProxy::Fault::DropReply}
                                                         : FaultProxy::Rule{};
  });
  bob.sync();
  proxy_->forward_all();
  ASSERT_EQ(object_row(server_db_, p), "Plan de Bob|-\n");
  auto held = [&](const std::filesystem::path& db) {
    std::string found;
    for (std::size_t i = 0; i < kinds.size(); ++i) found += put_back_deletion_read(db, kinds[i], ids[i]);
    return found;
  };
  ASSERT_NE(held(bob.entry.db_path), "");

  put_back_server(backup);
  round_tells_put_back(bob);
  for (int pass = 0; pass < 2; ++pass)
    for (StaleCopyMember* m : {&anne, &bob, &carol}) EXPECT_TRUE(m->sync().synced) << m->username;
  EXPECT_EQ(held(server_db_), "");
  EXPECT_EQ(object_row(server_db_, p), "Plan de Bob|-\n");
  for (StaleCopyMember* m : {&anne, &bob, &carol}) {
    EXPECT_EQ(held(m->entry.db_path), "") << m->username;
    EXPECT_EQ(object_row(m->entry.db_path, p), "Plan de Bob|-\n") << m->username;
  }
  remote::forget_push_pause(ws_);
}

// Bob deletes a definition of a Type and syncs; Anne, whose copy still holds
// it, then adds another definition to the Type, removes another, or copies
// one into it, and syncs. Bob's deletion holds on the server and on every
// copy; what Anne wrote is there too.
TEST_F(RealServerStaleCopy, ADefinitionAnotherMemberDeletedStaysDeletedWhenACopyBehindWritesAnotherOfItsType) {
  everyone_joins();
  const std::string type = json::from_text<ObjectType>(anne.ok("create_object_type", R"({"name":"Livre"})")).value().id;
  const std::string other = json::from_text<ObjectType>(anne.ok("create_object_type", R"({"name":"Revue"})")).value().id;
  auto define = [&](StaleCopyMember& m, const std::string& id, const std::string& on) {
    m.ok("upsert_property_definition",
         R"({"definition":{"id":")" + id + R"(","object_type_id":")" + on + R"(","owner_object_id":null,"name":")" + id +
             R"(","value_kind":"text","container_kind":"single","is_required":false,"is_shown_in_header":false,)"
             R"("default_value":null,"select_options":null,"allowed_object_type_ids":null,"position":0},"changedBy":"x"})");
  };
  auto remove = [&](StaleCopyMember& m, const std::string& id) {
    m.ok("remove_property_definition", R"({"id":")" + id + R"(","mode":"delete","changedBy":"x"})");
  };
  const struct {
    const char* what;
    std::function<void(const std::string&)> anne_writes;  // with the case's name
    const char* expected;                                 // the case's definitions on the Type, as "name"
  } cases[] = {
      {"a definition added", [&](const std::string& c) { define(anne, c + "-ajout", type); }, "-ajout"},
      {"another removed", [&](const std::string& c) { remove(anne, c + "-autre"); }, ""},
      {"one copied in",
       [&](const std::string& c) {
         anne.ok("copy_property_definitions",
                 R"({"definitionIds":[")" + c + R"(-revue"],"targetTypeId":")" + type + R"("})");
       },
       "-revue"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "cas" + std::to_string(++n);
    define(anne, name + "-perdue", type);
    define(anne, name + "-autre", type);
    define(anne, name + "-revue", other);
    everyone_syncs();
    remove(bob, name + "-perdue");
    EXPECT_TRUE(bob.sync().synced);
    c.anne_writes(name);
    everyone_syncs();
    everyone_syncs();
    const std::string on_type = "SELECT name FROM property_definitions WHERE object_type_id = '" + type +
                                "' AND name LIKE '" + name + "-%' AND name <> '" + name + "-autre' ORDER BY name";
    const std::string expected = *c.expected ? name + c.expected + "\n" : std::string();
    EXPECT_EQ(rows_text(server_db_, on_type), expected);
    for (StaleCopyMember* m : {&anne, &bob, &carol}) EXPECT_EQ(m->rows(on_type), expected) << m->username;
  }
}

// Anne trashes a page before the backup and Bob restores it after, and
// every copy syncs the restore; the server put back holds the page in its
// trash again. Bob's round comes first or last: his copy sends the restore
// again, so the page is alive on the server and on every copy, no trash
// lists it, and every journal is the server's.
TEST_F(RealServerStaleCopy, ARestoreMadeAfterTheBackupIsMadeAgainOnTheServerPutBack) {
  everyone_joins();
  for (const bool restorer_first : {true, false}) {
    SCOPED_TRACE(restorer_first ? "Bob's round first" : "Bob's round last");
    const std::string q = create_page(anne, "Brouillon");
    everyone_syncs();
    anne.ok("delete_object", R"({"id":")" + q + R"(","deletedBy":"anne"})");
    everyone_syncs();
    const auto backup = back_up_server();
    bob.ok("restore_trash_entry", R"({"trashId":")" + bob.trash_id_of(q) + R"(","changedBy":"bob"})");
    everyone_syncs();
    everyone_syncs();  // Anne's first round came before Bob's
    const std::string of_q = "SELECT 'objets ' || (SELECT COUNT(*) FROM objects WHERE id = '" + q +
                             "') || ', corbeille ' || (SELECT COUNT(*) FROM trash WHERE original_entry_id = '" + q + "')";
    ASSERT_EQ(rows_text(server_db_, of_q), "objets 1, corbeille 0\n");

    put_back_server(backup);
    ASSERT_EQ(rows_text(server_db_, of_q), "objets 0, corbeille 1\n");
    if (restorer_first) round_tells_put_back(bob);
    round_tells_put_back(anne);
    round_tells_put_back(carol);
    if (!restorer_first) round_tells_put_back(bob);
    for (int pass = 0; pass < 2; ++pass)
      for (StaleCopyMember* m : {&anne, &bob, &carol}) EXPECT_TRUE(m->sync().synced) << m->username;

    EXPECT_EQ(object_row(server_db_, q), "Brouillon|-\n");
    expect_everyone_reads(of_q, "objets 1, corbeille 0\n");
    remote::forget_push_pause(ws_);
  }
}

// Anne's page, made before the backup or after it and held by every copy,
// is moved to the trash by Bob after the backup and synced; Anne's copy
// pulled nothing since, or one change made after the backup before Bob's
// move. The server put back lacks the move: Bob's round sends it again,
// first or after Anne's (a page made after the backup she sends again).
// Her copy never held Bob's trash row, and she never restored the page: it
// stays in the trash on the server and every copy, and every copy holds
// the server's journal. So too when Bob's pull is answered late while
// Anne's round goes through: his move lands after her page.
TEST_F(RealServerStaleCopy, APageAnotherMemberTrashedAfterTheBackupStaysInTheTrashWhoeverComesFirst) {
  everyone_joins();
  const struct {
    const char* what;
    bool made_before_backup;
    bool anne_pulled_past_the_backup;
    std::vector<StaleCopyMember*> rounds;
    bool bob_pulls_late = false;
  } cases[] = {{"Bob d'abord", true, false, {&bob, &anne, &carol}},
               {"Anne d'abord", true, false, {&anne, &carol, &bob}},
               {"Bob d'abord, Anne au-delà de la sauvegarde", true, true, {&bob, &anne, &carol}},
               {"Anne d'abord, Anne au-delà de la sauvegarde", true, true, {&anne, &carol, &bob}},
               {"faite après la sauvegarde, Bob d'abord", false, false, {&bob, &anne, &carol}},
               {"faite après la sauvegarde, Anne d'abord", false, false, {&anne, &carol, &bob}},
               {"Bob en même temps", true, false, {&bob, &anne, &carol}, true},
               {"faite après la sauvegarde, Bob en même temps", false, false, {&bob, &anne, &carol}, true}};
  for (const auto& [what, made_before_backup, anne_pulled_past_the_backup, rounds, bob_pulls_late] : cases) {
    SCOPED_TRACE(what);
    std::optional<std::filesystem::path> backup;
    if (!made_before_backup) backup = back_up_server();
    const std::string p = create_page(anne, "Compte rendu");
    everyone_syncs();
    if (made_before_backup) backup = back_up_server();
    if (anne_pulled_past_the_backup) {
      create_page(carol, "Autre");
      EXPECT_TRUE(carol.sync().synced);
      EXPECT_TRUE(anne.sync().synced);
    }
    bob.ok("delete_object", R"({"id":")" + p + R"(","deletedBy":"bob"})");
    EXPECT_TRUE(bob.sync().synced) << bob.log_text();
    EXPECT_TRUE(bob.sync().synced) << bob.log_text();

    put_back_server(backup);
    if (bob_pulls_late) {
      pull_answered_late(bob);
      std::thread round([this] { bob.sync(); });
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      anne.sync();
      round.join();
      proxy_->forward_all();
    }
    for (int pass = 0; pass < 3; ++pass)
      for (StaleCopyMember* m : rounds) m->sync();

    const std::string of_p = "SELECT 'objets ' || (SELECT COUNT(*) FROM objects WHERE id = '" + p +
                             "') || ', corbeille ' || (SELECT COUNT(*) FROM trash WHERE original_entry_id = '" + p +
                             "')";
    expect_everyone_reads(of_p, "objets 0, corbeille 1\n");
    remote::forget_push_pause(ws_);
  }
}

// Bob made a page after the backup; Anne moved it to the trash and Bob
// restored it, which Anne's copy did not pull. The server put back lacks
// the page, and Anne's round gives it her trash row of it again. A second
// later, Bob or Carol, whose copies hold the page alive, renames it: the
// server sets the rename aside. Bob's round, finding the server put back,
// sends his restore again, and the server makes the page again from its
// trash: with Bob's rename, which goes with his restore, not Carol's. The
// row is the same on every copy, and no older than the newest change its
// journal holds, which every copy holds too, the rename's line with it if
// it took.
TEST_F(RealServerStaleCopy, APageMadeAgainFromTheServersTrashIsNoOlderThanItsJournal) {
  everyone_joins();
  for (StaleCopyMember* renamer : {&bob, &carol}) {
    SCOPED_TRACE(renamer->username);
    const auto backup = back_up_server();
    const std::string p = create_page(bob, "Carnet");
    for (StaleCopyMember* m : {&bob, &anne, &carol}) ASSERT_TRUE(m->sync().synced) << m->username;
    anne.ok("delete_object", R"({"id":")" + p + R"(","deletedBy":"anne"})");
    ASSERT_TRUE(anne.sync().synced) << anne.log_text();
    ASSERT_TRUE(bob.sync().synced) << bob.log_text();
    bob.ok("restore_trash_entry", R"({"trashId":")" + bob.trash_id_of(p) + R"(","changedBy":"bob"})");
    for (StaleCopyMember* m : {&bob, &carol}) ASSERT_TRUE(m->sync().synced) << m->username;
    const std::string of_p = "SELECT 'objets ' || (SELECT COUNT(*) FROM objects WHERE id = '" + p +
                             "') || ', corbeille ' || (SELECT COUNT(*) FROM trash WHERE original_entry_id = '" + p + "')";

    put_back_server(backup);
    round_tells_put_back(anne);
    ASSERT_EQ(rows_text(server_db_, of_p), "objets 0, corbeille 1\n");
    // The rename in a later second than the row Anne's trash holds.
    const std::int64_t made = std::stoll(bob.rows("SELECT CAST(updated_at AS TEXT) FROM objects WHERE id = '" + p + "'"));
    while (std::chrono::system_clock::now().time_since_epoch() / std::chrono::seconds(1) <= made)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    renamer->ok("rename_object", R"({"id":")" + p + R"(","name":"Carnet revu"})");
    renamer->sync();
    if (renamer != &bob) bob.sync();
    for (int pass = 0; pass < 2; ++pass)
      for (StaleCopyMember* m : {&anne, &bob, &carol}) EXPECT_TRUE(m->sync().synced) << m->username;

    ASSERT_EQ(rows_text(server_db_, of_p), "objets 1, corbeille 0\n");
    const std::string row_sql =
        "SELECT name || '|' || updated_at || '|' || COALESCE(updated_by, '-') FROM objects WHERE id = '" + p + "'";
    const std::string row = rows_text(server_db_, row_sql);
    EXPECT_EQ(row.substr(0, row.find('|')), renamer == &bob ? "Carnet revu" : "Carnet");
    const std::string newest = rows_text(
        server_db_, "SELECT CAST(COALESCE(MAX(changed_at_ms), 0) / 1000 AS TEXT) FROM object_events WHERE is_baseline = 0 AND object_id = '" + p + "'");
    EXPECT_GE(std::stoll(row.substr(row.find('|') + 1)), std::stoll(newest)) << row;
    const std::string journal = journal_of(server_db_, p);
    EXPECT_EQ(journal.find("Carnet revu") != std::string::npos, renamer == &bob) << journal;
    for (StaleCopyMember* m : {&anne, &bob, &carol}) {
      EXPECT_EQ(m->rows(row_sql), row) << m->username;
      EXPECT_EQ(journal_of(m->entry.db_path, p), journal) << m->username;
      EXPECT_EQ(m->rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n") << m->username;
    }
    remote::forget_push_pause(ws_);
  }
}

// Bob tags a page after the backup; Anne trashes it, Carol restores it, and
// Bob, behind (his copy last heard he was an admin), deletes it from his
// trash for good: the server keeps it (the
// restore holds), and Bob's copy, which erased its journal, gets it back
// from the server, his tag events with it, as pulled. Then the server is
// put back, without his tags. Those events are still his, whoever's copy
// pulled them: every copy holds them, and only his round may send them
// again (the server names the pusher as their author). They must be back
// on the server, and every journal the server's.
TEST_F(RealServerStaleCopy, EventsTheAuthorGotBackFromTheServerGoAgainToTheServerPutBack) {
  everyone_joins();
  const auto rouge = json::from_text<Tag>(anne.ok("create_tag", R"({"name":"Rouge"})"));
  const auto vert = json::from_text<Tag>(anne.ok("create_tag", R"({"name":"Vert"})"));
  ASSERT_TRUE(rouge && vert);
  const std::string o = create_page(anne, "Plan");
  everyone_syncs();
  const auto backup = back_up_server();

  bob.ok("set_object_tags",
         R"({"objectId":")" + o + R"(","tagIds":[")" + rouge->id + R"(",")" + vert->id + R"("],"changedBy":"bob"})");
  ASSERT_TRUE(bob.sync().synced);
  everyone_syncs();
  anne.ok("delete_object", R"({"id":")" + o + R"(","deletedBy":"anne"})");
  everyone_syncs();
  carol.ok("restore_trash_entry", R"({"trashId":")" + carol.trash_id_of(o) + R"(","changedBy":"carol"})");
  EXPECT_TRUE(carol.sync().synced);
  bob.heard_role("admin");
  bob.ok("delete_trash_entry", R"({"trashId":")" + bob.trash_id_of(o) + R"(","changedBy":"bob"})");
  for (int pass = 0; pass < 3; ++pass) everyone_syncs();
  const std::string tag_events = "SELECT id FROM object_events WHERE object_id = '" + o + "' AND event_kind = 'tag' ORDER BY id";
  const std::string bobs_tags = rows_text(server_db_, tag_events);
  ASSERT_EQ(std::count(bobs_tags.begin(), bobs_tags.end(), '\n'), 2);
  ASSERT_EQ(bob.rows(tag_events), bobs_tags);  // back on his copy, as pulled

  put_back_server(backup);
  ASSERT_EQ(rows_text(server_db_, tag_events), "");
  round_tells_put_back(anne);
  round_tells_put_back(carol);
  round_tells_put_back(bob);
  for (int pass = 0; pass < 2; ++pass) everyone_syncs();

  EXPECT_EQ(rows_text(server_db_, tag_events), bobs_tags);
  const std::string tags_of_o =
      "SELECT COALESCE(group_concat(name, ','), '') FROM (SELECT t.name FROM object_tags ot JOIN tags t ON t.id = "
      "ot.tag_id WHERE ot.object_id = '" + o + "' ORDER BY t.name)";
  EXPECT_EQ(rows_text(server_db_, tags_of_o), "Rouge,Vert\n");
  const std::string journal = whole_journal(server_db_);
  for (StaleCopyMember* m : {&anne, &bob, &carol}) {
    EXPECT_EQ(m->rows(tags_of_o), "Rouge,Vert\n") << m->username;
    EXPECT_EQ(whole_journal(m->entry.db_path), journal) << m->username;
    EXPECT_EQ(m->rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n") << m->username;
  }
}

// Bob's rename is acknowledged by the server but the pull after it is cut,
// so his copy has not pulled the revision his push made; then the server
// is put back to the backup taken just before. Bob's next round must still
// find the server put back (it stands below what it acknowledged) and send
// the rename again; a table of what is cut after the push.
TEST_F(RealServerStaleCopy, WorkAcknowledgedButNotYetPulledComesBackAfterThePutBack) {
  everyone_joins();
  const std::string p = create_page(anne, "Plan");
  for (StaleCopyMember* m : {&anne, &bob, &carol}) ASSERT_TRUE(m->sync().synced) << m->username;
  struct Case {
    const char* cut;  // the route whose reply is lost after the push went through
    const char* name;
  };
  for (const Case& c : {Case{"/snapshot", "Plan de Bob"}, Case{"", "Plan revu par Bob"}}) {
    SCOPED_TRACE(c.cut);
    const auto backup = back_up_server();
    bob.ok("rename_object", R"({"id":")" + p + R"(","name":")" + std::string(c.name) + "\"}");
    const std::string cut = c.cut;
    proxy_->choose([cut](const std::string&, const std::string& target) {
      return !cut.empty() && target.find(cut) != std::string::npos ? FaultProxy::Rule{FaultProxy::Fault::DropReply}
                                                                    : FaultProxy::Rule{};
    });
    bob.sync();
    proxy_->forward_all();
    ASSERT_EQ(object_row(server_db_, p), std::string(c.name) + "|-\n");
    ASSERT_EQ(bob.rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n");
    // Without the cut, Carol's own round pulls the rename before the put-back.
    if (cut.empty()) {
      ASSERT_TRUE(carol.sync().synced);
    }

    put_back_server(backup);
    round_tells_put_back(bob);
    for (int pass = 0; pass < 2; ++pass)
      for (StaleCopyMember* m : {&anne, &bob, &carol}) m->sync();
    expect_everyone_holds(p, std::string(c.name) + "|-\n");
    remote::forget_push_pause(ws_);
  }
}

// Bob pulled, then the server ran again (a restart, nothing put back) and
// acknowledged his rename, and the pull after it was cut; then the server
// is put back to the backup taken before the restart. Bob's copy last
// pulled under the first run, and the rename was acknowledged under the
// second: his next round must still find the server put back and send the
// rename again, whether the server stands below that revision or climbed
// past it again with Anne's new page.
TEST_F(RealServerStaleCopy, APushAcknowledgedByAServerRunNewerThanTheLastPullComesBackAfterThePutBack) {
  everyone_joins();
  const std::string p = create_page(anne, "Plan");
  everyone_syncs();
  for (const bool climbed_past : {false, true}) {
    SCOPED_TRACE(climbed_past ? "the server climbed past the rename" : "the server below the rename");
    const std::string name = climbed_past ? "Plan de Bob, bis" : "Plan de Bob";
    everyone_syncs();
    const auto backup = back_up_server();
    put_back_server(std::nullopt);
    bob.ok("rename_object", R"({"id":")" + p + R"(","name":")" + name + "\"}");
    proxy_->choose([](const std::string&, const std::string& target) {
      return target.find("/snapshot") != std::string::npos ? FaultProxy::Rule{FaultProxy::Fault::DropReply}
                                                           : FaultProxy::Rule{};
    });
    bob.sync();
    proxy_->forward_all();
    ASSERT_EQ(object_row(server_db_, p), name + "|-\n");
    ASSERT_EQ(bob.rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n");

    put_back_server(backup);
    ASSERT_NE(object_row(server_db_, p), name + "|-\n");
    if (climbed_past) {
      create_page(anne, "Page d'Anne");
      ASSERT_TRUE(anne.sync().synced);
    }
    round_tells_put_back(bob);
    for (int pass = 0; pass < 2; ++pass)
      for (StaleCopyMember* m : {&anne, &bob, &carol}) m->sync();
    expect_everyone_holds(p, name + "|-\n");
    remote::forget_push_pause(ws_);
  }
}

// Bob's rename is acknowledged, by the run he last pulled from or by a run
// started since (nothing put back); then, between that push and the pull
// of the same round, the server is put back to the backup taken before.
// That pull must find it put back, by the revision the push reached, and
// send the rename again before the server's snapshot could take it from
// Bob's copy: every copy ends with Bob's name.
TEST_F(RealServerStaleCopy, AServerPutBackBetweenAPushAndThePullOfItsRoundIsFoundByThatPull) {
  everyone_joins();
  const std::string p = create_page(anne, "Plan");
  everyone_syncs();
  for (const bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "acknowledged by a new run" : "acknowledged by the run last pulled from");
    const std::string name = restarted ? "Plan de Bob, bis" : "Plan de Bob";
    everyone_syncs();
    const auto backup = back_up_server();
    if (restarted) put_back_server(std::nullopt);
    bob.ok("rename_object", R"({"id":")" + p + R"(","name":")" + name + "\"}");
    bool put_back = false;
    proxy_->choose([&](const std::string&, const std::string& target) {
      if (!put_back && target.find("/snapshot") != std::string::npos) {
        put_back = true;
        put_back_server(backup);
      }
      return FaultProxy::Rule{};
    });
    round_tells_put_back(bob);
    proxy_->forward_all();
    ASSERT_TRUE(put_back);
    for (int pass = 0; pass < 2; ++pass)
      for (StaleCopyMember* m : {&anne, &bob, &carol}) EXPECT_TRUE(m->sync().synced) << m->username;
    expect_everyone_holds(p, name + "|-\n");
    remote::forget_push_pause(ws_);
  }
}

// Bob's page is acknowledged and pulled after the backup; the server is put
// back, and Anne's new page and then Bob's own push reach it before Bob's next pull.
// Their replies name revisions of the new run, past the one Bob pulled: his
// copy must still find the server put back by what it pulled, and send the
// page again.
TEST_F(RealServerStaleCopy, APushToTheServerPutBackDoesNotHideThatItWentBack) {
  everyone_joins();
  const std::string p = create_page(anne, "Plan");
  for (StaleCopyMember* m : {&anne, &bob, &carol}) ASSERT_TRUE(m->sync().synced) << m->username;
  const auto backup = back_up_server();
  const std::string b = create_page(bob, "Page de Bob");
  ASSERT_TRUE(bob.sync().synced);
  bob.ok("update_object", R"({"id":")" + p + R"(","update":{"icon":"🌲"}})");
  put_back_server(backup);
  const std::string a = create_page(anne, "Page d'Anne");
  ASSERT_TRUE(anne.sync().synced);
  round_tells_put_back(bob);
  for (int pass = 0; pass < 2; ++pass)
    for (StaleCopyMember* m : {&anne, &bob, &carol}) m->sync();
  EXPECT_EQ(object_row(server_db_, b), "Page de Bob|-\n");
  EXPECT_EQ(object_row(server_db_, p), "Plan|🌲\n");
  EXPECT_EQ(object_row(server_db_, a), "Page d'Anne|-\n");
  const std::string journal = whole_journal(server_db_);
  for (StaleCopyMember* m : {&anne, &bob, &carol}) {
    EXPECT_EQ(object_row(m->entry.db_path, b), "Page de Bob|-\n") << m->username;
    EXPECT_EQ(whole_journal(m->entry.db_path), journal) << m->username;
  }
}

// Anne changes one field of a page after the backup and the server
// acknowledges it; the server is put back, and Bob, who never pulled her
// change, changes another field of the page before Anne's next round. What
// Anne's copy sends again must be her change alone, never her copy's whole
// row (it would write her old values over Bob's) nor nothing (Bob's change
// made the server's row newer than hers): every copy ends with both changes,
// whichever second Bob's came in; a table of the fields the two change.
TEST_F(RealServerStaleCopy, WhatACopySendsAgainAfterAPutBackKeepsTheLaterChangesOfAnother) {
  everyone_joins();
  const auto rouge = json::from_text<Tag>(anne.ok("create_tag", R"({"name":"Rouge"})"));
  const auto vert = json::from_text<Tag>(anne.ok("create_tag", R"({"name":"Vert"})"));
  ASSERT_TRUE(rouge && vert);
  struct Case {
    const char* label;
    const char* anne_command;
    std::string anne_change;  // what follows the page's id in the body
    const char* bob_command;
    std::string bob_change;
    const char* row;  // name|icon|tags
  };
  const Case cases[] = {
      {"icône d'Anne, nom de Bob", "update_object", R"("update":{"icon":"🌲"})", "rename_object",
       R"("name":"Nom de Bob")", "Nom de Bob|🌲|\n"},
      {"nom d'Anne, icône de Bob", "rename_object", R"("name":"Nom d'Anne")", "update_object",
       R"("update":{"icon":"🦊"})", "Nom d'Anne|🦊|\n"},
      {"étiquette d'Anne, étiquette de Bob", "set_object_tags",
       R"("tagIds":[")" + rouge->id + R"("],"changedBy":"anne")", "set_object_tags",
       R"("tagIds":[")" + vert->id + R"("],"changedBy":"bob")", "Plan|-|Rouge,Vert\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string o = create_page(anne, "Plan");
    for (StaleCopyMember* m : {&anne, &bob, &carol}) ASSERT_TRUE(m->sync().synced) << m->username;
    const auto backup = back_up_server();
    const std::string id = R"({"id":")" + o + "\",";
    const std::string object_id = R"({"objectId":")" + o + "\",";
    auto body = [&](const char* command, const std::string& change) {
      return (std::string(command) == "set_object_tags" ? object_id : id) + change + "}";
    };
    anne.ok(c.anne_command, body(c.anne_command, c.anne_change));
    ASSERT_TRUE(anne.sync().synced) << anne.log_text();

    put_back_server(backup);
    bob.ok(c.bob_command, body(c.bob_command, c.bob_change));
    ASSERT_TRUE(bob.sync().synced) << bob.log_text();
    round_tells_put_back(anne);
    for (int pass = 0; pass < 2; ++pass)
      for (StaleCopyMember* m : {&anne, &bob, &carol}) EXPECT_TRUE(m->sync().synced) << m->username;

    const std::string row_sql =
        "SELECT o.name || '|' || COALESCE(o.icon, '-') || '|' || COALESCE((SELECT group_concat(name, ',') FROM "
        "(SELECT t.name FROM object_tags ot JOIN tags t ON t.id = ot.tag_id WHERE ot.object_id = o.id ORDER BY "
        "t.name)), '') FROM objects o WHERE o.id = '" + o + "'";
    EXPECT_EQ(rows_text(server_db_, row_sql), c.row);
    const std::string journal = journal_of(server_db_, o);
    for (StaleCopyMember* m : {&anne, &bob, &carol}) {
      EXPECT_EQ(m->rows(row_sql), c.row) << m->username;
      EXPECT_EQ(journal_of(m->entry.db_path, o), journal) << m->username;
      EXPECT_EQ(m->rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n") << m->username;
    }
    remote::forget_push_pause(ws_);
  }
}

// A page Anne made after the backup, which Bob renamed and Carol gave an
// icon; the server is put back and lacks it. Anne's copy never pulled the
// others' changes; Bob's and Carol's copies come back first and make it
// again. What Anne's copy sends again of her making must not write her
// first name and icon over their changes, nor must any copy's row written
// whole: every copy ends with Bob's name and Carol's icon.
TEST_F(RealServerStaleCopy, ARowTheServerLostGoesAgainWithEachCopysOwnChanges) {
  everyone_joins();
  const auto backup = back_up_server();
  const std::string p = create_page(anne, "Plan");
  ASSERT_TRUE(anne.sync().synced);
  ASSERT_TRUE(bob.sync().synced);
  ASSERT_TRUE(carol.sync().synced);
  bob.ok("rename_object", R"({"id":")" + p + R"(","name":"Nom de Bob"})");
  ASSERT_TRUE(bob.sync().synced);
  carol.ok("update_object", R"({"id":")" + p + R"(","update":{"icon":"🦊"}})");
  ASSERT_TRUE(carol.sync().synced);
  ASSERT_EQ(object_row(server_db_, p), "Nom de Bob|🦊\n");

  put_back_server(backup);
  ASSERT_EQ(object_row(server_db_, p), "");
  round_tells_put_back(bob);
  round_tells_put_back(carol);
  round_tells_put_back(anne);
  for (int pass = 0; pass < 2; ++pass)
    for (StaleCopyMember* m : {&anne, &bob, &carol}) EXPECT_TRUE(m->sync().synced) << m->username;
  EXPECT_EQ(object_row(server_db_, p), "Nom de Bob|🦊\n");
  const std::string journal = journal_of(server_db_, p);
  for (StaleCopyMember* m : {&anne, &bob, &carol}) {
    EXPECT_EQ(object_row(m->entry.db_path, p), "Nom de Bob|🦊\n") << m->username;
    EXPECT_EQ(journal_of(m->entry.db_path, p), journal) << m->username;
  }
}

// Bob makes a task after the backup and every copy pulls it; Anne gives
// it a deadline and has no round before the server is put back to before
// the task. Her push may reach the server while it lacks the task (her
// pull failing, or Bob's round in between), which sets the deadline aside
// but acknowledges the push; Bob's copy makes the task again as it held
// it. Whatever the order, Anne's deadline, which the server never kept,
// ends on it and on every copy.
TEST_F(RealServerStaleCopy, ADeadlineTheServerNeverKeptOutlivesTheTaskMadeAgainByAnother) {
  everyone_joins();
  struct Case {
    const char* label;
    bool anne_pushes_first;  // her push alone, while the server lacks the task
    std::vector<StaleCopyMember*> order;  // the rounds that tell the put-back
  };
  const Case cases[] = {
      {"Bob, Carol, Anne", false, {&bob, &carol, &anne}},
      {"Anne, Bob, Carol", false, {&anne, &bob, &carol}},
      {"push d'Anne, Bob, Anne, Carol", true, {&bob, &anne, &carol}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    everyone_syncs();
    const auto backup = back_up_server();
    const std::string t = create_task(bob);
    for (int pass = 0; pass < 2; ++pass) everyone_syncs();
    anne.ok("pm_update_task", R"({"id":")" + t + R"(","update":{"deadline":"2027-05-19"}})");
    put_back_server(backup);
    if (c.anne_pushes_first) {
      pulls_fail_for(anne);
      anne.sync_past_a_failing_pull();
      proxy_->forward_all();
      remote::forget_push_pause(ws_);
      ASSERT_EQ(anne.rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n");
    }
    for (StaleCopyMember* m : c.order) round_tells_put_back(*m);
    for (int pass = 0; pass < 2; ++pass) everyone_syncs();
    expect_everyone_reads("SELECT COALESCE(deadline, '-') FROM task_details WHERE object_id = '" + t + "'",
                          "2027-05-19\n");
    remote::forget_push_pause(ws_);
  }
}

// Bob makes a task or a page after the backup; his push reaches the server
// but its reply is cut, and he has no other round before the server is put
// back to before it. Anne pulled it and gave the task a deadline or the page
// an icon, which the server kept. After the put-back her round makes the
// row again with her change, before Bob's round or after it, and Bob's sends
// his making again whole, as he made it, without her change. Whatever the
// order, her change holds on the server and on every copy.
TEST_F(RealServerStaleCopy, AFieldSentAgainOutlivesTheMakingOfItsRowSentAgainWhole) {
  everyone_joins();
  struct Case {
    const char* label;
    bool task;
    bool anne_first;
  };
  const Case cases[] = {
      {"échéance : Anne, Bob, Carol", true, true},
      {"échéance : Bob, Anne, Carol", true, false},
      {"icône : Anne, Bob, Carol", false, true},
      {"icône : Bob, Anne, Carol", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    everyone_syncs();
    const auto backup = back_up_server();
    const std::string id = c.task ? create_task(bob) : create_page(bob, c.label);
    const std::string field =
        c.task ? "SELECT COALESCE(deadline, '-') FROM task_details WHERE object_id = '" + id + "'"
               : "SELECT COALESCE(icon, '-') FROM objects WHERE id = '" + id + "'";
    const std::string value = c.task ? "2027-05-16\n" : "🌲\n";
    cut_push_replies();
    EXPECT_FALSE(bob.sync().synced);
    proxy_->forward_all();
    remote::forget_push_pause(ws_);
    // Applied: only the reply was lost.
    ASSERT_EQ(rows_text(server_db_, "SELECT id FROM objects WHERE id = '" + id + "'"), id + "\n");
    ASSERT_NE(bob.rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n");

    EXPECT_TRUE(anne.sync().synced);
    if (c.task)
      anne.ok("pm_update_task", R"({"id":")" + id + R"(","update":{"deadline":"2027-05-16"}})");
    else
      anne.ok("update_object", R"({"id":")" + id + R"(","update":{"icon":"🌲"}})");
    EXPECT_TRUE(anne.sync().synced);
    ASSERT_EQ(rows_text(server_db_, field), value);

    put_back_server(backup);
    if (c.anne_first) round_tells_put_back(anne);
    bob.sync();
    if (!c.anne_first) round_tells_put_back(anne);
    for (int pass = 0; pass < 2; ++pass) everyone_syncs();
    expect_everyone_reads(field, value);
    remote::forget_push_pause(ws_);
  }
}

// Anne changes a page's icon or makes it a template after the backup, and
// every copy pulls it; the server is put back to before it. Bob's round
// keeps what he pulled of her change and sends it again, and he changes
// the same field after the put-back (a later icon, a template made and
// given up).
// What Anne's copy sends again of her change is older than his: his stays
// on the server and on every copy, and every copy holds the same journal.
TEST_F(RealServerStaleCopy, AChangeSentAgainAfterAPutBackLeavesALaterIconOrTemplateFlagOfAnother) {
  everyone_joins();
  struct Case {
    const char* label;
    std::vector<std::string> anne_updates;  // the `update` bodies of her changes
    std::vector<std::string> bob_updates;
    const char* row;     // icon|is_template
    const char* pulled;  // what Bob's copy holds after its round that finds the put-back
  };
  const Case cases[] = {
      {"icône", {R"({"icon":"🌲"})"}, {R"({"icon":"🦊"})"}, "🦊|0\n", "🌲|0\n"},
      {"modèle", {R"({"is_template":true})"}, {R"({"is_template":true})", R"({"is_template":false})"}, "-|0\n",
       "-|1\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string o = create_page(anne, "Plan " + std::to_string(n++));
    everyone_syncs();
    const auto backup = back_up_server();
    for (const auto& update : c.anne_updates) anne.ok("update_object", R"({"id":")" + o + R"(","update":)" + update + "}");
    everyone_syncs();

    put_back_server(backup);
    round_tells_put_back(bob);
    const std::string row_sql =
        "SELECT COALESCE(icon, '-') || '|' || is_template FROM objects WHERE id = '" + o + "'";
    ASSERT_EQ(bob.rows(row_sql), c.pulled);
    for (const auto& update : c.bob_updates) bob.ok("update_object", R"({"id":")" + o + R"(","update":)" + update + "}");
    ASSERT_TRUE(bob.sync().synced) << bob.log_text();
    round_tells_put_back(carol);
    round_tells_put_back(anne);
    for (int pass = 0; pass < 2; ++pass) everyone_syncs();
    expect_everyone_reads(row_sql, c.row);
    remote::forget_push_pause(ws_);
  }
}

// A page made after the backup, with a tag and a link to another page of
// the property of its Type, which every copy pulled; the server is put
// back and lacks it. Bob, whose copy still holds it, takes the tag or the
// link off before his round: the server lacks the page then. Anne's copy
// makes it again whole afterwards, with what it held: what Bob took off
// must not come back, on the server or on any copy.
TEST_F(RealServerStaleCopy, ALinkTakenOffWhileTheServerLackedItsObjectStaysOffWhenTheObjectIsMadeAgain) {
  everyone_joins();
  const auto rouge = json::from_text<Tag>(anne.ok("create_tag", R"({"name":"Rouge"})"));
  ASSERT_TRUE(rouge);
  const std::string type = json::from_text<ObjectType>(anne.ok("create_object_type", R"({"name":"Fiche"})")).value().id;
  anne.ok("upsert_property_definition",
          R"({"definition":{"id":"d-lien","object_type_id":")" + type +
              R"(","owner_object_id":null,"name":"Lien","value_kind":"relation","container_kind":"single",)"
              R"("is_required":false,"is_shown_in_header":false,"position":0},"changedBy":"anne"})");
  const std::string target = create_page(anne, "Cible");
  auto relations = [&](const std::string& from, const std::string& links) {
    return R"({"objectId":")" + from + R"(","relations":[)" + links + "]}";
  };
  struct Case {
    const char* label;
    std::string command;
    std::function<std::string(const std::string&)> taken_off;  // the body, from the page's id
  };
  const Case cases[] = {
      {"étiquette", "set_object_tags",
       [](const std::string& p) { return R"({"objectId":")" + p + R"(","tagIds":[],"changedBy":"bob"})"; }},
      {"lien", "replace_relation_values", [&](const std::string& p) { return relations(p, ""); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    everyone_syncs();
    const auto backup = back_up_server();
    const std::string p = json::from_text<Object>(anne.ok("create_object", R"({"object":{"object_type_id":")" + type +
                                                                               R"(","name":"Fiche )" +
                                                                               std::to_string(n++) +
                                                                               R"(","placement":{}}})"))
                              .value()
                              .id;
    anne.ok("set_object_tags", R"({"objectId":")" + p + R"(","tagIds":[")" + rouge->id + R"("],"changedBy":"anne"})");
    anne.ok("replace_relation_values",
            relations(p, R"({"object_id":")" + p + R"(","property_definition_id":"d-lien","target_object_id":")" +
                             target + R"(","position":0})"));
    everyone_syncs();
    const std::string links_of_p =
        "SELECT COALESCE((SELECT group_concat(t.name) FROM object_tags ot JOIN tags t ON t.id = ot.tag_id WHERE "
        "ot.object_id = '" + p + "'), '-') || '|' || (SELECT COUNT(*) FROM relation_values WHERE object_id = '" + p +
        "')";
    ASSERT_EQ(bob.rows(links_of_p), "Rouge|1\n");

    put_back_server(backup);
    ASSERT_EQ(object_row(server_db_, p), "");
    bob.ok(c.command, c.taken_off(p));
    round_tells_put_back(bob);
    round_tells_put_back(carol);
    round_tells_put_back(anne);
    for (int pass = 0; pass < 2; ++pass) everyone_syncs();
    EXPECT_NE(object_row(server_db_, p), "");
    expect_everyone_reads(links_of_p, std::string(c.label) == "lien" ? "Rouge|0\n" : "-|1\n");
    remote::forget_push_pause(ws_);
  }
}

// A page made after the backup, to which Bob gives a tag, a value and a
// property of its own with its value; Carol pulls that, Anne, in one case,
// too, before she renames it. The server put back lacks the page. The copy
// that makes it again sends it with every tag and value it holds, whoever
// put them there: the server lost them with it, and Bob, whose copy alone
// noted them, may be away (he comes back last, or first).
TEST_F(RealServerStaleCopy, APageTheServerLostComesBackWithEveryMembersTagsAndValues) {
  everyone_joins();
  const auto rouge = json::from_text<Tag>(anne.ok("create_tag", R"({"name":"Rouge"})"));
  ASSERT_TRUE(rouge);
  struct Case {
    const char* label;
    bool anne_pulls;                      // Anne takes Bob's changes before her rename
    std::vector<StaleCopyMember*> order;  // the rounds after the put-back, before the others'
  };
  const Case cases[] = {
      {"Carol la refait, Anne à jour, Bob absent", true, {&carol, &anne}},
      {"Carol la refait, Anne en retard, Bob absent", false, {&carol, &anne}},
      {"Anne en retard la refait, puis Bob", false, {&anne, &bob, &carol}},
      {"Bob la refait, puis Anne en retard", false, {&bob, &anne, &carol}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string note = "d-resend-" + std::to_string(n);
    const std::string own = "d-resend-own-" + std::to_string(n);
    objects_with_text_property(anne, "Fiche " + std::to_string(n++), note, "Note", {});
    everyone_syncs();
    const auto backup = back_up_server();
    const std::string type = anne.rows("SELECT object_type_id FROM property_definitions WHERE id = '" + note + "'");
    const std::string p = json::from_text<Object>(anne.ok("create_object", R"({"object":{"object_type_id":")" +
                                                                                type.substr(0, type.size() - 1) +
                                                                                R"(","name":"Fiche P","placement":{}}})"))
                              .value()
                              .id;
    everyone_syncs();
    bob.ok("set_object_tags", R"({"objectId":")" + p + R"(","tagIds":[")" + rouge->id + R"("],"changedBy":"bob"})");
    type_value(bob, p, note, "\"vu par Bob\"");
    bob.ok("upsert_property_definition",
           R"({"definition":{"id":")" + own + R"(","object_type_id":null,"owner_object_id":")" + p +
               R"(","name":"Source","value_kind":"text","container_kind":"single","is_required":false,)"
               R"("is_shown_in_header":false,"position":1},"changedBy":"bob"})");
    type_value(bob, p, own, "\"carnet\"");
    ASSERT_TRUE(bob.sync().synced) << bob.log_text();
    ASSERT_TRUE(carol.sync().synced) << carol.log_text();
    if (c.anne_pulls) {
      ASSERT_TRUE(anne.sync().synced) << anne.log_text();
    }
    anne.ok("rename_object", R"({"id":")" + p + R"(","name":"Fiche d'Anne"})");

    put_back_server(backup);
    ASSERT_EQ(object_row(server_db_, p), "");
    const std::string of_p =
        "SELECT o.name || '|' || COALESCE((SELECT group_concat(t.name, ',') FROM object_tags ot JOIN tags t ON t.id = "
        "ot.tag_id WHERE ot.object_id = o.id), '-') || '|' || COALESCE((SELECT group_concat(d.name || '=' || v.value, "
        "',') FROM (SELECT * FROM property_values WHERE object_id = o.id ORDER BY property_definition_id) v JOIN "
        "property_definitions d ON d.id = v.property_definition_id), '-') FROM objects o WHERE o.id = '" + p + "'";
    const std::string whole = "Fiche d'Anne|Rouge|Note=\"vu par Bob\",Source=\"carnet\"\n";
    for (StaleCopyMember* m : c.order) round_tells_put_back(*m);
    for (int pass = 0; pass < 2; ++pass)
      for (StaleCopyMember* m : c.order) EXPECT_TRUE(m->sync().synced) << m->username;
    EXPECT_EQ(rows_text(server_db_, of_p), whole) << "before the others' rounds";
    for (StaleCopyMember* m : c.order) EXPECT_EQ(m->rows(of_p), whole) << m->username << " before the others' rounds";
    for (int pass = 0; pass < 2; ++pass) everyone_syncs();

    EXPECT_EQ(rows_text(server_db_, of_p), whole);
    const std::string journal = journal_of(server_db_, p);
    for (StaleCopyMember* m : {&anne, &bob, &carol}) {
      EXPECT_EQ(m->rows(of_p), whole) << m->username;
      EXPECT_EQ(journal_of(m->entry.db_path, p), journal) << m->username;
      EXPECT_EQ(m->rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n") << m->username;
    }
    remote::forget_push_pause(ws_);
  }
}

// Text typed after the backup, acknowledged by the page's room and held by
// the pages' caches (Bob typed it, Carol's window showed it, Anne's download
// took it), is gone from the server once it is put back. Each copy's round
// finds it put back, and the download the page runs after it takes every
// document it holds through its room again: the text is back on the server
// and in every copy, once.
TEST_F(RealServerStaleCopy, TextTypedAfterTheBackupComesBackFromTheCopiesThatHoldIt) {
  everyone_joins();
  const std::string p = create_page(anne, "Notes");
  for (StaleCopyMember* m : {&anne, &bob, &carol}) ASSERT_TRUE(m->sync().synced) << m->username;
  const auto backup = back_up_server();
  const std::string revision_sql = "SELECT CAST(revision AS TEXT) FROM metadata_revision";
  const std::string before = rows_text(server_db_, revision_sql);

  const std::string typed = std::string("\x01\x01\x05\x00\x04\x01\x01t\x0c" "Texte de Bob\x00", 22);
  ASSERT_EQ(testing::send_content_update(proxy_->port(), ws_, p, bob.entry.auth_token.value(), typed), std::nullopt);
  EXPECT_EQ(testing::cache_content(bob, ws_, p, typed, true).body, "true");
  EXPECT_EQ(testing::cache_content(carol, ws_, p, typed, false).body, "true");
  // The server stamps the page as edited within its flush.
  for (int n = 0; n < 100 && rows_text(server_db_, revision_sql) == before; ++n)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_NE(rows_text(server_db_, revision_sql), before);
  rounds_and_downloads();
  const std::string server_text = "SELECT CAST(COUNT(*) AS TEXT) FROM object_content_updates WHERE object_id = '" + p + "'";
  ASSERT_NE(rows_text(server_db_, server_text), "0\n");
  const std::string cached = "SELECT CAST(dirty AS TEXT) FROM content_cache WHERE target_id = '" + p + "'";
  for (StaleCopyMember* m : {&anne, &bob, &carol}) ASSERT_EQ(m->rows(cached), "0\n") << m->username;

  put_back_server(backup);
  ASSERT_EQ(rows_text(server_db_, server_text), "0\n");
  for (int pass = 0; pass < 2; ++pass) rounds_and_downloads();

  const std::string room_text = testing::ContentRoomConnection(proxy_->port(), ws_, p, anne.entry.auth_token.value()).text();
  EXPECT_EQ(room_text, "Texte de Bob");
  for (StaleCopyMember* m : {&anne, &bob, &carol}) {
    SCOPED_TRACE(m->username);
    auto held = m->fx.call("read_cached_content", R"({"workspaceId":")" + ws_ + R"(","targetId":")" + p + "\"}");
    ASSERT_EQ(held.status, 200) << held.body;
    ASSERT_GT(held.body.size(), 1u);
    EXPECT_EQ(testing::ContentRoomConnection::text_of_state(held.body.substr(1)), "Texte de Bob");
    EXPECT_EQ(m->rows(cached), "0\n");
  }
}

// Bob types in a page a second after it was made, and the server is backed
// up as soon as it stored his text, before its flush stamped the page again;
// every copy then pulls that stamp, and the server is put back from that
// backup. The text is in the backup, so no copy sends it again: the page's
// time and author of its last change come back all the same, from Bob's
// copy, the same on the server as on every copy.
TEST_F(RealServerStaleCopy, TheStampOfTextTheBackupHeldComesBackFromItsAuthorsCopy) {
  everyone_joins();
  const std::string p = create_page(anne, "Notes");
  for (StaleCopyMember* m : {&anne, &bob, &carol}) ASSERT_TRUE(m->sync().synced) << m->username;
  const std::string stamp_sql =
      "SELECT updated_at || '|' || COALESCE(updated_by, '-') FROM objects WHERE id = '" + p + "'";
  const std::string made = rows_text(server_db_, stamp_sql);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a later second than the making

  const std::string typed = std::string("\x01\x01\x05\x00\x04\x01\x01t\x0c" "Texte de Bob\x00", 22);
  ASSERT_EQ(testing::send_content_update(proxy_->port(), ws_, p, bob.entry.auth_token.value(), typed), std::nullopt);
  const auto backup = back_up_server();
  const std::string with_text = testing::rows_text(backup, stamp_sql);
  const auto flushed = [&] {
    const std::string now = rows_text(server_db_, stamp_sql);
    return now != made && now != with_text;
  };
  for (int n = 0; n < 100 && !flushed(); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string edited = rows_text(server_db_, stamp_sql);
  ASSERT_NE(edited, made);
  for (StaleCopyMember* m : {&anne, &bob, &carol}) {
    ASSERT_TRUE(m->sync().synced) << m->username;
    ASSERT_EQ(m->rows(stamp_sql), edited) << m->username;
  }

  put_back_server(backup);
  for (int pass = 0; pass < 2; ++pass) rounds_and_downloads();
  EXPECT_EQ(rows_text(server_db_, stamp_sql), edited);
  for (StaleCopyMember* m : {&anne, &bob, &carol}) EXPECT_EQ(m->rows(stamp_sql), edited) << m->username;
  EXPECT_EQ(testing::ContentRoomConnection(proxy_->port(), ws_, p, anne.entry.auth_token.value()).text(),
            "Texte de Bob");
}

// The server is put back before it stamped the text Bob typed, so no copy
// can tell from its revision; then Anne, who never took that text, moves
// the page to the trash. Bob's pull must not erase the page while his
// cache still holds what he typed: his download sends it through the room,
// which keeps it in the page's trash entry, and the page restored brings it
// to every copy.
TEST_F(RealServerStaleCopy, TextOnlyACopyHoldsOutlivesAPageTrashedAfterTheServerWasPutBack) {
  everyone_joins();
  const std::string p = create_page(anne, "Notes");
  for (StaleCopyMember* m : {&anne, &bob}) ASSERT_TRUE(m->sync().synced) << m->username;
  const auto backup = back_up_server();
  const std::string typed = std::string("\x01\x01\x05\x00\x04\x01\x01t\x0c" "Texte de Bob\x00", 22);
  ASSERT_EQ(testing::send_content_update(proxy_->port(), ws_, p, bob.entry.auth_token.value(), typed), std::nullopt);
  EXPECT_EQ(testing::cache_content(bob, ws_, p, typed, true).body, "true");
  put_back_server(backup);

  anne.ok("delete_object", R"({"id":")" + p + R"(","deletedBy":"anne"})");
  ASSERT_TRUE(anne.sync().synced) << anne.log_text();
  ASSERT_EQ(rows_text(server_db_, "SELECT original_entry_id FROM trash"), p + "\n");
  for (int pass = 0; pass < 2; ++pass) {
    bob.sync();
    ASSERT_EQ(testing::take_content_through_rooms(bob, proxy_->port(), ws_, bob.entry.auth_token.value()), std::nullopt);
  }
  EXPECT_EQ(bob.rows("SELECT id FROM objects WHERE id = '" + p + "'"), "");

  anne.ok("restore_trash_entry", R"({"trashId":")" + anne.trash_id_of(p) + "\"}");
  for (int pass = 0; pass < 2; ++pass)
    for (StaleCopyMember* m : {&anne, &bob, &carol}) {
      m->sync();
      EXPECT_EQ(testing::take_content_through_rooms(*m, proxy_->port(), ws_, m->entry.auth_token.value()),
                std::nullopt)
          << m->username;
    }
  EXPECT_EQ(testing::ContentRoomConnection(proxy_->port(), ws_, p, anne.entry.auth_token.value()).text(),
            "Texte de Bob");
  for (StaleCopyMember* m : {&anne, &bob, &carol}) {
    auto held = m->fx.call("read_cached_content", R"({"workspaceId":")" + ws_ + R"(","targetId":")" + p + "\"}");
    ASSERT_GT(held.body.size(), 1u) << m->username;
    EXPECT_EQ(testing::ContentRoomConnection::text_of_state(held.body.substr(1)), "Texte de Bob") << m->username;
  }
}

// Bob types in a page after the backup, a second after it was made, and
// Anne's and Bob's windows take his text; Carol then moves the page to the
// trash, and the server is put back with the page alive and empty. Where
// Carol's window had not taken his text, the server merges it into her row,
// so her copy keeps it light; she cannot send again a row she holds light:
// the page comes back alive to everyone with Bob's text. Where her window
// took it, her row holds it whole, and her move goes again: the page waits
// in the trash for everyone, his text in its row. Either way whichever
// round comes first, and no copy keeps a trash row that nobody can restore.
TEST_F(RealServerStaleCopy, APageTrashedAfterTheBackupKeepsTheTextTypedBeforeIt) {
  everyone_joins();
  for (const bool carol_took_the_text : {false, true})
    for (const bool trasher_first : {true, false}) {
      SCOPED_TRACE(std::string(trasher_first ? "Carol's round first" : "Carol's round last") +
                   (carol_took_the_text ? ", her window took the text" : ""));
      const std::string p = page_every_window_showed();
      const auto backup = back_up_server();
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a later second than the making
      const std::string typed = std::string("\x01\x01\x05\x00\x04\x01\x01t\x0c" "Texte de Bob\x00", 22);
      ASSERT_EQ(testing::send_content_update(proxy_->port(), ws_, p, bob.entry.auth_token.value(), typed),
                std::nullopt);
      EXPECT_EQ(testing::cache_content(bob, ws_, p, typed, true).body, "true");
      for (StaleCopyMember* m : {&anne, &bob, &carol}) {
        m->sync();
        if (m == &carol && !carol_took_the_text) continue;
        EXPECT_EQ(testing::take_content_through_rooms(*m, proxy_->port(), ws_, m->entry.auth_token.value()),
                  std::nullopt)
            << m->username;
      }
      carol.ok("delete_object", R"({"id":")" + p + R"(","deletedBy":"carol"})");
      ASSERT_TRUE(carol.sync().synced) << carol.log_text();
      put_back_server(backup);

      const std::vector<StaleCopyMember*> order = trasher_first ? std::vector<StaleCopyMember*>{&carol, &anne, &bob}
                                                                : std::vector<StaleCopyMember*>{&anne, &bob, &carol};
      for (int pass = 0; pass < 3; ++pass)
        for (StaleCopyMember* m : order) {
          m->sync();
          EXPECT_EQ(testing::take_content_through_rooms(*m, proxy_->port(), ws_, m->entry.auth_token.value()),
                    std::nullopt)
              << m->username;
        }
      const std::string trash = carol_took_the_text ? p + "\n" : "";
      const std::string row = carol_took_the_text ? "" : "Notes|-\n";
      EXPECT_EQ(rows_text(server_db_, "SELECT original_entry_id FROM trash"), trash);
      EXPECT_EQ(object_row(server_db_, p), row);
      for (StaleCopyMember* m : {&anne, &bob, &carol}) {
        EXPECT_EQ(m->rows("SELECT original_entry_id FROM trash"), trash) << m->username;
        EXPECT_EQ(object_row(m->entry.db_path, p), row) << m->username;
      }
      EXPECT_EQ(testing::ContentRoomConnection(proxy_->port(), ws_, p, anne.entry.auth_token.value()).text(),
                "Texte de Bob");
      if (carol_took_the_text) {
        anne.ok("restore_trash_entry", R"({"trashId":")" + anne.trash_id_of(p) + "\"}");
        ASSERT_TRUE(anne.sync().synced) << anne.log_text();
      }
      remote::forget_push_pause(ws_);
    }
}

// Bob types in a page that only his cache holds, then moves it to the trash
// himself; the server takes his text into its trash row (Carol's text, typed
// before through her room, is there already, or the page was in the trash
// already as Anne moved it), and Bob's next pull leaves him the server's row,
// light. The server is then put back from a backup taken before Bob's move,
// with the page alive, or in the trash without his text. His text must not
// be lost with the put-back: the page holds it on the server, alive for
// everyone in the first case, and once restored in the second.
TEST_F(RealServerStaleCopy, TextATrasherGaveTheServerWithItsTrashRowOutlivesAPutBack) {
  everyone_joins();
  const std::string by_bob = std::string("\x01\x01\x05\x00\x04\x01\x01t\x0c" "Texte de Bob\x00", 22);
  const std::string by_carol = std::string("\x01\x01\x07\x00\x04\x01\x01t\x05" "Carol\x00", 15);
  for (const bool trashed_at_backup : {false, true}) {
    SCOPED_TRACE(trashed_at_backup ? "in the server's trash at the backup" : "alive at the backup");
    const std::string p = page_every_window_showed();
    ASSERT_FALSE(HasFatalFailure());
    if (trashed_at_backup) {
      anne.ok("delete_object", R"({"id":")" + p + R"(","deletedBy":"anne"})");
      ASSERT_TRUE(anne.sync().synced) << anne.log_text();
    } else {
      ASSERT_EQ(testing::send_content_update(proxy_->port(), ws_, p, carol.entry.auth_token.value(), by_carol),
                std::nullopt);
      ASSERT_EQ(testing::cache_content(carol, ws_, p, by_carol, true).body, "true");
    }
    const auto backup = back_up_server();
    ASSERT_EQ(testing::cache_content(bob, ws_, p, by_bob, true).body, "true");
    bob.ok("delete_object", R"({"id":")" + p + R"(","deletedBy":"bob"})");
    ASSERT_TRUE(bob.sync().synced) << bob.log_text();
    ASSERT_TRUE(bob.sync().synced) << bob.log_text();
    const std::string pending = "SELECT CAST(json_extract(snapshot, '$.content_pending') AS TEXT) FROM trash";
    ASSERT_EQ(bob.rows(pending), "1\n");
    put_back_server(backup);

    rounds_and_downloads(3);
    if (trashed_at_backup) {
      ASSERT_EQ(rows_text(server_db_, "SELECT original_entry_id FROM trash"), p + "\n");
      anne.ok("restore_trash_entry", R"({"trashId":")" + anne.trash_id_of(p) + "\"}");
      rounds_and_downloads(2);
    }
    EXPECT_EQ(rows_text(server_db_, "SELECT original_entry_id FROM trash"), "");
    const std::string text =
        testing::ContentRoomConnection(proxy_->port(), ws_, p, anne.entry.auth_token.value()).text();
    EXPECT_NE(text.find("Texte de Bob"), std::string::npos) << text;
    EXPECT_TRUE(trashed_at_backup || text.find("Carol") != std::string::npos) << text;
    remote::forget_push_pause(ws_);
  }
}

// Anne moves a page to the trash before the backup; Bob, whose window still
// shows it, types there after the backup, and his download sends his text
// through the room, which keeps it in the server's trash row; his next pull
// takes the page from his copy. The server put back lacks his text: it must
// come back to the server's trash row and to the page once restored, by Anne
// after everyone's rounds, or by Bob before his copy's next round.
TEST_F(RealServerStaleCopy, TextACopySentToAPageInTheServersTrashOutlivesAPutBack) {
  everyone_joins();
  const std::string by_bob = std::string("\x01\x01\x05\x00\x04\x01\x01t\x0c" "Texte de Bob\x00", 22);
  for (StaleCopyMember* restorer : {&anne, &bob}) {
    SCOPED_TRACE(restorer->username);
    const std::string p = page_every_window_showed();
    ASSERT_FALSE(HasFatalFailure());
    anne.ok("delete_object", R"({"id":")" + p + R"(","deletedBy":"anne"})");
    ASSERT_TRUE(anne.sync().synced) << anne.log_text();
    const auto backup = back_up_server();
    ASSERT_EQ(testing::cache_content(bob, ws_, p, by_bob, true).body, "true");
    ASSERT_EQ(testing::take_content_through_rooms(bob, proxy_->port(), ws_, bob.entry.auth_token.value()),
              std::nullopt);
    for (int pass = 0; pass < 2; ++pass) ASSERT_TRUE(bob.sync().synced) << bob.log_text();
    ASSERT_EQ(bob.rows("SELECT id FROM objects WHERE id = '" + p + "'"), "");
    put_back_server(backup);

    if (restorer == &anne) {
      rounds_and_downloads(3);
      ASSERT_EQ(rows_text(server_db_, "SELECT original_entry_id FROM trash"), p + "\n");
      const std::string kept = rows_text(server_db_, "SELECT snapshot FROM trash");
      EXPECT_NE(kept.find("\"object\":{"), std::string::npos) << kept;
    }
    restorer->ok("restore_trash_entry", R"({"trashId":")" + restorer->trash_id_of(p) + "\"}");
    rounds_and_downloads(3);
    EXPECT_EQ(object_row(server_db_, p), "Notes|-\n");
    EXPECT_EQ(testing::ContentRoomConnection(proxy_->port(), ws_, p, anne.entry.auth_token.value()).text(),
              "Texte de Bob");
    remote::forget_push_pause(ws_);
  }
}

// What each copy holds whole of a trash row, as the server's to the letter,
// or none (its light row): the server merges into the row Anne pushed the
// text Bob typed before her move to the trash, and what Carol types after
// it through the room she held open. Anne's restore then brings back both.
TEST_F(RealServerStaleCopy, ATrashRowACopyHoldsWholeIsTheServersAndItsRestoreBringsEveryonesText) {
  everyone_joins();
  struct Case {
    const char* name;
    std::string before;  // Bob's text, typed before the trash
    std::string after;   // Carol's, typed after it
  };
  const std::string bob_text = std::string("\x01\x01\x05\x00\x04\x01\x01t\x0c" "Texte de Bob\x00", 22);
  const std::string carol_text = std::string("\x01\x01\x06\x00\x04\x01\x01t\x0e" "Texte de Carol\x00", 24);
  const std::vector<Case> cases = {
      {"typed before", bob_text, ""}, {"typed after", "", carol_text}, {"both", bob_text, carol_text}};
  const auto whole_rows = [](const std::filesystem::path& db) {
    return rows_text(db, "SELECT id || ' ' || snapshot FROM trash WHERE json_extract(snapshot, '$.content_pending') = 0");
  };
  const auto agree = [&](const std::string& label) {
    const std::string server = whole_rows(server_db_);
    for (StaleCopyMember* m : {&anne, &bob, &carol}) {
      std::istringstream lines(whole_rows(m->entry.db_path));
      for (std::string line; std::getline(lines, line);) {
        EXPECT_NE(server.find(line + "\n"), std::string::npos)
            << label << " : " << m->username << " tient l'entrée " << line.substr(0, line.find(' ')) << " autrement";
      }
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = create_page(anne, std::string("Notes ") + c.name);
    for (StaleCopyMember* m : {&anne, &bob, &carol}) ASSERT_TRUE(m->sync().synced) << m->username;
    if (!c.before.empty()) {
      ASSERT_EQ(testing::send_content_update(proxy_->port(), ws_, p, bob.entry.auth_token.value(), c.before),
                std::nullopt);
    }
    testing::ContentRoomConnection carol_room(proxy_->port(), ws_, p, carol.entry.auth_token.value());
    ASSERT_EQ(carol_room.text(), c.before.empty() ? "" : "Texte de Bob");
    anne.ok("delete_object", R"({"id":")" + p + R"(","deletedBy":"anne"})");
    ASSERT_TRUE(anne.sync().synced) << anne.log_text();
    agree("après l'envoi");
    if (!c.after.empty()) {
      const std::string row = "SELECT snapshot FROM trash WHERE original_entry_id = '" + p + "'";
      const std::string before = rows_text(server_db_, row);
      ASSERT_EQ(carol_room.send(c.after), std::nullopt);
      // The room's write lands a moment after its answer.
      for (int i = 0; i < 500 && rows_text(server_db_, row) == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_NE(rows_text(server_db_, row), before);
      for (StaleCopyMember* m : {&anne, &bob, &carol}) EXPECT_TRUE(m->sync().synced) << m->username;
      agree("après la saisie dans la corbeille");
    }
    anne.ok("restore_trash_entry", R"({"trashId":")" + anne.trash_id_of(p) + "\"}");
    for (StaleCopyMember* m : {&anne, &bob, &carol}) EXPECT_TRUE(m->sync().synced) << m->username;
    const std::string text = testing::ContentRoomConnection(proxy_->port(), ws_, p, anne.entry.auth_token.value()).text();
    EXPECT_TRUE(c.before.empty() || text.find("Texte de Bob") != std::string::npos) << text;
    EXPECT_TRUE(c.after.empty() || text.find("Texte de Carol") != std::string::npos) << text;
  }
}

// Anne types in a page that Bob's and Carol's windows then show, Carol as a
// reader; Anne moves it to the trash, restores it, and moves it to the trash
// again, each time synced, each time followed by everyone's round and
// download. The text each copy held came back to its cache with the restore;
// once the page is in the server's trash again, no copy holds it alive
// beside its trash row, the reader's (whose room takes nothing) included.
TEST_F(RealServerStaleCopy, APageTrashedAgainAfterItsRestoreLeavesEveryCopyTheReadersIncluded) {
  everyone_joins(MemberRole::Viewer);
  const std::string p = create_page(anne, "Notes");
  ASSERT_TRUE(anne.sync().synced) << anne.log_text();
  const std::string typed = std::string("\x01\x01\x09\x00\x04\x01\x01t\x0c" "Texte d'Anne\x00", 22);
  ASSERT_EQ(testing::send_content_update(proxy_->port(), ws_, p, anne.entry.auth_token.value(), typed), std::nullopt);
  rounds_and_downloads(2);
  const std::string alive = "SELECT id FROM objects WHERE id = '" + p + "'";
  for (StaleCopyMember* m : {&bob, &carol}) ASSERT_EQ(m->rows(alive), p + "\n") << m->username;
  const std::string cached = "SELECT CAST(COUNT(*) AS TEXT) FROM object_content_updates WHERE object_id = '" + p + "'";
  ASSERT_NE(carol.rows(cached), "0\n");

  anne.ok("delete_object", R"({"id":")" + p + R"(","deletedBy":"anne"})");
  ASSERT_TRUE(anne.sync().synced) << anne.log_text();
  rounds_and_downloads(2);
  anne.ok("restore_trash_entry", R"({"trashId":")" + anne.trash_id_of(p) + "\"}");
  rounds_and_downloads(2);
  for (StaleCopyMember* m : {&bob, &carol}) ASSERT_EQ(m->rows(alive), p + "\n") << m->username;
  anne.ok("delete_object", R"({"id":")" + p + R"(","deletedBy":"anne"})");
  ASSERT_TRUE(anne.sync().synced) << anne.log_text();
  rounds_and_downloads(3);

  const std::string in_trash = "SELECT original_entry_id FROM trash";
  ASSERT_EQ(rows_text(server_db_, in_trash), p + "\n");
  for (StaleCopyMember* m : {&anne, &bob, &carol}) {
    EXPECT_EQ(m->rows(alive), "") << m->username;
    EXPECT_EQ(m->rows(in_trash), p + "\n") << m->username;
    auto last = m->sync();
    EXPECT_TRUE(last.synced) << m->username;
    EXPECT_FALSE(last.changed) << m->username;
  }
  // The reader's text waits in her row, for the page's next restore.
  EXPECT_EQ(carol.rows("SELECT json_type(snapshot, '$.content_state') FROM trash"), "array\n");
}

// Bob renames a page, tags it and types a value on it, and syncs; Anne,
// who has not pulled that, moves it to the trash and syncs. The server held
// the page as Bob left it: the trash row it keeps holds that, so that a
// restore, whoever makes it, brings back Bob's work on the server and on
// every copy.
TEST_F(RealServerStaleCopy, APageTrashedByACopyBehindComesBackWithWhatAnotherMemberGaveIt) {
  everyone_joins();
  const auto rouge = json::from_text<Tag>(anne.ok("create_tag", R"({"name":"Rouge"})"));
  ASSERT_TRUE(rouge);
  for (StaleCopyMember* restorer : {&anne, &carol}) {
    SCOPED_TRACE(restorer->username + " restores");
    const std::string note = "d-note-" + restorer->username;
    const std::string p =
        objects_with_text_property(anne, "Fiche " + restorer->username, note, "Note", {"Fiche P"}).front();
    everyone_syncs();
    bob.ok("rename_object", R"({"id":")" + p + R"(","name":"Fiche de Bob"})");
    bob.ok("set_object_tags", R"({"objectId":")" + p + R"(","tagIds":[")" + rouge->id + R"("],"changedBy":"bob"})");
    type_value(bob, p, note, "\"vu par Bob\"");
    ASSERT_TRUE(bob.sync().synced) << bob.log_text();
    anne.ok("delete_object", R"({"id":")" + p + R"(","deletedBy":"anne"})");
    ASSERT_TRUE(anne.sync().synced) << anne.log_text();
    everyone_syncs();
    restorer->ok("restore_trash_entry", R"({"trashId":")" + restorer->trash_id_of(p) + "\"}");
    for (int pass = 0; pass < 2; ++pass) everyone_syncs();

    const std::string of_p =
        "SELECT o.name || '|' || COALESCE((SELECT group_concat(t.name, ',') FROM object_tags ot JOIN tags t ON t.id = "
        "ot.tag_id WHERE ot.object_id = o.id), '-') || '|' || COALESCE((SELECT value FROM property_values WHERE "
        "object_id = o.id AND property_definition_id = '" + note + "'), '-') || '|' || (SELECT COUNT(*) FROM trash "
        "WHERE original_entry_id = o.id) FROM objects o WHERE o.id = '" + p + "'";
    EXPECT_EQ(rows_text(server_db_, of_p), "Fiche de Bob|Rouge|\"vu par Bob\"|0\n");
    for (StaleCopyMember* m : {&anne, &bob, &carol})
      EXPECT_EQ(m->rows(of_p), "Fiche de Bob|Rouge|\"vu par Bob\"|0\n") << m->username;
  }
}

// A board, a page that holds another in the tree, and a page, given a name
// and a tag by Bob; Anne, not yet pulled, moves it to the trash, and in some
// cases the reply to her push is cut, so that her copy sends its row again
// (her own, made before she pulled Bob's changes). Carol or Anne restores
// it: it comes back as Bob left it, on the server and on every copy.
TEST_F(RealServerStaleCopy, AnObjectTrashedByACopyBehindComesBackWithWhatAnotherMemberGaveItWhateverItsKind) {
  everyone_joins();
  const auto rouge = json::from_text<Tag>(anne.ok("create_tag", R"({"name":"Rouge"})"));
  ASSERT_TRUE(rouge);
  enum class Kind { Board, Folder, Page };
  struct Case {
    const char* label;
    Kind kind;
    StaleCopyMember* restorer;
    bool reply_cut;  // the reply to Anne's push of the row
  };
  const Case cases[] = {{"tableau, restauré par Carol", Kind::Board, &carol, false},
                        {"tableau, réponse coupée, restauré par Anne", Kind::Board, &anne, true},
                        {"dossier, réponse coupée, restauré par Carol", Kind::Folder, &carol, true},
                        {"dossier, restauré par Anne", Kind::Folder, &anne, false},
                        {"page, réponse coupée, restaurée par Carol", Kind::Page, &carol, true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = "Objet " + std::to_string(n++);
    std::string o;
    if (c.kind == Kind::Board) {
      anne.ok("create_whiteboard", R"({"name":")" + name + R"(","parentEntryId":null,"createdBy":"anne"})");
      o = anne.rows("SELECT id FROM objects WHERE name = '" + name + "'");
      ASSERT_FALSE(o.empty());
      o.pop_back();
    } else {
      o = create_page(anne, name);
      if (c.kind == Kind::Folder)
        anne.ok("create_object", R"({"object":{"object_type_id":"page","name":"Dedans",)"
                                 R"("placement":{"parent_entry_id":")" + o + R"("}}})");
    }
    everyone_syncs();
    bob.ok("rename_object", R"({"id":")" + o + R"(","name":"Nom de Bob"})");
    bob.ok("set_object_tags", R"({"objectId":")" + o + R"(","tagIds":[")" + rouge->id + R"("],"changedBy":"bob"})");
    ASSERT_TRUE(bob.sync().synced) << bob.log_text();
    anne.ok("delete_object", R"({"id":")" + o + R"(","deletedBy":"anne"})");
    if (c.reply_cut) {
      cut_push_replies();
      EXPECT_FALSE(anne.sync().synced);
      proxy_->forward_all();
      ASSERT_EQ(rows_text(server_db_, "SELECT CAST(COUNT(*) AS TEXT) FROM trash WHERE original_entry_id = '" + o + "'"), "1\n");
      std::this_thread::sleep_for(remote::kFirstPushPause * 2 + std::chrono::milliseconds(150));
    }
    ASSERT_TRUE(anne.sync().synced) << anne.log_text();
    everyone_syncs();
    c.restorer->ok("restore_trash_entry", R"({"trashId":")" + c.restorer->trash_id_of(o) + "\"}");
    for (int pass = 0; pass < 2; ++pass) everyone_syncs();

    const std::string of_o =
        "SELECT o.object_type_id || '|' || o.name || '|' || COALESCE((SELECT group_concat(t.name, ',') FROM object_tags "
        "ot JOIN tags t ON t.id = ot.tag_id WHERE ot.object_id = o.id), '-') || '|' || (SELECT COUNT(*) FROM trash "
        "WHERE original_entry_id = o.id) FROM objects o WHERE o.id = '" + o + "'";
    const std::string expected = std::string(c.kind == Kind::Board ? "whiteboard" : "page") + "|Nom de Bob|Rouge|0\n";
    EXPECT_EQ(rows_text(server_db_, of_o), expected);
    for (StaleCopyMember* m : {&anne, &bob, &carol}) EXPECT_EQ(m->rows(of_o), expected) << m->username;
    remote::forget_push_pause(ws_);
  }
}

// Bob types in a page; his window's download takes the text through the
// room and Carol's window shows it; the server is put back from a backup
// taken just before, within the moment before its flush stamps the page
// and, in one case, before any copy pulled again: no copy finds it put
// back by its revision alone. Bob's and Carol's rounds then find another
// run of the server and their downloads take what they took from the room
// since through it again (or, where they pulled the text's revision, find
// the revision gone back): the text is back on the server and reaches
// Anne, who never took it.
void RealServerStaleCopy::text_a_room_took_comes_back(bool pulled_between) {
  everyone_joins();
  const std::string p = page_every_window_showed();
  ASSERT_FALSE(HasFatalFailure());
  const auto backup = back_up_server();

  const std::string typed = std::string("\x01\x01\x05\x00\x04\x01\x01t\x0c" "Texte de Bob\x00", 22);
  ASSERT_EQ(testing::send_content_update(proxy_->port(), ws_, p, bob.entry.auth_token.value(), typed), std::nullopt);
  ASSERT_EQ(testing::cache_content(bob, ws_, p, typed, true).body, "true");
  ASSERT_EQ(testing::take_content_through_rooms(bob, proxy_->port(), ws_, bob.entry.auth_token.value()), std::nullopt);
  ASSERT_EQ(testing::cache_content(carol, ws_, p, typed, false).body, "true");
  if (pulled_between) {
    for (StaleCopyMember* m : {&bob, &carol}) EXPECT_TRUE(m->sync().synced) << m->username;
  }
  put_back_server(backup);
  const std::string server_text = "SELECT CAST(COUNT(*) AS TEXT) FROM object_content_updates WHERE object_id = '" + p + "'";
  ASSERT_EQ(rows_text(server_db_, server_text), "0\n");

  // Anne takes the page again once the server stamps it as edited, within its flush.
  auto text_of_anne = [&] {
    auto held = anne.fx.call("read_cached_content", R"({"workspaceId":")" + ws_ + R"(","targetId":")" + p + "\"}");
    return held.status == 200 && held.body.size() > 1
               ? testing::ContentRoomConnection::text_of_state(held.body.substr(1))
               : std::string();
  };
  for (int pass = 0; pass < 40 && text_of_anne() != "Texte de Bob"; ++pass) {
    rounds_and_downloads();
    if (pass > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_EQ(testing::ContentRoomConnection(proxy_->port(), ws_, p, anne.entry.auth_token.value()).text(),
            "Texte de Bob");
  EXPECT_EQ(text_of_anne(), "Texte de Bob");
}

TEST_F(RealServerStaleCopy, TextARoomTookJustBeforeTheServerWasPutBackComesBackFromTheCopiesThatHoldIt) {
  text_a_room_took_comes_back(false);
}
TEST_F(RealServerStaleCopy, TextARoomTookBeforeARoundAndThePutBackComesBackFromTheCopiesThatHoldIt) {
  text_a_room_took_comes_back(true);
}

// Bob types in a page every window showed, a second after it was made, and
// the server stops before its flush: killed, or put back from a backup taken
// as soon as it stored the text. The text is in the file the server runs on
// again, and so must be the page's stamp of an edit: the copies that took
// the page before go to its room only for a newer stamp, and would keep it
// empty in their caches until someone typed in it again.
void RealServerStaleCopy::text_stored_before_a_stop_reaches_every_cache(bool killed) {
  everyone_joins();
  const std::string p = page_every_window_showed();
  ASSERT_FALSE(HasFatalFailure());
  everyone_syncs();  // a pull past each download: no cache owes its room anything at another run
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a later second than the making

  const std::string typed = std::string("\x01\x01\x05\x00\x04\x01\x01t\x0c" "Texte de Bob\x00", 22);
  ASSERT_EQ(testing::send_content_update(proxy_->port(), ws_, p, bob.entry.auth_token.value(), typed), std::nullopt);
  if (killed) {
    server_->stop(SIGKILL);
    put_back_server(std::nullopt);
  } else {
    put_back_server(back_up_server());
  }
  const std::string server_text = "SELECT CAST(COUNT(*) AS TEXT) FROM object_content_updates WHERE object_id = '" + p + "'";
  ASSERT_NE(rows_text(server_db_, server_text), "0\n");

  rounds_and_downloads(2);
  for (StaleCopyMember* m : {&anne, &carol}) {
    auto held = m->fx.call("read_cached_content", R"({"workspaceId":")" + ws_ + R"(","targetId":")" + p + "\"}");
    ASSERT_EQ(held.status, 200) << held.body;
    ASSERT_GT(held.body.size(), 1u) << m->username;
    EXPECT_EQ(testing::ContentRoomConnection::text_of_state(held.body.substr(1)), "Texte de Bob") << m->username;
  }
}

TEST_F(RealServerStaleCopy, TextStoredJustBeforeTheServerWasKilledReachesEveryCache) {
  text_stored_before_a_stop_reaches_every_cache(true);
}
TEST_F(RealServerStaleCopy, TextStoredJustBeforeTheBackupPutBackReachesEveryCache) {
  text_stored_before_a_stop_reaches_every_cache(false);
}

// The server is put back while Anne is away, and Bob's rounds bring its
// revision past the one Anne last pulled before she comes back: her copy
// still finds it put back (the revisions past the backup were written by
// another run of the server), and her rename, lost with the backup, is back
// in the server's journal and in every copy's.
TEST_F(RealServerStaleCopy, AServerPutBackThatClimbedPastACopysRevisionIsFoundAllTheSame) {
  create_workspace();
  anne.sync();  // learns the server's level
  join(bob);
  const std::string p = create_page(anne, "Plan");
  for (StaleCopyMember* m : {&anne, &bob}) EXPECT_TRUE(m->sync().synced) << m->username << m->log_text();
  const auto backup = back_up_server();
  anne.ok("rename_object", R"({"id":")" + p + R"(","name":"Plan revu"})");
  for (StaleCopyMember* m : {&anne, &bob}) EXPECT_TRUE(m->sync().synced) << m->username << m->log_text();
  const std::string rename_event =
      "SELECT id FROM object_events WHERE object_id = '" + p + "' AND event_kind = 'name' AND is_baseline = 0";
  const std::string renamed = anne.rows(rename_event);
  ASSERT_NE(renamed, "");
  ASSERT_EQ(rows_text(server_db_, rename_event), renamed);
  const std::string seen = anne.rows("SELECT CAST(last_pulled_revision AS TEXT) FROM metadata_revision");

  put_back_server(backup);
  ASSERT_EQ(rows_text(server_db_, rename_event), "");
  const std::string revision_sql = "SELECT CAST(revision AS TEXT) FROM metadata_revision";
  for (int n = 0; n < 20 && std::stoll(rows_text(server_db_, revision_sql)) <= std::stoll(seen); ++n) {
    create_page(bob, "Page de Bob " + std::to_string(n));
    EXPECT_TRUE(bob.sync().synced) << bob.log_text();
  }
  ASSERT_GT(std::stoll(rows_text(server_db_, revision_sql)), std::stoll(seen));

  auto told = anne.sync();
  EXPECT_TRUE(told.synced) << anne.log_text();
  EXPECT_EQ(told.refused, std::vector<std::string>{"Le serveur a été remis à un état antérieur : les modifications "
                                                   "de cette copie qu'il n'avait plus lui sont envoyées de nouveau."})
      << anne.log_text();
  for (int pass = 0; pass < 2; ++pass)
    for (StaleCopyMember* m : {&anne, &bob}) EXPECT_TRUE(m->sync().synced) << m->username;
  EXPECT_EQ(rows_text(server_db_, rename_event), renamed);
  EXPECT_EQ(object_row(server_db_, p), "Plan revu|-\n");
  const std::string journal = whole_journal(server_db_);
  for (StaleCopyMember* m : {&anne, &bob}) EXPECT_EQ(whole_journal(m->entry.db_path), journal) << m->username;
}

// Carol joined as a reader, and the backup was made then. Anne makes her
// an editor; Carol renames a page, and her round has it acknowledged; the
// server is put back before anyone else pulled it: Carol is a reader there
// again and her rename is gone from it. Her copy keeps the rename, tells
// her it cannot be sent while her role forbids it, and each round says it
// waits for the role; once Anne makes her an editor again it goes, and every
// copy holds it, journal included.
TEST_F(RealServerStaleCopy, WhatAMemberDidAsAnEditorStaysOnHerCopyWhenThePutBackMakesHerAReaderAgain) {
  everyone_joins(MemberRole::Viewer);
  const std::string p = create_page(anne, "Plan");
  for (StaleCopyMember* m : {&anne, &bob, &carol}) ASSERT_TRUE(m->sync().synced) << m->username;
  const auto backup = back_up_server();
  const auto make_carol = carol_made_an_editor();
  carol.ok("rename_object", R"({"id":")" + p + R"(","name":"Plan de Carol"})");
  ASSERT_TRUE(carol.sync().synced) << carol.log_text();
  ASSERT_EQ(object_row(server_db_, p), "Plan de Carol|-\n");
  const std::string rename_event =
      "SELECT id FROM object_events WHERE object_id = '" + p + "' AND event_kind = 'name' AND is_baseline = 0";
  const std::string renamed = carol.rows(rename_event);
  ASSERT_NE(renamed, "");

  put_back_server(backup);
  ASSERT_EQ(object_row(server_db_, p), "Plan|-\n");
  auto told = carol.sync();
  EXPECT_FALSE(told.synced);
  EXPECT_EQ(told.waiting, "viewer");
  EXPECT_GT(told.unsent, 0u);
  EXPECT_EQ(told.refused, std::vector<std::string>{"Le serveur a été remis à un état antérieur : les modifications de "
                                                   "cette copie qu'il n'avait plus restent sur cet appareil, votre "
                                                   "rôle de lecteur ne permet pas de les lui envoyer."})
      << carol.log_text();
  for (int pass = 0; pass < 2; ++pass) {
    for (StaleCopyMember* m : {&anne, &bob}) EXPECT_TRUE(m->sync().synced) << m->username;
    auto waits = carol.sync();
    EXPECT_FALSE(waits.synced);
    EXPECT_EQ(waits.waiting, "viewer");
  }
  EXPECT_EQ(object_row(carol.entry.db_path, p), "Plan de Carol|-\n");
  EXPECT_EQ(carol.rows(rename_event), renamed);
  EXPECT_EQ(object_row(server_db_, p), "Plan|-\n");

  make_carol("editor");
  remote::forget_push_pause(ws_);  // the pause of her refused pushes, run out
  for (int pass = 0; pass < 3; ++pass)
    for (StaleCopyMember* m : {&carol, &anne, &bob}) m->sync();
  for (StaleCopyMember* m : {&carol, &anne, &bob}) EXPECT_TRUE(m->sync().synced) << m->username << m->log_text();
  EXPECT_EQ(object_row(server_db_, p), "Plan de Carol|-\n");
  EXPECT_EQ(rows_text(server_db_, rename_event), renamed);
  const std::string journal = whole_journal(server_db_);
  for (StaleCopyMember* m : {&anne, &bob, &carol}) {
    EXPECT_EQ(object_row(m->entry.db_path, p), "Plan de Carol|-\n") << m->username;
    EXPECT_EQ(whole_journal(m->entry.db_path), journal) << m->username;
    EXPECT_EQ(m->rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n") << m->username;
  }
}
// The same road for a deletion: Carol, an editor since the backup, deletes
// Anne's task and syncs; the put-back makes her a reader again and brings
// the task back on the server. Her copy keeps the deletion through her
// rounds as a reader, the task gone from it; once she is an editor again
// the deletion goes, and no copy holds the task or its journal.
TEST_F(RealServerStaleCopy, ATaskAMemberDeletedAsAnEditorStaysDeletedWhenThePutBackMakesHerAReaderAgain) {
  everyone_joins(MemberRole::Viewer);
  const std::string id = create_task(anne);
  ASSERT_NE(id, "");
  for (StaleCopyMember* m : {&anne, &bob, &carol}) ASSERT_TRUE(m->sync().synced) << m->username;
  const auto backup = back_up_server();
  const auto make_carol = carol_made_an_editor();
  carol.ok("pm_delete_task", R"({"id":")" + id + "\"}");
  ASSERT_TRUE(carol.sync().synced) << carol.log_text();
  ASSERT_EQ(rows_text(server_db_, task_rows(id)), "0\n0\n0\n");

  put_back_server(backup);
  for (int pass = 0; pass < 2; ++pass)
    for (StaleCopyMember* m : {&carol, &anne, &bob}) m->sync();
  EXPECT_EQ(carol.rows("SELECT CAST(COUNT(*) AS TEXT) FROM objects WHERE id = '" + id + "'"), "0\n");

  make_carol("editor");
  remote::forget_push_pause(ws_);  // the pause of her refused pushes, run out
  for (int pass = 0; pass < 3; ++pass)
    for (StaleCopyMember* m : {&carol, &anne, &bob}) m->sync();
  expect_everyone_reads(task_rows(id), "0\n0\n0\n");
}
// The same road for text: Carol, an editor again since the backup, types in
// a page and her window's download has it taken by the room; the put-back
// makes her a reader and loses it. In one case Bob moves the page to the
// trash once the server is back, and Carol's copy, a reader's, lets the page
// go with the host's row and keeps her text in that row. Through her rounds
// as a reader her copy keeps the text; once Anne makes her an editor again
// it reaches the server, in the page or in its trash row (which the restore
// shows).
void RealServerStaleCopy::text_typed_as_an_editor_goes_once_her_role_lets_it(bool trashed, bool raised_at_once) {
  everyone_joins(MemberRole::Viewer);
  const std::string p = page_every_window_showed();
  ASSERT_FALSE(HasFatalFailure());
  const auto backup = back_up_server();
  const auto make_carol = carol_made_an_editor();

  const std::string typed = std::string("\x01\x01\x05\x00\x04\x01\x01t\x0e" "Texte de Carol\x00", 24);
  ASSERT_EQ(testing::send_content_update(proxy_->port(), ws_, p, carol.entry.auth_token.value(), typed),
            std::nullopt);
  ASSERT_EQ(testing::cache_content(carol, ws_, p, typed, true).body, "true");
  const std::string cached = "SELECT CAST(dirty AS TEXT) FROM content_cache WHERE target_id = '" + p + "'";

  put_back_server(backup);
  const std::string server_text =
      "SELECT CAST(COUNT(*) AS TEXT) FROM object_content_updates WHERE object_id = '" + p + "'";
  ASSERT_EQ(rows_text(server_db_, server_text), "0\n");
  const auto bob_trashes = [&] {
    bob.ok("delete_object", R"({"id":")" + p + R"(","deletedBy":"bob"})");
    ASSERT_TRUE(bob.sync().synced) << bob.log_text();
  };
  if (trashed && !raised_at_once) bob_trashes();
  for (int pass = 0; pass < 2; ++pass) rounds_and_downloads();
  EXPECT_EQ(carol.rows("SELECT CAST(COUNT(*) AS TEXT) FROM objects WHERE id = '" + p + "'"),
            trashed && !raised_at_once ? "0\n" : "1\n");
  if (raised_at_once) bob_trashes();

  make_carol("editor");
  remote::forget_push_pause(ws_);  // the pause of her refused pushes, run out
  for (int pass = 0; pass < 3; ++pass) rounds_and_downloads();
  if (trashed) {
    // The server's row holds it before anyone restores the page.
    auto parsed = parse_trash_snapshot(
        rows_text(server_db_, "SELECT snapshot FROM trash WHERE original_entry_id = '" + p + "'"), "(row)");
    const auto* row = parsed ? std::get_if<TrashSnapshot>(&*parsed) : nullptr;
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->content_state.has_value());
    EXPECT_EQ(testing::ContentRoomConnection::text_of_state(
                  std::string(row->content_state->begin(), row->content_state->end())),
              "Texte de Carol");
    anne.ok("restore_trash_entry", R"({"trashId":")" + anne.trash_id_of(p) + "\"}");
    for (int pass = 0; pass < 2; ++pass) rounds_and_downloads();
  }
  EXPECT_EQ(testing::ContentRoomConnection(proxy_->port(), ws_, p, anne.entry.auth_token.value()).text(),
            "Texte de Carol");
  EXPECT_EQ(carol.rows(cached), "0\n");
}

TEST_F(RealServerStaleCopy, TextAMemberTypedAsAnEditorGoesOnceThePutBackThatMadeHerAReaderIsPastHerRole) {
  text_typed_as_an_editor_goes_once_her_role_lets_it(false);
}
TEST_F(RealServerStaleCopy, TextAMemberTypedAsAnEditorInAPageTrashedSinceGoesOnceHerRoleLetsIt) {
  text_typed_as_an_editor_goes_once_her_role_lets_it(true);
}
TEST_F(RealServerStaleCopy, TextAMemberTypedAsAnEditorGoesWhenThePullThatBringsTheTrashSaysSheIsAnEditor) {
  text_typed_as_an_editor_goes_once_her_role_lets_it(true, true);
}


// Bob and Carol type in a page, each holding only their own text, and the
// server is put back before it kept either; then Bob and Anne both move the
// page to the trash. The server keeps one entry for it, and Bob's text,
// which only his trashed copy held, joins it as Carol's does through her
// room: the page restored holds both.
TEST_F(RealServerStaleCopy, TextOfAPageTwoMembersTrashedAfterThePutBackComesBackAtItsRestore) {
  everyone_joins();
  const std::string p = page_every_window_showed();
  ASSERT_FALSE(HasFatalFailure());
  const auto backup = back_up_server();
  const std::string by_bob = std::string("\x01\x01\x05\x00\x04\x01\x01t\x03" "Bob\x00", 13);
  const std::string by_carol = std::string("\x01\x01\x07\x00\x04\x01\x01t\x05" "Carol\x00", 15);
  for (auto [m, typed] : {std::pair<StaleCopyMember*, const std::string*>{&bob, &by_bob}, {&carol, &by_carol}}) {
    ASSERT_EQ(testing::send_content_update(proxy_->port(), ws_, p, m->entry.auth_token.value(), *typed), std::nullopt);
    ASSERT_EQ(testing::cache_content(*m, ws_, p, *typed, true).body, "true");
  }
  put_back_server(backup);
  bob.ok("delete_object", R"({"id":")" + p + R"(","deletedBy":"bob"})");
  anne.ok("delete_object", R"({"id":")" + p + R"(","deletedBy":"anne"})");
  rounds_and_downloads(3);
  ASSERT_EQ(rows_text(server_db_, "SELECT CAST(COUNT(*) AS TEXT) FROM trash WHERE original_entry_id = '" + p + "'"),
            "1\n");
  anne.ok("restore_trash_entry", R"({"trashId":")" + anne.trash_id_of(p) + "\"}");
  rounds_and_downloads(3);
  const std::string text = testing::ContentRoomConnection(proxy_->port(), ws_, p, anne.entry.auth_token.value()).text();
  EXPECT_NE(text.find("Bob"), std::string::npos) << text;
  EXPECT_NE(text.find("Carol"), std::string::npos) << text;
}

std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

// `objects` pages, each renamed `renames` times, written on the server's
// own database while the program is stopped (commands would take minutes
// for a journal of several pages), then the program started again.
void fill_server(testing::ServerProgram& server, FaultProxy& proxy, const std::filesystem::path& server_db,
                 int objects, int renames) {
  server.stop(SIGTERM);
  {
    auto conn = testing::open_migrated(server_db);
    auto tx = db::TransactionScope::begin(conn);
    ASSERT_TRUE(tx);
    for (int i = 0; i < objects; ++i) {
      auto made = create_object_with_baseline(conn, NewObject{"page", "Page " + std::to_string(i), {}, {}});
      ASSERT_TRUE(made) << made.error().display();
      for (int r = 0; r < renames; ++r) {
        const auto stamp = ChangeStamp::at(std::nullopt, 1'750'000'000'000 + r * 1000);
        ObjectUpdate update;
        update.name = "Page " + std::to_string(i) + " v" + std::to_string(r);
        ASSERT_TRUE(update_object_fields(conn, made->id, update, &stamp));
      }
    }
    ASSERT_TRUE(tx->commit());
    ASSERT_TRUE(bump_metadata_revision(conn));
  }
  server.start();
  ASSERT_NE(server.port(), 0) << server.logs();
  proxy.set_upstream(server.port());
}

// Bob joins a workspace of 30 pages whose journal holds more than two pages
// of the pull: the rounds bring the whole journal, the whole snapshot is
// served to him once and the pages after it come alone, and no round says
// synced while his journal is not whole.
TEST_F(RealServerStaleCopy, AGuestTakesAJournalOfSeveralPagesWithTheSnapshotOnce) {
  create_workspace();
  anne.sync();  // learns the server's level
  ASSERT_TRUE(anne.sync().synced);
  ASSERT_NO_FATAL_FAILURE(fill_server(*server_, *proxy_, server_db_, 30, 150));
  const std::string on_server = whole_journal(server_db_);
  const auto events = count_of(on_server, "\n");
  ASSERT_GT(events, 2u * kSnapshotEventsPage);
  const std::string objects = rows_text(server_db_, "SELECT CAST(COUNT(*) AS TEXT) FROM objects");

  const std::string invite = testing::server_invitation(server_db_, "bob", MemberRole::Editor);
  auto joined = join_remote_workspace(bob.fx.app, bob.app_db(), bob.secrets(),
                                      RemoteJoin{"Équipe", proxy_->ws_url(), ws_, invite});
  ASSERT_TRUE(joined) << joined.error();
  bob.open(*joined);
  const std::size_t logged_before = testing::file_text(server_->out()).size();

  std::uint64_t applied = 0;
  int rounds = 0;
  for (bool whole = false; !whole && rounds < 6; ++rounds) {
    auto r = bob.sync();
    applied += r.applied_entity_count;
    whole = whole_journal(bob.entry.db_path) == on_server;
    EXPECT_EQ(r.synced, whole) << "round " << rounds << ": " << bob.log_text();
  }
  EXPECT_EQ(whole_journal(bob.entry.db_path), on_server);
  EXPECT_EQ(rounds, 1);
  EXPECT_EQ(std::to_string(applied) + "\n", objects);
  const std::string served = testing::file_text(server_->out()).substr(logged_before);
  EXPECT_EQ(count_of(served, "snapshot servi : " + ws_), 1u) << served;
  EXPECT_EQ(count_of(served, "journal servi : " + ws_), events / kSnapshotEventsPage) << served;
}

// A reverse proxy that keeps the client's connection alive cuts the reply to
// the making of a named version (the server made it). The transport may
// send a request again by itself on a reused connection that closed before
// any reply: the version must be made once, and the command says it failed.
TEST_F(RealServerStaleCopy, AVersionWhoseReplyIsCutIsMadeOnce) {
  create_workspace();
  anne.sync();  // learns the server's level
  const std::string page = create_page(anne, "Notes");
  ASSERT_TRUE(anne.sync().synced);
  const std::string update = std::string("\x01\x01\x05\x00\x04\x01\x01t\x03" "abc\x00", 13);
  ASSERT_EQ(testing::send_content_update(server_->port(), ws_, page, anne.entry.auth_token.value(), update),
            std::nullopt);

  proxy_->keep_client_connections(true);
  const std::string target = R"({"workspaceId":")" + ws_ + R"(","targetId":")" + page + "\"";
  ASSERT_EQ(anne.fx.call("list_versions", target + "}").body, "[]");  // leaves a connection to reuse
  proxy_->choose([](const std::string& method, const std::string& path) {
    return method == "POST" && path.find("/versions/") != std::string::npos ? FaultProxy::Rule{FaultProxy::Fault::DropReply}
                                                                             : FaultProxy::Rule{};
  });
  auto made = anne.fx.call("create_milestone_version", target + R"(,"label":"Jalon"})");
  EXPECT_NE(made.status, 200) << made.body;
  proxy_->forward_all();
  EXPECT_EQ(proxy_->seen("POST", "/versions/"), 1u);
  EXPECT_EQ(rows_text(server_db_, "SELECT label FROM versions WHERE target_id = '" + page + "'"), "Jalon\n");
  auto listed = json::from_text<std::vector<VersionMeta>>(anne.fx.call("list_versions", target + "}").body);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 1u);
}

// Every copy synced when the backup is made, so the server's revision then
// is Bob's. Bob adds a picture and his round sends it (the server answers
// it holds it); in one case his next round pulls once more. The server is
// put back: the picture is gone from it while Bob's copy holds it, sent.
// His next round finds the server put back, tells it, and sends the
// picture again: the server holds it, byte for byte.
TEST_F(RealServerStaleCopy, AFileSentAfterTheBackupGoesUpAgainOnceTheServerIsPutBack) {
  const auto upload_ended = [&] {
    for (int i = 0; i < 3000; ++i) {
      if (remote::begin_asset_upload(ws_)) return true;  // none in flight; the marker goes at once
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  everyone_joins();
  everyone_syncs();
  for (const bool pulled_after_it : {false, true}) {
    SCOPED_TRACE(pulled_after_it ? "pulled after the upload" : "no pull after the upload");
    const auto backup = back_up_server();
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "photo " + std::to_string(pulled_after_it) +
                            std::string(2000, '\x07');
    auto added = bob.fx.call("insert_asset_raw", png, "application/octet-stream",
                             {{"x-workspace-id", ws_}, {"x-mime-type", "image/png"}});
    ASSERT_EQ(added.status, 200) << added.body;
    const std::string id = json::from_text<std::string>(added.body).value_or("");
    const std::string held = "SELECT hex(asset_bytes) FROM assets WHERE id = '" + id + "'";
    EXPECT_TRUE(bob.sync().synced) << bob.log_text();
    ASSERT_TRUE(upload_ended());
    ASSERT_EQ(bob.rows("SELECT CAST(COUNT(*) AS TEXT) FROM pending_asset_uploads"), "0\n");
    ASSERT_TRUE(rows_text(server_db_, held) == bob.rows(held));
    if (pulled_after_it) {
      EXPECT_TRUE(bob.sync().synced) << bob.log_text();
    }

    put_back_server(backup);
    ASSERT_EQ(rows_text(server_db_, held), "");
    round_tells_put_back(bob);
    ASSERT_TRUE(upload_ended());
    EXPECT_TRUE(bob.sync().synced) << bob.log_text();
    ASSERT_TRUE(upload_ended());
    EXPECT_NE(bob.rows(held), "");
    EXPECT_TRUE(rows_text(server_db_, held) == bob.rows(held)) << bob.log_text();
    everyone_syncs();
  }
}

// Bob types in a page through its room and the server is backed up at
// once, before anything else it does after the text: the page's row says
// when and by whom it was last changed, as it does after the text. Every
// copy pulls the page once the server says Bob edited it; the server is
// then put back. Its row of the page is the backup's, and after the rounds
// and downloads every copy holds that very row, its stamp and author
// included: no copy keeps a stamp the server no longer has.
TEST_F(RealServerStaleCopy, APageStampedForTextTypedJustBeforeTheBackupIsTheServersOnEveryCopy) {
  everyone_joins();
  const std::string p = page_every_window_showed();
  ASSERT_FALSE(HasFatalFailure());
  const std::string stamp = "SELECT updated_at || '|' || COALESCE(updated_by, '-') FROM objects WHERE id = '" + p + "'";
  const std::string before = rows_text(server_db_, stamp);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a later second than the page's making
  const std::string typed = std::string("\x01\x01\x05\x00\x04\x01\x01t\x0c" "Texte de Bob\x00", 22);
  ASSERT_EQ(testing::send_content_update(proxy_->port(), ws_, p, bob.entry.auth_token.value(), typed), std::nullopt);
  const auto backup = back_up_server();
  for (int pass = 0; pass < 100 && rows_text(server_db_, stamp) == before; ++pass)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_NE(rows_text(server_db_, stamp), before);
  everyone_syncs();

  put_back_server(backup);
  rounds_and_downloads(3);
  const std::string held = rows_text(server_db_, stamp);
  for (StaleCopyMember* m : {&anne, &bob, &carol}) EXPECT_EQ(m->rows(stamp), held) << m->username;
}

// Bob makes a page after the backup and moves it to the trash; everyone
// pulls his row, held light. Bob's own row is held light too, keeping the
// page he gave, as his pull leaves it when the server's row is another than
// his. The server put back holds the page nowhere: Bob's round must give it
// his row whole again, or the page leaves every copy, its journal left
// behind.
TEST_F(RealServerStaleCopy, APageTrashedAfterTheBackupComesBackFromItsTrashersRowHeldLight) {
  everyone_joins();
  const auto backup = back_up_server();
  const std::string p = create_page(bob, "Classeur");
  bob.ok("delete_object", R"({"id":")" + p + R"(","deletedBy":"bob"})");
  everyone_syncs();
  {
    auto conn = testing::open_migrated(bob.entry.db_path);
    ASSERT_TRUE(db::run(conn,
                        "UPDATE trash SET snapshot = json_set(snapshot, '$.content_pending', json('true'), "
                        "'$.display_name', 'Classeur') WHERE original_entry_id = ?1",
                        {p}));
  }
  const std::string of_p = "SELECT 'objets ' || (SELECT COUNT(*) FROM objects WHERE id = '" + p +
                           "') || ', corbeille ' || (SELECT COUNT(*) FROM trash WHERE original_entry_id = '" + p + "')";

  put_back_server(backup);
  ASSERT_EQ(rows_text(server_db_, of_p), "objets 0, corbeille 0\n");
  for (int pass = 0; pass < 2; ++pass)
    for (StaleCopyMember* m : {&anne, &carol, &bob}) m->sync();
  EXPECT_EQ(rows_text(server_db_, of_p), "objets 0, corbeille 1\n");
  for (StaleCopyMember* m : {&anne, &bob, &carol}) {
    EXPECT_EQ(m->rows(of_p), "objets 0, corbeille 1\n") << m->username;
    EXPECT_EQ(journal_of(m->entry.db_path, p), journal_of(server_db_, p)) << m->username;
  }
}

// Each version the server holds, whole.
constexpr const char* kVersionRows =
    "SELECT id || '|' || target_id || '|' || version_kind || '|' || COALESCE(label, '-') || '|' || title || '|' || "
    "contributors || '|' || created_at || '|' || COALESCE(created_by, '-') || '|' || hex(snapshot_bytes) || '|' || "
    "COALESCE(properties_snapshot, '-') FROM versions ORDER BY id";

// Bob names two versions of a page after the backup, the server
// acknowledging each, and Anne deletes one of them. The server is put back:
// the versions made since are gone from it. Bob's rounds make the one
// nobody deleted again, with its id, name, author, time and content, once,
// though the reply to its first sending again is cut (the second takes its
// id for the version the first made); the deleted one stays deleted,
// whichever of Bob's and Anne's copies sends first; every member lists the
// ones kept.
TEST_F(RealServerStaleCopy, AVersionNamedAfterTheBackupIsMadeAgainOnceTheServerIsPutBack) {
  everyone_joins();
  const std::string page = page_with_content();
  const std::string target = R"({"workspaceId":")" + ws_ + R"(","targetId":")" + page + "\"";
  const std::string row_sql = kVersionRows;
  std::vector<std::string> kept;
  for (const bool bob_first : {true, false}) {
    SCOPED_TRACE(bob_first ? "Bob's copy sends first" : "Anne's copy sends first");
    const std::string before = rows_text(server_db_, row_sql);
    const auto backup = back_up_server();
    const auto name_version = [&](const std::string& label) {
      auto made =
          json::from_text<VersionMeta>(bob.ok("create_milestone_version", target + R"(,"label":")" + label + "\"}"));
      EXPECT_TRUE(made);
      return made ? made->id : std::string();
    };
    kept.push_back(name_version(bob_first ? "Jalon de Bob" : "Second jalon"));
    const std::string dropped = name_version(bob_first ? "Essai" : "Autre essai");
    anne.ok("delete_version", R"({"workspaceId":")" + ws_ + R"(","versionId":")" + dropped + "\"}");
    const std::string held = rows_text(server_db_, row_sql);
    ASSERT_NE(held.find(kept.back()), std::string::npos);
    ASSERT_EQ(held.find(dropped), std::string::npos);
    everyone_syncs();

    put_back_server(backup);
    ASSERT_EQ(rows_text(server_db_, row_sql), before);
    std::atomic<bool> cut = true;
    proxy_->choose([&cut](const std::string& method, const std::string& path) {
      if (method != "POST" || path.find("/versions/") == std::string::npos || !cut.exchange(false))
        return FaultProxy::Rule{};
      return FaultProxy::Rule{FaultProxy::Fault::DropReply};
    });
    // Nothing but versions changed since the backup: the server's revision
    // tells nothing, its new run does.
    if (!bob_first) anne.sync();
    bob.sync();
    proxy_->forward_all();
    EXPECT_FALSE(cut);  // the reply to a version sent again was cut
    for (int pass = 0; pass < 2; ++pass)
      for (StaleCopyMember* m : {&anne, &carol, &bob}) m->sync();
    EXPECT_EQ(rows_text(server_db_, row_sql), held) << bob.log_text();
    for (StaleCopyMember* m : {&anne, &bob, &carol}) {
      auto listed = json::from_text<std::vector<VersionMeta>>(m->ok("list_versions", target + "}"));
      ASSERT_TRUE(listed) << m->username;
      std::vector<std::string> ids;
      for (const auto& v : *listed) ids.push_back(v.id);
      std::ranges::sort(ids);
      std::vector<std::string> expected = kept;
      std::ranges::sort(expected);
      EXPECT_EQ(ids, expected) << m->username;
    }
  }
}

// Bob names a version of a page after the backup; the server makes it, but
// his copy's reading it back fails. His next round reads it back, so that
// once the server is put back his rounds make it again as it was.
TEST_F(RealServerStaleCopy, AVersionWhoseReadingBackFailedIsMadeAgainOnceTheServerIsPutBack) {
  everyone_joins();
  const std::string page = page_with_content();
  const std::string before = rows_text(server_db_, kVersionRows);
  const auto backup = back_up_server();
  proxy_->choose([](const std::string& method, const std::string& path) {
    if (method != "GET" || path.find("/version/") == std::string::npos) return FaultProxy::Rule{};
    return FaultProxy::Rule{.fault = FaultProxy::Fault::OwnError, .status = 502};
  });
  auto made = json::from_text<VersionMeta>(bob.ok(
      "create_milestone_version", R"({"workspaceId":")" + ws_ + R"(","targetId":")" + page + R"(","label":"Relu"})"));
  proxy_->forward_all();
  ASSERT_TRUE(made);
  const std::string held = rows_text(server_db_, kVersionRows);
  ASSERT_NE(held.find(made->id), std::string::npos);
  everyone_syncs();

  put_back_server(backup);
  ASSERT_EQ(rows_text(server_db_, kVersionRows), before);
  for (int pass = 0; pass < 2; ++pass)
    for (StaleCopyMember* m : {&anne, &carol, &bob}) m->sync();
  EXPECT_EQ(rows_text(server_db_, kVersionRows), held) << bob.log_text();
}
// Bob puts a tag on a page after the backup and syncs; Carol's copy takes
// it. Once the server is put back, Carol finds it so first and takes the
// server's page without the tag; the server runs on, and Bob's round comes
// last: his tag goes again, and every copy holds it.
TEST_F(RealServerStaleCopy, ATagPutAfterTheBackupGoesAgainFromItsMakerAfterAnotherCopyTookThePageWithout) {
  struct Case {
    const char* label;
    bool carol_sets_tags;  // Carol sets the page's tags as she holds them before her round
    bool climbs;           // the server's revision climbs past Bob's before his round
    bool restarts;         // the server stops and starts again before Bob's round
  };
  const Case cases[] = {
      {"Carol la reprend", false, false, false},
      {"Carol redonne ses étiquettes", true, false, false},
      {"la révision dépasse celle de Bob", true, true, false},
      {"le serveur redémarre", true, true, true},
  };
  everyone_joins();
  const auto rouge = json::from_text<Tag>(anne.ok("create_tag", R"({"name":"Rouge"})"));
  ASSERT_TRUE(rouge);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string p = create_page(anne, "Fiche " + std::to_string(n++));
    everyone_syncs();
    const auto backup = back_up_server();
    bob.ok("set_object_tags", R"({"objectId":")" + p + R"(","tagIds":[")" + rouge->id + R"("],"changedBy":"bob"})");
    ASSERT_TRUE(bob.sync().synced) << bob.log_text();
    ASSERT_TRUE(carol.sync().synced) << carol.log_text();
    const std::string tags_of_p = "SELECT COALESCE((SELECT group_concat(t.name) FROM object_tags ot JOIN tags t ON "
                                  "t.id = ot.tag_id WHERE ot.object_id = '" + p + "'), '-')";
    ASSERT_EQ(carol.rows(tags_of_p), "Rouge\n");

    put_back_server(backup);
    ASSERT_EQ(rows_text(server_db_, tags_of_p), "-\n");
    if (c.carol_sets_tags)
      carol.ok("set_object_tags", R"({"objectId":")" + p + R"(","tagIds":[")" + rouge->id + R"("],"changedBy":"carol"})");
    round_tells_put_back(carol);
    EXPECT_TRUE(carol.sync().synced) << carol.log_text();
    if (c.climbs) carol_writes_pages();
    if (c.restarts) put_back_server(std::nullopt);
    bob.sync();
    EXPECT_TRUE(bob.sync().synced) << bob.log_text();
    EXPECT_EQ(rows_text(server_db_, tags_of_p), "Rouge\n") << bob.log_text();
    for (int pass = 0; pass < 2; ++pass) everyone_syncs();
    for (StaleCopyMember* m : {&anne, &bob, &carol}) EXPECT_EQ(m->rows(tags_of_p), "Rouge\n") << m->username;
  }
}

// A notification the server lost to a put-back, not yet seen by its
// target: the server takes it back from its target's copy as from its
// author's, so that it still reaches its target while its author's copy is
// away (or never comes back). Another member's copy sends none of it.
TEST_F(RealServerStaleCopy, ANotificationLostToAPutBackComesBackFromItsTargetWhileItsAuthorIsAway) {
  everyone_joins();
  const auto backup = back_up_server();
  anne.ok("pm_create_notification", R"({"kind":"mention","target":"bob","actor":"anne","taskId":null,)"
                                    R"("nodeId":null,"context":"De Anne"})");
  everyone_syncs();
  const std::string notes = "SELECT target || '|' || actor || '|' || context FROM pm_notifications";
  const std::string held = "bob|anne|De Anne\n";
  ASSERT_EQ(bob.rows(notes), held);
  put_back_server(backup);
  round_tells_put_back(carol);
  round_tells_put_back(bob);
  for (int round = 0; round < 2; ++round)
    for (StaleCopyMember* m : {&bob, &carol}) EXPECT_TRUE(m->sync().synced) << m->username << m->log_text();
  EXPECT_EQ(rows_text(server_db_, notes), held);
  EXPECT_EQ(bob.rows(notes), held);
  EXPECT_EQ(carol.rows(notes), held);
  auto taken = json::from_text<std::vector<PmNotification>>(bob.ok("pm_take_notifications", R"({"username":"bob"})"));
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->size(), 1u);
  EXPECT_TRUE(bob.sync().synced);
  EXPECT_EQ(rows_text(server_db_, notes), "");
}
}  // namespace
}  // namespace ombrel::app
