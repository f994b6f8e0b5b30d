/*
 * Runs suggestion, dismissal and adoption against a test database of pages with local properties.
 * A table of setups checks which groups of names are proposed, one test follows a signature from
 * its proposal through its dismissal to its return, and two adopt pages and read back Types,
 * definitions, values and events. The page builder gives a local definition the id "object
 * id:name", and the tests address values by that id. Data stays in the database from one step to
 * the next, so the table clears it before each case.
 */
#include "core/model/type_suggestions.hpp"

#include <gtest/gtest.h>

#include "core/model/objects.hpp"
#include "core/model/property_values.hpp"
#include "core/query/objects.hpp"
#include "core/query/properties.hpp"
#include "core/testing/object_model.hpp"

namespace ombrel {
namespace {

// The helpers are public so that the setup lambdas of Examples, which receive the fixture as a
// `Suggestions&`, can call them.
class Suggestions : public testing::ObjectModel {
 public:
  db::Connection& db() { return conn(); }
  std::string new_type(std::string_view name) { return user_type(name); }
  // Makes one local definition per name, in the order given: for an object X and {"A", "B"}, X:A
  // at position 0 and X:B at position 1. No value is stored, so the suggestions expected from
  // these pages rest on the definitions alone.
  std::string page(std::initializer_list<std::string> names, std::string_view type = "page") {
    auto o = object(type, "p");
    std::int64_t position = 0;
    for (const auto& n : names) {
      PropertyDefinition d;
      d.id = o.id + ":" + n;
      d.owner_object_id = o.id;
      d.name = n;
      d.value_kind = "text";
      d.container_kind = "single";
      d.position = position++;
      // An ASSERT would return without a value, which a function returning a string does not
      // allow.
      EXPECT_TRUE(upsert_property_definition_row(conn(), d));
    }
    return o.id;
  }
  // Drops ids and signatures, so that the table can state its expectations by name. The order of
  // groups and of names stays part of the comparison.
  std::vector<std::vector<std::string>> names_of(const std::vector<TypeSuggestion>& s) {
    std::vector<std::vector<std::string>> out;
    for (const auto& x : s) out.push_back(x.common_property_names);
    return out;
  }
};

using Lists = std::vector<std::vector<std::string>>;

TEST_F(Suggestions, Examples) {
  struct Case {
    const char* what;
    std::function<void(Suggestions&)> setup;
    Lists expected;
  };
  const Case cases[] = {
      {"three with A B C, a fourth with A B",
       [](Suggestions& t) {
         for (int i = 0; i < 3; ++i) t.page({"A", "B", "C"});
         // Four pages share A and B but three have C too. The one group expected is the longer
         // one, with no second entry for A and B.
         t.page({"A", "B"});
       },
       {{"A", "B", "C"}}},
      {"two pages only", [](Suggestions& t) { for (int i = 0; i < 2; ++i) t.page({"A", "B", "C"}); }, {}},
      // A group that one pair of properties alone finds.
      {"three with A B", [](Suggestions& t) { for (int i = 0; i < 3; ++i) t.page({"A", "B"}); }, {{"A", "B"}}},
      {"three with A B, three others with C D",
       [](Suggestions& t) {
         for (int i = 0; i < 3; ++i) t.page({"A", "B"});
         for (int i = 0; i < 3; ++i) t.page({"C", "D"});
       },
       {{"A", "B"}, {"C", "D"}}},
      {"case differs",
       [](Suggestions& t) {
         // A is on three pages but "B" on two, since "b" is another name: no pair of names reaches
         // three pages.
         t.page({"A", "b"});
         t.page({"A", "B"});
         t.page({"A", "B"});
       },
       {}},
      {"templates and other Types ignored",
       [](Suggestions& t) {
         t.page({"A", "B"});
         t.page({"A", "B"});
         // Four pages carry A and B, but the template and the one of a user Type do not count,
         // which leaves two.
         auto tmpl = t.page({"A", "B"});
         EXPECT_TRUE(update_object_fields(t.db(), tmpl, ObjectUpdate{.is_template = true}, nullptr));
         t.page({"A", "B"}, t.new_type("Autre"));
       },
       {}},
  };
  for (const auto& c : cases) {
    // Pages of an earlier case would add to the groups of the next one. The built-in Types stay
    // because page() creates its objects under "page".
    ASSERT_TRUE(conn().execute_batch("DELETE FROM objects; DELETE FROM object_types WHERE is_built_in = 0;"));
    c.setup(*this);
    auto s = suggest_types_from_local_properties(conn());
    ASSERT_TRUE(s) << s.error().display();
    EXPECT_EQ(names_of(*s), c.expected) << c.what;
  }
}

TEST_F(Suggestions, SignatureDismissalAndExistingType) {
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(page({"A", "B", "C"}));
  std::sort(ids.begin(), ids.end());
  // Faible has one of the three names and Fort has two, so Fort is the Type expected in the
  // suggestion.
  auto weak = user_type("Faible");
  definition("weak-a", weak, "text").name = "A";
  ASSERT_TRUE(conn().execute_batch("UPDATE property_definitions SET name = 'A' WHERE id = 'weak-a'"));
  auto strong = user_type("Fort");
  ASSERT_TRUE(conn().execute_batch(
      "INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, position) VALUES "
      "('s-a', '" + strong + "', 'A', 'text', 'single', 0), ('s-b', '" + strong + "', 'B', 'text', 'single', 1)"));
  auto s = suggest_types_from_local_properties(conn());
  ASSERT_TRUE(s);
  ASSERT_EQ(s->size(), 1u);
  // The literal is cut after each \x01 because B and C are hexadecimal digits and would otherwise
  // be read as part of the escape.
  EXPECT_EQ((*s)[0].signature, std::string("A\x01" "B\x01" "C"));
  EXPECT_EQ((*s)[0].object_ids, ids);
  EXPECT_EQ((*s)[0].suggested_existing_type_id, strong);

  // The ids are given out of order on purpose: the dismissal must match the set of objects, not
  // their sequence.
  ASSERT_TRUE(dismiss_type_suggestion_key(conn(), (*s)[0].signature, {ids[2], ids[0], ids[1]}));
  EXPECT_TRUE(suggest_types_from_local_properties(conn())->empty());
  // The signature stays the same, but a fourth object makes the set differ from the dismissed one,
  // so the suggestion returns.
  page({"A", "B", "C"});
  auto back = suggest_types_from_local_properties(conn());
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ((*back)[0].object_ids.size(), 4u);
}

TEST_F(Suggestions, AdoptMovesObjectsAndValues) {
  std::vector<std::string> ids;
  // "Autre" is left out of the adoption, so it is the one local definition each page must still
  // have afterwards.
  for (int i = 0; i < 3; ++i) ids.push_back(page({"A", "B", "Autre"}));
  ASSERT_TRUE(set_property_value_row(conn(), ids[0], ids[0] + ":A", R"("va")", nullptr));
  auto type = adopt_type_suggestion(conn(), ids, {"A", "B"}, std::nullopt, std::nullopt, &stamp_);
  ASSERT_TRUE(type) << type.error().display();
  EXPECT_EQ(type->name, "Nouveau Type");
  auto defs = list_type_property_definitions(conn(), type->id);
  ASSERT_EQ(defs->size(), 2u);
  EXPECT_EQ((*defs)[0].position, 0);
  EXPECT_EQ((*defs)[1].position, 1);
  EXPECT_TRUE((*defs)[0].is_shown_in_header);
  for (const auto& id : ids) {
    EXPECT_EQ(*object_type_id_of(conn(), id), type->id);
    EXPECT_EQ(list_local_property_definitions(conn(), id)->size(), 1u);
  }
  // The value written under the page's own A is now read under the Type's A, the definition at
  // position 0.
  EXPECT_EQ(*read_property_value(conn(), ids[0], (*defs)[0].id), R"("va")");
  auto kinds = events_of(ids[0]);
  ASSERT_EQ(kinds.size(), 3u);
  EXPECT_TRUE(kinds[0].starts_with("type_change:"));
  EXPECT_TRUE(kinds[1].starts_with("rekey:"));
  auto again = adopt_type_suggestion(conn(), {page({"A"})}, {"A"}, std::nullopt, std::nullopt, &stamp_);
  EXPECT_FALSE(again);
  // The id of a built-in Type as the target is refused with a text meant for the user.
  auto builtin = adopt_type_suggestion(conn(), ids, {"A"}, std::string("page"), std::nullopt, &stamp_);
  ASSERT_FALSE(builtin);
  EXPECT_EQ(builtin.error().display(), "Ce Type est intégré à Ombrel : il ne peut pas recevoir de propriété.");
}

// Values move unchanged: a local property goes under the Type's definition
// of its name only when both are of one kind; the others stay local with
// their values, never filed under a definition of another kind.
TEST_F(Suggestions, AdoptionFilesValuesOnlyUnderADefinitionOfTheirKind) {
  const auto relation = page({"Auteur"});
  const auto text = page({"Auteur"});
  // page() makes text definitions, so the kind is changed directly in the row, before any value
  // exists under it.
  ASSERT_TRUE(db::run(conn(), "UPDATE property_definitions SET value_kind = 'relation' WHERE id = ?1",
                      {relation + ":Auteur"}));
  const auto target = object("page", "Hugo");
  const RelationValue link{relation, relation + ":Auteur", target.id, 0};
  ASSERT_TRUE(replace_relation_value_rows(conn(), relation, std::span(&link, 1), nullptr));
  ASSERT_TRUE(set_property_value_row(conn(), text, text + ":Auteur", R"("vers 1900")", nullptr));
  auto type = adopt_type_suggestion(conn(), {relation, text}, {"Auteur"}, std::nullopt, std::nullopt, &stamp_);
  ASSERT_TRUE(type) << type.error().display();
  auto defs = list_type_property_definitions(conn(), type->id);
  ASSERT_TRUE(defs);
  ASSERT_EQ(defs->size(), 1u);
  EXPECT_EQ((*defs)[0].value_kind, "relation");
  struct Case {
    std::string object;
    std::string definition;  // where its value is found after the adoption
  };
  // Both pages take the new Type, yet the text stays under its own local definition because the
  // Type's one is a relation.
  for (const auto& c : std::vector<Case>{{relation, (*defs)[0].id}, {text, text + ":Auteur"}}) {
    SCOPED_TRACE(c.object);
    EXPECT_EQ(*object_type_id_of(conn(), c.object), type->id);
    // A relation's target and a plain value are in different tables, so the two counts are added:
    // 1 means a single row under the expected definition.
    EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM property_values WHERE object_id = ?1 AND property_definition_id = "
                    "?2) + (SELECT COUNT(*) FROM relation_values WHERE object_id = ?1 AND property_definition_id = ?2)",
                    {c.object, c.definition}),
              1);
  }
}

}  // namespace
}  // namespace ombrel
