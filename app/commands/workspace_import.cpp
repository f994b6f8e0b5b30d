#include "app/commands/workspace_import.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <system_error>

#include "app/appdata/file_store.hpp"
#include "app/commands/server_link.hpp"
#include "app/commands/server_protocol_levels.hpp"
#include "app/commands/workspaces.hpp"
#include "app/remote/asset_upload.hpp"
#include "core/base/error.hpp"
#include "core/base/uuid.hpp"
#include "core/db/rows.hpp"
#include "core/db/write_ahead_log.hpp"
#include "core/workspace_db.hpp"

namespace ombrel::app {

namespace {

std::string os_text(const std::error_code& ec) { return IoError::from_errno(ec.value()).text(); }

// SQLite's own text of a failure, without the display prefix; what a file
// that is no sound database gives is said in French.
std::string sqlite_text(const CoreError& error) {
  if (const auto* failed = error.get<CoreError::Sqlite>()) {
    switch (failed->error.extended_code & 0xff) {
      case SQLITE_NOTADB:
        return "ce n'est pas une base de données";
      case SQLITE_CORRUPT:
        return "sa base de données est endommagée";
      default:
        break;
    }
  }
  return error.cause().value_or(error.display());
}

// Views and triggers of the file may then call only innocuous functions.
Status distrust_schema(db::Connection& conn) { return conn.execute_batch("PRAGMA trusted_schema = OFF;"); }

std::filesystem::path imports_folder(const std::filesystem::path& data_dir) { return data_dir / "imports"; }

std::optional<std::filesystem::path> canonical_of(const std::filesystem::path& path) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(path, ec);
  if (ec) return std::nullopt;
  return canonical;
}

bool was_chosen(const App& app, const std::optional<std::filesystem::path>& picked,
                const std::string& src_path) {
  auto source = canonical_of(src_path);
  if (!source) return false;
  if (picked) {
    if (auto chosen = canonical_of(*picked); chosen && *chosen == *source) return true;
  }
  auto data_dir = data_dir_of(app);
  if (!data_dir) return false;
  auto imports = canonical_of(imports_folder(*data_dir));
  return imports && *imports == source->parent_path();
}

// The copy is made by SQLite from the source read as a database, not byte for
// byte: a source left in write-ahead-log mode by a running program keeps its
// latest transactions in its -wal file, which a file copy would drop.
std::expected<void, std::string> copy_database(const std::filesystem::path& source,
                                               const std::filesystem::path& destination) {
  auto conn = db::Connection::open_read_only(source);
  if (!conn) return std::unexpected(sqlite_text(conn.error()));
  if (auto distrusted = distrust_schema(*conn); !distrusted)
    return std::unexpected(sqlite_text(distrusted.error()));
  if (auto copied = db::run(*conn, "VACUUM INTO ?1", {workspace_path_text(destination)}); !copied)
    return std::unexpected(sqlite_text(copied.error()));
  return {};
}

// The workspace file of this machine that holds exactly `bytes`: a file
// dropped from the folder `workspaces` of a running program, whose latest
// commits are still in the log beside it.
std::optional<std::filesystem::path> workspace_file_holding(const std::filesystem::path& data_dir,
                                                            std::string_view bytes) {
  std::error_code unreadable;
  for (const auto& entry : std::filesystem::directory_iterator(data_dir / "workspaces", unreadable)) {
    if (entry.path().extension() != ".db") continue;
    std::error_code unsized;
    if (entry.file_size(unsized) != bytes.size() || unsized) continue;
    if (auto held = read_whole_file(entry.path()); held && *held == bytes) return entry.path();
  }
  return std::nullopt;
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// The copy made a workspace: checked, migrated, its sharing state emptied,
// then listed. Until the row is written a failure deletes the copy.
std::expected<WorkspaceEntry, std::string> register_imported_workspace(
    AppDb& app_db, const SecretStore& secrets, const std::string& id, const std::string& name,
    const std::filesystem::path& destination) {
  auto failed = [&](std::string text) -> std::expected<WorkspaceEntry, std::string> {
    remove_quietly(destination);
    return std::unexpected(std::move(text));
  };
  if (auto valid = validate_workspace_file(destination); !valid) return failed(valid.error());
  {
    auto conn = open_workspace_db(destination);
    if (!conn) return failed(conn.error().display());
    auto stripped = [&]() -> std::expected<void, std::string> {
      if (auto distrusted = distrust_schema(*conn); !distrusted)
        return std::unexpected(distrusted.error().display());
      if (auto migrated = migrate_workspace_db(*conn); !migrated)
        return std::unexpected(migrated.error().display());
      if (auto emptied = conn->execute_batch(
              "DELETE FROM invitations; DELETE FROM access_tokens; DELETE FROM pending_owner_claims;");
          !emptied)
        return std::unexpected(sqlite_text(emptied.error()));
      // A copy through SQLite of a file still open keeps its mark: the copy
      // is whole, and is not open anywhere.
      if (auto cleared = db::clear_open_mark(*conn); !cleared) return std::unexpected(sqlite_text(cleared.error()));
      if (auto folded = db::fold_write_ahead_log(*conn); !folded) return std::unexpected(sqlite_text(folded.error()));
      return {};
    }();
    if (!stripped) {
      // Closed before the file goes.
      { auto closing = std::move(*conn); }
      return failed(stripped.error());
    }
  }
  WorkspaceEntry entry;
  entry.id = id;
  entry.name = name;
  entry.db_path = workspace_path_text(destination);
  auto lock = lock_state(app_db.mutex);
  if (!lock) return std::unexpected(lock.error());
  if (auto inserted = insert_listed_workspace(app_db, secrets, entry); !inserted)
    return std::unexpected(inserted.error().display());
  return entry;
}

}  // namespace

std::expected<void, std::string> validate_workspace_file(const std::filesystem::path& path) {
  auto conn = db::Connection::open_read_only(path);
  if (!conn) return std::unexpected("Fichier illisible : " + sqlite_text(conn.error()));
  if (auto distrusted = distrust_schema(*conn); !distrusted)
    return std::unexpected(sqlite_text(distrusted.error()));
  // A workspace of any version holds its tables and the journal of the
  // migrations it went through, numbered from 1 without a gap: another
  // program's file with a table named as ours would otherwise fail half-way
  // through a migration, in SQLite's words.
  auto found = db::read_one_row(
      *conn,
      "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name IN ('nodes', 'objects')) AND "
      "EXISTS(SELECT 1 FROM pragma_table_info('schema_migrations') WHERE name = 'version' AND type = 'INTEGER')",
      {}, db::column_boolean);
  if (!found) return std::unexpected("Fichier illisible : " + sqlite_text(found.error()));
  if (!*found) return std::unexpected(std::string(kNotAWorkspaceFile));
  auto numbered = db::read_one_row(*conn,
                                   "SELECT COUNT(*) > 0 AND MIN(version) = 1 AND MAX(version) = COUNT(*) AND "
                                   "COUNT(*) = COUNT(DISTINCT version) AND SUM(typeof(version) <> 'integer') = 0 "
                                   "FROM schema_migrations",
                                   {}, db::column_boolean);
  if (!numbered) return std::unexpected("Fichier illisible : " + sqlite_text(numbered.error()));
  if (!*numbered) return std::unexpected(std::string(kNotAWorkspaceFile));
  return {};
}

std::expected<std::optional<PickedWorkspaceFile>, std::string> pick_workspace_file(
    App& app, PickedImportState& picked) {
  if (!app.dialogs) return std::nullopt;
  const platform::OpenDialogRequest request{"", "Workspace Ombrel", {"*.db"}};
  std::promise<std::optional<std::filesystem::path>> answered;
  auto future = answered.get_future();
  app.loop->post([&] { answered.set_value(app.dialogs->open(request)); });
  auto chosen = future.get();
  if (!chosen) return std::nullopt;
  if (!chosen->is_absolute())
    return std::unexpected("chemin choisi inexploitable : « " + workspace_path_text(*chosen) +
                           " » n'est pas un chemin de fichier local");
  PickedWorkspaceFile file{workspace_path_text(*chosen), workspace_path_text(chosen->filename())};
  {
    auto lock = lock_state(picked.mutex);
    if (!lock) return std::unexpected(lock.error());
    picked.path = *chosen;
  }
  return file;
}

std::expected<std::string, std::string> stage_import_file(const App& app, PickedImportState& picked,
                                                          const std::optional<std::string>& body) {
  if (!body) return std::unexpected(std::string("Contenu du fichier manquant."));
  auto data_dir = data_dir_of(app);
  if (!data_dir) return std::unexpected(data_dir.error());
  // The bytes alone would miss what the log holds: the file itself is
  // imported, as one chosen in the dialog is.
  if (auto local = workspace_file_holding(*data_dir, *body)) {
    auto lock = lock_state(picked.mutex);
    if (!lock) return std::unexpected(lock.error());
    picked.path = *local;
    return workspace_path_text(*local);
  }
  // Marked as open by a program elsewhere: its last commits are in a log
  // that did not come with it.
  if (db::bytes_marked_open(*body)) return std::unexpected(std::string(kWorkspaceFileStillOpen));
  const auto folder = imports_folder(*data_dir);
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) {
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) remove_quietly(entry.path());
  }
  if (auto made = ensure_directory(folder); !made) return std::unexpected(made.error());
  const auto file = folder / (new_uuid_v4() + ".db");
  if (auto written = write_file_atomically(file, *body); !written)
    return std::unexpected("Écriture du fichier échouée : " + written.error());
  return workspace_path_text(file);
}

