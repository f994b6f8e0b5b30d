// Object type and view commands: create, change, read, list and order Types;
// rename them; count and list how a Type is used; create, rename,
// reconfigure, read, delete and list a Type's views; copy definitions to a
// Type and promote a local definition to its owner's Type.
//
// | command                         | reports, after the write                      |
// | create_object_type              | upsert_object_type                            |
// | update_object_type              | upsert_object_type with the Type read back    |
// | rename_object_type              | upsert_object_type with the Type read back    |
// | reorder_object_types            | upsert_object_type per listed Type found, in  |
// |                                 | list order (unknown ids skipped)              |
// | create_object_type_view         | upsert_object_type_view                       |
// | rename_object_type_view         | upsert_object_type_view with the view read back |
// | update_object_type_view_config  | upsert_object_type_view (nothing for an unknown id) |
// | delete_object_type_view         | delete_object_type_view (also for an unknown id) |
// | copy_property_definitions       | every definition of the target Type           |
// | promote_property_to_type        | the Type's definitions; the owner's picture   |
// The other commands read only. `update_object_type` writes its fields one
// after the other: a refusal at one keeps the ones before and reports nothing.
//
// Thread safety: under the session lock (app/commands/frame.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/filter_records.hpp"
#include "app/commands/frame.hpp"
#include "app/commands/settable_codec.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "core/model/object_types.hpp"
#include "json/record.hpp"

namespace ombrel::app {

// The `update` of update_object_type: only what is given changes; `icon` and
// `color` can be cleared by null, null elsewhere leaves the field.
struct ObjectTypeUpdateInput {
  std::optional<std::string> name{};
  std::optional<std::string> plural_name{};
  Settable<std::string> icon{};
  Settable<std::string> color{};
  std::optional<std::string> description{};
  friend bool operator==(const ObjectTypeUpdateInput&, const ObjectTypeUpdateInput&) = default;
};
constexpr auto describe(std::type_identity<ObjectTypeUpdateInput>) {
  using json::field;
  using U = ObjectTypeUpdateInput;
  return json::record("ObjectTypeUpdate", field("name", &U::name), field("plural_name", &U::plural_name),
                      field("icon", &U::icon).with_default(), field("color", &U::color).with_default(),
                      field("description", &U::description).with_default());
}

TextResult<ObjectType> create_object_type_in_session(WorkspaceSession& ws, const std::string& name);
TextResult<ObjectType> update_object_type_in_session(WorkspaceSession& ws, const std::string& id,
                                                     const ObjectTypeUpdateInput& update);
TextResult<ObjectType> rename_object_type_in_session(WorkspaceSession& ws, const std::string& id,
                                                     const std::string& name);
TextResult<std::optional<ObjectType>> get_object_type_in_session(WorkspaceSession& ws, const std::string& id);
TextResult<std::vector<ObjectType>> list_object_types_in_session(WorkspaceSession& ws);
TextResult<void> reorder_object_types_in_session(WorkspaceSession& ws, const std::vector<std::string>& ordered_ids);
TextResult<std::int64_t> count_objects_of_type_in_session(WorkspaceSession& ws, const std::string& type_id);
TextResult<std::int64_t> count_references_to_object_type_in_session(WorkspaceSession& ws,
                                                                   const std::string& type_id);
TextResult<std::vector<std::string>> list_incomplete_objects_for_type_in_session(WorkspaceSession& ws,
                                                                                const std::string& type_id);

TextResult<ObjectTypeView> create_object_type_view_in_session(WorkspaceSession& ws, const std::string& type_id,
                                                              const std::string& name, const std::string& view_kind,
                                                              const std::string& config);
TextResult<ObjectTypeView> rename_object_type_view_in_session(WorkspaceSession& ws, const std::string& id,
                                                              const std::string& name);
TextResult<void> update_object_type_view_config_in_session(WorkspaceSession& ws, const std::string& id,
                                                           const std::string& config);
TextResult<std::optional<ObjectTypeView>> get_object_type_view_in_session(WorkspaceSession& ws,
                                                                          const std::string& id);
TextResult<void> delete_object_type_view_in_session(WorkspaceSession& ws, const std::string& id);
TextResult<std::vector<ObjectTypeView>> list_object_type_views_in_session(WorkspaceSession& ws,
                                                                          const std::string& type_id);

// The objects a view shows, by lower-case name.
TextResult<std::vector<Object>> query_objects_for_view_in_session(WorkspaceSession& ws,
                                                                  const ObjectQueryFilters& filters,
                                                                  const std::optional<std::string>& host_object_id);

TextResult<std::vector<PropertyDefinition>> copy_property_definitions_in_session(
    WorkspaceSession& ws, const std::vector<std::string>& definition_ids, const std::string& target_type_id);
TextResult<PropertyDefinition> promote_property_to_type_in_session(WorkspaceSession& ws, const std::string& id);

std::vector<CommandEntry> object_type_commands();

}  // namespace ombrel::app
