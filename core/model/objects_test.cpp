/*
 * Runs the object functions against the database of the `ObjectModel` fixture, which supplies the
 * connection, helpers that make objects and Types, row counts, the journal's events and a ready
 * stamp. The tests write through the functions under test, then read back the row, the journal or
 * a table count, so that side effects and their absence both show. Refusals are checked by their
 * sentence or error kind, and transaction tests compare counts before and after. The slug test at
 * the end needs no database and is a plain `TEST`.
 */
#include "core/model/objects.hpp"

#include <gtest/gtest.h>

#include "core/model/tree.hpp"
#include "core/testing/object_model.hpp"

namespace ombrel {
namespace {


using testing::ObjectModel;

// Keeps the order of the listing, so a comparison with a literal vector checks the order as well
// as the contents.
std::vector<std::string> names(const std::vector<Object>& objects) {
  std::vector<std::string> out;
  for (const auto& o : objects) out.push_back(o.name);
  return out;
}

class ObjectsTest : public ObjectModel {};

// Deleted for good, an object is recorded as purged (the copies that held
// it drop it and its journal), and a trash row another member left for it
// goes with it.
TEST_F(ObjectsTest, AnObjectDeletedForGoodIsRecordedPurgedAndLeavesNoTrashRow) {
  const auto o = object("page", "Partie");
  // The entry id in the trash is the object's own id, which is what the purge matches on. The row
  // is inserted by hand to stand for another member's copy.
  ASSERT_TRUE(db::run(conn(),
                      "INSERT INTO trash (id, original_entry_id, snapshot, deleted_at, deleted_by) "
                      "VALUES ('t-bob', ?1, '{}', 5, 'bob')",
                      {o.id}));
  // A lambda without captures converts to the plain function pointer that `DeleteVersionsOf` is;
  // one with captures would not compile here.
  const DeleteVersionsOf no_versions = [](db::Connection&, std::span<const std::string>) -> Status { return {}; };
  ASSERT_TRUE(delete_object_for_good(conn(), o.id, no_versions, nullptr));
  EXPECT_EQ(count("SELECT COUNT(*) FROM objects WHERE id = ?1", {o.id}), 0);
  // Also proves the order inside the deletion: the purge record is written only for an id whose
  // row is already gone.
  EXPECT_EQ(count("SELECT COUNT(*) FROM purged_objects WHERE object_id = ?1", {o.id}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash WHERE original_entry_id = ?1", {o.id}), 0);
}

TEST_F(ObjectsTest, ListingsOrderByAsciiFoldedNameAndLeaveTemplatesOutOfTypeListings) {
  object("page", "b");
  object("page", "A");
  object("page", "c");
  // A new row is never a template, since the insert writes 0, so the flag has to be set by an
  // update. "0" sorts before the letters, which puts it first wherever templates are listed.
  auto tpl = object("page", "0");
  ObjectUpdate make_template;
  make_template.is_template = true;
  ASSERT_TRUE(update_object_fields(conn(), tpl.id, make_template, nullptr));

  auto of_type = list_objects_of_type(conn(), "page");
  ASSERT_TRUE(of_type);
  EXPECT_EQ(names(*of_type), (std::vector<std::string>{"A", "b", "c"}));
  // The count leaves the template out as the listing does: four objects exist, three are counted.
  EXPECT_EQ(*count_objects_in_type(conn(), "page"), 3);
  auto every = list_every_object(conn());
  ASSERT_TRUE(every);
  EXPECT_EQ(names(*every), (std::vector<std::string>{"0", "A", "b", "c"}));
  auto templates = list_template_objects(conn());
  ASSERT_TRUE(templates);
  EXPECT_EQ(names(*templates), (std::vector<std::string>{"0"}));
}

TEST_F(ObjectsTest, AccentedCapitalsAreNotFoldedByTheOrder) {
  // In UTF-8 "É" begins with the byte 0xC3, above "a" at 0x61, so it comes after "alain" although
  // it was created first.
  object("page", "Émile");
  object("page", "alain");
  auto of_type = list_objects_of_type(conn(), "page");
  ASSERT_TRUE(of_type);
  EXPECT_EQ(names(*of_type), (std::vector<std::string>{"alain", "Émile"}));
}

TEST_F(ObjectsTest, CreationStampsAuthorAndDatabaseClockAndWritesABaseline) {
  auto made = create_object_with_baseline(conn(), NewObject{"page", "Note", "📄", "me"});
  ASSERT_TRUE(made) << made.error().display();
  // The text form of a UUID: 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(made->id.size(), 36u);
  EXPECT_EQ(made->icon, "📄");
  EXPECT_EQ(made->created_by, "me");
  EXPECT_EQ(made->updated_by, "me");
  // Holds exactly, not just nearly, because one INSERT statement writes both times.
  EXPECT_EQ(made->created_at, made->updated_at);
  // A loose lower bound in seconds: it shows that the clock was read without tying the test to a
  // moment.
  EXPECT_GT(made->created_at, 1'600'000'000);
  EXPECT_GT(count("SELECT COUNT(*) FROM object_events WHERE object_id = ?1 AND is_baseline = 1", {made->id}),
            0);
}

TEST_F(ObjectsTest, InsertingATakenIdFailsAsSqliteAndAnUnknownTypeIsNamed) {
  ASSERT_TRUE(insert_object_row(conn(), "x", NewObject{"page", "one", {}, {}}));
  // The Type is valid here, so the repeated id is the sole cause of the failure and the error must
  // stay a plain SQLite one.
  auto again = insert_object_row(conn(), "x", NewObject{"page", "two", {}, {}});
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().get<CoreError::Sqlite>());
  // The id is free this time, which leaves the unknown Type as the cause; its id has to appear in
  // the sentence.
  auto unknown = insert_object_row(conn(), "y", NewObject{"no-such-type", "two", {}, {}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().display(), "Type inconnu : no-such-type");
}

TEST_F(ObjectsTest, WhiteboardTestIsExactAndAbsentForUnknownIds) {
  // The Type must exist before an object can refer to it. Its id differs from "whiteboard" by one
  // capital, so a comparison that ignored case would fail below.
  ASSERT_TRUE(
      upsert_object_type(conn(), ObjectType{"Whiteboard", "WB", "WBs", {}, {}, false, 1, 0, 0, {}, {}}));
  auto board = object("whiteboard", "board");
  auto look_alike = object("Whiteboard", "other");
  EXPECT_EQ(*object_is_whiteboard(conn(), board.id), std::optional<bool>(true));
  EXPECT_EQ(*object_is_whiteboard(conn(), look_alike.id), std::optional<bool>(false));
  // An id without a row gives an empty optional, which callers can tell from the `false` of an
  // object of another Type.
  EXPECT_EQ(*object_is_whiteboard(conn(), "missing"), std::nullopt);
}

TEST_F(ObjectsTest, EmptyUpdateWritesAndRecordsNothingEvenWithAStamp) {
  auto o = object("page", "a");
  ASSERT_TRUE(update_object_fields(conn(), o.id, ObjectUpdate{}, &stamp_));
  // Compares the whole object, so a stray stamp would show in `updated_at` or `updated_by`.
  EXPECT_EQ(*find_object(conn(), o.id), o);
  EXPECT_TRUE(events_of(o.id).empty());
}

TEST_F(ObjectsTest, ClearingTheIconStampsWithoutAnEvent) {
  auto made = create_object_with_baseline(conn(), NewObject{"page", "a", "icon", {}});
  ASSERT_TRUE(made);
  ObjectUpdate update;
  // A null `Settable` clears the column, whereas one left alone would keep the icon; the two must
  // not be confused.
  update.icon = Settable<std::string>::null();
  ASSERT_TRUE(update_object_fields(conn(), made->id, update, &stamp_));
  auto now = *find_object(conn(), made->id);
  EXPECT_EQ(now->icon, std::nullopt);
  // The column holds seconds and the stamp milliseconds. Since a stamp never moves the time back,
  // equality also needs the fixture's stamp to be no older than the creation.
  EXPECT_EQ(now->updated_at, stamp_.changed_at_ms / 1000);
  EXPECT_EQ(now->updated_by, "author");
  // Creation wrote a baseline for this object, so `events_of` evidently leaves baselines out; the
  // empty list speaks of the update alone.
  EXPECT_TRUE(events_of(made->id).empty());
}

TEST_F(ObjectsTest, RenameRecordsOneNameEventOnlyWithAStampAndARealChange) {
  auto o = object("page", "before");
  // Goes through the whole stamped path, the UPDATE included, yet must leave no event because old
  // and new name are equal.
  ObjectUpdate same;
  same.name = "before";
  ASSERT_TRUE(update_object_fields(conn(), o.id, same, &stamp_));
  EXPECT_TRUE(events_of(o.id).empty());

  ObjectUpdate rename;
  rename.name = "after";
  // Without a stamp the name is written and the journal stays silent.
  ASSERT_TRUE(update_object_fields(conn(), o.id, rename, nullptr));
  EXPECT_TRUE(events_of(o.id).empty());
  EXPECT_EQ((*find_object(conn(), o.id))->name, "after");

  rename.name = "final";
  ASSERT_TRUE(update_object_fields(conn(), o.id, rename, &stamp_));
  // The old name is "after", read from the row just before the write, even though the rename that
  // put it there was never recorded.
  EXPECT_EQ(events_of(o.id), (std::vector<std::string>{"name::\"after\">\"final\""}));
}

TEST_F(ObjectsTest, EveryFieldIsWrittenAndAnUnknownIdIsNoError) {
  // The Type is created first because two columns of the update refer to it: the object's own Type
  // and the template's target.
  auto target = user_type("Projets");
  auto o = object("page", "a");
  ObjectUpdate update;
  update.name = "b";
  update.object_type_id = target;
  update.is_template = true;
  update.template_target_type_id = Settable<std::string>::of(target);
  update.icon = Settable<std::string>::of("i");
  ASSERT_TRUE(update_object_fields(conn(), o.id, update, nullptr));
  auto now = **find_object(conn(), o.id);
  EXPECT_EQ(now.name, "b");
  EXPECT_EQ(now.object_type_id, target);
  EXPECT_TRUE(now.is_template);
  EXPECT_EQ(now.template_target_type_id, target);
  EXPECT_EQ(now.icon, "i");
  auto missing = update_object_fields(conn(), "missing", update, &stamp_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "objet introuvable");
  EXPECT_TRUE(events_of("missing").empty());
}

TEST_F(ObjectsTest, StampNeverMovesBackAndTheSameSecondReplacesTheAuthor) {
  auto o = object("page", "a");
  // Seconds 2000 and 1000 both lie long before the creation that the database clock stamped, so
  // neither may change the row; hence the `max` below.
  ASSERT_TRUE(stamp_object_modification(conn(), o.id, 2000, std::string("first")));
  ASSERT_TRUE(stamp_object_modification(conn(), o.id, 1000, std::string("older")));
  auto now = **find_object(conn(), o.id);
  EXPECT_EQ(now.updated_at, std::max<std::int64_t>(2000, o.updated_at));
  EXPECT_EQ(now.updated_by, o.updated_by);  // both stamps are older than the creation
  // A fixed second after the creation, stamped twice: the second author wins,
  // an absent one too.
  constexpr std::int64_t kLater = 3'000'000'000;
  // Lies after the creation, so this stamp takes effect and gives the next ones a known time to be
  // compared with.
  ASSERT_TRUE(stamp_object_modification(conn(), o.id, kLater, std::string("first")));
  ASSERT_TRUE(stamp_object_modification(conn(), o.id, kLater, std::string("second")));
  now = **find_object(conn(), o.id);
  EXPECT_EQ(now.updated_at, kLater);
  EXPECT_EQ(now.updated_by, "second");
  // One second older than the stored time is enough for the author to be ignored.
  ASSERT_TRUE(stamp_object_modification(conn(), o.id, kLater - 1, std::string("older")));
  EXPECT_EQ((*find_object(conn(), o.id))->updated_by, "second");
  // An absent author at an equal time still replaces the stored one, leaving NULL rather than
  // keeping "second".
  ASSERT_TRUE(stamp_object_modification(conn(), o.id, kLater, std::nullopt));
  EXPECT_EQ((*find_object(conn(), o.id))->updated_by, std::nullopt);
  ASSERT_TRUE(stamp_object_modification(conn(), o.id, 4'000'000'000, std::nullopt));
  EXPECT_EQ((*find_object(conn(), o.id))->updated_at, 4'000'000'000);
}

TEST_F(ObjectsTest, PlacedCreationGoesUnderItsParentAndARefusedOneLeavesNothing) {
  auto parent = object("page", "parent");
  // A placement names a tree entry, not just an object, so the parent needs its own entry before a
  // child can go under it.
  ASSERT_TRUE(place_tree_entry(conn(), parent.id, kObjectEntryKind, std::nullopt, std::nullopt));
  auto placed =
      create_object_in_tree(conn(), NewObject{"page", "child", {}, {}}, TreePlacement{parent.id, {}});
  ASSERT_TRUE(placed) << placed.error().display();
  // The child's entry is found under the id of the object itself.
  EXPECT_EQ((*find_tree_entry(conn(), placed->id))->parent_entry_id, parent.id);

  auto board = object("whiteboard", "board");
  ASSERT_TRUE(place_tree_entry(conn(), board.id, kObjectEntryKind, std::nullopt, std::nullopt));
  // Taken after the board exists, so the counts below can differ only by what the refused
  // creations leave.
  const auto before = count("SELECT COUNT(*) FROM objects");
  const auto events_before = count("SELECT COUNT(*) FROM object_events");
  struct Case {
    std::string parent;
    std::string_view sentence;
  };
  // Both parents are refused by the tree step, which runs after the object row and its baseline
  // were written. One is an entry that takes no children, the other no entry at all.
  for (const Case& c :
       {Case{board.id, tree_sentence::kUnderWhiteboard}, Case{"nowhere", tree_sentence::kParentGone}}) {
    auto refused = create_object_in_tree(conn(), NewObject{"page", "x", {}, {}}, TreePlacement{c.parent, {}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), c.sentence);
  }
  // Equal counts show that both early writes were undone, not merely that an error came back.
  EXPECT_EQ(count("SELECT COUNT(*) FROM objects"), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events"), events_before);
}

TEST_F(ObjectsTest, CreationInsideACallersTransactionNeverCommits) {
  const auto before = count("SELECT COUNT(*) FROM objects");
  {
    auto tx = db::Transaction::begin(conn());
    ASSERT_TRUE(tx);
    // An empty placement still makes a tree entry, at the root, so there is a row in a second
    // table to undo.
    ASSERT_TRUE(create_object_in_tree(conn(), NewObject{"page", "x", {}, {}}, TreePlacement{}));
    // Autocommit stays off while a transaction is open: the commits of the inner scopes have not
    // ended the caller's.
    EXPECT_FALSE(conn().autocommit());
    ASSERT_TRUE(tx->rollback());
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM objects"), before);
  // Nothing else in this test places an entry, so zero means that the rollback took the new one
  // too.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tree_entries"), 0);
}

TEST_F(ObjectsTest, DeletingARowIsIdempotent) {
  auto o = object("page", "a");
  ASSERT_TRUE(delete_object_row(conn(), o.id));
  // The second DELETE matches no row, which SQLite does not count as a failure.
  ASSERT_TRUE(delete_object_row(conn(), o.id));
  EXPECT_EQ(*find_object(conn(), o.id), std::nullopt);
}

TEST_F(ObjectsTest, ResolutionByIdThenAsciiCaseThenSlug) {
  auto other_type = user_type("Réunions");
  // Belongs to another Type than the one searched below, so its id is the only key that can reach
  // it.
  auto foreign = object(other_type, "foreign");
  auto accented = object("page", "Réunion hebdo");
  auto plain = object("page", "reunion mensuelle");
  // Listed before the names the keys give: a prefix, and a name that
  // differs in its first letter only.
  object("page", "Alp");
  auto alpha = object("page", "Alpha");
  auto blpha = object("page", "Blpha");
  struct Case {
    std::string key;
    std::optional<std::string> expected;
  };
  // "Reunion hebdo" differs from the stored name in its bytes, since "é" takes two, and is found
  // by the slug "reunion-hebdo". "REUNION MENSUELLE" already matches by name. "Alphabet" checks
  // that a longer key does not stop at "Alpha".
  for (const Case& c :
       {Case{foreign.id, foreign.id}, Case{"Reunion hebdo", accented.id}, Case{"REUNION MENSUELLE", plain.id},
        Case{"réunion-hebdo", accented.id}, Case{"nothing", std::nullopt}, Case{"alpha", alpha.id},
        Case{"blpha", blpha.id}, Case{"Alphabet", std::nullopt}}) {
    auto found = resolve_object_in_type(conn(), "page", c.key);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found ? std::optional<std::string>((*found)->id) : std::nullopt, c.expected) << c.key;
  }
}

// A key finds the object it names, never another whose slug only happens to
// be the same: an exact name before an earlier slug, and a key made of
// symbols alone ("objet" as a slug, like every such name) by its name only.
TEST_F(ObjectsTest, ResolutionNeverTakesAnotherObjectForTheOneNamed) {
  struct Named {
    std::string name, id;
  };
  struct Case {
    std::vector<std::string> names;  // the Type's objects
    std::string key;
    std::optional<std::string> found;  // the name of the object found
  };
  const Case cases[] = {
      {{"A b", "a-b"}, "a-b", "a-b"},
      {{"A b", "a-b"}, "A B", "A b"},
      {{"A b"}, "a-b", "A b"},
      {{"!!!", "???", "Objet"}, "???", "???"},
      {{"!!!", "Objet"}, "???", std::nullopt},
      {{"!!!", "???", "Objet"}, "objet", "Objet"},
      {{"!!!", "???", "Objet"}, "Objet !", "Objet"},
      {{"???"}, "objet", "???"},  // the slug such a name was once stored under
      {{"Été 2024"}, "ete-2024", "Été 2024"},
  };
  int type_number = 0;
  for (const Case& c : cases) {
    // Each case gets a Type of its own, so the names of earlier cases are not among the
    // candidates.
    const std::string type = user_type("Résolution " + std::to_string(++type_number));
    std::vector<Named> made;
    for (const auto& name : c.names) made.push_back({name, object(type, name).id});
    auto found = resolve_object_in_type(conn(), type, c.key);
    ASSERT_TRUE(found);
    std::optional<std::string> name;
    // Turns the id found back into a name, so that a failure prints a name instead of a random id.
    if (*found)
      for (const auto& m : made)
        if (m.id == (*found)->id) name = m.name;
    EXPECT_EQ(name, c.found) << c.key << " among " << c.names.size() << " objects";
  }
}

TEST(SlugifyName, FoldsFrenchAccentsOnlyAndCutsAtEveryOtherCharacter) {
  struct Case {
    std::string_view in, out;
  };
  // "ñ" and "ú" are not in the fold table and stay, as does "œ", while capitals are lowered before
  // folding, so "ÀÂÄ" gives "aaa". Runs of spaces and the outer ones leave single inner hyphens,
  // and a text with nothing to keep gives "objet".
  for (const Case& c :
       {Case{"Été 2024 — Plan!", "ete-2024-plan"}, Case{"Ça marche", "ca-marche"}, Case{"Ñandú", "ñandú"},
        Case{"???", "objet"}, Case{"", "objet"}, Case{"  Œuvre  complète ", "œuvre-complete"},
        Case{"a_b", "a-b"}, Case{"ÀÂÄ", "aaa"}}) {
    EXPECT_EQ(slugify_name(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace ombrel
