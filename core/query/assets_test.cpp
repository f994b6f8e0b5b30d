/*
 * Checks the asset reads against a migrated database, first empty and then with rows inserted by
 * raw SQL, and uses the collection reads on the same data.
 */
#include "core/query/assets.hpp"

#include <gtest/gtest.h>

#include "core/query/asset_gc.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel {
namespace {

using AssetsReads = testing::MigratedWorkspace;

TEST_F(AssetsReads, AssetsOfAnUnknownIdGiveNoValue) {
  EXPECT_FALSE(*asset_exists(conn(), "nope"));
  EXPECT_FALSE(*read_asset(conn(), "nope"));
  EXPECT_FALSE(*asset_blob_info(conn(), "nope"));
  EXPECT_EQ(*total_asset_bytes(conn()), 0u);
  ASSERT_TRUE(
      conn().execute_batch("INSERT INTO assets (id, mime_type, size, asset_bytes, created_at) VALUES ('a', "
                           "'image/png', 3, x'010203', 0);"));
  auto content = read_asset(conn(), "a");
  // Both layers are tested before the double dereference below: the Result for failure, the
  // optional for a missing row.
  ASSERT_TRUE(content && *content);
  EXPECT_EQ((*content)->bytes, (db::Bytes{1, 2, 3}));
  auto info = asset_blob_info(conn(), "a");
  ASSERT_TRUE(info && *info);
  EXPECT_EQ((*info)->length, 3);
  EXPECT_EQ((*info)->mime_type, "image/png");
  // This total comes from the size column, while the length above is measured on the blob; the
  // inserted row makes both 3.
  EXPECT_EQ(*total_asset_bytes(conn()), 3u);
}

TEST_F(AssetsReads, PendingUploadsWithoutAssetFirstThenSmallest) {
  ASSERT_TRUE(
      conn().execute_batch("INSERT INTO assets (id, mime_type, size, asset_bytes, created_at) VALUES "
                           "('big', 'x', 500, x'00', 0), ('small', 'x', 20, x'00', 0);"
                           "INSERT INTO pending_asset_uploads VALUES ('big'), ('gone'), ('small');"));
  EXPECT_EQ(*list_pending_asset_uploads(conn()), (std::vector<std::string>{"gone", "small", "big"}));
  // 'gone' has only a pending upload and no asset row, so two ids remain.
  EXPECT_EQ(list_asset_ids(conn())->size(), 2u);
  EXPECT_FALSE(*last_run_at(conn()));
  // The clock moves between runs, so it is held against a floor and not an exact value.
  EXPECT_GT(*sqlite_now(conn()), 1'600'000'000);
}

}  // namespace
}  // namespace ombrel
