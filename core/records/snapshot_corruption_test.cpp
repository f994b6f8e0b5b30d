// Damaged stored snapshots: every truncation and many byte changes of valid
// texts must come back as an error or a record, never a crash, and a reading
// that fails leaves the caller with nothing.
#include <gtest/gtest.h>

#include <random>

#include "core/records/properties_snapshot.hpp"
#include "core/records/trash_snapshot.hpp"

namespace ombrel {
namespace {

// A tree of two nodes that exercises the harder parts of the format: quotes inside strings,
// characters outside ASCII, optional fields both set and empty, and content bytes at 0, 128 and
// 255. The child carries version 5 under a root of version 6, so a nested node may differ in
// version from its parent.
TrashSnapshot sample_trash() {
  TrashSnapshot child{.snapshot_version = 5,
                      .folder = Folder{"f", "Dossier", "📁", 1, 2, "p"},
                      .tags = {"g1", "g2"},
                      .content_state = ContentBytes{1, 2, 255}};
  return TrashSnapshot{
      .snapshot_version = 6,
      .entry = TreeEntry{"o", "object", "parent", 3},
      .object = Object{"o", "page", "Nom \"cité\"", "🗒", false, std::nullopt, 1, 2, "p", std::nullopt},
      .property_values = {{"o", "d", "[\"a\",\"b\"]"}},
      .relation_values = {{"o", "r", "t", 0}},
      .local_definitions = {{"d", std::nullopt, "o", "Statut", "multi_select", "list", false, true, std::nullopt,
                             std::vector<std::string>{"a", "b"}, std::nullopt, 0}},
      .tags = {"g"},
      .content_state = ContentBytes{0, 128, 255},
      .children = {child},
  };
}

// Covers both forms of a legacy node: the root is an object with named keys, its child an array
// read by position.
const char kLegacy[] =
    R"({"node":{"id":"n","parent_id":null,"type":"folder","name":"N","is_template":false,"position":2},)"
    R"("children":[{"node":["c","n","document","C",null,0,1,2,"p"],"yjs_state":[1,2,3]}],"yjs_state":null})";

const char kProperties[] =
    R"({"format_version":1,"object_type_id":"page","state":{"name":"N","property_values":{"d":"\"x\""},)"
    R"("relations":{"r":["t1","t2"]},"tag_ids":["g"]},"labels":{"definitions":{"d":"Statut"},"tags":{"g":"G"}}})";

// The test is mainly that each call returns. A damaged text may still be valid, so success is
// accepted, but a failure of the trash parser must be of the kind CorruptUpdate. The last two
// results are dropped.
void read_all_ways(std::string_view text) {
  auto stored = parse_trash_snapshot(text, "(purge)");
  if (!stored) {
    EXPECT_EQ(stored.error().kind(), CoreError::Kind::CorruptUpdate);
  }
  (void)trash_entry_content_pending(text);
  (void)parse_properties_snapshot(text);
}

TEST(SnapshotCorruption, EveryTruncationFails) {
  const std::string texts[] = {write_trash_snapshot(sample_trash()), kLegacy, kProperties};
  for (const auto& text : texts) {
    // Without this check a sample that no parser accepts would make the truncations below pass for
    // nothing.
    ASSERT_TRUE(parse_trash_snapshot(text, "x") || parse_properties_snapshot(text)) << text;
    // Starts at 0, the empty text, and stops one byte short of the whole. The view points into the
    // full text, so the bytes after the cut are still in memory: a reader that ignored the view's
    // length would find them and succeed wrongly.
    for (std::size_t n = 0; n < text.size(); ++n) {
      std::string_view cut(text.data(), n);
      EXPECT_FALSE(parse_trash_snapshot(cut, "x")) << cut;
      EXPECT_FALSE(parse_properties_snapshot(cut)) << cut;
    }
  }
}

TEST(SnapshotCorruption, ChangedBytesNeverCrash) {
  const std::string texts[] = {write_trash_snapshot(sample_trash()), kLegacy, kProperties};
  // A brace list adds no terminator, so `sizeof` is exactly the number of characters to choose
  // from and '\0' is there as a damage of its own. '\xff' never occurs in UTF-8, and '\xc3' opens
  // a two-byte sequence that the next byte rarely completes.
  const char replacements[] = {'[', ']', '{', '}', '"', ',', ':', '\\', '0', '9', '-', '.', 'e', 'n', '\0', '\xff',
                               '\xc3', ' '};
  // The seed is fixed and the generator's sequence is set by the standard, so a failing text comes
  // back on the next run.
  std::mt19937 random(2026);
  for (const auto& text : texts) {
    for (int round = 0; round < 3000; ++round) {
      std::string damaged = text;
      // One to three changes. Two may hit the same place, or put back the character already there.
      int changes = 1 + static_cast<int>(random() % 3);
      for (int k = 0; k < changes; ++k)
        damaged[random() % damaged.size()] = replacements[random() % sizeof replacements];
      read_all_ways(damaged);
    }
  }
}

TEST(SnapshotCorruption, HostileShapes) {
  const std::string hostile[] = {
      std::string(100000, '['),
      std::string(100000, '{'),
      R"({"snapshot_version":6,"children":)" + std::string(5000, '[') ,
      R"({"snapshot_version":6,"content_state":[)" + std::string(200000, '1') + "]}",
      R"({"snapshot_version":6,"display_name":"\ud800"})",
      "{\"snapshot_version\":6,\"display_name\":\"\xc3\x28\"}",
  };
  for (const auto& text : hostile) {
    read_all_ways(text);
    EXPECT_FALSE(parse_trash_snapshot(text, "x")) << text.substr(0, 60);
  }
}

TEST(SnapshotCorruption, LargeTextsRead) {
  std::string tag(1 << 20, 'a');
  auto stored = parse_trash_snapshot(R"({"snapshot_version":6,"tags":[")" + tag + "\"]}", "x");
  ASSERT_TRUE(stored);
  // std::get throws if the text was taken for a legacy snapshot, so this line also checks which
  // reader accepted it.
  EXPECT_EQ(std::get<TrashSnapshot>(*stored).tags, std::vector<std::string>{tag});
}

TEST(SnapshotCorruption, WrittenSnapshotReadsBackWhole) {
  // The comparison covers the child as well, so its version must come back as 5 and not be raised
  // to the root's.
  auto snapshot = sample_trash();
  auto stored = parse_trash_snapshot(write_trash_snapshot(snapshot), "x");
  ASSERT_TRUE(stored);
  EXPECT_EQ(std::get<TrashSnapshot>(*stored), snapshot);
}

}  // namespace
}  // namespace ombrel
