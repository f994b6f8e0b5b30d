// Type suggestions: propose new Types from the local definitions that pages
// share, turn a proposal into a new Type or attach its objects to an
// existing one, and dismiss a proposal.
//
// | command                                | reports, after the write          |
// | create_type_from_suggestion            | upsert_object_type; the Type's    |
// |                                        | definitions; each listed object's |
// |                                        | picture (unknown ids skipped)     |
// | attach_objects_to_type_from_suggestion | the Type's definitions; each      |
// |                                        | listed object's picture           |
// `suggest_object_types` reads only; `dismiss_type_suggestion` writes a
// setting of this workspace database alone and reports nothing.
//
// Thread safety: under the session lock (app/commands/frame.hpp).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/commands/frame.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "core/model/type_suggestions.hpp"

namespace ombrel::app {

TextResult<std::vector<TypeSuggestion>> suggest_object_types_in_session(WorkspaceSession& ws);
TextResult<ObjectType> create_type_from_suggestion_in_session(WorkspaceSession& ws,
                                                              const std::vector<std::string>& object_ids,
                                                              const std::vector<std::string>& property_names,
                                                              const std::string& new_type_name,
                                                              const ChangeStamp& stamp);
TextResult<ObjectType> attach_objects_to_type_from_suggestion_in_session(
    WorkspaceSession& ws, const std::vector<std::string>& object_ids,
    const std::vector<std::string>& property_names, const std::string& existing_type_id,
    const ChangeStamp& stamp);
TextResult<void> dismiss_type_suggestion_in_session(WorkspaceSession& ws, const std::string& signature,
                                                    const std::vector<std::string>& object_ids);

std::vector<CommandEntry> type_suggestion_commands();

}  // namespace ombrel::app
