// Content and content-cache commands as the page calls them: the open
// workspace's content, the cache of a workspace held on a server (open or
// not), the content reply and the refusals.
#include "app/commands/content.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "app/commands/frame.hpp"
#include "app/shell/setup.hpp"
#include "app/testing/model_session.hpp"
#include "core/appdb/app_db.hpp"
#include "core/content/board_view.hpp"
#include "core/content/content_migration/walk.hpp"
#include "core/content/content_store.hpp"
#include "core/content/testdata/fixtures.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/workspace_db.hpp"

namespace ombrel::app {
namespace {

using testing::ModelSession;

// Copies the bytes one for one, zero bytes included, so the result can serve as a raw request body
// or be handed to text_of.
std::string as_text(const db::Bytes& bytes) { return {bytes.begin(), bytes.end()}; }
// Quotes and escapes a text as a JSON string. A refusal arrives in that form, so the tests compare
// whole bodies with json_text of the expected sentence.
std::string json_text(std::string_view text) { return json::to_text(std::string(text)); }

// Decodes a merged state as one update and keeps the text of what it holds. The caller must strip
// the tag byte of a content reply first. A state that does not decode records a test failure and
// gives "", so the test goes on and reports its other checks too.
std::string text_of(std::string_view state) {
  auto read = content_text_and_references(
      "t", ContentUpdate(reinterpret_cast<const std::uint8_t*>(state.data()), state.size()));
  EXPECT_TRUE(read) << read.error().display();
  return read ? read->text : "";
}

// A session (remote "w-1", or local) with app.db set up beside it, holding
// the rows "r-1" (on a server, not open) and "l-1" (local).
class CacheSession : public ::testing::Test {
 protected:
  // The flag makes the open workspace one held on a server (the default) or a local one.
  // LocalCacheSession passes false and inherits the rest of the fixture.
  explicit CacheSession(bool open_is_remote = true) : s_(open_is_remote) {}

  // The bus address is cleared before setup_app runs, so nothing started from there finds a
  // session bus in the environment. The two states are looked up after it, because the row inserts
  // below dereference both.
  void SetUp() override {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(setup_app(s_.fx.app, SetupPlatform{}));
    auto db = s_.fx.app.states.find<AppDb>();
    auto secrets = s_.fx.app.states.find<SecretStore>();
    // The stored path is wrong on purpose: the file follows from the id.
    ASSERT_TRUE(insert_workspace(
        db->conn, *secrets,
        WorkspaceEntry{"r-1", "Distant", "/nowhere/r.db", "https://s.example", "jeton", std::nullopt, 0}));
    // No server address and no token: that is what sets this row apart from the other two, and why
    // commands naming it are refused as local.
    ASSERT_TRUE(insert_workspace(
        db->conn, *secrets,
        WorkspaceEntry{"l-1", "Local", "/nowhere/l.db", std::nullopt, std::nullopt, std::nullopt, 1}));
    // Same id as the open workspace, so a command can name that one too. The row keeps its server
    // address even under LocalCacheSession, where read_cached_content on "w-1" is still refused as
    // local: the open session decides there, not this row.
    ASSERT_TRUE(insert_workspace(
        db->conn, *secrets,
        WorkspaceEntry{"w-1", "Ouvert", "/nowhere/w.db", "https://s.example", "jeton", std::nullopt, 2}));
  }

  // The path the commands derive from the id "r-1". Whether this file exists tells a test if a
  // command went as far as opening the database.
  std::filesystem::path remote_file() { return s_.fx.data_dir() / "workspaces" / "r-1.db"; }

  // Adds objects to the closed workspace's file (created by a first call).
  void seed_remote(std::initializer_list<const char*> ids) {
    // Opens a connection of its own and closes it on return, before the next command opens the
    // file. A failed ASSERT leaves this helper but not the calling test, which goes on.
    auto conn = open_workspace_db(remote_file());
    ASSERT_TRUE(conn);
    for (auto id : ids)
      ASSERT_TRUE(insert_object_row(*conn, id, NewObject{"page", id, std::nullopt, std::nullopt}));
  }
  // Reads one integer through a fresh connection, so it sees what the commands have committed and
  // not some state they keep in memory. It also serves to read single time stamps. A failed query
  // gives -1, which no expected count equals.
  std::int64_t count_remote(std::string_view sql) {
    auto conn = open_workspace_db(remote_file());
    EXPECT_TRUE(conn);
    auto n = db::read_one_row(*conn, sql, {}, db::column_integer);
    EXPECT_TRUE(n);
    return n ? *n : -1;
  }

  testing::Answer call(std::string command, std::string body) {
    return s_.call(std::move(command), std::move(body));
  }
  // The body is the bare update, so the workspace, the target and the local flag travel in
  // headers. The flag is a string to let tests send odd forms: "1", with or without spaces around
  // it, marks a local edit, while "0" and "true" do not.
  testing::Answer cache(std::string_view workspace, std::string_view target, const db::Bytes& update,
                        std::string unsynced = "1") {
    return s_.fx.call("cache_content_update", as_text(update), "application/octet-stream",
                      {{"x-workspace-id", std::string(workspace)},
                       {"x-target-id", std::string(target)},
                       {"x-local-unsynced", std::move(unsynced)}});
  }
  // Returns the whole reply, tag byte first: callers look at [0] and pass substr(1) to text_of.
  // The status check keeps a JSON refusal from being taken for content.
  std::string read(std::string_view workspace, std::string_view target) {
    auto answer = call("read_cached_content", R"({"workspaceId":)" + json_text(workspace) +
                                                  R"(,"targetId":)" + json_text(target) + "}");
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.body;
  }

