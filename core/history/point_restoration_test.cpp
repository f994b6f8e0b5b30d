/*
 * Checks restoration to a moment by writing journal lines by hand, setting the present tables to
 * match, and comparing the plan, and often the rows after a restoration, with what is expected.
 * Journal and tables are filled separately, so a test has to keep both in step or the plan will
 * describe a situation that never existed. Changes appear as short text in which ~ stands for no
 * value and + or - for a link or tag added or removed. The depth and clock arithmetic is tested on
 * its own, without a workspace.
 */
#include "core/history/point_restoration.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <tuple>
#include <vector>

#include "core/db/rows.hpp"
#include "core/history/restoration.hpp"
#include "core/records/builtin_types.hpp"
#include "core/testing/restoration_workspace.hpp"

namespace ombrel {
namespace {

using testing::Line;

// Most lines are dated 500 for what was true at this moment and 2000 or so for what changed after
// it.
constexpr std::int64_t kAt = 1000;
constexpr std::int64_t kDayMs = 86'400'000;

std::string str(const std::string& text) { return json_string_text(text); }

// Adds a second type beside the workspace's own page type, so that an object can have had another
// type at the moment.
class PointRestoration : public testing::RestorationWorkspace {
 protected:
  void SetUp() override {
    RestorationWorkspace::SetUp();
    add_type("other", "Autre");
  }
  // A failed plan fails the test but still returns an empty plan, so the comparisons that follow
  // run without reading an absent result.
  PointRestorationPlan plan(const std::string& object, std::int64_t at = kAt,
                            const std::optional<HistoryAnchor>& anchor = std::nullopt) {
    auto p = history_plan_point_restoration(conn(), object, at, anchor);
    EXPECT_TRUE(p) << p.error().display();
    return p ? *p : PointRestorationPlan{};
  }
  // Compared before and after a call, this count shows whether the call wrote to the journal.
  std::int64_t events_of(const std::string& object) {
    return static_cast<std::int64_t>(journal(object).size());
  }
  // A value set before the moment and changed after it, journaled as it went.
  void value_over_time(const std::string& object, const std::string& definition, const std::string& then,
                       const std::optional<std::string>& now) {
    line({object, "property", definition, {}, {}, then, 500});
    // With a present value, both the line and the table row are written. Without one, the value is
    // journaled as removed and no row is set, so the object holds nothing under the definition
    // now.
    if (now) {
      line({object, "property", definition, {}, then, *now, 2000});
      set_value(object, definition, *now);
    } else {
      line({object, "property", definition, {}, then, {}, 2000});
    }
  }
};

// Two objects get values at 2000, after the moment, so their past state has none. The first kept
// its type and has everything emptied; the second changed type in between and has one value left
// alone.
TEST_F(PointRestoration, PropertiesWithoutValueAtTheMomentAreEmptiedOrLeftAlone) {
  add_definition("later", "Plus tard");
  add_object("same_type", "Même Type");
  add_local_definition("mine", "À moi", "same_type");
  for (const char* d : {"later", "mine"}) {
    line({"same_type", "property", d, {}, {}, "\"x\"", 2000});
    set_value("same_type", d, "\"x\"");
  }
  const PointRestorationPlan same = plan("same_type");
  EXPECT_EQ(testing::summary(same.changes), "property later \"x\">~; property mine \"x\">~");
  EXPECT_TRUE(same.untouched_properties.empty());
  // The type at the moment is the present one, so there is no past type to name.
  EXPECT_EQ(same.past_type_name, std::nullopt);

  add_object("retyped", "Changé de Type");
  add_local_definition("own", "Sienne", "retyped");
  // The object was of type other until 1500, and so at 1000. The definition later belongs to page
  // and did not fit then, so it is left alone, while the object's own definition fits under any
  // type and is emptied.
  line({"retyped", "type_change", {}, {}, ref("other", "Autre"), ref("page", "Page"), 1500});
  for (const char* d : {"later", "own"}) {
    line({"retyped", "property", d, {}, {}, "\"y\"", 2000});
    set_value("retyped", d, "\"y\"");
  }
  const PointRestorationPlan retyped = plan("retyped");
  EXPECT_EQ(testing::summary(retyped.changes), "property own \"y\">~");
  EXPECT_EQ(retyped.untouched_properties, std::vector<std::string>{"Plus tard"});
  // The name of the type held at 1000, since it differs from the present page.
  EXPECT_EQ(retyped.past_type_name, std::optional<std::string>("Autre"));
  EXPECT_FALSE(retyped.relation_order_not_restored);
}

// One object gathers several fates of a past value: moved to another definition, replaced during a
// change of type, erased with its definition, or overwritten by a second move.
TEST_F(PointRestoration, ValuesMovedOrConvertedAfterTheMoment) {
  const std::pair<const char*, const char*> definitions[] = {
      {"d1", "Un"}, {"d2", "Deux"}, {"conv", "Convertie"}, {"ra", "A"}, {"rb", "B"}, {"rc", "C"}};
  for (const auto& [id, name] : definitions) add_definition(id, name);
  add_object("moved", "Déplacé");
  value_over_time("moved", "d1", "1", std::nullopt);
  // The line sits on d2 and names d1 as the source, so the 1 that d1 held must come back under d2,
  // replacing the 1b found there now.
  line({"moved", "rekey", "d2", {}, R"({"property_definition_id":"d1"})", {}, 2001});
  set_value("moved", "d2", "1b");
  value_over_time("moved", "conv", "5", std::nullopt);
  // Both ends are page, so the past type equals the present one and every definition still fits.
  // The id returned ties the value written next to this change.
  const std::string change =
      line({"moved", "type_change", {}, {}, ref("page", "Page"), ref("page", "Page"), 2002});
  line({"moved", "property", "conv", {}, {}, "\"5\"", 2002, change});
  set_value("moved", "conv", "\"5\"");
  // No definition row exists for lost; the name expected in the skip can only come from the one
  // this line carries.
  line({"moved", "property", "lost", {}, {}, "7", 500, {}, "author", "Perdue"});
  line({"moved", "erasure", "lost", {}, "7", {}, 2003});
  // ra and rb both held a value; both were moved into rc, rb last: a rekey
  // into a definition carries off what it held, so only rb's comes back.
  value_over_time("moved", "ra", "\"a\"", std::nullopt);
  value_over_time("moved", "rb", "\"b\"", std::nullopt);
  line({"moved", "rekey", "rc", {}, R"({"property_definition_id":"ra"})", {}, 2004});
  line({"moved", "rekey", "rc", {}, R"({"property_definition_id":"rb"})", {}, 2005});
  set_value("moved", "rc", "\"b\"");

  // Nothing is expected for rc: the value of rb comes back there, but rc already holds the same
  // one, so there is no difference to show.
  const PointRestorationPlan p = plan("moved");
  // The value the change of Type wrote is not the one of the moment: it goes.
  EXPECT_EQ(testing::summary(p.changes), "property conv \"5\">~; property d2 1b>1");
  // Skips follow the order of the definition ids: conv, lost, ra.
  EXPECT_EQ(p.skipped,
            (std::vector<RestorationSkip>{{"property", "Convertie", std::nullopt, "replaced"},
                                          {"property", "Perdue", std::nullopt, "definition_deleted"},
                                          {"property", "A", std::nullopt, "replaced"}}));
}

// The moment includes its own lines: a value moved at that very time is, at
// that time, where it was moved to.
TEST_F(PointRestoration, AValueMovedAtTheMomentItselfComesBackWhereItWasMovedTo) {
  add_definition("d1", "Un");
  add_definition("d2", "Deux");
  add_object("moved", "Déplacé");
  line({"moved", "property", "d1", {}, {}, "1", 500});
  // Dated exactly at the moment, so it counts as past: the state at 1000 already has the 1 under
  // d2 and nothing under d1.
  line({"moved", "rekey", "d2", {}, R"({"property_definition_id":"d1"})", {}, kAt});
  line({"moved", "property", "d2", {}, "1", "2", 2000});
  set_value("moved", "d2", "2");
  const PointRestorationPlan p = plan("moved");
  // The value lives in d2 both then and now, so there is a plain change there and nothing to skip
  // for d1.
  EXPECT_EQ(testing::summary(p.changes), "property d2 2>1");
  EXPECT_TRUE(p.skipped.empty());
}

// A value removed when its definition changed kind comes back as that
// change converts ("12,5" under a number is 12.5), or is skipped as
// "kind_changed" when it does not convert; a number under a text reads as
// its text and stays as it was. By a restoration to a point and by the
// restoration of the line that removed it alike.
TEST_F(PointRestoration, AValueFromBeforeAChangeOfKindComesBackConvertedOrIsSkipped) {
  struct Case {
    const char* kind;
    std::string then;
    std::optional<std::string> back;  // none: skipped
  };
  // Each row gives the present kind, the value at the moment, and the value expected back. The
  // last one shows a list of a single entry becoming that entry as text, and the text 12.5 row
  // shows a number kept without quotes.
  const Case cases[] = {
      {"number", str("12,5"), "12.5"},       {"number", str("abc"), std::nullopt},
      {"checkbox", str("abc"), std::nullopt}, {"number", "true", std::nullopt},
      {"text", "12.5", "12.5"},              {"text", str("abc"), str("abc")},
      {"text", R"(["a"])", str("a")},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.then);
    // Fresh ids for each case keep the journal and values of one from reaching the next.
    const std::string object = "o" + std::to_string(++n), definition = "prix" + std::to_string(n);
    add_definition(definition, "Prix");
    add_object(object, "Objet");
    line({object, "property", definition, {}, {}, c.then, 500});
    const std::string removal = line({object, "property", definition, {}, c.then, {}, 2000});
    // The kind is changed directly in the table after the lines were written. No journal line
    // tells of it, so the restoration has to notice it from the definition itself.
    exec("UPDATE property_definitions SET value_kind = ?2 WHERE id = ?1", {definition, std::string(c.kind)});

    const PointRestorationPlan p = plan(object);
    if (c.back) {
      EXPECT_EQ(testing::summary(p.changes), "property " + definition + " ~>" + *c.back);
      EXPECT_TRUE(p.skipped.empty());
    } else {
      EXPECT_EQ(testing::summary(p.changes), "");
      EXPECT_EQ(p.skipped, (std::vector<RestorationSkip>{{"property", "Prix", std::nullopt, "kind_changed"}}));
    }

    // The second way back, through the removal line instead of the moment. The plan above wrote
    // nothing, so the object still has no value when this runs.
    auto restored = history_restore_event(conn(), object, removal, std::nullopt, ChangeStamp::at("me", 9000 + n));
    // An absent row reads as ~, which lets the same query show both a restored value and a refusal
    // that stored nothing.
    auto stored = db::read_one_row(conn(),
                                   "SELECT COALESCE((SELECT value FROM property_values WHERE object_id = ?1), '~')",
                                   {object}, db::column_text);
    ASSERT_TRUE(stored);
    if (c.back) {
      ASSERT_TRUE(restored) << restored.error().display();
      EXPECT_EQ(*stored, *c.back);
    } else {
      ASSERT_FALSE(restored);
      const auto* rule = restored.error().get<CoreError::Rule>();
      // If the error is of another sort, its own text is compared instead, so the failure message
      // shows what happened rather than reading through a null pointer.
      EXPECT_EQ(rule ? rule->sentence : restored.error().display(), "La nature de cette propriété a changé depuis.");
      EXPECT_EQ(*stored, "~");
    }
  }
}

// Sets up one object, p, whose past and present differ in every respect. At 1000 it was named
// Avant, linked to alive and gone, and tagged tk and td; now it is Après, linked to newer and
// vanished, and tagged tnow. There are no rows for the objects gone and vanished nor for the tag
// td, which gives the tests things that cannot come back.
class PointRestorationOfLinks : public PointRestoration {
 protected:
  void SetUp() override {
    PointRestoration::SetUp();
    add_relation_definition("links", "Liens", "multiple");
    // Only these two targets get an object; gone and vanished exist merely as ids in the journal
    // and the links.
    for (const char* id : {"alive", "newer"}) add_object(id, id);
    add_tag("tk", "Gardé");
    add_tag("tnow", "Actuel");
    add_object("p", "Après");
    line({"p", "name", {}, {}, {}, str("Avant"), 500});
    line({"p", "name", {}, {}, str("Avant"), str("Après"), 2000});
    const std::pair<const char*, const char*> then_linked[] = {{"alive", "alive"}, {"gone", "Parti"}};
    for (const auto& [target, label] : then_linked) {
      line({"p", "relation", "links", target, {}, ref(target, label), 500});
      line({"p", "relation", "links", target, ref(target, label), {}, 2000});
    }
    for (const char* target : {"newer", "vanished"}) {
      line({"p", "relation", "links", target, {}, ref(target, target), 2000});
      // The first letter picks the position: newer is linked at 0 and vanished at 1.
      relate("p", "links", target, target[0] == 'n' ? 0 : 1);
    }
    const std::pair<const char*, const char*> then_tagged[] = {{"tk", "Gardé"}, {"td", "Effacé"}};
    // The label travels in the line, so td can still be named in a skip although its row does not
    // exist.
    for (const auto& [tag, label] : then_tagged) {
      line({"p", "tag", {}, tag, {}, ref(tag, label), 500});
      line({"p", "tag", {}, tag, ref(tag, label), {}, 2000});
    }
    line({"p", "tag", {}, "tnow", {}, ref("tnow", "Actuel"), 2000});
    attach("p", "tnow");
  }
  // An anchor of "p" named "Ancré"; each test adds what it needs.
  static PropertiesSnapshot anchor_named_ancre() {
    PropertiesSnapshot snapshot;
    snapshot.format_version = 1;
    snapshot.object_type_id = "page";
    snapshot.state.name = "Ancré";
    return snapshot;
  }
  // The anchor is dated at the very moment asked for, long after the lines at 2000. The plan must
  // therefore start from the snapshot, whose name Ancré appears in no journal line.
  PointRestorationPlan plan_from_anchor(const PropertiesSnapshot& snapshot) {
    return plan("p", 900'000, HistoryAnchor{json::to_text(snapshot), 900'000});
  }
};

