#include "core/query/trash.hpp"

#include <variant>

#include "core/db/columns.hpp"
#include "core/records/trash_snapshot.hpp"

namespace ombrel {

Result<std::vector<TrashEntry>> list_trash_rows(db::Connection& conn) {
  return db::read_all_rows(
      conn, "SELECT " + std::string(kTrashEntryColumns) + " FROM trash ORDER BY deleted_at DESC", {},
      db::row_reader<TrashEntry>);
}

std::optional<std::string> trash_snapshot_display_name(std::string_view snapshot) {
  // Called for every relation whose target sits in the trash: the root alone.
  auto head = trash_entry_name_and_kind(snapshot);
  if (!head) return std::nullopt;
  return std::move(head->name);
}

std::optional<TrashEntryPreview> trash_entry_meta(std::string_view snapshot) {
  auto parsed = parse_trash_snapshot(snapshot, "(aperçu)");
  if (!parsed) return std::nullopt;
  return trash_snapshot_preview(*parsed);
}

}  // namespace ombrel
