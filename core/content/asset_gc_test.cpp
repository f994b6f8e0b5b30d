/*
 * Runs the asset collection against a real migrated workspace under a fixed clock, then tests its
 * id scanner alone. The workspace tests store assets with a chosen age, mention some of them in
 * one place or another, collect, and read the result from the rows: a stamp equal to the current
 * time means the asset was found, a missing row means it was deleted. The gate tests do the same
 * with the last-run row in `asset_gc_meta`. The scanner tests need no database and compare its
 * results with fixed expectations and with a plain substring search.
 */
#include "core/content/asset_gc.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <limits>
#include <random>

#include "core/content/assets.hpp"
#include "core/content/content_store.hpp"
#include "core/content/testdata/fixtures.hpp"
#include "core/records/trash_snapshot.hpp"
#include "core/testing/fixed_clock.hpp"
#include "core/testing/migrated_workspace.hpp"
#include "core/workspace_db.hpp"

namespace ombrel {
namespace {

constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kDay = 86400;
// The two assets the yjs fixture's image and file blocks point at.
constexpr std::string_view kImageAsset = "5f0c2d6e-8a41-4b7e-9c3d-2e6f1a7b9c40";
constexpr std::string_view kFileAsset = "0b7e4a52-3c19-4d8f-a6e2-71c5d9f08b34";

// A fresh workspace whose database clock stands at kNow, with helpers that write rows directly.
// The helpers assert for themselves, so a failed insert is reported where it happens.
class AssetCollection : public testing::MigratedWorkspace {
 protected:
  void SetUp() override {
    // Before the fixture opens its connection: the clock belongs to the VFS.
    testing::FixedClock::install();
    // The collection's SQL takes its time from strftime, which reads this clock, so stamps can be
    // compared for equality instead of within a margin.
    testing::FixedClock::set(kNow);
    MigratedWorkspace::SetUp();
  }
  void TearDown() override { testing::FixedClock::reset(); }

