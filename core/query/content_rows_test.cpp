/*
 * Checks the content, cache, asset and search reads against a migrated workspace that each test
 * fills with its own rows. Results are unwrapped in two layers: the outer one holds success or
 * error, the inner optional says whether a row was found. The snippet conversion needs no database
 * and runs as a plain table of cases.
 */
#include "core/query/content_rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/testing/migrated_workspace.hpp"

namespace ombrel {
namespace {

using ContentRows = testing::MigratedWorkspace;

// Starts on an empty assets table, then adds one row, so the same reads are seen both without and
// with a match.
TEST_F(ContentRows, AssetsOfAnUnknownIdGiveNoValue) {
  EXPECT_FALSE(*assets::asset_exists(conn(), "nope"));
  // The star unwraps the result, so the check is on the optional: the read succeeded and found
  // nothing.
  EXPECT_FALSE(*assets::read_asset(conn(), "nope"));
  EXPECT_FALSE(*assets::asset_blob_info(conn(), "nope"));
  EXPECT_EQ(*assets::total_asset_bytes(conn()), 0);
  ASSERT_TRUE(
      conn().execute_batch("INSERT INTO assets (id, mime_type, size, asset_bytes, created_at) VALUES ('a', "
                           "'image/png', 3, x'010203', 0);"));
  auto content = assets::read_asset(conn(), "a");
  // Both layers are checked before the double dereference that follows.
  ASSERT_TRUE(content && *content);
  EXPECT_EQ((*content)->bytes, (db::Bytes{1, 2, 3}));
  auto info = assets::asset_blob_info(conn(), "a");
  ASSERT_TRUE(info && *info);
  EXPECT_EQ((*info)->length, 3);
  EXPECT_EQ((*info)->mime_type, "image/png");
  EXPECT_EQ(*assets::total_asset_bytes(conn()), 3);
}

// 'gone' has no asset row, and the blobs are one byte each, so the expected order can come only
// from the size column.
TEST_F(ContentRows, PendingUploadsWithoutAssetFirstThenSmallest) {
  ASSERT_TRUE(
      conn().execute_batch("INSERT INTO assets (id, mime_type, size, asset_bytes, created_at) VALUES "
                           "('big', 'x', 500, x'00', 0), ('small', 'x', 20, x'00', 0);"
                           "INSERT INTO pending_asset_uploads VALUES ('big'), ('gone'), ('small');"));
  EXPECT_EQ(*assets::list_pending_asset_uploads(conn()), (std::vector<std::string>{"gone", "small", "big"}));
  EXPECT_EQ(asset_gc::list_asset_ids(conn())->size(), 2u);
  EXPECT_FALSE(*asset_gc::last_run_at(conn()));
  // The clock cannot be fixed here, so a lower bound shows that the value is a plausible count of
  // seconds.
  EXPECT_GT(*asset_gc::sqlite_now(conn()), 1'600'000'000);
}

TEST_F(ContentRows, CacheTargetsAndTheirStates) {
  // content_cache is filled without a column list, so the values must follow the table's order:
  // target_id, synced_at, remote_stamp, dirty.
  ASSERT_TRUE(conn().execute_batch(R"sql(
    INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES
      ('never', 'page', 'N', 0, 3), ('cached', 'page', 'C', 0, 4), ('dirty', 'page', 'D', 0, 5);
    INSERT INTO content_cache VALUES ('cached', 10, 4, 0), ('dirty', NULL, NULL, 1), ('vanished', 1, 1, 0);
    INSERT INTO object_content_updates (object_id, update_bytes, created_at, created_by) VALUES
      ('never', x'01', 0, 'p'), ('never', x'02', 0, 'p'), ('never', x'03', 0, NULL);
  )sql"));
  EXPECT_EQ(*content_cache::cached_content_state(conn(), "cached"), true);
  EXPECT_EQ(*content_cache::cached_content_state(conn(), "dirty"), false);
  // Passes for an empty optional only; a row with a NULL synced_at would hold false and fail.
  EXPECT_FALSE(*content_cache::cached_content_state(conn(), "unknown"));
  auto targets = content_cache::list_content_cache_targets(conn());
  ASSERT_TRUE(targets) << targets.error().display();
  ASSERT_EQ(targets->size(), 3u);
  for (const auto& t : *targets) {
    if (t.id == "never") {
      EXPECT_EQ(t, (ContentTarget{"never", 3, std::nullopt, std::nullopt, false}));
    }
    if (t.id == "dirty") {
      EXPECT_TRUE(t.dirty);
    }
  }
  // Depends on the target listing above, which removed this row.
  EXPECT_FALSE(*content_cache::cached_content_state(conn(), "vanished"));  // its row was deleted
  auto clean = *content_cache::list_purge_targets(conn(), content_cache::PurgeScope::Clean);
  std::sort(clean.begin(), clean.end());  // SQLite's order
  EXPECT_EQ(clean, (std::vector<std::string>{"cached", "never"}));
  EXPECT_EQ(*content_cache::list_purge_targets(conn(), content_cache::PurgeScope::Dirty),
            std::vector<std::string>{"dirty"});
  EXPECT_EQ(content_cache::list_purge_targets(conn(), content_cache::PurgeScope::Every)->size(), 3u);
  EXPECT_EQ(*content_cache::count_content_updates(conn(), "never"), 3);
  EXPECT_EQ(*content::list_content_authors(conn(), "never"), std::vector<std::string>{"p"});
  EXPECT_TRUE(*content::content_exists(conn(), "never"));
  EXPECT_EQ(*content_migration::list_objects_with_content(conn()), std::vector<std::string>{"never"});
  // The last blob inserted comes back last, which shows the order by id.
  EXPECT_EQ(content_migration::list_update_bytes(conn(), "never")->back(), db::Bytes{3});
}

TEST_F(ContentRows, MissingTrashEntryOfAPassIsRequired) {
  auto snapshot = content_migration::trash_snapshot(conn(), "gone");
  ASSERT_FALSE(snapshot);
  EXPECT_EQ(snapshot.error().display(), "erreur SQLite : Query returned no rows");
}

TEST(SnippetToHtml, EscapesAndMarksMatches) {
  struct Case {
    const char* text;
    const char* html;
  };
  // The literals are split after a marker because a hex escape takes in every hex digit that
  // follows: an unsplit \x80b would read the letter b as part of the number.
  const Case cases[] = {
      {"a < \xEE\x80\x80"
       "b\xEE\x80\x81",
       "a &lt; <b>b</b>"},
      {"\"l'&>\"", "&quot;l&#39;&amp;&gt;&quot;"},
      {"déjà…", "déjà…"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(search::snippet_to_html(c.text), c.html);
}

TEST_F(ContentRows, FullTextHitPrefersTheSearchModulesExcerpt) {
  // Plays the search module with a fixed answer, so one row can be read with and without an
  // excerpt of its own.
  auto read = [&](std::optional<std::string> own) {
    // A constant SELECT stands for an engine row with id, snippet and indexed text, so no
    // full-text table is needed.
    return db::read_one_row(conn(),
                            "SELECT 'o', 'a < \xEE\x80\x80"
                            "b\xEE\x80\x81', 'texte indexé'",
                            {}, [&](const db::Row& row) {
                              return search::read_full_text_hit(row, [&](std::string_view) { return own; });
                            });
  };
  // Without an excerpt, the engine's snippet is escaped and its markers become tags.
  EXPECT_EQ(*read(std::nullopt), (std::pair<std::string, std::string>{"o", "a &lt; <b>b</b>"}));
  // The module's own tags survive, which shows that its excerpt is not escaped again.
  EXPECT_EQ(*read("<b>texte</b>"), (std::pair<std::string, std::string>{"o", "<b>texte</b>"}));
  EXPECT_FALSE(*search::full_text_table_exists(conn()));
  EXPECT_FALSE(*search::read_search_text(conn(), "o"));
}

}  // namespace
}  // namespace ombrel
