/*
 * Serves the commands that list, create, place, reorder, move and remove the entries of the
 * workspace tree. tree_commands() binds each command name to a function that does its work in a
 * callback run by with_workspace, or by with_workspace_read for the listing. A change is written
 * to the database first and its sync operation is pushed after it, in most cases from the id
 * alone. A failed write or push returns its error at once and skips the steps that follow. An
 * entry has the same id as its object, so one id serves for both.
 */
#include "app/commands/tree.hpp"

#include "app/commands/sync_push.hpp"
#include "app/platform/log.hpp"
#include "core/content/search.hpp"
#include "core/db/columns.hpp"
#include "core/model/object_types.hpp"
#include "core/model/objects.hpp"
#include "core/model/tree.hpp"

namespace ombrel::app {

namespace {

// One joined read: an entry without its object drops out of the join.
constexpr std::string_view kListedEntries =
    "SELECT t.id, t.entry_kind, t.parent_entry_id, t.position, o.name, o.icon, o.object_type_id, o.is_template "
    "FROM tree_entries t JOIN objects o ON o.id = t.id";

// Has three outcomes: an error when the query fails, an empty optional when the join finds no row,
// or the entry. It shares its columns with the full listing, so an entry read alone has the same
// shape as one in the list. The SQL text is built once, on the first call.
Result<std::optional<TreeListEntry>> find_listed_entry(db::Connection& conn, std::string_view id) {
  static const std::string sql = std::string(kListedEntries) + " WHERE t.id = ?1";
  return db::find_record<TreeListEntry>(conn, sql, {id});
}

// Shared by both ways of creating a whiteboard, so the placed and the unplaced one start from the
// same fields.
NewObject new_whiteboard(const std::string& name, const Author& created_by) {
  return NewObject{std::string(kWhiteboardTypeId), name, std::nullopt, created_by};
}

// A whiteboard without its search entry is still usable: the failure is only
// logged and the command goes on.
void index_new_whiteboard(OpenWorkspace& open, const std::string& id) {
  if (auto indexed = index_object_search_text(open.conn, id, open.remote); !indexed)
    platform::write_log_line("[search] ", {"indexation du whiteboard ", platform::outside(id), " ignorée : ",
                                           platform::outside(indexed.error().display())});
}

}  // namespace

TextResult<std::vector<TreeListEntry>> list_tree_entries_in_session(WorkspaceSession& ws) {
  return with_workspace_read(ws, [](db::Connection& conn) {
    // SQLite sorts NULL first, so the top-level entries lead, and siblings follow one another by
    // position. The groups are ordered by parent id and not by depth: the children of "a" come
    // before those of "b" even if "a" lies deeper. A reader has to link entries by id and cannot
    // count on a parent coming before its children.
    static const std::string sql = std::string(kListedEntries) + " ORDER BY t.parent_entry_id, t.position";
    return db::list_records<TreeListEntry>(conn, sql, {});
  });
}

TextResult<TreeListEntry> create_whiteboard_in_session(WorkspaceSession& ws, const std::string& name,
                                                       const std::optional<std::string>& parent_entry_id,
                                                       const Author& created_by) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<TreeListEntry> {
    // The placement carries the parent but no position; choosing one is left to
    // create_object_in_tree.
    auto created = create_object_in_tree(open.conn, new_whiteboard(name, created_by),
                                         TreePlacement{parent_entry_id, std::nullopt});
    if (!created) return std::unexpected(std::move(created.error()));
    index_new_whiteboard(open, created->id);
    if (auto pushed = push_tree_placement(open, created->id); !pushed) return std::unexpected(pushed.error());
    // The caller gets the row as the listing shows it, with icon, type and template flag, and not
    // the object returned by the creation.
    auto listed = find_listed_entry(open.conn, created->id);
    if (!listed) return std::unexpected(std::move(listed.error()));
    // An empty optional must be caught here, since the line below dereferences it. The error names
    // the id concerned.
    if (!*listed) return std::unexpected(make_subject_error(created->id, "entrée d'arbre tout juste créée introuvable"));
    return std::move(**listed);
  });
}

TextResult<Object> create_unplaced_whiteboard_in_session(WorkspaceSession& ws, const std::string& name,
                                                         const Author& created_by) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<Object> {
    // The missing placement means that no tree entry is asked for. This is also why the push below
    // sends the object with its values and not a placement.
    auto created = create_object_in_tree(open.conn, new_whiteboard(name, created_by), std::nullopt);
    if (!created) return created;
    index_new_whiteboard(open, created->id);
    if (auto pushed = push_object_with_values(open, created->id); !pushed) return std::unexpected(pushed.error());
    return created;
  });
}

