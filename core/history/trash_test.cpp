// The trash: moves, restorations, purges, listing and the exchange with
// guests.
#include "core/history/trash.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <tuple>

#include "core/base/digest.hpp"
#include "core/content/content_store.hpp"
#include "core/content/testdata/fixtures.hpp"
#include "core/query/trash.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/testing/journal_workspace.hpp"
#include "core/workspace_db.hpp"
#include "crdt/doc.hpp"

namespace ombrel {
namespace {

class Trash : public testing::JournalWorkspace {
 protected:
  void place(const std::string& id, const std::optional<std::string>& parent, std::int64_t position) {
    exec("INSERT INTO tree_entries (id, entry_kind, parent_entry_id, position) VALUES (?1, 'object', ?2, ?3)",
         {id, parent, position});
  }
  void add_content(const std::string& id, const std::string& state = "paragraphs") {
    ASSERT_TRUE(append_content_update(conn(), id, testing::fixture_state(state), std::nullopt));
  }
  void put_version(const std::string& id, const std::string& target) {
    exec("INSERT INTO versions (id, target_id, version_kind, title, snapshot_bytes, contributors, created_at) "
         "VALUES (?1, ?2, 'auto', 't', x'00', '[]', 1)",
         {id, target});
  }
  void put_event(const std::string& id, const std::string& object) {
    exec("INSERT INTO object_events (id, object_id, event_kind, changed_at_ms) VALUES (?1, ?2, 'name', 5)",
         {id, object});
  }
  std::optional<TreeEntry> entry(const std::string& id) {
    return *db::absent_when_no_row(db::read_one_row(
        conn(), "SELECT id, entry_kind, parent_entry_id, position FROM tree_entries WHERE id = ?1", {id},
        db::row_reader<TreeEntry>));
  }
  std::optional<Object> object(const std::string& id) {
    return *db::absent_when_no_row(db::read_one_row(
        conn(),
        "SELECT id, object_type_id, name, icon, is_template, template_target_type_id, created_at, updated_at, "
        "created_by, updated_by FROM objects WHERE id = ?1",
        {id}, db::row_reader<Object>));
  }
  TrashSnapshot snapshot_of(const TrashEntry& row) {
    auto parsed = parse_trash_snapshot(row.snapshot, "t");
    EXPECT_TRUE(parsed && std::holds_alternative<TrashSnapshot>(*parsed));
    return parsed ? std::get<TrashSnapshot>(*parsed) : TrashSnapshot{};
  }
  TrashEntry move(const std::string& id, const std::optional<std::string>& by = std::nullopt) {
    auto row = move_to_trash(conn(), id, by);
    EXPECT_TRUE(row) << row.error().display();
    return row ? *row : TrashEntry{};
  }
  void store_row(const std::string& id, const std::string& original, const std::string& snapshot) {
    ASSERT_TRUE(trash_insert_row(conn(), TrashEntry{id, original, snapshot, 10, std::nullopt}));
  }
  std::vector<std::string> kinds_of(const std::string& object) {
    std::vector<std::string> kinds;
    for (const auto& e : journal(object)) kinds.push_back((e.is_baseline ? "baseline:" : "") + e.event_kind);
    return kinds;
  }

  // A row of "x" at the top in each of today's shapes: an object, a folder
  // and a whiteboard, made at 5 and last changed at 6.
  static std::tuple<TrashSnapshot, TrashSnapshot, TrashSnapshot> top_level_shapes() {
    return {TrashSnapshot{.snapshot_version = 6,
                          .entry = TreeEntry{"x", "object", std::nullopt, 1},
                          .object = Object{.id = "x", .object_type_id = "page", .name = "Objet", .created_at = 5,
                                           .updated_at = 6}},
            TrashSnapshot{.snapshot_version = 4,
                          .entry = TreeEntry{"x", "folder", std::nullopt, 1},
                          .folder = Folder{"x", "Dossier", std::nullopt, 5, 6, std::nullopt}},
            TrashSnapshot{.snapshot_version = 4,
                          .entry = TreeEntry{"x", "whiteboard", std::nullopt, 1},
                          .whiteboard = Whiteboard{"x", "Tableau", std::nullopt, 5, 6, std::nullopt}}};
  }

