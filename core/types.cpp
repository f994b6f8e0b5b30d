/*
 * Holds the out-of-line functions of the record types. Enumeration names and JSON conversions go
 * through the codecs, so the spelling of names and keys is not repeated here, and both filters by
 * definition share one template.
 */
#include "core/types.hpp"

namespace ombrel {
namespace {

// Fits both record types because each has a `property_definition_id`. Several values of one
// definition are all kept.
template <class Value>
std::vector<Value> copy_if_defined(const std::vector<Value>& values,
                                   const std::set<std::string, std::less<>>& definition_ids) {
  std::vector<Value> kept;
  if (definition_ids.empty()) return kept;
  for (const auto& value : values)
    if (definition_ids.contains(value.property_definition_id)) kept.push_back(value);
  return kept;
}

}  // namespace

std::string_view member_role_name(MemberRole role) { return json::Codec<MemberRole>::name_of(role); }

// The index found in `names` is used on `values`, so the two lists must stay in the same order. An
// unknown name gives nullopt, not a default role.
std::optional<MemberRole> member_role_from_name(std::string_view name) {
  constexpr auto& roles = json::description<MemberRole>;
  auto index = json::variant_index(name, roles.names);
  if (!index) return std::nullopt;
  return roles.values[*index];
}

// The value is passed on as an rvalue, so the caller must not rely on its content afterwards.
json::Result<PropertyValue> PropertyValue::deserialize_content(json::Value&& value) {
  return json::from_value<PropertyValue>(std::move(value));
}

json::Result<RelationValue> RelationValue::deserialize_content(json::Value&& value) {
  return json::from_value<RelationValue>(std::move(value));
}

json::Result<ObjectEvent> ObjectEvent::deserialize_content(json::Value&& value) {
  return json::from_value<ObjectEvent>(std::move(value));
}

json::Value PropertyDefinition::to_json_value() const { return json::to_value(*this); }

json::Value ObjectTypeView::to_json_value() const { return json::to_value(*this); }

std::string_view content_target_kind_name(ContentTargetKind kind) {
  return json::Codec<ContentTargetKind>::name_of(kind);
}

std::vector<PropertyValue> values_of_definitions(const std::vector<PropertyValue>& values,
                                                 const std::set<std::string, std::less<>>& definition_ids) {
  return copy_if_defined(values, definition_ids);
}

std::vector<RelationValue> values_of_definitions(const std::vector<RelationValue>& relations,
                                                 const std::set<std::string, std::less<>>& definition_ids) {
  return copy_if_defined(relations, definition_ids);
}

}  // namespace ombrel
