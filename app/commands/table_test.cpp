/*
 * Holds the command table against the lists that must agree with it: the names and executions
 * written out here, the kinds from `command_kinds` and the role refusals from
 * `below_admin_refusal`. One test also turns the table into a JSON catalogue on disk. The role
 * tests then run the commands through a `ModelSession`, setting the copy's role first and judging
 * each call by its answer body, by the database's change counter and by the queue of outgoing
 * changes. Baselines are therefore read after the role is set and the queue emptied, since
 * preparing a session may itself write. The last tests check how arguments and missing state are
 * answered.
 */
#include "app/commands/table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "app/commands/frame.hpp"
#include "app/commands/members.hpp"
#include "app/commands/settings.hpp"
#include "app/commands/trash.hpp"
#include "app/testing/app_fixture.hpp"
#include "app/testing/model_session.hpp"

namespace ombrel::testing {
// Where the page's catalogue test reads the table, given by
// ombrel_test_path COMMAND_CATALOGUE (app/CMakeLists.txt).
std::string command_catalogue_file();
}  // namespace ombrel::testing

namespace ombrel::app {
namespace {

// Every command of the table with how it runs; a command added to a group
// is added here too.
TEST(CommandTable, NamesAreUniqueAndTheAsynchronousOnesAreMarked) {
  constexpr auto Sync = Execution::Sync;
  constexpr auto Async = Execution::Async;
  // Compared as a whole with the table further down, so both the name and the execution of a row
  // count. A `std::map` built from a list keeps the first of two equal keys without complaint, so
  // a name repeated here goes unnoticed, while one repeated in the table is caught by the
  // `emplace` below.
  const std::map<std::string_view, Execution> expected = {
      {"get_preferences", Sync},        {"save_preferences", Sync},       {"should_show_onboarding", Sync},
      {"set_spellcheck_enabled", Sync}, {"mark_release_note_seen", Sync}, {"release_note_to_show", Async},
      {"save_text_file", Async},        {"save_png_file", Async},         {"app_add_workspace", Sync},
      {"app_list_workspaces", Sync},    {"app_remove_workspace", Sync},   {"app_rename_workspace", Sync},
      {"create_local_workspace", Sync}, {"get_profile", Sync},            {"save_profile", Sync},
      {"local_sync_secret", Sync},      {"local_server_status", Sync},    {"open_workspace", Sync},
      {"is_shared_on_network", Sync},   {"check_server_origin", Async},
      {"peer_metadata_revision", Sync}, {"local_metadata_revision", Sync},
      {"create_object", Sync},          {"get_object", Sync},             {"rename_object", Sync},
      {"update_object", Sync},          {"remove_object", Sync},          {"list_tree_entries", Sync},
      {"create_whiteboard", Sync},      {"create_unplaced_whiteboard", Sync}, {"place_object_in_tree", Sync},
      {"reorder_tree_entries", Sync},   {"move_tree_entry", Sync},        {"remove_object_from_tree", Sync},
      {"create_tag", Sync},             {"rename_tag", Sync},             {"set_tag_color", Sync},
      {"delete_tag", Sync},             {"attach_tag", Sync},             {"detach_tag", Sync},
      {"set_object_tags", Sync},        {"list_tags", Sync},              {"list_object_tags", Sync},
      {"list_tags_by_object", Sync},    {"list_objects_by_type", Sync},   {"list_all_objects", Sync},
      {"list_templates", Sync},         {"is_object_incomplete", Sync},   {"create_object_type", Sync},
      {"update_object_type", Sync},     {"rename_object_type", Sync},     {"get_object_type", Sync},
      {"list_object_types", Sync},      {"reorder_object_types", Sync},   {"count_objects_of_type", Sync},
      {"count_references_to_object_type", Sync}, {"list_incomplete_objects_for_type", Sync},
      {"create_object_type_view", Sync}, {"rename_object_type_view", Sync},
      {"update_object_type_view_config", Sync}, {"get_object_type_view", Sync},
      {"delete_object_type_view", Sync}, {"list_object_type_views", Sync}, {"query_objects_for_view", Sync},
      {"copy_property_definitions", Sync}, {"promote_property_to_type", Sync},
      {"remove_property_definition", Sync}, {"upsert_property_definition", Sync}, {"reorder_property_definitions", Sync},
      {"list_local_definitions_for_objects", Sync}, {"set_property_value", Sync},
      {"clear_property_value", Sync},   {"replace_property_values", Sync}, {"replace_relation_values", Sync},
      {"list_property_values", Sync},   {"list_relation_values", Sync},   {"list_relation_values_by_type", Sync},
      {"list_relations_resolved_by_type", Sync}, {"list_relations_resolved_for_object", Sync},
      {"list_property_values_by_type", Sync}, {"list_property_definitions_for_object", Sync},
      {"list_property_definitions_for_type", Sync}, {"count_property_definition_usage", Sync},
      {"count_property_values_to_conform", Sync},
      {"list_all_property_definitions", Sync},
      {"reindex_object", Sync}, {"build_search_index", Async}, {"rebuild_reference_index", Async},
      {"quick_access_search", Sync}, {"list_referencing_objects", Sync}, {"list_relating_objects", Sync},
      {"quick_access_property_matches", Sync}, {"export_object_type_as_json", Sync},
      {"export_object_type_as_csv", Sync}, {"export_view_as_json", Sync}, {"export_view_as_csv", Sync},
      {"has_content", Sync}, {"insert_content_update", Sync}, {"read_preview_state", Async}, {"read_stored_board_elements", Async},
      {"count_unsent_changes", Async}, {"cache_content_update", Async}, {"reindex_cached_objects", Async},
      {"purge_content_cache", Async}, {"list_content_targets", Async}, {"read_cached_content", Async},
      {"mark_content_synced", Async}, {"read_content_migration_batch", Sync},
      {"read_wikilink_migration_batch", Sync}, {"read_toggle_migration_batch", Sync},
      {"apply_content_migration_batch", Sync}, {"apply_wikilink_migration_batch", Sync},
      {"apply_toggle_migration_batch", Sync},
      {"pm_get_state", Sync}, {"pm_state_revision", Sync}, {"pm_enable_module", Sync}, {"pm_upsert_task_type", Sync},
      {"pm_upsert_discipline", Sync}, {"pm_delete_discipline", Sync}, {"pm_delete_task_type", Sync},
      {"pm_create_task", Sync}, {"pm_update_task", Sync}, {"pm_move_task_to_workstream", Sync},
      {"pm_triage_task", Sync}, {"pm_untriage_task", Sync}, {"pm_set_task_status", Sync},
      {"pm_set_task_position", Sync}, {"pm_archive_task", Sync}, {"pm_restore_task", Sync},
      {"pm_delete_task", Sync}, {"pm_create_workstream", Sync}, {"pm_update_workstream", Sync},
      {"pm_organize_workstreams", Sync}, {"pm_set_workstreams_category", Sync},
      {"pm_archive_workstream", Sync}, {"pm_restore_workstream", Sync}, {"pm_delete_workstream", Sync},
      {"pm_create_link", Sync}, {"pm_set_link_spec", Sync}, {"pm_delete_link", Sync},
      {"pm_create_milestone", Sync}, {"pm_update_milestone", Sync}, {"pm_close_milestone", Sync},
      {"pm_cut_milestone_scope", Sync}, {"pm_archive_milestone", Sync}, {"pm_restore_milestone", Sync},
      {"pm_delete_milestone", Sync}, {"pm_create_test_case", Sync}, {"pm_update_test_case", Sync},
      {"pm_set_test_case_result", Sync}, {"pm_archive_test_case", Sync}, {"pm_restore_test_case", Sync},
      {"pm_delete_test_case", Sync}, {"pm_link_bug", Sync}, {"pm_unlink_bug", Sync},
      {"pm_create_notification", Sync}, {"pm_take_notifications", Sync},
      {"get_workspace_setting", Sync},  {"set_workspace_setting", Sync},
      {"get_members", Sync},            {"add_member", Sync},             {"remove_member", Sync},
      {"update_member_role", Sync},     {"get_home_layout", Sync},        {"save_home_layout", Sync},
      {"add_favorite", Sync},           {"remove_favorite", Sync},        {"reorder_favorites", Sync},
      {"list_favorites", Sync},         {"record_recent_object", Sync},   {"list_recent_objects", Sync},
      {"list_themes", Sync},            {"read_theme_css", Sync},         {"open_themes_folder", Sync},
      {"restore_pointer_visibility", Sync}, {"delete_asset", Sync},       {"insert_asset_from_bytes", Sync},
      {"insert_asset_raw", Async},      {"pick_and_insert_asset", Async}, {"ensure_asset_cached", Async},
      {"get_asset_data_url", Async}, {"sync_workspace_metadata", Async},
      {"create_remote_workspace", Async}, {"join_remote_workspace", Async},
      {"delete_object", Sync}, {"move_tree_entry_to_trash", Sync}, {"list_trash_entries", Sync},
      {"empty_trash", Sync}, {"delete_trash_entry", Sync}, {"restore_trash_entry", Async},
      {"list_object_history_events", Sync}, {"list_restorable_object_events", Sync},
      {"reconstruct_object_at", Sync}, {"plan_object_point_restoration", Sync},
      {"restore_object_to_point", Sync}, {"restore_object_event", Sync}, {"set_object_type", Sync},
      {"plan_type_change", Sync}, {"save_object_as_template", Sync}, {"apply_template", Sync},
      {"convert_and_delete_object_type", Async}, {"preview_type_deletion", Sync},
      {"trash_objects_and_delete_object_type", Async}, {"undo_delete_object_type", Async},
      {"suggest_object_types", Sync}, {"create_type_from_suggestion", Sync},
      {"attach_objects_to_type_from_suggestion", Sync}, {"dismiss_type_suggestion", Sync},
      {"forget_workspace", Sync}, {"import_workspace_db", Sync}, {"local_ip_address", Sync},
      {"pick_workspace_file", Async}, {"stage_import_file", Sync},
      {"create_workspace_invitation", Async}, {"list_workspace_invitations", Async},
      {"revoke_workspace_invitation", Async}, {"list_workspace_accesses", Async},
      {"revoke_workspace_access", Async},     {"set_workspace_access_role", Async},
      {"create_milestone_version", Async},    {"create_restore_version", Async},
      {"list_versions", Async},               {"get_version", Async},
      {"delete_version", Async},              {"presence_heartbeat", Async},
      {"resolve_embed_url", Async},
  };
  // The keys are views, and the vector the loop walks is gone once the loop ends, so the
  // characters of a command's name must outlive the vector returned by `command_table()`.
  std::map<std::string_view, Execution> table;
  for (const auto& entry : command_table()) {
    // `emplace` leaves the first row in place and returns false when the name is already there, so
    // a duplicate is reported by name and the comparison after the loop still runs.
    EXPECT_TRUE(table.emplace(entry.name, entry.execution).second) << "named twice: " << entry.name;
  }
  // Fails in both directions: for a row not listed above, for a listed name the table lacks, and
  // for a name whose execution differs.
  EXPECT_EQ(table, expected);
}

// Samples rows of both forms: those that name their argument keys, and those marked `raw`. The
// keys are compared as vectors, so their order counts as well as their spelling.
TEST(CommandTable, RowsKnowTheirArgumentKeys) {
  std::map<std::string_view, std::pair<std::vector<std::string_view>, bool>> rows;
  // Later lookups use `operator[]`, which answers an absent name with no keys and a false flag.
  // That the names exist at all is established by the full comparison in the first test.
  for (const auto& entry : command_table()) rows[entry.name] = {entry.keys, entry.raw};
  using Keys = std::vector<std::string_view>;
  EXPECT_EQ(rows["open_workspace"].first, (Keys{"workspaceId", "name"}));
  EXPECT_EQ(rows["app_add_workspace"].first, (Keys{"id", "name", "serverUrl", "authToken"}));
  EXPECT_EQ(rows["import_workspace_db"].first, (Keys{"name", "srcPath"}));
  EXPECT_TRUE(rows["stage_import_file"].second);
  // An empty key list is an expected value here: these two commands take no named argument, and
  // adding one to either must change this line.
  EXPECT_EQ(rows["peer_metadata_revision"].first, Keys{});
  EXPECT_EQ(rows["local_metadata_revision"].first, Keys{});
  EXPECT_TRUE(rows["save_png_file"].second);
  // A raw row can have no keys at all, as here, so an empty list alone does not tell a raw command
  // from one without arguments; the flag does.
  EXPECT_TRUE(rows["save_png_file"].first.empty());
  EXPECT_FALSE(rows["save_text_file"].second);
  EXPECT_TRUE(rows["cache_content_update"].second);
  EXPECT_EQ(rows["purge_content_cache"].first, (Keys{"workspaceId", "scope"}));
  EXPECT_EQ(rows["apply_toggle_migration_batch"].first, (Keys{"results", "notes"}));
}

// The names and argument keys of the table, for the page's catalogue test
// (written to the build folder; the page compares its wrappers with it).
TEST(CommandTable, WritesTheCatalogueForThePage) {
  std::vector<const CommandEntry*> entries;
  // Kept in a local because `entries` holds pointers into it. Looping over a fresh
  // `command_table()` call would leave these pointers dangling after the loop.
  const auto table = command_table();
  for (const auto& entry : table) entries.push_back(&entry);
  // Sorting by name makes the written file independent of the order of the rows, so moving a group
  // within the table leaves the catalogue unchanged.
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->name < b->name; });
  std::string text = "[";
  for (const auto* entry : entries) {
    // The text starts as the single character `[`, so its size is 1 only before the first entry;
    // every later entry is preceded by a comma and a line break.
    if (text.size() > 1) text += ",\n";
    // `json::to_text` brings its own quotes and escapes, which is why none are added around the
    // name, while the execution is quoted by hand. The row of `save_png_file`, for instance,
    // becomes {"name":"save_png_file","execution":"async","keys":[],"raw":true}.
    text += "{\"name\":" + json::to_text(std::string(entry->name)) + ",\"execution\":\"" +
            (entry->execution == Execution::Async ? "async" : "sync") + "\",\"keys\":[";
    for (std::size_t i = 0; i < entry->keys.size(); ++i) {
      if (i) text += ',';
      text += json::to_text(std::string(entry->keys[i]));
    }
    text += std::string("],\"raw\":") + (entry->raw ? "true" : "false") + "}";
  }
  text += "]\n";
  // An assertion and not an expectation: text that does not parse ends the test here, before the
  // catalogue file is truncated.
  ASSERT_TRUE(json::parse(text));
  // The stream is a temporary, destroyed at the end of this statement, which flushes and closes
  // the file before the next line opens it. Binary mode keeps line breaks as they are on Windows,
  // so the bytes read back can equal `text`.
  std::ofstream(ombrel::testing::command_catalogue_file(), std::ios::binary | std::ios::trunc) << text;
  std::ifstream back(ombrel::testing::command_catalogue_file(), std::ios::binary);
  // File streams do not throw by default, so a path that could not be opened or a write cut short
  // shows only through this comparison.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), text);
}

