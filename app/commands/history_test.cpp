// History commands through the dispatcher, on real workspace files: the
// journal as the page reads it, restorations with and without fingerprint,
// the stamp of a restoration to a point, and the result records.
#include "app/commands/history.hpp"

#include <gtest/gtest.h>

#include "app/testing/model_session.hpp"

namespace ombrel::app {
namespace {

using testing::ModelSession;

// A page made through the command (so with its baseline), then renamed
// once by "p"; the rename's event.
ObjectEvent rename_new_page(ModelSession& s) {
  auto made = json::from_text<Object>(
      s.ok("create_object", R"({"object":{"object_type_id":"page","name":"Avant"}})"));
  // These checks are EXPECT because the ASSERT macros return without a value and cannot be used in
  // a function that returns one.
  EXPECT_TRUE(made);
  // If the creation failed, an empty id lets the helper go on without reading a missing result.
  const std::string id = made ? made->id : std::string();
  s.ok("rename_object", R"({"id":")" + id + R"(","name":"Neuf","changedBy":"p"})");
  auto events = json::from_text<std::vector<ObjectEvent>>(
      s.ok("list_object_history_events", R"({"objectId":")" + id + R"("})"));
  EXPECT_TRUE(events);
  EXPECT_FALSE(events->empty());
  // Drops what the creation and the rename queued, so a test sees only the operations of its own
  // calls.
  s.clear_queue();
  // The newest event comes last in the list, so back() is the rename.
  return events && !events->empty() ? events->back() : ObjectEvent{};
}

TEST(HistoryCommands, TheJournalHoldsTheRenameAndNoBaseline) {
  ModelSession s;
  const auto event = rename_new_page(s);
  // The helper returns a blank event when it fails; a filled object id shows that a real one came
  // back.
  EXPECT_FALSE(event.object_id.empty());
  EXPECT_EQ(event.event_kind, "name");
  // Values are stored as JSON text, so the name keeps its quotes.
  EXPECT_EQ(event.next_value, R"("Neuf")");
  EXPECT_EQ(event.changed_by, "p");
  EXPECT_FALSE(event.is_baseline);
  // An unknown object gives an empty list, not an error.
  EXPECT_EQ(s.ok("list_object_history_events", R"({"objectId":"nope"})"), "[]");
}

TEST(HistoryCommands, AnEventIsWrittenWithItsThirteenKeysNullsInPlace) {
  // The fields are filled by position: 7 is the time, 2 the ordinal and the last "c" the cause.
  // Moving a member of the struct would shift them.
  ObjectEvent event{"e",          "o", "tag", std::nullopt, std::nullopt, std::nullopt, R"("a")",
                    std::nullopt, 7,   2,     std::nullopt, false,        "c"};
  // The full text is compared, so key order counts and an absent value must appear as null. The
  // previous value is JSON inside JSON: "a" with its quotes is written with both quotes escaped.
  EXPECT_EQ(
      json::to_text(event),
      R"({"id":"e","object_id":"o","event_kind":"tag","property_definition_id":null,"property_name":null,)"
      R"("element_id":null,"previous_value":"\"a\"","next_value":null,"changed_at_ms":7,"ordinal":2,)"
      R"("changed_by":null,"is_baseline":false,"caused_by":"c"})");
  // The same characters travel in the push body.
  const std::string pushed = MetadataOp(MetadataOp::AppendObjectEvents{{event}}).serialize();
  // The brackets make the match an array holding exactly this one event.
  EXPECT_NE(pushed.find("[" + json::to_text(event) + "]"), std::string::npos) << pushed;
}

TEST(HistoryCommands, AStaleFingerprintIsRefusedAndWritesNothing) {
  ModelSession s;
  const auto event = rename_new_page(s);
  const std::string& h = event.object_id;
  // Both counts are taken after the rename, so any difference later comes from the refused call
  // alone.
  const auto events_before = s.count("SELECT COUNT(*) FROM object_events");
  const auto revision = s.revision();
  auto answer = s.call("restore_object_event", R"({"objectId":")" + h + R"(","eventId":")" + event.id +
                                                   R"(","fingerprint":"ancien","changedBy":"p"})");
  EXPECT_EQ(answer.status, 400);
  // The error body is itself a JSON string, so the expected text is encoded the same way before
  // comparing.
  EXPECT_EQ(
      answer.body,
      json::to_text(std::string("L'objet a changé entre-temps : relis l'historique avant de restaurer.")));
  // A refusal must leave no trace: the same number of events, the name still "Neuf", an empty
  // queue and an unmoved revision.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_events"), events_before);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE id = ?1 AND name = 'Neuf'", {db::Param(h)}), 1);
  EXPECT_TRUE(s.queued().empty());
  EXPECT_EQ(s.revision(), revision);
}

