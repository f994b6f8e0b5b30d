// Baselines: their rows and ids, the first writer winning, the two repairs
// and the journaling of migrated values.
#include "core/journal/baselines.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/db/columns.hpp"
#include "core/journal/event_exchange.hpp"
#include "core/journal/events.hpp"
#include "core/testing/journal_workspace.hpp"

namespace ombrel {
namespace {

using Baselines = testing::JournalWorkspace;

// The setup includes the awkward cases: a value whose definition has no row, a relation to an
// object with no row, and tags attached in the reverse of their lower-cased name order.
TEST_F(Baselines, CaptureNameValuesRelationsAndTagsInOrder) {
  add_object("o", "Réunion", 1000);
  add_object("z", "Zèbre");
  add_object("a", "Âne");
  add_definition("d1", "Statut");
  add_definition("d2", "Liens", "page", 1);
  set_value("o", "d1", "\"ouvert\"");
  set_orphan_value("o", "orphan", "2");
  relate("o", "d2", "z", 0);
  relate("o", "d2", "a", 1);
  relate("o", "d2", "missing", 2);
  add_tag("t1", "beta");
  add_tag("t2", "Alpha");
  attach("o", "t1");
  attach("o", "t2");
  // Fixes the revision from which the stamp checked below follows: 4 + 1 = 5.
  set_revision(4);

  ASSERT_TRUE(ensure_object_baseline(conn(), "o", 777));
  const auto rows = journal("o");
  // One name, two values (d1 and orphan), three relations (z, a and missing) and two tags: 1 + 2 +
  // 3 + 2 = 8.
  ASSERT_EQ(rows.size(), 8u);
  for (const ObjectEvent& e : rows) {
    EXPECT_TRUE(e.is_baseline);
    EXPECT_EQ(e.changed_at_ms, 777);
    EXPECT_EQ(e.ordinal, 0);
    EXPECT_FALSE(e.changed_by);
    EXPECT_FALSE(e.previous_value);
    // Recomputes the id from the row as read back, so the fields that feed the identity must
    // survive the round trip through the database.
    EXPECT_EQ(e.id, object_event_id(baseline_event_identity(e)));
    EXPECT_EQ(sync_revision_of(e.id), 5);
  }
  // The journal orders them by id within one millisecond: look them up by content.
  auto find = [&](const std::string& kind, const std::optional<std::string>& element,
                  const std::optional<std::string>& definition) {
    // Comparing optionals makes absence part of the key: the name row has neither element nor
    // definition, a value row only a definition, a tag row only an element.
    for (const ObjectEvent& e : rows)
      if (e.event_kind == kind && e.element_id == element && e.property_definition_id == definition) return e;
    ADD_FAILURE() << kind;
    return ObjectEvent{};
  };
  EXPECT_EQ(find("name", std::nullopt, std::nullopt).next_value, "\"Réunion\"");
  EXPECT_EQ(find("property", std::nullopt, "d1").property_name, "Statut");
  EXPECT_EQ(find("property", std::nullopt, "d1").next_value, "\"ouvert\"");
  EXPECT_FALSE(find("property", std::nullopt, "orphan").property_name);
  EXPECT_EQ(find("relation", "z", "d2").next_value, R"({"id":"z","name":"Zèbre"})");
  // A target without a row keeps its id, with a JSON null for the name, rather than dropping out
  // of the baseline.
  EXPECT_EQ(find("relation", "missing", "d2").next_value, R"({"id":"missing","name":null})");
  EXPECT_EQ(find("tag", "t2", std::nullopt).next_value, R"({"id":"t2","name":"Alpha"})");
  // A baseline never moves the object's modification.
  EXPECT_EQ(modification("o"), (std::pair<std::int64_t, std::optional<std::string>>{1000, "creator"}));
}

TEST_F(Baselines, FirstWriterWinsAndPeersShareTheIds) {
  add_object("o", "Premier");
  ASSERT_TRUE(ensure_object_baseline(conn(), "o", 1));
  // Changes both a captured field and the set of rows: a second baseline would add a tag row and
  // make two, even though the name row's id is already taken.
  exec("UPDATE objects SET name = 'Second' WHERE id = 'o'");
  add_tag("t", "T");
  attach("o", "t");
  ASSERT_TRUE(ensure_object_baseline(conn(), "o", 2));
  auto rows = journal("o");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].next_value, "\"Premier\"");

