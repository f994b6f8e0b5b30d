#include "app/commands/type_deletion.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "app/commands/remote_sharing.hpp"
#include "app/commands/search.hpp"
#include "app/commands/sync.hpp"
#include "app/commands/sync_push.hpp"
#include "app/commands/trash.hpp"
#include "app/state/live_content_rooms.hpp"
#include "core/history/trash.hpp"
#include "core/model/object_types.hpp"
#include "core/query/object_types.hpp"
#include "core/query/trash.hpp"
#include "core/query/tree.hpp"
#include "core/db/db.hpp"
#include "core/db/id_list.hpp"
#include "core/db/plain_joins.hpp"
#include "core/db/write_ahead_log.hpp"
#include "core/sync/body_limits.hpp"

namespace ombrel::app {

// The plain lock, not lock_state: see the class comment.
void DeletedTypeUndoSlot::remember(DeletedTypeUndo record) {
  std::lock_guard lock(mutex_);
  record_ = std::move(record);
  ++generation_;
  begun_ = false;
}

void DeletedTypeUndoSlot::resume(DeletedTypeUndo record) {
  std::lock_guard lock(mutex_);
  record_ = std::move(record);
  ++generation_;
  begun_ = true;
}

std::optional<DeletedTypeUndo> DeletedTypeUndoSlot::copy_for(std::string_view object_type_id) {
  auto held = held_for(object_type_id);
  if (!held) return std::nullopt;
  return std::move(held->record);
}

std::optional<DeletedTypeUndoSlot::Held> DeletedTypeUndoSlot::held_for(std::string_view object_type_id) {
  std::lock_guard lock(mutex_);
  if (!record_ || record_->object_type.id != object_type_id) return std::nullopt;
  return Held{*record_, generation_, begun_};
}

bool DeletedTypeUndoSlot::holds(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  return record_ && generation_ == generation;
}

bool DeletedTypeUndoSlot::note_begun(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (!record_ || generation_ != generation) return false;
  begun_ = true;
  return true;
}

bool DeletedTypeUndoSlot::drop_rows_done(std::uint64_t generation, std::size_t count) {
  std::lock_guard lock(mutex_);
  if (!record_ || generation_ != generation) return false;
  drop_undo_rows_done(*record_, count);
  return true;
}

void DeletedTypeUndoSlot::clear_if(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (generation_ == generation) record_.reset();
}

void DeletedTypeUndoSlot::clear() {
  std::lock_guard lock(mutex_);
  record_.reset();
}

bool DeletedTypeUndoSlot::empty() {
  std::lock_guard lock(mutex_);
  return !record_.has_value();
}

DeletedTypeUndoSlot& undo_slot(OpenWorkspace& open) {
  if (!open.undo_slot) open.undo_slot = std::make_shared<DeletedTypeUndoSlot>();
  return *open.undo_slot;
}

const TypeDeletionTrash& type_deletion_trash() {
  static const TypeDeletionTrash trash{
      [](db::Connection& conn, std::string_view id, const std::optional<std::string>& author) {
        return move_to_trash(conn, id, author);
      },
      [](db::Connection& conn, std::span<const std::string> ids, const std::optional<std::string>& author,
         const std::function<void(TrashSnapshot&)>& shape) {
        return move_objects_to_trash_together(conn, ids, author, shape);
      },
      [](db::Connection& conn, std::string_view entry_id) { return get_trash_entry(conn, entry_id); },
      [](db::Connection& conn, std::string_view entry_id, const TrashSnapshot* as_read,
         const ChangeStamp* stamp) -> Status {
        auto root = trash_restore_entry(conn, entry_id, stamp, as_read);
        if (!root) return std::unexpected(std::move(root.error()));
        return {};
      },
      [](db::Connection& conn, const TrashEntry& entry) { return trash_insert_row(conn, entry); }};
  return trash;
}

namespace {

// The reports of a deletion or its undo, thousands for a large Type, in one
// transaction: each alone would commit with its own write to the disk while
// every other command waits behind the session. The change they report has
// committed before, in its own transaction.
template <class Reports>
Status report_in_one_transaction(OpenWorkspace& open, Reports&& reports) {
  auto scope = db::TransactionScope::begin(open.conn);
  if (!scope) return std::unexpected(std::move(scope.error()));
  if (auto done = reports(); !done) return done;
  return scope->commit();
}

// Rows the trash already held that the deletion or its undo wrote again, as
// they now stand.
Status push_trash_rows_held_before(OpenWorkspace& open, const TrashedBeforeDeletion& before) {
  for (const auto& row : before.rows) {
    auto now = get_trash_entry(open.conn, row.id);
    if (!now) return std::unexpected(std::move(now.error()));
    if (*now) queue_push(open, MetadataOp::UpsertTrashEntry{std::move(**now)});
  }
  return {};
}

}  // namespace

TextResult<TypeDeletionPreview> preview_type_deletion_in_session(WorkspaceSession& ws, const std::string& id,
                                                                 const std::string& target_type_id) {
  return with_workspace_read(
      ws, [&](db::Connection& conn) { return preview_type_deletion_counts(conn, id, target_type_id); });
}

namespace {

// A step of a long change brings back or takes away a few rows (trash rows,
// objects) at a time, with their reports, until it has run for about
// kStepTime, then commits: a command sent meanwhile waits for that much,
// however loaded the machine, and a commit, which waits for the disk, is
// paid once for as many rows as that time allows. At most kRowsPerStep, so
// that one step's list stays short.
constexpr auto kStepTime = std::chrono::milliseconds(40);
constexpr std::size_t kRowsPerChunk = 25;
constexpr std::size_t kRowsPerStep = 500;

// What a step's commit cost a row, as the last one measured it.
struct StepPace {
  std::chrono::steady_clock::duration commit_per_row{};
  // Written to the log since it was last copied into the file.
  std::int64_t log_pages = 0;
  // The change's own steps are done; the log is left to copy.
  bool done = false;
};

template <class Row, class Each>
Result<std::size_t> take_one_step(std::span<const Row> left, const StepPace& pace, Each&& each) {
  return take_rows_for(left, kRowsPerChunk, kRowsPerStep, kStepTime, std::forward<Each>(each), pace.commit_per_row);
}

// The steps of a deletion or an undo, which the workspace finishes at its
// next opening from what they committed (their progress is kept in their
// own transactions), commit without waiting for the disk, and the log is
// copied into the file in a step of its own once the steps wrote
// kLogPagesPerCopy pages, not by the commit that passes SQLite's bound: at
// each step the random-keyed indexes (history events, definitions) have
// pages written again all over, and copying and waiting for them at each
// step made an undo in steps twice as long as in one body, with a command
// sent meanwhile waiting for that copy too. A step lost to a power cut is
// lost with its progress, whole, and done again at the next opening; an
// application's crash loses nothing; the commands between the steps commit
// as always, which also puts the steps before on the disk.
//
// Each copy waits for the disk twice, whatever it copies, and the steps
// write the same hot pages again and again, which one copy takes once: at
// 16,000 pages (a log of about 64 MB at most) a conversion's undo of 10,000
// objects copies 3 times, not 13, about a tenth of its time saved. The
// reads go beside the copy, as beside a step. What the steps left in the
// log past SQLite's own bound is copied in a last step too: the next
// command's commit would copy it, every read waiting.
constexpr std::int64_t kLogPagesPerCopy = 16000;
constexpr std::int64_t kLogPagesLeftToCopy = 1000;

template <class Step>
Result<bool> step_with_lighter_commits(WorkspaceSession& ws, OpenWorkspace& open, StepPace& pace, Step&& step) {
  // The log is not cut back between the steps (growing it again each copy
  // costs a tenth of an undo), only at the first commit after the change.
  static constexpr std::string_view kLighter =
      "PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = 0; PRAGMA journal_size_limit = -1";
  static constexpr std::string_view kAsAlways =
      "PRAGMA synchronous = FULL; PRAGMA wal_autocheckpoint = 1000; PRAGMA journal_size_limit = 4194304";
  db::Connection& conn = open.conn;
  if (pace.done || pace.log_pages >= kLogPagesPerCopy) {
    OpenSnapshot reads(ws, open);
    pace.log_pages = 0;
    auto copied = db::checkpoint_log(conn);
    if (copied && !pace.done) return false;
    // The change ends here, or the copy's failure is its answer.
    auto back = conn.execute_batch(kAsAlways);
    if (!copied) return std::unexpected(std::move(copied.error()));
    if (!back) return std::unexpected(std::move(back.error()));
    return true;
  }
  if (auto set = conn.execute_batch(kLighter); !set) return std::unexpected(std::move(set.error()));
  (void)db::take_pages_written(conn);
  auto last = step();
  pace.log_pages += db::take_pages_written(conn);
  if (last && *last && pace.log_pages >= kLogPagesLeftToCopy) {
    pace.done = true;
    last = false;
  }
  // The log copied by the commits as before once the change ended; the
  // commands between steps wait for the disk as always.
  if (auto back = conn.execute_batch(!last || *last ? kAsAlways : "PRAGMA synchronous = FULL"); !back)
    return std::unexpected(std::move(back.error()));
  return last;
}

// The step's commit, timed for the next step's share.
Status commit_step(db::TransactionScope& scope, StepPace& pace, std::size_t rows) {
  const auto began = std::chrono::steady_clock::now();
  if (auto c = scope.commit(); !c) return c;
  if (rows > 0) pace.commit_per_row = (std::chrono::steady_clock::now() - began) / static_cast<std::int64_t>(rows);
  return {};
}

// The steps of a deletion or a conversion after its first: a failed one
// leaves in the slot the record of what went.
template <class Progress, class Step>
TextResult<void> type_change_steps(WorkspaceSession& ws, const std::string& workspace, Progress start,
                                   Step&& step) {
  return in_steps<Progress>(
      ws,
      [&](OpenWorkspace& open, Progress& progress) {
        auto last = step_with_lighter_commits(ws, open, progress.pace, [&] { return step(open, progress); });
        if (!last && progress.undoable && !progress.finished) undo_slot(open).remember(progress.record);
        return last;
      },
      std::move(start), workspace, kNoWorkspaceOpen);
}

// A deletion to the trash under way: the undo record it builds, the objects
// of the Type as last listed and how far it went.
struct DeletionProgress {
  DeletedTypeUndo record{};
  std::vector<std::string> objects{};
  std::size_t next = 0;
  ChangeStamp stamp{};
  std::string deleted_by{};
  // Its record fills the undo slot (not for one finished at an opening).
  bool undoable = true;
  // Its last step committed: the slot holds the record already.
  bool finished = false;
  StepPace pace{};
};

// One step of a deletion or a conversion, in one transaction: the next
// objects, each slice handed to `each` (its change and reports), those the
// step took to `took` once it committed; once none is left (those that
// joined the Type meanwhile listed again and taken too), `end` and the
// Type's deletion with its report, then the record fills the slot.
template <class Progress, class Each, class Took, class End>
Result<bool> objects_step(WorkspaceSession& ws, OpenWorkspace& open, Progress& progress, Each&& each, Took&& took,
                          End&& end) {
  OpenSnapshot reads(ws, open);
  const std::string& id = progress.record.object_type.id;
  auto scope = db::TransactionScope::begin(open.conn);
  if (!scope) return std::unexpected(std::move(scope.error()));
  // Any failure below rolls the step back: no savepoint per slice or object.
  const db::PlainJoins one_step(open.conn);
  if (progress.next == progress.objects.size()) {
    auto still = list_object_ids_of_type(open.conn, id);
    if (!still) return std::unexpected(std::move(still.error()));
    progress.objects = std::move(*still);
    progress.next = 0;
  }
  if (progress.next < progress.objects.size()) {
    const std::span<const std::string> objects(progress.objects);
    auto taken = take_one_step(objects.subspan(progress.next), progress.pace, each);
    if (!taken) return std::unexpected(std::move(taken.error()));
    if (auto c = commit_step(*scope, progress.pace, *taken); !c) return std::unexpected(std::move(c.error()));
    took(objects.subspan(progress.next, *taken));
    progress.next += *taken;
    return false;
  }
  if (auto r = end(); !r) return std::unexpected(r.error());
  if (auto r = end_type_undo_under_way(open.conn, id); !r) return std::unexpected(r.error());
  queue_push(open, MetadataOp::DeleteObjectType{id});
  if (auto c = scope->commit(); !c) return std::unexpected(std::move(c.error()));
  progress.finished = true;
  if (progress.undoable) undo_slot(open).remember(std::move(progress.record));
  return true;
}

// The next objects to the trash with their reports, the trash rows added to
// the record.
Result<bool> deletion_step(WorkspaceSession& ws, OpenWorkspace& open, DeletionProgress& progress,
                           const LiveContentRooms* rooms) {
  const std::string& id = progress.record.object_type.id;
  auto& trashed = std::get<DeletedTypeTrashed>(progress.record.objects);
  std::vector<std::string> entry_ids;
  std::vector<LocalizedDefinition> localized;
  return objects_step(
      ws, open, progress,
      [&](std::span<const std::string> chunk) -> Status {
        auto rows = trash_type_objects_step(open.conn, type_deletion_trash(), id, chunk, progress.deleted_by,
                                            &localized);
        if (!rows) return std::unexpected(std::move(rows.error()));
        for (const auto& object_id : chunk) queue_push(open, MetadataOp::DeleteObject{object_id});
        for (auto& row : *rows) {
          entry_ids.push_back(row.id);
          queue_push(open, MetadataOp::UpsertTrashEntry{std::move(row)});
        }
        return {};
      },
      [&](std::span<const std::string> done) {
        if (rooms) rooms->objects_removed(open.workspace_id, std::vector<std::string>(done.begin(), done.end()));
        trashed.entry_ids.insert(trashed.entry_ids.end(), std::make_move_iterator(entry_ids.begin()),
                                 std::make_move_iterator(entry_ids.end()));
        trashed.localized.insert(trashed.localized.end(), localized.begin(), localized.end());
      },
      [&] { return end_type_deletion_to_trash(open.conn, id, &progress.stamp); });
}

// The deletion in steps, as its undo: first the rows the trash held keep
// the Type's values (with the deletion kept in the workspace, so that one
// the program's end cuts short is finished at the next opening), then the
// objects a slice at a time, each slice with its reports in its own
// transaction, other commands going first between them, each object whole
// at every commit, alive under the Type or in the trash; last the Type.
// While it runs the Type stands with the objects not yet gone; one that
// joins it meanwhile goes too. A failed step leaves in the slot the record
// of what went: the undo brings that back, the deletion asked again goes on.
TextResult<void> delete_type_to_trash_in_steps(WorkspaceSession& ws, const std::string& id,
                                               const std::string& deleted_by, const LiveContentRooms* rooms,
                                               bool undoable) {
  std::optional<DeletionProgress> steps;
  auto first = with_reads_beside(ws, [&](OpenWorkspace& open) -> Result<std::string> {
    // Each is an object, so its removal is its deletion (find_trash_target's
    // answer for an object), and the trash takes it.
    auto objects = list_object_ids_of_type(open.conn, id);
    if (!objects) return std::unexpected(std::move(objects.error()));
    DeletedTypeUndoSlot& slot = undo_slot(open);
    // A deletion of this Type that failed part of the way goes on; an undo
    // of an earlier one has nothing left to undo.
    auto held = slot.held_for(id);
    const bool goes_on = held && !held->begun && std::holds_alternative<DeletedTypeTrashed>(held->record.objects);
    auto record = goes_on ? Result<DeletedTypeUndo>(std::move(held->record)) : snapshot_type_definition(open.conn, id);
    if (!record) return std::unexpected(std::move(record.error()));
    auto scope = db::TransactionScope::begin(open.conn);
    if (!scope) return std::unexpected(std::move(scope.error()));
    TrashedBeforeDeletion before;
    if (auto r = begin_type_deletion_to_trash(open.conn, type_deletion_trash(), id, &before); !r)
      return std::unexpected(r.error());
    if (auto r = keep_type_deletion_under_way(open.conn, record->object_type, deleted_by); !r)
      return std::unexpected(r.error());
    if (auto pushed = push_trash_rows_held_before(open, before); !pushed) return std::unexpected(pushed.error());
    if (auto c = scope->commit(); !c) return std::unexpected(std::move(c.error()));
    if (held) slot.clear_if(held->generation);
    record->trashed_before.rows.insert(record->trashed_before.rows.end(), before.rows.begin(), before.rows.end());
    record->trashed_before.localized.insert(record->trashed_before.localized.end(), before.localized.begin(),
                                            before.localized.end());
    steps = DeletionProgress{std::move(*record), std::move(*objects), 0, ChangeStamp::now(deleted_by), deleted_by,
                             undoable};
    return open.workspace_id;
  });
  if (!first) return std::unexpected(std::move(first.error()));
  return type_change_steps(ws, *first, std::move(*steps), [&](OpenWorkspace& open, DeletionProgress& progress) {
    return deletion_step(ws, open, progress, rooms);
  });
}

// A conversion under way: the undo record it builds, its target, the
// objects of the Type as last listed and how far it went.
struct ConversionProgress {
  DeletedTypeUndo record{};
  std::string target{};
  std::vector<std::string> objects{};
  std::size_t next = 0;
  ChangeStamp stamp{};
  bool undoable = true;
  bool finished = false;
  StepPace pace{};
};

// The next objects retyped with their reports, their records added to the
// record of the conversion.
Result<bool> conversion_step(WorkspaceSession& ws, OpenWorkspace& open, ConversionProgress& progress) {
  const std::string& id = progress.record.object_type.id;
  std::vector<DeletedTypeObjectRecord> records;
  return objects_step(
      ws, open, progress,
      [&](std::span<const std::string> chunk) -> Status {
        const std::size_t before = records.size();
        auto absorbed = convert_type_objects_step(open.conn, id, progress.target, chunk, &progress.stamp, &records);
        if (!absorbed) return std::unexpected(std::move(absorbed.error()));
        for (std::size_t i = before; i < records.size(); ++i)
          if (auto pushed = push_object_with_values(open, records[i].object_id); !pushed) return pushed;
        for (const auto& definition_id : *absorbed)
          queue_push(open, MetadataOp::DeletePropertyDefinition{definition_id});
        return {};
      },
      [&](std::span<const std::string>) {
        auto& converted = std::get<DeletedTypeConverted>(progress.record.objects).records;
        converted.insert(converted.end(), std::make_move_iterator(records.begin()),
                         std::make_move_iterator(records.end()));
      },
      [&] { return end_type_conversion(open.conn, id, progress.target, &progress.stamp); });
}

// The conversion in steps, as the deletion to the trash: first the
// refusals and the rows the trash held (with the conversion kept in the
// workspace), then the objects a slice at a time, each retyped with its
// reports, last the Type. A failed step leaves in the slot the record of
// what was converted: the undo brings that back, the conversion asked again
// goes on.
TextResult<void> convert_type_in_steps(WorkspaceSession& ws, const std::string& id, const std::string& target,
                                       const ChangeStamp& stamp, bool undoable) {
  std::optional<ConversionProgress> steps;
  auto first = with_reads_beside(ws, [&](OpenWorkspace& open) -> Result<std::string> {
    auto loaded = load_type_for_deletion(open.conn, id);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    auto objects = list_object_ids_of_type(open.conn, id);
    if (!objects) return std::unexpected(std::move(objects.error()));
    DeletedTypeUndoSlot& slot = undo_slot(open);
    // A conversion of this Type that failed part of the way goes on; an
    // undo of an earlier deletion has nothing left to undo.
    auto held = slot.held_for(id);
    const bool goes_on = held && !held->begun && std::holds_alternative<DeletedTypeConverted>(held->record.objects);
    DeletedTypeUndo record = goes_on ? std::move(held->record)
                                     : DeletedTypeUndo{DeletedTypeConverted{}, std::move(loaded->object_type),
                                                       std::move(loaded->definitions), std::move(loaded->views)};
    auto scope = db::TransactionScope::begin(open.conn);
    if (!scope) return std::unexpected(std::move(scope.error()));
    TrashedBeforeDeletion before;
    if (auto r = begin_type_conversion(open.conn, id, target, &type_deletion_trash(), &before); !r)
      return std::unexpected(r.error());
    if (auto r = keep_type_conversion_under_way(open.conn, record.object_type, target, stamp.changed_by); !r)
      return std::unexpected(r.error());
    if (auto pushed = push_trash_rows_held_before(open, before); !pushed) return std::unexpected(pushed.error());
    if (auto c = scope->commit(); !c) return std::unexpected(std::move(c.error()));
    if (held) slot.clear_if(held->generation);
    record.trashed_before.rows.insert(record.trashed_before.rows.end(), before.rows.begin(), before.rows.end());
    record.trashed_before.localized.insert(record.trashed_before.localized.end(), before.localized.begin(),
                                           before.localized.end());
    steps = ConversionProgress{std::move(record), target, std::move(*objects), 0, stamp, undoable};
    return open.workspace_id;
  });
  if (!first) return std::unexpected(std::move(first.error()));
  return type_change_steps(ws, *first, std::move(*steps), [&](OpenWorkspace& open, ConversionProgress& progress) {
    return conversion_step(ws, open, progress);
  });
}

}  // namespace

TextResult<void> convert_and_delete_object_type_in_session(WorkspaceSession& ws, const std::string& id,
                                                           const std::string& target_type_id,
                                                           const ChangeStamp& stamp) {
  return convert_type_in_steps(ws, id, target_type_id, stamp, true);
}

TextResult<void> trash_objects_and_delete_object_type_in_session(WorkspaceSession& ws, const std::string& id,
                                                                 const std::string& deleted_by,
                                                                 const LiveContentRooms* rooms) {
  return delete_type_to_trash_in_steps(ws, id, deleted_by, rooms, true);
}

namespace {

// Each of the objects: its placed subtree (the entry, then its descendants
// level by level, each level by position, each entry once), or its picture
// alone. The subtrees are read at once, not once an object.
Status push_placed_subtrees(OpenWorkspace& open, std::span<const std::string> objects) {
  auto entries = list_tree_subtrees(open.conn, objects);
  if (!entries) return std::unexpected(std::move(entries.error()));
  std::unordered_map<std::string_view, const TreeEntry*> by_id;
  std::unordered_map<std::string_view, std::vector<const TreeEntry*>> children;
  for (const auto& e : *entries) {
    by_id.emplace(e.id, &e);
    if (e.parent_entry_id) children[*e.parent_entry_id].push_back(&e);
  }
  for (const auto& object_id : objects) {
    const auto root = by_id.find(object_id);
    if (root == by_id.end()) {
      if (auto pushed = push_object_with_values(open, object_id); !pushed) return pushed;
      continue;
    }
    std::unordered_set<std::string_view> seen{root->second->id};
    for (std::vector<const TreeEntry*> level{root->second}; !level.empty();) {
      std::vector<const TreeEntry*> next;
      for (const TreeEntry* each : level) {
        if (auto pushed = push_tree_placement(open, *each); !pushed) return pushed;
        if (auto kids = children.find(each->id); kids != children.end())
          for (const TreeEntry* kid : kids->second)
            if (seen.insert(kid->id).second) next.push_back(kid);
      }
      std::ranges::stable_sort(next, {}, &TreeEntry::position);
      level = std::move(next);
    }
  }
  return {};
}

}  // namespace

namespace {

// An undo under way: the record as it was copied, the rows left, and the
// objects back from the trash so far, to index at the end.
struct UndoProgress {
  DeletedTypeUndo record{};
  std::uint64_t generation = 0;
  TypeUndoLookup lookup{};
  std::size_t next = 0;
  std::vector<std::string> returned{};
  StepPace pace{};
};

// The next trash rows back, with their reports.
Status undo_trash_rows(OpenWorkspace& open, UndoProgress& progress, std::span<const std::string> rows,
                       const ChangeStamp& stamp) {
  auto step = undo_trash_deletion_step(open.conn, type_deletion_trash(), progress.record, progress.lookup, rows, &stamp);
  if (!step) return std::unexpected(std::move(step.error()));
  if (auto pushed = push_placed_subtrees(open, step->object_ids); !pushed) return pushed;
  const std::set<std::string_view> restored(step->restored_entry_ids.begin(), step->restored_entry_ids.end());
  for (const auto& row : rows) {
    std::optional<bool> restores;
    if (restored.contains(row)) restores = true;
    queue_push(open, MetadataOp::DeleteTrashEntry{row, restores});
  }
  progress.returned.insert(progress.returned.end(), std::make_move_iterator(step->object_ids.begin()),
                           std::make_move_iterator(step->object_ids.end()));
  return {};
}

// The next converted objects back under the Type, with their reports.
Status undo_conversions(OpenWorkspace& open, const UndoProgress& progress,
                        std::span<const DeletedTypeObjectRecord> records, const ChangeStamp& stamp) {
  auto step = undo_conversion_step(open.conn, progress.record, records, &stamp);
  if (!step) return std::unexpected(std::move(step.error()));
  for (const auto& definition_id : step->deleted)
    queue_push(open, MetadataOp::DeletePropertyDefinition{definition_id});
  return push_placed_subtrees(open, step->object_ids);
}

// One step: the next rows back with their reports in one transaction, the
// slot told how far it went; once none is left, what came back otherwise
// and the end of the record.
Result<bool> undo_step(WorkspaceSession& ws, OpenWorkspace& open, UndoProgress& progress, const ChangeStamp& stamp) {
  OpenSnapshot reads(ws, open);
  DeletedTypeUndoSlot& slot = undo_slot(open);
  const std::string& id = progress.record.object_type.id;
  // Another deletion replaced the record meanwhile: what is left stays as it is.
  if (!slot.holds(progress.generation)) return std::unexpected(make_subject_error(id, kNothingToUndoForType));
  auto scope = db::TransactionScope::begin(open.conn);
  if (!scope) return std::unexpected(std::move(scope.error()));
  // Any failure below rolls the step back: no savepoint per slice, which
  // would copy every page the slice writes once more.
  const db::PlainJoins one_step(open.conn);
  const auto* trashed = std::get_if<DeletedTypeTrashed>(&progress.record.objects);
  const auto* converted = std::get_if<DeletedTypeConverted>(&progress.record.objects);
  const std::size_t rows = trashed ? trashed->entry_ids.size() : converted->records.size();
  if (progress.next < rows) {
    std::vector<std::string> returned_before = progress.returned;
    auto taken =
        trashed ? take_one_step(std::span<const std::string>(trashed->entry_ids).subspan(progress.next), progress.pace,
                                [&](std::span<const std::string> chunk) {
                                  return undo_trash_rows(open, progress, chunk, stamp);
                                })
                : take_one_step(std::span<const DeletedTypeObjectRecord>(converted->records).subspan(progress.next),
                                progress.pace, [&](std::span<const DeletedTypeObjectRecord> chunk) {
                                  return undo_conversions(open, progress, chunk, stamp);
                                });
    if (taken) {
      if (auto noted = note_type_undo_rows_done(open.conn, id, *taken); !noted)
        taken = std::unexpected(std::move(noted.error()));
      else if (auto c = commit_step(*scope, progress.pace, *taken); !c)
        taken = std::unexpected(std::move(c.error()));
    }
    if (!taken) {
      // Rolled back: the objects of this step are still in the trash.
      progress.returned = std::move(returned_before);
      return std::unexpected(std::move(taken.error()));
    }
    // Counted from the slot's own list, which drops the rows done.
    slot.drop_rows_done(progress.generation, *taken);
    progress.next += *taken;
    return false;
  }
  auto end = end_type_deletion_undo(open.conn, progress.record, &stamp);
  if (!end) return std::unexpected(std::move(end.error()));
  for (const auto& definition_id : end->deleted) queue_push(open, MetadataOp::DeletePropertyDefinition{definition_id});
  std::vector<std::string> changed;
  for (auto& object_id : end->object_ids)
    if (changed.empty() || changed.back() != object_id) changed.push_back(std::move(object_id));
  if (auto pushed = push_placed_subtrees(open, changed); !pushed) return std::unexpected(pushed.error());
  if (auto ended = end_type_undo_under_way(open.conn, id); !ended) return std::unexpected(ended.error());
  if (auto c = scope->commit(); !c) return std::unexpected(std::move(c.error()));
  slot.clear_if(progress.generation);
  progress.returned.insert(progress.returned.end(), changed.begin(), changed.end());
  // And those an earlier run brought back, cut short by a failure or by the
  // program's end.
  if (trashed) {
    auto of_type = list_object_ids_of_type(open.conn, id);
    if (!of_type) return std::unexpected(std::move(of_type.error()));
    const std::unordered_set<std::string> listed(progress.returned.begin(), progress.returned.end());
    for (auto& object_id : *of_type)
      if (!listed.contains(object_id)) progress.returned.push_back(std::move(object_id));
  }
  return true;
}

}  // namespace

// An undo runs in steps, as the index rebuilds do: the Type first, then the
// trash rows or the converted objects a slice at a time, each slice with its
// reports in its own transaction, other commands going first between them.
// Each row stands whole at every commit, in the trash (or under the Type it
// was converted to) or back under the Type with its values; a failed step
// keeps the record, whose rows done are dropped, and the undo asked again
// goes on.
TextResult<void> undo_delete_object_type_in_session(WorkspaceSession& ws, const std::string& id,
                                                    const ChangeStamp& stamp) {
  std::optional<UndoProgress> steps;
  auto first = with_reads_beside(ws, [&](OpenWorkspace& open) -> Result<std::string> {
    // A copy: the slot's lock is never held across the database calls.
    auto held = undo_slot(open).held_for(id);
    if (!held) return std::unexpected(make_subject_error(id, kNothingToUndoForType));
    if (!held->begun) {
      auto reported = report_in_one_transaction(open, [&]() -> Status {
        if (auto r = begin_type_deletion_undo(open.conn, type_deletion_trash(), held->record); !r) return r;
        // Kept with the Type's return: an undo the program's end cuts short
        // is finished at the next opening.
        if (auto r = keep_type_undo_under_way(open.conn, held->record, stamp.changed_by); !r) return r;
        queue_push(open, MetadataOp::UpsertObjectType{held->record.object_type});
        if (auto pushed = push_type_property_definitions(open, id); !pushed) return pushed;
        for (const auto& view : held->record.views) queue_push(open, MetadataOp::UpsertObjectTypeView{view});
        return push_trash_rows_held_before(open, held->record.trashed_before);
      });
      if (!reported) return std::unexpected(std::move(reported.error()));
      undo_slot(open).note_begun(held->generation);
    }
    TypeUndoLookup lookup = prepare_trash_deletion_undo(held->record);
    steps = UndoProgress{std::move(held->record), held->generation, std::move(lookup), 0, {}};
    return open.workspace_id;
  });
  if (!first) return std::unexpected(std::move(first.error()));
  // The objects of a conversion never left the index.
  const bool reindex = std::holds_alternative<DeletedTypeTrashed>(steps->record.objects);
  std::vector<std::string> returned;
  {
    auto done = in_steps<UndoProgress>(
        ws,
        [&](OpenWorkspace& open, UndoProgress& progress) {
          auto last = step_with_lighter_commits(ws, open, progress.pace,
                                                [&] { return undo_step(ws, open, progress, stamp); });
          // Its own steps done, the undo stands whole, the log's copy left or not.
          if (last && (*last || progress.pace.done) && returned.empty())
            returned = std::exchange(progress.returned, {});
          return last;
        },
        std::move(*steps), *first, kNoWorkspaceOpen);
    if (!done) return done;
  }
  if (!reindex || returned.empty()) return {};
  // The undo stands as a whole from here: the index catches up in steps,
  // other commands going first between them.
  return reindex_returned_objects_in_steps(ws, *first, std::move(returned));
}

namespace {

// The trash rows of the held undo of `id` that this copy of a shared
// workspace holds light: a copy takes the host's light row in place of its
// own once they differ, and the restore needs the host's whole one. None
// for a local workspace, a conversion or nothing held (the undo answers).
struct LightRows {
  std::string workspace_id;
  std::vector<std::pair<std::string, TrashRestoreSource>> rows;  // trash id, what its light row says
};

TextResult<LightRows> light_rows_of_type_undo(WorkspaceSession& ws, const std::string& id) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<LightRows> {
    LightRows out{open.workspace_id, {}};
    if (!open.remote) return out;
    auto held = undo_slot(open).held_for(id);
    const auto* trashed = held ? std::get_if<DeletedTypeTrashed>(&held->record.objects) : nullptr;
    if (!trashed || trashed->entry_ids.empty()) return out;
    // The light rows alone are read whole: the others hold their content.
    const std::string id_list = db::id_list_param(trashed->entry_ids);
    const db::Param ids(id_list);
    auto read = db::for_each_row(
        open.conn,
        "SELECT id, original_entry_id, snapshot FROM trash WHERE id IN (SELECT value FROM json_each(?1))\n"
        "   AND json_valid(snapshot) AND json_extract(snapshot, '$.content_pending') IS 1",
        db::Params(&ids, 1), [&](const db::Row& row) -> Status {
          auto trash_id = row.text(0);
          auto original = row.text(1);
          auto snapshot = row.text(2);
          if (!trash_id) return fail(trash_id.error());
          if (!original) return fail(original.error());
          if (!snapshot) return fail(snapshot.error());
          if (!trash_entry_content_pending(*snapshot)) return {};
          TrashRestoreSource light{open.workspace_id, true, true, std::move(*original), {}};
          if (auto meta = trash_entry_meta(*snapshot)) light.entry_kind = std::move(meta->entry_kind);
          out.rows.emplace_back(std::move(*trash_id), std::move(light));
          return {};
        });
    if (!read) return fail(read.error());
    return out;
  });
}

