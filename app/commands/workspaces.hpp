// The application's list of workspaces: where each workspace's database file
// lives (`workspace_db_path`), and the one-time move of the older list file
// `workspaces.json` into app.db at start-up.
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
#include <string>
#include <string_view>
#include <type_traits>

#include "app/state/app_handle.hpp"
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

inline constexpr std::string_view kLegacyListFile = "workspaces.json";
inline constexpr std::string_view kMigratedListFile = "workspaces.json.migrated";

bool is_workspace_id(std::string_view id);

// Creates the folder `workspaces` when missing; the OS text on failure, a
// refusal text for an id that is not of the workspace-id form.
std::expected<std::filesystem::path, std::string> workspace_db_path(const App& app, std::string_view id);

// Reads the whole text as the list (only whitespace may follow).
json::Result<std::vector<OldWs>> read_legacy_workspace_list(std::string_view text);

void migrate_legacy_workspace_list(const App& app, db::Connection& conn, const SecretStore& secrets);

}  // namespace ombrel::app
