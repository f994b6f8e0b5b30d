/*
 * Exercises the deletion of a user Type on a test database: its objects sent to the trash, retyped
 * to another Type, or moved by a peer's deletion, then the undo, the conversion in steps, the
 * record kept during an undo, and the preview counts. An undo test captures its record first,
 * since the deletion removes the definitions and views the record must hold, then deletes, adds to
 * the record what only the deletion could tell (trash entry ids, rows held before), and undoes.
 * The trash is a fake whose callbacks share one in-memory map, optionally mirrored in the trash
 * table. Expected errors are compared as displayed, so changing a message's wording breaks these
 * tests.
 */
#include "core/model/type_deletion.hpp"

#include <gtest/gtest.h>

#include <map>

#include "core/db/rows.hpp"
#include "core/model/objects.hpp"
#include "core/model/property_values.hpp"
#include "core/model/retyping.hpp"
#include "core/model/templates.hpp"
#include "core/model/views.hpp"
#include "core/query/object_types.hpp"
#include "core/query/properties.hpp"
#include "core/query/tree.hpp"
#include "core/records/trash_snapshot.hpp"
#include "core/testing/object_model.hpp"

namespace ombrel {
namespace {

// A stand-in trash: a moved entry takes its tree subtree along, as the real
// one does; an id that is neither an entry nor an object is refused. A
// restore puts each object's entry back at the end of the root, as a restore
// that cannot tell the former place would. With `rows`, a move writes its
// row into the trash table too, its snapshot the object moved with its
// values, and rows are read and written again there, as the real trash does.
struct FakeTrash {
  // What one move took away: the object asked for comes first when the id names one, then the
  // objects found below it in the tree.
  struct Held {
    std::vector<Object> objects;
  };
  // Keyed by entry id. Erasing a key here plays a purge when `rows` is off, since
  // `get_trash_entry` then answers from this map.
  std::map<std::string, Held> entries;
  // Numbers the entries "trash-0", "trash-1" and so on over the life of the fake, so a second
  // deletion in the same test cannot reuse an id.
  int next = 0;
  // Set it before calling `ops()`: whether `store_entry` is given is decided there once, whereas
  // the move and the lookup read the flag on each call.
  bool rows = false;
  // The callbacks capture `this`, so the fake must stay in place and outlive the operations it
  // hands out. `move_together` is left empty, which makes the deletion move its objects one at a
  // time.
  TypeDeletionTrash ops() {
    TypeDeletionTrash t;
    t.move_to_trash = [this](db::Connection& c, std::string_view id,
                             const std::optional<std::string>& author) -> Result<TrashEntry> {
      std::vector<std::string> ids{std::string(id)};
      // Starts from the direct children and follows `parent_entry_id` down to any depth. An object
      // without children gives no row, and the move then concerns that id alone.
      auto below = db::read_all_rows(c,
                                     "WITH RECURSIVE d(id) AS (SELECT id FROM tree_entries WHERE parent_entry_id = ?1 "
                                     "UNION ALL SELECT t.id FROM tree_entries t JOIN d ON t.parent_entry_id = d.id) "
                                     "SELECT id FROM d",
                                     {id}, db::column_text);
      if (!below) return fail(below.error());
      ids.insert(ids.end(), below->begin(), below->end());
      Held held;
      for (const auto& each : ids) {
        auto o = find_object(c, each);
        if (!o) return fail(o.error());
        // A tree entry with no object behind it is passed over.
        if (*o) held.objects.push_back(**o);
      }
      // Tested before the first DELETE and before an entry number is used, so a refused move
      // leaves both the database and the fake as they were.
      if (held.objects.empty())
        return fail(CoreError::rule("ni entrée d'arbre ni objet à mettre en corbeille : " + std::string(id)));
      // The time is fixed at 0 and the snapshot at "{}", so entries can be compared for equality
      // without depending on the clock.
      TrashEntry entry{"trash-" + std::to_string(next++), std::string(id), "{}", 0, author};
      if (rows) {
        // Only the first held object goes into the snapshot, with its own values; objects taken
        // along from below are kept in the map alone. The values are read before the loop below
        // deletes the object.
        TrashSnapshot snapshot;
        snapshot.snapshot_version = kTrashSnapshotVersion;
        snapshot.object = held.objects.front();
        auto values = list_property_values_of_object(c, id);
        if (!values) return fail(values.error());
        snapshot.property_values = std::move(*values);
        entry.snapshot = write_trash_snapshot(snapshot);
      }
      // Works from the copies gathered above, so deleting the parent's entry first does not lose
      // track of its children.
      for (const auto& o : held.objects) {
        if (auto r = db::execute(c, "DELETE FROM tree_entries WHERE id = ?1", {o.id}); !r) return fail(r.error());
        if (auto r = delete_object_row(c, o.id); !r) return fail(r.error());
      }
      if (rows)
        if (auto r = insert_row(c, entry); !r) return fail(r.error());
      entries.emplace(entry.id, std::move(held));
      return entry;
    };
    t.get_trash_entry = [this](db::Connection& c, std::string_view entry_id) -> Result<std::optional<TrashEntry>> {
      // Reads the table instead of the map, so a snapshot written again through `store_entry` is
      // what the caller and the tests see.
      if (rows)
        return db::absent_when_no_row(db::read_one_row(
            c, "SELECT id, original_entry_id, snapshot, deleted_at, deleted_by FROM trash WHERE id = ?1", {entry_id},
            db::row_reader<TrashEntry>));
      // An entry no longer held is an empty answer and not an error, which lets an undo skip a
      // purged row. For a held one, only its presence and id mean anything here; the other fields
      // are blank.
      if (!entries.contains(std::string(entry_id))) return std::optional<TrashEntry>{};
      return std::optional<TrashEntry>{TrashEntry{std::string(entry_id), "", "{}", 0, {}}};
    };
    if (rows)
      t.store_entry = [](db::Connection& c, const TrashEntry& e) -> Status {
        // Only the snapshot column changes. The original entry, the time and the author of the
        // move stay as first written.
        return db::run(c, "UPDATE trash SET snapshot = ?2 WHERE id = ?1", {e.id, e.snapshot});
      };
    // Ignores both the snapshot and the stamp it is given: the objects come back from the map with
    // their ids and basic fields, without property values.
    t.restore_entry = [this](db::Connection& c, std::string_view entry_id, const TrashSnapshot*,
                             const ChangeStamp*) -> Status {
      auto it = entries.find(std::string(entry_id));
      for (const auto& o : it->second.objects) {
        // Reusing the former id is what lets the undo match the object to its recorded placement.
        auto made = insert_object_row(c, o.id, NewObject{o.object_type_id, o.name, o.icon, o.created_by});
        if (!made) return fail(made.error());
        // On an empty tree the position is 0 + 1 = 1; otherwise one past the highest position of
        // the whole table. The parent is NULL even for an object that was nested.
        if (auto r = db::run(c,
                             "INSERT INTO tree_entries (id, entry_kind, parent_entry_id, position) "
                             "SELECT ?1, 'object', NULL, COALESCE(MAX(position), 0) + 1 FROM tree_entries",
                             {o.id});
            !r)
          return r;
      }
      // Forgotten only once each object is written again, so a failure above leaves the entry
      // held.
      entries.erase(it);
      return {};
    };
    return t;
  }
  static Status insert_row(db::Connection& c, const TrashEntry& e) {
    // A missing author is bound as NULL, so the row reads back with an empty `deleted_by` and
    // still equals the entry that was moved.
    return db::run(c,
                   "INSERT INTO trash (id, original_entry_id, snapshot, deleted_at, deleted_by) "
                   "VALUES (?1, ?2, ?3, ?4, ?5)",
                   {e.id, e.original_entry_id, e.snapshot, e.deleted_at,
                    e.deleted_by ? db::Param(*e.deleted_by) : db::Param(nullptr)});
  }
};

// Gives each test one user Type, "Projet", with a single definition and a single view. The undo
// tests count on exactly these numbers when they check what came back.
class TypeDeletion : public testing::ObjectModel {
 protected:
  void SetUp() override {
    ObjectModel::SetUp();
    type_ = user_type("Projet");
    definition("statut", type_, "text");
    ObjectTypeView view{"v1", type_, "Tous", "table", "{}", 0};
    ASSERT_TRUE(upsert_object_type_view_row(conn(), view));
  }
  std::string type_;
  FakeTrash trash_;
};

// Each refused pair goes through both the conversion and the peer's deletion, which must answer
// with the same message. The last line checks that none of the refused calls removed the Type.
TEST_F(TypeDeletion, Refusals) {
  struct Case {
    std::string type, target, expected;
  };
  const std::string builtin = "Ce Type est intégré à Ombrel : il ne peut être ni modifié ni supprimé.";
  // The first row also fixes the order of the checks: "page" to "page" breaks two rules, and the
  // refusal of a built-in Type must win over the one about a target equal to the deleted Type.
  const Case cases[] = {
      {"page", "page", builtin},
      {"task", "page", builtin},
      {"whiteboard", "page", builtin},
      {type_, "whiteboard", "Les objets d'un Type supprimé ne peuvent pas devenir des whiteboards ou des tâches."},
      {type_, "task", "Les objets d'un Type supprimé ne peuvent pas devenir des whiteboards ou des tâches."},
      {type_, type_, "Le Type cible ne peut pas être le Type supprimé : « Projet »."},
      {type_, "nope", "Type cible introuvable : « nope »."},
  };
  for (const auto& c : cases) {
    auto converted = convert_objects_and_delete_type(conn(), c.type, c.target, &stamp_);
    ASSERT_FALSE(converted);
    EXPECT_EQ(converted.error().display(), c.expected);
    auto synced = delete_object_type_for_sync(conn(), c.type, c.target);
    ASSERT_FALSE(synced);
    EXPECT_EQ(synced.error().display(), c.expected);
  }
  for (const char* builtin_type : {"page", "task", "whiteboard"}) {
    auto trashed = trash_objects_and_delete_type(conn(), trash_.ops(), builtin_type, std::nullopt, &stamp_);
    ASSERT_FALSE(trashed);
    EXPECT_EQ(trashed.error().display(), builtin);
    // The first of its steps refuses it as well, before any object goes.
    auto begun = begin_type_deletion_to_trash(conn(), trash_.ops(), builtin_type, nullptr);
    ASSERT_FALSE(begun);
    EXPECT_EQ(begun.error().display(), builtin);
  }
  // Capturing an unknown Type fails, instead of giving an empty record that a later undo would try
  // to apply.
  auto missing = snapshot_type_for_undo(conn(), "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "Type introuvable : « nope ».");
  EXPECT_TRUE(*find_object_type(conn(), type_));
}

// Objects of the Type nested in one another's subtrees: the first move takes
// the others along; the deletion goes on and the undo brings all back.
TEST_F(TypeDeletion, TrashNestedSubtreesAndUndo) {
  auto parent = create_object_in_tree(conn(), NewObject{type_, "Parent", {}, {}}, TreePlacement{});
  ASSERT_TRUE(parent);
  auto child = create_object_in_tree(conn(), NewObject{type_, "Enfant", {}, {}}, TreePlacement{parent->id, {}});
  ASSERT_TRUE(child);
  auto bare = object(type_, "Seul");
  // Returns an empty entry after noting the failure, so a missing row shows up as a failed
  // expectation and not as a read through an empty optional.
  auto placement = [&](const std::string& id) {
    auto entry = find_tree_entry(conn(), id);
    EXPECT_TRUE(entry && *entry) << id;
    return entry && *entry ? **entry : TreeEntry{};
  };
  // Read before the deletion: these two are the reference that the end of the test compares with.
  const TreeEntry parent_was = placement(parent->id);
  const TreeEntry child_was = placement(child->id);
  // Captures the Type without per-object records, because the objects themselves will be held by
  // the trash.
  auto undo = snapshot_type_definition(conn(), type_);
  ASSERT_TRUE(undo);
  auto entries = trash_objects_and_delete_type(conn(), trash_.ops(), type_, std::string("u"), &stamp_);
  ASSERT_TRUE(entries) << entries.error().display();
  // Three objects give two entries: moving "Parent" takes "Enfant" along, the later turn of
  // "Enfant" is skipped, and "Seul" has its own entry.
  EXPECT_EQ(entries->size(), 2u);
  EXPECT_FALSE(*find_object_type(conn(), type_));
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_type_views WHERE object_type_id = ?1", {type_}), 0);

  // One entry purged meanwhile: skipped without a word.
  std::string purged;
  for (const auto& e : *entries)
    if (e.original_entry_id == bare.id) purged = e.id;
  trash_.entries.erase(purged);
  // The record was captured before any entry existed, so the caller adds the ids afterwards. The
  // purged id goes in too, which is what puts the skipping to the test.
  auto& ids = std::get<DeletedTypeTrashed>(undo->objects).entry_ids;
  for (const auto& e : *entries) ids.push_back(e.id);
  auto undone = undo_object_type_deletion(conn(), trash_.ops(), *undo, &stamp_);
  ASSERT_TRUE(undone) << undone.error().display();
  // The answer lists definitions the undo deleted. Here no object gained a local definition, so
  // there is nothing to tell peers.
  EXPECT_TRUE(undone->empty());
  EXPECT_TRUE(*find_object_type(conn(), type_));
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_type_views WHERE object_type_id = ?1", {type_}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM property_definitions WHERE object_type_id = ?1", {type_}), 1);
  // Two of the three: "Seul" went with its purged entry and cannot come back.
  EXPECT_EQ(count("SELECT COUNT(*) FROM objects WHERE object_type_id = ?1", {type_}), 2);
  // Back at their former places, the child under its parent again.
  EXPECT_EQ(placement(parent->id), parent_was);
  // The fake restores both entries at the end of the root, so equality here can only come from the
  // undo putting them back from the recorded placements.
  EXPECT_EQ(placement(child->id), child_was);
}

// A template made by "save as template" aims at its Type: converting or a
// peer's deletion retargets it, or the Type's row could never go.
TEST_F(TypeDeletion, TypeWithTemplateConvertsSyncsAndUndoes) {
  // Content callbacks that read nothing and write nothing: the template gets its row and its
  // target Type, which is what this test is about.
  TemplateContent none{[](db::Connection&, std::string_view) -> Result<std::optional<db::Bytes>> {
                         return std::optional<db::Bytes>{};
                       },
                       [](db::Connection&, std::string_view, const db::Bytes&) -> Status { return {}; }};
  for (bool sync : {false, true}) {
    // Each pass needs a Type of its own, since the pass ends up deleting it or, for the
    // conversion, deleting and restoring it.
    auto type = user_type(sync ? "Synchro" : "Converti");
    auto source = object(type, "Source");
    auto made = save_object_as_template_copy(conn(), none, source.id, "Gabarit", &stamp_);
    ASSERT_TRUE(made) << made.error().display();
    if (sync) {
      auto r = delete_object_type_for_sync(conn(), type, "page");
      ASSERT_TRUE(r) << r.error().display();
      EXPECT_EQ(count("SELECT COUNT(*) FROM objects WHERE template_target_type_id = 'page' AND id = ?1", {made->id}),
                1);
      // A deletion received from a peer has no undo, so this pass stops once the template aims at
      // the target.
      continue;
    }
    auto undo = snapshot_type_for_undo(conn(), type);
    ASSERT_TRUE(undo);
    auto r = convert_objects_and_delete_type(conn(), type, "page", &stamp_);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_FALSE(*find_object_type(conn(), type));
    // Two separate things move to "page": the template's own Type, checked here, and the Type it
    // is a template for, checked next. The undo must bring back both.
    EXPECT_EQ(*object_type_id_of(conn(), made->id), "page");
    EXPECT_EQ(count("SELECT COUNT(*) FROM objects WHERE template_target_type_id = 'page' AND id = ?1", {made->id}),
              1);
    auto undone = undo_object_type_deletion(conn(), trash_.ops(), *undo, &stamp_);
    ASSERT_TRUE(undone) << undone.error().display();
    EXPECT_EQ(count("SELECT COUNT(*) FROM objects WHERE template_target_type_id = ?2 AND id = ?1",
                    {made->id, type}),
              1);
    EXPECT_EQ(*object_type_id_of(conn(), made->id), type);
  }
}

TEST_F(TypeDeletion, ConvertAndUndoRestoresValuesAndReportsLeftOut) {
  auto other = user_type("Cible");
  definition("gone", type_, "text", 1);
  auto o = object(type_, "Objet");
  ASSERT_TRUE(set_property_value_row(conn(), o.id, "statut", R"("ouvert")", nullptr));
  ASSERT_TRUE(set_property_value_row(conn(), o.id, "gone", R"("x")", nullptr));
  // Taken after the two values are set, since the undo can give back only what the record holds.
  auto undo = snapshot_type_for_undo(conn(), type_);
  ASSERT_TRUE(undo);
  auto r = convert_objects_and_delete_type(conn(), type_, other, &stamp_);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*object_type_id_of(conn(), o.id), other);
  // The values went to local copies; a local definition gained after the
  // conversion is deleted by the undo.
  auto locals = list_local_property_definitions(conn(), o.id);
  ASSERT_TRUE(locals);
  // "Cible" has no definitions, so neither value finds a match there and each gets a local copy on
  // the object.
  EXPECT_EQ(locals->size(), 2u);
  // The captured definition "gone" disappears before the undo.
  auto& defs = undo->definitions;
  // Leaves the recorded value of "gone" without a definition to return to. The undo must drop that
  // one value, say so on the error stream, and still succeed.
  defs.erase(std::remove_if(defs.begin(), defs.end(), [](auto& d) { return d.id == "gone"; }), defs.end());
  ::testing::internal::CaptureStderr();
  auto undone = undo_object_type_deletion(conn(), trash_.ops(), *undo, &stamp_);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(undone) << undone.error().display();
  // These are the two local copies made by the conversion. They are absent from the record, so the
  // undo deletes them and names them, including the copy whose value could not go back.
  EXPECT_EQ(undone->size(), 2u);
  EXPECT_EQ(*object_type_id_of(conn(), o.id), type_);
  EXPECT_EQ(*read_property_value(conn(), o.id, "statut"), R"("ouvert")");
  // The count is 1 because "statut" found its definition again and only the value of "gone" was
  // left out.
  EXPECT_EQ(err, "[ombrel] annulation d'une suppression de Type : 1 valeur(s) écartée(s) pour l'objet " + o.id +
                     " (définition ou objet lié disparu depuis)\n");
}