  // An asset last found in use `age` seconds ago.
  void asset(std::string_view id, std::int64_t age) {
    ASSERT_TRUE(insert_asset_if_absent(conn(), id, "image/png", db::Bytes{1, 2, 3}));
    ASSERT_TRUE(db::run(conn(), "UPDATE assets SET last_used_at = ?1 WHERE id = ?2", {kNow - age, id}));
  }
  void sql(std::string_view batch) { ASSERT_TRUE(conn().execute_batch(batch)) << batch; }
  // Empty when the asset has no row, which is how the tests recognise a deletion.
  std::optional<std::int64_t> last_used(std::string_view id) {
    return *db::absent_when_no_row(
        db::read_one_row(conn(), "SELECT last_used_at FROM assets WHERE id = ?1", {id}, db::column_integer));
  }
  // Empty until a run has been stamped.
  std::optional<std::int64_t> gate_stamp() {
    return *db::absent_when_no_row(db::read_one_row(
        conn(), "SELECT last_run_at FROM asset_gc_meta WHERE id = 0", {}, db::column_integer));
  }
  void trash_row(std::string_view id, std::string_view snapshot) {
    ASSERT_TRUE(db::run(
        conn(), "INSERT INTO trash (id, original_entry_id, snapshot, deleted_at) VALUES (?1, ?1, ?2, 0)",
        {id, snapshot}));
  }
  void object(std::string_view id) {
    ASSERT_TRUE(
        db::run(conn(),
                "INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES (?1, 'page', "
                "?1, 0, 0)",
                {id}));
  }
};

TEST_F(AssetCollection, EveryPlaceThatMentionsAnAssetKeepsIt) {
  const db::Bytes image_state = testing::fixture_state("asset-image");
  // One asset per place, each mentioned there only; all unused for 30 days.
  struct Place {
    std::string_view asset;
    std::string_view where;
  };
  const Place places[] = {
      {"a0000000-0000-4000-8000-000000000001", "property value"},
      {kImageAsset, "rich text (image source)"},
      {kFileAsset, "rich text (block attribute)"},
      {"a0000000-0000-4000-8000-000000000003", "Type icon"},
      {"a0000000-0000-4000-8000-000000000004", "trashed page content"},
      {"a0000000-0000-4000-8000-000000000005", "object icon"},
      {"a0000000-0000-4000-8000-000000000006", "version content"},
      {"a0000000-0000-4000-8000-000000000007", "version properties"},
      {"a0000000-0000-4000-8000-000000000008", "value in a trash snapshot"},
      {"a0000000-0000-4000-8000-000000000009", "unreadable trash snapshot"},
      {"a0000000-0000-4000-8000-00000000000a", "nested legacy trash content"},
  };
  // Thirty days is well past the grace of 7 used below, so an asset survives only if the search
  // finds it.
  for (const auto& p : places) asset(p.asset, 30 * kDay);
  asset("a0000000-0000-4000-8000-0000000000ff", 30 * kDay);  // mentioned nowhere

  object("page-1");
  sql(R"sql(
    INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, position)
      VALUES ('def', 'page', 'Image', 'text', 'single', 0);
    INSERT INTO property_values VALUES ('page-1', 'def', '"ombrel-asset://w/a0000000-0000-4000-8000-000000000001"');
    INSERT INTO object_types (id, name, plural_name, icon, position, created_at, updated_at)
      VALUES ('t', 'T', 'Ts', 'asset:a0000000-0000-4000-8000-000000000003', 1, 0, 0);
    UPDATE objects SET icon = 'asset:a0000000-0000-4000-8000-000000000005' WHERE id = 'page-1';
    INSERT INTO versions (id, target_id, version_kind, title, snapshot_bytes, created_at, properties_snapshot)
      VALUES ('v1', 'gone', 'auto', 'v', CAST('..a0000000-0000-4000-8000-000000000006..' AS BLOB), 0, NULL),
             ('v2', 'gone', 'auto', 'v', x'00', 0,
              '{"values":[{"value":"a0000000-0000-4000-8000-000000000007"}]}');
  )sql");
  object("page-2");
  // This one state mentions both the image and the file asset, and it is reached only by merging
  // the content log of page-2.
  ASSERT_TRUE(append_content_update(conn(), "page-2", image_state, std::nullopt));

  TrashSnapshot trashed;
  trashed.snapshot_version = kTrashSnapshotVersion;
  TrashSnapshot child;
  child.snapshot_version = kTrashSnapshotVersion;
  const std::string_view in_content = "a0000000-0000-4000-8000-000000000004";
  // The state's bytes are the id's characters, but a snapshot writes them as an array of numbers.
  // The text search therefore misses this id, and only the decoded states can yield it, here from
  // a child entry.
  child.content_state = ContentBytes(in_content.begin(), in_content.end());
  trashed.children.push_back(child);
  trashed.property_values.push_back({"x", "def", "\"a0000000-0000-4000-8000-000000000008\""});
  trash_row("tr1", write_trash_snapshot(trashed));
  // The closing brace is missing, so this is not valid JSON; the id is found by searching the raw
  // text.
  trash_row("tr2", R"({"broken": "a0000000-0000-4000-8000-000000000009")");
  const std::string_view legacy_id = "a0000000-0000-4000-8000-00000000000a";
  std::string legacy = R"({"node":{"id":"n","parent_id":null,"type":"page","name":"N"},"children":[)"
                       R"({"node":{"id":"m","parent_id":"n","type":"page","name":"M"},"yjs_state":[)";
  // Spells the id as decimal byte values, so "a0" becomes 97,48. The id never appears as text in
  // this snapshot either, and it sits one level down, in a child node.
  for (std::size_t i = 0; i < legacy_id.size(); ++i) {
    if (i > 0) legacy.push_back(',');
    legacy.append(std::to_string(static_cast<unsigned char>(legacy_id[i])));
  }
  legacy += "]}]}";
  trash_row("tr3", legacy);

