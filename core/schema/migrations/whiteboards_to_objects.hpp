// The step of workspace version 50: whiteboards, kept in tables of their own
// until then, become objects of the built-in Type "whiteboard" under the same
// id, with their content, tree entry and search text; an untitled empty page
// already holding a whiteboard's id is adopted. Everything is measured before,
// verified field by field and byte for byte after, and only then are the
// legacy tables dropped; any discrepancy is returned and the runner rolls the
// version back.
//
// The content summaries and the content copy come from above (`FollowUps`);
// without them a workspace holding whiteboards is refused unchanged.
//
// Thread safety: runs inside the version's transaction, on its caller's
// connection.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/schema/migrations/migration_checks.hpp"

namespace ombrel::migrations {

struct FollowUps;

using Placement = std::pair<std::optional<std::string>, std::int64_t>;

struct WhiteboardFacts {
  std::string id{};
  std::string name{};
  std::optional<std::string> icon{};
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::string> created_by{};
  std::vector<ContentRow> content_rows{};
  std::optional<std::string> search_text{};
  std::optional<Placement> placement{};
  ContentStateSummary content_state{};
};

// Each CR and LF becomes a space; U+E000 and U+E001 are removed.
std::string flatten_whiteboard_text(std::string_view text);
// The debug renderings of discrepancy texts.
std::string debug_text(std::string_view text);
std::string debug_optional_text(const std::optional<std::string>& text);
std::string debug_placement(const std::optional<Placement>& placement);

Status migrate_whiteboards_to_objects(db::Connection& conn, const FollowUps& follow_ups);

}  // namespace ombrel::migrations
