/*
 * Gathers the commands of all groups into the one table the app runs from, and puts a role check
 * in front of those that change the open workspace. The name lists say what kind each command is,
 * and kKinds ties each list to its kind for the lookups. command_table collects the rows of the
 * groups, asks command_kind about each name and hands the changes to gate_change. The wrapped
 * command looks up the WorkspaceSession when it is called, so manage_start_states has to have run
 * on the same App for the check to have a role to go by.
 */
#include "app/commands/table.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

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

// What each command of the table is to the open workspace's copy; a
// command added to a group says it here (a test fails for one that does not).

// Changes of the open workspace: a reader's copy refuses them (what a
// reader holds is what the server holds), content migration passes included.
constexpr std::string_view kChanges[] = {
    "create_object", "rename_object", "update_object", "remove_object", "create_whiteboard",
    "create_unplaced_whiteboard", "place_object_in_tree", "reorder_tree_entries", "move_tree_entry",
    "remove_object_from_tree", "create_tag", "rename_tag", "set_tag_color", "delete_tag", "attach_tag",
    "detach_tag", "set_object_tags", "create_object_type", "update_object_type", "rename_object_type",
    "reorder_object_types", "create_object_type_view", "rename_object_type_view",
    "update_object_type_view_config", "delete_object_type_view", "copy_property_definitions",
    "promote_property_to_type", "remove_property_definition", "upsert_property_definition",
    "reorder_property_definitions", "set_property_value", "clear_property_value", "replace_property_values",
    "replace_relation_values", "insert_content_update", "apply_content_migration_batch",
    "apply_wikilink_migration_batch", "apply_toggle_migration_batch", "pm_enable_module", "pm_upsert_task_type",
    "pm_upsert_discipline", "pm_delete_discipline", "pm_delete_task_type", "pm_create_task", "pm_update_task",
    "pm_move_task_to_workstream", "pm_triage_task", "pm_untriage_task", "pm_set_task_status",
    "pm_set_task_position", "pm_archive_task", "pm_restore_task", "pm_delete_task", "pm_create_workstream",
    "pm_update_workstream", "pm_organize_workstreams", "pm_set_workstreams_category", "pm_archive_workstream",
    "pm_restore_workstream", "pm_delete_workstream", "pm_create_link", "pm_set_link_spec", "pm_delete_link",
    "pm_create_milestone", "pm_update_milestone", "pm_close_milestone", "pm_cut_milestone_scope",
    "pm_archive_milestone", "pm_restore_milestone", "pm_delete_milestone", "pm_create_test_case",
    "pm_update_test_case", "pm_set_test_case_result", "pm_archive_test_case", "pm_restore_test_case",
    "pm_delete_test_case", "pm_link_bug", "pm_unlink_bug", "pm_create_notification", "set_workspace_setting",
    "add_member", "remove_member", "update_member_role", "delete_asset", "insert_asset_from_bytes",
    "insert_asset_raw", "pick_and_insert_asset", "delete_object", "move_tree_entry_to_trash", "empty_trash",
    "delete_trash_entry", "restore_trash_entry", "restore_object_to_point", "restore_object_event",
    "set_object_type", "save_object_as_template", "apply_template", "convert_and_delete_object_type",
    "trash_objects_and_delete_object_type", "undo_delete_object_type", "create_type_from_suggestion",
    "attach_objects_to_type_from_suggestion", "dismiss_type_suggestion",
};

// The changes the server takes from the workspace's owner and admins alone
// and drops from anyone else without a word (core/sync/apply_ops.cpp), with
// the refusal an editor's copy answers them before it writes: done there,
// they would stand on that copy alone until a pull took them back.
constexpr std::pair<std::string_view, std::string_view> kBelowAdminRefusals[] = {
    {"set_workspace_setting", kSettingNotForThisRole}, {"pm_enable_module", kSettingNotForThisRole},
    {"add_member", kMembersNotForThisRole},           {"remove_member", kMembersNotForThisRole},
    {"update_member_role", kMembersNotForThisRole},   {"empty_trash", kPurgeNotForThisRole},
    {"delete_trash_entry", kPurgeNotForThisRole},
};