  ModelSession s_;
};

// One long story whose steps build on each other: "t" goes from unknown to known empty to dirty
// content, "u" gets clean content, then the purges remove them by scope. Moving a step changes the
// counts expected after it.
TEST_F(CacheSession, SevenBodiesOnAClosedRemoteWorkspace) {
  ASSERT_FALSE(std::filesystem::exists(remote_file()));
  // A missing file is created and migrated by the first body that needs it.
  EXPECT_EQ(s_.ok("count_unsent_changes", R"({"workspaceId":"r-1"})"), "0");
  ASSERT_TRUE(std::filesystem::exists(remote_file()));
  EXPECT_EQ(s_.ok("reindex_cached_objects", R"({"workspaceId":"r-1","targetIds":[]})"), "null");
  seed_remote({"t", "u"});

  // On a workspace held on a server, an object that exists but was not yet synced answers 0, since
  // its content may still be on the server. Marking it synced turns the same lack of updates into
  // 1, known to be empty. An id with no object stays at 0.
  EXPECT_EQ(read("r-1", "t"), std::string(1, '\0'));
  EXPECT_EQ(s_.ok("mark_content_synced", R"({"workspaceId":"r-1","targetId":"t"})"), "null");
  EXPECT_EQ(read("r-1", "t"), std::string(1, '\1'));
  EXPECT_EQ(read("r-1", "absent"), std::string(1, '\0'));

  const auto paragraphs = ombrel::testing::fixture_state("paragraphs");
  // The spaces around the 1 are trimmed before the comparison, so this counts as a local edit and
  // makes "t" dirty just like the next call.
  EXPECT_EQ(cache("r-1", "t", paragraphs, " 1 ").body, "true");
  EXPECT_EQ(cache("r-1", "t", paragraphs, "1").body, "true");
  EXPECT_EQ(cache("r-1", "u", paragraphs, "true").body, "true");  // not "1": stays clean
  // An unknown target is an answer, not an error: false comes back, and the count below shows that
  // no row was left behind for it.
  EXPECT_EQ(cache("r-1", "absent", paragraphs).body, "false");
  EXPECT_EQ(count_remote("SELECT COUNT(*) FROM object_content_updates WHERE object_id = 'absent'"), 0);
  // One dirty target however many updates it received.
  EXPECT_EQ(s_.ok("count_unsent_changes", R"({"workspaceId":"r-1"})"), "1");

  auto reply = read("r-1", "t");
  ASSERT_GT(reply.size(), 1u);
  EXPECT_EQ(reply[0], '\2');
  EXPECT_EQ(text_of(std::string_view(reply).substr(1)), "Première ligne\nDeuxième 😀 ligne\n");

  // The time stamps change from run to run, so they are read back from the tables and spliced into
  // the expected text. "t" has a cache row, from being marked synced and then edited; "u" was
  // stored clean without one, hence its nulls and dirty false.
  EXPECT_EQ(s_.ok("list_content_targets", R"({"workspaceId":"r-1"})"),
            R"([{"id":"t","kind":"object","updated_at":)" +
                std::to_string(count_remote("SELECT updated_at FROM objects WHERE id = 't'")) +
                R"(,"synced_at":)" +
                std::to_string(count_remote("SELECT synced_at FROM content_cache WHERE target_id = 't'")) +
                R"(,"remote_stamp":)" +
                std::to_string(count_remote("SELECT remote_stamp FROM content_cache WHERE target_id = 't'")) +
                R"(,"dirty":true},{"id":"u","kind":"object","updated_at":)" +
                std::to_string(count_remote("SELECT updated_at FROM objects WHERE id = 'u'")) +
                R"(,"synced_at":null,"remote_stamp":null,"dirty":false}])");

  EXPECT_EQ(s_.ok("reindex_cached_objects", R"({"workspaceId":"r-1","targetIds":["t","u"]})"), "null");
  EXPECT_EQ(count_remote("SELECT COUNT(*) FROM search_index WHERE object_id IN ('t', 'u')"), 2);

  // The dirty scope takes "t" alone, and a second run finds nothing. The clean scope that follows
  // counts 1, for "u": the first purge therefore took the cache row of "t" along with its updates,
  // or "t" would now count as a clean target.
  EXPECT_EQ(s_.ok("purge_content_cache", R"({"workspaceId":"r-1","scope":"dirty"})"), "1");
  EXPECT_EQ(s_.ok("purge_content_cache", R"({"workspaceId":"r-1","scope":"dirty"})"), "0");
  // "u" has content and no cache row: clean.
  EXPECT_EQ(s_.ok("purge_content_cache", R"({"workspaceId":"r-1","scope":"clean"})"), "1");
  EXPECT_EQ(count_remote("SELECT COUNT(*) FROM object_content_updates"), 0);
  EXPECT_EQ(count_remote("SELECT COUNT(*) FROM objects"), 2) << "objects stay";
  // Sets up the two halves of a target separately: "u" has stored updates and no cache row, "t" a
  // cache row and no updates. The scope "all" must find both, which makes 2.
  cache("r-1", "u", paragraphs, "0");
  s_.ok("mark_content_synced", R"({"workspaceId":"r-1","targetId":"t"})");
  EXPECT_EQ(s_.ok("purge_content_cache", R"({"workspaceId":"r-1","scope":"all"})"), "2");
  EXPECT_EQ(s_.ok("count_unsent_changes", R"({"workspaceId":"r-1"})"), "0");
  // Nothing of it went to the open workspace.
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM content_cache"), 0);
}

// For the open workspace the commands must work on the session's connection. The write is
// therefore checked through s_.count, and the unsent total is 2: one queued operation plus one
// dirty target. Taking the path of a closed workspace would have created workspaces/w-1.db.
TEST_F(CacheSession, TheOpenRemoteWorkspaceUsesItsOwnConnection) {
  EXPECT_EQ(read("w-1", "o-a"), std::string(1, '\0'));
  EXPECT_EQ(cache("w-1", "o-a", ombrel::testing::fixture_state("search-a")).body, "true");
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM content_cache WHERE target_id = 'o-a' AND dirty = 1"), 1);
  s_.ok("create_tag", R"({"name":"Vert"})");  // one queued operation
  ASSERT_EQ(s_.queued().size(), 1u);
  EXPECT_EQ(s_.ok("count_unsent_changes", R"({"workspaceId":"w-1"})"), "2");
  EXPECT_EQ(read("w-1", "o-a")[0], '\2');
  EXPECT_FALSE(std::filesystem::exists(s_.fx.data_dir() / "workspaces" / "w-1.db")) << "no second file";
}

// A reader's own edit would wait as unsent, be dropped by the server and
// purged with the role: it is refused in the role's sentence, open or not,
// while what comes from the server is still kept.
TEST_F(CacheSession, AReadersCopyRefusesItsOwnEditButKeepsTheServers) {
  s_.ok("count_unsent_changes", R"({"workspaceId":"r-1"})");
  seed_remote({"t"});
  {
    // The block closes this connection before the commands open the same file. The role is stored
    // inside the database, so the closed copy and the open one are set separately.
    auto closed = open_workspace_db(remote_file());
    ASSERT_TRUE(closed);
    ASSERT_TRUE(write_copy_role(*closed, std::string("viewer")));
  }
  ASSERT_TRUE(write_copy_role(s_.conn(), std::string("viewer")));
  const auto paragraphs = ombrel::testing::fixture_state("paragraphs");
  // Both workspaces go through the same steps. The local edit is refused and the content stays
  // unknown, then the same bytes sent as the server's are kept. The unsent count remains 0,
  // because a server update does not make its target dirty.
  for (const auto& [workspace, target] : {std::pair{"r-1", "t"}, std::pair{"w-1", "o-a"}}) {
    EXPECT_EQ(cache(workspace, target, paragraphs, "1").body, json_text(kReadOnlyCopy)) << workspace;
    EXPECT_EQ(read(workspace, target), std::string(1, '\0')) << workspace << ": nothing taken";
    EXPECT_EQ(cache(workspace, target, paragraphs, "0").body, "true") << workspace;
    EXPECT_EQ(read(workspace, target)[0], '\2') << workspace;
    EXPECT_EQ(s_.ok("count_unsent_changes", R"({"workspaceId":")" + std::string(workspace) + "\"}"), "0");
  }
}

// Pins the compaction threshold from both sides: log[0] to log[63] leave 64 rows, and adding
// log[64] leaves 1. The updates are sent as the server's, so a clean target is compacted as well.
TEST_F(CacheSession, SixtyFifthUpdateCompactsToTheSameDocument) {
  s_.ok("count_unsent_changes", R"({"workspaceId":"r-1"})");
  seed_remote({"t"});
  const auto log = ombrel::testing::fixture_log("typing-65.log");
  ASSERT_EQ(log.size(), 65u);
  for (std::size_t i = 0; i < 64; ++i) ASSERT_EQ(cache("r-1", "t", log[i], "0").body, "true");
  EXPECT_EQ(count_remote("SELECT COUNT(*) FROM object_content_updates WHERE object_id = 't'"), 64);
  ASSERT_EQ(cache("r-1", "t", log[64], "0").body, "true");
  EXPECT_EQ(count_remote("SELECT COUNT(*) FROM object_content_updates WHERE object_id = 't'"), 1);
  auto reply = read("r-1", "t");
  ASSERT_EQ(reply[0], '\2');
  const auto merged = ombrel::testing::read_fixture_bytes("typing-65.merged");  // yjs's merge of the 65
  // Compares the text of the two documents, not their bytes. Two empty texts would also be equal,
  // so the next check makes sure that there was something to compare.
  EXPECT_EQ(text_of(std::string_view(reply).substr(1)), text_of(as_text(merged)));
  EXPECT_FALSE(text_of(as_text(merged)).empty());
}

// A local workspace and an id with no row get the same sentence from all seven cache commands, and
// no file is created for the local one.
TEST_F(CacheSession, LocalAndUnknownWorkspacesAreRefused) {
  for (auto id : {"l-1", "inconnu"}) {
    for (const auto& [command, body] :
         std::vector<std::pair<std::string, std::string>>{{"count_unsent_changes", "{}"},
                                                          {"reindex_cached_objects", R"("targetIds":[])"},
                                                          {"purge_content_cache", R"("scope":"all")"},
                                                          {"list_content_targets", "{}"},
                                                          {"read_cached_content", R"("targetId":"o-a")"},
                                                          {"mark_content_synced", R"("targetId":"o-a")"}}) {
      // The table holds fragments, not full bodies: "{}" stands for no further argument, anything
      // else is appended after a comma. For "l-1" and "purge_content_cache" this gives
      // {"workspaceId":"l-1","scope":"all"}.
      std::string args =
          R"({"workspaceId":")" + std::string(id) + "\"" + (body == "{}" ? "" : "," + body) + "}";
      auto answer = call(command, args);
      EXPECT_EQ(answer.body, json_text(kLocalWorkspaceContent)) << command << " " << args;
    }
    EXPECT_EQ(cache(id, "o-a", ombrel::testing::fixture_state("search-a")).body,
              json_text(kLocalWorkspaceContent));
  }
  EXPECT_FALSE(std::filesystem::exists(s_.fx.data_dir() / "workspaces" / "l-1.db"));
}

