#include "core/sync/changed_fields.hpp"

#include "core/db/rows.hpp"
#include "core/journal/events.hpp"
#include "core/query/objects.hpp"
#include "core/query/pm.hpp"
#include "core/records/object_model.hpp"
#include "core/records/pm.hpp"

namespace ombrel {

namespace {

constexpr std::string_view kWholeRow = "*";

// One pair of triggers per noted table, made from the record's own field
// list (its fields are the table's columns): an update notes each column it
// changes, an insert notes the row as the sender's whole. Temporary, so they
// exist on the guest's own connection only, never on a server's. A note
// already there is looked for rather than ignored on conflict: the statement
// that fires a trigger imposes its own conflict policy on the trigger's.
struct NotedTable {
  std::string_view table;
  std::string_view entity_kind;  // as the queue names the row
  std::string_view key;
};

void add_note(std::string& sql, const NotedTable& t, std::string_view field_expression) {
  const std::string key = "NEW." + std::string(t.key);
  sql += "  INSERT INTO sync_changed_fields (entity_kind, entity_id, field)\n  SELECT '";
  sql += t.entity_kind;
  sql += "', " + key + ", f FROM (" + std::string(field_expression) + ")\n";
  sql += "  WHERE NOT EXISTS (SELECT 1 FROM sync_changed_fields s WHERE s.entity_kind = '";
  sql += t.entity_kind;
  sql += "' AND s.entity_id = " + key + " AND s.field = f);\n";
}

template <json::Described Record>
std::string noting_triggers(const NotedTable& t) {
  std::string changed;
  std::apply(
      [&](const auto&... field) {
        ((changed += (changed.empty() ? "SELECT '" : " UNION ALL SELECT '") + std::string(field.name) +
                     "' AS f WHERE OLD." + std::string(field.name) + " IS NOT NEW." + std::string(field.name)),
         ...);
      },
      json::description<Record>.fields);
  const std::string table(t.table);
  std::string sql = "CREATE TEMP TRIGGER IF NOT EXISTS note_" + table + "_fields AFTER UPDATE ON main." + table +
                    "\nBEGIN\n";
  add_note(sql, t, changed);
  sql += "END;\nCREATE TEMP TRIGGER IF NOT EXISTS note_new_" + table + " AFTER INSERT ON main." + table +
         "\nBEGIN\n";
  add_note(sql, t, "SELECT '*' AS f");
  sql += "END;\n";
  return sql;
}

}  // namespace

Status capture_changed_fields(db::Connection& conn) {
  static const std::string triggers = noting_triggers<Object>({"objects", "object", "id"}) +
                                      noting_triggers<TaskDetails>({"task_details", "task_details", "object_id"});
  return conn.execute_batch(triggers);
}

Result<std::optional<std::vector<std::string>>> noted_changed_fields(db::Connection& conn,
                                                                     std::string_view entity_kind,
                                                                     std::string_view entity_id) {
  // A connection that notes nothing knows nothing of what changed.
  auto noting = db::read_one_row(
      conn, "SELECT EXISTS(SELECT 1 FROM temp.sqlite_master WHERE type = 'trigger' AND name = 'note_objects_fields')",
      {}, db::column_boolean);
  if (!noting) return fail(noting.error());
  if (!*noting) return std::nullopt;
  auto fields = db::read_all_rows(conn,
                                  "SELECT field FROM sync_changed_fields WHERE entity_kind = ?1 AND entity_id = ?2 "
                                  "ORDER BY field",
                                  {entity_kind, entity_id}, db::column_text);
  if (!fields) return fail(fields.error());
  if (std::ranges::find(*fields, kWholeRow) != fields->end()) return std::nullopt;
  return std::move(*fields);
}

Status forget_sent_changed_fields(db::Connection& conn) {
  return db::run(conn,
                 "DELETE FROM sync_changed_fields WHERE NOT EXISTS (SELECT 1 FROM sync_queue q\n"
                 "  WHERE q.entity_kind = sync_changed_fields.entity_kind\n"
                 "    AND q.entity_id = sync_changed_fields.entity_id)");
}

StoredRowMerge::StoredRowMerge(std::span<const MetadataOp> batch) {
  for (const auto& op : batch) {
    const auto* append = std::get_if<MetadataOp::AppendObjectEvents>(&op.data);
    if (!append) continue;
    for (const auto& event : append->events) {
      if (event.is_baseline || event.event_kind != event_kind::kName) continue;
      EventPlace place{event.changed_at_ms, event.ordinal, event.id};
      auto [at, added] = last_renames_.try_emplace(event.object_id, place);
      if (!added && at->second < place) at->second = std::move(place);
    }
  }
}

Result<std::vector<std::string>> StoredRowMerge::fields_to_write(db::Connection& conn, std::string_view object_id,
                                                                 const std::vector<std::string>& changed) const {
  const auto renamed = last_renames_.find(object_id);
  if (renamed == last_renames_.end() || std::ranges::find(changed, "name") == changed.end()) return changed;
  auto stored = db::absent_when_no_row(db::read_one_row(
      conn,
      "SELECT changed_at_ms, ordinal, id FROM object_events\n"
      " WHERE object_id = ?1 AND event_kind = 'name' AND is_baseline = 0\n"
      " ORDER BY changed_at_ms DESC, ordinal DESC, id DESC LIMIT 1",
      {object_id}, [](const db::Row& row) -> Result<EventPlace> {
        auto at = row.integer(0);
        auto ordinal = row.integer(1);
        auto id = row.text(2);
        if (!at || !ordinal || !id) return fail(!at ? at.error() : !ordinal ? ordinal.error() : id.error());
        return EventPlace{*at, *ordinal, std::move(*id)};
      }));
  if (!stored) return fail(stored.error());
  if (!*stored || **stored <= renamed->second) return changed;
  std::vector<std::string> kept;
  for (const auto& field : changed)
    if (field != "name") kept.push_back(field);
  return kept;
}

Result<std::optional<MetadataOp>> StoredRowMerge::merged(db::Connection& conn, const MetadataOp& op) const {
  if (const auto* upsert = std::get_if<MetadataOp::UpsertObject>(&op.data); upsert && upsert->changed) {
    auto stored = find_object(conn, upsert->record->id);
    if (!stored) return fail(stored.error());
    if (!*stored) return std::nullopt;
    auto fields = fields_to_write(conn, upsert->record->id, *upsert->changed);
    if (!fields) return fail(fields.error());
    return MetadataOp{MetadataOp::UpsertObject{overlay_changed_fields(std::move(**stored), *upsert->record, *fields)}};
  }
  if (const auto* upsert = std::get_if<MetadataOp::UpsertTaskDetails>(&op.data); upsert && upsert->changed) {
    auto stored = get_pm_task(conn, upsert->record->object_id);
    if (!stored) return fail(stored.error());
    if (!*stored) return std::nullopt;
    return MetadataOp{MetadataOp::UpsertTaskDetails{
        overlay_changed_fields(TaskDetails::from_task(**stored), *upsert->record, *upsert->changed)}};
  }
  return std::nullopt;
}

}  // namespace ombrel
