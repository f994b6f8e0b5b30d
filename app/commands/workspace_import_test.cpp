// Importing workspace files, forgetting a remote workspace's copy and the
// local address, called as the page calls them, against real app.db and
// workspace files.
#include "app/commands/workspace_import.hpp"

#include <arpa/inet.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>

#include "app/appdata/write_ahead_logs.hpp"
#include "app/commands/server_protocol_levels.hpp"
#include "app/commands/workspaces.hpp"
#include "app/remote/asset_upload.hpp"
#include "app/shell/setup.hpp"
#include "app/testing/app_fixture.hpp"
#include "core/db/rows.hpp"
#include "core/db/write_ahead_log.hpp"
#include "core/testing/legacy_database.hpp"
#include "core/records/replies.hpp"
#include "core/workspace_db.hpp"
#include "json/writer.hpp"

namespace ombrel::app {
namespace {

using testing::AppFixture;

// Replies are JSON, so an expected French text is compared in its quoted, escaped form. Request
// bodies are built with it too: a quote or backslash in a path would otherwise break the JSON
// around it.
std::string quoted_json(const std::string& text) {
  std::string out;
  json::write_string(out, text);
  return out;
}

// A failed query gives -1, which no COUNT can return, so the caller's comparison fails as well.
// The streamed `n.error()` is evaluated only when the expectation fails, never on a result that
// holds a value.
std::int64_t count_in(db::Connection& conn, std::string_view sql) {
  auto n = db::read_one_row(conn, sql, {}, db::column_integer);
  EXPECT_TRUE(n) << n.error().display();
  return n ? *n : -1;
}

// Runs the commands through the fixture's dispatcher, with the source files in a folder beside the
// app's own data. A file there is neither in `imports` nor chosen, so a test must stage its bytes
// or answer the dialog with its path before an import accepts it.
class WorkspaceImport : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(setup_app(fixture_.app, SetupPlatform{}));
    // SQLite creates a missing database file but not its folder, so this one must exist before a
    // test makes a source in it.
    std::filesystem::create_directories(outside());
  }

  testing::Answer call(std::string command, std::string body = "{}") { return fixture_.call(command, body); }
  // The content type is what makes the body arrive as raw bytes. The same command sent with the
  // default type finds no body and answers "Contenu du fichier manquant."
  testing::Answer stage(std::string bytes) {
    return fixture_.call("stage_import_file", std::move(bytes), "application/octet-stream");
  }
  testing::Answer import(const std::string& path, const std::string& name = "Importé") {
    return call("import_workspace_db",
                R"({"name":)" + quoted_json(name) + R"(,"srcPath":)" + quoted_json(path) + "}");
  }
  // The path a staging answered.
  std::string staged(std::string bytes) {
    // The reply is a JSON string and is decoded before use as a path. A failure gives an empty
    // path, which a later import refuses as "Fichier introuvable." instead of touching some other
    // file.
    auto answer = stage(std::move(bytes));
    EXPECT_EQ(answer.status, 200) << answer.body;
    auto path = json::from_text<std::string>(answer.body);
    EXPECT_TRUE(path) << answer.body;
    return path ? *path : std::string();
  }

