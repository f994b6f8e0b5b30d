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
  if (auto r = db::execute(conn, "UPDATE metadata_revision SET revision = revision + 1 WHERE id = 1"); !r) {
    return fail(r.error());
  }
  // Read back as every other read of the row: a missing row (the UPDATE
  // then touched nothing) is no failure, or a migration that bumps it
  // would refuse to open the workspace at every try.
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

}  // namespace ombrel