// Every command of the table says what it is to the open workspace's copy
// (a change, a read, the program's own files, a cache the copy derives,
// what the server decides), and only the changes are gated: a command added
// without saying fails here, and so does a kind given to a name the table
// lacks.
TEST(CommandTable, EveryCommandSaysWhatItIs) {
  std::set<std::string_view> in_table;
  for (const auto& entry : command_table()) {
    in_table.insert(entry.name);
    const auto kind = command_kind(entry.name);
    EXPECT_TRUE(kind.has_value()) << entry.name << " says nothing of what it is";
    // Comparing an empty optional with a kind gives false, so a row without a kind must also have
    // `writes` false to pass this line. For the others, the flag and the kind must agree both
    // ways: a marked row is a `WorkspaceChange`, and a `WorkspaceChange` is marked.
    EXPECT_EQ(entry.writes, kind == CommandKind::WorkspaceChange) << entry.name;
  }
  // The second pass goes the other way, from the kinds to the table. It walks the list itself and
  // not `command_kind`, because a lookup by name cannot show that a name is listed twice.
  std::set<std::string_view> kinded;
  for (const auto& [name, kind] : command_kinds()) {
    EXPECT_TRUE(kinded.insert(name).second) << name << " says twice what it is";
    EXPECT_TRUE(in_table.contains(name)) << name << " is no command of the table";
  }
}

