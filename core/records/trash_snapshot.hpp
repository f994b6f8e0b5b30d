// The snapshot text kept in the `snapshot` column of a trash row, in its two
// forms, and the one parser that tells them apart.
//
// `TrashSnapshot` is the current form (snapshot_version 2 to 6; this system
// writes 6): a node's tree entry and records, its values, relations, local
// definitions, tags, content and, in texts of earlier builds, its children.
// Only `snapshot_version` must be present when reading; the writer leaves out
// the optional records, `content_state` and `display_name` when absent and
// always writes the lists and `content_pending`.
//
// `LegacySnapshot` with `LegacyNode` is the form of rows trashed before the
// object model: a node of the older sidebar tree, its children and its
// content. Both forms nest through `children`, so the reader's nesting limit
// of 127 arrays and objects bounds how deep a stored subtree can be.
//
// Thread safety: pure functions over the given text; no state between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/error.hpp"
#include "core/records/object_model.hpp"
#include "json/record.hpp"

namespace ombrel {

using ContentBytes = std::vector<std::uint8_t>;

struct TrashSnapshot {
  std::uint32_t snapshot_version = 0;
  std::optional<TreeEntry> entry{};
  std::optional<Object> object{};
  std::optional<Folder> folder{};
  std::optional<Whiteboard> whiteboard{};
  std::vector<PropertyValue> property_values{};
  std::vector<RelationValue> relation_values{};
  std::vector<PropertyDefinition> local_definitions{};
  std::vector<std::string> tags{};
  std::optional<ContentBytes> content_state{};  // one CRDT update holding the whole content
  bool content_pending = false;                 // the light row of a guest: content still on the host
  std::optional<std::string> display_name{};
  std::vector<TrashSnapshot> children{};

  friend bool operator==(const TrashSnapshot&, const TrashSnapshot&) = default;
};

inline constexpr std::uint32_t kTrashSnapshotVersion = 6;

constexpr auto describe(std::type_identity<TrashSnapshot>) {
  using json::field;
  using S = TrashSnapshot;
  return json::record("TrashSnapshot", field("snapshot_version", &S::snapshot_version),
                      field("entry", &S::entry).with_default().omitted_when_absent(),
                      field("object", &S::object).with_default().omitted_when_absent(),
                      field("folder", &S::folder).with_default().omitted_when_absent(),
                      field("whiteboard", &S::whiteboard).with_default().omitted_when_absent(),
                      field("property_values", &S::property_values).with_default(),
                      field("relation_values", &S::relation_values).with_default(),
                      field("local_definitions", &S::local_definitions).with_default(),
                      field("tags", &S::tags).with_default(),
                      field("content_state", &S::content_state).with_default().omitted_when_absent(),
                      field("content_pending", &S::content_pending).with_default(),
                      field("display_name", &S::display_name).with_default().omitted_when_absent(),
                      field("children", &S::children).with_default());
}

struct LegacyNode {
  std::string id{};
  std::optional<std::string> parent_id{};  // absent at the root; required in the positional form
  std::string type{};                      // "whiteboard", or a page-like kind
  std::string name{};
  std::optional<std::string> icon{};
  std::int64_t position = 0;
  std::optional<std::int64_t> created_at{};
  std::optional<std::int64_t> updated_at{};
  std::optional<std::string> created_by{};

  friend bool operator==(const LegacyNode&, const LegacyNode&) = default;
};

constexpr auto describe(std::type_identity<LegacyNode>) {
  using json::field;
  using N = LegacyNode;
  return json::record(
      "LegacyNode", field("id", &N::id), field("parent_id", &N::parent_id), field("type", &N::type),
      field("name", &N::name), field("icon", &N::icon).with_default(),
      field("position", &N::position).with_default(), field("created_at", &N::created_at).with_default(),
      field("updated_at", &N::updated_at).with_default(), field("created_by", &N::created_by).with_default());
}

struct LegacySnapshot {
  LegacyNode node{};
  std::vector<LegacySnapshot> children{};
  std::optional<ContentBytes> yjs_state{};  // the node's content as one CRDT update

