// Search and reference commands: quick access, backlinks, relations, the
// objects one property clause matches, and the rebuilds of the search and
// reference indexes (whole or for one object).
//
// | command                       | answer                    | no workspace open |
// | reindex_object                | null                      | null              |
// | build_search_index            | null                      | null              |
// | rebuild_reference_index       | null                      | null              |
// | quick_access_search           | quick-access hits (<=100) | []                |
// | list_referencing_objects      | linked-object rows        | []                |
// | list_relating_objects         | linked-object rows        | []                |
// | quick_access_property_matches | object ids, or null       | null              |
//
// Unlike the other bodies these do not refuse when nothing is open: the
// page asks them while a workspace is still opening, and an empty answer
// is what it shows then. Only `reindex_object` reports an operation
// (set_object_references); the rebuilt indexes are local to this copy.
//
// Thread safety: under the session lock (app/commands/frame.hpp).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/commands/filter_records.hpp"
#include "app/commands/frame.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "core/content/quick_access.hpp"

namespace ombrel::app {

// One object that points to the asked one: from its content (no property)
// or through a relation property.
struct LinkedObjectRow {
  std::string object_id;
  std::string name;
  std::optional<std::string> property_name;
  friend bool operator==(const LinkedObjectRow&, const LinkedObjectRow&) = default;
};
constexpr auto describe(std::type_identity<LinkedObjectRow>) {
  using R = LinkedObjectRow;
  return json::record("LinkedObjectRow", json::field("object_id", &R::object_id),
                      json::field("name", &R::name), json::field("property_name", &R::property_name));
}

TextResult<void> reindex_object_in_session(WorkspaceSession& ws, const std::string& object_id);
TextResult<void> build_search_index_in_session(WorkspaceSession& ws);
TextResult<void> rebuild_reference_index_in_session(WorkspaceSession& ws);
TextResult<std::vector<QuickAccessResult>> quick_access_search_in_session(
    WorkspaceSession& ws, const std::string& query, const std::optional<QuickAccessFilters>& filters);
TextResult<std::vector<LinkedObjectRow>> list_referencing_objects_in_session(WorkspaceSession& ws,
                                                                             const std::string& object_id);
TextResult<std::vector<LinkedObjectRow>> list_relating_objects_in_session(WorkspaceSession& ws,
                                                                          const std::string& object_id);
TextResult<std::optional<std::vector<std::string>>> quick_access_property_matches_in_session(
    WorkspaceSession& ws, const PropertyFilterClause& clause);

// After objects come back under their old ids (a trash restore, the undo of
// a Type deletion) or take a template's text: they and the objects that
// mention them are indexed again, and each set of references that changed is
// reported.
Status reindex_returned_objects_in(OpenWorkspace& open, const std::vector<std::string>& ids);
// The same for objects back in great numbers (the undo of a Type deletion),
// after the command's own body, in steps as the rebuilds run: a command sent
// meanwhile waits for one step, not for thousands of objects. The objects are
// back already; only their search rows and links lag behind, as during a
// rebuild. It ends early when `workspace_id` is no longer the open one.
TextResult<void> reindex_returned_objects_in_steps(WorkspaceSession& ws, const std::string& workspace_id,
                                                    std::vector<std::string> ids);

std::vector<CommandEntry> search_commands();

}  // namespace ombrel::app
