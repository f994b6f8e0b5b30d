/*
 * Tests the restoration of an object's name, property values, relations and tags from its journal,
 * on a SQLite connection. The lower-level tests load a context and hand it, with a chosen target,
 * to history_apply_restoration inside a restoration scope, then read back the tables and the
 * journal. Those built on RestoringOneLine go through history_restore_event, some with a
 * fingerprint taken from the listing to tie the restoration to the state that was shown. The last
 * fixture checks the listing of a long journal as literal text and counts its SQL statements. The
 * fixtures inherit from one another, so a change in a SetUp reaches the tests further down.
 */
#include "core/history/restoration.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <map>

#include "core/db/rows.hpp"
#include "core/journal/event_recording.hpp"
#include "core/records/builtin_types.hpp"
#include "core/testing/restoration_workspace.hpp"
#include "json/record.hpp"

namespace ombrel {
namespace {

using testing::Line;
namespace sentence = restoration_sentence;

// Comparing through this text keeps a wrong error readable: when the error is not a rule, its own
// display text lands in the failure message, and the "not a rule" prefix keeps it from equalling
// an expected sentence.
std::string rule_of(const CoreError& e) {
  const auto* rule = e.get<CoreError::Rule>();
  return rule ? rule->sentence : "not a rule: " + e.display();
}

// Common starting state: object "o" is named "Maintenant" and holds the value 2 for "d" and none
// for "e". The tag "ta" and the multiple relation "many" exist but nothing links them to "o" yet,
// so a test must attach or relate before it can remove.
class Restorations : public testing::RestorationWorkspace {
 protected:
  void SetUp() override {
    RestorationWorkspace::SetUp();
    add_definition("d", "Statut");
    add_definition("e", "Autre");
    add_relation_definition("many", "Liens", "multiple");
    add_tag("ta", "Alpha");
    add_object("o", "Maintenant");
    set_value("o", "d", "2");
  }
  // A failed load is reported as a test failure and yields an empty context, so the calling test
  // carries on instead of dereferencing an error.
  RestorationContext load(const std::string& object) {
    auto context = history_load_restoration_context(conn(), object);
    EXPECT_TRUE(context) << context.error().display();
    return context ? std::move(*context) : RestorationContext{};
  }
  // Plays the part of a caller that owns the whole restoration: it opens the scope that
  // history_apply_restoration writes in, and commits on success alone. On a refusal the scope is
  // destroyed uncommitted, which is what lets the tests expect no restoration event afterwards.
  Result<RestorationOutcome> apply_alone(const RestorationContext& context, const RestorationTarget& target) {
    auto scope = begin_restoration_scope(conn());
    EXPECT_TRUE(scope);
    // The point scope with time 1 ends up in the restoration event as {"scope":"point","at_ms":1},
    // which the first test compares as text.
    auto outcome = history_apply_restoration(conn(), context, RestorationScope::point(1), target, stamp_);
    if (outcome) {
      EXPECT_TRUE(scope->commit());
    }
    return outcome;
  }
  std::int64_t restoration_events() {
    return count("SELECT COUNT(*) FROM object_events WHERE event_kind = 'restoration'");
  }
  // "~" stands for a missing row and the empty string for a failed read, so the two cannot be
  // confused in an assertion.
  std::string value_of(const std::string& object, const std::string& definition) {
    auto v = db::read_one_row(conn(),
                              "SELECT COALESCE((SELECT value FROM property_values WHERE object_id = ?1 AND "
                              "property_definition_id = ?2), '~')",
                              {object, definition}, db::column_text);
    return v ? *v : "";
  }
  // Gives the relation rows as "target@position" joined by commas, for example "t4@4,b1@5". The
  // inner query sorts by position before group_concat joins the rows, and an object without
  // relations gives an empty string.
  std::string targets_of(const std::string& object) {
    auto v =
        db::read_one_row(conn(),
                         "SELECT COALESCE(group_concat(target_object_id || '@' || position, ','), '') FROM "
                         "(SELECT * FROM relation_values WHERE object_id = ?1 ORDER BY position)",
                         {object}, db::column_text);
    return v ? *v : "";
  }