// A relation outlives its target's move to the trash, so the undo keeps it;
// only a target deleted for good takes its relation along.
// An object's own definition that the target Type took in at the
// conversion (same name and kind) comes back with its value at the undo.
TEST_F(TypeDeletion, TheUndoOfAConversionGivesBackAnOwnDefinitionTheTargetTookIn) {
  auto other = user_type("Cible");
  definition("note", other, "text");
  auto o = object(type_, "Objet");
  // Owned by the object and by no Type, with the same name and kind as the target's "note": the
  // conditions for the target to take it in.
  ASSERT_TRUE(upsert_property_definition_row(
      conn(), PropertyDefinition{
                  .id = "own-note", .owner_object_id = o.id, .name = "note", .value_kind = "text", .container_kind = "single"}));
  ASSERT_TRUE(set_property_value_row(conn(), o.id, "own-note", R"("gardé")", nullptr));
  auto undo = snapshot_type_for_undo(conn(), type_);
  ASSERT_TRUE(undo);
  auto r = convert_objects_and_delete_type(conn(), type_, other, &stamp_);
  ASSERT_TRUE(r) << r.error().display();
  // The object's own definition is gone and its value now sits under the target's. Without this
  // check, the test could pass with nothing having been taken in.
  ASSERT_EQ(count("SELECT COUNT(*) FROM property_definitions WHERE id = 'own-note'"), 0);
  EXPECT_EQ(*read_property_value(conn(), o.id, "note"), R"("gardé")");
  auto undone = undo_object_type_deletion(conn(), trash_.ops(), *undo, &stamp_);
  ASSERT_TRUE(undone) << undone.error().display();
  EXPECT_EQ(*object_type_id_of(conn(), o.id), type_);
  EXPECT_EQ(count("SELECT COUNT(*) FROM property_definitions WHERE id = 'own-note' AND owner_object_id = ?1", {o.id}),
            1);
  // Back under its former id as well, not merely under a definition of the same name.
  EXPECT_EQ(*read_property_value(conn(), o.id, "own-note"), R"("gardé")");
}

