/*
 * Exercises the content cache against a migrated workspace database, checking both what the
 * functions return and the rows they leave behind. The fixture's helpers insert objects and read
 * the log, the cache row and the target list directly, so a test can tell a wrong answer from a
 * wrong write. Within a test the steps build on each other's rows, and their order matters. One
 * test opens a second connection to the same file to check locking, and the last needs no
 * database.
 */
#include "core/content/content_cache.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/content/content_store.hpp"
#include "core/content/testdata/fixtures.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/testing/migrated_workspace.hpp"
#include "core/workspace_db.hpp"

namespace ombrel {
namespace {

// The helpers dereference results unchecked, so a query that fails or finds no row breaks the test
// at that point.
class ContentCache : public testing::MigratedWorkspace {
 protected:
  // The default 40 is the stamp that expected cache rows show after a synchronisation, as in
  // "1|40|0".
  void object(std::string_view id, std::int64_t updated_at = 40) {
    ASSERT_TRUE(
        db::run(conn(),
                "INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES (?1, 'page', "
                "?1, 0, ?2)",
                {id, updated_at}));
  }
  // The query must give one row with an integer that is not NULL; `COUNT(*)` does so even when
  // nothing matches.
  std::int64_t count(std::string_view sql, std::string_view id) {
    return *db::read_one_row(conn(), sql, {id}, db::column_integer);
  }
  // Log rows, not edits: the number falls to 1 after a compaction.
  std::int64_t updates(std::string_view id) {
    return count("SELECT COUNT(*) FROM object_content_updates WHERE object_id = ?1", id);
  }
  // The cache row as "synced_at set|remote_stamp|dirty", or "none".
  std::string cache_row(std::string_view id) {
    // `COALESCE` is needed because `||` with a NULL operand makes the whole string NULL. A row
    // without a stamp must still read as "0|null|1", distinct from having no row.
    auto row = db::absent_when_no_row(db::read_one_row(
        conn(),
        "SELECT (synced_at IS NOT NULL) || '|' || COALESCE(remote_stamp, 'null') || '|' || dirty FROM "
        "content_cache WHERE target_id = ?1",
        {id}, db::column_text));
    return *row ? **row : "none";
  }
  // An id that is not listed gives a default target, which fails a comparison with an expected one
  // instead of crashing. Listing also removes the cache rows of deleted objects, so calling this
  // can change what `cache_row` sees next.
  ContentTarget target(std::string_view id) {
    auto all = *list_content_cache_targets(conn());
    auto it = std::find_if(all.begin(), all.end(), [&](const ContentTarget& t) { return t.id == id; });
    return it == all.end() ? ContentTarget{} : *it;
  }
};

using State = CachedContent::State;

TEST_F(ContentCache, ATargetThroughItsStates) {
  const db::Bytes paragraphs = testing::fixture_state("paragraphs");
  object("t");
  // Never loaded.
  EXPECT_EQ(*cached_content_state(conn(), "t"), CachedContent::not_loaded());
  // Reading creates no row: the cache row appears with the first mark.
  EXPECT_EQ(cache_row("t"), "none");
  // The two empty optionals are the synchronisation time and the stamp; 40 is the object's own
  // `updated_at`, known without any cache row.
  EXPECT_EQ(target("t"), (ContentTarget{"t", 40, std::nullopt, std::nullopt, false}));
  // Synchronised while empty.
  ASSERT_TRUE(mark_cached_content_synced(conn(), "t"));
  // There is still no update in the log; the cache row alone turns "not loaded" into "empty".
  EXPECT_EQ(*cached_content_state(conn(), "t"), CachedContent::empty());
  EXPECT_EQ(cache_row("t"), "1|40|0");
  // Content cached from the host.
  ASSERT_EQ(*cache_content_update_row(conn(), "t", paragraphs, false), true);
  // With a single stored update, the merged state is that update byte for byte.
  EXPECT_EQ(*cached_content_state(conn(), "t"), CachedContent::content(paragraphs));
  // An update from the host changes neither the stamp nor the dirty flag.
  EXPECT_EQ(cache_row("t"), "1|40|0");
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM object_content_updates WHERE object_id = ?1 AND created_by IS NULL", "t"),
      1);
  // A local edit not yet sent.
  ASSERT_TRUE(db::run(conn(), "UPDATE objects SET updated_at = 41 WHERE id = 't'"));
  // `updated_at` is already 41 here, yet the row checked next still says 40: an append does not
  // refresh the stamp.
  ASSERT_EQ(*cache_content_update_row(conn(), "t", testing::fixture_state("search-a"), true), true);
  EXPECT_EQ(cache_row("t"), "1|40|1");
  EXPECT_TRUE(target("t").dirty);
  // This synchronisation copies 41 and clears the flag, since the copy's role is not 'viewer'.
  ASSERT_TRUE(mark_cached_content_synced(conn(), "t"));
  EXPECT_EQ(cache_row("t"), "1|41|0");
  // Purged: back to never loaded.
  EXPECT_EQ(*purge_cached_content(conn(), PurgeScope::Every), 1);
  // The purge counted one target although two updates were stored. With the cache row gone too,
  // the target reads as not loaded rather than empty.
  EXPECT_EQ(*cached_content_state(conn(), "t"), CachedContent::not_loaded());
  EXPECT_EQ(cache_row("t"), "none");
  EXPECT_EQ(updates("t"), 0);
}

TEST_F(ContentCache, ALocalEditOnATargetWithoutRowMarksItDirtyOnly) {
  object("t");
  ASSERT_TRUE(*cache_content_update_row(conn(), "t", testing::fixture_state("paragraphs"), true));
  // The row is created by the dirty mark, so it has no synchronisation time and no stamp; the room
  // mark that follows finds it and changes its own column only.
  EXPECT_EQ(cache_row("t"), "0|null|1");
  EXPECT_EQ(target("t"), (ContentTarget{"t", 40, std::nullopt, std::nullopt, true}));
}

// Each text the cache takes from a room, and each synchronisation, marks
// the target with the next count of marks; on a reader's copy a
// synchronisation leaves what waits unsent (its room took none of it).
TEST_F(ContentCache, TextTakenFromARoomIsMarkedAndAReadersSyncKeepsWhatWaits) {
  object("t");
  // -1 stands for a row without a mark, which no count can equal since counting starts at 0.
  auto mark = [&] {
    return count("SELECT COALESCE(room_mark, -1) FROM content_cache WHERE target_id = ?1", "t");
  };
  // From 0, the five marks of this test are: host update 1, synchronisation 2, local edit 3,
  // viewer's synchronisation 4, editor's 5.
  EXPECT_EQ(*read_content_marks(conn()), 0);
  ASSERT_TRUE(*cache_content_update_row(conn(), "t", testing::fixture_state("paragraphs"), false));
  EXPECT_EQ(mark(), 1);
  ASSERT_TRUE(mark_cached_content_synced(conn(), "t"));
  EXPECT_EQ(mark(), 2);
  EXPECT_EQ(*read_content_marks(conn()), 2);
  ASSERT_TRUE(*cache_content_update_row(conn(), "t", testing::fixture_state("search-a"), true));
  EXPECT_EQ(mark(), 3);
  // The viewer must come first: its synchronisation has to find the edit still dirty and leave it
  // so, and the editor's then clears it. In the other order nothing would be left waiting for the
  // viewer to keep.
  for (const char* role : {"viewer", "editor"}) {
    SCOPED_TRACE(role);
    ASSERT_TRUE(write_copy_role(conn(), std::string(role)));
    ASSERT_TRUE(mark_cached_content_synced(conn(), "t"));
    EXPECT_EQ(cache_row("t"), std::string(role) == "viewer" ? "1|40|1" : "1|40|0");
  }
  // The viewer's synchronisation took a mark as well, although it left the edit unsent.
  EXPECT_EQ(mark(), 5);
}

TEST_F(ContentCache, IdsThatNameNoObject) {
  // The inner false means "no such object"; a database failure would be an error in the outer
  // result.
  EXPECT_EQ(*cache_content_update_row(conn(), "ghost", testing::fixture_state("paragraphs"), true), false);
  EXPECT_EQ(updates("ghost"), 0);
  EXPECT_EQ(cache_row("ghost"), "none");
  EXPECT_EQ(count("SELECT COUNT(*) FROM objects WHERE id = ?1", "ghost"), 0);  // no placeholder either
  ASSERT_TRUE(mark_cached_content_synced(conn(), "ghost"));
  EXPECT_EQ(cache_row("ghost"), "none");
  // A page deleted after its sync: its cache row stays until the target
  // list sweeps it, and must not make the page read as synced and empty.
  object("gone");
  ASSERT_TRUE(mark_cached_content_synced(conn(), "gone"));
  ASSERT_TRUE(db::run(conn(), "DELETE FROM objects WHERE id = 'gone'"));
  // Makes sure the stale row is really there; without it the reads below would pass without
  // testing the object check.
  ASSERT_NE(cache_row("gone"), "none");
  // "ghost" has no cache row and "gone" has a synchronised one; both must read the same, on a
  // remote and on a local workspace.
  for (auto id : {"ghost", "gone"}) {
    EXPECT_EQ(*cached_content_state(conn(), id), CachedContent::not_loaded()) << id;
    for (bool remote : {true, false})
      EXPECT_EQ(*preview_cached_content(conn(), id, remote), CachedContent::not_loaded()) << id;
  }
}

TEST_F(ContentCache, ALocalWorkspacePreviewsFromItsOwnDatabase) {
  object("empty");
  object("full");
  const db::Bytes paragraphs = testing::fixture_state("paragraphs");
  // Written straight to the log, past the cache, so "full" has content but no cache row and still
  // reads as content both ways.
  ASSERT_TRUE(append_content_update(conn(), "full", paragraphs, std::nullopt));
  // The same object gives two answers: a local workspace trusts its own database, a remote copy
  // cannot tell empty from never downloaded.
  EXPECT_EQ(*preview_cached_content(conn(), "empty", false), CachedContent::empty());
  EXPECT_EQ(*preview_cached_content(conn(), "empty", true), CachedContent::not_loaded());
  EXPECT_EQ(*preview_cached_content(conn(), "full", false), CachedContent::content(paragraphs));
  EXPECT_EQ(*preview_cached_content(conn(), "full", true), CachedContent::content(paragraphs));
  ASSERT_TRUE(db::run(conn(),
                      "INSERT INTO object_content_updates (object_id, update_bytes, created_at) VALUES "
                      "('full', x'ff', 0)"));
  // One row that does not merge fails the whole read, rather than being dropped in favour of the
  // valid row before it.
  for (bool remote : {true, false}) {
    auto broken = preview_cached_content(conn(), "full", remote);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind(), CoreError::Kind::CorruptUpdate);
  }
}

