/*
 * Runs the search, link and index commands against the open workspace. The short commands take the
 * session lock, run one body on the open workspace and turn a core error into text; with nothing
 * open they answer empty or do nothing. The two full rebuilds and the reindexing of returned
 * objects go through in_steps, which carries a progress record from step to step. Where single or
 * returned objects are reindexed, the references found are also reported through
 * push_object_references, and whether the workspace is remote decides how.
 */
#include "app/commands/search.hpp"

#include <chrono>
#include <thread>

#include "app/commands/sync_push.hpp"
#include "core/content/references.hpp"
#include "core/content/search.hpp"
#include "core/query/properties.hpp"
#include "core/query/references.hpp"

namespace ombrel::app {

namespace {

// The session frame with the search group's difference: nothing open
// answers `empty` at once instead of refusing.
template <class T, class Body>
TextResult<T> with_workspace_or(WorkspaceSession& ws, T empty, Body&& body) {
  // The lock is held until the function returns, so the body sees one unchanging workspace. A body
  // must not call another of these session functions, which would lock the same mutex again.
  auto lock = lock_state(ws.mutex);
  if (!lock) return std::unexpected(std::move(lock.error()));
  if (!ws.open) return empty;
  auto result = body(*ws.open);
  if (!result) return std::unexpected(result.error().display());
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*result);
}

// The form for commands without a result: there is no empty value to hand in, and nothing open
// counts as success.
template <class Body>
TextResult<void> with_workspace_or_nothing(WorkspaceSession& ws, Body&& body) {
  auto lock = lock_state(ws.mutex);
  if (!lock) return std::unexpected(std::move(lock.error()));
  if (!ws.open) return {};
  if (auto done = body(*ws.open); !done) return std::unexpected(done.error().display());
  return {};
}

// Turns the command's filter record into the core one of the same name. The fields are filled by
// position, so this order must follow the core struct: two swapped fields of one type would still
// compile.
ombrel::QuickAccessFilters core_filters(const std::optional<QuickAccessFilters>& filters) {
  // Null restricts nothing: the same as the empty record.
  if (!filters) return {};
  return {filters->object_type_ids, filters->created_by,     filters->updated_by,
          filters->updated_after,   filters->updated_before, filters->property};
}

}  // namespace

TextResult<void> reindex_object_in_session(WorkspaceSession& ws, const std::string& object_id) {
  return with_workspace_or_nothing(ws, [&](OpenWorkspace& open) -> Status {
    if (open.remote) {
      // On a remote workspace the references are reported after every successful reindex; the
      // changed flag it returns is not looked at.
      if (auto indexed = reindex_object_from_store(open.conn, object_id, true); !indexed)
        return std::unexpected(std::move(indexed.error()));
      return push_object_references(open, object_id);
    }
    // The page reindexes an object each time its document loads. Here, where
    // the report only bumps the revision, references found as they were are
    // no change: neither for guests nor for the page's poll, which would
    // read the whole workspace again for it.
    auto changed = reindex_object_from_store(open.conn, object_id, false);
    if (!changed) return std::unexpected(std::move(changed.error()));
    if (!*changed) return {};
    return push_object_references(open, object_id);
  });
}

// Takes the open workspace itself and neither locks nor opens a transaction: both are up to the
// caller. The first failed report stops the loop, with the earlier ones already made.
Status reindex_returned_objects_in(OpenWorkspace& open, const std::vector<std::string>& ids) {
  auto changed = reindex_returned_objects(open.conn, ids, open.remote);
  if (!changed) return std::unexpected(std::move(changed.error()));
  for (const auto& id : *changed)
    if (auto pushed = push_object_references(open, id); !pushed) return pushed;
  return {};
}

TextResult<void> build_search_index_in_session(WorkspaceSession& ws) {
  // The position is kept in the progress record, not in the function, so the next step can go on
  // where this one stopped.
  return in_steps<SearchIndexRebuild>(ws, [](OpenWorkspace& open, SearchIndexRebuild& progress) {
    return rebuild_search_index_step(open.conn, progress, open.remote);
  });
}

TextResult<void> rebuild_reference_index_in_session(WorkspaceSession& ws) {
  // Unlike the search index step, this one takes no remote flag, and no references are reported
  // from here.
  return in_steps<ReferenceReindex>(
      ws, [](OpenWorkspace& open, ReferenceReindex& progress) { return reindex_references_step(open.conn, progress); });
}

namespace {

// The objects a command brought back, the objects left to index among them
// and those that mention them (listed at the first step), and the next one.
struct ReturnedReindex {
  // Filled only until the first step has listed the order; being empty is what tells later steps
  // that the listing is done.
  std::vector<std::string> returned;
  std::vector<std::string> order;
  // Index in order of the first object not yet committed; it never passes the size of order.
  std::size_t next = 0;
};

// Objects per step: a few tens of milliseconds of indexing, one commit.
constexpr std::size_t kReturnedPerStep = 500;

}  // namespace

