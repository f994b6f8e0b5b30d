// Templates and changes of Type of one object: save an object as a
// template, fill an object from a template, plan and apply a change of Type.
//
// | command                 | reports, after the write                          |
// | set_object_type         | the object's picture under its new Type; then     |
// |                         | delete_property_definition per absorbed local     |
// |                         | definition, in the order the retyping deleted them|
// | save_object_as_template | the new template's picture; its tags              |
// | apply_template          | the target's picture; its tags                    |
// `plan_type_change` reads only. Content copied from a template travels
// apart from the metadata operations.
//
// Thread safety: under the session lock (app/commands/frame.hpp).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/commands/frame.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "core/model/retyping.hpp"
#include "core/model/templates.hpp"

namespace ombrel::app {

class LiveContentRooms;

TextResult<RetypingOutcome> set_object_type_in_session(WorkspaceSession& ws, const std::string& object_id,
                                                       const std::string& object_type_id,
                                                       const std::vector<std::string>& conversions,
                                                       const ChangeStamp& stamp);
TextResult<RetypingPlan> plan_type_change_in_session(WorkspaceSession& ws, const std::string& object_id,
                                                     const std::string& target_type_id);
TextResult<Object> save_object_as_template_in_session(WorkspaceSession& ws, const std::string& source_id,
                                                      const std::string& name, const ChangeStamp& stamp);
TextResult<ApplyTemplateResult> apply_template_in_session(WorkspaceSession& ws,
                                                          const std::string& template_id,
                                                          const std::string& target_id,
                                                          const ChangeStamp& stamp,
                                                          const LiveContentRooms* rooms = nullptr);

std::vector<CommandEntry> template_commands();

}  // namespace ombrel::app