// SQLite's `total_changes()` counts the rows inserted, updated or deleted since the connection was
// opened. It does not go back down, so an equal value before and after shows that no row was
// touched, even one written and then put back, which comparing contents would miss.
std::int64_t changes_made(testing::ModelSession& s) { return s.count("SELECT total_changes()"); }

// A reader's copy refuses every command that changes the workspace, before
// it reads the call's arguments: nothing is written, nothing queued. A copy
// whose role may edit, one whose role is not known yet and a local
// workspace let the same calls through to their bodies.
TEST(CommandTable, AReadersCopyRefusesEveryChangeCommand) {
  // A refusal reaches the page as a JSON string, so the sentence is encoded the same way before it
  // is compared with an answer's body.
  const std::string refusal = json::to_text(std::string(kReadOnlyCopy));
  std::vector<std::string_view> writes;
  for (const auto& entry : command_table())
    if (entry.writes) writes.push_back(entry.name);
  // Counts the kinds through their second member and compares the number with the marked rows.
  EXPECT_EQ(writes.size(), std::ranges::count(command_kinds(), CommandKind::WorkspaceChange,
                                              &std::pair<std::string_view, CommandKind>::second))
      << "a change named that no command bears";
  // The counts above would still agree if a command were wrong in both the table and the kinds.
  // These literal names tie some changes down independently, including a raw or asynchronous one
  // such as `insert_asset_raw`.
  for (std::string_view named : {"set_workspace_setting", "restore_trash_entry", "create_object", "delete_object",
                                 "set_property_value", "pm_create_task", "insert_asset_raw", "add_member",
                                 "apply_content_migration_batch", "apply_toggle_migration_batch",
                                 "apply_wikilink_migration_batch"})
    EXPECT_NE(std::ranges::find(writes, named), writes.end()) << named << " is not marked as a change";
  // The opposite sample, with names that could pass for changes: synchronising metadata and
  // caching an update must stay open to a reader's copy.
  for (std::string_view read : {"list_trash_entries", "get_workspace_setting", "sync_workspace_metadata",
                                "open_workspace", "read_cached_content", "cache_content_update"})
    EXPECT_EQ(std::ranges::find(writes, read), writes.end()) << read << " is marked as a change";

  struct Copy {
    bool remote;
    std::optional<std::string> role;
    bool refused;
  };
  // The last case has the role `viewer` but is local: it shows that a role counts only on a remote
  // copy. The case without a role shows that an unknown role does not block anything.
  for (const Copy& copy : {Copy{true, "viewer", true}, Copy{true, "editor", false}, Copy{true, "owner", false},
                           Copy{true, std::nullopt, false}, Copy{false, "viewer", false}}) {
    SCOPED_TRACE(std::string(copy.remote ? "remote " : "local ") + copy.role.value_or("no role"));
    // Each copy gets a session of its own, because the calls let through may write and would
    // otherwise disturb the next case.
    testing::ModelSession s(copy.remote);
    ASSERT_TRUE(write_copy_role(s.conn(), copy.role));
    // Read after the role is stored, since storing it may count as a change. One baseline serves
    // the whole loop: on a refused copy no call may move the counter, so it must still hold after
    // the last command.
    const auto changes = changes_made(s);
    for (std::string_view name : writes) {
      // An empty object lacks the arguments many commands require. Getting the read-only sentence
      // instead of a complaint about a missing argument shows that the role is checked first.
      const auto answer = s.call(std::string(name), "{}");
      if (copy.refused) {
        EXPECT_EQ(answer.body, refusal) << name;
        EXPECT_EQ(changes_made(s), changes) << name;
      } else {
        // Only the refusal is ruled out. A command let through may still fail on its missing
        // arguments, which is enough to show that it got past the role check.
        EXPECT_NE(answer.body, refusal) << name;
      }
    }
    if (copy.refused) {
      EXPECT_TRUE(s.queued().empty());
    }
  }
}

