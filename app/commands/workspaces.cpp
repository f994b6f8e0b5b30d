#include "app/commands/workspaces.hpp"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/appdata/app_paths.hpp"
#include "app/appdata/file_store.hpp"
#include "app/commands/server_link.hpp"
#include "app/platform/log.hpp"
#include "app/remote/requests.hpp"
#include "app/state/local_server_status.hpp"
#include "app/state/local_sync_secret.hpp"
#include "app/state/workspace_session.hpp"
#include "core/appdb/app_db.hpp"
#include "core/base/error.hpp"
#include "core/base/uuid.hpp"
#include "core/content/content_migration.hpp"
#include "core/db/write_ahead_log.hpp"
#include "core/workspace_db.hpp"
#include "json/utf8.hpp"

namespace ombrel::app {

std::expected<std::filesystem::path, std::string> data_dir_of(const App& app) {
  if (auto paths = app.states.find<AppPaths>()) return paths->app_data_dir;
  auto resolved = AppPaths::resolve(app);
  if (!resolved) return std::unexpected(resolved.error());
  return resolved->app_data_dir;
}

std::expected<std::filesystem::path, std::string> workspace_db_path(const App& app, std::string_view id) {
  if (!is_valid_workspace_id(id)) return std::unexpected("identifiant de workspace invalide : " + std::string(id));
  auto data_dir = data_dir_of(app);
  if (!data_dir) return std::unexpected(data_dir.error());
  auto folder = *data_dir / "workspaces";
  if (auto made = ensure_directory(folder); !made) return std::unexpected(made.error());
  return folder / (std::string(id) + ".db");
}

json::Result<std::vector<OldWs>> read_legacy_workspace_list(std::string_view text) {
  return json::from_text<std::vector<OldWs>>(text);
}

namespace {

void record_entries(const App& app, db::Connection& conn, const SecretStore& secrets,
                    const std::vector<OldWs>& entries) {
  // One transaction for the whole list; a failed insert only drops its entry.
  // Before app.db is managed: the server reads the ids when it starts.
  auto tx = db::Transaction::begin(conn);
  for (const auto& entry : entries) {
    auto path = workspace_db_path(app, entry.id);
    if (!path) continue;
    WorkspaceEntry row;
    row.id = entry.id;
    row.name = entry.name;
    row.db_path = path->string();
    (void)insert_workspace(conn, secrets, row);
  }
  if (tx) (void)tx->commit();
}

// Moves the list to the first free name of workspaces.json.migrated,
// .migrated.1, .migrated.2, ...: a list moved by an earlier run (before a
// downgrade and a new upgrade) is never overwritten, and the log says which
// one stayed. A failure leaves the file where it is.
void move_aside(const std::filesystem::path& dir, const std::filesystem::path& file) {
  constexpr int kNames = 1000;
  for (int n = 0; n < kNames; ++n) {
    std::string name(kMigratedListFile);
    if (n > 0) {
      name += '.';
      name += std::to_string(n);
    }
    const int moved = rename_without_replacing(file, dir / name);
    if (moved == 0) {
      const std::string first(kMigratedListFile);
      if (n == 1)
        platform::write_log_line(platform::kAppLogPrefix,
                                 {"ancienne liste des workspaces déplacée sous « ", std::string_view(name), " » : « ", std::string_view(first),
                                  " » d'une migration précédente est gardé"});
      else if (n > 1)
        platform::write_log_line(platform::kAppLogPrefix,
                                 {"ancienne liste des workspaces déplacée sous « ", std::string_view(name), " » : « ", std::string_view(first),
                                  " » à « ", std::string_view(first + "." + std::to_string(n - 1)),
                                  " » de migrations précédentes sont gardés"});
      return;
    }
    if (moved != EEXIST) return;
  }
}

}  // namespace

void migrate_legacy_workspace_list(const App& app, db::Connection& conn, const SecretStore& secrets) {
  auto dir = data_dir_of(app);
  if (!dir) return;
  const auto file = *dir / kLegacyListFile;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return;
  // A file that does not read as UTF-8 text counts as unreadable: it stays.
  auto text = read_whole_file(file);
  if (!text || !db::is_valid_utf8(*text)) return;
  // A list that is refused is given up whole, and the file moved aside all the same.
  if (auto entries = read_legacy_workspace_list(*text)) record_entries(app, conn, secrets, *entries);
  move_aside(*dir, file);
}

std::string workspace_path_text(const std::filesystem::path& path) {
  const std::string& native = path.native();
  std::string text;
  text.reserve(native.size());
  for (std::size_t i = 0; i < native.size();) {
    const std::size_t n = json::utf8_sequence_length(native, i);
    if (n == 0) {
      text += "\xEF\xBF\xBD";
      ++i;
    } else {
      text.append(native, i, n);
      i += n;
    }
  }
  return text;
}

bool workspace_file_missing(const std::filesystem::path& path) {
  std::error_code unreadable;
  return !std::filesystem::exists(path, unreadable) && !unreadable;
}

std::optional<std::string> missing_listed_file_refusal(const ListedWorkspaces& listed, std::string_view id,
                                                       const std::filesystem::path& path) {
  if (!workspace_file_missing(path) || !listed.contains(id)) return std::nullopt;
  return missing_workspace_file_text(workspace_path_text(path));
}

std::expected<void, std::string> set_aside_left_file(const std::filesystem::path& path, std::string_view id) {
  if (workspace_file_missing(path)) return {};
  const std::string at = workspace_path_text(path);
  auto refusal = [&](const std::string& why) {
    return std::unexpected("Le fichier " + at + " que ce workspace a laissé en quittant la liste n'a pas pu être mis " +
                           "de côté pour repartir d'une copie vide : " + why);
  };
  // Whole in its file first: its log goes with it all the same, for a
  // connection that may still hold it.
  if (auto folded = db::close_marked_file(path); !folded) return refusal(folded.error().display());
  const auto folder = path.parent_path();
  constexpr int kNames = 1000;
  for (int n = 0; n < kNames; ++n) {
    const std::string name = "ancien." + std::string(id) + (n > 0 ? "." + std::to_string(n) : "") + ".db";
    std::error_code unreadable;
    if (std::filesystem::exists(folder / (name + "-wal"), unreadable) ||
        std::filesystem::exists(folder / (name + "-shm"), unreadable))
      continue;
    if (const int moved = rename_without_replacing(path, folder / name); moved == EEXIST)
      continue;
    else if (moved != 0)
      return refusal(IoError::from_errno(moved).text());
    for (const char* end : {"-wal", "-shm"}) {
      const std::filesystem::path part = path.string() + end;
      if (workspace_file_missing(part)) continue;
      if (const int moved = rename_without_replacing(part, folder / (name + end)); moved != 0)
        return refusal(IoError::from_errno(moved).text());
    }
    platform::write_log_line(platform::kAppLogPrefix, {"fichier laissé par le workspace ", platform::outside(id),
                                                       " mis de côté sous « ", platform::outside(name), " »"});
    return {};
  }
  return refusal("aucun nom libre");
}

std::expected<db::Connection, std::string> open_workspace_file(const ListedWorkspaces& listed, std::string_view id,
                                                               const std::filesystem::path& path) {
  if (auto refused = missing_listed_file_refusal(listed, id, path)) return std::unexpected(std::move(*refused));
  auto conn = open_workspace_db(path);
  if (!conn) return std::unexpected(conn.error().display());
  if (auto migrated = migrate_workspace_db(*conn); !migrated) return std::unexpected(migrated.error().display());
  return std::move(*conn);
}

namespace {

template <class T>
std::expected<T, std::string> text_of(Result<T> result) {
  if (!result) return std::unexpected(result.error().display());
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*result);
}

// What a new workspace file will hold: nothing yet (a local workspace made
// here), or what a server will bring (a workspace joined).
enum class Content { Empty, FromElsewhere };

// Brings a file made just now to the current schema. Nothing reaches it
// before its row is written, so its migrations commit without waiting for the
// disk each time (some fifty waits were most of a new workspace's making);
// the finished file is then made durable at once, before the row.
Status migrate_new_workspace_db(db::Connection& conn, Content content) {
  if (auto relaxed = conn.execute_batch("PRAGMA synchronous = OFF;"); !relaxed) return relaxed;
  auto migrated = migrate_workspace_db(conn);
  // An empty workspace has no stored text for the one-time rewrites of old
  // texts: they are recorded as done, which its first opening would
  // otherwise find out with six commands. What a server brings may be old.
  if (migrated && content == Content::Empty) {
    for (const ContentMigrationPass* pass : {&kModelRefactoPass, &kWikilinkPass, &kTogglePass}) {
      auto recorded = apply_content_migration_pass(conn, *pass, {}, {}, nullptr);
      if (!recorded) {
        migrated = fail(recorded.error());
        break;
      }
    }
  }
  // Put back in every case: the connection may be used again.
  auto durable = conn.execute_batch("PRAGMA synchronous = FULL;");
  if (!migrated) return migrated;
  if (!durable) return durable;
  return conn.execute_batch("PRAGMA wal_checkpoint(TRUNCATE);");
}

// The file made and brought to the current schema, then the row written.
std::expected<WorkspaceEntry, std::string> register_workspace(const App& app, AppDb& app_db, const SecretStore& secrets,
                                                              WorkspaceEntry entry, Content content) {
  auto path = workspace_db_path(app, entry.id);
  if (!path) return std::unexpected(path.error());
  entry.db_path = workspace_path_text(*path);
  // Listed again with its file moved away: the move is told, not hidden
  // behind a new empty file.
  if (auto refused = missing_listed_file_refusal(*app_db.listed, entry.id, *path)) return std::unexpected(*refused);
  std::error_code absent;
  const bool made_here = !std::filesystem::exists(*path, absent) && !absent;
  auto conn = open_workspace_db(entry.db_path);
  if (!conn) return std::unexpected(conn.error().display());
  auto migrated = made_here ? migrate_new_workspace_db(*conn, content) : migrate_workspace_db(*conn);
  if (!migrated) return std::unexpected(migrated.error().display());
  auto lock = lock_state(app_db.mutex);
  if (!lock) return std::unexpected(lock.error());
  if (auto inserted = insert_listed_workspace(app_db, secrets, entry); !inserted)
    return std::unexpected(inserted.error().display());
  return entry;
}

}  // namespace

