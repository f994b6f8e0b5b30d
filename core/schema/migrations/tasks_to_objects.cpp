#include "core/schema/migrations/tasks_to_objects.hpp"

#include "core/db/rows.hpp"

namespace ombrel::migrations {

namespace {

constexpr std::string_view kLegacyCounts =
    "SELECT (SELECT COUNT(*) FROM pm_tasks), (SELECT COUNT(*) FROM pm_task_yjs_updates)";

}  // namespace

Status migrate_tasks_to_objects(db::Connection& conn) {
  auto counts = db::read_one_row(conn, kLegacyCounts, {}, db::columns_integer_pair);
  if (!counts) return fail(counts.error());
  if (counts->first > 0 || counts->second > 0) {
    return fail(CoreError::migration(
        51,
        "ce workspace contient " + std::to_string(counts->first) + " tâche(s) et " +
            std::to_string(counts->second) +
            " mise(s) à jour de description à convertir en objets, ce que cette version ne sait pas encore "
            "faire sans risque : rien n'a été modifié"));
  }
  return conn.execute_batch("DROP TABLE pm_task_yjs_updates; DROP TABLE pm_tasks;");
}

}  // namespace ombrel::migrations
