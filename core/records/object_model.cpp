/*
 * Converts object-model records to and from JSON through their field tables, filters value lists
 * by property definition, and parses stored text lists. Both filter overloads share one template,
 * which fits any value type with a property_definition_id.
 */
#include "core/records/object_model.hpp"

#include "json/record.hpp"

namespace ombrel {
namespace {

template <class Value>
std::vector<Value> copy_if_defined(const std::vector<Value>& values,
                                   const std::set<std::string, std::less<>>& definition_ids) {
  std::vector<Value> kept;
  // Skips the scan, since an empty set can match nothing.
  if (definition_ids.empty()) return kept;
  // Repeated definitions are all kept: with the set {a}, values of a, b, a give both a entries in
  // their original order.
  for (const auto& value : values)
    if (definition_ids.contains(value.property_definition_id)) kept.push_back(value);
  return kept;
}

}  // namespace

json::Result<PropertyValue> PropertyValue::deserialize_content(json::Value&& value) {
  return json::from_value<PropertyValue>(std::move(value));
}

json::Result<RelationValue> RelationValue::deserialize_content(json::Value&& value) {
  return json::from_value<RelationValue>(std::move(value));
}

json::Value PropertyDefinition::to_json_value() const { return json::to_value(*this); }

json::Value ObjectTypeView::to_json_value() const { return json::to_value(*this); }

std::vector<PropertyValue> values_of_definitions(const std::vector<PropertyValue>& values,
                                                 const std::set<std::string, std::less<>>& definition_ids) {
  return copy_if_defined(values, definition_ids);
}

std::vector<RelationValue> values_of_definitions(const std::vector<RelationValue>& relations,
                                                 const std::set<std::string, std::less<>>& definition_ids) {
  return copy_if_defined(relations, definition_ids);
}

std::optional<std::vector<std::string>> text_list_or_absent(std::string_view text) {
  auto list = json::from_text<std::vector<std::string>>(text);
  // The parse error is dropped, so malformed text and JSON of another shape look alike to the
  // caller; "[]" still gives an empty list, not an absent one.
  if (!list) return std::nullopt;
  return std::move(*list);
}

}  // namespace ombrel
