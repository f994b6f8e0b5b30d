// Event ids, identities, ordinals, the insertion with its propagation stamp
// and the modification stamp it moves.
#include "core/journal/events.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <regex>

#include "core/testing/journal_workspace.hpp"

namespace ombrel {
namespace {

using testing::JournalWorkspace;

// Ids computed independently (Python's uuid.uuid5 over the same UTF-8 bytes
// under the journal's namespace).
struct IdCase {
  // A missing item is an empty optional, not an empty text: it keeps its place in the list, so the
  // items after it never shift.
  EventIdentity identity;
  // The exact bytes that get hashed. Holding them beside the id tells a change in the JSON writing
  // apart from a change in the hashing.
  const char* text;
  const char* id;
};

const IdCase kIdCases[] = {
    {{"o1", "name", std::nullopt, std::nullopt, std::nullopt, "0", "0"},
     R"(["o1","name",null,null,null,"0","0"])", "90e3c6d0-41fb-5d83-8b96-3415345dbae2"},
    {{"obj-é", "tag", std::nullopt, "tag-1", "3f0c1a52-1111-4222-8333-944445555666", "1700000000123", "3"},
     R"(["obj-é","tag",null,"tag-1","3f0c1a52-1111-4222-8333-944445555666","1700000000123","3"])",
     "b9e00a64-ee30-586c-9c5b-4f42565e5dfc"},
    {{"o1", "relation", "def-1", "o2", "p1", "1700000000123", "0"},
     R"(["o1","relation","def-1","o2","p1","1700000000123","0"])", "80b1f48e-38c8-5b87-aff6-c2e36c86dade"},
    {{"o1", "relation", "def-1", "o2", "p1", "1700000000123", "1"},
     R"(["o1","relation","def-1","o2","p1","1700000000123","1"])", "86d141dc-74b4-5e99-89b0-e94d2af19656"},
    {{"o1", "name", std::nullopt, std::nullopt, std::nullopt, "-5", "0"},
     R"(["o1","name",null,null,null,"-5","0"])", "c5486b16-4655-557a-8566-92e80cf7f0bf"},
    {{"baseline", "o1", "property", "def-1", std::nullopt}, R"(["baseline","o1","property","def-1",null])",
     "d428dcac-362d-5388-b494-9911efac26a6"},
    {{"baseline", "o1", "name", std::nullopt, std::nullopt}, R"(["baseline","o1","name",null,null])",
     "3ad75ccd-9013-58e0-acbe-cb1764ca49c0"},
    {{"migration", "041", "o1", "property", "def-1"}, R"(["migration","041","o1","property","def-1"])",
     "d8107fce-eb1c-5d35-a1d2-2ff22b6f98e4"},
    {{"a\"b\\c\nd\x01\x1f\xC3\xA9/", "name", std::nullopt, std::nullopt, std::nullopt, "1", "0"},
     "[\"a\\\"b\\\\c\\nd\\u0001\\u001f\xC3\xA9/\",\"name\",null,null,null,\"1\",\"0\"]",
     "9ce81e2c-4440-5e46-b4d8-bdf294eb5839"},
};

// Checks the text first, then the id, against values this code did not produce.
TEST(EventIds, MatchIndependentlyComputedIds) {
  for (const IdCase& c : kIdCases) {
    EXPECT_EQ(event_identity_text(c.identity), c.text);
    const std::string id = object_event_id(c.identity);
    EXPECT_EQ(id, c.id) << c.text;
    // The whole id must match: lowercase only, with 5 opening the third group as the UUID version
    // and 8, 9, a or b opening the fourth as its variant.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << id;
  }
}

// Carries the same seven identity items as the third entry of `kIdCases`, so its id is known in
// advance. The property name, next value and cause are filled in as well, so that changing them
// can show that they stay out of the id.
ObjectEvent sample_event() {
  ObjectEvent e;
  e.object_id = "o1";
  e.event_kind = "relation";
  e.property_definition_id = "def-1";
  e.property_name = "Projet";
  e.element_id = "o2";
  e.previous_value = std::nullopt;
  e.next_value = R"({"id":"o2","name":"B"})";
  e.changed_at_ms = 1700000000123;
  e.ordinal = 0;
  e.changed_by = "p1";
  e.caused_by = "cause";
  return e;
}

// Pins the id of the unchanged sample, then applies one change at a time and compares. An item
// wrongly added to the identity fails a false row of the table, one wrongly dropped fails a true
// row.
TEST(EventIds, IdentityHoldsTheSevenItemsAndNothingElse) {
  const ObjectEvent base = sample_event();
  const std::string base_id = object_event_id(ordinary_event_identity(base));
  EXPECT_EQ(base_id, "80b1f48e-38c8-5b87-aff6-c2e36c86dade");
  struct Change {
    const char* what;
    void (*apply)(ObjectEvent&);
    bool changes_id;
  };
  const Change changes[] = {
      {"property name", [](ObjectEvent& e) { e.property_name = "Autre"; }, false},
      {"previous value", [](ObjectEvent& e) { e.previous_value = "1"; }, false},
      {"next value", [](ObjectEvent& e) { e.next_value = "2"; }, false},
      {"cause", [](ObjectEvent& e) { e.caused_by.reset(); }, false},
      {"author", [](ObjectEvent& e) { e.changed_by = "p2"; }, true},
      {"no author", [](ObjectEvent& e) { e.changed_by.reset(); }, true},
      {"time", [](ObjectEvent& e) { e.changed_at_ms += 1; }, true},
      {"ordinal", [](ObjectEvent& e) { e.ordinal = 1; }, true},
      {"kind", [](ObjectEvent& e) { e.event_kind = "erasure"; }, true},
      {"definition", [](ObjectEvent& e) { e.property_definition_id = "def-2"; }, true},
      {"element", [](ObjectEvent& e) { e.element_id = "o3"; }, true},
  };
  for (const Change& c : changes) {
    // Each change starts from a fresh copy; changes that piled up would let one that alters the id
    // mask one that does not.
    ObjectEvent e = base;
    c.apply(e);
    EXPECT_EQ(object_event_id(ordinary_event_identity(e)) != base_id, c.changes_id) << c.what;
  }
  // A baseline's id ignores time and author.
  ObjectEvent later = base;
  later.changed_at_ms = 1;
  later.changed_by.reset();
  EXPECT_EQ(object_event_id(baseline_event_identity(base)), object_event_id(baseline_event_identity(later)));
}

// Only the quotes and the tab are escaped here, while é and the slash pass unchanged. An absent
// name is written as null, so a reference has both members either way.
TEST(EventTexts, NamesAndReferencesAreCompactWithMinimalEscaping) {
  EXPECT_EQ(json_string_text("Réunion \"hebdo\"\t/"), "\"Réunion \\\"hebdo\\\"\\t/\"");
  EXPECT_EQ(reference_value("t1", std::string("Urgent")), R"({"id":"t1","name":"Urgent"})");
  EXPECT_EQ(reference_value("t1", std::nullopt), R"({"id":"t1","name":null})");
}

TEST(ChangeStamps, CarryAuthorTimeAndCause) {
  const ChangeStamp at = ChangeStamp::at("p1", 42);
  EXPECT_EQ(at, (ChangeStamp{"p1", std::nullopt, 42}));
  EXPECT_EQ(at.with_cause("e1"), (ChangeStamp{"p1", "e1", 42}));
  // Giving no cause clears the earlier one instead of keeping it, which brings back a stamp equal
  // to the first in author, time and cause.
  EXPECT_EQ(at.with_cause("e1").with_cause(std::nullopt), at);
  // Read before the stamp is made, this is a lower bound: the clock may tick between the two
  // readings, so equality cannot be expected.
  const std::int64_t before = unix_now_ms();
  const ChangeStamp now = ChangeStamp::now(std::nullopt);
  EXPECT_GE(now.changed_at_ms, before);
  EXPECT_FALSE(now.changed_by);
}

TEST(ChangeStamps, ClockBeforeTheEpochReadsZero) {
  using namespace std::chrono;
  EXPECT_EQ(unix_ms_of(system_clock::time_point(seconds(-10))), 0);
  // The input is 1,700,000,000,123.999 ms. Truncation drops the 999 microseconds, where rounding
  // would give a value ending in 124.
  EXPECT_EQ(unix_ms_of(system_clock::time_point(microseconds(1'700'000'000'123'999))), 1'700'000'000'123);
}

using EventInsertion = JournalWorkspace;

// Sets neither id, time, author nor ordinal. `record_object_event` works these out from the stamp
// and the journal, but `insert_object_event` writes the row as given, so the tests calling it
// directly must set an id first.
ObjectEvent tag_draft(const std::string& object, const std::string& tag) {
  ObjectEvent e;
  e.object_id = object;
  e.event_kind = "tag";
  e.element_id = tag;
  e.next_value = reference_value(tag, std::nullopt);
  return e;
}

// Draft and stamp are the same both times, so only the ordinal can separate the two identities.
// Without it the second id would equal the first, and that insertion would be ignored, leaving one
// row where two changes were made.
TEST_F(EventInsertion, OrdinalsKeepApartEventsOfOneMillisecond) {
  add_object("o", "A");
  const ChangeStamp stamp = ChangeStamp::at("p1", 5000);
  auto first = record_object_event(conn(), &stamp, tag_draft("o", "t1"));
  auto second = record_object_event(conn(), &stamp, tag_draft("o", "t1"));
  ASSERT_TRUE(first && *first && second && *second);
  EXPECT_NE(**first, **second);
  const auto rows = journal("o");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].ordinal, 0);
  EXPECT_EQ(rows[1].ordinal, 1);
  EXPECT_EQ(rows[1].changed_by, "p1");
  EXPECT_FALSE(rows[1].is_baseline);
  // Another millisecond starts again at 0; another object has its own count.
  const ChangeStamp later = ChangeStamp::at("p1", 5001);
  // No row of this object exists at 5001 yet, so the search for a highest ordinal finds nothing
  // and the count starts at 0.
  ASSERT_TRUE(record_object_event(conn(), &later, tag_draft("o", "t1")));
  ASSERT_TRUE(record_object_event(conn(), &stamp, tag_draft("other", "t1")));
  EXPECT_EQ(journal("o").back().ordinal, 0);
  EXPECT_EQ(journal("other").front().ordinal, 0);
}

// The search for the highest ordinal takes in baseline rows too: the baseline at 5000 holds
// ordinal 0, so the ordinary event of that millisecond gets 1.
TEST_F(EventInsertion, BaselineRowOfTheSameMillisecondCounts) {
  add_object("o", "A");
  ObjectEvent baseline = tag_draft("o", "t0");
  baseline.is_baseline = true;
  baseline.changed_at_ms = 5000;
  baseline.id = object_event_id(baseline_event_identity(baseline));
  ASSERT_EQ(*insert_object_event(conn(), baseline, false), 1);
  const ChangeStamp stamp = ChangeStamp::at(std::nullopt, 5000);
  ASSERT_TRUE(record_object_event(conn(), &stamp, tag_draft("o", "t1")));
  EXPECT_EQ(journal("o").back().ordinal, 1);
}

TEST_F(EventInsertion, PeerOrdinalAtTheTopOfTheRangeDoesNotStopRecording) {
  add_object("o", "A");
  // A pushed event may carry any ordinal; the next one must not overflow.
  ObjectEvent pushed = tag_draft("o", "t0");
  pushed.changed_at_ms = 5000;
  pushed.ordinal = std::numeric_limits<std::int64_t>::max();
  pushed.id = object_event_id(ordinary_event_identity(pushed));
  // One more than this ordinal does not fit a signed 64-bit integer, so the next event takes the
  // same highest value again. The two rows still have different ids, because their elements and
  // authors differ.
  ASSERT_EQ(*insert_object_event(conn(), pushed, true), 1);
  const ChangeStamp stamp = ChangeStamp::at("p1", 5000);
  auto recorded = record_object_event(conn(), &stamp, tag_draft("o", "t1"));
  ASSERT_TRUE(recorded) << recorded.error().display();
  const auto rows = journal("o");
  ASSERT_EQ(rows.size(), 2u);
  // Both rows share time and ordinal, so their order in the journal says nothing certain; the new
  // one is found by its element.
  const auto added =
      std::find_if(rows.begin(), rows.end(), [](const ObjectEvent& e) { return e.element_id == "t1"; });
  ASSERT_NE(added, rows.end());
  EXPECT_EQ(added->ordinal, std::numeric_limits<std::int64_t>::max());
}

TEST_F(EventInsertion, IdIsReturnedAlsoWhenTheRowExisted) {
  add_object("o", "A");
  const ChangeStamp stamp = ChangeStamp::at("p1", 5000);
  ObjectEvent expected = tag_draft("o", "t1");
  expected.changed_at_ms = 5000;
  expected.changed_by = "p1";
  // This is the id the recording below will arrive at, with ordinal 0.
  const std::string id = object_event_id(ordinary_event_identity(expected));
  // A row already holds that id, filed under another millisecond.
  ObjectEvent squatter = tag_draft("o", "t9");
  squatter.id = id;
  // The time must differ from 5000. A row in that millisecond would push the recorded event to
  // ordinal 1, giving it another id, and the collision under test would not happen.
  squatter.changed_at_ms = 1;
  ASSERT_EQ(*insert_object_event(conn(), squatter, true), 1);
  auto recorded = record_object_event(conn(), &stamp, tag_draft("o", "t1"));
  ASSERT_TRUE(recorded && *recorded);
  EXPECT_EQ(**recorded, id);
  EXPECT_EQ(journal("o").size(), 1u);
}

// A null stamp is a success that holds no id, hence the two checks: the outer one for the result,
// the inner one for the optional. Neither the journal nor the object's modification time may move.
TEST_F(EventInsertion, WithoutStampNothingIsWritten) {
  add_object("o", "A");
  auto id = record_object_event(conn(), nullptr, tag_draft("o", "t1"));
  ASSERT_TRUE(id);
  EXPECT_FALSE(*id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events"), 0);
  EXPECT_EQ(modification("o").first, 1000);
}

TEST_F(EventInsertion, PropagationStampIsRevisionPlusOneOrZeroWhenReceived) {
  add_object("o", "A");
  set_revision(7);
  const ChangeStamp stamp = ChangeStamp::at("p1", 5000);
  auto local = record_object_event(conn(), &stamp, tag_draft("o", "t1"));
  ASSERT_TRUE(local && *local);
  // The revision was set to 7, so the row is stamped 7 + 1 = 8.
  EXPECT_EQ(sync_revision_of(**local), 8);

  ObjectEvent received = tag_draft("o", "t2");
  received.id = "received-1";
  ASSERT_EQ(*insert_object_event(conn(), received, true), 1);
  EXPECT_EQ(sync_revision_of("received-1"), 0);

  // With no revision row at all, the revision counts as 0 and the stamp becomes 1, not null and
  // not the 0 kept for received events.
  exec("DELETE FROM metadata_revision");
  ObjectEvent without_row = tag_draft("o", "t3");
  without_row.id = "local-2";
  ASSERT_EQ(*insert_object_event(conn(), without_row, false), 1);
  EXPECT_EQ(sync_revision_of("local-2"), 1);
}

TEST_F(EventInsertion, KnownIdInsertsNothingAndLeavesTheObject) {
  add_object("o", "A", 1000);
  ObjectEvent e = tag_draft("o", "t1");
  e.id = "e1";
  e.changed_at_ms = 2'000'000;
  e.changed_by = "p1";
  ASSERT_EQ(*insert_object_event(conn(), e, true), 1);
  // The first insertion moved the object to second 2000 and author p1. Putting the old values back
  // by hand makes a second move visible, should the ignored insertion cause one.
  exec("UPDATE objects SET updated_at = 1000, updated_by = 'creator' WHERE id = 'o'");
  // The repeat differs in its value and in being made here. The row must keep its first value and
  // its stamp of 0, since an ignored insertion updates nothing.
  e.next_value = "changed";
  EXPECT_EQ(*insert_object_event(conn(), e, false), 0);
  EXPECT_EQ(modification("o"), (std::pair<std::int64_t, std::optional<std::string>>{1000, "creator"}));
  EXPECT_EQ(journal("o").front().next_value, reference_value("t1", std::nullopt));
  EXPECT_EQ(sync_revision_of("e1"), 0);
}

// Times are compared in whole seconds against a row at 1000: 999,999 ms is second 999 and older,
// 1,000,999 ms is still second 1000, and 1,001,000 ms is second 1001 and later. A later event
// without an author clears the row's author instead of leaving the old one.
TEST_F(EventInsertion, ModificationStampOnlyMovesForward) {
  struct Case {
    const char* what;
    std::int64_t changed_at_ms;
    std::optional<std::string> author;
    bool baseline;
    std::int64_t updated_at;
    std::optional<std::string> updated_by;
    // Cases that leave this out are pulled events; only the two made here set it to false.
    bool received = true;
  };
  // A pulled event of the row's second leaves the server's author; one made
  // here names its own.
  const Case cases[] = {
      {"older event", 999'999, "p1", false, 1000, "creator"},
      {"same second", 1'000'000, "p1", false, 1000, "creator"},
      {"same second, late in it", 1'000'999, "p1", false, 1000, "creator"},
      {"same second, made here", 1'000'000, "p1", false, 1000, "p1", false},
      {"older event, made here", 999'999, "p1", false, 1000, "creator", false},
      {"later event", 1'001'000, "p1", false, 1001, "p1"},
      {"later event without author", 1'001'000, std::nullopt, false, 1001, std::nullopt},
      {"baseline row", 9'000'000, "p1", true, 1000, "creator"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A separate object per case keeps one case's move from becoming the next one's starting
    // point.
    const std::string object = "o" + std::to_string(n++);
    add_object(object, "A", 1000);
    ObjectEvent e = tag_draft(object, "t");
    e.id = object + "-e";
    e.changed_at_ms = c.changed_at_ms;
    e.changed_by = c.author;
    e.is_baseline = c.baseline;
    ASSERT_EQ(*insert_object_event(conn(), e, c.received), 1) << c.what;
    EXPECT_EQ(modification(object), (std::pair{c.updated_at, c.updated_by})) << c.what;
  }
}

// An event needs no row in `objects`. There is then no modification to move, which is not a
// failure, and the returned count is still 1 for the journal row.
TEST_F(EventInsertion, EventOfAnObjectWithoutRowIsStored) {
  ObjectEvent e = tag_draft("gone", "t");
  e.id = "e1";
  EXPECT_EQ(*insert_object_event(conn(), e, false), 1);
  EXPECT_EQ(journal("gone").size(), 1u);
}

TEST_F(EventInsertion, DeletingJournalsCountsEveryRow) {
  const ChangeStamp stamp = ChangeStamp::at(std::nullopt, 1);
  // The three events of "a" share author, time and element, and stay three rows through ordinals
  // 0, 1 and 2. Deleting "a" and "b" therefore counts 3 + 1 = 4, the unknown id adds nothing, and
  // the row of "c" remains.
  for (const char* object : {"a", "a", "a", "b", "c"}) {
    ASSERT_TRUE(record_object_event(conn(), &stamp, tag_draft(object, "t")));
  }
  const std::vector<std::string> ids{"a", "b", "missing"};
  EXPECT_EQ(*delete_object_events(conn(), ids), 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events"), 1);
}

}  // namespace
}  // namespace ombrel