TEST(HistoryCommands, WithoutFingerprintTheNameComesBackAndThePictureIsReported) {
  ModelSession s;
  const auto event = rename_new_page(s);
  const std::string& h = event.object_id;
  auto outcome = json::from_text<RestorationOutcome>(
      s.ok("restore_object_event",
           R"({"objectId":")" + h + R"(","eventId":")" + event.id + R"(","changedBy":"p"})"));
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->restoration_event_id);
  // The outcome carries the name that came back, which is the value from before the rename.
  EXPECT_EQ(outcome->renamed_to, "Avant");
  EXPECT_FALSE(outcome->tags_changed);
  // The tags did not change, so no set_object_tags follows the picture.
  EXPECT_EQ(s.queued(), (std::vector<std::string>{"upsert_object:" + h, "set_property_values:" + h}));
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE id = ?1 AND name = 'Avant'", {db::Param(h)}), 1);
}

TEST(HistoryCommands, RestoringTheNameRebuildsTheSearchEntry) {
  ModelSession s;
  const auto event = rename_new_page(s);
  const std::string& h = event.object_id;
  // Checking the entry under the new name first proves that the match after the restoration is a
  // rebuilt entry.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM search_index WHERE object_id = ?1 AND indexed_text LIKE '%Neuf%'",
                    {db::Param(h)}),
            1);
  // changedBy is left out as well, which shows that a restoration may have no author.
  s.ok("restore_object_event", R"({"objectId":")" + h + R"(","eventId":")" + event.id + R"("})");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM search_index WHERE object_id = ?1 AND indexed_text LIKE '%Avant%'",
                    {db::Param(h)}),
            1);
}

TEST(HistoryCommands, RestoringATagChangeReportsTheTagsAfterThePicture) {
  ModelSession s;
  const auto event = rename_new_page(s);
  const std::string& h = event.object_id;
  s.ok("attach_tag", R"({"objectId":")" + h + R"(","tagId":"t-1","changedBy":"p"})");
  // The journal is read again because the event to undo is now the tag's, last in the list, and no
  // longer the rename.
  auto events = json::from_text<std::vector<ObjectEvent>>(
      s.ok("list_object_history_events", R"({"objectId":")" + h + R"("})"));
  ASSERT_TRUE(events);
  ASSERT_FALSE(events->empty());
  // attach_tag queues its own operations, so the queue is cleared a second time before the
  // restoration.
  s.clear_queue();
  auto outcome = json::from_text<RestorationOutcome>(s.ok(
      "restore_object_event", R"({"objectId":")" + h + R"(","eventId":")" + events->back().id + R"("})"));
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->tags_changed);
  // Undoing a tag event leaves the name alone, even though the object was renamed earlier.
  EXPECT_FALSE(outcome->renamed_to);
  EXPECT_EQ(s.queued(), (std::vector<std::string>{"upsert_object:" + h, "set_property_values:" + h,
                                                  "set_object_tags:" + h}));
  // The page had only the tag attached above, so undoing that step leaves it with none.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_tags WHERE object_id = ?1", {db::Param(h)}), 0);
}

TEST(HistoryCommands, TheFingerprintOfTheListedPlanIsAccepted) {
  ModelSession s;
  const auto event = rename_new_page(s);
  const std::string& h = event.object_id;
  auto plans = json::from_text<std::vector<EventRestorationPlan>>(
      s.ok("list_restorable_object_events", R"({"objectId":")" + h + R"("})"));
  ASSERT_TRUE(plans);
  // The rename is the one restorable event; the creation offers no plan.
  ASSERT_EQ(plans->size(), 1u);
  EXPECT_EQ((*plans)[0].event_id, event.id);
  // Nothing was written between the listing and this call, so the fingerprint still matches the
  // object.
  s.ok("restore_object_event", R"({"objectId":")" + h + R"(","eventId":")" + event.id +
                                   R"(","fingerprint":")" + (*plans)[0].fingerprint + R"("})");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE id = ?1 AND name = 'Avant'", {db::Param(h)}), 1);
  // For the whiteboard the listing is simply empty, whereas planning a restoration to a point
  // refuses it with a message.
  EXPECT_EQ(s.ok("list_restorable_object_events", R"({"objectId":"wb"})"), "[]");
}