TEST_F(PointRestorationOfLinks, GoneTargetsAndTagsAreSkippedAndAVanishedCurrentTargetStays) {
  const PointRestorationPlan p = plan("p");
  // There is no entry for vanished: the past did not have that link, but its object is gone, so it
  // stays as it is.
  EXPECT_EQ(testing::summary(p.changes),
            "name Après>Avant; relation links alive +; relation links newer -; tag tk +; tag tnow -");
  // The link's skip names both the lost target and the property it belonged to; a tag has no such
  // property.
  EXPECT_EQ(p.skipped, (std::vector<RestorationSkip>{{"relation", "Parti", "Liens", "target_gone"},
                                                     {"tag", "Effacé", std::nullopt, "tag_deleted"}}));
  EXPECT_TRUE(p.relation_order_not_restored);
  EXPECT_TRUE(p.beyond_history_depth);  // 1970 is long thinned
  // The fingerprint covers the changes listed, which is what the restoration below compares
  // against.
  EXPECT_EQ(p.fingerprint, state_fingerprint(p.changes));
  EXPECT_EQ(p.at_ms, kAt);

  auto outcome =
      history_restore_to_point(conn(), "p", kAt, std::nullopt, p.fingerprint, ChangeStamp::at("me", 9000));
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(outcome->renamed_to, std::optional<std::string>("Avant"));
  EXPECT_TRUE(outcome->values_changed);
  EXPECT_TRUE(outcome->tags_changed);
  auto rows = db::read_all_rows(
      conn(), "SELECT target_object_id FROM relation_values WHERE object_id = 'p' ORDER BY position", {},
      db::column_text);
  // The vanished link is still there and alive comes after it, so a restored link is added behind
  // those that remain and does not regain its former place.
  EXPECT_EQ(*rows, (std::vector<std::string>{"vanished", "alive"}));
  const auto restoration = journal("p");
  // The whole restoration must leave exactly one line carrying the moment, however many properties
  // it touched.
  EXPECT_EQ(
      std::count_if(restoration.begin(), restoration.end(),
                    [](const ObjectEvent& e) { return e.next_value == R"({"scope":"point","at_ms":1000})"; }),
      1);

  // Everything that can come back is back: an empty outcome, and no event.
  const std::int64_t before = events_of("p");
  // The gone target and tag are still skipped at this point, but skips are not changes, so nothing
  // is left to write.
  EXPECT_TRUE(plan("p").changes.empty());
  auto again =
      history_restore_to_point(conn(), "p", kAt, std::nullopt, std::nullopt, ChangeStamp::at("me", 9001));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, RestorationOutcome{});
  EXPECT_EQ(events_of("p"), before);
}

