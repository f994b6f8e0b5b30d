/*
 * Answers who references whom from the object_references table, where a row links a source object
 * to a target object. Joins to objects decide how dangling links are treated: an inner join hides
 * a reference whose other end no longer exists, while the LEFT JOIN reads keep it and give no
 * name. The reindex reads start instead from the stored content updates, whole or page by page.
 * The statements hold no state between calls, so paging rests on the id the caller passes back.
 */
#include "core/query/references.hpp"

#include "core/db/id_list.hpp"
#include "core/db/rows.hpp"

namespace ombrel {

// Counts references, not objects: one object of the Type referenced from two sources counts for 2.
// A reference to a target without an objects row is left out, and a Type without references gives
// 0.
Result<std::int64_t> count_references_to_type(db::Connection& conn, std::string_view type_id) {
  return db::read_one_row(
      conn,
      "SELECT COUNT(*) FROM object_references r JOIN objects o ON o.id = r.target_object_id WHERE "
      "o.object_type_id = ?1",
      {type_id}, db::column_integer);
}

// An object may have many content updates, hence DISTINCT; the subquery drops updates whose object
// has no row in objects.
Result<std::vector<std::string>> list_objects_to_reindex(db::Connection& conn) {
  return db::read_all_rows(
      conn,
      "SELECT DISTINCT object_id FROM object_content_updates WHERE object_id IN (SELECT id FROM objects)", {},
      db::column_text);
}

Result<std::vector<std::string>> list_objects_to_reindex_after(db::Connection& conn, std::string_view after_id,
                                                               std::int64_t limit) {
  // SQLite reads a negative LIMIT as no limit at all, and 0 would give an empty page that looks
  // like the end of the list.
  if (limit < 1) return std::unexpected(CoreError::rule("La taille d'une page d'objets doit être d'au moins 1."));
  // Pages by key rather than by OFFSET, so rows added or removed before the last id do not shift
  // the next page. With ids a, b, c, d and a limit of 2, after "a" comes b, c, and after "c" comes
  // d. The ORDER BY must stay on the compared column, or ids would be skipped.
  return db::read_all_rows(conn,
                           "SELECT DISTINCT object_id FROM object_content_updates WHERE object_id > ?1 AND "
                           "object_id IN (SELECT id FROM objects) ORDER BY object_id LIMIT ?2",
                           {after_id, limit}, db::column_text);
}

// Keep the filter and ordering identical to list_backlinks_with_names, which promises the same
// objects in the same order.
Result<std::vector<std::string>> list_backlink_ids(db::Connection& conn, std::string_view target_id) {
  return db::read_all_rows(
      conn,
      "SELECT o.id FROM object_references r JOIN objects o ON o.id = r.source_object_id WHERE "
      "r.target_object_id = ?1 ORDER BY LOWER(o.name)",
      {target_id}, db::column_text);
}

Result<std::vector<std::pair<std::string, std::string>>> list_backlinks_with_names(db::Connection& conn,
                                                                                   std::string_view target_id) {
  return db::read_all_rows(
      conn,
      "SELECT o.id, o.name FROM object_references r JOIN objects o ON o.id = r.source_object_id WHERE "
      "r.target_object_id = ?1 ORDER BY LOWER(o.name)",
      {target_id}, db::columns_text_pair);
}

// Without a join to objects, a target that does not exist is listed as well.
Result<std::vector<std::string>> list_reference_targets(db::Connection& conn, std::string_view source_id) {
  return db::read_all_rows(
      conn,
      "SELECT target_object_id FROM object_references WHERE source_object_id = ?1 ORDER BY target_object_id",
      {source_id}, db::column_text);
}

namespace {

// Columns are read by position: source, target, name; both statements using this reader must
// select them in that order. The three results are checked before being dereferenced, and a NULL
// name is a valid absent value, not an error.
Result<ReferenceTarget> read_reference_target(const db::Row& row) {
  auto source = row.text(0);
  auto target = row.text(1);
  auto name = row.optional_text(2);
  if (!source) return fail(source.error());
  if (!target) return fail(target.error());
  if (!name) return fail(name.error());
  return ReferenceTarget{std::move(*source), std::move(*target), std::move(*name)};
}

}  // namespace

// The ids travel as one JSON array in a single parameter, so the statement text stays the same
// however many there are and SQLite's limit on bound parameters does not apply. An id listed twice
// does not double its rows, since IN only tests membership.
Result<std::vector<ReferenceTarget>> list_reference_targets_of_any(db::Connection& conn,
                                                                   std::span<const std::string> source_ids) {
  return db::read_all_rows(
      conn,
      "SELECT r.source_object_id, r.target_object_id, t.name FROM object_references r LEFT JOIN objects t ON "
      "t.id = r.target_object_id WHERE r.source_object_id IN (SELECT value FROM json_each(?1)) ORDER BY "
      "r.source_object_id, r.target_object_id",
      {db::id_list_param(source_ids)}, read_reference_target);
}

Result<std::vector<ReferenceTarget>> list_every_reference_target(db::Connection& conn) {
  return db::read_all_rows(conn,
                           "SELECT r.source_object_id, r.target_object_id, t.name FROM object_references r LEFT "
                           "JOIN objects t ON t.id = r.target_object_id ORDER BY r.source_object_id, "
                           "r.target_object_id",
                           {}, read_reference_target);
}

}  // namespace ombrel
