// Templates and changes of Type through the dispatcher, on real workspace
// files: what each reports to the outgoing queue of a remote workspace,
// what it answers and what it refuses.
#include "app/commands/templates.hpp"

#include <gtest/gtest.h>

#include "app/state/live_content_rooms.hpp"
#include "app/testing/model_session.hpp"
#include "core/content/content_store.hpp"

namespace ombrel::app {
namespace {

using testing::ModelSession;

// o-x holds a local "d-1" (text) that ty-a's d-1 absorbs on a retyping.
void give_o_x_a_local_d1(ModelSession& s) {
  // No Type is given and o-x is named as owner, which makes the definition local to that object.
  s.definition("l-x", std::nullopt, "o-x", "text", 0);
  // The id stays l-x and only the name changes. Sharing the name "d-1" with ty-a's definition is
  // what the absorption needs, as the two ids differ.
  ASSERT_TRUE(db::run(s.conn(), "UPDATE property_definitions SET name = 'd-1' WHERE id = 'l-x'"));
  // The value is JSON text, hence the inner quotes. It gives the retyping something to move, which
  // a later count looks for under d-1.
  ASSERT_TRUE(set_property_value_row(s.conn(), "o-x", "l-x", "\"valeur\"", nullptr));
}

// One text "Gabarit" under the root "t", from client 9.
const std::vector<std::uint8_t> kGabarit{1,   1,   9,   0,   0x04, 1,   1,   't', 7,
                                         'G', 'a', 'b', 'a', 'r',  'i', 't', 0};

TEST(TemplateCommands, ReportWhatTheyChange) {
  // Each row gives a command, its arguments and the queue entries expected in order. Saving a
  // template lists kinds without ids and sets the final flag, because the new id is not known
  // until the call has run. Planning expects an empty queue.
  testing::expect_reports({
      {"set_object_type",
       R"({"objectId":"o-b","objectTypeId":"ty-b","conversions":[],"changedBy":"p"})",
       {"upsert_object:o-b", "upsert_property_definition:l-1", "set_property_values:o-b"}},
      {"save_object_as_template",
       R"({"sourceObjectId":"o-a","name":"Modèle","changedBy":"p"})",
       {"upsert_object", "set_property_values", "set_object_tags"},
       true},
      {"plan_type_change", R"({"objectId":"o-t","targetTypeId":"ty-b"})", {}},
  });
}

TEST(TemplateCommands, RefusalsReportNothing) {
  // These calls leave out "changedBy", so they also show that a missing author is not what gets
  // refused. Unknown ids are tried on both sides: the object or source, and the target Type or
  // template.
  testing::expect_refusals({
      {"set_object_type", R"({"objectId":"wb","objectTypeId":"page","conversions":[]})", ""},
      {"set_object_type", R"({"objectId":"o-a","objectTypeId":"task","conversions":[]})", ""},
      {"plan_type_change", R"({"objectId":"nope","targetTypeId":"ty-a"})",
       "Objet introuvable : « nope »."},
      {"plan_type_change", R"({"objectId":"o-a","targetTypeId":"nope"})",
       "Type cible introuvable : « nope »."},
      {"save_object_as_template", R"({"sourceObjectId":"nope","name":"M"})",
       "Objet source introuvable : « nope »."},
      {"save_object_as_template", R"({"sourceObjectId":"wb","name":"M"})",
       "Un whiteboard ou une tâche ne peut pas avoir de modèle."},
      {"apply_template", R"({"templateId":"nope","targetObjectId":"o-a"})",
       "Modèle introuvable : « nope »."},
  });
}

TEST(TemplateCommands, RetypingReportsTheAbsorbedDefinitionsAfterThePicture) {
  ModelSession s;
  give_o_x_a_local_d1(s);
  auto answer = s.ok("set_object_type", R"({"objectId":"o-x","objectTypeId":"ty-a","conversions":[]})");
  // The answer mentions "d-1" but not l-x: the id of the deleted local definition shows up only in
  // the queue checked next.
  EXPECT_EQ(answer, R"({"carried":[],"converted":[],"localized":[],"emptied":[],"absorbed":["d-1"]})");
  // Compares the whole queue, so both the order and the absence of further entries matter: the
  // object and its values must precede the deletion.
  EXPECT_EQ(s.queued(), (std::vector<std::string>{"upsert_object:o-x", "set_property_values:o-x",
                                                  "delete_property_definition:l-x"}));
  // The value written under l-x must now be found under the Type's d-1, which shows that absorbing
  // keeps the data and does not just drop the local definition.
  EXPECT_EQ(
      s.count(
          "SELECT COUNT(*) FROM property_values WHERE object_id = 'o-x' AND property_definition_id = 'd-1'"),
      1);
}

TEST(TemplateCommands, ThePlanNamesEachPropertyWithItsTarget) {
  ModelSession s;
  give_o_x_a_local_d1(s);
  auto plan =
      json::from_text<json::Value>(s.ok("plan_type_change", R"({"objectId":"o-x","targetTypeId":"ty-a"})"));
  ASSERT_TRUE(plan);
  // The line sets the local l-x beside its target d-1. Both are named "d-1" and both hold text, so
  // the property lands in "absorbed" and the other four lists stay empty.
  EXPECT_EQ(
      json::to_text(*plan),
      R"({"object_id":"o-x","target_type_id":"ty-a","carried":[],"convertible":[],"localized":[],"emptied":[],)"
      R"("absorbed":[{"definition_id":"l-x","name":"d-1","value_kind":"text","container_kind":"single",)"
      R"("target_definition_id":"d-1","target_value_kind":"text","target_name":"d-1"}]})");
  // Holds for the set-up too: it writes rows directly, which queues nothing.
  EXPECT_TRUE(s.queued().empty());
}

TEST(TemplateCommands, AnOutcomeIsWrittenWithFiveKeysAndALineWithoutTargetWithNulls) {
  RetypingOutcome outcome;
  outcome.carried = {"a"};
  // Filled in on purpose: "gone" must not appear in the JSON below, since this list serves the
  // queueing of deletions and is not part of the answer.
  outcome.deleted_definition_ids = {"gone"};
  EXPECT_EQ(json::to_text(outcome),
            R"({"carried":["a"],"converted":[],"localized":[],"emptied":[],"absorbed":[]})");
  // Only the first four fields are given. The three target fields must still be written, as null,
  // so that readers find the same keys on every line.
  EXPECT_EQ(json::to_text(RetypingPlanLine{"d", "n", "text", "single"}),
            R"({"definition_id":"d","name":"n","value_kind":"text","container_kind":"single",)"
            R"("target_definition_id":null,"target_value_kind":null,"target_name":null})");
}

TEST(TemplateCommands, ASavedTemplateAppliesToAnotherObjectOfItsType) {
  ModelSession s;
  auto made =
      json::from_text<Object>(s.ok("save_object_as_template", R"({"sourceObjectId":"o-a","name":"Modèle"})"));
  ASSERT_TRUE(made);
  EXPECT_TRUE(made->is_template);
  // The template remembers the Type of its source: o-a is a page, so only pages can take it.
  EXPECT_EQ(made->template_target_type_id, "page");
  EXPECT_EQ(made->name, "Modèle");
  EXPECT_EQ(s.queued(),
            (std::vector<std::string>{"upsert_object:" + made->id, "set_property_values:" + made->id,
                                      "set_object_tags:" + made->id}));
  // Emptied so that the next comparison sees the entries of the apply alone.
  s.clear_queue();
  auto applied = s.ok("apply_template",
                      R"({"templateId":")" + made->id + R"(","targetObjectId":"o-c","changedBy":"p"})");
  // o-a carries t-1 and t-2 and o-c carries neither, so two tags are added. No text was stored for
  // o-a in this test, hence no content.
  EXPECT_EQ(applied, R"({"properties_added":0,"relations_added":0,"tags_added":2,"content_applied":false})");
  EXPECT_EQ(s.queued(), (std::vector<std::string>{"upsert_object:o-c", "set_property_values:o-c",
                                                  "set_object_tags:o-c"}));
  // A template of pages does not apply to an object of another Type.
  s.clear_queue();
  // o-t is not a page, so the call is refused and the queue, cleared just before, has to stay
  // empty.
  auto refused = s.call("apply_template", R"({"templateId":")" + made->id + R"(","targetObjectId":"o-t"})");
  EXPECT_EQ(refused.body,
            json::to_text(std::string(
                "Ce modèle ne s'applique pas au Type de cet objet : « nom o-t ».")));
  EXPECT_TRUE(s.queued().empty());
}

// Opening a sheet stores the empty client's reply: the template's text still
// goes in, and the object's live room is told, once.
TEST(TemplateCommands, ATemplatesTextGoesIntoAnOpenedSheetAndItsRoomIsTold) {
  ModelSession s;
  std::vector<std::string> told;
  auto rooms = std::make_shared<LiveContentRooms>();
  // Stands in for a live room by noting each notice as workspace/object, so the test can check
  // both the target and the number of notices.
  rooms->attach([&told](std::string ws, std::string node) { told.push_back(ws + "/" + node); });
  // Registered after the session is set up, which works because the command looks the rooms up
  // when it runs.
  s.fx.app.states.manage(rooms);
  ASSERT_TRUE(app_append_content_update(s.conn(), "o-a", kGabarit));
  ASSERT_TRUE(app_append_content_update(s.conn(), "o-c", std::vector<std::uint8_t>{0, 0}));
  auto made =
      json::from_text<Object>(s.ok("save_object_as_template", R"({"sourceObjectId":"o-a","name":"Modèle"})"));
  ASSERT_TRUE(made);
  const std::string apply = R"({"templateId":")" + made->id + R"(","targetObjectId":"o-c","changedBy":"p"})";
  EXPECT_EQ(s.ok("apply_template", apply),
            R"({"properties_added":0,"relations_added":0,"tags_added":2,"content_applied":true})");
  // The notice names the target o-c in workspace w-1, not the template the text came from.
  EXPECT_EQ(told, std::vector<std::string>{"w-1/o-c"});
  // The same request again: the tags are already there and no text goes in a second time, so every
  // count is 0 and the room is not told again.
  EXPECT_EQ(s.ok("apply_template", apply),
            R"({"properties_added":0,"relations_added":0,"tags_added":0,"content_applied":false})");
  EXPECT_EQ(told.size(), 1u);
}

// On a copy held on a server, a template's text written here is this copy's
// own until its room takes it: counted unsent, kept by a purge of what the
// server holds, sent first. The server's own copy needs no such mark.
TEST(TemplateCommands, ATemplatesTextCopiedOnACopyHeldOnAServerWaitsToBeSent) {
  for (const bool remote : {true, false}) {
    SCOPED_TRACE(remote ? "held on a server" : "held here");
    // A fresh session for each round, so rows left by the remote case cannot affect the local one.
    ModelSession s(remote);
    ASSERT_TRUE(app_append_content_update(s.conn(), "o-a", kGabarit));
    auto made = json::from_text<Object>(
        s.ok("save_object_as_template", R"({"sourceObjectId":"o-a","name":"Modèle"})"));
    ASSERT_TRUE(made);
    s.ok("apply_template", R"({"templateId":")" + made->id + R"(","targetObjectId":"o-c","changedBy":"p"})");
    // The third way text gets copied: creating an object with a "template_id", without calling
    // apply_template.
    auto created = json::from_text<Object>(
        s.ok("create_object",
             R"({"object":{"object_type_id":"page","name":"Suite","template_id":")" + made->id + R"("}})"));
    ASSERT_TRUE(created);
    // One waiting row is expected for each object on a remote copy and none on a local one.
    const std::int64_t waiting = remote ? 1 : 0;
    // Covers each of the three copies: the template itself, the object it was applied to and the
    // object created from it. The source o-a is left out, as its text was stored directly by the
    // test.
    for (const std::string& id : {made->id, std::string("o-c"), created->id})
      EXPECT_EQ(
          s.count("SELECT COUNT(*) FROM content_cache WHERE dirty = 1 AND target_id = ?1", {db::Param(id)}),
          waiting)
          << id;
  }
}

TEST(TemplateCommands, WithoutAnOpenWorkspaceEveryCommandRefuses) {
  testing::AppFixture fx;
  // One body holds the arguments of all four commands, so none can fail on a missing key before it
  // reaches the check for an open workspace.
  for (auto name : {"set_object_type", "plan_type_change", "save_object_as_template", "apply_template"}) {
    auto answer = fx.call(name, R"({"objectId":"o","objectTypeId":"t","conversions":[],"targetTypeId":"t",)"
                                R"("sourceObjectId":"o","name":"n","templateId":"t","targetObjectId":"o"})");
    EXPECT_EQ(answer.body, json::to_text(std::string(kNoWorkspaceOpen))) << name;
  }
}

}  // namespace
}  // namespace ombrel::app