TEST_F(TypeDeletion, UndoKeepsRelationsToTargetsInTheTrash) {
  auto other = user_type("Cible");
  definition("lien", type_, "relation", 1);
  auto o = object(type_, "Objet");
  struct Case {
    const char* standing;
    std::string target;
    bool kept;
  };
  // The three targets differ only in what happens to them after the conversion; the relations to
  // them are recorded while all three are live.
  std::vector<Case> cases = {{"live", object("page", "vivant").id, true},
                             {"in the trash", object("page", "corbeille").id, true},
                             {"purged", object("page", "purgé").id, false}};
  std::vector<RelationValue> relations;
  for (std::size_t i = 0; i < cases.size(); ++i)
    relations.push_back(RelationValue{o.id, "lien", cases[i].target, static_cast<std::int64_t>(i)});
  ASSERT_TRUE(replace_relation_value_rows(conn(), o.id, relations, nullptr));
  auto undo = snapshot_type_for_undo(conn(), type_);
  ASSERT_TRUE(undo);
  ASSERT_TRUE(convert_objects_and_delete_type(conn(), type_, other, &stamp_));
  // The trash takes the row out of the live tables; the purge also remembers it.
  ASSERT_TRUE(delete_object_row(conn(), cases[1].target));
  ASSERT_TRUE(delete_object_row(conn(), cases[2].target));
  // Both deleted targets are equally missing from the live objects. This record of the purge is
  // the only difference between them, and so what the undo must go by.
  ASSERT_TRUE(record_purged_objects(conn(), std::vector<std::string>{cases[2].target}));
  ::testing::internal::CaptureStderr();
  auto undone = undo_object_type_deletion(conn(), trash_.ops(), *undo, &stamp_);
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(undone) << undone.error().display();
  // One dropped relation must not take the others with it, so each target is counted separately.
  for (const auto& c : cases) {
    EXPECT_EQ(count("SELECT COUNT(*) FROM relation_values WHERE object_id = ?1 AND target_object_id = ?2",
                    {o.id, c.target}),
              c.kept ? 1 : 0)
        << c.standing;
  }
}

