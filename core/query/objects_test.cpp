/*
 * Checks the query functions for objects, types, properties, tags and the tree against a real
 * migrated database. One fixture adds a small set of rows whose insertion order often differs from
 * the expected reading order; the other starts from the migrated workspace alone, and its tests
 * insert what they need. Each expected value follows from those rows, so changing the fixture
 * means working the numbers out again.
 */
#include "core/query/objects.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/query/object_types.hpp"
#include "core/query/properties.hpp"
#include "core/query/retyping.hpp"
#include "core/query/tags.hpp"
#include "core/query/tree.hpp"
#include "core/query/type_suggestions.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel {
namespace {

// Adds two types, three objects of "livre" (of which "t" is a template), three definitions, their
// values, two tags and a tree of five entries. Tests rely on exact counts and positions from this
// set.
class ObjectModelRows : public testing::MigratedWorkspace {
 protected:
  // The base set-up must run first, since the inserts need its connection and the migrated tables.
  void SetUp() override {
    MigratedWorkspace::SetUp();
    ASSERT_TRUE(conn().execute_batch(R"sql(
      INSERT INTO object_types (id, name, plural_name, position, created_at, updated_at) VALUES
        ('livre', 'Livre', 'Livres', 1, 0, 0), ('ecole', 'École', 'Écoles', 2, 0, 0);
      INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at) VALUES
        ('b', 'livre', 'beta', 0, 0, 0), ('a', 'livre', 'Alpha', 0, 0, 0), ('t', 'livre', 'Modèle', 1, 0, 0);
      INSERT INTO property_definitions (id, object_type_id, owner_object_id, name, value_kind, container_kind,
                                        is_required, position) VALUES
        ('d-type-1', 'livre', NULL, 'Auteur', 'text', 'single', 1, 1),
        ('d-type-0', 'livre', NULL, 'Lien', 'relation', 'list', 0, 0),
        ('d-local', NULL, 'a', 'Note', 'text', 'single', 0, 0);
      INSERT INTO property_values VALUES ('a', 'd-type-1', '"X"'), ('a', 'd-local', '"n"');
      INSERT INTO relation_values VALUES ('b', 'd-type-0', 'a', 0), ('a', 'd-type-0', 'a', 0);
      INSERT INTO tags (id, name, color) VALUES ('t2', 'zeta', '#000'), ('t1', 'Alpha', '#000');
      INSERT INTO object_tags VALUES ('a', 't2'), ('a', 't1');
      INSERT INTO tree_entries VALUES ('r1', 'object', NULL, 3), ('r2', 'object', NULL, 1), ('c1', 'object', 'r1', 7),
                                      ('g1', 'object', 'c1', 0), ('c2', 'object', 'r1', 2);
    )sql"));
  }
};

// The star unwraps the Result, so these checks look at the inner optional: an unknown id is a
// successful read without a value, not an error.
TEST_F(ObjectModelRows, LookupsOfUnknownIdsGiveNoValue) {
  EXPECT_FALSE(*find_object_type(conn(), "nope"));
  EXPECT_FALSE(*find_object_type_view(conn(), "nope"));
  EXPECT_FALSE(*find_tree_entry(conn(), "nope"));
  EXPECT_FALSE(*find_tag(conn(), "nope"));
  EXPECT_FALSE(*find_tag_by_name(conn(), "nope"));
  EXPECT_FALSE(*object_name_of(conn(), "nope"));
  EXPECT_FALSE(*read_property_value(conn(), "a", "nope"));
  // The value comes back as the stored JSON text, with its quotes.
  EXPECT_EQ(*read_property_value(conn(), "a", "d-type-1"), "\"X\"");
  // This read requires its row, so an unknown object is an error here rather than an empty value.
  auto owner = owner_type_of_definition_owner(conn(), "gone");
  ASSERT_FALSE(owner);
  EXPECT_EQ(owner.error().display(), "erreur SQLite : Query returned no rows");
  EXPECT_EQ(*owner_type_of_definition_owner(conn(), "a"), "livre");
}

TEST_F(ObjectModelRows, ObjectsByNameWithoutTemplates) {
  // "b" is inserted before "a", so finding "a" first shows the sort by name.
  auto of_type = list_objects_of_type(conn(), "livre");
  ASSERT_TRUE(of_type);
  ASSERT_EQ(of_type->size(), 2u);
  EXPECT_EQ((*of_type)[0].id, "a");
  EXPECT_EQ(*count_objects_in_type(conn(), "livre"), 2);
  EXPECT_EQ(list_template_objects(conn())->size(), 1u);
  EXPECT_EQ(list_every_object(conn())->size(), 3u);
  // The template "t" counts here, which makes three where count_objects_in_type gives two.
  EXPECT_EQ(list_object_ids_of_type(conn(), "livre")->size(), 3u);
}

// Pages of one, two and more: their concatenation is every object in the
// order of the whole list, names that fold alike ordered by id.
TEST_F(ObjectModelRows, PagesOfObjectsFollowTheWholeListAndItsTiesById) {
  // Together with the fixture's "beta" of id "b", three names now fold to the same text, so only
  // the id can order b, c1, c2.
  ASSERT_TRUE(conn().execute_batch(
      "INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at) VALUES "
      "('c2', 'livre', 'BETA', 0, 0, 0), ('c1', 'livre', 'beta', 0, 0, 0)"));
  const std::vector<std::string> whole = {"a", "b", "c1", "c2", "t"};
  for (std::int64_t limit : {1, 2, 3, 5, 9}) {
    std::vector<std::string> read;
    std::optional<std::string> after_name;
    std::string after_id;
    // The bound keeps a cursor that fails to advance from looping for ever. The most pages needed
    // is six: at limit 1, five full pages and then an empty one.
    for (int pages = 0; pages < 10; ++pages) {
      auto page = list_objects_page(conn(), after_name, after_id, limit);
      ASSERT_TRUE(page) << page.error().display();
      for (const auto& object : *page) read.push_back(object.id);
      // A short page is the last. At limit 5 the first page is full, so a second, empty one ends
      // the loop. Leaving here also keeps back() from being called on an empty page.
      if (static_cast<std::int64_t>(page->size()) < limit) break;
      after_name = page->back().name;
      after_id = page->back().id;
    }
    EXPECT_EQ(read, whole) << "pages of " << limit;
  }
  EXPECT_FALSE(list_objects_page(conn(), std::nullopt, "", 0));
}

// Pages of a Type's values: their concatenation is every value of the
// Type (templates included) in order of object then definition, and none of
// another Type's.
TEST_F(ObjectModelRows, PagesOfATypesValuesHoldEveryValueOnceInKeyOrder) {
  // Object "e" belongs to "ecole" but holds a value for a definition of "livre", so the query has
  // to select by the object's type and not by the definition's.
  ASSERT_TRUE(conn().execute_batch(
      "INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at) VALUES "
      "('e', 'ecole', 'Est', 0, 0, 0);"
      "INSERT INTO property_values VALUES ('b', 'd-type-1', '\"Y\"'), ('t', 'd-type-1', '\"Z\"'), "
      "('e', 'd-type-1', '\"E\"')"));
  using Key = std::pair<std::string, std::string>;
  // The local definition of "a" belongs to no type, yet its value is expected because its object
  // is a "livre".
  const std::vector<Key> whole = {{"a", "d-local"}, {"a", "d-type-1"}, {"b", "d-type-1"}, {"t", "d-type-1"}};
  for (std::int64_t limit : {1, 2, 3, 4, 9}) {
    std::vector<Key> read;
    std::optional<std::string> after_object;
    std::string after_definition;
    for (int pages = 0; pages < 10; ++pages) {
      auto page = list_property_values_of_type_page(conn(), "livre", after_object, after_definition, limit);
      ASSERT_TRUE(page) << page.error().display();
      for (const auto& value : *page) read.emplace_back(value.object_id, value.property_definition_id);
      if (static_cast<std::int64_t>(page->size()) < limit) break;
      // Both halves of the key must move on: "a" has two values, so at limit 1 the second page
      // begins within the same object.
      after_object = page->back().object_id;
      after_definition = page->back().property_definition_id;
    }
    EXPECT_EQ(read, whole) << "pages of " << limit;
  }
  EXPECT_EQ(list_property_values_of_type(conn(), "livre")->size(), whole.size());
  EXPECT_FALSE(list_property_values_of_type_page(conn(), "livre", std::nullopt, "", 0));
}

// "LIVRE" folds to "livre" and matches. "éCOLE" folds to "école", while the stored "École" keeps
// its capital É, so they differ; the exact spelling still matches.
TEST_F(ObjectModelRows, TypeNamesFoldOnlyAsciiLetters) {
  EXPECT_EQ(*type_ids_named(conn(), "LIVRE"), std::vector<std::string>{"livre"});
  EXPECT_TRUE(type_ids_named(conn(), "éCOLE")->empty());
  EXPECT_EQ(*type_ids_named(conn(), "École"), std::vector<std::string>{"ecole"});
  // The highest type position is 2, from "ecole", hence 3. "livre" has no view, hence 0.
  EXPECT_EQ(*next_type_position(conn()), 3);
  EXPECT_EQ(*next_view_position(conn(), "livre"), 0);
  auto ordered = list_object_types_ordered(conn());
  ASSERT_TRUE(ordered);
  // The fixture adds two types; the other three come with the migrated workspace.
  EXPECT_EQ(ordered->size(), 5u);
}

// Type definitions come by position, 0 then 1, and the local one follows although its own position
// is 0.
TEST_F(ObjectModelRows, DefinitionsOfAnObjectTypeFirstThenLocal) {
  auto defs = list_object_property_definitions(conn(), "a");
  ASSERT_TRUE(defs);
  std::vector<std::string> ids;
  for (const auto& d : *defs) ids.push_back(d.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"d-type-0", "d-type-1", "d-local"}));
  // Type and local definitions are numbered apart: "livre" goes up to 1 and gives 2, "a" has one
  // local at 0 and gives 1, and "b" has none and gives 0.
  EXPECT_EQ(*next_type_definition_position(conn(), "livre"), 2);
  EXPECT_EQ(*next_local_definition_position(conn(), "a"), 1);
  EXPECT_EQ(*next_local_definition_position(conn(), "b"), 0);
}