TEST_F(ContentCache, MoreThanSixtyFourUpdatesAreMergedIntoOne) {
  const auto log = testing::fixture_log("typing-65.log");
  // One more than `kMaxCachedUpdates`, so the last append and no earlier one crosses the limit.
  ASSERT_EQ(log.size(), 65u);
  object("t");
  // `i + 1 < log.size()` leaves the last update out: 64 rows go in here.
  for (std::size_t i = 0; i + 1 < log.size(); ++i)
    ASSERT_TRUE(*cache_content_update_row(conn(), "t", log[i], false));
  // Exactly at the limit nothing is merged.
  EXPECT_EQ(updates("t"), 64);
  ASSERT_TRUE(*cache_content_update_row(conn(), "t", log.back(), false));
  EXPECT_EQ(updates("t"), 1);
  // The one row left is the state yjs makes of the same 65 updates.
  auto stored =
      db::read_one_row(conn(), "SELECT update_bytes FROM object_content_updates WHERE object_id = 't'", {},
                       [](const db::Row& r) { return r.bytes(0); });
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, testing::read_fixture_bytes("typing-65.merged"));
}

// Another connection of the guest (its sync task) may append while a batch
// compacts: the merge and the replace hold the write lock together, so that
// append waits instead of landing in between and being deleted.
TEST_F(ContentCache, ACompactionLosesNoUpdateAppendedMeanwhile) {
  const auto log = testing::fixture_log("typing-65.log");
  object("t");
  // Fills the log to the limit, so that the append made with the hook below is the one that
  // compacts.
  for (std::size_t i = 0; i + 1 < log.size(); ++i)
    ASSERT_TRUE(*cache_content_update_row(conn(), "t", log[i], false));
  auto other = open_workspace_db(dir_ / "w.db");
  ASSERT_TRUE(other);
  // Without a wait, a refused write fails at once. The hook runs on the thread whose connection
  // holds the lock, so waiting there could not help.
  ASSERT_TRUE(other->execute_batch("PRAGMA busy_timeout = 0"));
  const db::Bytes extra = testing::fixture_state("search-a");
  bool appended_between = false;
  // The hook runs inside the compaction, after the merge and before the replace, where an unlocked
  // log would accept the row and then lose it.
  auto cached = cache_content_update_row(conn(), "t", log.back(), false, [&] {
    appended_between = append_content_update(*other, "t", extra, std::nullopt).has_value();
  });
  ASSERT_TRUE(cached) << cached.error().display();
  EXPECT_FALSE(appended_between) << "the log was not locked between its merge and its replace";
  // Should the append get through, both the merged row and the extra one must remain; with the
  // lock only the merged row does.
  EXPECT_EQ(updates("t"), appended_between ? 2 : 1);
  // The same append succeeds once the compaction is over, which shows that the lock was what
  // refused it.
  ASSERT_TRUE(append_content_update(*other, "t", extra, std::nullopt));
  EXPECT_EQ(updates("t"), 2);
}

