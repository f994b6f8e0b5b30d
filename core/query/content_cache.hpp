// The reads of the guest's content cache: target states, update counts, the
// target list and the targets of a purge.
//
// Each statement with its parameters, its row reader and its policy for a
// missing row (a find gives no value, an aggregate always answers, a
// required row fails with "Query returned no rows"); orderings and counts
// are computed by SQLite.
//
// Thread safety: reads on its caller's connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/columns.hpp"
#include "core/db/db.hpp"
#include "core/db/rows.hpp"
#include "core/records/content.hpp"

namespace ombrel {

// Whether the target was downloaded at least once; none without a cache row.
Result<std::optional<bool>> content_cache_synced(db::Connection& conn, std::string_view target_id);
Result<std::int64_t> count_content_updates(db::Connection& conn, std::string_view object_id);
Result<std::optional<std::int64_t>> object_updated_at(db::Connection& conn, std::string_view object_id);
// Every existing object, with or without a cache row (none: not dirty);
// cache rows of vanished objects are deleted first.
Result<std::vector<ContentTarget>> list_content_cache_targets(db::Connection& conn);
enum class PurgeScope { Clean = 0, Dirty = 1, Every = 2 };
// The objects of the scope that have a cache row or stored content.
Result<std::vector<std::string>> list_purge_targets(db::Connection& conn, PurgeScope scope);

}  // namespace ombrel
