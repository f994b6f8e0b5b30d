/*
 * Pins the exact JSON text of the reply records and of the workspace snapshot, then reads texts
 * back and compares the records. One table sets literal replies against what write_reply gives, so
 * a renamed key, a moved field or a dropped null shows as a difference in the text. The round
 * trips compare records instead, which shows values lost or changed in reading. The snapshot tests
 * call snapshot_serialize on an empty record and on the one built by small_snapshot, and hold its
 * text against write_reply's.
 */
#include "server/wire/replies.hpp"

#include <gtest/gtest.h>

#include <string>

#include "server/wire/snapshot.hpp"

namespace ombrel::wire {
namespace {

template <class T>
std::string written(const T& value) {
  // ASSERT_TRUE needs a function that returns void, so a failure is recorded with EXPECT_TRUE and
  // the text falls back to empty; the comparison in the caller then fails as well.
  auto r = write_reply(value);
  EXPECT_TRUE(r);
  return r ? *r : std::string();
}

// What the client reads back from the reply equals what was written.
template <class T>
void reads_back(const T& value) {
  auto text = written(value);
  auto back = json::from_text<T>(text);
  // On failure ASSERT_TRUE leaves this function only: the line below never reads an empty result,
  // and the calling test goes on with its next record.
  ASSERT_TRUE(back) << text << " " << back.error().display();
  EXPECT_EQ(*back, value) << text;
}

TEST(Replies, EachRecordInDeclarationOrderWithNulls) {
  const Invitation invitation{"i", "Équipe", MemberRole::Editor, "ana", -5, std::nullopt, std::nullopt, 0};
  const std::pair<std::string, std::string> rows[] = {
      {written(invitation),
       R"({"id":"i","label":"Équipe","role":"editor","created_by":"ana","created_at":-5,"expires_at":null,"max_uses":null,"use_count":0})"},
      {written(InvitationCreated{invitation, "s"}),
       R"({"invitation":{"id":"i","label":"Équipe","role":"editor","created_by":"ana","created_at":-5,"expires_at":null,"max_uses":null,"use_count":0},"secret":"s"})"},
      {written(AccessGrant{"a", "p", "Ana", MemberRole::Owner, std::nullopt, 3, 4}),
       R"({"id":"a","profile_id":"p","display_name":"Ana","role":"owner","invitation_id":null,"created_at":3,"last_used_at":4})"},
      {written(AccessGrant{"a", "p", "Ana", MemberRole::Viewer, "i", 3, std::nullopt}),
       R"({"id":"a","profile_id":"p","display_name":"Ana","role":"viewer","invitation_id":"i","created_at":3,"last_used_at":null})"},
      {written(JoinResponse{"tok", "admin"}), R"({"token":"tok","role":"admin"})"},
      {written(PresenceSnapshot{}), R"({"online":0,"profiles":[]})"},
      {written(PresenceSnapshot{2, {{"p", "Ana", "#f00"}}}),
       R"({"online":2,"profiles":[{"profile_id":"p","name":"Ana","color":"#f00"}]})"},
      {written(OutdatedClient{12, 11}), R"({"required":12,"server":11})"},
      {written(VersionMeta{"v", "o", "named", std::nullopt, "T", {"ana", "bob"}, 1, std::nullopt}),
       R"({"id":"v","target_id":"o","kind":"named","label":null,"title":"T","contributors":["ana","bob"],"created_at":1,"created_by":null})"},
      {written(Version{"v", "o", "auto", "l", "T", {}, 1, "ana", {0, 1, 255}, std::nullopt}),
       R"({"id":"v","target_id":"o","kind":"auto","label":"l","title":"T","contributors":[],"created_at":1,"created_by":"ana","data":[0,1,255],"properties_snapshot":null})"},
      {written(Version{}),
       R"({"id":"","target_id":"","kind":"","label":null,"title":"","contributors":[],"created_at":0,"created_by":null,"data":[],"properties_snapshot":null})"},
      {written(HistoryThinning{7, 19000, {"o"}}), R"({"id":7,"day":19000,"object_ids":["o"]})"},
      {written(TrashEntryMeta{"t", "e", "Nom", "object", 9, std::nullopt}),
       R"({"id":"t","original_entry_id":"e","name":"Nom","entry_kind":"object","deleted_at":9,"deleted_by":null})"},
      {written(TrashEntry{"t", "e", R"({"a":1})", 9, "ana"}),
       R"({"id":"t","original_entry_id":"e","snapshot":"{\"a\":1}","deleted_at":9,"deleted_by":"ana"})"},
      {written(ObjectValues{"o", {{"o", "d", "v"}}, {}}),
       R"({"object_id":"o","values":[{"object_id":"o","property_definition_id":"d","value":"v"}],"relations":[]})"},
      {written(ObjectReferences{"o", {}}), R"({"source_object_id":"o","target_object_ids":[]})"},
      {written(WhiteboardSearchText{"w", "texte"}), R"({"whiteboard_id":"w","text":"texte"})"},
      {written(ObjectEventsForObject{"o", {}}), R"({"object_id":"o","events":[]})"},
      {written(EventsCursor{5, std::nullopt}), R"({"revision":5,"event_id":null})"},
      {written(std::vector<VersionMeta>{}), "[]"},
      {written(Tag{"g", "\"\\\t\x01\b\f\r\n/é", "#000"}),
       R"({"id":"g","name":"\"\\\t\u0001\b\f\r\n/é","color":"#000"})"},
      {written(Object{"o", "t", "n", std::nullopt, false, std::nullopt, -1, INT64_MIN, std::nullopt, std::nullopt}),
       R"({"id":"o","object_type_id":"t","name":"n","icon":null,"is_template":false,"template_target_type_id":null,"created_at":-1,"updated_at":-9223372036854775808,"created_by":null,"updated_by":null})"},
  };
  for (const auto& [got, expected] : rows) EXPECT_EQ(got, expected);
}

// Writing and reading use the same field tables, so a key misspelt in a table would still pass
// here; the literal texts of the test above catch that. What this test adds is that values survive
// the reading, with optional fields both set and absent.
TEST(Replies, ReadBackByTheFieldTables) {
  reads_back(Invitation{"i", "l", MemberRole::Admin, "ana", 1, 2, 3, 4});
  reads_back(InvitationCreated{Invitation{"i", "l", MemberRole::Viewer, "a", 1, std::nullopt, 5, 0}, "sec"});
  reads_back(AccessGrant{"a", "p", "Ana", MemberRole::Editor, "i", 3, std::nullopt});
  reads_back(JoinResponse{"t", "viewer"});
  reads_back(PresenceSnapshot{1, {{"p", "n", "c"}}});
  // 4294967295 is the largest unsigned 32-bit value, so a reader going through a signed 32-bit
  // integer would fail here.
  reads_back(OutdatedClient{12, 4294967295u});
  reads_back(VersionMeta{"v", "o", "k", "l", "t", {"a"}, 1, "b"});
  // The last field holds the text {} and not an object: it has to come back as the same two
  // characters.
  reads_back(Version{"v", "o", "k", std::nullopt, "t", {}, 1, std::nullopt, {9, 8}, "{}"});
  reads_back(HistoryThinning{1, 2, {"a", "b"}});
  reads_back(TrashEntryMeta{"t", "e", "n", "k", 1, "a"});
}

// Builds the filled record for the round trip, giving the lists it touches one element each and
// leaving the others empty. The records are initialised by position, so a field inserted in the
// middle of one shifts the values after it and this function must follow.
WorkspaceSnapshot small_snapshot() {
  WorkspaceSnapshot s;
  s.object_types.push_back(ObjectType{"t", "Page", "Pages", std::nullopt, "#fff", true, 0, 1, 2, std::nullopt, std::nullopt});
  s.objects.push_back(Object{"o", "t", "Nom", "i", false, std::nullopt, 1, 2, "ana", std::nullopt});
  // The relation points to o2, which is not among the objects above; the round trip expects it
  // back unchanged.
  s.object_values.push_back(ObjectValues{"o", {{"o", "d", "x"}}, {{"o", "r", "o2", 1}}});
  s.tags.push_back(Tag{"g", "n", "c"});
  // Object tags are pairs and not records with named fields, so they are written as two-element
  // arrays, ["o","g"].
  s.object_tags.emplace_back("o", "g");
  s.trash.push_back(TrashEntryMeta{"tr", "e", "n", "object", 3, std::nullopt});
  s.object_events_cursor = EventsCursor{4, "e1"};
  s.history_thinnings_cursor = 7;
  s.snapshot_at = 100;
  s.revision = 42;
  s.my_role = "editor";
  s.settings.emplace_back("k", "v");
  s.members.push_back(Member{"ana", "Ana", "a@b", "owner", std::nullopt});
  // The values given as "[]" are texts that hold JSON, so they are written in quotes, unlike an
  // empty list.
  s.pm_tasks.push_back(TaskDetails{"o", std::nullopt, "todo", std::nullopt, std::nullopt, "[]", std::nullopt,
                                   std::nullopt, "[]", std::nullopt, std::nullopt, std::nullopt, 0, 1, 2});
  return s;
}

TEST(Snapshot, EmptyCarriesAll33Keys) {
  std::string out;
  snapshot_serialize(out, WorkspaceSnapshot{});
  // Adjacent literals join into one text without any separator, so the comma between two keys has
  // to stand at the end of each piece.
  EXPECT_EQ(out,
            R"({"object_types":[],"property_definitions":[],"objects":[],"object_values":[],"tree_entries":[],)"
            R"("folders":[],"whiteboards":[],"object_type_views":[],"tags":[],"object_tags":[],"object_references":[],)"
            R"("whiteboard_search_texts":[],"trash":[],"object_events":[],"object_events_cursor":null,)"
            R"("history_thinnings":[],"history_thinnings_cursor":null,"snapshot_at":0,"revision":0,"my_role":null,)"
            R"("settings":[],"members":[],"pm_workstreams":[],"task_statuses":[],"pm_tasks":[],"pm_milestones":[],)"
            R"("pm_task_types":[],"pm_disciplines":[],"pm_test_cases":[],"pm_workstream_links":[],)"
            R"("pm_test_case_bugs":[],"pm_notifications":[],"purged_objects":[]})");
  auto value = json::parse(out);
  ASSERT_TRUE(value);
  // Sorts the members by the kind of their value: 28 empty lists, 3 nulls and 2 integers make up
  // the 33 keys. A new field in the snapshot changes the literal above, the total and one of these
  // counts.
  int lists = 0, nulls = 0, integers = 0;
  for (const auto& m : value->as_object()) {
    // The test for an array comes first because as_array is meant for arrays only; each condition
    // adds 0 or 1.
    lists += m.value.is_array() && m.value.as_array().empty();
    nulls += m.value.is_null();
    // The zeros of snapshot_at and revision are parsed as unsigned, the kind counted here.
    integers += m.value.kind() == json::Value::Kind::UInt;
  }
  EXPECT_EQ(value->as_object().size(), 33u);
  EXPECT_EQ(lists, 28);
  EXPECT_EQ(nulls, 3);
  EXPECT_EQ(integers, 2);
}

TEST(Snapshot, WrittenAsTheRecordsAreAndReadBack) {
  const auto s = small_snapshot();
  std::string out;
  snapshot_serialize(out, s);
  // The searches pin the shapes that equality after reading would not show: pairs as arrays, the
  // cursor as an object, and the keys of a task in order.
  EXPECT_NE(out.find(R"("object_tags":[["o","g"]])"), std::string::npos);
  EXPECT_NE(out.find(R"("settings":[["k","v"]])"), std::string::npos);
  EXPECT_NE(out.find(R"("object_events_cursor":{"revision":4,"event_id":"e1"})"), std::string::npos);
  EXPECT_NE(out.find(R"("pm_tasks":[{"object_id":"o","type_id":null,"status_id":"todo")"), std::string::npos);
  auto back = json::from_text<WorkspaceSnapshot>(out);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, s);
  // The general reply writer and snapshot_serialize must give the same bytes for the same record.
  EXPECT_EQ(*write_reply(s), out);
}

}  // namespace
}  // namespace ombrel::wire
