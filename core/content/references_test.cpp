/*
 * Runs the reindexing functions on a small workspace and reads the rows back through the list and
 * count queries. Content comes from fixture states, either passed in directly or first appended to
 * the store. Several tests insert rows by hand that the rules forbid or the content does not
 * support, to see them removed. Cases in a table run in order on one database, so each starts from
 * the rows the one before it left.
 */
#include "core/content/references.hpp"

#include <gtest/gtest.h>

#include "core/content/testdata/fixtures.hpp"
#include "core/db/rows.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel {
namespace {

class References : public testing::MigratedWorkspace {
 protected:
  void SetUp() override {
    MigratedWorkspace::SetUp();
    // Two objects, obj-b and obj-card, are of the type 'projet', which the counts by type rely on.
    // The id '42' is there for a mention whose id is a number and not a string.
    ASSERT_TRUE(conn().execute_batch(R"sql(
      INSERT INTO object_types (id, name, plural_name, is_built_in, position, created_at, updated_at)
        VALUES ('projet', 'Projet', 'Projets', 0, 1, 0, 0);
      INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES
        ('src', 'page', 'source', 0, 0), ('obj-a', 'page', 'alpha', 0, 0), ('obj-b', 'projet', 'Beta', 0, 0),
        ('obj-card', 'projet', 'carte', 0, 0), ('obj-inner', 'page', 'dedans', 0, 0), ('42', 'page', 'nombre', 0, 0),
        ('wb', 'whiteboard', 'tableau', 0, 0), ('task', 'task', 'tâche', 0, 0);
    )sql"));
  }
  std::vector<std::string> targets(std::string_view id) { return *list_reference_targets(conn(), id); }
};

TEST_F(References, ContentMentionsBecomeRowsOfExistingTargets) {
  // references.state: padded, empty, blank and missing ids, a mention inside a
  // card, a repeat and a number (see make-fixtures.mjs).
  struct Case {
    const char* source;
    const char* fixture;
    std::vector<std::string> expected;  // stored order: by id
  };
  const std::vector<Case> cases = {
      {"src", "references", {"42", "obj-a", "obj-b", "obj-card", "obj-inner"}},
      {"src", "paragraphs", {}},
      {"wb", "references", {}},    // whiteboards have no outgoing rows
      {"task", "references", {}},  // nor do tasks
      {"obj-a", "references", {"42", "obj-a", "obj-b", "obj-card", "obj-inner"}},  // itself among them
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " <- " + c.fixture);
    // The state is passed in and not stored, so the same fixture can be given to sources of
    // different types.
    ASSERT_TRUE(reindex_references_from_content(conn(), c.source, testing::fixture_state(c.fixture)));
    EXPECT_EQ(targets(c.source), c.expected);
  }
  // src was emptied by its second case; obj-a mentions itself.
  EXPECT_EQ(*list_backlink_ids(conn(), "obj-a"), std::vector<std::string>{"obj-a"});
  // Gives src its five rows back, so that two sources now mention the same targets.
  ASSERT_TRUE(reindex_references_from_content(conn(), "src", testing::fixture_state("references")));
  // src and obj-a each mention obj-b and obj-card, the two projects: 2 × 2 = 4.
  EXPECT_EQ(*count_references_to_type(conn(), "projet"), 4);  // rows, not sources
  EXPECT_EQ(*count_references_to_type(conn(), "task"), 0);
}

TEST_F(References, TheStoredContentIsReadAndAWhiteboardLosesItsRows) {
  ASSERT_TRUE(app_append_content_update(conn(), "src", testing::fixture_state("references")));
  ASSERT_TRUE(reindex_object_references(conn(), "src"));
  EXPECT_EQ(targets("src").size(), 5u);
  // Written past the rule that whiteboards have no outgoing rows; the reindex must remove it
  // although wb has no content.
  ASSERT_TRUE(db::run(conn(), "INSERT INTO object_references VALUES ('wb', 'obj-a')"));
  ASSERT_TRUE(reindex_object_references(conn(), "wb"));
  EXPECT_TRUE(targets("wb").empty());
  // A source that does not exist is a success that writes nothing, not an error.
  ASSERT_TRUE(reindex_references_from_content(conn(), "missing", testing::fixture_state("references")));
  ASSERT_TRUE(reindex_object_references(conn(), "obj-b"));  // no content: no rows
  EXPECT_TRUE(targets("obj-b").empty());
}

TEST_F(References, UndecodableContentKeepsTheFormerRows) {
  ASSERT_TRUE(reindex_references_from_content(conn(), "src", testing::fixture_state("references")));
  // The second update of this log can't be decoded. The failure comes before the delete, so the
  // five rows survive.
  auto r = reindex_references_from_content(conn(), "src", testing::fixture_log("log-truncated.log")[1]);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().display().starts_with("update Yjs invalide pour le node src : "));
  EXPECT_EQ(targets("src").size(), 5u);
  // Inside a caller's transaction it joins it (a batch commits once): its
  // rows go with the caller's rollback, and its failure there undoes only
  // its own writes.
  ASSERT_TRUE(conn().execute_batch("BEGIN"));
  // "paragraphs" mentions nothing, so a successful call empties the set and answers true.
  auto joined = reindex_references_from_content(conn(), "src", testing::fixture_state("paragraphs"));
  ASSERT_TRUE(joined) << joined.error().display();
  EXPECT_TRUE(*joined);
  EXPECT_TRUE(targets("src").empty());
  EXPECT_FALSE(reindex_references_from_content(conn(), "src", testing::fixture_log("log-truncated.log")[1]));
  // Autocommit is off only while a transaction is open: the failed call must not have ended the
  // caller's.
  EXPECT_FALSE(conn().autocommit());
  ASSERT_TRUE(conn().execute_batch("ROLLBACK"));
  // The rows are back, which shows that the joined call had not committed its delete by itself.
  EXPECT_EQ(targets("src").size(), 5u);
}

