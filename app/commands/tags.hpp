// Tag commands: create, rename, recolour and delete tags, attach and detach
// them, replace an object's tag set, and list tags.
//
// | command             | reports, after the write                                  |
// | create_tag          | upsert_tag (also for the existing tag of that name)       |
// | rename_tag          | upsert_tag with the tag read back                         |
// | set_tag_color       | upsert_tag with the tag read back                         |
// | delete_tag          | set_object_tags per object that carried it, delete_tag    |
// | attach_tag          | set_object_tags                                            |
// | detach_tag          | set_object_tags                                            |
// | set_object_tags     | set_object_tags                                            |
// The listings report nothing. A tag that cannot be read back after a
// rename or recolour is "tag introuvable" and reports nothing.
//
// Thread safety: under the session lock (app/commands/frame.hpp).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/frame.hpp"
#include "app/dispatch/dispatcher.hpp"

namespace ombrel::app {

using Author = std::optional<std::string>;

TextResult<Tag> create_tag_in_session(WorkspaceSession& ws, const std::string& name,
                                      const std::optional<std::string>& color);
TextResult<Tag> rename_tag_in_session(WorkspaceSession& ws, const std::string& id, const std::string& name);
TextResult<Tag> set_tag_color_in_session(WorkspaceSession& ws, const std::string& id, const std::string& color);
TextResult<void> delete_tag_in_session(WorkspaceSession& ws, const std::string& id, const Author& author);
TextResult<void> attach_tag_in_session(WorkspaceSession& ws, const std::string& object_id, const std::string& tag_id,
                                       const Author& author);
TextResult<void> detach_tag_in_session(WorkspaceSession& ws, const std::string& object_id, const std::string& tag_id,
                                       const Author& author);
TextResult<void> set_object_tags_in_session(WorkspaceSession& ws, const std::string& object_id,
                                            const std::vector<std::string>& tag_ids, const Author& author);
TextResult<std::vector<Tag>> list_tags_in_session(WorkspaceSession& ws);
TextResult<std::vector<Tag>> list_object_tags_in_session(WorkspaceSession& ws, const std::string& object_id);
// Object id to its tag ids by lower-case tag name; untagged objects absent.
TextResult<std::map<std::string, std::vector<std::string>>> list_tags_by_object_in_session(WorkspaceSession& ws);

std::vector<CommandEntry> tag_commands();

}  // namespace ombrel::app