// Reads of the open workspace, the notifications taken and the members'
// list that registers the user included (their side effects are the
// program's own).
constexpr std::string_view kReads[] = {
    "peer_metadata_revision", "local_metadata_revision", "get_object", "list_tree_entries", "list_tags",
    "list_object_tags", "list_tags_by_object", "list_objects_by_type", "list_all_objects", "list_templates",
    "is_object_incomplete", "get_object_type", "list_object_types", "count_objects_of_type",
    "count_references_to_object_type", "list_incomplete_objects_for_type", "get_object_type_view",
    "list_object_type_views", "query_objects_for_view", "list_local_definitions_for_objects",
    "list_property_values", "list_relation_values", "list_relation_values_by_type",
    "list_relations_resolved_by_type", "list_relations_resolved_for_object", "list_property_values_by_type",
    "list_property_definitions_for_object", "list_property_definitions_for_type",
    "count_property_definition_usage", "count_property_values_to_conform", "list_all_property_definitions",
    "quick_access_search", "list_referencing_objects", "list_relating_objects", "quick_access_property_matches",
    "export_object_type_as_json", "export_object_type_as_csv", "export_view_as_json", "export_view_as_csv",
    "has_content", "read_preview_state", "read_stored_board_elements", "count_unsent_changes", "list_content_targets", "read_cached_content",
    "read_content_migration_batch", "read_wikilink_migration_batch", "read_toggle_migration_batch",
    "pm_get_state", "pm_state_revision", "pm_take_notifications", "get_workspace_setting", "get_members", "get_asset_data_url",
    "list_trash_entries", "list_object_history_events", "list_restorable_object_events",
    "reconstruct_object_at", "plan_object_point_restoration", "plan_type_change", "preview_type_deletion",
    "suggest_object_types",
};

// The program's own files (preferences, the workspace list, profile,
// favourites, themes) and the files the user saves or imports.
constexpr std::string_view kProgramFiles[] = {
    "get_preferences", "save_preferences", "should_show_onboarding", "set_spellcheck_enabled",
    "mark_release_note_seen", "release_note_to_show", "save_text_file", "save_png_file", "app_add_workspace",
    "app_list_workspaces", "app_remove_workspace", "app_rename_workspace", "create_local_workspace",
    "get_profile", "save_profile", "local_sync_secret", "local_server_status", "open_workspace",
    "is_shared_on_network", "get_home_layout", "save_home_layout", "add_favorite", "remove_favorite",
    "reorder_favorites", "list_favorites", "record_recent_object", "list_recent_objects", "list_themes",
    "read_theme_css", "open_themes_folder", "restore_pointer_visibility", "create_remote_workspace",
    "join_remote_workspace", "forget_workspace", "import_workspace_db", "local_ip_address",
    "pick_workspace_file", "stage_import_file",
};

// The caches and indexes the copy derives on its own: content and assets
// arriving from the server, search and references.
constexpr std::string_view kDerivedCaches[] = {
    "reindex_object", "build_search_index", "rebuild_reference_index", "cache_content_update",
    "reindex_cached_objects", "purge_content_cache", "mark_content_synced", "ensure_asset_cached",
};

// What the server decides and answers by the role: the sync round,
// invitations, accesses, versions, presence, embeds.
constexpr std::string_view kServerDecides[] = {
    "check_server_origin", "sync_workspace_metadata", "create_workspace_invitation",
    "list_workspace_invitations", "revoke_workspace_invitation", "list_workspace_accesses",
    "revoke_workspace_access", "set_workspace_access_role", "create_milestone_version",
    "create_restore_version", "list_versions", "get_version", "delete_version", "presence_heartbeat",
    "resolve_embed_url",
};

// Joins the lists to their kinds, and both lookups below walk it in this order. A name belongs in
// one list: if it stood in two, command_kind would answer the first kind while command_kinds would
// give the name twice. The spans and names point at constants that last as long as the program, so
// they can be handed out without copying.
constexpr std::pair<CommandKind, std::span<const std::string_view>> kKinds[] = {
    {CommandKind::WorkspaceChange, kChanges},  {CommandKind::WorkspaceRead, kReads},
    {CommandKind::ProgramFiles, kProgramFiles}, {CommandKind::DerivedCache, kDerivedCaches},
    {CommandKind::ServerDecides, kServerDecides},
};

