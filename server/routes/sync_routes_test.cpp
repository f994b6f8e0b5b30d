// Push, presence, trash and assets, over HTTP on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>

#include "core/schema/metadata_revision.hpp"
#include "core/content/assets.hpp"
#include "core/history/trash.hpp"
#include "core/model/objects.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/testing/temp_dir.hpp"
#include "server/routes/assets.hpp"
#include "server/routes/push.hpp"
#include "server/routes/snapshot.hpp"
#include "core/sync/body_limits.hpp"
#include "core/sync/requests.hpp"
#include "core/sync/snapshot.hpp"
#include "json/record.hpp"
#include "server/wire/push.hpp"
// after temp_dir.hpp
#include "server/routes/routes_test_support.hpp"

namespace ombrel::server {
namespace {

using namespace ombrel::server::testing;

// Pastes id and name into the JSON unescaped, so neither may hold a quote or a backslash. The
// result is one bare operation: the caller adds the array brackets, and a comma between two
// operations. tag_op("t1", "one") gives
// {"kind":"upsert_tag","tag":{"id":"t1","name":"one","color":"c"}}.
std::string tag_op(const std::string& id, const std::string& name) {
  return R"({"kind":"upsert_tag","tag":{"id":")" + id + R"(","name":")" + name + R"(","color":"c"}})";
}
// One operation that an editor's push loses and the host's push keeps. Put beside a tag_op, it
// gives a batch of which only part is permitted, which is how the role filter is watched.
const std::string kSettingOp = R"({"kind":"set_setting","key":"history_depth_days","value":"3"})";

// Adds to the served workspace the two things these tests repeat: a POST to the push route of w1
// and a look at the stored revision. A test compares the revision before and after a push to tell
// an applied batch (one step up) from a refused or empty one (no step).
class PushRoute : public ServedRoutes {
 protected:
  // Reads the stored row by SQL instead of trusting a reply, so a wrong reply can't hide a wrong
  // write. The value is text: equality is enough for "nothing moved", and std::stoll is needed
  // where a test expects one more.
  std::string revision() { return text_of("SELECT revision FROM metadata_revision"); }
  // A query given here replaces the default whole and isn't added to it. A caller that wants
  // another parameter has to repeat the protocol version, as "?pv=12&uid=" does, or the push is
  // answered 426.
  Reply push(const std::string& token, const std::string& body, const std::string& query = "?pv=12") {
    return call(verb::post, "/workspace/w1/push" + query, bearer(token), body);
  }
};

// Walks the checks of the route in the order they are made, one row per check. The viewer's row
// leaves out pv and still gets 403, so the role is tested before the protocol version; the
// editor's row without pv then gets 426. Text that is no JSON is a 400, JSON of the wrong shape a
// 422. Moving a check in the route changes which of two applicable refusals a client sees.
TEST_F(PushRoute, RepliesInTheOrderClientsSeeAndAlwaysCarryTheProtocol) {
  const auto viewer = token_of_role("viewer", "p-viewer");
  const auto editor = token_of_role("editor", "p-editor");
  struct Case {
    std::string target;
    std::string token;
    std::string body;
    int status;
    std::string body_prefix;
  };
  const Case cases[] = {
      {"/workspace/nope/push?pv=12", editor, "[]", 404, ""},
      {"/workspace/w1/push?pv=12", "wrong", "[]", 401, ""},
      {"/workspace/w1/push", viewer, "[]", 403, ""},
      {"/workspace/w1/push", editor, "[]", 426, R"({"required":12,"server":12})"},
      {"/workspace/w1/push?pv=12", editor, "bare", 400, "Failed to parse the request body as JSON: "},
      {"/workspace/w1/push?pv=12", editor, "{}", 422,
       "Failed to deserialize the JSON body into the target type: "},
      {"/workspace/w1/push?pv=12", editor, R"([{"kind":"nope"}])", 422,
       "Failed to deserialize the JSON body into the target type: "},
      {"/workspace/w1/push?pv=12", editor, "[]", 204, ""},
  };
  // Declared after the tokens are made and before the first request, so that the counts below are
  // about the eight requests of the table.
  CaughtLog log;
  const auto before = revision();
  for (const auto& c : cases) {
    auto r = call(verb::post, c.target, bearer(c.token), c.body);
    EXPECT_EQ(r.status, c.status) << c.target << " " << c.body;
    // The comparison stops at the length of the expected prefix. Where the prefix is empty, "" is
    // compared with "" and the row says nothing about the body.
    EXPECT_EQ(r.body.substr(0, c.body_prefix.size()), c.body_prefix) << r.body;
    EXPECT_EQ(r.headers["x-ombrel-protocol"], "12") << c.target;
  }
  // The last row was accepted with 204, yet its batch was empty: a push without operations is
  // acknowledged without a new revision.
  EXPECT_EQ(revision(), before);
  EXPECT_EQ(log.count_containing("err [ombrel-server] push refusé : workspace inconnu : nope"), 1u);
  EXPECT_EQ(log.count_containing("err [ombrel-server] push viewer refusé sur w1 (127.0.0.1:"), 1u);
  // The client's reply holds this label followed by a colon and the parser's detail. The log line
  // has the label without that continuation, which the zero count of the next check pins.
  EXPECT_EQ(log.count_containing(") : Failed to parse the request body as JSON"), 1u);
  EXPECT_EQ(log.count_containing("Failed to parse the request body as JSON: "), 0u);  // the label alone
  // Of the eight requests only the final empty batch gets as far as being applied, hence one line,
  // and it reports 0 operations.
  EXPECT_EQ(log.count_containing("push appliqué : w1 ← 127.0.0.1:"), 1u);
  EXPECT_EQ(log.count_containing("(0 ops, rôle : editor)"), 1u);
}

// An operation the role may not do is dropped from the batch and the rest goes through, still with
// 204. The sender learns nothing of the drop from the status, so the log line naming the count and
// the role is the trace of it.
TEST_F(PushRoute, TheRoleFilterLineComesBeforeTheSuccessLine) {
  const auto editor = token_of_role("editor", "p-editor");
  CaughtLog log;
  const auto before = std::stoll(revision());
  ASSERT_EQ(push(editor, "[" + kSettingOp + "," + tag_op("t1", "one") + "]").status, 204);
  EXPECT_EQ(text_of("SELECT name FROM tags WHERE id = 't1'"), "one");
  // Only the pushed value "3" is excluded. The setting may be missing or hold some other value
  // before the push, and either passes.
  EXPECT_EQ(text_of("SELECT value FROM workspace_settings WHERE key = 'history_depth_days'") == "3", false);
  // Two operations were sent and one was written; the revision moves by one for the batch.
  EXPECT_EQ(std::stoll(revision()), before + 1);
  const auto lines = log.lines();
  // Exactly two lines, in a fixed order: first what was dropped, then the success. The success
  // line counts what remained after the filter, 2 sent less 1 dropped, so it says 1 and not 2.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("err [ombrel-server] push sur w1 (127.0.0.1:"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(") : 1 opération·s écartée·s, non permise·s au rôle editor"), std::string::npos);
  EXPECT_NE(lines[1].find("out [ombrel-server] push appliqué : w1 ← 127.0.0.1:"), std::string::npos);
  EXPECT_NE(lines[1].find("(1 ops, rôle : editor)"), std::string::npos);
  // The host drops nothing, with or without a uid.
  ASSERT_EQ(push(kHostToken, "[" + kSettingOp + "]", "?pv=12&uid=").status, 204);
  // The very operation the editor lost is now written, which shows that it was well formed and
  // that the role alone had kept it out.
  EXPECT_EQ(text_of("SELECT value FROM workspace_settings WHERE key = 'history_depth_days'"), "3");
  EXPECT_EQ(log.count_containing("(1 ops, rôle : hôte)"), 1u);
}

// The refused tag stands last in the batch, so two good operations have already run when it fails.
// Their absence afterwards proves that the batch is one transaction, and the repeated attempts
// prove that a failure leaves nothing behind that would block or double a later retry.
TEST_F(PushRoute, AFailingOperationLeavesNothingAndTheRetryWritesAllOnce) {
  ASSERT_NO_FATAL_FAILURE(refuse_tags_named_boom());
  CaughtLog log;
  const auto before = std::stoll(revision());
  const std::string batch = "[" + tag_op("a", "a") + "," + tag_op("b", "b") + "," + tag_op("c", "boom") + "]";
  // The same text is sent three times. Were a failed attempt to leave a row, to raise the revision
  // or to mark the batch as done, the checks after the loop or the final push would show it.
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto r = push(kOwnerToken, batch);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.headers["x-ombrel-protocol"], "12");
  }
  EXPECT_EQ(text_of("SELECT COUNT(*) FROM tags"), "0");
  EXPECT_EQ(std::stoll(revision()), before);
  EXPECT_EQ(log.count_containing("err [ombrel-server] push sur w1 échoué : "), 3u);
  EXPECT_EQ(log.count_containing("push appliqué"), 0u);
  {
    // The helper's trigger is named refuse_boom; dropping it removes the cause of the failure
    // while the batch stays the same. The connection lives in this block only, so it is gone
    // before the retry reaches the server.
    auto conn = open_db();
    ASSERT_TRUE(db::run(conn, "DROP TRIGGER refuse_boom", {}));
  }
  ASSERT_EQ(push(kOwnerToken, batch).status, 204);
  EXPECT_EQ(text_of("SELECT COUNT(*) FROM tags"), "3");
  // Three rows but one step of the revision. The failed attempts didn't use up any number.
  EXPECT_EQ(std::stoll(revision()), before + 1);
}