  // The time 50000 is later than the times given to the journal lines in these tests, so
  // restorations come after the history they act on. Some tests raise it by 1 to set a second
  // restoration apart from the first.
  ChangeStamp stamp_ = ChangeStamp::at("me", 50000);
};

// Fixes the shape of what a restoration writes: one event of its own at the head, then one event
// per change pointing back to it through caused_by. Undoing a restoration depends on that link.
TEST_F(Restorations, TheRestorationEventComesFirstAndCausesEveryChange) {
  RestorationTarget target{{RestorationTargetKey::name(), RestorationTargetValue::name("Avant")},
                           {RestorationTargetKey::tag("ta"), RestorationTargetValue::presence(true)}};
  auto outcome = apply_alone(load("o"), target);
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(outcome->renamed_to, std::optional<std::string>("Avant"));
  // The flags tell the kinds of change apart: a rename and a tag leave values_changed false.
  EXPECT_FALSE(outcome->values_changed);
  EXPECT_TRUE(outcome->tags_changed);
  const auto rows = journal("o");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].event_kind, "restoration");
  EXPECT_EQ(rows[0].id, outcome->restoration_event_id);
  EXPECT_EQ(rows[0].next_value, std::optional<std::string>(R"({"scope":"point","at_ms":1})"));
  EXPECT_EQ(rows[1].event_kind, "name");
  EXPECT_EQ(rows[2].event_kind, "tag");
  // Starts at 1 because row 0 is the cause itself. The changes share the restoration's time, so
  // the ordinal is what orders them: 1 for the name, 2 for the tag.
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].caused_by, outcome->restoration_event_id);
    EXPECT_EQ(rows[i].changed_at_ms, 50000);
    EXPECT_EQ(rows[i].ordinal, static_cast<std::int64_t>(i));
  }
}

// A tag the point did not carry is taken off, and only that one.
TEST_F(Restorations, ATagAddedSinceThePointIsTakenOff) {
  add_tag("tb", "Bêta");
  attach("o", "ta");
  attach("o", "tb");
  // The target names "ta" alone. "tb" is not mentioned, and a key absent from the target must be
  // left as it stands.
  auto outcome = apply_alone(load("o"), {{RestorationTargetKey::tag("ta"), RestorationTargetValue::presence(false)}});
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_TRUE(outcome->tags_changed);
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_tags WHERE object_id = 'o' AND tag_id = 'ta'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_tags WHERE object_id = 'o' AND tag_id = 'tb'"), 1);
}

// Covers two rules at once: where targets put back are placed, and that removing a target works
// when the context holds it in two rows.
TEST_F(Restorations, TargetsPutBackFollowTheLastPositionAndRemovalsTakeEveryRow) {
  for (const char* id : {"t0", "t1", "t2", "t3", "t4", "b1", "b2"}) add_object(id, id);
  const char* const linked[] = {"t0", "t1", "t2", "t3", "t4"};
  for (int i = 0; i < 5; ++i) relate("o", "many", linked[i], i);
  // The second row for "t0" is added to the loaded context and not to the table. It raises the
  // last known position from 4 to 9, so the targets put back start at 10, even though "t0" itself
  // is being removed.
  RestorationContext context = load("o");
  context.relation_rows.push_back({"o", "many", "t0", 9});  // a second row of the same target
  RestorationTarget target{
      {RestorationTargetKey::relation("many", "b2"), RestorationTargetValue::presence(true)},
      {RestorationTargetKey::relation("many", "b1"), RestorationTargetValue::presence(true)},
      {RestorationTargetKey::relation("many", "t0"), RestorationTargetValue::presence(false)}};
  auto outcome = apply_alone(context, target);
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_TRUE(outcome->values_changed);
  // "b1" gets 10 and "b2" gets 11 although the target names "b2" first: the order in which the
  // keys are written here does not decide the positions. The remaining rows keep theirs, with no
  // renumbering to close the gap left at 0.
  EXPECT_EQ(targets_of("o"), "t1@1,t2@2,t3@3,t4@4,b1@10,b2@11");
}

TEST_F(Restorations, PutBackValuesAreAppendedAfterTheLastOfFour) {
  for (const char* id : {"t4", "b1", "b2"}) add_object(id, id);
  // A single row at position 4 separates the two ways of counting: appending after the last
  // position gives 5 and 6, while counting rows would give 1 and 2.
  relate("o", "many", "t4", 4);
  auto outcome = apply_alone(
      load("o"), {{RestorationTargetKey::relation("many", "b2"), RestorationTargetValue::presence(true)},
                  {RestorationTargetKey::relation("many", "b1"), RestorationTargetValue::presence(true)}});
  ASSERT_TRUE(outcome);
  EXPECT_EQ(targets_of("o"), "t4@4,b1@5,b2@6");
}

