/*
 * Runs the background upkeep of open rooms and workspaces as independent timer loops. A pass first
 * copies the rooms or connections it needs out of a locked map, then works on them one by one with
 * that lock released; closing rooms is the exception and erases under the map lock. The passes
 * cooperate through counters and flags on the room: flushing catches indexed_seq up with
 * update_seq and clears edit_pending, compaction brings stored_updates down, versioning clears
 * version_pending. A room can close only once all of these have settled and nothing but the map
 * refers to it.
 */
#include "server/jobs/jobs.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/content/asset_gc.hpp"
#include "core/content/content_store.hpp"
#include "core/content/search.hpp"
#include "core/history/history_thinning.hpp"
#include "core/history/versions.hpp"
#include "core/journal/events.hpp"
#include "core/model/objects.hpp"
#include "core/model/settings.hpp"
#include "runtime/interval.hpp"
#include "server/http/log.hpp"

namespace ombrel::server::jobs {

namespace asio = boost::asio;
using sync::RoomHandle;

namespace {

// Clamps to 0 when `then` lies ahead of `now`. The plain unsigned difference would wrap to a huge
// number and make a room active this instant look long quiet.
std::uint64_t seconds_since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

ContentUpdate as_content(std::string_view bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// `select` runs while the map is locked, so it must stay short and cannot suspend. The handles it
// returns share ownership, which keeps the rooms alive after the lock is gone. A failed lock
// yields an empty list, and the pass does nothing.
template <class Select>
asio::awaitable<std::vector<RoomHandle>> select_rooms(const ServerState& state, Select select) {
  auto map = co_await state.rooms->lock();
  if (!map) co_return std::vector<RoomHandle>{};
  co_return select(**map);
}

// Copies the entries out so that slow database work on one workspace does not hold up the opening
// of others.
asio::awaitable<std::vector<std::pair<std::string, SharedConnection>>> list_workspaces(const ServerState& state) {
  std::vector<std::pair<std::string, SharedConnection>> out;
  auto map = co_await state.open_workspaces->lock();
  if (!map) co_return out;
  for (const auto& [id, conn] : **map) out.emplace_back(id, conn);
  co_return out;
}

// Brings one room's database side up to date with its live document: modification stamp, search
// index, revision.
asio::awaitable<void> flush_room(sync::SyncRoom& room) {
  // Read before the document is encoded. If seq is 7 here and an edit makes it 8 during the flush,
  // indexed_seq ends at 7 and the room is selected again; reading it afterwards could mark that
  // edit as indexed when it was not.
  const std::uint64_t seq = room.update_seq.load();
  // Taken and cleared in one step, so an edit arriving during the flush raises the flag again
  // instead of being wiped at the end.
  const bool edited = room.edit_pending.exchange(false);
  std::optional<std::string> editor;
  if (edited) {
    auto last = co_await room.last_editor.lock();
    if (last) editor = **last;
  }
  std::string merged;
  {
    // The document lock covers the encoding alone and is released before the wait for the database
    // connection.
    auto doc = co_await room.doc->lock();
    if (!doc) co_return;
    merged = (*doc)->encodeStateAsUpdate();
  }
  auto conn = co_await lock_workspace_connection(room.db);
  if (!conn) co_return;
  // Two layers: the outer one is a failed query, the inner one is empty when the object no longer
  // exists. Either way nothing is written.
  auto whiteboard = object_is_whiteboard(**conn, room.node_id);
  if (whiteboard && whiteboard->has_value()) {
    if (edited) {
      const auto at = static_cast<std::int64_t>(unix_time_secs());
      if (auto stamped = stamp_object_modification(**conn, room.node_id, at, editor); !stamped)
        server_log(LogStream::Err,
                   {"tampon de modification de ", outside(room.node_id), " : ", stamped.error().display()});
    }
    auto indexed = index_object_after_content_change(**conn, room.node_id, as_content(merged));
    if (!indexed)
      server_log(LogStream::Err,
                 {"réindexation fraîche de ", outside(room.node_id), " échouée : ", indexed.error().display()});
    else  // a flushed page edit always changed the page; a whiteboard's, when its text changed
      sync::bump_revision_logged(**conn, room.node_id, !**whiteboard || *indexed);
  }
  // Reached for a deleted object too; otherwise its counters would stay apart, the room would be
  // selected on every pass and it could never close.
  room.indexed_seq.store(seq, std::memory_order_relaxed);
}

// `pass` is taken by value so that it lives in the coroutine's frame: the passes hold references
// to the state captured inside it. Each pass is awaited before the next tick, so two runs of the
// same job never overlap.
template <class Pass>
asio::awaitable<void> loop(std::chrono::steady_clock::duration period, Pass pass) {
  runtime::IntervalTimer timer(co_await asio::this_coro::executor, period);
  while (co_await timer.tick()) co_await pass();
}

}  // namespace

// The quiet time must exceed kFlushQuietSecs: a room last active at second 100 is left alone at
// 101 and taken at 102.
std::vector<RoomHandle> edit_flush_list_rooms(const Rooms& rooms, std::uint64_t now) {
  std::vector<RoomHandle> out;
  // A compaction indexes what it merged, also an edit not yet flushed: that
  // edit's modification stamp is still owed, whatever the indexing says.
  for (const auto& [key, room] : rooms)
    if ((room->update_seq.load() > room->indexed_seq.load(std::memory_order_relaxed) ||
         room->edit_pending.load()) &&
        seconds_since(now, room->last_activity.load(std::memory_order_relaxed)) > kFlushQuietSecs)
      out.push_back(room);
  return out;
}

// A single stored row has nothing to be merged with.
std::vector<RoomHandle> compaction_list_rooms(const Rooms& rooms) {
  std::vector<RoomHandle> out;
  for (const auto& [key, room] : rooms)
    if (room->stored_updates.load() >= 2) out.push_back(room);
  return out;
}

// With a limit of 1799 and a strict comparison, a room qualifies from 1800 seconds of quiet.
std::vector<RoomHandle> auto_version_list_rooms(const Rooms& rooms, std::uint64_t now) {
  std::vector<RoomHandle> out;
  for (const auto& [key, room] : rooms)
    if (room->version_pending.load() &&
        seconds_since(now, room->last_activity.load(std::memory_order_relaxed)) > kAutoVersionSecs)
      out.push_back(room);
  return out;
}

// A use count of 1 means no session or running pass holds the room. Passing a copy of the handle
// would make it at least 2 and the answer false. The other conditions keep the room until its
// pending flush, compaction or version is done.
bool room_is_idle(const RoomHandle& room, std::uint64_t now) {
  return room.use_count() == 1 && room->stored_updates.load() <= 1 &&
         room->update_seq.load() == room->indexed_seq.load() && !room->version_pending.load() &&
         !room->edit_pending.load() && seconds_since(now, room->last_activity.load()) >= kIdleSecs;
}

asio::awaitable<void> edit_flush_pass(const ServerState& state, std::uint64_t now) {
  auto rooms = co_await select_rooms(state, [now](const Rooms& r) { return edit_flush_list_rooms(r, now); });
  for (auto& room : rooms) co_await flush_room(*room);
}

asio::awaitable<void> compaction_pass(const ServerState& state) {
  auto rooms = co_await select_rooms(state, [](const Rooms& r) { return compaction_list_rooms(r); });
  for (auto& room : rooms) co_await sync::compact_room(*room);
}

asio::awaitable<void> room_close_pass(const ServerState& state, std::uint64_t now) {
  // Held across the whole scan, with no suspension inside, so no one can fetch a room from the map
  // between the idle check and its erasure.
  auto map = co_await state.rooms->lock();
  if (!map) co_return;
  std::size_t closed = 0;
  for (auto it = (*map)->begin(); it != (*map)->end();) {
    if (room_is_idle(it->second, now)) {
      it = (*map)->erase(it);
      ++closed;
    } else {
      ++it;
    }
  }
  if (closed > 0)
    server_log(LogStream::Out, {std::to_string(closed), " room(s) inutilisée(s) fermée(s), ",
                                std::to_string((*map)->size()), " ouverte(s)"});
}

asio::awaitable<void> auto_version_pass(const ServerState& state, std::uint64_t now) {
  auto rooms = co_await select_rooms(state, [now](const Rooms& r) { return auto_version_list_rooms(r, now); });
  for (auto& room : rooms) {
    std::vector<std::string> contributors;
    {
      auto set = co_await room->contributors.lock();
      // Skipping here leaves version_pending set, so a later pass tries the room again.
      if (!set) continue;
      contributors.assign((*set)->begin(), (*set)->end());
      (*set)->clear();
    }
    // Lowered before the version is made, so content arriving meanwhile can raise it again and
    // earn a later version.
    room->version_pending.store(false);
    auto conn = co_await lock_workspace_connection(room->db);
    if (!conn) continue;
    // Success may still carry no version, when the content has not changed since the last one;
    // that case is silent.
    auto made = versions_create_auto_if_changed(**conn, room->node_id, contributors);
    if (!made)
      server_log(LogStream::Err, {"version auto de ", outside(room->node_id), " échouée : ", made.error().display()});
    else if (*made) {
      // Counted from the version itself, which can name more people than the room's set did.
      const std::size_t count = (*made)->contributors.size();
      server_log(LogStream::Out, {"version auto ", outside((*made)->id), " créée pour ", outside(room->node_id), " (",
                                  std::to_string(count), count > 1 ? " contributeurs)" : " contributeur)"});
    }
  }
}

asio::awaitable<void> history_thinning_pass(const ServerState& state) {
  auto workspaces = co_await list_workspaces(state);
  for (auto& [id, db] : workspaces) {
    auto conn = co_await lock_workspace_connection(db);
    if (!conn) continue;
    // Read on every pass, so a changed depth applies from the next one without a restart.
    auto days = read_history_depth_days(**conn);
    if (!days) {
      server_log(LogStream::Err, {"profondeur d'historique illisible (", outside(id), ") : ", days.error().display()});
      continue;
    }
    auto report = thin_history(**conn, *days, unix_now_ms());
    if (!report) {
      server_log(LogStream::Err, {"amincissement de ", outside(id), " échoué : ", report.error().display()});
      continue;
    }
    if (report->versions_deleted != 0 || report->events_deleted != 0)
      server_log(LogStream::Out, {"amincissement de ", outside(id), " (profondeur ", std::to_string(*days), " j) : ",
                                  std::to_string(report->versions_deleted), " version·s, ",
                                  std::to_string(report->events_deleted), " événement·s sur ",
                                  std::to_string(report->object_days), " journée·s d'objet"});
  }
}

asio::awaitable<void> asset_gc_pass(const ServerState& state) {
  auto workspaces = co_await list_workspaces(state);
  for (auto& [id, db] : workspaces) {
    auto conn = co_await lock_workspace_connection(db);
    if (!conn) continue;
    auto days = read_asset_gc_grace_days(**conn);
    if (!days) {
      server_log(LogStream::Err, {"délai de grâce illisible (", outside(id), ") : ", days.error().display()});
      continue;
    }
    // The loop comes round more often than kAssetGcSpacing, which is handed over so the call can
    // decide whether a collection is due.
    auto collected = run_asset_gc_if_due(**conn, *days, kAssetGcSpacing);
    if (!collected) {
      server_log(LogStream::Err, {"GC assets de ", outside(id), " échoué : ", collected.error().display()});
      continue;
    }
    // An empty result and a count of zero both go unlogged.
    if (*collected && **collected > 0)
      server_log(LogStream::Out, {"GC assets : ", std::to_string(**collected), " image·s supprimée·s dans ",
                                  outside(id), " (grâce ", std::to_string(*days), " j)"});
  }
}

void start_jobs(asio::io_context& io, const ServerState& state, JobSettings settings) {
  // Copied out because `settings` is gone once this function returns, while the loops go on. Each
  // lambda likewise owns its copy of the state, and calls now() afresh at every tick.
  auto now = settings.now;
  asio::co_spawn(io, loop(settings.edit_flush_period, [state, now] { return edit_flush_pass(state, now()); }),
                 asio::detached);
  asio::co_spawn(io, loop(settings.compaction_period, [state] { return compaction_pass(state); }), asio::detached);
  asio::co_spawn(io, loop(settings.room_close_period, [state, now] { return room_close_pass(state, now()); }),
                 asio::detached);
  asio::co_spawn(io, loop(settings.auto_version_period, [state, now] { return auto_version_pass(state, now()); }),
                 asio::detached);
  asio::co_spawn(io, loop(settings.thinning_period, [state] { return history_thinning_pass(state); }),
                 asio::detached);
  asio::co_spawn(io, loop(settings.asset_gc_period, [state] { return asset_gc_pass(state); }), asio::detached);
}

}  // namespace ombrel::server::jobs