  // A second database writes the same object's baseline later, with another name:
  // the same id, and the pull keeps what each stored first.
  testing::TempDir other_dir;
  auto other = open_workspace_db(other_dir / "peer.db");
  ASSERT_TRUE(other && migrate_workspace_db(*other));
  ASSERT_TRUE(db::execute(*other,
                          "INSERT INTO objects (id, object_type_id, name, created_at, updated_at) "
                          "VALUES ('o', 'page', 'Ailleurs', 5, 5)"));
  ASSERT_TRUE(ensure_object_baseline(*other, "o", 99'000));
  auto peer_rows = db::read_all_rows(*other, "SELECT " + std::string(kObjectEventColumns) + " FROM object_events",
                                     {}, db::row_reader<ObjectEvent>);
  ASSERT_TRUE(peer_rows && peer_rows->size() == 1u);
  EXPECT_EQ((*peer_rows)[0].id, rows[0].id);
  // The count covers new ids only and would be 0 for a replaced baseline too, so the next line
  // checks the stored text. The pulled time 99,000 is later than the held 1, so the held row
  // stays.
  EXPECT_EQ(*store_pulled_object_events(conn(), *peer_rows), 0);
  EXPECT_EQ(journal("o")[0].next_value, "\"Premier\"");
}

TEST_F(Baselines, ObjectWithoutRowGetsNone) {
  ASSERT_TRUE(ensure_object_baseline(conn(), "nobody", 1));
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events"), 0);
}

TEST_F(Baselines, JoinsTheCallersTransaction) {
  add_object("o", "A");
  ASSERT_TRUE(conn().execute_batch("BEGIN"));
  ASSERT_TRUE(ensure_object_baseline(conn(), "o", 1));
  // Autocommit still off shows that the call left the caller's transaction open; the rollback then
  // has to take the baseline with it.
  EXPECT_FALSE(conn().autocommit());
  ASSERT_TRUE(conn().execute_batch("ROLLBACK"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events"), 0);
}

TEST_F(Baselines, ServerRepairLeavesTheLastFiveMinutesAlone) {
  const std::int64_t now = 100'000;
  // The limit is 100,000 − 300 = 99,700, inclusive: this object was created exactly there and
  // qualifies, the next one at 99,701 does not. The third argument is the modification time, which
  // dates the baseline: 2000 s becomes 2,000,000 ms.
  add_object("old", "Ancien", 2000, now - 300);
  add_object("fresh", "Récent", 2000, now - 299);
  add_object("done", "Fait", 2000, 10);
  ASSERT_TRUE(ensure_object_baseline(conn(), "done", 1));
  auto selected = ensure_baselines_created_before(conn(), now);
  ASSERT_TRUE(selected);
  EXPECT_EQ(*selected, 1);
  EXPECT_EQ(journal("old").at(0).changed_at_ms, 2'000'000);
  EXPECT_TRUE(journal("fresh").empty());
  EXPECT_EQ(*ensure_baselines_created_before(conn(), now), 0);
  // A time at the very start of the range does not wrap around.
  EXPECT_EQ(*ensure_baselines_created_before(conn(), std::numeric_limits<std::int64_t>::min()), 0);
}

TEST_F(Baselines, MigrationRepairCountsWhatHadNone) {
  add_object("a", "A", 3);
  add_object("b", "B", std::numeric_limits<std::int64_t>::max());  // a peer's stamp at the end of the range
  add_object("c", "C", 5);
  ASSERT_TRUE(ensure_object_baseline(conn(), "c", 1));
  auto written = write_missing_baselines(conn());
  ASSERT_TRUE(written) << written.error().display();
  EXPECT_EQ(*written, 2);
  EXPECT_EQ(journal("a").at(0).changed_at_ms, 3000);
  // Seconds become milliseconds by a factor of 1000, which this stamp cannot take in 64 bits; the
  // result stays at the largest value instead of wrapping.
  EXPECT_EQ(journal("b").at(0).changed_at_ms, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(*write_missing_baselines(conn()), 0);
}

TEST_F(Baselines, MigratedValueFollowsTheLatestEvent) {
  add_object("o", "A", 1000);
  add_object("quiet", "B", 1000);
  add_definition("d", "Nombre");
  // This event at 1,500,000 ms is later than the object's modification at 1000 s = 1,000,000 ms,
  // so the migrated value must follow the event and land at 1,500,001.
  const ChangeStamp stamp = ChangeStamp::at("p1", 1'500'000);
  ObjectEvent e;
  e.object_id = "o";
  e.event_kind = "name";
  ASSERT_TRUE(record_object_event(conn(), &stamp, e));

  ASSERT_TRUE(record_migrated_value_event(conn(), "041", "o", "d", "\"3\"", "\"3\""));
  ASSERT_TRUE(record_migrated_value_event(conn(), "041", "o", "d", std::nullopt, std::nullopt));
  EXPECT_EQ(journal("o").size(), 1u);

  ASSERT_TRUE(record_migrated_value_event(conn(), "041", "o", "d", "\"3\"", "3"));
  const ObjectEvent migrated = journal("o").back();
  EXPECT_EQ(migrated.changed_at_ms, 1'500'001);
  // The id comes from label, object and definition, not from time or values, so the repeat below
  // meets the same id and adds no row.
  EXPECT_EQ(migrated.id, object_event_id(migrated_value_identity("041", "o", "d")));
  EXPECT_EQ(migrated.property_name, "Nombre");
  EXPECT_EQ(migrated.previous_value, "\"3\"");
  EXPECT_EQ(migrated.next_value, "3");
  EXPECT_FALSE(migrated.changed_by);
  EXPECT_FALSE(migrated.is_baseline);
  // The same conversion again is ignored.
  ASSERT_TRUE(record_migrated_value_event(conn(), "041", "o", "d", "\"3\"", "3"));
  EXPECT_EQ(journal("o").size(), 2u);

  // Without events: at the modification time, which hands updated_by to nobody.
  ASSERT_TRUE(record_migrated_value_event(conn(), "041", "quiet", "d", "1", "2"));
  // The fallback takes the modification time as it is, 1000 s × 1000, without the extra
  // millisecond.
  EXPECT_EQ(journal("quiet").at(0).changed_at_ms, 1'000'000);
  EXPECT_EQ(modification("quiet"), (std::pair<std::int64_t, std::optional<std::string>>{1000, std::nullopt}));
  // Neither events nor row: at 0.
  ASSERT_TRUE(record_migrated_value_event(conn(), "041", "gone", "d", "1", "2"));
  EXPECT_EQ(journal("gone").at(0).changed_at_ms, 0);
}

TEST_F(Baselines, MigratedValueAfterAnEventAtTheLargestTime) {
  ObjectEvent e;
  e.id = "late";
  e.object_id = "o";
  e.event_kind = "name";
  e.changed_at_ms = std::numeric_limits<std::int64_t>::max();
  ASSERT_EQ(*insert_object_event(conn(), e, true), 1);
  ASSERT_TRUE(record_migrated_value_event(conn(), "041", "o", "d", "1", "2"));
  // One millisecond more would overflow 64 bits, so the new event shares the largest time.
  EXPECT_EQ(journal("o").back().changed_at_ms, std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace ombrel
