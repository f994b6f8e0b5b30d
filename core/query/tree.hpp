// The reads of the sidebar tree: entries, children by position, next
// positions and the descendants of an entry.
//
// Each statement with its parameters, its row reader and its policy for a
// missing row (a find gives no value, an aggregate always answers, a
// required row fails with "Query returned no rows"); orderings and counts
// are computed by SQLite.
//
// Thread safety: reads on its caller's connection.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/records/object_model.hpp"

namespace ombrel {

// The column list of the record, for db::select_columns.
inline constexpr std::string_view kTreeEntryColumns = "id, entry_kind, parent_entry_id, position";

Result<std::optional<TreeEntry>> find_tree_entry(db::Connection& conn, std::string_view entry_id);
// One past the highest position among the parent's children (none: the root).
Result<std::int64_t> next_child_position(db::Connection& conn, const std::optional<std::string>& parent_id);
Result<std::vector<TreeEntry>> list_child_tree_entries(db::Connection& conn,
                                                       const std::optional<std::string>& parent_id);
Result<std::vector<TreeEntry>> list_tree_entries_ordered(db::Connection& conn);
// The entry first, then its descendants level by level, each once; ends
// even on a cycle of stored parents.
Result<std::vector<TreeEntry>> list_tree_descendants(db::Connection& conn, std::string_view entry_id);
// The entries among `entry_ids` and every entry below them, each once, in
// the order of list_tree_entries_ordered; ends even on a cycle.
Result<std::vector<TreeEntry>> list_tree_subtrees(db::Connection& conn, std::span<const std::string> entry_ids);
// Those of `entry_ids` that exist, in no set order.
Result<std::vector<TreeEntry>> list_tree_entries_among(db::Connection& conn, std::span<const std::string> entry_ids);
// Whether any entry stands under one of `entry_ids`.
Result<bool> any_tree_entry_under(db::Connection& conn, std::span<const std::string> entry_ids);

}  // namespace ombrel
