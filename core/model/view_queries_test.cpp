/*
 * Runs view queries against a small database and checks which objects come back and in what order.
 * The fixture prepares two Types, three property definitions and three objects before each test; a
 * test then adds its own rows, builds the filters and compares names, or ids where names repeat.
 * Values are written as JSON text, and the literals in the filters have to be spelled the same way
 * to match. Some tests also call the clause builder directly, or compare the query with other
 * reads of the same data.
 */
#include "core/model/view_queries.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/model/property_values.hpp"
#include "core/model/tags.hpp"
#include "core/model/tree.hpp"
#include "core/query/properties.hpp"
#include "core/testing/object_model.hpp"

namespace ombrel {
namespace {

// The three definitions belong to the first Type, one for each way a clause is matched: whole
// stored text, array element, relation target. The capital in "Beta" makes a plain byte order
// (Beta, alpha, note) differ from the folded one (alpha, Beta, note), so every list of names also
// checks the sort.
class ViewQueriesTest : public testing::ObjectModel {
 protected:
  void SetUp() override {
    ObjectModel::SetUp();
    type_ = user_type("Projets");
    other_type_ = user_type("Notes");
    definition("status", type_, "single_select");
    definition("labels", type_, "multi_select");
    definition("owner", type_, "relation");
    alpha_ = object(type_, "alpha").id;
    beta_ = object(type_, "Beta").id;
    note_ = object(other_type_, "note").id;
  }
  // A failed query is recorded here without stopping the test and gives an empty list. A check
  // that expects no names therefore can't pass unnoticed on an error.
  std::vector<std::string> names(const ObjectQueryFilters& filters, std::optional<std::string> host = {}) {
    auto found = query_view_objects(conn(), filters, host);
    EXPECT_TRUE(found) << found.error().display();
    std::vector<std::string> out;
    if (found) {
      for (const auto& o : *found) out.push_back(o.name);
    }
    return out;
  }
  static ObjectQueryFilters clause(std::string definition_id, FilterValue value) {
    ObjectQueryFilters f;
    f.properties.push_back(PropertyFilterClause{std::move(definition_id), std::move(value)});
    return f;
  }
  std::string type_, other_type_, alpha_, beta_, note_;
};

TEST_F(ViewQueriesTest, EmptyFiltersListEveryObjectButTemplatesAndArchivedTasks) {
  auto task = object("task", "archived task");
  // The query tests only that archived_at is not null, so 1 is enough to hide the task.
  ASSERT_TRUE(db::execute(conn(),
                          "INSERT INTO task_details (object_id, status_id, archived_at, status_changed_at) "
                          "VALUES (?1, 's', 1, 0)",
                          {task.id}));
  object("task", "live task");
  auto tpl = object(type_, "template");
  ObjectUpdate make_template;
  make_template.is_template = true;
  ASSERT_TRUE(update_object_fields(conn(), tpl.id, make_template, nullptr));
  EXPECT_EQ(names({}), (std::vector<std::string>{"alpha", "Beta", "live task", "note"}));
}

// The rows are sorted outside SQLite on SQLite's own keys: the order must be
// the statement's " ORDER BY LOWER(o.name), o.rowid", where LOWER folds only
// ASCII capitals and bytes compare unsigned (accents after every ASCII
// letter, É apart from é), and equal names keep their rows' order.
TEST_F(ViewQueriesTest, OrderIsTheStatementsOrderByLowerNameThenRow) {
  // "beta", "BETA", "beta" and the fixture's "Beta" share the key "beta" and so fall back to row
  // order. "10" sorts before "9" because bytes are compared, not numbers, and "Zoé" follows "zoe"
  // since the first byte of é is above any ASCII letter.
  for (const char* name :
       {"beta", "Émile", "émile", "Zoé", "zoe", "10", "9", "alpha", "BETA", "Ævar", "a b", "a", "A", "beta"})
    object(type_, name);
  ObjectQueryFilters filters;
  filters.object_type_ids = {type_};
  auto found = query_view_objects(conn(), filters, std::nullopt);
  ASSERT_TRUE(found) << found.error().display();
  std::vector<std::string> ids;
  // Ids are compared because two of the objects are both named "beta"; swapping them would not
  // show in a list of names.
  for (const auto& o : *found) ids.push_back(o.id);
  auto expected = db::read_all_rows(conn(),
                                    "SELECT id FROM objects WHERE object_type_id = ?1 AND is_template = 0 "
                                    "ORDER BY LOWER(name), rowid",
                                    {type_}, db::column_text);
  ASSERT_TRUE(expected);
  EXPECT_EQ(ids, *expected);
}

TEST_F(ViewQueriesTest, TypesAndTagsMatchAnyOfTheirList) {
  ObjectQueryFilters both_types;
  both_types.object_type_ids = {type_, other_type_};
  EXPECT_EQ(names(both_types), (std::vector<std::string>{"alpha", "Beta", "note"}));

  auto t1 = *insert_tag(conn(), "t1", std::nullopt);
  auto t2 = *insert_tag(conn(), "t2", std::nullopt);
  // alpha carries both tags and must still appear once: the tag condition is an EXISTS, where a
  // join would return a row per matching tag.
  ASSERT_TRUE(replace_object_tags(conn(), alpha_, std::vector<std::string>{t1.id, t2.id}, nullptr));
  ASSERT_TRUE(attach_tag_to_object(conn(), note_, t2.id, nullptr));
  ObjectQueryFilters tags;
  tags.tag_ids = {t1.id, t2.id};
  EXPECT_EQ(names(tags), (std::vector<std::string>{"alpha", "note"}));
}

TEST_F(ViewQueriesTest, ListsLongerThanTheParameterLimitStayOneStatement) {
  ObjectQueryFilters many;
  // Over 40000 ids in each of two lists exceeds SQLite's default ceiling of 32766 bound
  // parameters, but each list takes a single "?" as a JSON array. Only the last id of each list is
  // meant to match.
  for (int i = 0; i < 40000; ++i) many.object_type_ids.push_back(testing::joined({"t", std::to_string(i)}));
  many.object_type_ids.push_back(other_type_);
  many.tag_ids = many.object_type_ids;
  ASSERT_TRUE(attach_tag_to_object(conn(), note_, (*insert_tag(conn(), "x", std::nullopt)).id, nullptr));
  many.tag_ids.push_back((*find_tag_by_name(conn(), "x"))->id);
  EXPECT_EQ(names(many), std::vector<std::string>{"note"});
}

TEST_F(ViewQueriesTest, UnplacedFollowsTheTreeEntry) {
  ASSERT_TRUE(place_tree_entry(conn(), alpha_, kObjectEntryKind, std::nullopt, std::nullopt));
  ObjectQueryFilters unplaced;
  unplaced.unplaced = true;
  EXPECT_EQ(names(unplaced), (std::vector<std::string>{"Beta", "note"}));
  ASSERT_TRUE(remove_tree_entry_row(conn(), alpha_));
  EXPECT_EQ(names(unplaced), (std::vector<std::string>{"alpha", "Beta", "note"}));
}

TEST_F(ViewQueriesTest, IncompleteCountsOnlyRequiredTypeDefinitionsWithoutAnyRow) {
  ObjectQueryFilters incomplete;
  incomplete.incomplete = true;
  EXPECT_TRUE(names(incomplete).empty());
  auto d = **find_property_definition(conn(), "status");
  d.is_required = true;
  ASSERT_TRUE(upsert_property_definition_row(conn(), d));
  // An empty JSON string still makes a row, and the row's presence is what counts, so alpha is
  // complete. Beta has no row; note is of another Type, which the definition doesn't concern.
  ASSERT_TRUE(set_property_value_row(conn(), alpha_, "status", "\"\"", nullptr));
  EXPECT_EQ(names(incomplete), std::vector<std::string>{"Beta"});
}

TEST_F(ViewQueriesTest, ValueClausesCompareTheStoredTextOrOneMultiSelectElement) {
  ASSERT_TRUE(set_property_value_row(conn(), alpha_, "status", "\"done\"", nullptr));
  ASSERT_TRUE(set_property_value_row(conn(), beta_, "labels", "[\"red\",\"blue\"]", nullptr));
  EXPECT_EQ(names(clause("status", FilterValue::literal("\"done\""))), std::vector<std::string>{"alpha"});
  EXPECT_TRUE(names(clause("status", FilterValue::literal("done"))).empty());
  EXPECT_EQ(names(clause("labels", FilterValue::literal("\"blue\""))), std::vector<std::string>{"Beta"});
  // Elements pass through json_quote before the comparison, so blue is compared as "blue" with its
  // quotes and the bare word doesn't match.
  EXPECT_TRUE(names(clause("labels", FilterValue::literal("blue"))).empty());
  // Outside text is only ever a parameter.
  EXPECT_TRUE(names(clause("status", FilterValue::literal("x' OR '1'='1"))).empty());
  // A clause on an unknown definition is dropped rather than matching nothing, so all three
  // objects remain.
  EXPECT_EQ(names(clause("no-such-definition", FilterValue::literal("x"))).size(), 3u);
}

TEST_F(ViewQueriesTest, SeveralValueClausesGiveTheSameRowsInEveryOrder) {
  definition("priority", type_, "number");
  definition("phase", type_, "text");
  // Counts differ per clause (status is the commonest, phase the rarest),
  // and names repeat so that the tie order shows.
  const char* statuses[] = {"\"done\"", "\"done\"", "\"done\"", "\"todo\""};
  // Of the 24 objects, 18 have status done, 12 priority 1 and 16 phase a. The priority clause
  // therefore leads in every order: clauses counted after it stop at 12, and ties keep their
  // order. Labels is a multi-select and takes no part in that ranking.
  for (int i = 0; i < 24; ++i) {
    const std::string id = object(type_, i % 3 == 0 ? "same" : "n" + std::to_string(i)).id;
    ASSERT_TRUE(set_property_value_row(conn(), id, "status", statuses[i % 4], nullptr));
    ASSERT_TRUE(set_property_value_row(conn(), id, "priority", i % 2 == 0 ? "1" : "2", nullptr));
    if (i % 3 != 1) {
      ASSERT_TRUE(set_property_value_row(conn(), id, "phase", "\"a\"", nullptr));
    }
    if (i % 5 != 4) {
      ASSERT_TRUE(set_property_value_row(conn(), id, "labels", "[\"red\"]", nullptr));
    }
  }
  std::vector<PropertyFilterClause> clauses{{"status", FilterValue::literal("\"done\"")},
                                            {"priority", FilterValue::literal("1")},
                                            {"phase", FilterValue::literal("\"a\"")},
                                            {"labels", FilterValue::literal("\"red\"")}};
  std::vector<std::string> expected;
  // Seven objects pass all four clauses: 0, 6, 12 and 18, named "same", then 2, 8 and 20. Sorted
  // by bytes this gives n2, n20, n8 and four times "same", which equals the query's order as the
  // names have no capitals.
  for (int i = 0; i < 24; ++i)
    if (i % 4 != 3 && i % 2 == 0 && i % 3 != 1 && i % 5 != 4)
      expected.push_back(i % 3 == 0 ? "same" : "n" + std::to_string(i));
  std::sort(expected.begin(), expected.end());
  ASSERT_FALSE(expected.empty());
  std::vector<std::string> first_order;
  // next_permutation reaches all 24 orders only when it starts from the sorted one. At the end it
  // returns false and leaves the clauses sorted again, so the second pass starts afresh; both
  // calls must use the same comparison.
  std::sort(clauses.begin(), clauses.end(),
            [](const auto& a, const auto& b) { return a.property_definition_id < b.property_definition_id; });
  // Every order, then on a file without the value index made at opening.
  for (bool indexed : {true, false}) {
    if (!indexed) {
      // Without the index the clauses keep the caller's order and each uses the set condition, so
      // this pass covers the other form of the statement.
      ASSERT_TRUE(db::execute(conn(), "DROP INDEX index_property_values_definition_value", {}));
    }
    do {
      ObjectQueryFilters f;
      f.object_type_ids = {type_};
      f.properties = clauses;
      auto found = query_view_objects(conn(), f, std::nullopt);
      ASSERT_TRUE(found) << found.error().display();
      std::vector<std::string> ids, got;
      for (const auto& o : *found) {
        ids.push_back(o.id);
        got.push_back(o.name);
      }
      EXPECT_EQ(got, expected);
      // Set once and kept across both passes, so the runs without the index are held to the same
      // ids, including the order among the four "same" objects.
      if (first_order.empty()) first_order = ids;
      EXPECT_EQ(ids, first_order);
    } while (std::next_permutation(clauses.begin(), clauses.end(), [](const auto& a, const auto& b) {
      return a.property_definition_id < b.property_definition_id;
    }));
  }
}

TEST_F(ViewQueriesTest, TheCurrentObjectIsTheHostAndWithoutAHostMatchesNothing) {
  std::vector<RelationValue> to_note{{alpha_, "owner", note_, 0}};
  ASSERT_TRUE(replace_relation_value_rows(conn(), alpha_, to_note, nullptr));
  auto by_host = clause("owner", FilterValue::current_object());
  EXPECT_EQ(names(by_host, note_), std::vector<std::string>{"alpha"});
  // Without a host the clause becomes a false condition; leaving it out would instead list every
  // object.
  EXPECT_TRUE(names(by_host).empty());
  auto fragment = property_filter_sql(conn(), by_host.properties[0], std::nullopt);
  ASSERT_TRUE(fragment);
  EXPECT_EQ((*fragment)->sql, " AND 0");
  // The definition is looked up before the value is considered, so a missing one gives no fragment
  // even though a host is passed.
  EXPECT_EQ(*property_filter_sql(conn(), PropertyFilterClause{"missing", FilterValue::literal("x")}, note_),
            std::nullopt);
}

TEST_F(ViewQueriesTest, AMalformedMultiSelectValueMatchesNothingAndLeavesTheOthers) {
  ASSERT_TRUE(set_property_value_row(conn(), alpha_, "labels", "[oops", nullptr));
  ASSERT_TRUE(set_property_value_row(conn(), beta_, "labels", "[\"a\",\"b\"]", nullptr));
  // json_each yields a lone JSON string as one element, so this value matches like an array of
  // one. The object is of the other Type, which the clause doesn't look at.
  ASSERT_TRUE(set_property_value_row(conn(), note_, "labels", "\"a\"", nullptr));
  EXPECT_EQ(names(clause("labels", FilterValue::literal("\"a\""))),
            (std::vector<std::string>{"Beta", "note"}));
  EXPECT_TRUE(names(clause("labels", FilterValue::literal("\"oops\""))).empty());
}

// One rule for the three reads: a required definition of the Type or of the
// object's own, without any value, makes the object incomplete.
TEST_F(ViewQueriesTest, IncompleteIsOneRuleForTheFilterTheBadgeAndTheTypeList) {
  ObjectQueryFilters incomplete;
  incomplete.incomplete = true;
  PropertyDefinition local;
  local.id = "local";
  // Owned by the object and not by its Type, so Beta, of the same Type and equally without a
  // value, stays complete.
  local.owner_object_id = alpha_;
  local.name = "Échéance";
  local.value_kind = "text";
  local.container_kind = "single";
  local.is_required = true;
  ASSERT_TRUE(upsert_property_definition_row(conn(), local));
  auto type_list = *list_incomplete_objects_of_type(conn(), type_);
  std::vector<std::string> badges;
  for (const auto& id : {alpha_, beta_, note_})
    if (*object_is_incomplete(conn(), id)) badges.push_back(id);
  EXPECT_EQ(type_list, std::vector<std::string>{alpha_});
  EXPECT_EQ(badges, std::vector<std::string>{alpha_});
  EXPECT_EQ(names(incomplete), std::vector<std::string>{"alpha"});
}

}  // namespace
}  // namespace ombrel
