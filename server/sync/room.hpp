// SyncRoom: the live CRDT document of one node of one workspace, shared by
// every websocket connection to that node, with the ring that relays frames
// between them, the last awareness frame of each connection and the
// bookkeeping the periodic jobs read.
//
// Locks, always in this order when nested: the rooms map, then the room's
// `db`, then its `doc`. An update is stored and applied under one hold of
// `db` (by the workspace's group commit), and a compaction encodes and
// replaces under one hold of `db`, so a compaction can never delete a
// stored row whose content it did not encode.
//
// Thread safety: shared by reference count; every field is behind its own
// async mutex or is an atomic.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/doc.hpp"
#include "runtime/async_mutex.hpp"
#include "server/access/shared_connection.hpp"
#include "server/state.hpp"
#include "server/sync/content_commits.hpp"
#include "server/sync/frame_ring.hpp"

namespace ombrel::server::sync {

inline constexpr std::size_t kRingFrames = 256;
inline constexpr std::size_t kRingBytes = 64u * 1024 * 1024;
inline constexpr std::uint32_t kCompactAfter = 100;

using LockedDoc = runtime::AsyncLocked<crdt::Doc>;

struct SyncRoom {
  SyncRoom(std::string node, SharedConnection connection)
      : node_id(std::move(node)),
        db(std::move(connection)),
        doc(std::make_shared<LockedDoc>()),
        broadcast(kRingFrames, kRingBytes),
        commits(std::make_shared<ContentCommits>(db)) {}

  std::string node_id;
  SharedConnection db;
  std::shared_ptr<LockedDoc> doc;
  FrameRing broadcast;
  // The group commit of the room's workspace: one for all the rooms over
  // the same connection (`get_or_create_room` hands a new room the one of
  // a room already there).
  std::shared_ptr<ContentCommits> commits;
  runtime::AsyncLocked<std::map<std::uint64_t, Frame>> awareness;
  runtime::AsyncLocked<std::set<std::string>> contributors;
  runtime::AsyncLocked<std::optional<std::string>> last_editor;
  std::atomic<std::uint64_t> next_conn_id{0};
  std::atomic<std::uint64_t> last_activity{0};
  std::atomic<std::uint64_t> update_seq{0};
  std::atomic<std::uint64_t> indexed_seq{0};
  std::atomic<std::uint32_t> stored_updates{0};
  std::atomic<bool> version_pending{false};
  std::atomic<bool> edit_pending{false};
  // Set when the node's object was deleted and the room left the map: the
  // connections still holding it go on relaying; what they send is stored
  // only where the object still is (its trash entry, its log once restored),
  // never on a placeholder that would bring it back as an empty page, and
  // nothing is compacted.
  std::atomic<bool> object_gone{false};
};

using RoomHandle = std::shared_ptr<SyncRoom>;

std::string room_key(std::string_view workspace_id, std::string_view node_id);

// The room of the node, loaded from its stored content when new; none when
// the stored content cannot be read (logged; nothing is left in the map).
boost::asio::awaitable<std::optional<RoomHandle>> get_or_create_room(RoomsMap& rooms, std::string_view workspace_id,
                                                                    std::string_view node_id,
                                                                    const SharedConnection& db);

// Replaces the node's stored rows by one row holding the whole document,
// then indexes the node and bumps the workspace revision. Rows another
// connection appended beside the room's own are taken into the document
// first (and relayed), so the replace never drops them. Failures are
// logged. `db` must not be held by the caller. A room whose object is gone
// writes nothing: its counters settle so that it is no longer due and can
// be closed.
boost::asio::awaitable<void> compact_room(SyncRoom& room);

// The replace, the indexing and the revision bump go into one transaction,
// one disk sync in all: the caller's when it holds `db` with one open
// (compact_room_locked), else compact_room's own. Should that transaction
// not commit, the counters the compaction changed are put back
// (`CompactionMark`): the log is as it was, and the room stays due.
boost::asio::awaitable<void> compact_room_locked(SyncRoom& room, db::Connection& conn);

struct CompactionMark {
  SyncRoom* room;
  std::uint32_t stored_updates;
  std::uint64_t indexed_seq;

  static CompactionMark of(SyncRoom& room);
  // After the transaction the compaction ran in did not commit: logged.
  void put_back(const CoreError& error) const;
};

// After another connection appended to the node's stored log (the desktop
// program's own commands write beside its server): the node's live room
// takes what the log holds beyond its document and relays it to its
// connections. False when the node has no live room; a room opened later
// loads the whole log anyway.
boost::asio::awaitable<bool> take_stored_updates(RoomsMap& rooms, std::string_view workspace_id,
                                                 std::string_view node_id);

// The rooms of the given nodes of the workspace, whose objects were deleted
// (by a push), leave the map and store nothing more but into the objects'
// trash entries; the next connection to such a node builds a new room from
// the database.
boost::asio::awaitable<void> forget_rooms(RoomsMap& rooms, std::string_view workspace_id,
                                          const std::vector<std::string>& node_ids);

// After the desktop program's own commands deleted objects beside its
// server (trash, removal, a Type deleted with its objects): the live room of
// each of these nodes whose object no longer exists is forgotten as above.
// The number of rooms forgotten.
boost::asio::awaitable<std::size_t> forget_rooms_of_removed_objects(RoomsMap& rooms, std::string_view workspace_id,
                                                                    const std::vector<std::string>& node_ids);

// After a content change was indexed: bumps the workspace revision when
// something the other clients read changed; a failure is logged.
void bump_revision_logged(db::Connection& conn, std::string_view node_id, bool changed);

}  // namespace ombrel::server::sync
