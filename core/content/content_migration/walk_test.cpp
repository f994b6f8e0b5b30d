// The native readers against the JavaScript walk over the same documents,
// all written by the yjs peer (testdata/make-fixtures.mjs).
#include "core/content/content_migration/walk.hpp"

#include <gtest/gtest.h>

#include "core/content/content_migration/resolve.hpp"
#include "core/content/content_migration/toggle.hpp"
#include "core/content/content_migration/wikilink.hpp"
#include "core/content/testdata/fixtures.hpp"

namespace ombrel {
namespace {

using testing::string_list;

// Runs the text, toggle, wikilink and legacy readers over one decoded document, so a difference in
// any of them is reported under the same label. The expectations do not stop at the first
// mismatch.
void expect_walk_matches(const crdt::Doc& doc, const json::Value& expected, const std::string& label) {
  const auto found = content_text_and_references(doc);
  EXPECT_EQ(found.references, string_list(expected.find("references"))) << label;
  EXPECT_EQ(found.text, expected.find("text")->as_string()) << label;
  EXPECT_EQ(holds_toggle(doc), expected.find("toggle")->as_bool()) << label;
  const auto keys = wikilink_keys(doc);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.end()), string_list(expected.find("wikilinks"))) << label;
  const auto legacy = collect_legacy_elements(doc);
  EXPECT_EQ(legacy.holds_legacy, expected.find("legacy")->as_bool()) << label;
  std::vector<std::vector<std::string>> legacy_keys;
  // Each key is flattened to five strings in the order node, dbName, slug, view name, group-by,
  // which must be the order of the lists under "legacyKeys". The outer order counts too.
  for (const auto& key : legacy.keys)
    legacy_keys.push_back({key.node, key.db_name, key.slug, key.view_name, key.group_by});
  std::vector<std::vector<std::string>> expected_keys;
  for (const auto& key : expected.find("legacyKeys")->as_array()) expected_keys.push_back(string_list(&key));
  EXPECT_EQ(legacy_keys, expected_keys) << label;
}

TEST(ContentWalk, NamedFixturesReadAsTheJavaScriptWalkReadsThem) {
  const auto& states = testing::content_fixture_manifest().find("states")->as_object();
  // A floor on the count, because an empty manifest would let the loop pass without checking a
  // document.
  ASSERT_GE(states.size(), 10u);
  for (const auto& [name, expected] : states) {
    auto doc = decode_content_state(name, testing::fixture_state(name));
    ASSERT_TRUE(doc) << name << ": " << doc.error().display();
    expect_walk_matches(*doc, expected, name);
  }
}

TEST(ContentWalk, SeededRandomDocumentsReadAsTheJavaScriptWalkReadsThem) {
  const auto states = testing::fixture_log("random.log");
  const auto& expected = testing::content_fixture_manifest().find("random")->as_array();
  // States and expectations are paired by index, so the sizes must agree before the loop reads
  // `expected[i]`.
  ASSERT_EQ(states.size(), expected.size());
  ASSERT_GE(states.size(), 100u);
  for (std::size_t i = 0; i < states.size(); ++i) {
    auto doc = decode_content_state("random", states[i]);
    ASSERT_TRUE(doc) << i << ": " << doc.error().display();
    expect_walk_matches(*doc, expected[i], "random document " + std::to_string(i));
  }
}

// The depth exercises the walk's own stack: the toggle is found only if descending goes on through
// all the levels above it.
TEST(ContentWalk, AToggleNineHundredLevelsDownIsFound) {
  auto found = scan_state_for_toggles("deep", testing::fixture_state("deep-toggle"));
  ASSERT_TRUE(found) << found.error().display();
  EXPECT_TRUE(*found);
}

TEST(ContentWalk, StatesThatDoNotDecodeNameTheirContent) {
  // Only the entry at index 1 is taken, as a state that fails to decode on its own.
  const db::Bytes truncated = testing::fixture_log("log-truncated.log")[1];
  const db::Bytes empty;
  // Zero bytes are an error as well, not an empty document. Every state reader must refuse both
  // inputs, and the error must carry the content id it was given.
  for (const auto& bad : {truncated, empty}) {
    auto r = content_text_and_references("obj-x", bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), CoreError::Kind::CorruptUpdate);
    EXPECT_TRUE(r.error().display().starts_with("update Yjs invalide pour le node obj-x : ")) << r.error().display();
    EXPECT_FALSE(scan_state_for_toggles("obj-x", bad));
    EXPECT_FALSE(scan_state_for_wikilinks("obj-x", bad));
    EXPECT_FALSE(walk_content_nodes("obj-x", bad));
  }
}

TEST(ContentWalk, ADocumentWithoutTheDefaultFragmentIsEmpty) {
  // Unlike an empty state, a fresh document without the fragment is valid: it reads as no text and
  // no toggle.
  crdt::Doc doc;
  EXPECT_EQ(content_text_and_references(doc).text, "");
  EXPECT_FALSE(holds_toggle(doc));
}

}  // namespace
}  // namespace ombrel
