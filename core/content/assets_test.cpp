/*
 * Runs the asset store against a migrated workspace and checks stored rows, byte ranges, data
 * addresses, the upload queue and failures. The global operator new is replaced for the whole test
 * program; it records the largest request only while g_watching is set, which the byte range test
 * does around each read. Rows are checked both through the query functions and with raw SQL, so
 * that a wrong column cannot hide behind a matching reader.
 */
#include "core/content/assets.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>
#include <set>

#include "core/base/uuid.hpp"
#include "core/query/assets.hpp"
#include "core/testing/migrated_workspace.hpp"

// The largest single allocation made while a test watches, to show that a
// refused byte range allocates nothing of its size.
namespace {
// Program-wide, so an allocation on another thread would be recorded too while this is set.
std::atomic<bool> g_watching{false};
std::atomic<std::size_t> g_largest{0};
}  // namespace

// Out of line, so that the compiler never pairs a caller's new with the free
// inside these.
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (g_watching.load(std::memory_order_relaxed)) {
    std::size_t seen = g_largest.load();
    // A failed exchange reloads seen, so the loop ends once this size is recorded or a larger one
    // already is.
    while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
    }
  }
  // malloc(0) may return null, which would pass for exhausted memory; asking for one byte avoids
  // that.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Both forms of delete must match the malloc above, the sized one included, since the compiler may
// call either.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace ombrel {
namespace {

using AssetStore = testing::MigratedWorkspace;

db::Bytes bytes_of(std::string_view text) { return db::Bytes(text.begin(), text.end()); }

std::int64_t count(db::Connection& conn, std::string_view sql) {
  return *db::read_one_row(conn, sql, {}, db::column_integer);
}

TEST_F(AssetStore, InsertStoresTheByteLengthAndOneTimeUnderAFreshId) {
  const db::Bytes bytes = bytes_of("0123456789");
  auto first = insert_asset_row(conn(), "image/png", bytes);
  auto second = insert_asset_row(conn(), "image/png", bytes);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->size(), 36u);
  EXPECT_EQ(*first, Uuid::parse(*first)->text());  // lower-case hyphenated
  EXPECT_EQ(Uuid::parse(*first)->version(), 4);
  // The two times agree because SQLite keeps 'now' fixed within one statement.
  EXPECT_EQ(count(conn(),
                  "SELECT COUNT(*) FROM assets WHERE size = 10 AND length(asset_bytes) = 10 AND "
                  "created_at = last_used_at AND created_at > 0"),
            2);
  // An empty file is a row of zero bytes, not a NULL.
  auto empty = insert_asset_row(conn(), "text/plain", {});
  ASSERT_TRUE(empty) << empty.error().display();
  EXPECT_EQ(*asset_data_url(conn(), *empty), std::optional<std::string>("data:text/plain;base64,"));
  // Two assets of ten bytes and one of none: 10 + 10 + 0.
  EXPECT_EQ(*total_asset_bytes(conn()), 20u);
}

TEST_F(AssetStore, InsertIfAbsentKeepsTheFirstRow) {
  ASSERT_TRUE(insert_asset_if_absent(conn(), "a", "image/png", bytes_of("first")));
  // Times set by hand show an overwrite that the clock could hide, as both inserts may fall in the
  // same second.
  ASSERT_TRUE(db::run(conn(), "UPDATE assets SET created_at = 5, last_used_at = 6 WHERE id = 'a'"));
  ASSERT_TRUE(insert_asset_if_absent(conn(), "a", "image/jpeg", bytes_of("second, longer")));
  auto stored = read_asset(conn(), "a");
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->mime_type, "image/png");
  EXPECT_EQ((*stored)->bytes, bytes_of("first"));
  // One number checks three columns: size 5, created_at 5 and last_used_at 6 give 500 + 50 + 6.
  // The second insert's 14 bytes would give at least 1400.
  EXPECT_EQ(count(conn(), "SELECT size * 100 + created_at * 10 + last_used_at FROM assets WHERE id = 'a'"),
            556);
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM assets"), 1);
}

