// The push helpers: read the current state of one object, tree entry, Type
// or definition back from the workspace database and report it with
// `queue_push`, as whole records.
//
// | helper                          | reports, in this order                               |
// | push_object_with_values         | upsert_object; upsert_property_definition per local  |
// |                                 | definition (by position); set_property_values         |
// | push_tree_placement             | what push_object_with_values reports; set_tree_placement |
// | push_object_tags                | set_object_tags (tags by lower-case name)             |
// | push_object_references          | set_object_references (targets by id)                 |
// | push_type_property_definitions  | upsert_property_definition per definition of the Type |
// | push_definition_scope           | the definition as stored (none once removed), then |
// |                                 | the owner object's picture                          |
//
// A missing object or tree entry reports nothing and succeeds; the tags are
// reported without checking the object. A read that fails is returned, and
// what was reported before it stays reported.
//
// Thread safety: under the session lock held by the calling body.
#pragma once

#include <functional>
#include <string_view>

#include "app/state/workspace_session.hpp"
#include "core/base/error.hpp"
#include "core/records/object_model.hpp"

namespace ombrel::app {

Status push_object_with_values(OpenWorkspace& open, std::string_view object_id);
// Runs `write`, a change of the object's values, and keeps it only when the
// values it leaves still go in a push body, on a copy held on a server: no
// server would take them otherwise, and the next pull would take them back
// from this copy unsaid. A change refused so answers the sentence that says
// it, the values as they were.
Status write_values_that_go_in_a_push(OpenWorkspace& open, std::string_view object_id,
                                      const std::function<Status()>& write);
Status push_tree_placement(OpenWorkspace& open, std::string_view entry_id);
// The same for an entry as the caller read it.
Status push_tree_placement(OpenWorkspace& open, TreeEntry entry);
Status push_object_tags(OpenWorkspace& open, std::string_view object_id);
Status push_object_references(OpenWorkspace& open, std::string_view object_id);
Status push_type_property_definitions(OpenWorkspace& open, std::string_view object_type_id);
// Run after a definition was written or removed.
Status push_definition_scope(OpenWorkspace& open, const PropertyDefinition& definition);

}  // namespace ombrel::app
