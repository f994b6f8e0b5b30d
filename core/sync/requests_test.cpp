// The bodies of the requests to a workspace server, character for
// character, and the push body against what the queue stores.
#include "core/sync/requests.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/db/rows.hpp"
#include "core/sync/queue.hpp"
#include "core/testing/metadata_op_samples.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel {
namespace {

using M = MetadataOp;

// Each text is written while the table is built, and the loop at the end only compares strings.
// Optional fields left out come out as null with their key kept, while an empty text stays a text:
// the owner without an email gives "email":"", not null.
TEST(RequestBodyTexts, EveryKeyInOrderNullForAbsentEscapedTexts) {
  struct Case {
    std::string written;
    // A view is enough here, since each expected text is a string literal and outlives the table.
    std::string_view expected;
  };
  // The inputs are ordinary literals and the expected texts raw ones, so a backslash on the right
  // stands for itself. The name Ana "la" with its line break must come out with \" and \n as two
  // characters each, while É goes as its own UTF-8 bytes. Negative numbers pass unchanged, as
  // max_uses -1 shows, and the bytes {1, 255} become an array of numbers.
  const Case cases[] = {
      {request_body_text(InvitationCreateRequest{"Équipe", "editor", std::nullopt, std::nullopt}),
       R"({"label":"Équipe","role":"editor","lifetime_seconds":null,"max_uses":null})"},
      {request_body_text(InvitationCreateRequest{"l", "viewer", 3600, -1}),
       R"({"label":"l","role":"viewer","lifetime_seconds":3600,"max_uses":-1})"},
      {request_body_text(AccessRoleRequest{"admin"}), R"({"role":"admin"})"},
      {request_body_text(JoinRequest{"s3cr3t", "p1", "Ana \"la\"\nGrande"}),
       R"({"secret":"s3cr3t","profile_id":"p1","display_name":"Ana \"la\"\nGrande"})"},
      {request_body_text(CreateVersionRequest{"milestone", std::nullopt, std::nullopt, std::nullopt}),
       R"({"kind":"milestone","label":null,"created_by":null,"again":null})"},
      {request_body_text(CreateVersionRequest{"restore", "avant", "p1", std::nullopt}),
       R"({"kind":"restore","label":"avant","created_by":"p1","again":null})"},
      {request_body_text(CreateVersionRequest{"milestone", "v", "p1", VersionAgain{"v1", "Notes", {"p1"}, 7, {1, 255}, "{}"}}),
       R"({"kind":"milestone","label":"v","created_by":"p1","again":{"id":"v1","title":"Notes","contributors":["p1"],)"
       R"("created_at":7,"data":[1,255],"properties_snapshot":"{}"}})"},
      {request_body_text(OwnerInfo{"p1", "ana", "Ana", "", "#e05555"}),
       R"({"id":"p1","username":"ana","display_name":"Ana","email":"","color":"#e05555"})"},
      {request_body_text(CreateWorkspaceRequest{OwnerInfo{"p1", "ana", "Ana", "a@b.c", "#fff"}, "tok"}),
       R"({"owner":{"id":"p1","username":"ana","display_name":"Ana","email":"a@b.c","color":"#fff"},"token":"tok"})"},
      {push_body_text({}), "[]"},
  };
  // The comparison is on the whole text, so a key moved, added or renamed, or a space between
  // tokens, fails the case even though the JSON might mean the same.
  for (const auto& c : cases) EXPECT_EQ(c.written, c.expected);
}

TEST(RequestBodyTexts, TheJsonContentTypeIsAddedUnlessTheRequestNamesOne) {
  OutgoingBody plain;
  // Starts from a body with neither text nor headers, so the one header found afterwards is the
  // one the call added.
  attach_json_body(plain, AccessRoleRequest{"viewer"});
  EXPECT_EQ(plain.text, R"({"role":"viewer"})");
  EXPECT_EQ(plain.headers,
            (std::vector<std::pair<std::string, std::string>>{{"content-type", "application/json"}}));

  // The content type is named here with capitals, unlike the one the call adds. Finding two
  // headers and not three afterwards shows that the name is matched whatever its case, and the
  // second value shows that the caller's charset is left alone.
  OutgoingBody typed{"",
                     {{"x-ombrel-create-secret", "s"}, {"Content-Type", "application/json; charset=utf-8"}}};
  attach_json_body(typed, CreateVersionRequest{"milestone", std::nullopt, std::nullopt, std::nullopt});
  EXPECT_EQ(typed.headers.size(), 2u);
  EXPECT_EQ(typed.headers[1].second, "application/json; charset=utf-8");

  // The push has its own function, which must add the content type as well. With no op the text is
  // an empty array, not an empty text.
  OutgoingBody push;
  attach_push_body(push, std::vector<MetadataOp>{});
  EXPECT_EQ(push.text, "[]");
  EXPECT_EQ(push.headers.size(), 1u);
}

// Calls the writer directly, with no database, so these forms hold whatever the queue does with
// the same ops.
TEST(PushBodyText, ElementsInOrderDuplicatesKeptEachInItsWrittenForm) {
  struct Case {
    std::vector<MetadataOp> ops;
    std::string_view expected;
  };
  // The longer texts are adjacent raw literals that the language joins, so the comma between two
  // elements sits at the end of the first one. Deleting tag g twice must give two elements, as the
  // writer merges nothing. In the tag's name the quote, backslash, tab, line break and control
  // character are escaped, but é and the slash are not. The event's next_value is itself JSON
  // text, "n" with its quotes, so those quotes are escaped once more inside the string.
  const Case cases[] = {
      {{M::DeleteTaskStatus{"todo", std::nullopt}, M::DeletePmTaskType{"bug", "feature"}},
       R"([{"kind":"delete_task_status","id":"todo","fallback_id":null},)"
       R"({"kind":"delete_pm_task_type","id":"bug","fallback_id":"feature"}])"},
      {{M::ArchivePmWorkstream{"ws", -5}},
       R"([{"kind":"archive_pm_workstream","id":"ws","archived_at":-5}])"},
      {{M::SetObjectTags{"o", {}}, M::PurgeVersions{{}}},
       R"([{"kind":"set_object_tags","object_id":"o","tag_ids":[]},{"kind":"purge_versions","target_ids":[]}])"},
      {{M::SetPropertyValues{"o", {}, {}}},
       R"([{"kind":"set_property_values","object_id":"o","values":[],"relations":[]}])"},
      {{M::UpsertWhiteboard{Whiteboard{"w", "T", std::nullopt, 1, 2, std::nullopt}},
        M::UpsertFolder{Folder{"f", "D", "i", 1, 2, "p"}}},
       R"([{"kind":"upsert_whiteboard","whiteboard":{"id":"w","name":"T","icon":null,"created_at":1,"updated_at":2,"created_by":null}},)"
       R"({"kind":"upsert_folder","folder":{"id":"f","name":"D","icon":"i","created_at":1,"updated_at":2,"created_by":"p"}}])"},
      {{M::UpsertPmDiscipline{PmDiscipline{"dev", "Dév", "#0f0", 2}}},
       R"([{"kind":"upsert_pm_discipline","discipline":{"id":"dev","name":"Dév","color":"#0f0","position":2}}])"},
      {{M::UpsertTag{Tag{"g", "a\"b\\c\td\ne\u0001é/", "#000"}}, M::DeleteTag{"g"}, M::DeleteTag{"g"}},
       R"([{"kind":"upsert_tag","tag":{"id":"g","name":"a\"b\\c\td\ne\u0001é/","color":"#000"}},)"
       R"({"kind":"delete_tag","id":"g"},{"kind":"delete_tag","id":"g"}])"},
      {{M::AppendObjectEvents{{ObjectEvent{"e", "o", "rename", std::nullopt, std::nullopt, std::nullopt,
                                           std::nullopt, "\"n\"", 5, 0, std::nullopt, true, std::nullopt}}}},
       R"([{"kind":"append_object_events","events":[{"id":"e","object_id":"o","event_kind":"rename",)"
       R"("property_definition_id":null,"property_name":null,"element_id":null,"previous_value":null,)"
       R"("next_value":"\"n\"","changed_at_ms":5,"ordinal":0,"changed_by":null,"is_baseline":true,"caused_by":null}]}])"},
  };
  // Empty lists within an op are written as [], as the tags and values cases ask, and their keys
  // are not dropped.
  for (const auto& c : cases) EXPECT_EQ(push_body_text(c.ops), c.expected);
}