TEST_F(TypeDeletion, RetypingFailingHalfWayChangesNothing) {
  auto other = user_type("Cible");
  auto a = object(type_, "A");
  auto b = object(type_, "B");
  // The trigger refuses the retyping of "B" alone. If "A" is retyped first, its change has to be
  // rolled back with the rest; a temporary trigger stays on this connection and leaves the schema
  // as it is.
  ASSERT_TRUE(conn().execute_batch(
      "CREATE TEMP TRIGGER refuse BEFORE UPDATE OF object_type_id ON objects WHEN NEW.name = 'B' "
      "BEGIN SELECT RAISE(ABORT, 'refusé'); END;"));
  auto r = convert_objects_and_delete_type(conn(), type_, other, &stamp_);
  ASSERT_FALSE(r);
  EXPECT_TRUE(*find_object_type(conn(), type_));
  EXPECT_EQ(*object_type_id_of(conn(), a.id), type_);
  EXPECT_EQ(*object_type_id_of(conn(), b.id), type_);
  // The journal belongs to the same transaction: an event left behind for "A" would tell of a
  // change that did not last.
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events WHERE event_kind = 'type_change'"), 0);
}

// A step of the conversion in steps takes the objects listed before it: one
// deleted or retyped since is left as it is, the others converted, each with
// its record for the undo taken before; the Type goes once it holds none.
TEST_F(TypeDeletion, AConversionStepLeavesWhatChangedSinceItsListing) {
  auto other = user_type("Cible");
  auto elsewhere = user_type("Ailleurs");
  auto kept = object(type_, "A");
  auto gone = object(type_, "B");
  auto moved = object(type_, "C");
  ASSERT_TRUE(set_property_value_row(conn(), kept.id, "statut", R"("v")", nullptr));
  // Without a trash to hand in, this first step only checks for refusals; the objects are left for
  // the steps that follow.
  ASSERT_TRUE(begin_type_conversion(conn(), type_, other, nullptr, nullptr));
  const std::vector<std::string> listed{kept.id, gone.id, moved.id};
  // From here on the list is out of date: one listed object no longer exists and another belongs
  // to a third Type. The step must check each id again instead of relying on the list.
  ASSERT_TRUE(delete_object_row(conn(), gone.id));
  ASSERT_TRUE(retype_object(conn(), moved.id, elsewhere, {}, &stamp_));
  std::vector<DeletedTypeObjectRecord> records;
  auto absorbed = convert_type_objects_step(conn(), type_, other, listed, &stamp_, &records);
  ASSERT_TRUE(absorbed) << absorbed.error().display();
  // Only the object really converted is recorded. A record for either of the others would let an
  // undo overwrite a change made by someone else.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].object_id, kept.id);
  ASSERT_EQ(records[0].values.size(), 1u);
  // The value is still under the Type's definition, which shows that the record was taken before
  // the retyping; taken after, it would name a local copy.
  EXPECT_EQ(records[0].values[0].property_definition_id, "statut");
  EXPECT_EQ(*object_type_id_of(conn(), kept.id), other);
  EXPECT_EQ(*object_type_id_of(conn(), moved.id), elsewhere);
  // Possible although one object was never converted: what counts is that none is left under the
  // Type.
  ASSERT_TRUE(end_type_conversion(conn(), type_, other, &stamp_));
  EXPECT_FALSE(*find_object_type(conn(), type_));
}

