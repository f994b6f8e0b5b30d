// The reads of versions: a target's versions without their content, and the
// versions old enough to prune.
//
// Each statement with its parameters, its row reader and its policy for a
// missing row (a find gives no value, an aggregate always answers, a
// required row fails with "Query returned no rows"); orderings and counts
// are computed by SQLite.
//
// Thread safety: reads on its caller's connection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/columns.hpp"
#include "core/db/db.hpp"
#include "core/db/rows.hpp"
#include "core/records/history.hpp"

namespace ombrel {

// Read with a reading of its own (see the reader).
template <>
Result<VersionMeta> db::from_row<VersionMeta>(const db::Row& row);

// Newest first, ties by the greater id.
Result<std::vector<VersionMeta>> list_versions_of_target(db::Connection& conn, std::string_view target_id);
struct VersionToPrune {
  std::string id;
  std::string target_id;
  std::string version_kind;
  std::int64_t created_at = 0;
  friend bool operator==(const VersionToPrune&, const VersionToPrune&) = default;
};
// Versions older than the cut-off, by target, then age, then id.
Result<std::vector<VersionToPrune>> list_versions_older_than(db::Connection& conn, std::int64_t cutoff);

}  // namespace ombrel
