// Property commands: remove and order definitions, list them, write and read
// property and relation values, and the relation listings with their
// targets resolved.
//
// | command                     | reports, after the write                         |
// | upsert_property_definition  | the written definition's scope; then each object |
// |                             | whose values a change of kind rewrote, by id     |
// | remove_property_definition  | the removed definition's scope; delete_property_ |
// |                             | definition once it is gone; with "localize" each |
// |                             | object that held values, with its local copy     |
// | reorder_property_definitions| the scope of the first listed definition         |
// | set_property_value          | the object's picture                             |
// | clear_property_value        | the object's picture                             |
// | replace_property_values     | the object's picture                             |
// | replace_relation_values     | the object's picture                             |
// The listings and `count_property_values_to_conform` read only.
//
// Thread safety: under the session lock (app/commands/frame.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/frame.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "core/model/property_values.hpp"
#include "json/enumeration.hpp"
#include "json/record.hpp"

namespace ombrel::app {

// How remove_property_definition treats the values: "delete" drops them,
// "localize" gives each holder a local copy of the definition.
enum class DefinitionRemoval { Delete, Localize };
constexpr auto describe(std::type_identity<DefinitionRemoval>) {
  return json::enumeration<DefinitionRemoval>(
      "DefinitionRemoval", {{"delete", DefinitionRemoval::Delete}, {"localize", DefinitionRemoval::Localize}});
}

using Author = std::optional<std::string>;
using Ids = std::vector<std::string>;

TextResult<PropertyDefinition> upsert_property_definition_in_session(WorkspaceSession& ws,
                                                                    const PropertyDefinition& definition,
                                                                    const Author& author);
TextResult<Ids> remove_property_definition_in_session(WorkspaceSession& ws, const std::string& id,
                                                      DefinitionRemoval mode, const Author& author);
TextResult<void> reorder_property_definitions_in_session(WorkspaceSession& ws, const Ids& ordered_ids);
TextResult<std::vector<PropertyDefinition>> list_local_definitions_for_objects_in_session(WorkspaceSession& ws,
                                                                                         const Ids& object_ids);
TextResult<void> set_property_value_in_session(WorkspaceSession& ws, const std::string& object_id,
                                               const std::string& definition_id, const std::string& value,
                                               const Author& author);
TextResult<void> clear_property_value_in_session(WorkspaceSession& ws, const std::string& object_id,
                                                 const std::string& definition_id, const Author& author);
TextResult<void> replace_property_values_in_session(WorkspaceSession& ws, const std::string& object_id,
                                                    const std::vector<PropertyValue>& values, const Author& author);
TextResult<void> replace_relation_values_in_session(WorkspaceSession& ws, const std::string& object_id,
                                                    const std::vector<RelationValue>& relations,
                                                    const Author& author);

std::vector<CommandEntry> property_commands();

}  // namespace ombrel::app
