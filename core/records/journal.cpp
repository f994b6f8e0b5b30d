/*
 * Reads an event by moving the JSON value into the typed reader.
 */
#include "core/records/journal.hpp"

namespace ombrel {

json::Result<ObjectEvent> ObjectEvent::deserialize_content(json::Value&& value) {
  return json::from_value<ObjectEvent>(std::move(value));
}

}  // namespace ombrel
