/*
 * Runs fixed SQL over the event log and the tables around it, turning rows into records through
 * the db readers. The event statements share one column list and are built as strings when the
 * program starts, while the other statements are literals beside their calls. Three policies cover
 * a missing row: lists come back empty, lookups by key go through absent_when_no_row, and
 * aggregates or EXISTS always yield one row. Every value from a caller is bound as a parameter and
 * never pasted into the text.
 */
#include "core/query/events.hpp"

#include "core/db/columns.hpp"
#include "core/db/id_list.hpp"

namespace ombrel {

namespace {

// The columns come out in the order of kObjectEventColumns, which the ObjectEvent reader relies
// on. The tail is pasted in as it stands, so pass constant text with placeholders only.
std::string events_where(std::string_view rest) {
  return db::select_columns(kObjectEventColumns, " FROM object_events WHERE " + std::string(rest));
}

// The ordinal orders events of the same millisecond, and the id settles what is still equal, so
// the order is the same on each read.
const std::string kObjectEvents =
    events_where("object_id = ?1 AND is_baseline = 0 ORDER BY changed_at_ms, ordinal, id");

// is_baseline is 0 or 1, so descending order puts the baseline rows first whatever their time.
const std::string kObjectEventsWithBaseline =
    events_where("object_id = ?1 ORDER BY is_baseline DESC, changed_at_ms, ordinal, id");

// The end is exclusive: adjacent ranges such as 100 to 700 and 700 to 900 return an event at 700
// once, in the second.
const std::string kObjectEventsBetween = events_where(
    "object_id = ?1 AND is_baseline = 0 AND changed_at_ms >= ?2 AND changed_at_ms < ?3 ORDER BY "
    "changed_at_ms, "
    "ordinal, id");

// MAX with two arguments is SQLite's scalar form. A watermark of -5 becomes 0, so rows with
// sync_revision 0 stay out; a watermark of 2 with a current of 3 gives revision 3 only.
const std::string kEventsToPush = events_where(
    "sync_revision > MAX(?1, 0) AND sync_revision <= ?2 ORDER BY sync_revision, changed_at_ms, ordinal, id");

// Both forms number the limit ?4, so one list of four parameters fits either; ?3 is simply not
// used in the form without an event id. sync_revision follows the 13 record columns and so has
// index 13.
std::string page_sql(bool with_event_id) {
  std::string sql = "SELECT ";
  sql += kObjectEventColumns;
  sql += ", sync_revision FROM object_events WHERE sync_revision <= ?1 AND ";
  // The row-value comparison continues inside a revision: after (3, 'a') come (3, 'b') and then
  // revision 4. With the revision alone, the rest of revision 3 would be skipped.
  sql += with_event_id ? "(sync_revision, id) > (?2, ?3)" : "sync_revision > ?2";
  sql += " ORDER BY sync_revision, id LIMIT ?4";
  return sql;
}

const std::string kPageAfterRevision = page_sql(false);

const std::string kPageAfterEvent = page_sql(true);

constexpr auto id_and_time = db::row_reader<std::pair<std::string, std::int64_t>>;

// The statement must select one text column and take the id as its only parameter.
Result<std::optional<std::string>> name_by_id(db::Connection& conn, std::string_view sql,
                                              std::string_view id) {
  return db::absent_when_no_row(db::read_one_row(conn, sql, {id}, db::column_text));
}

}  // namespace

Result<std::vector<ObjectEvent>> list_object_events(db::Connection& conn, std::string_view object_id) {
  return db::read_all_rows(conn, kObjectEvents, {object_id}, db::row_reader<ObjectEvent>);
}

Result<std::vector<ObjectEvent>> list_object_events_with_baseline(db::Connection& conn,
                                                                  std::string_view object_id) {
  return db::read_all_rows(conn, kObjectEventsWithBaseline, {object_id}, db::row_reader<ObjectEvent>);
}

Result<std::vector<ObjectEvent>> list_object_events_between(db::Connection& conn, std::string_view object_id,
                                                            std::int64_t start_ms, std::int64_t end_ms) {
  return db::read_all_rows(conn, kObjectEventsBetween, {object_id, start_ms, end_ms},
                           db::row_reader<ObjectEvent>);
}

Result<std::vector<ObjectEvent>> list_local_events_to_push(db::Connection& conn, std::int64_t last_pushed,
                                                           std::int64_t current) {
  return db::read_all_rows(conn, kEventsToPush, {last_pushed, current}, db::row_reader<ObjectEvent>);
}

Result<std::vector<std::pair<ObjectEvent, std::int64_t>>> read_object_events_page(db::Connection& conn,
                                                                                  std::int64_t current,
                                                                                  EventPageCursor cursor,
                                                                                  std::int64_t page_size) {
  // The default cursor has revision -1 and no event id, so a restart also returns rows of revision
  // 0.
  if (current < cursor.revision) cursor = EventPageCursor{};
  const std::string& sql = cursor.event_id ? kPageAfterEvent : kPageAfterRevision;
  // The extra row lets the caller see that another page exists without a count: with a page size
  // of 2, three rows mean there is more.
  return db::read_all_rows(conn, sql, {current, cursor.revision, cursor.event_id, page_size + 1},
                           [](const db::Row& row) -> Result<std::pair<ObjectEvent, std::int64_t>> {
                             auto event = db::from_row<ObjectEvent>(row);
                             if (!event) return fail(event.error());
                             // Index 13 is the column page_sql adds after the record's own. It
                             // moves if kObjectEventColumns gains or loses a column.
                             auto revision = row.integer(13);
                             if (!revision) return fail(revision.error());
                             return std::pair{std::move(*event), *revision};
                           });
}

Result<std::int64_t> next_event_ordinal(db::Connection& conn, std::string_view object_id,
                                        std::int64_t changed_at_ms) {
  // MAX over no rows still gives one row, holding NULL, which the reader turns into 0. Ordinals 0
  // and 1 give 2.
  return db::read_one_row(
      conn, "SELECT MAX(ordinal) FROM object_events WHERE object_id = ?1 AND changed_at_ms = ?2",
      {object_id, changed_at_ms}, db::column_one_past_highest);
}

Result<bool> has_baseline(db::Connection& conn, std::string_view object_id) {
  return db::read_one_row(
      conn, "SELECT EXISTS(SELECT 1 FROM object_events WHERE object_id = ?1 AND is_baseline = 1)",
      {object_id}, db::column_boolean);
}

Result<std::vector<std::pair<std::string, std::int64_t>>> list_objects_for_baselines(db::Connection& conn) {
  return db::read_all_rows(conn, "SELECT id, updated_at FROM objects ORDER BY id", {}, id_and_time);
}

Result<std::vector<std::pair<std::string, std::int64_t>>> list_objects_without_baseline_created_before(
    db::Connection& conn, std::int64_t at) {
  // The time bound is inclusive. NOT EXISTS keeps objects with no events at all as well as those
  // having only ordinary ones.
  return db::read_all_rows(
      conn,
      "SELECT o.id, o.updated_at FROM objects o WHERE o.created_at <= ?1 AND NOT EXISTS (SELECT 1 "
      "FROM object_events e WHERE e.object_id = o.id AND e.is_baseline = 1) ORDER BY o.id",
      {at}, id_and_time);
}

Result<bool> object_known(db::Connection& conn, std::string_view object_id) {
  // The one bound id serves all three tests, and a match in any table is enough.
  return db::read_one_row(conn,
                          "SELECT EXISTS(SELECT 1 FROM objects WHERE id = ?1) OR EXISTS(SELECT 1 FROM "
                          "object_events WHERE object_id = ?1) OR EXISTS(SELECT 1 FROM trash WHERE "
                          "original_entry_id = ?1)",
                          {object_id}, db::column_boolean);
}

Result<std::optional<std::string>> erased_value(db::Connection& conn, std::string_view object_id,
                                                std::string_view definition_id) {
  return db::absent_when_no_row(db::read_one_row(
      conn, "SELECT value FROM property_values WHERE object_id = ?1 AND property_definition_id = ?2",
      {object_id, definition_id}, db::column_text));
}

Result<std::vector<std::pair<std::string, std::optional<std::string>>>> erased_relation_targets(
    db::Connection& conn, std::string_view object_id, std::string_view definition_id) {
  // The left join keeps a target whose object row is gone; its name is then NULL and reads as no
  // value.
  return db::read_all_rows(
      conn,
      "SELECT r.target_object_id, o.name FROM relation_values r LEFT JOIN objects o ON o.id = "
      "r.target_object_id "
      "WHERE r.object_id = ?1 AND r.property_definition_id = ?2 ORDER BY r.position",
      {object_id, definition_id}, db::row_reader<std::pair<std::string, std::optional<std::string>>>);
}

Result<std::vector<RelationToVanished>> list_relations_to_vanished(
    db::Connection& conn, std::span<const std::string> vanished_ids) {
  // The ids travel as one JSON array in a single parameter, so their number is not bound by
  // SQLite's parameter limit. An empty span becomes "[]" and matches nothing.
  const std::string ids = db::id_list_param(vanished_ids);
  // The left join keeps relations whose property definition is gone, with no definition_name.
  return db::list_records<RelationToVanished>(
      conn,
      "SELECT r.object_id, r.property_definition_id, r.target_object_id, d.name FROM relation_values r LEFT "
      "JOIN property_definitions d ON d.id = r.property_definition_id WHERE r.target_object_id IN (SELECT "
      "value FROM json_each(?1)) ORDER BY r.object_id, r.position",
      {ids});
}

Result<std::optional<std::string>> property_definition_name(db::Connection& conn,
                                                            std::string_view definition_id) {
  return name_by_id(conn, "SELECT name FROM property_definitions WHERE id = ?1", definition_id);
}

Result<std::optional<std::string>> recorded_property_name(db::Connection& conn, std::string_view object_id,
                                                          std::string_view definition_id) {
  // Events without a name are filtered out before the newest is taken, so a later unnamed event
  // does not hide an earlier name. Baseline events count too.
  return db::absent_when_no_row(db::read_one_row(conn,
                                                 "SELECT property_name FROM object_events WHERE object_id = ?1 AND "
                                                 "property_definition_id = ?2 AND property_name IS NOT NULL "
                                                 "ORDER BY changed_at_ms DESC, ordinal DESC LIMIT 1",
                                                 {object_id, definition_id}, db::column_text));
}

Result<std::optional<std::string>> tag_name_of(db::Connection& conn, std::string_view tag_id) {
  return name_by_id(conn, "SELECT name FROM tags WHERE id = ?1", tag_id);
}

Result<std::optional<std::string>> object_type_name_of(db::Connection& conn, std::string_view type_id) {
  return name_by_id(conn, "SELECT name FROM object_types WHERE id = ?1", type_id);
}

}  // namespace ombrel
