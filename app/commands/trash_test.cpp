// Trash commands through the dispatcher, on real workspace files: what each
// reports to the outgoing queue of a remote workspace, the listing's lines,
// and the restore into a remote and into a local workspace.
#include "app/commands/trash.hpp"

#include <gtest/gtest.h>

#include "app/state/live_content_rooms.hpp"
#include "app/testing/model_session.hpp"
#include "core/history/trash.hpp"
#include "core/schema/metadata_revision.hpp"

namespace ombrel::app {
namespace {

using testing::ModelSession;

// Reads the id of the trash row a deletion has just made, since that id is not known when the test
// is written. The query has no order and no filter, so call it while the table holds a single row.
// A failed read marks the test as failed but does not stop it: the caller goes on with an empty
// id.
std::string only_trash_id(ModelSession& s) {
  auto id = db::read_one_row(s.conn(), "SELECT id FROM trash", {}, db::column_text);
  EXPECT_TRUE(id) << id.error().display();
  return id ? *id : std::string();
}

TEST(TrashCommands, ReportWhatTheyChange) {
  // Each row gives a command, its JSON arguments and the operations it must queue. Emptying the
  // trash is expected to queue nothing here, with or without changedBy, whereas deleting one trash
  // row by id queues its operation even for "nope".
  testing::expect_reports({
      // Only the root: o-d travels inside o-a's snapshot.
      {"delete_object", R"({"id":"o-a","deletedBy":"p"})", {"delete_object", "upsert_trash_entry"}, true},
      {"move_tree_entry_to_trash",
       R"({"entryId":"o-a","deletedBy":"p"})",
       {"delete_object", "upsert_trash_entry"},
       true},
      {"delete_object", R"({"id":"o-x","deletedBy":""})", {"delete_object", "upsert_trash_entry"}, true},
      {"empty_trash", R"({"changedBy":"p"})", {}},
      {"empty_trash", "{}", {}},
      {"delete_trash_entry", R"({"trashId":"nope","changedBy":null})", {"delete_trash_entry:nope"}},
      {"list_trash_entries", "{}", {}},
  });
}

TEST(TrashCommands, RefusalsReportNothing) {
  // Each row gives a command, its arguments and the exact message of the refusal. The task is
  // turned away although it has an id of its own, and the second message quotes the id that was
  // not found.
  testing::expect_refusals({
      {"delete_object", R"({"id":"task-1","deletedBy":"p"})",
       "Une tâche s'archive ou se supprime depuis le module projet."},
      {"delete_object", R"({"id":"nope","deletedBy":"p"})",
       "Ni entrée d'arbre ni objet à mettre en corbeille : « nope »."},
  });
}

// The author is optional: without it the row holds no author, never "".
TEST(TrashCommands, WithoutAnAuthorTheRowHoldsNone) {
  for (const char* command : {"delete_object", "move_tree_entry_to_trash"}) {
    // Two ways to give no author: an explicit null, and no deletedBy key at all. For delete_object
    // they build {"id":"o-a","deletedBy":null} and {"id":"o-a"}.
    for (const char* author : {R"(,"deletedBy":null)", ""}) {
      // A new session for each of the four combinations, so that o-a is there to delete and the
      // count of 1 comes from this deletion alone.
      ModelSession s;
      // The two commands take the same id under different keys.
      const std::string key = std::string(command) == "delete_object" ? "id" : "entryId";
      s.ok(command, R"({")" + key + R"(":"o-a")" + author + "}");
      EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash WHERE deleted_by IS NULL AND original_entry_id = 'o-a'"), 1)
          << command << author;
    }
  }
}

// The program's own server is told which objects went, so that their open
// rooms store and compact nothing more.
TEST(TrashCommands, TheLiveRoomsAreToldWhichObjectsWent) {
  ModelSession s;
  std::vector<std::string> told;
  auto rooms = std::make_shared<LiveContentRooms>();
  rooms->attach([](std::string, std::string) {},
                [&told](std::string ws, std::vector<std::string> nodes) {
                  // Workspace and object are joined into one string, so a single comparison checks
                  // both: o-b of workspace w-1 becomes "w-1/o-b".
                  for (const auto& node : nodes) told.push_back(ws + "/" + node);
                });
  // The rooms must be registered before the first command, or the first deletion would find nobody
  // to tell.
  s.fx.app.states.manage(rooms);
  s.ok("move_tree_entry_to_trash", R"({"entryId":"o-b","deletedBy":"p"})");
  EXPECT_EQ(told, std::vector<std::string>{"w-1/o-b"});
  // The comparisons cover the whole list, so it is emptied between steps; otherwise o-b would
  // still stand in front of o-x.
  told.clear();
  s.ok("delete_object", R"({"id":"o-x","deletedBy":"p"})");
  EXPECT_EQ(told, std::vector<std::string>{"w-1/o-x"});
  told.clear();
  s.ok("remove_object", R"({"id":"o-c","changedBy":"p"})");
  EXPECT_EQ(told, std::vector<std::string>{"w-1/o-c"});
  told.clear();
  // The command names only the type ty-a, yet what the rooms must hear is the object that goes
  // with it, o-t.
  s.ok("trash_objects_and_delete_object_type", R"({"id":"ty-a","deletedBy":"p"})");
  EXPECT_EQ(told, std::vector<std::string>{"w-1/o-t"});
  told.clear();
  // A refused deletion tells nothing.
  s.call("delete_object", R"({"id":"task-1","deletedBy":"p"})");
  EXPECT_TRUE(told.empty());
}

TEST(TrashCommands, TheRowKeepsTheAuthorAndTheRootIsReportedById) {
  ModelSession s;
  s.ok("delete_object", R"({"id":"o-a","deletedBy":"alice"})");
  const auto trash_id = only_trash_id(s);
  // Queued operations read as kind, colon, id. The deletion of the object comes first, then the
  // trash row, which goes by its own id and not by that of the object.
  EXPECT_EQ(s.queued(), (std::vector<std::string>{"delete_object:o-a", "upsert_trash_entry:" + trash_id}));
  // The child takes the place of its parent.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE id = 'o-a'"), 0);
  // o-d must outlive its parent as a top-level entry: a null parent, not a reference to the o-a
  // that is gone.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM tree_entries WHERE id = 'o-d' AND parent_entry_id IS NULL"), 1);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash WHERE deleted_by = 'alice' AND original_entry_id = 'o-a'"),
            1);
}

TEST(TrashCommands, ListingShowsEachRowWithItsSummaryOrTheFallbacks) {
  ModelSession s;
  s.ok("delete_object", R"({"id":"o-x","deletedBy":"alice"})");
  // Empties what the deletion queued, so that the last check of this test speaks of the listing
  // alone.
  s.clear_queue();
  // The snapshot is plain text that cannot be parsed, so neither name nor kind can be read from it
  // and the listing has to fall back on defaults.
  ASSERT_TRUE(trash_insert_row(s.conn(), TrashEntry{"bad", "gone", "pas un instantané", 1, std::nullopt}));
  auto lines = json::from_text<std::vector<TrashListEntry>>(s.ok("list_trash_entries", "{}"));
  ASSERT_TRUE(lines);
  // Fatal on purpose: the lines below index both elements.
  ASSERT_EQ(lines->size(), 2u);
  // Newest deletion first: the row written by hand is dated 1.
  EXPECT_EQ((*lines)[0].original_entry_id, "o-x");
  EXPECT_EQ((*lines)[0].name, "nom o-x");
  EXPECT_EQ((*lines)[0].entry_kind, "object");
  EXPECT_EQ((*lines)[0].deleted_by, "alice");
  // The whole record is compared. The fallbacks are the name "(élément supprimé)" and the kind
  // "object"; the content state and the author stay without a value, and 1 is the deletion date
  // written above.
  EXPECT_EQ((*lines)[1],
            (TrashListEntry{"bad", "gone", "(élément supprimé)", "object", std::nullopt, 1, std::nullopt}));
  EXPECT_TRUE(s.queued().empty());
}

// Comparing the exact text fixes the key names and their order as well as the values. The bytes 0,
// 127 and 255 must come out as the numbers [0,127,255], which also shows that the high byte is not
// taken as signed, and a negative date passes unchanged.
TEST(TrashCommands, ListLineWritesSevenKeysAndBytesAsIntegers) {
  const TrashListEntry line{"t", "o", "Nom", "whiteboard", ContentBytes{0, 127, 255}, -5, std::nullopt};
  EXPECT_EQ(
      json::to_text(line),
      R"({"id":"t","original_entry_id":"o","name":"Nom","entry_kind":"whiteboard","content_state":[0,127,255],)"
      R"("deleted_at":-5,"deleted_by":null})");
  TrashListEntry empty = line;
  // A content state that is present but empty is written as [], and a present author as a string
  // where the first line had null.
  empty.content_state = ContentBytes{};
  empty.deleted_by = "a";
  EXPECT_EQ(json::to_text(empty),
            R"({"id":"t","original_entry_id":"o","name":"Nom","entry_kind":"whiteboard","content_state":[],)"
            R"("deleted_at":-5,"deleted_by":"a"})");
}

TEST(TrashCommands, RestoringIntoARemoteWorkspaceReportsTheEntryThenTheRow) {
  ModelSession s;
  s.ok("delete_object", R"({"id":"o-b","deletedBy":"p"})");
  const auto trash_id = only_trash_id(s);
  s.clear_queue();
  // The answer is the id of the restored entry as JSON text, which is why the expected value
  // includes its quotes.
  EXPECT_EQ(s.ok("restore_trash_entry", R"({"trashId":")" + trash_id + "\"}"), R"("o-b")");
  // The order is part of the check: the object, the property definition l-1 ahead of the values,
  // then the placement, and the deletion of the trash row last.
  EXPECT_EQ(s.queued(), (std::vector<std::string>{"upsert_object:o-b", "upsert_property_definition:l-1",
                                                  "set_property_values:o-b", "set_tree_placement:o-b",
                                                  "delete_trash_entry:" + trash_id}));
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM tree_entries WHERE id = 'o-b'"), 1);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash"), 0);
  // The deletion of the row says that it goes with a restore, not a purge.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_queue WHERE json_extract(payload, '$.restores') = 1"), 1);
}

