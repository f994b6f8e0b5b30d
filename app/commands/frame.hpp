// The one frame of every synchronous workspace command body.
//
// `with_workspace(ws, body)`:
//   1. locks the WorkspaceSession for the whole body (queuing included);
//   2. a poisoned lock answers kPoisonedLock, nothing read or written;
//   3. no open workspace answers kNoWorkspaceOpen, nothing read or written;
//   4. runs `body(OpenWorkspace&)`; a CoreError becomes its display text.
// The body returns a value, Result<T> (core calls) or
// std::expected<T, std::string>; the frame answers std::expected<T, std::string>.
//
// `with_workspace_read(ws, body)` is the frame of a read that touches the
// database alone (neither the metadata revision nor the outgoing queue):
// `body(db::Connection&)`. While a change that lets reads beside holds the
// session (`with_reads_beside`), the read is answered at once from the open
// workspace's read-only connection, in one read transaction, so from one
// committed state; otherwise it waits for the session as every body does.
//
// `with_reads_beside(ws, body)` is `with_workspace` for a change of
// thousands of rows whose every commit leaves the database whole for those
// reads: its change in one transaction, then the reports (the revision and
// the queue, which those reads never look at). The reads then see the state
// before it or after it, never half of it.
//
// `with_change(ws, author, body)` is the same frame for a body that writes:
// it builds the ChangeStamp (the author, now in milliseconds, no cause) and
// calls `body(OpenWorkspace&, const ChangeStamp&)`.
//
// After each core write has succeeded the body reports what it changed, in
// the order of the write's effects, with `queue_push` or the push helpers
// (app/commands/sync_push.hpp). `queue_push` never fails the body: it bumps
// the workspace's metadata revision (which the call's answer then carries,
// app/dispatch/written_revisions.hpp) and, for a workspace held on a server,
// appends the operation to the outgoing queue, but on a reader's copy (see
// `role_refusal`), where only what the copy derives itself is written;
// either failure is logged. An operation the queue refuses waits in the
// open workspace (`unqueued`), as whole as it was reported, and goes into
// the queue ahead of the next one, or of the next round's reading of the
// queue (`queue_unqueued`): the change, kept here, still reaches the
// server. An error after a committed write is answered as its text, while
// the write and the operations already reported stay.
//
// Thread safety: main thread and tasks alike; the session lock serialises
// every body. Never take the AppDb lock inside a body.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/state/workspace_session.hpp"
#include "core/base/error.hpp"
#include "core/journal/events.hpp"
#include "core/sync/metadata_op.hpp"