TEST_F(ObjectModelRows, LocalDefinitionsOfManyObjects) {
  // That is more ids than the 32766 parameters SQLite binds by default, so one parameter per id
  // would fail. Only the last id owns a local definition, so the list must be read to its end.
  std::vector<std::string> ids(40000, "x");
  ids.back() = "a";
  auto defs = list_local_definitions_of_objects(conn(), ids);
  ASSERT_TRUE(defs) << defs.error().display();
  ASSERT_EQ(defs->size(), 1u);
  EXPECT_EQ(defs->front().id, "d-local");
}

TEST_F(ObjectModelRows, UsageCountsObjectsNotValues) {
  // Both uses are rows of relation_values, so usage has to look beyond property_values.
  EXPECT_EQ(*count_definition_usage(conn(), "d-type-0"), 2);
  EXPECT_EQ(*list_objects_using_definition(conn(), "d-type-0"),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(*object_holds_definition(conn(), "b", "d-type-0"));
  EXPECT_FALSE(*object_holds_definition(conn(), "b", "d-type-1"));
  // b lacks the required "Auteur"; a has it; the template is never incomplete.
  EXPECT_TRUE(*object_is_incomplete(conn(), "b"));
  EXPECT_FALSE(*object_is_incomplete(conn(), "a"));
  EXPECT_FALSE(*object_is_incomplete(conn(), "t"));
  EXPECT_EQ(*list_incomplete_objects_of_type(conn(), "livre"), std::vector<std::string>{"b"});
  // "a" relates to itself and is listed too, ahead of "b" by name. The fields checked are the
  // relating object's name and the definition's name.
  auto relating = list_objects_relating_to(conn(), "a");
  ASSERT_TRUE(relating);
  ASSERT_EQ(relating->size(), 2u);
  EXPECT_EQ(std::get<1>((*relating)[0]), "Alpha");
  EXPECT_EQ(std::get<2>((*relating)[0]), "Lien");
  auto lost = values_lost_with_type(conn(), "livre");
  ASSERT_TRUE(lost);
  // The fixture holds four value rows on objects of "livre": two property values of "a", and one
  // relation value each of "a" and "b".
  EXPECT_EQ(lost->size(), 4u);
  EXPECT_EQ(*local_properties_of_type(conn(), "livre"),
            (std::vector<std::pair<std::string, std::string>>{{"Note", "a"}}));
}

TEST_F(ObjectModelRows, TagsByNameAndIdsInByteOrder) {
  // The search ignores ASCII case and trims white space at both ends, including tabs, newlines,
  // the no-break space and the ideographic space.
  for (std::string_view name : {"ALPHA", "  alpha\t", "\u00a0Alpha\u3000", "\nalpha "}) {
    auto found = find_tag_by_name(conn(), name);
    ASSERT_TRUE(found && *found) << name;
    EXPECT_EQ((*found)->id, "t1") << name;
  }
  // A name of nothing but spaces finds no tag and is not an error.
  EXPECT_FALSE(*find_tag_by_name(conn(), "   "));
  auto of_object = list_tags_of_object(conn(), "a");
  ASSERT_TRUE(of_object);
  // "t2" was attached first, so "Alpha" in front shows an ordering by name.
  EXPECT_EQ((*of_object)[0].name, "Alpha");
  EXPECT_EQ(*list_tag_ids_of_object(conn(), "a"), (std::set<std::string>{"t1", "t2"}));
  EXPECT_EQ(*count_tags(conn()), 2);
  EXPECT_EQ(list_all_object_tag_pairs(conn())->front(),
            (std::pair<std::string, std::string>{"a", "t1"}));
}

// Positions arrive from peers: the largest one must not stop new entries.
TEST_F(ObjectModelRows, NextPositionAfterTheLargestStaysAnInteger) {
  // One past this value does not fit in 64 bits, so each function gives the maximum itself. A new
  // entry then shares its position with the highest one.
  constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
  ASSERT_TRUE(conn().execute_batch(
      "UPDATE tree_entries SET position = 9223372036854775807 WHERE id = 'c1';"
      "UPDATE object_types SET position = 9223372036854775807 WHERE id = 'ecole';"
      "UPDATE property_definitions SET position = 9223372036854775807 WHERE id IN ('d-type-1', 'd-local');"));
  const Result<std::int64_t> next[] = {
      next_child_position(conn(), std::string("r1")),
      next_type_position(conn()),
      next_type_definition_position(conn(), "livre"),
      next_local_definition_position(conn(), "a"),
  };
  for (const auto& n : next) {
    ASSERT_TRUE(n) << n.error().display();
    EXPECT_EQ(*n, kLargest);
  }
}

TEST_F(ObjectModelRows, TreePositionsAndDescendants) {
  // An absent parent means the roots, at 3 and 1, hence 4. Under "r1" the children stand at 7 and
  // 2, hence 8, and "g1" has no child, hence 0.
  EXPECT_EQ(*next_child_position(conn(), std::nullopt), 4);
  EXPECT_EQ(*next_child_position(conn(), std::string("r1")), 8);
  EXPECT_EQ(*next_child_position(conn(), std::string("g1")), 0);
  auto roots = list_child_tree_entries(conn(), std::nullopt);
  ASSERT_TRUE(roots);
  ASSERT_EQ(roots->size(), 2u);
  EXPECT_EQ((*roots)[0].id, "r2");
  EXPECT_EQ(list_tree_entries_ordered(conn())->front().parent_entry_id, std::nullopt);
  auto descendants = list_tree_descendants(conn(), "r1");
  ASSERT_TRUE(descendants);
  std::vector<std::string> ids;
  for (const auto& e : *descendants) ids.push_back(e.id);
  // The starting entry is part of its own result. Its children follow by position, "c2" at 2
  // before "c1" at 7, and "g1" comes after its parent "c1".
  EXPECT_EQ(ids, (std::vector<std::string>{"r1", "c2", "c1", "g1"}));
}

TEST_F(ObjectModelRows, DescendantsOfACycleEndAndListEachEntryOnce) {
  // Each entry names the other as its parent, so the foreign keys can only hold once both rows
  // exist, at COMMIT.
  ASSERT_TRUE(
      conn().execute_batch("PRAGMA defer_foreign_keys = 1; BEGIN;"
                           "INSERT INTO tree_entries VALUES ('x', 'object', 'y', 0), ('y', 'object', 'x', 0);"
                           "COMMIT;"));
  auto descendants = list_tree_descendants(conn(), "x");
  ASSERT_TRUE(descendants) << descendants.error().display();
  // Following parents without noting the entries already met would go round for ever; here each
  // one appears once.
  ASSERT_EQ(descendants->size(), 2u);
  EXPECT_EQ((*descendants)[0].id, "x");
  EXPECT_EQ((*descendants)[1].id, "y");
}

using Lookups = testing::MigratedWorkspace;

// The "task" type is not inserted here: it comes with the migrated workspace.
TEST_F(Lookups, AnIdNoRowBearsGivesNoValue) {
  ASSERT_TRUE(
      conn().execute_batch("INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES "
                           "('o', 'task', 'T', 1, 2);"
                           "INSERT INTO property_definitions (id, owner_object_id, name, value_kind, "
                           "container_kind, position) VALUES "
                           "('d', 'o', 'N', 'text', 'single', 0);"));
  EXPECT_EQ(*object_type_id_of(conn(), "o"), "task");
  EXPECT_FALSE(*object_type_id_of(conn(), "nobody"));
  auto object = find_object(conn(), "o");
  ASSERT_TRUE(object && *object);
  // The two dates differ, 1 and 2, so reading one column in place of the other would show.
  EXPECT_EQ((*object)->updated_at, 2);
  EXPECT_FALSE(*find_object(conn(), "nobody"));
  auto def = find_property_definition(conn(), "d");
  ASSERT_TRUE(def && *def);
  EXPECT_EQ((*def)->owner_object_id, "o");
  EXPECT_FALSE(*find_property_definition(conn(), "nobody"));
}

TEST_F(Lookups, TypeGuardsReadTheDatabase) {
  ASSERT_TRUE(
      conn().execute_batch("INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES "
                           "('task1', 'task', 'T', 1, 2), ('page1', 'page', 'P', 1, 2);"));
  // The guard runs through the bound lookups, which covers the path from its question down to the
  // SQL.
  const ObjectModelLookup lookup = object_model_lookup(conn());
  auto refused = ensure_object_not_task(lookup, "task1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), CoreError::Kind::Rule);
  EXPECT_TRUE(ensure_object_not_task(lookup, "page1"));
  // An id without an object passes: this guard refuses tasks and does not check that the object
  // exists.
  EXPECT_TRUE(ensure_object_not_task(lookup, "nobody"));
}

}  // namespace
}  // namespace ombrel