// A row the trash held before the Type went (trashed by the user) keeps its
// object's values under local copies, as the deletion's own rows do, whether
// the Type's objects went to the trash (one at a time here) or to another
// Type: a restore writes the snapshot's definitions and values as they
// stand, and the Type's would be gone. The undo writes the row the trash
// held back as it stood.
TEST_F(TypeDeletion, TrashRowsKeepTheTypesValuesUnderLocalCopies) {
  // Comes before `ops()` so that `store_entry` is given; without it the rows would stay as moved
  // and there would be no local copies to check.
  trash_.rows = true;
  const auto ops = trash_.ops();
  const auto snapshot_of = [&](const std::string& entry_id) {
    auto row = ops.get_trash_entry(conn(), entry_id);
    EXPECT_TRUE(row && *row) << entry_id;
    auto stored = parse_trash_snapshot(row && *row ? (*row)->snapshot : "", entry_id);
    EXPECT_TRUE(stored) << entry_id;
    const auto* snapshot = stored ? std::get_if<TrashSnapshot>(&*stored) : nullptr;
    return snapshot ? *snapshot : TrashSnapshot{};
  };
  // One copy, of the one definition the object holds a value under.
  const auto copy_in = [](const TrashSnapshot& snapshot, const PropertyDefinition& kept) {
    EXPECT_EQ(snapshot.local_definitions.size(), 1u);
    if (snapshot.local_definitions.size() != 1u || !snapshot.object) return std::string();
    const PropertyDefinition& copy = snapshot.local_definitions.front();
    EXPECT_NE(copy.id, kept.id);
    EXPECT_EQ(copy.name, kept.name);
    EXPECT_EQ(copy.value_kind, kept.value_kind);
    EXPECT_EQ(copy.owner_object_id, std::optional<std::string>(snapshot.object->id));
    EXPECT_EQ(copy.object_type_id, std::nullopt);
    EXPECT_EQ(snapshot.property_values,
              (std::vector<PropertyValue>{{snapshot.object->id, copy.id, R"("bon")"}}));
    return copy.id;
  };
  for (const bool converted : {false, true}) {
    SCOPED_TRACE(converted ? "converted" : "to the trash");
    // Keeps definition ids distinct between the passes ("avis-t", then "avis-c"), since both run
    // on the same database and the same trash.
    const std::string tag = converted ? "c" : "t";
    const auto type = user_type("Avant " + tag);
    const auto kept = definition("avis-" + tag, type, "text");
    // Holds no value on either object. As exactly one local copy is expected, this shows that an
    // unused definition is not copied.
    definition("vide-" + tag, type, "text", 1);
    const Object earlier = object(type, "Déjà jeté");
    const Object alive = object(type, "Encore là");
    for (const auto* o : {&earlier, &alive})
      ASSERT_TRUE(set_property_value_row(conn(), o->id, kept.id, R"("bon")", nullptr));
    // Plays the user's own move, before the deletion. In the first pass this is "trash-0", the
    // deletion then makes "trash-1" for the other object, and the second pass starts at "trash-2".
    auto moved = ops.move_to_trash(conn(), earlier.id, std::nullopt);
    ASSERT_TRUE(moved) << moved.error().display();
    const TrashEntry row = *moved;

    auto undo = converted ? snapshot_type_for_undo(conn(), type) : snapshot_type_definition(conn(), type);
    ASSERT_TRUE(undo);
    TrashedBeforeDeletion before;
    std::vector<LocalizedDefinition> localized;
    if (converted) {
      auto r = convert_objects_and_delete_type(conn(), type, "page", &stamp_, &ops, &before);
      ASSERT_TRUE(r) << r.error().display();
    } else {
      auto r = trash_objects_and_delete_type(conn(), ops, type, std::string("u"), &stamp_, &localized, &before);
      ASSERT_TRUE(r) << r.error().display();
      // Only the object still alive is moved; the earlier one is already in the trash and appears
      // in `before` instead.
      ASSERT_EQ(r->size(), 1u);
      const std::string copy = copy_in(snapshot_of(r->front().id), kept);
      ASSERT_EQ(localized.size(), 1u);
      EXPECT_EQ(localized.front().object_id, alive.id);
      EXPECT_EQ(localized.front().local_id, copy);
      EXPECT_EQ(localized.front().definition_id, kept.id);
    }
    ASSERT_FALSE(*find_object_type(conn(), type));

    const std::string copy = copy_in(snapshot_of(row.id), kept);
    // The list holds the row as it stood before its snapshot was rewritten, and nothing else. In
    // the second pass the rows left from the first Type are still in the trash and must not be
    // listed.
    EXPECT_EQ(before.rows, std::vector<TrashEntry>{row});
    ASSERT_EQ(before.localized.size(), 1u);
    EXPECT_EQ(before.localized.front().object_id, earlier.id);
    EXPECT_EQ(before.localized.front().local_id, copy);
    EXPECT_EQ(before.localized.front().definition_id, kept.id);

    // The deletion fills `before` separately; unless the caller puts it into the record, the undo
    // has no former rows to write back.
    undo->trashed_before = std::move(before);
    auto undone = undo_object_type_deletion(conn(), ops, *undo, &stamp_);
    ASSERT_TRUE(undone) << undone.error().display();
    // The whole row is compared, so the snapshot must be the original text again, without the
    // local copy.
    EXPECT_EQ(*ops.get_trash_entry(conn(), row.id), row);
  }
}

