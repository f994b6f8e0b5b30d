/*
 * Writes the rows of `object_type_views`, one SQL statement per change, on the connection passed
 * in. Insertion draws a fresh id, asks for the Type's next position, then writes the row and reads
 * it back. Rename, configuration change and deletion address a row by id and share one not-found
 * message. The upsert takes a complete row instead, keeping the id and position it arrives with.
 */
#include "core/model/views.hpp"

#include "core/base/uuid.hpp"
#include "core/db/named_row.hpp"
#include "core/db/rows.hpp"
#include "core/db/statements.hpp"
#include "core/query/object_types.hpp"

namespace ombrel {

namespace {

constexpr std::string_view kViewNotFound = "vue introuvable";

constexpr std::string_view kInsert =
    "INSERT INTO object_type_views (id, object_type_id, name, view_kind, config, position) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// Extends the plain insert, so both statements bind the same six values in the same order. When
// the id is stored already, every other column takes the incoming value, position and Type
// included.
const std::string kUpsert = std::string(kInsert) +
                            " ON CONFLICT(id) DO UPDATE SET object_type_id = excluded.object_type_id, "
                            "name = excluded.name, view_kind = excluded.view_kind, config = excluded.config, "
                            "position = excluded.position";

}  // namespace

Result<ObjectTypeView> insert_object_type_view(db::Connection& conn, std::string_view object_type_id,
                                               std::string_view name, std::string_view view_kind,
                                               std::string_view config) {
  const std::string id = new_uuid_v4();
  // Read before the insert, so a failure here returns with nothing written.
  auto position = next_view_position(conn, object_type_id);
  if (!position) return fail(position.error());
  auto inserted = db::insert_and_find(conn, kInsert, {id, object_type_id, name, view_kind, config, *position},
                                      find_object_type_view, id, "vue tout juste insérée");
  if (!inserted)
    return fail(db::name_missing_reference(conn, inserted.error(), {{db::Named::ObjectType, object_type_id}}));
  return inserted;
}

Status rename_object_type_view_row(db::Connection& conn, std::string_view view_id, std::string_view name) {
  return db::run_on_named_row(conn, "UPDATE object_type_views SET name = ?1 WHERE id = ?2", {name, view_id},
                              kViewNotFound);
}

Status set_object_type_view_config(db::Connection& conn, std::string_view view_id, std::string_view config) {
  return db::run_on_named_row(conn, "UPDATE object_type_views SET config = ?1 WHERE id = ?2", {config, view_id},
                              kViewNotFound);
}

Status delete_object_type_view_row(db::Connection& conn, std::string_view view_id) {
  return db::run_on_named_row(conn, "DELETE FROM object_type_views WHERE id = ?1", {view_id}, kViewNotFound);
}

// Asks for no new position and reads nothing back; writing the same row twice leaves one row with
// the same content.
Status upsert_object_type_view_row(db::Connection& conn, const ObjectTypeView& v) {
  return db::run(conn, kUpsert, {v.id, v.object_type_id, v.name, v.view_kind, v.config, v.position});
}

}  // namespace ombrel