std::expected<WorkspaceEntry, std::string> import_workspace_db(const App& app, AppDb& app_db,
                                                               const SecretStore& secrets,
                                                               PickedImportState& picked,
                                                               const std::string& name,
                                                               const std::string& src_path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(src_path, ec))
    return std::unexpected(std::string("Fichier introuvable."));
  std::optional<std::filesystem::path> chosen;
  {
    auto lock = lock_state(picked.mutex);
    if (!lock) return std::unexpected(lock.error());
    chosen = picked.path;
  }
  if (!was_chosen(app, chosen, src_path)) return std::unexpected(std::string(kNotChosenForImport));
  if (auto valid = validate_workspace_file(src_path); !valid) return std::unexpected(valid.error());
  const std::string id = new_uuid_v4();
  auto destination = workspace_db_path(app, id);
  if (!destination) return std::unexpected(destination.error());
  if (std::filesystem::exists(*destination, ec))
    return std::unexpected(std::string("Un workspace avec cet identifiant existe déjà."));
  if (auto copied = copy_database(src_path, *destination); !copied)
    return std::unexpected("Copie du fichier échouée : " + copied.error());
  return register_imported_workspace(app_db, secrets, id, name, *destination);
}

namespace {

// The files of the workspace `id`: its database, write-ahead log,
// shared-memory file and safety copies, which all begin with the id and a dot.
std::expected<std::vector<std::filesystem::path>, std::string> workspace_files(const std::filesystem::path& db_path,
                                                                             const std::string& id) {
  const auto folder = db_path.parent_path();
  if (folder.empty()) return std::unexpected(std::string("Dossier des workspaces introuvable."));
  const std::string prefix = id + ".";
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  std::filesystem::directory_iterator entries(folder, ec);
  if (ec == std::errc::no_such_file_or_directory) return files;
  if (ec) return std::unexpected(os_text(ec));
  for (; entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
    if (ec) break;
    if (workspace_path_text(entries->path().filename()).starts_with(prefix)) files.push_back(entries->path());
  }
  return files;
}

}  // namespace