// The object q has no links at all now, so the definition is found in its past state alone and
// must still be walked.
TEST_F(PointRestorationOfLinks, LinksAllTakenAwaySinceComeBack) {
  add_object("q", "Délié");
  for (const char* target : {"alive", "newer"}) {
    line({"q", "relation", "links", target, {}, ref(target, target), 500});
    line({"q", "relation", "links", target, ref(target, target), {}, 2000});
  }
  const PointRestorationPlan p = plan("q");
  EXPECT_EQ(testing::summary(p.changes), "relation links alive +; relation links newer +");
  EXPECT_TRUE(p.skipped.empty());

  // The plan's fingerprint is passed back, as a page would do after showing the preview.
  auto outcome =
      history_restore_to_point(conn(), "q", kAt, std::nullopt, p.fingerprint, ChangeStamp::at("me", 9000));
  ASSERT_TRUE(outcome) << outcome.error().display();
  auto rows = db::read_all_rows(
      conn(), "SELECT target_object_id FROM relation_values WHERE object_id = 'q' ORDER BY target_object_id", {},
      db::column_text);
  EXPECT_EQ(*rows, (std::vector<std::string>{"alive", "newer"}));
}

TEST_F(PointRestorationOfLinks, RefusalsLeaveEverythingAsItWas) {
  const std::int64_t before = events_of("p");
  // Nothing changed after 3000, so the state then is the present one and the plan has no changes.
  // Its fingerprint cannot match that of a restoration to 1000.
  const PointRestorationPlan other_time = plan("p", 3000);
  auto refused = history_restore_to_point(conn(), "p", kAt, std::nullopt, other_time.fingerprint,
                                          ChangeStamp::at("me", 9000));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().get<CoreError::Rule>()->sentence, restoration_sentence::kChangedMeanwhile);
  // The refusal comes before any write, so the journal has not grown.
  EXPECT_EQ(events_of("p"), before);

  add_object("wb", "Tableau", 1000, 1000, std::string(kWhiteboardTypeId));
  // The refused call runs inside the caller's own transaction, and the rollback after it relies on
  // that transaction still being open.
  exec("BEGIN");
  auto whiteboard =
      history_restore_to_point(conn(), "wb", kAt, std::nullopt, std::nullopt, ChangeStamp::at("me", 1));
  ASSERT_FALSE(whiteboard);
  EXPECT_EQ(whiteboard.error().get<CoreError::Rule>()->sentence, guard_sentence::kWhiteboardHistory);
  exec("ROLLBACK");
  // Planning goes through the same guard as restoring and gives the same sentence.
  auto whiteboard_plan = history_plan_point_restoration(conn(), "wb", kAt, std::nullopt);
  ASSERT_FALSE(whiteboard_plan);
  EXPECT_EQ(whiteboard_plan.error().get<CoreError::Rule>()->sentence, guard_sentence::kWhiteboardHistory);
  // An id without object is refused with a rule, not answered with an empty plan.
  auto gone = history_plan_point_restoration(conn(), "missing", kAt, std::nullopt);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().get<CoreError::Rule>()->sentence, restoration_sentence::kObjectGone);
}

