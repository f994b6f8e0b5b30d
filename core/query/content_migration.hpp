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
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/db/rows.hpp"
#include "json/record.hpp"

namespace ombrel {

struct VersionRow {
  std::string id;
  std::string target_id;
  db::Bytes snapshot_bytes;
  std::optional<std::string> properties_snapshot;
};
constexpr auto describe(std::type_identity<VersionRow>) {
  using V = VersionRow;
  return json::record("VersionRow", json::field("id", &V::id), json::field("target_id", &V::target_id),
                      json::field("snapshot_bytes", &V::snapshot_bytes),
                      json::field("properties_snapshot", &V::properties_snapshot));
}
struct ViewRow {
  std::string id;
  std::string object_type_id;
  std::string config;
};
constexpr auto describe(std::type_identity<ViewRow>) {
  using V = ViewRow;
  return json::record("ViewRow", json::field("id", &V::id), json::field("object_type_id", &V::object_type_id),
                      json::field("config", &V::config));
}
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
