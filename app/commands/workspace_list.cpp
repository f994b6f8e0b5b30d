#include "app/commands/workspace_list.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "app/appdata/app_paths.hpp"
#include "app/appdata/file_store.hpp"
#include "core/appdb/app_db.hpp"

namespace ombrel::app {

bool is_workspace_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '_';
    if (!allowed) return false;
  }
  return true;
}

namespace {

// The managed data directory; before the setup hook manages it, the shell's.
std::expected<std::filesystem::path, std::string> data_dir_of(const App& app) {
  if (auto paths = app.states.find<AppPaths>()) return paths->app_data_dir;
  auto resolved = AppPaths::resolve(app);
  if (!resolved) return std::unexpected(resolved.error());
  return resolved->app_data_dir;
}

}  // namespace

std::expected<std::filesystem::path, std::string> workspace_db_path(const App& app, std::string_view id) {
  if (!is_workspace_id(id)) return std::unexpected("identifiant de workspace invalide : " + std::string(id));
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
    const auto target = dir / name;
    // Refused when the name is taken, even by a file made since the look.
    int moved = ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL) {
      // A file system without the no-replace rename: a hard link never
      // replaces either; without links, look first.
      moved = ::link(file.c_str(), target.c_str());
      if (moved == 0) {
        ::unlink(file.c_str());
      } else if (errno != EEXIST) {
        std::error_code ec;
        if (std::filesystem::exists(target, ec) || ec) {
          errno = EEXIST;
        } else {
          std::filesystem::rename(file, target, ec);
          moved = ec ? -1 : 0;
        }
      }
    }
    if (moved == 0) {
      const std::string first(kMigratedListFile);
      if (n == 1)
        std::fprintf(stderr,
                     "[ombrel] ancienne liste des workspaces déplacée sous « %s » : « %s » d'une migration "
                     "précédente est gardé\n",
                     name.c_str(), first.c_str());
      else if (n > 1)
        std::fprintf(stderr,
                     "[ombrel] ancienne liste des workspaces déplacée sous « %s » : « %s » à « %s.%d » de "
                     "migrations précédentes sont gardés\n",
                     name.c_str(), first.c_str(), first.c_str(), n - 1);
      return;
    }
    if (errno != EEXIST) return;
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

}  // namespace ombrel::app
