// Object type and view commands, and the filter records, through the
// dispatcher on a remote workspace.
#include "app/commands/object_types.hpp"

#include <gtest/gtest.h>

#include "app/testing/model_session.hpp"

namespace ombrel::app {
namespace {

using testing::ModelSession;
using Rows = std::vector<std::string>;

// Each row gives a command, its arguments and the pushes expected from it, in order. A row without
// pushes pins a command as read only, or as having had nothing to write. The rows ending in true
// are those that create rows, whose new ids cannot be written down beforehand, so they name the
// operation without an id.
TEST(ObjectTypeCommands, ReportWhatTheyChange) {
  // Shared by the two updates and the rename. The first update is empty and the second sends null
  // for a field that null does not clear; both still report the Type.
  const Rows type_a{"upsert_object_type:ty-a"};
  testing::expect_reports({
      {"create_object_type", R"({"name":" Livres "})", {"upsert_object_type"}, true},
      {"update_object_type", R"({"id":"ty-a","update":{}})", type_a},
      {"update_object_type", R"({"id":"ty-a","update":{"icon":null,"description":null}})", type_a},
      {"rename_object_type", R"({"id":"ty-a","name":" Nouveau "})", type_a},
      {"reorder_object_types", R"({"orderedIds":["ty-b","nope","ty-a"]})",
       {"upsert_object_type:ty-b", "upsert_object_type:ty-a"}},
      {"reorder_object_types", R"({"orderedIds":[]})", {}},
      {"get_object_type", R"({"id":"ty-a"})", {}},
      {"list_object_types", "{}", {}},
      {"count_objects_of_type", R"({"objectTypeId":"ty-a"})", {}},
      {"count_references_to_object_type", R"({"objectTypeId":"ty-a"})", {}},
      {"list_incomplete_objects_for_type", R"({"objectTypeId":"ty-a"})", {}},
      {"create_object_type_view", R"({"objectTypeId":"ty-a","name":"T","viewKind":"table","config":"pas du json"})",
       {"upsert_object_type_view"}, true},
      {"rename_object_type_view", R"({"id":"v-1","name":""})", {"upsert_object_type_view:v-1"}},
      {"update_object_type_view_config", R"({"id":"v-1","config":"{\"a\":1}"})", {"upsert_object_type_view:v-1"}},
      {"get_object_type_view", R"({"id":"v-1"})", {}},
      {"list_object_type_views", R"({"objectTypeId":"ty-a"})", {}},
      {"query_objects_for_view", R"({"filters":{},"hostObjectId":null})", {}},
      {"copy_property_definitions", R"({"definitionIds":["d-2","nope","d-1"],"targetTypeId":"ty-b"})",
       {"upsert_property_definition", "upsert_property_definition"}, true},
      // The definitions written alone, never the Type's others as this copy
      // holds them (one may be deleted on the server since).
      {"copy_property_definitions", R"({"definitionIds":[],"targetTypeId":"ty-a"})", {}},
      {"promote_property_to_type", R"({"id":"l-t"})", {"upsert_property_definition:l-t"}},
      {"promote_property_to_type", R"({"id":"d-1"})", {"upsert_property_definition:d-1"}},
  });
}

// The messages are compared as text because clients receive them as they stand. Several rows also
// pin the order of checks: a Type named "X" is quoted in the refusal of its blank plural, although
// it was called Alpha before, which shows that the name is written before the plural is examined.
// Likewise " alpha " collides with Alpha, so names are trimmed and compared without regard to
// case.
TEST(ObjectTypeCommands, RefusalsReportNothing) {
  // Expected for both update and rename, although only the rename function checks this itself; for
  // an update the refusal comes from the core query function.
  const std::string builtin = "Ce Type est intégré à Ombrel : il ne peut être ni modifié ni supprimé.";
  // Expected from a copy and from a promotion: both would give a definition to a built-in Type,
  // one named directly as the target, the other reached through the definition `l-1`.
  const std::string no_property = "Ce Type est intégré à Ombrel : il ne peut pas recevoir de propriété.";
  testing::expect_refusals({
      {"create_object_type", R"({"name":"  "})", "Le nom ne peut pas être vide."},
      {"create_object_type", R"({"name":" alpha "})", "Un Type porte déjà ce nom : « alpha »."},
      {"update_object_type", R"({"id":"page","update":{"name":"P"}})", builtin},
      {"update_object_type", R"({"id":"nope","update":{}})", "Type introuvable : « nope »."},
      {"update_object_type", R"({"id":"ty-a","update":{"name":"X","plural_name":"  "}})",
       "Le pluriel ne peut pas être vide : « X »."},
      {"update_object_type", R"({"id":"ty-a","update":["X"]})",
       "invalid args `update` for command `update_object_type`: invalid length 1, expected struct ObjectTypeUpdate "
       "with 5 elements"},
      {"rename_object_type", R"({"id":"task","name":"T"})", builtin},
      {"rename_object_type", R"({"id":"ty-a","name":" "})", "Le nom ne peut pas être vide : « Alpha »."},
      {"rename_object_type", R"({"id":"nope","name":"N"})", "Type introuvable : « nope »."},
      {"rename_object_type_view", R"({"id":"nope","name":"N"})", "vue introuvable"},
      {"update_object_type_view_config", R"({"id":"nope","config":"{}"})", "vue introuvable"},
      {"delete_object_type_view", R"({"id":"nope"})", "vue introuvable"},
      {"create_object_type_view", R"({"objectTypeId":"nope","name":"T","viewKind":"table","config":"{}"})", ""},
      {"copy_property_definitions", R"({"definitionIds":["d-1"],"targetTypeId":"page"})", no_property},
      {"promote_property_to_type", R"({"id":"nope"})", "Définition introuvable."},
      {"promote_property_to_type", R"({"id":"l-1"})", no_property},
      {"query_objects_for_view", R"({"filters":null})",
       "invalid args `filters` for command `query_objects_for_view`: invalid type: unit value, expected struct "
       "ObjectQueryFilters"},
  });
}

// The steps share one session and build on each other, so moving or inserting a step can change
// the positions and values expected further down.
TEST(ObjectTypeCommands, AnswersAndEdgeCases) {
  ModelSession s;
  auto made = json::from_text<ObjectType>(s.ok("create_object_type", R"({"name":" Livres "})"));
  ASSERT_TRUE(made);
  // The request said " Livres ": surrounding spaces are dropped before storing, and the plural,
  // which creation does not ask for, starts out equal to the trimmed name.
  EXPECT_EQ(made->name, "Livres");
  EXPECT_EQ(made->plural_name, "Livres");
  // The new Type goes after those the session starts with, so this number depends on the content
  // of ModelSession.
  EXPECT_EQ(made->position, 5);
  // The name only the built-in whiteboard bears is free.
  EXPECT_EQ(s.call("create_object_type", R"({"name":"Whiteboard"})").status, 200);
  // An unknown id is answered with null and not with an error, which is why ok() can be used here.
  EXPECT_EQ(s.ok("get_object_type", R"({"id":"nope"})"), "null");

  // Both fields get a value straight in the database first. Otherwise a cleared colour could not
  // be told from one that was never set, nor a kept icon from an empty one.
  ASSERT_TRUE(db::run(s.conn(), "UPDATE object_types SET icon = 'i', color = 'c' WHERE id = 'ty-a'"));
  auto kept = json::from_text<ObjectType>(s.ok("update_object_type", R"({"id":"ty-a","update":{"color":null}})"));
  ASSERT_TRUE(kept);
  // `icon` was absent from the request and `color` was null. Absent keeps the stored value and
  // null clears it, and this pair of checks holds the two cases apart.
  EXPECT_EQ(kept->icon, "i");
  EXPECT_EQ(kept->color, std::nullopt);
  // The record may also come as an array in field order. Two elements are enough, since icon,
  // color and description have defaults in the record description; with one element plural_name
  // would be missing, which the refusal test expects as "invalid length 1".
  auto positional = json::from_text<ObjectType>(s.ok("update_object_type", R"({"id":"ty-a","update":["A","As"]})"));
  ASSERT_TRUE(positional);
  EXPECT_EQ(positional->plural_name, "As");
  // The fields left off the end of the array count as not given, so the icon set above survives.
  EXPECT_EQ(positional->icon, "i");

  s.ok("reorder_object_types", R"({"orderedIds":["ty-b","nope","ty-a"]})");
  // A position is the index in the submitted list, and an unknown id still uses one up: ty-b is at
  // 0, `nope` takes 1 and ty-a gets 2. The numbers can thus have gaps.
  EXPECT_EQ(s.count("SELECT position FROM object_types WHERE id = 'ty-b'"), 0);
  EXPECT_EQ(s.count("SELECT position FROM object_types WHERE id = 'ty-a'"), 2);

  auto first = json::from_text<ObjectTypeView>(s.ok(
      "create_object_type_view", R"({"objectTypeId":"ty-b","name":"A","viewKind":"kanban","config":"pas du json"})"));
  auto second = json::from_text<ObjectTypeView>(
      s.ok("create_object_type_view", R"({"objectTypeId":"ty-b","name":"B","viewKind":"table","config":"{}"})"));
  // Both answers must have parsed before they are dereferenced below, so this check stops the test
  // rather than merely recording a failure.
  ASSERT_TRUE(first && second);
  // Views are numbered within their Type, starting from 0: the first view made for ty-b gets 0 and
  // the next gets 1.
  EXPECT_EQ(first->position, 0);
  EXPECT_EQ(first->config, "pas du json");
  EXPECT_EQ(second->position, 1);
  EXPECT_EQ(s.ok("get_object_type_view", R"({"id":"nope"})"), "null");

  auto copies = json::from_text<std::vector<PropertyDefinition>>(
      s.ok("copy_property_definitions", R"({"definitionIds":["d-2","d-1"],"targetTypeId":"ty-a"})"));
  ASSERT_TRUE(copies);
  // Stops the test on a wrong count, because the next lines index the vector directly.
  ASSERT_EQ(copies->size(), 2u);
  // The copies continue the numbering of the target Type, taking 2 and 3 in turn, instead of
  // keeping the positions of their originals.
  EXPECT_EQ((*copies)[0].position, 2);
  EXPECT_EQ((*copies)[1].position, 3);
}

TEST(ObjectTypeCommands, ViewQueriesTakeTheirFilterRecords) {
  ModelSession s;
  // Runs one query and keeps only the ids in answer order, so the comparisons below cover both
  // which objects are found and their sequence.
  auto names = [&](const std::string& args) {
    auto objects = json::from_text<std::vector<Object>>(s.ok("query_objects_for_view", args));
    Rows out;
    if (objects)
      for (const auto& o : *objects) out.push_back(o.id);
    return out;
  };
  EXPECT_EQ(names(R"({"filters":{"object_type_ids":["ty-a"]}})"), Rows{"o-t"});
  // The literal is itself a JSON text inside a JSON string: after the outer decoding the filter
  // value is "x" with its quotes, the form in which it is compared.
  EXPECT_EQ(names(R"({"filters":{"properties":[{"property_definition_id":"d-1","value":{"kind":"literal","value":"\"x\""}}]}})"),
            Rows{"o-t"});
  // The same kind of filter in positional form: the clause is [definition id, value] and the value
  // is [kind, literal].
  EXPECT_EQ(names(R"({"filters":{"properties":[["d-2",["literal","\"red\""]]]}})"), Rows{"o-t"});
  // A filter on the current object with no host object to stand for it matches nothing, rather
  // than failing or being ignored.
  EXPECT_TRUE(names(R"({"filters":{"properties":[{"property_definition_id":"d-1","value":{"kind":"current_object"}}]},"hostObjectId":null})")
                  .empty());
  EXPECT_EQ(names(R"({"filters":{"tag_ids":["t-2"],"object_type_ids":["page"]}})"), Rows{"o-a"});
  // The positions are object types, tags, properties, unplaced and incomplete. Only four are
  // given, so `incomplete` takes its default. The empty lists do not restrict the result, leaving
  // `unplaced` as the sole condition.
  EXPECT_EQ(names(R"({"filters":[[],[],[],true]})").size(), 3u);  // o-x, task-1, o-t: unplaced
}

