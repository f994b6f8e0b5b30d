#include "core/sync/changed_fields.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "core/content/content_store.hpp"
#include "core/db/id_list.hpp"
#include "core/db/rows.hpp"
#include "core/history/restoration_context.hpp"
#include "core/journal/events.hpp"
#include "core/query/object_types.hpp"
#include "core/query/objects.hpp"
#include "core/query/pm.hpp"
#include "core/query/properties.hpp"
#include "core/query/tags.hpp"
#include "core/query/tree.hpp"
#include "core/records/object_model.hpp"
#include "core/records/pm.hpp"
#include "json/writer.hpp"

namespace ombrel {

namespace {

constexpr std::string_view kWholeRow = "*";
constexpr std::string_view kDeletedRow = "-";

// A field's name and a time, in that order.
Result<std::pair<std::string, std::int64_t>> read_field_time(const db::Row& row) {
  auto field = row.text(0);
  if (!field) return fail(field.error());
  auto at = row.integer(1);
  if (!at) return fail(at.error());
  return std::pair{std::move(*field), *at};
}

// The noting triggers of the rows a guest changes: those of an object's row
// and of a task's facet, made from the record's own field list (its fields
// are the table's columns), note each column an update changes, and an
// insert notes the row as the sender's whole; those of values, relations and
// tags note the definition or the tag of each row written or deleted. Temporary, so they
// exist on the guest's own connection only, never on a server's. A note
// already there is looked for rather than ignored on conflict: the statement
// that fires a trigger imposes its own conflict policy on the trigger's.
std::string trigger(std::string_view name, std::string_view event, std::string_view table,
                    std::string_view entity_kind, const std::string& entity_id, const std::string& fields) {
  const std::string kind(entity_kind);
  // A field changed again waits again, whoever changed it: once a pull
  // writes another member's value its note goes with the pull's own. Each
  // note keeps the time of the field's last change (Unix ms), and is a
  // change again, no longer one sent again.
  const std::string now(kSqlNowMs);
  return "CREATE TEMP TRIGGER IF NOT EXISTS " + std::string(name) + " AFTER " + std::string(event) + " ON main." +
         std::string(table) +
         "\nBEGIN\n"
         "  UPDATE sync_changed_fields SET acknowledged_revision = NULL, acknowledged_lineage = NULL,\n"
         "    sent_again = 0, changed_at_ms = " + now + "\n"
         "  WHERE entity_kind = '" +
         kind + "' AND entity_id = " + entity_id + " AND field IN (" +
         fields +
         ");\n"
         "  INSERT INTO sync_changed_fields (entity_kind, entity_id, field, changed_at_ms)\n"
         "  SELECT '" +
         kind + "', " + entity_id + ", f, " + now + " FROM (" + fields +
         ")\n"
         "  WHERE NOT EXISTS (SELECT 1 FROM sync_changed_fields s WHERE s.entity_kind = '" +
         kind + "' AND s.entity_id = " + entity_id + " AND s.field = f);\nEND;\n";
}

template <json::Described Record>
std::string row_triggers(std::string_view table, std::string_view entity_kind, std::string_view key) {
  std::string changed;
  std::apply(
      [&](const auto&... field) {
        ((changed += (changed.empty() ? "SELECT '" : " UNION ALL SELECT '") + std::string(field.name) +
                     "' AS f WHERE OLD." + std::string(field.name) + " IS NOT NEW." + std::string(field.name)),
         ...);
      },
      json::description<Record>.fields);
  const std::string t(table);
  const std::string id = "NEW." + std::string(key);
  return trigger("note_" + t + "_fields", "UPDATE", table, entity_kind, id, changed) +
         trigger("note_new_" + t, "INSERT", table, entity_kind, id, "SELECT '*' AS f");
}

// `member`: the column that names what the row holds of its object (a
// definition, a tag).
std::string member_triggers(std::string_view table, std::string_view entity_kind, std::string_view member) {
  const std::string t(table);
  std::string sql;
  for (auto [event, row] : {std::pair{"INSERT", "NEW"}, std::pair{"UPDATE", "NEW"}, std::pair{"DELETE", "OLD"}}) {
    const std::string r(row);
    sql += trigger("note_" + t + "_" + event, event, table, entity_kind, r + ".object_id",
                   "SELECT " + r + "." + std::string(member) + " AS f");
  }
  return sql;
}

// The kinds whose deletion is noted, each with its table and its record's
// reading: the row deleted is kept a moment in a table of this connection
// alone (`temp.deleted_<table>`, filled by a trigger) until the deletion's
// note takes it, as the record's JSON, or the next pull ends: a command
// notes its deletions as it makes them, so what is left by then no note
// takes (the pull's own deletions, the places of objects moved to the trash).
struct DeletedKind {
  std::string_view entity_kind;
  std::string_view table;
  std::string_view columns;
  Result<std::optional<std::string>> (*read)(db::Connection&, const std::string& sql, std::string_view id);
};

template <class T>
Result<std::optional<std::string>> read_deleted(db::Connection& conn, const std::string& sql, std::string_view id) {
  auto row = db::absent_when_no_row(db::read_one_row(conn, sql, {id}, db::row_reader<T>));
  if (!row) return fail(row.error());
  if (!*row) return std::nullopt;
  return json::to_text(**row);
}

constexpr std::string_view kLabelColumns = "id, name, color, position";
constexpr DeletedKind kDeletedKinds[] = {
    {"tag", "tags", kTagColumns, read_deleted<Tag>},
    {"object_type", "object_types", kObjectTypeColumns, read_deleted<ObjectType>},
    {"property_definition", "property_definitions", kPropertyDefinitionColumns, read_deleted<PropertyDefinition>},
    {"object_type_view", "object_type_views", kObjectTypeViewColumns, read_deleted<ObjectTypeView>},
    {"tree_entry", "tree_entries", kTreeEntryColumns, read_deleted<TreeEntry>},
    {"task_status", "task_statuses", kTaskStatusColumns, read_deleted<TaskStatus>},
    {"pm_workstream", "pm_workstreams", kPmWorkstreamColumns, read_deleted<PmWorkstream>},
    {"pm_milestone", "pm_milestones", kPmMilestoneColumns, read_deleted<PmMilestone>},
    {"pm_test_case", "pm_test_cases", kPmTestCaseColumns, read_deleted<PmTestCase>},
    {"pm_tc_bug", "pm_test_case_bugs", kPmTestCaseBugColumns, read_deleted<PmTestCaseBug>},
    {"pm_link", "pm_workstream_links", kPmWorkstreamLinkColumns, read_deleted<PmWorkstreamLink>},
    {"pm_notification", "pm_notifications", kPmNotificationColumns, read_deleted<PmNotification>},
    {"pm_task_type", "pm_task_types", kLabelColumns, read_deleted<PmTaskType>},
    {"pm_discipline", "pm_disciplines", kLabelColumns, read_deleted<PmDiscipline>},
};

const DeletedKind* deleted_kind(std::string_view entity_kind) {
  for (const auto& kind : kDeletedKinds)
    if (kind.entity_kind == entity_kind) return &kind;
  return nullptr;
}

// The keeping tables and triggers, of every column of each table as it is.
Result<std::string> deleted_row_triggers(db::Connection& conn) {
  std::string sql;
  for (const auto& kind : kDeletedKinds) {
    const std::string table(kind.table);
    auto columns = db::read_all_rows(conn, "SELECT name FROM pragma_table_info(?1) ORDER BY cid", {kind.table},
                                     db::column_text);
    if (!columns) return fail(columns.error());
    std::string old;
    for (const auto& column : *columns) old += (old.empty() ? "OLD." : ", OLD.") + column;
    sql += "CREATE TEMP TABLE IF NOT EXISTS deleted_" + table + " AS SELECT * FROM main." + table + " WHERE false;\n" +
           "CREATE TEMP TRIGGER IF NOT EXISTS keep_deleted_" + table + " AFTER DELETE ON main." + table +
           "\nBEGIN\n  INSERT INTO deleted_" + table + " VALUES (" + old + ");\nEND;\n";
  }
  return sql;
}

}  // namespace

Status capture_changed_fields(db::Connection& conn) {
  static const std::string triggers = row_triggers<Object>("objects", "object", "id") +
                                      row_triggers<TaskDetails>("task_details", "task_details", "object_id") +
                                      row_triggers<Tag>("tags", "tag", "id") +
                                      row_triggers<ObjectType>("object_types", "object_type", "id") +
                                      row_triggers<PropertyDefinition>("property_definitions",
                                                                       "property_definition", "id") +
                                      row_triggers<ObjectTypeView>("object_type_views", "object_type_view", "id") +
                                      row_triggers<TreeEntry>("tree_entries", "tree_entry", "id") +
                                      row_triggers<PmTaskType>("pm_task_types", "pm_task_type", "id") +
                                      row_triggers<PmDiscipline>("pm_disciplines", "pm_discipline", "id") +
                                      member_triggers("property_values", "property_values", "property_definition_id") +
                                      member_triggers("relation_values", "property_values", "property_definition_id") +
                                      member_triggers("object_tags", "object_tags", "tag_id") +
                                      // A tag's deletion takes its links, and its own note carries
                                      // them: noted still, this copy's older changes of those links
                                      // would go again after a put-back over the links the server
                                      // holds of the tag kept there or brought back since.
                                      "CREATE TEMP TRIGGER IF NOT EXISTS forget_links_of_deleted_tag AFTER DELETE ON "
                                      "main.tags\nBEGIN\n  DELETE FROM sync_changed_fields WHERE entity_kind = "
                                      "'object_tags' AND field = OLD.id;\nEND;\n";
  if (auto s = conn.execute_batch(triggers); !s) return s;
  auto kept = deleted_row_triggers(conn);
  if (!kept) return fail(kept.error());
  return conn.execute_batch(*kept);
}

std::string rows_noted_whole_sql(bool listed_deleted_only) {
  std::string list;
  for (const auto& kind : kRowsNotedWhole)
    if (kind.listed_deleted || !listed_deleted_only)
      list += (list.empty() ? "'" : ", '") + std::string(kind.entity_kind) + "'";
  return list;
}

Result<bool> notes_changed_fields(db::Connection& conn) {
  return db::read_one_row(
      conn, "SELECT EXISTS(SELECT 1 FROM temp.sqlite_master WHERE type = 'trigger' AND name = 'note_objects_fields')",
      {}, db::column_boolean);
}

namespace {

// One row's waiting notes (field, time), in the fields' order, as the op
// names them.
std::optional<NotedChanges> noted_of_row(std::vector<std::pair<std::string, std::int64_t>> notes) {
  // The row as this copy made it goes whole; a change made after it names
  // its own fields, so that it does not carry the maker's old values over
  // another member's later changes of a row the server holds already (a
  // creation whose reply was lost). A server without the row writes it whole.
  const auto made = std::erase_if(notes, [](const auto& note) { return note.first == kWholeRow; });
  if (made > 0 && notes.empty()) return std::nullopt;
  NotedChanges noted;
  for (auto& [field, at] : notes) {
    noted.fields.push_back(std::move(field));
    noted.changed_at.push_back(at);
  }
  return noted;
}

}  // namespace

Result<std::optional<NotedChanges>> noted_changes(db::Connection& conn, std::string_view entity_kind,
                                                   std::string_view entity_id) {
  // A connection that notes nothing knows nothing of what changed.
  auto noting = notes_changed_fields(conn);
  if (!noting) return fail(noting.error());
  if (!*noting) return std::nullopt;
  auto notes = db::read_all_rows(
      conn,
      "SELECT field, COALESCE(changed_at_ms, 0) FROM sync_changed_fields WHERE entity_kind = ?1 AND entity_id = ?2 "
      "AND acknowledged_revision IS NULL ORDER BY field",
      {entity_kind, entity_id}, read_field_time);
  if (!notes) return fail(notes.error());
  return noted_of_row(std::move(*notes));
}

Result<std::optional<NotedByRow>> noted_changed_fields_by_row(db::Connection& conn, std::string_view entity_kind) {
  auto noting = notes_changed_fields(conn);
  if (!noting) return fail(noting.error());
  if (!*noting) return std::nullopt;
  NotedByRow by_row;
  auto notes = db::read_all_rows(
      conn,
      "SELECT entity_id, field, COALESCE(changed_at_ms, 0) FROM sync_changed_fields WHERE entity_kind = ?1 "
      "AND acknowledged_revision IS NULL ORDER BY entity_id, field",
      {entity_kind}, [](const db::Row& row) -> Result<std::pair<std::string, std::pair<std::string, std::int64_t>>> {
        auto id = row.text(0);
        if (!id) return fail(id.error());
        auto field = row.text(1);
        if (!field) return fail(field.error());
        auto at = row.integer(2);
        if (!at) return fail(at.error());
        return std::pair{std::move(*id), std::pair{std::move(*field), *at}};
      });
  if (!notes) return fail(notes.error());
  for (auto it = notes->begin(); it != notes->end();) {
    std::vector<std::pair<std::string, std::int64_t>> row;
    const auto end = std::find_if(it, notes->end(), [&](const auto& note) { return note.first != it->first; });
    for (auto note = it; note != end; ++note) row.push_back(std::move(note->second));
    auto noted = noted_of_row(std::move(row));
    by_row.emplace(std::move(it->first), noted ? std::optional(std::move(noted->fields)) : std::nullopt);
    it = end;
  }
  return by_row;
}

Result<std::optional<std::vector<std::string>>> noted_changed_fields(db::Connection& conn,
                                                                     std::string_view entity_kind,
                                                                     std::string_view entity_id) {
  auto noted = noted_changes(conn, entity_kind, entity_id);
  if (!noted) return fail(noted.error());
  if (!*noted) return std::nullopt;
  return std::move((*noted)->fields);
}

Result<std::vector<std::string>> rows_made_unsent(db::Connection& conn, std::string_view entity_kind) {
  return db::read_all_rows(conn,
                           "SELECT entity_id FROM sync_changed_fields WHERE entity_kind = ?1 AND field = ?2 "
                           "AND acknowledged_revision IS NULL",
                           {entity_kind, kWholeRow}, db::column_text);
}

Result<std::vector<std::string>> rows_changed_unsent(db::Connection& conn, std::string_view entity_kind) {
  return db::read_all_rows(conn,
                           "SELECT DISTINCT entity_id FROM sync_changed_fields WHERE entity_kind = ?1 AND field <> ?2 "
                           "AND acknowledged_revision IS NULL",
                           {entity_kind, kDeletedRow}, db::column_text);
}

Result<std::vector<std::string>> rows_deleted_here(db::Connection& conn, std::string_view entity_kind) {
  return db::read_all_rows(conn, "SELECT entity_id FROM sync_changed_fields WHERE entity_kind = ?1 AND field = ?2",
                           {entity_kind, kDeletedRow}, db::column_text);
}

Status note_deletion(db::Connection& conn, std::string_view entity_kind, std::string_view entity_id) {
  std::optional<std::string> row;
  if (const DeletedKind* kind = deleted_kind(entity_kind)) {
    const std::string kept = "temp.deleted_" + std::string(kind->table);
    // The row this deletion took is the last one kept: a pull's deletion
    // of the same row, before it came back, keeps an older one no note took.
    auto read = kind->read(conn,
                           "SELECT " + std::string(kind->columns) + " FROM " + kept +
                               " WHERE id = ?1 ORDER BY rowid DESC LIMIT 1",
                           entity_id);
    if (!read) return fail(read.error());
    row = std::move(*read);
    if (auto s = db::run(conn, "DELETE FROM " + kept + " WHERE id = ?1", {entity_id}); !s) return s;
  }
  // A deletion that found nothing to delete (the row went already) keeps
  // the row the one before it took.
  return db::run(conn,
                 "INSERT INTO sync_changed_fields (entity_kind, entity_id, field, deleted_row) VALUES (?1, ?2, ?3, ?4)\n"
                 " ON CONFLICT DO UPDATE SET acknowledged_revision = NULL, acknowledged_lineage = NULL,\n"
                 "   deleted_row = COALESCE(excluded.deleted_row, deleted_row)",
                 {entity_kind, entity_id, kDeletedRow, row});
}

namespace {

// Whether the server, at revision ?1 of lineage ?2 and with the stretches
// ?4 (JSON, or NULL), lost a note's acknowledgement: the revision is past
// its own, or the run that wrote that revision there is not the one that
// acknowledged it (the current one's, when the stretches say nothing).
constexpr std::string_view kAcknowledgementLost =
    "(acknowledged_revision > ?1 OR acknowledged_lineage IS NOT COALESCE(\n"
    "   (SELECT json_extract(s.value, '$.lineage') FROM json_each(?4) s\n"
    "     WHERE json_extract(s.value, '$.first_revision') <= acknowledged_revision\n"
    "     ORDER BY json_extract(s.value, '$.first_revision') DESC LIMIT 1), ?2))";

std::optional<std::string> stretches_text(const std::optional<std::vector<LineageStretch>>& stretches) {
  if (!stretches) return std::nullopt;
  return json::to_text(*stretches);
}

// A note's kind, id, row kept and whether the server wrote nothing since, in that order.
Result<DeletionNote> read_deletion_note(const db::Row& row) {
  auto kind = row.text(0);
  auto id = row.text(1);
  auto kept = row.optional_text(2);
  auto untouched = row.boolean(3);
  if (!kind || !id || !kept || !untouched)
    return fail(!kind ? kind.error() : !id ? id.error() : !kept ? kept.error() : untouched.error());
  return DeletionNote{std::move(*kind), std::move(*id), std::move(*kept), *untouched};
}

}  // namespace

Result<std::vector<DeletionNote>> deletions_the_server_lost(db::Connection& conn, std::int64_t revision,
                                                            const std::optional<std::string>& lineage,
                                                            const std::optional<std::vector<LineageStretch>>& stretches) {
  return db::read_all_rows(
      conn,
      "SELECT entity_kind, entity_id, deleted_row,\n"
      "       acknowledged_lineage IS NOT NULL AND acknowledged_lineage IS ?2 AND acknowledged_revision > ?1\n"
      " FROM sync_changed_fields WHERE field = ?3\n"
      "  AND (acknowledged_revision IS NULL OR " +
          std::string(kAcknowledgementLost) + ")",
      {revision, lineage, kDeletedRow, stretches_text(stretches)}, read_deletion_note);
}

Result<std::vector<DeletionNote>> deletions_acknowledged(db::Connection& conn) {
  return db::read_all_rows(conn,
                           "SELECT entity_kind, entity_id, deleted_row, false FROM sync_changed_fields\n"
                           " WHERE field = ?1 AND acknowledged_revision IS NOT NULL AND deleted_row IS NOT NULL\n"
                           // A row the queue names again waits on what this copy sends of it.
                           "   AND NOT EXISTS (SELECT 1 FROM sync_queue q WHERE q.entity_kind = sync_changed_fields.entity_kind\n"
                           "                   AND q.entity_id = sync_changed_fields.entity_id)",
                           {kDeletedRow}, read_deletion_note);
}

Status forget_kept_deleted_rows(db::Connection& conn) {
  // The tables this connection made: none where it notes nothing.
  auto tables = db::read_all_rows(conn,
                                  "SELECT name FROM temp.sqlite_master WHERE type = 'table' AND name LIKE "
                                  "'deleted\\_%' ESCAPE '\\'",
                                  {}, db::column_text);
  if (!tables) return fail(tables.error());
  std::string sql;
  for (const auto& table : *tables) sql += "DELETE FROM temp.\"" + table + "\";\n";
  return sql.empty() ? Status{} : conn.execute_batch(sql);
}

Status forget_sent_changed_fields(db::Connection& conn, const std::optional<PulledLineage>& acknowledged) {
  constexpr std::string_view kSent =
      " WHERE acknowledged_revision IS NULL AND NOT EXISTS (SELECT 1 FROM sync_queue q\n"
      "  WHERE q.entity_kind = sync_changed_fields.entity_kind\n"
      "    AND q.entity_id = sync_changed_fields.entity_id)";
  if (!acknowledged) return db::run(conn, "DELETE FROM sync_changed_fields" + std::string(kSent));
  return db::run(conn,
                 "UPDATE sync_changed_fields SET acknowledged_revision = ?1, acknowledged_lineage = ?2" +
                     std::string(kSent),
                 {acknowledged->revision, acknowledged->lineage});
}

Status note_again_what_the_server_lost(db::Connection& conn, std::int64_t revision,
                                       const std::optional<std::string>& lineage,
                                       const std::optional<std::vector<LineageStretch>>& stretches,
                                       const std::optional<std::string>& last_pulled_lineage) {
  // A field that a push of this copy took to the server's new run, before
  // this copy pulled from it, may have been set aside there (its row then
  // lacking): it waits again too. It goes again, with its time, only where
  // the rows differ, and a later change the server kept of it holds it off.
  return db::run(conn,
                 "UPDATE sync_changed_fields SET acknowledged_revision = NULL, acknowledged_lineage = NULL\n"
                 " WHERE acknowledged_revision IS NOT NULL AND (" +
                     std::string(kAcknowledgementLost) +
                     "\n  OR (field NOT IN (?3, ?6) AND ?5 IS NOT NULL AND acknowledged_lineage = ?2 AND ?2 IS NOT ?5))",
                 {revision, lineage, kWholeRow, stretches_text(stretches), last_pulled_lineage, kDeletedRow});
}

namespace {

// Whether this copy holds the row that `alias`.entity_kind and
// `alias`.entity_id name, of the kinds whose pulls are noted whole.
std::string held_here(std::string_view alias) {
  std::string held = "(";
  for (const auto& kind : kRowsNotedWhole) {
    if (held.size() > 1) held += "\n    OR ";
    held += "EXISTS (SELECT 1 FROM " + std::string(kind.table) + " WHERE " + std::string(alias) +
            ".entity_kind = '" + std::string(kind.entity_kind) + "' AND id = " + std::string(alias) + ".entity_id)";
  }
  return held + ")";
}

// A new run of the server, found at `revision` of `lineage` with the runs
// `stretches` of its file, lists what pulls saw there before, as this copy
// holds it: but a row or field it holds at a listing already, a revision it
// still keeps written by the run that listed it. Any file that holds the new
// run's listing then holds that one too (a file keeps the runs of its
// revisions, put back or not), so the new one would never tell a put-back
// that lost it from one that kept it. Of the listings it holds, the first
// alone stays, for the same reason; those it lost stay too, a backup from
// before the loss may hold them still. The runs are read as
// kAcknowledgementLost reads them, the current one where none is named.
//
// Selects the listings of `table` (its rows `p` where `which`) the file
// holds into temp.ombrel_listings_held, a row's field '', drops the later
// ones, then lists by `listing` (with `params`) what that table lacks.
Status list_once(db::Connection& conn, std::string_view table, std::int64_t revision, std::string_view lineage,
                 const std::optional<std::vector<LineageStretch>>& stretches, std::string_view which,
                 std::string_view listing, std::initializer_list<db::Param> params) {
  const bool fields = table == "sync_pulled_fields";
  // Keyed, for a lookup of each listing.
  if (auto s = conn.execute_batch(
          "CREATE TEMP TABLE IF NOT EXISTS ombrel_server_runs (first_revision INTEGER PRIMARY KEY, lineage TEXT);"
          "CREATE TEMP TABLE IF NOT EXISTS ombrel_listings_held (entity_kind TEXT, entity_id TEXT, field TEXT,\n"
          "  lineage TEXT, revision INTEGER, PRIMARY KEY (entity_kind, entity_id, field, lineage)) WITHOUT ROWID;"
          "DELETE FROM temp.ombrel_server_runs; DELETE FROM temp.ombrel_listings_held;");
      !s)
    return s;
  if (auto s = db::run(conn,
                       "INSERT OR REPLACE INTO temp.ombrel_server_runs (first_revision, lineage)\n"
                       "SELECT json_extract(value, '$.first_revision'), json_extract(value, '$.lineage')\n"
                       " FROM json_each(COALESCE(?1, '[]'))",
                       {stretches_text(stretches)});
      !s)
    return s;
  if (auto s = db::run(conn,
                       "INSERT INTO temp.ombrel_listings_held (entity_kind, entity_id, field, lineage, revision)\n"
                       "SELECT entity_kind, entity_id, " + std::string(fields ? "field" : "''") +
                           ", lineage, revision FROM " + std::string(table) +
                           " p\n"
                           " WHERE p.revision <= ?1 AND p.lineage IS COALESCE((SELECT r.lineage FROM "
                           "temp.ombrel_server_runs r\n"
                           "   WHERE r.first_revision <= p.revision ORDER BY r.first_revision DESC LIMIT 1), ?2)\n"
                           "   AND (" + std::string(which) + ")",
                       {revision, lineage});
      !s)
    return s;
  const std::string key = fields ? "entity_kind, entity_id, field, lineage" : "entity_kind, entity_id, lineage";
  const std::string held_key = fields ? "h.entity_kind, h.entity_id, h.field, h.lineage"
                                      : "h.entity_kind, h.entity_id, h.lineage";
  if (auto s = db::run(conn, "DELETE FROM " + std::string(table) + " WHERE (" + key + ") IN\n (SELECT " + held_key +
                                 " FROM temp.ombrel_listings_held h\n"
                                 "   WHERE h.revision > (SELECT MIN(f.revision) FROM temp.ombrel_listings_held f\n"
                                 "     WHERE f.entity_kind = h.entity_kind AND f.entity_id = h.entity_id AND f.field = "
                                 "h.field))");
      !s)
    return s;
  if (auto s = db::run(conn, listing, params); !s) return s;
  return conn.execute_batch("DELETE FROM temp.ombrel_server_runs; DELETE FROM temp.ombrel_listings_held;");
}

// The listing of what the held listings lack (`h`: of the row `p` names).
constexpr std::string_view kNotHeld =
    "   AND NOT EXISTS (SELECT 1 FROM temp.ombrel_listings_held h WHERE h.entity_kind = p.entity_kind\n"
    "                   AND h.entity_id = p.entity_id";

// A new run's listings of the fields pulls wrote and of the rows noted
// whole that this copy holds, of none that a queued op names: this copy
// sends those, which the pull spared, rather than the server listing them.
Status list_pulled_once(db::Connection& conn, std::int64_t revision, std::string_view lineage,
                        const std::optional<std::vector<LineageStretch>>& stretches) {
  const std::string unqueued =
      " WHERE NOT EXISTS (SELECT 1 FROM sync_queue q WHERE q.entity_kind = p.entity_kind AND q.entity_id = "
      "p.entity_id)\n" +
      std::string(kNotHeld);
  if (auto s = list_once(conn, "sync_pulled_fields", revision, lineage, stretches, "1",
                         "INSERT OR IGNORE INTO sync_pulled_fields (entity_kind, entity_id, field, lineage, revision, "
                         "changed_at_ms)\n"
                         "SELECT entity_kind, entity_id, field, ?2, ?1, MAX(changed_at_ms) FROM sync_pulled_fields p\n" +
                             unqueued + " AND h.field = p.field)\n GROUP BY entity_kind, entity_id, field",
                         {revision, lineage});
      !s)
    return s;
  return list_once(conn, "sync_pulled_rows", revision, lineage, stretches, "1",
                   "INSERT OR IGNORE INTO sync_pulled_rows (entity_kind, entity_id, lineage, revision)\n"
                   "SELECT p.entity_kind, p.entity_id, ?2, ?1 FROM (SELECT DISTINCT entity_kind, entity_id FROM "
                   "sync_pulled_rows) p\n" +
                       unqueued + ")\n   AND " + held_here("p"),
                   {revision, lineage});
}

}  // namespace

Status note_pulled_rows(db::Connection& conn, std::int64_t revision, std::string_view lineage, bool new_run,
                        std::span<const Object> pulled, const std::optional<std::vector<LineageStretch>>& stretches,
                        const std::optional<std::vector<FieldChangeTime>>& field_times) {
  if (auto s = db::run(conn,
                       "INSERT OR IGNORE INTO sync_pulled_rows (entity_kind, entity_id, lineage, revision)\n"
                       "SELECT entity_kind, entity_id, ?2, ?1 FROM sync_changed_fields\n"
                       " WHERE field = ?3 AND acknowledged_revision IS NULL\n"
                       "   AND entity_kind IN (" + rows_noted_whole_sql(false) + ")\n"
                       "   AND NOT EXISTS (SELECT 1 FROM sync_queue q WHERE q.entity_kind = sync_changed_fields.entity_kind\n"
                       "                   AND q.entity_id = sync_changed_fields.entity_id)",
                       {revision, lineage, kWholeRow});
      !s)
    return s;
  // The fields the pull wrote, of the rows it did not make: the latest
  // pull that wrote one stands alone for it, its older listings (of an
  // older value) forgotten. Selected once, for the three uses below.
  if (auto s = conn.execute_batch(
          "CREATE TEMP TABLE IF NOT EXISTS ombrel_pulled_written (entity_kind TEXT, entity_id TEXT, field TEXT,\n"
          "  changed_at_ms INTEGER, PRIMARY KEY (entity_kind, entity_id, field)) WITHOUT ROWID;"
          "DELETE FROM temp.ombrel_pulled_written;");
      !s)
    return s;
  if (auto s = db::run(
          conn,
          "INSERT INTO temp.ombrel_pulled_written (entity_kind, entity_id, field, changed_at_ms)\n"
          "SELECT c.entity_kind, c.entity_id, c.field, c.changed_at_ms FROM sync_changed_fields c\n"
          " WHERE c.field NOT IN (?1, ?2, 'updated_at', 'updated_by')\n"
          "   AND c.acknowledged_revision IS NULL\n"
          "   AND c.entity_kind IN ('object', 'task_details', 'object_tags', 'property_values')\n"
          "   AND NOT EXISTS (SELECT 1 FROM sync_changed_fields w WHERE w.entity_kind = c.entity_kind\n"
          "                   AND w.entity_id = c.entity_id AND w.field = ?1 AND w.acknowledged_revision IS NULL)\n"
          "   AND NOT EXISTS (SELECT 1 FROM sync_queue q WHERE q.entity_kind = c.entity_kind AND q.entity_id = c.entity_id)",
          {kWholeRow, kDeletedRow});
      !s)
    return s;
  // A row the pull made holds each field as the server held it, changes
  // made after its making included: of an object's row and a task's facet,
  // those whose change the journal (a name) or the server's kept times date
  // go as those a pull wrote. The rest hold the making's value, which goes
  // with the row where the server lacks it.
  constexpr std::string_view kMadeByThePull =
      " c.field = ?1 AND c.acknowledged_revision IS NULL AND c.entity_kind IN ('object', 'task_details')\n"
      "   AND NOT EXISTS (SELECT 1 FROM sync_queue q WHERE q.entity_kind = c.entity_kind AND q.entity_id = c.entity_id)";
  if (auto s = db::run(conn,
                       "INSERT OR IGNORE INTO temp.ombrel_pulled_written (entity_kind, entity_id, field, changed_at_ms)\n"
                       "SELECT c.entity_kind, c.entity_id, 'name', c.changed_at_ms FROM sync_changed_fields c\n"
                       "  JOIN objects o ON o.id = c.entity_id WHERE c.entity_kind = 'object' AND" +
                           std::string(kMadeByThePull) +
                           "\n   AND EXISTS (SELECT 1 FROM object_events e WHERE e.object_id = o.id AND e.is_baseline = 0\n"
                           "    AND e.event_kind = 'name'\n"
                           "    AND CASE WHEN json_valid(e.next_value) THEN json_extract(e.next_value, '$') END = o.name)",
                       {kWholeRow});
      !s)
    return s;
  auto made = field_times && !field_times->empty()
                  ? db::read_all_rows(conn, "SELECT c.entity_id FROM sync_changed_fields c WHERE" +
                                                std::string(kMadeByThePull),
                                      {kWholeRow}, db::column_text)
                  : Result<std::vector<std::string>>{};
  if (!made) return fail(made.error());
  auto written = db::read_all_rows(conn, "SELECT DISTINCT entity_id FROM temp.ombrel_pulled_written", {},
                                   db::column_text);
  if (!written) return fail(written.error());
  if (written->empty() && made->empty() && !new_run) return {};
  // The server's stamps of the objects written, the copy's own being the
  // later of its and the server's, with the second of their making; and the
  // times it keeps of their fields.
  std::string stamps = "{";
  std::string times = "[";
  if (!written->empty() || !made->empty()) {
    std::unordered_map<std::string_view, const Object*> stamped;
    stamped.reserve(pulled.size());
    for (const auto& o : pulled) stamped.emplace(o.id, &o);
    for (const auto& id : *written)
      if (const auto at = stamped.find(id); at != stamped.end()) {
        if (stamps.size() > 1) stamps += ',';
        json::write_string(stamps, id);
        stamps += ":[";
        json::write_int(stamps, at->second->updated_at * 1000);
        stamps += ',';
        json::write_int(stamps, at->second->created_at * 1000);
        stamps += ']';
      }
    if (field_times) {
      std::unordered_set<std::string_view> ids(written->begin(), written->end());
      ids.insert(made->begin(), made->end());
      for (const auto& t : *field_times)
        if (ids.contains(t.entity_id)) {
          if (times.size() > 1) times += ',';
          times += '[';
          json::write_string(times, t.entity_kind);
          times += ',';
          json::write_string(times, t.entity_id);
          times += ',';
          json::write_string(times, t.field);
          times += ',';
          json::write_int(times, t.changed_at_ms);
          times += ']';
        }
    }
  }
  stamps += '}';
  times += ']';
  // Looked up by id for every field written: a keyed table, where a scan of
  // the JSON for each would be quadratic in the objects pulled.
  if (auto s = conn.execute_batch(
          "CREATE TEMP TABLE IF NOT EXISTS ombrel_pulled_stamps (id TEXT PRIMARY KEY, at INTEGER, made_at INTEGER)\n"
          "  WITHOUT ROWID;"
          "DELETE FROM temp.ombrel_pulled_stamps;"
          "CREATE TEMP TABLE IF NOT EXISTS ombrel_pulled_field_times (entity_kind TEXT, entity_id TEXT, field TEXT,\n"
          "  at INTEGER, PRIMARY KEY (entity_kind, entity_id, field)) WITHOUT ROWID;"
          "DELETE FROM temp.ombrel_pulled_field_times;");
      !s)
    return s;
  if (auto s = db::run(conn, "INSERT INTO temp.ombrel_pulled_stamps (id, at, made_at)\n"
                       "SELECT key, json_extract(value, '$[0]'), json_extract(value, '$[1]') FROM json_each(?1)",
                       {stamps});
      !s)
    return s;
  if (auto s = db::run(conn,
                       "INSERT OR REPLACE INTO temp.ombrel_pulled_field_times (entity_kind, entity_id, field, at)\n"
                       "SELECT json_extract(value, '$[0]'), json_extract(value, '$[1]'), json_extract(value, '$[2]'),\n"
                       "  json_extract(value, '$[3]') FROM json_each(?1)",
                       {times});
      !s)
    return s;
  if (auto s = db::run(conn,
                       "INSERT OR IGNORE INTO temp.ombrel_pulled_written (entity_kind, entity_id, field, changed_at_ms)\n"
                       "SELECT c.entity_kind, c.entity_id, t.field, c.changed_at_ms FROM temp.ombrel_pulled_field_times t\n"
                       "  JOIN sync_changed_fields c ON c.entity_kind = t.entity_kind AND c.entity_id = t.entity_id\n"
                       " WHERE t.field NOT IN ('updated_at', 'updated_by') AND" +
                           std::string(kMadeByThePull),
                       {kWholeRow});
      !s)
    return s;
  if (auto s = db::run(conn,
                       "DELETE FROM sync_pulled_fields WHERE (entity_kind, entity_id, field) IN\n"
                       " (SELECT entity_kind, entity_id, field FROM temp.ombrel_pulled_written)");
      !s)
    return s;
  // Each goes with the time of the change that made it, never the pull's
  // own: a pull from a server put back takes an older value back, which
  // must not pass later as a change over one made before the pull that the
  // server had not taken yet. A name, a value or a tag goes by the journal's
  // last change that set it as held (a tag taken off in the second it went
  // on is later to the millisecond); anything else, or one the journal holds no
  // such change of, by the time the server keeps of that field's change.
  // One of an object's row or a task's facet that a server sending its kept
  // times keeps none for holds what no timed change wrote there (what its
  // file held before one, put back, or what a whole row wrote): it goes as
  // old as the object's making, never by the row's stamp, which a later
  // change of another field moved on, and which would put that older value
  // over the change the server lost. Anything else, or all where the server
  // sends no times, by the server's stamp of the object's row it pulled (the
  // second of the row's last change, which a change of a task's facet leaves
  // as it was and an older value made in the same second shares).
  if (auto s = db::run(conn,
                       "INSERT INTO sync_pulled_fields (entity_kind, entity_id, field, lineage, revision, "
                       "changed_at_ms)\n"
                       "SELECT c.entity_kind, c.entity_id, c.field, ?2, ?1, COALESCE(MIN(c.changed_at_ms, CASE\n"
                       "  WHEN c.entity_kind = 'object' AND c.field = 'name' THEN (SELECT MAX(e.changed_at_ms)\n"
                       "    FROM object_events e JOIN objects o ON o.id = e.object_id WHERE e.object_id = c.entity_id\n"
                       "    AND e.is_baseline = 0 AND e.event_kind = 'name'\n"
                       "    AND CASE WHEN json_valid(e.next_value) THEN json_extract(e.next_value, '$') END = o.name)\n"
                       "  WHEN c.entity_kind = 'property_values' THEN (SELECT MAX(e.changed_at_ms) FROM object_events e\n"
                       "    WHERE e.object_id = c.entity_id AND e.is_baseline = 0 AND e.event_kind = 'property'\n"
                       "    AND e.property_definition_id = c.field AND e.next_value IS (SELECT v.value FROM\n"
                       "    property_values v WHERE v.object_id = c.entity_id AND v.property_definition_id = c.field))\n"
                       "  WHEN c.entity_kind = 'object_tags' THEN (SELECT MAX(e.changed_at_ms) FROM object_events e\n"
                       "    WHERE e.object_id = c.entity_id AND e.is_baseline = 0 AND e.event_kind = 'tag'\n"
                       "    AND e.element_id = c.field AND (e.next_value IS NOT NULL) = EXISTS (SELECT 1 FROM\n"
                       "    object_tags t WHERE t.object_id = c.entity_id AND t.tag_id = c.field))\n"
                       "  END),\n"
                       "  MIN(c.changed_at_ms, (SELECT t.at FROM temp.ombrel_pulled_field_times t\n"
                       "    WHERE t.entity_kind = c.entity_kind AND t.entity_id = c.entity_id AND t.field = c.field)),\n"
                       "  MIN(c.changed_at_ms, (SELECT CASE WHEN ?3 AND c.entity_kind IN ('object', 'task_details')\n"
                       "    AND c.field <> 'name' THEN s.made_at ELSE s.at END\n"
                       "    FROM temp.ombrel_pulled_stamps s WHERE s.id = c.entity_id)),\n"
                       "  c.changed_at_ms, 0) FROM temp.ombrel_pulled_written c",
                       {revision, lineage, std::int64_t{field_times.has_value()}});
      !s)
    return s;
  if (auto s = conn.execute_batch("DELETE FROM temp.ombrel_pulled_stamps; DELETE FROM temp.ombrel_pulled_written;"
                                  "DELETE FROM temp.ombrel_pulled_field_times;");
      !s)
    return s;
  if (!new_run) return {};
  return list_pulled_once(conn, revision, lineage, stretches);
}

Status note_pulled_purges(db::Connection& conn, std::span<const std::string> purged, std::int64_t revision,
                          std::string_view lineage, const std::optional<std::vector<LineageStretch>>& stretches) {
  if (purged.empty()) return {};
  const std::string listed = json::to_text(std::vector<std::string>(purged.begin(), purged.end()));
  return list_once(conn, "sync_pulled_rows", revision, lineage, stretches,
                   "p.entity_kind = '" + std::string(kPulledPurge) + "'",
                   "INSERT OR IGNORE INTO sync_pulled_rows (entity_kind, entity_id, lineage, revision)\n"
                   "SELECT ?4, p.entity_id, ?2, ?1 FROM (SELECT ?4 AS entity_kind, object_id AS entity_id FROM "
                   "purged_objects\n   WHERE object_id IN (SELECT value FROM json_each(?3))) p\n WHERE 1\n" +
                       std::string(kNotHeld) + ")",
                   {revision, lineage, listed, kPulledPurge});
}

Result<std::vector<std::string>> rows_pulled_from_what_the_server_lost(
    db::Connection& conn, std::string_view entity_kind, std::int64_t revision,
    const std::optional<std::string>& lineage, const std::optional<std::vector<LineageStretch>>& stretches) {
  // Each revision that listed a row read as an acknowledgement's: lost when all are.
  return db::read_all_rows(conn,
                           "SELECT entity_id FROM (SELECT entity_id, revision AS acknowledged_revision,\n"
                           "   lineage AS acknowledged_lineage FROM sync_pulled_rows WHERE entity_kind = ?3)\n"
                           " GROUP BY entity_id HAVING MIN(" +
                               std::string(kAcknowledgementLost) + ")",
                           {revision, lineage, entity_kind, stretches_text(stretches)}, db::column_text);
}

Result<std::vector<std::string>> rows_the_server_kept(
    db::Connection& conn, std::string_view entity_kind, std::int64_t revision,
    const std::optional<std::string>& lineage, const std::optional<std::vector<LineageStretch>>& stretches) {
  // A note of this copy's that the put-back left acknowledged was kept there.
  return db::read_all_rows(conn,
                           "SELECT entity_id FROM sync_changed_fields WHERE entity_kind = ?3 AND field = ?5\n"
                           "   AND acknowledged_revision IS NOT NULL AND NOT " +
                               std::string(kAcknowledgementLost) +
                               "\nUNION SELECT entity_id FROM (SELECT entity_id, revision AS acknowledged_revision,\n"
                               "   lineage AS acknowledged_lineage FROM sync_pulled_rows WHERE entity_kind = ?3)\n"
                               " GROUP BY entity_id HAVING NOT MIN(" +
                               std::string(kAcknowledgementLost) + ")",
                           {revision, lineage, entity_kind, stretches_text(stretches), kWholeRow}, db::column_text);
}

Result<std::vector<std::pair<std::string, std::int64_t>>> fields_pulled_from_what_the_server_lost(
    db::Connection& conn, std::string_view entity_kind, std::string_view entity_id, std::int64_t revision,
    const std::optional<std::string>& lineage, const std::optional<std::vector<LineageStretch>>& stretches) {
  // Each field's latest pull alone: an older one, of another run, may
  // have listed an older value.
  return db::read_all_rows(conn,
                           "SELECT field, MAX(changed_at_ms) FROM (SELECT p.field, p.changed_at_ms, p.revision AS "
                           "acknowledged_revision,\n"
                           "   p.lineage AS acknowledged_lineage FROM sync_pulled_fields p WHERE entity_kind = ?3 AND "
                           "entity_id = ?5\n"
                           "   AND changed_at_ms = (SELECT MAX(m.changed_at_ms) FROM sync_pulled_fields m WHERE "
                           "m.entity_kind = p.entity_kind AND m.entity_id = p.entity_id AND m.field = p.field))\n"
                           " GROUP BY field HAVING MIN(" +
                               std::string(kAcknowledgementLost) + ") ORDER BY field",
                           {revision, lineage, entity_kind, stretches_text(stretches), entity_id}, read_field_time);
}

Result<std::vector<std::pair<std::string, std::string>>> rows_with_fields_pulled_from_what_the_server_lost(
    db::Connection& conn, std::int64_t revision, const std::optional<std::string>& lineage,
    const std::optional<std::vector<LineageStretch>>& stretches) {
  return db::read_all_rows(conn,
                           "SELECT DISTINCT entity_kind, entity_id FROM (SELECT entity_kind, entity_id FROM (SELECT\n"
                           "   p.entity_kind, p.entity_id, p.field, p.revision AS acknowledged_revision,\n"
                           "   p.lineage AS acknowledged_lineage FROM sync_pulled_fields p\n"
                           "   WHERE changed_at_ms = (SELECT MAX(m.changed_at_ms) FROM sync_pulled_fields m WHERE "
                           "m.entity_kind = p.entity_kind AND m.entity_id = p.entity_id AND m.field = p.field))\n"
                           " GROUP BY entity_kind, entity_id, field HAVING MIN(" +
                               std::string(kAcknowledgementLost) + ")) ORDER BY entity_kind, entity_id",
                           {revision, lineage, std::optional<std::string>(), stretches_text(stretches)},
                           [](const db::Row& row) -> Result<std::pair<std::string, std::string>> {
                             auto kind = row.text(0);
                             auto id = row.text(1);
                             if (!kind || !id) return fail(!kind ? kind.error() : id.error());
                             return std::pair{std::move(*kind), std::move(*id)};
                           });
}

Status note_rows_sent_for_others(db::Connection& conn, std::int64_t max_queue_id, const PulledLineage& reached) {
  // So are the fields an op sent that this copy did not change (a pull
  // wrote them, another's change), with the time the op gave each: the
  // queue took their pulls' listings, and a second put-back to before this
  // push would find no copy that sends them again. So are they of a row
  // this copy made, its making going with the op or not: the making sent
  // again after a later put-back writes nothing over the row another copy
  // made there first, and names none of them.
  if (auto s = db::run(conn,
                       "INSERT INTO sync_pulled_fields (entity_kind, entity_id, field, lineage, revision, changed_at_ms)\n"
                       "SELECT q.entity_kind, q.entity_id, f.value, ?2, ?1, MAX(json_extract(q.payload, '$.changed_at[' || f.key || ']'))\n"
                       " FROM sync_queue q, json_each(q.payload, '$.changed') f\n"
                       " WHERE q.id <= ?3 AND q.entity_kind IN ('object', 'task_details', 'object_tags', 'property_values')\n"
                       "   AND json_type(q.payload, '$.changed_at[' || f.key || ']') = 'integer'\n"
                       "   AND json_extract(q.payload, '$.changed_at[' || f.key || ']') > 0\n"
                       "   AND f.value NOT IN ('updated_at', 'updated_by')\n"
                       "   AND NOT EXISTS (SELECT 1 FROM sync_changed_fields c WHERE c.entity_kind = q.entity_kind\n"
                       "                   AND c.entity_id = q.entity_id AND c.field = f.value)\n"
                       " GROUP BY q.entity_kind, q.entity_id, f.value\n"
                       " ON CONFLICT DO UPDATE SET revision = excluded.revision, changed_at_ms = excluded.changed_at_ms",
                       {reached.revision, reached.lineage, max_queue_id});
      !s)
    return s;
  return db::run(conn,
                 "INSERT OR IGNORE INTO sync_pulled_rows (entity_kind, entity_id, lineage, revision)\n"
                 "SELECT DISTINCT q.entity_kind, q.entity_id, ?2, ?1 FROM sync_queue q\n"
                 " WHERE q.id <= ?3\n"
                 "   AND NOT EXISTS (SELECT 1 FROM sync_changed_fields c WHERE c.entity_kind = q.entity_kind\n"
                 "                   AND c.entity_id = q.entity_id AND c.field = ?4)\n"
                 "   AND " + held_here("q"),
                 {reached.revision, reached.lineage, max_queue_id, kWholeRow});
}

Status forget_pulled_rows_queued(db::Connection& conn) {
  // Of a field, only where an op sends it (one naming no fields sends them
  // all): the others stay the server's, and this copy may be the last to
  // hold them when a later put-back loses them.
  return conn.execute_batch(
      "DELETE FROM sync_pulled_rows WHERE EXISTS (SELECT 1 FROM sync_queue q\n"
      "  WHERE q.entity_kind = sync_pulled_rows.entity_kind AND q.entity_id = sync_pulled_rows.entity_id);\n"
      "DELETE FROM sync_pulled_fields WHERE EXISTS (SELECT 1 FROM sync_queue q\n"
      "  WHERE q.entity_kind = sync_pulled_fields.entity_kind AND q.entity_id = sync_pulled_fields.entity_id\n"
      "    AND (json_type(q.payload, '$.changed') IS NOT 'array'\n"
      "      OR EXISTS (SELECT 1 FROM json_each(q.payload, '$.changed') f WHERE f.value = sync_pulled_fields.field)));");
}

namespace {

// Whether the line puts a link of its object and a tag on or takes it off.
// A tag's erasure is not one: its deletion takes the links with it, and a
// tag made again after it comes back with the links its maker's copy holds.
bool is_link_line(const ObjectEvent& event) {
  return event.event_kind == event_kind::kTag && !event.property_definition_id && event.element_id;
}

}  // namespace

StoredRowMerge::StoredRowMerge(std::span<const MetadataOp> batch) {
  for (const auto& op : batch) {
    if (const auto* tags = std::get_if<MetadataOp::SetObjectTags>(&op.data)) {
      if (tags->changed.has_value())
        for (const auto& tag : *tags->changed) links_set_.emplace(tags->object_id, tag);
      else
        objects_tagged_whole_.insert(tags->object_id);
    }
    const auto* append = std::get_if<MetadataOp::AppendObjectEvents>(&op.data);
    if (!append) continue;
    for (const auto& event : append->events) {
      if (event.is_baseline) continue;
      EventPlace place{event.changed_at_ms, event.ordinal, event.id};
      if (is_link_line(event)) {
        LinkLine line{std::move(place), event.next_value.has_value()};
        auto [at, added] = last_link_lines_.try_emplace(Subject{event.object_id, *event.element_id}, line);
        if (!added && at->second.place < line.place) at->second = std::move(line);
        continue;
      }
      Subject subject{event.object_id, ""};
      if (event.event_kind == event_kind::kProperty || event.event_kind == event_kind::kRelation) {
        if (!event.property_definition_id) continue;
        subject.second = *event.property_definition_id;
      } else if (event.event_kind != event_kind::kName) {
        continue;
      }
      if (event.next_value) lines_to_.emplace(subject, *event.next_value);
      auto [at, added] = last_changes_.try_emplace(subject, place);
      if (!added && !(at->second < place)) continue;
      at->second = std::move(place);
      if (event.next_value)
        last_line_to_[subject] = *event.next_value;
      else
        last_line_to_.erase(subject);
    }
  }
}

Result<std::optional<StoredRowMerge::LinkLine>> StoredRowMerge::last_stored_link_line(db::Connection& conn,
                                                                                     const Subject& link) {
  return db::absent_when_no_row(db::read_one_row(
      conn,
      "SELECT changed_at_ms, ordinal, id, next_value IS NOT NULL FROM object_events\n"
      " WHERE object_id = ?1 AND is_baseline = 0 AND event_kind = 'tag' AND element_id = ?2\n"
      "   AND property_definition_id IS NULL\n"
      " ORDER BY changed_at_ms DESC, ordinal DESC, id DESC LIMIT 1",
      {link.first, link.second},
      [](const db::Row& row) -> Result<LinkLine> {
        auto at = row.integer(0);
        auto ordinal = row.integer(1);
        auto id = row.text(2);
        auto linked = row.integer(3);
        if (!at || !ordinal || !id || !linked)
          return fail(!at ? at.error() : !ordinal ? ordinal.error() : !id ? id.error() : linked.error());
        return LinkLine{EventPlace{*at, *ordinal, std::move(*id)}, *linked != 0};
      }));
}

Result<StoredRowMerge::StoredLine> StoredRowMerge::stored_line(const db::Row& row) {
  auto at = row.integer(0);
  auto ordinal = row.integer(1);
  auto id = row.text(2);
  auto next = row.optional_text(3);
  auto object = row.text(4);
  if (!at || !ordinal || !id || !next || !object)
    return fail(!at ? at.error() : !ordinal ? ordinal.error() : !id ? id.error() : !next ? next.error() : object.error());
  return StoredLine{std::move(*object), EventPlace{*at, *ordinal, std::move(*id)}, std::move(*next)};
}

Result<std::vector<StoredRowMerge::StoredLine>> StoredRowMerge::last_stored_name_lines(
    db::Connection& conn, const std::vector<std::string>& objects, bool valued_only) {
  return db::read_all_rows(
      conn,
      "SELECT changed_at_ms, ordinal, id, next_value, object_id FROM (\n"
      "  SELECT changed_at_ms, ordinal, id, next_value, object_id, ROW_NUMBER() OVER (\n"
      "           PARTITION BY object_id ORDER BY changed_at_ms DESC, ordinal DESC, id DESC) AS latest\n"
      "    FROM object_events WHERE object_id IN (SELECT value FROM json_each(?1)) AND is_baseline = 0\n"
      "     AND event_kind = 'name' AND (?2 = 0 OR next_value IS NOT NULL))\n"
      " WHERE latest = 1",
      {db::id_list_param(objects), valued_only}, stored_line);
}

Result<std::set<std::string>> StoredRowMerge::lines_unheld(db::Connection& conn,
                                                            const MetadataOp::AppendObjectEvents& lines) const {
  std::vector<std::string> ids;
  for (const auto& e : lines.events)
    if (!e.is_baseline &&
        (e.event_kind == event_kind::kName || (is_link_line(e) && !objects_tagged_whole_.contains(e.object_id) &&
                                    !links_set_.contains({e.object_id, *e.element_id}))))
      ids.push_back(e.id);
  if (ids.empty()) return std::set<std::string>{};
  auto held = db::read_all_rows(conn, "SELECT id FROM object_events WHERE id IN (SELECT value FROM json_each(?1))",
                                {db::id_list_param(ids)}, db::column_text);
  if (!held) return fail(held.error());
  std::set<std::string> unheld(std::make_move_iterator(ids.begin()), std::make_move_iterator(ids.end()));
  for (const auto& id : *held) unheld.erase(id);
  return unheld;
}

Status StoredRowMerge::set_links_as_their_last_lines_say(db::Connection& conn,
                                                         const MetadataOp::AppendObjectEvents& lines,
                                                         const std::set<std::string>& unheld) const {
  std::set<std::pair<std::string_view, std::string_view>> links;
  for (const auto& e : lines.events)
    if (is_link_line(e) && unheld.contains(e.id)) links.emplace(e.object_id, *e.element_id);
  for (const auto& [object, tag] : links) {
    // The journal's last line of the link, when it is one of these.
    auto last = last_stored_link_line(conn, {std::string(object), std::string(tag)});
    if (!last) return fail(last.error());
    if (!*last || !unheld.contains((*last)->place.id)) continue;
    // A link to a tag or an object not here links nothing.
    auto set = (*last)->on
                   ? db::run(conn,
                             "INSERT OR IGNORE INTO object_tags (object_id, tag_id) SELECT ?1, ?2\n"
                             " WHERE EXISTS (SELECT 1 FROM tags WHERE id = ?2) AND EXISTS (SELECT 1 FROM objects WHERE id = ?1)",
                             {object, tag})
                   : db::run(conn, "DELETE FROM object_tags WHERE object_id = ?1 AND tag_id = ?2", {object, tag});
    if (!set) return set;
  }
  return {};
}

Result<std::vector<Object>> StoredRowMerge::rows_renamed_as_their_last_lines_say(
    db::Connection& conn, const MetadataOp::AppendObjectEvents& lines, const std::set<std::string>& unheld) const {
  std::set<std::string> objects;
  for (const auto& e : lines.events)
    if (e.event_kind == event_kind::kName && unheld.contains(e.id)) objects.insert(e.object_id);
  std::vector<Object> rows;
  if (objects.empty()) return rows;
  // Each object's last rename in the journal, in one read: the server keeps
  // no time of a name, which its journal orders. (A rename whose line goes
  // in a later body than its row gives the row its name again when that
  // line comes.)
  auto last = last_stored_name_lines(conn, std::vector<std::string>(objects.begin(), objects.end()), true);
  if (!last) return fail(last.error());
  for (auto& rename : *last) {
    if (!unheld.contains(rename.place.id)) continue;
    auto name = parse_json_string(*rename.next_value);
    if (!name) continue;
    auto stored = find_object(conn, rename.object_id);
    if (!stored) return fail(stored.error());
    if (!*stored || (*stored)->name == *name) continue;
    (*stored)->name = std::move(*name);
    rows.push_back(std::move(**stored));
  }
  return rows;
}

Result<bool> StoredRowMerge::stored_change_is_later(db::Connection& conn, const Subject& subject,
                                                    std::int64_t sent_at, const std::string* pushed) const {
  // A change whose journal line this batch lacks (it goes in a later push,
  // the queue being too long for one) is placed by the time the op names.
  const auto batch = last_changes_.find(subject);
  if (batch == last_changes_.end() && sent_at <= 0) return false;
  std::optional<EventPlace> own;  // the batch's change of the value pushed
  if (batch != last_changes_.end()) own = batch->second;
  if (const auto last = pushed && own ? last_line_to_.find(subject) : last_line_to_.end();
      last != last_line_to_.end() && last->second != *pushed) {
    // The batch's last line gives another name or value, later than its
    // line to this one, or than the time sent where it carries none.
    if (lines_to_.contains({subject, *pushed})) return true;
    if (sent_at > 0) {
      if (own->changed_at_ms > sent_at) return true;
      own.reset();
    }
  }
  Result<std::optional<StoredLine>> stored = std::nullopt;
  if (subject.second.empty()) {
    auto lines = last_stored_name_lines(conn, {subject.first});
    if (!lines) return fail(lines.error());
    if (!lines->empty()) stored = std::move(lines->front());
  } else {
    stored = db::absent_when_no_row(db::read_one_row(
        conn,
        "SELECT changed_at_ms, ordinal, id, next_value, object_id FROM object_events\n"
        " WHERE object_id = ?1 AND is_baseline = 0 AND event_kind IN ('property', 'relation')\n"
        "   AND property_definition_id = ?2\n"
        " ORDER BY changed_at_ms DESC, ordinal DESC, id DESC LIMIT 1",
        {subject.first, subject.second}, stored_line));
  }
  if (!stored) return fail(stored.error());
  if (!*stored) return false;
  // The journal's last line says what is pushed: the row follows it. It is
  // the sender's own line when that reached the server before its row (the
  // events of a copy go again after a put-back, and can land first), and it
  // is stamped a moment after the change was noted.
  if (pushed && (*stored)->next_value == *pushed) return false;
  // The time is the one noted as the value was written: only a change
  // stored later than it is later.
  return own ? *own < (*stored)->place : (*stored)->place.changed_at_ms > sent_at;
}

Result<std::optional<bool>> StoredRowMerge::link_set_by_a_later_line(db::Connection& conn, const Subject& subject,
                                                                     bool on, std::int64_t sent_at) const {
  const auto batch = last_link_lines_.find(subject);
  if (batch == last_link_lines_.end() && sent_at <= 0) return std::nullopt;
  auto stored = last_stored_link_line(conn, subject);
  if (!stored) return fail(stored.error());
  const LinkLine* in_batch = batch == last_link_lines_.end() ? nullptr : &batch->second;
  const LinkLine* last = in_batch;
  if (*stored && (!last || last->place < (*stored)->place)) last = &**stored;
  if (!last || last->on == on) return std::nullopt;
  // `last` says otherwise. The pushed link is the batch's line of it when
  // that line says the same, so earlier; one the batch's last line says
  // otherwise of (the sender's row still held the link as an older change
  // left it, a later line of it beside), or that the batch carries no line
  // of, is placed by the time sent.
  const bool pushed_last = !(in_batch && in_batch->on == on) && sent_at > 0 && last->place.changed_at_ms <= sent_at;
  if (pushed_last) return std::nullopt;
  // As the later line says, not as the server's row holds it: a put-back
  // can leave that row as a line the journal has since followed with
  // another.
  return last->on;
}

Result<std::vector<std::string>> StoredRowMerge::to_write(db::Connection& conn, std::string_view object_id,
                                                          const std::vector<std::string>& changed,
                                                          std::span<const std::int64_t> changed_at,
                                                          Journaled journaled,
                                                          const std::map<std::string, std::string>& pushed) const {
  const bool timed = changed_at.size() == changed.size();
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < changed.size(); ++i) {
    const std::string& field = changed[i];
    const bool name = journaled == Journaled::Name;
    if (name && field != "name") {
      kept.push_back(field);
      continue;
    }
    const auto given = pushed.find(field);
    auto later = stored_change_is_later(conn, {std::string(object_id), name ? std::string() : field},
                                        timed ? changed_at[i] : 0, given == pushed.end() ? nullptr : &given->second);
    if (!later) return fail(later.error());
    if (!*later) kept.push_back(field);
  }
  return kept;
}

