// Readers of values and lists from an already parsed JSON value: the payload
// of a metadata operation is parsed whole before its kind is known, then its
// fields are read with these. Each reader spends the value it is given; a
// list fails as a whole on its first bad element, leaving nothing behind.
//
// Lists reserve their element count ahead, capped near 1 MiB of storage.
// Messages are the record readers' ("invalid type: integer `1`, expected a
// boolean", "missing field `object_id`", ...), without a position.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/records/journal.hpp"
#include "core/records/object_model.hpp"
#include "json/record.hpp"

namespace ombrel {

// A parsed value holds what JSON text can give and nothing more: its keys are
// texts, so no reader here takes an integer key for a field position, and it
// has no byte strings or wrapped values, so none is handled.

// A JSON string, nothing else.
json::Result<std::string> core_string_from_content(json::Value&& value);
// null -> absent; otherwise as core_string_from_content ("" stays "").
json::Result<std::optional<std::string>> core_option_string_from_content(json::Value&& value);
// null -> absent; an integer in the signed 64-bit range; a larger one is an
// invalid value, anything else an invalid type.
json::Result<std::optional<std::int64_t>> core_option_i64_from_content(json::Value&& value);
// An array of JSON strings, in order; null is refused ("expected a sequence").
json::Result<std::vector<std::string>> core_string_list_from_content(json::Value&& value);
json::Result<std::optional<std::vector<std::string>>> core_option_string_list_from_content(json::Value&& value);
// Arrays of records, each element read by its record's reader.
json::Result<std::vector<ObjectEvent>> core_object_event_list_from_content(json::Value&& value);
json::Result<std::vector<PropertyValue>> core_property_value_list_from_content(json::Value&& value);
json::Result<std::vector<RelationValue>> core_relation_value_list_from_content(json::Value&& value);

// Any value kind the records use (lists of texts or records, booleans,
// optional integers, optional lists of texts) read from a parsed value.
template <class T>
json::Result<T> read_content(json::Value&& value) {
  return json::from_value<T>(std::move(value));
}

}  // namespace ombrel
