/*
 * Opens and migrates app.db, then reads and changes its user profile and workspace rows on the
 * connection the caller passes in. open_app_db comes first, since the other operations expect the
 * migrated tables. A workspace token is protected by insert_workspace before it is stored and
 * revealed by list_workspaces after it is read. Database errors go back to the caller in the
 * Result or Status.
 */
#include "core/appdb/app_db.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "core/base/text.hpp"
#include "core/base/uuid.hpp"
#include "core/db/columns.hpp"
#include "core/db/named_row.hpp"
#include "core/schema/migrations/runner.hpp"

namespace ombrel {

namespace {

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  // A value that is not valid UTF-8 counts as unset, so a bad USERNAME still lets USER be tried.
  if (value == nullptr || !db::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::string profile_name_from(const std::optional<std::string>& username,
                              const std::optional<std::string>& user) {
  // The choice is made on presence alone, before trimming: a USERNAME of blanks is chosen over a
  // filled USER and then gives the fallback name.
  const std::optional<std::string>& chosen = username ? username : user;
  if (!chosen) return std::string(kFallbackDisplayName);
  std::string trimmed(trim_unicode_space(*chosen));
  if (trimmed.empty()) return std::string(kFallbackDisplayName);
  return trimmed;
}

std::string_view profile_color_for(std::string_view uuid_text) {
  auto uuid = Uuid::parse(uuid_text);
  // Text that does not parse as a UUID gets the first colour. Otherwise the last byte is reduced
  // to an index: FF is 255, and 255 % 8 = 7 picks the last of the eight.
  const std::uint8_t last = uuid ? uuid->bytes[15] : 0;
  return kProfileColors[last % kProfileColors.size()];
}

Result<db::Connection> open_app_db(const std::filesystem::path& directory) {
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) return fail(CoreError::io(IoError::from(ec)));
  auto conn = db::Connection::open(directory / "app.db");
  if (!conn) return fail(conn.error());
  auto applied = migrations::apply_migrations(*conn, migrations::app_scripts(), {});
  if (!applied) return fail(applied.error());
  return std::move(*conn);
}

Result<UserProfile> get_or_create_user_profile(db::Connection& conn) {
  auto existing = db::absent_when_no_row(
      db::read_one_row(conn, "SELECT id, name, email, avatar, color FROM user_profile LIMIT 1", {},
                       db::row_reader<UserProfile>));
  if (!existing) return fail(existing.error());
  // The environment is read only when there is no row yet, so a later change of USERNAME does not
  // rename an existing profile.
  if (*existing) return std::move(**existing);
  UserProfile p;
  p.id = new_uuid_v4();
  p.name = profile_name_from(environment("USERNAME"), environment("USER"));
  p.color = std::string(profile_color_for(p.id));
  auto inserted = db::execute(
      conn, "INSERT INTO user_profile (id, name, email, avatar, color) VALUES (?1, ?2, ?3, ?4, ?5)",
      {p.id, p.name, p.email, p.avatar, p.color});
  if (!inserted) return fail(inserted.error());
  return p;
}

Status update_user_profile(db::Connection& conn, const UserProfile& profile) {
  return db::run_on_named_row(conn,
                              "UPDATE user_profile SET name = ?2, email = ?3, avatar = ?4, color = ?5 WHERE id = ?1",
                              {profile.id, profile.name, profile.email, profile.avatar, profile.color},
                              "profil introuvable");
}

Status insert_workspace(db::Connection& conn, const SecretStore& secrets, const WorkspaceEntry& entry) {
  std::optional<std::string> stored_token;
  // An absent token stays null here, and the COALESCE of the upsert depends on that to keep the
  // stored one.
  if (entry.auth_token) stored_token = secrets.protect(*entry.auth_token);
  // Because null means keep, this call cannot clear a stored address or token. last_opened and
  // position are missing from the update list, so the entry's values for them count only when the
  // row is new.
  return db::run(conn,
                 "INSERT INTO workspaces (id, name, db_path, server_url, auth_token, last_opened, position) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
                 "ON CONFLICT(id) DO UPDATE SET name = excluded.name, db_path = excluded.db_path, "
                 "server_url = COALESCE(excluded.server_url, workspaces.server_url), "
                 "auth_token = COALESCE(excluded.auth_token, workspaces.auth_token)",
                 {entry.id, entry.name, entry.db_path, entry.server_url, stored_token, entry.last_opened,
                  entry.position});
}

Result<std::vector<WorkspaceEntry>> list_workspaces(db::Connection& conn, const SecretStore& secrets) {
  auto rows = db::read_all_rows(conn,
                                "SELECT id, name, db_path, server_url, auth_token, last_opened, position "
                                "FROM workspaces ORDER BY position, name",
                                {}, db::row_reader<WorkspaceEntry>);
  if (!rows) return fail(rows.error());
  // Tokens are replaced in the returned entries only; the table keeps its protected values.
  for (auto& w : *rows) {
    if (!w.auth_token) continue;
    auto clear = secrets.reveal(*w.auth_token);
    if (clear) {
      w.auth_token = std::move(*clear);
    } else {
      // The stored value stays untouched: joining the workspace again
      // stores a new token over it.
      std::fprintf(stderr, "[ombrel] jeton du workspace %s ignoré : %s\n", w.id.c_str(),
                   clear.error().display().c_str());
      w.auth_token.reset();
    }
  }
  return rows;
}

Status rename_workspace(db::Connection& conn, std::string_view id, std::string_view name) {
  return db::run_on_named_row(conn, "UPDATE workspaces SET name = ?2 WHERE id = ?1", {id, name},
                              "workspace introuvable");
}

Status delete_workspace(db::Connection& conn, std::string_view id) {
  static constexpr std::string_view kStatements[] = {
      "DELETE FROM workspaces WHERE id = ?1",
      "DELETE FROM favorites WHERE workspace_id = ?1",
      "DELETE FROM recent_objects WHERE workspace_id = ?1",
      "DELETE FROM home_layout WHERE workspace_id = ?1",
  };
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  for (auto sql : kStatements) {
    // Returning before the commit leaves the transaction to be undone by its scope, so the
    // statements that already ran leave no trace. An unknown id deletes nothing and still
    // succeeds.
    if (auto r = db::run(conn, sql, {id}); !r) return r;
  }
  return scope->commit();
}

// The start opens the greatest stamp: one in whole seconds tied two openings
// in the same second, so the stamp is also kept past every other one.
Status touch_workspace_opened(db::Connection& conn, std::string_view id) {
  // The result is the larger of the clock and one more than the greatest stamp of the other rows.
  // If another workspace holds 1000 and this one is opened in second 1000, it gets 1001; a clock
  // set back is covered the same way. The cast matters because strftime returns text, which SQLite
  // ranks above every integer, so max would always take the clock. The row's own stamp is left
  // out, so reopening the same workspace does not push it ahead of the clock.
  return db::run(conn,
                 "UPDATE workspaces SET last_opened = max(CAST(strftime('%s', 'now') AS INTEGER), "
                 "(SELECT coalesce(max(last_opened), 0) + 1 FROM workspaces WHERE id <> ?1)) WHERE id = ?1",
                 {id});
}

// Reads no token, so it needs no secret store; the ids come in no promised order.
Result<std::vector<std::string>> list_workspace_ids(db::Connection& conn) {
  return db::read_all_rows(conn, "SELECT id FROM workspaces", {}, db::column_text);
}

}  // namespace ombrel
