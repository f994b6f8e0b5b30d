/*
 * Exercises the migration checks in two ways. The pure comparisons run over tables of cases built
 * in memory, while the holder lookup, census and content totals run against a migrated workspace
 * database. The census test shares one database state: it takes a baseline, applies each change
 * inside a savepoint, and undoes it before the next, so later steps rely on those rollbacks.
 */
#include "core/schema/migrations/migration_checks.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/content/content_summary.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel::migrations {
namespace {

using Ranges = std::map<std::uint64_t, std::vector<std::pair<std::uint64_t, std::uint64_t>>>;

TEST(MigrationChecks, MergeDeleteRanges) {
  struct Case {
    Ranges in, out;
  };
  // In order: ranges that touch once sorted, ranges with a gap, one range inside another, and a
  // client without ranges that must disappear.
  const Case cases[] = {
      {{{7, {{3, 5}, {1, 3}}}}, {{7, {{1, 5}}}}},
      {{{7, {{1, 3}, {4, 5}}}}, {{7, {{1, 3}, {4, 5}}}}},
      {{{7, {{1, 6}, {2, 3}}}}, {{7, {{1, 6}}}}},
      {{{7, {}}, {8, {{0, 1}}}}, {{8, {{0, 1}}}}},
  };
  // Copies each case because `merge_delete_ranges` works in place and the table is const.
  for (auto c : cases) {
    merge_delete_ranges(c.in);
    EXPECT_EQ(c.in, c.out);
  }
}

TEST(MigrationChecks, StateContains) {
  // Client 1 is at clock 10 with [2,5) deleted, client 2 at clock 4. The cases below vary one
  // aspect of this at a time, apart from the second, which grows several at once and must still
  // pass.
  const ContentState before{{{1, 10}, {2, 4}}, {{1, {{2, 5}}}}};
  struct Case {
    const char* what;
    ContentState after;
    bool contains;
  };
  const Case cases[] = {
      {"same", before, true},
      {"later clocks, wider range", {{{1, 12}, {2, 4}, {3, 1}}, {{1, {{0, 9}}}}}, true},
      {"a clock one less", {{{1, 9}, {2, 4}}, {{1, {{2, 5}}}}}, false},
      {"a client missing", {{{1, 10}}, {{1, {{2, 5}}}}}, false},
      {"range split in two", {{{1, 10}, {2, 4}}, {{1, {{2, 3}, {4, 5}}}}}, false},
      {"no deletes", {{{1, 10}, {2, 4}}, {}}, false},
      // 2^32 + 10 would read as 10 if clocks were narrowed to 32 bits.
      {"64-bit clocks", {{{1, (1ull << 32) + 3}, {2, 4}}, {{1, {{2, 5}}}}}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(state_contains(c.after, before), c.contains) << c.what;
  // Covers the opposite direction, and equality too: cut to 32 bits, these two states would be
  // indistinguishable.
  const ContentState big{{{1, (1ull << 32) + 10}}, {}};
  const ContentState small{{{1, 10}}, {}};
  EXPECT_FALSE(state_contains(small, big));
  EXPECT_NE(ContentStateSummary(big), ContentStateSummary(small));
}

// Builds a one-byte update, so that tests can tell rows apart by that byte.
ContentRow row(std::uint8_t byte, std::int64_t at = 1) { return ContentRow{{byte}, at, 0, std::nullopt}; }

TEST(MigrationChecks, VerifyConvertedContent) {
  // `grown` contains `state` because clock 5 is past 3, but not the other way round; the adopted
  // cases use the pair in both directions.
  const ContentStateSummary state = ContentState{{{1, 3}}, {}};
  const ContentStateSummary grown = ContentState{{{1, 5}}, {}};
  const ContentStateSummary unreadable = ContentUnreadable{"x"};
  using Rows = std::vector<ContentRow>;
  struct Case {
    const char* what;
    Rows before_rows;
    ContentStateSummary before;
    Rows after_rows;
    ContentStateSummary after;
    std::optional<Rows> placeholder;
    std::vector<std::string> details;
  };
  // Cases named "plain" pass no placeholder and require identity. Those named "adopted" pass the
  // placeholder's rows and expect them ahead of the legacy row, in their own order: with 9 then 8
  // in the placeholder, 8, 9, 1 is refused. An empty `details` means no error is expected.
  const Case cases[] = {
      {"plain, none", {}, ContentNone{}, {}, ContentNone{}, std::nullopt, {}},
      {"plain, same", {row(1)}, state, {row(1)}, state, std::nullopt, {}},
      {"plain, a byte differs", {row(1)}, state, {row(2)}, state, std::nullopt,
       {"1 mise(s) à jour avant, 1 après, ou octets différents"}},
      {"plain, other state", {row(1)}, state, {row(1)}, grown, std::nullopt,
       {"l'état reconstruit n'est plus identique"}},
      {"plain, both unreadable alike", {row(1)}, unreadable, {row(1)}, unreadable, std::nullopt, {}},
      {"adopted", {row(1)}, state, {row(9), row(1)}, grown, Rows{row(9)}, {}},
      {"adopted, legacy row first", {row(1)}, state, {row(1), row(9)}, grown, Rows{row(9)},
       {"les mises à jour ne sont pas celles de la Page adoptée suivies des anciennes"}},
      {"adopted, placeholder rows reordered", {row(1)}, state, {row(8), row(9), row(1)}, grown,
       Rows{row(9), row(8)}, {"les mises à jour ne sont pas celles de la Page adoptée suivies des anciennes"}},
      {"adopted, state lost", {row(1)}, grown, {row(9), row(1)}, state, Rows{row(9)},
       {"l'état reconstruit ne contient plus l'ancien"}},
      {"adopted, unreadable stays unreadable", {row(1)}, unreadable, {row(9), row(1)}, ContentUnreadable{"y"},
       Rows{row(9)}, {}},
      {"adopted, unreadable became readable", {row(1)}, unreadable, {row(9), row(1)}, state, Rows{row(9)},
       {"l'état reconstruit ne contient plus l'ancien"}},
  };
  for (const auto& c : cases) {
    auto found = verify_converted_content("w1", c.before_rows, c.before, c.after_rows, c.after, c.placeholder);
    std::vector<std::string> details;
    for (const auto& e : found) {
      const auto& m = std::get<CoreError::MigrationIntegrity>(e.value());
      EXPECT_EQ(m.entity, "contenu");
      EXPECT_EQ(m.id, "w1");
      details.push_back(m.detail);
    }
    // Comparing the whole list also catches a surplus error, not just a missing one.
    EXPECT_EQ(details, c.details) << c.what;
  }
}

// Plain conversions compare unreadable summaries including their message, so the same rows must
// give the same message twice, or unchanged content would be reported as altered.
TEST(MigrationChecks, UnreadableContentIsDeterministic) {
  const std::vector<ContentRow> rows{row(0xff), row(1)};
  auto first = content_state_summary(rows);
  ASSERT_TRUE(std::holds_alternative<ContentUnreadable>(first));
  EXPECT_FALSE(std::get<ContentUnreadable>(first).message.empty());
  EXPECT_EQ(content_state_summary(rows), first);
  EXPECT_EQ(content_state_summary({}), ContentStateSummary(ContentNone{}));
}

class Census : public testing::MigratedWorkspace {};

TEST_F(Census, EachPartAndHolders) {
  // An object of Type "Page" (capital) needs the type checks off.
  auto setup = conn().execute_batch(R"sql(
    PRAGMA foreign_keys = OFF;
    CREATE TABLE whiteboards (id TEXT PRIMARY KEY);
    INSERT INTO whiteboards VALUES ('w1'), ('w2'), ('w3'), ('w4'), ('w5');
    INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at) VALUES
      ('w1', 'page', '', 0, 1, 1), ('w2', 'page', '', 1, 1, 1), ('w3', 'page', ' ', 0, 1, 1),
      ('w4', 'Page', '', 0, 1, 1), ('o1', 'page', 'Autre', 0, 1, 1);
    INSERT INTO object_content_updates (object_id, update_bytes, created_at) VALUES ('w1', x'0102', 5);
    INSERT INTO tree_entries (id, entry_kind, parent_entry_id, position) VALUES ('o1', 'whiteboard', NULL, 0);
    INSERT INTO tags (id, name, color) VALUES ('t', 'T', 'red');
  )sql");
  ASSERT_TRUE(setup) << setup.error().display();
  auto holders = find_object_holding_id(conn(), "whiteboards");
  ASSERT_TRUE(holders) << holders.error().display();
  // w5 has no object and o1 has no whiteboard, so the join leaves w1 to w4.
  ASSERT_EQ(holders->size(), 4u);
  std::vector<bool> adoptable;
  for (const auto& h : *holders) adoptable.push_back(is_adoptable_placeholder(h));
  // In id order: w1 qualifies, w2 is a template, w3 is named with a space, and w4 has type "Page"
  // with a capital.
  EXPECT_EQ(adoptable, (std::vector<bool>{true, false, false, false}));
  auto placeholders = collect_adoptable_placeholders(conn(), "whiteboards");
  ASSERT_TRUE(placeholders);
  ASSERT_EQ(placeholders->size(), 1u);
  EXPECT_EQ(placeholders->at("w1"), (std::vector<ContentRow>{ContentRow{{1, 2}, 5, 0, std::nullopt}}));
  // A name outside the allowlist must come back as an error instead of reaching the SQL.
  EXPECT_FALSE(find_object_holding_id(conn(), "objects; DROP TABLE tags"));

  // Changes to the objects or content of these ids must go unnoticed by the census, while the same
  // changes to o1 must be reported.
  const IdSet migrated{"w1", "w2", "w3", "w4"};
  auto before = count_migration_rows(conn(), migrated);
  ASSERT_TRUE(before) << before.error().display();
  struct Case {
    const char* change;
    std::optional<std::string> entity;
  };
  // The first three changes are ones a migration may make: renaming the tree entry's kind,
  // altering a migrated object and adding to its content. The others each touch one part of the
  // census and expect its label.
  const Case cases[] = {
      {"UPDATE tree_entries SET entry_kind = 'object' WHERE id = 'o1'", std::nullopt},
      {"UPDATE objects SET icon = 'x' WHERE id = 'w1'", std::nullopt},
      {"INSERT INTO object_content_updates (object_id, update_bytes, created_at) VALUES ('w2', x'01', 5)",
       std::nullopt},
      {"UPDATE objects SET icon = 'x' WHERE id = 'o1'", "objets"},
      {"INSERT INTO object_content_updates (object_id, update_bytes, created_at) VALUES ('o1', x'01', 5)",
       "contenu des objets"},
      {"UPDATE tree_entries SET position = 3 WHERE id = 'o1'", "arbre"},
      {"INSERT INTO object_tags VALUES ('o1', 't')", "tags"},
      {"INSERT INTO trash (id, original_entry_id, snapshot, deleted_at) VALUES ('z', 'o9', '{}', 1)", "corbeille"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(conn().execute_batch("SAVEPOINT probe;"));
    ASSERT_TRUE(conn().execute_batch(c.change)) << c.change;
    auto after = count_migration_rows(conn(), migrated);
    ASSERT_TRUE(after);
    auto found = verify_migration_counts(*before, *after);
    // Stops the test on a mismatch, because the block below dereferences `c.entity` whenever an
    // error was found.
    ASSERT_EQ(found.has_value(), c.entity.has_value()) << c.change;
    if (found) {
      const auto& m = std::get<CoreError::MigrationIntegrity>(found->value());
      EXPECT_EQ(m.entity, *c.entity);
      EXPECT_EQ(m.id, "*");
      EXPECT_EQ(m.detail, "a changé pendant la migration");
    }
    // ROLLBACK TO undoes the change but keeps the savepoint open; RELEASE then removes it, so the
    // next round starts from the baseline.
    ASSERT_TRUE(conn().execute_batch("ROLLBACK TO probe; RELEASE probe;"));
  }
  // Two parts change at once, and just the earlier one in the comparison order may be reported.
  ASSERT_TRUE(conn().execute_batch("UPDATE objects SET icon = 'x' WHERE id = 'o1'; INSERT INTO object_tags VALUES ('o1', 't');"));
  auto both = verify_migration_counts(*before, *count_migration_rows(conn(), migrated));
  ASSERT_TRUE(both);
  EXPECT_EQ(std::get<CoreError::MigrationIntegrity>(both->value()).entity, "objets");

  // The ids are deliberately out of order to show that results follow the request. The row added
  // to w2 was rolled back, hence (0, 0); w1 holds one update of two bytes, hence (1, 2).
  auto totals = migration_content_totals(conn(), {"w2", "nobody", "w1"});
  ASSERT_TRUE(totals);
  EXPECT_EQ(*totals, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 0}, {0, 0}, {1, 2}}));
}

}  // namespace
}  // namespace ombrel::migrations