namespace {

// The name of an object goes by the journal, which orders its changes.
bool journaled(std::string_view kind, std::string_view field) { return kind == "object" && field == "name"; }

// The fields (or tags) of `changed` but those of the row of which the
// server holds a later change than the sender's (`changed_at`, in their
// order), and their times. A sender that gives no times writes all it
// names. Nothing is kept here: the times go with the values that the op's
// effect writes.
Result<NotedChanges> not_older_than_stored(db::Connection& conn, std::string_view kind, std::string_view id,
                                           const std::vector<std::string>& changed,
                                           const json::Boxed<std::vector<std::int64_t>>& changed_at) {
  if (!changed_at.has_value() || changed_at->size() != changed.size()) return NotedChanges{changed, {}};
  auto read = db::read_all_rows(
      conn, "SELECT field, changed_at_ms FROM field_change_stamps WHERE entity_kind = ?1 AND entity_id = ?2",
      {kind, id}, read_field_time);
  if (!read) return fail(read.error());
  const std::map<std::string, std::int64_t> stored(std::make_move_iterator(read->begin()),
                                                   std::make_move_iterator(read->end()));
  NotedChanges kept;
  for (std::size_t i = 0; i < changed.size(); ++i) {
    const std::string& field = changed[i];
    const std::int64_t at = (*changed_at)[i];
    if (const auto held = stored.find(field); !journaled(kind, field) && held != stored.end() && held->second > at)
      continue;
    kept.fields.push_back(field);
    kept.changed_at.push_back(at);
  }
  return kept;
}

// The times `changed_at` of an object's `changed`, but that of its stamp
// (`updated_at`, `updated_by`) no later than the end of the second the
// stamp names: a note of it made later is no change of the sender's (a
// pull that wrote another member's older stamp while the sender's own
// change of the row waited, sent again after a put-back), and taken as one
// it would hold off every member's change made meanwhile.
json::Boxed<std::vector<std::int64_t>> stamp_no_later_than_it_names(
    const Object& row, const std::vector<std::string>& changed,
    const json::Boxed<std::vector<std::int64_t>>& changed_at) {
  if (!changed_at.has_value() || changed_at->size() != changed.size()) return changed_at;
  std::vector<std::int64_t> times = *changed_at;
  const std::int64_t end_of_second = row.updated_at * 1000 + 999;
  for (std::size_t i = 0; i < changed.size(); ++i)
    if (changed[i] == "updated_at" || changed[i] == "updated_by")
      times[i] = std::min(times[i], end_of_second);
  return times;
}

// The fields of a row the server holds a time for (see keep_change_times).
Result<std::vector<std::string>> stamped_fields(db::Connection& conn, std::string_view kind, std::string_view id) {
  return db::read_all_rows(conn, "SELECT field FROM field_change_stamps WHERE entity_kind = ?1 AND entity_id = ?2",
                           {kind, id}, db::column_text);
}

// The times of `kept` for those of its fields still in `fields`, in their
// order; none where the sender gave none.
json::Boxed<std::vector<std::int64_t>> times_of(const NotedChanges& kept, const std::vector<std::string>& fields) {
  if (kept.changed_at.size() != kept.fields.size() || kept.fields.empty()) return {};
  std::vector<std::int64_t> times;
  for (const auto& field : fields)
    times.push_back(kept.changed_at[static_cast<std::size_t>(std::ranges::find(kept.fields, field) -
                                                             kept.fields.begin())]);
  return times;
}

// The stored rows of the definitions not written, then the pushed rows of
// those written.
template <class Row>
std::vector<Row> merged_rows(std::vector<Row> stored, const std::vector<Row>& pushed,
                             const std::vector<std::string>& written) {
  auto is_written = [&](const Row& row) { return std::ranges::find(written, row.property_definition_id) != written.end(); };
  std::erase_if(stored, is_written);
  for (const auto& row : pushed)
    if (is_written(row)) stored.push_back(row);
  return stored;
}

}  // namespace

