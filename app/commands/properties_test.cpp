// Property definition and value commands through the dispatcher on a
// remote workspace.
#include "app/commands/properties.hpp"

#include <gtest/gtest.h>

#include "app/testing/model_session.hpp"

namespace ombrel::app {
namespace {

using testing::ModelSession;
using Rows = std::vector<std::string>;

// Builds the rows expected when a whole object is reported: the object first, then each local
// definition in the order given, then its values last. picture("o-t", {"l-t"}) gives
// upsert_object:o-t, upsert_property_definition:l-t, set_property_values:o-t; without locals only
// the first and last rows remain.
Rows picture(const std::string& id, Rows locals = {}) {
  Rows out{"upsert_object:" + id};
  for (auto& local : locals) out.push_back("upsert_property_definition:" + local);
  out.push_back("set_property_values:" + id);
  return out;
}
// Flattens the parts in argument order and keeps duplicates, so a case can state that one scope is
// reported before another, such as a definition before the object it rewrote.
Rows joined(std::initializer_list<Rows> parts) {
  Rows out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Each case gives a command, its arguments and the rows it must report; an empty list means
// nothing is reported. The cases can't build on each other: one removes l-t, yet later ones still
// expect l-t in the picture of o-t, and d-1 is reordered after cases that removed it.
TEST(PropertyCommands, ReportWhatTheyChange) {
  // Spells out the nullable keys as null, while the two literals below leave most of them out, so
  // both ways of writing a definition are covered.
  const std::string d1 = R"({"id":"d-1","object_type_id":"ty-a","owner_object_id":null,"name":"Titre","value_kind":"text",)"
                         R"("container_kind":"single","is_required":false,"is_shown_in_header":true,"default_value":null,)"
                         R"("select_options":null,"allowed_object_type_ids":null,"position":0})";
  // Same id as the stored d-2 but as a single text, which the list held by o-t doesn't fit. That
  // mismatch is what makes the save touch an object as well as the definition.
  const std::string d2_as_text = R"({"id":"d-2","object_type_id":"ty-a","name":"d-2","value_kind":"text",)"
                                 R"("container_kind":"single","is_required":false,"is_shown_in_header":false,)"
                                 R"("position":1})";
  // Scoped by owner_object_id instead of object_type_id, so its save is expected to report the
  // full picture of o-a, not the definition row alone.
  const std::string local = R"({"id":"n-1","owner_object_id":"o-a","name":"Note","value_kind":"text",)"
                            R"("container_kind":"single","is_required":false,"is_shown_in_header":true,"position":0})";
  // For a reorder, the first id decides the scope: ["d-2","d-1"] reports both definitions, while
  // ["nope","d-1"] reports nothing although d-1 exists. Removing the local l-t expects the picture
  // of o-t without it, then the deletion row. The localize case lists command names without ids
  // and sets the extra flag.
  testing::expect_reports({
      // The definition alone, never the Type's others as this copy holds
      // them (one may be deleted on the server since).
      {"upsert_property_definition", R"({"definition":)" + d1 + "}", {"upsert_property_definition:d-1"}},
      {"upsert_property_definition", R"({"definition":)" + local + R"(,"changedBy":"p"})", picture("o-a", {"n-1"})},
      // A change of kind rewrites o-t's ["red"] to "red": the definition, then o-t.
      {"upsert_property_definition", R"({"definition":)" + d2_as_text + R"(,"changedBy":"p"})",
       joined({{"upsert_property_definition:d-2"}, picture("o-t", {"l-t"})})},
      {"count_property_values_to_conform", R"({"id":"d-2","valueKind":"text","containerKind":"single"})", {}},
      {"remove_property_definition", R"({"id":"d-1","mode":"delete","changedBy":"p"})",
       {"delete_property_definition:d-1"}},
      {"remove_property_definition", R"({"id":"d-1","mode":"localize"})",
       {"delete_property_definition", "upsert_object", "upsert_property_definition", "upsert_property_definition",
        "set_property_values"},
       true},
      {"remove_property_definition", R"({"id":"l-t","mode":"delete"})",
       joined({picture("o-t"), {"delete_property_definition:l-t"}})},
      {"remove_property_definition", R"({"id":"nope","mode":"delete"})", {"delete_property_definition:nope"}},
      {"reorder_property_definitions", R"({"orderedIds":["d-2","d-1"]})",
       {"upsert_property_definition:d-2", "upsert_property_definition:d-1"}},
      {"reorder_property_definitions", R"({"orderedIds":["nope","d-1"]})", {}},
      {"reorder_property_definitions", R"({"orderedIds":[]})", {}},
      {"list_local_definitions_for_objects", R"({"objectIds":["o-t","o-b"]})", {}},
      {"set_property_value", R"({"objectId":"o-t","propertyDefinitionId":"d-1","value":" null ","changedBy":"p"})",
       picture("o-t", {"l-t"})},
      {"set_property_value", R"({"objectId":"o-t","propertyDefinitionId":"d-1","value":"\"y\""})",
       picture("o-t", {"l-t"})},
      {"clear_property_value", R"({"objectId":"o-t","propertyDefinitionId":"d-2"})", picture("o-t", {"l-t"})},
      {"replace_property_values", R"({"objectId":"o-t","values":[]})", picture("o-t", {"l-t"})},
      {"replace_property_values", R"({"objectId":"nope","values":[]})", {}},
      {"replace_relation_values", R"({"objectId":"o-a","relations":[]})", picture("o-a")},
      {"list_property_values", R"({"objectId":"o-t"})", {}},
      {"list_relation_values", R"({"objectId":"o-t"})", {}},
      {"list_relation_values_by_type", R"({"objectTypeId":"ty-a"})", {}},
      {"list_relations_resolved_by_type", R"({"objectTypeId":"ty-a"})", {}},
      {"list_relations_resolved_for_object", R"({"objectId":"o-t"})", {}},
      {"list_property_values_by_type", R"({"objectTypeId":"ty-a"})", {}},
      {"list_property_definitions_for_object", R"({"objectId":"o-t"})", {}},
      {"list_property_definitions_for_type", R"({"objectTypeId":"ty-a"})", {}},
      {"list_all_property_definitions", "{}", {}},
      {"count_property_definition_usage", R"({"id":"d-1"})", {}},
  });
}

TEST(PropertyCommands, RefusalsReportNothing) {
  // The scope is spliced in as raw JSON, key included, and a comma follows it. An empty scope
  // would leave two commas in a row, so the case with no scope at all is written out in full
  // below.
  auto definition = [](std::string scope, std::string kind) {
    return R"({"definition":{"id":"d-1",)" + scope + R"(,"name":"n","value_kind":")" + kind +
           R"(","container_kind":"single","is_required":false,"is_shown_in_header":true,"position":0}})";
  };
  // The first three cases decode well and are refused for their scope; the others fail while the
  // arguments are decoded, with a message naming the argument and the command. The definition "x"
  // has no scope either, yet the missing field is what gets reported, so decoding comes before the
  // scope check.
  testing::expect_refusals({
      {"upsert_property_definition", definition(R"("object_type_id":"page")", "text"),
       "Ce Type est intégré à Ombrel : il ne peut pas recevoir de propriété."},
      {"upsert_property_definition", definition(R"("owner_object_id":"wb")", "text"),
       "Un whiteboard ou une tâche ne peut pas recevoir de propriété."},
      {"upsert_property_definition",
       R"({"definition":{"id":"d-new","name":"n","value_kind":"text","container_kind":"single","is_required":false,"is_shown_in_header":true,"position":0}})",
       "Une propriété appartient à un Type ou à un objet : aucun des deux n'est indiqué."},
      {"count_property_values_to_conform", R"({"id":"d-2","valueKind":"text"})",
       "invalid args `containerKind` for command `count_property_values_to_conform`: command "
       "count_property_values_to_conform missing required key containerKind"},
      {"upsert_property_definition", R"({"definition":{"id":"x","name":"n","value_kind":"text","container_kind":"single","is_required":false,"position":0}})",
       "invalid args `definition` for command `upsert_property_definition`: missing field `is_shown_in_header`"},
      {"remove_property_definition", R"({"id":"d-1","mode":"keep"})",
       "invalid args `mode` for command `remove_property_definition`: unknown variant `keep`, expected `delete` or "
       "`localize`"},
      {"replace_property_values", R"({"objectId":"o-t","values":{}})",
       "invalid args `values` for command `replace_property_values`: invalid type: map, expected a sequence"},
      {"replace_property_values", R"({"objectId":"o-t","values":["x"]})",
       "invalid args `values` for command `replace_property_values`: invalid type: string \"x\", expected struct "
       "PropertyValue"},
      {"replace_property_values", R"({"objectId":"o-t","values":[{"object_id":"o-t","property_definition_id":"d-1","value":5}]})",
       "invalid args `values` for command `replace_property_values`: invalid type: integer `5`, expected a string"},
      {"replace_relation_values", R"({"objectId":"o-t","relations":[{"object_id":"o-t","property_definition_id":"d-1","target_object_id":"o-a"}]})",
       "invalid args `relations` for command `replace_relation_values`: missing field `position`"},
  });
}

