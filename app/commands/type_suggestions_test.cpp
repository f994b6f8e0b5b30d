// Type suggestions through the dispatcher, on real workspace files: the
// proposals, what adopting one reports to the outgoing queue of a remote
// workspace (the own definitions it took over included, so that the other
// copies lose them too), and the dismissal kept in the workspace's settings.
#include "app/commands/type_suggestions.hpp"

#include <gtest/gtest.h>

#include "app/testing/model_session.hpp"

namespace ombrel::app {
namespace {

using testing::ModelSession;

// o-a, o-b and o-c share the local definitions "Auteur", "Date" and "Statut"
// (three objects at least make a proposal).
void share_three_locals(ModelSession& s) {
  // One counter gives both the id and the last argument of definition(): o-a owns s-0 to s-2, o-b
  // owns s-3 to s-5, o-c owns s-6 to s-8. The deletion checks below rely on this numbering.
  int n = 0;
  for (const char* owner : {"o-a", "o-b", "o-c"}) {
    for (const char* name : {"Auteur", "Date", "Statut"}) {
      const std::string id = "s-" + std::to_string(n);
      s.definition(id.c_str(), std::nullopt, owner, "text", n++);
      // The shared name is set by a separate update, as the definition() call is given none.
      // ASSERT_TRUE needs a function returning void, and a failure leaves only this helper, not
      // the test that called it.
      ASSERT_TRUE(db::run(s.conn(), "UPDATE property_definitions SET name = ?1 WHERE id = ?2",
                          {db::Param(name), db::Param(id)}));
    }
  }
  // Emptied so that the tests see only what the command under test queues.
  s.clear_queue();
}

// JSON text, pasted unquoted into the request bodies as the propertyNames array.
constexpr const char* kNames = R"(["Auteur","Date","Statut"])";

TEST(TypeSuggestionCommands, SharedLocalsMakeOneProposal) {
  ModelSession s;
  share_three_locals(s);
  // The signature is the shared names joined by the character U+0001, which appears in the JSON
  // answer as an escape, hence the doubled backslash here.
  EXPECT_EQ(
      s.ok("suggest_object_types", "{}"),
      "[{\"signature\":\"Auteur\\u0001Date\\u0001Statut\",\"common_property_names\":[\"Auteur\",\"Date\","
      "\"Statut\"],\"object_ids\":[\"o-a\",\"o-b\",\"o-c\"],\"suggested_existing_type_id\":null}]");
  EXPECT_TRUE(s.queued().empty());
}

// The request names o-a, an id that does not exist, and o-c, and leaves out o-b. Expected in the
// queue: 1 Type, 3 definitions, 2 entries for each of the 2 real objects and 3 deletions for each
// of them, so 1 + 3 + 4 + 6 = 14.
TEST(TypeSuggestionCommands, ANewTypeIsReportedWithItsDefinitionsThenEachObject) {
  ModelSession s;
  share_three_locals(s);
  auto type = json::from_text<ObjectType>(s.ok(
      "create_type_from_suggestion", std::string(R"({"objectIds":["o-a","absent","o-c"],"propertyNames":)") +
                                         kNames + R"(,"newTypeName":" Article ","changedBy":"p"})"));
  ASSERT_TRUE(type);
  // The name was sent with a space on each side and comes back trimmed.
  EXPECT_EQ(type->name, "Article");
  EXPECT_EQ(s.queued_kinds(), (std::vector<std::string>{
                                  "upsert_object_type", "upsert_property_definition",
                                  "upsert_property_definition", "upsert_property_definition", "upsert_object",
                                  "set_property_values", "upsert_object", "set_property_values",
                                  "delete_property_definition", "delete_property_definition",
                                  "delete_property_definition", "delete_property_definition",
                                  "delete_property_definition", "delete_property_definition"}));
  EXPECT_EQ(s.queued()[0], "upsert_object_type:" + type->id);
  // The objects' own definitions the Type took over go on every copy, and
  // those of the object left out stay.
  const auto queued = s.queued();
  // The last six entries are the deletions: s-0 to s-2 from o-a, then s-6 to s-8 from o-c. s-3 to
  // s-5 are missing because o-b was not listed.
  EXPECT_EQ(std::vector<std::string>(queued.end() - 6, queued.end()),
            (std::vector<std::string>{"delete_property_definition:s-0", "delete_property_definition:s-1",
                                      "delete_property_definition:s-2", "delete_property_definition:s-6",
                                      "delete_property_definition:s-7", "delete_property_definition:s-8"}));
  // Only o-a and o-c now have the Type; the unknown id created no object.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE object_type_id = ?1", {db::Param(type->id)}), 2);
}

TEST(TypeSuggestionCommands, AttachingToAnExistingTypeReportsNoType) {
  ModelSession s;
  share_three_locals(s);
  // changedBy is left out here, which the command accepts. One object gives 3 definitions, 2
  // entries for the object and 3 deletions, and no entry for the Type.
  auto type =
      json::from_text<ObjectType>(s.ok("attach_objects_to_type_from_suggestion",
                                       std::string(R"({"existingTypeId":"ty-b","objectIds":["o-a"],)") +
                                           R"("propertyNames":)" + kNames + "}"));
  ASSERT_TRUE(type);
  EXPECT_EQ(type->id, "ty-b");
  EXPECT_EQ(s.queued_kinds(),
            (std::vector<std::string>{"upsert_property_definition", "upsert_property_definition",
                                      "upsert_property_definition", "upsert_object", "set_property_values",
                                      "delete_property_definition", "delete_property_definition",
                                      "delete_property_definition"}));
}

TEST(TypeSuggestionCommands, RefusalsReportNothing) {
  // The last two cases send empty lists, so the refusal can only come from the check on the Type,
  // not from an object or a name. A name made of spaces counts as empty.
  testing::expect_refusals({
      {"create_type_from_suggestion", R"({"objectIds":["o-a"],"propertyNames":["x"],"newTypeName":"  "})",
       "Le nom ne peut pas être vide."},
      {"create_type_from_suggestion", R"({"objectIds":["o-a"],"propertyNames":["x"],"newTypeName":"Alpha"})",
       "Un Type porte déjà ce nom : « Alpha »."},
      {"create_type_from_suggestion", R"({"objectIds":["wb"],"propertyNames":["x"],"newTypeName":"Neuf"})",
       "Un whiteboard ou une tâche ne peut pas changer de Type."},
      {"attach_objects_to_type_from_suggestion",
       R"({"existingTypeId":"page","objectIds":[],"propertyNames":[]})",
       "Ce Type est intégré à Ombrel : il ne peut pas recevoir de propriété."},
      {"attach_objects_to_type_from_suggestion",
       R"({"existingTypeId":"nope","objectIds":[],"propertyNames":[]})",
       "Type introuvable : « nope »."},
  });
}

TEST(TypeSuggestionCommands, ADismissedProposalIsNoLongerMade) {
  ModelSession s;
  share_three_locals(s);
  // Taken after the setup, so that the comparison at the end covers the dismissals alone.
  const auto revision = s.revision();
  // The ids are sent out of order on purpose: the stored value must list them sorted.
  s.ok("dismiss_type_suggestion",
       R"({"signature":"Auteur\u0001Date\u0001Statut","objectIds":["o-c","o-a","o-b"]})");
  // The key literal is split after \x01 because a hex escape takes in every hex digit that
  // follows: unsplit, the D and the a of Date would become part of the escape.
  EXPECT_EQ(
      s.count(
          "SELECT COUNT(*) FROM workspace_settings WHERE key = ?1 AND value = '[\"o-a\",\"o-b\",\"o-c\"]'",
          {db::Param(std::string("type_suggestion_dismissed:Auteur\x01"
                                 "Date\x01"
                                 "Statut"))}),
      1);
  EXPECT_EQ(s.ok("suggest_object_types", "{}"), "[]");
  // A signature that matches no proposal, with no objects, is still stored, as an empty list.
  s.ok("dismiss_type_suggestion", R"({"signature":"vide","objectIds":[]})");
  EXPECT_EQ(
      s.count("SELECT COUNT(*) FROM workspace_settings WHERE key = 'type_suggestion_dismissed:vide' AND "
              "value = '[]'"),
      1);
  EXPECT_TRUE(s.queued().empty());
  EXPECT_EQ(s.revision(), revision);
}

TEST(TypeSuggestionCommands, WithoutAnOpenWorkspaceEveryCommandRefuses) {
  testing::AppFixture fx;
  for (auto name : {"suggest_object_types", "create_type_from_suggestion",
                    "attach_objects_to_type_from_suggestion", "dismiss_type_suggestion"}) {
    // One body carries the arguments of all four commands, so that none is refused for a missing
    // argument and the answer must come from the closed workspace.
    auto answer =
        fx.call(name, R"({"objectIds":[],"propertyNames":[],"newTypeName":"n","existingTypeId":"t",)"
                      R"("signature":"s"})");
    EXPECT_EQ(answer.body, json::to_text(std::string(kNoWorkspaceOpen))) << name;
  }
}

}  // namespace
}  // namespace ombrel::app