// Two ways to take the owner's role are tried: an editor upserts the row of anne under its own
// profile, and an admin sets her role outright. The stored row is read after each, since a 204 can
// also mean that the operation was dropped.
TEST_F(PushRoute, AnEditorsPushedMemberNeverDemotesTheOwner) {
  const auto editor = token_of_role("editor", "p-editor");
  const auto admin = token_of_role("admin", "p-admin");
  // Without this starting state the later checks could pass for the wrong reason, with no owner
  // there to demote.
  ASSERT_EQ(text_of("SELECT role FROM members WHERE username = 'anne'"), "owner");
  const std::string member =
      R"([{"kind":"upsert_member","member":{"username":"anne","display_name":"Pirate","email":"","role":"member","profile_id":"p-editor"}}])";
  ASSERT_EQ(push(editor, member).status, 204);
  EXPECT_EQ(text_of("SELECT role FROM members WHERE username = 'anne'"), "owner");
  EXPECT_EQ(text_of("SELECT profile_id FROM members WHERE username = 'anne'"), "p-owner");
  const std::string demote = R"([{"kind":"set_member_role","username":"anne","role":"member"}])";
  auto r = push(admin, demote);
  // Either answer will do: the operation may be dropped from an accepted batch or make the batch
  // unacceptable. What the test holds fixed is the stored role on the next line.
  EXPECT_TRUE(r.status == 204 || r.status == 422) << r.status << r.body;
  EXPECT_EQ(text_of("SELECT role FROM members WHERE username = 'anne'"), "owner");
}

// An empty profile is written as JSON null, not as "", and any other is quoted. So
// member_op("zoe", "Zoé", "z@x", "") ends in "profile_id":null. The role sent is "member" in every
// case, even for the owner's row. As in tag_op, nothing is escaped.
std::string member_op(const std::string& username, const std::string& name, const std::string& email,
                      const std::string& profile) {
  const std::string id = profile.empty() ? "null" : "\"" + profile + "\"";
  return R"({"kind":"upsert_member","member":{"username":")" + username + R"(","display_name":")" + name +
         R"(","email":")" + email + R"(","role":"member","profile_id":)" + id + "}}";
}

// The pushing token's profile decides. An editor may write the row that belongs to its own
// profile, but can't reach another's row by leaving the profile out or by claiming it under its
// own; an owner or admin may write others. A refused operation is dropped and the batch still
// answers 204, so the test reads the rows.
TEST_F(PushRoute, AMemberRowIsWrittenByItsOwnMemberOrByAnOwnerOrAdmin) {
  const auto editor = token_of_role("editor", "p-editor");
  const auto bob = token_of_role("editor", "p-bob");
  const auto admin = token_of_role("admin", "p-admin");
  struct Case {
    std::string who;
    std::string token;
    std::string op;
    std::string username;
    std::string expected;  // name|email|profile of the row after the push, "<none>" for no row
  };
  // The rows run in order on one database, and later ones lean on earlier ones. The bob row that
  // an editor fails to rewrite is the one bob registered in the second case, and the admin's null
  // profile then leaves his p-bob in place. Reordering the cases changes what is expected of them.
  const Case cases[] = {
      {"an editor registers itself", editor, member_op("ed", "Ed", "ed@x", "p-editor"), "ed", "Ed|ed@x|p-editor"},
      {"another registers itself", bob, member_op("bob", "Bob", "b@x", "p-bob"), "bob", "Bob|b@x|p-bob"},
      {"an editor rewrites the owner", editor, member_op("anne", "Alice (piratée)", "evil@x", ""), "anne",
       "Anne|a@x|p-owner"},
      {"an editor claims the owner under its profile", editor, member_op("anne", "Alice (piratée)", "evil@x", "p-editor"),
       "anne", "Anne|a@x|p-owner"},
      {"an editor rewrites another member", editor, member_op("bob", "Bob (piraté)", "evil@x", "p-editor"), "bob",
       "Bob|b@x|p-bob"},
      {"an editor adds a member who is not itself", editor, member_op("zoe", "Zoé", "z@x", ""), "zoe", "<none>"},
      {"an editor renames itself", editor, member_op("ed", "Ed 2", "ed2@x", "p-editor"), "ed", "Ed 2|ed2@x|p-editor"},
      {"an admin rewrites a member", admin, member_op("bob", "Robert", "r@x", ""), "bob", "Robert|r@x|p-bob"},
      {"the owner rewrites itself", kOwnerToken, member_op("anne", "Anne B.", "anne@x", "p-owner"), "anne",
       "Anne B.|anne@x|p-owner"},
  };
  // Gives each push its own companion tag, t0, t1 and so on. With one shared id, a tag written by
  // an earlier case would satisfy the check of a batch that was wrongly dropped whole.
  int tags = 0;
  for (const auto& c : cases) {
    const std::string tag = "t" + std::to_string(tags++);
    // The rest of the batch is applied, as for any other refusal of the role.
    ASSERT_EQ(push(c.token, "[" + c.op + "," + tag_op(tag, tag) + "]").status, 204) << c.who;
    EXPECT_EQ(text_of("SELECT name FROM tags WHERE id = '" + tag + "'"), tag) << c.who;
    // COALESCE is needed because joining text to NULL gives NULL in SQL: a member without a
    // profile would otherwise lose the name and the email from the compared text too.
    EXPECT_EQ(text_of("SELECT name || '|' || email || '|' || COALESCE(profile_id, '') FROM members WHERE username = '" +
                      c.username + "'"),
              c.expected)
        << c.who;
  }
  // The owner's own upsert in the last case said "role":"member", and she is still the owner: an
  // upsert of an existing member doesn't carry its role over.
  EXPECT_EQ(text_of("SELECT role FROM members WHERE username = 'anne'"), "owner");
}

// A built-in type can't be taken on or shed by a push, and some properties and templates are
// barred for it. One barred operation is left out by itself; the tag sent behind it in the same
// batch has to arrive.
TEST_F(PushRoute, ABatchIsHeldToTheBuiltInTypeGuardsOperationByOperation) {
  const auto editor = token_of_role("editor", "p-editor");
  {
    // The three objects are inserted straight into the file, so the guards under test have no part
    // in making their own starting point.
    auto conn = open_db();
    ASSERT_TRUE(conn.execute_batch(
                            "INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES "
                            "('pg', 'page', 'Page', 1, 1), ('tk', 'task', 'Tâche', 1, 1), "
                            "('wb', 'whiteboard', 'Tableau', 1, 1);"));
  }
  // The name "Nom" differs from the stored names, which is what lets the later renaming case see
  // that an accepted upsert was really written.
  const auto object = [](const std::string& id, const std::string& type, bool is_template) {
    return MetadataOp{MetadataOp::UpsertObject{Object{id, type, "Nom", std::nullopt, is_template, std::nullopt, 1, 5,
                                                      std::nullopt, std::nullopt}}};
  };
  // A definition hangs on a type or on one object. The cases fill in exactly one of the two and
  // leave the other empty.
  const auto definition = [](const std::string& id, std::optional<std::string> type,
                             std::optional<std::string> owner) {
    return MetadataOp{MetadataOp::UpsertPropertyDefinition{PropertyDefinition{
        id, std::move(type), std::move(owner), "Statut", "text", "single", false, false, std::nullopt, std::nullopt,
        std::vector<std::string>{}, 1}}};
  };
  struct Case {
    std::string what;
    MetadataOp op;
    std::string query;
    std::string expected;
  };
  // The refused changes to pg come before the accepted ones, on the same row. The first two must
  // leave it a plain page, or the renaming and the template case further down would start from
  // something else.
  const Case cases[] = {
      {"a page made a task", object("pg", "task", false), "SELECT object_type_id FROM objects WHERE id = 'pg'",
       "page"},
      {"a page made a whiteboard", object("pg", "whiteboard", false),
       "SELECT object_type_id FROM objects WHERE id = 'pg'", "page"},
      {"a task made a page", object("tk", "page", false), "SELECT object_type_id FROM objects WHERE id = 'tk'",
       "task"},
      {"a whiteboard made a template", object("wb", "whiteboard", true),
       "SELECT is_template FROM objects WHERE id = 'wb'", "0"},
      {"a property of the Type task", definition("d-task", "task", std::nullopt),
       "SELECT COUNT(*) FROM property_definitions WHERE id = 'd-task'", "0"},
      {"a property of the Type page", definition("d-page", "page", std::nullopt),
       "SELECT COUNT(*) FROM property_definitions WHERE id = 'd-page'", "0"},
      {"a property of a whiteboard", definition("d-wb", std::nullopt, "wb"),
       "SELECT COUNT(*) FROM property_definitions WHERE id = 'd-wb'", "0"},
      // What the guards let through goes on as before.
      {"a page renamed", object("pg", "page", false), "SELECT name FROM objects WHERE id = 'pg'", "Nom"},
      {"a page made a template", object("pg", "page", true), "SELECT is_template FROM objects WHERE id = 'pg'", "1"},
      {"a property of a page", definition("d-pg", std::nullopt, "pg"),
       "SELECT COUNT(*) FROM property_definitions WHERE id = 'd-pg'", "1"},
  };
  int tags = 0;
  for (const auto& c : cases) {
    const std::string tag = "t" + std::to_string(tags++);
    // The batch is built from typed operations and encoded by push_body_text, unlike the
    // hand-written JSON of the other tests, so optional fields are spelled as the program itself
    // spells them.
    const std::vector<MetadataOp> batch{c.op, MetadataOp{MetadataOp::UpsertTag{Tag{tag, tag, "c"}}}};
    ASSERT_EQ(push(editor, push_body_text(batch)).status, 204) << c.what;
    // Each query looks at the one column or count that the operation would have changed; the
    // status can't tell, being 204 for kept and dropped operations alike.
    EXPECT_EQ(text_of(c.query), c.expected) << c.what;
    EXPECT_EQ(text_of("SELECT name FROM tags WHERE id = '" + tag + "'"), tag) << c.what;
  }
}

