#include "core/sync/queue.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <chrono>
#include <limits>
#include <string>
#include <utility>

#include "core/db/id_list.hpp"
#include "core/db/rows.hpp"
#include "core/pm/log_line.hpp"
#include "core/query/events.hpp"
#include "core/query/object_types.hpp"
#include "core/query/objects.hpp"
#include "core/query/pm.hpp"
#include "core/sync/changed_fields.hpp"
#include "core/sync/late_edits.hpp"
#include "json/record.hpp"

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

// Whether the op goes out as it was queued: everything but the kinds an
// older version queued for folders, whiteboards and tasks.
bool sent_as_queued(const MetadataOp& op) {
  switch (op.kind()) {
    case Kind::SetTreePlacement:
      return !is_legacy_entry_kind(std::get<MetadataOp::SetTreePlacement>(op.data).record->entry_kind);
    case Kind::UpsertFolder:
    case Kind::UpsertWhiteboard:
    case Kind::DeleteFolder:
    case Kind::DeleteWhiteboard:
    case Kind::UpsertPmTask:
      return false;
    default:
      return true;
  }
}

// The op as this version sends it: folders, whiteboards and tasks queued by
// an older version become the objects they now are, read again as stored.
Status append_upgraded(db::Connection& conn, MetadataOp op, std::vector<MetadataOp>& out) {
  if (sent_as_queued(op)) {
    out.push_back(std::move(op));
    return {};
  }
  switch (op.kind()) {
    case Kind::SetTreePlacement: {
      std::get<MetadataOp::SetTreePlacement>(op.data).record->entry_kind = "object";
      out.push_back(std::move(op));
      return {};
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
      return {};  // sent_as_queued took every other kind
  }
}

// One queue row read: its op, and its stored text when that reads in the
// form this version writes (the text is SQLite's, valid until the next step).
struct QueueRow {
  std::int64_t id = 0;
  MetadataOp op;
  std::optional<std::string_view> written;
};

struct NoUnreadable {
  Status operator()(std::int64_t) const { return {}; }
};

// Reads the queue in order, below `below`, handing each readable row to
// `take` and the id of each unreadable one to `unreadable`; answers the
// last row read, unreadable ones included. A `take` that answers false
// leaves its row unread and ends the reading there.
template <class Take, class Unreadable = NoUnreadable>
Result<std::optional<std::int64_t>> read_queue(db::Connection& conn, Take&& take,
                                               std::int64_t below = std::numeric_limits<std::int64_t>::max(),
                                               Unreadable&& unreadable = {}) {
  auto stmt = conn.prepare("SELECT id, payload FROM sync_queue WHERE id < ?1 ORDER BY id");
  if (!stmt) return fail(stmt.error());
  const db::Param bound_below[] = {below};
  if (auto bound = db::bind_all(*stmt, bound_below); !bound) return fail(bound.error());
  sqlite3_stmt* st = stmt->handle();
  std::optional<std::int64_t> last_id;
  // Each payload is read where SQLite holds it, while the statement sits on
  // its row: no copy of the queue's texts is made on the way to the ops.
  for (;;) {
    auto has_row = db::step(conn, *stmt);
    if (!has_row) return fail(has_row.error());
    if (!*has_row) break;
    auto id = db::Row(st).integer(0);
    if (!id) return fail(id.error());
    // A payload that is not text cannot be an op: read as one that fails to
    // parse, so its row still counts as read. Bytes that are not UTF-8 fail
    // the op's own reading.
    std::string_view payload;
    if (sqlite3_column_type(st, 1) == SQLITE_TEXT) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
      if (text) payload = std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(st, 1)));
    }
    QueueRow row;
    row.id = *id;
    {
      MetadataOp::WrittenFormReader reader(payload);
      if (MetadataOp::read_written_form(reader, row.op) && reader.finish()) row.written = payload;
    }
    if (!row.written) {
      auto op = MetadataOp::deserialize(payload);
      if (!op) {
        if (auto told = unreadable(*id); !told) return fail(told.error());
        last_id = *id;  // dropped for good by the batch's acknowledgement
        continue;
      }
      row.op = std::move(*op);
    }
    auto taken = take(row);
    if (!taken) return fail(taken.error());
    if (!*taken) break;
    last_id = *id;
  }
  return last_id;
}

// The bounds of the journal events a batch carries, read before the queue:
// an event committed after the revision read waits for the next batch.
struct EventBounds {
  std::int64_t revision = 0;
  std::int64_t last_pushed = 0;
};