// The same with calls that succeed on an editor's copy: on a reader's they
// change nothing, then go through once the role allows them.
TEST(CommandTable, AReadersCopyKeepsItsFileAsItWas) {
  // The default session has to act as a remote copy: the previous test shows that a local one lets
  // a viewer's calls through.
  testing::ModelSession s;
  // The deletion supplies the trash entry that `restore_trash_entry` needs below. It is itself a
  // change, so it must come before the role becomes `viewer`, and what it queued is cleared before
  // the calls are checked.
  s.ok("delete_object", R"({"id":"o-x","deletedBy":"p"})");
  auto trash_id = db::read_one_row(s.conn(), "SELECT id FROM trash", {}, db::column_text);
  ASSERT_TRUE(trash_id);
  s.clear_queue();
  // The same list is run twice, first refused and then accepted. Its arguments are complete, so
  // the refusals cannot come from a malformed call. The property value is JSON text inside a JSON
  // string, hence the escaped quotes.
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"set_workspace_setting", R"({"key":"k","value":"v"})"},
      {"restore_trash_entry", R"({"trashId":")" + *trash_id + R"("})"},
      {"create_tag", R"({"name":"Vert","color":null})"},
      {"set_property_value", R"({"objectId":"o-t","propertyDefinitionId":"d-1","value":"\"y\"","changedBy":"p"})"},
      {"rename_object", R"({"id":"o-a","name":"Autre","changedBy":"p"})"},
  };
  ASSERT_TRUE(write_copy_role(s.conn(), "viewer"));
  const auto changes = changes_made(s);
  const auto revision = s.revision();
  for (const auto& [name, args] : calls) {
    EXPECT_EQ(s.call(name, args).body, json::to_text(std::string(kReadOnlyCopy))) << name;
  }
  EXPECT_EQ(changes_made(s), changes);
  EXPECT_EQ(s.revision(), revision);
  EXPECT_TRUE(s.queued().empty());
  // The entry put in the trash at the start is still there, so the refused restoration did not
  // take it out; the count reaches 0 only after the admin's run.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash"), 1);
  // The role changes on the session already in use, and the same calls must now succeed: the role
  // is taken into account for each call, not fixed when the session starts.
  ASSERT_TRUE(write_copy_role(s.conn(), "admin"));
  for (const auto& [name, args] : calls) s.ok(name, args);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash"), 0);
  EXPECT_FALSE(s.queued().empty());
}

