/*
 * Stores received statuses and deletes a status without leaving its tasks on a missing one.
 * Deletion settles on a fallback first, then moves the tasks and removes the row in one
 * transaction. Both functions return success when they decline to act, with a log line for an
 * unknown category or a last status.
 */
#include "core/pm/statuses.hpp"

#include "core/db/rows.hpp"
#include "core/pm/log_line.hpp"
#include "core/query/pm.hpp"

namespace ombrel {

bool is_status_category(std::string_view category) {
  return category == kCategoryTodo || category == kCategoryInProgress || category == kCategoryInValidation ||
         category == kCategoryDone;
}

Status upsert_task_status_row(db::Connection& conn, const TaskStatus& status) {
  if (!is_status_category(status.category)) {
    log_pm_line("statut " + escape_for_log(status.id) + " écarté : catégorie inconnue (" +
                escape_for_log(status.category) + ")");
    return {};
  }
  // A known id is overwritten whole, category included. Tasks refer to the status by its id, so
  // they follow the new category with no write of their own.
  return db::run(conn,
                 "INSERT INTO task_statuses (id, label, category, color, position) VALUES (?1, ?2, ?3, ?4, ?5) "
                 "ON CONFLICT(id) DO UPDATE SET label = ?2, category = ?3, color = ?4, position = ?5",
                 {status.id, status.label, status.category, status.color, status.position});
}

Status delete_task_status_with_fallback(db::Connection& conn, std::string_view status_id,
                                        const std::optional<std::string>& fallback_id) {
  auto category = task_status_category(conn, status_id);
  if (!category) return fail(category.error());
  if (!*category) return {};
  // The deleted status's category is passed along because it guides the choice when the asked
  // fallback can't serve.
  auto fallback = fallback_status(conn, status_id, fallback_id, **category);
  if (!fallback) return fail(fallback.error());
  if (!*fallback) {
    log_pm_line("statut " + escape_for_log(status_id) + " gardé : c'est le dernier");
    return {};
  }
  const auto& [fallback_id_found, fallback_category] = **fallback;
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // Tasks move before the row goes. Only the status and the validator change: a task validated by
  // ann and sent from "done" to "in_validation" loses ann, but keeps its position and its status
  // date.
  if (auto moved = db::run(conn,
                           "UPDATE task_details SET status_id = ?1, validated_by = CASE WHEN ?2 THEN "
                           "validated_by ELSE NULL END WHERE status_id = ?3",
                           {fallback_id_found, fallback_category == kCategoryDone, status_id});
      !moved) {
    return fail(moved.error());
  }
  if (auto deleted = db::run(conn, "DELETE FROM task_statuses WHERE id = ?1", {status_id}); !deleted) {
    return fail(deleted.error());
  }
  return scope->commit();
}

}  // namespace ombrel
