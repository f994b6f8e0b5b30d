// The recorders of changes and of erasures: what each stores, when each
// stays silent, and the labels they freeze.
#include "core/journal/event_recording.hpp"

#include <gtest/gtest.h>

#include "core/journal/erasure_events.hpp"
#include "core/testing/journal_workspace.hpp"

namespace ombrel {
namespace {

// Gives each test two objects, one definition and one tag, so that "o" can be changed while "b"
// serves as a relation target or as a second holder.
class Recording : public testing::JournalWorkspace {
 protected:
  void SetUp() override {
    JournalWorkspace::SetUp();
    add_type("projet", "Projet");
    add_object("o", "A");
    add_object("b", "Cible");
    add_definition("d", "Statut");
    add_tag("t", "Urgent");
  }
  // One stamp serves a whole test, so successive events on one object share its time and author
  // and are told apart by their ordinals.
  const ChangeStamp stamp = ChangeStamp::at("p1", 5000);
  const ChangeStamp* with = &stamp;

  // For objects expected to hold exactly one event. The count check does not stop the test, so an
  // empty journal yields a default event instead of a read of `front()` on an empty vector.
  ObjectEvent only(const std::string& object) {
    auto rows = journal(object);
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? ObjectEvent{} : rows.front();
  }
};

TEST_F(Recording, RenameStoresBothNamesAsJsonStrings) {
  // Equal names must leave the journal empty, which also lets `only` find a single event after the
  // real rename.
  ASSERT_TRUE(record_name_event(conn(), with, "o", "A", "A"));
  EXPECT_TRUE(journal("o").empty());
  ASSERT_TRUE(record_name_event(conn(), with, "o", "Ancien \"nom\"", "Nouveau"));
  const ObjectEvent e = only("o");
  EXPECT_EQ(e.event_kind, "name");
  EXPECT_EQ(e.previous_value, R"("Ancien \"nom\"")");
  EXPECT_EQ(e.next_value, R"("Nouveau")");
  EXPECT_FALSE(e.property_definition_id);
  EXPECT_EQ(e.changed_by, "p1");
  EXPECT_EQ(e.changed_at_ms, 5000);
}

TEST_F(Recording, PropertyValuesCompareTheStoredBytes) {
  struct Case {
    std::optional<std::string> before, after;
    bool recorded;
  };
  // Equality is that of bytes, not of JSON meaning: 1 against 1.0, and one object with its keys in
  // another order, both count as changes.
  const Case cases[] = {
      {std::nullopt, std::nullopt, false}, {"1", "1", false},   {"1", "1.0", true},
      {R"({"a":1,"b":2})", R"({"b":2,"a":1})", true},          {std::nullopt, "\"x\"", true},
      {"\"x\"", std::nullopt, true},
  };
  // The cases share object "o", so its journal grows as they run: the expected sizes are 0, 0, 1,
  // 2, 3, 4.
  std::size_t expected = 0;
  for (const Case& c : cases) {
    ASSERT_TRUE(record_property_value_events(conn(), with, "o", "d", c.before, c.after));
    expected += c.recorded;
    const auto rows = journal("o");
    // Stops the test on a wrong size, because `back()` below needs a row and must be the one this
    // case added.
    ASSERT_EQ(rows.size(), expected);
    if (c.recorded) {
      EXPECT_EQ(rows.back().previous_value, c.before);
      EXPECT_EQ(rows.back().next_value, c.after);
      EXPECT_EQ(rows.back().property_name, "Statut");
      EXPECT_EQ(rows.back().property_definition_id, "d");
    }
  }
  // An unknown definition is no error: the event is written without a label. It goes to "b" to
  // stay apart from the rows counted above.
  ASSERT_TRUE(record_property_value_events(conn(), with, "b", "no-such-definition", std::nullopt, "1"));
  EXPECT_FALSE(only("b").property_name);
}

TEST_F(Recording, RelationsAndTagsStoreReferenceValues) {
  ASSERT_TRUE(record_relation_events(conn(), with, "o", "d", "b", true));
  // No object "gone" exists, so its reference value keeps the id with a null name.
  ASSERT_TRUE(record_relation_events(conn(), with, "o", "d", "gone", false));
  ASSERT_TRUE(record_tag_events(conn(), with, "o", "t", true));
  ASSERT_TRUE(record_tag_events(conn(), with, "o", "deleted-tag", false));
  const auto rows = journal("o");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].event_kind, "relation");
  EXPECT_EQ(rows[0].element_id, "b");
  EXPECT_EQ(rows[0].next_value, R"({"id":"b","name":"Cible"})");
  EXPECT_FALSE(rows[0].previous_value);
  EXPECT_EQ(rows[1].previous_value, R"({"id":"gone","name":null})");
  EXPECT_FALSE(rows[1].next_value);
  EXPECT_EQ(rows[2].event_kind, "tag");
  EXPECT_EQ(rows[2].next_value, R"({"id":"t","name":"Urgent"})");
  EXPECT_FALSE(rows[2].property_definition_id);
  EXPECT_EQ(rows[3].previous_value, R"({"id":"deleted-tag","name":null})");
  // Ordinals run on across event kinds: two relation events and two tag events under one stamp
  // take 0 to 3.
  for (std::int64_t i = 0; i < 4; ++i) EXPECT_EQ(rows[i].ordinal, i);
}