  auto deleted = collect_unused_assets(conn(), 7);
  ASSERT_TRUE(deleted) << deleted.error().display();
  EXPECT_EQ(*deleted, 1);
  // The stamp shows that the asset was found, not merely spared by the deletion.
  for (const auto& p : places) EXPECT_EQ(last_used(p.asset), kNow) << p.where;
  EXPECT_FALSE(last_used("a0000000-0000-4000-8000-0000000000ff"));
}

TEST_F(AssetCollection, GraceIsStrictAndZeroOrBelowDeletesNothing) {
  struct Case {
    std::int64_t grace;
    std::int64_t age;
    bool kept;
  };
  // The cutoff is strict: with a grace of 7, an asset aged 604800 seconds equals the cutoff and
  // stays, and one second more deletes it. The largest grace saturates when turned into seconds,
  // which puts the cutoff far before any stamp, and a grace below 1 skips the deletion altogether.
  const Case cases[] = {
      {7, 7 * kDay, true},
      {7, 7 * kDay + 1, false},
      {1, kDay - 1, true},
      {1, 10 * kDay, false},
      {0, 400 * kDay, true},
      {-3, 400 * kDay, true},
      {std::numeric_limits<std::int64_t>::max(), 400 * kDay, true},
      {std::numeric_limits<std::int64_t>::min(), 400 * kDay, true},
  };
  for (const auto& c : cases) {
    asset("unused", c.age);
    asset("used", 400 * kDay);
    object("holder");
    // The stored value is "used" with its quotes, six bytes like the id unused, so that id is
    // compared with a window of its own length and must not match.
    sql("INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, position) "
        "VALUES ('d', 'page', 'D', 'text', 'single', 0);"
        "INSERT INTO property_values VALUES ('holder', 'd', '\"used\"');");
    auto deleted = collect_unused_assets(conn(), c.grace);
    ASSERT_TRUE(deleted) << deleted.error().display();
    EXPECT_EQ(*deleted, c.kept ? 0 : 1) << c.grace << " / " << c.age;
    EXPECT_EQ(last_used("unused").has_value(), c.kept) << c.grace << " / " << c.age;
    EXPECT_EQ(last_used("used"), kNow) << "stamped whatever the grace";
    sql("DELETE FROM assets; DELETE FROM objects; DELETE FROM property_definitions;");
  }
}

TEST_F(AssetCollection, TheGateRunsOncePerIntervalAcrossConnections) {
  // Nothing stored: the run is still stamped.
  EXPECT_EQ(*run_asset_gc_if_due(conn(), 7, kDay), std::optional<std::int64_t>(0));
  EXPECT_EQ(gate_stamp(), kNow);
  asset("old", 30 * kDay);
  // The result has two layers: an empty optional means the run was not due, while 0 means it ran
  // and deleted nothing.
  EXPECT_EQ(*run_asset_gc_if_due(conn(), 7, kDay), std::nullopt);
  auto other = open_workspace_db(dir_ / "w.db");
  ASSERT_TRUE(other);
  // The gate lives in the database file, so the run made on the first connection holds back the
  // second one too.
  EXPECT_EQ(*run_asset_gc_if_due(*other, 7, kDay), std::nullopt);
  testing::FixedClock::advance(kDay - 1);
  EXPECT_EQ(*run_asset_gc_if_due(*other, 7, kDay), std::nullopt);
  EXPECT_TRUE(last_used("old"));
  testing::FixedClock::advance(1);
  // The interval is inclusive: an age of 86399 seconds was too recent, 86400 is due.
  EXPECT_EQ(*run_asset_gc_if_due(*other, 7, kDay), std::optional<std::int64_t>(1));
  EXPECT_EQ(gate_stamp(), kNow + kDay);
  // A clock set back waits until it passes the last run by the interval.
  testing::FixedClock::set(kNow - 10 * kDay);
  // The age is now minus 11 days, which is below any positive interval.
  EXPECT_EQ(*run_asset_gc_if_due(conn(), 7, kDay), std::nullopt);
  EXPECT_EQ(gate_stamp(), kNow + kDay);
  // The extremes of the stamp saturate instead of overflowing.
  sql("UPDATE asset_gc_meta SET last_run_at = -9223372036854775807");
  // Subtracting this stamp exceeds the 64-bit range; the age saturates at the maximum and the run
  // is due.
  EXPECT_EQ(*run_asset_gc_if_due(conn(), 7, kDay), std::optional<std::int64_t>(0));
  sql("UPDATE asset_gc_meta SET last_run_at = 9223372036854775807");
  // The age is hugely negative here, yet no value is below the smallest interval, so the run is
  // due.
  EXPECT_EQ(*run_asset_gc_if_due(conn(), 7, std::numeric_limits<std::int64_t>::min()),
            std::optional<std::int64_t>(0));
}

TEST_F(AssetCollection, ACorruptLogFailsBeforeAnyWrite) {
  // The assets must exist and be mentioned nowhere: with none stored, or all of them found among
  // the property values, the search would end before it read any content log.
  asset("old", 30 * kDay);
  asset("other", 30 * kDay);
  object("broken");
  sql("INSERT INTO object_content_updates (object_id, update_bytes, created_at) VALUES ('broken', x'ff', "
      "0);");
  auto ran = run_asset_gc_if_due(conn(), 7, kDay);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().kind(), CoreError::Kind::CorruptUpdate);
  EXPECT_TRUE(ran.error().display().starts_with("update Yjs invalide pour le node broken : "));
  // The search comes before the transaction, so its failure leaves even the stamps untouched.
  EXPECT_EQ(last_used("old"), kNow - 30 * kDay);
  EXPECT_TRUE(last_used("other"));
  EXPECT_FALSE(gate_stamp());  // the next call tries again
}