Result<EventBounds> read_event_bounds(db::Connection& conn) {
  auto revision = read_metadata_revision(conn);
  if (!revision) return fail(revision.error());
  auto pushed = read_last_pushed_event_revision(conn);
  if (!pushed) return fail(pushed.error());
  return EventBounds{*revision, *pushed};
}

// Once the first rows are written, the body gets room for about as many as
// the rest of the queue holds (its ids run on without gaps: only a prefix is
// ever deleted), instead of doubling and copying on the way. Bounded by the
// body's own bound and by a cap, so a sample of large rows never reserves
// without end.
constexpr std::size_t kReserveSample = 64;
constexpr std::size_t kReserveCap = 64u * 1024u * 1024u;

void reserve_for_rest(db::Connection& conn, std::int64_t current_id, std::size_t rows_read, std::string& text,
                      std::size_t cap) {
  auto top =
      db::read_one_row(conn, "SELECT MAX(id) FROM sync_queue", db::Params{}, db::column_optional_integer);
  if (!top || !*top || **top <= current_id) return;  // only a hint: the read goes on without it
  const auto rest = static_cast<std::uint64_t>(**top - current_id);
  const std::uint64_t average = text.size() / rows_read + 1;
  const std::uint64_t wanted =
      rest >= kReserveCap / average ? kReserveCap : text.size() + rest * average * 17 / 16;
  text.reserve(static_cast<std::size_t>(std::min<std::uint64_t>({wanted, kReserveCap, cap})));
}

Status acknowledge_read(db::Connection& conn, const std::optional<std::int64_t>& max_queue_id,
                        const std::optional<std::int64_t>& events_watermark,
                        const std::optional<PulledLineage>& reached) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  if (max_queue_id) {
    if (reached)
      if (auto s = note_rows_sent_for_others(conn, *max_queue_id, *reached); !s) return s;
    auto dropped = db::execute(conn, "DELETE FROM sync_queue WHERE id <= ?1", {*max_queue_id});
    if (!dropped) return fail(dropped.error());
    // A server that had applied these rows already (a lost reply) would
    // answer "nothing changed" for the revision that the pulls sparing their
    // entities saw.
    if (*dropped > 0) {
      if (auto s = set_last_pulled_revision(conn, 0); !s) return s;
      if (auto s = forget_sent_changed_fields(conn, reached); !s) return s;
    }
  }
  if (events_watermark) {
    if (auto s = db::run(conn, "UPDATE metadata_revision SET last_pushed_event_revision = ?1 WHERE id = 1",
                         {*events_watermark});
        !s)
      return s;
  }
  return scope->commit();
}