std::expected<WorkspaceEntry, std::string> app_add_workspace(const App& app, AppDb& app_db, const SecretStore& secrets,
                                                             const std::string& id, const std::string& name,
                                                             const std::optional<std::string>& server_url,
                                                             const std::optional<std::string>& auth_token) {
  WorkspaceEntry entry;
  entry.id = id;
  entry.name = name;
  entry.server_url = server_url;
  entry.auth_token = auth_token;
  return register_workspace(app, app_db, secrets, std::move(entry), Content::FromElsewhere);
}

std::expected<WorkspaceEntry, std::string> create_local_workspace(const App& app, AppDb& app_db,
                                                                  const SecretStore& secrets, const std::string& name) {
  WorkspaceEntry entry;
  entry.id = new_uuid_v4();
  entry.name = name;
  return register_workspace(app, app_db, secrets, std::move(entry), Content::Empty);
}

std::expected<std::vector<WorkspaceEntry>, std::string> app_list_workspaces(AppDb& app_db, const SecretStore& secrets) {
  auto lock = lock_state(app_db.mutex);
  if (!lock) return std::unexpected(lock.error());
  return text_of(list_workspaces(app_db.conn, secrets));
}

LocalServerReport local_server_status(const App& app) {
  LocalServerReport report{"ws://localhost:" + std::to_string(remote::local_server_port()), "down", "", "off", ""};
  auto status = app.states.find<LocalServerStatus>();
  if (!status) {
    report.error = "serveur non démarré";
    return report;
  }
  const auto reading = status->read();
  using State = LocalServerStatus::State;
  report.state = reading.state == State::Starting ? "starting" : reading.state == State::Listening ? "listening" : "down";
  report.error = reading.error;
  const auto network = status->read_network();
  using Network = LocalServerStatus::Network;
  report.network = network.state == Network::Opening     ? "opening"
                   : network.state == Network::Listening ? "listening"
                   : network.state == Network::Down      ? "down"
                                                         : "off";
  report.network_error = network.error;
  return report;
}