// The filter records alone, as a command receives them.
std::vector<CommandEntry> filter_echo_table() {
  // Writes a clause as id=value, for example "d=L:1" for a literal and "d=C" for the current
  // object. The prefix keeps a literal whose text is "C" apart from the current object. The lambda
  // is captured by copy below, since the commands outlive this function.
  auto clause_text = [](const PropertyFilterClause& c) {
    return c.property_definition_id + "=" +
           (c.value.kind == FilterValue::Kind::Literal ? "L:" + c.value.value : std::string("C"));
  };
  return {
      command("echo_value", Execution::Sync,
              [](const FilterValue& v) { return v.kind == FilterValue::Kind::Literal ? "L:" + v.value : std::string("C"); },
              arg::Json<FilterValue>{"value"}),
      command("echo_filters", Execution::Sync,
              [clause_text](const ObjectQueryFilters& f) {
                // Gives the number of types, the number of tags, then the two flags, with a dash
                // for false: one type, two tags, both flags and one clause read "1|2|ui|d=C".
                std::string out = std::to_string(f.object_type_ids.size()) + "|" + std::to_string(f.tag_ids.size()) +
                                  "|" + (f.unplaced ? "u" : "-") + (f.incomplete ? "i" : "-");
                for (const auto& c : f.properties) out += "|" + clause_text(c);
                return out;
              },
              arg::Json<ObjectQueryFilters>{"filters"}),
      command("echo_quick", Execution::Sync,
              [clause_text](const std::optional<QuickAccessFilters>& q) {
                // A missing argument and an explicit null both end here, which keeps "no filters
                // at all" distinct from an empty record, written "0|0|0|-|-|-".
                if (!q) return std::string("none");
                // The order is types, creators, updaters, after, before, property. A dash marks an
                // absent bound, so a bound of 0 would still be visible as 0.
                return std::to_string(q->object_type_ids.size()) + "|" + std::to_string(q->created_by.size()) + "|" +
                       std::to_string(q->updated_by.size()) + "|" +
                       (q->updated_after ? std::to_string(*q->updated_after) : "-") + "|" +
                       (q->updated_before ? std::to_string(*q->updated_before) : "-") + "|" +
                       (q->property ? clause_text(*q->property) : "-");
              },
              arg::Json<std::optional<QuickAccessFilters>>{"filters"}),
  };
}