// Runs through the kinds of target that already match the object. A restoration event without a
// change under it would show up in the history as something that could be undone, so the refusal
// must leave none behind.
TEST_F(Restorations, ARestorationThatChangesNothingIsRefusedAndLeavesNoEvent) {
  for (const char* id : {"t1", "t2"}) add_object(id, id);
  relate("o", "many", "t1", 0);
  // The property case with spaces around the 2 shows that values are compared as JSON and not as
  // text: " 2 " and "2" are the same number.
  const RestorationTarget cases[] = {
      {{RestorationTargetKey::name(), RestorationTargetValue::name("Maintenant")}},
      {{RestorationTargetKey::property("d"), RestorationTargetValue::value(" 2 ")}},  // same JSON value
      {{RestorationTargetKey::property("e"),
        RestorationTargetValue::value(std::nullopt)}},  // nothing to remove
      {{RestorationTargetKey::tag("ta"), RestorationTargetValue::presence(false)}},
      {{RestorationTargetKey::relation("many", "t1"), RestorationTargetValue::presence(true)}},  // held already
      {{RestorationTargetKey::relation("many", "t2"), RestorationTargetValue::presence(false)}},
  };
  // The context is loaded again for each case. Since a refusal writes nothing, the cases all start
  // from the same state, and the two checks after the loop confirm that the value and the relation
  // never moved.
  for (const RestorationTarget& target : cases) {
    auto outcome = apply_alone(load("o"), target);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(rule_of(outcome.error()), sentence::kNothingToRestore);
    EXPECT_EQ(restoration_events(), 0);
  }
  EXPECT_EQ(value_of("o", "d"), "2");
  EXPECT_EQ(targets_of("o"), "t1@0");
}

// The comparison of values ignores the order of an object's members. The stored text must
// therefore stay exactly as it was, with "a" still before "b".
TEST_F(Restorations, ValuesThatDifferOnlyInMemberOrderAreNotWritten) {
  set_value("o", "e", R"({"a":1,"b":2})");
  // The rename is there so that the restoration has something to do; with the property alone it
  // would be refused as changing nothing.
  auto outcome = apply_alone(
      load("o"), {{RestorationTargetKey::name(), RestorationTargetValue::name("Avant")},
                  {RestorationTargetKey::property("e"), RestorationTargetValue::value(R"({"b":2,"a":1})")}});
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->values_changed);
  EXPECT_EQ(value_of("o", "e"), R"({"a":1,"b":2})");
}

// Adds one journal line to the common state: "d" went from 1 to 2 at time 100. The stored value is
// still 2, so restoring the line means putting 1 back, and no later change stands in the way.
class RestoringOneLine : public Restorations {
 protected:
  void SetUp() override {
    Restorations::SetUp();
    line_ = line({"o", "property", "d", {}, "1", "2", 100});
  }
  // Looks up the fingerprint the listing gives for line_ at the moment of the call. It depends on
  // the current values, so a test must call it before or after its own set_value according to what
  // it wants to prove. The result is empty when the line is not listed.
  std::optional<std::string> listed_fingerprint() {
    auto listed = history_list_restorable_events(conn(), "o");
    EXPECT_TRUE(listed);
    if (!listed) return std::nullopt;
    for (const EventRestorationPlan& plan : *listed)
      if (plan.event_id == line_) return plan.fingerprint;
    return std::nullopt;
  }
  std::string line_;
};

TEST_F(RestoringOneLine, TheListingGivesTheChangesAndTheirFingerprint) {
  auto listed = history_list_restorable_events(conn(), "o");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].event_id, line_);
  // The summary reads current value, then restored value: 2 is in place and 1 would come back.
  EXPECT_EQ(testing::summary((*listed)[0].changes), "property d 2>1");
  EXPECT_FALSE((*listed)[0].needs_confirmation);
  EXPECT_EQ((*listed)[0].fingerprint, state_fingerprint((*listed)[0].changes));
}

