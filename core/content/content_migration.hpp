// The content migration framework: what the three one-time content passes
// share. A pass finds the stored states that still hold an old form (the
// live log of each object, each version's snapshot, each state inside a
// trash snapshot), offers them to the page, which rewrites them with its own
// content model, and commits the page's results, the notes of what was left
// unconverted and the pass's record together.
//
// The batch frame reads the three sources in that order, one state at a
// time: an object's log is merged and scanned before the next is read, and
// only the states the pass offers are kept. Whiteboards are never offered
// (by their object's Type, or by the Type a version's properties snapshot
// names once the object is gone); an empty trash slot is skipped but keeps
// its number; an unreadable state or snapshot becomes a note, never an error.
//
// Thread safety: functions on the caller's connection, used by one thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/content_migration/types.hpp"
#include "core/content/content_store.hpp"
#include "core/db/db.hpp"
#include "core/schema/protocol_level.hpp"
#include "core/base/error.hpp"
#include "crdt/doc.hpp"

namespace ombrel {

// `content_pass_applied` (core/schema/protocol_level.hpp) says whether a pass
// is recorded.

// Every object with stored content and its merged state, with a
// "content_decode_failed" note for each log that does not merge. Holds every
// document at once: the batch readers use `read_content_batch` instead.
Result<std::vector<std::pair<std::string, db::Bytes>>> collect_content_states(
    db::Connection& conn, std::vector<MigrationNote>& notes);

Result<bool> content_target_is_whiteboard(db::Connection& conn, std::string_view target_id,
                                          const std::optional<std::string>& properties_snapshot);

// One state handed to a pass's scan.
struct StateToScan {
  std::string_view kind;  // "object", "version" or "trash"
  std::string_view id;
  std::uint64_t slot = 0;
  const crdt::Doc& doc;   // the state, decoded once
};

// What a pass asks of the frame: the note kind of a state that does not
// decode, and the scan that says whether a state is offered (its error ends
// the reading; it may add notes of its own).
struct BatchScan {
  std::string_view decode_note_kind;
  std::function<Result<bool>(const StateToScan&, std::vector<MigrationNote>& notes)> scan;
};

struct ContentBatch {
  std::vector<ContentItem> items;
  std::vector<MigrationNote> notes;  // the framework's decoding notes first
  ContentReadMarks read_marks;       // for the apply; never sent to the page
};

Result<ContentBatch> read_content_batch(db::Connection& conn, const BatchScan& scan);

// Completes a pass's batch (`already_done`, its own resolutions, ...) with
// what the frame read. The scan may write into `out` while it runs.
template <class PassBatch>
Status read_content_batch_into(db::Connection& conn, const BatchScan& scan, PassBatch& out) {
  auto batch = read_content_batch(conn, scan);
  if (!batch) return fail(batch.error());
  out.items = std::move(batch->items);
  out.notes = std::move(batch->notes);
  out.read_marks = std::move(batch->read_marks);
  return {};
}

// Commits a pass: the results, the given notes then its own, the view
// templates for the model refactoring, and the pass's record, in one
// transaction (joined when the caller has one). A recorded pass writes
// nothing and reports zeros. With `read_marks`, an object whose log holds an
// update newer than its mark (or any update, for an object without a mark) is
// left as it is, with a "content_migration_failed" note counted in failures.
Result<MigrationApplyReport> apply_content_migration_pass(db::Connection& conn, const ContentMigrationPass& pass,
                                                          const std::vector<ContentItemResult>& results,
                                                          const std::vector<MigrationNote>& notes,
                                                          const ContentReadMarks* read_marks = nullptr);

}  // namespace ombrel
