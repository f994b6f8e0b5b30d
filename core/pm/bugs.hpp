// The writes of test-case bugs: a test case citing a task as its bug, one
// link per (test case, task) pair, never updated. Nothing checks that either
// side exists. The reads (`list_test_case_bugs`, `test_case_bug_ids_by`)
// live in core/query/pm.hpp.
//
// Thread safety: functions on the caller's connection, used by one thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/records/pm.hpp"

namespace ombrel {

// The stored link of the pair when there is one (the author given is then
// ignored), otherwise a new one.
Result<PmTestCaseBug> link_test_case_bug(db::Connection& conn, std::string_view test_case_id,
                                         std::string_view task_id, const std::optional<std::string>& created_by);
Status unlink_test_case_bug(db::Connection& conn, std::string_view link_id);
// A whole row; dropped without error when its pair is stored already.
Status upsert_test_case_bug_row(db::Connection& conn, const PmTestCaseBug& bug);

}  // namespace ombrel
