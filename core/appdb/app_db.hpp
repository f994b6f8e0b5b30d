// app.db, the client-local application database: the local user profile
// and the list of workspaces known on this computer (favorites, recent
// objects and the home layout have modules of their own). Never
// synchronized with any peer.
//
// The workspace token is stored protected at rest (`SecretStore`); every
// read turns it back into the token, and a value written in clear by an
// earlier version is read as it is.
//
// Thread safety: the one connection is owned by `AppDb` and used only while
// its mutex is held; these operations take no lock of their own.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/appdb/secret_store.hpp"
#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "json/record.hpp"

namespace ombrel {

struct UserProfile {
  std::string id;
  std::string name;
  std::optional<std::string> email;
  std::optional<std::string> avatar;
  std::string color;
  friend bool operator==(const UserProfile&, const UserProfile&) = default;
};
// The JSON form of the local user's profile, as `get_profile` returns it and
// `save_profile` takes it: `id`, `name`, `email`, `avatar`, `color` in this
// order, null for an absent e-mail or avatar; read from an object or a
// five-element array.
constexpr auto describe(std::type_identity<UserProfile>) {
  using P = UserProfile;
  return json::record("UserProfile", json::field("id", &P::id), json::field("name", &P::name),
                      json::field("email", &P::email), json::field("avatar", &P::avatar),
                      json::field("color", &P::color));
}

struct WorkspaceEntry {
  std::string id;
  std::string name;
  std::string db_path;
  std::optional<std::string> server_url;
  std::optional<std::string> auth_token;
  std::optional<std::int64_t> last_opened;
  std::int64_t position = 0;
  friend bool operator==(const WorkspaceEntry&, const WorkspaceEntry&) = default;
};
// The columns of a `workspaces` row, in this order, and the JSON form the
// page receives: every key always present, null for a local workspace's
// address and token and before the first opening; the token as the page
// needs it to join the content rooms.
constexpr auto describe(std::type_identity<WorkspaceEntry>) {
  using W = WorkspaceEntry;
  return json::record("WorkspaceEntry", json::field("id", &W::id), json::field("name", &W::name),
                      json::field("db_path", &W::db_path), json::field("server_url", &W::server_url),
                      json::field("auth_token", &W::auth_token), json::field("last_opened", &W::last_opened),
                      json::field("position", &W::position));
}

inline constexpr std::array<std::string_view, 8> kProfileColors = {
    "#e05555", "#e08a3c", "#d6b53a", "#4caf6e", "#3aa6a6", "#4a90d9", "#7a6ff0", "#c95ec9",
};
inline constexpr std::string_view kFallbackDisplayName = "Utilisateur";

// Creates `directory` with its missing parents, opens "app.db" in it and
// brings it to its 4 versions.
Result<db::Connection> open_app_db(const std::filesystem::path& directory);

Result<UserProfile> get_or_create_user_profile(db::Connection& conn);
Status update_user_profile(db::Connection& conn, const UserProfile& profile);

// Inserts, or updates the row of that id: name and path replaced, address
// and token replaced only when given, last opening and position kept.
Status insert_workspace(db::Connection& conn, const SecretStore& secrets, const WorkspaceEntry& entry);
// Every workspace, by position then name (byte order).
Result<std::vector<WorkspaceEntry>> list_workspaces(db::Connection& conn, const SecretStore& secrets);
Status rename_workspace(db::Connection& conn, std::string_view id, std::string_view name);
// Removes the row and this computer's favorites, recent objects and layout
// of the workspace; its database file is left alone.
Status delete_workspace(db::Connection& conn, std::string_view id);
Status touch_workspace_opened(db::Connection& conn, std::string_view id);
// Whether the list holds a row of that id (no token is read).
Result<bool> workspace_is_listed(db::Connection& conn, std::string_view id);

// The display name of a new profile from the values of USERNAME and USER
// (absent when unset or not valid UTF-8).
std::string profile_name_from(const std::optional<std::string>& username,
                              const std::optional<std::string>& user);
// The palette colour a new profile gets from its id's last byte.
std::string_view profile_color_for(std::string_view uuid_text);

}  // namespace ombrel