// A name as a sentence quotes it: its first 40 characters, then "…".
std::string shortened(const std::string& name) {
  std::size_t at = 0;
  for (int chars = 0; at < name.size() && chars < 40; ++chars) {
    ++at;
    while (at < name.size() && (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80) ++at;
  }
  return at < name.size() ? name.substr(0, at) + "…" : name;
}

// A size as the sentences give it: whole megabytes, rounded up.
std::string megabytes(std::size_t bytes) { return std::to_string((bytes + 1024 * 1024 - 1) / (1024 * 1024)); }

// The name of the object `id` as a sentence quotes it; none when this copy
// holds no object under that id.
Result<std::optional<std::string>> quoted_object_name(db::Connection& conn, std::string_view id) {
  auto object = find_object(conn, id);
  if (!object) return fail(object.error());
  if (!*object) return std::nullopt;
  return "« " + shortened((*object)->name) + " »";
}

std::string quoted_id(std::string_view id) { return "« " + std::string(id) + " »"; }

// The text that tells the user an operation was too large for any push (one
// queued by an earlier version: the commands refuse such changes now). The
// row leaves the queue, and the pull after the push takes back the server's
// state of the thing.
Result<std::string> describe_refused_row(db::Connection& conn, const MetadataOp& op, std::size_t bytes) {
  const std::string_view id = op.queue_meta().entity_id;
  auto name = quoted_object_name(conn, id);
  if (!name) return fail(name.error());
  const std::string what = *name ? "de l'objet " + **name : "de " + quoted_id(id);
  return "Modification trop volumineuse pour le serveur (" + megabytes(bytes) + " Mo) : celle " + what +
         " ne part pas vers les autres membres, et cet appareil reprend ce que le serveur en connaît ; les autres "
         "modifications partent.";
}

// A row whose payload no version reads leaves the queue with the body that
// read it: the log names the row, and the user is told the change never
// went (the pull after it takes the server's row back, as for a row too
// large).
Result<std::string> tell_unreadable_row(db::Connection& conn, std::int64_t row_id) {
  auto row = db::read_one_row(conn, "SELECT entity_kind, entity_id, operation FROM sync_queue WHERE id = ?1", {row_id},
                              [](const db::Row& r) -> Result<std::array<std::string, 3>> {
                                auto kind = r.text(0);
                                auto id = r.text(1);
                                auto operation = r.text(2);
                                if (!kind || !id || !operation)
                                  return fail(!kind ? kind.error() : !id ? id.error() : operation.error());
                                return std::array<std::string, 3>{*kind, *id, *operation};
                              });
  if (!row) return fail(row.error());
  const auto& [kind, id, operation] = *row;
  const std::string line = "[sync] ligne " + std::to_string(row_id) + " de la file d'envoi illisible (" +
                           escape_for_log(kind) + " " + escape_for_log(id) + ", " + escape_for_log(operation) +
                           ") : retirée de la file sans être envoyée\n";
  std::fputs(line.c_str(), stderr);
  auto name = kind == "object" ? quoted_object_name(conn, id) : Result<std::optional<std::string>>(std::nullopt);
  if (!name) return fail(name.error());
  const std::string what = *name ? "de l'objet " + **name : "de " + quoted_id(id);
  return "Modification illisible dans la file d'envoi de cet appareil, celle " + what +
         " : elle ne part pas vers les autres membres, et cet appareil reprend ce que le serveur en connaît ; les "
         "autres modifications partent.";
}

// The text that tells the user a journal event was too large for any push:
// this copy's history of the object keeps a change the others' never show.
Result<std::string> describe_refused_event(db::Connection& conn, const ObjectEvent& e, std::size_t bytes) {
  auto name = quoted_object_name(conn, e.object_id);
  if (!name) return fail(name.error());
  return "Historique trop volumineux pour le serveur (" + megabytes(bytes) + " Mo) : un changement de l'objet " +
         name->value_or(quoted_id(e.object_id)) +
         " reste dans l'historique de cet appareil et n'apparaîtra pas dans celui des autres membres ; le reste de "
         "l'historique part.";
}

// The next part of the events of `revision`, one revision too large for a
// body alone: whole events after `resume`, up to the target (one at least),
// those too large for any body refused in words. The part that ends the
// revision moves the watermark; another says where it stopped.
Status append_revision_part(db::Connection& conn, const EventBounds& bounds, std::int64_t revision,
                            PushBodyLimits limits, const std::optional<EventsPart>& resume, PushBody& body) {
  auto events = list_local_events_to_push(conn, bounds.last_pushed, revision);
  if (!events) return fail(events.error());
  std::size_t at = 0;
  if (resume && resume->revision == revision) {
    auto sent = std::ranges::find(*events, resume->last_id, &ObjectEvent::id);
    if (sent != events->end()) at = static_cast<std::size_t>(sent - events->begin()) + 1;
  }
  std::string head;
  MetadataOp(MetadataOp::AppendObjectEvents{}).serialize_into(head);
  // The body with the operation around no event yet, and its closing bracket.
  const std::size_t bare = body.text.size() + (body.op_count > 0 ? 1 : 0) + head.size() + 1;
  std::size_t size = bare;
  std::vector<ObjectEvent> part;
  std::string last_id;  // the last event taken or refused
  for (; at < events->size(); ++at) {
    ObjectEvent& e = (*events)[at];
    const std::size_t one = json::to_text(e).size();
    if (bare + one > limits.limit) {
      auto said = describe_refused_event(conn, e, one);
      if (!said) return fail(said.error());
      body.refused.push_back(std::move(*said));
      last_id = e.id;
      continue;
    }
    const std::size_t more = part.empty() ? one : one + 1;
    if (!part.empty() && size + more > limits.target) break;
    size += more;
    last_id = e.id;
    part.push_back(std::move(e));
  }
  if (!part.empty()) {
    if (body.op_count++ > 0) body.text += ',';
    MetadataOp(MetadataOp::AppendObjectEvents{std::move(part)}).serialize_into(body.text);
  }
  if (at < events->size()) {
    body.events_part = EventsPart{revision, std::move(last_id)};
    body.more = true;
    return {};
  }
  body.events_part.reset();
  body.events_watermark = revision;
  body.more = revision < bounds.revision;
  return {};
}

// The journal events not pushed yet, after the queue, as one operation. When
// they do not fit beside what the body holds they wait for the next body;
// alone and still too large, the body takes the events of the longest run of
// revisions that fits (the watermark counts whole revisions), or the next
// part of one revision's events too large for a body.
Status append_events(db::Connection& conn, const EventBounds& bounds, PushBodyLimits limits,
                     const std::optional<EventsPart>& resume, PushBody& body) {
  std::string text;
  auto events_through = [&](std::int64_t high) -> Result<bool> {
    auto events = list_local_events_to_push(conn, bounds.last_pushed, high);
    if (!events) return fail(events.error());
    if (events->empty()) return false;
    text.clear();
    MetadataOp(MetadataOp::AppendObjectEvents{std::move(*events)}).serialize_into(text);
    return true;
  };
  auto take = [&](std::int64_t high) {
    if (body.op_count++ > 0) body.text += ',';
    body.text += text;
    body.events_watermark = high;
    body.more = high < bounds.revision;
  };
  // A revision sent in part goes on from where it stopped.
  if (resume && resume->revision > bounds.last_pushed && resume->revision <= bounds.revision) {
    body.events_part = resume;
    if (body.op_count > 0) {
      body.more = true;
      return {};
    }
    return append_revision_part(conn, bounds, resume->revision, limits, resume, body);
  }
  auto any = events_through(bounds.revision);
  if (!any) return fail(any.error());
  if (!*any) return {};
  if (body.text.size() + 1 + text.size() + 1 <= limits.target) {
    take(bounds.revision);
    return {};
  }
  if (body.op_count > 0) {
    body.more = true;
    return {};
  }
  // The events through `lo` fit (or are none), those through `hi` do not.
  std::int64_t lo = std::max<std::int64_t>(bounds.last_pushed, 0);
  std::int64_t hi = bounds.revision;
  while (hi - lo > 1) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    auto some = events_through(mid);
    if (!some) return fail(some.error());
    (!*some || text.size() + 2 <= limits.target ? lo : hi) = mid;
  }
  auto some = events_through(lo);
  if (!some) return fail(some.error());
  if (*some) {
    take(lo);
    return {};
  }
  // One revision alone over the target: it goes alone when a server takes
  // it, in parts when none would.
  auto single = events_through(hi);
  if (!single) return fail(single.error());
  if (text.size() + 2 <= limits.limit) {
    take(hi);
    return {};
  }
  return append_revision_part(conn, bounds, hi, limits, std::nullopt, body);
}

