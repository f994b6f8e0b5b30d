// Workspace settings: text key/value pairs of `workspace_settings`, shared
// with the workspace's members (they travel in snapshots and as
// `set_setting` operations). Apart from the two typed readers, no key or
// value has a meaning here; nothing is validated when written.
//
// Thread safety: runs on its caller's connection; takes no lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"

namespace ombrel {

Result<std::optional<std::string>> read_workspace_setting(db::Connection& conn, std::string_view key);
Status upsert_workspace_setting(db::Connection& conn, std::string_view key, std::string_view value);

// Days of full object history (default 90) and the asset collection's grace
// period (default 7); a missing or malformed value gives the default.
Result<std::int64_t> read_history_depth_days(db::Connection& conn);
Result<std::int64_t> read_asset_gc_grace_days(db::Connection& conn);


inline constexpr std::int64_t kDefaultHistoryDepthDays = 90;
inline constexpr std::int64_t kDefaultAssetGcGraceDays = 7;

// Every setting, in ascending byte order of the keys.
Result<std::vector<std::pair<std::string, std::string>>> all_settings(db::Connection& conn);

// The typed reading of a stored text: trimmed, then a decimal integer.
std::int64_t days_or_default(const std::optional<std::string>& stored, std::int64_t fallback);


}  // namespace ombrel