TextResult<TreeEntry> place_object_in_tree_in_session(WorkspaceSession& ws, const std::string& object_id,
                                                      const std::optional<std::string>& parent_entry_id,
                                                      std::optional<std::int64_t> position) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Result<TreeEntry> {
    auto entry = place_tree_entry(open.conn, object_id, kObjectEntryKind, parent_entry_id, position);
    if (!entry) return entry;
    // The push receives only the id, not the parent or the position, so it has to come after the
    // row is written.
    if (auto pushed = push_tree_placement(open, object_id); !pushed) return std::unexpected(pushed.error());
    return entry;
  });
}

TextResult<void> reorder_tree_entries_in_session(WorkspaceSession& ws, const std::vector<std::string>& ordered_ids) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Status {
    if (auto reordered = reorder_tree_entry_rows(open.conn, ordered_ids); !reordered) return reordered;
    // One placement is pushed for each id, in the order given: three ids make three pushes, and an
    // empty list makes none. The first failure ends the loop, and the ids after it are not pushed.
    for (const auto& id : ordered_ids) {
      if (auto pushed = push_tree_placement(open, id); !pushed) return pushed;
    }
    return {};
  });
}

TextResult<void> move_tree_entry_in_session(WorkspaceSession& ws, const std::string& id,
                                            const std::optional<std::string>& parent_entry_id) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Status {
    // No position is passed, unlike when placing an object; an absent parent is handed on as it
    // is. The placement is pushed only if the move succeeded, and the result of that push is the
    // result of the command.
    if (auto moved = move_tree_entry_to(open.conn, id, parent_entry_id); !moved) return moved;
    return push_tree_placement(open, id);
  });
}

TextResult<void> remove_object_from_tree_in_session(WorkspaceSession& ws, const std::string& object_id) {
  return with_workspace(ws, [&](OpenWorkspace& open) -> Status {
    if (auto removed = remove_tree_entry_row(open.conn, object_id); !removed)
      return std::unexpected(std::move(removed.error()));
    // The entry's row is gone by now, so the operation is built from the id itself and not through
    // push_tree_placement as in the other changes.
    queue_push(open, MetadataOp::RemoveTreePlacement{object_id});
    return {};
  });
}

// In each entry, the extractors after the function match its parameters one by one and in order:
// the session first, then the JSON keys. Two neighbours of the same type, swapped on one side
// only, would still compile and exchange their values. The key strings are what callers send, so
// renaming one breaks them.
std::vector<CommandEntry> tree_commands() {
  using S = std::string;
  using OptS = std::optional<S>;
  using Ws = std::shared_ptr<WorkspaceSession>;
  // One extractor for the session, used by all seven commands.
  const arg::State<WorkspaceSession> state{"state"};
  return {
      command("list_tree_entries", Execution::Sync, [](const Ws& ws) { return list_tree_entries_in_session(*ws); },
              state),
      command("create_whiteboard", Execution::Sync,
              [](const Ws& ws, const S& name, const OptS& parent, const Author& by) {
                return create_whiteboard_in_session(*ws, name, parent, by);
              },
              state, arg::Json<S>{"name"}, arg::Json<OptS>{"parentEntryId"}, arg::Json<Author>{"createdBy"}),
      command("create_unplaced_whiteboard", Execution::Sync,
              [](const Ws& ws, const S& name, const Author& by) {
                return create_unplaced_whiteboard_in_session(*ws, name, by);
              },
              state, arg::Json<S>{"name"}, arg::Json<Author>{"createdBy"}),
      command("place_object_in_tree", Execution::Sync,
              [](const Ws& ws, const S& object_id, const OptS& parent, const std::optional<std::int64_t>& position) {
                return place_object_in_tree_in_session(*ws, object_id, parent, position);
              },
              state, arg::Json<S>{"objectId"}, arg::Json<OptS>{"parentEntryId"},
              arg::Json<std::optional<std::int64_t>>{"position"}),
      command("reorder_tree_entries", Execution::Sync,
              [](const Ws& ws, const std::vector<S>& ids) { return reorder_tree_entries_in_session(*ws, ids); },
              state, arg::Json<std::vector<S>>{"orderedIds"}),
      command("move_tree_entry", Execution::Sync,
              [](const Ws& ws, const S& id, const OptS& parent) { return move_tree_entry_in_session(*ws, id, parent); },
              state, arg::Json<S>{"id"}, arg::Json<OptS>{"parentEntryId"}),
      command("remove_object_from_tree", Execution::Sync,
              [](const Ws& ws, const S& object_id) { return remove_object_from_tree_in_session(*ws, object_id); },
              state, arg::Json<S>{"objectId"}),
  };
}

}  // namespace ombrel::app