// The text before the tail is a complete, valid batch. A parser that stops at the end of the first
// value would apply it, so the test insists on 400 and on no tag and no revision.
TEST_F(PushRoute, ABodyFollowedByMoreTextIsNoJsonAndChangesNothing) {
  const auto editor = token_of_role("editor", "p-editor");
  CaughtLog log;
  const auto before = revision();
  // The tails include "[]", which is valid JSON by itself: what counts is that something follows
  // the first value, not whether that something would parse.
  for (const std::string tail : {R"( {"not":"json")", "x", "[]", ","}) {
    auto r = push(editor, "[" + tag_op("t1", "one") + "]" + tail);
    EXPECT_EQ(r.status, 400) << tail;
    const std::string prefix = "Failed to parse the request body as JSON: trailing characters";
    EXPECT_EQ(r.body.substr(0, prefix.size()), prefix) << r.body;
  }
  // Checked before the accepted push below, which uses the same tag id. The row found at the end
  // can then come only from that push.
  EXPECT_EQ(text_of("SELECT COUNT(*) FROM tags"), "0");
  EXPECT_EQ(revision(), before);
  // Blanks after the batch are no more text.
  ASSERT_EQ(push(editor, "[" + tag_op("t1", "one") + "] \n").status, 204);
  EXPECT_EQ(text_of("SELECT name FROM tags WHERE id = 't1'"), "one");
}

// When the server can't learn which protocol level the workspace needs, it answers 503 instead of
// assuming one. Versions below, at and above 12 are tried, because an assumed level would let at
// least one of them through. Push and pull are both held to it.
TEST_F(PushRoute, AWorkspaceWhoseLevelCannotBeReadAdmitsNoClient) {
  const auto editor = token_of_role("editor", "p-editor");
  {
    // The record of migrations stays but can no longer be read.
    auto conn = open_db();
    // A table of the right name but with another column is put in place of the real one. The
    // lookup therefore finds a table and fails on reading it, which is another case than a table
    // that isn't there.
    auto broken = conn.execute_batch(
        "ALTER TABLE schema_migrations RENAME TO schema_migrations_away;"
        "CREATE TABLE schema_migrations (unrelated INTEGER);");
    ASSERT_TRUE(broken) << broken.error().display();
  }
  CaughtLog log;
  for (const std::string pv : {"?pv=1", "?pv=12", "?pv=99"}) {
    auto pushed = push(editor, "[" + tag_op("t1", "one") + "]", pv);
    // 503 says the server can't answer now, where 426 would tell the client to update itself,
    // which wouldn't help here.
    EXPECT_EQ(pushed.status, 503) << pv;
    EXPECT_EQ(pushed.headers["x-ombrel-protocol"], "12");
    auto pulled = call(verb::get, "/workspace/w1/snapshot" + pv, bearer(editor));
    EXPECT_EQ(pulled.status, 503) << pv;
  }
  EXPECT_EQ(text_of("SELECT COUNT(*) FROM tags"), "0");
  // At least one line, not one per request: six requests were refused, and how often the cause is
  // repeated in the log is left open.
  EXPECT_GE(log.count_containing("niveau de protocole"), 1u);
}

// Runs without a server. The task, object and whiteboard deletions give their ids and the tag
// deletion gives none, so four operations yield three names: t, o, w.
TEST(PushDeletes, TheRoomsOfDeletedNodesAreNamedInBatchOrder) {
  auto ops = wire::read_push_body(
      R"([{"kind":"delete_pm_task","id":"t"},{"kind":"delete_tag","id":"x"},{"kind":"delete_object","id":"o"},{"kind":"delete_whiteboard","id":"w"}])");
  ASSERT_TRUE(ops);
  EXPECT_EQ(deleted_node_ids(*ops), (std::vector<std::string>{"t", "o", "w"}));
}

// The rooms map holds no live room here: an empty handle under a key is
// enough to see which keys an applied push forgets.
TEST_F(PushRoute, AnAppliedPushForgetsTheRoomsOfTheNodesItDeletes) {
  // The lock is held by a temporary and let go when the expression ends, so the next request can
  // take it. If it can't be had, value() throws and the test fails instead of reading the map
  // unlocked.
  const auto held = [&](const std::string& key) { return state().rooms->try_lock().value()->count(key); };
  {
    // Keys are the workspace, a slash and the node. The block ends before the first push, because
    // the server needs this same lock to remove entries.
    auto rooms = state().rooms->try_lock();
    ASSERT_TRUE(rooms);
    for (const char* key : {"w1/o1", "w1/t1", "w1/keep", "w2/o1"}) (*rooms)->emplace(key, nullptr);
  }
  ASSERT_NO_FATAL_FAILURE(refuse_tags_named_boom());
  const std::string deletes = R"({"kind":"delete_object","id":"o1"},{"kind":"delete_pm_task","id":"t1"})";
  // A batch that fails is rolled back whole: its rooms stay.
  ASSERT_EQ(push(kOwnerToken, "[" + deletes + "," + tag_op("c", "boom") + "]").status, 500);
  // The deletions came before the failing tag in that batch, yet the rooms stand. Rooms may be
  // forgotten only once the batch is committed; doing it while the operations run would drop the
  // rooms of nodes that the rollback brings back.
  EXPECT_EQ(held("w1/o1"), 1u);
  EXPECT_EQ(held("w1/t1"), 1u);
  ASSERT_EQ(push(kOwnerToken, "[" + deletes + "]").status, 204);
  EXPECT_EQ(held("w1/o1"), 0u);
  EXPECT_EQ(held("w1/t1"), 0u);
  // Only the named nodes go: a node of w1 that the batch didn't mention keeps its room.
  EXPECT_EQ(held("w1/keep"), 1u);
  EXPECT_EQ(held("w2/o1"), 1u);  // another workspace's node of the same id
}

// A client that holds the workspace at `since` and asks for the journal alone
// gets it alone while nothing else moved; every other request, an older
// client's included, gets the whole snapshot, without the new key.
TEST_F(PushRoute, TheJournalComesAloneOnlyToAClientAtTheCurrentRevisionThatAsks) {
  // One tag is enough to tell the two kinds of reply apart further down: a whole snapshot lists 1
  // tag, a journal alone lists 0.
  ASSERT_EQ(push(kOwnerToken, "[" + tag_op("t1", "Étiquette du jour") + "]").status, 204);
  const std::string at = revision();
  // One below the current revision stands for a client that missed the latest push. If the server
  // is at 5, `at` is "5" and `behind` is "4".
  const std::string behind = std::to_string(std::stoll(at) - 1);
  const std::string cursor = "&events_after_revision=-1&thinnings_after=0";
  // The first row meets the three conditions (since at the current revision, an events cursor,
  // events_alone=1). The others break at least one of them, and the last shows that "yes" isn't
  // taken for "1".
  const struct {
    std::string query;
    bool alone;
  } cases[] = {
      {"?pv=12&since=" + at + cursor + "&events_alone=1", true},
      {"?pv=12&since=" + at + cursor, false},                             // an older client
      {"?pv=12&since=" + behind + cursor + "&events_alone=1", false},     // the workspace moved since
      {"?pv=12" + cursor + "&events_alone=1", false},                     // no since: a first pull
      {"?pv=12&since=" + behind + "&events_alone=1", false},              // no events cursor
      {"?pv=12&since=" + at + cursor + "&events_alone=yes", false},
  };
  CaughtLog log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto r = call(verb::get, "/workspace/w1/snapshot" + c.query, bearer(kOwnerToken));
    ASSERT_EQ(r.status, 200);
    auto read = read_workspace_snapshot(r.body);
    ASSERT_TRUE(read) << r.body;
    // A whole snapshot leaves the member out instead of sending false. The search in the raw text
    // on the next line confirms it, since the parsed value alone might hide how the absence was
    // written.
    EXPECT_EQ(read->events_alone, c.alone ? std::optional<bool>(true) : std::nullopt);
    EXPECT_EQ(r.body.find("events_alone") != std::string::npos, c.alone);
    EXPECT_EQ(read->tags.size(), c.alone ? 0u : 1u);
    EXPECT_EQ(read->revision_lineages.has_value(), !c.alone);  // the runs go with a whole snapshot only
    // So do the kept times of fields, an empty list while none is kept: a
    // copy tells it from a server that keeps none.
    using Times = std::optional<std::vector<FieldChangeTime>>;
    EXPECT_EQ(read->field_times, c.alone ? Times() : Times(std::vector<FieldChangeTime>{}));
    EXPECT_EQ(read->revision, std::stoll(revision()));
    EXPECT_EQ(read->my_role, "owner");
    // The searched text fits "events_after_revision" but neither "events_alone" nor
    // "thinnings_after", so the row without an events cursor is passed over here.
    if (c.query.find("events_after") != std::string::npos) {
      EXPECT_TRUE(read->object_events_cursor);
    }
  }
  // Six requests, one line apiece: 1 for the journal and 5 for whole snapshots. The two kinds are
  // logged under different words.
  EXPECT_EQ(log.count_containing("out [ombrel-server] journal servi : w1 → 127.0.0.1:"), 1u);
  EXPECT_EQ(log.count_containing("out [ombrel-server] snapshot servi : w1 → 127.0.0.1:"), 5u);
}

