/*
 * Rebuilds the picture of one object at a given time, from an anchor's snapshot when that can be
 * advanced and from the whole journal otherwise. The main entry first checks that the object may
 * be consulted, then gets the state, lists the events, settles the Type, and fills in properties,
 * targets and tags. The Type has to be known before the properties, because it decides which
 * existing definitions are shown. A database failure on the way ends the work with its error,
 * while a missing name leaves the id without a label.
 */
#include "core/history/history_consultation.hpp"

#include <algorithm>
#include <set>
#include <tuple>

#include "core/base/saturating.hpp"
#include "core/history/restoration_context.hpp"
#include "core/journal/event_replay.hpp"
#include "core/journal/events.hpp"
#include "core/query/events.hpp"
#include "core/query/object_types.hpp"
#include "core/query/objects.hpp"
#include "core/query/properties.hpp"
#include "core/query/tags.hpp"
#include "core/records/builtin_types.hpp"

namespace ombrel {

namespace {

// A rekey or a whole-definition erasure cannot be reapplied over a state
// that may already hold its effect.
bool breaks_anchor_replay(const ObjectEvent& e) {
  if (e.event_kind == event_kind::kRekey) return true;
  // An erasure that names an element, or no definition, can be repeated over a state that already
  // holds it.
  return e.event_kind == event_kind::kErasure && e.property_definition_id && !e.element_id;
}

std::optional<std::string> label_in(const std::map<std::string, std::string>& labels, const std::string& id) {
  auto it = labels.find(id);
  if (it == labels.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> label_in(const LabelMap& labels, const std::string& id) {
  auto it = labels.find(id);
  if (it == labels.end()) return std::nullopt;
  return it->second;
}

// The labels the journal keeps, each map built once on first need, in one
// pass: a label is looked for only for what no longer exists.
class JournalLabels {
 public:
  // Keeps a view of the events, not a copy, so they must outlive this object.
  explicit JournalLabels(std::span<const ObjectEvent> events) : events_(events) {}
  std::optional<std::string> target(const std::string& id) {
    return find(targets_, event_kind::kRelation, id);
  }
  std::optional<std::string> tag(const std::string& id) { return find(tags_, event_kind::kTag, id); }
  std::optional<std::string> definition(const std::string& id) {
    if (!definitions_) definitions_ = newest_property_names(events_);
    return label_in(*definitions_, id);
  }

 private:
  std::optional<std::string> find(std::optional<LabelMap>& map, std::string_view kind,
                                  const std::string& id) {
    // An empty optional means not built yet. A map built without entries still counts as built, so
    // the journal is not read again for it.
    if (!map) map = newest_element_labels(events_, kind);
    return label_in(*map, id);
  }
  std::span<const ObjectEvent> events_;
  std::optional<LabelMap> targets_, tags_, definitions_;
};

// A shown property and where it sorts.
struct Placed {
  SnapshotProperty property;
  bool deleted = false;
  // Stays 0 for a deleted definition, which leaves such properties to be ordered by name.
  std::int64_t position = 0;
};

}  // namespace

Result<AnchoredState> object_state_from_anchor(db::Connection& conn, std::string_view object_id,
                                               std::int64_t at_ms,
                                               const std::optional<HistoryAnchor>& anchor) {
  AnchoredState out;
  if (anchor && anchor->at_ms <= at_ms) out.snapshot = usable_properties_snapshot(anchor->snapshot);
  if (out.snapshot) {
    // An anchor at 1,000,000 opens the window at 400,000. Both ends saturate, because a wrap past
    // the 64-bit limits would turn the window upside down.
    const std::int64_t from = saturating_sub(anchor->at_ms, kAnchorReplayLeadMs);
    auto window = list_object_events_between(conn, object_id, from, saturating_add(at_ms, 1));
    if (!window) return fail(window.error());
    // The window runs on to at_ms, so a rekey long after the anchor rules out advancing from it as
    // well.
    if (std::none_of(window->begin(), window->end(), breaks_anchor_replay)) {
      auto state = advance_object_state(conn, object_id, out.snapshot->state, from, at_ms);
      if (!state) return fail(state.error());
      out.state = std::move(*state);
      out.anchored = true;
      return out;
    }
  }
  // Reached without a usable anchor or when the window rules it out. In the second case the
  // snapshot stays in the result, so its labels and Type can still serve.
  auto state = object_state_at(conn, object_id, at_ms);
  if (!state) return fail(state.error());
  out.state = std::move(*state);
  return out;
}

Result<std::optional<std::string>> object_type_at(db::Connection& conn, std::string_view object_id,
                                                  std::int64_t at_ms, std::span<const ObjectEvent> events,
                                                  const std::optional<std::string>& fallback) {
  const ObjectEvent* last_before = nullptr;
  const ObjectEvent* first_after = nullptr;
  for (const ObjectEvent& e : events) {
    if (e.event_kind != event_kind::kTypeChange) continue;
    if (e.changed_at_ms <= at_ms) {
      // Each later match replaces the one before, so the last change up to at_ms wins; this relies
      // on the events being oldest first.
      last_before = &e;
    } else if (first_after == nullptr) {
      first_after = &e;
    }
  }
  // The last change tells what the Type became, and failing that the next one tells what it
  // replaced. With other to page at 2000 and page to vanished at 4000, time 3000 gives page and
  // time 1000 gives other. A value without a readable id falls through to the next source.
  if (last_before && last_before->next_value)
    if (auto id = json_string_field(*last_before->next_value, "id")) return id;
  if (first_after && first_after->previous_value)
    if (auto id = json_string_field(*first_after->previous_value, "id")) return id;
  if (fallback) return fallback;
  auto object = find_object(conn, object_id);
  if (!object) return fail(object.error());
  // No row and no recorded Type is an empty answer, not an error.
  if (!*object) return std::optional<std::string>{};
  return std::optional<std::string>((*object)->object_type_id);
}

std::optional<std::string> type_name_from_events(std::span<const ObjectEvent> events,
                                                 std::string_view type_id) {
  for (auto e = events.rbegin(); e != events.rend(); ++e) {
    if (e->event_kind != event_kind::kTypeChange) continue;
    // The new side is tried before the replaced one, so the later of two names wins within a
    // change. The first matching id ends the search, even when it carries no name.
    for (const auto* value : {&e->next_value, &e->previous_value}) {
      if (!*value) continue;
      if (json_string_field(**value, "id") == std::optional<std::string>(type_id))
        return json_string_field(**value, "name");
    }
  }
  return std::nullopt;
}

Result<ObjectSnapshot> history_reconstruct_object_at(db::Connection& conn, std::string_view object_id,
                                                     std::int64_t at_ms,
                                                     const std::optional<HistoryAnchor>& anchor) {
  if (auto s = ensure_history_consultable(object_model_lookup(conn), object_id); !s) return fail(s.error());
  auto anchored = object_state_from_anchor(conn, object_id, at_ms, anchor);
  if (!anchored) return fail(anchored.error());
  auto events = list_object_events(conn, object_id);
  if (!events) return fail(events.error());
  // Empty labels stand in for a missing snapshot, so the lookups below need no separate case.
  const SnapshotLabels labels = anchored->snapshot ? anchored->snapshot->labels : SnapshotLabels{};
  const std::optional<std::string> fallback =
      anchored->snapshot ? anchored->snapshot->object_type_id : std::optional<std::string>{};
  auto type = object_type_at(conn, object_id, at_ms, *events, fallback);
  if (!type) return fail(type.error());

  ObjectSnapshot out;
  out.object_id = std::string(object_id);
  out.at_ms = at_ms;
  out.name = anchored->state.name;
  out.object_type_id = *type;
  out.anchored = anchored->anchored;
  if (*type) {
    auto found = find_object_type(conn, **type);
    if (!found) return fail(found.error());
    out.object_type_name =
        *found ? std::optional<std::string>((*found)->name) : type_name_from_events(*events, **type);
  }

  const ObjectState& state = anchored->state;
  JournalLabels journal_labels(*events);
  // A definition may appear among the values, the relations or both; the set lists it once.
  std::set<std::string> definitions;
  for (const auto& [id, value] : state.property_values) definitions.insert(id);
  for (const auto& [id, targets] : state.relations) definitions.insert(id);
  std::vector<Placed> placed;
  for (const std::string& id : definitions) {
    Placed p;
    p.property.definition_id = id;
    if (auto v = state.property_values.find(id); v != state.property_values.end())
      p.property.raw_value = v->second;
    if (auto r = state.relations.find(id); r != state.relations.end()) {
      for (const std::string& target : r->second) {
        auto name = object_name_of(conn, target);
        if (!name) return fail(name.error());
        // A target that neither the labels nor the journal can name is kept with its id and no
        // name.
        if (!*name) *name = label_in(labels.objects, target);
        if (!*name) *name = journal_labels.target(target);
        p.property.targets.push_back({target, std::move(*name)});
      }
    }
    auto definition = find_property_definition(conn, id);
    if (!definition) return fail(definition.error());
    if (*definition) {
      const PropertyDefinition& d = **definition;
      const bool local = d.owner_object_id && *d.owner_object_id == object_id;
      // A value held under a definition of another Type or another object is left out of the
      // picture. When the Type is unknown, an existing definition passes here just by being the
      // object's own.
      if (!local && !(d.object_type_id && *type && *d.object_type_id == **type)) continue;
      p.property.name = d.name;
      p.property.value_kind = d.value_kind;
      p.property.container_kind = d.container_kind;
      p.property.definition_exists = true;
      p.property.is_local = local;
      p.position = d.position;
    } else {
      // With the definition gone there is no Type to compare, so the property is shown whatever it
      // belonged to.
      p.property.name = label_in(labels.definitions, id);
      if (!p.property.name) p.property.name = journal_labels.definition(id);
      p.deleted = true;
    }
    placed.push_back(std::move(p));
  }
  // False sorts before true: the Type's existing definitions come first by position, then deleted
  // ones by name, then the object's own. An absent name sorts before a present one.
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    return std::tie(a.property.is_local, a.deleted, a.position, a.property.name) <
           std::tie(b.property.is_local, b.deleted, b.position, b.property.name);
  });
  for (Placed& p : placed) out.properties.push_back(std::move(p.property));

  for (const std::string& id : state.tag_ids) {
    auto tag = find_tag(conn, id);
    if (!tag) return fail(tag.error());
    std::optional<std::string> name =
        *tag ? std::optional<std::string>((*tag)->name) : label_in(labels.tags, id);
    if (!name) name = journal_labels.tag(id);
    out.tags.push_back({id, std::move(name)});
  }
  // Tags without a name come first, then the others in byte order; equal names keep the order of
  // tag_ids.
  std::stable_sort(out.tags.begin(), out.tags.end(),
                   [](const SnapshotRef& a, const SnapshotRef& b) { return a.name < b.name; });
  return out;
}

}  // namespace ombrel