class LocalCacheSession : public CacheSession {
 protected:
  LocalCacheSession() : CacheSession(false) {}
};

// Under local rules nothing is waiting on a server, so an object without updates previews as 1
// where a remote one gives 0; an id with no object still gives 0. The insert goes to "o-x", which
// must exist in the session, since an unknown object is refused.
TEST_F(LocalCacheSession, TheOpenLocalWorkspaceIsRefusedButPreviewed) {
  EXPECT_EQ(call("read_cached_content", R"({"workspaceId":"w-1","targetId":"o-a"})").body,
            json_text(kLocalWorkspaceContent));
  // Local rules: an existing object without content is empty.
  EXPECT_EQ(s_.ok("read_preview_state", R"({"targetId":"o-a"})"), std::string(1, '\1'));
  EXPECT_EQ(s_.ok("read_preview_state", R"({"targetId":"absent"})"), std::string(1, '\0'));
  EXPECT_EQ(s_.ok("has_content", R"({"targetId":"o-a"})"), "false");
  std::string update_json = json::to_text(ombrel::testing::fixture_state("search-a"));
  EXPECT_EQ(s_.ok("insert_content_update", R"({"targetId":"o-x","updateBytes":)" + update_json + "}"),
            "null");
  EXPECT_EQ(s_.ok("has_content", R"({"targetId":"o-x"})"), "true");
  auto preview = s_.ok("read_preview_state", R"({"targetId":"o-x"})");
  ASSERT_EQ(preview[0], '\2');
  EXPECT_EQ(text_of(std::string_view(preview).substr(1)), "A\n");
  EXPECT_TRUE(s_.queued().empty()) << "content travels outside the metadata queue";
}

