// The content states held in a trash snapshot, numbered as the content
// passes number them: depth first, a node before its children, children in
// array order, from 0. A node holds a state under "content_state" (current
// snapshots) or, failing that, "yjs_state" (older ones), as an array of byte
// values; a whiteboard node's own state is never a slot, its children still
// are. A repeated key counts by its last occurrence, as the JSON layer writes
// the snapshot back.
//
// Thread safety: pure functions over the caller's value.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/db/rows.hpp"
#include "json/value.hpp"

namespace ombrel {

// The note kind of a trash row whose snapshot is not JSON.
std::string_view trash_snapshot_unreadable_item();

bool trash_node_is_whiteboard(const json::Value& node);

// Each slot's bytes (elements that are non-negative integers, modulo 256;
// other elements skipped), in slot order; an empty slot keeps its place.
std::vector<db::Bytes> trash_snapshot_slots(const json::Value& snapshot);

// Replaces the state of one slot by `bytes`; false when the snapshot has no
// such slot (nothing changed).
bool rewrite_trash_snapshot_slot(json::Value& snapshot, std::uint64_t slot, const db::Bytes& bytes);

}  // namespace ombrel
