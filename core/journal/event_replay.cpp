/*
 * Rebuilds an object's state by applying journal rows one at a time, or reads the same picture
 * from the live tables. Both replay entry points hand a query to `replay_rows`, which gathers the
 * rows of one millisecond, sorts them and passes each to `apply_event`. That function alone
 * interprets an event's kind, and it leaves the state as it was for kinds it does not list. Full
 * replay runs the baseline query before the ordinary one on the same state; advancing runs only a
 * window of ordinary events on a copy.
 */
#include "core/journal/event_replay.hpp"

#include <algorithm>

#include "core/journal/events.hpp"
#include "core/query/events.hpp"
#include "core/query/objects.hpp"
#include "core/query/properties.hpp"
#include "core/query/tags.hpp"
#include "json/record.hpp"

namespace ombrel {

namespace {

// Replay streams the rows in the index's time order (no sort in SQL, which
// spills to temporary files on a long journal under the connection's small
// cache, and no list of the whole journal in memory) and orders each
// millisecond itself.
const std::string kEventsSelect = "SELECT " + std::string(kObjectEventColumns) + " FROM object_events ";
// Baseline rows are kept out of the three other queries, so a row is never applied by both passes
// of `object_state_at`.
const std::string kBaselineRows =
    kEventsSelect + "WHERE object_id = ?1 AND is_baseline = 1 ORDER BY changed_at_ms";
const std::string kReplayAll = kEventsSelect + "WHERE object_id = ?1 AND is_baseline = 0 ORDER BY changed_at_ms";
const std::string kReplayUntil =
    kEventsSelect + "WHERE object_id = ?1 AND is_baseline = 0 AND changed_at_ms <= ?2 ORDER BY changed_at_ms";
const std::string kReplayWindow = kEventsSelect +
                                  "WHERE object_id = ?1 AND is_baseline = 0 AND changed_at_ms >= ?2 AND "
                                  "changed_at_ms <= ?3 ORDER BY changed_at_ms";

// By time, ordinal and id (byte order, as SQLite compares them).
bool journal_order(const ObjectEvent& a, const ObjectEvent& b) {
  if (a.changed_at_ms != b.changed_at_ms) return a.changed_at_ms < b.changed_at_ms;
  if (a.ordinal != b.ordinal) return a.ordinal < b.ordinal;
  // The id settles what time and ordinal leave equal, so the result does not depend on the order
  // in which SQLite returns the rows of one millisecond.
  return a.id < b.id;
}

// Applies the rows of `sql` (ordered by time) to `state`, each millisecond's
// events by ordinal, then id.
Status replay_rows(db::Connection& conn, std::string_view sql, std::initializer_list<db::Param> params,
                   ObjectState& state) {
  // On an error `state` may already hold some of the events, so callers must drop it: both pass a
  // local state and return the error instead.
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(stmt.error());
  if (auto bound = db::bind_all(*stmt, db::Params(params.begin(), params.size())); !bound) return bound;
  std::vector<ObjectEvent> same_ms;
  auto flush = [&] {
    std::sort(same_ms.begin(), same_ms.end(), journal_order);
    for (const ObjectEvent& e : same_ms) apply_event(state, e);
    same_ms.clear();
  };
  for (;;) {
    auto has_row = db::step(conn, *stmt);
    if (!has_row) return fail(has_row.error());
    if (!*has_row) break;
    auto e = db::from_row<ObjectEvent>(db::Row(stmt->handle()));
    if (!e) return fail(e.error());
    // A new time closes the group before it. With rows at 5, 5 and 7, the row at 7 makes the two
    // at 5 sort and apply, then starts its own group. This needs rows sorted by time, or one
    // millisecond could be split over several groups.
    if (!same_ms.empty() && same_ms.front().changed_at_ms != e->changed_at_ms) flush();
    same_ms.push_back(std::move(*e));
  }
  // The last group has no later row to close it. With no rows at all this does nothing.
  flush();
  return {};
}

// Decodes a JSON string, so the text "Nom" with its quotes gives Nom without them. Text that does
// not parse, or a value such as 42, gives nothing.
std::optional<std::string> json_string_of(std::string_view text) {
  auto value = json::parse(text);
  if (!value || !value->is_string()) return std::nullopt;
  return std::move(value->as_string());
}

// A set that becomes empty is removed with its key. States read from the live tables have a key
// only where there is a target, so an empty set left here would make equal states compare as
// different.
void remove_relation(ObjectState& state, const std::string& definition_id, const std::string& target_id) {
  auto it = state.relations.find(definition_id);
  if (it == state.relations.end()) return;
  it->second.erase(target_id);
  if (it->second.empty()) state.relations.erase(it);
}

// The event's own definition is the new one; the old one is read from `previous_value`. Both the
// stored value and the relation targets move, since the event does not say which of them the
// definition holds.
void apply_rekey(ObjectState& state, const ObjectEvent& e) {
  if (!e.property_definition_id || !e.previous_value) return;
  auto old_definition = rekey_definition_of(*e.previous_value);
  if (!old_definition) return;
  const std::string& new_definition = *e.property_definition_id;
  if (*old_definition == new_definition) return;  // nothing moves
  // A moved value replaces the one held under the new definition. If the old definition has no
  // value, the new one keeps its own.
  if (auto value = state.property_values.extract(*old_definition)) {
    state.property_values.insert_or_assign(new_definition, std::move(value.mapped()));
  }
  // Targets are united, not replaced: moving {x, y} onto {z} gives {x, y, z}.
  if (auto targets = state.relations.extract(*old_definition)) {
    state.relations[new_definition].merge(targets.mapped());
  }
}

// The ids present choose what is erased: a definition alone drops its value and all its targets, a
// definition with an element drops one target, and an element alone drops a tag. With neither id
// nothing changes.
void apply_erasure(ObjectState& state, const ObjectEvent& e) {
  if (e.property_definition_id && !e.element_id) {
    state.property_values.erase(*e.property_definition_id);
    state.relations.erase(*e.property_definition_id);
  } else if (e.property_definition_id && e.element_id) {
    remove_relation(state, *e.property_definition_id, *e.element_id);
  } else if (e.element_id) {
    state.tag_ids.erase(*e.element_id);
  }
}

}  // namespace

void add_relation(ObjectState& state, std::string_view definition_id, std::string_view target_object_id) {
  state.relations[std::string(definition_id)].emplace(target_object_id);
}

std::optional<std::string> rekey_definition_of(std::string_view value) {
  auto parsed = json::parse(value);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json::Value* id = parsed->find("property_definition_id");
  if (id == nullptr || !id->is_string()) return std::nullopt;
  // Returned as a copy, because `id` points into `parsed`, which ends with this function.
  return id->as_string();
}

// For properties, relations, tags and names, a present `next_value` sets and an absent one clears.
// For relations and tags only its presence counts; its text is not read. An event without the ids
// its kind needs is skipped.
void apply_event(ObjectState& state, const ObjectEvent& e) {
  const std::string& kind = e.event_kind;
  if (kind == event_kind::kProperty) {
    if (!e.property_definition_id) return;
    if (e.next_value)
      state.property_values.insert_or_assign(*e.property_definition_id, *e.next_value);
    else
      state.property_values.erase(*e.property_definition_id);
  } else if (kind == event_kind::kRelation) {
    if (!e.property_definition_id || !e.element_id) return;
    if (e.next_value)
      add_relation(state, *e.property_definition_id, *e.element_id);
    else
      remove_relation(state, *e.property_definition_id, *e.element_id);
  } else if (kind == event_kind::kTag) {
    if (!e.element_id) return;
    if (e.next_value)
      state.tag_ids.insert(*e.element_id);
    else
      state.tag_ids.erase(*e.element_id);
  } else if (kind == event_kind::kName) {
    // The name is held decoded, while property values keep their JSON text as it stands in the
    // event.
    state.name = e.next_value ? json_string_of(*e.next_value) : std::nullopt;
  } else if (kind == event_kind::kRekey) {
    apply_rekey(state, e);
  } else if (kind == event_kind::kErasure) {
    apply_erasure(state, e);
  }
}

Result<ObjectState> current_object_state(db::Connection& conn, std::string_view object_id) {
  auto object = find_object(conn, object_id);
  if (!object) return fail(object.error());
  ObjectState state;
  // Returning here means that values, relations or tags are not read for an object without a row.
  if (!*object) return state;
  state.name = (*object)->name;
  auto values = list_property_values_of_object(conn, object_id);
  if (!values) return fail(values.error());
  for (PropertyValue& v : *values) state.property_values.insert_or_assign(v.property_definition_id, std::move(v.value));
  auto relations = list_relation_values_of_object(conn, object_id);
  if (!relations) return fail(relations.error());
  for (const RelationValue& r : *relations) add_relation(state, r.property_definition_id, r.target_object_id);
  auto object_tags = list_tags_of_object(conn, object_id);
  if (!object_tags) return fail(object_tags.error());
  for (Tag& t : *object_tags) state.tag_ids.insert(std::move(t.id));
  return state;
}

Result<ObjectState> object_state_at(db::Connection& conn, std::string_view object_id,
                                    std::optional<std::int64_t> at_ms) {
  // Baselines whatever their time, then the other events up to the bound.
  ObjectState state;
  // Baselines go first because an ordinary event may carry an earlier time than the baseline; in
  // plain time order the baseline would then overwrite it.
  if (auto s = replay_rows(conn, kBaselineRows, {object_id}, state); !s) return fail(s.error());
  const Status replayed = at_ms ? replay_rows(conn, kReplayUntil, {object_id, *at_ms}, state)
                                : replay_rows(conn, kReplayAll, {object_id}, state);
  if (!replayed) return fail(replayed.error());
  return state;
}

// `from_ms` is included, so to go on from a state taken at 20'000 pass 20'001; passing 20'000
// applies that millisecond's events a second time.
Result<ObjectState> advance_object_state(db::Connection& conn, std::string_view object_id, const ObjectState& state,
                                         std::int64_t from_ms, std::int64_t to_ms) {
  ObjectState out = state;
  if (from_ms > to_ms) return out;
  // Both ends included, with "<=" rather than "< end + 1", which cannot reach
  // events at the largest time.
  if (auto s = replay_rows(conn, kReplayWindow, {object_id, from_ms, to_ms}, out); !s) return fail(s.error());
  return out;
}

}  // namespace ombrel