TEST_F(References, APeersSetReplacesTheRowsAndSaysWhetherTheyChanged) {
  struct Case {
    const char* source;
    std::vector<std::string> given;
    bool changed;
    std::vector<std::string> stored;
  };
  // "nobody" names no object and is dropped. The second case gives the set the first one stored,
  // so it answers false though its rows were deleted and written again.
  const std::vector<Case> cases = {
      {"src", {"obj-b", "obj-a", "nobody"}, true, {"obj-a", "obj-b"}},
      {"src", {"obj-a", "obj-b", "obj-a"}, false, {"obj-a", "obj-b"}},  // same set, other order, repeats
      {"src", {"obj-a"}, true, {"obj-a"}},
      {"wb", {"obj-a"}, false, {}},     // a whiteboard keeps none, and had none
      {"ghost", {"obj-a"}, false, {}},  // a missing source writes nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto changed = replace_object_references(conn(), c.source, c.given);
    ASSERT_TRUE(changed) << changed.error().display();
    EXPECT_EQ(*changed, c.changed);
    EXPECT_EQ(targets(c.source), c.stored);
  }
  // With this forbidden row in place the set goes from obj-a to nothing, so the answer is true
  // even though the given obj-b is not stored.
  ASSERT_TRUE(db::run(conn(), "INSERT INTO object_references VALUES ('task', 'obj-a')"));
  EXPECT_TRUE(*replace_object_references(conn(), "task", {"obj-b"}));
  EXPECT_TRUE(targets("task").empty());
}