// The fingerprint is optional: without it the line is restored against whatever state is found,
// with it the state must be the one listed. Both paths have to give the same result here.
TEST_F(RestoringOneLine, WithOrWithoutTheFingerprintOfTheListing) {
  for (bool with_fingerprint : {true, false}) {
    SCOPED_TRACE(with_fingerprint);
    // The first turn leaves 1 in place, so the value is set back to 2; otherwise the second turn
    // would have nothing to restore.
    set_value("o", "d", "2");
    auto fingerprint = with_fingerprint ? listed_fingerprint() : std::nullopt;
    auto outcome = history_restore_event(conn(), "o", line_, fingerprint, stamp_);
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_TRUE(outcome->values_changed);
    EXPECT_EQ(value_of("o", "d"), "1");
    // The last row is the property change and the one before it the restoration event that caused
    // it, hence size minus 2.
    const auto rows = journal("o");
    EXPECT_EQ(rows[rows.size() - 2].next_value,
              std::optional<std::string>(R"({"scope":"event","event_id":")" + line_ + "\"}"));
    // Gives the second turn its own time, 50001, so its two events do not share the first turn's.
    stamp_.changed_at_ms += 1;
  }
}

// The fingerprint covers the changes the plan would make, not the whole object. An edit to "e"
// leaves the plan for "d" as it was, while an edit to "d" alters its current value.
TEST_F(RestoringOneLine, AChangeThatAltersThePlanRefusesTheFingerprintAndOneThatDoesNotKeepsIt) {
  auto fingerprint = listed_fingerprint();
  set_value("o", "e", "autre chose");  // not part of the plan
  EXPECT_TRUE(history_restore_event(conn(), "o", line_, fingerprint, stamp_));

  // The first restoration left 1, which is also what the line would put back, so a new value is
  // needed for the line to be listed again. The fingerprint is then taken for "3 to 1", and the
  // edit to 4 turns the plan into "4 to 1".
  set_value("o", "d", "3");
  fingerprint = listed_fingerprint();
  set_value("o", "d", "4");
  auto refused = history_restore_event(conn(), "o", line_, fingerprint, stamp_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(rule_of(refused.error()), sentence::kChangedMeanwhile);
  EXPECT_EQ(value_of("o", "d"), "4");
  EXPECT_EQ(restoration_events(), 1);  // the first restoration only
}

// Each case meets one refusal, and the table also fixes which check comes first: a whiteboard or a
// missing object is refused on its own account, even though the event "any" does not exist either.
TEST_F(RestoringOneLine, RefusalsComeWithTheirSentencesInOrder) {
  add_object("wb", "Tableau", 1000, 1000, std::string(kWhiteboardTypeId));
  // A whiteboard's rename is journaled, but its history is not offered.
  line({"wb", "name", {}, {}, json_string_text("Avant"), json_string_text("Tableau"), 5});
  add_object("other", "Autre objet");
  // A real line, but of another object: asked for through "o", it must be answered like a line
  // that does not exist.
  const std::string elsewhere =
      line({"other", "name", {}, {}, json_string_text("Avant"), json_string_text("Autre objet"), 5});
  // Inserted directly, with is_baseline set to 1. A baseline records a starting state and is
  // refused as if the line were gone.
  exec(
      "INSERT INTO object_events (id, object_id, event_kind, changed_at_ms, is_baseline, next_value) "
      "VALUES ('base-o', 'o', 'name', 0, 1, '\"Maintenant\"')");
  // No previous value is recorded for the name, so there is nothing to put back.
  const std::string documented = line({"o", "name", {}, {}, {}, json_string_text("Maintenant"), 6});
  // Before this line "e" had no value, and it has none now, so restoring it would change nothing.
  const std::string already = line({"o", "property", "e", {}, {}, "5", 7});
  // Taken while "d" is still 2; the next statement makes it 9, which is what the last case of the
  // table relies on.
  auto fingerprint = listed_fingerprint();
  set_value("o", "d", "9");

  struct Case {
    const char* object;
    std::string event;
    std::optional<std::string> fingerprint;
    std::string_view sentence;
  };
  const Case cases[] = {
      {"wb", "any", {}, guard_sentence::kWhiteboardHistory},
      {"missing", "any", {}, sentence::kObjectGone},
      {"o", elsewhere, {}, sentence::kLineGone},
      {"o", "base-o", {}, sentence::kLineGone},
      {"o", "nothing", {}, sentence::kLineGone},
      {"o", already, {}, sentence::kNothingToRestore},
      {"o", documented, {}, "Cette ligne documente un changement : elle ne se rétablit pas."},
      {"o", line_, fingerprint, sentence::kChangedMeanwhile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    auto outcome = history_restore_event(conn(), c.object, c.event, c.fingerprint, stamp_);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(rule_of(outcome.error()), c.sentence);
  }
  EXPECT_EQ(restoration_events(), 0);
  // The listing answers an empty list where history_restore_event refuses, both for a whiteboard
  // and for an object that does not exist.
  EXPECT_TRUE(history_list_restorable_events(conn(), "wb")->empty());
  EXPECT_TRUE(history_list_restorable_events(conn(), "missing")->empty());
}

// A restoration event is itself a line that can be restored. Its plan is worked out from the
// changes it caused: the first one took "d" from 2 to 1, so undoing it takes "d" from 1 to 2.
TEST_F(RestoringOneLine, UndoingARestorationPutsBackWhatItChanged) {
  auto first = history_restore_event(conn(), "o", line_, std::nullopt, stamp_);
  ASSERT_TRUE(first);
  auto listed = history_list_restorable_events(conn(), "o");
  ASSERT_TRUE(listed);
  const auto undo = std::find_if(listed->begin(), listed->end(), [&](const EventRestorationPlan& p) {
    return p.event_id == *first->restoration_event_id;
  });
  ASSERT_NE(undo, listed->end());
  EXPECT_EQ(testing::summary(undo->changes), "property d 1>2");
  stamp_.changed_at_ms += 1;
  // The undo is written under the scope "restoration" with the first event's id, whereas restoring
  // an ordinary line is written under the scope "event".
  auto second = history_restore_event(conn(), "o", *first->restoration_event_id, undo->fingerprint, stamp_);
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_EQ(value_of("o", "d"), "2");
  const auto rows = journal("o");
  EXPECT_EQ(rows[rows.size() - 2].next_value,
            std::optional<std::string>(R"({"scope":"restoration","event_id":")" +
                                       *first->restoration_event_id + "\"}"));
}

// When a transaction is already open, a successful restoration must leave it open and leave its
// fate to the caller. The rollback then takes away both the value and the restoration event.
TEST_F(RestoringOneLine, InsideTheCallersTransactionNothingIsCommitted) {
  exec("BEGIN");
  ASSERT_TRUE(history_restore_event(conn(), "o", line_, std::nullopt, stamp_));
  EXPECT_FALSE(conn().autocommit());
  exec("ROLLBACK");
  EXPECT_EQ(value_of("o", "d"), "2");
  EXPECT_EQ(restoration_events(), 0);
}

// A restoration that fails midway has to undo what it wrote without ending the transaction around
// it, or the caller's earlier write would be lost.
TEST_F(RestoringOneLine, AFailureInsideTheCallersTransactionTakesBackItsOwnWritesOnly) {
  const std::string renamed =
      line({"o", "name", {}, {}, json_string_text("Avant"), json_string_text("Maintenant"), 101});
  // RAISE(ABORT) undoes the failing statement alone and keeps the transaction open. The
  // restoration event, written by an earlier statement, therefore goes away only if the
  // restoration's own scope takes it back.
  exec(
      "CREATE TEMP TRIGGER no_rename BEFORE UPDATE OF name ON objects BEGIN SELECT RAISE(ABORT, 'refusé'); "
      "END");
  exec("BEGIN");
  set_value("o", "e", "écrit par l'appelant");
  auto outcome = history_restore_event(conn(), "o", renamed, std::nullopt, stamp_);
  ASSERT_FALSE(outcome);  // the rename fails after the restoration event was written
  EXPECT_EQ(outcome.error().kind(), CoreError::Kind::Sqlite);
  exec("COMMIT");
  EXPECT_EQ(value_of("o", "e"), "écrit par l'appelant");
  EXPECT_EQ(restoration_events(), 0);
}

// Same guarantee as the failing rename, this time for a refusal and for a caller who opens the
// restoration scope directly.
TEST_F(Restorations, ANoOpRestorationInsideTheCallersTransactionLeavesTheCallersWrite) {
  exec("BEGIN");
  set_value("o", "e", "écrit par l'appelant");
  {
    // The inner block matters: the scope must be destroyed, uncommitted, before COMMIT runs, so
    // that it takes back its own work while the caller's transaction is still open.
    auto scope = begin_restoration_scope(conn());
    ASSERT_TRUE(scope);
    auto outcome = history_apply_restoration(
        conn(), load("o"), RestorationScope::point(1),
        {{RestorationTargetKey::name(), RestorationTargetValue::name("Maintenant")}}, stamp_);
    ASSERT_FALSE(outcome);
  }
  exec("COMMIT");
  EXPECT_EQ(value_of("o", "e"), "écrit par l'appelant");
  EXPECT_EQ(restoration_events(), 0);
}

// A journal of every kind of line, each restorability case among them: the
// listing's whole answer, then its statement count as the journal grows.
class ListingAJournal : public Restorations {
 protected:
  void SetUp() override {
    Restorations::SetUp();
    // A single relation beside the multiple one: putting "t1" back in it also means taking "t2"
    // off, which gives a plan of two changes.
    add_relation_definition("one", "Responsable", "single");
    add_definition("elsewhere", "Ailleurs", "task");
    add_tag("tb", "Beta");
    for (const char* id : {"t1", "t2", "t3", "t4"}) add_object(id, id);
    relate("o", "one", "t2", 0);
    relate("o", "many", "t1", 0);
    set_value("o", "e", "\"x\"");
    add_journal(0);
  }
  // One round of lines from `at` on; returns the time after it.
  std::int64_t add_journal(std::int64_t at) {
    // Lines are 10 ms apart. A round from 0 runs from 10 to 150, and the value returned lets the
    // next round start after it.
    auto next = [&] { return at += 10; };
    lines_.push_back(line({"o", "name", {}, {}, json_string_text("Avant"), json_string_text("Maintenant"),
                           next()}));
    lines_.push_back(line({"o", "name", {}, {}, {}, json_string_text("Premier"), next()}));
    lines_.push_back(line({"o", "property", "d", {}, "1", "2", next()}));
    lines_.push_back(line({"o", "property", "d", {}, "2", "2", next()}));  // already there
    lines_.push_back(line({"o", "property", "e", {}, "\"w\"", "\"v\"", next()}));  // changed since
    lines_.push_back(line({"o", "property", "gone", {}, "1", "2", next()}));
    lines_.push_back(line({"o", "property", "elsewhere", {}, "1", "2", next()}));
    lines_.push_back(line({"o", "property", "many", {}, "1", "2", next()}));  // kind changed
    const std::int64_t swap = next();
    lines_.push_back(line({"o", "relation", "one", "t1", ref("t1", "t1"), {}, swap}));
    lines_.push_back(line({"o", "relation", "one", "t2", {}, ref("t2", "t2"), swap}));
    lines_.push_back(line({"o", "relation", "many", "t3", ref("t3", "Trois"), {}, next()}));
    lines_.push_back(line({"o", "relation", "many", "t9", ref("t9", "Neuf"), {}, next()}));  // target gone
    lines_.push_back(line({"o", "relation", "many", "t1", {}, ref("t1", "t1"), next()}));
    lines_.push_back(line({"o", "tag", {}, "ta", ref("ta", "Alpha"), {}, next()}));
    lines_.push_back(line({"o", "tag", {}, "tz", ref("tz", "Zèta"), {}, next()}));  // tag deleted
    lines_.push_back(line({"o", "tag", {}, "tb", {}, ref("tb", "Beta"), next()}));  // changed since
    return at;
  }
  // Each listed line by its place in `lines_` (? for one a restoration
  // caused), whether it asks for confirmation, and its changes as the
  // command gives them.
  std::string listed() {
    auto listed = history_list_restorable_events(conn(), "o");
    EXPECT_TRUE(listed) << listed.error().display();
    if (!listed) return {};
    std::map<std::string, std::size_t> place;
    // Ids are replaced by positions in lines_, which keeps the expected text the same from one run
    // to the next.
    for (std::size_t i = 0; i < lines_.size(); ++i) place.emplace(lines_[i], i);
    std::string out;
    for (const EventRestorationPlan& plan : *listed) {
      EXPECT_EQ(plan.fingerprint, state_fingerprint(plan.changes));
      auto at = place.find(plan.event_id);
      out += (at == place.end() ? std::string("?") : std::to_string(at->second)) + " " +
             (plan.needs_confirmation ? "!" : "-") + " " + json::to_text(plan.changes) + "\n";
    }
    return out;
  }
  // Counts the statements SQLite starts during one listing. The callback writes through a pointer
  // to the local counter, so the trace has to be removed before the function returns.
  std::int64_t statements_of_listing() {
    std::int64_t statements = 0;
    sqlite3_trace_v2(
        conn().handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* count, void*, void*) {
          ++*static_cast<std::int64_t*>(count);
          return 0;
        },
        &statements);
    EXPECT_TRUE(history_list_restorable_events(conn(), "o"));
    sqlite3_trace_v2(conn().handle(), 0, nullptr, nullptr);
    return statements;
  }
  // Ids in the order they were written. The expected texts refer to these positions, so a line
  // inserted in the middle of a round shifts the numbers after it.
  std::vector<std::string> lines_;
};

