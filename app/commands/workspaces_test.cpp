// The workspace list, the profile and the opening of a workspace, called as
// the page calls them, against real app.db and workspace files.
#include "app/commands/workspaces.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <regex>
#include <stdexcept>
#include <sstream>
#include <string>
#include <thread>

#include "app/commands/frame.hpp"
#include "app/commands/server_link.hpp"
#include "app/commands/workspace_session.hpp"
#include "app/dispatch/written_revisions.hpp"
#include "app/platform/log.hpp"
#include "app/shell/setup.hpp"
#include "app/remote/requests.hpp"
#include "app/state/local_server_status.hpp"
#include "app/state/local_sync_secret.hpp"
#include "app/state/server_control.hpp"
#include "app/testing/app_fixture.hpp"
#include "app/testing/workspace_queue.hpp"
#include "core/db/rows.hpp"
#include "core/content/content_migration.hpp"
#include "core/journal/events.hpp"
#include "core/testing/counted_syncs.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"

namespace ombrel::app {
namespace {

using testing::AppFixture;

// A row's JSON for the page.
std::string entry_json(std::string_view id, std::string_view name, std::string_view db_path) {
  // Values go in unescaped, so a name holding quotes must be passed in its JSON form, as the
  // `Équipe \"A\"` case does. The four fixed fields are those of an entry just built with no
  // server: no address, no token, never opened, position 0.
  return R"({"id":")" + std::string(id) + R"(","name":")" + std::string(name) + R"(","db_path":")" +
         std::string(db_path) + R"(","server_url":null,"auth_token":null,"last_opened":null,"position":0})";
}

// Runs the real set-up on a fresh application for each test, then drives it through `call` as the
// page does. The helpers read the resulting state behind the commands' back: `rows` and `row` from
// app.db, `open_id` from the session, `file` from the disk. The ones that lock must not be used
// while the test holds the same mutex.
class Workspaces : public ::testing::Test {
 protected:
  // The token key stays in the data directory, never in a keyring.
  void SetUp() override {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // A fatal assertion here makes GoogleTest skip the test body, so the tests may use the managed
    // AppDb, SecretStore and WorkspaceSession without checking that they exist.
    ASSERT_TRUE(setup_app(fixture_.app, SetupPlatform{}));
  }

  testing::Answer call(std::string command, std::string body = "{}") { return fixture_.call(command, body); }

  // A listing that fails marks the test as failed and gives an empty list, so the caller goes on
  // without touching a missing value.
  std::vector<WorkspaceEntry> rows() {
    auto listed = app_list_workspaces(*app_db(), *fixture_.app.states.find<SecretStore>());
    EXPECT_TRUE(listed) << listed.error();
    return listed ? *listed : std::vector<WorkspaceEntry>{};
  }
  std::optional<WorkspaceEntry> row(std::string_view id) {
    // Each lookup reads the list anew, so a row fetched before a command is a copy that does not
    // follow what the command changed.
    for (auto& r : rows())
      if (r.id == id) return r;
    return std::nullopt;
  }
  std::shared_ptr<AppDb> app_db() { return fixture_.app.states.find<AppDb>(); }
  std::shared_ptr<WorkspaceSession> session() { return fixture_.app.states.find<WorkspaceSession>(); }
  // Spells out the expected path instead of calling `workspace_db_path`, which would create the
  // folder and would make the path checks compare the function with itself.
  std::filesystem::path file(std::string_view id) {
    return fixture_.data_dir() / "workspaces" / (std::string(id) + ".db");
  }
  std::int64_t count_in(db::Connection& conn, std::string_view sql) {
    auto n = db::read_one_row(conn, sql, {}, db::column_integer);
    EXPECT_TRUE(n) << n.error().display();
    // -1 is no possible count, so a query that fails also fails the comparison made by the caller.
    return n ? *n : -1;
  }
  // Answers nullopt both when nothing is open and when the session lock is refused; a test that
  // must tell the two apart has to take the mutex itself.
  std::optional<std::string> open_id() {
    auto lock = lock_state(session()->mutex);
    if (!lock || !session()->open) return std::nullopt;
    return session()->open->workspace_id;
  }

  AppFixture fixture_;
};

TEST_F(Workspaces, OpeningANewIdMakesALocalRowAtPositionZeroAndTheFullSchema) {
  // `last_opened` is in whole seconds while the clock gives milliseconds. Both bounds are divided
  // the same way, so an opening within the same second still satisfies before <= last_opened <=
  // now.
  const auto before = unix_now_ms() / 1000;
  auto opened = call("open_workspace", R"({"workspaceId":"w-1","name":"Alpha"})");
  ASSERT_EQ(opened.body, "null");
  auto r = row("w-1");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, "Alpha");
  EXPECT_EQ(r->db_path, file("w-1").string());
  EXPECT_EQ(r->position, 0);
  ASSERT_TRUE(r->last_opened);
  EXPECT_GE(*r->last_opened, before);
  EXPECT_LE(*r->last_opened, unix_now_ms() / 1000);
  EXPECT_FALSE(r->server_url);
  EXPECT_TRUE(std::filesystem::exists(file("w-1")));
  auto lock = lock_state(session()->mutex);
  ASSERT_TRUE(lock && session()->open);
  EXPECT_EQ(session()->open->workspace_id, "w-1");
  EXPECT_FALSE(session()->open->remote);
  // The table is there and holds its single row, which shows that the session's connection was
  // migrated and not merely opened.
  EXPECT_EQ(count_in(session()->open->conn, "SELECT COUNT(*) FROM metadata_revision"), 1);
}