// The lines not pushed yet of the edits of `objects`, after the rows of a
// body whose journal waits, those that fit: the server names among them
// those of edits it set aside when it applied the rows (now, or before: a
// cut, a copy put back, a reply lost). Lines of the objects alone, as the
// server takes a line it lacks, of an object it holds gone, for one it set
// aside; acknowledged by no watermark, they go again with the journal. One
// too large beside the rows goes with the journal alone, the others still
// go.
Status append_lines_of(db::Connection& conn, const EventBounds& bounds,
                       const std::set<std::string, std::less<>>& objects, PushBodyLimits limits, PushBody& body) {
  auto events = list_local_events_to_push(conn, bounds.last_pushed, bounds.revision);
  if (!events) return fail(events.error());
  std::string head;
  MetadataOp(MetadataOp::AppendObjectEvents{}).serialize_into(head);
  // The body with the operation around no line yet after its rows' comma,
  // and its closing bracket.
  std::size_t size = body.text.size() + 1 + head.size() + 1;
  std::vector<ObjectEvent> lines;
  for (auto& e : *events) {
    if (!objects.contains(e.object_id) || !is_line_of_an_edit(e)) continue;
    const std::size_t more = json::to_text(e).size() + (lines.empty() ? 0 : 1);
    if (size + more > limits.target) continue;
    size += more;
    lines.push_back(std::move(e));
  }
  if (lines.empty()) return {};
  ++body.op_count;
  body.text += ',';
  MetadataOp(MetadataOp::AppendObjectEvents{std::move(lines)}).serialize_into(body.text);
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

Status rewind_journal_of_revived_objects(db::Connection& conn) {
  constexpr std::string_view kHeldAgain =
      "FROM purged_objects p WHERE EXISTS(SELECT 1 FROM objects o WHERE o.id = p.object_id) OR "
      "EXISTS(SELECT 1 FROM trash t WHERE t.original_entry_id = p.object_id)";
  auto revived =
      db::read_one_row(conn, "SELECT EXISTS(SELECT 1 " + std::string(kHeldAgain) + ")", {}, db::column_boolean);
  if (!revived) return fail(revived.error());
  if (!*revived) return {};
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  if (auto s = set_last_pulled_event_cursor(conn, EventCursor{}); !s) return s;
  if (auto s = db::run(conn, "DELETE FROM purged_objects WHERE object_id IN (SELECT p.object_id " +
                                 std::string(kHeldAgain) + ")");
      !s)
    return s;
  return scope->commit();
}

namespace {

// The op with the fields this copy changed in its row, when its kind names
// them and it does not already.
template <MetadataOpKind K>
Result<std::optional<MetadataOp>> with_noted_fields(db::Connection& conn, const MetadataOp& op) {
  const auto& fields = std::get<MetadataOpFields<K>>(op.data);
  if (fields.changed.has_value()) return std::nullopt;
  const MetadataOpQueueMeta meta = op.queue_meta();
  auto noted = noted_changes(conn, meta.entity_kind, meta.entity_id);
  if (!noted) return fail(noted.error());
  if (!*noted) return std::nullopt;
  MetadataOpFields<K> named = fields;
  named.changed = std::move((*noted)->fields);
  if constexpr (requires { named.changed_at; }) named.changed_at = std::move((*noted)->changed_at);
  return MetadataOp{std::move(named)};
}

Result<std::optional<MetadataOp>> with_noted_fields(db::Connection& conn, const MetadataOp& op) {
  switch (op.kind()) {
    case Kind::UpsertObject:
      return with_noted_fields<Kind::UpsertObject>(conn, op);
    case Kind::UpsertTaskDetails:
      return with_noted_fields<Kind::UpsertTaskDetails>(conn, op);
    case Kind::SetPropertyValues:
      return with_noted_fields<Kind::SetPropertyValues>(conn, op);
    case Kind::SetObjectTags:
      return with_noted_fields<Kind::SetObjectTags>(conn, op);
    default:
      return std::nullopt;
  }
}

}  // namespace

Status number_queue_rows_from(db::Connection& conn, std::int64_t now_us) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // SQLite numbers an AUTOINCREMENT table's rows past the greater of its
  // recorded sequence and its largest id.
  if (auto s = db::run(conn,
                       "INSERT INTO sqlite_sequence (name, seq) SELECT 'sync_queue', 0\n"
                       "  WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'sync_queue')");
      !s)
    return s;
  if (auto s = db::run(conn, "UPDATE sqlite_sequence SET seq = MAX(seq, ?1) WHERE name = 'sync_queue'", {now_us}); !s)
    return s;
  return scope->commit();
}