TEST_F(ListingAJournal, EveryKindAndCaseOfLineIsListedAsBefore) {
  auto undone = history_restore_event(conn(), "o", lines_[2], std::nullopt, stamp_);
  ASSERT_TRUE(undone) << undone.error().display();
  // Known from here on as place 16. The property change it caused is not added, so it appears as
  // "?".
  lines_.push_back(*undone->restoration_event_id);
  const char* const expected[] = {
      R"(0 - [{"kind":"name","definition_id":null,"property_name":null,"value_kind":null,"element_i)"
      R"(d":null,"element_name":null,"current_value":"Maintenant","restored_value":"Avant","present)"
      R"(":null}])",
      R"(3 ! [{"kind":"property","definition_id":"d","property_name":"Statut","value_kind":"text",")"
      R"(element_id":null,"element_name":null,"current_value":"1","restored_value":"2","present":nu)"
      R"(ll}])",
      R"(4 ! [{"kind":"property","definition_id":"e","property_name":"Autre","value_kind":"text","e)"
      R"(lement_id":null,"element_name":null,"current_value":"\"x\"","restored_value":"\"w\"","pres)"
      R"(ent":null}])",
      R"(8 - [{"kind":"relation","definition_id":"one","property_name":"Responsable","value_kind":")"
      R"(relation","element_id":"t1","element_name":"t1","current_value":null,"restored_value":null)"
      R"(,"present":true},{"kind":"relation","definition_id":"one","property_name":"Responsable","v)"
      R"(alue_kind":"relation","element_id":"t2","element_name":"t2","current_value":null,"restored)"
      R"(_value":null,"present":false}])",
      R"(9 - [{"kind":"relation","definition_id":"one","property_name":"Responsable","value_kind":")"
      R"(relation","element_id":"t1","element_name":"t1","current_value":null,"restored_value":null)"
      R"(,"present":true},{"kind":"relation","definition_id":"one","property_name":"Responsable","v)"
      R"(alue_kind":"relation","element_id":"t2","element_name":"t2","current_value":null,"restored)"
      R"(_value":null,"present":false}])",
      R"(10 - [{"kind":"relation","definition_id":"many","property_name":"Liens","value_kind":"rela)"
      R"(tion","element_id":"t3","element_name":"t3","current_value":null,"restored_value":null,"pr)"
      R"(esent":true}])",
      R"(12 - [{"kind":"relation","definition_id":"many","property_name":"Liens","value_kind":"rela)"
      R"(tion","element_id":"t1","element_name":"t1","current_value":null,"restored_value":null,"pr)"
      R"(esent":false}])",
      R"(13 - [{"kind":"tag","definition_id":null,"property_name":null,"value_kind":null,"element_i)"
      R"(d":"ta","element_name":"Alpha","current_value":null,"restored_value":null,"present":true}])",
      R"(16 - [{"kind":"property","definition_id":"d","property_name":"Statut","value_kind":"text",)"
      R"("element_id":null,"element_name":null,"current_value":"1","restored_value":"2","present":n)"
      R"(ull}])",
      R"(? - [{"kind":"property","definition_id":"d","property_name":"Statut","value_kind":"text",")"
      R"(element_id":null,"element_name":null,"current_value":"1","restored_value":"2","present":nu)"
      R"(ll}])",
  };
  std::string text;
  for (const char* line : expected) text += std::string(line) + "\n";
  EXPECT_EQ(listed(), text);
}

// Guards against a query per line: with four rounds in the journal instead of one, the listing
// must still run exactly as many statements.
TEST_F(ListingAJournal, TheStatementsDoNotGrowWithTheJournal) {
  // Well past 150, where the first round ended, so the added rounds do not share its times.
  std::int64_t at = 1000;
  const std::int64_t one_round = statements_of_listing();
  for (int round = 0; round < 3; ++round) at = add_journal(at);
  EXPECT_EQ(statements_of_listing(), one_round);
}

}  // namespace
}  // namespace ombrel
