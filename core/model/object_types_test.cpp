/*
 * Runs the Type and view functions on the fixture's database and reads the rows back to see what
 * was really stored. Refusals are mostly compared by their full display text, so a change of
 * wording shows up here as well. Two fixtures without members of their own divide the tests into
 * those on Types and those on their views. Some tests break the database on purpose, by a trigger
 * or a renamed table, and undo it before they go on.
 */
#include "core/model/object_types.hpp"

#include <gtest/gtest.h>

#include "core/model/views.hpp"
#include "core/testing/object_model.hpp"

namespace ombrel {
namespace {


class ObjectTypesTest : public testing::ObjectModel {};

TEST_F(ObjectTypesTest, SeededTypesListByLowerCasedNameAtTheSamePosition) {
  auto types = list_object_types_ordered(conn());
  ASSERT_TRUE(types);
  std::vector<std::string> names;
  for (const auto& t : *types) names.push_back(t.name);
  // The order comes from the names, as the positions are equal: page, tâche, whiteboard.
  EXPECT_EQ(names, (std::vector<std::string>{"Page", "Tâche", "Whiteboard"}));
  EXPECT_TRUE((*types)[0].is_built_in);
  EXPECT_EQ((*types)[0].description, "");
}

TEST_F(ObjectTypesTest, CreationTrimsAndComesLast) {
  // Raising one position to 6 tells "highest plus one" from a count: the new Type must get 7,
  // although three Types exist.
  ASSERT_TRUE(db::execute(conn(), "UPDATE object_types SET position = 6 WHERE id = 'task'"));
  // Spaces in front and a line break behind must both go, from the name and from the plural made
  // of it.
  auto made = insert_object_type(conn(), "  Projets\n");
  ASSERT_TRUE(made) << made.error().display();
  EXPECT_EQ(made->name, "Projets");
  EXPECT_EQ(made->plural_name, "Projets");
  EXPECT_EQ(made->position, 7);
  EXPECT_FALSE(made->is_built_in);
  EXPECT_EQ(made->description, "");
  EXPECT_EQ(made->created_by, std::nullopt);
  // The length of a UUID written with its hyphens.
  EXPECT_EQ(made->id.size(), 36u);
}

TEST_F(ObjectTypesTest, NameClashesFollowAsciiFoldingAndSpareTheNativeTypes) {
  ASSERT_TRUE(insert_object_type(conn(), "Projets"));
  struct Case {
    std::string_view name;
    std::optional<std::string_view> refusal;
  };
  // The order matters. "tâche" equals the native name after ASCII folding and is spared, so a user
  // Type of that name exists when "TÂCHE" is tried; ASCII folding leaves Â and â apart, so that
  // one passes too. "page" is refused because Page, though built in, is not among the spared
  // Types.
  for (const Case& c :
       {Case{"projets", "Un Type porte déjà ce nom : « projets »."},
        Case{"page", "Un Type porte déjà ce nom : « page »."},
        Case{"   ", "Le nom ne peut pas être vide."},
        Case{"Whiteboard", std::nullopt}, Case{"tâche", std::nullopt}, Case{"TÂCHE", std::nullopt}}) {
    auto made = insert_object_type(conn(), c.name);
    if (c.refusal) {
      ASSERT_FALSE(made) << c.name;
      // The kind of error is checked as well as its text, since callers can tell a rule from a
      // database failure by it.
      EXPECT_TRUE(made.error().get<CoreError::Rule>());
      EXPECT_EQ(made.error().display(), *c.refusal);
    } else {
      EXPECT_TRUE(made) << c.name << ": " << made.error().display();
    }
  }
}

TEST_F(ObjectTypesTest, RenamingLeavesBuiltInTypesAndThePluralAlone) {
  auto id = user_type("Projets");
  // Succeeds without effect, so the stored name has to be read to see that nothing changed.
  ASSERT_TRUE(rename_user_object_type(conn(), "page", "Autre"));
  EXPECT_EQ((*find_object_type(conn(), "page"))->name, "Page");
  ASSERT_TRUE(rename_user_object_type(conn(), id, " Chantiers "));
  auto now = **find_object_type(conn(), id);
  EXPECT_EQ(now.name, "Chantiers");
  EXPECT_EQ(now.plural_name, "Projets");
  // The refusal names the Type as it is stored now, after the first rename, not as it was created.
  auto empty = rename_user_object_type(conn(), id, "");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().display(),
            "Le nom ne peut pas être vide : « Chantiers ».");
}

TEST_F(ObjectTypesTest, FieldUpdatesStopAtTheFirstRefusalAndClearWithNull) {
  auto id = user_type("Projets");
  ObjectTypeUpdate set_fields;
  set_fields.icon = Settable<std::string>::of("i");
  set_fields.color = Settable<std::string>::of("#fff");
  set_fields.description = "  about  ";
  ASSERT_TRUE(update_object_type_fields(conn(), id, set_fields));
  auto set = **find_object_type(conn(), id);
  EXPECT_EQ(set.icon, "i");
  EXPECT_EQ(set.description, "about");
  // The colour is left out of this update on purpose: it must survive while the icon, given as
  // null, is cleared.
  ObjectTypeUpdate clear_fields;
  clear_fields.icon = Settable<std::string>::null();
  clear_fields.description = "";
  ASSERT_TRUE(update_object_type_fields(conn(), id, clear_fields));
  auto cleared = **find_object_type(conn(), id);
  EXPECT_EQ(cleared.icon, std::nullopt);
  EXPECT_EQ(cleared.color, "#fff");
  EXPECT_EQ(cleared.description, "");

  // A valid name with a blank plural: the name is written first and stays, and the message
  // therefore already says « Nouveau ».
  ObjectTypeUpdate names;
  names.name = "Nouveau";
  names.plural_name = " ";
  auto refused = update_object_type_fields(conn(), id, names);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "Le pluriel ne peut pas être vide : « Nouveau ».");
  EXPECT_EQ((*find_object_type(conn(), id))->name, "Nouveau");