TEST_F(ContentCache, PurgeScopes) {
  struct Case {
    PurgeScope scope;
    std::int64_t purged;
    std::vector<std::string> left_with_content;
  };
  // "bare" has content without a cache row and goes with the clean ones, hence 2 for Clean.
  // "untouched" has no content and is not counted, so Every gives 3 and not 4.
  const Case cases[] = {
      {PurgeScope::Clean, 2, {"dirty"}},
      {PurgeScope::Dirty, 1, {"clean", "bare"}},
      {PurgeScope::Every, 3, {}},
  };
  const db::Bytes paragraphs = testing::fixture_state("paragraphs");
  for (const auto& c : cases) {
    for (auto id : {"clean", "dirty", "bare", "untouched"}) object(id);
    ASSERT_TRUE(*cache_content_update_row(conn(), "clean", paragraphs, false));
    ASSERT_TRUE(mark_cached_content_synced(conn(), "clean"));
    ASSERT_TRUE(*cache_content_update_row(conn(), "dirty", paragraphs, true));
    ASSERT_TRUE(append_content_update(conn(), "bare", paragraphs, std::nullopt));  // content, no cache row
    EXPECT_EQ(*purge_cached_content(conn(), c.scope), c.purged);
    std::vector<std::string> left;
    // Collected in the order of this list, which the expected vectors follow.
    for (auto id : {"clean", "dirty", "bare", "untouched"})
      if (updates(id) > 0) left.push_back(id);
    EXPECT_EQ(left, c.left_with_content);
    // "untouched" is left out because it never has updates, and so would look purged here in every
    // case.
    for (auto id : {"clean", "dirty", "bare"}) {
      const bool purged = std::find(left.begin(), left.end(), id) == left.end();
      if (purged) {
        EXPECT_EQ(cache_row(id), "none") << id;
      }
    }
    // Each round inserts the same ids again, so this round's objects and cache rows must go first.
    ASSERT_TRUE(conn().execute_batch("DELETE FROM objects; DELETE FROM content_cache;"));
  }
}