Status number_queue_rows_from_now(db::Connection& conn) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return number_queue_rows_from(conn, std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count());
}

Status enqueue_metadata_op(db::Connection& conn, const MetadataOp& op) {
  const std::string payload = op.serialize();
  const MetadataOpQueueMeta meta = op.queue_meta();
  return db::run(conn,
                 "INSERT INTO sync_queue (entity_kind, entity_id, operation, payload, created_at)\n"
                 "         VALUES (?1, ?2, ?3, ?4, strftime('%s','now'))",
                 {meta.entity_kind, meta.entity_id, meta.operation, payload});
}

namespace {

// The purge of `id` just queued follows at once the deletion of the object.
Status note_removal_for_good(db::Connection& conn, const std::string& id) {
  auto noting = notes_changed_fields(conn);
  if (!noting) return fail(noting.error());
  if (!*noting) return {};
  auto removal = db::read_one_row(conn,
                                  "SELECT EXISTS(SELECT 1 FROM (SELECT entity_kind, entity_id, operation FROM sync_queue\n"
                                  "   WHERE id < (SELECT MAX(id) FROM sync_queue) ORDER BY id DESC LIMIT 1)\n"
                                  " WHERE entity_kind = 'object' AND entity_id = ?1 AND operation = 'delete')",
                                  {id}, db::column_boolean);
  if (!removal) return fail(removal.error());
  return *removal ? note_deletion(conn, "object", id) : Status{};
}

}  // namespace

Status enqueue_local_change(db::Connection& conn, const MetadataOp& op) {
  auto named = with_noted_fields(conn, op);
  if (!named) return fail(named.error());
  if (auto s = enqueue_metadata_op(conn, *named ? **named : op); !s) return s;
  // An object leaves by the trash, which keeps its own rows; one deleted
  // for good outside it (its deletion, then at once its purge: a task, an
  // object removed) is noted as deleted, so that a server put back to
  // before it, or that lacks it, learns it again from this copy. A trash
  // row goes unnoted but by a restore: a server put back that holds it
  // again gets the restore again from the copy that made it, and from no
  // copy that never held the row.
  const MetadataOpQueueMeta meta = op.queue_meta();
  if (const auto* purge = std::get_if<MetadataOp::PurgeVersions>(&op.data); purge && purge->target_ids.size() == 1)
    return note_removal_for_good(conn, purge->target_ids.front());
  const auto* taken = std::get_if<MetadataOp::DeleteTrashEntry>(&op.data);
  const bool restore = taken && taken->restores.value_or(false);
  if (meta.operation != "delete" || meta.entity_kind == "object" || (meta.entity_kind == "trash" && !restore))
    return {};
  auto noting = notes_changed_fields(conn);
  if (!noting) return fail(noting.error());
  return *noting ? note_deletion(conn, meta.entity_kind, meta.entity_id) : Status{};
}

