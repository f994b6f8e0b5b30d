#include "server/sync/room.hpp"

#include <algorithm>

#include "core/content/content_store.hpp"
#include "core/content/search.hpp"
#include "core/history/trash.hpp"
#include "core/model/objects.hpp"
#include "core/query/content_cache.hpp"
#include "core/schema/metadata_revision.hpp"
#include "crdt/sync_protocol.hpp"
#include "server/http/log.hpp"

namespace ombrel::server::sync {

namespace asio = boost::asio;

namespace {

ContentUpdate as_content(std::string_view bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

}  // namespace

std::string room_key(std::string_view workspace_id, std::string_view node_id) {
  std::string key;
  key.reserve(workspace_id.size() + 1 + node_id.size());
  key.append(workspace_id).append("/").append(node_id);
  return key;
}

asio::awaitable<std::optional<RoomHandle>> get_or_create_room(RoomsMap& rooms, std::string_view workspace_id,
                                                             std::string_view node_id, const SharedConnection& db) {
  const std::string key = room_key(workspace_id, node_id);
  auto map = co_await rooms.lock();
  if (!map) co_return std::nullopt;
  if (auto it = (*map)->find(key); it != (*map)->end()) co_return it->second;

  auto room = std::make_shared<SyncRoom>(std::string(node_id), db);
  std::optional<crdt::Doc> stored;
  std::int64_t rows = 1;
  {
    auto conn = co_await lock_workspace_connection(db);
    if (!conn) co_return std::nullopt;
    // Stored content that does not read is a failed load, not an empty
    // room: an empty room would overwrite the rows at its first compaction.
    auto loaded = server_load_content_doc(**conn, node_id);
    if (!loaded) {
      server_log(LogStream::Err, {"chargement de ", outside(key), " échoué : ", loaded.error().display()});
      co_return std::nullopt;
    }
    stored = std::move(*loaded);
    // The log's row count, so that a compaction can tell the room's rows
    // from rows another connection adds; one when it cannot be read.
    if (auto counted = count_content_updates(**conn, node_id); stored && counted && *counted > 0) rows = *counted;
    // A page in the trash has no log: its room starts from the entry's
    // content, so that a window opened after its restore is served it all.
    if (!stored) {
      auto kept = trash_content_state(**conn, node_id);
      if (!kept) {
        server_log(LogStream::Err, {"chargement de ", outside(key), " échoué : ", kept.error().display()});
        co_return std::nullopt;
      }
      if (*kept) {
        stored.emplace();
        if (auto applied = stored->apply(as_update_text(**kept)); !applied) {
          server_log(LogStream::Err, {"chargement de ", outside(key), " échoué : ", applied.error().message});
          co_return std::nullopt;
        }
        rows = 0;
      }
    }
  }
  if (stored) {
    auto doc = co_await room->doc->lock();
    if (!doc) co_return std::nullopt;
    **doc = std::move(*stored);
    room->stored_updates.store(static_cast<std::uint32_t>(rows));
  }
  // The workspace's rooms share one group commit; a room that left the map
  // keeps its own until its last connection ends, which costs grouping,
  // never order within a room.
  for (const auto& [other_key, other] : **map)
    if (other->db == db) {
      room->commits = other->commits;
      break;
    }
  (*map)->emplace(key, room);
  co_return room;
}

void bump_revision_logged(db::Connection& conn, std::string_view node_id, bool changed) {
  if (!changed) return;
  if (auto bumped = bump_metadata_revision(conn); !bumped)
    server_log(LogStream::Err,
               {"révision non incrémentée pour ", outside(node_id), " : ", bumped.error().display()});
}

namespace {

void replace_and_index(SyncRoom& room, db::Connection& conn, const std::string& merged) {
  if (auto replaced = server_replace_content_updates(conn, room.node_id, as_content(merged)); !replaced) {
    server_log(LogStream::Err, {"compression de ", outside(room.node_id), " échouée : ", replaced.error().display()});
    return;
  }
  room.stored_updates.store(1);
  auto whiteboard = object_is_whiteboard(conn, room.node_id);
  if (whiteboard && whiteboard->has_value()) {
    auto indexed = index_object_after_content_change(conn, room.node_id, as_content(merged));
    if (!indexed)
      server_log(LogStream::Err,
                 {"réindexation de ", outside(room.node_id), " échouée : ", indexed.error().display()});
    else  // the merged content is the one indexed already unless rows of another connection came in
      bump_revision_logged(conn, room.node_id, *indexed);
  }
  room.indexed_seq.store(room.update_seq.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

// Under `db`, held by the caller: the document takes what the stored log
// holds beyond it, relayed as one update; the log's rows are then all the
// room's own. False when the log could not be read (logged).
asio::awaitable<bool> take_stored_locked(SyncRoom& room, db::Connection& conn) {
  auto rows = count_content_updates(conn, room.node_id);
  auto stored = server_load_content_doc(conn, room.node_id);
  if (!stored || !rows) {
    const auto& error = !stored ? stored.error() : rows.error();
    server_log(LogStream::Err, {"relecture de ", outside(room.node_id), " échouée : ", error.display()});
    co_return false;
  }
  if (!*stored) co_return true;
  std::string missing;
  {
    auto doc = co_await room.doc->lock();
    if (!doc) co_return false;
    missing = (*stored)->encodeStateAsUpdate((*doc)->stateVector());
    auto applied = (*doc)->apply(missing);
    if (!applied || !(applied->stateVectorChanged || applied->deleted)) missing.clear();
  }
  room.stored_updates.store(static_cast<std::uint32_t>(*rows));
  if (missing.empty()) co_return true;
  room.broadcast.send(std::make_shared<const std::string>(crdt::encode_sync_update(missing)));
  room.last_activity.store(unix_time_secs(), std::memory_order_relaxed);
  room.update_seq.fetch_add(1);
  room.version_pending.store(true);
  co_return true;
}

}  // namespace

asio::awaitable<bool> take_stored_updates(RoomsMap& rooms, std::string_view workspace_id,
                                          std::string_view node_id) {
  RoomHandle room;
  {
    auto map = co_await rooms.lock();
    if (!map) co_return false;
    auto it = (*map)->find(room_key(workspace_id, node_id));
    if (it == (*map)->end()) co_return false;
    room = it->second;
  }
  auto conn = co_await lock_workspace_connection(room->db);
  if (conn) co_await take_stored_locked(*room, **conn);
  co_return true;
}

namespace {

// Nothing of a deleted object's room is left to store, index or version:
// the room stops being due and becomes closable once unused.
void settle_gone_room(SyncRoom& room) {
  room.stored_updates.store(0);
  room.indexed_seq.store(room.update_seq.load());
  room.version_pending.store(false);
  room.edit_pending.store(false);
}

// Under `db`: whether the node's object still exists; an unreadable answer
// counts as present, so that nothing is dropped on a doubt.
bool object_exists(db::Connection& conn, std::string_view node_id) {
  auto type = object_type_id_of(conn, node_id);
  return !type || type->has_value();
}

}  // namespace

CompactionMark CompactionMark::of(SyncRoom& room) {
  return {&room, room.stored_updates.load(), room.indexed_seq.load()};
}

void CompactionMark::put_back(const CoreError& error) const {
  server_log(LogStream::Err, {"compression de ", outside(room->node_id), " échouée : ", error.display()});
  // At least due: a compaction runs only on a due room (or from the
  // periodic job, which comes again).
  room->stored_updates.store(std::max(stored_updates, kCompactAfter));
  room->indexed_seq.store(indexed_seq);
}

asio::awaitable<void> compact_room(SyncRoom& room) {
  auto conn = co_await lock_workspace_connection(room.db);
  if (!conn) co_return;
  // Without a transaction (it could not begin) each step commits alone.
  auto tx = db::Transaction::begin(**conn);
  const auto mark = CompactionMark::of(room);
  co_await compact_room_locked(room, **conn);
  if (!tx) co_return;
  if (auto committed = tx->commit(); !committed) mark.put_back(committed.error());
}

asio::awaitable<void> compact_room_locked(SyncRoom& room, db::Connection& conn) {
  // The object's rows went with it; a merged row would be refused by its
  // foreign key at every pass, and the room could never close.
  if (room.object_gone.load() || !object_exists(conn, room.node_id)) {
    settle_gone_room(room);
    co_return;
  }
  // A row count other than the room's means rows of another connection
  // (or a store of the room's that failed): the replace below would drop
  // them unless the document takes them first.
  auto rows = count_content_updates(conn, room.node_id);
  if (!rows || *rows != static_cast<std::int64_t>(room.stored_updates.load())) {
    if (!co_await take_stored_locked(room, conn)) co_return;
  }
  auto doc = co_await room.doc->lock();
  if (!doc) co_return;
  // The whole state, pending structs included: an update whose dependency
  // has not come yet must survive the replace. The document need not stay
  // locked across the writes: `db`, held throughout, keeps updates out
  // until the replace is done.
  const std::string merged = (*doc)->encodeStateAsUpdate();
  doc.reset();
  replace_and_index(room, conn, merged);
}

namespace {

// Under the map's lock: the room leaves the map and stores nothing more but
// into its object's trash entry; only the very room that was looked at,
// never one built since.
void forget_room_locked(std::unordered_map<std::string, RoomHandle>& map, const std::string& key,
                        const SyncRoom* expected) {
  auto it = map.find(key);
  if (it == map.end() || (expected && it->second.get() != expected)) return;
  if (it->second) {
    it->second->object_gone.store(true);
    settle_gone_room(*it->second);
  }
  map.erase(it);
}

}  // namespace

asio::awaitable<void> forget_rooms(RoomsMap& rooms, std::string_view workspace_id,
                                   const std::vector<std::string>& node_ids) {
  auto map = co_await rooms.lock();
  if (!map) co_return;
  for (const auto& node : node_ids) forget_room_locked(**map, room_key(workspace_id, node), nullptr);
}

asio::awaitable<std::size_t> forget_rooms_of_removed_objects(RoomsMap& rooms, std::string_view workspace_id,
                                                             const std::vector<std::string>& node_ids) {
  std::vector<RoomHandle> open;
  {
    auto map = co_await rooms.lock();
    if (!map) co_return 0;
    for (const auto& node : node_ids)
      if (auto it = (*map)->find(room_key(workspace_id, node)); it != (*map)->end()) open.push_back(it->second);
  }
  // The map is not held while the database is read (map before connection
  // is the lock order). A node whose object is back (restored meanwhile)
  // keeps its room.
  std::vector<RoomHandle> gone;
  for (const auto& room : open) {
    auto conn = co_await lock_workspace_connection(room->db);
    if (!conn) co_return 0;
    if (!object_exists(**conn, room->node_id)) gone.push_back(room);
  }
  if (gone.empty()) co_return 0;
  auto map = co_await rooms.lock();
  if (!map) co_return 0;
  for (const auto& room : gone) forget_room_locked(**map, room_key(workspace_id, room->node_id), room.get());
  co_return gone.size();
}

}  // namespace ombrel::server::sync