namespace ombrel::app {

template <class T>
using TextResult = std::expected<T, std::string>;

template <class R>
struct AsTextResult {
  using Value = R;
  static TextResult<R> from(R&& value) { return TextResult<R>(std::move(value)); }
};
template <>
struct AsTextResult<void> {
  using Value = void;
};
template <class T>
struct AsTextResult<std::expected<T, CoreError>> {
  using Value = T;
  static TextResult<T> from(std::expected<T, CoreError>&& result) {
    if (!result) return std::unexpected(result.error().display());
    if constexpr (std::is_void_v<T>)
      return {};
    else
      return std::move(*result);
  }
};
template <class T>
struct AsTextResult<std::expected<T, std::string>> {
  using Value = T;
  static TextResult<T> from(std::expected<T, std::string>&& result) { return std::move(result); }
};

// The open workspace's file moved, renamed or deleted while it was open:
// the connection still reaches it, but its log stays under the old name, so
// what it committed would reach no file that bears the workspace's name,
// and the next opening would find none there. The log is folded into the
// moved file, which then holds everything committed, and nothing more is
// done on it: the refusal, in words, until the file is back in its place.
// Nothing for a file in place.
std::optional<std::string> moved_file_refusal(OpenWorkspace& open);

template <class Body>
auto with_workspace(WorkspaceSession& ws, Body&& body) {
  using R = std::remove_cvref_t<std::invoke_result_t<Body&, OpenWorkspace&>>;
  using Out = TextResult<typename AsTextResult<R>::Value>;
  auto lock = lock_state(ws.mutex);
  if (!lock) return Out(std::unexpected(std::move(lock.error())));
  if (!ws.open) return Out(std::unexpected(std::string(kNoWorkspaceOpen)));
  if (auto moved = moved_file_refusal(*ws.open)) return Out(std::unexpected(std::move(*moved)));
  if constexpr (std::is_void_v<R>) {
    body(*ws.open);
    return Out{};
  } else {
    return Out(AsTextResult<R>::from(body(*ws.open)));
  }
}

template <class Body>
auto with_workspace_read(WorkspaceSession& ws, Body&& body) {
  using R = std::remove_cvref_t<std::invoke_result_t<Body&, db::Connection&>>;
  using Out = TextResult<typename AsTextResult<R>::Value>;
  for (;;) {
    // Short waits, so that a read that came before such a change began is
    // let through as soon as it has.
    if (auto lock = try_lock_state_for(ws.mutex, std::chrono::milliseconds(2))) {
      if (!*lock) return Out(std::unexpected(std::move(lock->error())));
      if (!ws.open) return Out(std::unexpected(std::string(kNoWorkspaceOpen)));
      return Out(AsTextResult<R>::from(body(ws.open->conn)));
    }
    std::lock_guard snapshot(ws.snapshot.mutex);
    if (!ws.snapshot.open) continue;
    db::Connection& reader = *ws.snapshot.open->reader;
    auto read = db::Transaction::begin(reader, db::TransactionMode::Deferred);
    if (!read) return Out(std::unexpected(read.error().display()));
    auto answer = Out(AsTextResult<R>::from(body(reader)));
    if (auto ended = read->commit(); !ended) return Out(std::unexpected(ended.error().display()));
    return answer;
  }
}

// Opens the session's snapshot for the reads while a change that lets them
// beside runs, and closes it once the reads under way have ended.
class OpenSnapshot {
 public:
  OpenSnapshot(WorkspaceSession& ws, OpenWorkspace& open);
  OpenSnapshot(const OpenSnapshot&) = delete;
  OpenSnapshot& operator=(const OpenSnapshot&) = delete;
  ~OpenSnapshot();

