// The writes of test cases: replayable checks that belong to a workstream,
// numbered in the sequence shared with tasks (drawn once, kept by every
// upsert), with their last result only. Creation needs a live workstream;
// an archived test case takes results but no edits. Deleting one deletes
// its bug links as one unit. The reads (`get_test_case`, `list_test_cases`)
// live in core/query/pm.hpp.
//
// Thread safety: functions on the caller's connection, used by one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/records/pm.hpp"

namespace ombrel {

// The refusal of a command naming an id that has no row.
inline constexpr std::string_view kTestCaseNotFoundText = "cas de test introuvable";

// The editable texts of a test case, as the caller gives them.
struct TestCaseTexts {
  std::string title{};
  std::string expected{};
  std::string prerequisites{};
  std::string steps{};
  std::string severity{};
  std::string disciplines{};
};

// "blocker", "major" and "minor" stay (exact texts); anything else is "major".
std::string normalize_severity(std::string_view severity);

Result<PmTestCase> create_test_case(db::Connection& conn, std::string_view workstream_id,
                                    const TestCaseTexts& texts);
// Replaces every editable field; refused for an archived test case.
Result<PmTestCase> update_test_case(db::Connection& conn, std::string_view test_case_id, const TestCaseTexts& texts,
                                    std::string_view observed);
// Exactly "passed", "failed" or "not_run".
bool is_test_result(std::string_view result);
// "passed" and "failed" stamp the run, "not_run" clears it.
Result<PmTestCase> set_test_case_result(db::Connection& conn, std::string_view test_case_id,
                                        std::string_view result);
// Returns now, whether or not the row changed.
Result<std::int64_t> archive_test_case(db::Connection& conn, std::string_view test_case_id);
Status restore_test_case(db::Connection& conn, std::string_view test_case_id);
// Returns the ids of the bug links deleted with it.
Result<std::vector<std::string>> delete_test_case(db::Connection& conn, std::string_view test_case_id);
// A whole row; an existing one keeps its number. One received from a peer
// with a result the schema refuses is dropped with a line on standard
// error, never refused: the rest of a pull still lands.
Status upsert_test_case_row(db::Connection& conn, const PmTestCase& test_case);

}  // namespace ombrel
