// Sidebar tree commands: list the tree, create whiteboards (placed or not),
// place an object, reorder siblings, move an entry, take an object out.
//
// | command                    | reports, after the write                       |
// | create_whiteboard          | the new object's placement (push_tree_placement) |
// | create_unplaced_whiteboard | the new object's picture                       |
// | place_object_in_tree       | the object's placement                         |
// | reorder_tree_entries       | each listed entry's placement, in list order   |
// | move_tree_entry            | the moved entry's placement                    |
// | remove_object_from_tree    | remove_tree_placement (also without an entry)  |
// A new whiteboard's search entry is written before it is reported; a
// failure there is only logged ("[search] indexation du whiteboard ...").
// The children of a removed entry are not reported: a receiver re-parents
// them the same way.
//
// Thread safety: under the session lock (app/commands/frame.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/frame.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "json/record.hpp"

namespace ombrel::app {

// One row of the sidebar listing: the entry and its object's face.
struct TreeListEntry {
  std::string id{};
  std::string entry_kind{};
  std::optional<std::string> parent_entry_id{};
  std::int64_t position = 0;
  std::string name{};
  std::optional<std::string> icon{};
  std::optional<std::string> object_type_id{};
  bool is_template = false;
  friend bool operator==(const TreeListEntry&, const TreeListEntry&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<TreeListEntry>) {
  using json::field;
  return json::record("TreeListEntry",
                      field("id", &TreeListEntry::id),
                      field("entry_kind", &TreeListEntry::entry_kind),
                      field("parent_entry_id", &TreeListEntry::parent_entry_id),
                      field("position", &TreeListEntry::position),
                      field("name", &TreeListEntry::name),
                      field("icon", &TreeListEntry::icon),
                      field("object_type_id", &TreeListEntry::object_type_id),
                      field("is_template", &TreeListEntry::is_template));
}
// clang-format on

using Author = std::optional<std::string>;

// Every entry whose object exists, by parent entry (root first) and position.
TextResult<std::vector<TreeListEntry>> list_tree_entries_in_session(WorkspaceSession& ws);
TextResult<TreeListEntry> create_whiteboard_in_session(WorkspaceSession& ws, const std::string& name,
                                                       const std::optional<std::string>& parent_entry_id,
                                                       const Author& created_by);
TextResult<Object> create_unplaced_whiteboard_in_session(WorkspaceSession& ws, const std::string& name,
                                                         const Author& created_by);
TextResult<TreeEntry> place_object_in_tree_in_session(WorkspaceSession& ws, const std::string& object_id,
                                                      const std::optional<std::string>& parent_entry_id,
                                                      std::optional<std::int64_t> position);
TextResult<void> reorder_tree_entries_in_session(WorkspaceSession& ws, const std::vector<std::string>& ordered_ids);
TextResult<void> move_tree_entry_in_session(WorkspaceSession& ws, const std::string& id,
                                            const std::optional<std::string>& parent_entry_id);
TextResult<void> remove_object_from_tree_in_session(WorkspaceSession& ws, const std::string& object_id);

std::vector<CommandEntry> tree_commands();

}  // namespace ombrel::app
