// Table and column names chosen at run time. A statement cannot bind a
// name as a parameter, so a name that goes into statement text must be one
// of a fixed list of the program's own words; anything else is refused
// before any statement is built, whoever passed it.
//
// Thread safety: pure functions over constant lists.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"

namespace ombrel::db {

// `name` when the list holds it; a `Rule` error naming it otherwise.
Result<std::string_view> allowed_name(std::string_view name, std::span<const std::string_view> allowed);

// The synchronized tables keyed by a text `id`, whose rows a pulled
// snapshot may prune.
inline constexpr std::array<std::string_view, 17> kSynchronizedIdTables = {
    "object_types",
    "objects",
    "property_definitions",
    "tree_entries",
    "tags",
    "object_type_views",
    "members",
    "trash",
    "pm_workstreams",
    "pm_workstream_links",
    "pm_milestones",
    "pm_task_types",
    "pm_disciplines",
    "pm_test_cases",
    "pm_test_case_bugs",
    "pm_notifications",
    "task_statuses",
};

// `text` between two `quote` characters, each one inside doubled: a string
// literal with '\'', an identifier with '"'.
std::string sql_quoted(std::string_view text, char quote);

// "SELECT id FROM " + table, for one table of the list above only.
Result<std::vector<std::string>> list_ids_of_table(Connection& conn, std::string_view table);

}  // namespace ombrel::db
