#include "app/commands/type_deletion.hpp"

#include <mutex>
#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "app/commands/search.hpp"
#include "app/commands/sync_push.hpp"
#include "app/commands/trash.hpp"
#include "app/state/live_content_rooms.hpp"
#include "core/history/trash.hpp"
#include "core/model/object_types.hpp"
#include "core/query/object_types.hpp"
#include "core/query/trash.hpp"
#include "core/query/tree.hpp"

namespace ombrel::app {

// The plain lock, not lock_state: see the class comment.
void DeletedTypeUndoSlot::remember(DeletedTypeUndo record) {
  std::lock_guard lock(mutex_);
  record_ = std::move(record);
}

std::optional<DeletedTypeUndo> DeletedTypeUndoSlot::copy_for(std::string_view object_type_id) {
  std::lock_guard lock(mutex_);
  if (!record_ || record_->object_type.id != object_type_id) return std::nullopt;
  return record_;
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

TextResult<void> convert_and_delete_object_type_in_session(WorkspaceSession& ws, const std::string& id,
                                                           const std::string& target_type_id,
                                                           const ChangeStamp& stamp) {
  return with_reads_beside(ws, [&](OpenWorkspace& open) -> Status {
    auto objects = list_object_ids_of_type(open.conn, id);
    if (!objects) return std::unexpected(std::move(objects.error()));
    auto record = snapshot_type_for_undo(open.conn, id);
    if (!record) return std::unexpected(std::move(record.error()));
    auto absorbed = convert_objects_and_delete_type(open.conn, id, target_type_id, &stamp, &type_deletion_trash(),
                                                    &record->trashed_before);
    if (!absorbed) return std::unexpected(std::move(absorbed.error()));
    const TrashedBeforeDeletion trashed_before = record->trashed_before;
    undo_slot(open).remember(std::move(*record));
    return report_in_one_transaction(open, [&]() -> Status {
      if (auto pushed = push_trash_rows_held_before(open, trashed_before); !pushed) return pushed;
      for (const auto& object_id : *objects) {
        if (auto pushed = push_object_with_values(open, object_id); !pushed) return pushed;
      }
      for (const auto& definition_id : *absorbed)
        queue_push(open, MetadataOp::DeletePropertyDefinition{definition_id});
      queue_push(open, MetadataOp::DeleteObjectType{id});
      return {};
    });
  });
}

TextResult<TypeDeletionPreview> preview_type_deletion_in_session(WorkspaceSession& ws, const std::string& id,
                                                                 const std::string& target_type_id) {
  return with_workspace_read(
      ws, [&](db::Connection& conn) { return preview_type_deletion_counts(conn, id, target_type_id); });
}

TextResult<void> trash_objects_and_delete_object_type_in_session(WorkspaceSession& ws, const std::string& id,
                                                                 const std::string& deleted_by,
                                                                 const LiveContentRooms* rooms) {
  return with_reads_beside(ws, [&](OpenWorkspace& open) -> Status {
    auto objects = list_object_ids_of_type(open.conn, id);
    if (!objects) return std::unexpected(std::move(objects.error()));
    std::vector<MetadataOp> removals;
    for (const auto& object_id : *objects) {
      auto ops = find_trash_target(open.conn, object_id);
      if (!ops) return std::unexpected(std::move(ops.error()));
      removals.insert(removals.end(), std::make_move_iterator(ops->begin()),
                      std::make_move_iterator(ops->end()));
    }
    auto record = snapshot_type_definition(open.conn, id);
    if (!record) return std::unexpected(std::move(record.error()));
    const ChangeStamp stamp = ChangeStamp::now(deleted_by);
    std::vector<LocalizedDefinition> localized;
    auto rows = trash_objects_and_delete_type(open.conn, type_deletion_trash(), id, deleted_by, &stamp, &localized,
                                              &record->trashed_before);
    if (!rows) return std::unexpected(std::move(rows.error()));
    const TrashedBeforeDeletion trashed_before = record->trashed_before;
    // The record keeps the placements it took before the deletion.
    DeletedTypeTrashed trashed = std::get<DeletedTypeTrashed>(std::move(record->objects));
    trashed.localized = std::move(localized);
    std::vector<std::string> gone;
    for (const auto& row : *rows) {
      trashed.entry_ids.push_back(row.id);
      for (auto& object_id : trash_snapshot_object_ids(row.snapshot)) gone.push_back(std::move(object_id));
    }
    if (rooms) rooms->objects_removed(open.workspace_id, std::move(gone));
    record->objects = std::move(trashed);
    undo_slot(open).remember(std::move(*record));
    return report_in_one_transaction(open, [&]() -> Status {
      if (auto pushed = push_trash_rows_held_before(open, trashed_before); !pushed) return pushed;
      for (const auto& op : removals) queue_push(open, op);
      for (auto& row : *rows) queue_push(open, MetadataOp::UpsertTrashEntry{std::move(row)});
      queue_push(open, MetadataOp::DeleteObjectType{id});
      return {};
    });
  });
}

namespace {

// Each object now of the Type: its placed subtree (the entry, then its
// descendants level by level, each level by position, each entry once), or
// its picture alone. The tree is read once, not once an object.
Status push_type_objects(OpenWorkspace& open, const std::string& type_id) {
  auto objects = list_object_ids_of_type(open.conn, type_id);
  if (!objects) return std::unexpected(std::move(objects.error()));
  auto entries = list_tree_entries_ordered(open.conn);
  if (!entries) return std::unexpected(std::move(entries.error()));
  std::unordered_map<std::string_view, const TreeEntry*> by_id;
  std::unordered_map<std::string_view, std::vector<const TreeEntry*>> children;
  for (const auto& e : *entries) {
    by_id.emplace(e.id, &e);
    if (e.parent_entry_id) children[*e.parent_entry_id].push_back(&e);
  }
  for (const auto& object_id : *objects) {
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

TextResult<void> undo_delete_object_type_in_session(WorkspaceSession& ws, const std::string& id,
                                                    const ChangeStamp& stamp) {
  // The objects back from the trash, to find and link again, and the
  // workspace they are in.
  struct Returned {
    std::string workspace_id;
    std::vector<std::string> ids;
  };
  auto undone = with_reads_beside(ws, [&](OpenWorkspace& open) -> Result<Returned> {
    // A copy: the slot's lock is never held across the database calls.
    auto record = undo_slot(open).copy_for(id);
    if (!record) return std::unexpected(make_subject_error(id, kNothingToUndoForType));
    // The rows the undo restores; one emptied since is deleted as a purge left it.
    std::set<std::string> restored;
    if (const auto* trashed = std::get_if<DeletedTypeTrashed>(&record->objects)) {
      auto held = trash_ids_held(open.conn, trashed->entry_ids);
      if (!held) return std::unexpected(std::move(held.error()));
      restored = std::move(*held);
    }
    auto removed = undo_object_type_deletion(open.conn, type_deletion_trash(), *record, &stamp);
    if (!removed) return std::unexpected(std::move(removed.error()));
    undo_slot(open).clear();
    const auto* trashed = std::get_if<DeletedTypeTrashed>(&record->objects);
    auto reported = report_in_one_transaction(open, [&]() -> Status {
      queue_push(open, MetadataOp::UpsertObjectType{record->object_type});
      if (auto pushed = push_type_property_definitions(open, id); !pushed) return pushed;
      for (const auto& view : record->views) queue_push(open, MetadataOp::UpsertObjectTypeView{view});
      for (const auto& definition_id : *removed)
        queue_push(open, MetadataOp::DeletePropertyDefinition{definition_id});
      if (auto pushed = push_type_objects(open, id); !pushed) return pushed;
      if (auto pushed = push_trash_rows_held_before(open, record->trashed_before); !pushed) return pushed;
      if (trashed) {
        for (std::size_t i = 0; i < trashed->entry_ids.size(); ++i) {
          std::optional<bool> restores;
          if (restored.contains(trashed->entry_ids[i])) restores = true;
          queue_push(open, MetadataOp::DeleteTrashEntry{trashed->entry_ids[i], restores});
        }
      }
      return {};
    });
    if (!reported) return std::unexpected(std::move(reported.error()));
    Returned returned{open.workspace_id, {}};
    if (!trashed) return returned;
    auto ids = list_object_ids_of_type(open.conn, id);
    if (!ids) return std::unexpected(std::move(ids.error()));
    returned.ids = std::move(*ids);
    return returned;
  });
  if (!undone) return std::unexpected(std::move(undone.error()));
  if (undone->ids.empty()) return {};
  // The undo stands as a whole from here: the index catches up in steps,
  // other commands going first between them.
  return reindex_returned_objects_in_steps(ws, undone->workspace_id, std::move(undone->ids));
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
      command(
          "undo_delete_object_type", Execution::Async,
          [](const Ws& ws, const S& id, const Author& by) {
            return undo_delete_object_type_in_session(*ws, id, ChangeStamp::now(by));
          },
          state, arg::Json<S>{"id"}, arg::Json<Author>{"changedBy"}),
  };
}

}  // namespace ombrel::app
