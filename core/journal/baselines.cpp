/*
 * Records an object's present state as a set of baseline events: one for its name, then one for
 * each property value, relation target and tag. ensure_object_baseline does this for a single
 * object, while ensure_baselines_created_before and write_missing_baselines go through many; all
 * three reach write_baseline only for objects without a baseline, and it puts an object's events
 * in one transaction. record_baseline_events builds each event and derives its id from the event
 * itself. record_migrated_value_event stands apart: it adds one ordinary property change, dated
 * after the object's latest event.
 */
#include "core/journal/baselines.hpp"

#include <map>
#include <utility>
#include <vector>

#include "core/base/saturating.hpp"
#include "core/db/columns.hpp"
#include "core/journal/events.hpp"
#include "core/query/events.hpp"
#include "core/query/objects.hpp"
#include "core/query/properties.hpp"
#include "core/query/tags.hpp"

namespace ombrel {

namespace {

// Definition names, each looked up once per baseline.
class DefinitionNames {
 public:
  explicit DefinitionNames(db::Connection& conn) : conn_(conn) {}
  // A definition without a name is remembered too, as an empty optional, so it is not looked up
  // again. A failed lookup is not stored, and the next call tries again.
  Result<std::optional<std::string>> of(const std::string& definition_id) {
    if (auto it = names_.find(definition_id); it != names_.end()) return it->second;
    auto name = property_definition_name(conn_, definition_id);
    if (name) names_.emplace(definition_id, *name);
    return name;
  }