// A client names the lineage it read a revision under: the same lineage
// there keeps the short answers; another one (the file was put back to an
// older copy since) gets the whole snapshot, marked, even where it asked for
// the journal alone.
// Every reply that says a batch is applied names the revision the server
// stands at and the lineage that wrote it: a fresh batch, one applied
// before, one applied in part; a refused push names none.
TEST_F(PushRoute, EveryReplyOfAnAppliedBatchNamesTheRevisionReached) {
  const auto viewer = token_of_role("viewer", "p-viewer");
  // Sends the batch under a name made of a client, a first row and a last row, ends included: "c1
  // 1 2" covers rows 1 and 2 of c1. The server remembers the spans it applied, so the same name
  // sent twice is recognised.
  const auto named = [](const std::string& batch) { return bearer(kOwnerToken, {{"x-ombrel-push-batch", batch}}); };
  const std::string tags = "[" + tag_op("t1", "Un") + "," + tag_op("t2", "Deux") + "]";
  auto fresh = call(verb::post, "/workspace/w1/push?pv=12", named("c1 1 2"), tags);
  ASSERT_EQ(fresh.status, 204) << fresh.body;
  // The header's form is the revision, a blank and the lineage of the running server. It is put
  // together here from the database and from this_run_lineage(), not copied from the first reply.
  const std::string reached = revision() + " " + this_run_lineage();
  EXPECT_EQ(fresh.headers["x-ombrel-revision"], reached);
  auto again = call(verb::post, "/workspace/w1/push?pv=12", named("c1 1 2"), tags);
  EXPECT_EQ(again.status, 204);
  // Sent again, the batch is acknowledged with 204 as if fresh, and the header still names the old
  // revision: nothing was applied a second time.
  EXPECT_EQ(again.headers["x-ombrel-revision"], reached);
  auto part = call(verb::post, "/workspace/w1/push?pv=12", named("c1 2 3"), "[" + tag_op("t3", "Trois") + "]");
  // Span 2 to 3 overlaps the applied span 1 to 2 in row 2, and only row 3 is new, hence 409 and
  // not 204. The revision is named even so, because part of the batch is held.
  EXPECT_EQ(part.status, 409);
  EXPECT_EQ(part.headers["x-ombrel-revision"], reached);
  auto refused = push(viewer, "[" + tag_op("t4", "Quatre") + "]");
  EXPECT_EQ(refused.status, 403);
  // Absence is tested with count. A client may thus read the mere presence of this header as "the
  // server holds at least part of this batch".
  EXPECT_EQ(refused.headers.count("x-ombrel-revision"), 0u);
}

// A batch that starts below a span applied and reaches into it (a copy put
// back holds rows the server lost before rows it applied since) is answered
// 409 with where the span starts, nothing applied, when its guest says it
// cuts batches; the rows before go alone then. A guest that does not say so
// has it applied whole, as before.
TEST_F(PushRoute, ABatchReachingRowsAppliedBeforeIsSentBackToBeCutWhenItsGuestCutsBatches) {
  // The second header is the guest's word that it can cut a batch. Passing false leaves it out
  // altogether, which is how a guest that doesn't know of it looks.
  const auto named = [](const std::string& batch, bool cuts) {
    std::vector<std::pair<std::string, std::string>> headers{{"x-ombrel-push-batch", batch}};
    if (cuts) headers.emplace_back("x-ombrel-push-cuts", "1");
    return bearer(kOwnerToken, headers);
  };
  // Reads the tags through a pull and joins their sorted names, a blank after each, so one tag
  // gives "Un " and none gives "". The checks inside are EXPECT, since ASSERT can't be used in a
  // function that returns a value; that is why `read` is tested again before it is used.
  auto tags_held = [&] {
    auto r = call(verb::get, "/workspace/w1/snapshot?pv=12", bearer(kOwnerToken));
    EXPECT_EQ(r.status, 200);
    auto read = read_workspace_snapshot(r.body);
    EXPECT_TRUE(read) << r.body;
    std::vector<std::string> names;
    if (read)
      for (const auto& tag : read->tags) names.push_back(tag.name);
    // Sorted because the order of tags in a snapshot isn't what this test is about.
    std::ranges::sort(names);
    std::string all;
    for (const auto& name : names) all += name + " ";
    return all;
  };
  CaughtLog log;
  ASSERT_EQ(call(verb::post, "/workspace/w1/push?pv=12", named("c1 5 6", true), "[" + tag_op("t1", "Un") + "]").status,
            204);
  const std::string reaching = "[" + tag_op("t2", "Deux") + "," + tag_op("t1", "Un") + "]";
  // Rows 5 and 6 are already applied and this span starts at 2, before them. The reply names 5 as
  // the start of what is held, so the guest knows that rows 2 to 4 have to go by themselves.
  auto cut = call(verb::post, "/workspace/w1/push?pv=12", named("c1 2 6", true), reaching);
  EXPECT_EQ(cut.status, 409);
  EXPECT_EQ(cut.headers["x-ombrel-applied-from"], "5");
  // applied-from and applied-through mean different things to the guest: cut the batch before this
  // row, or go on after this row. Only the first may be present here.
  EXPECT_EQ(cut.headers.count("x-ombrel-applied-through"), 0u);
  // "Deux" stood first in the refused batch and isn't there, so the 409 was decided before any of
  // its operations was written.
  EXPECT_EQ(tags_held(), "Un ");
  EXPECT_EQ(log.count_containing("lot c1 2 6 déjà appliqué à partir de 5, renvoyé au client"), 1u);
  auto before = call(verb::post, "/workspace/w1/push?pv=12", named("c1 2 2", true), "[" + tag_op("t2", "Deux") + "]");
  EXPECT_EQ(before.status, 204);
  // The rest then meets the spans as any batch sent again does.
  auto rest = call(verb::post, "/workspace/w1/push?pv=12", named("c1 2 6", true), reaching);
  // The name and the body are those refused above, but the answer differs: row 2 is now applied,
  // so the batch begins on a held row. It is told 2 as the last row of that stretch and can go on
  // from 3.
  EXPECT_EQ(rest.status, 409);
  EXPECT_EQ(rest.headers["x-ombrel-applied-through"], "2");
  // Rows 5 and 6 were applied for c1, and the same numbers under c2 count as new: spans are kept
  // per client.
  auto whole = call(verb::post, "/workspace/w1/push?pv=12", named("c2 5 6", false), "[" + tag_op("t3", "Trois") + "]");
  ASSERT_EQ(whole.status, 204);
  EXPECT_EQ(call(verb::post, "/workspace/w1/push?pv=12", named("c2 2 6", false), "[" + tag_op("t4", "Quatre") + "]")
                .status,
            204);
  // All four tags, the last pushed under a span that reached into rows already applied. Without
  // the cuts header that batch went through whole with 204.
  EXPECT_EQ(tags_held(), "Deux Quatre Trois Un ");
}

// A whole snapshot lists the tags a push deleted, with the time of each
// deletion, and leaves the keys out while none is: a copy finding the
// server put back keeps them deleted.
TEST_F(PushRoute, AWholeSnapshotListsTheRowsAPushDeletedAndNoKeyWhileNone) {
  ASSERT_EQ(push(kOwnerToken, "[" + tag_op("t1", "Un") + "," + tag_op("t2", "Deux") + "]").status, 204);
  auto none = call(verb::get, "/workspace/w1/snapshot?pv=12", bearer(kOwnerToken));
  ASSERT_EQ(none.status, 200);
  // The raw text is searched because the key itself must be missing while nothing is deleted; an
  // empty list would be another answer.
  EXPECT_EQ(none.body.find("deleted_rows"), std::string::npos);
  ASSERT_EQ(push(kOwnerToken, R"([{"kind":"delete_tag","id":"t1"}])").status, 204);
  auto listed = call(verb::get, "/workspace/w1/snapshot?pv=12", bearer(kOwnerToken));
  ASSERT_EQ(listed.status, 200);
  auto read = read_workspace_snapshot(listed.body);
  ASSERT_TRUE(read) << listed.body;
  using Rows = std::vector<std::pair<std::string, std::string>>;
  // One pair of kind and id for the deleted tag. The tag t2, pushed alongside it and kept, isn't
  // listed.
  EXPECT_EQ(read->deleted_rows, std::optional<Rows>(Rows{{"tag", "t1"}}));
  EXPECT_EQ(none.body.find("deletion_times"), std::string::npos);
  ASSERT_TRUE(read->deletion_times) << listed.body;
  ASSERT_EQ(read->deletion_times->size(), 1u);
  EXPECT_EQ(read->deletion_times->front().entity_kind, "tag");
  EXPECT_EQ(read->deletion_times->front().entity_id, "t1");
  // The delete operation sent above carries an id and no time, so a time above zero was supplied
  // on the receiving side.
  EXPECT_GT(read->deletion_times->front().deleted_at_ms, 0);
}