// For 1200 objects to index the steps take 500, 500 and 200, and the third reports the end. With
// no ids the single step commits an empty slice and ends, since 0 >= 0.
TextResult<void> reindex_returned_objects_in_steps(WorkspaceSession& ws, const std::string& workspace_id,
                                                    std::vector<std::string> ids) {
  ReturnedReindex start;
  start.returned = std::move(ids);
  return in_steps<ReturnedReindex>(
      ws,
      [](OpenWorkspace& open, ReturnedReindex& progress) -> Result<bool> {
        if (!progress.returned.empty()) {
          auto order = objects_to_reindex_after_return(open.conn, progress.returned);
          if (!order) return std::unexpected(std::move(order.error()));
          progress.order = std::move(*order);
          // Cleared only after the listing succeeded. Left filled, it would make the next step
          // list again and replace order while next already points into it.
          progress.returned.clear();
        }
        const std::span<const std::string> all(progress.order);
        // The minimum keeps the last slice inside the list: with 1200 objects and next at 1000 it
        // takes 200, where a count of 500 would reach past the end.
        const auto slice = all.subspan(progress.next, std::min(kReturnedPerStep, all.size() - progress.next));
        // The step's references are reported in its transaction.
        auto scope = db::TransactionScope::begin(open.conn);
        if (!scope) return std::unexpected(std::move(scope.error()));
        auto changed = reindex_objects_from_store(open.conn, slice, open.remote);
        if (!changed) return std::unexpected(std::move(changed.error()));
        for (const auto& id : *changed)
          if (auto pushed = push_object_references(open, id); !pushed) return std::unexpected(std::move(pushed.error()));
        if (auto c = scope->commit(); !c) return std::unexpected(std::move(c.error()));
        // Moves on only after the commit, so a step that failed never counts its objects as done.
        progress.next += slice.size();
        return progress.next >= progress.order.size();
      },
      std::move(start), workspace_id);
}

TextResult<std::vector<QuickAccessResult>> quick_access_search_in_session(
    WorkspaceSession& ws, const std::string& query, const std::optional<QuickAccessFilters>& filters) {
  return with_workspace_or(ws, std::vector<QuickAccessResult>{}, [&](OpenWorkspace& open) {
    return search_objects_quick(open.conn, query, core_filters(filters));
  });
}

TextResult<std::vector<LinkedObjectRow>> list_referencing_objects_in_session(WorkspaceSession& ws,
                                                                             const std::string& object_id) {
  return with_workspace_or(ws, std::vector<LinkedObjectRow>{},
                           [&](OpenWorkspace& open) -> Result<std::vector<LinkedObjectRow>> {
                             // One joined read: an id without an object row drops out of the join.
                             auto rows = list_backlinks_with_names(open.conn, object_id);
                             if (!rows) return std::unexpected(std::move(rows.error()));
                             std::vector<LinkedObjectRow> out;
                             out.reserve(rows->size());
                             // The rows are local to this call, so their strings are moved out. A
                             // mention belongs to no property, hence the nullopt.
                             for (auto& [id, name] : *rows)
                               out.push_back({std::move(id), std::move(name), std::nullopt});
                             return out;
                           });
}

// Same shape as the list of referencing objects, but here each row names the property that holds
// the relation.
TextResult<std::vector<LinkedObjectRow>> list_relating_objects_in_session(WorkspaceSession& ws,
                                                                          const std::string& object_id) {
  return with_workspace_or(ws, std::vector<LinkedObjectRow>{},
                           [&](OpenWorkspace& open) -> Result<std::vector<LinkedObjectRow>> {
                             auto rows = list_objects_relating_to(open.conn, object_id);
                             if (!rows) return std::unexpected(std::move(rows.error()));
                             std::vector<LinkedObjectRow> out;
                             out.reserve(rows->size());
                             for (auto& [id, name, property] : *rows)
                               out.push_back({std::move(id), std::move(name), std::move(property)});
                             return out;
                           });
}

TextResult<std::optional<std::vector<std::string>>> quick_access_property_matches_in_session(
    WorkspaceSession& ws, const PropertyFilterClause& clause) {
  // Nothing open gives an empty optional, not an empty list as in the other searches here.
  return with_workspace_or(ws, std::optional<std::vector<std::string>>{},
                           [&](OpenWorkspace& open) { return query_object_ids(open.conn, clause); });
}

// The two full rebuilds are Async because they go through the whole workspace in steps; the others
// are Sync. The argument descriptions after each function must stand in the order of its
// parameters, and their names are the keys the page sends.
std::vector<CommandEntry> search_commands() {
  using S = std::string;
  using Ws = std::shared_ptr<WorkspaceSession>;
  const arg::State<WorkspaceSession> state{"state"};
  return {
      command(
          "reindex_object", Execution::Sync,
          [](const Ws& ws, const S& id) { return reindex_object_in_session(*ws, id); }, state,
          arg::Json<S>{"objectId"}),
      command(
          "build_search_index", Execution::Async,
          [](const Ws& ws) { return build_search_index_in_session(*ws); }, state),
      command(
          "rebuild_reference_index", Execution::Async,
          [](const Ws& ws) { return rebuild_reference_index_in_session(*ws); }, state),
      command(
          "quick_access_search", Execution::Sync,
          [](const Ws& ws, const S& query, const std::optional<QuickAccessFilters>& filters) {
            return quick_access_search_in_session(*ws, query, filters);
          },
          state, arg::Json<S>{"query"}, arg::Json<std::optional<QuickAccessFilters>>{"filters"}),
      command(
          "list_referencing_objects", Execution::Sync,
          [](const Ws& ws, const S& id) { return list_referencing_objects_in_session(*ws, id); }, state,
          arg::Json<S>{"objectId"}),
      command(
          "list_relating_objects", Execution::Sync,
          [](const Ws& ws, const S& id) { return list_relating_objects_in_session(*ws, id); }, state,
          arg::Json<S>{"objectId"}),
      command(
          "quick_access_property_matches", Execution::Sync,
          [](const Ws& ws, const PropertyFilterClause& clause) {
            return quick_access_property_matches_in_session(*ws, clause);
          },
          state, arg::Json<PropertyFilterClause>{"clause"}),
  };
}

}  // namespace ombrel::app
