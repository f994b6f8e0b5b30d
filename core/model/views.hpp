// Type views: the saved ways of showing a Type's objects (template, table,
// kanban, gallery), rows of `object_type_views`. Kind and configuration
// belong to the page: they are stored as given, never parsed or checked.
// A view goes with its Type through the foreign-key cascade; deleting a view
// leaves the positions of the others as they are.
//
// Thread safety: functions on the caller's connection, used by one thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/records/object_model.hpp"

namespace ombrel {

// A new view after the Type's others.
Result<ObjectTypeView> insert_object_type_view(db::Connection& conn, std::string_view object_type_id,
                                               std::string_view name, std::string_view view_kind,
                                               std::string_view config);
Status rename_object_type_view_row(db::Connection& conn, std::string_view view_id, std::string_view name);
Status set_object_type_view_config(db::Connection& conn, std::string_view view_id, std::string_view config);
Status delete_object_type_view_row(db::Connection& conn, std::string_view view_id);
// A peer's view (or one a Type deletion's undo writes back), as received.
Status upsert_object_type_view_row(db::Connection& conn, const ObjectTypeView& view);

}  // namespace ombrel
