// AppDb: the one connection to app.db of the process, behind a mutex, and
// the ids of its list of workspaces.
//
// Opened and migrated by the setup hook, which uses it directly before it
// manages it; from then on every use locks `mutex` around one core call and
// releases it before doing anything else.
//
// `listed` holds the ids of the `workspaces` rows for the workspace server,
// which asks at every request whether a workspace is still served, and for
// the work that opens a workspace's file: a lookup there instead of a read
// of app.db under one lock. It is filled by `read_listed_workspaces` when
// app.db is set up and again when the server starts, and every writer of
// the table writes through `insert_listed_workspace` and
// `delete_listed_workspace`, which keep it with the rows.
//
// Thread safety: lock `mutex` (lock_state) before touching `conn`; a holder
// that failed inside leaves it poisoned for good. The content-cache bodies
// take it inside the WorkspaceSession lock (app/commands/content.hpp), so
// the order is WorkspaceSession then AppDb: never wait for the session lock
// while holding this one. `listed` may be read from any thread without it.
#pragma once

#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/state/poisonable_mutex.hpp"
#include "core/appdb/app_db.hpp"
#include "core/appdb/secret_store.hpp"
#include "core/db/db.hpp"

namespace ombrel::app {

// Thread safety: any thread; readers never wait for one another.
class ListedWorkspaces {
 public:
  bool contains(std::string_view id) const {
    std::shared_lock lock(mutex_);
    return ids_.contains(id);
  }
  void add(std::string id) {
    std::unique_lock lock(mutex_);
    ids_.insert(std::move(id));
  }
  void remove(std::string_view id) {
    std::unique_lock lock(mutex_);
    if (auto it = ids_.find(id); it != ids_.end()) ids_.erase(it);
  }
  void replace(std::vector<std::string> ids) {
    std::set<std::string, std::less<>> fresh(std::make_move_iterator(ids.begin()), std::make_move_iterator(ids.end()));
    std::unique_lock lock(mutex_);
    ids_.swap(fresh);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::set<std::string, std::less<>> ids_;
};

struct AppDb {
  explicit AppDb(db::Connection connection) : conn(std::move(connection)) {}
  PoisonableMutex mutex;
  db::Connection conn;
  // Its own allocation: the server holds it, not the connection.
  std::shared_ptr<ListedWorkspaces> listed = std::make_shared<ListedWorkspaces>();
};

// Each with `mutex` held. The row inserted or updated, then its id listed.
inline Status insert_listed_workspace(AppDb& app_db, const SecretStore& secrets, const WorkspaceEntry& entry) {
  if (auto inserted = insert_workspace(app_db.conn, secrets, entry); !inserted) return inserted;
  app_db.listed->add(entry.id);
  return {};
}
// The row and this computer's data of it removed, then its id unlisted.
inline Status delete_listed_workspace(AppDb& app_db, std::string_view id) {
  if (auto deleted = delete_workspace(app_db.conn, id); !deleted) return deleted;
  app_db.listed->remove(id);
  return {};
}
// `listed` read again from the table; unchanged when the read fails.
inline Status read_listed_workspaces(AppDb& app_db) {
  auto ids = list_workspace_ids(app_db.conn);
  if (!ids) return std::unexpected(std::move(ids.error()));
  app_db.listed->replace(std::move(*ids));
  return {};
}

}  // namespace ombrel::app