// A revision number alone doesn't identify a state: a file put back to an older copy can reach the
// same number with other contents. The client therefore names the lineage it saw at a revision,
// and a mismatch overrides both short answers, the 204 and the journal alone, with a marked whole
// snapshot.
TEST_F(PushRoute, AnotherLineageAtTheNamedRevisionGetsTheWholeSnapshotMarked) {
  ASSERT_EQ(push(kOwnerToken, "[" + tag_op("t1", "Étiquette du jour") + "]").status, 204);
  const std::string at = revision();
  // A pull without `since` gets the whole snapshot and, with it, the lineage that the table below
  // needs as its right answer. Naming no lineage, it can't disagree with one, so it isn't marked.
  auto first = call(verb::get, "/workspace/w1/snapshot?pv=12", bearer(kOwnerToken));
  ASSERT_EQ(first.status, 200);
  auto read = read_workspace_snapshot(first.body);
  ASSERT_TRUE(read && read->revision_lineage) << first.body;
  EXPECT_EQ(read->lineage_changed, std::nullopt);
  const std::string lineage = *read->revision_lineage;
  // With every run that wrote a revision there, this one last.
  ASSERT_TRUE(read->revision_lineages) << first.body;
  ASSERT_FALSE(read->revision_lineages->empty());
  EXPECT_EQ(read->revision_lineages->back().lineage, lineage);
  // The entry gives the revision at which the run's stretch begins, which can't lie past the
  // current one.
  EXPECT_LE(read->revision_lineages->back().first_revision, std::stoll(at));
  const std::string cursor = "&events_after_revision=-1&thinnings_after=0&events_alone=1";
  // Three pairs of lineage and revision may be named, and a list in runs_reached: entries parted
  // by commas, each a revision, a blank (%20) and a lineage. One disagreement is enough for a
  // marked 200, whatever else agrees: with the server at 5, "5%20autre,5%20" plus the right
  // lineage is marked. A named revision above the server's counts as a disagreement even under the
  // right lineage.
  const struct {
    std::string query;
    int status;
    bool marked;
  } cases[] = {
      {"?pv=12&since=" + at + "&lineage=" + lineage + "&lineage_revision=" + at, 204, false},
      {"?pv=12&since=" + at + "&lineage=autre&lineage_revision=" + at, 200, true},
      {"?pv=12&since=" + at + cursor + "&lineage=autre&lineage_revision=" + at, 200, true},
      {"?pv=12&since=" + at + "&lineage=autre&lineage_revision=0", 204, false},  // before any stretch
      {"?pv=12&since=" + at + "&lineage=autre", 204, false},                     // no revision named
      // The revision a push reached under another run counts as well.
      {"?pv=12&since=" + at + "&lineage=" + lineage + "&lineage_revision=" + at + "&pushed_lineage=" + lineage +
           "&pushed_lineage_revision=" + at,
       204, false},
      {"?pv=12&since=" + at + "&lineage=" + lineage + "&lineage_revision=" + at +
           "&pushed_lineage=autre&pushed_lineage_revision=" + at,
       200, true},
      {"?pv=12&since=" + at + "&pushed_lineage=autre&pushed_lineage_revision=" + at, 200, true},
      // And so does the one reached under the latest run past that one.
      {"?pv=12&since=" + at + "&pushed_lineage=" + lineage + "&pushed_lineage_revision=" + at +
           "&latest_pushed_lineage=" + lineage + "&latest_pushed_lineage_revision=" + at,
       204, false},
      {"?pv=12&since=" + at + "&pushed_lineage=" + lineage + "&pushed_lineage_revision=" + at +
           "&latest_pushed_lineage=autre&latest_pushed_lineage_revision=" + at,
       200, true},
      {"?pv=12&since=" + at + "&latest_pushed_lineage=" + lineage + "&latest_pushed_lineage_revision=" +
           std::to_string(std::stoll(at) + 1),
       200, true},  // past this file's revision
      // And so does each run of the list of every run the copy reached,
      // whatever the pairs name; an entry that reads otherwise names nothing.
      {"?pv=12&since=" + at + "&lineage=" + lineage + "&lineage_revision=" + at + "&runs_reached=" + at + "%20" +
           lineage,
       204, false},
      {"?pv=12&since=" + at + "&lineage=" + lineage + "&lineage_revision=" + at + "&pushed_lineage=" + lineage +
           "&pushed_lineage_revision=" + at + "&latest_pushed_lineage=" + lineage +
           "&latest_pushed_lineage_revision=" + at + "&runs_reached=" + at + "%20" + lineage + "," + at + "%20autre",
       200, true},
      {"?pv=12&since=" + at + "&runs_reached=" + at + "%20autre," + at + "%20" + lineage, 200, true},  // one held after
      {"?pv=12&since=" + at + "&runs_reached=" + std::to_string(std::stoll(at) + 1) + "%20" + lineage, 200, true},
      {"?pv=12&since=" + at + "&runs_reached=,x," + at + "%20,%20autre,0%20autre,-1%20autre," + at + "%20a:b," + at +
           "%20" + lineage + ",",
       204, false},
      {"?pv=12&since=" + at, 204, false},                                         // an older client
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto r = call(verb::get, "/workspace/w1/snapshot" + c.query, bearer(kOwnerToken));
    ASSERT_EQ(r.status, c.status);
    // A 204 has no body, so there is nothing to parse or compare for these rows.
    if (c.status != 200) continue;
    auto whole = read_workspace_snapshot(r.body);
    ASSERT_TRUE(whole) << r.body;
    EXPECT_EQ(whole->lineage_changed, c.marked ? std::optional<bool>(true) : std::nullopt);
    // One row asks for the journal alone under another lineage. It has to get the tags as well,
    // since its copy may differ in more than the journal.
    EXPECT_EQ(whole->events_alone, std::nullopt);
    EXPECT_EQ(whole->tags.size(), 1u);
    EXPECT_EQ(whole->revision_lineage, lineage);
    EXPECT_EQ(whole->revision_lineages, read->revision_lineages);
  }
}

// A profile is refused when it is missing, empty or too long, whereas a name or a colour that is
// too long is cut and accepted. The test also fixes the order of the list and lets a viewer post.
TEST_F(ServedRoutes, PresenceCutsOrdersAndAdmitsViewers) {
  struct Case {
    std::string query;
    int status;
  };
  const Case cases[] = {
      {"", 400},
      {"?profile=", 400},
      {"?profile=" + std::string(65, 'p'), 400},
      {"?profile=" + std::string(64, 'p'), 200},
  };
  for (const auto& c : cases) {
    auto r = call(verb::post, "/workspace/w1/presence" + c.query, bearer(kHostToken));
    EXPECT_EQ(r.status, c.status) << c.query;
    if (c.status == 400) {
      EXPECT_EQ(r.body, "");
    }
  }
  // The request has neither a valid token nor a profile and gets 401, not 400: the token is looked
  // at first.
  EXPECT_EQ(call(verb::post, "/workspace/w1/presence", bearer("wrong")).status, 401);
  // Thirty times "é" is 180 characters in the URL but 60 bytes once decoded. It is accepted under
  // a bound of 64, so the length is measured on the decoded text.
  std::string wide;
  for (int i = 0; i < 30; ++i) wide += "%C3%A9";
  EXPECT_EQ(call(verb::post, "/workspace/w1/presence?profile=" + wide, bearer(kHostToken)).status, 200);

  const auto viewer = token_of_role("viewer", "a");
  // Both are longer than what is kept. The reply below shows the first 64 letters of the name and
  // the first 32 of the colour.
  const std::string name100(100, 'n'), color40(40, 'c');
  auto r = call(verb::post, "/workspace/w2x/presence?profile=x", bearer(kHostToken));
  EXPECT_EQ(r.status, 404);
  call(verb::post, "/workspace/w1/presence?profile=b&name=bob", bearer(kHostToken));
  call(verb::post, "/workspace/w1/presence?profile=z&name=Alice", bearer(kHostToken));
  r = call(verb::post, "/workspace/w1/presence?profile=a&name=" + name100 + "&color=" + color40,
           bearer(viewer));
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.headers["content-type"], "application/json");
  // Five are online: the 64 times "p", the thirty "é", z, b and a. The refused posts and the one
  // to an unknown workspace left no entry. Two have an empty name and come first; of those, only
  // the leading one is spelled out here.
  EXPECT_NE(r.body.find(R"({"online":5,"profiles":[{"profile_id":")" + std::string(64, 'p') +
                        R"(","name":"","color":""})"),
            std::string::npos)
      << r.body;
  // The last three are sorted by name, not by profile: Alice, bob and then the run of "n" give z,
  // b, a, the reverse of the order of their ids.
  EXPECT_NE(
      r.body.find(
          R"({"profile_id":"z","name":"Alice","color":""},{"profile_id":"b","name":"bob","color":""},{"profile_id":"a","name":")" +
          std::string(64, 'n') + R"(","color":")" + std::string(32, 'c') + R"("}]})"),
      std::string::npos)
      << r.body;
}

// Who may post presence under which profile, per kind of token: an access
// token (of any role, the owner's too) only under its own profile, the
// host's own token under any; a refusal is a bare 400 and records nothing.
TEST_F(ServedRoutes, PresenceIsPostedOnlyUnderTheTokensOwnProfile) {
  // Tokens of two roles are tried under their own profile and under another's, so that the outcome
  // is seen to depend on the profile and not on the role.
  const auto viewer = token_of_role("viewer", "p-viewer");
  const auto editor = token_of_role("editor", "p-editor");
  struct Case {
    std::string token;
    std::string profile;
    int status;
  };
  const Case cases[] = {
      {viewer, "p-viewer", 200}, {viewer, "p-owner", 400},  {viewer, "p-editor", 400},
      {editor, "p-editor", 200}, {editor, "p-viewer", 400}, {kOwnerToken, "p-owner", 200},
      {kOwnerToken, "p-other", 400}, {kHostToken, "p-other", 200}, {kHostToken, "p-viewer", 200},
  };
  for (const auto& c : cases) {
    {
      // Emptied before each case, since an entry left by an accepted post would make a later
      // refusal look recorded. The lock is let go at the end of the block, before the request
      // needs it.
      auto registry = state().presence->try_lock();
      ASSERT_TRUE(registry);
      (**registry).clear();
    }
    auto r = call(verb::post, "/workspace/w1/presence?profile=" + c.profile + "&name=X", bearer(c.token));
    EXPECT_EQ(r.status, c.status) << c.profile;
    auto registry = state().presence->try_lock();
    ASSERT_TRUE(registry);
    // The workspace is looked up first because indexing a missing key would create it. After a
    // refusal w1 may have no entry at all, and that counts as 0.
    const auto listed = (**registry).contains("w1") ? (**registry)["w1"].count(c.profile) : 0u;
    EXPECT_EQ(listed, c.status == 200 ? 1u : 0u) << c.profile;
    if (c.status == 400) {
      EXPECT_EQ(r.body, "");
    }
  }
}