// The host's answer for the light rows [first, last) checked whole, then
// stored in their place in one transaction: nothing is written when one
// row is missing, unusable or another than those asked.
TextResult<void> store_fetched_batch(WorkspaceSession& ws, const LightRows& light, std::size_t first,
                                     std::size_t last, TextResult<std::vector<TrashEntry>> fetched) {
  if (!fetched) return std::unexpected(std::move(fetched.error()));
  std::unordered_map<std::string_view, const TrashRestoreSource*> asked;
  for (std::size_t i = first; i < last; ++i) asked.emplace(light.rows[i].first, &light.rows[i].second);
  for (const auto& entry : *fetched) {
    auto it = asked.find(entry.id);
    // A faulty or hostile host could answer another row, or one twice.
    if (it == asked.end() || !it->second) return std::unexpected(std::string(kHostSentAnotherTrashEntry));
    if (auto unusable = unusable_host_trash_entry(entry, *it->second)) return std::unexpected(std::move(*unusable));
    it->second = nullptr;
  }
  if (fetched->size() != last - first) return std::unexpected(std::string(kTrashContentNotOnHost));
  return with_workspace(ws, [&](OpenWorkspace& open) -> Status {
    if (open.workspace_id != light.workspace_id)
      return std::unexpected(CoreError::rule("le workspace ouvert a changé pendant la récupération"));
    auto scope = db::TransactionScope::begin(open.conn);
    if (!scope) return std::unexpected(std::move(scope.error()));
    for (const auto& entry : *fetched)
      if (auto stored = trash_store_host_row(open.conn, entry); !stored) return stored;
    return scope->commit();
  });
}