  // The same blank plural is never reached here; the built-in Type is refused first, with a
  // sentence that has no subject.
  auto built_in = update_object_type_fields(conn(), "task", names);
  ASSERT_FALSE(built_in);
  EXPECT_EQ(built_in.error().display(),
            "Ce Type est intégré à Ombrel : il ne peut être ni modifié ni supprimé.");
}

// A rule's sentence: a capital first, one full stop, the subject named
// unless it is a label in parentheses (a Type this copy does not hold).
TEST_F(ObjectTypesTest, ARuleSentenceNamesItsSubjectOnce) {
  const struct {
    std::string_view subject;
    std::string_view message;
    std::string said;
  } cases[] = {
      {"Projets", "le nom ne peut pas être vide.", "Le nom ne peut pas être vide : « Projets »."},
      {"Projets", "Déjà pris", "Déjà pris : « Projets »."},
      {"(type)", "le nom ne peut pas être vide", "Le nom ne peut pas être vide."},
      {"", "introuvable.", "Introuvable."},
      // Each end of the lower-case range, and a capital followed by one.
      {"x", "a revoir", "A revoir : « x »."},
      {"x", "zéro restant", "Zéro restant : « x »."},
      {"x", "Un Type porte déjà ce nom", "Un Type porte déjà ce nom : « x »."},
      // Only a subject wholly in parentheses is a label.
      {"(brouillon", "vide", "Vide : « (brouillon »."},
      {"brouillon)", "vide", "Vide : « brouillon) »."},
  };
  for (const auto& c : cases) EXPECT_EQ(make_subject_error(c.subject, c.message).display(), c.said) << c.message;
  // An unknown id does not show in the message: with no row to read, the subject falls back to the
  // label, which is not printed.
  ObjectTypeUpdate blank;
  blank.name = "  ";
  auto unknown = update_object_type_fields(conn(), "inconnu", blank);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().display(), "Le nom ne peut pas être vide.");
  // A Type the copy cannot read is not named either: the refusal stays the
  // rule's, not the read's failure.
  const auto projets = insert_object_type(conn(), "Projets");
  ASSERT_TRUE(projets);
  // With the table away, reading the subject fails. The blank name is refused before the clash
  // check, so that read is the only one the rename makes.
  ASSERT_TRUE(db::execute(conn(), "ALTER TABLE object_types RENAME TO object_types_away"));
  auto unread = rename_user_object_type(conn(), projets->id, " ");
  // Put back before the assertions, which may leave the test early.
  ASSERT_TRUE(db::execute(conn(), "ALTER TABLE object_types_away RENAME TO object_types"));
  ASSERT_FALSE(unread);
  EXPECT_EQ(unread.error().display(), "Le nom ne peut pas être vide.");
}

