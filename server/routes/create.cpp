/*
 * Makes a workspace in a fixed order: checks on the request, then the file, the schema, the owner,
 * and last the entry in the open-workspaces map. The checks run without a lock; everything from
 * the first look at the map to the registration runs under it. A failure once the file exists goes
 * through remove_made_file, so that the id can be tried again.
 */
#include "server/routes/create.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/access/auth.hpp"
#include "core/base/error.hpp"
#include "core/workspace_db.hpp"
#include "server/http/log.hpp"
#include "server/wire/requests.hpp"

namespace ombrel::server {

namespace asio = boost::asio;

namespace {

// Exists is kept apart from Failed because the client gets 409 for the first and 500 for the
// second.
enum class Made { Created, Exists, Failed };

// Creates the empty file, refusing one that is already there.
Made make_file_exclusively(const std::filesystem::path& path, std::string& error) {
  // O_EXCL makes the test and the creation one step, so nothing can create the file in between.
  // The descriptor only claims the name; the database is opened by path afterwards.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return Made::Exists;
    error = os_error_text(errno);
    return Made::Failed;
  }
  ::close(fd);
  return Made::Created;
}

// Covers the side files SQLite may leave next to a database, such as "x.db-wal". The error_code
// overload does not throw, and a side file that was never made is no error. The connection must be
// closed first.
void remove_made_file(const std::filesystem::path& path) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    std::filesystem::remove(path.string() + suffix, ec);
}

}  // namespace

Handler serve_create_workspace(const ServerState& state) {
  return [state](RouteInputs& in) -> asio::awaitable<Response> {
    const std::string& workspace_id = in.params[0];
    const Endpoint& client = in.request.peer;
    auto body = wire::read_request_body<wire::CreateWorkspaceRequest>(
        in.request.headers.first("content-type"), in.request.body);
    if (!body) co_return Response::text(body.error().status(), body.error().text);
    // Has to come before the path is built, since the id becomes part of a file name as it stands.
    if (!is_valid_workspace_id(workspace_id)) co_return Response::text(400, "workspace_id invalide");
    if (auto refused = check_create_secret(state.host_token, state.create_secret, in.request.headers)) {
      server_log(LogStream::Err, {"création refusée sur ", outside(workspace_id), " (", endpoint_text(client),
                                  ") : ", *refused});
      co_return Response::text(403, *refused);
    }
    // A token the provisioning would refuse is refused before any file is made.
    if (auto token = check_owner_token(body->token); !token) {
      const std::string reason = token.error().display();
      server_log(LogStream::Err, {"création refusée sur ", outside(workspace_id), " (", endpoint_text(client),
                                  ") : ", reason});
      co_return Response::text(400, reason);
    }
    const auto path = *state.data_dir / (workspace_id + ".db");

    auto map = co_await state.open_workspaces->lock();
    if (!map) co_return Response::empty(503);
    std::string error;
    // A workspace already in the map counts as existing without touching the disk; only otherwise
    // is the file attempted.
    const Made made = (*map)->contains(workspace_id) ? Made::Exists : make_file_exclusively(path, error);
    if (made == Made::Exists) {
      server_log(LogStream::Err, {"création refusée : ", outside(workspace_id), " existe déjà"});
      co_return Response::text(409, "workspace déjà existant : " + workspace_id);
    }
    if (made == Made::Failed) {
      server_log(LogStream::Err, {"création de ", outside(workspace_id), ".db échouée : ", outside(error)});
      co_return Response::empty(500);
    }
    auto conn = open_workspace_db(path);
    if (!conn) {
      // Opening may fail after the file was claimed; left in place, it would turn each later
      // attempt into a 409.
      remove_made_file(path);
      server_log(LogStream::Err,
                 {"création de ", outside(workspace_id), ".db échouée : ", outside(conn.error().display())});
      co_return Response::empty(500);
    }
    const auto& owner = body->owner;
    // ready carries the first failure: the owner is provisioned only on a migrated schema, and one
    // branch below handles both errors.
    Status ready = migrate_workspace_db(*conn);
    if (ready)
      ready = provision_workspace_owner(
          *conn, WorkspaceOwner{owner.id, owner.username, owner.display_name, owner.email, owner.color},
          body->token, static_cast<std::int64_t>(unix_time_secs()));
    // The connection is moved into an inner scope so that it closes before its files are removed;
    // it would otherwise still be open on deleted files.
    if (!ready) {
      { auto closing = std::move(*conn); }
      remove_made_file(path);
      server_log(LogStream::Err, {"provisionnement de ", outside(workspace_id),
                                  " échoué : ", outside(ready.error().display())});
      co_return Response::empty(500);
    }
    (**map)[workspace_id] = share_connection(std::move(*conn));
    // Registration is the last step that needs the map, so the lock is given up before logging and
    // replying.
    map.reset();
    server_log(LogStream::Out, {"workspace créé : ", outside(workspace_id), " ← ", endpoint_text(client),
                                " (owner: ", outside(owner.username), ")"});
    co_return Response::empty(201);
  };
}

}  // namespace ombrel::server
