// The content passes' records as the page sends and reads them.
#include "app/commands/migration_records.hpp"

#include <gtest/gtest.h>

#include "app/dispatch/arguments.hpp"

namespace ombrel::app {
namespace {

// Checks which texts are read as a result and which are refused, then what the optional fields
// hold when left out.
TEST(ContentItemResultJson, DefaultsAndRefusals) {
  struct Case {
    const char* text;
    bool accepted;
  };
  // `kind` and `id` are required in both forms, so ["object"] fails where ["object","x"] passes.
  // `slot` takes whole numbers from 0 up, hence the refusals of -1 and 2.5, and `state` takes byte
  // values, hence those of 256 and -1.
  const std::vector<Case> cases = {
      {R"({"kind":"object","id":"x"})", true},
      {R"({"kind":"object","id":"x","slot":0,"state":null,"failure":null})", true},
      {R"(["object","x"])", true},
      {R"(["object","x",3,[1,2]])", true},
      {R"({"kind":"object","id":"x","state":[256]})", false},
      {R"({"kind":"object","id":"x","state":[-1]})", false},
      {R"({"kind":"object","id":"x","slot":-1})", false},
      {R"({"kind":"object","id":"x","slot":2.5})", false},
      {R"({"id":"x"})", false},
      {R"(["object"])", false},
      {R"("object")", false},
  };
  for (const auto& c : cases) {
    auto read = json::from_text<ContentItemResult>(c.text);
    EXPECT_EQ(read.has_value(), c.accepted) << c.text;
  }
  auto bare = json::from_text<ContentItemResult>(R"({"kind":"object","id":"x"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->slot, 0u);
  EXPECT_FALSE(bare->state);
  EXPECT_FALSE(bare->failure);
  // An explicit null reads the same as an absent key: no state, which is not the same as an empty
  // byte list.
  auto null_state = json::from_text<ContentItemResult>(R"({"kind":"object","id":"x","state":null})");
  ASSERT_TRUE(null_state);
  EXPECT_FALSE(null_state->state);
  // Missing keys are named in field order.
  auto missing = json::from_text<ContentItemResult>("{}");
  ASSERT_FALSE(missing);
  // Both `kind` and `id` are missing here, and the message has to name the first.
  EXPECT_NE(missing.error().message.find("`kind`"), std::string::npos) << missing.error().message;
  // The message speaks of all 5 elements although two are enough for an array to be accepted.
  auto short_array = json::from_text<ContentItemResult>("[]");
  ASSERT_FALSE(short_array);
  EXPECT_NE(
      short_array.error().message.find("invalid length 0, expected struct ContentItemResult with 5 elements"),
      std::string::npos)
      << short_array.error().message;
}

// Array elements follow the order of the described fields. None of the three has a default, so two
// elements are refused here, while a `ContentItemResult` may stop early.
TEST(MigrationNoteJson, ArrayAndObjectFormsAgree) {
  auto from_object = json::from_text<MigrationNote>(R"({"noteKind":"k","subjectId":"s","detail":"d"})");
  auto from_array = json::from_text<MigrationNote>(R"(["k","s","d"])");
  ASSERT_TRUE(from_object);
  ASSERT_TRUE(from_array);
  EXPECT_EQ(*from_object, *from_array);
  EXPECT_EQ(json::to_text(*from_object), R"({"noteKind":"k","subjectId":"s","detail":"d"})");
  auto short_array = json::from_text<MigrationNote>(R"(["k","s"])");
  ASSERT_FALSE(short_array);
  EXPECT_NE(short_array.error().message.find("expected struct MigrationNote with 3 elements"),
            std::string::npos);
  EXPECT_FALSE(json::from_text<MigrationNote>(R"({"subjectId":"s","detail":"d"})"));
}

// Compares whole texts, so a renamed, moved or dropped key fails the test.
TEST(MigrationBatchJson, KeysInOrder) {
  ModelBatchReply batch;
  batch.items.push_back({"object", "o", 0, {0, 1}});
  batch.items.push_back({"trash", "t", 2, {}});
  // The two empty optionals must appear as null in the output; their keys are not left out.
  batch.resolutions.push_back({"embed", "Db", "slug", "Vue", "Statut", "o", std::nullopt, std::nullopt, "p"});
  batch.notes.push_back({"k", "s", "d"});
  EXPECT_EQ(
      json::to_text(batch),
      R"({"alreadyDone":false,"items":[{"kind":"object","id":"o","slot":0,"state":[0,1]},)"
      R"({"kind":"trash","id":"t","slot":2,"state":[]}],"resolutions":[{"node":"embed","dbName":"Db",)"
      R"("slug":"slug","viewName":"Vue","groupBy":"Statut","objectId":"o","objectTypeId":null,)"
      R"("templateId":null,"groupByPropertyId":"p"}],"notes":[{"noteKind":"k","subjectId":"s","detail":"d"}]})");
  // The braces fill the reply in declaration order: done flag, items, resolutions, notes.
  WikilinkBatchReply links{true, {}, {{"Alpha", std::nullopt}}, {}};
  EXPECT_EQ(json::to_text(links),
            R"({"alreadyDone":true,"items":[],"resolutions":[{"page":"Alpha","objectId":null}],"notes":[]})");
  EXPECT_EQ(json::to_text(ToggleBatchReply{}), R"({"alreadyDone":false,"items":[],"notes":[]})");
  // Seven different numbers, so two counts written under each other's key would show.
  EXPECT_EQ(json::to_text(MigrationApplyReport{1, 2, 3, 4, 5, 6, 7}),
            R"({"objectsRewritten":1,"pmTasksRewritten":2,"versionsRewritten":3,"trashStatesRewritten":4,)"
            R"("viewTemplatesRewritten":5,"failures":6,"notesWritten":7})");
}

TEST(MigrationApplyArguments, AMalformedElementRejectsTheCallBeforeAnyStep) {
  // The first element is valid and the second is a bare 7; the whole list fails, so no caller
  // receives just the readable part.
  auto results = json::from_text<std::vector<ContentItemResult>>(R"([{"kind":"object","id":"a"},7])");
  ASSERT_FALSE(results);
  EXPECT_NE(results.error().message.find("expected struct ContentItemResult"), std::string::npos)
      << results.error().message;
  // An object in place of the list is refused for its shape, before its missing keys matter.
  auto not_list = json::from_text<std::vector<MigrationNote>>(R"({"noteKind":"k"})");
  ASSERT_FALSE(not_list);
  EXPECT_NE(not_list.error().message.find("a sequence"), std::string::npos);
  // An empty list is valid input, distinct from a malformed one.
  EXPECT_TRUE(json::from_text<std::vector<ContentItemResult>>("[]"));
}

}  // namespace
}  // namespace ombrel::app
