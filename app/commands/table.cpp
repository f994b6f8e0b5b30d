#include "app/commands/table.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "app/commands/assets.hpp"
#include "app/commands/content.hpp"
#include "app/commands/export.hpp"
#include "app/commands/favorites.hpp"
#include "app/commands/frame.hpp"
#include "app/commands/history.hpp"
#include "app/commands/members.hpp"
#include "app/commands/object_types.hpp"
#include "app/commands/objects.hpp"
#include "app/commands/pm.hpp"
#include "app/commands/preferences.hpp"
#include "app/commands/properties.hpp"
#include "app/commands/release_notes.hpp"
#include "app/commands/remote_sharing.hpp"
#include "app/commands/search.hpp"
#include "app/commands/settings.hpp"
#include "app/commands/sync.hpp"
#include "app/commands/tags.hpp"
#include "app/commands/templates.hpp"
#include "app/commands/themes.hpp"
#include "app/commands/trash.hpp"
#include "app/commands/tree.hpp"
#include "app/commands/type_deletion.hpp"
#include "app/commands/type_suggestions.hpp"
#include "app/commands/workspace_session.hpp"
#include "app/commands/workspace_import.hpp"
#include "app/commands/workspaces.hpp"
#include "app/state/picked_import.hpp"
#include "app/state/spellcheck_switch.hpp"
#include "app/state/workspace_session.hpp"

namespace ombrel::app {

namespace {

// The commands that change the open workspace's copy, and that a reader's
// copy refuses. Not among them: the program's own files (preferences, the
// workspace list, favourites), what the server itself decides (invitations,
// accesses, versions: it answers by the role), the copy's caches and indexes
// (content and assets arriving from the server, search, migration passes),
// the sync round, and the reads whose side effects belong to the program
// (the members' list registering the user, notifications taken).
constexpr std::string_view kWorkspaceChanges[] = {
    "create_object", "rename_object", "update_object", "remove_object",
    "create_whiteboard", "create_unplaced_whiteboard", "place_object_in_tree", "reorder_tree_entries",
    "move_tree_entry", "remove_object_from_tree",
    "create_tag", "rename_tag", "set_tag_color", "delete_tag", "attach_tag", "detach_tag", "set_object_tags",
    "create_object_type", "update_object_type", "rename_object_type", "reorder_object_types",
    "create_object_type_view", "rename_object_type_view", "update_object_type_view_config",
    "delete_object_type_view", "copy_property_definitions", "promote_property_to_type",
    "upsert_property_definition", "remove_property_definition", "reorder_property_definitions",
    "set_property_value", "clear_property_value", "replace_property_values", "replace_relation_values",
    "insert_content_update",
    "pm_enable_module", "pm_upsert_task_type", "pm_upsert_discipline", "pm_delete_discipline",
    "pm_delete_task_type", "pm_create_task", "pm_update_task", "pm_move_task_to_workstream", "pm_triage_task",
    "pm_untriage_task", "pm_set_task_status", "pm_set_task_position", "pm_archive_task", "pm_restore_task",
    "pm_delete_task", "pm_create_workstream", "pm_update_workstream", "pm_organize_workstreams",
    "pm_set_workstreams_category", "pm_archive_workstream", "pm_restore_workstream", "pm_delete_workstream",
    "pm_create_link", "pm_set_link_spec", "pm_delete_link", "pm_create_milestone", "pm_update_milestone",
    "pm_close_milestone", "pm_cut_milestone_scope", "pm_archive_milestone", "pm_restore_milestone",
    "pm_delete_milestone", "pm_create_test_case", "pm_update_test_case", "pm_set_test_case_result",
    "pm_archive_test_case", "pm_restore_test_case", "pm_delete_test_case", "pm_link_bug", "pm_unlink_bug",
    "pm_create_notification",
    "set_workspace_setting",
    "add_member", "remove_member", "update_member_role",
    "delete_asset", "insert_asset_from_bytes", "insert_asset_raw", "pick_and_insert_asset",
    "delete_object", "move_tree_entry_to_trash", "empty_trash", "delete_trash_entry", "restore_trash_entry",
    "restore_object_to_point", "restore_object_event", "set_object_type", "save_object_as_template",
    "apply_template",
    "convert_and_delete_object_type", "trash_objects_and_delete_object_type", "undo_delete_object_type",
    "create_type_from_suggestion", "attach_objects_to_type_from_suggestion", "dismiss_type_suggestion",
};

// A change command answers the read-only refusal before it takes anything.
void gate_change(CommandEntry& entry) {
  entry.writes = true;
  entry.run = [run = std::move(entry.run)](App& app, Invocation& invocation) {
    if (auto session = app.states.find<WorkspaceSession>())
      if (auto refusal = read_only_refusal(*session)) return invocation.resolver.reject(*refusal);
    run(app, invocation);
  };
}

}  // namespace

std::span<const std::string_view> workspace_change_commands() { return kWorkspaceChanges; }

void manage_start_states(App& app) {
  app.states.manage(std::make_shared<WorkspaceSession>());
  app.states.manage(std::make_shared<PickedImportState>());
  app.states.manage(std::make_shared<SpellcheckSwitch>());
  install_remote_asset_fetch();
}

std::vector<CommandEntry> command_table() {
  std::vector<CommandEntry> table;
  for (auto group : {preference_commands, release_note_commands, export_commands, workspace_commands,
                     workspace_session_commands, sync_commands, object_commands, tree_commands,
                     tag_commands, object_type_commands, property_commands, pm_commands, setting_commands,
                     member_commands, favorite_commands, theme_commands, asset_commands, trash_commands,
                     history_commands, template_commands, type_deletion_commands, type_suggestion_commands,
                     search_commands, content_commands, workspace_import_commands, remote_sharing_commands}) {
    auto rows = group();
    table.insert(table.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  }
  for (auto& entry : table)
    if (std::ranges::find(kWorkspaceChanges, entry.name) != std::end(kWorkspaceChanges)) gate_change(entry);
  return table;
}

}  // namespace ombrel::app