  std::filesystem::path outside() const { return fixture_.dir.path() / "elsewhere"; }
  std::filesystem::path workspaces() const { return fixture_.data_dir() / "workspaces"; }
  // Directory order is unspecified, hence the sort: expected lists must be written in byte order.
  // A missing folder gives an empty list because `ec` absorbs the error, so `empty()` holds
  // whether the folder is absent or has nothing in it.
  std::vector<std::string> files_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Reads the one file named and not the -wal beside it, just as a file dropped on the page
  // arrives. Sources must therefore be checkpointed first, unless the test is about the missing
  // log.
  std::string bytes_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A current workspace file holding an invitation, a token and a claim.
  std::filesystem::path shared_workspace(const std::string& name) {
    // The checkpoint at the end moves the rows from the log into the main file; without it
    // `bytes_of` could return a database lacking them. The checks are EXPECT because ASSERT
    // returns nothing and so does not compile in a function that returns a path.
    const auto path = outside() / name;
    auto conn = open_workspace_db(path);
    EXPECT_TRUE(conn);
    EXPECT_TRUE(migrate_workspace_db(*conn));
    EXPECT_TRUE(conn->execute_batch(
        "INSERT INTO invitations (id, secret_hash, label, role, created_by, created_at) VALUES "
        "('i', 'h', 'l', 'editor', 'p', 0);"
        "INSERT INTO access_tokens (id, token_hash, profile_id, display_name, role, created_at) VALUES "
        "('a', 'th', 'p', 'P', 'viewer', 0);"
        "INSERT INTO pending_owner_claims (token_hash, created_at) VALUES ('c', 0);"
        "PRAGMA wal_checkpoint(TRUNCATE);"));
    return path;
  }
  std::shared_ptr<AppDb> app_db() { return fixture_.app.states.find<AppDb>(); }
  std::vector<WorkspaceEntry> rows() {
    auto listed = app_list_workspaces(*app_db(), *fixture_.app.states.find<SecretStore>());
    EXPECT_TRUE(listed) << listed.error();
    return listed ? *listed : std::vector<WorkspaceEntry>{};
  }
  // On failure the entry is a default one, so the test goes on and its later comparisons report
  // the mismatch.
  WorkspaceEntry entry_of(const testing::Answer& answer) {
    EXPECT_EQ(answer.status, 200) << answer.body;
    auto entry = json::from_text<WorkspaceEntry>(answer.body);
    EXPECT_TRUE(entry) << answer.body;
    return entry ? *entry : WorkspaceEntry{};
  }

  // GoogleTest builds a new object of the class for each test, so no list, session or dialog
  // answer passes from one test to the next.
  AppFixture fixture_;
};

// Follows the whole path: staging writes the bytes under `imports`, then the import checks that
// file, copies it through SQLite, strips the copy and lists it.
TEST_F(WorkspaceImport, AStagedFileBecomesAListedWorkspaceStrippedOfItsSharingState) {
  const auto source = shared_workspace("partagé.db");
  const auto path = staged(bytes_of(source));
  EXPECT_EQ(std::filesystem::path(path).parent_path(), fixture_.data_dir() / "imports");
  // The form of a version 4 UUID: the third group begins with 4 and the fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(
      std::filesystem::path(path).filename().string(),
      std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.db")));
  // Staging keeps the bytes as they came. Only the later import rewrites the database, through
  // VACUUM INTO.
  EXPECT_EQ(bytes_of(path), bytes_of(source));

  const auto entry = entry_of(import(path, "Équipe"));
  EXPECT_EQ(entry.name, "Équipe");
  // The copy is named after its new id; neither the name given by the user nor that of the source
  // enters the path.
  EXPECT_EQ(entry.db_path, (workspaces() / (entry.id + ".db")).string());
  // Without a server address the entry counts as local, which is what makes `forget_workspace`
  // refuse to delete it.
  EXPECT_FALSE(entry.server_url);
  EXPECT_FALSE(entry.auth_token);
  EXPECT_FALSE(entry.last_opened);
  EXPECT_EQ(entry.position, 0);
  auto listed = rows();
  ASSERT_EQ(listed.size(), 1u);
  // The reply must equal the row read back, so the page can show the entry without listing again.
  EXPECT_EQ(listed[0], entry);
  auto conn = open_workspace_db(entry.db_path);
  ASSERT_TRUE(conn);
  for (auto table : {"invitations", "access_tokens", "pending_owner_claims"})
    EXPECT_EQ(count_in(*conn, "SELECT COUNT(*) FROM " + std::string(table)), 0) << table;
  // The staged file stays where it was.
  EXPECT_TRUE(std::filesystem::exists(path));
  // The source still has its invitation: the DELETE statements ran on the copy, not on the file
  // they were taken from.
  auto original = open_workspace_db(source);
  ASSERT_TRUE(original);
  EXPECT_EQ(count_in(*original, "SELECT COUNT(*) FROM invitations"), 1);
}

// Each import draws a new id, so neither the path nor the row of the second meets those of the
// first. Importing does not consume the staged file.
TEST_F(WorkspaceImport, TheSameFileImportedTwiceGivesTwoWorkspaces) {
  const auto path = staged(bytes_of(shared_workspace("a.db")));
  const auto first = entry_of(import(path));
  const auto second = entry_of(import(path));
  EXPECT_NE(first.id, second.id);
  EXPECT_EQ(rows().size(), 2u);
  // The ids are random, so min and max put the two names in the order `files_in` sorts them. An
  // exact list also shows that no -wal or -shm file stays behind once the imports are done.
  EXPECT_EQ(files_in(workspaces()), (std::vector<std::string>{std::min(first.id, second.id) + ".db",
                                                              std::max(first.id, second.id) + ".db"}));
}

