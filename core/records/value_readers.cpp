/*
 * Binds each named reader to one result type and passes the value on to the `read_content`
 * template, so the checks and messages come from the JSON library's `from_value`.
 */
#include "core/records/value_readers.hpp"

namespace ombrel {

json::Result<std::string> core_string_from_content(json::Value&& value) {
  // A named rvalue reference is an lvalue, so the move has to be repeated here for the call to
  // compile.
  return read_content<std::string>(std::move(value));
}

json::Result<std::optional<std::int64_t>> core_option_i64_from_content(json::Value&& value) {
  return read_content<std::optional<std::int64_t>>(std::move(value));
}

json::Result<std::optional<std::string>> core_option_string_from_content(json::Value&& value) {
  return read_content<std::optional<std::string>>(std::move(value));
}

json::Result<std::vector<std::string>> core_string_list_from_content(json::Value&& value) {
  return read_content<std::vector<std::string>>(std::move(value));
}

// The optional wraps the list and not its elements: a null in place of the list is absent, while
// `[]` is a present, empty list.
json::Result<std::optional<std::vector<std::string>>> core_option_string_list_from_content(json::Value&& value) {
  return read_content<std::optional<std::vector<std::string>>>(std::move(value));
}

json::Result<std::vector<ObjectEvent>> core_object_event_list_from_content(json::Value&& value) {
  return read_content<std::vector<ObjectEvent>>(std::move(value));
}

json::Result<std::vector<PropertyValue>> core_property_value_list_from_content(json::Value&& value) {
  return read_content<std::vector<PropertyValue>>(std::move(value));
}

json::Result<std::vector<RelationValue>> core_relation_value_list_from_content(json::Value&& value) {
  return read_content<std::vector<RelationValue>>(std::move(value));
}

}  // namespace ombrel