TEST_F(LocalCacheSession, AStoredBoardIsReadNearAnArea) {
  const std::string update_json = json::to_text(ombrel::testing::fixture_state("whiteboard-view"));
  EXPECT_EQ(s_.ok("insert_content_update", R"({"targetId":"o-a","updateBytes":)" + update_json + "}"), "null");
  // An argument fragment shared by the two calls below, far from the board's elements. The element
  // "blank" is still returned because its x is the text "ici", so it cannot be ruled out by
  // distance.
  const std::string far = R"("area":{"x":50000,"y":50000,"width":10,"height":10})";
  // Only the element that cannot be placed lies near an area away from everything.
  EXPECT_EQ(s_.ok("read_stored_board_elements", R"({"targetId":"o-a",)" + far + "}"),
            R"([{"id":"blank","fields":{"height":10,"type":"shape","width":10,"x":"ici","y":0},"text":null}])");
  // An unknown object gives an empty list, not an error. The last call lacks three fields of the
  // area, and the refusal names the first one missing, y, along with the argument it belongs to.
  EXPECT_EQ(s_.ok("read_stored_board_elements", R"({"targetId":"absent",)" + far + "}"), "[]");
  EXPECT_EQ(call("read_stored_board_elements", R"({"targetId":"o-a","area":{"x":0}})").body,
            json_text("invalid args `area` for command `read_stored_board_elements`: missing field `y`"));
}

