/*
 * Checks, writes and removes the rows of `tree_entries`. Placing and moving run the validation
 * first, and only then work out a position and write, so a refused request leaves the table as it
 * was. Removal opens a transaction, because it shifts siblings, moves children and deletes the row
 * in separate statements. Database errors go back to the caller as they came, whereas refusals are
 * rule errors carrying one of the fixed sentences.
 */
#include "core/model/tree.hpp"

#include "core/base/saturating.hpp"
#include "core/db/named_row.hpp"
#include "core/db/rows.hpp"
#include "core/db/statements.hpp"
#include "core/query/objects.hpp"
#include "core/query/tree.hpp"

namespace ombrel {

namespace {

constexpr std::string_view kParentOf = "SELECT parent_entry_id FROM tree_entries WHERE id = ?1";

}  // namespace

Status validate_tree_move(db::Connection& conn, std::string_view entry_id,
                          const std::optional<std::string>& new_parent_id) {
  if (!new_parent_id) return {};
  if (*new_parent_id == entry_id) return fail(CoreError::rule(std::string(tree_sentence::kUnderItself)));
  auto parent = find_tree_entry(conn, *new_parent_id);
  if (!parent) return fail(parent.error());
  if (!*parent) return fail(CoreError::rule(std::string(tree_sentence::kParentGone)));
  // An entry can outlive its object, so finding the entry is not enough: the object is looked up
  // as well, and its absence gets the same sentence as a missing entry.
  auto parent_type = object_type_id_of(conn, *new_parent_id);
  if (!parent_type) return fail(parent_type.error());
  if (!*parent_type) return fail(CoreError::rule(std::string(tree_sentence::kParentGone)));
  if (**parent_type == "whiteboard") {
    return fail(CoreError::rule(std::string(tree_sentence::kUnderWhiteboard)));
  }
  // The parent itself was already compared with the entry above, and its row is in hand, so the
  // walk starts one level higher without another query.
  std::optional<std::string> ancestor = (*parent)->parent_entry_id;
  for (int steps = 0; ancestor;) {
    if (*ancestor == entry_id) return fail(CoreError::rule(std::string(tree_sentence::kUnderDescendant)));
    // The count rises after the comparison, so 10000 ancestors above the new parent are compared
    // before the walk gives up and the move is accepted.
    if (++steps >= kTreeWalkLimit) break;
    // Only the parent column is read per step: the walk costs one indexed
    // lookup per ancestor.
    auto above =
        db::absent_when_no_row(db::read_one_row(conn, kParentOf, {*ancestor}, db::column_optional_text));
    if (!above) return fail(above.error());
    // No row means the parent id leads nowhere, which ends the walk like a root. A row with a NULL
    // parent instead empties `ancestor` and ends the loop.
    if (!*above) break;
    ancestor = std::move(**above);
  }
  return {};
}

Result<TreeEntry> place_tree_entry(db::Connection& conn, std::string_view entry_id,
                                   std::string_view entry_kind,
                                   const std::optional<std::string>& parent_entry_id,
                                   std::optional<std::int64_t> position) {
  auto type = object_type_id_of(conn, entry_id);
  if (!type) return fail(type.error());
  if (!*type) return fail(CoreError::rule(std::string(tree_sentence::kObjectGone)));
  if (auto valid = validate_tree_move(conn, entry_id, parent_entry_id); !valid) return fail(valid.error());
  if (!position) {
    auto next = next_child_position(conn, parent_entry_id);
    if (!next) return fail(next.error());
    position = *next;
  }
  // Children refer to their parent by id, so rewriting an existing row takes its whole subtree
  // along.
  return db::insert_and_find(conn,
                             "INSERT INTO tree_entries (id, entry_kind, parent_entry_id, position) "
                             "VALUES (?1, ?2, ?3, ?4) ON CONFLICT(id) DO UPDATE SET "
                             "entry_kind = excluded.entry_kind, parent_entry_id = excluded.parent_entry_id, "
                             "position = excluded.position",
                             {entry_id, entry_kind, parent_entry_id, *position}, find_tree_entry, entry_id,
                             "entrée tout juste insérée");
}

Status move_tree_entry_to(db::Connection& conn, std::string_view entry_id,
                          const std::optional<std::string>& new_parent_id) {
  if (auto valid = validate_tree_move(conn, entry_id, new_parent_id); !valid) return fail(valid.error());
  // An entry already under this parent counts among its children: the last of two, at position 1,
  // goes to 2 and leaves a gap.
  auto next = next_child_position(conn, new_parent_id);
  if (!next) return fail(next.error());
  return db::run_on_named_row(conn, "UPDATE tree_entries SET parent_entry_id = ?1, position = ?2 WHERE id = ?3",
                              {new_parent_id, *next, entry_id}, "entrée d'arbre introuvable");
}

Status reorder_tree_entry_rows(db::Connection& conn, std::span<const std::string> entry_ids) {
  return number_in_list_order(conn, "UPDATE tree_entries SET position = ?1 WHERE id = ?2", entry_ids);
}

Result<std::vector<TreeEntry>> remove_tree_entry_row(db::Connection& conn, std::string_view entry_id) {
  auto removed = find_tree_entry(conn, entry_id);
  if (!removed) return fail(removed.error());
  if (!*removed) return std::vector<TreeEntry>{};
  const TreeEntry& entry = **removed;
  auto children = list_child_tree_entries(conn, std::string(entry_id));
  if (!children) return fail(children.error());

  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // The n children take the entry's slot and the n - 1 after it, so later siblings shift by n - 1.
  // With two children under an entry at 1, a sibling at 2 goes to 3.
  const auto n = static_cast<std::int64_t>(children->size());
  // For a leaf nothing shifts and its position stays unused. The statement below compares the
  // parent with IS because siblings at the root have a NULL parent, which = would not match.
  if (n > 0) {
    // Positions may come from a peer: a sibling near the top of the range
    // stays at the top instead of overflowing into a REAL.
    auto shifted = db::execute(conn,
                               "UPDATE tree_entries SET position = CASE "
                               "WHEN position > 9223372036854775807 - ?1 THEN 9223372036854775807 "
                               "ELSE position + ?1 END "
                               "WHERE parent_entry_id IS ?2 AND position > ?3 AND id <> ?4",
                               {n - 1, entry.parent_entry_id, entry.position, entry_id});
    if (!shifted) return fail(shifted.error());
    std::int64_t k = 0;
    for (const auto& child : *children) {
      auto moved =
          db::execute(conn, "UPDATE tree_entries SET parent_entry_id = ?1, position = ?2 WHERE id = ?3",
                      {entry.parent_entry_id, saturating_add(entry.position, k++), child.id});
      if (!moved) return fail(moved.error());
    }
  }
  // Comes after the children have moved, so the listed children no longer name this entry as their
  // parent when it goes.
  if (auto deleted = db::execute(conn, "DELETE FROM tree_entries WHERE id = ?1", {entry_id}); !deleted) {
    return fail(deleted.error());
  }
  if (auto committed = scope->commit(); !committed) return fail(committed.error());

  std::vector<TreeEntry> out;
  out.reserve(children->size());
  // The list read earlier still holds the old parents and positions, so each child is read again.
  for (const auto& child : *children) {
    auto now = find_tree_entry(conn, child.id);
    if (!now) return fail(now.error());
    if (*now) out.push_back(std::move(**now));
  }
  return out;
}

}  // namespace ombrel