Result<QueuedOps> load_queued_ops(db::Connection& conn) {
  QueuedOps queued;
  auto last_id = read_queue(conn, [&](QueueRow& row) -> Result<bool> {
    if (auto s = append_upgraded(conn, std::move(row.op), queued.ops); !s) return fail(s.error());
    return true;
  });
  if (!last_id) return fail(last_id.error());
  queued.last_id = *last_id;
  return queued;
}

Result<PushBatch> build_push_batch(db::Connection& conn) {
  auto bounds = read_event_bounds(conn);
  if (!bounds) return fail(bounds.error());
  auto queued = load_queued_ops(conn);
  if (!queued) return fail(queued.error());
  auto events = list_local_events_to_push(conn, bounds->last_pushed, bounds->revision);
  if (!events) return fail(events.error());
  PushBatch batch;
  batch.max_queue_id = queued->last_id;
  batch.ops = std::move(queued->ops);
  if (!events->empty()) {
    batch.ops.emplace_back(MetadataOp::AppendObjectEvents{std::move(*events)});
    batch.events_watermark = bounds->revision;
  }
  return batch;
}

Result<PushBody> build_push_body(db::Connection& conn, PushBodyLimits limits,
                                 const std::optional<EventsPart>& resume, std::optional<std::int64_t> below,
                                 bool rest_of_cut) {
  auto bounds = read_event_bounds(conn);
  if (!bounds) return fail(bounds.error());
  PushBody body;
  body.text = "[";
  // What the body would be with `more` bytes of operations after a comma.
  auto fits = [&](std::size_t more, std::size_t cap) { return body.text.size() + 1 + more + 1 <= cap; };
  std::vector<MetadataOp> upgraded;
  std::string row_text;
  std::size_t rows_read = 0;
  std::set<std::string, std::less<>> edited;  // the objects the body's rows edit
  auto last_id = read_queue(conn, [&](QueueRow& row) -> Result<bool> {
    // Room for the body as far as its target (a row alone may go past it).
    if (++rows_read == kReserveSample) reserve_for_rest(conn, row.id, rows_read, body.text, limits.target + 1);
    // A row's operations go in one body, never split: its acknowledgement is the row's.
    // The stored text itself when it goes as queued (no copy), else the ops written again.
    std::string_view piece;
    std::size_t ops = 0;
    if (row.written && sent_as_queued(row.op)) {
      piece = *row.written;
      ops = 1;
    } else {
      row_text.clear();
      upgraded.clear();
      if (auto s = append_upgraded(conn, row.op, upgraded); !s) return fail(s.error());
      for (const auto& op : upgraded) {
        if (ops++ > 0) row_text += ',';
        op.serialize_into(row_text);
      }
      piece = row_text;
    }
    if (ops > 0 && !fits(piece.size(), limits.target)) {
      if (body.op_count > 0) {
        body.more = true;
        return false;  // the next body starts with this row
      }
      if (!goes_in_a_push_body(piece.size(), limits.limit)) {
        // No server takes it: it leaves the queue with this body, and the user is told.
        auto said = describe_refused_row(conn, row.op, piece.size());
        if (!said) return fail(said.error());
        body.refused.push_back(std::move(*said));
        ops = 0;
      }
    }
    if (!body.first_queue_id) body.first_queue_id = row.id;
    if (ops == 0) return true;
    if (auto object = object_edited_by(row.op)) edited.emplace(*object);
    if (body.op_count > 0) body.text += ',';
    body.text += piece;
    body.op_count += ops;
    return true;
  }, below.value_or(std::numeric_limits<std::int64_t>::max()), [&](std::int64_t row_id) -> Status {
    auto told = tell_unreadable_row(conn, row_id);
    if (!told) return fail(told.error());
    body.refused.push_back(std::move(*told));
    return {};
  });
  if (!last_id) return fail(last_id.error());
  body.max_queue_id = *last_id;
  // The server may hold rows of a body held to `below` applied, and then
  // applies none of it: the journal waits for a body of no such rows.
  if ((below || rest_of_cut) && body.first_queue_id) body.more = true;
  if (!body.more) {
    if (auto s = append_events(conn, *bounds, limits, resume, body); !s) return fail(s.error());
  } else {
    body.events_part = resume;  // the revision's next part waits for the body after the queue's
  }
  // Rows whose journal waits may be rows the server holds applied, and
  // then applies nothing of: their lines go with them.
  if (body.more && !edited.empty())
    if (auto s = append_lines_of(conn, *bounds, edited, limits, body); !s) return fail(s.error());
  body.text += ']';
  return body;
}