TEST(TrashCommands, TheTargetOfAMoveIsReportedOnlyWhenItExists) {
  ModelSession s;
  for (auto [id, expected] : {std::pair{"o-a", 1u}, std::pair{"o-x", 1u}, std::pair{"nope", 0u}}) {
    // An unknown id is not an error: the call succeeds with an empty list. o-a and o-x give one
    // operation each.
    auto ops = find_trash_target(s.conn(), id);
    ASSERT_TRUE(ops) << id;
    ASSERT_EQ(ops->size(), expected) << id;
    if (expected) {
      // The operation carries the kind and the id and nothing else, for example
      // {"kind":"delete_object","id":"o-a"}.
      EXPECT_EQ((*ops)[0].serialize(), std::string(R"({"kind":"delete_object","id":")") + id + "\"}");
    }
  }
}

TEST(TrashCommands, ARestoredSubtreeIsReportedRootFirstLevelByLevel) {
  ModelSession s;
  // Makes a chain three levels deep, o-a over o-d over o-b, so that the order of the levels shows
  // in the queue.
  s.ok("move_tree_entry", R"({"id":"o-b","parentEntryId":"o-d"})");
  s.clear_queue();
  // push_restored_subtree works directly on the open workspace, outside the dispatcher, so the
  // test holds the session's mutex itself. It gives the lock back before reading the queue.
  auto lock = lock_state(s.session()->mutex);
  ASSERT_TRUE(lock);
  ASSERT_TRUE(push_restored_subtree(*s.session()->open, "o-a"));
  ASSERT_TRUE(push_restored_subtree(*s.session()->open, "o-x"));
  lock->release();
  // Each object's operations are complete before the next object starts, and a parent precedes its
  // child, so a placement never names a parent reported later. l-1 appears only ahead of o-b, and
  // o-x, which has no tree entry, ends without a placement.
  EXPECT_EQ(s.queued(), (std::vector<std::string>{
                            "upsert_object:o-a", "set_property_values:o-a", "set_tree_placement:o-a",
                            "upsert_object:o-d", "set_property_values:o-d", "set_tree_placement:o-d",
                            "upsert_object:o-b", "upsert_property_definition:l-1", "set_property_values:o-b",
                            "set_tree_placement:o-b", "upsert_object:o-x", "set_property_values:o-x"}));
}

