/*
 * Fills one migrated workspace with four kinds of cache state, then checks the cache and content
 * reads against it. The steps share that data and their order counts: listing the targets deletes
 * the row of 'vanished', which a later check relies on.
 */
#include "core/query/content_cache.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/query/content.hpp"
#include "core/query/content_migration.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel {
namespace {

using ContentCacheReads = testing::MigratedWorkspace;

TEST_F(ContentCacheReads, CacheTargetsAndTheirStates) {
  ASSERT_TRUE(conn().execute_batch(R"sql(
    INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES
      ('never', 'page', 'N', 0, 3), ('cached', 'page', 'C', 0, 4), ('dirty', 'page', 'D', 0, 5);
    INSERT INTO content_cache (target_id, synced_at, remote_stamp, dirty) VALUES ('cached', 10, 4, 0), ('dirty', NULL, NULL, 1), ('vanished', 1, 1, 0);
    INSERT INTO object_content_updates (object_id, update_bytes, created_at, created_by) VALUES
      ('never', x'01', 0, 'p'), ('never', x'02', 0, 'p'), ('never', x'03', 0, NULL);
  )sql"));
  // Comparing the optional with true or false also proves that a row was found, since an empty
  // optional equals neither.
  EXPECT_EQ(*content_cache_synced(conn(), "cached"), true);
  EXPECT_EQ(*content_cache_synced(conn(), "dirty"), false);
  // Tests the optional itself: a row never synced would hold false and fail here, so only a
  // missing row passes.
  EXPECT_FALSE(*content_cache_synced(conn(), "unknown"));
  auto targets = list_content_cache_targets(conn());
  ASSERT_TRUE(targets) << targets.error().display();
  ASSERT_EQ(targets->size(), 3u);
  for (const auto& t : *targets) {
    if (t.id == "never") {
      // No cache row: both stamps stay empty and dirty falls back to false.
      EXPECT_EQ(t, (ContentTarget{"never", 3, std::nullopt, std::nullopt, false}));
    }
    if (t.id == "dirty") {
      EXPECT_TRUE(t.dirty);
    }
  }
  EXPECT_FALSE(*content_cache_synced(conn(), "vanished"));  // its row was deleted
  auto clean = *list_purge_targets(conn(), PurgeScope::Clean);
  std::sort(clean.begin(), clean.end());  // SQLite's order
  // 'never' counts as clean through its stored updates alone, 'cached' through its cache row
  // alone.
  EXPECT_EQ(clean, (std::vector<std::string>{"cached", "never"}));
  EXPECT_EQ(*list_purge_targets(conn(), PurgeScope::Dirty), std::vector<std::string>{"dirty"});
  EXPECT_EQ(list_purge_targets(conn(), PurgeScope::Every)->size(), 3u);
  EXPECT_EQ(*count_content_updates(conn(), "never"), 3);
  // Three updates, two by 'p' and one without an author, give a single name.
  EXPECT_EQ(*list_content_authors(conn(), "never"), std::vector<std::string>{"p"});
  EXPECT_TRUE(*content_exists(conn(), "never"));
  EXPECT_EQ(*list_objects_with_content(conn()), std::vector<std::string>{"never"});
  EXPECT_EQ(list_update_bytes(conn(), "never")->back(), db::Bytes{3});
}

}  // namespace
}  // namespace ombrel
