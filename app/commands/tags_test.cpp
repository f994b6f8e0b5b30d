// Tag commands through the dispatcher on a remote workspace: what each
// reports to the outgoing queue, what it answers and what it refuses.
#include "app/commands/tags.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "app/testing/model_session.hpp"

namespace ombrel::app {
namespace {

using testing::ModelSession;

TEST(TagCommands, ReportWhatTheyChange) {
  testing::expect_reports({
      {"create_tag", R"({"name":" Vert "})", {"upsert_tag"}, true},
      {"create_tag", R"({"name":"ROUGE","color":"#000000"})", {"upsert_tag:t-1"}},
      {"rename_tag", R"({"id":"t-1","name":"Carmin"})", {"upsert_tag:t-1"}},
      {"set_tag_color", R"({"id":"t-1","color":"pas une couleur"})", {"upsert_tag:t-1"}},
      {"delete_tag", R"({"id":"t-1","changedBy":"p"})", {"set_object_tags:o-a", "set_object_tags:o-b", "delete_tag:t-1"}},
      {"delete_tag", R"({"id":"nope"})", {"delete_tag:nope"}},
      {"attach_tag", R"({"objectId":"o-c","tagId":"t-1","changedBy":null})", {"set_object_tags:o-c"}},
      {"attach_tag", R"({"objectId":"o-a","tagId":"t-1"})", {"set_object_tags:o-a"}},
      {"detach_tag", R"({"objectId":"o-c","tagId":"t-1"})", {"set_object_tags:o-c"}},
      {"set_object_tags", R"({"objectId":"o-c","tagIds":["t-1","t-1","nope"]})", {"set_object_tags:o-c"}},
      {"set_object_tags", R"({"objectId":"o-a","tagIds":[]})", {"set_object_tags:o-a"}},
      // An id that names no object gets an empty report, not a foreign-key failure.
      {"list_tags", "{}", {}},
      {"list_object_tags", R"({"objectId":"o-a"})", {}},
      {"list_tags_by_object", "{}", {}},
  });
}

TEST(TagCommands, RefusalsReportNothing) {
  testing::expect_refusals({
      {"create_tag", R"({"name":"   "})", "Le nom ne peut pas être vide."},
      {"rename_tag", R"({"id":"t-1","name":""})", "Le nom ne peut pas être vide : « Rouge »."},
      {"rename_tag", R"({"id":"nope","name":"x"})", "Tag introuvable : « nope »."},
      {"set_tag_color", R"({"id":"nope","color":"#fff"})", "Tag introuvable : « nope »."},
      {"attach_tag", R"({"objectId":"absent","tagId":"t-1"})", ""},
      {"attach_tag", R"({"objectId":"o-a","tagId":"absent"})", ""},
      {"set_object_tags", R"({"objectId":"o-a","tagIds":"t-1"})",
       "invalid args `tagIds` for command `set_object_tags`: invalid type: string \"t-1\", expected a sequence"},
  });
}

TEST(TagCommands, TagsSetOnAnUnknownObjectLinkNothingAndAreRefused) {
  ModelSession s;
  auto answer = s.call("set_object_tags", R"({"objectId":"ghost","tagIds":["t-1","t-2"],"changedBy":"p"})");
  EXPECT_EQ(answer.status, 400) << answer.body;
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_tags WHERE object_id = 'ghost'"), 0);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_events WHERE object_id = 'ghost'"), 0);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_queue"), 0);
}

TEST(TagCommands, DeletingATagCarriedByTwoObjectsSendsBothRemainders) {
  ModelSession s;
  s.ok("delete_tag", R"({"id":"t-1","changedBy":"p"})");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_tags WHERE tag_id = 't-1'"), 0);
  EXPECT_EQ(s.count("SELECT COUNT(DISTINCT object_id) FROM object_events WHERE element_id = 't-1' AND changed_by = 'p'"), 2);
  auto payload = db::read_one_row(s.conn(), "SELECT payload FROM sync_queue ORDER BY id LIMIT 1", {},
                                  db::column_text);
  ASSERT_TRUE(payload);
  // The set-up's link to the tag that stays is this copy's change; the
  // deleted tag's links go with its own deletion, which the server applies
  // to every link it holds of it.
  // It goes with the time of that change, whatever it is.
  EXPECT_EQ(std::regex_replace(*payload, std::regex("[0-9]{10,}"), "«t»"),
            R"({"kind":"set_object_tags","object_id":"o-a","tag_ids":["t-2"],"changed":["t-2"],"changed_at":[«t»]})");
  auto deletion = db::read_one_row(s.conn(), "SELECT COUNT(*) FROM sync_queue WHERE entity_id = 't-1'", {},
                                   db::column_integer);
  ASSERT_TRUE(deletion);
  EXPECT_EQ(*deletion, 1);
}

TEST(TagCommands, AnswersAndListings) {
  ModelSession s;
  // The existing tag of that name, whatever the case and colour.
  EXPECT_EQ(s.ok("create_tag", R"({"name":" rouge ","color":"#000"})"), R"({"id":"t-1","name":"Rouge","color":"#6bb5d7"})");
  EXPECT_EQ(s.ok("list_tags", "{}"), R"([{"id":"t-2","name":"bleu","color":"#7cc47f"},{"id":"t-1","name":"Rouge","color":"#6bb5d7"}])");
  EXPECT_EQ(s.ok("list_object_tags", R"({"objectId":"o-a"})"),
            R"([{"id":"t-2","name":"bleu","color":"#7cc47f"},{"id":"t-1","name":"Rouge","color":"#6bb5d7"}])");
  EXPECT_EQ(s.ok("list_tags_by_object", "{}"), R"({"o-a":["t-2","t-1"],"o-b":["t-1"]})");
  // Two tags before: the third takes the palette's third colour.
  auto made = json::from_text<Tag>(s.ok("create_tag", R"({"name":"Neuf"})"));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->color, kTagPalette[2]);
  s.ok("set_object_tags", R"({"objectId":"o-a","tagIds":[]})");
  s.ok("set_object_tags", R"({"objectId":"o-b","tagIds":[]})");
  EXPECT_EQ(s.ok("list_tags_by_object", "{}"), "{}");
}

TEST(TagCommands, WithoutAnOpenWorkspaceEveryCommandRefuses) {
  testing::AppFixture fx;
  for (auto name : {"create_tag", "rename_tag", "set_tag_color", "delete_tag", "attach_tag", "detach_tag",
                    "set_object_tags", "list_tags", "list_object_tags", "list_tags_by_object"}) {
    auto answer = fx.call(name, R"({"id":"t","name":"n","color":"c","objectId":"o","tagId":"t","tagIds":[]})");
    EXPECT_EQ(answer.body, json::to_text(std::string(kNoWorkspaceOpen))) << name;
  }
}

}  // namespace
}  // namespace ombrel::app