TEST_F(References, BacklinksFoldOnlyAsciiCase) {
  ASSERT_TRUE(conn().execute_batch(R"sql(
    INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES
      ('s1', 'page', 'Beta', 0, 0), ('s2', 'page', 'alpha', 0, 0), ('s3', 'page', 'Zeta', 0, 0);
    INSERT INTO object_references VALUES ('s1', 'obj-a'), ('s2', 'obj-a'), ('s3', 'obj-a');
  )sql"));
  // Sorted by the source's name: alpha, Beta, Zeta. A comparison by bytes would put both capitals
  // before "alpha" and give s1, s3, s2.
  EXPECT_EQ(*list_backlink_ids(conn(), "obj-a"), (std::vector<std::string>{"s2", "s1", "s3"}));
}

TEST_F(References, AFullRebuildLogsAndSkipsWhatFails) {
  ASSERT_TRUE(app_append_content_update(conn(), "src", testing::fixture_state("references")));
  // obj-b gets the whole log, its unreadable update included, so its reindex fails.
  for (const auto& u : testing::fixture_log("log-truncated.log")) ASSERT_TRUE(app_append_content_update(conn(), "obj-b", u));
  // Two stale rows that go in different ways: obj-b's when its reindex fails, obj-inner's in the
  // last cleaning, since it has no content.
  ASSERT_TRUE(db::run(conn(), "INSERT INTO object_references VALUES ('obj-b', 'obj-a'), ('obj-inner', 'obj-a')"));
  ::testing::internal::CaptureStderr();
  // The rebuild as a whole succeeds; the failure of one object shows only in the log.
  ASSERT_TRUE(reindex_all_references(conn()));
  const std::string log = ::testing::internal::GetCapturedStderr();
  // src comes after obj-b in the order of ids, so its five rows also show that the run went on
  // after the failure.
  EXPECT_EQ(targets("src").size(), 5u);
  EXPECT_TRUE(targets("obj-b").empty());
  EXPECT_TRUE(targets("obj-inner").empty());  // no content: its rows went with the rest
  EXPECT_TRUE(log.starts_with("[references] indexation de obj-b ignorée : update Yjs invalide pour le node obj-b : "))
      << log;
}

// In steps, each source keeps its rows until its turn; the last step drops
// the rows of sources without stored content.
TEST_F(References, AReindexInStepsKeepsRowsUntilTheirTurn) {
  for (int i = 0; i < 150; ++i) {
    std::string id = "s";
    // Numbers from 1000 to 1149 all have four digits, so the order of the ids as text is also
    // their numeric order, and src sorts after all of them.
    id.append(std::to_string(1000 + i));
    ASSERT_TRUE(db::run(conn(), "INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES (?1, 'page', ?1, 0, 0)", {id}));
    ASSERT_TRUE(app_append_content_update(conn(), id, testing::fixture_state("references")));
  }
  ASSERT_TRUE(app_append_content_update(conn(), "src", testing::fixture_state("references")));
  // Storing content writes no reference rows, so src holds just this one until it is reindexed.
  ASSERT_TRUE(db::run(conn(), "INSERT INTO object_references VALUES ('src', 'obj-a'), ('obj-inner', 'obj-a')"));
  ReferenceReindex progress;
  auto first = reindex_references_step(conn(), progress);
  ASSERT_TRUE(first) << first.error().display();
  // There are 151 sources with content. The first step takes s1000 to s1099, a full batch, so it
  // can't be the last.
  EXPECT_FALSE(*first);
  EXPECT_EQ(targets("s1000").size(), 5u);
  EXPECT_EQ(targets("src"), std::vector<std::string>{"obj-a"});  // not reached yet
  // obj-inner sorts before s1000 but has no content, so no batch visits it; its row waits for the
  // last step.
  EXPECT_EQ(targets("obj-inner"), std::vector<std::string>{"obj-a"});
  // The second step takes the 51 sources left, src at the end, and being short of 100 it also does
  // the cleaning.
  for (bool last = false; !last;) {
    auto step = reindex_references_step(conn(), progress);
    ASSERT_TRUE(step) << step.error().display();
    last = *step;
  }
  EXPECT_EQ(targets("src").size(), 5u);
  EXPECT_TRUE(targets("obj-inner").empty());
}

}  // namespace
}  // namespace ombrel
