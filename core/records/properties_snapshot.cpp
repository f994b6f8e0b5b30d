/*
 * Reads snapshot text through the generic record reader, then narrows the result to what callers
 * may use.
 */
#include "core/records/properties_snapshot.hpp"

namespace ombrel {

json::Result<PropertiesSnapshot> parse_properties_snapshot(std::string_view text) {
  return json::from_text<PropertiesSnapshot>(text);
}

std::optional<PropertiesSnapshot> usable_properties_snapshot(std::optional<std::string_view> stored) {
  if (!stored) return std::nullopt;
  auto snapshot = parse_properties_snapshot(*stored);
  // The read is tested first, since a failed one holds no version to compare.
  if (!snapshot || snapshot->format_version != kPropertiesSnapshotFormat) return std::nullopt;
  return std::move(*snapshot);
}

}  // namespace ombrel