// The changes the server takes from the workspace's owner and admins alone
// (its settings, its members, a deletion for good) are refused on an
// editor's copy before the call's arguments are read, each with its own
// sentence, nothing written or queued; a reader's copy answers them the
// read-only refusal, and an owner's, an admin's, a copy whose role is not
// known yet and a local workspace let them through. Every other change goes
// through on an editor's copy.
TEST(CommandTable, AnEditorsCopyRefusesWhatOnlyOwnersAndAdminsMay) {
  std::vector<std::string_view> writes;
  for (const auto& entry : command_table())
    if (entry.writes) writes.push_back(entry.name);
  std::vector<std::string_view> reserved;
  // Walks the kinds and not the table, so that a reserved name is checked along with its kind: a
  // command refused below admin must also be a `WorkspaceChange`.
  for (const auto& [name, kind] : command_kinds())
    if (below_admin_refusal(name)) {
      reserved.push_back(name);
      EXPECT_EQ(kind, CommandKind::WorkspaceChange) << name << " is refused by role but is no change";
    }
  // `reserved` is filled in the order of `command_kinds()`, so this list follows that order;
  // moving a reserved name there means moving it here too.
  EXPECT_EQ(reserved, (std::vector<std::string_view>{"pm_enable_module", "set_workspace_setting", "add_member",
                                                     "remove_member", "update_member_role", "empty_trash",
                                                     "delete_trash_entry"}));
  EXPECT_EQ(below_admin_refusal("pm_enable_module"), kSettingNotForThisRole);
  EXPECT_EQ(below_admin_refusal("add_member"), kMembersNotForThisRole);
  EXPECT_EQ(below_admin_refusal("delete_trash_entry"), kPurgeNotForThisRole);
  EXPECT_FALSE(below_admin_refusal("get_members"));

  struct Copy {
    bool remote;
    std::optional<std::string> role;
  };
  // The viewer's case settles which refusal wins: even for a reserved command, a reader gets the
  // read-only sentence. The local editor's case shows that the reserved commands are held back
  // only on remote copies.
  for (const Copy& copy : {Copy{true, "editor"}, Copy{true, "viewer"}, Copy{true, "owner"}, Copy{true, "admin"},
                           Copy{true, std::nullopt}, Copy{false, "editor"}}) {
    SCOPED_TRACE(std::string(copy.remote ? "remote " : "local ") + copy.role.value_or("no role"));
    testing::ModelSession s(copy.remote);
    ASSERT_TRUE(write_copy_role(s.conn(), copy.role));
    s.clear_queue();
    // Both flags require a remote copy. A missing role compares unequal to either name, so that
    // case falls to the last branch with owners, admins and local workspaces.
    const bool editors = copy.remote && copy.role == std::optional<std::string>("editor");
    const bool readers = copy.remote && copy.role == std::optional<std::string>("viewer");
    for (std::string_view name : writes) {
      // Read again before each command, unlike in the reader's test: an ordinary change let
      // through just before may have moved the counter.
      const auto changes = changes_made(s);
      const auto refusal = below_admin_refusal(name);
      const auto answer = s.call(std::string(name), "{}");
      if (readers) {
        EXPECT_EQ(answer.body, json::to_text(std::string(kReadOnlyCopy))) << name;
      } else if (editors && refusal) {
        EXPECT_EQ(answer.body, json::to_text(std::string(*refusal))) << name;
        EXPECT_EQ(changes_made(s), changes) << name;
        // The queue is emptied once per copy, not before each command, so this also relies on the
        // ordinary changes called earlier with `{}` having queued nothing.
        EXPECT_TRUE(s.queued().empty()) << name;
      } else {
        // Reached by every change on an owner's, admin's, local or role-less copy, and by the
        // unreserved changes on an editor's. None of the three sentences may appear; other errors,
        // such as a missing argument, are accepted.
        for (std::string_view sentence : {kSettingNotForThisRole, kMembersNotForThisRole, kPurgeNotForThisRole})
          EXPECT_NE(answer.body, json::to_text(std::string(sentence))) << name;
      }
    }
  }
  // The same, well formed, on an editor's copy, then on an owner's.
  testing::ModelSession s;
  ASSERT_TRUE(write_copy_role(s.conn(), "owner"));
  // Added while the role is still `owner`, since adding a member is itself reserved. It gives
  // `update_member_role` an existing member to act on.
  s.ok("add_member", R"({"workspaceId":"w-1","username":"dora","displayName":"Dora","email":"d@x"})");
  // The order matters in the accepted run: the member removed by the last call is the one that
  // `add_member` creates two calls before.
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"set_workspace_setting", R"({"key":"k","value":"v"})"},
      {"pm_enable_module", "{}"},
      {"add_member", R"({"workspaceId":"w-1","username":"eve","displayName":"Eve","email":"e@x"})"},
      {"update_member_role", R"({"workspaceId":"w-1","username":"dora","role":"owner"})"},
      {"remove_member", R"({"workspaceId":"w-1","username":"eve"})"},
  };
  ASSERT_TRUE(write_copy_role(s.conn(), "editor"));
  s.clear_queue();
  const auto changes = changes_made(s);
  // Dereferencing the refusal relies on each name in `calls` being reserved, as the list checked
  // above confirms. A command added to `calls` must be one of those.
  for (const auto& [name, args] : calls)
    EXPECT_EQ(s.call(name, args).body, json::to_text(std::string(*below_admin_refusal(name)))) << name;
  EXPECT_EQ(changes_made(s), changes);
  EXPECT_TRUE(s.queued().empty());
  ASSERT_TRUE(write_copy_role(s.conn(), "owner"));
  for (const auto& [name, args] : calls) s.ok(name, args);
  // One row comes from each of the first two calls: `k` is set directly, and `pm.enabled` is left
  // by `pm_enable_module`.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM workspace_settings WHERE key IN ('k', 'pm.enabled')"), 2);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM members WHERE username = 'dora' AND role = 'owner'"), 1);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM members WHERE username = 'eve'"), 0);
  EXPECT_FALSE(s.queued().empty());
}

