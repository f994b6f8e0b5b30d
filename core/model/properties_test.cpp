/*
 * Runs the definition functions against a database and checks the rows, values and journal events
 * they leave. Tests build Types, objects and definitions with the fixture's helpers, call the
 * function, then read back through the query functions, or with a raw COUNT where the stored text
 * or the absence of rows matters. Setup writes pass a null stamp, so the events counted afterwards
 * come only from the call under test.
 */
#include "core/model/properties.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/model/property_values.hpp"
#include "core/testing/object_model.hpp"

namespace ombrel {
namespace {


// The helpers use EXPECT rather than ASSERT because they return a value, and GoogleTest's ASSERT
// macros work only in functions returning void.
class PropertiesTest : public testing::ObjectModel {
 protected:
  std::vector<std::string> ids(const Result<std::vector<PropertyDefinition>>& list) {
    EXPECT_TRUE(list);
    std::vector<std::string> out;
    // A failed query is reported above and gives an empty list, so the error is never dereferenced
    // as a value.
    if (list) {
      for (const auto& d : *list) out.push_back(d.id);
    }
    return out;
  }
  // Leaves object_type_id unset, since the table allows a definition a single owner. The id
  // doubles as the name.
  PropertyDefinition local(std::string id, std::string_view owner, std::int64_t position) {
    PropertyDefinition d;
    d.id = std::move(id);
    d.owner_object_id = std::string(owner);
    d.name = d.id;
    d.value_kind = "text";
    d.container_kind = "single";
    d.position = position;
    EXPECT_TRUE(upsert_property_definition_row(conn(), d));
    return d;
  }
};

TEST_F(PropertiesTest, ListColumnsRoundTripAndUnreadableListsReadAsAbsent) {
  auto type = user_type("Projets");
  auto d = definition("d", type, "single_select");
  // A quote and a non-ASCII letter: the first has to be escaped in the column, the second stored
  // as it is.
  d.select_options = std::vector<std::string>{"a\"b", "é"};
  d.allowed_object_type_ids = std::vector<std::string>{};
  d.default_value = "\"a\\\"b\"";
  d.is_required = true;
  ASSERT_TRUE(upsert_property_definition_row(conn(), d));
  EXPECT_EQ(**find_property_definition(conn(), "d"), d);
  // Looks at the column text itself; the comparison above would also pass if writer and reader
  // shared another format.
  EXPECT_EQ(count("SELECT COUNT(*) FROM property_definitions WHERE allowed_object_type_ids = '[]' "
                  "AND select_options = '[\"a\\\"b\",\"é\"]'"),
            1);
  // An array of the wrong items, text that is not JSON, and JSON that is not an array each read as
  // absent rather than failing the whole definition.
  for (std::string_view stored : {"[1,2]", "not json", "{\"a\":1}"}) {
    ASSERT_TRUE(db::execute(conn(), "UPDATE property_definitions SET select_options = ?1", {stored}));
    EXPECT_EQ((*find_property_definition(conn(), "d"))->select_options, std::nullopt) << stored;
  }
  EXPECT_EQ(definition_list_to_json(std::nullopt), std::nullopt);
  auto same_name = definition("d2", type, "text");
  EXPECT_EQ(list_type_property_definitions(conn(), type)->size(), 2u);
}

TEST_F(PropertiesTest, ABrokenOwnershipRuleFailsOnTheTableCheck) {
  PropertyDefinition neither;
  neither.id = "x";
  neither.name = "x";
  neither.value_kind = "text";
  neither.container_kind = "single";
  auto refused = upsert_property_definition_row(conn(), neither);
  ASSERT_FALSE(refused);
  // A plain database error, as the upsert has no ownership check of its own and no set reference
  // to name.
  EXPECT_TRUE(refused.error().get<CoreError::Sqlite>());
}

TEST_F(PropertiesTest, ObjectDefinitionsListTheTypesFirstThenTheLocalOnes) {
  auto type = user_type("Projets");
  auto o = object(type, "o");
  // Written in reverse, and l0 shares position 0 with t0, so neither insertion order nor position
  // alone gives the expected list.
  definition("t1", type, "text", 1);
  definition("t0", type, "text", 0);
  local("l0", o.id, 0);
  EXPECT_EQ(ids(list_object_property_definitions(conn(), o.id)),
            (std::vector<std::string>{"t0", "t1", "l0"}));
  EXPECT_EQ(ids(list_local_property_definitions(conn(), o.id)), std::vector<std::string>{"l0"});
  EXPECT_TRUE(list_local_definitions_of_objects(conn(), std::vector<std::string>{})->empty());
  EXPECT_EQ(ids(list_local_definitions_of_objects(conn(), std::vector<std::string>{"x", o.id})),
            std::vector<std::string>{"l0"});
  EXPECT_EQ(ids(list_every_property_definition(conn())), (std::vector<std::string>{"l0", "t0", "t1"}));
  // l0 sits at 0, so the next is 1; an owner with no definitions starts at 0.
  EXPECT_EQ(*next_local_definition_position(conn(), o.id), 1);
  EXPECT_EQ(*next_local_definition_position(conn(), "nobody"), 0);
}

TEST_F(PropertiesTest, CopiesTakeNewIdsAndTheNextPositionsSkippingMissingIds) {
  auto source = user_type("Source");
  auto target = user_type("Cible");
  definition("a", source, "text");
  definition("b", source, "number");
  // At 4, so the copies start at 5; the missing id between a and b must not use up 6.
  definition("existing", target, "text", 4);
  auto copies = copy_type_property_definitions(conn(), std::vector<std::string>{"a", "missing", "b"}, target);
  ASSERT_TRUE(copies) << copies.error().display();
  ASSERT_EQ(copies->size(), 2u);
  EXPECT_EQ((*copies)[0].position, 5);
  EXPECT_EQ((*copies)[1].position, 6);
  EXPECT_EQ((*copies)[1].value_kind, "number");
  EXPECT_NE((*copies)[0].id, "a");
  EXPECT_EQ((*copies)[0].object_type_id, target);
}

TEST_F(PropertiesTest, CopiesOntoATypeAtTheTopOfTheRangeStayThere) {
  constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
  auto source = user_type("Source");
  auto target = user_type("Cible");
  definition("a", source, "text");
  definition("b", source, "number");
  // Leaves no room for a next position, so both copies share the top one instead of wrapping to a
  // negative number.
  definition("highest", target, "text", top);
  auto copies = copy_type_property_definitions(conn(), std::vector<std::string>{"a", "b"}, target);
  ASSERT_TRUE(copies) << copies.error().display();
  ASSERT_EQ(copies->size(), 2u);
  EXPECT_EQ((*copies)[0].position, top);
  EXPECT_EQ((*copies)[1].position, top);
  EXPECT_EQ(list_type_property_definitions(conn(), target)->size(), 3u);
}

TEST_F(PropertiesTest, PromotionMovesALocalDefinitionToItsOwnersType) {
  auto type = user_type("Projets");
  auto o = object(type, "o");
  // Takes positions 0 to 2, so the promoted definition moves from its own 0 to 3.
  for (int i = 0; i < 3; ++i) definition("t" + std::to_string(i), type, "text", i);
  local("l", o.id, 0);
  ASSERT_TRUE(set_property_value_row(conn(), o.id, "l", "\"kept\"", nullptr));
  auto promoted = promote_definition_to_type(conn(), "l");
  ASSERT_TRUE(promoted) << promoted.error().display();
  EXPECT_EQ(promoted->object_type_id, type);
  EXPECT_EQ(promoted->owner_object_id, std::nullopt);
  EXPECT_EQ(promoted->position, 3);
  // The value is found under the same id, since promotion does not rekey.
  EXPECT_EQ(*read_property_value(conn(), o.id, "l"), "\"kept\"");
  EXPECT_EQ(*promote_definition_to_type(conn(), "t0"), **find_property_definition(conn(), "t0"));

  // The page Type is built in and accepts no properties, so a definition local to a page has
  // nowhere to go.
  auto page = object("page", "p");
  local("on-page", page.id, 0);
  auto refused = promote_definition_to_type(conn(), "on-page");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "Ce Type est intégré à Ombrel : il ne peut pas recevoir de propriété.");
  auto missing = promote_definition_to_type(conn(), "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "Définition introuvable.");
}

TEST_F(PropertiesTest, LocalizingHandsEachHolderACopyWithItsValues) {
  auto type = user_type("Projets");
  definition("shared", type, "relation");
  std::vector<std::string> holders;
  for (auto name : {"a", "b", "c"}) {
    auto o = object(type, name);
    holders.push_back(o.id);
    // Occupies position 0 in each object, so the local copy lands at 1 and is second in the
    // listing.
    local(std::string("own-") + name, o.id, 0);
    // Nothing in this test creates an object called target; the relation is accepted all the same.
    std::vector<RelationValue> rel{{o.id, "shared", "target", 0}};
    ASSERT_TRUE(replace_relation_value_rows(conn(), o.id, rel, nullptr));
  }
  object(type, "holds nothing");
  ASSERT_TRUE(remove_property_definition_with_values(conn(), "shared", true, &stamp_));
  EXPECT_EQ(*find_property_definition(conn(), "shared"), std::nullopt);
  for (const auto& id : holders) {
    auto locals = list_local_property_definitions(conn(), id);
    ASSERT_TRUE(locals);
    ASSERT_EQ(locals->size(), 2u);
    EXPECT_EQ((*locals)[1].position, 1);
    EXPECT_EQ((*locals)[1].value_kind, "relation");
    auto relations = list_relation_values_of_object(conn(), id);
    ASSERT_EQ(relations->size(), 1u);
    EXPECT_EQ((*relations)[0].property_definition_id, (*locals)[1].id);
    // The relation was set up without a stamp, so the transfer's rekey is the only event.
    auto events = events_of(id);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].substr(0, 6), "rekey:");
  }
  // Values that moved to a copy must not be journaled as erased.
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events WHERE event_kind = 'erasure'"), 0);
}

