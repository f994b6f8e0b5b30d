/*
 * Writes object events to the journal and keeps each object's modification time and author in step
 * with them. A local change enters through `record_object_event`, which completes a draft from its
 * stamp, derives the id and inserts it; received events and baselines can go straight to
 * `insert_object_event`. Ids are computed from an event's identity fields, so inserting the same
 * event again finds its id taken and is ignored. Only a row really inserted, and not a baseline,
 * moves the object's stamp.
 */
#include "core/journal/events.hpp"

#include "core/db/rows.hpp"
#include "core/query/events.hpp"
#include "json/writer.hpp"

namespace ombrel {

namespace {

// The 13 parameters follow the order bound in `insert_object_event`. The 14th column,
// `sync_revision`, is left open for the two endings: 0 for received rows, the next revision for
// local ones.
constexpr std::string_view kInsertHead =
    "INSERT OR IGNORE INTO object_events (id, object_id, event_kind, property_definition_id, property_name, "
    "element_id, previous_value, next_value, changed_at_ms, ordinal, changed_by, is_baseline, caused_by, "
    "sync_revision) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ";

const std::string kInsertReceived = std::string(kInsertHead) + "0)";
// The stamp is read inside the INSERT, under the write lock: no reader can
// see revision S before the row stamped S is committed.
const std::string kInsertLocal =
    std::string(kInsertHead) + "COALESCE((SELECT revision + 1 FROM metadata_revision WHERE id = 1), 1))";

// Both assignments read the row's old `updated_at`, as SQL evaluates them before writing. With
// `updated_at` at 20, a local event at 20'500 ms (second 20) takes over the author and leaves the
// time at 20; an older event changes neither.
constexpr std::string_view kStampModification =
    "UPDATE objects SET updated_by = CASE WHEN ?2 >= updated_at THEN ?3 ELSE updated_by END, "
    "updated_at = MAX(updated_at, ?2) WHERE id = ?1";
// A pulled event's change is in the server's row already, whose author of
// the same second the server chose in its own order: only a later second
// moves it (a journal page may come before the row).
constexpr std::string_view kStampReceivedModification =
    "UPDATE objects SET updated_by = CASE WHEN ?2 > updated_at THEN ?3 ELSE updated_by END, "
    "updated_at = MAX(updated_at, ?2) WHERE id = ?1";

void write_optional_string(std::string& out, const std::optional<std::string>& text) {
  if (text)
    json::write_string(out, *text);
  else
    json::write_null(out);
}

}  // namespace

ChangeStamp ChangeStamp::now(std::optional<std::string> author) { return at(std::move(author), unix_now_ms()); }

ChangeStamp ChangeStamp::at(std::optional<std::string> author, std::int64_t changed_at_ms) {
  return ChangeStamp{std::move(author), std::nullopt, changed_at_ms};
}

// Keeps the author and time, so events recorded as consequences share the millisecond of their
// cause and are told apart by ordinal.
ChangeStamp ChangeStamp::with_cause(std::optional<std::string> event_id) const {
  return ChangeStamp{changed_by, std::move(event_id), changed_at_ms};
}

std::int64_t unix_ms_of(std::chrono::system_clock::time_point time) {
  const auto since = time.time_since_epoch();
  // Times before the epoch become 0, so the result is never negative.
  if (since.count() < 0) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

std::int64_t unix_now_ms() { return unix_ms_of(std::chrono::system_clock::now()); }

// The values and the property name are not part of the identity: two events that differ only there
// get the same id. Changing the fields or their order changes the ids computed for events already
// stored, which would then no longer be recognised as duplicates.
EventIdentity ordinary_event_identity(const ObjectEvent& e) {
  return {e.object_id,  e.event_kind, e.property_definition_id, e.element_id, e.changed_by,
          std::to_string(e.changed_at_ms), std::to_string(e.ordinal)};
}

// Without time, ordinal or author, a baseline of the same item gets the same id whenever and by
// whomever it is taken.
EventIdentity baseline_event_identity(const ObjectEvent& e) {
  return {"baseline", e.object_id, e.event_kind, e.property_definition_id, e.element_id};
}

EventIdentity migrated_value_identity(std::string_view label, std::string_view object_id,
                                      std::string_view definition_id) {
  return {"migration", std::string(label), std::string(object_id), std::string(event_kind::kProperty),
          std::string(definition_id)};
}

// Missing parts are written as null and keep their place, so an absent element differs from an
// empty one. A rename could read ["o","name",null,null,"p1","20000","0"].
std::string event_identity_text(const EventIdentity& identity) {
  std::string out = "[";
  for (std::size_t i = 0; i < identity.size(); ++i) {
    if (i > 0) out += ',';
    write_optional_string(out, identity[i]);
  }
  out += ']';
  return out;
}

std::string object_event_id(const EventIdentity& identity) {
  return Uuid::name_based(kObjectEventNamespace, event_identity_text(identity)).text();
}

std::string json_string_text(std::string_view text) {
  std::string out;
  json::write_string(out, text);
  return out;
}

// Gives a compact object such as {"id":"b","name":null}; the name member is written even when
// there is no name.
std::string reference_value(std::string_view id, const std::optional<std::string>& name) {
  std::string out = "{\"id\":";
  json::write_string(out, id);
  out += ",\"name\":";
  write_optional_string(out, name);
  out += '}';
  return out;
}

Result<std::optional<std::string>> record_object_event(db::Connection& conn, const ChangeStamp* stamp,
                                                       ObjectEvent draft) {
  // A null stamp means that the change is not to be journalled: nothing is written and the result
  // is a success without an id.
  if (stamp == nullptr) return std::optional<std::string>();
  auto ordinal = next_event_ordinal(conn, draft.object_id, stamp->changed_at_ms);
  if (!ordinal) return fail(ordinal.error());
  draft.changed_at_ms = stamp->changed_at_ms;
  draft.ordinal = *ordinal;
  draft.changed_by = stamp->changed_by;
  draft.caused_by = stamp->caused_by;
  draft.is_baseline = false;
  // Must follow the assignments above, since the identity reads the time, ordinal and author.
  draft.id = object_event_id(ordinary_event_identity(draft));
  if (auto inserted = insert_object_event(conn, draft, false); !inserted) return fail(inserted.error());
  return std::optional<std::string>(std::move(draft.id));
}

Result<std::int64_t> insert_object_event(db::Connection& conn, const ObjectEvent& e, bool received) {
  auto inserted = db::execute(conn, received ? std::string_view(kInsertReceived) : std::string_view(kInsertLocal),
                              {e.id, e.object_id, e.event_kind, e.property_definition_id, e.property_name,
                               e.element_id, e.previous_value, e.next_value, e.changed_at_ms, e.ordinal,
                               e.changed_by, e.is_baseline, e.caused_by});
  if (!inserted) return fail(inserted.error());
  // An ignored duplicate gives 0 and must not stamp the object again; a baseline describes
  // existing state, so it is no modification.
  if (*inserted == 1 && !e.is_baseline) {
    const std::int64_t seconds = e.changed_at_ms / 1000;  // truncates toward zero, as updated_at is read
    if (auto stamped = db::execute(conn, received ? kStampReceivedModification : kStampModification,
                                   {e.object_id, seconds, e.changed_by});
        !stamped) {
      return fail(stamped.error());
    }
  }
  return *inserted;
}

// Takes the newest ordinary event in journal order and applies it only if its second is later than
// `updated_at`. An object with only baselines, or no events, gives an empty subquery, so no row is
// updated.
Status stamp_object_from_its_journal(db::Connection& conn, std::string_view object_id) {
  return db::run(conn,
                 "UPDATE objects SET updated_by = CASE WHEN newest.at > updated_at THEN newest.author ELSE updated_by "
                 "END, updated_at = MAX(updated_at, newest.at)\n"
                 " FROM (SELECT changed_at_ms / 1000 AS at, changed_by AS author FROM object_events\n"
                 "       WHERE object_id = ?1 AND is_baseline = 0\n"
                 "       ORDER BY changed_at_ms DESC, ordinal DESC, id DESC LIMIT 1) AS newest\n"
                 " WHERE objects.id = ?1",
                 {object_id});
}

// Deletes baselines as well as ordinary events and returns the sum over all ids. The ids are
// handled one by one, so when one fails, undoing the earlier deletions depends on the caller's
// transaction.
Result<std::int64_t> delete_object_events(db::Connection& conn, std::span<const std::string> object_ids) {
  std::int64_t total = 0;
  for (const std::string& id : object_ids) {
    auto deleted = db::execute(conn, "DELETE FROM object_events WHERE object_id = ?1", {id});
    if (!deleted) return fail(deleted.error());
    total += *deleted;
  }
  return total;
}

}  // namespace ombrel