TEST_F(ContentCache, AFailingPurgeRemovesNothing) {
  object("a");
  object("b");
  const db::Bytes paragraphs = testing::fixture_state("paragraphs");
  for (auto id : {"a", "b"}) ASSERT_TRUE(*cache_content_update_row(conn(), id, paragraphs, false));
  // The trigger fires per deleted row, so "b" needs a cache row for the purge to fail; the last
  // statement makes sure both rows exist.
  ASSERT_TRUE(conn().execute_batch(
      "CREATE TRIGGER refuse_purge BEFORE DELETE ON content_cache WHEN OLD.target_id = 'b' BEGIN SELECT "
      "RAISE(ABORT, 'verrouillé'); END;"
      "INSERT OR IGNORE INTO content_cache (target_id, dirty) VALUES ('a', 0), ('b', 0);"));
  auto purged = purge_cached_content(conn(), PurgeScope::Every);
  ASSERT_FALSE(purged);
  EXPECT_EQ(purged.error().display(), "erreur SQLite : verrouillé");
  // Both updates are back, including any the purge had deleted before it reached the refused row.
  EXPECT_EQ(updates("a") + updates("b"), 2);
}

TEST_F(ContentCache, TheTargetListForgetsDeletedObjects) {
  object("kept", 7);
  object("deleted");
  for (auto id : {"kept", "deleted"}) ASSERT_TRUE(mark_cached_content_synced(conn(), id));
  ASSERT_TRUE(db::run(conn(), "DELETE FROM objects WHERE id = 'deleted'"));
  // Never marked, so it has no cache row, yet the list must include it.
  object("new", 9);
  auto targets = *list_content_cache_targets(conn());
  // Sorted by id so that the checks do not depend on the order of the list.
  std::sort(targets.begin(), targets.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].id, "kept");
  EXPECT_TRUE(targets[0].synced_at);
  EXPECT_EQ(targets[0].remote_stamp, 7);
  EXPECT_EQ(targets[1], (ContentTarget{"new", 9, std::nullopt, std::nullopt, false}));
  // The listing itself removed this row; deleting the object had left it in place.
  EXPECT_EQ(cache_row("deleted"), "none");
}

TEST(SecretToken, SixtyFourLowerCaseHexDigitsEachTime) {
  const std::string a = generate_secret_token();
  // Upper-case digits would fail the next check as well, since its set holds only the lower-case
  // ones.
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, generate_secret_token());
}

}  // namespace
}  // namespace ombrel