TEST_F(PointRestorationOfLinks, AFailureInsideTheCallersTransactionTakesBackItsOwnWritesOnly) {
  // The restoration has to put back the tag tk, so this trigger makes it fail partway through its
  // writes.
  exec("CREATE TEMP TRIGGER no_tags BEFORE INSERT ON object_tags BEGIN SELECT RAISE(ABORT, 'refusé'); END");
  exec("BEGIN");
  // A write the caller made before the call, in the same transaction; it must survive the failure.
  exec("UPDATE objects SET name = 'écrit par l''appelant' WHERE id = 'alive'");
  auto outcome =
      history_restore_to_point(conn(), "p", kAt, std::nullopt, std::nullopt, ChangeStamp::at("me", 9000));
  ASSERT_FALSE(outcome);  // the tags fail after the name and the relations were written
  // The caller can still commit, which shows that the failed call neither closed nor rolled back
  // the outer transaction.
  exec("COMMIT");
  auto kept = db::read_one_row(conn(), "SELECT name FROM objects WHERE id = 'alive'", {}, db::column_text);
  EXPECT_EQ(*kept, "écrit par l'appelant");
  auto name = db::read_one_row(conn(), "SELECT name FROM objects WHERE id = 'p'", {}, db::column_text);
  // The restoration had already renamed p to Avant; finding Après again shows that its own writes
  // were undone.
  EXPECT_EQ(*name, "Après");
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events WHERE event_kind = 'restoration'"), 0);
}

