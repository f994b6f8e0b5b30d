/*
 * Records a heartbeat in a workspace's in-memory map and builds the sorted reply from what
 * remains. `record_presence` writes the entry first, then drops expired entries, then enforces the
 * cap, and only then copies the map into a list. The reply therefore includes the caller and never
 * exceeds the cap. The time comes in as an argument, so no clock is read here.
 */
#include "core/access/presence.hpp"

#include <algorithm>
#include <utility>

#include "core/base/text.hpp"
#include "json/utf8.hpp"

namespace ombrel {

namespace {

std::uint64_t elapsed(std::uint64_t last_seen, std::uint64_t now) {
  // The subtraction is unsigned: with `last_seen` 105 and `now` 100 it would wrap to a huge age
  // and the entry would be pruned at once.
  return last_seen > now ? 0 : now - last_seen;
}

void prune(WorkspacePresence& entries, std::uint64_t now) {
  std::erase_if(entries, [now](const auto& item) {
    // An entry last seen at 100 survives at 144 (age 44) and goes at 145.
    return elapsed(item.second.last_seen, now) >= kPresenceLifetimeSeconds;
  });
}

// Past the cap, the entry heard from longest ago goes (ties: the greater
// profile id, so the outcome does not hang on the map's order); the
// heartbeat just recorded always stays.
void cap(WorkspacePresence& entries, std::string_view keep) {
  while (entries.size() > kPresentProfilesPerWorkspace) {
    auto oldest = entries.end();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      // More than 256 entries means at least one besides `keep`, so `oldest` always points at a
      // real entry when it is erased.
      if (it->first == keep) continue;
      if (oldest == entries.end() || it->second.last_seen < oldest->second.last_seen ||
          (it->second.last_seen == oldest->second.last_seen && it->first > oldest->first))
        oldest = it;
    }
    entries.erase(oldest);
  }
}

}  // namespace

std::string_view cut_to_characters(std::string_view text, std::size_t characters) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < characters && at < text.size(); ++n) {
    const std::size_t length = json::utf8_sequence_length(text, at);
    // A length of 0 marks a malformed byte; stepping over it as one character keeps the loop
    // moving.
    at += length == 0 ? 1 : length;
  }
  // The result is a view into `text`, so it must not outlive it.
  return text.substr(0, at);
}

std::vector<PresentProfile> build_presence_entries(const WorkspacePresence& entries) {
  std::vector<PresentProfile> out;
  out.reserve(entries.size());
  for (const auto& [profile_id, entry] : entries) out.push_back({profile_id, entry.name, entry.color});
  return out;
}

bool presence_entry_less(const PresentProfile& a, const PresentProfile& b) {
  const std::string a_name = lower_case_unicode(a.name), b_name = lower_case_unicode(b.name);
  if (a_name != b_name) return a_name < b_name;  // std::string compares as unsigned bytes
  return a.profile_id < b.profile_id;
}

PresenceSnapshot record_presence(PresenceRegistry& registry, std::string_view workspace_id,
                                 std::string_view profile_id, std::string_view name, std::string_view color,
                                 std::uint64_t now) {
  auto& entries = registry.try_emplace(std::string(workspace_id)).first->second;
  entries.insert_or_assign(
      std::string(profile_id),
      PresenceEntry{std::string(cut_to_characters(name, kPresenceTextCharacters)),
                    std::string(cut_to_characters(color, kPresenceTextCharacters)), now});
  // The entry just written has age 0 and cannot be pruned.
  prune(entries, now);
  cap(entries, profile_id);

  auto profiles = build_presence_entries(entries);
  // The order of presence_entry_less, with each key lower-cased once rather
  // than at every comparison.
  std::vector<std::pair<std::string, std::size_t>> keys;
  // Each key carries the index of its profile, so the sort moves only keys while the comparison
  // can still read the profile ids in place.
  keys.reserve(profiles.size());
  for (std::size_t i = 0; i < profiles.size(); ++i)
    keys.emplace_back(lower_case_unicode(profiles[i].name), i);
  std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return profiles[a.second].profile_id < profiles[b.second].profile_id;
  });
  PresenceSnapshot snapshot;
  snapshot.profiles.reserve(profiles.size());
  // Moving is possible only now that sorting is done, and each index occurs once, so no profile is
  // moved from twice.
  for (const auto& key : keys) snapshot.profiles.push_back(std::move(profiles[key.second]));
  snapshot.online = static_cast<std::uint32_t>(snapshot.profiles.size());
  return snapshot;
}

}  // namespace ombrel