TEST_F(Recording, TypeChangeReturnsTheCauseOfWhatFollows) {
  // The same Type is a success that carries no id, so the outer result and the inner optional are
  // checked separately.
  auto same = record_type_change_event(conn(), with, "o", "page", "page");
  ASSERT_TRUE(same);
  EXPECT_FALSE(*same);
  auto id = record_type_change_event(conn(), with, "o", "page", "projet");
  ASSERT_TRUE(id && *id);
  const ObjectEvent e = only("o");
  EXPECT_EQ(e.id, **id);
  EXPECT_EQ(e.previous_value, R"({"id":"page","name":"Page"})");
  EXPECT_EQ(e.next_value, R"({"id":"projet","name":"Projet"})");
  auto unstamped = record_type_change_event(conn(), nullptr, "o", "page", "projet");
  ASSERT_TRUE(unstamped);
  EXPECT_FALSE(*unstamped);

  // The cause travels in the stamp, not as an argument of the recorder, and may name an event of
  // another object: here the change of "o" causes an erasure on "b".
  const ChangeStamp caused = stamp.with_cause(**id);
  ASSERT_TRUE(record_value_erasure(conn(), &caused, "b", "d"));
  EXPECT_TRUE(journal("b").empty());  // nothing held, nothing erased
  set_value("b", "d", "\"v\"");
  ASSERT_TRUE(record_value_erasure(conn(), &caused, "b", "d"));
  EXPECT_EQ(only("b").caused_by, **id);
}

TEST_F(Recording, RekeyNamesTheNewDefinitionOrElseTheOld) {
  add_definition("d2", "Étape");
  ASSERT_TRUE(record_rekey_event(conn(), with, "o", "d", "d"));
  EXPECT_TRUE(journal("o").empty());
  ASSERT_TRUE(record_rekey_event(conn(), with, "o", "d", "d2"));
  // "missing" has no name, so the label falls back to that of "d".
  ASSERT_TRUE(record_rekey_event(conn(), with, "o", "d", "missing"));
  // Neither definition has a name, and the event is recorded all the same.
  ASSERT_TRUE(record_rekey_event(conn(), with, "o", "gone", "missing"));
  const auto rows = journal("o");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].property_definition_id, "d2");
  EXPECT_EQ(rows[0].property_name, "Étape");
  EXPECT_EQ(rows[0].previous_value, R"({"property_definition_id":"d"})");
  EXPECT_EQ(rows[0].next_value, R"({"property_definition_id":"d2"})");
  EXPECT_EQ(rows[1].property_name, "Statut");
  EXPECT_FALSE(rows[2].property_name);
}

TEST_F(Recording, RestorationScopesInTheirThreeForms) {
  EXPECT_EQ(restoration_scope_text(RestorationScope::event("e1")), R"({"scope":"event","event_id":"e1"})");
  EXPECT_EQ(restoration_scope_text(RestorationScope::restoration("e2")),
            R"({"scope":"restoration","event_id":"e2"})");
  // A time before 1970 is written as a plain negative number.
  EXPECT_EQ(restoration_scope_text(RestorationScope::point(-1700000000123)),
            R"({"scope":"point","at_ms":-1700000000123})");
  auto id = record_restoration_event(conn(), with, "o", RestorationScope::point(42));
  ASSERT_TRUE(id && *id);
  const ObjectEvent e = only("o");
  EXPECT_EQ(e.event_kind, "restoration");
  EXPECT_EQ(e.next_value, R"({"scope":"point","at_ms":42})");
  EXPECT_FALSE(e.previous_value);
}