// Fetches the light rows from `next` on, a batch to a request, one request
// after the other, each batch stored whole, then `then`; the first failure
// ends it.
void fetch_light_rows(std::shared_ptr<WorkspaceSession> ws, std::shared_ptr<const LightRows> light, std::size_t next,
                      HostTrashRowsStart fetch, std::function<void(TextResult<void>)> then) {
  if (next == light->rows.size()) return then({});
  const std::size_t last = std::min(light->rows.size(), next + kTrashEntriesPerRequest);
  std::vector<std::string> ids;
  ids.reserve(last - next);
  for (std::size_t i = next; i < last; ++i) ids.push_back(light->rows[i].first);
  fetch(light->workspace_id, ids,
        [ws, light, next, last, fetch, then = std::move(then)](TextResult<std::vector<TrashEntry>> entries) mutable {
          if (auto stored = store_fetched_batch(*ws, *light, next, last, std::move(entries)); !stored)
            return then(std::unexpected(std::move(stored.error())));
          fetch_light_rows(std::move(ws), std::move(light), last, std::move(fetch), std::move(then));
        });
}

}  // namespace

void start_undo_delete_object_type(std::shared_ptr<WorkspaceSession> ws, const std::string& id,
                                   const ChangeStamp& stamp, const HostTrashRowsStart& fetch,
                                   std::function<void(TextResult<void>)> done) {
  auto light = light_rows_of_type_undo(*ws, id);
  if (!light) return done(std::unexpected(std::move(light.error())));
  if (light->rows.empty()) return done(undo_delete_object_type_in_session(*ws, id, stamp));
  if (!fetch) return done(std::unexpected(std::string(kTrashContentNotOnHost)));
  fetch_light_rows(ws, std::make_shared<const LightRows>(std::move(*light)), 0, fetch,
                   [ws, id, stamp, done = std::move(done)](TextResult<void> fetched) {
                     if (!fetched) return done(std::move(fetched));
                     done(undo_delete_object_type_in_session(*ws, id, stamp));
                   });
}

