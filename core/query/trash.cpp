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
  auto parsed = parse_trash_snapshot(snapshot, "(aperçu)");
  if (!parsed) return std::nullopt;
  if (const auto* legacy = std::get_if<LegacySnapshot>(&*parsed)) return legacy->node.name;
  const auto& current = std::get<TrashSnapshot>(*parsed);
  if (current.object) return current.object->name;
  if (current.folder) return current.folder->name;
  if (current.whiteboard) return current.whiteboard->name;
  return current.display_name.value_or(std::string());
}

}  // namespace ombrel