TEST_F(AssetCollection, ItNeverJoinsACallersTransaction) {
  asset("old", 30 * kDay);
  // SQLite does not nest BEGIN, so the collection's own transaction cannot start and the call
  // fails.
  sql("BEGIN");
  auto deleted = collect_unused_assets(conn(), 7);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().kind(), CoreError::Kind::Sqlite);
  // This succeeds only while a transaction is open, so it also shows that the failed call left the
  // caller's in place.
  sql("ROLLBACK");
  EXPECT_TRUE(last_used("old"));
}

TEST_F(AssetCollection, IdsMatchByteForByte) {
  const std::string lower = "c0ffee00-0000-4000-8000-00000000abcd";
  std::string upper = lower;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  asset(lower, 30 * kDay);
  object("o");
  sql("INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, position) "
      "VALUES ('d', 'page', 'D', 'text', 'single', 0);");
  ASSERT_TRUE(db::run(conn(), "INSERT INTO property_values VALUES ('o', 'd', ?1)", {"\"" + upper + "\""}));
  // The two spellings name the same UUID, but the search compares bytes and does not fold case.
  EXPECT_TRUE(find_referenced_assets(conn())->empty());
  EXPECT_EQ(*collect_unused_assets(conn(), 7), 1);
}

TEST_F(AssetCollection, QueuedUploadsAreKeptOnAGuestsCopyOnly) {
  for (auto queued : {QueuedUploads::Collectable, QueuedUploads::Kept}) {
    asset("queued", 30 * kDay);
    ASSERT_TRUE(queue_asset_upload(conn(), "queued"));
    // A queued id without a stored asset is harmless: the search looks only for the ids of stored
    // assets.
    ASSERT_TRUE(queue_asset_upload(conn(), "no-such-asset"));
    // The clock does not move between rounds, so a stamp left by the first would make the second
    // not due.
    sql("DELETE FROM asset_gc_meta");
    auto ran = run_asset_gc_if_due(conn(), 7, kDay, queued);
    ASSERT_TRUE(ran && *ran);
    const bool kept = queued == QueuedUploads::Kept;
    EXPECT_EQ(**ran, kept ? 0 : 1);
    EXPECT_EQ(last_used("queued"), kept ? std::optional<std::int64_t>(kNow) : std::nullopt);
    sql("DELETE FROM assets; DELETE FROM pending_asset_uploads;");
  }
}

