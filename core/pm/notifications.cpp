/*
 * Writes, stores and consumes notifications addressed to one member. Creation checks its
 * arguments, adds an id and the current time, then passes through the same upsert as received
 * rows, so both paths share one test of the kind. Taking deletes and reads in one statement, then
 * sorts the result in memory.
 */
#include "core/pm/notifications.hpp"

#include <algorithm>

#include "core/base/text.hpp"
#include "core/base/uuid.hpp"
#include "core/db/columns.hpp"
#include "core/db/rows.hpp"
#include "core/pm/clock.hpp"
#include "core/pm/log_line.hpp"
#include "core/query/pm.hpp"

namespace ombrel {

namespace {

// created_at is bound for the insert but missing from the update list: a row stored at 7 and
// received again with 99 stays at 7.
constexpr std::string_view kUpsert =
    "INSERT INTO pm_notifications (id, kind, target, actor, task_id, node_id, context, created_at) VALUES "
    "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT(id) DO UPDATE SET kind = ?2, target = ?3, actor = ?4, "
    "task_id = ?5, node_id = ?6, context = ?7";

const std::string kTake = "DELETE FROM pm_notifications WHERE target = ?1 RETURNING " +
                          std::string(kPmNotificationColumns);

}  // namespace

bool is_notification_kind(std::string_view kind) { return kind == "assignment" || kind == "mention"; }

Result<PmNotification> create_pm_notification(db::Connection& conn, std::string_view kind, std::string_view target,
                                              std::string_view actor, const std::optional<std::string>& task_id,
                                              const std::optional<std::string>& node_id,
                                              std::string_view context) {
  if (!is_notification_kind(kind)) {
    return fail(CoreError::rule("type de notification inconnu : " + std::string(kind)));
  }
  // Trimming serves this test alone. The target is stored untrimmed and compared exactly below, so
  // "ann " may receive a notification from "ann".
  if (trim_unicode_space(target).empty()) {
    return fail(CoreError::rule("le destinataire de la notification est requis"));
  }
  if (target == actor) return fail(CoreError::rule("pas d'auto-notification"));
  PmNotification n;
  n.id = new_uuid_v4();
  n.kind = std::string(kind);
  n.target = std::string(target);
  n.actor = std::string(actor);
  n.task_id = task_id;
  n.node_id = node_id;
  n.context = std::string(context);
  n.created_at = unix_now_seconds();
  if (auto written = upsert_pm_notification_row(conn, n); !written) return fail(written.error());
  return n;
}

Result<std::vector<PmNotification>> take_pm_notifications(db::Connection& conn, std::string_view target) {
  auto taken = db::read_all_rows(conn, kTake, {target}, db::row_reader<PmNotification>);
  if (!taken) return fail(taken.error());
  // RETURNING gives no order of its own.
  std::sort(taken->begin(), taken->end(), [](const PmNotification& a, const PmNotification& b) {
    // The id breaks ties within one second: (5, b), (5, a), (1, c) come out as c, a, b.
    return a.created_at != b.created_at ? a.created_at < b.created_at : a.id < b.id;
  });
  return taken;
}

Status upsert_pm_notification_row(db::Connection& conn, const PmNotification& n) {
  // A dropped row still returns success, so the caller can't tell it from a stored one; the log
  // line is the sole trace.
  if (!is_notification_kind(n.kind)) {
    log_pm_line("notification " + escape_for_log(n.id) + " écartée : type inconnu (" + escape_for_log(n.kind) +
                ")");
    return {};
  }
  return db::run(conn, kUpsert, {n.id, n.kind, n.target, n.actor, n.task_id, n.node_id, n.context, n.created_at});
}

}  // namespace ombrel