TEST(TrashCommands, RestoringAnUnplacedObjectReportsItsPictureOnly) {
  ModelSession s;
  s.ok("delete_object", R"({"id":"o-x","deletedBy":"p"})");
  const auto trash_id = only_trash_id(s);
  s.clear_queue();
  EXPECT_EQ(s.ok("restore_trash_entry", R"({"trashId":")" + trash_id + "\"}"), R"("o-x")");
  // No set_tree_placement between the values and the trash row: o-x had no place in the tree to
  // come back to.
  EXPECT_EQ(s.queued(), (std::vector<std::string>{"upsert_object:o-x", "set_property_values:o-x",
                                                  "delete_trash_entry:" + trash_id}));
}

// The embedded server answers "unchanged" while the revision stays where a
// guest last saw it: a restore into a local workspace must move it.
TEST(TrashCommands, RestoringIntoALocalWorkspaceMovesTheRevisionAndQueuesNothing) {
  // The argument false opens a local workspace instead of a remote one.
  ModelSession s(false);
  s.ok("delete_object", R"({"id":"o-a","deletedBy":"p"})");
  const auto trash_id = only_trash_id(s);
  // Taken after the deletion, so that only the restore can account for the rise checked below.
  const auto before = s.revision();
  EXPECT_EQ(s.ok("restore_trash_entry", R"({"trashId":")" + trash_id + "\"}"), R"("o-a")");
  EXPECT_GT(s.revision(), before);
  EXPECT_TRUE(s.queued().empty());
}

