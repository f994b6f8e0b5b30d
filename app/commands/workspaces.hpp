// The application's list of workspaces and the local profile, kept in
// app.db: the commands of the page, where each workspace's database file
// lives (`workspace_db_path`), and the one-time move of the older list file
// `workspaces.json` into app.db at start-up.
//
// Each command holds the AppDb lock around its app.db calls only, never
// while a workspace file is opened or migrated, and never together with the
// WorkspaceSession lock. Adding a workspace makes and migrates its file
// before the row is written: a failure leaves the file and writes no row.
// Removing one deletes its row (with its favorites, recent objects and
// layout), leaves its file and the open session alone, then refreshes the
// server's network sharing.
//
// A workspace's file is "<data dir>/workspaces/<id>.db". Only an id of the
// workspace-id form (1 to 64 ASCII letters, digits, '-' and '_') makes a
// path, so that no id leads out of the folder `workspaces`.
//
// `workspaces.json` is a JSON array of `OldWs` ({"id", "name"} or the
// two-element array form). Once read, or refused, it is renamed
// `workspaces.json.migrated` and never read again; a missing or unreadable
// file is left alone. The move never fails the start and reports nothing.
//
// Thread safety: main thread; the connection is used by the caller alone.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "app/dispatch/dispatcher.hpp"
#include "app/state/app_db.hpp"
#include "app/state/app_handle.hpp"
#include "core/appdb/app_db.hpp"
#include "core/appdb/secret_store.hpp"
#include "core/db/db.hpp"
#include "json/record.hpp"

namespace ombrel::app {

struct OldWs {
  std::string id;
  std::string name;
  bool operator==(const OldWs&) const = default;
};

constexpr auto describe(std::type_identity<OldWs>) {
  return json::record("OldWs", json::field("id", &OldWs::id), json::field("name", &OldWs::name));
}

// Where the program's own workspace server is and whether it serves: `url`
// is its websocket base ("ws://localhost:" and the port), `state` one of
// "starting", "listening" and "down", `error` why it is down ("" else).
struct LocalServerReport {
  std::string url;
  std::string state;
  std::string error;
  // The listener on every address: "off", "opening", "listening" or "down".
  std::string network = "off";
  std::string network_error;
  bool operator==(const LocalServerReport&) const = default;
};

constexpr auto describe(std::type_identity<LocalServerReport>) {
  return json::record("LocalServerReport", json::field("url", &LocalServerReport::url),
                      json::field("state", &LocalServerReport::state),
                      json::field("error", &LocalServerReport::error),
                      json::field("network", &LocalServerReport::network),
                      json::field("network_error", &LocalServerReport::network_error));
}

// A process that never started its server reads as down.
LocalServerReport local_server_status(const App& app);

// Whether the embedded server listens on the local network (false while it
// is not started).
bool is_shared_on_network(const App& app);

inline constexpr std::string_view kLegacyListFile = "workspaces.json";
inline constexpr std::string_view kMigratedListFile = "workspaces.json.migrated";

// Creates the folder `workspaces` when missing; the OS text on failure, a
// refusal text for an id that is not of the workspace-id form.
std::expected<std::filesystem::path, std::string> workspace_db_path(const App& app, std::string_view id);
// The managed data directory; before the setup hook manages it, the shell's.
std::expected<std::filesystem::path, std::string> data_dir_of(const App& app);

// Reads the whole text as the list (only whitespace may follow).
json::Result<std::vector<OldWs>> read_legacy_workspace_list(std::string_view text);

void migrate_legacy_workspace_list(const App& app, db::Connection& conn, const SecretStore& secrets);

// The path as the text stored in `db_path` and used to open the file; bytes
// that are not UTF-8 become U+FFFD.
std::string workspace_path_text(const std::filesystem::path& path);

// Whether nothing lies at the path of a workspace that exists: its file was
// moved, renamed or deleted, and opening it would make a new empty one in
// its place. A path that cannot be looked at is not called missing: its
// opening says why.
bool workspace_file_missing(const std::filesystem::path& path);

// A listed workspace made its file when it was listed: one missing now was
// moved, renamed or deleted. Any work that would open it (an opening, a
// content-cache body, an asset, a round) is refused with this text rather
// than making an empty file in its place, which the next opening would take
// for the workspace, hiding the moved file. An id no row holds has no such
// refusal: its file is made.
std::optional<std::string> missing_listed_file_refusal(const ListedWorkspaces& listed, std::string_view id,
                                                       const std::filesystem::path& path);

// A workspace taken out of the list leaves its file on the disk. A new copy
// of it (a join) must not take over that file, with what it queued under an
// access that may be revoked since: the file, whole, goes with its log under
// the first free name of "ancien.<id>.db", "ancien.<id>.1.db", ... in its
// folder, and the log says so. Nothing at the path: nothing done.
std::expected<void, std::string> set_aside_left_file(const std::filesystem::path& path, std::string_view id);

// The file of workspace `id`, not the open one, opened and brought to the
// current schema for one piece of work, with the refusal above.
std::expected<db::Connection, std::string> open_workspace_file(const ListedWorkspaces& listed, std::string_view id,
                                                               const std::filesystem::path& path);

std::expected<WorkspaceEntry, std::string> app_add_workspace(const App& app, AppDb& app_db, const SecretStore& secrets,
                                                             const std::string& id, const std::string& name,
                                                             const std::optional<std::string>& server_url,
                                                             const std::optional<std::string>& auth_token);
// A new random id, no server.
std::expected<WorkspaceEntry, std::string> create_local_workspace(const App& app, AppDb& app_db,
                                                                  const SecretStore& secrets, const std::string& name);
std::expected<std::vector<WorkspaceEntry>, std::string> app_list_workspaces(AppDb& app_db, const SecretStore& secrets);
std::expected<void, std::string> app_rename_workspace(AppDb& app_db, const std::string& id, const std::string& name);
std::expected<void, std::string> app_remove_workspace(App& app, AppDb& app_db, const std::string& id);
std::expected<UserProfile, std::string> get_profile(AppDb& app_db);
std::expected<void, std::string> save_profile(AppDb& app_db, const UserProfile& profile);

std::vector<CommandEntry> workspace_commands();

}  // namespace ombrel::app