TEST(HistoryCommands, ARestorationToAPointIsStampedNoEarlierThanNotBeforeNorYearsAhead) {
  // Five minutes, or 300,000 ms: the furthest ahead of the present that the stamp may be pushed.
  constexpr std::int64_t kMargin = 5 * 60 * 1000;
  // One bound lies inside the margin, at 60,000 ms, and one far outside it, at ten years or
  // 315,360,000,000 ms. The LL suffix keeps that product out of int, which it would overflow.
  for (const std::int64_t ahead : {std::int64_t{60'000}, std::int64_t{10LL * 365 * 24 * 3600 * 1000}}) {
    SCOPED_TRACE(ahead);
    ModelSession s;
    const auto event = rename_new_page(s);
    const std::string& h = event.object_id;
    // One millisecond before the rename, a moment at which the page was still called "Avant".
    const auto at = std::to_string(event.changed_at_ms - 1);
    const std::int64_t before = unix_now_ms();
    const std::int64_t bound = before + ahead;
    auto outcome = json::from_text<RestorationOutcome>(
        s.ok("restore_object_to_point", R"({"objectId":")" + h + R"(","atMs":)" + at + R"(,"notBeforeMs":)" +
                                            std::to_string(bound) + R"(,"changedBy":"q"})"));
    const std::int64_t after = unix_now_ms();
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(outcome->restoration_event_id);
    EXPECT_EQ(outcome->renamed_to, "Avant");
    const std::int64_t stamped = s.count("SELECT MAX(changed_at_ms) FROM object_events WHERE changed_by = 'q'");
    // No event by "q" may differ from the largest time, so checking that one time covers them all.
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_events WHERE changed_by = 'q' AND changed_at_ms <> ?1",
                      {db::Param(stamped)}),
              0);
    // The server reads its clock somewhere between before and after. One minute ahead, both
    // minimums are the bound, so the stamp must equal it exactly. Ten years ahead, the stamp must
    // fall between before and after, each plus five minutes.
    EXPECT_GE(stamped, std::min(bound, before + kMargin));
    EXPECT_LE(stamped, std::min(bound, after + kMargin));
    EXPECT_EQ(s.queued(), (std::vector<std::string>{"upsert_object:" + h, "set_property_values:" + h}));
  }
}

TEST(HistoryCommands, AnEarlierNotBeforeLeavesTheStampAtThePresent) {
  ModelSession s;
  const auto event = rename_new_page(s);
  const std::string& h = event.object_id;
  const auto at = std::to_string(event.changed_at_ms - 1);
  // A bound of 1 is far in the past; taking it as the stamp would date the restoration long before
  // the rename.
  s.ok("restore_object_to_point",
       R"({"objectId":")" + h + R"(","atMs":)" + at + R"(,"notBeforeMs":1,"changedBy":"q"})");
  // Counts events by "q" older than the rename: a single one would mean that the bound had
  // replaced the present.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_events WHERE changed_by = 'q' AND changed_at_ms < ?1",
                    {db::Param(event.changed_at_ms)}),
            0);
}

TEST(HistoryCommands, NothingToRestoreAnswersTheEmptyOutcomeAndReportsNothing) {
  ModelSession s;
  const auto event = rename_new_page(s);
  const std::string& h = event.object_id;
  const auto revision = s.revision();
  // Just after the rename the past state equals the current one, so there is nothing to bring
  // back.
  const auto now = std::to_string(event.changed_at_ms + 1);
  // The empty outcome is a success with its four keys written out, and the queue and the revision
  // stay untouched.
  EXPECT_EQ(s.ok("restore_object_to_point", R"({"objectId":")" + h + R"(","atMs":)" + now + "}"),
            R"({"restoration_event_id":null,"renamed_to":null,"values_changed":false,"tags_changed":false})");
  EXPECT_TRUE(s.queued().empty());
  EXPECT_EQ(s.revision(), revision);
}

TEST(HistoryCommands, AnAnchorNeedsBothHalves) {
  EXPECT_FALSE(history_anchor(std::string("{}"), std::nullopt));
  EXPECT_FALSE(history_anchor(std::nullopt, 5));
  auto anchor = history_anchor(std::string("{}"), 5);
  // The anchor must exist before its fields are read, hence ASSERT here.
  ASSERT_TRUE(anchor);
  EXPECT_EQ(anchor->snapshot, "{}");
  EXPECT_EQ(anchor->at_ms, 5);
}