TEST(TrashCommands, AWhiteboardComesBackWithItsSearchEntry) {
  ModelSession s;
  s.ok("delete_object", R"({"id":"wb","deletedBy":"p"})");
  const auto trash_id = only_trash_id(s);
  auto lines = json::from_text<std::vector<TrashListEntry>>(s.ok("list_trash_entries", "{}"));
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 1u);
  // The object is already gone from its table, so the kind shown here has to come from what the
  // trash row kept.
  EXPECT_EQ((*lines)[0].entry_kind, "whiteboard");
  s.clear_queue();
  EXPECT_EQ(s.ok("restore_trash_entry", R"({"trashId":")" + trash_id + "\"}"), R"("wb")");
  // Only the end of the queue is fixed here: whatever the whiteboard itself reports, the deletion
  // of its trash row closes the list.
  EXPECT_EQ(s.queued().back(), "delete_trash_entry:" + trash_id);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE id = 'wb' AND object_type_id = 'whiteboard'"), 1);
}

TEST(TrashCommands, ALightRowOfARemoteWorkspaceWaitsForTheHost) {
  ModelSession s;
  // Such a row has an id, an original entry, a name, a kind and a date, but no snapshot to rebuild
  // the object from. The restore must therefore answer 400 and keep the row.
  ASSERT_TRUE(trash_apply_synced_entry(s.conn(), "light", "o-z", "Ailleurs", "object", 5, std::nullopt));
  auto answer = s.call("restore_trash_entry", R"({"trashId":"light"})");
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.body, json::to_text(std::string(kTrashContentNotOnHost)));
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash WHERE id = 'light'"), 1);
  EXPECT_TRUE(s.queued().empty());
}