bool goes_in_a_push_body(std::size_t bytes, std::size_t limit) { return bytes + 2 <= limit; }  // "[" op "]"

Result<std::string> describe_values_too_large(db::Connection& conn, std::string_view object_id, std::size_t bytes) {
  auto name = quoted_object_name(conn, object_id);
  if (!name) return fail(name.error());
  return "Valeur trop volumineuse pour le serveur : avec elle, les valeurs de " + name->value_or(quoted_id(object_id)) +
         " feraient " +
         megabytes(bytes) + " Mo, plus qu'il n'en reçoit en un envoi (" + megabytes(kRequestBodyLimit) +
         " Mo). Elle n'est pas enregistrée ; la valeur d'avant reste.";
}

namespace {

// The name this copy gives the thing a set-aside edit names: its object, or
// the Type or workstream gone; none when the copy holds it no more (a pull
// may have applied the deletion first), and the sentence then says what kind
// of thing it was rather than showing its id.
Result<std::optional<std::string>> set_aside_name(db::Connection& conn, const SetAsideEdit& edit) {
  std::optional<std::string> name;
  if (edit.reason == kSetAsideTypeDeleted) {
    auto type = find_object_type(conn, edit.object_id);
    if (!type) return fail(type.error());
    if (*type) name = (*type)->name;
  } else if (edit.reason == kSetAsideWorkstreamDeleted) {
    auto workstream = get_workstream(conn, edit.object_id);
    if (!workstream) return fail(workstream.error());
    if (*workstream) name = (*workstream)->name;
  } else {
    auto object = find_object(conn, edit.object_id);
    if (!object) return fail(object.error());
    if (*object) name = (*object)->name;
  }
  if (name) name = "« " + shortened(*name) + " »";
  return name;
}

// The property a set-aside value names, as this copy names it: its
// definition, or, once a pull took the definition away, the name its last
// event of the object recorded.
Result<std::optional<std::string>> set_aside_property_name(db::Connection& conn, const SetAsideEdit& edit) {
  if (!edit.property_definition_id) return std::optional<std::string>{};
  auto name = property_definition_name(conn, *edit.property_definition_id);
  if (!name) return fail(name.error());
  if (!*name) name = recorded_property_name(conn, edit.object_id, *edit.property_definition_id);
  if (!name) return fail(name.error());
  if (*name) *name = "« " + shortened(**name) + " »";
  return name;
}

}  // namespace

Result<std::string> describe_set_aside_edit(db::Connection& conn, const SetAsideEdit& edit) {
  auto named = set_aside_name(conn, edit);
  if (!named) return fail(named.error());
  const std::optional<std::string>& name = *named;
  const std::string_view reason = edit.reason;
  if (reason == kSetAsideTypeDeleted)
    return "Vos modifications " + (name ? "du Type " + *name : std::string("d'un Type")) +
           " n'ont pas été appliquées : le Type avait été supprimé entre-temps par un autre membre.";
  if (reason == kSetAsideWorkstreamDeleted)
    return "Vos modifications " + (name ? "du chantier " + *name : std::string("d'un chantier")) +
           " n'ont pas été appliquées : le chantier avait été supprimé entre-temps par un autre membre.";
  const std::string object = name ? "de " + *name : std::string("d'un objet");
  if (reason == kSetAsidePropertyDeleted || reason == kSetAsidePropertyKindChanged) {
    auto property = set_aside_property_name(conn, edit);
    if (!property) return fail(property.error());
    const std::string which = *property ? "la propriété " + **property : std::string("une propriété");
    return "Votre valeur " + object + " n'a pas été appliquée : " + which + " avait été " +
           (reason == kSetAsidePropertyDeleted
                ? std::string("supprimée entre-temps par un autre membre.")
                : std::string("changée de nature entre-temps par un autre membre, et la valeur ne s'y convertit pas."));
  }
  if (reason == kSetAsideRestoreFailed)
    return "La restauration " + object +
           " n'a pas été appliquée : le serveur n'a pas pu remettre l'objet en place depuis sa corbeille, où il "
           "reste.";
  if (set_aside_as_gone(reason))
    return "Vos modifications " + object + " n'ont pas été appliquées : l'objet avait été " +
           (reason == kSetAsidePurged ? "supprimé définitivement" : "mis à la corbeille") +
           " entre-temps par un autre membre.";
  return "Vos modifications " + object + " n'ont pas été appliquées par le serveur.";
}

