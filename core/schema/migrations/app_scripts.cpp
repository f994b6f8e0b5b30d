// The numbered scripts of app.db, the client-local application database.
#include "core/schema/migrations/runner.hpp"

namespace ombrel::migrations {

namespace {

constexpr std::string_view k001Initial = R"sql(
CREATE TABLE user_profile (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  email TEXT,
  avatar TEXT,
  color TEXT NOT NULL
);
CREATE TABLE workspaces (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  db_path TEXT NOT NULL,
  server_url TEXT,
  auth_token TEXT,
  last_opened INTEGER,
  position INTEGER NOT NULL DEFAULT 0
);
)sql";

constexpr std::string_view k002Favorites = R"sql(
CREATE TABLE favorites (
  workspace_id TEXT NOT NULL,
  object_id TEXT NOT NULL,
  position INTEGER NOT NULL,
  PRIMARY KEY (workspace_id, object_id)
);
)sql";

constexpr std::string_view k003RecentObjects = R"sql(
CREATE TABLE recent_objects (
  workspace_id TEXT NOT NULL,
  object_id TEXT NOT NULL,
  opened_at INTEGER NOT NULL,
  PRIMARY KEY (workspace_id, object_id)
);
CREATE INDEX recent_objects_by_opening ON recent_objects (workspace_id, opened_at DESC);
)sql";

constexpr std::string_view k004HomeLayout = R"sql(
CREATE TABLE home_layout (
  workspace_id TEXT PRIMARY KEY,
  layout TEXT NOT NULL
);
)sql";

// The creations and joins a server accepted whose workspace file is not
// written yet; `request_key`, a digest of what named the request; `token`,
// protected by the secrets store.
constexpr std::string_view k005AcceptedRemoteWorkspaces = R"sql(
CREATE TABLE accepted_remote_workspaces (
  request_key TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL,
  token TEXT NOT NULL
);
)sql";

constexpr MigrationScript kScripts[] = {
    {k001Initial, 1},
    {k002Favorites, 2},
    {k003RecentObjects, 3},
    {k004HomeLayout, 4},
    {k005AcceptedRemoteWorkspaces, 5},
};

}  // namespace

std::span<const MigrationScript> app_scripts() { return kScripts; }

}  // namespace ombrel::migrations
