#include "server/sync/content_commits.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <set>

#include "core/content/content_store.hpp"
#include "core/history/trash.hpp"
#include "core/model/objects.hpp"
#include "crdt/sync_protocol.hpp"
#include "server/http/log.hpp"
#include "server/sync/room.hpp"

namespace ombrel::server::sync {

namespace asio = boost::asio;

namespace {

ContentUpdate as_content(std::string_view bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

void log_store_failure(std::string_view node_id, const CoreError& error) {
  server_log(LogStream::Err, {"persistance de ", outside(node_id), " échouée : ", error.display()});
}

// The rows of a batch, stored in the batch's transaction (not yet
// committed); a row that did not make it is logged once per node. Without
// a transaction (it could not begin) each row commits alone. For each
// update, whether it landed, and whether it is a row of its object's log
// now: a room counts those alone, to tell its rows from rows another
// connection adds.
struct StoredRows {
  std::vector<bool> landed;
  std::vector<bool> in_log;
};

StoredRows store_rows(db::Connection& conn, const std::vector<AcceptedUpdate>& batch) {
  StoredRows rows{std::vector<bool>(batch.size(), false), std::vector<bool>(batch.size(), false)};
  std::set<std::string_view> logged;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const auto& u = batch[i];
    // Inside the transaction each store is a savepoint: a failed row
    // leaves the others standing. The text of an object in the trash waits
    // in its entry, also from a connection that held the room across the
    // push that deleted it; a deleted object never comes back as an empty
    // page.
    auto landed = store_room_content_update(conn, u.room->node_id, as_content(u.payload), u.actor,
                                            u.room->object_gone.load());
    if (!landed) {
      if (logged.insert(u.room->node_id).second) log_store_failure(u.room->node_id, landed.error());
      continue;
    }
    rows.landed[i] = true;
    rows.in_log[i] = *landed == RoomUpdateStore::Content;
    if (*landed == RoomUpdateStore::Dropped && logged.insert(u.room->node_id).second)
      server_log(LogStream::Err, {"mise à jour de ", outside(u.room->node_id),
                                  " écartée : l'objet est supprimé définitivement ou son contenu n'est pas ici"});
  }
  return rows;
}

// Commits `tx`, the batch's transaction: which updates are rows of their
// object's log then, and the commit's failure, which undid what ran before
// in `tx` too (then none is).
struct StoredBatch {
  std::vector<bool> in_log;
  std::optional<CoreError> failure;  // of the commit
};

StoredBatch commit_batch(const std::vector<AcceptedUpdate>& batch, StoredRows rows, Result<db::Transaction>& tx) {
  if (!tx) return {std::move(rows.in_log), std::nullopt};
  if (auto committed = tx->commit(); !committed) {
    std::set<std::string_view> logged;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (rows.landed[i] && logged.insert(batch[i].room->node_id).second)
        log_store_failure(batch[i].room->node_id, committed.error());
    }
    return {std::vector<bool>(batch.size(), false), committed.error()};
  }
  return {std::move(rows.in_log), std::nullopt};
}

// Each document the batch's text changed is stamped as edited in the
// batch's own transaction, by the author of its last change there: a
// server killed, or put back from a backup taken, before the flush's stamp
// still holds one as new as the text, and a copy that took the document
// before goes to its room again. The flush stamps it again, a second past
// the last text, for a copy that took the document within this second.
void stamp_edits(db::Connection& conn, const std::vector<AcceptedUpdate>& batch, const std::vector<char>& changed,
                 const std::vector<bool>& landed) {
  std::vector<std::pair<std::string_view, const std::optional<std::string>*>> edited;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (!changed[i] || !landed[i]) continue;
    const std::string_view node = batch[i].room->node_id;
    auto it = std::find_if(edited.begin(), edited.end(), [node](const auto& e) { return e.first == node; });
    if (it == edited.end())
      edited.emplace_back(node, &batch[i].actor);
    else
      it->second = &batch[i].actor;
  }
  const auto at = static_cast<std::int64_t>(unix_time_secs());
  for (const auto& [node, author] : edited)
    if (auto stamped = stamp_object_modification(conn, node, at, *author); !stamped)
      server_log(LogStream::Err, {"tampon de modification de ", outside(node), " : ", stamped.error().display()});
}

}  // namespace

void ContentCommits::submit(const asio::any_io_executor& ex, AcceptedUpdate update) {
  {
    std::lock_guard lock(guard_);
    queue_.push_back(std::move(update));
    if (running_) return;
    running_ = true;
  }
  asio::co_spawn(ex, run(), [self = shared_from_this()](std::exception_ptr e) {
    if (!e) return;
    // Not expected; the updates still waiting are dropped with it, and
    // the next one starts a new task.
    server_log(LogStream::Err, {"écriture groupée interrompue"});
    std::vector<AcceptedUpdate> dropped;
    std::lock_guard lock(self->guard_);
    dropped.swap(self->queue_);
    self->running_ = false;
  });
}

std::size_t ContentCommits::commits() const {
  std::lock_guard lock(guard_);
  return commits_;
}

