/*
 * Finds property names that several pages carry together as their own local properties and
 * proposes each such group as an object type, then lets the caller dismiss or adopt a proposal.
 * Suggesting and dismissing meet only in the workspace settings: the signature built while
 * suggesting is the key under which a dismissal is stored and later looked up. Adopting takes
 * explicit object ids and property names, picks or creates the target type, gives it the
 * definitions it lacks, and moves the objects' values onto them inside one transaction.
 */
#include "core/model/type_suggestions.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "core/base/uuid.hpp"
#include "core/db/rows.hpp"
#include "core/journal/event_recording.hpp"
#include "core/model/object_types.hpp"
#include "core/model/objects.hpp"
#include "core/model/properties.hpp"
#include "core/model/settings.hpp"
#include "core/query/object_types.hpp"
#include "core/query/objects.hpp"
#include "core/query/properties.hpp"
#include "core/query/type_suggestions.hpp"
#include "core/records/builtin_types.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"

namespace ombrel {

namespace {

using IdSet = std::set<std::string, std::less<>>;

// Iterates the smaller set and probes the larger.
IdSet intersect(const IdSet& a, const IdSet& b) {
  const IdSet& small = a.size() <= b.size() ? a : b;
  const IdSet& large = a.size() <= b.size() ? b : a;
  IdSet out;
  for (const auto& x : small)
    if (large.contains(x)) out.insert(x);
  return out;
}

// Absent, unparsable or non-array settings give an empty list, and one non-string element discards
// the whole list. An empty result never hides a suggestion, since every group has at least three
// objects.
std::vector<std::string> dismissed_ids(const std::optional<std::string>& stored) {
  std::vector<std::string> out;
  if (!stored) return out;
  auto parsed = json::parse(*stored);
  if (!parsed || !parsed->is_array()) return out;
  for (const auto& e : parsed->as_array()) {
    if (!e.is_string()) return {};
    out.push_back(e.as_string());
  }
  return out;
}

}  // namespace

// Grows groups greedily from each pair of candidate names, drops groups contained in larger ones,
// then filters out dismissed groups and looks for a matching custom type. A read failure ends the
// call with that error.
Result<std::vector<TypeSuggestion>> suggest_types_from_local_properties(db::Connection& conn) {
  auto rows = local_properties_of_type(conn, "page");
  if (!rows) return fail(rows.error());
  // Owners are held as a set, so an object counts once per name; map order also makes the
  // candidates come out sorted by name.
  std::map<std::string, IdSet, std::less<>> carriers;
  for (auto& [name, owner] : *rows) carriers[name].insert(owner);
  std::vector<std::string> candidates;
  for (const auto& [name, owners] : carriers)
    if (owners.size() >= 3) candidates.push_back(name);

  // objects is the intersection of the carriers of all names, so it holds at least three ids, each
  // owning every listed property.
  struct Group {
    std::vector<std::string> names;
    IdSet objects;
  };
  std::vector<Group> groups;
  std::set<std::vector<std::string>> seen;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    for (std::size_t j = i + 1; j < candidates.size(); ++j) {
      IdSet common = intersect(carriers[candidates[i]], carriers[candidates[j]]);
      if (common.size() < 3) continue;
      std::vector<std::string> names{candidates[i], candidates[j]};
      // Starts at 0 rather than j + 1, because an earlier name may still fit. With a on {1,2,3,4},
      // b on {1,2,3,4} and c on {2,3,4}, the pair a,b starts with four objects and takes in c,
      // leaving {2,3,4}.
      for (std::size_t k = 0; k < candidates.size(); ++k) {
        if (k == i || k == j) continue;
        IdSet narrowed = intersect(common, carriers[candidates[k]]);
        if (narrowed.size() >= 3) {
          common = std::move(narrowed);
          names.push_back(candidates[k]);
        }
      }
      // Names are appended in discovery order, so they need sorting before comparison: pairs a,b
      // and a,c may both grow to a,b,c, and only the first is kept. The signature also relies on
      // this order.
      std::sort(names.begin(), names.end());
      if (!seen.insert(names).second) continue;
      groups.push_back(Group{std::move(names), std::move(common)});
    }
  }
  // Larger groups must come first, as the coverage test below looks only at groups already kept.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const Group& a, const Group& b) { return a.names.size() > b.names.size(); });
  // Points into groups, which must not be resized or reordered from here on.
  std::vector<const Group*> kept;
  for (const auto& g : groups) {
    bool covered = std::any_of(kept.begin(), kept.end(), [&](const Group* k) {
      return std::all_of(g.names.begin(), g.names.end(), [&](const std::string& n) {
        return std::find(k->names.begin(), k->names.end(), n) != k->names.end();
      });
    });
    if (!covered) kept.push_back(&g);
  }
  auto types = list_object_types_ordered(conn);
  if (!types) return fail(types.error());