// The cap on one workspace's list holds against the one token that may
// name any profile.
TEST_F(ServedRoutes, APresenceFloodStaysWithinTheCap) {
  Reply last;
  // Each round uses a new connection and a new profile. The test has a point only while the cap is
  // below 600; raising the cap past that calls for more rounds.
  for (int i = 0; i < 600; ++i) {
    Client c(port());
    last = c.send(verb::post, "/workspace/w1/presence?profile=flood-" + std::to_string(i), bearer(kHostToken));
    ASSERT_EQ(last.status, 200);
  }
  auto registry = state().presence->try_lock();
  ASSERT_TRUE(registry);
  // Exactly the cap and not just at most: the list fills up to it and stays there.
  EXPECT_EQ((**registry)["w1"].size(), kPresentProfilesPerWorkspace);
  EXPECT_NE(last.body.find("\"online\":" + std::to_string(kPresentProfilesPerWorkspace)), std::string::npos);
  // The newest profile is in the full list, so at the cap an earlier entry makes room; the
  // newcomer isn't turned away.
  EXPECT_EQ((**registry)["w1"].count("flood-599"), 1u);
}

// The stored snapshot is text and is sent as a JSON string, not as a nested object. It is
// therefore escaped once more: the two backslashes in the stored text appear as four in the reply,
// and its quotes gain a backslash.
TEST_F(ServedRoutes, ATrashEntryComesWholeWithItsSnapshotAsAString) {
  const auto viewer = token_of_role("viewer", "p-viewer");
  CaughtLog log;
  {
    auto conn = open_db();
    ASSERT_TRUE(trash_insert_row(conn, TrashEntry{"t1", "n1", R"({"a":"b\\c"})", 42, std::nullopt}));
  }
  auto r = call(verb::get, "/workspace/w1/trash/t1", bearer(viewer));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers["content-type"], "application/json");
  EXPECT_EQ(
      r.body,
      R"({"id":"t1","original_entry_id":"n1","snapshot":"{\"a\":\"b\\\\c\"}","deleted_at":42,"deleted_by":null})");
  auto missing = call(verb::get, "/workspace/w1/trash/none", bearer(viewer));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "");
  // Neither the entry found nor the 404 writes a log line.
  EXPECT_EQ(log.lines().size(), 0u);
}

// Many rows in one reply, each with the body of the one-row route, under the
// same admission; the list is bounded.
TEST_F(ServedRoutes, TrashEntriesComeManyInOneReplyWithinABound) {
  const auto viewer = token_of_role("viewer", "p-viewer");
  CaughtLog log;
  {
    auto conn = open_db();
    ASSERT_TRUE(trash_insert_row(conn, TrashEntry{"t1", "n1", R"({"a":"b\\c"})", 42, std::nullopt}));
    ASSERT_TRUE(trash_insert_row(conn, TrashEntry{"t2", "n2", "{}", 43, std::string("p")}));
  }
  auto one = call(verb::get, "/workspace/w1/trash/t1", bearer(viewer));
  // The commas are sent as %2C. The unknown id in the middle is left out of the reply without
  // making the request fail, unlike the one-row route, which answers 404 for it.
  auto r = call(verb::get, "/workspace/w1/trash?ids=t2%2Cnone%2Ct1", bearer(viewer));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers["content-type"], "application/json");
  auto listed = json::from_text<std::vector<TrashEntry>>(r.body);
  ASSERT_TRUE(listed) << r.body;
  // The ids were asked for as t2 before t1. Sorting here keeps the test from depending on the
  // order of the reply.
  std::sort(listed->begin(), listed->end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  ASSERT_EQ(listed->size(), 2u);
  // The entry is encoded again and compared with the body of the one-row route, so a field added
  // to one of the two replies and not to the other is noticed.
  EXPECT_EQ(json::to_text((*listed)[0]), one.body);
  EXPECT_EQ((*listed)[1].deleted_by, std::optional<std::string>("p"));
  EXPECT_EQ(log.lines().size(), 0u);
  std::string bound;
  // Builds "t0%2Ct1%2Ct2" and so on, exactly as many ids as one request may name. Most of them
  // don't exist, which is no error; the list below adds one more id to step over the bound.
  for (std::size_t i = 0; i < kTrashEntriesPerRequest; ++i) bound += (i ? "%2Ct" : "t") + std::to_string(i);
  struct Case {
    std::string target;
    std::optional<std::string> token;
    int status;
  };
  // A blank between two commas, an empty list and a missing parameter are each a 400, not an empty
  // reply. The last entry has no token and sends no authorization header.
  for (const Case& c : {Case{"/workspace/w1/trash?ids=" + bound, viewer, 200},
                        Case{"/workspace/w1/trash?ids=" + bound + "%2Cmore", viewer, 400},
                        Case{"/workspace/w1/trash?ids=t1%2C%2Ct2", viewer, 400},
                        Case{"/workspace/w1/trash?ids=", viewer, 400},
                        Case{"/workspace/w1/trash", viewer, 400},
                        Case{"/workspace/w1/trash?ids=t1", std::nullopt, 401}}) {
    auto answer = c.token ? call(verb::get, c.target, bearer(*c.token)) : call(verb::get, c.target);
    EXPECT_EQ(answer.status, c.status) << c.target.substr(0, 80);
  }
}

// The smallest PNG: signature and an IHDR chunk header.
std::string png_bytes() {
  // The length is given because the literal holds zero bytes, and a string made from the pointer
  // alone would end at the first. The 33 is also relied on by the quota sums and by a
  // content-length further down.
  return std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89", 33);
}

// Serves the workspace with a quota of 100 bytes, small enough to be filled by hand: two images of
// 33 bytes leave room for 34 more.
class AssetRoutes : public ServedRoutes {
 protected:
  void configure(ServerConfig& c) override { c.asset_quota_bytes = 100; }
  Reply upload(const std::string& token, const std::string& id, const std::string& body, Fields more = {}) {
    return call(verb::post, "/workspace/w1/asset/" + id, bearer(token, std::move(more)), body);
  }
};

// The rows share one database and fill the quota step by step. The viewer is refused even for an
// id already stored, so the role is tested before the lookup; a stored id is acknowledged whatever
// body comes with it. The bytes decide the stored type: a1 was announced as text/plain.
TEST_F(AssetRoutes, UploadsAreCheckedInOrderAndStoredUnderTheirRealType) {
  CaughtLog log;
  const auto viewer = token_of_role("viewer", "p-viewer");
  struct Case {
    std::string token;
    std::string id;
    std::string body;
    Fields fields;
    int status;
    std::string reply;
  };
  const Case cases[] = {
      {viewer, "a1", png_bytes(), {}, 403, ""},
      {kOwnerToken, std::string(129, 'i'), png_bytes(), {}, 400, ""},
      {kOwnerToken, "a1", "", {}, 415, "Le fichier est vide."},
      {kOwnerToken, "a1", png_bytes(), {{"content-type", "text/plain"}}, 204, ""},
      {kOwnerToken, "a1", "anything at all", {}, 204, ""},  // already stored: acknowledged
      {viewer, "a1", png_bytes(), {}, 403, ""},
      {kOwnerToken, std::string(128, 'i'), png_bytes(), {}, 204, ""},
      {kOwnerToken,
       "a3",
       std::string(100 - 2 * 33 + 1, 'x'),
       {{"content-type", "text/plain"}},
       507,
       "L'espace de fichiers de ce workspace est plein sur ce serveur."},
      {kOwnerToken, "a3", std::string(100 - 2 * 33, 'x'), {{"content-type", "text/plain"}}, 204, ""},
  };
  for (const auto& c : cases) {
    auto r = upload(c.token, c.id, c.body, c.fields);
    EXPECT_EQ(r.status, c.status) << c.id.substr(0, 8) << " " << r.body;
    EXPECT_EQ(r.body, c.reply) << c.id.substr(0, 8);
  }
  // "anything at all" was sent to the same id later and answered 204. The type is still that of
  // the first upload, so the acknowledgement didn't replace the row.
  EXPECT_EQ(text_of("SELECT mime_type FROM assets WHERE id = 'a1'"), "image/png");
  EXPECT_EQ(log.count_containing("err [ombrel-server] fichier refusé sur w1 (127.0.0.1:"), 1u);
  EXPECT_EQ(log.count_containing(") : annoncé «  », 0 octets — Le fichier est vide."), 1u)
      << ::testing::PrintToString(log.lines());
  // Two images hold 2 × 33 = 66 bytes and 100 - 66 + 1 = 35 more would make 101, one over the
  // limit. The row after it sends 34, reaches 100 exactly and is accepted.
  EXPECT_EQ(log.count_containing(
                "err [ombrel-server] fichier refusé sur w1 : quota atteint (66 + 35 octets, limite 100)"),
            1u);
  // Too large when announced: refused before the body is read.
  for (const auto& [length, status] : std::initializer_list<std::pair<std::string, int>>{{"67108865", 413}}) {
    Client c(port());
    const std::string head =
        "POST /workspace/w1/asset/big HTTP/1.1\r\nhost: 127.0.0.1\r\nauthorization: Bearer " + kOwnerToken +
        "\r\ncontent-length: " + length + "\r\n\r\n";
    // Only the head is written, by hand, with a length one byte above the last one allowed. The
    // reply has to come although no body follows.
    asio::write(c.socket(), asio::buffer(head));
    EXPECT_EQ(c.read().status, status) << length;
  }
  // Reading the number is separate from judging it. A leading plus is accepted, while a blank
  // inside, a number too big for the type and a missing header all give no length.
  EXPECT_EQ(announced_length("67108864"), 67108864u);
  EXPECT_EQ(announced_length("+12"), 12u);
  EXPECT_EQ(announced_length("1 2"), std::nullopt);
  EXPECT_EQ(announced_length("99999999999999999999"), std::nullopt);
  EXPECT_EQ(announced_length(std::nullopt), std::nullopt);
}