std::expected<void, std::string> forget_workspace(App& app, AppDb& app_db, const SecretStore& secrets,
                                                  WorkspaceSession& session, const std::string& id) {
  auto listed = app_list_workspaces(app_db, secrets);
  if (!listed) return std::unexpected(listed.error());
  bool remote_copy = false;
  for (const auto& row : *listed) {
    if (row.id != id) continue;
    if (!row.server_url) return std::unexpected(std::string(kLocalWorkspaceNotForgotten));
    remote_copy = true;
  }
  // Only an id of the workspace-id form makes a path: the clean-up stays in
  // the folder `workspaces`.
  auto path = workspace_db_path(app, id);
  if (!path) return std::unexpected(path.error());
  // Off the list (`app_remove_workspace` keeps the files), nothing tells a
  // file is a copy of a server's workspace: it may be the only one.
  if (!remote_copy) {
    auto files = workspace_files(*path, id);
    if (!files) return std::unexpected(files.error());
    if (!files->empty()) return std::unexpected(std::string(kLocalWorkspaceNotForgotten));
  }
  {
    auto lock = lock_state(app_db.mutex);
    if (!lock) return std::unexpected(lock.error());
    if (auto deleted = delete_listed_workspace(app_db, id); !deleted)
      return std::unexpected(deleted.error().display());
  }
  // Before the session lock: a round or upload task in flight checks under
  // that lock, so it never reopens the file deleted below.
  remote::note_workspace_forgotten(id);
  {
    auto lock = lock_state(session.mutex);
    if (!lock) return std::unexpected(lock.error());
    if (session.open && session.open->workspace_id == id) session.open.reset();
  }
  forget_server_protocol_level(id);
  auto files = workspace_files(*path, id);
  if (!files) return std::unexpected(files.error());
  for (const auto& file : *files) {
    std::error_code removed;
    std::filesystem::remove(file, removed);
    if (removed && removed != std::errc::no_such_file_or_directory)
      return std::unexpected("Le workspace est retiré de Ombrel, mais « " + workspace_path_text(file.filename()) +
                             " » n'a pas pu être supprimé : " + os_text(removed));
  }
  refresh_network_sharing(app);
  return {};
}

