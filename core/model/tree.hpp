// The sidebar tree: each placed object has one entry in `tree_entries`, whose
// id is the object's id, under a parent entry (none at the root) at a
// position among its siblings. Any entry may hold others except one whose
// object is a whiteboard.
//
// Every placement and move is first checked by `validate_tree_move`, which
// keeps the tree free of cycles: it walks up from the new parent at most
// `kTreeWalkLimit` steps, so damaged data holding a cycle ends the walk
// instead of looping. Its four refusals are `Rule` errors whose sentences the
// page shows as they are. The tree records no object events.
//
// Thread safety: functions on the caller's connection, used by one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/query/tree.hpp"
#include "core/records/object_model.hpp"

namespace ombrel {

inline constexpr std::string_view kObjectEntryKind = "object";
inline constexpr int kTreeWalkLimit = 10000;

namespace tree_sentence {
inline constexpr std::string_view kUnderItself = "Un élément ne peut pas être rangé sous lui-même.";
inline constexpr std::string_view kParentGone = "L'emplacement de destination n'est plus dans l'arbre.";
inline constexpr std::string_view kUnderWhiteboard = "Un whiteboard ne peut pas contenir d'autres éléments.";
inline constexpr std::string_view kUnderDescendant =
    "Un élément ne peut pas être rangé sous l'un de ses propres enfants.";
inline constexpr std::string_view kObjectGone = "Cet objet n'existe pas ou se trouve dans la corbeille.";
}  // namespace tree_sentence

// Accepts or refuses placing `entry_id` under `new_parent_id` (the root when
// absent); the entry itself need not exist. A parent entry whose object is
// gone (an entry left behind) is no longer in the tree.
Status validate_tree_move(db::Connection& conn, std::string_view entry_id,
                          const std::optional<std::string>& new_parent_id);

// Validates, then inserts the entry or moves and relabels it; without a
// position it goes after the parent's last child. Every entry places an
// object and bears its id: an id that names no object (never made, or in
// the trash) is refused. No transaction of its own.
Result<TreeEntry> place_tree_entry(db::Connection& conn, std::string_view entry_id,
                                   std::string_view entry_kind,
                                   const std::optional<std::string>& parent_entry_id,
                                   std::optional<std::int64_t> position);
// Validates, then moves the entry after the new parent's last child.
Status move_tree_entry_to(db::Connection& conn, std::string_view entry_id,
                          const std::optional<std::string>& new_parent_id);
// Positions 0, 1, 2, … in list order.
Status reorder_tree_entry_rows(db::Connection& conn, std::span<const std::string> entry_ids);
// Deletes the entry after moving its children into its place among its
// siblings; returns the moved children as they now stand.
Result<std::vector<TreeEntry>> remove_tree_entry_row(db::Connection& conn, std::string_view entry_id);

}  // namespace ombrel
