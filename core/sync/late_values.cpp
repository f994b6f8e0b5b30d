/*
 * Checks the values and relations of a pushed SetPropertyValues against the property definitions
 * held now, and hands back a corrected copy only when something must change. The constructor needs
 * the whole batch, since the journal lines that say what was typed may come after the values they
 * speak of. Those pairs decide what set_aside_value reports, never what lands.
 */
#include "core/sync/late_values.hpp"

#include <algorithm>
#include <map>

#include "core/journal/events.hpp"
#include "core/model/value_conformance.hpp"
#include "core/pm/log_line.hpp"
#include "core/query/properties.hpp"

namespace ombrel {

LateValues::LateValues(const std::vector<MetadataOp>& ops) {
  for (const auto& op : ops) {
    const auto* appended = std::get_if<MetadataOp::AppendObjectEvents>(&op.data);
    if (!appended) continue;
    // A line that is a baseline, names no definition or is of another kind says nothing of a typed
    // value, so its pair stays out of `typed_`.
    for (const auto& event : appended->events)
      if (!event.is_baseline && event.property_definition_id &&
          (event.event_kind == event_kind::kProperty || event.event_kind == event_kind::kRelation))
        typed_.emplace(event.object_id, *event.property_definition_id);
  }
}

void LateValues::set_aside_value(const std::string& object_id, const std::string& definition_id,
                                 std::string_view reason) {
  if (!typed_.contains(std::pair{object_id, definition_id})) return;
  // The reason is part of the key: the same property of the same object is told once per reason,
  // however many operations carry it.
  if (!told_.emplace(object_id, definition_id, reason).second) return;
  set_aside_.push_back(SetAsideEdit{object_id, std::string(reason), definition_id});
}

Result<std::optional<MetadataOp::SetPropertyValues>> LateValues::admit(db::Connection& conn,
                                                                       const MetadataOp::SetPropertyValues& op) {
  std::vector<std::string> ids;
  ids.reserve(op.values.size() + op.relations.size());
  for (const auto& v : op.values) ids.push_back(v.property_definition_id);
  for (const auto& r : op.relations) ids.push_back(r.property_definition_id);
  if (ids.empty()) return std::nullopt;
  auto found = list_property_definitions_among(conn, ids);
  if (!found) return fail(found.error());
  // Keys and pointers look into `*found`, which must stay in place, unchanged, as long as this map
  // is used.
  std::map<std::string_view, const PropertyDefinition*> definitions;
  for (const auto& d : *found) definitions.emplace(d.id, &d);
  const std::string& object_id = op.object_id;
  // Only named here: the value itself stays in the operation, as the loop below skips unknown
  // definitions without removing them.
  for (const auto& id : ids)
    if (!definitions.contains(id)) set_aside_value(object_id, id, kSetAsidePropertyDeleted);

  std::optional<MetadataOp::SetPropertyValues> landing;
  std::vector<bool> left_out(op.values.size(), false);
  for (std::size_t i = 0; i < op.values.size(); ++i) {
    const PropertyValue& pushed = op.values[i];
    auto definition = definitions.find(pushed.property_definition_id);
    if (definition == definitions.end()) continue;
    auto converted = value_of_current_kind(pushed.value, *definition->second);
    if (converted && *converted == pushed.value) continue;
    // The copy is made at the first difference and keeps every index, so `values[i]` and
    // `left_out[i]` speak of the same value until the loop ends.
    if (!landing) landing = op;
    PropertyValue& lands = landing->values[i];
    if (converted) {
      lands.value = std::move(*converted);
      continue;
    }
    // Not of the property's kind and not convertible to it: what the server
    // holds stays.
    auto stored = read_property_value(conn, object_id, pushed.property_definition_id);
    if (!stored) return fail(stored.error());
    log_pm_line(escape_for_log(object_id) + " : valeur de " + escape_for_log(pushed.property_definition_id) +
                " écartée, inconvertible en " + escape_for_log(definition->second->value_kind) +
                " — celle d'ici reste");
    set_aside_value(object_id, pushed.property_definition_id, kSetAsidePropertyKindChanged);
    // With nothing stored there is no value to keep, so the pushed one is dropped after the loop.
    if (*stored) lands.value = std::move(**stored);
    else left_out[i] = true;
  }
  if (landing) {
    std::vector<PropertyValue> kept;
    for (std::size_t i = 0; i < landing->values.size(); ++i)
      if (!left_out[i]) kept.push_back(std::move(landing->values[i]));
    // Values a, b, c with only b marked become a, c, order kept.
    landing->values = std::move(kept);
  }
  // A relation under a property that became another kind: the change of
  // kind took every relation away, none converts.
  const auto no_longer_relation = [&](const RelationValue& r) {
    // A relation whose definition is unknown answers false and stays, like such a value.
    auto definition = definitions.find(r.property_definition_id);
    return definition != definitions.end() && definition->second->value_kind != "relation";
  };
  if (std::ranges::any_of(op.relations, no_longer_relation)) {
    if (!landing) landing = op;
    for (const auto& r : op.relations)
      if (no_longer_relation(r)) set_aside_value(object_id, r.property_definition_id, kSetAsidePropertyKindChanged);
    std::erase_if(landing->relations, no_longer_relation);
  }
  return landing;
}

}  // namespace ombrel