TEST_F(AssetCollection, AnEmptyIdCountsAsFound) {
  asset("", 30 * kDay);
  asset("lost", 30 * kDay);
  // The empty id is taken as found when the scanner is built, before any bytes are read.
  EXPECT_EQ(*find_referenced_assets(conn()), (AssetIdSet{""}));
  EXPECT_EQ(*collect_unused_assets(conn(), 7), 1);
  EXPECT_TRUE(last_used(""));
}

// The window comparison, one id and one offset at a time: the reference the
// scanner must agree with.
AssetIdSet scan_every_window(std::string_view bytes, const std::vector<std::string>& ids) {
  AssetIdSet found;
  // An empty id is found at offset 0 of any text, which agrees with the scanner's rule.
  for (const auto& id : ids)
    if (bytes.find(id) != std::string_view::npos) found.insert(id);
  return found;
}

TEST(AssetIdScan, CasesAtTheEdges) {
  // The ids overlap, differ in length and include a duplicate. Both copies of "abc" share a hash
  // and are counted separately as missing, so one matching window has to mark them both.
  const std::vector<std::string> ids = {"abc", "bcd", "cd", "zz", "abcabc", "", "d", "abc"};
  struct Case {
    std::string_view bytes;
    AssetIdSet found;
  };
  // In "zabcabzz", "zz" fills the last window, and "abcabc" fails on its final byte. The last case
  // gives its length because a plain literal would end at the leading zero byte.
  const Case cases[] = {
      {"", {""}},
      {"ab", {""}},
      {"abc", {"", "abc"}},
      {"xxabcd", {"", "abc", "bcd", "cd", "d"}},
      {"abcabc", {"", "abc", "abcabc"}},
      {"zabcabzz", {"", "abc", "zz"}},
      {"ABC", {""}},
      {std::string_view("\0abc\0", 5), {"", "abc"}},
  };
  for (const auto& c : cases) {
    AssetIdSet found;
    scan_for_asset_ids({reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()}, ids, found);
    EXPECT_EQ(found, c.found) << c.bytes;
  }
  // Ids already found are left alone; others are added across calls.
  AssetIdSet found{"zz"};
  // The scanner keeps references to both arguments, so they must outlive it, and `found` fills up
  // while it scans.
  AssetIdScanner scanner(ids, found);
  scanner.scan(std::string_view("abc"));
  EXPECT_FALSE(scanner.complete());
  // Supplies the four ids still missing: "bcd", "cd" and "d" from the first part, "abcabc" from
  // the end.
  scanner.scan(std::string_view("xbcdxabcabc"));
  EXPECT_TRUE(scanner.complete());
  EXPECT_EQ(found, (AssetIdSet{"", "abc", "bcd", "cd", "d", "zz", "abcabc"}));
}

TEST(AssetIdScan, AgreesWithTheWindowComparisonOnRandomBytes) {
  // The fixed seed makes each run use the same texts, so a failure can be repeated.
  std::mt19937 rng(7);
  // A small alphabet makes near misses and overlaps common.
  auto random_text = [&rng](std::size_t n) {
    std::string s(n, 'a');
    for (auto& ch : s) ch = static_cast<char>('a' + rng() % 3);
    return s;
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> ids;
    // Twelve short ids over three letters often repeat, which exercises duplicates as well.
    for (int i = 0; i < 12; ++i) ids.push_back(random_text(1 + rng() % 6));
    // Lengths run from 0 to 79, so some texts are empty or shorter than the ids.
    const std::string bytes = random_text(rng() % 80);
    AssetIdSet found;
    scan_for_asset_ids({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, ids, found);
    EXPECT_EQ(found, scan_every_window(bytes, ids)) << bytes;
  }
}

}  // namespace
}  // namespace ombrel
