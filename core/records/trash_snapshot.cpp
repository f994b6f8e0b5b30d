#include "core/records/trash_snapshot.hpp"

namespace ombrel {
namespace {

bool is_current_version(std::uint32_t version) { return version >= 2 && version <= kTrashSnapshotVersion; }

}  // namespace

Result<StoredTrashSnapshot> parse_trash_snapshot(std::string_view text, std::string_view label) {
  // The first reading's error is dropped on purpose: a legacy text always
  // fails it, and the legacy reader's message is the one that helps.
  if (auto current = json::from_text<TrashSnapshot>(text);
      current && is_current_version(current->snapshot_version))
    return StoredTrashSnapshot(std::in_place_index<0>, std::move(*current));
  auto legacy = json::from_text<LegacySnapshot>(text);
  if (legacy) return StoredTrashSnapshot(std::in_place_index<1>, std::move(*legacy));
  return fail(CoreError::corrupt_update(std::string(label),
                                        "snapshot de corbeille illisible : " + legacy.error().display()));
}

bool trash_entry_content_pending(std::string_view text) {
  auto stored = parse_trash_snapshot(text, "(pending)");
  if (!stored) return false;
  const auto* current = std::get_if<TrashSnapshot>(&*stored);
  return current && current->content_pending;
}

std::string write_trash_snapshot(const TrashSnapshot& snapshot) { return json::to_text(snapshot); }

}  // namespace ombrel