  std::vector<TypeSuggestion> out;
  for (const auto* g : kept) {
    std::string signature;
    for (std::size_t i = 0; i < g->names.size(); ++i) {
      if (i) signature += '\x01';
      signature += g->names[i];
    }
    auto stored = read_workspace_setting(conn, std::string(kDismissedSuggestionPrefix) + signature);
    if (!stored) return fail(stored.error());
    std::vector<std::string> objects(g->objects.begin(), g->objects.end());
    const auto dismissed = dismissed_ids(*stored);
    // Removes repeated ids so that the size check compares real members: a stored a,a,b must not
    // match three objects.
    const IdSet distinct(dismissed.begin(), dismissed.end());
    // A dismissal holds only for exactly the same objects. Once an object joins or leaves the
    // group, the suggestion returns.
    if (distinct.size() == objects.size() &&
        std::all_of(objects.begin(), objects.end(), [&](const std::string& id) { return distinct.contains(id); }))
      continue;
    std::optional<std::string> suggested;
    std::size_t best = 0;
    for (const auto& t : *types) {
      if (t.is_built_in) continue;
      auto defs = list_type_property_definitions(conn, t.id);
      if (!defs) return fail(defs.error());
      std::size_t hits = 0;
      for (const auto& n : g->names)
        if (std::any_of(defs->begin(), defs->end(), [&](const auto& d) { return d.name == n; })) ++hits;
      // At least half the names must exist on the type: of three names, one hit fails (2 < 3) and
      // two pass (4 >= 3). On equal hits the earlier type in the list stays.
      if (2 * hits >= g->names.size() && (!suggested || hits > best)) {
        suggested = t.id;
        best = hits;
      }
    }
    out.push_back(TypeSuggestion{std::move(signature), g->names, std::move(objects), std::move(suggested)});
  }
  return out;
}

// The signature must be the one returned with the suggestion, as it forms the settings key.
// Dismissing again under it replaces the stored ids.
Status dismiss_type_suggestion_key(db::Connection& conn, std::string_view signature,
                                   std::vector<std::string> object_ids) {
  std::sort(object_ids.begin(), object_ids.end());
  std::string value = "[";
  for (std::size_t i = 0; i < object_ids.size(); ++i) {
    if (i) value += ',';
    json::write_string(value, object_ids[i]);
  }
  value += ']';
  return upsert_workspace_setting(conn, std::string(kDismissedSuggestionPrefix) + std::string(signature), value);
}

