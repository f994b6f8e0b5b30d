/*
 * Checks the writes of property and relation values against a database, through three views: the
 * rows read back, the journal events of the object, and the error returned. Writes that merely
 * prepare a state pass a null stamp and so leave no event; the step under test passes stamp_,
 * which lets a test compare the whole event list of the holder. An event reads as kind, definition
 * id, then the old and new value around ">", with "-" for no value. The later tests follow the
 * same rows into the reads for resolution, relating objects, naming and incompleteness.
 */
#include "core/model/property_values.hpp"

#include <gtest/gtest.h>

#include "core/testing/object_model.hpp"

namespace ombrel {
namespace {


// Gives each test one Type with three text definitions (a, b, c), a relation definition at
// position 3, and one object of that Type that starts without values. Definition ids are fixed
// words, so expected events can be written out, while object ids are taken from the created
// objects.
class PropertyValuesTest : public testing::ObjectModel {
 protected:
  void SetUp() override {
    ObjectModel::SetUp();
    type_ = user_type("Projets");
    for (auto id : {"a", "b", "c"}) definition(id, type_, "text");
    definition("rel", type_, "relation", 3);
    holder_ = object(type_, "holder").id;
  }
  std::string type_;
  std::string holder_;
};

// The bare null is recognised despite the spaces and newline around it and removes the row. The
// same word in quotes is a JSON string of four letters, an ordinary value.
TEST_F(PropertyValuesTest, SettingTheJsonNullClearsButTheQuotedWordIsStored) {
  ASSERT_TRUE(set_property_value_row(conn(), holder_, "a", "\"x\"", nullptr));
  ASSERT_TRUE(set_property_value_row(conn(), holder_, "a", "  null \n", &stamp_));
  EXPECT_EQ(*read_property_value(conn(), holder_, "a"), std::nullopt);
  EXPECT_EQ(events_of(holder_), std::vector<std::string>{"property:a:\"x\">-"});
  ASSERT_TRUE(set_property_value_row(conn(), holder_, "a", "\"null\"", nullptr));
  EXPECT_EQ(*read_property_value(conn(), holder_, "a"), "\"null\"");
}

// The leading space in " 1" must survive, since values are compared as stored text and not as
// parsed numbers. Clearing b, which has no row, is a success and not an error.
TEST_F(PropertyValuesTest, RewritingTheSameTextOrClearingNothingJournalsNothing) {
  ASSERT_TRUE(set_property_value_row(conn(), holder_, "a", " 1", nullptr));
  ASSERT_TRUE(set_property_value_row(conn(), holder_, "a", " 1", &stamp_));
  ASSERT_TRUE(delete_property_value_row(conn(), holder_, "b", &stamp_));
  EXPECT_TRUE(events_of(holder_).empty());
  EXPECT_EQ(*read_property_value(conn(), holder_, "a"), " 1");
}

// From {a:1, c:3} to {b:2, a:10}: a changes, b appears, c goes. The new values are given with b
// first, yet the events come as a, b, c. The foreign object id on b is ignored, so the row lands
// on the holder and "someone-else" gets nothing.
TEST_F(PropertyValuesTest, ReplacingJournalsEachChangedDefinitionInIdOrder) {
  std::vector<PropertyValue> before{{holder_, "a", "1"}, {holder_, "c", "3"}};
  ASSERT_TRUE(replace_property_value_rows(conn(), holder_, before, nullptr));
  std::vector<PropertyValue> after{{"someone-else", "b", "2"}, {holder_, "a", "10"}};
  ASSERT_TRUE(replace_property_value_rows(conn(), holder_, after, &stamp_));
  EXPECT_EQ(events_of(holder_),
            (std::vector<std::string>{"property:a:1>10", "property:b:->2", "property:c:3>-"}));
  EXPECT_EQ(*read_property_value(conn(), holder_, "b"), "2");
  EXPECT_TRUE(list_property_values_of_object(conn(), "someone-else")->empty());
}

// Both lists start with a valid row for b and fail on the second one. A replacement that was not
// atomic could lose a, keep b or leave events behind, so the value and the journal are both
// checked after each refusal.
TEST_F(PropertyValuesTest, AFailedReplacementLeavesTheFormerValues) {
  std::vector<PropertyValue> before{{holder_, "a", "1"}};
  ASSERT_TRUE(replace_property_value_rows(conn(), holder_, before, nullptr));
  struct Bad {
    std::vector<PropertyValue> values;
    std::string refusal;
  };
  for (const auto& bad : {Bad{{{holder_, "b", "1"}, {holder_, "b", "2"}},
                              "erreur SQLite : UNIQUE constraint failed: property_values.object_id, "
                              "property_values.property_definition_id"},
                          Bad{{{holder_, "b", "1"}, {holder_, "no-definition", "1"}},
                              "Propriété inconnue : no-definition"}}) {
    auto failed = replace_property_value_rows(conn(), holder_, bad.values, &stamp_);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), bad.refusal);
    EXPECT_EQ(*read_property_value(conn(), holder_, "a"), "1");
    EXPECT_TRUE(events_of(holder_).empty());
  }
}

