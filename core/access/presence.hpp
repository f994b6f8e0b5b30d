// The presence list of the workspace server: who has a shared workspace
// open right now. Each client's heartbeat records its profile's name, colour
// and time; the answer lists the profiles heard from within the last 45
// seconds, the caller included, by lower-cased name, then by profile id.
//
// The registry lives only in the server's memory (a new process starts
// empty) and is never written anywhere. A workspace's map is created by its
// first heartbeat and only its own heartbeats prune it; an entry goes when
// it is 45 seconds old or more (an entry dated after now, the clock having
// gone back, stays). Any admitted caller may post heartbeats, so each
// workspace's map is also capped: past the cap, the oldest entries go first
// (never the one just written).
//
// Characters are whole code points: cutting a text never splits one.
// Lower-casing is the full default mapping of Unicode with no locale (one
// letter may become several; a capital sigma becomes the final sigma where
// the Final_Sigma condition holds).
//
// Thread safety: a registry is a plain value; the server holds it behind
// its own mutex and calls `record_presence` whole under it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/records/replies.hpp"

namespace ombrel {

inline constexpr std::uint64_t kPresenceLifetimeSeconds = 45;
inline constexpr std::size_t kPresenceTextCharacters = 80;
inline constexpr std::size_t kPresentProfilesPerWorkspace = 256;

struct PresenceEntry {
  std::string name;
  std::string color;
  std::uint64_t last_seen = 0;  // Unix seconds of the profile's last heartbeat
};

// Workspace id -> (profile id -> entry). Iteration order is never shown:
// every answer is sorted.
using WorkspacePresence = std::unordered_map<std::string, PresenceEntry>;
using PresenceRegistry = std::unordered_map<std::string, WorkspacePresence>;

// PresentProfile and PresenceSnapshot (`online` is always the number of
// `profiles`) are the reply records of core/records/replies.hpp.

// Records one heartbeat (name and colour cut to 80 characters; a profile's
// earlier entry is replaced whole), prunes and caps that workspace's map,
// and returns its sorted list. Cannot fail.
PresenceSnapshot record_presence(PresenceRegistry& registry, std::string_view workspace_id,
                                 std::string_view profile_id, std::string_view name, std::string_view color,
                                 std::uint64_t now);
// One profile per entry, in the map's order (the caller sorts).
std::vector<PresentProfile> build_presence_entries(const WorkspacePresence& entries);
// By lower-cased name, then profile id, both as UTF-8 bytes.
bool presence_entry_less(const PresentProfile& a, const PresentProfile& b);

// The first `characters` code points of `text`; a byte that starts no
// well-formed sequence counts as one character.
std::string_view cut_to_characters(std::string_view text, std::size_t characters);

}  // namespace ombrel