TEST_F(PointRestorationOfLinks, AnAnchorGivesTheStateAndTheLabels) {
  PropertiesSnapshot snapshot = anchor_named_ancre();
  // There is no object of this id and no line names it, so the label Ailleurs can come only from
  // the snapshot.
  snapshot.state.relations = {{"links", {"elsewhere"}}};
  snapshot.labels.objects = {{"elsewhere", "Ailleurs"}};
  const PointRestorationPlan p = plan_from_anchor(snapshot);
  // None of what the lines at 500 tell, such as the link to alive or the tag tk, comes back: the
  // state is the anchor's.
  EXPECT_EQ(testing::summary(p.changes), "name Après>Ancré; relation links newer -; tag tnow -");
  EXPECT_EQ(p.skipped, (std::vector<RestorationSkip>{{"relation", "Ailleurs", "Liens", "target_gone"}}));
}

// Neither the anchor nor any line of the journal names them: they are
// skipped all the same, without a name.
TEST_F(PointRestorationOfLinks, AGoneTargetAndAGoneTagThatNothingNamesAreSkippedNameless) {
  PropertiesSnapshot snapshot = anchor_named_ancre();
  snapshot.state.relations = {{"links", {"unnamed"}}};
  snapshot.state.tag_ids = {"t-unnamed"};
  const PointRestorationPlan p = plan_from_anchor(snapshot);
  // The link's skip still names its property, because the definition has a row; only the target
  // itself is nameless.
  EXPECT_EQ(p.skipped, (std::vector<RestorationSkip>{{"relation", std::nullopt, "Liens", "target_gone"},
                                                     {"tag", std::nullopt, std::nullopt, "tag_deleted"}}));
}