  ChangeStamp stamp_ = ChangeStamp::at(std::string("p-restore"), 4'000'000'000'000);
};

// An object with everything that hangs on its id, under a parent, with a
// child entry of its own, and another object pointing at it.
class TrashedObject : public Trash {
 protected:
  void SetUp() override {
    Trash::SetUp();
    add_object("p", "Parent");
    add_object("x", "Réunion", 2000, 1500);
    add_object("c", "Enfant");
    add_object("b", "Voisin");
    place("p", std::nullopt, 0);
    place("x", std::string("p"), 4);
    place("c", std::string("x"), 0);
    add_definition("d", "Statut");
    add_definition("r", "Liens", "page", 1);
    set_value("x", "d", "\"ouvert\"");
    relate("x", "r", "b", 0);
    relate("b", "r", "x", 0);
    add_tag("t2", "zèbre");
    add_tag("t1", "Alpha");
    attach("x", "t2");
    attach("x", "t1");
    exec("INSERT INTO property_definitions (id, owner_object_id, name, value_kind, container_kind, position) "
         "VALUES ('local', 'x', 'Note', 'text', 'single', 0)");
    add_content("x");
    put_version("v1", "x");
    put_event("e1", "x");
  }
};

TEST_F(TrashedObject, AMoveKeepsEverythingInTheSnapshotAndLeavesWhatHangsOnTheId) {
  const auto content = **load_content_doc(conn(), "x");
  const auto row = move("x", "p-moi");
  EXPECT_EQ(row.original_entry_id, "x");
  EXPECT_EQ(row.deleted_by, std::optional<std::string>("p-moi"));
  EXPECT_NEAR(static_cast<double>(row.deleted_at), static_cast<double>(unix_now_ms() / 1000), 5.0);
  const auto s = snapshot_of(row);
  EXPECT_EQ(s.snapshot_version, 6u);
  EXPECT_EQ(s.entry, (TreeEntry{"x", "object", std::string("p"), 4}));
  ASSERT_TRUE(s.object);
  EXPECT_EQ(s.object->name, "Réunion");
  EXPECT_EQ(s.property_values.size(), 1u);
  EXPECT_EQ(s.relation_values.size(), 1u);
  ASSERT_EQ(s.local_definitions.size(), 1u);
  EXPECT_EQ(s.local_definitions[0].id, "local");
  EXPECT_EQ(s.tags, (std::vector<std::string>{"t1", "t2"}));
  EXPECT_EQ(s.content_state, std::optional<ContentBytes>(content));
  EXPECT_FALSE(s.content_pending);
  EXPECT_TRUE(s.children.empty());
  EXPECT_NE(row.snapshot.find(R"("children":[])"), std::string::npos);
  // The child takes the moved entry's place; the live rows are gone.
  EXPECT_EQ(entry("c"), (TreeEntry{"c", "object", std::string("p"), 4}));
  EXPECT_FALSE(entry("x"));
  EXPECT_FALSE(object("x"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM property_values WHERE object_id = 'x'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_tags WHERE object_id = 'x'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_content_updates WHERE object_id = 'x'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM property_definitions WHERE id = 'local'"), 0);
  // What has no foreign key stays for the way back.
  EXPECT_EQ(count("SELECT COUNT(*) FROM versions WHERE target_id = 'x'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events WHERE object_id = 'x'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM relation_values WHERE object_id = 'b' AND target_object_id = 'x'"), 1);
  EXPECT_EQ(*get_trash_entry(conn(), row.id), std::optional<TrashEntry>(row));
}

// What a room took for an object in the trash lands in the row that holds
// it, so that the restore brings it back, never on a placeholder beside the
// row. An object deleted for good, or one whose row holds no content here
// (a guest's light row), takes nothing; one not known yet gets its
// placeholder.
TEST_F(TrashedObject, ARoomsUpdateOfAnObjectInTheTrashWaitsInItsRow) {
  const auto update = testing::fixture_state("references");
  const auto merged = [&](const std::vector<db::Bytes>& states) {
    crdt::Doc doc;
    for (const auto& state : states) EXPECT_TRUE(doc.apply(as_update_text(state)));
    const std::string encoded = doc.encodeStateAsUpdate();
    return ContentBytes(encoded.begin(), encoded.end());
  };
  const auto x_before = **load_content_doc(conn(), "x");
  const auto row = move("x");
  ASSERT_TRUE(trash_apply_synced_entry(conn(), "light", "g", "Distant", "object", 10, std::nullopt));
  struct Case {
    const char* id;
    RoomUpdateStore landed;
  };
  for (const Case c : {Case{"x", RoomUpdateStore::Trash}, Case{"g", RoomUpdateStore::Dropped},
                       Case{"c", RoomUpdateStore::Content}, Case{"n", RoomUpdateStore::Content}}) {
    SCOPED_TRACE(c.id);
    const auto revision = *read_metadata_revision(conn());
    auto landed = store_room_content_update(conn(), c.id, update, std::string("p2"), false);
    ASSERT_TRUE(landed) << landed.error().display();
    EXPECT_EQ(*landed, c.landed);
    EXPECT_EQ(object(c.id).has_value(), c.landed == RoomUpdateStore::Content);
    // A trash row that changed is the guests' next pull; content alone is the rooms'.
    EXPECT_EQ(*read_metadata_revision(conn()), revision + (c.landed == RoomUpdateStore::Trash ? 1 : 0));
  }
  EXPECT_EQ(snapshot_of(**get_trash_entry(conn(), row.id)).content_state, merged({x_before, update}));
  EXPECT_EQ(*trash_content_state(conn(), "x"), std::optional<db::Bytes>(merged({x_before, update})));
  EXPECT_EQ(*trash_content_state(conn(), "g"), std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_content_updates WHERE object_id IN ('x', 'g')"), 0);
  EXPECT_EQ(object("n")->name, "");
  EXPECT_EQ(**load_content_doc(conn(), "n"), merged({update}));

  auto restored = trash_restore_entry(conn(), row.id, &stamp_);
  ASSERT_TRUE(restored) << restored.error().display();
  EXPECT_EQ(**load_content_doc(conn(), "x"), merged({x_before, update}));

  const auto again = move("x");
  ASSERT_TRUE(purge_trash_entry(conn(), again.id, &stamp_));
  auto purged = store_room_content_update(conn(), "x", update, std::nullopt, false);
  ASSERT_TRUE(purged) << purged.error().display();
  EXPECT_EQ(*purged, RoomUpdateStore::Dropped);
  EXPECT_FALSE(object("x"));
  // Deleted without a trace here, as a room that saw the push knows it.
  auto gone = store_room_content_update(conn(), "n2", update, std::nullopt, true);
  ASSERT_TRUE(gone) << gone.error().display();
  EXPECT_EQ(*gone, RoomUpdateStore::Dropped);
  EXPECT_FALSE(object("n2"));
}

// An object trashed without any text: its row holds no content, and a room
// opened for it starts empty instead of from a state.
TEST_F(TrashedObject, AnObjectTrashedWithoutTextHoldsNoContentForItsRoom) {
  const auto row = move("b");
  EXPECT_EQ(snapshot_of(row).content_state, std::nullopt);
  auto held = trash_content_state(conn(), "b");
  ASSERT_TRUE(held) << held.error().display();
  EXPECT_EQ(*held, std::nullopt);
}

// A row under the child's id that holds its parent at its root, the child
// below it (a row of another object, or of the subtree, that a host left):
// the row holds none of the child's content of its own, so the room's update
// of the child is dropped and leaves every row as it was.
TEST_F(TrashedObject, ARoomsUpdateOfAChildLeavesARowRootedAtItsParentAsItWas) {
  const auto child = move("c");
  const auto parent = move("x");
  TrashSnapshot rooted = snapshot_of(parent);
  rooted.children.push_back(snapshot_of(child));
  store_row(child.id, "c", write_trash_snapshot(rooted));
  const auto rows = [&] {
    std::vector<std::string> out;
    const auto listed = list_trash_rows(conn());
    EXPECT_TRUE(listed);
    for (const auto& row : listed.value_or(std::vector<TrashEntry>{})) out.push_back(row.id + " " + row.original_entry_id + " " + row.snapshot);
    return out;
  };
  const auto before = rows();
  auto landed = store_room_content_update(conn(), "c", testing::fixture_state("references"), std::nullopt, false);
  ASSERT_TRUE(landed) << landed.error().display();
  EXPECT_EQ(*landed, RoomUpdateStore::Dropped);
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_content_updates WHERE object_id IN ('c', 'x')"), 0);
}

TEST_F(TrashedObject, ARestoreBringsEverythingBackUnderTheOldIds) {
  const auto content = **load_content_doc(conn(), "x");
  const auto before = journal("x");
  const auto row = move("x");
  auto restored = trash_restore_entry(conn(), row.id, &stamp_);
  ASSERT_TRUE(restored) << restored.error().display();
  EXPECT_EQ(*restored, "x");
  auto o = object("x");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->name, "Réunion");
  EXPECT_EQ(o->created_at, 1500);
  // The stamp, later than the stored modification, moves it.
  EXPECT_EQ(o->updated_at, 4'000'000'000);
  EXPECT_EQ(o->updated_by, std::optional<std::string>("p-restore"));
  // Its child took its place at 4 meanwhile: it comes back after it.
  EXPECT_EQ(entry("x"), (TreeEntry{"x", "object", std::string("p"), 5}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM property_values WHERE object_id = 'x'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM relation_values WHERE object_id = 'x'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_tags WHERE object_id = 'x'"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM property_definitions WHERE id = 'local'"), 1);
  EXPECT_EQ(**load_content_doc(conn(), "x"), content);
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash"), 0);
  // Same Type, every value back: only the baseline the object lacked.
  std::vector<ObjectEvent> after;
  for (const auto& e : journal("x"))
    if (!e.is_baseline) after.push_back(e);
  EXPECT_EQ(after, before);
  EXPECT_GT(count("SELECT COUNT(*) FROM object_events WHERE object_id = 'x' AND is_baseline = 1"), 0);
  // A second restore finds no row, and says so in words.
  auto again = trash_restore_entry(conn(), row.id, &stamp_);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(), "Cet élément n'est plus dans la corbeille.");
}

// The caller that read and changed the row within its transaction (the undo
// of a Type's deletion) gets back what it changed, not the stored row.
TEST_F(TrashedObject, ARestoreFromTheSnapshotAsTheCallerChangedItBringsThatBack) {
  const auto row = move("x");
  TrashSnapshot changed = snapshot_of(row);
  changed.object->name = "Réunion déplacée";
  changed.property_values.clear();
  auto restored = trash_restore_entry(conn(), row.id, &stamp_, &changed);
  ASSERT_TRUE(restored) << restored.error().display();
  EXPECT_EQ(*restored, "x");
  ASSERT_TRUE(object("x"));
  EXPECT_EQ(object("x")->name, "Réunion déplacée");
  EXPECT_EQ(entry("x"), (TreeEntry{"x", "object", std::string("p"), 5}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM property_values WHERE object_id = 'x'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM relation_values WHERE object_id = 'x'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash"), 0);
}

// A restore tells the log how many values it left out because their
// definition went meanwhile, and says nothing when none.
TEST_F(Trash, ARestoreLogsHowManyValuesItLeftOut) {
  for (int gone = 0; gone <= 2; ++gone) {
    SCOPED_TRACE(gone);
    const std::string id = "o" + std::to_string(gone);
    add_object(id, "Objet");
    place(id, std::nullopt, gone);
    add_definition("kept" + std::to_string(gone), "Gardé " + std::to_string(gone), "page", 10 * gone);
    set_value(id, "kept" + std::to_string(gone), "\"a\"");
    for (int i = 0; i < gone; ++i) {
      const std::string definition = "gone" + std::to_string(gone) + std::to_string(i);
      add_definition(definition, "Parti " + definition, "page", 10 * gone + 1 + i);
      set_value(id, definition, "\"b\"");
    }
    const auto row = move(id);
    exec("DELETE FROM property_definitions WHERE id LIKE 'gone%'");
    ::testing::internal::CaptureStderr();
    auto restored = trash_restore_entry(conn(), row.id, &stamp_);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(restored) << restored.error().display();
    EXPECT_EQ(logged, gone == 0 ? std::string()
                                : "[ombrel] " + id + " : " + std::to_string(gone) +
                                      " valeur(s) écartée(s) à la restauration, définition disparue (Type supprimé "
                                      "pendant la mise en corbeille)\n");
    EXPECT_EQ(count("SELECT COUNT(*) FROM property_values WHERE object_id = '" + id + "'"), 1);
  }
}

// A parent whose row cannot be read is a failure told as it is, not a
// parent that cannot hold the entry: the restore is refused, the row stays
// in the trash and the object does not land at the top.
TEST_F(TrashedObject, ARestoreUnderAParentThatCannotBeReadIsRefusedAndKept) {
  const auto row = move("x");
  exec("UPDATE tree_entries SET position = 'quatre' WHERE id = 'p'");
  auto restored = trash_restore_entry(conn(), row.id, &stamp_);
  ASSERT_FALSE(restored);
  EXPECT_FALSE(restored.error().get<CoreError::Rule>()) << restored.error().display();
  EXPECT_FALSE(object("x"));
  EXPECT_FALSE(entry("x"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash"), 1);
}

// A template comes back a template, with or without the Type it is meant for.
TEST_F(Trash, ATemplateComesBackATemplate) {
  const std::optional<std::string> targets[] = {std::nullopt, std::string("task")};
  for (const auto& target : targets) {
    SCOPED_TRACE(target.value_or("sans Type"));
    const std::string id = "tpl-" + target.value_or("none");
    add_object(id, "Modèle");
    exec("UPDATE objects SET is_template = 1, template_target_type_id = ?2 WHERE id = ?1", {id, target});
    const auto row = move(id);
    ASSERT_TRUE(trash_restore_entry(conn(), row.id, nullptr));
    const auto o = object(id);
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->is_template);
    EXPECT_EQ(o->template_target_type_id, target);
  }
}

// A parent that can no longer hold the entry: gone to the trash, or now a
// whiteboard, which holds no entries.
TEST_F(TrashedObject, ARestoreWhoseParentCannotHoldItComesBackAtTheTop) {
  const auto row = move("x");
  exec("UPDATE objects SET object_type_id = 'whiteboard' WHERE id = 'p'");
  ASSERT_TRUE(trash_restore_entry(conn(), row.id, nullptr));
  EXPECT_EQ(entry("x"), (TreeEntry{"x", "object", std::nullopt, 4}));
  exec("UPDATE objects SET object_type_id = 'page' WHERE id = 'p'");
  exec("UPDATE tree_entries SET parent_entry_id = 'p' WHERE id = 'x'");
  const auto again = move("x");
  move("p");
  ASSERT_TRUE(trash_restore_entry(conn(), again.id, nullptr));
  EXPECT_EQ(entry("x"), (TreeEntry{"x", "object", std::nullopt, 4}));
}

// Two entries at one position have no order: a restored entry whose place a
// sibling took since goes after the last sibling; a free place is taken.
TEST_F(TrashedObject, ARestoredEntryNeverSharesASiblingsPosition) {
  struct Case {
    std::string name;
    std::string sql;  // run once the object is in the trash
    std::int64_t restored;
    std::int64_t sibling;
  };
  const std::vector<Case> cases{
      {"lifted child holds it", "SELECT 1", 5, 4},
      {"sibling moved there", "UPDATE tree_entries SET position = 9 WHERE id = 'c'", 4, 9},
      {"moved past the others", "UPDATE tree_entries SET position = 4, parent_entry_id = NULL WHERE id = 'c'", 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto row = move("x");
    exec(c.sql);
    ASSERT_TRUE(trash_restore_entry(conn(), row.id, nullptr));
    EXPECT_EQ(entry("x")->position, c.restored);
    EXPECT_EQ(entry("c")->position, c.sibling);
    exec("UPDATE tree_entries SET parent_entry_id = 'x', position = 0 WHERE id = 'c'");
    exec("UPDATE tree_entries SET position = 4 WHERE id = 'x'");
  }
}

// A relation's target deleted for good while the object was in the trash
// does not come back, and the holder's journal says it went; a target
// still in the trash keeps its relation.
TEST_F(TrashedObject, ARestoreDropsRelationsToObjectsPurgedMeanwhile) {
  add_object("y", "Autre");
  relate("x", "r", "y", 1);
  const auto row = move("x");
  const auto other = move("b");
  ASSERT_TRUE(purge_trash_entry(conn(), other.id, nullptr));
  move("y");
  auto restored = trash_restore_entry(conn(), row.id, &stamp_);
  ASSERT_TRUE(restored) << restored.error().display();
  EXPECT_EQ(count("SELECT COUNT(*) FROM relation_values WHERE object_id = 'x' AND target_object_id = 'b'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM relation_values WHERE object_id = 'x' AND target_object_id = 'y'"), 1);
  std::vector<ObjectEvent> erasures;
  for (const auto& e : journal("x"))
    if (e.event_kind == "erasure") erasures.push_back(e);
  ASSERT_EQ(erasures.size(), 1u);
  EXPECT_EQ(erasures[0].property_definition_id, std::optional<std::string>("r"));
  EXPECT_EQ(erasures[0].element_id, std::optional<std::string>("b"));
  EXPECT_EQ(erasures[0].changed_by, std::optional<std::string>("p-restore"));
}

TEST_F(TrashedObject, AVanishedTypeComesBackAsAPageWithItsErasures) {
  add_type("T", "Réunion");
  exec("UPDATE objects SET object_type_id = 'T' WHERE id = 'x'");
  add_definition("gone", "Salle", "T", 3);
  set_value("x", "gone", "\"A12\"");
  relate("x", "gone", "b", 0);
  add_tag("t3", "Éphémère");
  attach("x", "t3");
  const auto row = move("x");
  exec("DELETE FROM property_definitions WHERE object_type_id = 'T'");
  exec("DELETE FROM object_types WHERE id = 'T'");
  exec("DELETE FROM tags WHERE id = 't3'");
  ::testing::internal::CaptureStderr();
  auto restored = trash_restore_entry(conn(), row.id, &stamp_);
  const std::string logged = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(restored) << restored.error().display();
  EXPECT_EQ(object("x")->object_type_id, "page");
  EXPECT_EQ(logged,
            "[ombrel] x : Type T disparu, restauré sous le Type Page\n"
            "[ombrel] x : 2 valeur(s) écartée(s) à la restauration, définition disparue (Type supprimé pendant la "
            "mise en corbeille)\n");
  EXPECT_EQ(count("SELECT COUNT(*) FROM property_values WHERE object_id = 'x'"), 1);
  std::vector<ObjectEvent> recorded;
  for (const auto& e : journal("x"))
    if (!e.is_baseline && e.id != "e1") recorded.push_back(e);
  ASSERT_EQ(recorded.size(), 4u);
  EXPECT_EQ(recorded[0].event_kind, "type_change");
  EXPECT_EQ(recorded[0].caused_by, std::nullopt);
  const std::vector<std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>>>
      erased{{"gone", std::nullopt, "\"A12\""},
             {"gone", "b", R"({"id":"b","name":"Voisin"})"},
             {std::nullopt, "t3", R"({"id":"t3","name":null})"}};
  for (std::size_t i = 0; i < erased.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& e = recorded[i + 1];
    EXPECT_EQ(e.event_kind, "erasure");
    EXPECT_EQ(e.caused_by, std::optional<std::string>(recorded[0].id));
    EXPECT_EQ(e.changed_by, std::optional<std::string>("p-restore"));
    EXPECT_EQ(std::tie(e.property_definition_id, e.element_id, e.previous_value),
              std::tie(std::get<0>(erased[i]), std::get<1>(erased[i]), std::get<2>(erased[i])));
    EXPECT_EQ(e.next_value, std::nullopt);
  }
}

TEST_F(TrashedObject, WithoutAStampARestoreWritesOnlyTheMissingBaseline) {
  exec("DELETE FROM object_events");
  const auto row = move("x");
  ASSERT_TRUE(trash_restore_entry(conn(), row.id, nullptr));
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events WHERE is_baseline = 0"), 0);
  auto kinds = kinds_of("x");
  ASSERT_FALSE(kinds.empty());
  for (const auto& k : kinds) EXPECT_TRUE(k.starts_with("baseline:")) << k;
  EXPECT_EQ(object("x")->updated_at, 2000);
  EXPECT_EQ(object("x")->updated_by, std::optional<std::string>("creator"));
}

TEST_F(Trash, SnapshotShapesFollowWhatTheIdNames) {
  add_object("loose", "Sans place");
  place("bare", std::nullopt, 2);
  const auto loose = snapshot_of(move("loose"));
  EXPECT_FALSE(loose.entry);
  EXPECT_TRUE(loose.object);
  EXPECT_FALSE(loose.content_state);
  const auto bare = snapshot_of(move("bare"));
  EXPECT_TRUE(bare.entry);
  EXPECT_FALSE(bare.object);
  EXPECT_TRUE(bare.property_values.empty() && bare.tags.empty());
  EXPECT_FALSE(bare.content_state);
}

TEST_F(Trash, MovesAreRefusedWithoutWritingAnything) {
  auto nothing = move_to_trash(conn(), "ghost", std::nullopt);
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().display(),
            "Ni entrée d'arbre ni objet à mettre en corbeille : « ghost ».");
  add_object("task", "Tâche", 1000, 1000, "task");
  place("task", std::nullopt, 0);
  auto task = move_to_trash(conn(), "task", std::nullopt);
  ASSERT_FALSE(task);
  EXPECT_EQ(task.error().display(), "Une tâche s'archive ou se supprime depuis le module projet.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash"), 0);
  EXPECT_TRUE(object("task") && entry("task"));
}

// Moved together with another, the object's row holds all that a move of
// its own keeps, shaped by the caller before it is written; both go.
TEST_F(TrashedObject, MovedTogetherItsRowHoldsWhatAMoveOfItsOwnKeeps) {
  exec("DELETE FROM tree_entries WHERE id = 'c'");  // an entry that holds another goes alone
  const auto content = **load_content_doc(conn(), "x");
  const std::vector<std::string> ids{"x", "b"};
  auto moved = move_objects_to_trash_together(conn(), ids, std::string("p-moi"),
                                              [](TrashSnapshot& s) { s.display_name = "vu"; });
  ASSERT_TRUE(moved && *moved) << (moved ? "" : moved.error().display());
  ASSERT_EQ((*moved)->size(), 2u);
  const auto& row = (*moved)->front();
  EXPECT_EQ(row.original_entry_id, "x");
  EXPECT_EQ(row.deleted_by, std::optional<std::string>("p-moi"));
  EXPECT_NEAR(static_cast<double>(row.deleted_at), static_cast<double>(unix_now_ms() / 1000), 5.0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash WHERE original_entry_id = 'x' AND snapshot = '" + row.snapshot + "'"), 1);
  const auto s = snapshot_of(row);
  EXPECT_EQ(s.snapshot_version, 6u);
  EXPECT_EQ(s.entry, (TreeEntry{"x", "object", std::string("p"), 4}));
  ASSERT_TRUE(s.object);
  EXPECT_EQ(s.object->name, "Réunion");
  EXPECT_EQ(s.property_values.size(), 1u);
  EXPECT_EQ(s.relation_values.size(), 1u);
  ASSERT_EQ(s.local_definitions.size(), 1u);
  EXPECT_EQ(s.local_definitions[0].id, "local");
  EXPECT_EQ(s.tags, (std::vector<std::string>{"t1", "t2"}));
  EXPECT_EQ(s.content_state, std::optional<ContentBytes>(content));
  EXPECT_EQ(s.display_name, std::optional<std::string>("vu"));
  const auto other = snapshot_of((*moved)->back());
  EXPECT_FALSE(other.entry);
  EXPECT_EQ(other.relation_values.size(), 1u);
  EXPECT_FALSE(other.content_state);
  for (const char* id : {"x", "b"}) EXPECT_FALSE(object(id) || entry(id)) << id;
  EXPECT_EQ(count("SELECT COUNT(*) FROM property_definitions WHERE id = 'local'"), 0);
}

// Objects that cannot go together are left to move one at a time, nothing
// written: one that holds another's entry (its move lifts it), one absent,
// a task, one named twice.
TEST_F(Trash, ObjectsThatCannotGoTogetherAreLeftAsTheyStand) {
  add_object("a", "A");
  add_object("b", "B");
  add_object("task", "Tâche", 1000, 1000, "task");
  place("a", std::nullopt, 0);
  place("b", "a", 0);
  const std::vector<std::vector<std::string>> cases{{"a", "b"}, {"b", "ghost"}, {"b", "task"}, {"b", "b"}};
  for (const auto& ids : cases) {
    SCOPED_TRACE(ids.back());
    auto moved = move_objects_to_trash_together(conn(), ids, std::nullopt);
    ASSERT_TRUE(moved) << moved.error().display();
    EXPECT_FALSE(*moved);
    EXPECT_EQ(count("SELECT COUNT(*) FROM trash"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM objects WHERE id IN ('a', 'b', 'task')"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tree_entries WHERE id IN ('a', 'b')"), 2);
  }
  auto alone = move_objects_to_trash_together(conn(), std::vector<std::string>{"b"}, std::string("p"));
  ASSERT_TRUE(alone && *alone);
  ASSERT_EQ((*alone)->size(), 1u);
  EXPECT_EQ((*alone)->front().original_entry_id, "b");
  EXPECT_EQ((*alone)->front().deleted_by, std::optional<std::string>("p"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash WHERE original_entry_id = 'b' AND deleted_by = 'p'"), 1);
  EXPECT_FALSE(object("b") || entry("b"));
}

// Another connection appends content while a move holds its transaction:
// the append waits for the move and then lands on a placeholder, which the
// restore adopts with that late content. Reading before taking the lock
// would let the append land first, on the object the move then deletes.
TEST_F(Trash, ContentAppendedDuringAMoveSurvivesOnAPlaceholderTheRestoreAdopts) {
  add_object("x", "Journal");
  place("x", std::nullopt, 0);
  const auto log = testing::fixture_log("log-in-order.log");
  for (std::size_t i = 0; i + 1 < log.size(); ++i) ASSERT_TRUE(append_content_update(conn(), "x", log[i], std::nullopt));
  auto other = open_workspace_db(dir_ / "w.db");
  ASSERT_TRUE(other);
  sqlite3_busy_timeout(other->handle(), 0);  // refused at once instead of waiting
  bool refused_meanwhile = false;
  auto row = move_to_trash(conn(), "x", std::nullopt, [&] {
    refused_meanwhile = !server_append_content_update(*other, "x", log.back(), std::string("p2"));
  });
  ASSERT_TRUE(row) << row.error().display();
  EXPECT_TRUE(refused_meanwhile);
  // Once the move committed, the append lands on a placeholder.
  ASSERT_TRUE(server_append_content_update(*other, "x", log.back(), std::string("p2")));
  ASSERT_TRUE(object("x"));
  EXPECT_EQ(object("x")->name, "");
  auto restored = trash_restore_entry(conn(), row->id, &stamp_);
  ASSERT_TRUE(restored) << restored.error().display();
  EXPECT_EQ(object("x")->name, "Journal");
  EXPECT_EQ(entry("x"), (TreeEntry{"x", "object", std::nullopt, 0}));
  EXPECT_EQ(**load_content_doc(conn(), "x"), testing::read_fixture_bytes("log-in-order.merged"));
}

struct AdoptCase {
  const char* name;
  std::string snapshot;
  std::string type;
};

TEST_F(Trash, APlaceholderLeftByEarlyContentIsAdopted) {
  auto [object_shape, folder_shape, board_shape] = top_level_shapes();
  const auto paragraphs = testing::fixture_state("paragraphs");
  for (auto* s : {&object_shape, &folder_shape, &board_shape}) s->content_state = paragraphs;
  // A board's entry that carries the board as an object, not as the old
  // record: restored as that object.
  TrashSnapshot board_object = object_shape;
  board_object.entry->entry_kind = "whiteboard";
  board_object.object->object_type_id = "whiteboard";
  const std::vector<AdoptCase> cases{{"object", write_trash_snapshot(object_shape), "page"},
                                     {"folder", write_trash_snapshot(folder_shape), "page"},
                                     {"whiteboard", write_trash_snapshot(board_shape), "whiteboard"},
                                     {"board entry, object", write_trash_snapshot(board_object), "whiteboard"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM objects");
    exec("DELETE FROM tree_entries");
    store_row("row", "x", c.snapshot);
    add_content("x", "references");
    auto restored = trash_restore_entry(conn(), "row", nullptr);
    ASSERT_TRUE(restored) << restored.error().display();
    EXPECT_EQ(object("x")->object_type_id, c.type);
    EXPECT_NE(object("x")->name, "");
    EXPECT_EQ(count("SELECT COUNT(*) FROM object_content_updates WHERE object_id = 'x'"), 2);
    EXPECT_EQ(entry("x")->position, 1);
  }
  // The object itself, brought back half alive by an edit that reached an
  // older server after its deletion, is taken over as the trash holds it.
  exec("DELETE FROM objects");
  exec("DELETE FROM tree_entries");
  add_object("x", "Autre");
  store_row("row", "x", cases[0].snapshot);
  auto half_alive = trash_restore_entry(conn(), "row", nullptr);
  ASSERT_TRUE(half_alive) << half_alive.error().display();
  EXPECT_EQ(object("x")->name, "Objet");
  EXPECT_EQ(entry("x")->position, 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash WHERE id = 'row'"), 0);
  // A whiteboard of an older shape still refuses a real object's id.
  exec("DELETE FROM objects");
  exec("DELETE FROM tree_entries");
  exec("DELETE FROM object_content_updates");
  add_object("x", "Autre");
  store_row("row", "x", cases[2].snapshot);
  auto board = trash_restore_entry(conn(), "row", nullptr);
  ASSERT_FALSE(board);
  EXPECT_EQ(board.error().display(),
            "Ce whiteboard ne peut pas être restauré : son identifiant est déjà pris par « Autre ».");
  EXPECT_EQ(object("x")->name, "Autre");
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_content_updates WHERE object_id = 'x'"), 0);
}

// Restored without a stamp (the server's restore for a guest's push), a
// row whose journal kept a later change than the trash's copy of it (an
// edit set aside meanwhile) starts at that change, its author named from a
// later second only; a baseline, or an older change, moves nothing. Every
// shape the trash holds.
TEST_F(Trash, ARestoreStartsTheRowNoOlderThanItsJournal) {
  auto [object_shape, folder_shape, board_shape] = top_level_shapes();
  object_shape.object->updated_by = "p-trash";
  const std::string legacy_board =
      json::to_text(LegacySnapshot{.node = LegacyNode{.id = "x", .type = "whiteboard", .name = "Vieux",
                                                      .created_at = 5, .updated_at = 6}});
  const std::pair<const char*, std::string> shapes[] = {{"object", write_trash_snapshot(object_shape)},
                                                        {"folder", write_trash_snapshot(folder_shape)},
                                                        {"whiteboard", write_trash_snapshot(board_shape)},
                                                        {"legacy whiteboard", legacy_board}};
  struct Journal {
    const char* label;
    std::int64_t at_ms;
    int baseline;
    std::int64_t updated_at;
    bool author_moves;
  };
  const Journal journals[] = {{"a later change", 9'400, 0, 9, true},
                              {"a change of the same second", 6'700, 0, 6, false},
                              {"an older change", 3'000, 0, 6, false},
                              {"a later baseline", 20'000, 1, 6, false}};
  for (const auto& [shape, snapshot] : shapes)
    for (const Journal& j : journals) {
      SCOPED_TRACE(std::string(shape) + ", " + j.label);
      exec("DELETE FROM objects");
      exec("DELETE FROM tree_entries");
      exec("DELETE FROM object_events");
      store_row("row", "x", snapshot);
      exec("INSERT INTO object_events (id, object_id, event_kind, changed_at_ms, ordinal, changed_by, is_baseline) "
           "VALUES ('late', 'x', 'name', ?1, 0, 'p-late', ?2)",
           {j.at_ms, j.baseline});
      auto restored = trash_restore_entry(conn(), "row", nullptr);
      ASSERT_TRUE(restored) << restored.error().display();
      ASSERT_TRUE(object("x"));
      EXPECT_EQ(object("x")->updated_at, j.updated_at);
      if (j.author_moves) EXPECT_EQ(object("x")->updated_by, std::optional<std::string>("p-late"));
      else EXPECT_NE(object("x")->updated_by, std::optional<std::string>("p-late"));
    }
}

// An entry placed in the tree or not (a board, a page never placed), whose
// id holds an empty placeholder that early content left, or an object in
// place: the placeholder is taken over, the object in place refuses the
// restore in words and nothing moves.
TEST_F(Trash, ARestoreIsRefusedOnlyWhereAnObjectIsInPlace) {
  struct Case {
    const char* name;
    std::string type;
    bool placed;
    bool in_place;
  };
  const std::vector<Case> cases{{"placed page, placeholder", "page", true, false},
                                {"placed page, object in place", "page", true, true},
                                {"unplaced page, placeholder", "page", false, false},
                                {"unplaced page, object in place", "page", false, true},
                                {"board, placeholder", "whiteboard", false, false},
                                {"board, object in place", "whiteboard", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM trash");
    exec("DELETE FROM objects");
    exec("DELETE FROM tree_entries");
    exec("DELETE FROM object_content_updates");
    add_object("x", "Objet", 1000, 1000, c.type);
    if (c.placed) place("x", std::nullopt, 3);
    const auto row = move("x");
    if (c.in_place) {
      add_object("x", "Autre", 1000, 1000, c.type);
      if (c.placed) place("x", std::nullopt, 0);
    } else {
      add_content("x", "references");
    }
    auto restored = trash_restore_entry(conn(), row.id, nullptr);
    EXPECT_EQ(object("x")->name, c.in_place ? "Autre" : "Objet");
    EXPECT_EQ(count("SELECT COUNT(*) FROM trash"), c.in_place ? 1 : 0);
    EXPECT_EQ(entry("x").has_value(), c.placed);
    EXPECT_EQ(object("x")->object_type_id, c.type);
    if (c.in_place) {
      EXPECT_EQ(restored ? std::string("restaurée") : restored.error().display(),
                "« Autre » est déjà en place : cette entrée de la corbeille n'est pas restaurée.");
    } else {
      EXPECT_TRUE(restored) << restored.error().display();
    }
  }
}

// A guest's light row holds no object and no content.
TEST_F(Trash, ALightRowIsRefusedAndKept) {
  ASSERT_TRUE(trash_apply_synced_entry(conn(), "row", "x", "Distant", "object", 10, std::nullopt));
  auto restored = trash_restore_entry(conn(), "row", &stamp_);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().display(),
            "Le contenu de cet élément est encore sur l'hôte : récupérez-le avant de le restaurer.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash WHERE id = 'row'"), 1);
  EXPECT_FALSE(object("x"));
  EXPECT_FALSE(entry("x"));
}

TEST_F(Trash, OlderShapesComeBackInTodaysModel) {
  TrashSnapshot folder{.snapshot_version = 5,
                       .entry = TreeEntry{"f", "folder", std::nullopt, 3},
                       .folder = Folder{"f", "Dossier", std::string("📁"), 100, 200, std::string("p1")}};
  folder.children.push_back(TrashSnapshot{.snapshot_version = 5,
                                          .entry = TreeEntry{"w", "whiteboard", std::string("f"), 0},
                                          .whiteboard = Whiteboard{"w", "Tableau", std::nullopt, 300, 400, std::nullopt}});
  store_row("r1", "f", write_trash_snapshot(folder));
  ASSERT_TRUE(trash_restore_entry(conn(), "r1", &stamp_));
  EXPECT_EQ(object("f"), (Object{.id = "f", .object_type_id = "page", .name = "Dossier", .icon = std::string("📁"),
                                 .created_at = 100, .updated_at = 200, .created_by = std::string("p1")}));
  EXPECT_EQ(entry("f"), (TreeEntry{"f", "object", std::nullopt, 3}));
  EXPECT_EQ(object("w")->object_type_id, "whiteboard");
  EXPECT_EQ(object("w")->created_at, 300);
  EXPECT_EQ(object("w")->updated_at, 400);
  EXPECT_EQ(entry("w"), (TreeEntry{"w", "object", std::string("f"), 0}));

  LegacySnapshot legacy{.node = LegacyNode{.id = "l", .type = "document", .name = "Ancien", .position = 2},
                        .children = {},
                        .yjs_state = testing::fixture_state("paragraphs")};
  legacy.children.push_back(LegacySnapshot{.node = LegacyNode{.id = "lw", .parent_id = std::string("l"),
                                                              .type = "whiteboard", .name = "Vieux",
                                                              .created_at = 50, .updated_at = 60}});
  store_row("r2", "l", json::to_text(legacy));
  const std::int64_t before = unix_now_ms() / 1000;
  auto restored = trash_restore_entry(conn(), "r2", &stamp_);
  ASSERT_TRUE(restored) << restored.error().display();
  EXPECT_EQ(*restored, "l");
  EXPECT_EQ(object("l")->object_type_id, "page");
  EXPECT_GE(object("l")->created_at, before);
  EXPECT_EQ(entry("l"), (TreeEntry{"l", "object", std::nullopt, 2}));
  EXPECT_EQ(object("lw")->object_type_id, "whiteboard");
  EXPECT_EQ(object("lw")->updated_at, 60);
  EXPECT_EQ(entry("lw"), (TreeEntry{"lw", "object", std::string("l"), 0}));
  EXPECT_TRUE(*load_content_doc(conn(), "l"));
}

TEST_F(TrashedObject, APurgeRemovesWhatTheMoveLeftAndJournalsTheErasures) {
  const auto row = move("x");
  ChangeStamp purge = ChangeStamp::at(std::string("p-purge"), 7000);
  auto ids = purge_trash_entry(conn(), row.id, &purge);
  ASSERT_TRUE(ids) << ids.error().display();
  EXPECT_EQ(*ids, std::vector<std::string>{"x"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM versions WHERE target_id = 'x'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events WHERE object_id = 'x'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM relation_values WHERE target_object_id = 'x'"), 0);
  const auto holder = journal("b");
  ASSERT_EQ(holder.size(), 1u);
  EXPECT_EQ(holder[0].event_kind, "erasure");
  EXPECT_EQ(holder[0].element_id, std::optional<std::string>("x"));
  EXPECT_EQ(*purge_trash_entry(conn(), "ghost", &purge), std::vector<std::string>{});
  EXPECT_EQ(count("SELECT COUNT(*) FROM purged_objects WHERE object_id = 'x'"), 1);
}

// An edit that reached an older server after the move brought the object
// back half alive under its id: the purge of its old row leaves it, its
// versions and its journal, and remembers nothing as purged.
TEST_F(TrashedObject, APurgeLeavesAnObjectAliveAgainUnderItsId) {
  const auto row = move("x");
  add_object("x", "Réunion revenue");
  auto ids = purge_trash_entry(conn(), row.id, nullptr);
  ASSERT_TRUE(ids) << ids.error().display();
  EXPECT_EQ(*ids, std::vector<std::string>{});
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM versions WHERE target_id = 'x'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events WHERE object_id = 'x'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM relation_values WHERE target_object_id = 'x'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM purged_objects"), 0);
}

TEST_F(Trash, EmptyingPurgesEveryRowInTheOrderRead) {
  TrashSnapshot board{.snapshot_version = 4,
                      .entry = TreeEntry{"w", "whiteboard", std::nullopt, 0},
                      .whiteboard = Whiteboard{"w", "Tableau", std::nullopt, 1, 1, std::nullopt}};
  TrashSnapshot board_object{.snapshot_version = 6,
                             .entry = TreeEntry{"wo", "object", std::nullopt, 0},
                             .object = Object{.id = "wo", .object_type_id = "whiteboard", .name = "Neuf"}};
  LegacySnapshot legacy{.node = LegacyNode{.id = "l1", .type = "folder", .name = "A"}};
  legacy.children.push_back(LegacySnapshot{.node = LegacyNode{.id = "l2", .parent_id = std::string("l1"),
                                                              .type = "whiteboard", .name = "B"}});
  legacy.children.push_back(LegacySnapshot{.node = LegacyNode{.id = "l3", .parent_id = std::string("l1"),
                                                              .type = "document", .name = "C"}});
  store_row("r1", "w", write_trash_snapshot(board));
  store_row("r2", "wo", write_trash_snapshot(board_object));
  store_row("r3", "l1", json::to_text(legacy));
  store_row("r4", "?", "illisible");
  for (const char* id : {"wo", "l1", "l3", "w"}) {
    put_version(std::string("v-") + id, id);
    put_event(std::string("e-") + id, id);
  }
  auto ids = empty_trash(conn(), nullptr);
  ASSERT_TRUE(ids) << ids.error().display();
  EXPECT_EQ(*ids, (std::vector<std::string>{"wo", "l1", "l3"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash"), 0);
  EXPECT_EQ(*db::read_all_rows(conn(), "SELECT target_id FROM versions", {}, db::column_text),
            std::vector<std::string>{"w"});
}

// A purge failing half-way leaves the row, the versions and the journal:
// otherwise a later restore would bring the object back without them.
TEST_F(TrashedObject, APurgeFailingHalfWayLeavesEverything) {
  const auto row = move("x");
  exec("CREATE TEMP TRIGGER refuse BEFORE DELETE ON main.trash BEGIN SELECT RAISE(ABORT, 'non'); END");
  const auto snapshot_counts = [&] {
    return std::tuple{count("SELECT COUNT(*) FROM trash"), count("SELECT COUNT(*) FROM versions"),
                      count("SELECT COUNT(*) FROM object_events"), count("SELECT COUNT(*) FROM relation_values")};
  };
  const auto before = snapshot_counts();
  EXPECT_FALSE(purge_trash_entry(conn(), row.id, &stamp_));
  EXPECT_EQ(snapshot_counts(), before);
  EXPECT_FALSE(empty_trash(conn(), &stamp_));
  EXPECT_EQ(snapshot_counts(), before);
  exec("DROP TRIGGER refuse");
  ASSERT_TRUE(trash_restore_entry(conn(), row.id, nullptr));
  EXPECT_EQ(count("SELECT COUNT(*) FROM versions WHERE target_id = 'x'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events WHERE id = 'e1'"), 1);
}

// Inside a caller's transaction, each operation that fails undoes its own
// writes and leaves the caller's.
TEST_F(TrashedObject, FailuresInsideACallersTransactionUndoOnlyTheirOwnWrites) {
  const auto row = move("x");
  struct Step {
    const char* name;
    const char* trigger;
    std::function<bool()> run;
  };
  const std::vector<Step> steps{
      {"move", "BEFORE INSERT ON main.trash", [&] { return bool(move_to_trash(conn(), "b", std::nullopt)); }},
      {"restore", "BEFORE DELETE ON main.trash", [&] { return bool(trash_restore_entry(conn(), row.id, &stamp_)); }},
      {"purge", "BEFORE DELETE ON main.trash", [&] { return bool(purge_trash_entry(conn(), row.id, &stamp_)); }},
      {"empty", "BEFORE DELETE ON main.trash", [&] { return bool(empty_trash(conn(), &stamp_)); }},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    exec(std::string("CREATE TEMP TRIGGER refuse ") + s.trigger + " BEGIN SELECT RAISE(ABORT, 'non'); END");
    const auto objects = count("SELECT COUNT(*) FROM objects");
    const auto held = [&] {
      return std::tuple{count("SELECT COUNT(*) FROM object_events WHERE object_id = 'x'"),
                        count("SELECT COUNT(*) FROM object_events WHERE object_id = 'b'"),
                        count("SELECT COUNT(*) FROM versions"), count("SELECT COUNT(*) FROM relation_values")};
    };
    const auto before = held();
    exec("BEGIN");
    add_object("mine", "De l'appelant");
    EXPECT_FALSE(s.run());
    exec("COMMIT");
    exec("DROP TRIGGER refuse");
    EXPECT_EQ(count("SELECT COUNT(*) FROM objects WHERE id = 'mine'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM objects"), objects + 1);
    EXPECT_EQ(held(), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM trash"), 1);
    exec("DELETE FROM objects WHERE id = 'mine'");
  }
  EXPECT_TRUE(object("b"));
  EXPECT_FALSE(object("x"));
}

// A row a guest holds whole stays whole while it is the host's to the
// letter, or while the host names no digest (an older host); other than
// the host's, it goes light under the host's name, and its restore fetches
// the host's, while it keeps what this copy gave the host (its object and
// text, for a host put back to before it), or light alone where it is of
// the older form. A light row stays as it is.
TEST_F(Trash, AWholeRowOtherThanTheHostsGoesLight) {
  TrashSnapshot whole{.snapshot_version = 6,
                      .entry = TreeEntry{"o", "object", std::nullopt, 0},
                      .object = Object{.id = "o", .object_type_id = "page", .name = "Plan"},
                      .content_state = ContentBytes{1, 2}};
  const std::string whole_text = write_trash_snapshot(whole);
  const std::string light_text = write_trash_snapshot(light_trash_snapshot("o", "Plan de l'hôte", "object"));
  TrashSnapshot kept = whole;
  kept.content_pending = true;
  kept.display_name = "Plan de l'hôte";
  const std::string kept_text = write_trash_snapshot(kept);
  struct Case {
    const char* name;
    std::string held;
    std::optional<std::string> host_digest;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"older host", whole_text, std::nullopt, whole_text},
      {"the host's", whole_text, sha256_hex(whole_text), whole_text},
      {"other than the host's", whole_text, sha256_hex("autre"), kept_text},
      {"light", light_text, sha256_hex(whole_text), light_text},
      {"light, keeping this copy's", kept_text, sha256_hex(whole_text), kept_text},
      {"of the older form, other than the host's", R"({"node":{"id":"o","type":"page","name":"Plan"}})",
       sha256_hex("autre"), light_text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store_row("row", "o", c.held);
    ASSERT_TRUE(trash_apply_synced_entry(conn(), "row", "o", "Plan de l'hôte", "object", 50, std::string("p1"),
                                         c.host_digest));
    const auto row = **get_trash_entry(conn(), "row");
    EXPECT_EQ(row.snapshot, c.after);
    EXPECT_EQ(row.deleted_at, 50);
    EXPECT_EQ(row.deleted_by, std::optional<std::string>("p1"));
    EXPECT_EQ(trash_entry_content_pending(row.snapshot), c.after != whole_text);
    EXPECT_EQ(trash_entry_keeps_given_text(row.snapshot), c.after == kept_text);
    EXPECT_EQ(trash_entry_name_and_kind(row.snapshot)->name, c.after == whole_text ? "Plan" : "Plan de l'hôte");
  }
  // Whole again, as this copy gave it.
  EXPECT_EQ(trash_snapshot_held_as(kept_text, std::nullopt), whole_text);
}

// The host's row fetched for a restore, over the row this copy holds: a
// light row keeping the text this copy gave joins that text to the host's,
// which keeps everything else; over a light row keeping nothing, a row held
// whole or of the older form, or none, the host's row is stored as it came.
TEST_F(Trash, TheHostsRowFetchedForARestoreTakesTheTextThisCopyKept) {
  const auto bytes = [](std::string_view s) { return ContentBytes(s.begin(), s.end()); };
  const ContentBytes host_text = bytes(std::string_view("\x01\x01\x05\x00\x04\x01\x01t\x03" "abc\x00", 13));
  const ContentBytes kept_text = bytes(std::string_view("\x01\x01\x06\x00\x04\x01\x01t\x01x\x00", 11));
  crdt::Doc both;
  for (const auto& state : {host_text, kept_text}) ASSERT_TRUE(both.apply(as_update_text(state)));
  const std::string merged = both.encodeStateAsUpdate();
  TrashSnapshot host{.snapshot_version = 6,
                     .entry = TreeEntry{"o", "object", std::nullopt, 0},
                     .object = Object{.id = "o", .object_type_id = "page", .name = "Plan de l'hôte"},
                     .content_state = host_text};
  TrashSnapshot kept = light_trash_snapshot("o", "Plan de l'hôte", "object");
  kept.content_state = kept_text;
  // Held whole, the row is this copy's own, not text given the host.
  TrashSnapshot mine = host;
  mine.content_state = kept_text;
  struct Case {
    const char* name;
    std::optional<std::string> held;
    std::optional<ContentBytes> after;
  };
  const std::vector<Case> cases = {
      {"keeping this copy's text", write_trash_snapshot(kept), ContentBytes(merged.begin(), merged.end())},
      {"light", write_trash_snapshot(light_trash_snapshot("o", "Plan de l'hôte", "object")), host_text},
      {"whole, with a text of its own", write_trash_snapshot(mine), host_text},
      {"of the older form", std::string(R"({"node":{"id":"o","type":"page","name":"Plan"}})"), host_text},
      {"none", std::nullopt, host_text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM trash");
    if (c.held) store_row("row", "o", *c.held);
    ASSERT_TRUE(trash_store_host_row(conn(), TrashEntry{"row", "o", write_trash_snapshot(host), 20, "p1"}));
    const auto row = **get_trash_entry(conn(), "row");
    auto parsed = parse_trash_snapshot(row.snapshot, "row");
    ASSERT_TRUE(parsed && std::holds_alternative<TrashSnapshot>(*parsed));
    const auto& stored = std::get<TrashSnapshot>(*parsed);
    EXPECT_FALSE(stored.content_pending);
    EXPECT_EQ(stored.object, host.object);
    EXPECT_EQ(stored.content_state, c.after);
    EXPECT_EQ(row.deleted_at, 20);
  }
  // A host's row of the older form is stored as it came.
  const std::string legacy = R"({"node":{"id":"o","type":"page","name":"Plan"}})";
  exec("DELETE FROM trash");
  store_row("row", "o", write_trash_snapshot(kept));
  ASSERT_TRUE(trash_store_host_row(conn(), TrashEntry{"row", "o", legacy, 20, "p1"}));
  EXPECT_EQ((**get_trash_entry(conn(), "row")).snapshot, legacy);
}

TEST_F(Trash, ListingPreviewsAndTheExchangeWithGuests) {
  TrashSnapshot full{.snapshot_version = 6,
                     .entry = TreeEntry{"o", "object", std::nullopt, 0},
                     .object = Object{.id = "o", .object_type_id = "whiteboard", .name = "Plan"},
                     .content_state = ContentBytes{1, 2}};
  full.children.push_back(TrashSnapshot{.snapshot_version = 6, .content_state = ContentBytes{3}});
  ASSERT_TRUE(trash_insert_row(conn(), TrashEntry{"full", "o", write_trash_snapshot(full), 30, std::nullopt}));
  ASSERT_TRUE(trash_apply_synced_entry(conn(), "light", "g", "Distant", "object", 20, std::string("p1")));
  ASSERT_TRUE(trash_apply_synced_entry(conn(), "light", "g", "Autre nom", "object", 40, std::nullopt));
  ASSERT_TRUE(trash_apply_synced_entry(conn(), "full", "o", "", "object", 10, std::string("p2")));
  auto rows = list_trash_rows(conn());
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].id, "light");
  EXPECT_EQ((*rows)[0].deleted_at, 40);
  EXPECT_EQ((*rows)[0].deleted_by, std::nullopt);
  EXPECT_EQ((*rows)[1].snapshot, write_trash_snapshot(full));
  EXPECT_EQ((*rows)[1].deleted_by, std::optional<std::string>("p2"));
  EXPECT_EQ(trash_entry_meta((*rows)[0].snapshot), (TrashEntryPreview{"Distant", "object", std::nullopt}));
  EXPECT_EQ(trash_entry_meta((*rows)[1].snapshot), (TrashEntryPreview{"Plan", "whiteboard", ContentBytes{1, 2}}));
  EXPECT_EQ(trash_snapshot_display_name((*rows)[1].snapshot), std::optional<std::string>("Plan"));
  EXPECT_FALSE(trash_entry_meta("{}"));
  EXPECT_TRUE(trash_entry_content_pending((*rows)[0].snapshot));
  EXPECT_FALSE(trash_entry_content_pending((*rows)[1].snapshot));
  EXPECT_FALSE(trash_entry_content_pending("illisible"));
  EXPECT_EQ(trash_snapshot_asset_scan((*rows)[1].snapshot), (std::vector<ContentBytes>{{1, 2}, {3}}));
  EXPECT_TRUE(trash_snapshot_asset_scan("illisible").empty());
  EXPECT_EQ(trash_snapshot_object_ids((*rows)[1].snapshot), (std::vector<std::string>{"o", ""}));
  EXPECT_EQ(json::to_text(TrashEntryMeta{"light", "g", "Distant", "object", 40, std::nullopt}),
            R"({"id":"light","original_entry_id":"g","name":"Distant","entry_kind":"object","deleted_at":40,)"
            R"("deleted_by":null})");
  ASSERT_TRUE(trash_delete_all_rows(conn()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash"), 0);
}

}  // namespace
}  // namespace ombrel
