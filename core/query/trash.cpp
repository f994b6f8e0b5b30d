/*
 * Reads the trash table and extracts what can be shown from the snapshot text of its rows. The row
 * reads give whole entries or only ids, and one statement tells whether an object is live, purged
 * or trashed. The two snapshot functions at the end take text already read and use no connection;
 * text they cannot parse gives an empty optional, not an error.
 */
#include "core/query/trash.hpp"

#include <variant>

#include "core/db/columns.hpp"
#include "core/db/id_list.hpp"
#include "core/records/trash_snapshot.hpp"

namespace ombrel {

Result<std::vector<TrashEntry>> list_trash_rows(db::Connection& conn) {
  // The column list is a string_view, which has no + with a literal here, hence the std::string.
  return db::read_all_rows(
      conn, "SELECT " + std::string(kTrashEntryColumns) + " FROM trash ORDER BY deleted_at DESC", {},
      db::row_reader<TrashEntry>);
}

// instr compares exactly, case included, and has no wildcards, so a % or _ in the text is matched
// as itself where LIKE would not. The order is oldest deletion first, the opposite of
// list_trash_rows.
Result<std::vector<TrashEntry>> list_trash_rows_mentioning(db::Connection& conn, std::string_view text) {
  return db::read_all_rows(
      conn, "SELECT " + std::string(kTrashEntryColumns) + " FROM trash WHERE instr(snapshot, ?1) > 0 ORDER BY deleted_at",
      {text}, db::row_reader<TrashEntry>);
}

// EXISTS always yields 0 or 1, so the statement gives one row even for an unknown id, whose three
// flags are then all false. The flags are read independently: more than one may be true.
Result<ObjectStanding> object_standing(db::Connection& conn, std::string_view object_id) {
  return db::read_one_row(conn,
                          "SELECT EXISTS(SELECT 1 FROM objects WHERE id = ?1), EXISTS(SELECT 1 FROM purged_objects "
                          "WHERE object_id = ?1), EXISTS(SELECT 1 FROM trash WHERE original_entry_id = ?1)",
                          {object_id}, [](const db::Row& row) -> Result<ObjectStanding> {
                            ObjectStanding standing;
                            // Each pair ties a column number to the flag it fills, so the numbers
                            // must follow the order of the EXISTS terms in the SELECT. The first
                            // column that cannot be read ends the whole read with its error.
                            for (auto [column, flag] : {std::pair{0, &standing.alive}, std::pair{1, &standing.purged},
                                                        std::pair{2, &standing.in_trash}}) {
                              auto value = row.boolean(column);
                              if (!value) return fail(value.error());
                              *flag = *value;
                            }
                            return standing;
                          });
}

Result<std::vector<std::string>> list_trash_ids_holding(db::Connection& conn, std::string_view object_id) {
  return db::read_all_rows(conn, "SELECT id FROM trash WHERE original_entry_id = ?1 ORDER BY id", {object_id},
                           db::column_text);
}

// No row is an ordinary answer here and gives an empty optional; other failures still come back as
// errors.
Result<std::optional<std::string>> find_trash_original_entry_id(db::Connection& conn, std::string_view trash_id) {
  return db::absent_when_no_row(
      db::read_one_row(conn, "SELECT original_entry_id FROM trash WHERE id = ?1", {trash_id}, db::column_text));
}

Result<std::set<std::string>> trash_ids_held(db::Connection& conn, std::span<const std::string> trash_ids) {
  // With nothing to look for, the answer is known without a query.
  if (trash_ids.empty()) return std::set<std::string>{};
  return db::collect<std::set<std::string>>(
      db::read_all_rows(conn, "SELECT id FROM trash WHERE id IN (SELECT value FROM json_each(?1))",
                        {db::id_list_param(trash_ids)}, db::column_text));
}

std::optional<std::string> trash_snapshot_display_name(std::string_view snapshot) {
  // Called for every relation whose target sits in the trash: the root alone.
  auto head = trash_entry_name_and_kind(snapshot);
  // An unreadable snapshot gives no name, which differs from a readable one whose name is empty.
  if (!head) return std::nullopt;
  return std::move(head->name);
}

// Parses the whole snapshot, since the preview shows content too; when only the name is needed,
// trash_snapshot_display_name does less work.
std::optional<TrashEntryPreview> trash_entry_meta(std::string_view snapshot) {
  auto parsed = parse_trash_snapshot(snapshot, "(aperçu)");
  if (!parsed) return std::nullopt;
  return trash_snapshot_preview(*parsed);
}

}  // namespace ombrel
