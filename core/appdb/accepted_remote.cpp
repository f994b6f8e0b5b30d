/*
 * Keeps, finds and deletes rows of accepted_remote_workspaces. Keeping and reading both hash the
 * request with SHA-256 to get the row's key, so a row is found again only from exactly the same
 * request bytes. The token goes through the secret store's protect on the way in and its reveal on
 * the way out.
 */
#include "core/appdb/accepted_remote.hpp"

#include "core/base/digest.hpp"
#include "core/db/rows.hpp"

namespace ombrel {

Result<std::optional<AcceptedRemoteWorkspace>> read_accepted_remote_workspace(db::Connection& conn,
                                                                              const SecretStore& secrets,
                                                                              std::string_view request) {
  auto row = db::absent_when_no_row(db::read_one_row(
      conn, "SELECT workspace_id, token FROM accepted_remote_workspaces WHERE request_key = ?1",
      {sha256_hex(request)}, db::columns_text_pair));
  if (!row) return fail(row.error());
  // A missing row is a success holding an empty optional, which callers must tell apart from a
  // failed read.
  if (!*row) return std::optional<AcceptedRemoteWorkspace>();
  auto token = secrets.reveal((*row)->second);
  // A token that cannot be revealed fails the whole read, unlike in list_workspaces, where the
  // entry is returned without it.
  if (!token) return fail(token.error());
  return std::optional(AcceptedRemoteWorkspace{std::move((*row)->first), std::move(*token)});
}

Status keep_accepted_remote_workspace(db::Connection& conn, const SecretStore& secrets, std::string_view request,
                                      const AcceptedRemoteWorkspace& accepted) {
  return db::run(conn,
                 "INSERT OR REPLACE INTO accepted_remote_workspaces (request_key, workspace_id, token) "
                 "VALUES (?1, ?2, ?3)",
                 {sha256_hex(request), accepted.workspace_id, secrets.protect(accepted.token)});
}

Status forget_accepted_remote_workspace(db::Connection& conn, std::string_view workspace_id) {
  return db::run(conn, "DELETE FROM accepted_remote_workspaces WHERE workspace_id = ?1", {workspace_id});
}

}  // namespace ombrel