TEST_F(Workspaces, ReopeningUnderAnotherNameRenamesTheRow) {
  ASSERT_EQ(call("open_workspace", R"({"workspaceId":"w-1","name":"Alpha"})").body, "null");
  ASSERT_EQ(call("open_workspace", R"({"workspaceId":"w-1","name":"Beta"})").body, "null");
  EXPECT_EQ(row("w-1")->name, "Beta");
  // The second opening finds the row by its id and updates it; an insertion would have left two
  // rows.
  EXPECT_EQ(rows().size(), 1u);
}

TEST_F(Workspaces, ARowWithAServerKeepsItAndOpensRemote) {
  ASSERT_EQ(call("app_add_workspace", R"({"id":"r-1","name":"R","serverUrl":"https://s.example","authToken":"tok"})")
                .status,
            200);
  // The opening passes a name and no server. The stored address and token must survive it, since
  // they are what makes the workspace open as remote below.
  ASSERT_EQ(call("open_workspace", R"({"workspaceId":"r-1","name":"R2"})").body, "null");
  auto r = row("r-1");
  EXPECT_EQ(r->server_url, "https://s.example");
  EXPECT_EQ(r->auth_token, "tok");
  EXPECT_EQ(r->name, "R2");

  testing::QueueRowsWriter queue;
  // The queue is read inside the same body that pushes, while the session is still held. The rows
  // are returned by value because the open workspace may not be used once the body ends.
  auto reported = with_workspace(*session(), [](OpenWorkspace& open) {
    EXPECT_TRUE(open.remote);
    queue_push(open, MetadataOp::SetObjectTags{"o-1", {}});
    return testing::queued_rows(open.conn);
  });
  ASSERT_TRUE(reported);
  EXPECT_EQ(*reported, std::vector<std::string>{"set_object_tags:o-1"});
}

TEST_F(Workspaces, AFileThatCannotBeOpenedLeavesThePreviousWorkspaceOpen) {
  ASSERT_EQ(call("open_workspace", R"({"workspaceId":"w-1","name":"A"})").body, "null");
  // SQLite cannot open a directory as a database, and since something does lie at the path, this
  // tests a failed opening and not the refusal for a missing file.
  std::filesystem::create_directories(file("w-2"));  // a folder where the file should be
  auto refused = call("open_workspace", R"({"workspaceId":"w-2","name":"B"})");
  EXPECT_EQ(refused.status, 400) << refused.body;
  // The new file is opened before the session is replaced, so a failure at that step leaves w-1 in
  // place.
  EXPECT_EQ(open_id(), "w-1");
  auto r = row("w-2");
  ASSERT_TRUE(r);
  // The row and its `last_opened` are written before the file is opened, and a failed opening does
  // not take them back.
  EXPECT_TRUE(r->last_opened);
}

TEST_F(Workspaces, APoisonedSessionRefusesTheOpeningAfterTheRowWasWritten) {
  session()->mutex.poison();
  auto refused = call("open_workspace", R"({"workspaceId":"w-3","name":"C"})");
  EXPECT_EQ(refused.body, R"("poisoned lock: another task failed inside")");
  EXPECT_TRUE(row("w-3"));
  // `open_id` would not do here: it gives nullopt for a refused lock as well as for an empty
  // session. Taking the mutex directly shows that nothing was opened.
  session()->mutex.lock();
  EXPECT_FALSE(session()->open);
  session()->mutex.unlock();
}

TEST_F(Workspaces, IdsThatAreNotWorkspaceIdsMakeNoRowAndNoFile) {
  // One character above the limit of 64, with letters that are all allowed, so that length alone
  // is the reason for the refusal.
  const std::string long_id(65, 'a');
  // A braced list in a range-for needs one element type. The literals decay to `const char*`,
  // hence `c_str()` for the long id; each element then becomes a string of its own.
  for (const std::string id : {"../x", "a/b", "", "C:", "..", "x\\y", long_id.c_str()}) {
    const std::string quoted = json::to_text(id);
    for (auto [command, body] : {std::pair{"open_workspace", R"({"workspaceId":)" + quoted + R"(,"name":"N"})"},
                                 std::pair{"app_add_workspace", R"({"id":)" + quoted + R"(,"name":"N"})"}}) {
      auto refused = call(command, body);
      // The refusal repeats the id as it was given. Both sides are compared as JSON text, so the
      // backslash of `x\y` appears escaped in each.
      EXPECT_EQ(refused.body, json::to_text("identifiant de workspace invalide : " + id)) << command << " " << id;
    }
  }
  EXPECT_TRUE(rows().empty());
  // The walk covers the fixture's whole folder and not just `workspaces`, so a file that an id
  // such as `../x` led elsewhere in it would be found. app.db is the one database expected there.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(fixture_.dir.path())) {
    if (entry.path().filename() == "app.db") continue;
    EXPECT_NE(entry.path().extension(), ".db") << entry.path();
  }
  EXPECT_EQ(open_id(), std::nullopt);
}

TEST_F(Workspaces, SixtyFourCharactersAreStillAnId) {
  // The longest id accepted; together with the 65 letters refused above, it fixes the limit from
  // both sides.
  const std::string id(64, 'z');
  EXPECT_EQ(call("open_workspace", R"({"workspaceId":")" + id + R"(","name":"N"})").body, "null");
}