std::optional<std::string> local_ip_address() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return std::nullopt;
  // A documentation address (never routed to anyone): connecting a UDP
  // socket sends nothing, it only picks the local address of the route.
  sockaddr_in outside{};
  outside.sin_family = AF_INET;
  outside.sin_port = htons(80);
  if (::inet_pton(AF_INET, "203.0.113.1", &outside.sin_addr) != 1) return std::nullopt;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&outside), sizeof outside) != 0) return std::nullopt;
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return std::nullopt;
  const std::uint32_t address = ntohl(local.sin_addr.s_addr);
  if (address == INADDR_ANY || (address >> 24) == 127) return std::nullopt;
  char text[INET_ADDRSTRLEN] = {};
  if (!::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) return std::nullopt;
  return std::string(text);
}

std::vector<CommandEntry> workspace_import_commands() {
  using S = std::string;
  using Db = std::shared_ptr<AppDb>;
  using Secrets = std::shared_ptr<SecretStore>;
  using Picked = std::shared_ptr<PickedImportState>;
  using Session = std::shared_ptr<WorkspaceSession>;
  constexpr auto Sync = Execution::Sync;
  return {
      command(
          "forget_workspace", Sync,
          [](App& app, const Db& db, const Secrets& secrets, const Session& session, const S& id) {
            return forget_workspace(app, *db, *secrets, *session, id);
          },
          arg::AppHandle{}, arg::State<AppDb>{"state"}, arg::State<SecretStore>{"secrets"},
          arg::State<WorkspaceSession>{"session"}, arg::Json<S>{"id"}),
      command(
          "import_workspace_db", Sync,
          [](App& app, const Db& db, const Secrets& secrets, const Picked& picked, const S& name,
             const S& src_path) { return import_workspace_db(app, *db, *secrets, *picked, name, src_path); },
          arg::AppHandle{}, arg::State<AppDb>{"state"}, arg::State<SecretStore>{"secrets"},
          arg::State<PickedImportState>{"pickedState"}, arg::Json<S>{"name"}, arg::Json<S>{"srcPath"}),
      command("local_ip_address", Sync, [] { return local_ip_address(); }),
      command(
          "pick_workspace_file", Execution::Async,
          [](App& app, platform::MainWindow*, const Picked& picked) {
            return pick_workspace_file(app, *picked);
          },
          arg::AppHandle{}, arg::CallingWindow{}, arg::State<PickedImportState>{"pickedState"}),
      command(
          "stage_import_file", Sync,
          [](App& app, const Picked& picked, RawRequest request) {
            return stage_import_file(app, *picked, request.body);
          },
          arg::AppHandle{}, arg::State<PickedImportState>{"pickedState"}, arg::Raw{}),
  };
}

}  // namespace ombrel::app