// Every refusal, and the acknowledgement of a stored id, is answered from
// the head alone: the client announces a large body and sends none of it.
// Before the upload slot nothing of the body is read, so a wrong token is
// answered 401 whatever the announced size.
TEST_F(AssetRoutes, RefusalsAndStoredIdsAnswerBeforeTheBodyIsSent) {
  // The single stored file, which the "stored, retried" row needs. It also makes the count at the
  // end exactly 1.
  ASSERT_EQ(upload(kOwnerToken, "a1", png_bytes()).status, 204);
  const auto viewer = token_of_role("viewer", "p-viewer");
  struct Case {
    std::string name, token, id, length;
    int status;
    std::string reply;
  };
  // Each row shows which check wins. A wrong token with a size over the limit is still 401, so the
  // token comes before the size. The stored id is acknowledged although the announced 10000000
  // bytes are far above the quota of 100, so the lookup comes before the quota.
  const Case cases[] = {
      {"no token", "", "a2", "10000000", 401, ""},
      {"wrong token", "wrong", "a2", "10000000", 401, ""},
      {"wrong token, too large", "wrong", "a2", "70000000", 401, ""},
      {"viewer", viewer, "a2", "10000000", 403, ""},
      {"id too long", kOwnerToken, std::string(129, 'i'), "10000000", 400, ""},
      {"too large", kHostToken, "a2", "70000000", 413, ""},
      {"stored, retried", kOwnerToken, "a1", "10000000", 204, ""},
      {"over the quota", kOwnerToken, "a2", "10000000", 507, std::string(kQuotaFullText)},
  };
  for (const auto& c : cases) {
    Client client(port());
    set_receive_deadline(client.socket(), 10);  // a refusal that waits for the body gets no reply
    std::string head = "POST /workspace/w1/asset/" + c.id +
                       " HTTP/1.1\r\nhost: 127.0.0.1\r\ncontent-length: " + c.length + "\r\n";
    // The blank line that ends the head is added only when it is written, after this optional
    // header. Put in earlier, it would turn the authorization line into body text.
    if (!c.token.empty()) head += "authorization: Bearer " + c.token + "\r\n";
    asio::write(client.socket(), asio::buffer(head + "\r\n"));
    auto r = client.read();
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.body, c.reply) << c.name;
  }
  EXPECT_EQ(text_of("SELECT COUNT(*) FROM assets"), "1");
}

// A client that waits for leave to send its body is given it only by an
// upload that will read the body; a stored id is acknowledged instead.
TEST_F(AssetRoutes, AnUploadThatExpectsLeaveToSendIsGivenItOnlyWhenItsBodyIsWanted) {
  ASSERT_EQ(upload(kOwnerToken, "a1", png_bytes()).status, 204);
  // The last number is the second status to wait for, 0 meaning that the exchange ends with the
  // first. The stored id gets its 204 at once, the new one gets 100 and then, after the body, 204.
  for (const auto& [id, first, then] :
       std::initializer_list<std::tuple<std::string, int, int>>{{"a1", 204, 0}, {"fresh", 100, 204}}) {
    Client client(port());
    set_receive_deadline(client.socket(), 10);
    const std::string head =
        "POST /workspace/w1/asset/" + id +
        " HTTP/1.1\r\nhost: 127.0.0.1\r\nexpect: 100-continue\r\nauthorization: Bearer " + kOwnerToken +
        "\r\ncontent-length: 33\r\n\r\n";
    asio::write(client.socket(), asio::buffer(head));
    EXPECT_EQ(client.read().status, first) << id;
    if (then == 0) continue;
    // Sent on the same connection, and only after the 100 was read. Its 33 bytes are what the head
    // announced.
    asio::write(client.socket(), asio::buffer(png_bytes()));
    EXPECT_EQ(client.read().status, then) << id;
  }
  EXPECT_EQ(text_of("SELECT mime_type FROM assets WHERE id = 'fresh'"), "image/png");
}

// What a browser could run as a page (SVG, HTML) is served with a sandbox policy and a disposition
// header, the other types without them. A stored type that can't stand in a header makes the
// download fail instead of being sent.
TEST_F(AssetRoutes, DownloadsSandboxMarkupAndNeverForgeAHeader) {
  {
    // Inserted straight into the file, because an upload chooses the stored type from the bytes,
    // and the type holding a line break must be in the table as it is.
    auto conn = open_db();
    auto bytes = [](std::string_view s) {
      return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    for (auto [id, type] :
         std::initializer_list<std::pair<const char*, const char*>>{{"svg", "image/svg+xml"},
                                                                    {"html", "text/html; charset=utf-8"},
                                                                    {"png", "image/png"},
                                                                    {"txt", "text/plain"},
                                                                    {"md", "text/markdown"},
                                                                    {"csv", "text/csv"},
                                                                    {"json", "application/json"},
                                                                    {"evil", "text/plain\r\nx-evil: 1"}})
      ASSERT_TRUE(insert_asset_if_absent(conn, id, type, bytes("data")));
  }
  const auto viewer = token_of_role("viewer", "p-viewer");
  struct Case {
    std::string id;
    int status;
    bool sandboxed;
  };
  // The HTML type is stored with a charset behind it and must still be recognised as markup.
  const Case cases[] = {{"svg", 200, true},   {"html", 200, true},  {"png", 200, false},
                        {"txt", 200, false},  {"md", 200, false},   {"csv", 200, false},
                        {"json", 200, false}, {"evil", 500, false}, {"none", 404, false}};
  for (const auto& c : cases) {
    auto r = call(verb::get, "/workspace/w1/asset/" + c.id, bearer(viewer));
    EXPECT_EQ(r.status, c.status) << c.id;
    // Stands before the branch on the status, so it covers the 500 too: the line break in the
    // stored type must not start a header of its own in any reply.
    EXPECT_EQ(r.headers.count("x-evil"), 0u);
    if (c.status != 200) {
      EXPECT_EQ(r.body, "");
      continue;
    }
    EXPECT_EQ(r.body, "data");
    EXPECT_EQ(r.headers["x-content-type-options"], "nosniff");
    EXPECT_EQ(r.headers.count("content-security-policy"), c.sandboxed ? 1u : 0u) << c.id;
    EXPECT_EQ(r.headers.count("content-disposition"), c.sandboxed ? 1u : 0u) << c.id;
    if (c.sandboxed) {
      EXPECT_EQ(r.headers["content-security-policy"], "sandbox");
    }
  }
}

// An upload beyond the slots waits; it isn't refused. The test takes the slots itself, starts one
// upload on a second thread, sees that nothing is stored yet, then frees a slot and expects the
// upload to finish.
TEST_F(AssetRoutes, AFifthUploadWaitsForAFreeSlot) {
  std::vector<std::optional<runtime::AsyncSemaphore::Permit>> held;
  // The permits have to be kept in the vector: one that is destroyed gives its slot back. The
  // failed attempt on the next line proves that none is left.
  for (std::size_t i = 0; i < kUploadSlots; ++i) held.push_back(state().upload_slots->try_acquire());
  ASSERT_FALSE(state().upload_slots->try_acquire());
  std::promise<int> done;
  // Runs on its own thread because the call doesn't return until the server answers, and the
  // server can't answer before this test frees a slot.
  std::thread fifth([&] { done.set_value(upload(kOwnerToken, "waiting", png_bytes()).status); });
  auto result = done.get_future();
  // It is still waiting after the others were served: release one slot.
  EXPECT_EQ(call(verb::get, "/workspace/w1/asset/waiting", bearer(kOwnerToken)).status, 404);
  // Destroying the last permit is what releases the slot. After it the waiting upload can go on,
  // and get() blocks until its status is there.
  held.pop_back();
  EXPECT_EQ(result.get(), 204);
  fifth.join();
  EXPECT_EQ(call(verb::get, "/workspace/w1/asset/waiting", bearer(kOwnerToken)).status, 200);
}

}  // namespace
}  // namespace ombrel::server

namespace ombrel::server {
namespace {

using namespace ombrel::server::testing;

// Both ends of the 64-bit range are read exactly, and one step past either gives no value. The
// lowest is the delicate one: its digits without the sign don't fit the type, so reading them
// first and negating afterwards would refuse or overflow it.
TEST(SnapshotQuery, IntegersCursorsAndTheirAbsence) {
  const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
      {"12", 12},
      {"+12", 12},
      {"-1", -1},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"1 ", std::nullopt},
      {"1a", std::nullopt},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},  // past either end by one more digit or more: no wrap
      {"10000000000000000000", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"--1", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(read_query_integer(text), value) << text;
  // An id without a revision is no cursor. An empty id, on the other hand, is the same as none:
  // the cursor on the next line keeps its revision of -1 and has no id.
  EXPECT_EQ(snapshot_cursor_of({{"events_after_id", "e"}}), std::nullopt);
  EXPECT_EQ(snapshot_cursor_of({{"events_after_revision", "-1"}, {"events_after_id", ""}}),
            (EventsCursor{-1, std::nullopt}));
  EXPECT_EQ(snapshot_cursor_of({{"events_after_revision", "3"}, {"events_after_id", "e"}}),
            (EventsCursor{3, std::string("e")}));
  // Text that is no number is treated as if the parameter were missing.
  EXPECT_EQ(thinning_cursor_of({{"thinnings_after", "x"}}), std::nullopt);
}

// Only a `since` equal to the current revision can give 204. A number above it, or text that can't
// be read, leads to a whole snapshot. The 426 goes to a viewer with a good token, after the 404
// and 401 of the rows before it.
TEST_F(ServedRoutes, SnapshotsAnswerUnchangedAtSinceAndNameTheCallersRole) {
  CaughtLog log;
  const auto viewer = token_of_role("viewer", "p-viewer");
  const auto revision = text_of("SELECT revision FROM metadata_revision");
  struct Case {
    std::string target;
    std::string token;
    int status;
    std::string role;  // the my_role member, for a 200
  };
  const Case cases[] = {
      {"/workspace/a.b/snapshot", viewer, 404, ""},
      {"/workspace/w1/snapshot", "wrong", 401, ""},
      {"/workspace/w1/snapshot", viewer, 426, ""},
      {"/workspace/w1/snapshot?pv=12&since=" + revision, viewer, 204, ""},
      {"/workspace/w1/snapshot?pv=12&since=%2B" + revision, viewer, 204, ""},
      {"/workspace/w1/snapshot?pv=12&since=" + revision + "&events_after_revision=" + revision +
           "&events_after_id=e",
       viewer, 200, "\"viewer\""},
      {"/workspace/w1/snapshot?pv=12&since=" + std::to_string(std::stoll(revision) + 1), viewer, 200,
       "\"viewer\""},
      {"/workspace/w1/snapshot?pv=12&since=x", kOwnerToken, 200, "\"owner\""},
      {"/workspace/w1/snapshot?pv=12", kHostToken, 200, "null"},
  };
  for (const auto& c : cases) {
    auto r = call(verb::get, c.target, bearer(c.token));
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.headers["x-ombrel-protocol"], "12") << c.target;
    // This run of the program, on every answer: a copy tells from it that
    // its server was started again.
    EXPECT_EQ(r.headers["x-ombrel-run"], this_run_lineage()) << c.target;
    if (c.status == 204) {
      EXPECT_EQ(r.body, "");
    }
    // The table holds the role as JSON text, quotes included, so that null for the host's token
    // can be compared without quotes by the same line.
    if (c.status == 200) {
      EXPECT_EQ(r.headers["content-type"], "application/json");
      EXPECT_NE(r.body.find("\"my_role\":" + c.role), std::string::npos) << c.target;
    }
  }
  EXPECT_EQ(log.count_containing("err [ombrel-server] snapshot refusé : workspace_id invalide"), 1u);
  EXPECT_EQ(log.count_containing("err [ombrel-server] accès refusé sur w1 (127.0.0.1:"), 1u);  // the wrong token
  // Four rows of the table expect 200, and each writes one such line. The 204 replies aren't
  // logged as served.
  EXPECT_EQ(log.count_containing("out [ombrel-server] snapshot servi : w1 → 127.0.0.1:"), 4u);
  EXPECT_EQ(log.count_containing("(rôle : hôte, 0 objets, 0 événements)"), 1u);
}