// Going from x, z to z, x alters positions only and journals nothing. Going on to z, y adds y and
// removes x, and the addition comes first. The event carries the target's id and name as JSON, so
// it can be read without looking the target up.
TEST_F(PropertyValuesTest, RelationsJournalAdditionsBeforeRemovalsAndIgnorePositions) {
  auto x = object(type_, "x");
  auto y = object(type_, "y");
  auto z = object(type_, "z");
  std::vector<RelationValue> first{{holder_, "rel", x.id, 0}, {holder_, "rel", z.id, 1}};
  ASSERT_TRUE(replace_relation_value_rows(conn(), holder_, first, nullptr));
  std::vector<RelationValue> reordered{{holder_, "rel", z.id, 0}, {holder_, "rel", x.id, 1}};
  ASSERT_TRUE(replace_relation_value_rows(conn(), holder_, reordered, &stamp_));
  EXPECT_TRUE(events_of(holder_).empty());
  std::vector<RelationValue> swapped{{holder_, "rel", z.id, 0}, {holder_, "rel", y.id, 1}};
  ASSERT_TRUE(replace_relation_value_rows(conn(), holder_, swapped, &stamp_));
  auto events = events_of(holder_);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], testing::joined({"relation:rel:->{\"id\":\"", y.id, "\",\"name\":\"y\"}"}));
  EXPECT_EQ(events[1], testing::joined({"relation:rel:{\"id\":\"", x.id, "\",\"name\":\"x\"}>-"}));
  // Counts rows over the whole Type: z and y remain, so the replaced row of x has not lingered.
  EXPECT_EQ(list_relation_values_of_type(conn(), type_)->size(), 2u);
}

