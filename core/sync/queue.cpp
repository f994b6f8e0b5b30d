#include "core/sync/queue.hpp"

#include <sqlite3.h>

#include <string>
#include <utility>

#include "core/db/rows.hpp"
#include "core/query/events.hpp"
#include "core/query/objects.hpp"
#include "core/query/pm.hpp"

namespace ombrel {

namespace {

using Kind = MetadataOpKind;

bool is_legacy_entry_kind(std::string_view kind) { return kind == "folder" || kind == "whiteboard"; }

Status append_current_object(db::Connection& conn, std::string_view object_id, std::vector<MetadataOp>& out) {
  auto object = find_object(conn, object_id);
  if (!object) return fail(object.error());
  if (*object) out.emplace_back(MetadataOp::UpsertObject{std::move(**object)});
  return {};
}

// The op as this version sends it: folders, whiteboards and tasks queued by
// an older version become the objects they now are, read again as stored.
Status append_upgraded(db::Connection& conn, MetadataOp op, std::vector<MetadataOp>& out) {
  switch (op.kind()) {
    case Kind::SetTreePlacement: {
      auto& entry = *std::get<MetadataOp::SetTreePlacement>(op.data).record;
      if (is_legacy_entry_kind(entry.entry_kind)) entry.entry_kind = "object";
      break;
    }
    case Kind::UpsertFolder:
      return append_current_object(conn, std::get<MetadataOp::UpsertFolder>(op.data).record->id, out);
    case Kind::UpsertWhiteboard:
      return append_current_object(conn, std::get<MetadataOp::UpsertWhiteboard>(op.data).record->id, out);
    case Kind::DeleteFolder:
      out.emplace_back(MetadataOp::DeleteObject{std::move(std::get<MetadataOp::DeleteFolder>(op.data).id)});
      return {};
    case Kind::DeleteWhiteboard:
      out.emplace_back(
          MetadataOp::DeleteObject{std::move(std::get<MetadataOp::DeleteWhiteboard>(op.data).id)});
      return {};
    case Kind::UpsertPmTask: {
      const std::string id = std::get<MetadataOp::UpsertPmTask>(op.data).record->id;
      auto task = get_pm_task(conn, id);
      if (!task) return fail(task.error());
      if (!*task) return {};
      if (auto s = append_current_object(conn, id, out); !s) return s;
      out.emplace_back(MetadataOp::UpsertTaskDetails{TaskDetails::from_task(**task)});
      return {};
    }
    default:
      break;
  }
  out.push_back(std::move(op));
  return {};
}

}  // namespace

Status set_last_pulled_revision(db::Connection& conn, std::int64_t revision) {
  return db::run(conn, "UPDATE metadata_revision SET last_pulled_revision = ?1 WHERE id = 1", {revision});
}

Status set_last_pulled_event_cursor(db::Connection& conn, const EventCursor& cursor) {
  return db::run(conn,
                 "UPDATE metadata_revision\n"
                 "         SET last_pulled_event_revision = ?1, last_pulled_event_id = ?2\n"
                 "         WHERE id = 1",
                 {cursor.revision, cursor.event_id});
}

Status set_last_pulled_thinning_id(db::Connection& conn, std::int64_t thinning_id) {
  return db::run(conn, "UPDATE metadata_revision SET last_pulled_thinning_id = ?1 WHERE id = 1",
                 {thinning_id});
}

Status enqueue_metadata_op(db::Connection& conn, const MetadataOp& op) {
  const std::string payload = op.serialize();
  const MetadataOpQueueMeta meta = op.queue_meta();
  return db::run(conn,
                 "INSERT INTO sync_queue (entity_kind, entity_id, operation, payload, created_at)\n"
                 "         VALUES (?1, ?2, ?3, ?4, strftime('%s','now'))",
                 {meta.entity_kind, meta.entity_id, meta.operation, payload});
}

Result<QueuedOps> load_queued_ops(db::Connection& conn) {
  auto stmt = conn.prepare("SELECT id, payload FROM sync_queue ORDER BY id");
  if (!stmt) return fail(stmt.error());
  sqlite3_stmt* st = stmt->handle();
  QueuedOps queued;
  // Each payload is read where SQLite holds it, while the statement sits on
  // its row: no copy of the queue's texts is made on the way to the ops.
  for (;;) {
    auto has_row = db::step(conn, *stmt);
    if (!has_row) return fail(has_row.error());
    if (!*has_row) break;
    auto id = db::Row(st).integer(0);
    if (!id) return fail(id.error());
    queued.last_id = *id;
    // A payload that is not text cannot be an op: read as one that fails to
    // parse, so its row still counts as read. Bytes that are not UTF-8 fail
    // the op's own reading.
    std::string_view payload;
    if (sqlite3_column_type(st, 1) == SQLITE_TEXT) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
      if (text) payload = std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(st, 1)));
    }
    auto op = MetadataOp::deserialize(payload);
    if (!op) continue;  // dropped for good by the batch's acknowledgement
    if (auto s = append_upgraded(conn, std::move(*op), queued.ops); !s) return fail(s.error());
  }
  return queued;
}

Result<PushBatch> build_push_batch(db::Connection& conn) {
  auto revision = read_metadata_revision(conn);
  if (!revision) return fail(revision.error());
  auto pushed = read_last_pushed_event_revision(conn);
  if (!pushed) return fail(pushed.error());
  auto queued = load_queued_ops(conn);
  if (!queued) return fail(queued.error());
  auto events = list_local_events_to_push(conn, *pushed, *revision);
  if (!events) return fail(events.error());
  PushBatch batch;
  batch.max_queue_id = queued->last_id;
  batch.ops = std::move(queued->ops);
  if (!events->empty()) {
    batch.ops.emplace_back(MetadataOp::AppendObjectEvents{std::move(*events)});
    batch.events_watermark = *revision;
  }
  return batch;
}

Status acknowledge_push(db::Connection& conn, const PushBatch& batch) {
  if (batch.max_queue_id) {
    if (auto s = db::run(conn, "DELETE FROM sync_queue WHERE id <= ?1", {*batch.max_queue_id}); !s) return s;
  }
  if (batch.events_watermark) {
    return db::run(conn, "UPDATE metadata_revision SET last_pushed_event_revision = ?1 WHERE id = 1",
                   {*batch.events_watermark});
  }
  return {};
}

}  // namespace ombrel
