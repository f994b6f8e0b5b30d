// The reads of content passes: the objects with content, their stored
// updates, and the version, trash and view rows a pass rewrites.
//
// Each statement with its parameters, its row reader and its policy for a
// missing row (a find gives no value, an aggregate always answers, a
// required row fails with "Query returned no rows"); orderings and counts
// are computed by SQLite.
//
// Thread safety: reads on its caller's connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/db/rows.hpp"

namespace ombrel {

struct VersionRow {
  std::string id;
  std::string target_id;
  db::Bytes snapshot_bytes;
  std::optional<std::string> properties_snapshot;
};
struct ViewRow {
  std::string id;
  std::string object_type_id;
  std::string config;
};
Result<std::vector<std::string>> list_objects_with_content(db::Connection& conn);
// One object's stored updates, in ascending id order.
Result<std::vector<db::Bytes>> list_update_bytes(db::Connection& conn, std::string_view object_id);
Result<std::vector<VersionRow>> list_version_rows(db::Connection& conn);
// (id, snapshot) of every trash row.
Result<std::vector<std::pair<std::string, std::string>>> list_trash_snapshot_rows(db::Connection& conn);
// Required: a trash entry deleted since fails with "Query returned no rows".
Result<std::string> trash_snapshot(db::Connection& conn, std::string_view trash_id);
Result<std::vector<ViewRow>> list_view_rows(db::Connection& conn);

}  // namespace ombrel