// Four targets cover the outcomes: a live object, one found through its trash snapshot, one found
// nowhere, and one whose snapshot is not JSON. The last two resolve to no target without failing
// the read, so one damaged snapshot does not hide the object's other relations.
TEST_F(PropertyValuesTest, TargetsResolveLiveTrashedOrGone) {
  auto live = object(type_, "live");
  std::vector<RelationValue> relations{{holder_, "rel", live.id, 0},
                                       {holder_, "rel", "trashed", 1},
                                       {holder_, "rel", "gone", 2},
                                       {holder_, "rel", "damaged", 3}};
  ASSERT_TRUE(replace_relation_value_rows(conn(), holder_, relations, nullptr));
  ASSERT_TRUE(
      db::execute(conn(),
                  "INSERT INTO trash (id, original_entry_id, snapshot, deleted_at, deleted_by) VALUES "
                  "('t1', 'trashed', ?1, 0, NULL), ('t2', 'damaged', 'not json', 0, NULL)",
                  {"{\"snapshot_version\":6,\"object\":{\"id\":\"trashed\",\"object_type_id\":\"page\","
                   "\"name\":\"Dans la corbeille\",\"icon\":\"i\",\"is_template\":false,"
                   "\"template_target_type_id\":null,\"created_at\":0,\"updated_at\":0,\"created_by\":null,"
                   "\"updated_by\":null}}"}));
  auto resolved = relations_for_object_resolved(conn(), holder_);
  ASSERT_TRUE(resolved) << resolved.error().display();
  ASSERT_EQ(resolved->size(), 4u);
  EXPECT_EQ((*resolved)[0].target, (ObjectHit{"live", std::nullopt, type_, false}));
  EXPECT_EQ((*resolved)[1].target, (ObjectHit{"Dans la corbeille", std::nullopt, std::nullopt, true}));
  EXPECT_EQ((*resolved)[2].target, std::nullopt);
  EXPECT_EQ((*resolved)[3].target, std::nullopt);
  // The holder is the only object of the Type with relations, so the read by Type must equal the
  // read by object.
  EXPECT_EQ(*list_relations_with_targets_of_type(conn(), type_), *resolved);

  // Removing two of the four targets leaves two relations and journals two erasures.
  ASSERT_TRUE(delete_relations_to_targets(conn(), std::vector<std::string>{"trashed", "gone"}, &stamp_));
  EXPECT_EQ(relations_for_object_resolved(conn(), holder_)->size(), 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events WHERE event_kind = 'erasure'"), 2);
  // An empty list of targets is accepted as a successful call.
  ASSERT_TRUE(delete_relations_to_targets(conn(), std::vector<std::string>{}, &stamp_));
}

// a already has a value, which wins over its default; b has none and receives its default, with
// one event; c has no default and stays without a row.
TEST_F(PropertyValuesTest, DefaultsFillOnlyWhatTheObjectLacks) {
  // The first star opens the Result and the second the optional inside it. The copy is edited and
  // written back whole, so the other fields of the definition are kept.
  auto d = **find_property_definition(conn(), "a");
  d.default_value = "\"default a\"";
  ASSERT_TRUE(upsert_property_definition_row(conn(), d));
  auto e = **find_property_definition(conn(), "b");
  e.default_value = "\"default b\"";
  ASSERT_TRUE(upsert_property_definition_row(conn(), e));
  ASSERT_TRUE(set_property_value_row(conn(), holder_, "a", "\"from template\"", nullptr));
  ASSERT_TRUE(insert_default_property_value(conn(), holder_, type_, &stamp_));
  EXPECT_EQ(*read_property_value(conn(), holder_, "a"), "\"from template\"");
  EXPECT_EQ(*read_property_value(conn(), holder_, "b"), "\"default b\"");
  EXPECT_EQ(events_of(holder_), std::vector<std::string>{"property:b:->\"default b\""});
}

// "B holder" sorts before "holder" although it was created later. Within the holder, rel was
// written first but rel0 comes first, because its definition has position 0 against 3.
TEST_F(PropertyValuesTest, RelatingObjectsComeByFoldedNameThenDefinitionPosition) {
  definition("rel0", type_, "relation", 0);
  auto target = object(type_, "target");
  auto second = object(type_, "B holder");
  std::vector<RelationValue> two{{holder_, "rel", target.id, 0}, {holder_, "rel0", target.id, 0}};
  ASSERT_TRUE(replace_relation_value_rows(conn(), holder_, two, nullptr));
  std::vector<RelationValue> one{{second.id, "rel", target.id, 0}};
  ASSERT_TRUE(replace_relation_value_rows(conn(), second.id, one, nullptr));
  auto relating = list_objects_relating_to(conn(), target.id);
  ASSERT_TRUE(relating);
  EXPECT_EQ(*relating,
            (std::vector<std::tuple<std::string, std::string, std::string>>{
                {second.id, "B holder", "rel"}, {holder_, "holder", "rel0"}, {holder_, "holder", "rel"}}));
}

// The repeated "a" collapses because the result is a set, and the unknown id is dropped without an
// error.
TEST_F(PropertyValuesTest, KnownDefinitionsAreRetainedOnce) {
  auto known = retain_values_with_known_definition(conn(), std::vector<std::string>{"a", "gone", "a", "rel"});
  ASSERT_TRUE(known);
  EXPECT_EQ(*known, (std::set<std::string>{"a", "rel"}));
}

// Covers the empty object, nested keys put in order ({"z":1,"a":2} becomes {"a":2,"z":1}), and a
// stored text that does not parse, which becomes null.
TEST_F(PropertyValuesTest, NamedValuesAreOneSortedObjectAndUnreadableTextsAreNull) {
  EXPECT_EQ(*list_named_values_of_object(conn(), holder_), "{}");
  auto c = **find_property_definition(conn(), "c");
  c.name = "a";  // two definitions bearing one name give one key
  ASSERT_TRUE(upsert_property_definition_row(conn(), c));
  std::vector<PropertyValue> values{
      {holder_, "b", "{\"z\":1,\"a\":2}"}, {holder_, "a", "1"}, {holder_, "c", "oops"}};
  ASSERT_TRUE(replace_property_value_rows(conn(), holder_, values, nullptr));
  auto named = list_named_values_of_object(conn(), holder_);
  ASSERT_TRUE(named);
  // Definitions a and c now share the key "a", with 1 and an unreadable text as values. Which of
  // them wins is not fixed, so both results are accepted; what matters is that the key appears
  // once.
  EXPECT_TRUE(*named == "{\"a\":null,\"b\":{\"a\":2,\"z\":1}}" ||
              *named == "{\"a\":1,\"b\":{\"a\":2,\"z\":1}}")
      << *named;
}

// A required definition makes an object incomplete until some row exists under it, whatever that
// row says. Templates are exempt, and an unknown id answers false instead of failing.
TEST_F(PropertyValuesTest, IncompletenessCountsAnyStoredRowAndSparesTemplates) {
  auto d = **find_property_definition(conn(), "rel");
  d.is_required = true;
  ASSERT_TRUE(upsert_property_definition_row(conn(), d));
  auto other = object(type_, "other");
  auto tpl = object(type_, "template");
  ObjectUpdate make_template;
  make_template.is_template = true;
  ASSERT_TRUE(update_object_fields(conn(), tpl.id, make_template, nullptr));
  EXPECT_TRUE(*object_is_incomplete(conn(), holder_));
  EXPECT_FALSE(*object_is_incomplete(conn(), tpl.id));
  EXPECT_FALSE(*object_is_incomplete(conn(), "missing"));

  // The two objects satisfy the relation in different ways: one by a relation row whose target
  // does not exist as an object, the other by a property row holding an empty list.
  std::vector<RelationValue> trashed_target{{holder_, "rel", "in-the-trash", 0}};
  ASSERT_TRUE(replace_relation_value_rows(conn(), holder_, trashed_target, nullptr));
  ASSERT_TRUE(set_property_value_row(conn(), other.id, "rel", "[]", nullptr));
  EXPECT_FALSE(*object_is_incomplete(conn(), holder_));
  EXPECT_TRUE(list_incomplete_objects_of_type(conn(), type_)->empty());

  // A required definition owned by one object binds that object alone: the other becomes
  // incomplete again while the holder stays complete.
  PropertyDefinition required_local;
  required_local.id = "local";
  required_local.owner_object_id = other.id;
  required_local.name = "local";
  required_local.value_kind = "text";
  required_local.container_kind = "single";
  required_local.is_required = true;
  ASSERT_TRUE(upsert_property_definition_row(conn(), required_local));
  EXPECT_EQ(*list_incomplete_objects_of_type(conn(), type_), std::vector<std::string>{other.id});
}

}  // namespace
}  // namespace ombrel