Result<std::int64_t> count_queued_rows(db::Connection& conn) {
  return db::read_one_row(conn, "SELECT COUNT(*) FROM sync_queue", {}, db::column_integer);
}

Result<std::int64_t> count_unsent_changes(db::Connection& conn) {
  // The objects whose journal events wait above the watermark count too:
  // a round that sent the queue but not its events has not sent everything.
  return db::read_one_row(conn,
                          "SELECT COUNT(*) FROM (SELECT entity_id FROM sync_queue UNION SELECT object_id FROM "
                          "object_events WHERE sync_revision > MAX(COALESCE((SELECT last_pushed_event_revision "
                          "FROM metadata_revision WHERE id = 1), 0), 0))",
                          {}, db::column_integer);
}

Result<std::vector<std::string>> list_lines_set_aside(db::Connection& conn, const std::vector<SetAsideEdit>& set_aside,
                                                      std::optional<std::int64_t> through, std::string_view author) {
  std::set<std::string_view> gone;
  std::set<std::string_view> not_stored;
  for (const auto& e : set_aside) {
    if (!set_aside_as_gone(e.reason)) continue;
    gone.insert(e.object_id);
    if (e.events) not_stored.insert(e.events->begin(), e.events->end());
  }
  if (gone.empty() || (through && not_stored.empty())) return std::vector<std::string>{};
  auto bounds = read_event_bounds(conn);
  if (!bounds) return fail(bounds.error());
  auto unsent = list_local_events_to_push(conn, bounds->last_pushed, through.value_or(bounds->revision));
  if (!unsent) return fail(unsent.error());
  auto others = db::read_all_rows(conn, "SELECT profile_id FROM members WHERE profile_id IS NOT NULL AND profile_id IS NOT ?1",
                                  {author}, db::column_text);
  if (!others) return fail(others.error());
  const std::set<std::string, std::less<>> of_others(others->begin(), others->end());
  std::vector<std::string> ids;
  for (auto& e : *unsent)
    if (gone.contains(e.object_id) && is_line_of_an_edit(e) && !(e.changed_by && of_others.contains(*e.changed_by)) &&
        (!through || not_stored.contains(e.id)))
      ids.push_back(std::move(e.id));
  return ids;
}

Status forget_journal_lines(db::Connection& conn, const std::vector<std::string>& ids) {
  if (ids.empty()) return {};
  return db::run(conn, "DELETE FROM object_events WHERE id IN (SELECT value FROM json_each(?1))",
                 {db::id_list_param(ids)});
}

Result<bool> forget_journal_lines_unnamed(db::Connection& conn, const std::vector<std::string>& ids) {
  if (ids.empty()) return false;
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  if (auto s = forget_journal_lines(conn, ids); !s) return fail(s.error());
  if (auto s = set_last_pulled_event_cursor(conn, EventCursor{}); !s) return fail(s.error());
  if (auto s = scope->commit(); !s) return fail(s.error());
  return true;
}

Status acknowledge_push(db::Connection& conn, const PushBatch& batch, const std::optional<PulledLineage>& reached) {
  return acknowledge_read(conn, batch.max_queue_id, batch.events_watermark, reached);
}

Status acknowledge_push(db::Connection& conn, const PushBody& body, const std::optional<PulledLineage>& reached) {
  return acknowledge_read(conn, body.max_queue_id, body.events_watermark, reached);
}

Result<bool> member_change_queued(db::Connection& conn, std::string_view username) {
  return db::read_one_row(conn, "SELECT EXISTS(SELECT 1 FROM sync_queue WHERE entity_kind = 'member' AND entity_id = ?1)",
                          {username}, db::column_boolean);
}

Status drop_queued_member_registration(db::Connection& conn, std::string_view username, std::int64_t through) {
  return db::run(conn,
                 "DELETE FROM sync_queue WHERE id <= ?1 AND entity_kind = 'member' AND operation = 'upsert' "
                 "AND entity_id = ?2",
                 {through, username});
}

}  // namespace ombrel