TEST_F(Workspaces, AddingRegistersTheFileAndAnswersTheEntryAsBuilt) {
  auto added = call("app_add_workspace", R"({"id":"w-1","name":"Équipe \"A\""})");
  ASSERT_EQ(added.status, 200);
  // The name is passed with its backslashes because `entry_json` does not escape. The path in the
  // answer is the same text that the row stores.
  EXPECT_EQ(added.body, entry_json("w-1", R"(Équipe \"A\")", file("w-1").string()));
  EXPECT_TRUE(std::filesystem::exists(file("w-1")));
  // An existing id with no address given keeps the stored one, renamed;
  // the answer is the entry as built.
  ASSERT_EQ(call("app_add_workspace", R"({"id":"r","name":"R","serverUrl":"https://s","authToken":"t"})").status, 200);
  auto again = call("app_add_workspace", R"({"id":"r","name":"R2","serverUrl":null})");
  EXPECT_EQ(again.body, entry_json("r", "R2", file("r").string()));
  auto r = row("r");
  EXPECT_EQ(r->name, "R2");
  EXPECT_EQ(r->server_url, "https://s");
  EXPECT_EQ(r->auth_token, "t");
}

TEST_F(Workspaces, CreatingTwiceGivesTwoIdsAndTwoFiles) {
  auto first = json::parse(call("create_local_workspace", R"({"name":"Même"})").body);
  auto second = json::parse(call("create_local_workspace", R"({"name":"Même"})").body);
  ASSERT_TRUE(first && second);
  const std::string a(first->find("id")->as_string()), b(second->find("id")->as_string());
  // The name plays no part in the identity of a workspace: two creations with the same name give
  // two ids, two files and two rows.
  EXPECT_NE(a, b);
  // The form of a random UUID: the third group starts with the version digit 4, the fourth with
  // one of 8, 9, a or b for the variant. With 36 characters of hex digits and dashes it also fits
  // the workspace-id form.
  const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(a, v4)) << a;
  EXPECT_TRUE(std::filesystem::exists(file(a)));
  EXPECT_TRUE(std::filesystem::exists(file(b)));
  // Creating a workspace does not open it, so the time of last opening stays null until
  // `open_workspace` sets it.
  EXPECT_EQ(first->find("last_opened")->is_null(), true);
  EXPECT_EQ(rows().size(), 2u);
}

