/*
 * Serves the home screen's commands: single-step reads and writes of app.db rows, and two listings
 * that also drop rows whose object is gone. The single-step functions pass one row call to
 * with_app_db, which holds the AppDb lock around it and turns its result into a TextResult. Both
 * listings go through list_pruned, which reads the stored ids, has the open workspace sort them
 * into alive, in trash or neither, then goes back to app.db to delete and answer. The locks are
 * taken in turn and not nested, so each step ends before the next begins. favorite_commands binds
 * these functions to their command names and arguments.
 */
#include "app/commands/favorites.hpp"

#include <chrono>
#include <set>

#include "core/appdb/favorites.hpp"
#include "core/appdb/home_layout.hpp"
#include "core/appdb/recent_objects.hpp"
#include "core/db/rows.hpp"
#include "json/record.hpp"

namespace ombrel::app {

namespace {

// Runs the body with app.db's connection while the lock is held, and releases it on return. The
// return type is worked out from what the body returns, so a body giving Result<T> or Status needs
// no conversion of its own. If the lock cannot be had, its error is returned and the body does not
// run.
template <class Body>
auto with_app_db(AppDb& app_db, Body&& body)
    -> TextResult<typename AsTextResult<std::invoke_result_t<Body&, db::Connection&>>::Value> {
  auto lock = lock_state(app_db.mutex);
  if (!lock) return std::unexpected(std::move(lock.error()));
  return AsTextResult<std::invoke_result_t<Body&, db::Connection&>>::from(body(app_db.conn));
}

// What the open workspace holds of the ids: the objects alive, and those a
// trash row took out, whose rows stay so that a restore brings them back in
// their place. One read for the whole list: the ids travel as one JSON array.
struct HeldIds {
  // The two sets are disjoint, since an id found in both tables is entered as alive. An id in
  // neither set is what list_pruned treats as gone for good.
  std::set<std::string> alive, in_trash;
};

// One row of the query below. The flags are read independently, so both can be true or both false.
struct IdStanding {
  std::string id;
  bool alive = false, in_trash = false;
};

// Reads columns by position: the id, then alive, then in trash. The SELECT in held_object_ids must
// keep that order, because swapping the two EXISTS would still read without error but exchange
// their meaning.
Result<IdStanding> read_id_standing(const db::Row& row) {
  auto id = row.text(0);
  if (!id) return std::unexpected(std::move(id.error()));
  auto alive = row.boolean(1);
  if (!alive) return std::unexpected(std::move(alive.error()));
  auto in_trash = row.boolean(2);
  if (!in_trash) return std::unexpected(std::move(in_trash.error()));
  return IdStanding{std::move(*id), *alive, *in_trash};
}

// json_each turns the bound array into one row per id, so the statement has a single parameter
// however long the list is. For a, b and c with a in objects, b in trash and c in neither, the
// rows are (a,1,0), (b,0,1) and (c,0,0), giving alive {a} and in_trash {b}. Duplicate ids merge in
// the sets.
Result<HeldIds> held_object_ids(db::Connection& conn, const std::vector<std::string>& ids) {
  HeldIds held;
  // Nothing to ask about, so the workspace database is not queried.
  if (ids.empty()) return held;
  auto rows =
      db::read_all_rows(conn,
                        "SELECT value, EXISTS(SELECT 1 FROM objects WHERE id = value), "
                        "EXISTS(SELECT 1 FROM trash WHERE original_entry_id = value) FROM json_each(?1)",
                        {db::Param(json::to_text(ids))}, read_id_standing);
  if (!rows) return std::unexpected(std::move(rows.error()));
  for (auto& row : *rows) {
    // Alive is tested first: an object that exists is listed even if a trash row also names its
    // id.
    if (row.alive)
      held.alive.insert(std::move(row.id));
    else if (row.in_trash)
      held.in_trash.insert(std::move(row.id));
  }
  return held;
}

// Judges the ids against the workspace that is open when it runs, so the caller must first have
// checked that they belong to that one.
TextResult<HeldIds> held_in_session(WorkspaceSession& ws, const std::vector<std::string>& ids) {
  return with_workspace(ws, [&](OpenWorkspace& open) { return held_object_ids(open.conn, ids); });
}

// The pair of row functions that tells list_pruned which table it works on. Both must address the
// same table, or ids listed from one would be deleted from the other. The last two arguments of
// remove are the workspace id, then the object id.
struct ListRows {
  Result<std::vector<std::string>> (*list)(db::Connection&, std::string_view);
  Status (*remove)(db::Connection&, std::string_view, std::string_view);
};

// Answers the stored ids that still name a live object, in the order the list function gives them.
// With a, b and c stored, a alive, b in trash and c in neither set, the answer is a alone: b's row
// stays for a later restore and c's row is deleted.
TextResult<std::vector<std::string>> list_pruned(AppDb& app_db, WorkspaceSession& ws,
                                                 const std::string& workspace_id, const ListRows& rows) {
  // This first read only collects the ids to ask about; the AppDb lock is free again before the
  // session lock is taken.
  auto stored = with_app_db(app_db, [&](db::Connection& conn) { return rows.list(conn, workspace_id); });
  if (!stored) return stored;
  {
    // Whether `workspace_id` is the open one; another workspace's rows are
    // answered as they are.
    auto lock = lock_state(ws.mutex);
    if (!lock) return std::unexpected(std::move(lock.error()));
    // With no workspace open the listing fails, even though the stored ids have already been read.
    if (!ws.open) return std::unexpected(std::string(kNoWorkspaceOpen));
    if (ws.open->workspace_id != workspace_id) return stored;
  }
  // The block above has ended, so its session lock is released before held_in_session enters the
  // session on its own.
  auto held = held_in_session(ws, *stored);
  if (!held) return std::unexpected(std::move(held.error()));
  return with_app_db(app_db, [&](db::Connection& conn) -> Result<std::vector<std::string>> {
    // Read again because the AppDb lock was let go after the first read: the answer and the
    // deletions work on the rows as they are now, and a row removed meanwhile is not answered.
    auto again = rows.list(conn, workspace_id);
    if (!again) return again;
    std::vector<std::string> kept;
    for (auto& id : *again) {
      if (held->alive.contains(id)) {
        kept.push_back(std::move(id));
      } else if (held->in_trash.contains(id)) {
        continue;
      } else if (auto removed = rows.remove(conn, workspace_id, id); !removed) {
        // A delete that fails ends the listing with its error; no partial list is answered.
        return std::unexpected(std::move(removed.error()));
      }
    }
    return kept;
  });
}

// Milliseconds since the Unix epoch. A clock set before 1970 would give a negative count, which is
// stored as 0.
std::int64_t now_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

}  // namespace

TextResult<std::optional<std::string>> get_home_layout_in_app_db(AppDb& app_db,
                                                                 const std::string& workspace_id) {
  return with_app_db(app_db, [&](db::Connection& conn) { return read_home_layout_row(conn, workspace_id); });
}

TextResult<void> save_home_layout_in_app_db(AppDb& app_db, const std::string& workspace_id,
                                            const std::optional<std::string>& layout) {
  return with_app_db(app_db, [&](db::Connection& conn) {
    // No layout deletes the row, while an empty string is still a layout and is saved as one.
    return layout ? save_home_layout_row(conn, workspace_id, *layout)
                  : delete_home_layout_row(conn, workspace_id);
  });
}

// The workspace id comes before the object id here and in the row functions. Both are plain
// strings, so a swapped pair would compile.
TextResult<void> add_favorite_in_app_db(AppDb& app_db, const std::string& workspace_id,
                                        const std::string& object_id) {
  return with_app_db(app_db,
                     [&](db::Connection& conn) { return add_favorite_row(conn, workspace_id, object_id); });
}

TextResult<void> remove_favorite_in_app_db(AppDb& app_db, const std::string& workspace_id,
                                           const std::string& object_id) {
  return with_app_db(
      app_db, [&](db::Connection& conn) { return remove_favorite_row(conn, workspace_id, object_id); });
}

// The whole list goes to one row call under one hold of the lock, so no other user of AppDb gets
// in between two moves.
TextResult<void> reorder_favorites_in_app_db(AppDb& app_db, const std::string& workspace_id,
                                             const std::vector<std::string>& object_ids) {
  return with_app_db(
      app_db, [&](db::Connection& conn) { return reorder_favorite_rows(conn, workspace_id, object_ids); });
}

TextResult<void> record_recent_object_in_app_db(AppDb& app_db, const std::string& workspace_id,
                                                const std::string& object_id) {
  // Taken before waiting for the lock, so the time stored is that of the call and not of the
  // moment the database became free.
  const std::int64_t opened_at = now_ms();
  return with_app_db(app_db, [&](db::Connection& conn) {
    return insert_recent_object_row(conn, workspace_id, object_id, opened_at);
  });
}

TextResult<std::vector<std::string>> list_favorites_in_app_db(AppDb& app_db, WorkspaceSession& ws,
                                                              const std::string& workspace_id) {
  // Favorites and recent objects share the pruning; the two functions passed here are what sets
  // them apart.
  return list_pruned(app_db, ws, workspace_id, {list_favorite_ids, remove_favorite_row});
}

TextResult<std::vector<std::string>> list_recent_objects_in_app_db(AppDb& app_db, WorkspaceSession& ws,
                                                                   const std::string& workspace_id) {
  return list_pruned(app_db, ws, workspace_id, {list_recent_object_ids, delete_recent_object_row});
}

// Lists the commands for the dispatcher. Each lambda's parameters follow the argument descriptors
// given after it, so the two orders must change together: list_favorites takes the workspace id
// first, list_recent_objects takes the database first.
std::vector<CommandEntry> favorite_commands() {
  using S = std::string;
  using Db = std::shared_ptr<AppDb>;
  using Ws = std::shared_ptr<WorkspaceSession>;
  const arg::State<AppDb> app_state{"appState"};
  const arg::State<WorkspaceSession> session{"session"};
  // These strings are the keys the page sends in its arguments, so renaming one breaks its
  // callers.
  const arg::Json<S> workspace{"workspaceId"};
  const arg::Json<S> object{"objectId"};
  return {
      command(
          "get_home_layout", Execution::Sync,
          [](const Db& db, const S& id) { return get_home_layout_in_app_db(*db, id); }, app_state, workspace),
      command(
          "save_home_layout", Execution::Sync,
          [](const Db& db, const S& id, const std::optional<S>& layout) {
            return save_home_layout_in_app_db(*db, id, layout);
          },
          app_state, workspace, arg::Json<std::optional<S>>{"layout"}),
      command(
          "add_favorite", Execution::Sync,
          [](const Db& db, const S& id, const S& object_id) {
            return add_favorite_in_app_db(*db, id, object_id);
          },
          app_state, workspace, object),
      command(
          "remove_favorite", Execution::Sync,
          [](const Db& db, const S& id, const S& object_id) {
            return remove_favorite_in_app_db(*db, id, object_id);
          },
          app_state, workspace, object),
      command(
          "reorder_favorites", Execution::Sync,
          [](const Db& db, const S& id, const std::vector<S>& ids) {
            return reorder_favorites_in_app_db(*db, id, ids);
          },
          app_state, workspace, arg::Json<std::vector<S>>{"objectIds"}),
      command(
          "list_favorites", Execution::Sync,
          [](const S& id, const Db& db, const Ws& ws) { return list_favorites_in_app_db(*db, *ws, id); },
          workspace, app_state, session),
      command(
          "record_recent_object", Execution::Sync,
          [](const Db& db, const S& id, const S& object_id) {
            return record_recent_object_in_app_db(*db, id, object_id);
          },
          app_state, workspace, object),
      command(
          "list_recent_objects", Execution::Sync,
          [](const Db& db, const S& id, const Ws& ws) { return list_recent_objects_in_app_db(*db, *ws, id); },
          app_state, workspace, session),
  };
}

}  // namespace ombrel::app