TEST_F(Recording, WithoutStampNothingIsWritten) {
  // The value, the relation and the tag give the erasure recorders below something to record.
  // Without them an empty journal would prove nothing about the missing stamp.
  set_value("o", "d", "1");
  relate("o", "d", "b", 0);
  attach("o", "t");
  const std::vector<std::string> targets{"b"};
  ASSERT_TRUE(record_name_event(conn(), nullptr, "o", "A", "B"));
  ASSERT_TRUE(record_property_value_events(conn(), nullptr, "o", "d", "1", "2"));
  ASSERT_TRUE(record_relation_events(conn(), nullptr, "o", "d", "b", true));
  ASSERT_TRUE(record_tag_events(conn(), nullptr, "o", "t", true));
  ASSERT_TRUE(record_rekey_event(conn(), nullptr, "o", "d", "d2"));
  auto restored = record_restoration_event(conn(), nullptr, "o", RestorationScope::event("e"));
  ASSERT_TRUE(restored);
  // A restoration without a stamp succeeds but gives no id to use as a cause.
  EXPECT_FALSE(*restored);
  ASSERT_TRUE(record_value_erasure(conn(), nullptr, "o", "d"));
  ASSERT_TRUE(record_definition_erasure(conn(), nullptr, "d"));
  ASSERT_TRUE(record_type_definitions_erasure(conn(), nullptr, "page"));
  ASSERT_TRUE(record_relation_target_erasures(conn(), nullptr, targets));
  ASSERT_TRUE(record_tag_deletion_events(conn(), nullptr, "t"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events"), 0);
}

using Erasures = Recording;

TEST_F(Erasures, ValueAndTargetsOfADefinitionAreTwoEvents) {
  add_object("c", "Seconde");
  set_value("o", "d", R"({"x":1})");
  // The targets are related out of order, positions 1, 0, 2, while the stored list is expected as
  // b, c, trashed, that is 0, 1, 2.
  relate("o", "d", "c", 1);
  relate("o", "d", "b", 0);
  // "trashed" has no object row, so it stays in the list with a null name.
  relate("o", "d", "trashed", 2);
  ASSERT_TRUE(record_value_erasure(conn(), with, "o", "d"));
  const auto rows = journal("o");
  // The value and the targets are erased as separate events, the value first. Neither sets
  // `element_id`, since the second covers a list and not one target.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].event_kind, "erasure");
  EXPECT_EQ(rows[0].previous_value, R"({"x":1})");
  EXPECT_EQ(rows[0].property_name, "Statut");
  EXPECT_FALSE(rows[0].element_id);
  EXPECT_FALSE(rows[0].next_value);
  EXPECT_EQ(rows[1].previous_value,
            R"([{"id":"b","name":"Cible"},{"id":"c","name":"Seconde"},{"id":"trashed","name":null}])");
  EXPECT_FALSE(rows[1].element_id);
  EXPECT_FALSE(rows[0].caused_by);
}

TEST_F(Erasures, DefinitionAndTypeReachEveryHolder) {
  add_definition("d2", "Date", "page", 1);
  ASSERT_TRUE(record_definition_erasure(conn(), with, "d"));
  // The definition exists but no object holds anything under it yet, so its erasure leaves no
  // event.
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events"), 0);
  set_value("o", "d", "1");
  relate("b", "d", "o", 0);
  set_value("b", "d2", "2");
  // Covers both definitions in one call: "o" holds a value of "d", while "b" holds a target of "d"
  // and a value of "d2", hence one event and two.
  ASSERT_TRUE(record_type_definitions_erasure(conn(), with, "page"));
  EXPECT_EQ(journal("o").size(), 1u);
  const auto b = journal("b");
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].property_definition_id, "d");  // by position of the definitions
  EXPECT_EQ(b[0].previous_value, R"([{"id":"o","name":"A"}])");
  EXPECT_EQ(b[1].property_definition_id, "d2");
}

TEST_F(Erasures, RemovedTargetsGiveOneEventPerRelation) {
  add_object("c", "Seconde");
  add_definition("d2", "Lien", "page", 1);
  relate("o", "d", "b", 0);
  relate("o", "d2", "c", 1);
  // "c" is both a removed target and the holder of a relation to "b", so it also gets an event of
  // its own.
  relate("c", "d", "b", 0);
  exec("DELETE FROM objects WHERE id = 'b'");  // already in the trash
  const std::vector<std::string> targets{"b", "c"};
  ASSERT_TRUE(record_relation_target_erasures(conn(), with, targets));
  const auto o = journal("o");
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o[0].element_id, "b");
  // The object's row is gone while the relation to it remains, so the event can still give the id
  // but no name.
  EXPECT_EQ(o[0].previous_value, R"({"id":"b","name":null})");
  EXPECT_EQ(o[0].property_name, "Statut");
  EXPECT_EQ(o[0].ordinal, 0);
  EXPECT_EQ(o[1].element_id, "c");
  EXPECT_EQ(o[1].previous_value, R"({"id":"c","name":"Seconde"})");
  EXPECT_EQ(o[1].property_definition_id, "d2");
  EXPECT_EQ(o[1].ordinal, 1);
  EXPECT_EQ(journal("c").size(), 1u);
  // An empty list of targets succeeds and adds nothing: the total stays at 3, two events for "o"
  // and one for "c".
  ASSERT_TRUE(record_relation_target_erasures(conn(), with, std::vector<std::string>{}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events"), 3);
}

TEST_F(Erasures, DeletedTagReachesEveryCarrier) {
  add_tag("lonely", "Seul");
  ASSERT_TRUE(record_tag_deletion_events(conn(), with, "lonely"));
  // A tag that no object carries leaves no trace in the journal.
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events"), 0);
  add_object("c", "Trois");
  for (const char* object : {"o", "b", "c"}) attach(object, "t");
  ASSERT_TRUE(record_tag_deletion_events(conn(), with, "t"));
  for (const char* object : {"o", "b", "c"}) {
    const ObjectEvent e = only(object);
    EXPECT_EQ(e.event_kind, "erasure");
    EXPECT_EQ(e.element_id, "t");
    // The erasure of a relation target also sets `element_id`; the absent definition is what marks
    // this one as a tag's.
    EXPECT_FALSE(e.property_definition_id);
    EXPECT_EQ(e.previous_value, R"({"id":"t","name":"Urgent"})");
  }
}

}  // namespace
}  // namespace ombrel