// The test reads the queue without a filter and matches it with the samples by position, so the
// workspace it starts from must have nothing queued.
class PushBodyAndQueue : public testing::MigratedWorkspace {};

// Each op queued then read back and pushed is, as its element, the very text
// of its queue row. (The kinds an older version queued for folders,
// whiteboards and tasks are sent as the objects they became, not as queued.)
TEST_F(PushBodyAndQueue, AnElementIsThePayloadTheQueueStored) {
  std::vector<MetadataOp> samples;
  for (auto& op : testing::metadata_op_samples()) {
    using K = MetadataOpKind;
    // The kind is read before the op is moved into the list below.
    const auto kind = op.kind();
    if (kind == K::UpsertFolder || kind == K::DeleteFolder || kind == K::UpsertWhiteboard ||
        kind == K::DeleteWhiteboard || kind == K::UpsertPmTask)
      continue;
    samples.push_back(std::move(op));
  }
  // The ops are queued in sample order, which the queue's ids then keep. A refused op ends the
  // test here, as every later comparison needs one row for each sample.
  for (const auto& op : samples) ASSERT_TRUE(enqueue_metadata_op(conn(), op));
  // Reads the stored text straight from the table, without going through the loader, so that it
  // can serve as the reference for what the loader and the writer produce.
  auto payloads =
      db::read_all_rows(conn(), "SELECT payload FROM sync_queue ORDER BY id", {}, db::column_text);
  ASSERT_TRUE(payloads);
  auto queued = load_queued_ops(conn());
  ASSERT_TRUE(queued);
  // Fails if the queue dropped a sample or merged it with another, so a sample added later must
  // not replace an earlier one's row.
  ASSERT_EQ(queued->ops.size(), samples.size());
  // Joins the payloads by hand instead of calling the writer under test: rows A and B give [A,B],
  // with no space and no comma after the last.
  std::string expected = "[";
  for (std::size_t i = 0; i < payloads->size(); ++i) {
    if (i > 0) expected += ',';
    expected += (*payloads)[i];
  }
  expected += ']';
  // The ops read back from the queue and the samples that were never stored must both give the
  // reference text. The first shows that reading a payload and writing it again changes no
  // character, the second that queueing changes nothing of an op.
  EXPECT_EQ(push_body_text(queued->ops), expected);
  EXPECT_EQ(push_body_text(samples), expected);
  // The same text again, this time from the function that reads the queue by itself, which also
  // has to count the ops it put in.
  auto body = build_push_body(conn());
  ASSERT_TRUE(body) << body.error().display();
  EXPECT_EQ(body->text, expected);
  EXPECT_EQ(body->op_count, samples.size());
}

}  // namespace
}  // namespace ombrel
