#include "core/records/trash_snapshot.hpp"

namespace ombrel {
namespace {

void collect_assets(const TrashSnapshot& node, std::vector<ContentBytes>& out) {
  if (node.content_state) out.push_back(*node.content_state);
  for (const auto& child : node.children) collect_assets(child, out);
}

void collect_legacy_assets(const LegacySnapshot& node, std::vector<ContentBytes>& out) {
  if (node.yjs_state) out.push_back(*node.yjs_state);
  for (const auto& child : node.children) collect_legacy_assets(child, out);
}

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

TrashSnapshot light_trash_snapshot(std::string_view original_entry_id, std::string_view name,
                                   std::string_view entry_kind) {
  TrashSnapshot s;
  s.snapshot_version = kTrashSnapshotVersion;
  s.entry = TreeEntry{.id = std::string(original_entry_id),
                      .entry_kind = std::string(entry_kind),
                      .parent_entry_id = std::nullopt,
                      .position = 0};
  s.content_pending = true;
  s.display_name = std::string(name);
  return s;
}

TrashEntryPreview trash_snapshot_preview(const StoredTrashSnapshot& stored) {
  if (const auto* legacy = std::get_if<LegacySnapshot>(&stored)) {
    return {.name = legacy->node.name,
            .entry_kind = legacy->node.type == "whiteboard" ? "whiteboard" : "object",
            .content_state = legacy->yjs_state};
  }
  const auto& root = std::get<TrashSnapshot>(stored);
  TrashEntryPreview preview;
  if (root.object) preview.name = root.object->name;
  else if (root.folder) preview.name = root.folder->name;
  else if (root.whiteboard) preview.name = root.whiteboard->name;
  else preview.name = root.display_name.value_or(std::string());
  const bool whiteboard = (root.entry && root.entry->entry_kind == "whiteboard") ||
                          (root.object && root.object->object_type_id == "whiteboard");
  preview.entry_kind = whiteboard ? "whiteboard" : "object";
  preview.content_state = root.content_state;
  return preview;
}

std::vector<ContentBytes> trash_snapshot_asset_scan(std::string_view snapshot) {
  std::vector<ContentBytes> out;
  auto parsed = parse_trash_snapshot(snapshot, "(assets)");
  if (!parsed) return out;
  if (const auto* current = std::get_if<TrashSnapshot>(&*parsed)) collect_assets(*current, out);
  else collect_legacy_assets(std::get<LegacySnapshot>(*parsed), out);
  return out;
}

}  // namespace ombrel
