#include "app/commands/workspace_session.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "app/commands/frame.hpp"
#include "app/commands/type_deletion.hpp"
#include "app/commands/workspaces.hpp"
#include "app/platform/log.hpp"
#include "core/appdb/app_db.hpp"
#include "core/db/write_ahead_log.hpp"
#include "core/sync/changed_fields.hpp"
#include "core/sync/queue.hpp"
#include "core/workspace_db.hpp"

namespace ombrel::app {

namespace {

// A workspace that closes gives the operations its queue refused a last
// try; those it still refuses change this device alone, and the log says so.
void queue_unqueued_before_closing(OpenWorkspace& open) {
  const std::string waiting = std::to_string(unqueued_count(open));
  if (auto queued = queue_unqueued(open); !queued)
    platform::write_log_line(platform::kAppLogPrefix,
                             {std::string_view(waiting), " opération(s) du workspace ", platform::outside(open.workspace_id),
                              " jamais mises en file d'envoi : elles restent sur cet appareil sans partir vers le "
                              "serveur (",
                              platform::outside(queued.error().display()), ")"});
}

// The row upserted and stamped; whether it holds a server address. A
// workspace already listed made its file when it was listed: one missing
// now was moved, renamed or deleted, and is refused before anything is
// written, rather than made again empty in its place.
std::expected<bool, std::string> record_opening(AppDb& app_db, const SecretStore& secrets, WorkspaceEntry entry) {
  auto lock = lock_state(app_db.mutex);
  if (!lock) return std::unexpected(lock.error());
  if (auto refused = missing_listed_file_refusal(*app_db.listed, entry.id, entry.db_path))
    return std::unexpected(std::move(*refused));
  if (auto inserted = insert_listed_workspace(app_db, secrets, entry); !inserted)
    return std::unexpected(inserted.error().display());
  if (auto touched = touch_workspace_opened(app_db.conn, entry.id); !touched)
    return std::unexpected(touched.error().display());
  auto rows = list_workspaces(app_db.conn, secrets);
  if (!rows) return std::unexpected(rows.error().display());
  return std::ranges::any_of(*rows, [&](const WorkspaceEntry& row) { return row.id == entry.id && row.server_url; });
}

// Which file could not be opened and, in words, why: a read-only folder or
// a damaged file otherwise reads as a bare SQLite message. The file itself
// is left as it was.
std::string opening_refusal(const std::string& db_path, const CoreError& error) {
  const std::string detail = error.display();
  const auto says = [&](std::string_view part) { return detail.find(part) != std::string::npos; };
  std::string why = detail;
  if (says("readonly") || says("read-only") || says("Permission denied") || says("unable to open"))
    why = "il n'est pas accessible en écriture (dossier ou fichier en lecture seule ?) — " + detail;
  else if (says("not a database") || says("malformed") || says("corrupt"))
    why = "il est endommagé ou n'est pas un workspace Ombrel — " + detail;
  return "Le fichier " + db_path + " n'a pas pu être ouvert : " + why;
}

}  // namespace

std::expected<void, std::string> open_workspace_in_session(const App& app, AppDb& app_db, const SecretStore& secrets,
                                                           WorkspaceSession& session, const std::string& workspace_id,
                                                           const std::string& name) {
  auto path = workspace_db_path(app, workspace_id);
  if (!path) return std::unexpected(path.error());
  WorkspaceEntry entry;
  entry.id = workspace_id;
  entry.name = name;
  entry.db_path = workspace_path_text(*path);
  const std::string db_path = entry.db_path;
  auto remote = record_opening(app_db, secrets, std::move(entry));
  if (!remote) return std::unexpected(remote.error());

  // No lock while the file is opened and migrated: the open workspace keeps
  // serving the other commands meanwhile.
  auto conn = open_workspace_db(db_path);
  if (!conn) return std::unexpected(opening_refusal(db_path, conn.error()));
  if (auto migrated = migrate_workspace_db(*conn); !migrated)
    return std::unexpected(opening_refusal(db_path, migrated.error()));
  // Without the notes a guest's push writes its rows whole, as before.
  if (*remote) {
    if (auto noted = capture_changed_fields(*conn); !noted)
      platform::write_log_line(platform::kAppLogPrefix, {"champs modifiés non notés (", platform::outside(db_path),
                                                         ") : ", platform::outside(noted.error().display())});
    // The file may be a backup put back: what this run queues must not
    // bear the ids of rows a run after the backup sent. A file that cannot
    // take it (read-only) takes no change to queue either.
    if (auto numbered = number_queue_rows_from_now(*conn); !numbered)
      platform::write_log_line(platform::kAppLogPrefix, {"file d'envoi non renumérotée (", platform::outside(db_path),
                                                         ") : ", platform::outside(numbered.error().display())});
  }
  // A file that cannot take the mark (read-only) cannot take a log either.
  if (auto marked = db::mark_open(*conn); !marked)
    platform::write_log_line(platform::kAppLogPrefix, {"workspace ", platform::outside(db_path),
                                                       " non marqué comme ouvert : ",
                                                       platform::outside(marked.error().display())});

  std::optional<OpenWorkspace> previous;
  {
    auto lock = lock_state(session.mutex);
    if (!lock) return std::unexpected(lock.error());  // the new connection closes here
    previous = std::exchange(session.open, OpenWorkspace{workspace_id, std::move(*conn), *remote});
  }
  // Before the page reads it: no object is left half way back.
  if (auto finished = finish_type_undos_cut_short(session); !finished)
    platform::write_log_line(platform::kAppLogPrefix, {"annulation de suppression de Type interrompue non reprise (",
                                                       platform::outside(workspace_id), ") : ",
                                                       platform::outside(finished.error())});
  // The replaced workspace's connection closes after the lock is released,
  // its file whole first: the embedded server may keep it open, and with it
  // the log of what this session wrote. Held by nothing else, the file is
  // left unmarked: a copy of it is whole.
  if (previous) {
    queue_unqueued_before_closing(*previous);
    (void)db::fold_write_ahead_log(previous->conn);
    if (auto left = db::clear_open_mark_when_alone(previous->conn); !left)
      platform::write_log_line(platform::kAppLogPrefix, {"workspace ", platform::outside(previous->workspace_id),
                                                         " laissé marqué comme ouvert : ",
                                                         platform::outside(left.error().display())});
  }
  return {};
}

void fold_open_workspace(WorkspaceSession& session) {
  auto lock = lock_state(session.mutex);
  if (!lock || !session.open) return;
  queue_unqueued_before_closing(*session.open);
  if (auto folded = db::fold_write_ahead_log(session.open->conn); !folded)
    platform::write_log_line(platform::kAppLogPrefix, {"journal du workspace ", platform::outside(session.open->workspace_id),
                                                       " non replié dans son fichier : ",
                                                       platform::outside(folded.error().display())});
}

std::vector<CommandEntry> workspace_session_commands() {
  using S = std::string;
  return {
      command("open_workspace", Execution::Sync,
              [](App& app, const std::shared_ptr<AppDb>& db, const std::shared_ptr<SecretStore>& secrets,
                 const std::shared_ptr<WorkspaceSession>& session, const S& workspace_id, const S& name) {
                return open_workspace_in_session(app, *db, *secrets, *session, workspace_id, name);
              },
              arg::AppHandle{}, arg::State<AppDb>{"appState"}, arg::State<SecretStore>{"secrets"},
              arg::State<WorkspaceSession>{"state"}, arg::Json<S>{"workspaceId"}, arg::Json<S>{"name"}),
  };
}

}  // namespace ombrel::app