// A snapshot the server cannot read whole is refused, said in its log, and
// never answered in part; once the file reads again the next pull gets it.
TEST_F(ServedRoutes, ASnapshotTheFileCannotGiveWholeIsRefusedAndTheNextPullGetsIt) {
  // Opens its own connection for each call and drops it on return, before the server is asked. An
  // ASSERT in here leaves only the lambda, so the callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop the test.
  auto rename = [&](const char* from, const char* to) {
    auto conn = open_db();
    ASSERT_TRUE(db::run(conn, std::string("ALTER TABLE ") + from + " RENAME TO " + to, {}));
  };
  // Hides one single table, so the other parts of the snapshot could still be read. That makes the
  // difference between refusing the whole and sending what is left visible.
  ASSERT_NO_FATAL_FAILURE(rename("pm_notifications", "pm_notifications_hidden"));
  CaughtLog log;
  // The second query brings an old `since` and both cursors, so a client that already holds a copy
  // is refused just like a first pull.
  for (const std::string query : {"?pv=12", "?pv=12&since=0&events_after_revision=-1&thinnings_after=0"}) {
    auto r = call(verb::get, "/workspace/w1/snapshot" + query, bearer(kOwnerToken));
    EXPECT_EQ(r.status, 500) << query;
    EXPECT_EQ(r.body, "") << query;
    EXPECT_EQ(r.headers["x-ombrel-protocol"], "12") << query;
  }
  EXPECT_EQ(log.count_containing("err [ombrel-server] snapshot de w1 échoué : "), 2u);
  EXPECT_EQ(log.count_containing("snapshot servi"), 0u);
  // Nothing but the table's name is restored, with no restart: the failed pulls must not have left
  // the server in a state that blocks the next one.
  ASSERT_NO_FATAL_FAILURE(rename("pm_notifications_hidden", "pm_notifications"));
  auto served = call(verb::get, "/workspace/w1/snapshot?pv=12", bearer(kOwnerToken));
  ASSERT_EQ(served.status, 200);
  EXPECT_TRUE(read_workspace_snapshot(served.body)) << served.body;
}

// The line of a served snapshot or journal counts the objects and the
// events that went with it.
TEST_F(ServedRoutes, TheServedLineCountsWhatWentWithIt) {
  {
    auto conn = open_db();
    // Each creation also leaves one event, so two objects give the two events counted below.
    for (const char* name : {"Un", "Deux"}) ASSERT_TRUE(create_object_with_baseline(conn, NewObject{"page", name}));
    ASSERT_TRUE(bump_metadata_revision(conn));
  }
  const auto revision = text_of("SELECT revision FROM metadata_revision");
  CaughtLog log;
  // The same events cursor is used both times, starting before the first event. Only the second
  // query adds `since` and events_alone, so the two log lines differ by the kind of reply and not
  // by the events sent.
  for (const std::string& query : {std::string(), "&since=" + revision + "&events_alone=1"}) {
    auto r = call(verb::get, "/workspace/w1/snapshot?pv=12&events_after_revision=-1" + query, bearer(kHostToken));
    ASSERT_EQ(r.status, 200) << query;
  }
  EXPECT_EQ(log.count_containing("snapshot servi : w1 → 127.0.0.1:"), 1u);
  EXPECT_EQ(log.count_containing("(rôle : hôte, 2 objets, 2 événements)"), 1u);
  EXPECT_EQ(log.count_containing("journal servi : w1 → 127.0.0.1:"), 1u);
  // The journal's line has no count of objects. In the snapshot's line "2 objets" stands between
  // the role and the events, so this text fits the journal's line alone.
  EXPECT_EQ(log.count_containing("(rôle : hôte, 2 événements)"), 1u);
}

// Only the creation route makes a workspace: a file in the data folder that
// does not hold the workspace schema (empty, as a copy starts, or another
// database) is unknown and left as it is; once a real workspace is moved
// into that name it is served to its owner.
TEST_F(ServedRoutes, AFileWithoutTheWorkspaceSchemaIsUnknownAndLeftUntouched) {
  CaughtLog log;
  const auto path = dir_.path() / "w2.db";
  const std::string snapshot = "/workspace/w2/snapshot?pv=12&uid=p-owner";
  auto bytes_of = [](const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const auto foreign = dir_.path() / "foreign.db";
  {
    // VACUUM INTO writes a complete copy of w1 into a single file, without a separate journal that
    // would have to be moved along. It is kept under another name until the end.
    auto conn = db::Connection::open_read_only(dir_.path() / "w1.db");
    ASSERT_TRUE(conn);
    ASSERT_TRUE(db::run(*conn, "VACUUM INTO ?1", {foreign.string() + ".tmp"}));
  }
  {
    auto other = db::Connection::open(dir_.path() / "other.tmp");
    ASSERT_TRUE(other);
    // With the DELETE journal mode this database has no -wal or -shm file of its own. Any such
    // file found next to w2.db later was made by the server.
    ASSERT_TRUE(other->execute_batch("PRAGMA journal_mode = DELETE; CREATE TABLE notes (body TEXT);"));
  }
  struct Case {
    std::string name;
    std::function<void()> make;
  };
  // The making is put off until the loop reaches the row, because both write the same path: the
  // second renames its database over the empty file of the first.
  const Case cases[] = {
      {"empty", [&] { std::ofstream(path, std::ios::binary); }},
      {"another database", [&] { std::filesystem::rename(dir_.path() / "other.tmp", path); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    const auto before = bytes_of(path);
    for (const auto& target : {snapshot, std::string("/workspace/w2/push?pv=12&uid=p-owner")}) {
      const verb method = target.find("/push") != std::string::npos ? verb::post : verb::get;
      EXPECT_EQ(call(method, target, json_bearer(kOwnerToken), "[]").status, 404) << target;
    }
    // Compared inside EXPECT_TRUE so that a failure prints the short message instead of the bytes
    // of two database files.
    EXPECT_TRUE(bytes_of(path) == before) << "the file was written to";
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "w2.db-wal"));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "w2.db-shm"));
  }
  EXPECT_EQ(log.count_containing("err [ombrel-server] snapshot refusé : workspace inconnu : w2 (w2.db ne contient pas de workspace)\n"), 2u);
  EXPECT_EQ(log.count_containing("err [ombrel-server] push refusé : workspace inconnu : w2 (w2.db ne contient pas de workspace)\n"), 2u);

  // A whole workspace renamed into place (its owner's token is w1's).
  std::filesystem::rename(foreign.string() + ".tmp", path);
  // The third file under the same name is served at once. The earlier refusals of w2 weren't
  // remembered against it.
  EXPECT_EQ(call(verb::get, snapshot, bearer(kOwnerToken)).status, 200);
}

// The version routes' answers carry the server's header, refusals included:
// the client tells them from a router's (its 502 while a node is down).
TEST_F(ServedRoutes, TheVersionRoutesAnswerWithTheServersHeader) {
  const auto viewer = token_of_role("viewer", "p-viewer");
  const struct {
    verb method;
    std::string target;
    std::string token;
    unsigned status;
  } cases[] = {
      {verb::get, "/workspace/w1/versions/o1", viewer, 200},
      {verb::get, "/workspace/w1/versions/o1", "wrong", 401},
      {verb::post, "/workspace/w1/versions/o1", viewer, 403},
      {verb::get, "/workspace/w1/version/none", viewer, 404},
      {verb::delete_, "/workspace/w1/version/none", kOwnerToken, 404},
      {verb::get, "/workspace/nope/versions/o1", viewer, 404},
  };
  for (const auto& c : cases) {
    // Only the POST row needs a body. Its sender is a viewer and is refused with 403, so no
    // version is made.
    auto r = call(c.method, c.target, json_bearer(c.token), c.method == verb::post ? R"({"kind":"milestone"})" : "");
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.headers["x-ombrel-protocol"], "12") << c.target;
  }
}

}  // namespace
}  // namespace ombrel::server
