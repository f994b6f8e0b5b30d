// Every command that takes an id and writes a row naming it, given an id
// that names nothing: the answer says in French what is missing, never the
// database's own text, and nothing is written or queued.
#include <gtest/gtest.h>

#include "app/commands/objects.hpp"
#include "app/testing/model_session.hpp"

namespace ombrel::app {
namespace {

using testing::ModelSession;

// One call and its expected refusal. The refusal is kept as plain text and is encoded as JSON only
// when compared.
struct UnknownReferenceCase {
  std::string command;
  std::string args;
  std::string refusal;
};

// In the cases, zz is the id that names nothing. Where a command takes two references, each gets
// its own case with the other one valid, so the message must name the right one. In the first
// replace_property_values case the first value is valid and the second is not: one bad entry
// refuses the whole call.
TEST(UnknownReferences, EveryRefusalNamesWhatIsMissing) {
  // The fields shared by the two upsert_property_definition cases, without braces, since each case
  // writes the opening part with its own owner key: a Type in one, an object in the other.
  const std::string definition =
      R"("name":"n","value_kind":"text","container_kind":"single","is_required":false,"is_shown_in_header":true,"position":0)";
  const std::vector<UnknownReferenceCase> cases = {
      {"create_object", R"({"object":{"object_type_id":"zz","name":"N"}})", "Type inconnu : zz"},
      {"update_object", R"({"id":"o-a","update":{"object_type_id":"zz"}})", "Type inconnu : zz"},
      {"update_object", R"({"id":"o-a","update":{"template_target_type_id":"zz"}})", "Type inconnu : zz"},
      {"set_property_value", R"({"objectId":"o-t","propertyDefinitionId":"zz","value":"\"v\""})",
       "Propriété inconnue : zz"},
      {"set_property_value", R"({"objectId":"zz","propertyDefinitionId":"d-1","value":"\"v\""})",
       "Objet inconnu : zz"},
      {"replace_property_values",
       R"({"objectId":"o-t","values":[{"object_id":"o-t","property_definition_id":"d-1","value":"1"},)"
       R"({"object_id":"o-t","property_definition_id":"zz","value":"1"}]})",
       "Propriété inconnue : zz"},
      {"replace_property_values",
       R"({"objectId":"zz","values":[{"object_id":"zz","property_definition_id":"d-1","value":"1"}]})",
       "Objet inconnu : zz"},
      {"replace_relation_values",
       R"({"objectId":"o-a","relations":[{"object_id":"o-a","property_definition_id":"zz","target_object_id":"o-b","position":0}]})",
       "Propriété inconnue : zz"},
      {"replace_relation_values",
       R"({"objectId":"zz","relations":[{"object_id":"zz","property_definition_id":"d-1","target_object_id":"o-b","position":0}]})",
       "Objet inconnu : zz"},
      {"attach_tag", R"({"objectId":"o-c","tagId":"zz"})", "Tag inconnu : zz"},
      {"attach_tag", R"({"objectId":"zz","tagId":"t-1"})", "Objet inconnu : zz"},
      {"create_object_type_view", R"({"objectTypeId":"zz","name":"T","viewKind":"table","config":"{}"})",
       "Type inconnu : zz"},
      {"upsert_property_definition", R"({"definition":{"id":"x","object_type_id":"zz",)" + definition + "}}",
       "Type inconnu : zz"},
      {"upsert_property_definition", R"({"definition":{"id":"x","owner_object_id":"zz",)" + definition + "}}",
       "Objet inconnu : zz"},
      {"copy_property_definitions", R"({"definitionIds":["d-1"],"targetTypeId":"zz"})", "Type inconnu : zz"},
      // Refused in French already, before any write.
      {"set_object_type", R"({"objectId":"o-a","objectTypeId":"zz","conversions":[]})",
       "Type cible introuvable : « zz »."},
      {"convert_and_delete_object_type", R"({"id":"ty-a","targetTypeId":"zz"})",
       "Type cible introuvable : « zz »."},
      {"attach_objects_to_type_from_suggestion",
       R"({"existingTypeId":"zz","objectIds":["o-a"],"propertyNames":[]})",
       "Type introuvable : « zz »."},
      {"move_tree_entry", R"({"id":"o-b","parentEntryId":"zz"})",
       "L'emplacement de destination n'est plus dans l'arbre."},
      {"place_object_in_tree", R"({"objectId":"zz","parentEntryId":null,"position":null})",
       "Cet objet n'existe pas ou se trouve dans la corbeille."},
      {"create_whiteboard", R"({"name":"W","parentEntryId":"zz","createdBy":"p"})",
       "L'emplacement de destination n'est plus dans l'arbre."},
      {"apply_template", R"({"templateId":"o-a","targetObjectId":"zz"})",
       "Objet introuvable : « zz »."},
      {"promote_property_to_type", R"({"id":"zz"})", "Définition introuvable."},
      {"pm_create_test_case",
       R"({"workstreamId":"zz","title":"T","expected":"E","prerequisites":"","steps":"[]","severity":"mineure","disciplines":"[]"})",
       "chantier introuvable"},
  };
  // A new session for each case, so that rows or queue entries left by one command cannot hide or
  // cause a failure in the next.
  for (const auto& c : cases) {
    ModelSession s;
    // The session starts with objects of its own, so the count is compared with this one rather
    // than with zero. A command that inserted its object before noticing the bad reference, and
    // did not undo it, would show as one more.
    const auto objects = s.count("SELECT COUNT(*) FROM objects");
    auto answer = s.call(c.command, c.args);
    // Several cases share a command, so the arguments are printed as well to tell which one
    // failed.
    EXPECT_EQ(answer.status, 400) << c.command << " " << c.args;
    // The body is a JSON string, so the expected text is encoded the same way, quotes included.
    // The comparison is exact: a database message, or extra words around the refusal, would fail
    // it.
    EXPECT_EQ(answer.body, json::to_text(json::Value(c.refusal))) << c.command << " " << c.args;
    // A change queued before the refusal would reach the other copies although the command failed
    // here.
    EXPECT_TRUE(s.queued().empty()) << c.command << " " << c.args;
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects"), objects) << c.command;
  }
}

}  // namespace
}  // namespace ombrel::app