std::vector<AcceptedUpdate> ContentCommits::take_batch() {
  std::lock_guard lock(guard_);
  std::vector<AcceptedUpdate> batch;
  std::size_t count = 0, bytes = 0;
  while (count < queue_.size() && count < kBatchUpdates && (count == 0 || bytes < kBatchBytes)) {
    bytes += queue_[count].payload.size();
    ++count;
  }
  if (count == queue_.size()) {
    batch.swap(queue_);
  } else {
    batch.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.begin() + count));
    queue_.erase(queue_.begin(), queue_.begin() + count);
  }
  if (batch.empty())
    running_ = false;
  else
    ++commits_;
  return batch;
}

asio::awaitable<void> ContentCommits::run() {
  auto self = shared_from_this();
  // The rooms the last batch made due for compaction, when more updates
  // were already waiting: their compaction goes into the next batch's
  // transaction, ahead of its rows, which spares the disk a sync of its
  // own. The last batch's `done` wait for it.
  std::vector<std::shared_ptr<SyncRoom>> carried;
  std::vector<std::function<void()>> waiting;
  const auto report_waiting = [&waiting] {
    for (auto& done : waiting)
      if (done) done();
    waiting.clear();
  };
  for (;;) {
    auto batch = take_batch();
    if (batch.empty()) {
      for (const auto& room : carried) co_await compact_room(*room);
      report_waiting();
      co_return;
    }
    std::vector<char> changed(batch.size(), 0);
    std::vector<bool> in_log;
    {
      auto conn = co_await lock_workspace_connection(db_);
      if (!conn) {
        // Only a cancelled wait: give the updates back for the next task.
        // A carried compaction is left undone; its room stays due.
        report_waiting();
        std::lock_guard lock(guard_);
        queue_.insert(queue_.begin(), std::make_move_iterator(batch.begin()),
                      std::make_move_iterator(batch.end()));
        running_ = false;
        co_return;
      }
      auto tx = db::Transaction::begin(**conn);
      std::vector<CompactionMark> compacted;
      for (const auto& room : carried) {
        // Compacted meanwhile by another road (the periodic job).
        if (room->stored_updates.load() < kCompactAfter) continue;
        compacted.push_back(CompactionMark::of(*room));
        co_await compact_room_locked(*room, **conn);
      }
      auto rows = store_rows(**conn, batch);
      // Applied before the commit (a failed store is applied and relayed
      // all the same), so that the revision bump covering the text that
      // changed a document goes into the batch's own transaction: a copy
      // that pulled after it took the text from the room then finds a
      // server put back to a file from before that text by its revision,
      // without waiting for the flush's indexing.
      std::optional<std::size_t> covered;
      for (std::size_t i = 0; i < batch.size(); ++i) {
        auto doc = co_await batch[i].room->doc->lock();
        if (!doc) continue;
        const auto report = (*doc)->apply(std::move(batch[i].decoded));
        changed[i] = report.stateVectorChanged || report.deleted;
        if (changed[i] && rows.landed[i] && !covered) covered = i;
      }
      if (covered) bump_revision_logged(**conn, batch[*covered].room->node_id, true);
      stamp_edits(**conn, batch, changed, rows.landed);
      auto stored = commit_batch(batch, std::move(rows), tx);
      if (stored.failure)
        for (const auto& mark : compacted) mark.put_back(*stored.failure);
      carried.clear();
      in_log = std::move(stored.in_log);
    }
    report_waiting();
    std::vector<std::shared_ptr<SyncRoom>> due;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      auto& u = batch[i];
      SyncRoom& room = *u.room;
      if (changed[i]) {
        auto editor = co_await room.last_editor.lock();
        if (editor) **editor = u.actor;
        room.edit_pending.store(true);
      }
      room.broadcast.send(std::make_shared<const std::string>(crdt::encode_sync_update(u.payload)));
      room.last_activity.store(unix_time_secs(), std::memory_order_relaxed);
      // Only what changed the document is due for indexing: each client
      // answers the greeting with what the room lacks, most often nothing,
      // and indexing it would bump the workspace's revision for no change
      // (a host's page then reads its whole workspace again).
      if (changed[i]) room.update_seq.fetch_add(1);
      room.version_pending.store(true);
      if (u.actor) {
        auto contributors = co_await room.contributors.lock();
        if (contributors) (*contributors)->insert(*u.actor);
      }
      if (in_log[i] && room.stored_updates.fetch_add(1) + 1 >= kCompactAfter &&
          std::find(due.begin(), due.end(), u.room) == due.end())
        due.push_back(u.room);
    }
    for (auto& u : batch) waiting.push_back(std::move(u.done));
    if (!due.empty() && has_waiting()) {
      carried = std::move(due);
      continue;
    }
    for (const auto& room : due) co_await compact_room(*room);
    report_waiting();
  }
}

bool ContentCommits::has_waiting() const {
  std::lock_guard lock(guard_);
  return !queue_.empty();
}

}  // namespace ombrel::server::sync
