/*
 * Turns one change of an object into one draft event and hands it to `record_object_event`.
 * Recorders given both sides of a change return early when the sides are equal; those told only
 * that something was added or removed, or restored, take the caller's word. Label lookups come
 * before the append, so a lookup that fails returns its error with no event written by that call.
 * The stamp is passed through unexamined, null included: what a null stamp means is settled in
 * `record_object_event`, not here.
 */
#include "core/journal/event_recording.hpp"

#include "core/query/events.hpp"
#include "core/query/objects.hpp"
#include "json/writer.hpp"

namespace ombrel {

namespace {

ObjectEvent draft_of(std::string_view object_id, std::string_view kind) {
  ObjectEvent e;
  e.object_id = std::string(object_id);
  e.event_kind = std::string(kind);
  return e;
}

// Drops the id for recorders that return only a status. An empty id, meaning nothing was written,
// is a success just as a real one is; only an error is passed on.
Status appended(Result<std::optional<std::string>> id) {
  if (!id) return fail(id.error());
  return {};
}

// Holds the id alone, with no name beside it, unlike the reference values of relations and tags.
// Definition "d" gives {"property_definition_id":"d"}.
std::string definition_reference_text(std::string_view definition_id) {
  std::string out = "{\"property_definition_id\":";
  json::write_string(out, definition_id);
  out += '}';
  return out;
}

}  // namespace

// The text is built by hand, so key order and the lack of spaces are fixed by the order of the
// appends; a change to either changes the stored bytes. `point(42)` gives
// {"scope":"point","at_ms":42}, and its empty `event_id` is not written.
std::string restoration_scope_text(const RestorationScope& scope) {
  std::string out = "{\"scope\":";
  switch (scope.kind) {
    // Both kinds share one shape and differ only in the scope word.
    case RestorationScope::Kind::Event:
    case RestorationScope::Kind::Restoration:
      json::write_string(out, scope.kind == RestorationScope::Kind::Event ? "event" : "restoration");
      out += ",\"event_id\":";
      json::write_string(out, scope.event_id);
      break;
    case RestorationScope::Kind::Point:
      out += "\"point\",\"at_ms\":";
      json::write_int(out, scope.at_ms);
      break;
  }
  out += '}';
  return out;
}

Status record_name_event(db::Connection& conn, const ChangeStamp* stamp, std::string_view object_id,
                         std::string_view old_name, std::string_view new_name) {
  if (old_name == new_name) return {};
  ObjectEvent e = draft_of(object_id, event_kind::kName);
  // Names arrive as plain text and are stored as JSON strings, so quotes inside a name are
  // escaped.
  e.previous_value = json_string_text(old_name);
  e.next_value = json_string_text(new_name);
  return appended(record_object_event(conn, stamp, std::move(e)));
}

Status record_property_value_events(db::Connection& conn, const ChangeStamp* stamp, std::string_view object_id,
                                    std::string_view definition_id, const std::optional<std::string>& before,
                                    const std::optional<std::string>& after) {
  if (before == after) return {};  // both absent, or the same bytes
  auto name = property_definition_name(conn, definition_id);
  if (!name) return fail(name.error());
  ObjectEvent e = draft_of(object_id, event_kind::kProperty);
  e.property_definition_id = std::string(definition_id);
  e.property_name = std::move(*name);
  // Both sides are already JSON text and are stored as given; encoding them again would quote them
  // twice. An absent `before` is a first value, an absent `after` a removed one.
  e.previous_value = before;
  e.next_value = after;
  return appended(record_object_event(conn, stamp, std::move(e)));
}

Status record_relation_events(db::Connection& conn, const ChangeStamp* stamp, std::string_view object_id,
                              std::string_view definition_id, std::string_view target_object_id, bool added) {
  auto definition_name = property_definition_name(conn, definition_id);
  if (!definition_name) return fail(definition_name.error());
  auto target_name = object_name_of(conn, target_object_id);
  if (!target_name) return fail(target_name.error());
  ObjectEvent e = draft_of(object_id, event_kind::kRelation);
  e.property_definition_id = std::string(definition_id);
  e.property_name = std::move(*definition_name);
  // The target's id is kept here as well as in the reference value, which fills one side only:
  // next when added, previous when removed.
  e.element_id = std::string(target_object_id);
  (added ? e.next_value : e.previous_value) = reference_value(target_object_id, *target_name);
  return appended(record_object_event(conn, stamp, std::move(e)));
}

Status record_tag_events(db::Connection& conn, const ChangeStamp* stamp, std::string_view object_id,
                         std::string_view tag_id, bool added) {
  auto tag_name = tag_name_of(conn, tag_id);
  if (!tag_name) return fail(tag_name.error());
  ObjectEvent e = draft_of(object_id, event_kind::kTag);
  // The property fields stay empty, since a tag belongs to no definition.
  e.element_id = std::string(tag_id);
  (added ? e.next_value : e.previous_value) = reference_value(tag_id, *tag_name);
  return appended(record_object_event(conn, stamp, std::move(e)));
}

Result<std::optional<std::string>> record_type_change_event(db::Connection& conn, const ChangeStamp* stamp,
                                                            std::string_view object_id, std::string_view old_type_id,
                                                            std::string_view new_type_id) {
  // An empty id inside a success, which callers must tell apart from a failure before using it as
  // a cause.
  if (old_type_id == new_type_id) return std::optional<std::string>();
  auto old_name = object_type_name_of(conn, old_type_id);
  if (!old_name) return fail(old_name.error());
  auto new_name = object_type_name_of(conn, new_type_id);
  if (!new_name) return fail(new_name.error());
  ObjectEvent e = draft_of(object_id, event_kind::kTypeChange);
  e.previous_value = reference_value(old_type_id, *old_name);
  e.next_value = reference_value(new_type_id, *new_name);
  return record_object_event(conn, stamp, std::move(e));
}

Status record_rekey_event(db::Connection& conn, const ChangeStamp* stamp, std::string_view object_id,
                          std::string_view old_definition_id, std::string_view new_definition_id) {
  if (old_definition_id == new_definition_id) return {};
  auto name = property_definition_name(conn, new_definition_id);
  if (!name) return fail(name.error());
  // The lookup succeeded but found no name for the new definition, so the old one's label is used.
  // If that is absent too, the event is still written, without a name.
  if (!*name) {
    name = property_definition_name(conn, old_definition_id);
    if (!name) return fail(name.error());
  }
  ObjectEvent e = draft_of(object_id, event_kind::kRekey);
  // The event is filed under the new definition even when its label came from the old one.
  e.property_definition_id = std::string(new_definition_id);
  e.property_name = std::move(*name);
  e.previous_value = definition_reference_text(old_definition_id);
  e.next_value = definition_reference_text(new_definition_id);
  return appended(record_object_event(conn, stamp, std::move(e)));
}

Result<std::optional<std::string>> record_restoration_event(db::Connection& conn, const ChangeStamp* stamp,
                                                            std::string_view object_id,
                                                            const RestorationScope& scope) {
  ObjectEvent e = draft_of(object_id, event_kind::kRestoration);
  e.next_value = restoration_scope_text(scope);
  return record_object_event(conn, stamp, std::move(e));
}

}  // namespace ombrel