// A caller that gives no way to write trash rows again keeps them as moved:
// the deletion leaves the row the trash held as it was, with no local copy.
TEST_F(TypeDeletion, WithoutAWayToWriteTrashRowsTheRowsTheTrashHeldStayAsMoved) {
  trash_.rows = true;
  TypeDeletionTrash ops = trash_.ops();
  // The trash table is still in use; only the means to rewrite its rows is taken away.
  ops.store_entry = nullptr;
  const auto type = user_type("Sans réécriture");
  const auto kept = definition("avis-s", type, "text");
  const Object earlier = object(type, "Déjà jeté");
  ASSERT_TRUE(set_property_value_row(conn(), earlier.id, kept.id, R"("bon")", nullptr));
  auto moved = ops.move_to_trash(conn(), earlier.id, std::nullopt);
  ASSERT_TRUE(moved) << moved.error().display();
  TrashedBeforeDeletion before;
  auto r = convert_objects_and_delete_type(conn(), type, "page", &stamp_, &ops, &before);
  ASSERT_TRUE(r) << r.error().display();
  // Both lists stay empty because nothing was rewritten: an undo would have nothing to put back.
  EXPECT_TRUE(before.rows.empty());
  EXPECT_TRUE(before.localized.empty());
  EXPECT_EQ(*ops.get_trash_entry(conn(), moved->id), *moved);
}