Result<std::optional<MetadataOp>> StoredRowMerge::merged(db::Connection& conn, const MetadataOp& op) const {
  if (const auto* upsert = std::get_if<MetadataOp::UpsertObject>(&op.data); upsert && upsert->changed) {
    const std::string& id = upsert->record->id;
    // The icon, the template flag and the other fields no journal orders
    // go by the time of their change: the one sent again after a put-back
    // may be older than another member's made since.
    auto stored = find_object(conn, id);
    if (!stored) return fail(stored.error());
    if (!*stored) return std::nullopt;
    auto timed = not_older_than_stored(
        conn, "object", id, *upsert->changed,
        stamp_no_later_than_it_names(*upsert->record, *upsert->changed, upsert->changed_at));
    if (!timed) return fail(timed.error());
    // The empty page that early text left holds none of the object's
    // fields: the named ones over it would lose what the making wrote.
    auto placeholder = is_content_placeholder(conn, id);
    if (!placeholder) return fail(placeholder.error());
    if (*placeholder) return std::nullopt;
    const std::string pushed_name = json_string_text(upsert->record->name);
    auto fields = to_write(conn, id, timed->fields, timed->changed_at, Journaled::Name, {{"name", pushed_name}});
    if (!fields) return fail(fields.error());
    auto times = times_of(*timed, *fields);
    return MetadataOp{MetadataOp::UpsertObject{overlay_changed_fields(std::move(**stored), *upsert->record, *fields),
                                               std::move(*fields), std::move(times)}};
  }
  // A whole row (its making, sent again after a put-back that lost what had
  // acknowledged it) over one the server holds. A field of it the server
  // holds a time for was changed after that making, by a push that named
  // it: the stored value stays (but the time of the row's last change, of
  // which the upsert keeps the later). So does the stored name when another
  // member renamed the row since, later than the row and than any rename
  // the batch carries, or the making would undo the rename on every copy
  // while every journal keeps it.
  if (const auto* upsert = std::get_if<MetadataOp::UpsertObject>(&op.data); upsert && !upsert->changed) {
    const std::string& id = upsert->record->id;
    auto stored = find_object(conn, id);
    if (!stored) return fail(stored.error());
    if (!*stored) return std::nullopt;
    auto stamped = stamped_fields(conn, "object", id);
    if (!stamped) return fail(stamped.error());
    std::erase_if(*stamped, [](const std::string& field) {
      return journaled("object", field) || field == "updated_at" || field == "updated_by";
    });
    if (stamped->empty() && (*stored)->name == upsert->record->name) return std::nullopt;
    auto placeholder = is_content_placeholder(conn, id);
    if (!placeholder) return fail(placeholder.error());
    if (*placeholder) return std::nullopt;
    Object row = overlay_changed_fields(*upsert->record, **stored, *stamped);
    if (row.name != (*stored)->name) {
      // The journal's last rename, and whether it gives the name pushed: the
      // row follows that line then.
      auto renamed = last_stored_name_lines(conn, {id});
      if (!renamed) return fail(renamed.error());
      const StoredLine* last = renamed->empty() ? nullptr : &renamed->front();
      const auto batch = last_changes_.find(Subject{id, ""});
      if (last && last->next_value != json_string_text(row.name) &&
          last->place.changed_at_ms / 1000 > upsert->record->updated_at &&  // a later second
          (batch == last_changes_.end() || batch->second.changed_at_ms < last->place.changed_at_ms))
        row.name = std::move((*stored)->name);
    }
    if (row == *upsert->record) return std::nullopt;
    return MetadataOp{MetadataOp::UpsertObject{std::move(row)}};
  }
  if (const auto* upsert = std::get_if<MetadataOp::UpsertTaskDetails>(&op.data); upsert && upsert->changed) {
    auto stored = get_pm_task(conn, upsert->record->object_id);
    if (!stored) return fail(stored.error());
    if (!*stored) return std::nullopt;
    auto timed = not_older_than_stored(conn, "task_details", upsert->record->object_id, *upsert->changed,
                                       upsert->changed_at);
    if (!timed) return fail(timed.error());
    auto times = times_of(*timed, timed->fields);
    auto record = overlay_changed_fields(TaskDetails::from_task(**stored), *upsert->record, timed->fields);
    return MetadataOp{MetadataOp::UpsertTaskDetails{std::move(record), std::move(timed->fields), std::move(times)}};
  }
  // A whole facet, the same: each field the server holds a time for stays.
  if (const auto* upsert = std::get_if<MetadataOp::UpsertTaskDetails>(&op.data); upsert && !upsert->changed) {
    const std::string& id = upsert->record->object_id;
    auto stored = get_pm_task(conn, id);
    if (!stored) return fail(stored.error());
    if (!*stored) return std::nullopt;
    auto stamped = stamped_fields(conn, "task_details", id);
    if (!stamped) return fail(stamped.error());
    if (stamped->empty()) return std::nullopt;
    return MetadataOp{MetadataOp::UpsertTaskDetails{
        overlay_changed_fields(*upsert->record, TaskDetails::from_task(**stored), *stamped)}};
  }
  if (const auto* set = std::get_if<MetadataOp::SetPropertyValues>(&op.data); set && set->changed.has_value()) {
    std::map<std::string, std::string> pushed;
    for (const auto& v : set->values) pushed.emplace(v.property_definition_id, v.value);
    auto definitions = to_write(conn, set->object_id, *set->changed,
                                set->changed_at.has_value() ? std::span<const std::int64_t>(*set->changed_at)
                                                            : std::span<const std::int64_t>(),
                                Journaled::Definition, pushed);
    if (!definitions) return fail(definitions.error());
    auto values = list_property_values_of_object(conn, set->object_id);
    if (!values) return fail(values.error());
    auto relations = list_relation_values_of_object(conn, set->object_id);
    if (!relations) return fail(relations.error());
    return MetadataOp{MetadataOp::SetPropertyValues{set->object_id,
                                                    merged_rows(std::move(*values), set->values, *definitions),
                                                    merged_rows(std::move(*relations), set->relations, *definitions)}};
  }
  // All of an object's values, as a copy sends them again after a put-back:
  // a value or relation whose change the server's journal orders after the
  // batch's own change of it stays as the server holds it (another member
  // changed it since), and so does a value whose line the batch carries
  // before a later line to another (the sender's row still held the older
  // one); the others are written as sent.
  if (const auto* set = std::get_if<MetadataOp::SetPropertyValues>(&op.data); set && !set->changed.has_value()) {
    std::map<std::string, std::string> pushed;
    for (const auto& v : set->values) pushed.emplace(v.property_definition_id, v.value);
    std::vector<std::string> kept;
    for (auto it = last_changes_.lower_bound(Subject{set->object_id, ""});
         it != last_changes_.end() && it->first.first == set->object_id; ++it) {
      if (it->first.second.empty()) continue;  // the name
      const auto given = pushed.find(it->first.second);
      auto later =
          stored_change_is_later(conn, it->first, 0, given == pushed.end() ? nullptr : &given->second);
      if (!later) return fail(later.error());
      if (*later) kept.push_back(it->first.second);
    }
    if (kept.empty()) return std::nullopt;
    auto values = list_property_values_of_object(conn, set->object_id);
    if (!values) return fail(values.error());
    auto relations = list_relation_values_of_object(conn, set->object_id);
    if (!relations) return fail(relations.error());
    std::vector<std::string> written;
    auto write = [&](const std::string& id) {
      if (std::ranges::find(kept, id) == kept.end() && std::ranges::find(written, id) == written.end())
        written.push_back(id);
    };
    for (const auto& v : set->values) write(v.property_definition_id);
    for (const auto& r : set->relations) write(r.property_definition_id);
    for (const auto& v : *values) write(v.property_definition_id);
    for (const auto& r : *relations) write(r.property_definition_id);
    return MetadataOp{MetadataOp::SetPropertyValues{set->object_id,
                                                    merged_rows(std::move(*values), set->values, written),
                                                    merged_rows(std::move(*relations), set->relations, written)}};
  }
  if (const auto* set = std::get_if<MetadataOp::SetObjectTags>(&op.data); set && set->changed.has_value()) {
    auto stored = db::read_all_rows(conn, "SELECT tag_id FROM object_tags WHERE object_id = ?1 ORDER BY tag_id",
                                    {set->object_id}, db::column_text);
    if (!stored) return fail(stored.error());
    // The stored tags but those the sender took off, then those it added;
    // a tag another member put or took off later stays as the server holds
    // it, even where the server lacked the object (the link taken off then
    // must not come back with the object made again).
    auto timed = not_older_than_stored(conn, "object_tags", set->object_id, *set->changed, set->changed_at);
    if (!timed) return fail(timed.error());
    // A link the batch's lines or the server's journal show put on or taken
    // off later goes as that line says: a put-back can lose the time kept of
    // that change while the journal line of it comes back, and a link sent
    // again with the time of an older change must not undo it. Its time is
    // not kept: the change that set it is the line's.
    const bool timed_tags = timed->changed_at.size() == timed->fields.size();
    std::vector<std::string> changed;
    std::map<std::string, bool> by_a_later_line;
    for (std::size_t i = 0; i < timed->fields.size(); ++i) {
      const std::string& tag = timed->fields[i];
      auto later = link_set_by_a_later_line(conn, {set->object_id, tag},
                                            std::ranges::find(set->tag_ids, tag) != set->tag_ids.end(),
                                            timed_tags ? timed->changed_at[i] : 0);
      if (!later) return fail(later.error());
      if (*later)
        by_a_later_line.emplace(tag, **later);
      else
        changed.push_back(tag);
    }
    std::vector<std::string> tags;
    for (auto& tag : *stored)
      if (const auto later = by_a_later_line.find(tag);
          std::ranges::find(changed, tag) == changed.end() && (later == by_a_later_line.end() || later->second))
        tags.push_back(std::move(tag));
    auto put_on = [&](const std::string& tag) {
      if (std::ranges::find(tags, tag) == tags.end()) tags.push_back(tag);
    };
    for (const auto& tag : set->tag_ids)
      if (std::ranges::find(changed, tag) != changed.end()) put_on(tag);
    for (const auto& [tag, on] : by_a_later_line)
      if (on) put_on(tag);
    auto times = times_of(*timed, changed);
    return MetadataOp{MetadataOp::SetObjectTags{set->object_id, std::move(tags), changed, std::move(times)}};
  }
  return std::nullopt;
}