  friend bool operator==(const LegacySnapshot&, const LegacySnapshot&) = default;
};

constexpr auto describe(std::type_identity<LegacySnapshot>) {
  using json::field;
  return json::record("LegacySnapshot", field("node", &LegacySnapshot::node),
                      field("children", &LegacySnapshot::children).with_default(),
                      field("yjs_state", &LegacySnapshot::yjs_state).with_default());
}

// A trash row without its snapshot, as the host describes it to its guests.
struct TrashEntryMeta {
  std::string id{};
  std::string original_entry_id{};
  std::string name{};        // empty when the snapshot cannot be read
  std::string entry_kind{};  // "whiteboard" or "object"
  std::int64_t deleted_at = 0;
  std::optional<std::string> deleted_by{};
  // The SHA-256 of the host's stored snapshot text: a guest holding the row
  // whole finds out whether it is still the host's. Older peers send none.
  std::optional<std::string> snapshot_digest{};

  friend bool operator==(const TrashEntryMeta&, const TrashEntryMeta&) = default;
};

constexpr auto describe(std::type_identity<TrashEntryMeta>) {
  using json::field;
  using M = TrashEntryMeta;
  return json::record("TrashEntryMeta", field("id", &M::id), field("original_entry_id", &M::original_entry_id),
                      field("name", &M::name), field("entry_kind", &M::entry_kind),
                      field("deleted_at", &M::deleted_at), field("deleted_by", &M::deleted_by),
                      field("snapshot_digest", &M::snapshot_digest).with_default().omitted_when_absent());
}

// What the listing shows of a row: its name, its kind ("whiteboard" or
// "object") and the root's content.
struct TrashEntryPreview {
  std::string name{};
  std::string entry_kind{};
  std::optional<ContentBytes> content_state{};

  friend bool operator==(const TrashEntryPreview&, const TrashEntryPreview&) = default;
};

// What a stored snapshot text holds: the current form or the legacy one.
using StoredTrashSnapshot = std::variant<TrashSnapshot, LegacySnapshot>;

// Reads the text as a current snapshot, kept when its outermost version is 2
// to 6; otherwise as a legacy snapshot. When neither reads: `CorruptUpdate`
// with the label as node id and "snapshot de corbeille illisible : " and the
// legacy reader's message. Labels: "(aperçu)", "(purge)", "(assets)",
// "(pending)", or the trash row's id for a restore.
Result<StoredTrashSnapshot> parse_trash_snapshot(std::string_view text, std::string_view label);

// True only for a current snapshot whose content still waits on the host; a
// legacy or unreadable text answers false.
bool trash_entry_content_pending(std::string_view text);

// Whether a row held light shows another name than `host_name`, the one its
// host lists it under now; false for a row held whole or that does not read.
bool trash_entry_listed_otherwise(std::string_view text, std::string_view host_name);

// The compact JSON text of a snapshot.
std::string write_trash_snapshot(const TrashSnapshot& snapshot);

// The light shape a guest stores for a row known only by its meta: an entry
// of the given kind at the top level, the name to show, the content pending
// on the host, nothing else.
TrashSnapshot light_trash_snapshot(std::string_view original_entry_id, std::string_view name,
                                   std::string_view entry_kind);

// A row this copy held whole, held light under the host's name
// (`host_name`) or whole again (none): a pull leaves it the host's row, and
// the row keeps what this copy gave it, its object and text, so that a
// server put back to before it can take them again. Nothing when the text is
// not a current snapshot.
std::optional<std::string> trash_snapshot_held_as(std::string_view text,
                                                  std::optional<std::string_view> host_name);

// Whether a row held light keeps the text this copy gave the host.
bool trash_entry_keeps_given_text(std::string_view text);

// The preview of a parsed snapshot; the one derivation of a trashed row's
// name and kind.
TrashEntryPreview trash_snapshot_preview(const StoredTrashSnapshot& stored);

// The name and kind of a trashed entry, as trash_snapshot_preview derives
// them, read from the root alone: children, lists and content are passed over
// unbuilt, so the memory taken stays that of the name however many children
// the snapshot holds. Nothing when the text reads as neither form.
struct TrashEntryName {
  std::string name{};
  std::string entry_kind{};
  friend bool operator==(const TrashEntryName&, const TrashEntryName&) = default;
};
std::optional<TrashEntryName> trash_entry_name_and_kind(std::string_view snapshot);

// The content states a snapshot holds (current `content_state` or older
// `yjs_state`), each node before its children, absent ones skipped; an
// unreadable text yields an empty list. Read by the asset collection.
std::vector<ContentBytes> trash_snapshot_asset_scan(std::string_view snapshot);

}  // namespace ombrel