// A change command answers the refusal of its role before it takes anything.
void gate_change(CommandEntry& entry) {
  // Set on the entry itself, so whoever holds the table can tell that the command writes without
  // asking for its kind.
  entry.writes = true;
  // The old run is moved into the new one before the assignment replaces it, so the command is
  // wrapped and not lost. The admin refusal is looked up here, once, when the table is built, and
  // its text is a constant that the lambda can keep a view of. Calling this twice on one entry
  // would check the role twice.
  entry.run = [run = std::move(entry.run), below_admin = below_admin_refusal(entry.name)](App& app,
                                                                                        Invocation& invocation) {
    // The session is looked up at each call, so a workspace opened later, or a role that has
    // changed since, counts at once. On a refusal the resolver is answered and the real command is
    // not entered, so the invocation's arguments are still untouched. Example: "empty_trash" comes
    // with kPurgeNotForThisRole, while "create_tag" comes with nothing, and role_refusal decides
    // on the role alone.
    if (auto session = app.states.find<WorkspaceSession>())
      if (auto refusal = role_refusal(*session, below_admin)) return invocation.resolver.reject(*refusal);
    run(app, invocation);
  };
}

}  // namespace

// Gives the refusal meant for people below admin, or nothing when the command has no such limit.
// Nothing does not mean that the command is open to everyone: a change is still checked against
// the reader's role. The name must match exactly, capitals included.
std::optional<std::string_view> below_admin_refusal(std::string_view name) {
  for (const auto& [command, refusal] : kBelowAdminRefusals)
    if (command == name) return refusal;
  return std::nullopt;
}

// Goes through the lists until one holds the name: "get_object" is not among the changes, is found
// among the reads and gives WorkspaceRead. A name in no list gives nullopt, which is an answer the
// caller has to deal with and not an error.
std::optional<CommandKind> command_kind(std::string_view name) {
  for (const auto& [kind, names] : kKinds)
    if (std::ranges::find(names, name) != names.end()) return kind;
  return std::nullopt;
}

// Lays the lists out flat, one pair for each name, in the order of kKinds and then of the list.
// This allows the lists to be compared with the real table in both directions, so a name whose
// command no longer exists can be found as well.
std::vector<std::pair<std::string_view, CommandKind>> command_kinds() {
  std::vector<std::pair<std::string_view, CommandKind>> out;
  for (const auto& [kind, names] : kKinds)
    for (std::string_view name : names) out.emplace_back(name, kind);
  return out;
}

// Puts in place the states that exist from the start, before any workspace is open. The
// WorkspaceSession is the one the role check finds later, and it begins empty. A command that
// looks for one of these states needs this call to have been made first.
void manage_start_states(App& app) {
  app.states.manage(std::make_shared<WorkspaceSession>());
  app.states.manage(std::make_shared<PickedImportState>());
  app.states.manage(std::make_shared<SpellcheckSwitch>());
  install_remote_asset_fetch();
}

// Builds a new table at each call, in the order of the groups below. The groups are plain
// functions listed in braces, so they must all have the same signature or the loop does not
// compile. A new group has to be added here for its commands to be in the table, and its names to
// the lists above.
std::vector<CommandEntry> command_table() {
  std::vector<CommandEntry> table;
  for (auto group : {preference_commands, release_note_commands, export_commands, workspace_commands,
                     workspace_session_commands, sync_commands, object_commands, tree_commands,
                     tag_commands, object_type_commands, property_commands, pm_commands, setting_commands,
                     member_commands, favorite_commands, theme_commands, asset_commands, trash_commands,
                     history_commands, template_commands, type_deletion_commands, type_suggestion_commands,
                     search_commands, content_commands, workspace_import_commands, remote_sharing_commands}) {
    // The rows belong to this turn of the loop and are not used again, so the entries are moved
    // out, along with whatever their run functions hold.
    auto rows = group();
    table.insert(table.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  }
  // Done once all the groups are in, so that no group has to think of the check itself. A name in
  // no list has no kind, which is not equal to WorkspaceChange, and its entry stays as the group
  // made it: no writes mark and no check. This is why a new change must be named in kChanges.
  for (auto& entry : table)
    if (command_kind(entry.name) == CommandKind::WorkspaceChange) gate_change(entry);
  return table;
}

}  // namespace ombrel::app