TEST_F(WorkspaceImport, AnOlderLayoutIsAcceptedAndBroughtToTheCurrentSchema) {
  // The inner block closes the connection before the bytes are read. The file has no `objects`
  // table, so it can pass the check only through the other accepted table, `nodes`.
  const auto older = outside() / "ancien.db";
  {
    auto conn = ombrel::testing::database_at(older, 1);
    EXPECT_EQ(count_in(conn, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'objects'"), 0);
  }
  const auto entry = entry_of(import(staged(bytes_of(older))));
  auto conn = open_workspace_db(entry.db_path);
  ASSERT_TRUE(conn);
  EXPECT_EQ(count_in(*conn, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'objects'"),
            1);
  // Versions run from 1 without a gap, so the version of a fully migrated copy equals the number
  // of scripts.
  EXPECT_EQ(ombrel::testing::version_of(*conn),
            static_cast<std::int64_t>(migrations::workspace_scripts().size()));
}

TEST_F(WorkspaceImport, OnlyTheChosenOrAStagedFileIsAccepted) {
  const auto valid = shared_workspace("valide.db");
  // Nothing has been picked yet and the parent folder is not `imports`, so both ways of being
  // accepted fail even though the file is a valid workspace.
  EXPECT_EQ(import(valid.string()).body, quoted_json(std::string(kNotChosenForImport)));
  // Neither is a file of the same name in another folder, nor a missing one.
  fixture_.dialogs.open_answer = valid;
  ASSERT_EQ(call("pick_workspace_file").status, 200);
  std::filesystem::create_directories(outside() / "autre");
  std::filesystem::copy_file(valid, outside() / "autre" / "valide.db");
  // Same name and same content, but another canonical path: the comparison is on the resolved
  // location alone.
  EXPECT_EQ(import((outside() / "autre" / "valide.db").string()).body,
            quoted_json(std::string(kNotChosenForImport)));
  // Existence is tested before the choice, so a missing file gets its own message rather than the
  // one about the dialog.
  EXPECT_EQ(import((outside() / "absent.db").string()).body, quoted_json("Fichier introuvable."));
  // Another written form of the chosen path is the same file.
  const auto relative_form = (outside() / "autre" / ".." / "valide.db").string();
  EXPECT_EQ(import(relative_form).status, 200);
  // One row after three imports: the two refusals left nothing in the list.
  EXPECT_EQ(rows().size(), 1u);
}

TEST_F(WorkspaceImport, ACancelledDialogKeepsTheEarlierChoice) {
  const auto chosen = shared_workspace("choisi.db");
  fixture_.dialogs.open_answer = chosen;
  auto picked = call("pick_workspace_file");
  EXPECT_EQ(picked.body, R"({"path":)" + quoted_json(chosen.string()) + R"(,"file_name":"choisi.db"})");
  ASSERT_EQ(fixture_.dialogs.asked_open.size(), 1u);
  EXPECT_EQ(fixture_.dialogs.asked_open[0].filter_name, "Workspace Ombrel");
  EXPECT_EQ(fixture_.dialogs.asked_open[0].filter_patterns, std::vector<std::string>{"*.db"});

  // An empty answer stands for a cancelled dialog. `pick_workspace_file` then returns before it
  // takes the lock, so the stored path is not cleared.
  fixture_.dialogs.open_answer.reset();
  EXPECT_EQ(call("pick_workspace_file").body, "null");
  // Imported twice on purpose: an import reads the stored choice without using it up, so a second
  // one needs no new dialog.
  EXPECT_EQ(import(chosen.string()).status, 200);
  EXPECT_EQ(import(chosen.string()).status, 200);
}

// A chosen file still open elsewhere in write-ahead-log mode: what its -wal
// file holds comes along, and the copy does not keep the mark of being open.
TEST_F(WorkspaceImport, TheCopyKeepsWhatTheSourcesLogStillHolds) {
  const auto source = shared_workspace("ouvert.db");
  // Must stay open until the import is done. Closing the last connection would fold the log into
  // the main file, and the test would no longer show anything about the log.
  auto writer = open_workspace_db(source);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(db::mark_open(*writer));
  // With automatic checkpoints off, the new row stays in the -wal file alone, so a plain copy of
  // the main file would lack it.
  ASSERT_TRUE(
      writer->execute_batch("PRAGMA wal_autocheckpoint = 0;"
                            "INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES "
                            "('récent', 'page', 'R', 1, 1);"));
  // Checks the premise: with an empty log, the count further down would pass for the wrong reason.
  ASSERT_GT(std::filesystem::file_size(source.string() + "-wal"), 0u);
  // Chosen in the dialog and not staged, because the import must open the source at its own place
  // to find the log beside it.
  fixture_.dialogs.open_answer = source;
  ASSERT_EQ(call("pick_workspace_file").status, 200);
  const auto entry = entry_of(import(source.string()));
  auto conn = open_workspace_db(entry.db_path);
  ASSERT_TRUE(conn);
  // The copy is made by reading the source as a database, which includes what is committed in its
  // log.
  EXPECT_EQ(count_in(*conn, "SELECT COUNT(*) FROM objects WHERE id = 'récent'"), 1);
  EXPECT_EQ(db::marked_open(*conn), false);
}

// A workspace file copied from a program that still runs (or ended in a
// crash) lacks what its log holds, and its bytes look like a closed one's:
// staging refuses it in words and imports nothing. Copied again after that
// program's orderly end, or once it left the workspace for another with
// nothing else holding the file, it imports whole, and the copy is not taken
// as open. While another connection still holds the file (as the embedded
// server does), leaving it keeps the mark until the orderly end.
TEST_F(WorkspaceImport, AFileCopiedFromARunningProgramIsRefusedThenImportedWholeAfterItsEnd) {
  enum class Leave { OrderlyEnd, ForAnother, ForAnotherWhileHeld };
  for (Leave how : {Leave::OrderlyEnd, Leave::ForAnother, Leave::ForAnotherWhileHeld}) {
    SCOPED_TRACE(how == Leave::OrderlyEnd ? "orderly end" : how == Leave::ForAnother ? "another opened" : "held");
    // Two apps with separate data folders stand for two computers. In a single app,
    // `stage_import_file` would recognise the bytes as those of its own workspace file and answer
    // that path before looking at the mark.
    AppFixture here;
    ASSERT_TRUE(setup_app(here.app, SetupPlatform{}));
    AppFixture other;
    ASSERT_TRUE(setup_app(other.app, SetupPlatform{}));
    const auto id = entry_of(other.call("create_local_workspace", R"({"name":"Carnet"})")).id;
    // Made beforehand so that the two "another" cases have a workspace to switch to.
    const auto second = entry_of(other.call("create_local_workspace", R"({"name":"Autre"})")).id;
    ASSERT_EQ(other.call("open_workspace", R"({"workspaceId":")" + id + R"(","name":"Carnet"})").status, 200);
    ASSERT_EQ(other.call("create_object", R"({"object":{"object_type_id":"page","name":"Page du carnet"}})").status,
              200);
    ASSERT_EQ(other.call("pm_create_task", R"({"new":{"title":"Relire","author":"p"}})").status, 200);
    const auto file = other.data_dir() / "workspaces" / (id + ".db");
    const auto stage_here = [&](const std::string& bytes) {
      return here.call("stage_import_file", bytes, "application/octet-stream");
    };

    const auto refused = stage_here(bytes_of(file));
    EXPECT_EQ(refused.body, quoted_json(std::string(kWorkspaceFileStillOpen)));
    // The refusal comes before the folder is emptied or written, so nothing is left for an import
    // to find.
    EXPECT_TRUE(files_in(here.data_dir() / "imports").empty());

    // An optional, so that the connection can be closed halfway through the loop body with
    // `reset`.
    std::optional<db::Connection> held;
    if (how == Leave::ForAnotherWhileHeld) {
      auto opened = open_workspace_db(file);
      ASSERT_TRUE(opened);
      held = std::move(*opened);
      // SQLite puts off reading the file until a first statement; this query makes sure the
      // connection really is using the database.
      ASSERT_TRUE(db::read_one_row(*held, "SELECT COUNT(*) FROM objects", {}, db::column_integer));
    }
    // Folding the logs plays the orderly end of the program; in the other cases it stays running
    // and merely opens its second workspace.
    if (how == Leave::OrderlyEnd)
      fold_write_ahead_logs(other.data_dir());
    else
      ASSERT_EQ(other.call("open_workspace", R"({"workspaceId":")" + second + R"(","name":"Autre"})").status, 200);
    // While `held` is open, switching workspace leaves the mark, so the bytes are refused again.
    // The order then matters: the connection closes first, and only after that can the fold clear
    // the mark.
    if (how == Leave::ForAnotherWhileHeld) {
      EXPECT_EQ(stage_here(bytes_of(file)).body, quoted_json(std::string(kWorkspaceFileStillOpen)));
      held.reset();
      fold_write_ahead_logs(other.data_dir());
    }
    const auto staged_path = stage_here(bytes_of(file));
    ASSERT_EQ(staged_path.status, 200) << staged_path.body;
    // The staging reply is already a quoted JSON string, so it goes into the request as it stands;
    // quoting it again would change the path.
    const auto entry = entry_of(here.call("import_workspace_db", R"({"name":"Importé","srcPath":)" +
                                                                     staged_path.body + "}"));
    auto conn = open_workspace_db(entry.db_path);
    ASSERT_TRUE(conn);
    // The task is found among the objects too: one page and one task give 2, so both writes made
    // before the first refusal came along.
    EXPECT_EQ(count_in(*conn, "SELECT COUNT(*) FROM objects WHERE name IN ('Page du carnet', 'Relire')"), 2);
    EXPECT_EQ(db::marked_open(*conn), false);
  }
}

TEST_F(WorkspaceImport, TwoStagingsLeaveOnlyTheSecond) {
  const auto bytes = bytes_of(shared_workspace("s.db"));
  // The same bytes twice still give two names, because each file name is a new UUID.
  const auto first = staged(bytes);
  const auto second = staged(bytes);
  EXPECT_NE(first, second);
  EXPECT_EQ(files_in(fixture_.data_dir() / "imports"),
            std::vector<std::string>{std::filesystem::path(second).filename().string()});
  // The first path is dead because the second staging emptied the folder. The import stops at the
  // existence test, before it asks whether the file was chosen.
  EXPECT_EQ(import(first).body, quoted_json("Fichier introuvable."));
  EXPECT_EQ(import(second).status, 200);
}

TEST_F(WorkspaceImport, FilesThatAreNoWorkspaceAreRefusedAndLeaveNoCopy) {
  const auto other = outside() / "autre.db";
  {
    auto conn = db::Connection::open(other);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->execute_batch("CREATE TABLE notes (id TEXT); PRAGMA wal_checkpoint(TRUNCATE);"));
  }
  // Another program's files that happen to hold a table named as ours, with
  // or without a migration journal of their own.
  const auto with_objects = outside() / "objets.db";
  // The two files fail the first query of `validate_workspace_file` for different reasons. The
  // first has no `schema_migrations` at all, so its column list is empty. The second has the
  // table, but its `version` column is TEXT where INTEGER is required.
  const auto with_journal = outside() / "journal.db";
  for (auto [path, sql] :
       {std::pair{with_objects, "CREATE TABLE objects (id INTEGER PRIMARY KEY, label TEXT);"},
        std::pair{with_journal, "CREATE TABLE objects (id TEXT); CREATE TABLE schema_migrations (version TEXT); "
                                "INSERT INTO schema_migrations VALUES ('20240101120000');"}}) {
    auto conn = db::Connection::open(path);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->execute_batch(std::string(sql) + "PRAGMA wal_checkpoint(TRUNCATE);"));
  }
  struct Case {
    std::string bytes;
    std::string answer;
  };
  const Case cases[] = {
      {bytes_of(other), quoted_json(std::string(kNotAWorkspaceFile))},
      {bytes_of(with_objects), quoted_json(std::string(kNotAWorkspaceFile))},
      {bytes_of(with_journal), quoted_json(std::string(kNotAWorkspaceFile))},
      {"ceci n'est pas une base de données, mais du texte assez long pour un en-tête",
       quoted_json("Fichier illisible : ce n'est pas une base de données")},
  };
  // Staging takes all four, since it does not check what the bytes are. The import refuses them
  // before it copies anything, hence no file under `workspaces` and no row.
  for (const auto& c : cases) {
    EXPECT_EQ(import(staged(c.bytes)).body, c.answer);
    EXPECT_TRUE(files_in(workspaces()).empty());
    EXPECT_TRUE(rows().empty());
  }
  // Sent as JSON, the request carries no raw body, even though its text looks like a list of
  // bytes.
  EXPECT_EQ(fixture_.call("stage_import_file", R"({"bytes":[1,2]})").body,
            quoted_json("Contenu du fichier manquant."));
}

// A file whose own trigger calls a function that is not innocuous: the
// migration's writes cannot run it, and the copy is deleted.
TEST_F(WorkspaceImport, TheFilesOwnTriggersCannotCallFunctions) {
  // The trigger hangs on the very DELETE that strips invitations from an imported copy. The file
  // passes the check, which looks at its tables and migration journal only, so the failure comes
  // once the copy exists and must be cleaned up.
  const auto hostile = outside() / "piège.db";
  {
    auto conn = open_workspace_db(hostile);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(migrate_workspace_db(*conn));
    ASSERT_TRUE(conn->execute_batch(
        "CREATE TRIGGER trap AFTER DELETE ON invitations BEGIN SELECT load_extension('/nonexistent'); END;"
        "INSERT INTO invitations (id, secret_hash, label, role, created_by, created_at) VALUES "
        "('i', 'h', 'l', 'editor', 'p', 0);"
        "PRAGMA wal_checkpoint(TRUNCATE);"));
  }
  const auto answer = import(staged(bytes_of(hostile)));
  EXPECT_NE(answer.status, 200);
  // SQLite's own words reach the page here: `sqlite_text` replaces only the messages for a file
  // that is no database or is corrupt.
  EXPECT_NE(answer.body.find("unsafe use of load_extension"), std::string::npos) << answer.body;
  // The connection is closed before the copy is removed, and the folder must end up with no log or
  // shared-memory file either.
  EXPECT_TRUE(files_in(workspaces()).empty());
  EXPECT_TRUE(rows().empty());
}

class ForgetWorkspace : public WorkspaceImport {
 protected:
  // With a server the entry is a remote copy that may be forgotten; without one it is local. A
  // failed ASSERT ends this helper only, not the test that called it.
  void add(const std::string& id, std::optional<std::string> server) {
    std::string body = R"({"id":)" + quoted_json(id) + R"(,"name":"W")";
    if (server) body += R"(,"serverUrl":)" + quoted_json(*server) + R"(,"authToken":"t")";
    ASSERT_EQ(call("app_add_workspace", body + "}").status, 200);
  }
  // One byte is enough, as forgetting goes by file names and does not read the content. The folder
  // must exist already: a stream does not create it, and the failure would pass unnoticed.
  void touch(const std::string& name) { std::ofstream(workspaces() / name) << "x"; }
};

TEST_F(ForgetWorkspace, ADamagedWorkspaceFileIsNamedWithWhyAndLeftAsItWas) {
  add("abime", std::nullopt);
  std::filesystem::create_directories(workspaces());
  // Written over whatever the file held, and compared in full at the end, so an attempt to open it
  // that repaired or reset the file would show.
  const std::string garbage(4096, 'x');
  std::ofstream(workspaces() / "abime.db", std::ios::binary) << garbage;
  const auto answer = call("open_workspace", R"({"workspaceId":"abime","name":"W"})");
  EXPECT_NE(answer.status, 200);
  EXPECT_NE(answer.body.find("Le fichier "), std::string::npos) << answer.body;
  EXPECT_NE(answer.body.find("abime.db n'a pas pu être ouvert : il est endommagé"), std::string::npos) << answer.body;
  std::ifstream in(workspaces() / "abime.db", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), garbage);
}