TEST(TrashCommands, EmptyingTwoRowsPurgesTheirObjectsThenDeletesEachRow) {
  ModelSession s;
  // The rename gives o-a an entry in object_events, so the last check of this test has something
  // that the purge must have erased.
  s.ok("rename_object", R"({"id":"o-a","name":"renommé","changedBy":"p"})");
  s.ok("delete_object", R"({"id":"o-a","deletedBy":"p"})");
  s.ok("delete_object", R"({"id":"o-x","deletedBy":"p"})");
  auto ids = db::read_all_rows(s.conn(), "SELECT id FROM trash ORDER BY deleted_at DESC, rowid DESC", {},
                               db::column_text);
  ASSERT_TRUE(ids);
  // Listed before the trash is emptied, because the expected order of the deletions is taken from
  // these lines.
  auto listed = json::from_text<std::vector<TrashListEntry>>(s.ok("list_trash_entries", "{}"));
  ASSERT_TRUE(listed);
  s.clear_queue();
  s.ok("empty_trash", R"({"changedBy":"p"})");
  // One purge_versions covers both rows and comes ahead of the two row deletions.
  std::vector<std::string> expected{"purge_versions"};
  for (const auto& line : *listed) expected.push_back("delete_trash_entry:" + line.id);
  auto queued = s.queued();
  ASSERT_FALSE(queued.empty());
  // Keeps only the kind of the first operation by cutting from the colon on. Without a colon, find
  // returns npos and substr keeps the whole string.
  queued[0] = queued[0].substr(0, queued[0].find(':'));
  EXPECT_EQ(queued, expected);
  // Counterpart of the restore, whose row deletion carries restores = 1: json_extract gives NULL
  // when the key is absent.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_queue WHERE json_extract(payload, '$.restores') IS NOT NULL"), 0);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash"), 0);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_events WHERE object_id = 'o-a'"), 0);
}

// The server takes a deletion for good only from the owner or an admin and
// drops an editor's without a word: on an editor's copy of a shared
// workspace both purges refuse and leave the trash, the journal and the
// queue as they were. The owner's, an admin's, a copy whose role is not
// known yet and a local workspace purge.
TEST(TrashCommands, AnEditorsCopyRefusesToDeleteForGood) {
  struct Copy {
    bool remote;
    std::optional<std::string> role;
    bool refused;
  };
  // The last copy has the role "editor" but is local, and purges all the same: the role counts
  // only in a remote workspace. With both commands, the five copies make ten sessions.
  for (const Copy& copy : {Copy{true, "editor", true}, Copy{true, "owner", false}, Copy{true, "admin", false},
                           Copy{true, std::nullopt, false}, Copy{false, "editor", false}}) {
    for (const bool empties : {false, true}) {
      SCOPED_TRACE(std::string(copy.remote ? "remote " : "local ") + copy.role.value_or("no role") +
                   (empties ? ", empty_trash" : ", delete_trash_entry"));
      ModelSession s(copy.remote);
      s.ok("rename_object", R"({"id":"o-a","name":"Autre","changedBy":"p"})");
      s.ok("delete_object", R"({"id":"o-a","deletedBy":"p"})");
      // Written after the rename and the deletion, so that the role bears only on the purge under
      // test.
      ASSERT_TRUE(write_copy_role(s.conn(), copy.role));
      s.clear_queue();
      const auto events = s.count("SELECT COUNT(*) FROM object_events WHERE object_id = 'o-a'");
      // If the journal were empty here, finding it unchanged after a refusal would prove nothing.
      ASSERT_NE(events, 0);
      const auto answer = empties ? s.call("empty_trash", R"({"changedBy":"p"})")
                                  : s.call("delete_trash_entry",
                                           R"({"trashId":")" + only_trash_id(s) + R"(","changedBy":"p"})");
      if (copy.refused) {
        // A refusal must leave all three as they were: the trash row, the same number of events,
        // and a queue still empty since it was cleared.
        EXPECT_EQ(answer.body, json::to_text(std::string(kPurgeNotForThisRole)));
        EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash"), 1);
        EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_events WHERE object_id = 'o-a'"), events);
        EXPECT_TRUE(s.queued().empty());
      } else {
        EXPECT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash"), 0);
      }
    }
  }
}

TEST(TrashCommands, WithoutAnOpenWorkspaceEveryCommandRefuses) {
  testing::AppFixture fx;
  for (auto name : {"delete_object", "move_tree_entry_to_trash", "list_trash_entries", "empty_trash",
                    "delete_trash_entry", "restore_trash_entry"}) {
    // One set of arguments holds the keys that the six commands need, so a missing argument cannot
    // be the reason for the refusal.
    auto answer = fx.call(name, R"({"id":"o","entryId":"o","deletedBy":"p","trashId":"t"})");
    EXPECT_EQ(answer.body, json::to_text(std::string(kNoWorkspaceOpen))) << name;
  }
}

}  // namespace
}  // namespace ombrel::app