// An existing type id takes precedence over the new name. All writes share one transaction, and
// every error return leaves before the commit.
Result<ObjectType> adopt_type_suggestion(db::Connection& conn, const std::vector<std::string>& object_ids,
                                         const std::vector<std::string>& property_names,
                                         const std::optional<std::string>& existing_type_id,
                                         const std::optional<std::string>& new_type_name, const ChangeStamp* stamp) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  ObjectType target;
  if (existing_type_id) {
    if (auto ok = ensure_type_accepts_properties(*existing_type_id); !ok) return fail(ok.error());
    auto found = find_object_type(conn, *existing_type_id);
    if (!found) return fail(found.error());
    if (!*found) return fail(make_subject_error(*existing_type_id, "Type introuvable"));
    target = std::move(**found);
  } else {
    auto made = insert_object_type(conn, new_type_name.value_or("Nouveau Type"));
    if (!made) return fail(made.error());
    target = std::move(*made);
  }
  std::vector<Object> objects;
  // Ids that no longer resolve are skipped, but one forbidden retype aborts the adoption before
  // any definition or value is touched.
  for (const auto& id : object_ids) {
    auto o = find_object(conn, id);
    if (!o) return fail(o.error());
    if (!*o) continue;
    if (auto ok = ensure_retype_allowed((*o)->object_type_id, target.id); !ok) return fail(ok.error());
    objects.push_back(std::move(**o));
  }
  auto defs = list_type_property_definitions(conn, target.id);
  if (!defs) return fail(defs.error());
  for (const auto& name : property_names) {
    if (std::any_of(defs->begin(), defs->end(), [&](const auto& d) { return d.name == name; })) continue;
    // The first listed object owning a property of this name supplies its kinds, options and
    // allowed types; without one, the definition becomes a single text.
    std::optional<PropertyDefinition> model;
    for (const auto& id : object_ids) {
      auto own = list_object_property_definitions(conn, id);
      if (!own) continue;
      for (auto& d : *own)
        if (d.owner_object_id == std::optional<std::string>(id) && d.name == name) {
          model = std::move(d);
          break;
        }
      if (model) break;
    }
    PropertyDefinition d;
    d.id = new_uuid_v4();
    d.object_type_id = target.id;
    d.name = name;
    d.value_kind = model ? model->value_kind : "text";
    d.container_kind = model ? model->container_kind : "single";
    d.is_required = false;
    d.is_shown_in_header = true;
    if (model) {
      d.select_options = model->select_options;
      d.allowed_object_type_ids = model->allowed_object_type_ids;
    }
    d.position = static_cast<std::int64_t>(defs->size());
    if (auto w = upsert_property_definition_row(conn, d); !w) return fail(w.error());
    // Keeps the list current, so a repeated name is not created twice, the next position advances,
    // and the value move below finds the new definition.
    defs->push_back(std::move(d));
  }
  for (const auto& o : objects) {
    auto event = record_type_change_event(conn, stamp, o.id, o.object_type_id, target.id);
    if (!event) return fail(event.error());
    std::optional<ChangeStamp> derived;
    // Ties the rekey, deletion and update that follow to the type change event as their cause.
    // Without a stamp, they get a null one.
    if (stamp) derived = stamp->with_cause(*event);
    const ChangeStamp* s = derived ? &*derived : nullptr;
    auto own = list_object_property_definitions(conn, o.id);
    if (!own) return fail(own.error());
    for (const auto& l : *own) {
      if (l.owner_object_id != std::optional<std::string>(o.id)) continue;
      if (std::find(property_names.begin(), property_names.end(), l.name) == property_names.end()) continue;
      auto t = std::find_if(defs->begin(), defs->end(), [&](const auto& d) { return d.name == l.name; });
      // Values move unchanged: under a definition of another kind they would
      // be misread or hidden, so such a property stays the object's own.
      if (t == defs->end() || t->value_kind != l.value_kind || t->container_kind != l.container_kind) continue;
      // Values live in two tables, and both are re-pointed before the object's old definition is
      // deleted, so none is left referring to it.
      for (std::string_view sql :
           {std::string_view("UPDATE property_values SET property_definition_id = ?1 WHERE object_id = ?2 AND "
                             "property_definition_id = ?3"),
            std::string_view("UPDATE relation_values SET property_definition_id = ?1 WHERE object_id = ?2 AND "
                             "property_definition_id = ?3")}) {
        if (auto r = db::run(conn, sql, {t->id, o.id, l.id}); !r) return fail(r.error());
      }
      if (auto r = record_rekey_event(conn, s, o.id, l.id, t->id); !r) return fail(r.error());
      if (auto r = delete_property_definition_row(conn, l.id, s); !r) return fail(r.error());
    }
    ObjectUpdate update;
    update.object_type_id = target.id;
    if (auto r = update_object_fields(conn, o.id, update, s); !r) return fail(r.error());
  }
  if (auto c = scope->commit(); !c) return fail(c.error());
  return target;
}

}  // namespace ombrel