// A file made by the creation is reached by nothing before its row: its
// fifty-odd migrations do not each wait for the disk, the finished file does,
// before the row is written; opened again it is whole and current. Holding no
// text, it has the one-time rewrites of old texts recorded as done; a joined
// workspace, whose texts a server brings, keeps them to run.
TEST_F(Workspaces, ANewWorkspaceFileWaitsForTheDiskOnceAndHasNoOldTextsToRewrite) {
  // The counter has to exist before the creation runs. The test takes the difference between two
  // readings, so waits counted earlier do not matter.
  ombrel::testing::CountedSyncs counted;
  const int before = counted.count();
  auto made = json::parse(call("create_local_workspace", R"({"name":"Neuf"})").body);
  ASSERT_TRUE(made);
  const int syncs = counted.count() - before;
  EXPECT_GE(syncs, 1) << "made durable before its row";
  // The bound leaves room for a few waits but not for one per migration: more than 50 are recorded
  // below, so waiting for each would far exceed 6.
  EXPECT_LE(syncs, 6) << "one wait per migration";
  ASSERT_EQ(call("app_add_workspace", R"({"id":"joint","name":"Équipe","serverUrl":"https://s"})").status, 200);
  const auto passes = {kModelRefactoPass.name, kWikilinkPass.name, kTogglePass.name};
  const std::string local(made->find("id")->as_string());
  // The two ways to make a file are compared side by side: the local one must have the passes
  // recorded as applied, the joined one, which has a server address, must not.
  for (auto [id, recorded] : {std::pair{local, true}, std::pair{std::string("joint"), false}}) {
    // Opened without migrating, so that the checks see what the creation left in the file and not
    // what a later migration would add.
    auto conn = open_workspace_db(file(id));
    ASSERT_TRUE(conn) << conn.error().display();
    auto integrity = db::read_one_row(*conn, "PRAGMA integrity_check", {}, db::column_text);
    ASSERT_TRUE(integrity);
    EXPECT_EQ(*integrity, "ok");
    EXPECT_GT(count_in(*conn, "SELECT count(*) FROM schema_migrations"), 50);
    for (auto name : passes) {
      auto applied = content_pass_applied(*conn, name);
      ASSERT_TRUE(applied);
      EXPECT_EQ(*applied, recorded) << id << " " << name;
    }
  }
}

TEST_F(Workspaces, TheListGoesByPositionThenName) {
  // The three rows are added with position 0, in an order that is neither that of their names nor
  // the one expected, so the insertion order cannot pass for the sort.
  for (auto [id, name] : {std::pair{"a", "Zeta"}, std::pair{"b", "Alpha"}, std::pair{"c", "Mu"}})
    ASSERT_EQ(call("app_add_workspace", std::string(R"({"id":")") + id + R"(","name":")" + name + R"("})").status,
              200);
  {
    // The lock lives in a block of its own because the listing command takes the same mutex;
    // holding it across the call would block the test on itself.
    auto lock = lock_state(app_db()->mutex);
    ASSERT_TRUE(db::run(app_db()->conn, "UPDATE workspaces SET position = 1 WHERE id = 'b'"));
  }
  auto listed = json::parse(call("app_list_workspaces").body);
  ASSERT_TRUE(listed && listed->is_array());
  std::vector<std::string> order;
  for (const auto& entry : listed->as_array()) order.emplace_back(entry.find("name")->as_string());
  // Mu and Zeta share position 0 and go by name. Alpha has position 1 and comes last, although its
  // name would put it first.
  EXPECT_EQ(order, (std::vector<std::string>{"Mu", "Zeta", "Alpha"}));
}

TEST_F(Workspaces, RenamingAndRemovingAnswerNullAndLeaveTheFile) {
  ASSERT_EQ(call("open_workspace", R"({"workspaceId":"w-1","name":"A"})").body, "null");
  EXPECT_EQ(call("app_rename_workspace", R"({"id":"w-1","name":"B"})").body, "null");
  EXPECT_EQ(row("w-1")->name, "B");
  EXPECT_EQ(call("app_rename_workspace", R"({"id":"none","name":"B"})").body, json::to_text(std::string("workspace introuvable")));
  EXPECT_EQ(call("app_remove_workspace", R"({"id":"w-1"})").body, "null");
  EXPECT_FALSE(row("w-1"));
  EXPECT_TRUE(std::filesystem::exists(file("w-1")));
  // Removal touches the list and not the session: the workspace just removed is still the open
  // one, and its connection still uses the file.
  EXPECT_EQ(open_id(), "w-1");
}

// A listed workspace whose file was moved away while it was closed: the
// work done in the background for it (a content-cache body, an asset, a
// round, the same id added again) is refused in French and makes no empty
// file in its place, so the next opening is refused too rather than finding
// an empty workspace. A
// workspace no row holds still gets its file from the asset it receives.
TEST_F(Workspaces, BackgroundWorkOnAClosedWorkspaceWhoseFileIsMissingMakesNoEmptyOne) {
  ASSERT_EQ(call("app_add_workspace", R"({"id":"r-1","name":"R","serverUrl":"https://s.example","authToken":"t"})")
                .status,
            200);
  // Another workspace is opened so that r-1 is closed while work is asked for it: the work has to
  // go through its file on the disk and not through the session.
  ASSERT_EQ(call("open_workspace", R"({"workspaceId":"w-1","name":"Ouvert"})").body, "null");
  const auto elsewhere = fixture_.dir.path() / "ailleurs.db";
  std::filesystem::rename(file("r-1"), elsewhere);
  // The text names the path, so it is built with the program's own function and the same path that
  // the row stores.
  const std::string refusal = json::to_text(missing_workspace_file_text(file("r-1").string()));
  const auto asset = [&](std::string_view id) {
    // The body starts with the eight bytes of the PNG signature, in keeping with the declared
    // `image/png`, and is padded with zeros to 64 bytes. As the body is raw bytes, the workspace
    // id and the type travel in headers.
    return fixture_.call("insert_asset_raw", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(56, '\0'),
                         "application/octet-stream",
                         {{"x-workspace-id", std::string(id)}, {"x-mime-type", "image/png"}});
  };
  // Each case is a function and not an answer, so that it runs inside the loop, under its own
  // label and right before the check that no file has appeared.
  const std::vector<std::pair<std::string, std::function<testing::Answer()>>> cases{
      {"cache", [&] { return call("count_unsent_changes", R"({"workspaceId":"r-1"})"); }},
      {"asset", [&] { return asset("r-1"); }},
      {"round", [&] { return call("sync_workspace_metadata", R"({"workspaceId":"r-1"})"); }},
      {"added again",
       [&] {
         return call("app_add_workspace", R"({"id":"r-1","name":"R","serverUrl":"https://s.example","authToken":"t"})");
       }},
  };
  for (const auto& [label, run] : cases) {
    SCOPED_TRACE(label);
    const auto answer = run();
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, refusal);
    // Checked after each case: an empty file left by one would let the following ones succeed and
    // hide the loss.
    EXPECT_FALSE(std::filesystem::exists(file("r-1")));
  }
  const auto reopened = call("open_workspace", R"({"workspaceId":"r-1","name":"R"})");
  EXPECT_EQ(reopened.body, refusal);
  EXPECT_EQ(open_id(), "w-1");

  // No row lists u-1, so its absent file does not mean a lost one: the refusal does not apply and
  // the asset creates the file.
  EXPECT_EQ(asset("u-1").status, 200);
  EXPECT_TRUE(std::filesystem::exists(file("u-1")));
}

// What a workspace taken out of the list left goes aside under the first
// free old name, whole in its file alone, with what a connection still
// holding it committed; nothing at the path is nothing to do.
TEST(LeftFile, GoesAsideWholeUnderTheFirstFreeOldName) {
  ombrel::testing::TempDir dir;
  const auto at = dir / "w-1.db";
  // With nothing at the path the call succeeds and, as the next check shows, creates nothing there
  // either.
  EXPECT_TRUE(set_aside_left_file(at, "w-1"));
  EXPECT_FALSE(std::filesystem::exists(at));
  // The second turn repeats the first with `ancien.w-1.db` already taken, so the file must go to
  // the name numbered 1 and not overwrite the older one.
  for (const char* aside : {"ancien.w-1.db", "ancien.w-1.1.db"}) {
    SCOPED_TRACE(aside);
    // This connection stays open until the end of the turn. What it committed may therefore still
    // be in the write-ahead log when the file is set aside, which is the case the move has to
    // handle.
    auto held = open_workspace_db(at);
    ASSERT_TRUE(held && migrate_workspace_db(*held));
    ASSERT_TRUE(held->execute_batch("CREATE TABLE kept (x); INSERT INTO kept VALUES ('gardée');"));

    ASSERT_TRUE(set_aside_left_file(at, "w-1"));
    // All three names must be free: a log left at the old path would otherwise lie beside the new
    // copy's database of the same name.
    for (const char* end : {"", "-wal", "-shm"}) EXPECT_FALSE(std::filesystem::exists(at.string() + end)) << end;
    // The file alone, as a copy of it takes it.
    std::filesystem::copy_file(dir / aside, dir / "seul.db", std::filesystem::copy_options::overwrite_existing);
    // The copy has no log beside it. Finding the row here proves that the commit reached the main
    // file before or during the move.
    auto alone = db::Connection::open_read_only(dir / "seul.db");
    ASSERT_TRUE(alone);
    EXPECT_EQ(db::read_one_row(*alone, "SELECT x FROM kept", {}, db::column_text), std::string("gardée"));
  }
}

TEST_F(Workspaces, TheFirstProfileReadCreatesItAndSavingChangesIt) {
  {
    auto lock = lock_state(app_db()->mutex);
    // Removes the profile whatever the set-up did, so that the next read finds none and has to
    // create it.
    ASSERT_TRUE(db::run(app_db()->conn, "DELETE FROM user_profile"));
  }
  auto first = call("get_profile");
  ASSERT_EQ(first.status, 200);
  // The second answer equals the first: the created profile was stored, not made up again at each
  // read.
  EXPECT_EQ(call("get_profile").body, first.body);
  auto profile = json::from_text<UserProfile>(first.body);
  ASSERT_TRUE(profile);
  profile->name = "Zoé";
  profile->email = "z@example.org";
  EXPECT_EQ(call("save_profile", R"({"profile":)" + json::to_text(*profile) + "}").body, "null");
  EXPECT_EQ(call("get_profile").body, json::to_text(*profile));
  // Another id changes nothing, and says so.
  auto other = *profile;
  // Saving goes by the profile's id. An unknown id is refused and inserts nothing, and the read
  // that follows still gives Zoé.
  other.id = "someone-else";
  other.name = "X";
  EXPECT_EQ(call("save_profile", R"({"profile":)" + json::to_text(other) + "}").body,
            json::to_text(std::string("profil introuvable")));
  EXPECT_EQ(call("get_profile").body, json::to_text(*profile));
}

TEST_F(Workspaces, APoisonedAppDbIsRefusedEverywhere) {
  app_db()->mutex.poison();
  // Each of these commands needs app.db, and the refusal of its lock must reach the page as it is.
  // The opening is among them because it writes its row there first.
  for (auto [command, body] : {std::pair{"get_profile", "{}"}, std::pair{"app_list_workspaces", "{}"},
                               std::pair{"app_rename_workspace", R"({"id":"a","name":"b"})"},
                               std::pair{"open_workspace", R"({"workspaceId":"a","name":"b"})"}}) {
    EXPECT_EQ(call(command, body).body, R"("poisoned lock: another task failed inside")") << command;
  }
}

TEST_F(Workspaces, ThePeerRevisionIsZeroWithNothingOpen) {
  EXPECT_EQ(call("peer_metadata_revision").body, "0");
  ASSERT_EQ(call("open_workspace", R"({"workspaceId":"w-1","name":"A"})").body, "null");
  {
    auto lock = lock_state(session()->mutex);
    // Written straight into the open file to stand for what a peer's revision would leave. The
    // block releases the session lock before the command below asks for it.
    ASSERT_TRUE(db::run(session()->open->conn, "UPDATE metadata_revision SET peer_revision = 7"));
  }
  EXPECT_EQ(call("peer_metadata_revision").body, "7");
}

// The page compares it with the revision of its last full read: every change
// bumps it, whichever window or peer made it.
TEST_F(Workspaces, TheLocalRevisionGrowsWithEveryChange) {
  EXPECT_EQ(call("local_metadata_revision").body, "0");
  ASSERT_EQ(call("open_workspace", R"({"workspaceId":"w-1","name":"A"})").body, "null");
  // The answer is a bare JSON number, which `std::stoll` reads directly.
  const auto opened = std::stoll(call("local_metadata_revision").body);
  EXPECT_EQ(std::stoll(call("local_metadata_revision").body), opened) << "a read changes nothing";
  ASSERT_EQ(call("create_object", R"({"object":{"object_type_id":"page","name":"Notes"}})").status, 200);
  // Greater and not exactly one more: a single command may bump the revision several times.
  EXPECT_GT(std::stoll(call("local_metadata_revision").body), opened);
}

// The page takes a change it applied as read only when the answer says that
// nothing else moved the revision in between: the answer names the revision
// right before the change's own first bump and the one its last bump left.
TEST_F(Workspaces, AChangesAnswerCarriesTheRevisionsItsOwnWritesWentThrough) {
  ASSERT_EQ(call("open_workspace", R"({"workspaceId":"w-1","name":"A"})").body, "null");
  const auto revision = [&] { return std::stoll(call("local_metadata_revision").body); };
  // Gives nullopt when the header is absent, which the end of the test relies on to show that an
  // answer carries no revisions.
  const auto carried = [](const testing::Answer& answer) -> std::optional<std::string> {
    for (const auto& [name, value] : answer.headers)
      if (name == kWrittenRevisionsHeader) return value;
    return std::nullopt;
  };
  const auto before = revision();
  auto made = call("create_object", R"({"object":{"object_type_id":"page","name":"Notes"}})");
  ASSERT_EQ(made.status, 200) << made.body;
  // The raw string uses the delimiter `re` because the pattern itself contains a parenthesis
  // followed by a quote, which would end a plain one. The search takes the first `id` of the
  // answer, that of the new object.
  std::smatch found;
  ASSERT_TRUE(std::regex_search(made.body, found, std::regex(R"re("id":"([^"]+)")re")));
  const std::string id = found[1];
  // The header holds the workspace id, the revision before the change and the one after it. If the
  // revision was 4 and the creation bumped it twice, it reads `w-1 4 6`.
  EXPECT_EQ(carried(made), "w-1 " + std::to_string(before) + " " + std::to_string(revision()));

  // Another writer of the same file (a pull, another window) bumps it: the
  // next change starts from that revision, not from the one read before.
  const auto read = revision();
  {
    // A second connection to the same file writes without going through the commands, so the
    // program learns of the bump only by reading the file again.
    auto other = open_workspace_db(file("w-1"));
    ASSERT_TRUE(other);
    ASSERT_TRUE(db::run(*other, "UPDATE metadata_revision SET revision = revision + 1 WHERE id = 1"));
  }
  auto renamed = call("rename_object", R"({"id":")" + id + R"(","name":"Notes revues"})");
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  // The first number is `read + 1`, the other writer's bump included. A page that last read at
  // `read` sees the gap and knows that something else changed besides its own write.
  EXPECT_EQ(carried(renamed), "w-1 " + std::to_string(read + 1) + " " + std::to_string(revision()));

  // A read, and a change refused, carry nothing.
  EXPECT_EQ(carried(call("list_all_objects")), std::nullopt);
  auto refused = call("rename_object", R"({"id":"absent","name":"X"})");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(carried(refused), std::nullopt);
}

TEST_F(Workspaces, TheLocalSecretIsStableSixtyFourHexDigits) {
  const std::string secret = local_sync_secret();
  EXPECT_TRUE(std::regex_match(secret, std::regex("[0-9a-f]{64}"))) << secret;
  // The second call must return the same value: the server and the page have to agree on one
  // secret for as long as the program runs.
  EXPECT_EQ(local_sync_secret(), secret);
  // An argument that the command does not know is ignored and changes nothing in the answer.
  EXPECT_EQ(call("local_sync_secret", R"({"ignored":1})").body, "\"" + secret + "\"");
  EXPECT_EQ(call("local_sync_secret").body, "\"" + secret + "\"");
  // The old header is capitalised on purpose: it must be found whatever its case and replaced, not
  // joined by a second one. Other headers stay, and the new one goes last under a lower-case name.
  std::vector<std::pair<std::string, std::string>> headers{{"Authorization", "Bearer old"}, {"accept", "x"}};
  with_local_sync_bearer(headers);
  EXPECT_EQ(headers, (std::vector<std::pair<std::string, std::string>>{{"accept", "x"},
                                                                        {"authorization", "Bearer " + secret}}));
}

// The page learns from this whether local pages can reach their documents,
// and whether this machine is reachable on the network and why not.
TEST(LocalServer, TheStatusSaysWhereTheServerIsAndWhetherItServes) {
  AppFixture bare;  // no setup: nothing started the server
  // The port is asked from the program and not written down, so the expected address follows
  // whatever port is in force.
  const std::string url = "ws://localhost:" + std::to_string(remote::local_server_port());
  // Builds the whole expected answer, field order included. The network part defaults to off with
  // no error, since the first checks concern the server alone.
  auto answer = [&](std::string_view state, std::string_view error, std::string_view network = "off",
                    std::string_view network_error = "") {
    return R"({"url":")" + url + R"(","state":")" + std::string(state) + R"(","error":")" + std::string(error) +
           R"(","network":")" + std::string(network) + R"(","network_error":")" + std::string(network_error) + "\"}";
  };
  EXPECT_EQ(bare.call("local_server_status", "{}").body, answer("down", "serveur non démarré"));
  auto status = std::make_shared<LocalServerStatus>();
  // From here on the command finds a status to report: a fresh one says `starting`, where none at
  // all reads as down.
  bare.app.states.manage(status);
  EXPECT_EQ(bare.call("local_server_status", "{}").body, answer("starting", ""));
  status->set_down("écoute sur 127.0.0.1:3001 impossible : Address already in use");
  EXPECT_EQ(bare.call("local_server_status", "{}").body,
            answer("down", "écoute sur 127.0.0.1:3001 impossible : Address already in use"));
  // Listening clears the earlier error: the answer expected here has an empty one.
  status->set_listening();
  EXPECT_EQ(bare.call("local_server_status", "{}").body, answer("listening", ""));

  const std::string held = "écoute sur 0.0.0.0:3001 impossible : adresse déjà utilisée";
  // The steps run in order on one status, so each starts from what the previous one left; moving
  // or dropping one changes what the later ones test.
  const struct {
    const char* step;
    std::function<void()> run;
    std::string network;
    std::string error;
    // True for `listening` alone: a switch that is on while the listener is opening or down does
    // not count as shared.
    std::string shared;  // is_shared_on_network
  } steps[] = {
      {"a link turns the switch on", [&] { status->set_network_wanted(true); }, "opening", "", "false"},
      {"the address is held", [&] { status->set_network(true, false, held); }, "down", held, "false"},
      {"the last revocation turns it off", [&] { status->set_network_wanted(false); }, "off", "", "false"},
      {"a report of the old value is late", [&] { status->set_network(true, false, held); }, "off", "", "false"},
      {"on again, and it listens",
       [&] {
         // The first argument of `set_network` is the switch value that the report answers. It
         // matches the current one here and is taken; in the step before, a report for `true` came
         // after the switch went off and was ignored.
         status->set_network_wanted(true);
         status->set_network(true, true, "");
       },
       "listening", "", "true"},
      {"the server stops", [&] { status->set_down("erreur"); }, "down", "erreur", "false"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    s.run();
    const auto body = bare.call("local_server_status", "{}").body;
    // The two fields are searched as one piece of text, so the state and its error are checked
    // together. The server's own state is left out because the last step changes it too.
    EXPECT_NE(body.find(R"("network":")" + s.network + R"(","network_error":")" + s.error + "\""), std::string::npos)
        << body;
    EXPECT_EQ(bare.call("is_shared_on_network", "{}").body, s.shared);
  }
}

// Adds the control that holds whether the network is wanted. `refresh_network_sharing` derives
// that value from the listed workspaces and their files, so the tests change a file, refresh, then
// read the control.
class Sharing : public Workspaces {
 protected:
  void SetUp() override {
    Workspaces::SetUp();
    // The one the setup hook manages beside the server it starts, or a
    // fresh one when the setup has none.
    control_ = fixture_.app.states.find<ServerControl>();
    if (!control_) {
      control_ = std::make_shared<ServerControl>();
      fixture_.app.states.manage(control_);
    }
  }
  // Opens a connection of its own, beside any the program has, and closes it on return, so the
  // write is committed before the test asks for a refresh.
  void with_file(std::string_view id, std::string_view sql) {
    auto conn = open_workspace_db(file(id));
    ASSERT_TRUE(conn && migrate_workspace_db(*conn));
    ASSERT_TRUE(db::run(*conn, sql));
  }
  std::shared_ptr<ServerControl> control_;
};

TEST_F(Sharing, AnOpenInvitationInALocalFileSharesAndItsRevocationStops) {
  // A row without a file comes first and is skipped.
  {
    auto lock = lock_state(app_db()->mutex);
    // Inserted directly because `app_add_workspace` would create the file, and the case needs a
    // listed workspace that has none.
    WorkspaceEntry ghost{"a-ghost", "Fantôme", file("a-ghost").string(), std::nullopt, std::nullopt, std::nullopt, 0};
    ASSERT_TRUE(insert_workspace(app_db()->conn, *fixture_.app.states.find<SecretStore>(), ghost));
  }
  ASSERT_EQ(call("app_add_workspace", R"({"id":"w-1","name":"A"})").status, 200);
  refresh_network_sharing(fixture_.app);
  EXPECT_FALSE(control_->is_shared_on_network());

  // `revoked_at` is not given, so it stays null and the invitation counts as open.
  with_file("w-1",
            "INSERT INTO invitations (id, secret_hash, label, role, created_by, created_at) "
            "VALUES ('i-1', 'h', 'x', 'editor', 'p', 0)");
  refresh_network_sharing(fixture_.app);
  EXPECT_TRUE(control_->is_shared_on_network());
  // The page's network hint asks what listens, not what the switch says: the
  // setup's server reports on its own time whether it took every address
  // (another program may hold the port), and until then nothing listens.
  std::string network;
  // The loop has no condition of its own; it ends when the state leaves `opening` or after ten
  // seconds, asking again every 10 ms. The deadline uses the steady clock, which a change of the
  // system time does not move.
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);;) {
    const auto body = call("local_server_status", "{}").body;
    const auto status = json::parse(body);
    const json::Value* field = status ? status->find("network") : nullptr;
    ASSERT_TRUE(field && field->is_string()) << body;
    network = field->as_string();
    if (network != "opening" || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The test accepts either outcome of the listener, since the port may be held by another
  // program. What it requires is that the two commands agree.
  EXPECT_EQ(call("is_shared_on_network", "{}").body, network == "listening" ? "true" : "false") << network;
  EXPECT_FALSE(std::filesystem::exists(file("a-ghost"))) << "read without creating";

  with_file("w-1", "UPDATE invitations SET revoked_at = 1");
  // Removing the row without a file also triggers the refresh, so the revocation made just before
  // takes effect with no explicit call.
  ASSERT_EQ(call("app_remove_workspace", R"({"id":"a-ghost"})").body, "null");  // refreshes
  EXPECT_FALSE(control_->is_shared_on_network());
  EXPECT_EQ(call("is_shared_on_network", "{}").body, "false");
}

TEST(LocalServer, NothingIsSharedBeforeTheServerStarts) {
  AppFixture bare;
  // With no server status managed the command still succeeds and answers false, so the page needs
  // no error case for a server that never started.
  auto answer = bare.call("is_shared_on_network", "{}");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "false");
}

TEST_F(Sharing, ARemoteWorkspaceIsNeverServedHere) {
  ASSERT_EQ(call("app_add_workspace", R"({"id":"r","name":"R","serverUrl":"https://s","authToken":"t"})").status, 200);
  // The same open invitation that shares a local workspace. The row's server address is what
  // excludes this one, since its own server answers for it.
  with_file("r",
            "INSERT INTO invitations (id, secret_hash, label, role, created_by, created_at) "
            "VALUES ('i-1', 'h', 'x', 'editor', 'p', 0)");
  refresh_network_sharing(fixture_.app);
  EXPECT_FALSE(control_->is_shared_on_network());
}

TEST_F(Sharing, APoisonedAppDbChangesNothing) {
  // Set by hand to the value that a refresh finding no invitation would clear. Finding it still
  // true shows that an unreadable list is not taken for an empty one.
  control_->set_shared_on_network(true);
  app_db()->mutex.poison();
  refresh_network_sharing(fixture_.app);
  EXPECT_TRUE(control_->is_shared_on_network());
}

// A body that fails inside, beside the real table.
std::vector<CommandEntry> table_with_faults() {
  auto table = command_table();
  // The exception leaves the body while `with_workspace` holds the session, which is what poisons
  // the lock. The return type is written out because a lambda that only throws would otherwise
  // return void.
  table.push_back(command("fail_inside", Execution::Sync, [](const std::shared_ptr<WorkspaceSession>& ws) {
    return with_workspace(*ws, [](OpenWorkspace&) -> std::int64_t { throw std::runtime_error("boom"); });
  }, arg::State<WorkspaceSession>{"state"}));
  // Takes no state and holds no lock, so it tests how an asynchronous failure is answered, apart
  // from any poisoning.
  table.push_back(command("fail_in_task", Execution::Async, []() -> std::int64_t { throw std::logic_error("ailleurs"); }));
  return table;
}

TEST(Poisoning, AFailedBodyIsAnsweredOnceAndEveryLaterCommandIsRefused) {
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  AppFixture fixture(table_with_faults());
  ASSERT_TRUE(setup_app(fixture.app, SetupPlatform{}));
  // A workspace must be open for the failing body to be reached under the session lock.
  ASSERT_EQ(fixture.call("open_workspace", R"({"workspaceId":"w-1","name":"A"})").body, "null");

  ::testing::internal::CaptureStderr();
  auto failed = fixture.call("fail_inside", "{}");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(failed.body, R"("erreur interne dans la commande fail_inside : boom")");
  // The whole captured text is compared, so the failure must be logged exactly once and with
  // nothing else around it.
  EXPECT_EQ(log, "[ombrel] commande fail_inside interrompue : boom\n");

  // `fail_inside` comes back in this list with another answer than the first time: the lock is
  // refused before its body runs, so `boom` is not thrown again.
  for (auto [command, body] : {std::pair{"open_workspace", R"({"workspaceId":"w-2","name":"B"})"},
                               std::pair{"peer_metadata_revision", "{}"}, std::pair{"local_metadata_revision", "{}"},
                               std::pair{"fail_inside", "{}"}}) {
    EXPECT_EQ(fixture.call(command, body).body, R"("poisoned lock: another task failed inside")") << command;
  }
  // app.db has its own lock, which stays sound.
  EXPECT_EQ(fixture.call("app_list_workspaces", "{}").status, 200);

  ::testing::internal::CaptureStderr();
  // An exception in an asynchronous command gets the same form of answer as a synchronous one, and
  // here it needs no session lock, so the earlier poisoning does not show.
  EXPECT_EQ(fixture.call("fail_in_task", "{}").body, R"("erreur interne dans la commande fail_in_task : ailleurs")");
  ::testing::internal::GetCapturedStderr();
}

// As the workspace's commands (objects_test.cpp): an id no row holds is
// refused, and nothing changes.
TEST_F(Workspaces, AnIdNoRowHoldsIsRefused) {
  ASSERT_EQ(call("app_add_workspace", R"({"id":"w","name":"W"})").status, 200);
  // Makes sure that a profile exists, so that the refusal below comes from the unknown id and not
  // from an empty table.
  ASSERT_EQ(call("get_profile").status, 200);
  const std::vector<std::tuple<std::string, std::string, std::string>> cases{
      {"app_rename_workspace", R"({"id":"absent","name":"N"})", "workspace introuvable"},
      {"save_profile", R"({"profile":{"id":"absent","name":"N","email":null,"avatar":null,"color":"#123"}})",
       "profil introuvable"},
  };
  for (const auto& [command, args, text] : cases) {
    auto answer = call(command, args);
    EXPECT_EQ(answer.status, 400) << command;
    EXPECT_EQ(answer.body, json::to_text(text)) << command;
  }
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_EQ(row("w")->name, "W");
  // Looks for the refused name in the whole table, which catches a row inserted under the unknown
  // id as well as an existing profile overwritten.
  EXPECT_EQ(count_in(app_db()->conn, "SELECT COUNT(*) FROM user_profile WHERE name = 'N'"), 0);
}

// At the program's end the open workspace's log is folded into its file,
// which then holds every write alone; with nothing open there is nothing
// to fold. Neither logs a failure.
TEST_F(Workspaces, TheProgramsEndFoldsTheOpenWorkspacesLogIntoItsFile) {
  // The empty session has to come first, since the second turn leaves a workspace open.
  for (const bool opened : {false, true}) {
    SCOPED_TRACE(opened ? "a workspace open" : "nothing open");
    if (opened) {
      ASSERT_EQ(call("open_workspace", R"({"workspaceId":"w-f","name":"F"})").body, "null");
      // Held to the end of this block and released before `fold_open_workspace`, which works on
      // the same session.
      auto lock = lock_state(session()->mutex);
      ASSERT_TRUE(lock);
      ASSERT_TRUE(session()->open->conn.execute_batch("CREATE TABLE folded(x); INSERT INTO folded VALUES (1);"));
    }
    ::testing::internal::CaptureStderr();
    fold_open_workspace(*session());
    // The fixture's own server may say it started meanwhile, from its own
    // thread: only the program's lines are the fold's.
    std::istringstream captured(::testing::internal::GetCapturedStderr());
    for (std::string line; std::getline(captured, line);)
      EXPECT_FALSE(line.starts_with(platform::kAppLogPrefix)) << line;
  }
  const auto alone = fixture_.data_dir() / "alone.db";
  // Copies the main file without its log while the workspace is still open in the session. The row
  // can be found in the copy just because the fold moved it there.
  std::filesystem::copy_file(file("w-f"), alone);
  auto copy = db::Connection::open(alone);
  ASSERT_TRUE(copy);
  EXPECT_EQ(count_in(*copy, "SELECT COUNT(*) FROM folded"), 1);
}

}  // namespace
}  // namespace ombrel::app