// What a reader's copy derives on its own (the references of a document it
// opened) is kept there and queued for no one: the server would refuse it as
// a reader's change, and the page would say changes wait to be sent.
TEST(CommandTable, AReadersCopyQueuesNothingOfWhatItDerives) {
  // The same steps run under both roles, so the role alone accounts for the difference in the
  // queue.
  for (const char* role : {"viewer", "editor"}) {
    SCOPED_TRACE(role);
    testing::ModelSession s;
    ASSERT_TRUE(write_copy_role(s.conn(), std::string(role)));
    // The reference is inserted directly, bypassing the commands, to give the reindexing something
    // stale to remove. The count of 0 afterwards shows that the work was done locally for the
    // viewer too, and not skipped.
    ASSERT_TRUE(db::run(s.conn(), "INSERT INTO object_references VALUES ('o-a', 'o-b')"));
    s.ok("reindex_object", R"({"objectId":"o-a"})");
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_references WHERE source_object_id = 'o-a'"), 0);
    // One comparison covers both roles: the queue must be empty for the viewer and must not be for
    // the editor.
    EXPECT_EQ(s.queued().empty(), std::string(role) == "viewer");
  }
}

TEST(CommandTable, CommandsWithoutJsonArgumentsAcceptAnyPayload) {
  testing::AppFixture fixture;
  // The bodies are empty or a valid JSON array, never an object with arguments: a command that
  // reads none must not mind the shape of its payload, whatever content type is declared.
  for (auto [body, type] : {std::pair{"", "application/octet-stream"}, std::pair{"[1,2]", "application/json"},
                            std::pair{"", "application/json"}}) {
    EXPECT_EQ(fixture.call("get_preferences", body, type).status, 200) << body;
    EXPECT_EQ(fixture.call("should_show_onboarding", body, type).body, "true") << body;
  }
  // Any payload but one that claims to be JSON and is not: that one is refused.
  EXPECT_EQ(fixture.call("should_show_onboarding", "not json").body,
            R"x("Corps JSON illisible pour la commande `should_show_onboarding` : mot inconnu, true, false ou null attendu (ligne 1, colonne 2)")x");
}

// Both commands are marked `Async` in the table. Their refusals must still arrive as the body of
// the call, encoded as JSON strings, with the exact wording expected for a bad argument or a
// missing state.
TEST(CommandTable, AsynchronousRefusalsCarryTheSameTexts) {
  testing::AppFixture fixture;
  // The number 1 stands where a string is required, so the message has to name the key, the
  // command and the type it met.
  EXPECT_EQ(fixture.call("save_text_file", R"({"fileName":1})").body,
            R"("invalid args `fileName` for command `save_text_file`: invalid type: integer `1`, expected a string")");
  // The call itself is well formed; what is missing is the state the command asks for, which has
  // to produce a refusal and not a failure inside the command.
  EXPECT_EQ(fixture.call("release_note_to_show", "{}").body,
            R"("state not managed for field `state` on command `release_note_to_show`. You must call `.manage()` before using this command")");
}

}  // namespace
}  // namespace ombrel::app
