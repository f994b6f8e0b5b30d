// Start-up against a real app.db file: first and later starts, the legacy
// workspace list, and a data directory that cannot hold the database.
#include "app/shell/setup.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "app/appdata/app_paths.hpp"
#include "app/commands/release_notes.hpp"
#include "app/commands/workspaces.hpp"
#include "app/state/app_db.hpp"
#include "app/testing/app_fixture.hpp"
#include "core/appdb/app_db.hpp"
#include "core/appdb/secret_store.hpp"

namespace ombrel::app {
namespace {

using testing::AppFixture;

// The tests keep their token key in the data directory, never in the
// keyring of whoever runs them.
class AppDbStart : public ::testing::Test {
 protected:
  // Runs before each test body, so the variable is already gone when setup_app looks for a place
  // for the token key. It is not restored afterwards: the change holds for the rest of the
  // process.
  void SetUp() override { ::unsetenv("DBUS_SESSION_BUS_ADDRESS"); }

  // Makes the parent folders first, because the tests plant files before setup_app has run. Binary
  // mode keeps bytes such as \xff as given, and the temporary stream closes at the end of its
  // statement, so the file is complete on return.
  static void put_file(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // A missing file reads as an empty string, so comparing with a non-empty text also proves that
  // the file exists.
  static std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Reads the first column of the first row. COUNT and MAX give one row even on an empty table,
  // hence SQLITE_ROW is expected. The caller holds db->mutex while it uses the connection.
  static std::int64_t count(db::Connection& conn, std::string_view sql) {
    auto stmt = conn.prepare(sql);
    EXPECT_TRUE(stmt);
    EXPECT_EQ(sqlite3_step(stmt->handle()), SQLITE_ROW);
    return sqlite3_column_int64(stmt->handle(), 0);
  }

  // Takes db->mutex itself, so the tests call it outside their own lock scopes. A failed listing
  // is reported and comes back as an empty list, which the size checks of the callers then catch.
  static std::vector<WorkspaceEntry> workspaces(AppFixture& fixture) {
    auto db = fixture.app.states.find<AppDb>();
    auto secrets = fixture.app.states.find<SecretStore>();
    std::lock_guard lock(db->mutex);
    auto listed = list_workspaces(db->conn, *secrets);
    EXPECT_TRUE(listed) << listed.error().display();
    return listed ? *listed : std::vector<WorkspaceEntry>{};
  }

  // Spells the expected path out instead of asking workspace_db_path: "ws-1" gives
  // workspaces/ws-1.db under the data directory.
  static std::string db_path(const AppFixture& fixture, std::string_view id) {
    return (fixture.data_dir() / "workspaces" / (std::string(id) + ".db")).string();
  }
};

TEST_F(AppDbStart, FirstStartCreatesAppDbAtItsVersionAndOneProfile) {
  AppFixture fixture;
  // A default SetupPlatform has no window builder and no tray, which makes this a headless start.
  ASSERT_TRUE(setup_app(fixture.app, SetupPlatform{}));

  EXPECT_TRUE(std::filesystem::exists(fixture.data_dir() / "app.db"));
  // Still false although app.db exists by now: the flag tells what was there before the start, so
  // it has to be settled before the database is created.
  EXPECT_FALSE(fixture.app.states.find<ExistingInstall>()->value);
  auto db = fixture.app.states.find<AppDb>();
  ASSERT_TRUE(db);
  ASSERT_TRUE(fixture.app.states.find<SecretStore>());
  std::lock_guard lock(db->mutex);
  // The highest migration applied. A migration added to the schema raises this number, and the
  // test has to follow.
  EXPECT_EQ(count(db->conn, "SELECT MAX(version) FROM schema_migrations"), 5);
  EXPECT_EQ(count(db->conn, "SELECT COUNT(*) FROM user_profile"), 1);
  EXPECT_EQ(count(db->conn, "SELECT COUNT(*) FROM workspaces"), 0);
}

TEST_F(AppDbStart, LaterStartKeepsTheSameProfile) {
  AppFixture first;
  ASSERT_TRUE(setup_app(first.app, SetupPlatform{}));
  auto db = first.app.states.find<AppDb>();
  std::string id;
  {
    // The scope frees the lock before the second start. The first app stays alive, so the second
    // one opens app.db while the first connection is still open.
    std::lock_guard lock(db->mutex);
    id = get_or_create_user_profile(db->conn)->id;
  }

  AppFixture second;
  // Copies the resolver of the directory, so both apps work on the same files. The first fixture
  // is declared earlier and therefore outlives the second.
  second.app.data_dir = first.app.data_dir;
  ASSERT_TRUE(setup_app(second.app, SetupPlatform{}));
  EXPECT_TRUE(second.app.states.find<ExistingInstall>()->value);
  auto again = second.app.states.find<AppDb>();
  std::lock_guard lock(again->mutex);
  // Counted before get_or_create_user_profile is called again, since that call may itself add a
  // profile and hide what the start did.
  EXPECT_EQ(count(again->conn, "SELECT COUNT(*) FROM user_profile"), 1);
  EXPECT_EQ(get_or_create_user_profile(again->conn)->id, id);
}

TEST_F(AppDbStart, LegacyListIsImportedOnceAndRenamed) {
  AppFixture fixture;
  // Three accepted shapes of an entry: an object, an array of id and name, and an object with its
  // keys in another order plus an unknown key, which is ignored.
  put_file(fixture.data_dir() / "workspaces.json",
           R"([{"id":"ws-1","name":"Alpha"}, ["ws_2","Beta"], {"name":"Gamma","id":"ws3","extra":1}])");
  ASSERT_TRUE(setup_app(fixture.app, SetupPlatform{}));

  EXPECT_FALSE(std::filesystem::exists(fixture.data_dir() / "workspaces.json"));
  EXPECT_TRUE(std::filesystem::exists(fixture.data_dir() / "workspaces.json.migrated"));
  auto rows = workspaces(fixture);
  ASSERT_EQ(rows.size(), 3u);
  // The list gives only id and name. The path is derived from the id, and the server address and
  // token stay unset.
  EXPECT_EQ(rows[0], (WorkspaceEntry{"ws-1", "Alpha", db_path(fixture, "ws-1"), std::nullopt, std::nullopt,
                                     std::nullopt, 0}));
  EXPECT_EQ(rows[1].id, "ws_2");
  EXPECT_EQ(rows[1].name, "Beta");
  EXPECT_EQ(rows[2].id, "ws3");
  // No database file is made, only the folder that will hold them.
  EXPECT_TRUE(std::filesystem::is_directory(fixture.data_dir() / "workspaces"));
  EXPECT_FALSE(std::filesystem::exists(db_path(fixture, "ws-1")));

  // The renamed file is not read again: a rename made since stays.
  {
    auto db = fixture.app.states.find<AppDb>();
    std::lock_guard lock(db->mutex);
    // Had the next start imported the list again, it would have put "Alpha" back, because an
    // import overwrites the name of a row with the same id.
    ASSERT_TRUE(rename_workspace(db->conn, "ws-1", "Renommé"));
  }
  AppFixture later;
  later.app.data_dir = fixture.app.data_dir;
  ASSERT_TRUE(setup_app(later.app, SetupPlatform{}));
  // Rows come sorted by name: Alpha, Beta, Gamma has become Beta, Gamma, Renommé, so ws-1 moves
  // from index 0 to index 2.
  auto rows_later = workspaces(later);
  ASSERT_EQ(rows_later.size(), 3u);
  EXPECT_EQ(rows_later[2].id, "ws-1");  // byte order puts "Renommé" last
  EXPECT_EQ(rows_later[2].name, "Renommé");
}

TEST_F(AppDbStart, LegacyEntryUpdatesAnExistingRowAndKeepsItsServer) {
  AppFixture fixture;
  {
    // Writes the row before any start, through a connection and a secret store that are both gone
    // at the end of this scope.
    std::filesystem::create_directories(fixture.data_dir());
    auto conn = open_app_db(fixture.data_dir());
    ASSERT_TRUE(conn);
    // The start has to come to this same key, or the token could not read back as "t" below.
    auto secrets = SecretStore::from_key_file(fixture.data_dir() / "token.key");
    ASSERT_TRUE(secrets);
    ASSERT_TRUE(insert_workspace(*conn, *secrets,
                                 WorkspaceEntry{"ws", "Ancien", "/ailleurs/ws.db", "http://127.0.0.1:3001", "t",
                                                std::nullopt, 0}));
  }
  put_file(fixture.data_dir() / "workspaces.json", R"([{"id":"ws","name":"Nouveau"}])");
  ASSERT_TRUE(setup_app(fixture.app, SetupPlatform{}));
  auto rows = workspaces(fixture);
  // One row: the entry was matched by id, not added beside the old row. Name and path come from
  // the import, while server address and token, which the list does not carry, are kept.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "Nouveau");
  EXPECT_EQ(rows[0].db_path, db_path(fixture, "ws"));
  EXPECT_EQ(rows[0].server_url, "http://127.0.0.1:3001");
  EXPECT_EQ(rows[0].auth_token, "t");
}

struct LegacyCase {
  const char* name;
  std::string text;
  std::vector<std::string> ids;  // the rows recorded, in list order
  bool moved;                    // the file ends as workspaces.json.migrated
};

TEST_F(AppDbStart, LegacyListThatIsRefusedRecordsNothingAndIsMovedAside) {
  // Two degrees of refusal. A malformed entry drops the whole list, even the good entry before it:
  // A followed by an entry without name records nothing. An id that makes no path drops only its
  // own entry: "../x" goes, "b" is recorded. The start succeeds in each case.
  const std::vector<LegacyCase> cases = {
      {"empty list", "[]", {}, true},
      {"object instead of a list", R"({"id":"a","name":"A"})", {}, true},
      {"entry without name", R"([{"id":"a","name":"A"},{"id":"b"}])", {}, true},
      {"entry as an array of one text", R"([["a"]])", {}, true},
      {"entry of another type", R"([{"id":"a","name":"A"},5])", {}, true},
      {"name that is not a text", R"([{"id":"a","name":null}])", {}, true},
      {"not JSON", "{broken", {}, true},
      {"text after the list", R"([{"id":"a","name":"A"}] x)", {}, true},
      {"id that makes no path is skipped", R"([{"id":"../x","name":"X"},{"id":"b","name":"B"}])", {"b"}, true},
      {"empty id is skipped", R"([{"id":"","name":"X"}])", {}, true},
      {"bytes that are not UTF-8 leave the file", "[{\"id\":\"a\",\"name\":\"\xff\"}]", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppFixture fixture;
    put_file(fixture.data_dir() / "workspaces.json", c.text);
    ASSERT_TRUE(setup_app(fixture.app, SetupPlatform{}));
    std::vector<std::string> ids;
    for (const auto& row : workspaces(fixture)) ids.push_back(row.id);
    EXPECT_EQ(ids, c.ids);
    // Exactly one of the two names is left, so the list is neither lost nor duplicated.
    EXPECT_EQ(std::filesystem::exists(fixture.data_dir() / "workspaces.json"), !c.moved);
    EXPECT_EQ(std::filesystem::exists(fixture.data_dir() / "workspaces.json.migrated"), c.moved);
    EXPECT_FALSE(std::filesystem::exists(fixture.data_dir().parent_path() / "x.db"));
  }
}

// Only an app.db that opens and holds a schema makes a later start: a file
// left empty by a cut first start still shows the onboarding.
TEST_F(AppDbStart, AnAppDbWithoutASchemaIsNoExistingInstall) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    // Whether setup_app succeeds; the flag and the preference are checked either way.
    bool starts;
  };
  // SQLite takes a file of zero bytes as a new database. The 4096 bytes of 'x' lack its file
  // header, so the database step fails and the start with it.
  const std::vector<Case> cases = {
      {"zero bytes", [](const std::filesystem::path& file) { put_file(file, ""); }, true},
      {"a database without a table",
       [](const std::filesystem::path& file) {
         std::filesystem::create_directories(file.parent_path());
         sqlite3* handle = nullptr;
         ASSERT_EQ(sqlite3_open(file.c_str(), &handle), SQLITE_OK);
         // SQLite writes nothing to a new file on opening alone. Making and dropping a table
         // forces a real, non-empty database whose schema is empty.
         ASSERT_EQ(sqlite3_exec(handle, "CREATE TABLE t (x); DROP TABLE t;", nullptr, nullptr, nullptr), SQLITE_OK);
         sqlite3_close(handle);
       },
       true},
      {"bytes that are no database", [](const std::filesystem::path& file) { put_file(file, std::string(4096, 'x')); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppFixture fixture;
    c.make(fixture.data_dir() / "app.db");
    EXPECT_EQ(setup_app(fixture.app, SetupPlatform{}).has_value(), c.starts);
    // Checked for the failing start as well: the flag and the onboarding preference are written
    // before the database step can end the setup.
    ASSERT_TRUE(fixture.app.states.find<ExistingInstall>());
    EXPECT_FALSE(fixture.app.states.find<ExistingInstall>()->value);
    // Matches the text of the file, including the space after the colon, so a change in how the
    // preferences are formatted breaks this check.
    EXPECT_NE(read_text(fixture.data_dir() / "preferences.json").find("\"onboarding_completed\": false"),
              std::string::npos);
  }
}

// A list moved by an earlier run (before a downgrade and a new upgrade)
// stays: the new one takes the first free name, and the log says so.
TEST_F(AppDbStart, TheLegacyListMoveNeverOverwritesAnEarlierOne) {
  AppFixture fixture;
  const auto dir = fixture.data_dir();
  // The plain name and ".1" are taken, so the first free name is ".2".
  put_file(dir / "workspaces.json.migrated", "première liste");
  put_file(dir / "workspaces.json.migrated.1", "deuxième liste");
  put_file(dir / "workspaces.json", R"([{"id":"ws","name":"W"}])");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(setup_app(fixture.app, SetupPlatform{}));
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_text(dir / "workspaces.json.migrated"), "première liste");
  EXPECT_EQ(read_text(dir / "workspaces.json.migrated.1"), "deuxième liste");
  // The same bytes as before: the list is moved as it was, not written anew.
  EXPECT_EQ(read_text(dir / "workspaces.json.migrated.2"), R"([{"id":"ws","name":"W"}])");
  EXPECT_FALSE(std::filesystem::exists(dir / "workspaces.json"));
  // Only the new list is imported; the two older files are not read.
  EXPECT_EQ(workspaces(fixture).size(), 1u);
  EXPECT_NE(log.find("[ombrel] ancienne liste des workspaces déplacée sous « workspaces.json.migrated.2 » : "
                     "« workspaces.json.migrated » à « workspaces.json.migrated.1 » de migrations précédentes "
                     "sont gardés\n"),
            std::string::npos)
      << log;
}

TEST_F(AppDbStart, DataDirectoryThatCannotHoldAppDbStopsTheStart) {
  AppFixture fixture;
  // A plain file where the data directory's parent should be.
  put_file(fixture.dir.path() / "plain", "x");
  // No directory can be made below a plain file, whatever rights the test runs with, so this fails
  // for root too.
  auto blocked = fixture.dir.path() / "plain" / "data";
  // The resolver itself succeeds, which leaves the failure to a later step of the setup.
  fixture.app.data_dir = [blocked]() -> std::expected<std::filesystem::path, std::string> { return blocked; };

  auto done = setup_app(fixture.app, SetupPlatform{});
  ASSERT_FALSE(done);
  // The same text as opening that directory directly: setup_app passes the database's message on
  // without a prefix.
  EXPECT_EQ(done.error(), open_app_db(blocked).error().display());
  EXPECT_FALSE(done.error().empty());
  // A failed opening registers no AppDb, so a lookup finds nothing instead of a half-open
  // database.
  EXPECT_FALSE(fixture.app.states.find<AppDb>());
}

TEST(WorkspaceDbPath, OnlyWorkspaceIdsMakeAPath) {
  AppFixture fixture;
  const std::string longest(64, 'x');
  // Accepted: ASCII letters, digits, "-" and "_", from 1 to 64 characters.
  for (const std::string& id : std::vector<std::string>{"a", "A-z_09", longest}) {
    auto path = workspace_db_path(fixture.app, id);
    ASSERT_TRUE(path) << id;
    EXPECT_EQ(*path, fixture.data_dir() / "workspaces" / (id + ".db"));
  }
  // The last id has 65 characters, one too many. A dot is refused anywhere, so "a.b" fails as ".."
  // does, and "é" fails as a letter outside ASCII.
  for (const std::string& id : std::vector<std::string>{"", "..", "a/b", "a.b", "é", "a b", longest + "x"}) {
    auto path = workspace_db_path(fixture.app, id);
    ASSERT_FALSE(path) << id;
    EXPECT_EQ(path.error(), "identifiant de workspace invalide : " + id);
  }
}

}  // namespace
}  // namespace ombrel::app