namespace {

// A deletion to the trash, or a conversion to `into`: its undo went with the
// program; a Type gone since (deleted by a peer) has nothing left to delete.
TextResult<void> finish_type_deletion_cut_short(WorkspaceSession& ws, const std::string& id,
                                                const std::optional<std::string>& deleted_by,
                                                const std::optional<std::string>& into) {
  auto gone = with_workspace(ws, [&](OpenWorkspace& open) -> Result<bool> {
    auto type = find_object_type(open.conn, id);
    if (!type) return std::unexpected(std::move(type.error()));
    if (*type) return false;
    if (auto ended = end_type_undo_under_way(open.conn, id); !ended) return std::unexpected(ended.error());
    return true;
  });
  if (!gone) return std::unexpected(std::move(gone.error()));
  if (*gone) return {};
  if (into) return convert_type_in_steps(ws, id, *into, ChangeStamp::now(deleted_by), false);
  return delete_type_to_trash_in_steps(ws, id, deleted_by.value_or(""), nullptr, false);
}

}  // namespace

TextResult<void> finish_type_undos_cut_short(WorkspaceSession& ws) {
  std::vector<TypeUndoUnderWay> left;
  auto listed = with_workspace(ws, [&](OpenWorkspace& open) -> Status {
    auto found = list_type_undos_under_way(open.conn);
    if (!found) return std::unexpected(std::move(found.error()));
    left = std::move(*found);
    return {};
  });
  if (!listed) return listed;
  bool waiting = false;
  for (auto& each : left) {
    const std::string id = each.record.object_type.id;
    if (each.deletion) {
      if (auto done = finish_type_deletion_cut_short(ws, id, each.changed_by, each.into); !done) return done;
      continue;
    }
    auto resumed = with_workspace(ws, [&](OpenWorkspace& open) { undo_slot(open).resume(std::move(each.record)); });
    if (!resumed) return resumed;
    // Restored without the host's row, a light row would come back without
    // its content: the undo waits in the slot for the fetch of its command.
    auto light = light_rows_of_type_undo(ws, id);
    if (!light) return std::unexpected(std::move(light.error()));
    if (!light->rows.empty()) {
      waiting = true;
      continue;
    }
    if (auto done = undo_delete_object_type_in_session(ws, id, ChangeStamp::now(each.changed_by)); !done) return done;
  }
  if (waiting) return std::unexpected(std::string(kTypeUndoWaitsForTheHost));
  return {};
}

