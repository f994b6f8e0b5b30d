#include "core/schema/metadata_revision.hpp"

#include "core/db/columns.hpp"

namespace ombrel {

namespace {

Result<std::int64_t> read_counter(db::Connection& conn, std::string_view sql, std::int64_t when_missing) {
  auto value = db::absent_when_no_row(db::read_one_row(conn, sql, {}, db::column_integer));
  if (!value) return fail(value.error());
  return value->value_or(when_missing);
}

}  // namespace

Result<std::int64_t> bump_metadata_revision(db::Connection& conn) {
  // A missing row counts as the fresh one (revision 1) and comes back
  // bumped: failing here would refuse the workspace at every opening (a
  // migration bumps), and a revision left at 1 would tell every guest that
  // nothing changed. The other columns come back at their fresh values, as
  // their reads already take them.
  if (auto r = db::execute(conn,
                           "INSERT INTO metadata_revision (id, revision) VALUES (1, 2) "
                           "ON CONFLICT(id) DO UPDATE SET revision = revision + 1");
      !r) {
    return fail(r.error());
  }
  return read_metadata_revision(conn);
}

Result<std::int64_t> read_metadata_revision(db::Connection& conn) {
  return read_counter(conn, "SELECT revision FROM metadata_revision WHERE id = 1", 1);
}

Result<std::int64_t> read_peer_revision(db::Connection& conn) {
  return read_counter(conn, "SELECT peer_revision FROM metadata_revision WHERE id = 1", 0);
}

Result<std::int64_t> read_last_pulled_revision(db::Connection& conn) {
  return read_counter(conn, "SELECT last_pulled_revision FROM metadata_revision WHERE id = 1", 0);
}

Result<std::int64_t> read_last_pushed_event_revision(db::Connection& conn) {
  return read_counter(conn, "SELECT last_pushed_event_revision FROM metadata_revision WHERE id = 1", 0);
}

Result<std::int64_t> read_last_pulled_thinning_id(db::Connection& conn) {
  return read_counter(conn, "SELECT last_pulled_thinning_id FROM metadata_revision WHERE id = 1", 0);
}

Result<EventCursor> read_last_pulled_event_cursor(db::Connection& conn) {
  auto cursor = db::find_record<EventCursor>(
      conn, "SELECT last_pulled_event_revision, last_pulled_event_id FROM metadata_revision WHERE id = 1",
      {});
  if (!cursor) return fail(cursor.error());
  return cursor->value_or(EventCursor{});
}

Result<std::optional<std::string>> read_copy_role(db::Connection& conn) {
  auto role = db::absent_when_no_row(
      db::read_one_row(conn, "SELECT my_role FROM metadata_revision WHERE id = 1", {}, db::column_optional_text));
  if (!role) return fail(role.error());
  return role->value_or(std::nullopt);
}

Status write_copy_role(db::Connection& conn, const std::optional<std::string>& role) {
  return db::run(conn, "UPDATE metadata_revision SET my_role = ?1 WHERE id = 1", {role});
}

}  // namespace ombrel