// An undo kept while it runs lists back as it began without the rows its
// steps counted done; a conversion kept the same way lists as a deletion
// with its target. The end forgets one, and a record that no longer reads
// fails the list.
TEST_F(TypeDeletion, AnUndoUnderWayListsBackWithoutTheRowsDone) {
  auto undo = snapshot_type_definition(conn(), type_);
  ASSERT_TRUE(undo);
  // These ids match no trash row. Keeping and listing a record depends on the list alone.
  std::get<DeletedTypeTrashed>(undo->objects).entry_ids = {"r1", "r2", "r3"};
  ASSERT_TRUE(keep_type_undo_under_way(conn(), *undo, std::string("anne")));
  // Counts from the front: with r1, r2 and r3 recorded, two done leave r3.
  ASSERT_TRUE(note_type_undo_rows_done(conn(), type_, 2));
  const auto other = find_object_type(conn(), user_type("Autre"));
  ASSERT_TRUE(other && *other);
  // A second Type is used because what is kept for a Type replaces the former one of that same
  // Type.
  ASSERT_TRUE(keep_type_conversion_under_way(conn(), **other, "page", std::nullopt));

  auto listed = list_type_undos_under_way(conn());
  ASSERT_TRUE(listed) << listed.error().display();
  ASSERT_EQ(listed->size(), 2u);
  // Told apart by the Type's id, so the test does not depend on the order of the list.
  for (const auto& kept : *listed) {
    if (kept.record.object_type.id == type_) {
      EXPECT_FALSE(kept.deletion);
      EXPECT_EQ(kept.changed_by, std::optional<std::string>("anne"));
      EXPECT_EQ(kept.record.object_type.name, "Projet");
      EXPECT_EQ(kept.record.definitions.size(), 1u);
      const auto* trashed = std::get_if<DeletedTypeTrashed>(&kept.record.objects);
      ASSERT_TRUE(trashed);
      EXPECT_EQ(trashed->entry_ids, std::vector<std::string>{"r3"});
    } else {
      EXPECT_EQ(kept.record.object_type.id, (*other)->id);
      EXPECT_TRUE(kept.deletion);
      EXPECT_EQ(kept.into, std::optional<std::string>("page"));
      EXPECT_EQ(kept.changed_by, std::nullopt);
    }
  }
  ASSERT_TRUE(end_type_undo_under_way(conn(), type_));
  listed = list_type_undos_under_way(conn());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 1u);

  // Only the conversion's row is left by now. Damaging it must make the whole listing fail, since
  // skipping it would silently drop a change cut short.
  ASSERT_TRUE(db::run(conn(), "UPDATE type_undo_under_way SET record = 'pas du JSON'"));
  auto damaged = list_type_undos_under_way(conn());
  ASSERT_FALSE(damaged);
  EXPECT_NE(damaged.error().display().find("annulation en cours illisible"), std::string::npos)
      << damaged.error().display();
}

