/*
 * Runs the SELECTs on tree_entries and turns their rows into TreeEntry records.
 * list_tree_descendants spells out the columns that the other record reads take from
 * kTreeEntryColumns, so a change to that list must reach both. The two recursive reads walk from
 * parent to child under a depth bound.
 */
#include "core/query/tree.hpp"

#include "core/db/columns.hpp"
#include "core/db/id_list.hpp"

namespace ombrel {

namespace {

const std::string kFindTreeEntry = db::select_columns(kTreeEntryColumns, " FROM tree_entries WHERE id = ?1");

// IS rather than = lets a NULL parameter match the entries without a parent; = would match no row.
const std::string kChildEntries =
    db::select_columns(kTreeEntryColumns, " FROM tree_entries WHERE parent_entry_id IS ?1 ORDER BY position");

// SQLite sorts NULL first, so the roots lead.
const std::string kEntriesOrdered =
    db::select_columns(kTreeEntryColumns, " FROM tree_entries ORDER BY parent_entry_id, position");

}  // namespace

Result<std::optional<TreeEntry>> find_tree_entry(db::Connection& conn, std::string_view entry_id) {
  return db::find_record<TreeEntry>(conn, kFindTreeEntry, {entry_id});
}

Result<std::int64_t> next_child_position(db::Connection& conn, const std::optional<std::string>& parent_id) {
  // MAX without GROUP BY yields one row even when there are no children, then holding NULL.
  return db::read_one_row(conn, "SELECT MAX(position) FROM tree_entries WHERE parent_entry_id IS ?1",
                          {parent_id}, db::column_one_past_highest);
}

Result<std::vector<TreeEntry>> list_child_tree_entries(db::Connection& conn,
                                                       const std::optional<std::string>& parent_id) {
  return db::list_records<TreeEntry>(conn, kChildEntries, {parent_id});
}

Result<std::vector<TreeEntry>> list_tree_entries_ordered(db::Connection& conn) {
  return db::list_records<TreeEntry>(conn, kEntriesOrdered, {});
}

Result<std::vector<TreeEntry>> list_tree_descendants(db::Connection& conn, std::string_view entry_id) {
  // UNION compares depth too, so it alone does not end a cycle: with A and B each the other's
  // parent, A gives (A,0), (B,1), (A,2) and so on up to the bound. GROUP BY then keeps one row per
  // id, and MIN(depth) orders A at 0 before B at 1.
  return db::list_records<TreeEntry>(
      conn,
      "WITH RECURSIVE descendance(id, entry_kind, parent_entry_id, position, depth) AS ( SELECT id, "
      "entry_kind, "
      "parent_entry_id, position, 0 FROM tree_entries WHERE id = ?1 UNION SELECT t.id, t.entry_kind, "
      "t.parent_entry_id, t.position, d.depth + 1 FROM tree_entries t JOIN descendance d ON "
      "t.parent_entry_id = d.id "
      "WHERE d.depth < 10000 ) SELECT id, entry_kind, parent_entry_id, position FROM descendance GROUP BY id "
      "ORDER "
      "BY MIN(depth), position",
      {entry_id});
}

Result<std::vector<TreeEntry>> list_tree_entries_among(db::Connection& conn, std::span<const std::string> entry_ids) {
  // The ids travel as one JSON parameter, so the SQL text is the same for any count of them.
  static const std::string kAmong =
      db::select_columns(kTreeEntryColumns, " FROM tree_entries WHERE id IN (SELECT value FROM json_each(?1))");
  return db::list_records<TreeEntry>(conn, kAmong, {db::id_list_param(entry_ids)});
}

Result<bool> any_tree_entry_under(db::Connection& conn, std::span<const std::string> entry_ids) {
  return db::read_one_row(conn,
                          "SELECT EXISTS (SELECT 1 FROM tree_entries WHERE parent_entry_id IN (SELECT value FROM "
                          "json_each(?1)))",
                          {db::id_list_param(entry_ids)}, db::column_boolean);
}

Result<std::vector<TreeEntry>> list_tree_subtrees(db::Connection& conn, std::span<const std::string> entry_ids) {
  if (entry_ids.empty()) return std::vector<TreeEntry>{};
  // With A and its child B both given, below holds B at depths 0 and 1; the outer IN still returns
  // it once.
  static const std::string kSubtrees =
      "WITH RECURSIVE below(id, depth) AS (SELECT id, 0 FROM tree_entries WHERE id IN (SELECT value FROM "
      "json_each(?1)) UNION SELECT t.id, b.depth + 1 FROM tree_entries t JOIN below b ON t.parent_entry_id = b.id "
      "WHERE b.depth < 10000) " +
      db::select_columns(kTreeEntryColumns,
                         " FROM tree_entries WHERE id IN (SELECT id FROM below) ORDER BY parent_entry_id, position");
  return db::list_records<TreeEntry>(conn, kSubtrees, {db::id_list_param(entry_ids)});
}

}  // namespace ombrel