TEST_F(PropertiesTest, LocalizingRefusesATaskHolderAndLeavesEverything) {
  auto type = user_type("Projets");
  definition("shared", type, "text");
  auto o = object(type, "o");
  ASSERT_TRUE(set_property_value_row(conn(), o.id, "shared", "1", nullptr));
  auto task = object("task", "t");
  ASSERT_TRUE(db::execute(conn(),
                          "INSERT INTO property_values (object_id, property_definition_id, value) "
                          "VALUES (?1, 'shared', '2')",
                          {task.id}));
  auto refused = remove_property_definition_with_values(conn(), "shared", true, &stamp_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "Un whiteboard ou une tâche ne peut pas recevoir de propriété.");
  // Whether o or the task came first, the outer transaction must leave the definition, its value
  // and no stray copies.
  EXPECT_TRUE(find_property_definition(conn(), "shared").value().has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM property_definitions WHERE owner_object_id IS NOT NULL"), 0);
  EXPECT_EQ(*read_property_value(conn(), o.id, "shared"), "1");
}

TEST_F(PropertiesTest, DeletionJournalsErasuresAndTheValuesGo) {
  auto type = user_type("Projets");
  definition("d", type, "text");
  auto o = object(type, "o");
  ASSERT_TRUE(set_property_value_row(conn(), o.id, "d", "\"v\"", nullptr));
  EXPECT_EQ(*count_definition_usage(conn(), "d"), 1);
  ASSERT_TRUE(remove_property_definition_with_values(conn(), "d", false, &stamp_));
  EXPECT_EQ(*read_property_value(conn(), o.id, "d"), std::nullopt);
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM object_events WHERE event_kind = 'erasure' AND object_id = ?1", {o.id}), 1);
  // Removing a definition that is already gone succeeds on both paths.
  EXPECT_TRUE(remove_property_definition_with_values(conn(), "d", true, &stamp_));
  EXPECT_TRUE(delete_property_definition_row(conn(), "d", &stamp_));
}

TEST_F(PropertiesTest, TransferOfAnObjectHoldingNothingIsAbsent) {
  auto type = user_type("Projets");
  definition("d", type, "text");
  auto o = object(type, "o");
  // Success with no copy, for two reasons: the object holds nothing, or the definition does not
  // exist.
  EXPECT_EQ(*transfer_object_values_to_definition(conn(), "d", o.id, &stamp_), std::nullopt);
  EXPECT_EQ(*transfer_object_values_to_definition(conn(), "missing", o.id, &stamp_), std::nullopt);
  EXPECT_TRUE(list_local_property_definitions(conn(), o.id)->empty());
}

TEST_F(PropertiesTest, ReorderNumbersInListOrder) {
  auto type = user_type("Projets");
  // All start at 9, so the order read back can come only from the reorder.
  for (auto id : {"a", "b", "c"}) definition(id, type, "text", 9);
  ASSERT_TRUE(reorder_property_definition_rows(conn(), std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(ids(list_type_property_definitions(conn(), type)), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ((*find_property_definition(conn(), "b"))->position, 2);
}

}  // namespace
}  // namespace ombrel