TEST_F(AssetStore, ByteRangesOfATenByteAsset) {
  ASSERT_TRUE(insert_asset_if_absent(conn(), "ten", "video/mp4", bytes_of("0123456789")));
  const auto info = **asset_blob_info(conn(), "ten");
  // 2^63 is one more than a signed 64-bit integer holds, so kHuge - 1 is the last length that
  // survives a conversion to signed. The sums wrap to small values: 2 + kMax and kMax + 2 give 1,
  // kHuge + kHuge gives 0. A bare check of offset + length against 10 would let them pass.
  constexpr std::uint64_t kHuge = std::uint64_t{1} << 63;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t offset, length;
    std::optional<std::string_view> bytes;  // none: refused
  };
  const Case cases[] = {
      {0, 10, "0123456789"},
      {8, 2, "89"},
      {3, 1, "3"},
      {8, 3, std::nullopt},
      {10, 1, std::nullopt},
      {0, 11, std::nullopt},
      {0, 0, ""},
      {10, 0, ""},
      {kMax, 0, ""},
      // Sizes no buffer should ever be made for, and sums that wrap.
      {0, kHuge - 1, std::nullopt},
      {0, kHuge, std::nullopt},
      {2, kMax, std::nullopt},
      {kMax, 2, std::nullopt},
      {kHuge, kHuge, std::nullopt},
  };
  for (const auto& c : cases) {
    g_largest = 0;
    // Watching covers the call alone, so that the strings built by the checks below do not count.
    g_watching = true;
    auto got = open_asset_blob(conn(), info.rowid, c.offset, c.length);
    g_watching = false;
    // The bound leaves room for small allocations such as an error's text, yet is far below the
    // refused huge lengths.
    EXPECT_LE(g_largest.load(), std::size_t{4096}) << c.offset << "+" << c.length;
    if (c.bytes) {
      ASSERT_TRUE(got) << c.offset << "+" << c.length << ": " << got.error().display();
      EXPECT_EQ(*got, bytes_of(*c.bytes));
    } else {
      ASSERT_FALSE(got) << c.offset << "+" << c.length;
      EXPECT_EQ(got.error().kind(), CoreError::Kind::Sqlite);
      EXPECT_EQ(got.error().display(), "erreur SQLite : SQL logic error");
    }
  }
  auto missing = open_asset_blob(conn(), info.rowid + 100, 0, 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), CoreError::Kind::Sqlite);
  EXPECT_NE(missing.error().display().find("no such rowid"), std::string::npos) << missing.error().display();
}

TEST_F(AssetStore, DataAddresses) {
  ASSERT_TRUE(insert_asset_if_absent(conn(), "abc", "image/png", bytes_of("abc")));
  // The single byte 0xff splits into the six-bit values 63 and 48, "/" and "w", then two pads. It
  // shows the standard alphabet, where the URL form would have "_".
  ASSERT_TRUE(insert_asset_if_absent(conn(), "one", "application/octet-stream", db::Bytes{0xff}));
  EXPECT_EQ(*asset_data_url(conn(), "abc"), std::optional<std::string>("data:image/png;base64,YWJj"));
  EXPECT_EQ(*asset_data_url(conn(), "one"),
            std::optional<std::string>("data:application/octet-stream;base64,/w=="));
  EXPECT_EQ(*asset_data_url(conn(), "none"), std::nullopt);
}

TEST_F(AssetStore, TheQueueListsVanishedAssetsFirstThenTheSmallest) {
  auto big = *insert_asset_row(conn(), "x", db::Bytes(300, 1));
  auto small_a = *insert_asset_row(conn(), "x", db::Bytes(10, 2));
  auto small_b = *insert_asset_row(conn(), "x", db::Bytes(10, 3));
  auto gone = *insert_asset_row(conn(), "x", db::Bytes(5, 4));
  // small_a is queued twice, so five calls leave four entries.
  for (const auto& id : {big, small_a, gone, small_b, small_a}) ASSERT_TRUE(queue_asset_upload(conn(), id));
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM pending_asset_uploads"), 4);
  ASSERT_TRUE(delete_asset_row(conn(), gone));
  auto queue = *list_pending_asset_uploads(conn());
  ASSERT_EQ(queue.size(), 4u);
  EXPECT_EQ(queue[0], gone);
  // Both have ten bytes and random ids, so their order between themselves is left open.
  EXPECT_EQ(std::set<std::string>(queue.begin() + 1, queue.begin() + 3),
            (std::set<std::string>{small_a, small_b}));
  EXPECT_EQ(queue[3], big);
  ASSERT_TRUE(forget_pending_asset_upload(conn(), gone));
  EXPECT_EQ(list_pending_asset_uploads(conn())->size(), 3u);
}

TEST_F(AssetStore, AbsentIdsAreNoErrors) {
  EXPECT_TRUE(delete_asset_row(conn(), "none"));
  EXPECT_TRUE(forget_pending_asset_upload(conn(), "none"));
  EXPECT_EQ(*total_asset_bytes(conn()), 0u);
  EXPECT_FALSE(*asset_exists(conn(), "none"));
}

// A database failure is reported as such, and a refused insert queues nothing.
TEST_F(AssetStore, AFailingInsertGivesNoId) {
  // RAISE(ABORT) fails the insert with the given text, which has to reach the caller unchanged
  // after the SQLite prefix.
  ASSERT_TRUE(conn().execute_batch(
      "CREATE TRIGGER refuse_asset BEFORE INSERT ON assets BEGIN SELECT RAISE(ABORT, 'plein'); END;"));
  auto id = insert_asset_row(conn(), "image/png", bytes_of("abc"));
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().display(), "erreur SQLite : plein");
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM assets"), 0);
}

}  // namespace
}  // namespace ombrel