// The preview and the first frame of a large board keep its merged document
// for the next reads: a change a peer made since (a row the server appended
// through its own connection) shows in the next first frame, and no read
// writes anything to the board's log.
TEST_F(LocalCacheSession, ABoardsFirstFrameShowsAPeersChangeMadeAfterItsLastRead) {
  const auto log = ombrel::testing::fixture_log("whiteboard-moved.log");
  EXPECT_EQ(s_.ok("insert_content_update", R"({"targetId":"o-a","updateBytes":)" + json::to_text(log[0]) + "}"),
            "null");
  // Gives the x and colour of element "n1" as JSON text, "absente" when the element is not among
  // those returned, or "" when the reply does not parse. The area is wide enough to hold the
  // element both before its move (x 10) and after it (x 600).
  auto note = [&]() -> std::string {
    auto elements = json::parse(
        s_.ok("read_stored_board_elements", R"({"targetId":"o-a","area":{"x":0,"y":0,"width":1000,"height":300}})"));
    EXPECT_TRUE(elements);
    if (!elements) return "";
    for (const auto& element : elements->as_array())
      if (element.find("id")->as_string() == "n1") {
        const auto& fields = *element.find("fields");
        return json::to_text(*fields.find("x")) + " " + json::to_text(*fields.find("color"));
      }
    return "absente";
  };
  // Sums up the board's log in one string: row count, highest id and total bytes. An append
  // changes the count, and a rewrite into fewer rows or other bytes shows as well, so an equal
  // string means that the reads left the log alone.
  auto log_rows = [&] {
    return *db::read_one_row(s_.conn(), "SELECT COUNT(*) || ' ' || MAX(id) || ' ' || SUM(LENGTH(update_bytes)) FROM "
                             "object_content_updates WHERE object_id = 'o-a'", {}, db::column_text);
  };
  // Taken before the preview, so the comparison below covers the preview and both first frames.
  // The second frame repeats the first to show that a document already kept gives the same answer.
  const std::string rows = log_rows();
  ASSERT_EQ(s_.ok("read_preview_state", R"({"targetId":"o-a"})")[0], '\2');
  EXPECT_EQ(note(), R"(10 "#fff3b0")");
  EXPECT_EQ(note(), R"(10 "#fff3b0")");
  EXPECT_EQ(log_rows(), rows);

  // A second connection to the file of the open workspace. The row it appends does not pass
  // through the app's own writes, so the kept document can learn of it only by looking at the log
  // again on the next read.
  auto peer = open_workspace_db(s_.fx.dir.path() / "w.db");
  ASSERT_TRUE(peer);
  ASSERT_TRUE(server_append_content_update(*peer, "o-a", log[1], std::string("pair")));
  EXPECT_EQ(note(), R"(600 "#b0e0ff")");
  // Every element in view, as a read that merges the whole log answers them.
  MergedDocuments fresh;
  auto whole = stored_board_elements_near(s_.conn(), fresh, "o-a", BoardArea{0, 0, 1000, 300});
  ASSERT_TRUE(whole);
  EXPECT_EQ(s_.ok("read_stored_board_elements", R"({"targetId":"o-a","area":{"x":0,"y":0,"width":1000,"height":300}})"),
            json::to_text(*whole));
  auto preview = s_.ok("read_preview_state", R"({"targetId":"o-a"})");
  // A byte comparison, unlike the text comparisons elsewhere. It is wrapped in EXPECT_TRUE so that
  // a failure does not print two binary documents.
  EXPECT_TRUE(preview.substr(1) == as_text(ombrel::testing::read_fixture_bytes("whiteboard-moved.merged")));
}

// Bytes from outside are decoded before they are stored: a row that does not
// decode would fail every later read of the object (its preview, reindex and
// move to the trash). An update for no object makes no untitled page.
TEST_F(CacheSession, UnreadableUpdatesAndUnknownTargetsAreRefused) {
  s_.ok("count_unsent_changes", R"({"workspaceId":"r-1"})");
  seed_remote({"t"});
  const db::Bytes garbage{1, 2, 3, 250, 7};
  const std::string garbage_json = json::to_text(garbage);
  const std::string good_json = json::to_text(ombrel::testing::fixture_state("search-a"));
  // The call is held as a function and not made while the table is built. It runs inside the loop,
  // where SCOPED_TRACE puts the case's name on any failure.
  struct Case {
    std::string name;
    std::function<testing::Answer()> call;
    std::string refusal;
  };
  // Covers both ways in, the session insert and the cache write, and for the cache both the open
  // and the closed workspace. An empty array is refused as unreadable too, and the unknown object
  // is tried with good bytes so that its id is the reason for the refusal.
  const std::vector<Case> cases = {
      {"insert, unreadable",
       [&] { return call("insert_content_update", R"({"targetId":"o-a","updateBytes":)" + garbage_json + "}"); },
       std::string(kUnreadableContentUpdate)},
      {"insert, empty",
       [&] { return call("insert_content_update", R"({"targetId":"o-a","updateBytes":[]})"); },
       std::string(kUnreadableContentUpdate)},
      {"insert, unknown object",
       [&] { return call("insert_content_update", R"({"targetId":"zz","updateBytes":)" + good_json + "}"); },
       "Objet inconnu : zz"},
      {"cache, open workspace", [&] { return cache("w-1", "o-a", garbage); }, std::string(kUnreadableContentUpdate)},
      {"cache, closed workspace", [&] { return cache("r-1", "t", garbage); }, std::string(kUnreadableContentUpdate)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = c.call();
    EXPECT_EQ(answer.status, 400) << answer.body;
    EXPECT_EQ(answer.body, json_text(c.refusal));
  }
  // Checked once, after all the cases have run: neither database holds an update, and the insert
  // for "zz" created no object.
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM object_content_updates"), 0);
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM objects WHERE id = 'zz'"), 0);
  EXPECT_EQ(count_remote("SELECT COUNT(*) FROM object_content_updates"), 0);
  // The object is still whole: it previews and goes to the trash.
  EXPECT_EQ(s_.ok("read_preview_state", R"({"targetId":"o-a"})"), std::string(1, '\0'));
  s_.ok("delete_object", R"({"id":"o-a","deletedBy":"p"})");
}

// read_preview_state must agree with read_cached_content on a remote workspace: 0 until the target
// is marked synced, then 1. Nothing is stored in between, so the mark alone makes the difference.
TEST_F(CacheSession, TheRemotePreviewFollowsTheCacheRules) {
  EXPECT_EQ(s_.ok("read_preview_state", R"({"targetId":"o-a"})"), std::string(1, '\0'));
  s_.ok("mark_content_synced", R"({"workspaceId":"w-1","targetId":"o-a"})");
  EXPECT_EQ(s_.ok("read_preview_state", R"({"targetId":"o-a"})"), std::string(1, '\1'));
}

TEST_F(CacheSession, RawRequestRefusals) {
  struct Case {
    std::string body;
    std::string content_type;
    platform::HeaderList headers;
    std::string text;
  };
  // The cases also fix the order of the checks: a raw body first, then the workspace, target and
  // local flag headers in turn. With no headers at all, the workspace one is reported. The byte
  // 0x01 in the fourth case makes a header that is present unreadable.
  const std::vector<Case> cases = {
      {"{}", "application/json", {}, "Update Yjs manquant : un corps binaire brut est attendu."},
      {"x", "application/octet-stream", {{"x-workspace-id", "r-1"}}, "En-tête « x-target-id » manquant."},
      {"x", "application/octet-stream", {}, "En-tête « x-workspace-id » manquant."},
      {"x",
       "application/octet-stream",
       {{"x-workspace-id", "r-1"}, {"x-target-id", "t\x01"}, {"x-local-unsynced", "1"}},
       "En-tête « x-target-id » illisible."},
      {"x",
       "application/octet-stream",
       {{"x-workspace-id", "r-1"}, {"x-target-id", "t"}},
       "En-tête « x-local-unsynced » manquant."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s_.fx.call("cache_content_update", c.body, c.content_type, c.headers).body, json_text(c.text))
        << c.text;
  }
  EXPECT_EQ(call("purge_content_cache", R"({"workspaceId":"r-1","scope":"tout"})").body,
            json_text("Portée de purge inconnue : « tout »."));
  // "r-1" is a workspace the commands would open, so its file would exist by now had any of these
  // calls gone past its argument checks.
  EXPECT_FALSE(std::filesystem::exists(remote_file())) << "refused before anything is opened";
}

TEST_F(CacheSession, AFailedReindexIsLoggedWithTheIdEscaped) {
  s_.ok("count_unsent_changes", R"({"workspaceId":"r-1"})");
  seed_remote({"t"});
  {
    // Writes the bad row straight into the store, because the commands refuse bytes that do not
    // decode. The block closes the connection before the reindex opens the file.
    auto conn = open_workspace_db(remote_file());
    ASSERT_TRUE(conn);
    const db::Bytes garbage{0xff, 0xff, 0xff};
    ASSERT_TRUE(app_append_content_update(*conn, "t", garbage));
  }
  ::testing::internal::CaptureStderr();
  // A target that cannot be indexed does not fail the command: it still answers null, and the
  // captured error stream is the one place where the failure shows.
  EXPECT_EQ(s_.ok("reindex_cached_objects", R"({"workspaceId":"r-1","targetIds":["t"]})"), "null");
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[cache de contenu] réindexation de t ignorée : "), std::string::npos) << log;
}

// The content passes: a read, the page's answer, the commit and the rebuild.
class ContentPasses : public ::testing::Test {
 protected:
  // Gives "o-a" content that the toggle pass offers for rewriting. It is the first row of the
  // object's log, which the edit test below counts on.
  void SetUp() override {
    ASSERT_TRUE(app_append_content_update(s_.conn(), "o-a", ombrel::testing::fixture_state("deep-toggle")));
  }
  // Plays the page's part in a pass: an apply body with one rewritten state for "o-a", sent as a
  // JSON array of byte values, and no notes. Any fixture will do as the new state, so a test can
  // recognise by its text which answer was written.
  std::string results_for_o_a(std::string_view fixture) {
    return R"({"results":[{"kind":"object","id":"o-a","state":)" +
           json::to_text(ombrel::testing::fixture_state(std::string(fixture))) + R"(}],"notes":[]})";
  }
  // Loading can fail or find no content, hence the two tests before the state is unwrapped. Either
  // case records a failure and gives "".
  std::string o_a_text() {
    auto state = load_content_doc(s_.conn(), "o-a");
    EXPECT_TRUE(state && *state);
    return state && *state ? text_of(as_text(**state)) : "";
  }
  ModelSession s_;
};

// The report of an apply that wrote nothing. It is compared as text, so the order of the fields
// counts.
const std::string kZeros =
    R"({"objectsRewritten":0,"pmTasksRewritten":0,"versionsRewritten":0,"trashStatesRewritten":0,)"
    R"("viewTemplatesRewritten":0,"failures":0,"notesWritten":0})";

TEST_F(ContentPasses, ReadApplyThenApplyAgain) {
  auto batch = s_.ok("read_toggle_migration_batch", "{}");
  // rfind with position 0 tests for a prefix. The bytes of the state follow it and are left out of
  // the comparison.
  EXPECT_EQ(batch.rfind(R"({"alreadyDone":false,"items":[{"kind":"object","id":"o-a","slot":0,"state":[)", 0),
            0u)
      << batch;
  EXPECT_EQ(s_.ok("apply_toggle_migration_batch", results_for_o_a("paragraphs")),
            R"({"objectsRewritten":1,"pmTasksRewritten":0,"versionsRewritten":0,"trashStatesRewritten":0,)"
            R"("viewTemplatesRewritten":0,"failures":0,"notesWritten":0})");
  EXPECT_EQ(o_a_text(), "Première ligne\nDeuxième 😀 ligne\n");
  EXPECT_EQ(s_.ok("read_toggle_migration_batch", "{}"), R"({"alreadyDone":true,"items":[],"notes":[]})");
  // A second apply writes nothing and still rebuilds the index.
  ASSERT_TRUE(db::run(s_.conn(), "DELETE FROM search_index"));
  // Sends another state than the first apply did, so the unchanged text below proves that a
  // finished pass is not written twice. The index was emptied just before, so its one row for
  // "o-a" can come only from the rebuild.
  EXPECT_EQ(s_.ok("apply_toggle_migration_batch", results_for_o_a("search-a")), kZeros);
  EXPECT_EQ(o_a_text(), "Première ligne\nDeuxième 😀 ligne\n");
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM search_index WHERE object_id = 'o-a'"), 1);
  EXPECT_TRUE(s_.queued().empty());
}

// The read leaves a mark for the object, and the edit that follows makes the content differ from
// what was read. The apply then counts one failure and keeps both log rows, the original and the
// edit, instead of replacing them with an answer based on older content.
TEST_F(ContentPasses, AnObjectEditedBetweenReadAndApplyIsLeftAlone) {
  s_.ok("read_toggle_migration_batch", "{}");
  ASSERT_TRUE(app_append_content_update(s_.conn(), "o-a", ombrel::testing::fixture_state("search-a")));
  const auto before = o_a_text();
  auto report = s_.ok("apply_toggle_migration_batch", results_for_o_a("paragraphs"));
  EXPECT_NE(report.find(R"("objectsRewritten":0,)"), std::string::npos) << report;
  EXPECT_NE(report.find(R"("failures":1,)"), std::string::npos) << report;
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM object_content_updates WHERE object_id = 'o-a'"), 2);
  EXPECT_EQ(o_a_text(), before);
}

// Both index tables are put in a state that a rebuild would change: search_index is empty and
// would be filled, and the reference from "o-b" has no stored content behind it and would be
// dropped. Finding them as they were shows that the rebuild was skipped, and no pass is recorded
// as done.
TEST_F(ContentPasses, AFailingCommitLeavesTheIndexesAlone) {
  ASSERT_TRUE(db::run(s_.conn(), "DELETE FROM search_index"));
  ASSERT_TRUE(db::run(s_.conn(), "INSERT INTO object_references VALUES ('o-b', 'o-c')"));
  for (auto command :
       {"apply_toggle_migration_batch", "apply_content_migration_batch", "apply_wikilink_migration_batch"}) {
    // A result without a state is passed over whatever its kind: this one has one.
    auto answer = s_.call(command, R"({"results":[{"kind":"folder","id":"o-a","state":[0,0]}],"notes":[]})");
    EXPECT_EQ(answer.body, json_text("nature d'état inconnue dans le lot de migration : folder")) << command;
  }
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM content_migrations"), 0);
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM search_index"), 0);
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM object_references"), 1);
}

// The reference row serves as a probe and is put back between passes: it survives the toggle pass
// and disappears after each of the other two. An apply without results still completes its pass,
// which is why the reads at the end report alreadyDone.
TEST_F(ContentPasses, OnlyTheTwoFirstPassesRebuildTheReferences) {
  // o-b has no stored content: a rebuild drops its row.
  ASSERT_TRUE(db::run(s_.conn(), "INSERT INTO object_references VALUES ('o-b', 'o-c')"));
  s_.ok("apply_toggle_migration_batch", R"({"results":[],"notes":[]})");
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM object_references"), 1);
  s_.ok("apply_wikilink_migration_batch",
        R"({"results":[],"notes":[{"noteKind":"k","subjectId":"o-a","detail":"d"}]})");
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM object_references"), 0);
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM migration_notes WHERE note_kind = 'k' AND migration_version = 28"),
            1);
  ASSERT_TRUE(db::run(s_.conn(), "INSERT INTO object_references VALUES ('o-b', 'o-c')"));
  auto report = s_.ok("apply_content_migration_batch", R"({"results":[],"notes":[]})");
  // The text stops before the number of notes, which this test leaves open, while failures must be
  // 0.
  EXPECT_NE(report.find(R"("failures":0,"notesWritten":)"), std::string::npos) << report;
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM object_references"), 0);
  for (auto command : {"read_content_migration_batch", "read_wikilink_migration_batch"})
    EXPECT_EQ(s_.ok(command, "{}"), R"({"alreadyDone":true,"items":[],"resolutions":[],"notes":[]})")
        << command;
}

// Each pass is given one object of its own: "o-b" with legacy content for the first, "o-c" with a
// wikilink for the second. "o-d" is renamed to be the link's target, and the link page "alpha"
// resolves to it although the name is written "Alpha".
TEST_F(ContentPasses, TheReadsOfferWhatEachPassChanges) {
  ASSERT_TRUE(app_append_content_update(s_.conn(), "o-b", ombrel::testing::fixture_state("legacy")));
  ASSERT_TRUE(app_append_content_update(s_.conn(), "o-c", ombrel::testing::fixture_state("wikilink-alpha")));
  ASSERT_TRUE(db::run(s_.conn(), "UPDATE objects SET name = 'Alpha' WHERE id = 'o-d'"));
  auto model = s_.ok("read_content_migration_batch", "{}");
  EXPECT_EQ(model.rfind(R"({"alreadyDone":false,"items":[{"kind":"object","id":"o-b","slot":0,"state":[)", 0),
            0u)
      << model;
  EXPECT_NE(
      model.find(R"({"node":"databaseView","dbName":"Projets","slug":"","viewName":"","groupBy":"Statut",)"
                 R"("objectId":null,"objectTypeId":null,"templateId":null,"groupByPropertyId":null})"),
      std::string::npos)
      << model;
  auto links = s_.ok("read_wikilink_migration_batch", "{}");
  EXPECT_EQ(links.rfind(R"({"alreadyDone":false,"items":[{"kind":"object","id":"o-c","slot":0,"state":[)", 0),
            0u)
      << links;
  EXPECT_NE(links.find(R"("resolutions":[{"page":"alpha","objectId":"o-d"}])"), std::string::npos) << links;
  // Each read keeps its own marks.
  EXPECT_EQ(s_.session()->open->content_read_marks.size(), 2u);
}

TEST_F(ContentPasses, OpeningAnotherWorkspaceDropsTheReadMarks) {
  s_.ok("read_toggle_migration_batch", "{}");
  EXPECT_EQ(s_.session()->open->content_read_marks.count("toggle_to_heading_v1"), 1u);
  ASSERT_TRUE(app_append_content_update(s_.conn(), "o-a", ombrel::testing::fixture_state("search-a")));
  // A new workspace value starts without marks: nothing stops the rewrite.
  auto conn = std::move(s_.session()->open->conn);
  // Replacing the value destroys the old one, so its connection had to be moved out first. The
  // database is the same and "o-a" was edited after the read, as in the test that expects a
  // failure; the one difference is that the marks are gone, and the rewrite goes through.
  s_.session()->open.emplace(OpenWorkspace{"w-1", std::move(conn), true});
  EXPECT_NE(
      s_.ok("apply_toggle_migration_batch", results_for_o_a("paragraphs")).find(R"("objectsRewritten":1,)"),
      std::string::npos);
}

TEST(ContentReply, TagThenContent) {
  EXPECT_EQ(encode_content_reply(CachedContent::not_loaded()).bytes, std::string(1, '\0'));
  EXPECT_EQ(encode_content_reply(CachedContent::empty()).bytes, std::string(1, '\1'));
  auto reply = encode_content_reply(CachedContent::content({7, 0, 255}));
  // The length is given because the content holds a zero byte, where a string built from the
  // literal alone would end. The expected bytes are the tag 2, then 7, 0 and 255 unchanged.
  EXPECT_EQ(reply.bytes, std::string("\2\7\0\xff", 4));
}

// One body carries the arguments of all ten commands, so a missing argument cannot be what refuses
// them. Its empty updateBytes would be refused as unreadable in an open workspace; here the
// missing workspace is reported first.
TEST(ContentCommands, WithoutAnOpenWorkspaceTheSessionBodiesRefuse) {
  testing::AppFixture fx;
  for (auto name :
       {"has_content", "insert_content_update", "read_preview_state", "read_stored_board_elements",
        "read_content_migration_batch",
        "read_wikilink_migration_batch", "read_toggle_migration_batch", "apply_content_migration_batch",
        "apply_wikilink_migration_batch", "apply_toggle_migration_batch"}) {
    auto answer = fx.call(name, R"({"targetId":"t","updateBytes":[],"results":[],"notes":[],"area":{"x":0,"y":0,"width":1,"height":1}})");
    EXPECT_EQ(answer.body, json::to_text(std::string(kNoWorkspaceOpen))) << name;
  }
}

}  // namespace
}  // namespace ombrel::app
