#include "server/workspaces.hpp"

#include <system_error>

#include "core/content/content_store.hpp"
#include "core/db/write_ahead_log.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/workspace_db.hpp"
#include "server/http/log.hpp"
#include "server/revocations.hpp"

namespace ombrel::server {

boost::asio::awaitable<std::expected<SharedConnection, std::string>> server_open_workspace(
    const ServerState& state, std::string workspace_id) {
  static const WorkspaceMigrator migrate = [](db::Connection& conn) { return migrate_workspace_db(conn); };
  co_return co_await server_open_workspace(state, std::move(workspace_id), migrate);
}

boost::asio::awaitable<std::expected<SharedConnection, std::string>> server_open_workspace(
    const ServerState& state, std::string workspace_id, const WorkspaceMigrator& migrate) {
  if (!is_valid_workspace_id(workspace_id)) co_return std::unexpected(std::string("workspace_id invalide"));
  // Asked at every opening, also of a cached connection: a workspace taken
  // off the list stops being served at once.
  if (state.served && !(*state.served)(workspace_id))
    co_return std::unexpected("workspace hors de la liste servie : " + workspace_id);
  auto map = co_await state.open_workspaces->lock();
  if (!map) co_return std::unexpected(std::string("ouverture abandonnée"));
  if (auto it = (*map)->find(workspace_id); it != (*map)->end()) co_return it->second;

  const auto path = *state.data_dir / (workspace_id + ".db");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) co_return std::unexpected("workspace inconnu : " + workspace_id);
  // Only the creation route makes a workspace: a file still empty (a copy
  // in progress) or foreign is not migrated into an ownerless one, nor
  // written to; it is unknown until a whole workspace lies there.
  auto held = holds_workspace_schema(path);
  if (!held) co_return std::unexpected("ouverture de " + workspace_id + ".db échouée : " + held.error().display());
  if (!*held)
    co_return std::unexpected("workspace inconnu : " + workspace_id + " (" + workspace_id +
                              ".db ne contient pas de workspace)");
  auto conn = open_workspace_db(path);
  if (!conn) co_return std::unexpected("ouverture de " + workspace_id + ".db échouée : " + conn.error().display());
  if (auto migrated = migrate(*conn); !migrated)
    co_return std::unexpected("migrations de " + workspace_id + ".db échouées : " + migrated.error().display());
  // A file put back from a backup may hold alive what was revoked since, or
  // a role changed since.
  auto again = revoke_again_what_was_revoked(*conn, *state.data_dir, workspace_id,
                                             static_cast<std::int64_t>(unix_time_secs()));
  if (!again)
    co_return std::unexpected("révocations de " + workspace_id + " non rétablies : " + again.error().display());
  if (again->revoked > 0)
    server_log(LogStream::Out,
               {"révocations rétablies sur ", outside(workspace_id), " : ", std::to_string(again->revoked)});
  if (again->roles > 0)
    server_log(LogStream::Out, {"rôles rétablis sur ", outside(workspace_id), " : ", std::to_string(again->roles)});
  // Text stored in the second of its document's stamp, the flush that
  // would stamp it later never come: stamped again, so that every copy
  // takes it. The revision tells the copies to pull.
  if (auto stamped = server_stamp_again_text_of_its_stamps_second(*conn); !stamped)
    server_log(LogStream::Err, {"tampons de ", outside(workspace_id), " non rétablis : ", stamped.error().display()});
  else if (*stamped > 0) {
    if (auto bumped = bump_metadata_revision(*conn); !bumped)
      server_log(LogStream::Err, {"révision de ", outside(workspace_id), " non incrémentée : ", bumped.error().display()});
    server_log(LogStream::Out, {"tampons rétablis sur ", outside(workspace_id), " : ", std::to_string(*stamped)});
  }
  if (state.mark_opened_files) {
    if (auto marked = db::mark_open(*conn); !marked)
      server_log(LogStream::Err, {"workspace ", outside(workspace_id), " non marqué comme ouvert : ",
                                  outside(marked.error().display())});
  }
  auto shared = share_connection(std::move(*conn));
  (**map)[workspace_id] = shared;
  co_return shared;
}

}  // namespace ombrel::server
