// Object commands: create, read, rename, update and remove objects for good.
//
// | command        | reports, after the write                                   |
// | create_object  | the object's picture; its tags (with a template); its      |
// |                | placement (with a placement: the picture again, then       |
// |                | set_tree_placement)                                        |
// | rename_object  | the object's picture                                       |
// | update_object  | the object's picture (nothing for an unknown id)           |
// | remove_object  | delete_object                                               |
// `rename_object`, and `update_object` with a name, first rebuild the search
// entries of the object and of the objects that reference it.
// `get_object` reads only and answers null for an unknown id; the listings
// (`list_objects_by_type`, `list_all_objects`, `list_templates`) and
// `is_object_incomplete` read only.
//
// Thread safety: under the session lock (app/commands/frame.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/frame.hpp"
#include "app/commands/settable_codec.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "core/model/objects.hpp"
#include "core/model/templates.hpp"
#include "json/record.hpp"

namespace ombrel::app {

class LiveContentRooms;

// Where a new object goes in the sidebar tree.
struct TreePlacementInput {
  std::optional<std::string> parent_entry_id{};
  std::optional<std::int64_t> position{};
  friend bool operator==(const TreePlacementInput&, const TreePlacementInput&) = default;
};
constexpr auto describe(std::type_identity<TreePlacementInput>) {
  using json::field;
  return json::record("TreePlacementInput", field("parent_entry_id", &TreePlacementInput::parent_entry_id),
                      field("position", &TreePlacementInput::position));
}

// The `object` of create_object; its author is the creation's.
struct NewObjectInput {
  std::string object_type_id{};
  std::string name{};
  std::optional<std::string> icon{};
  std::optional<std::string> created_by{};
  std::optional<TreePlacementInput> placement{};
  std::optional<std::string> template_id{};
  friend bool operator==(const NewObjectInput&, const NewObjectInput&) = default;
};
constexpr auto describe(std::type_identity<NewObjectInput>) {
  using json::field;
  return json::record("NewObjectInput", field("object_type_id", &NewObjectInput::object_type_id),
                      field("name", &NewObjectInput::name), field("icon", &NewObjectInput::icon),
                      field("created_by", &NewObjectInput::created_by),
                      field("placement", &NewObjectInput::placement),
                      field("template_id", &NewObjectInput::template_id));
}

// The `update` of update_object: only what is given changes; `icon` and
// `template_target_type_id` can be cleared by null, the others cannot.
struct ObjectUpdateInput {
  std::optional<std::string> name{};
  std::optional<std::string> object_type_id{};
  std::optional<bool> is_template{};
  Settable<std::string> icon{};
  Settable<std::string> template_target_type_id{};
  friend bool operator==(const ObjectUpdateInput&, const ObjectUpdateInput&) = default;
};
constexpr auto describe(std::type_identity<ObjectUpdateInput>) {
  using json::field;
  return json::record("ObjectUpdate", field("name", &ObjectUpdateInput::name),
                      field("object_type_id", &ObjectUpdateInput::object_type_id),
                      field("is_template", &ObjectUpdateInput::is_template),
                      field("icon", &ObjectUpdateInput::icon).with_default(),
                      field("template_target_type_id", &ObjectUpdateInput::template_target_type_id).with_default());
}

using Author = std::optional<std::string>;

// A template's content is copied through the content store, without author;
// on a copy held on a server (`remote`) the copied text waits to be sent.
const TemplateContent& template_content(bool remote);

TextResult<Object> create_object_in_session(WorkspaceSession& ws, const NewObjectInput& input);
TextResult<std::optional<Object>> get_object_in_session(WorkspaceSession& ws, const std::string& id);
TextResult<void> rename_object_in_session(WorkspaceSession& ws, const std::string& id, const std::string& name,
                                          const Author& author);
TextResult<void> update_object_in_session(WorkspaceSession& ws, const std::string& id,
                                          const ObjectUpdateInput& update, const Author& author);
// The object's live room, when `rooms` is given, is told it is gone.
TextResult<void> remove_object_in_session(WorkspaceSession& ws, const std::string& id, const Author& author,
                                          const LiveContentRooms* rooms = nullptr);

std::vector<CommandEntry> object_commands();

}  // namespace ombrel::app
