/*
 * Finds the name to show for a trashed entry: the row's stored text is fetched by id, then parsed
 * and searched for a name.
 */
#include "core/trash_lookups.hpp"

#include <variant>

#include "core/rows.hpp"
#include "core/trash_snapshot.hpp"

namespace ombrel {

std::optional<std::string> trash_snapshot_display_name(std::string_view snapshot) {
  auto parsed = parse_trash_snapshot(snapshot, "(aperçu)");
  if (!parsed) return std::nullopt;
  if (const auto* legacy = std::get_if<LegacySnapshot>(&*parsed)) return legacy->node.name;
  const auto& current = std::get<TrashSnapshot>(*parsed);
  if (current.object) return current.object->name;
  if (current.folder) return current.folder->name;
  if (current.whiteboard) return current.whiteboard->name;
  // A readable snapshot without a name gives an empty string; nullopt is kept for text that cannot
  // be parsed.
  return current.display_name.value_or(std::string());
}

Result<std::optional<std::string>> trashed_entry_name(db::Connection& conn,
                                                      std::string_view original_entry_id) {
  auto snapshot = db::absent_when_no_row(db::read_one_row(
      conn, "SELECT snapshot FROM trash WHERE original_entry_id = ?1", {original_entry_id}, db::column_text));
  // A database error is returned as an error, while a missing row is a success holding nullopt.
  if (!snapshot) return fail(snapshot.error());
  if (!*snapshot) return std::optional<std::string>();
  return trash_snapshot_display_name(**snapshot);
}

}  // namespace ombrel