 private:
  db::Connection& conn_;
  std::map<std::string, std::optional<std::string>> names_;
};

// All the events share at_ms. Any failure returns at once, leaving write_baseline's transaction
// without its commit.
Status write_baseline_rows(db::Connection& conn, std::string_view object_id, const std::string& name,
                           std::int64_t at_ms) {
  const std::optional<std::string> none;
  if (auto s = record_baseline_events(conn, object_id, event_kind::kName, none, none, none, json_string_text(name),
                                      at_ms);
      !s)
    return s;
  DefinitionNames names(conn);
  auto values = list_property_values_of_object(conn, object_id);
  if (!values) return fail(values.error());
  for (const PropertyValue& v : *values) {
    auto definition_name = names.of(v.property_definition_id);
    if (!definition_name) return fail(definition_name.error());
    if (auto s = record_baseline_events(conn, object_id, event_kind::kProperty, v.property_definition_id,
                                        *definition_name, none, v.value, at_ms);
        !s)
      return s;
  }
  // By definition, then position, with the targets' names.
  auto relations = list_relation_target_rows_of_object(conn, object_id);
  if (!relations) return fail(relations.error());
  for (const RelationTargetRow& r : *relations) {
    auto definition_name = names.of(r.property_definition_id);
    if (!definition_name) return fail(definition_name.error());
    // A relation can have several targets under one definition, so the target's id goes in as the
    // element to tell their events apart. A property value has a definition but no element, and a
    // tag below has an element but no definition.
    if (auto s = record_baseline_events(conn, object_id, event_kind::kRelation, r.property_definition_id,
                                        *definition_name, r.target_object_id,
                                        reference_value(r.target_object_id, r.target_name), at_ms);
        !s)
      return s;
  }
  auto object_tags = list_tags_of_object(conn, object_id);
  if (!object_tags) return fail(object_tags.error());
  for (const Tag& t : *object_tags) {
    if (auto s = record_baseline_events(conn, object_id, event_kind::kTag, none, none, t.id,
                                        reference_value(t.id, t.name), at_ms);
        !s)
      return s;
  }
  return {};
}

// The baseline of an object known to have none (its row may be gone).
Status write_baseline(db::Connection& conn, std::string_view object_id, std::int64_t at_ms) {
  auto name = object_name_of(conn, object_id);
  if (!name) return fail(name.error());
  // An object without a name row is no error: nothing is written and the caller carries on.
  if (!*name) return {};
  // One transaction covers the whole set, because has_baseline is asked about the object and not
  // about each event: a set cut short could be taken for a complete one.
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  if (auto s = write_baseline_rows(conn, object_id, **name, at_ms); !s) return s;
  return scope->commit();
}

}  // namespace

Status record_baseline_events(db::Connection& conn, std::string_view object_id, std::string_view kind,
                              const std::optional<std::string>& definition_id,
                              const std::optional<std::string>& property_name,
                              const std::optional<std::string>& element_id, const std::optional<std::string>& value,
                              std::int64_t at_ms) {
  ObjectEvent e;
  e.object_id = std::string(object_id);
  e.event_kind = std::string(kind);
  e.property_definition_id = definition_id;
  e.property_name = property_name;
  e.element_id = element_id;
  e.next_value = value;
  e.changed_at_ms = at_ms;
  e.is_baseline = true;
  // The identity is computed from `e`, so every field must be set before this line. previous_value
  // stays unset, as a baseline has no earlier state to show.
  e.id = object_event_id(baseline_event_identity(e));
  auto inserted = insert_object_event(conn, e, false);
  if (!inserted) return fail(inserted.error());
  return {};
}

Status ensure_object_baseline(db::Connection& conn, std::string_view object_id, std::int64_t at_ms) {
  auto present = has_baseline(conn, object_id);
  if (!present) return fail(present.error());
  if (*present) return {};
  return write_baseline(conn, object_id, at_ms);
}


Result<std::int64_t> ensure_baselines_created_before(db::Connection& conn, std::int64_t now_s) {
  // The margin is 300 seconds: with now_s at 1000 the limit is 700. Saturating keeps a very small
  // now_s from wrapping round to a huge limit.
  auto candidates = list_objects_without_baseline_created_before(conn, saturating_sub(now_s, 300));
  if (!candidates) return fail(candidates.error());
  for (const auto& [id, updated_at] : *candidates) {
    // The events are dated by the object's last update, not by now_s. No has_baseline check is
    // needed, since the query lists only objects without one.
    if (auto s = write_baseline(conn, id, seconds_to_ms(updated_at)); !s) return fail(s.error());
  }
  return static_cast<std::int64_t>(candidates->size());
}

// Asks has_baseline for each object in turn, so a run after a failure passes over the objects
// already done. The result counts the objects handled in this run, not the events.
Result<std::int64_t> write_missing_baselines(db::Connection& conn) {
  auto every_object = list_objects_for_baselines(conn);
  if (!every_object) return fail(every_object.error());
  std::int64_t written = 0;
  for (const auto& [id, updated_at] : *every_object) {
    auto present = has_baseline(conn, id);
    if (!present) return fail(present.error());
    if (*present) continue;
    if (auto s = write_baseline(conn, id, seconds_to_ms(updated_at)); !s) return fail(s.error());
    ++written;
  }
  return written;
}

Status record_migrated_value_event(db::Connection& conn, std::string_view label, std::string_view object_id,
                                   std::string_view definition_id, const std::optional<std::string>& before,
                                   const std::optional<std::string>& after) {
  // Equal values, including both absent, are no change and leave no event.
  if (before == after) return {};
  // Both times are read raw and combined here, saturating: a peer's time at
  // the end of the range must not overflow the "+ 1" or the "* 1000".
  auto times =
      db::read_one_row(conn,
                       "SELECT (SELECT MAX(changed_at_ms) FROM object_events WHERE object_id = ?1), "
                       "(SELECT updated_at FROM objects WHERE id = ?1)",
                       {object_id}, db::columns<std::optional<std::int64_t>, std::optional<std::int64_t>>);
  if (!times) return fail(times.error());
  const auto& [latest_ms, updated_at] = *times;
  // With a latest event at 5000 ms the new one gets 5001, which places it after the object's known
  // history. Without events, an updated_at of 12 s gives 12000 ms. Without either, the time is 0:
  // both subqueries then yield NULL, but the row itself still comes back.
  const std::int64_t at_ms = latest_ms    ? saturating_add(*latest_ms, 1)
                             : updated_at ? seconds_to_ms(*updated_at)
                                          : 0;
  auto name = property_definition_name(conn, definition_id);
  if (!name) return fail(name.error());
  ObjectEvent e;
  e.object_id = std::string(object_id);
  e.event_kind = std::string(event_kind::kProperty);
  e.property_definition_id = std::string(definition_id);
  e.property_name = std::move(*name);
  e.previous_value = before;
  e.next_value = after;
  e.changed_at_ms = at_ms;
  // The id is made from the label, object and definition alone, not from the values or the time,
  // so repeating the same migration step arrives at the same id.
  e.id = object_event_id(migrated_value_identity(label, object_id, definition_id));
  auto inserted = insert_object_event(conn, e, false);
  if (!inserted) return fail(inserted.error());
  return {};
}

}  // namespace ombrel