// A field whose write the database refuses fails the whole update: the
// refusal is never taken for a written field.
TEST_F(ObjectTypesTest, AFieldTheDatabaseRefusesFailsTheUpdate) {
  auto id = user_type("Projets");
  // Builds an update with a single field set, so the trigger on that column is the one thing that
  // can refuse it.
  const auto with = [](auto set) {
    ObjectTypeUpdate update;
    set(update);
    return update;
  };
  const struct {
    const char* column;
    ObjectTypeUpdate update;
  } cases[] = {
      {"name", with([](ObjectTypeUpdate& u) { u.name = "Chantiers"; })},
      {"plural_name", with([](ObjectTypeUpdate& u) { u.plural_name = "Chantiers"; })},
      {"description", with([](ObjectTypeUpdate& u) { u.description = "à propos"; })},
      {"icon", with([](ObjectTypeUpdate& u) { u.icon = Settable<std::string>::of("i"); })},
      {"color", with([](ObjectTypeUpdate& u) { u.color = Settable<std::string>::of("#fff"); })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    // The trigger fires when an UPDATE sets the named column, whether or not the value differs,
    // and RAISE(ABORT) makes that statement fail.
    const std::string trigger = std::string("CREATE TEMP TRIGGER object_types_refuse BEFORE UPDATE OF ") + c.column +
                                " ON object_types BEGIN SELECT RAISE(ABORT, 'refusé'); END;";
    ASSERT_TRUE(db::execute(conn(), trigger));
    EXPECT_FALSE(update_object_type_fields(conn(), id, c.update));
    // Dropped each time, as the next case creates a trigger of the same name.
    ASSERT_TRUE(db::execute(conn(), "DROP TRIGGER object_types_refuse"));
  }
}

TEST_F(ObjectTypesTest, UpsertIgnoresSeededTypesAndKeepsADescriptionThePeerLacks) {
  // A seeded id is a success that writes nothing, so a peer's version of Page cannot fail a merge.
  ASSERT_TRUE(
      upsert_object_type(conn(), ObjectType{"page", "Autre", "Autres", {}, {}, true, 3, 1, 1, {}, {}}));
  EXPECT_EQ((*find_object_type(conn(), "page"))->name, "Page");

  // The peer claims a built-in Type and sends no description; the row must come out as a user Type
  // with an empty description, but with the peer's own change time.
  ObjectType peer{"peer", "Peer", "Peers", "i", "c", true, 4, 10, 20, "someone", std::nullopt};
  ASSERT_TRUE(upsert_object_type(conn(), peer));
  auto fresh = **find_object_type(conn(), "peer");
  EXPECT_FALSE(fresh.is_built_in);
  EXPECT_EQ(fresh.description, "");
  EXPECT_EQ(fresh.updated_at, 20);

  // The local description and the view below are what a second upsert could lose: the first to a
  // missing field, the second to a cascade if the row were deleted and inserted again.
  ObjectTypeUpdate describe;
  describe.description = "kept";
  ASSERT_TRUE(update_object_type_fields(conn(), "peer", describe));
  auto view = insert_object_type_view(conn(), "peer", "v", "table", "{}");
  ASSERT_TRUE(view);
  // The description is still absent from the peer's copy, so this upsert takes the update path
  // with a null there.
  peer.name = "Renamed";
  ASSERT_TRUE(upsert_object_type(conn(), peer));
  auto after = **find_object_type(conn(), "peer");
  EXPECT_EQ(after.name, "Renamed");
  EXPECT_EQ(after.description, "kept");
  EXPECT_EQ(list_type_views(conn(), "peer")->size(), 1u) << "an upsert never cascades";
}

TEST_F(ObjectTypesTest, ReorderGivesListPositionsAndLeavesOthers) {
  auto a = user_type("a");
  auto b = user_type("b");
  auto c = user_type("c");
  // Remembered before the reorder, because a Type left out of the list must keep whatever position
  // it had.
  const auto c_before = (*find_object_type(conn(), c))->position;
  // The list reverses the order of creation, so b must get 0 and a must get 1.
  ASSERT_TRUE(reorder_object_type_rows(conn(), std::vector<std::string>{b, a}));
  EXPECT_EQ((*find_object_type(conn(), b))->position, 0);
  EXPECT_EQ((*find_object_type(conn(), a))->position, 1);
  EXPECT_EQ((*find_object_type(conn(), c))->position, c_before);
}

class TypeViewsTest : public testing::ObjectModel {};

TEST_F(TypeViewsTest, PositionsGrowAndKeepTheirGaps) {
  auto type = user_type("Projets");
  // An empty name, an unknown kind and a config that is not JSON are all stored as given.
  auto first = insert_object_type_view(conn(), type, "", "unknown kind", "not json");
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(first->position, 0);
  EXPECT_EQ(first->view_kind, "unknown kind");
  EXPECT_EQ(first->config, "not json");
  auto second = insert_object_type_view(conn(), type, "b", "table", "{}");
  EXPECT_EQ(second->position, 1);
  // Leaves a single view, at position 1. The next one gets 2, the highest plus one, where a count
  // would give 1 again.
  ASSERT_TRUE(delete_object_type_view_row(conn(), first->id));
  EXPECT_EQ(insert_object_type_view(conn(), type, "c", "table", "{}")->position, 2);
  // A view cannot be added to a Type that does not exist, and the refusal quotes the id it was
  // given.
  auto missing_type = insert_object_type_view(conn(), "nope", "x", "table", "{}");
  ASSERT_FALSE(missing_type);
  EXPECT_EQ(missing_type.error().display(), "Type inconnu : nope");
}

TEST_F(TypeViewsTest, ChangesOfMissingViewsAreRefusedAndViewsGoWithTheirType) {
  auto type = user_type("Projets");
  auto view = *insert_object_type_view(conn(), type, "v", "table", "{}");
  // The three calls run in list order and must each give the same refusal, so a change that
  // touches no row is not taken for a success.
  for (const auto& refused : {rename_object_type_view_row(conn(), "missing", "x"),
                              set_object_type_view_config(conn(), "missing", "{}"),
                              delete_object_type_view_row(conn(), "missing")}) {
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "vue introuvable");
  }
  ASSERT_TRUE(rename_object_type_view_row(conn(), view.id, "w"));
  ASSERT_TRUE(set_object_type_view_config(conn(), view.id, "{\"template\":\"t\"}"));
  EXPECT_EQ(**find_object_type_view(conn(), view.id),
            (ObjectTypeView{view.id, type, "w", "table", "{\"template\":\"t\"}", 0}));
  // Deletes the Type by plain SQL, so it is the schema's cascade that removes the view.
  ASSERT_TRUE(db::execute(conn(), "DELETE FROM object_types WHERE id = ?1", {type}));
  EXPECT_EQ(*find_object_type_view(conn(), view.id), std::nullopt);
}