Result<std::vector<FieldChangeTime>> list_field_change_times(db::Connection& conn) {
  return db::read_all_rows(
      conn,
      "SELECT entity_kind, entity_id, field, changed_at_ms FROM field_change_stamps\n"
      " WHERE entity_kind IN ('object', 'task_details') AND field NOT IN ('name', 'updated_at', 'updated_by')",
      {}, [](const db::Row& row) -> Result<FieldChangeTime> {
        auto kind = row.text(0);
        auto id = row.text(1);
        auto field = row.text(2);
        auto at = row.integer(3);
        if (!kind || !id || !field || !at)
          return fail(!kind ? kind.error() : !id ? id.error() : !field ? field.error() : at.error());
        return FieldChangeTime{std::move(*kind), std::move(*id), std::move(*field), *at};
      });
}

Status keep_change_times(db::Connection& conn, std::string_view kind, std::string_view id,
                         const std::vector<std::string>& changed,
                         const json::Boxed<std::vector<std::int64_t>>& changed_at, std::span<const std::string> unwritten) {
  const bool timed = changed_at.has_value() && changed_at->size() == changed.size();
  for (std::size_t i = 0; i < changed.size(); ++i) {
    const std::string& field = changed[i];
    if (journaled(kind, field)) continue;
    const std::int64_t at = timed && std::ranges::find(unwritten, field) == unwritten.end() ? (*changed_at)[i] : 0;
    auto kept = at > 0 ? db::run(conn,
                                 "INSERT INTO field_change_stamps (entity_kind, entity_id, field, changed_at_ms) "
                                 "VALUES (?1, ?2, ?3, ?4) ON CONFLICT DO UPDATE SET changed_at_ms = excluded.changed_at_ms",
                                 {kind, id, field, at})
                       : db::run(conn,
                                 "DELETE FROM field_change_stamps WHERE entity_kind = ?1 AND entity_id = ?2 AND field = ?3",
                                 {kind, id, field});
    if (!kept) return kept;
  }
  return {};
}

}  // namespace ombrel