// Covers decoding alone, with no workspace behind it. The kind is judged before the value whatever
// the key order, so {"value":5,"kind":"Literal"} is refused for its kind. A keyed current_object
// ignores a stray value, while the array form refuses an extra element. The lengths in these array
// messages leave out the kind: ["literal","a","b"] is reported as length 2.
TEST(FilterRecords, KeyedAndPositionalFormsWithTheirTexts) {
  struct Case {
    std::string command, args, answer;
  };
  const std::string value = "invalid args `value` for command `echo_value`: ";
  const std::string filters = "invalid args `filters` for command `echo_filters`: ";
  // The quick access record uses camelCase keys such as updatedAfter, but the clause nested in it
  // keeps property_definition_id; the row with propertyDefinitionId pins that difference.
  const std::string quick = "invalid args `filters` for command `echo_quick`: ";
  const std::vector<Case> cases = {
      {"echo_value", R"({"value":{"kind":"literal","value":"\"x\""}})", "L:\"x\""},
      {"echo_value", R"({"value":{"value":"y","kind":"literal"}})", "L:y"},
      {"echo_value", R"({"value":["literal","\"x\""]})", "L:\"x\""},
      {"echo_value", R"({"value":{"kind":"current_object","value":5}})", "C"},
      {"echo_value", R"({"value":["current_object"]})", "C"},
      {"echo_value", R"({"value":{"kind":"Literal","value":"x"}})",
       value + "unknown variant `Literal`, expected `literal` or `current_object`"},
      {"echo_value", R"({"value":{"value":5,"kind":"Literal"}})",
       value + "unknown variant `Literal`, expected `literal` or `current_object`"},
      {"echo_value", R"({"value":{"value":"x"}})", value + "missing field `kind`"},
      {"echo_value", R"({"value":[]})", value + "missing field `kind`"},
      {"echo_value", R"({"value":{"kind":5}})", value + "invalid type: integer `5`, expected variant identifier"},
      {"echo_value", R"({"value":{"kind":"literal"}})", value + "missing field `value`"},
      {"echo_value", R"({"value":{"kind":"literal","value":5}})", value + "invalid type: integer `5`, expected a string"},
      {"echo_value", R"({"value":["literal"]})",
       value + "invalid length 0, expected struct variant FilterValue::Literal with 1 element"},
      {"echo_value", R"({"value":["literal","a","b"]})", value + "invalid length 2, expected 1 element in sequence"},
      {"echo_value", R"({"value":["current_object",1]})", value + "invalid length 1, expected 0 elements in sequence"},
      {"echo_value", R"({"value":"literal"})",
       value + "invalid type: string \"literal\", expected internally tagged enum FilterValue"},
      {"echo_filters", R"({"filters":{}})", "0|0|--"},
      {"echo_filters", R"({"filters":[]})", "0|0|--"},
      {"echo_filters", R"({"filters":[["a"],["t","u"],[["d",["current_object"]]],true,true]})", "1|2|ui|d=C"},
      {"echo_filters", R"({"filters":{"object_type_ids":null}})", filters + "invalid type: unit value, expected a sequence"},
      {"echo_filters", R"({"filters":{"unplaced":null}})", filters + "invalid type: unit value, expected a boolean"},
      {"echo_filters", R"({"filters":{"properties":["x"]}})",
       filters + "invalid type: string \"x\", expected struct PropertyFilterClause"},
      {"echo_filters", R"({"filters":{"properties":[{"value":{"kind":"current_object"}}]}})",
       filters + "missing field `property_definition_id`"},
      {"echo_filters", R"({"filters":{"properties":[{}]}})", filters + "missing field `property_definition_id`"},
      {"echo_filters", R"({"filters":{"properties":[["d"]]}})",
       filters + "invalid length 1, expected struct PropertyFilterClause with 2 elements"},
      {"echo_quick", R"({})", "none"},
      {"echo_quick", R"({"filters":null})", "none"},
      {"echo_quick", R"({"filters":{}})", "0|0|0|-|-|-"},
      {"echo_quick", R"({"filters":{"updatedAfter":null,"updatedBefore":9,"createdBy":["p"]}})", "0|1|0|-|9|-"},
      {"echo_quick", R"({"filters":[["a"],[],[],1,2,["d",["literal","1"]]]})", "1|0|0|1|2|d=L:1"},
      {"echo_quick", R"({"filters":{"updatedAfter":1.5}})", quick + "invalid type: floating point `1.5`, expected i64"},
      {"echo_quick", R"({"filters":{"property":{"propertyDefinitionId":"d","value":{"kind":"current_object"}}}})",
       quick + "missing field `property_definition_id`"},
      {"echo_quick", R"({"filters":"x"})", quick + "invalid type: string \"x\", expected struct QuickAccessFilters"},
  };
  // The dispatcher is given only the echo commands, so an answer depends on nothing but how the
  // arguments were decoded.
  testing::AppFixture fx(filter_echo_table());
  for (const auto& c : cases) {
    auto answer = fx.call(c.command, c.args);
    // Results and refusals both arrive as a JSON string, so one comparison serves both once the
    // expected text is encoded the same way. The arguments are printed on failure because many
    // cases share a command.
    EXPECT_EQ(answer.body, json::to_text(c.answer)) << c.args;
  }
}

}  // namespace
}  // namespace ombrel::app