TEST_F(TypeViewsTest, UpsertMovesAnExistingViewAndReplacesEverything) {
  auto a = user_type("a");
  auto b = user_type("b");
  auto view = *insert_object_type_view(conn(), a, "v", "table", "{}");
  // The same id with a different Type, name, kind, config and position: the row is overwritten and
  // moves to the other Type, and no second one appears.
  ObjectTypeView received{view.id, b, "n", "kanban", "{\"x\":1}", 9};
  ASSERT_TRUE(upsert_object_type_view_row(conn(), received));
  EXPECT_EQ(**find_object_type_view(conn(), view.id), received);
  // The old Type must no longer list the view.
  EXPECT_TRUE(list_type_views(conn(), a)->empty());
}

// A rename meets the rule a creation meets: a name another Type bears is
// refused, whatever the road; the Type's own name, in any case, is not.
TEST_F(ObjectTypesTest, RenamingToANameAnotherTypeBearsIsRefused) {
  auto id = user_type("Projets");
  user_type("Livres");
  struct Case {
    std::string_view name;
    bool refused;
  };
  // " Page " is trimmed before the comparison, "PROJETS" matches nothing but the Type itself, and
  // "Tâche" belongs to a native Type, which users may copy.
  for (const Case& c : {Case{"livres", true}, Case{" Page ", true}, Case{"PROJETS", false}, Case{"Tâche", false}}) {
    SCOPED_TRACE(c.name);
    auto renamed = rename_user_object_type(conn(), id, c.name);
    ObjectTypeUpdate names;
    names.name = std::string(c.name);
    // When the rename went through, this second road sets the name the Type already bears, which
    // is allowed.
    auto updated = update_object_type_fields(conn(), id, names);
    EXPECT_EQ(!renamed, c.refused);
    EXPECT_EQ(!updated, c.refused);
    for (const auto& answer : {renamed, updated}) {
      if (!answer) {
        EXPECT_NE(answer.error().display().find("Un Type porte déjà ce nom"), std::string::npos);
      }
    }
    if (c.refused) {
      // Neither road may have written the name before refusing it.
      EXPECT_EQ((*find_object_type(conn(), id))->name, "Projets");
    }
    // Brings the name back, so the next case starts from the same state.
    ASSERT_TRUE(rename_user_object_type(conn(), id, "Projets"));
  }
}

}  // namespace
}  // namespace ombrel
