// ContentCommits: the group commit of one workspace's live content. The
// rooms of a workspace hand it every accepted update; the updates that
// arrive while a commit is on the disk wait and go together into the next
// single transaction, so a busy workspace syncs the disk once per batch
// instead of once per update.
//
// Rules, for every update handed over:
//   - stored before relayed: it is applied to its room's document and sent
//     on the room's relay only once the transaction that stores it has
//     returned (a failed store is logged, and the update is applied and
//     relayed all the same, as before);
//   - order: updates are stored, applied and relayed in the order they were
//     handed over, across the workspace's rooms;
//   - store and apply run under one hold of the workspace's connection, so
//     a compaction never encodes a document between the two;
//   - `done` of each update runs once its relay is sent and its room's
//     bookkeeping done (the compaction a batch makes due runs before: on
//     its own when nothing waits, else in the next batch's transaction,
//     ahead of that batch's rows, so it costs no disk sync of its own).
// At most one batch runs at a time; a batch holds at most kBatchUpdates
// updates and kBatchBytes payload bytes, the rest wait for the next one.
//
// Thread safety: `submit` from any thread; the batches run as one task at
// a time on the executor the first waiting update was handed over with.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "crdt/update.hpp"
#include "server/access/shared_connection.hpp"

namespace ombrel::server::sync {

struct SyncRoom;

inline constexpr std::size_t kBatchUpdates = 1024;
inline constexpr std::size_t kBatchBytes = 32u * 1024 * 1024;

struct AcceptedUpdate {
  std::shared_ptr<SyncRoom> room;
  std::string payload;   // as received: stored and relayed
  crdt::Update decoded;  // the same, already validated
  std::optional<std::string> actor;
  std::function<void()> done;  // from the batch's task; may be empty
};

class ContentCommits : public std::enable_shared_from_this<ContentCommits> {
 public:
  explicit ContentCommits(SharedConnection db) : db_(std::move(db)) {}


  void submit(const boost::asio::any_io_executor& ex, AcceptedUpdate update);

  // How many transactions the batches have committed (for tests).
  std::size_t commits() const;

 private:
  boost::asio::awaitable<void> run();
  std::vector<AcceptedUpdate> take_batch();
  bool has_waiting() const;

  SharedConnection db_;
  mutable std::mutex guard_;
  std::vector<AcceptedUpdate> queue_;
  bool running_ = false;
  std::size_t commits_ = 0;
};

}  // namespace ombrel::server::sync