bool is_shared_on_network(const App& app) {
  // What listens, not what the switch asks for: a bind that failed leaves
  // this machine unreachable from the network. Before the server is started
  // nothing is shared: an answer, never a failure.
  auto status = app.states.find<LocalServerStatus>();
  return status && status->read_network().state == LocalServerStatus::Network::Listening;
}

std::expected<void, std::string> app_rename_workspace(AppDb& app_db, const std::string& id, const std::string& name) {
  auto lock = lock_state(app_db.mutex);
  if (!lock) return std::unexpected(lock.error());
  return text_of(rename_workspace(app_db.conn, id, name));
}

std::expected<void, std::string> app_remove_workspace(App& app, AppDb& app_db, const std::string& id) {
  {
    auto lock = lock_state(app_db.mutex);
    if (!lock) return std::unexpected(lock.error());
    if (auto deleted = delete_listed_workspace(app_db, id); !deleted) return std::unexpected(deleted.error().display());
  }
  refresh_network_sharing(app);
  return {};
}

std::expected<UserProfile, std::string> get_profile(AppDb& app_db) {
  auto lock = lock_state(app_db.mutex);
  if (!lock) return std::unexpected(lock.error());
  return text_of(get_or_create_user_profile(app_db.conn));
}

std::expected<void, std::string> save_profile(AppDb& app_db, const UserProfile& profile) {
  auto lock = lock_state(app_db.mutex);
  if (!lock) return std::unexpected(lock.error());
  return text_of(update_user_profile(app_db.conn, profile));
}