std::vector<CommandEntry> type_deletion_commands() {
  using S = std::string;
  using Ws = std::shared_ptr<WorkspaceSession>;
  using Author = std::optional<std::string>;
  const arg::State<WorkspaceSession> state{"state"};
  return {
      command(
          "convert_and_delete_object_type", Execution::Async,
          [](const Ws& ws, const S& id, const S& target, const Author& by) {
            return convert_and_delete_object_type_in_session(*ws, id, target, ChangeStamp::now(by));
          },
          state, arg::Json<S>{"id"}, arg::Json<S>{"targetTypeId"}, arg::Json<Author>{"changedBy"}),
      command(
          "preview_type_deletion", Execution::Sync,
          [](const Ws& ws, const S& id, const S& target) {
            return preview_type_deletion_in_session(*ws, id, target);
          },
          state, arg::Json<S>{"id"}, arg::Json<S>{"targetTypeId"}),
      command(
          "trash_objects_and_delete_object_type", Execution::Async,
          [](App& app, const Ws& ws, const S& id, const S& by) {
            return trash_objects_and_delete_object_type_in_session(*ws, id, by,
                                                                   app.states.find<LiveContentRooms>().get());
          },
          arg::AppHandle{}, state, arg::Json<S>{"id"}, arg::Json<S>{"deletedBy"}),
      resumable_command(
          "undo_delete_object_type",
          [](const Answerer& answer, App& app, const Ws& ws, const S& id, const Author& by) {
            start_undo_delete_object_type(
                ws, id, ChangeStamp::now(by),
                [&app](const S& workspace_id, const std::vector<S>& trash_ids, HostTrashRowsFetched fetched) {
                  start_fetch_host_trash_entries(app, workspace_id, trash_ids, resume_on(app.runtime->link()),
                                                 std::move(fetched));
                },
                [answer](TextResult<void> done) { answer.answer(std::move(done)); });
          },
          arg::AppHandle{}, state, arg::Json<S>{"id"}, arg::Json<Author>{"changedBy"}),
  };
}

}  // namespace ombrel::app