TEST(HistoryDepth, TheLastThinnedDayIsBeyondItAndTheOneAfterIsNot) {
  // Noon of day 100. With a depth of 90 the last thinned day is 100 - 90 - 1 = 9, so the first
  // moment not beyond is 10 * kDayMs.
  const std::int64_t now = 100 * kDayMs + kDayMs / 2;
  struct Case {
    std::int64_t at;
    std::int64_t depth;
    bool beyond;
  };
  // The rows with the smallest time and the largest depth try the ends of the range: a depth of 1
  // puts even the smallest time beyond, while the largest depth puts nothing beyond.
  const Case cases[] = {
      {10 * kDayMs, 90, false},     // 90 days before today
      {10 * kDayMs - 1, 90, true},  // 91 days before today
      {9 * kDayMs, 90, true},
      {-1, 90, true},  // floor division before the epoch
      {0, 0, false},   // a depth below 1 never thins
      {std::numeric_limits<std::int64_t>::min(), -5, false},
      {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), false},
      {std::numeric_limits<std::int64_t>::min(), 1, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(beyond_history_depth(c.at, c.depth, now), c.beyond) << c.at << " " << c.depth;
  // With the clock at day 0 the limit is 0 - 90 - 1 = -91, and day -1 is well after it.
  EXPECT_FALSE(beyond_history_depth(-1, 90, -5 * kDayMs));  // a clock before the epoch reads as 0
  // Before the epoch, a day's first millisecond is that day's: day -1 is kept a day longer than day -2.
  EXPECT_FALSE(beyond_history_depth(-1, 1, 0));
  // With day 0 and a depth of 1 the limit is day -2. This is the first millisecond of day -1, and
  // the one before it belongs to day -2.
  EXPECT_FALSE(beyond_history_depth(-kDayMs, 1, 0));
  EXPECT_TRUE(beyond_history_depth(-kDayMs - 1, 1, 0));
}

// The same two moments are judged before and after the setting is written, with a fixed clock at
// day 100.
TEST_F(PointRestoration, ThePlanReadsTheDepthOfTheWorkspace) {
  add_object("o", "O");
  const std::int64_t now = 100 * kDayMs;
  auto beyond = [&](std::int64_t at) {
    auto p = history_plan_point_restoration_at(conn(), "o", at, std::nullopt, now);
    EXPECT_TRUE(p);
    return p && p->beyond_history_depth;
  };
  // With no setting stored, day 10 is kept and day 9 is not, which is what a depth of 90 gives.
  EXPECT_FALSE(beyond(10 * kDayMs));
  EXPECT_TRUE(beyond(9 * kDayMs));
  // The stored text has spaces around the number and must still be read as 0, a depth with which
  // nothing is beyond.
  exec("INSERT INTO workspace_settings (key, value) VALUES ('history_depth_days', ' 0 ')");
  EXPECT_FALSE(beyond(9 * kDayMs));
}

TEST(RestorationTime, NeverBeforeTheBound) {
  EXPECT_EQ(restoration_time_not_before(100, 200), 200);
  EXPECT_EQ(restoration_time_not_before(300, 200), 300);
  EXPECT_EQ(restoration_time_not_before(300, std::nullopt), 300);
}

TEST(RestorationTime, NeverBeforeTheBoundNorFarPastTheTime) {
  constexpr std::int64_t kYears = 10LL * 365 * 24 * 3600 * 1000;
  // Hides the constant of the same name from the header, so the expected results rest on five
  // minutes written out here and fail if the header's value changes.
  constexpr std::int64_t kRestorationBoundMarginMs = 5 * 60 * 1000;  // a server clock minutes ahead
  // At a time of 1000 the margin ends at 301000: that bound is taken in full, one a millisecond
  // later is cut back to it, and so are a bound ten years away and the largest possible one.
  const std::vector<std::tuple<std::int64_t, std::optional<std::int64_t>, std::int64_t>> cases{
      {100, 200, 200},
      {300, 200, 300},
      {300, std::nullopt, 300},
      {1000, 1000 + kRestorationBoundMarginMs, 1000 + kRestorationBoundMarginMs},
      {1000, 1001 + kRestorationBoundMarginMs, 1000 + kRestorationBoundMarginMs},
      {1000, 1000 + kYears, 1000 + kRestorationBoundMarginMs},
      {1000, std::numeric_limits<std::int64_t>::max(), 1000 + kRestorationBoundMarginMs},
  };
  for (const auto& [time, bound, expected] : cases) EXPECT_EQ(restoration_time_not_before(time, bound), expected);
}

TEST_F(PointRestorationOfLinks, TheRestorationIsDatedNoEarlierThanTheBound) {
  // The bound is a day ahead, beyond the margin, so the time is raised by five minutes and not by
  // the whole day.
  const std::int64_t at = restoration_time_not_before(unix_now_ms(), unix_now_ms() + kDayMs);
  auto outcome =
      history_restore_to_point(conn(), "p", kAt, std::nullopt, std::nullopt, ChangeStamp::at("me", at));
  ASSERT_TRUE(outcome);
  // The restoration's lines come last and carry the stamp's time, not the time of the machine's
  // clock.
  EXPECT_EQ(journal("p").back().changed_at_ms, at);
}

}  // namespace
}  // namespace ombrel