// Without the rights that let a superuser write any file (a no-op for
// anyone else), so that read-only modes hold for root too.
bool drop_override_rights() {
  // A pid of 0 means the calling thread.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // This version of the interface carries 64 capability bits in two 32-bit halves, so the kernel
  // fills two elements and one would be overrun.
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  // All three numbers are below 32, so their bits are in the first half. CAP_DAC_OVERRIDE is 1,
  // for example, and its mask is 1 << 1 = 2. Clearing the permitted set as well as the effective
  // one keeps the right from being raised again.
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    data[0].effective &= ~(1u << cap);
    data[0].permitted &= ~(1u << cap);
  }
  return ::syscall(SYS_capset, &header, data) == 0;
}

// A workspace file in a read-only folder: the answer names the file and says
// it is read-only, and the file keeps every byte. Run in a child process,
// whose rights can be lowered without touching the other tests.
TEST(ReadOnlyWorkspaceFolder, TheFileIsNamedWithWhyAndLeftAsItWas) {
  // Test failures recorded in the child would be lost with it, so it sends what it saw as text
  // through a pipe and the parent does the checking.
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must leave through `_exit`: returning from here would have it run the remaining
  // tests and the parent's exit handlers a second time.
  if (child == 0) {
    ::close(out[0]);
    std::string said;
    if (!drop_override_rights()) {
      // This text, like the one for a failed start, lacks the expected message, so the parent's
      // checks fail and print the reason.
      said = "droits non abaissés";
    } else {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
      AppFixture fixture;
      if (!setup_app(fixture.app, SetupPlatform{})) {
        said = "démarrage impossible";
      } else {
        const auto folder = fixture.data_dir() / "workspaces";
        const auto file = folder / "seul.db";
        std::filesystem::create_directories(folder);
        {
          // The block closes the connection before the reference bytes are read and the modes are
          // lowered, so the file is complete and at rest.
          auto conn = open_workspace_db(file);
          if (conn && migrate_workspace_db(*conn)) (void)conn->execute_batch("PRAGMA wal_checkpoint(TRUNCATE);");
        }
        std::ifstream in(file, std::ios::binary);
        const std::string before(std::istreambuf_iterator<char>(in), {});
        (void)fixture.call("app_add_workspace", R"({"id":"seul","name":"W"})");
        ::chmod(file.c_str(), 0444);
        ::chmod(folder.c_str(), 0555);
        // The file is at 0444 and its folder at 0555 by now, so SQLite can neither write the
        // database nor create a log beside it.
        const auto answer = fixture.call("open_workspace", R"({"workspaceId":"seul","name":"W"})");
        std::ifstream again(file, std::ios::binary);
        const std::string after(std::istreambuf_iterator<char>(again), {});
        // Three parts for the parent: the status up to the first line break, the reply, and the
        // verdict on the bytes at the very end. The folder is then made writable again, without
        // which the files in it could not be removed.
        said = std::to_string(answer.status) + "\n" + answer.body + "\n" + (after == before ? "intact" : "modifié");
        ::chmod(folder.c_str(), 0755);
      }
    }
    (void)!::write(out[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string said;
  char buffer[4096];
  // The end of the data is seen only once no writing end is open, which is why the parent closes
  // its own first. Reading before waiting also keeps a child from blocking on a full pipe.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal is reported as such, with whatever it had sent.
  ASSERT_TRUE(WIFEXITED(status)) << said;
  EXPECT_NE(said.substr(0, said.find('\n')), "200") << said;
  EXPECT_NE(said.find("Le fichier "), std::string::npos) << said;
  EXPECT_NE(said.find("seul.db n'a pas pu être ouvert : il n'est pas accessible en écriture"), std::string::npos)
      << said;
  EXPECT_TRUE(said.ends_with("\nintact")) << said;
}

TEST_F(ForgetWorkspace, ALocalWorkspaceIsRefusedAndKept) {
  add("loc", std::nullopt);
  EXPECT_EQ(call("forget_workspace", R"({"id":"loc"})").body,
            quoted_json(std::string(kLocalWorkspaceNotForgotten)));
  // The refusal comes while the list is being read, before the row, the session or a file is
  // touched.
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_EQ(files_in(workspaces()), std::vector<std::string>{"loc.db"});
}

TEST_F(ForgetWorkspace, ARemoteOneGoesWithItsFilesItsSessionAndItsLevelNotItsNeighbours) {
  // One id begins with the other, which tests the dot in the prefix: "ab.db" starts with "a" but
  // not with "a.".
  add("a", "http://serveur:3001");
  add("ab", "http://serveur:3001");
  ASSERT_EQ(call("open_workspace", R"({"workspaceId":"a","name":"W"})").body, "null");
  touch("a.db.bak-1");
  touch("a.db-wal");
  touch("ab.db-wal");
  // The bare id without a dot does not match the prefix either, so this file must survive.
  touch("a");
  set_server_protocol_level("a", 12);
  set_server_protocol_level("ab", 12);
  // Uploads in flight for both workspaces, begun before the forgetting, show whose work is
  // cancelled.
  auto running_upload = remote::begin_asset_upload("a");
  ASSERT_TRUE(running_upload);
  auto neighbours_upload = remote::begin_asset_upload("ab");
  ASSERT_TRUE(neighbours_upload);

  EXPECT_EQ(call("forget_workspace", R"({"id":"a"})").body, "null");
  // The running upload is outdated and the entry free for the workspace
  // joined again; the neighbour's upload goes on.
  EXPECT_FALSE(running_upload->current_check()());
  EXPECT_TRUE(remote::begin_asset_upload("a"));
  EXPECT_TRUE(neighbours_upload->current_check()());
  auto listed = rows();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, "ab");
  // "a.db", "a.db.bak-1" and "a.db-wal" all begin with "a." and are gone; the three names left do
  // not.
  EXPECT_EQ(files_in(workspaces()), (std::vector<std::string>{"a", "ab.db", "ab.db-wal"}));
  auto session = fixture_.app.states.find<WorkspaceSession>();
  // The session is reset because its workspace was the one forgotten; otherwise it would keep a
  // connection to a deleted file.
  EXPECT_FALSE(session->open);
  EXPECT_FALSE(server_protocol_level("a"));
  EXPECT_EQ(server_protocol_level("ab"), 12u);
}

// Off the list, nothing tells a file is a server's copy: a local workspace
// that `app_remove_workspace` took off the list keeps its only copy.
TEST_F(ForgetWorkspace, AnIdWithoutARowKeepsItsFiles) {
  struct Case {
    std::string name;
    std::vector<std::string> files;
    std::string answer;
  };
  // With no row, any file beginning with "gone." causes a refusal, even a safety copy without its
  // database. When there is none, nothing can be lost and the command succeeds.
  const std::vector<Case> cases{
      {"database", {"gone.db", "other.db"}, quoted_json(std::string(kLocalWorkspaceNotForgotten))},
      {"safety copy alone", {"gone.db.bak-1", "other.db"}, quoted_json(std::string(kLocalWorkspaceNotForgotten))},
      {"no file", {"other.db"}, "null"},
  };
  for (const auto& c : cases) {
    // Starts each case from an empty folder, so that the exact list below holds only that case's
    // files.
    std::filesystem::remove_all(workspaces());
    std::filesystem::create_directories(workspaces());
    for (const auto& file : c.files) touch(file);
    EXPECT_EQ(call("forget_workspace", R"({"id":"gone"})").body, c.answer) << c.name;
    EXPECT_EQ(files_in(workspaces()), c.files) << c.name;
  }
  // Here the row existed and was removed by the app itself, which leaves the file: the same
  // situation reached by the real route.
  add("removed", std::nullopt);
  touch("removed.db");
  ASSERT_EQ(call("app_remove_workspace", R"({"id":"removed"})").body, "null");
  EXPECT_EQ(call("forget_workspace", R"({"id":"removed"})").body,
            quoted_json(std::string(kLocalWorkspaceNotForgotten)));
  // "other.db" is left from the last case above, as the folder is not emptied after the loop.
  EXPECT_EQ(files_in(workspaces()), (std::vector<std::string>{"other.db", "removed.db"}));
  // An id that would lead out of the folder makes no path.
  EXPECT_EQ(call("forget_workspace", R"({"id":"../data"})").body,
            quoted_json("identifiant de workspace invalide : ../data"));
}

TEST(LocalIpAddress, AnswersNullOrAnAddressOffLoopback) {
  // No `setup_app` is needed: the command takes no argument and no state.
  AppFixture fixture;
  auto answer = fixture.call("local_ip_address", "{}");
  ASSERT_EQ(answer.status, 200);
  // A machine with no route out answers null, which is correct, so the test depends on no network.
  if (answer.body == "null") return;
  auto text = json::from_text<std::string>(answer.body);
  ASSERT_TRUE(text) << answer.body;
  in_addr address{};
  ASSERT_EQ(::inet_pton(AF_INET, text->c_str(), &address), 1) << *text;
  // The command drops the whole 127 block by its first byte as well as the unset address, neither
  // of which another machine could use to reach this one.
  EXPECT_FALSE(text->starts_with("127.")) << *text;
  EXPECT_NE(*text, "0.0.0.0");
}

}  // namespace
}  // namespace ombrel::app
