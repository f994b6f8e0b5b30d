/*
 * Links test cases to tasks in `pm_test_case_bugs`, looking the pair up before creating anything.
 * New links and rows received whole go through the same insert, which leaves a stored pair
 * untouched.
 */
#include "core/pm/bugs.hpp"

#include "core/base/uuid.hpp"
#include "core/db/rows.hpp"
#include "core/pm/clock.hpp"
#include "core/query/pm.hpp"

namespace ombrel {

Result<PmTestCaseBug> link_test_case_bug(db::Connection& conn, std::string_view test_case_id,
                                         std::string_view task_id, const std::optional<std::string>& created_by) {
  auto existing = existing_test_case_bug(conn, test_case_id, task_id);
  if (!existing) return fail(existing.error());
  // The outer result holds an optional: a filled one is the stored link, returned with its own id,
  // date and author.
  if (*existing) return std::move(**existing);
  PmTestCaseBug bug{new_uuid_v4(), std::string(test_case_id), std::string(task_id), unix_now_seconds(),
                    created_by};
  if (auto written = upsert_test_case_bug_row(conn, bug); !written) return fail(written.error());
  return bug;
}

// An id that matches no row deletes nothing and still succeeds.
Status unlink_test_case_bug(db::Connection& conn, std::string_view link_id) {
  return db::run(conn, "DELETE FROM pm_test_case_bugs WHERE id = ?1", {link_id});
}

// The conflict target is the pair, not the id: a row for a stored pair is dropped even when its
// id, date or author differs.
Status upsert_test_case_bug_row(db::Connection& conn, const PmTestCaseBug& bug) {
  return db::run(conn,
                 "INSERT INTO pm_test_case_bugs (id, test_case_id, task_id, created_at, created_by) VALUES (?1, ?2, "
                 "?3, ?4, ?5) ON CONFLICT(test_case_id, task_id) DO NOTHING",
                 {bug.id, bug.test_case_id, bug.task_id, bug.created_at, bug.created_by});
}

}  // namespace ombrel