// One session runs through all the steps, so their order matters: later expectations rest on the
// values, the relation definition and the change of kind left by earlier ones.
TEST(PropertyCommands, ValuesAndRelationsAsThePageReadsThem) {
  ModelSession s;
  s.ok("set_property_value", R"({"objectId":"o-t","propertyDefinitionId":"d-1","value":" null ","changedBy":"p"})");
  // The value is JSON text, and null with spaces around it is still null: no row is kept for it,
  // but the change is recorded in the history under its author.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM property_values WHERE object_id = 'o-t' AND property_definition_id = 'd-1'"),
            0);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_events WHERE object_id = 'o-t' AND changed_by = 'p'"), 1);
  // Stored under the command's object, whatever the record names.
  s.ok("replace_property_values",
       R"({"objectId":"o-t","values":[{"object_id":"o-a","property_definition_id":"d-1","value":"\"z\""}]})");
  // The column keeps JSON text, so the string z is stored with its own quotes and escaped again in
  // the answer. Only d-1 is listed: a replace drops the values it isn't given.
  EXPECT_EQ(s.ok("list_property_values", R"({"objectId":"o-t"})"),
            R"([{"object_id":"o-t","property_definition_id":"d-1","value":"\"z\""}])");

  // Relation rows need a definition to point to. This one is written straight to the table and
  // stays until the last step removes it.
  ASSERT_TRUE(db::run(s.conn(), "INSERT INTO property_definitions (id, object_type_id, name, value_kind, "
                                "container_kind, is_required, is_shown_in_header, position) "
                                "VALUES ('rel', 'ty-a', 'lien', 'relation', 'list', 0, 0, 2)"));
  // A record may come as an array in field order or as an object with named keys; both forms are
  // mixed here. The target "gone" matches no object and is accepted all the same.
  s.ok("replace_relation_values",
       R"({"objectId":"o-t","relations":[["o-t","rel","o-a",0],{"object_id":"o-t","property_definition_id":"rel","target_object_id":"gone","position":1}]})");
  // A relation whose target can't be found stays in the listing with a null target, so the page
  // can still show or remove it.
  EXPECT_EQ(s.ok("list_relations_resolved_for_object", R"({"objectId":"o-t"})"),
            R"([{"object_id":"o-t","property_definition_id":"rel","target_object_id":"o-a","position":0,)"
            R"("target":{"name":"nom o-a","icon":null,"object_type_id":"page","is_trashed":false}},)"
            R"({"object_id":"o-t","property_definition_id":"rel","target_object_id":"gone","position":1,"target":null}])");
  // The answer is 1 although o-t holds two relation rows for rel, so this is not a count of rows.
  EXPECT_EQ(s.ok("count_property_definition_usage", R"({"id":"rel"})"), "1");
  // The replace above left o-t without a value for d-2, so the list is set again for the counts
  // that follow.
  s.ok("set_property_value", R"({"objectId":"o-t","propertyDefinitionId":"d-2","value":"[\"red\"]"})");
  constexpr const char* kNone = R"({"converted":0,"removed":0})";
  // All four cases look at the same stored ["red"], since counting writes nothing. As a single
  // text it becomes "red", so one is converted; as a number it has no equivalent, so one is
  // removed; as multi_select it already fits; an unknown definition counts zero for both.
  for (auto [args, count] : {std::pair{R"({"id":"d-2","valueKind":"text","containerKind":"single"})",
                                       R"({"converted":1,"removed":0})"},
                             std::pair{R"({"id":"d-2","valueKind":"number","containerKind":"single"})",
                                       R"({"converted":0,"removed":1})"},
                             std::pair{R"({"id":"d-2","valueKind":"multi_select","containerKind":"single"})", kNone},
                             std::pair{R"({"id":"nope","valueKind":"text","containerKind":"list"})", kNone}})
    EXPECT_EQ(s.ok("count_property_values_to_conform", args), count) << args;

  // Saving d-2 as a single text rewrites the stored value to fit.
  s.ok("upsert_property_definition",
       R"({"definition":{"id":"d-2","object_type_id":"ty-a","name":"d-2","value_kind":"text","container_kind":"single",)"
       R"("is_required":false,"is_shown_in_header":false,"position":1},"changedBy":"p"})");
  // The inner quotes belong to the stored JSON text: the one-item list became the string "red",
  // not the bare word.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM property_values WHERE object_id = 'o-t' AND property_definition_id = 'd-2' "
                    "AND value = '\"red\"'"),
            1);
  // The same question answered one converted before the save and answers zero now, so the count
  // and the rewrite agree on what fits.
  EXPECT_EQ(s.ok("count_property_values_to_conform", R"({"id":"d-2","valueKind":"text","containerKind":"single"})"),
            kNone);
  // An empty list of objects means no definitions, not all of them.
  EXPECT_EQ(s.ok("list_local_definitions_for_objects", R"({"objectIds":[]})"), "[]");

  // Removing an unknown id succeeds with no holders instead of failing.
  auto removed = s.ok("remove_property_definition", R"({"id":"nope","mode":"localize"})");
  EXPECT_EQ(removed, "[]");
  // The answer names the objects that held values. Relation rows count as values here, and o-t
  // appears once despite its two rows.
  EXPECT_EQ(s.ok("remove_property_definition", R"({"id":"rel","mode":"delete"})"), R"(["o-t"])");
}

// Loops over the command table itself, so a command added there is checked too, provided the
// shared arguments below hold the keys it needs.
TEST(PropertyCommands, WithoutAnOpenWorkspaceEveryCommandRefuses) {
  testing::AppFixture fx;
  for (const auto& entry : property_commands()) {
    // One argument object serves every command, each finding its own keys among the others. Its
    // definition has no scope, which is refused when a workspace is open; here the missing
    // workspace must be reported instead.
    auto answer = fx.call(std::string(entry.name),
                          R"({"definition":{"id":"x","name":"n","value_kind":"text","container_kind":"single","is_required":false,)"
                          R"("is_shown_in_header":true,"position":0},"id":"d","mode":"delete","orderedIds":[],"objectIds":[],"objectId":"o",)"
                          R"("propertyDefinitionId":"d","value":"1","values":[],"relations":[],"objectTypeId":"t",)"
                          R"("valueKind":"text","containerKind":"single"})");
    EXPECT_EQ(answer.body, json::to_text(std::string(kNoWorkspaceOpen))) << entry.name;
  }
}

}  // namespace
}  // namespace ombrel::app
