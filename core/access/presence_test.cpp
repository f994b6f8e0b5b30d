// The presence list: heartbeats in, the sorted list of who is there out.
#include "core/access/presence.hpp"

#include <gtest/gtest.h>

#include "json/record.hpp"

namespace ombrel {
namespace {

// Keeps the order of the snapshot, so comparing the result with a list of ids checks the sort as
// well as the contents.
std::vector<std::string> ids_of(const PresenceSnapshot& s) {
  std::vector<std::string> out;
  for (const auto& p : s.profiles) out.push_back(p.profile_id);
  return out;
}

// The snapshot is taken after the heartbeat is stored, so even in an empty registry the caller
// finds itself in the list and online is 1, not 0.
TEST(Presence, TheFirstHeartbeatListsTheCallerAlone) {
  PresenceRegistry registry;
  EXPECT_EQ(record_presence(registry, "w", "p1", "Anne", "#f00", 1000),
            (PresenceSnapshot{1, {{"p1", "Anne", "#f00"}}}));
}

// Names are compared as the UTF-8 bytes of their lower-cased form, with no language rules. Émile
// becomes émile, whose first byte C3 is above the 7A of z, so Zoé comes before it. The profile id
// decides only when the lowered names are equal, as with Sam and sam.
TEST(Presence, ProfilesSortByLowerCasedNameBytesThenProfileId) {
  struct Case {
    std::string label;
    std::vector<std::pair<std::string, std::string>> heartbeats;  // (profile id, name), in order sent
    std::vector<std::string> order;
  };
  const std::vector<Case> cases = {
      {"case is ignored", {{"a", "bob"}, {"b", "Alice"}}, {"b", "a"}},
      {"case is ignored", {{"a", "Bob"}, {"b", "alice"}}, {"b", "a"}},
      {"same name by id", {{"z", "Sam"}, {"y", "sam"}}, {"y", "z"}},
      {"accents after z", {{"e", "Émile"}, {"z", "Zoé"}}, {"z", "e"}},
      {"capital first letter", {{"a", "alice"}, {"z", "Zoé"}}, {"a", "z"}},
      // A final capital sigma lowers to the final form ς (CF 82), before σ (CF 83).
      {"final sigma", {{"a", "οδοσ"}, {"b", "ΟΔΟΣ"}}, {"b", "a"}},
      {"medial sigma", {{"a", "ΟΣΑ"}, {"b", "οσα"}}, {"a", "b"}},
      // İ lowers to i and a combining dot above, not to a plain i.
      {"full mapping", {{"a", "İb"}, {"b", "i\u0307a"}}, {"b", "a"}},
      {"empty names first by id", {{"c", "anne"}, {"b", ""}, {"a", ""}}, {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    PresenceRegistry registry;
    PresenceSnapshot last;
    // Every heartbeat carries the same time, so none expires, and the snapshot of the last one
    // holds all the profiles of the case.
    for (const auto& [id, name] : c.heartbeats) last = record_presence(registry, "w", id, name, "", 500);
    EXPECT_EQ(ids_of(last), c.order) << c.label;
    EXPECT_EQ(last.online, c.order.size()) << c.label;
    // Each neighbouring pair must be less in one direction and not in the other. A comparison that
    // answered true both ways, or false both ways for two different ids, would fail here even if
    // the order came out right.
    for (std::size_t i = 1; i < last.profiles.size(); ++i) {
      EXPECT_TRUE(presence_entry_less(last.profiles[i - 1], last.profiles[i])) << c.label;
      EXPECT_FALSE(presence_entry_less(last.profiles[i], last.profiles[i - 1])) << c.label;
    }
  }
}

// An entry aged 44 seconds stays and one aged 45 goes, so the limit itself counts as expired. The
// entry stamped 30 seconds ahead of now must stay: the times are unsigned, and a bare now minus
// last_seen would wrap to a huge age and drop it.
TEST(Presence, EntriesExpireAtFortyFiveSecondsButNotWhenTheClockWentBack) {
  struct Case {
    std::uint64_t last_seen;
    bool stays;
  };
  const std::uint64_t now = 10'000;
  for (const auto& c :
       std::vector<Case>{{now - 44, true}, {now - 45, false}, {now - 3600, false}, {now + 30, true}}) {
    PresenceRegistry registry;
    record_presence(registry, "w", "old", "Old", "", c.last_seen);
    // The second heartbeat does the pruning, and its own entry is always counted: 2 means the old
    // one stayed, 1 that it went.
    const auto s = record_presence(registry, "w", "me", "Me", "", now);
    EXPECT_EQ(s.online, c.stays ? 2u : 1u) << "seen at " << c.last_seen;
  }
}

TEST(Presence, OnlyTheHeartbeatsWorkspaceIsPruned) {
  PresenceRegistry registry;
  record_presence(registry, "a", "p1", "One", "", 0);
  record_presence(registry, "b", "p2", "Two", "", 0);
  // At time 100 the entry p1, last seen at 0, is past the limit, which leaves p3 alone. Reading
  // the registry directly on the next line prunes nothing, so p2 is still there although it is
  // just as old.
  EXPECT_EQ(record_presence(registry, "a", "p3", "Three", "", 100).online, 1u);
  EXPECT_EQ(registry.at("b").size(), 1u);  // waits for a heartbeat of its own
  EXPECT_EQ(record_presence(registry, "b", "p4", "Four", "", 100).online, 1u);
}

TEST(Presence, OneProfileIsOneEntryWithItsLatestNameAndColour) {
  PresenceRegistry registry;
  record_presence(registry, "w", "p", "Laptop", "#111", 10);
  record_presence(registry, "w", "q", "Other", "#222", 11);
  // The third heartbeat replaces the first entry of p instead of adding one, and the list is
  // sorted by the new name: desktop comes before other.
  EXPECT_EQ(record_presence(registry, "w", "p", "Desktop", "#333", 12),
            (PresenceSnapshot{2, {{"p", "Desktop", "#333"}, {"q", "Other", "#222"}}}));
}

TEST(Presence, NameAndColourAreCutToEightyCharactersNeverInsideOne) {
  std::string long_name;
  for (int i = 0; i < 100; ++i) long_name += "é";
  const std::string long_color(81, 'c');
  PresenceRegistry registry;
  const auto s = record_presence(registry, "w", "p", long_name, long_color, 1);
  // The limit counts characters, not bytes: é takes two bytes in UTF-8, so 80 of them fill 160.
  EXPECT_EQ(s.profiles[0].name.size(), 160u);
  EXPECT_EQ(s.profiles[0].color, std::string(80, 'c'));

  struct Case {
    std::string text;
    std::size_t characters;
    std::string cut;
  };
  // An emoji of four bytes counts as one character. Bytes that form no valid sequence count one
  // each, so the cut of FF FE abc to 3 keeps both bytes and the a, and a sequence broken off after
  // E2 82 is cut after E2. The literals are split because a hex escape would otherwise take the
  // letters a, b and c as further digits.
  for (const auto& c : std::vector<Case>{{"abc", 5, "abc"},
                                         {"aé😀b", 3, "aé😀"},
                                         {"aé😀b", 2, "aé"},
                                         {"\xff\xfe"
                                          "abc",
                                          3,
                                          "\xff\xfe"
                                          "a"},
                                         {"a\xe2\x82", 2, "a\xe2"},
                                         {"", 4, ""}})
    EXPECT_EQ(cut_to_characters(c.text, c.characters), c.cut) << c.text;
}

TEST(Presence, AWorkspaceKeepsAtMostItsCapDroppingTheOldestFirst) {
  PresenceRegistry registry;
  const std::uint64_t now = 1'000'000;
  // Expired entries go before any live one is evicted.
  record_presence(registry, "w", "stale", "S", "", now - 50);
  record_presence(registry, "w", "p0", "P", "", now - 41);
  // With stale and p0 this fills the workspace exactly to its cap. The stamps run from now - 39 to
  // now - 30, all later than p0's, and during the filling stale is at most 20 seconds old, so
  // nothing is pruned yet.
  for (std::size_t i = 1; i < kPresentProfilesPerWorkspace - 1; ++i)
    record_presence(registry, "w", std::string("p").append(std::to_string(i)), "P", "", now - 39 + i % 10);
  EXPECT_EQ(registry.at("w").size(), kPresentProfilesPerWorkspace);
  // At now the stale entry is 50 seconds old and expires, which frees the place that late takes.
  // p0, at 41 seconds, is still live and must not be evicted for it.
  auto s = record_presence(registry, "w", "late", "L", "", now);
  EXPECT_EQ(s.online, kPresentProfilesPerWorkspace);
  EXPECT_FALSE(registry.at("w").contains("stale"));
  EXPECT_TRUE(registry.at("w").contains("p0"));

  // Then the one heard from longest ago (p0), never the caller.
  s = record_presence(registry, "w", "later", "L", "", now);
  EXPECT_EQ(s.online, kPresentProfilesPerWorkspace);
  EXPECT_FALSE(registry.at("w").contains("p0"));
  EXPECT_TRUE(registry.at("w").contains("later"));
  EXPECT_TRUE(registry.at("w").contains("p1"));

  // A flood of distinct ids stays within the cap.
  for (int i = 0; i < 5000; ++i)
    record_presence(registry, "w", std::string("flood").append(std::to_string(i)), "F", "", now);
  EXPECT_EQ(registry.at("w").size(), kPresentProfilesPerWorkspace);
}

TEST(Presence, TheSnapshotIsWrittenWithItsKeysInOrder) {
  PresenceRegistry registry;
  const auto s = record_presence(registry, "w", "p", "Ana", "#f00", 1);
  EXPECT_EQ(json::to_text(s), R"({"online":1,"profiles":[{"profile_id":"p","name":"Ana","color":"#f00"}]})");
}

}  // namespace
}  // namespace ombrel