 private:
  SessionSnapshot& snapshot_;
};

template <class Body>
auto with_reads_beside(WorkspaceSession& ws, Body&& body) {
  return with_workspace(ws, [&](OpenWorkspace& open) {
    OpenSnapshot reads(ws, open);
    return body(open);
  });
}

// Between two steps, the commands waiting for the session lock go first: a
// mutex hands itself to no one in particular, and the thread of the steps,
// which asks again at once, would often take it back before a waiting
// command wakes (up to a bound, so that a steady stream of calls still lets
// it on).
inline void give_way(PoisonableMutex& mutex) {
  constexpr auto kAtMost = std::chrono::milliseconds(100);
  const auto since = std::chrono::steady_clock::now();
  while (mutex.waiting() > 0 && std::chrono::steady_clock::now() - since < kAtMost)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Whether a change in steps has completed, the copy of its log into the
// file alone left (`progress.pace.done`, for a Progress that has one).
template <class Progress>
bool only_log_copy_left(const Progress& progress) {
  if constexpr (requires { static_cast<bool>(progress.pace.done); })
    return progress.pace.done;
  else
    return false;
}

// A long change or rebuild in steps, the session lock held for one step at
// a time: a command sent meanwhile waits for one step at most, not for the
// whole. `step(OpenWorkspace&, Progress&)` answers Result<bool>, true after
// the last step. It ends when another workspace is opened (or none is):
// with `when_closed`, that is its answer, else it ends as done; a change
// with only its log's copy left has completed, and ends as done (closing
// the connection copies the log).
// `workspace`, when given, is the one the steps belong to: a command that
// already changed it runs them after its own body, and others go first.
template <class Progress, class Step>
TextResult<void> in_steps(WorkspaceSession& ws, Step&& step, Progress progress = {},
                          std::optional<std::string> workspace = std::nullopt, std::string_view when_closed = {}) {
  for (;;) {
    if (workspace) give_way(ws.mutex);
    auto lock = lock_state(ws.mutex);
    if (!lock) return std::unexpected(std::move(lock.error()));
    if (!ws.open || (workspace && ws.open->workspace_id != *workspace)) {
      if (when_closed.empty() || only_log_copy_left(progress)) return {};
      return std::unexpected(std::string(when_closed));
    }
    workspace = ws.open->workspace_id;
    if (auto moved = moved_file_refusal(*ws.open)) return std::unexpected(std::move(*moved));
    auto last = step(*ws.open, progress);
    if (!last) return std::unexpected(last.error().display());
    if (*last) return {};
  }
}

// One step's share of a long change: the rows of `left`, `chunk` at a time,
// each handed to `each` (Result or Status), until about `time` has gone or
// `at_most` rows are taken: how many it took. `commit_per_row`, what the
// commit after the step costs a row (as the last step measured it), counts
// in that time: a command waits for the commit too, which takes longer the
// more pages the rows wrote. The first chunk always goes, and it stops as
// soon as no row is left.
template <class Row, class Each>
Result<std::size_t> take_rows_for(std::span<const Row> left, std::size_t chunk, std::size_t at_most,
                                  std::chrono::steady_clock::duration time, Each&& each,
                                  std::chrono::steady_clock::duration commit_per_row = {}) {
  const auto began = std::chrono::steady_clock::now();
  std::size_t taken = 0;
  while (taken < left.size() && taken < at_most &&
         (taken == 0 ||
          std::chrono::steady_clock::now() - began + commit_per_row * static_cast<std::int64_t>(taken) < time)) {
    const auto rows = left.subspan(taken, std::min(chunk, left.size() - taken));
    if (auto done = each(rows); !done) return std::unexpected(std::move(done.error()));
    taken += rows.size();
  }
  return taken;
}

template <class Body>
auto with_change(WorkspaceSession& ws, const std::optional<std::string>& author, Body&& body) {
  const ChangeStamp stamp = ChangeStamp::now(author);
  return with_workspace(ws, [&](OpenWorkspace& open) { return body(open, stamp); });
}

// Reports one metadata change of the open workspace (held locked by the
// caller). Never fails; failures are logged with the workspace id.
void queue_push(OpenWorkspace& open, const MetadataOp& op);

// The operations of an open workspace that its queue refused, in order.
struct UnqueuedOperations {
  std::vector<MetadataOp> ops;
};
std::size_t unqueued_count(const OpenWorkspace& open);

// Queues the operations that wait in the open workspace, in one
// transaction: all of them, or none and they still wait.
Status queue_unqueued(OpenWorkspace& open);

// Appends one operation to the outgoing queue of a workspace held on a
// server. The installed writer is `append_to_sync_queue`; tests swap in
// their own with `set_metadata_enqueue`, which returns the previous one.
using MetadataEnqueue = std::function<Status(db::Connection&, const MetadataOp&)>;
MetadataEnqueue set_metadata_enqueue(MetadataEnqueue enqueue);

// One `sync_queue` row: the op's queue labels and its JSON text.
Status append_to_sync_queue(db::Connection& conn, const MetadataOp& op);

// The refusal of every change to a reader's copy.
inline constexpr std::string_view kReadOnlyCopy = "Lecture seule : votre rôle ne permet pas de modifier ce workspace.";

// The role gate, asked before a change command of the table takes its
// arguments, by the role the server last gave the user of the open
// workspace held on it (core/schema/metadata_revision.hpp): kReadOnlyCopy
// for the role viewer; `below_admin`, when the command names one, for any
// role but owner and admin (a change the server takes from those alone and
// drops from anyone else without a word). Nothing for a local workspace, a
// role the command allows or none known yet (the server still refuses what
// its role does not allow), and when nothing is open or the lock is
// poisoned (the body answers that).
std::optional<std::string> role_refusal(WorkspaceSession& ws, std::optional<std::string_view> below_admin);

// The errors of a missing Type or tag, named by their id.
CoreError object_type_not_found_error(std::string_view object_type_id);
CoreError tag_not_found_error(std::string_view tag_id);

// The text a content-cache command answers for a core error.
std::string content_cache_error_text(CoreError error);

}  // namespace ombrel::app