std::vector<CommandEntry> workspace_commands() {
  using S = std::string;
  using Db = std::shared_ptr<AppDb>;
  using Secrets = std::shared_ptr<SecretStore>;
  constexpr auto Sync = Execution::Sync;
  return {
      command("app_add_workspace", Sync,
              [](App& app, const Db& db, const Secrets& secrets, const S& id, const S& name,
                 const std::optional<S>& server_url, const std::optional<S>& auth_token) {
                return app_add_workspace(app, *db, *secrets, id, name, server_url, auth_token);
              },
              arg::AppHandle{}, arg::State<AppDb>{"state"}, arg::State<SecretStore>{"secrets"}, arg::Json<S>{"id"},
              arg::Json<S>{"name"}, arg::Json<std::optional<S>>{"serverUrl"}, arg::Json<std::optional<S>>{"authToken"}),
      command("app_list_workspaces", Sync,
              [](const Db& db, const Secrets& secrets) { return app_list_workspaces(*db, *secrets); },
              arg::State<AppDb>{"state"}, arg::State<SecretStore>{"secrets"}),
      command("app_remove_workspace", Sync,
              [](App& app, const Db& db, const S& id) { return app_remove_workspace(app, *db, id); }, arg::AppHandle{},
              arg::State<AppDb>{"state"}, arg::Json<S>{"id"}),
      command("app_rename_workspace", Sync,
              [](const Db& db, const S& id, const S& name) { return app_rename_workspace(*db, id, name); },
              arg::State<AppDb>{"state"}, arg::Json<S>{"id"}, arg::Json<S>{"name"}),
      command("create_local_workspace", Sync,
              [](App& app, const Db& db, const Secrets& secrets, const S& name) {
                return create_local_workspace(app, *db, *secrets, name);
              },
              arg::AppHandle{}, arg::State<AppDb>{"state"}, arg::State<SecretStore>{"secrets"}, arg::Json<S>{"name"}),
      command("get_profile", Sync, [](const Db& db) { return get_profile(*db); }, arg::State<AppDb>{"state"}),
      command("save_profile", Sync, [](const Db& db, const UserProfile& profile) { return save_profile(*db, profile); },
              arg::State<AppDb>{"state"}, arg::Json<UserProfile>{"profile"}),
      command("local_sync_secret", Sync, [] { return local_sync_secret(); }),
      command("local_server_status", Sync, [](const App& app) { return local_server_status(app); }, arg::AppHandle{}),
      command("is_shared_on_network", Sync, [](const App& app) { return is_shared_on_network(app); }, arg::AppHandle{}),
  };
}

}  // namespace ombrel::app