TEST(HistoryCommands, ReadingThePastReportsNothing) {
  ModelSession s;
  const auto event = rename_new_page(s);
  const std::string& h = event.object_id;
  const auto revision = s.revision();
  const auto at = std::to_string(event.changed_at_ms - 1);
  // The snapshot "pas lu" is not valid JSON, yet the call succeeds: without anchorAtMs the anchor
  // is dropped before the text is read, and the result is marked as not anchored.
  auto snapshot = json::from_text<ObjectSnapshot>(
      s.ok("reconstruct_object_at",
           R"({"objectId":")" + h + R"(","atMs":)" + at + R"(,"anchorSnapshot":"pas lu"})"));
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->name, "Avant");
  EXPECT_FALSE(snapshot->anchored);
  // The other half alone, a time without a snapshot, is dropped in the same way.
  auto plan = json::from_text<PointRestorationPlan>(s.ok(
      "plan_object_point_restoration", R"({"objectId":")" + h + R"(","atMs":)" + at + R"(,"anchorAtMs":3})"));
  ASSERT_TRUE(plan);
  EXPECT_FALSE(plan->fingerprint.empty());
  // Only the name differs between the two moments, so the plan holds a single change.
  EXPECT_EQ(plan->changes.size(), 1u);
  EXPECT_TRUE(s.queued().empty());
  EXPECT_EQ(s.revision(), revision);
  auto refused = s.call("plan_object_point_restoration", R"({"objectId":"wb","atMs":1})");
  EXPECT_EQ(refused.body,
            json::to_text(std::string("L'historique d'un whiteboard n'est pas encore consultable.")));
}

TEST(HistoryCommands, ResultRecordsKeepTheirNullsAndEmptyLists) {
  // Only the first field is given; the others must be written as null and not left out.
  EXPECT_EQ(json::to_text(RestorationChange{"tag"}),
            R"({"kind":"tag","definition_id":null,"property_name":null,"value_kind":null,"element_id":null,)"
            R"("element_name":null,"current_value":null,"restored_value":null,"present":null})");
  // A default plan must write its lists as [] and its flags as false, with null kept for the
  // missing type name.
  PointRestorationPlan plan;
  plan.fingerprint = "f";
  EXPECT_EQ(json::to_text(plan),
            R"({"at_ms":0,"changes":[],"skipped":[],"untouched_properties":[],"past_type_name":null,)"
            R"("relation_order_not_restored":false,"beyond_history_depth":false,"fingerprint":"f"})");
  EXPECT_EQ(json::to_text(SnapshotRef{"t"}), R"({"id":"t","name":null})");
}

TEST(HistoryCommands, WithoutAnOpenWorkspaceEveryCommandRefuses) {
  // This fixture starts with no workspace open, unlike ModelSession.
  testing::AppFixture fx;
  for (auto name : {"list_object_history_events", "list_restorable_object_events", "reconstruct_object_at",
                    "plan_object_point_restoration", "restore_object_to_point", "restore_object_event"}) {
    // One body serves all six commands: it holds each key that some of them require, and the extra
    // ones are ignored. Arguments are decoded before the session is looked at, so a missing key
    // would give a different error from the one expected.
    auto answer = fx.call(name, R"({"objectId":"o","atMs":1,"eventId":"e"})");
    EXPECT_EQ(answer.body, json::to_text(std::string(kNoWorkspaceOpen))) << name;
  }
}

// A moment is a whole number written as such: one out of the 64-bit range is
// an invalid value whatever its size, a number written with a fraction or an
// exponent an invalid type even when its value is whole.
TEST(HistoryCommands, AMomentOutOfRangeIsAnInvalidIntegerAndAFloatAnInvalidType) {
  testing::AppFixture fx;
  const std::string refused = "invalid args `atMs` for command `reconstruct_object_at`: ";
  // Being told that no workspace is open means the number was accepted. The smallest 64-bit value,
  // -9223372036854775808, passes; one step beyond either end fails. Integers keep their digits in
  // the message, even one too large for an unsigned 64-bit number, while 1e3 is shown as 1000.0
  // because it was read as a float.
  const std::pair<std::string, std::string> cases[] = {
      {"41", std::string(kNoWorkspaceOpen)},
      {"-9223372036854775808", std::string(kNoWorkspaceOpen)},
      {"9223372036854775808", refused + "invalid value: integer `9223372036854775808`, expected i64"},
      {"100000000000000000000", refused + "invalid value: integer `100000000000000000000`, expected i64"},
      {"-9223372036854775809", refused + "invalid value: integer `-9223372036854775809`, expected i64"},
      {"2.5", refused + "invalid type: floating point `2.5`, expected i64"},
      {"1e3", refused + "invalid type: floating point `1000.0`, expected i64"},
      {"1e20", refused + "invalid type: floating point `100000000000000000000.0`, expected i64"},
  };
  for (const auto& [at, expected] : cases) {
    // The number is placed in the JSON without quotes, so the parser sees it exactly as written in
    // the table.
    auto answer = fx.call("reconstruct_object_at", R"({"objectId":"o","atMs":)" + at + "}");
    EXPECT_EQ(answer.status, 400) << at;
    EXPECT_EQ(answer.body, json::to_text(expected)) << at;
  }
}

}  // namespace
}  // namespace ombrel::app