TEST_F(TypeDeletion, SyncDeletionMovesEverythingToPageWithoutJournal) {
  auto o = object(type_, "A");
  ASSERT_TRUE(set_property_value_row(conn(), o.id, "statut", R"("v")", nullptr));
  // Counted after the value is set, so that only events written by the deletion itself could alter
  // the number.
  auto before = count("SELECT COUNT(*) FROM object_events");
  ASSERT_TRUE(delete_object_type_for_sync(conn(), type_, "page"));
  EXPECT_EQ(*object_type_id_of(conn(), o.id), "page");
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events"), before);
}

}  // namespace
}  // namespace ombrel

namespace ombrel {
namespace {

class Preview : public testing::ObjectModel {
 protected:
  // The `type` argument serves two cases: a Type's id, or "local:" followed by an object's id for
  // a definition owned by that object. The prefix is 6 characters long, so "local:abc" gives the
  // owner "abc".
  PropertyDefinition def(std::string id, const std::string& type, std::string name, std::string kind,
                         std::int64_t position) {
    PropertyDefinition d;
    d.id = std::move(id);
    if (type.starts_with("local:"))
      d.owner_object_id = type.substr(6);
    else
      d.object_type_id = type;
    d.name = std::move(name);
    d.value_kind = std::move(kind);
    d.container_kind = "single";
    d.position = position;
    EXPECT_TRUE(upsert_property_definition_row(conn(), d));
    return d;
  }
};

using Counts = std::vector<DefinitionObjectCount>;

// Names are matched without regard to case, and the kind must agree as well: "Prio" goes to
// "prio", while "Statut" is text on one side and a number on the other and has to stay local.
TEST_F(Preview, CountsAsTheConversionWouldApplyThem) {
  auto from = user_type("De");
  auto to = user_type("Vers");
  def("statut", from, "Statut", "text", 0);
  def("prio", from, "Prio", "text", 1);
  def("vide", from, "Vide", "text", 2);
  def("note1", from, "Note", "text", 3);
  def("note2", from, "note", "text", 4);
  def("t-prio", to, "prio", "text", 0);
  def("t-statut", to, "statut", "number", 1);
  def("t-budget", to, "budget", "number", 2);
  def("t-note", to, "NOTE", "text", 3);
  auto a = object(from, "A"), b = object(from, "B"), c = object(from, "C");
  auto tmpl = object(from, "Modèle");
  // The template holds the only value under "Prio", which shows whether its data is counted
  // although it is not itself one of the objects.
  ASSERT_TRUE(update_object_fields(conn(), tmpl.id, ObjectUpdate{.is_template = true}, nullptr));
  ASSERT_TRUE(set_property_value_row(conn(), a.id, "statut", R"("x")", nullptr));
  ASSERT_TRUE(set_property_value_row(conn(), tmpl.id, "prio", R"("y")", nullptr));
  // Two definitions on one target: the second is localized where both hold data.
  ASSERT_TRUE(set_property_value_row(conn(), a.id, "note1", R"("1")", nullptr));
  ASSERT_TRUE(set_property_value_row(conn(), a.id, "note2", R"("2")", nullptr));
  ASSERT_TRUE(set_property_value_row(conn(), b.id, "note2", R"("2")", nullptr));
  // Objects A and B each own a "Budget" that matches the target's definition in name and kind, so
  // the target takes in two.
  def("la", "local:" + a.id, "Budget", "number", 0);
  def("lb", "local:" + b.id, "Budget", "number", 0);
  def("lc", "local:" + c.id, "Note", "text", 0);  // its target is free for c: absorbed

  auto p = preview_type_deletion_counts(conn(), from, to);
  ASSERT_TRUE(p) << p.error().display();
  // A, B and C; the template is left out of this number.
  EXPECT_EQ(p->object_count, 3);
  // "Prio" comes from the template, "Note" from A, and "note" from B, where no other definition
  // has taken the target's "NOTE".
  EXPECT_EQ(p->carried, (Counts{{"Prio", 1}, {"Note", 1}, {"note", 1}}));
  // "Statut" is A's value of the wrong kind. "note" is A's second one: "Note" comes first in
  // position and takes "NOTE", so the other has to stay on the object.
  EXPECT_EQ(p->localized, (Counts{{"Statut", 1}, {"note", 1}}));
  EXPECT_EQ(p->emptied, (Counts{{"Vide", 0}}));
  // Listed under the target's names, not those of the objects' own definitions: two "Budget" count
  // as "budget", and C's "Note" as "NOTE".
  EXPECT_EQ(p->absorbed, (Counts{{"budget", 2}, {"NOTE", 1}}));

  // An unknown target is not an error for the preview. It has no definitions to match, so the four
  // that hold data would become local; "Vide", without a value, is not among them.
  auto none = preview_type_deletion_counts(conn(), from, "nothing");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->carried.empty());
  EXPECT_TRUE(none->absorbed.empty());
  EXPECT_EQ(none->localized.size(), 4u);
}

}  // namespace
}  // namespace ombrel
