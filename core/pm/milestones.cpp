/*
 * Creates, edits, closes, cuts, archives and deletes milestones. Creating, editing and closing
 * build a complete `PmMilestone` in memory, validate it and write it through
 * `upsert_milestone_row`; archiving, restoring and deleting are single statements that read
 * nothing first. `closed_at` is the gate: once it is set, edits, closing and cutting are refused
 * before any write. Closing and cutting share `close_read`, which takes the final counts.
 */
#include "core/pm/milestones.hpp"

#include "core/base/text.hpp"
#include "core/base/uuid.hpp"
#include "core/db/rows.hpp"
#include "core/pm/clock.hpp"
#include "core/query/pm.hpp"

namespace ombrel {

namespace {

constexpr std::string_view kNotFound = kMilestoneNotFoundText;
// Answers an edit of a closed milestone; closing or cutting one again gets `kAlreadyClosed`
// instead.
constexpr std::string_view kFrozen = "cette milestone est clôturée et gelée";
constexpr std::string_view kAlreadyClosed = "cette milestone est déjà clôturée";
constexpr std::string_view kBlankName = "le nom de la milestone ne peut pas être vide";
constexpr std::string_view kBlankDate = "une milestone est un objectif daté : la date est obligatoire";

// `created_at` is inserted but absent from the update list, so a conflicting write cannot change
// it. The closing fields and `archived_at` are in the list: a caller passing them empty on an
// existing row reopens or restores the milestone.
constexpr std::string_view kUpsert =
    "INSERT INTO pm_milestones (id, name, due_date, closed_at, closed_done, closed_total, archived_at, "
    "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT(id) DO UPDATE SET name = ?2, "
    "due_date = ?3, closed_at = ?4, closed_done = ?5, closed_total = ?6, archived_at = ?7";

CoreError rule(std::string_view sentence) { return CoreError::rule(std::string(sentence)); }

// Turns an absent row into the "introuvable" refusal, so callers that get a value hold a real
// milestone. Query errors pass through unchanged.
Result<PmMilestone> read_milestone(db::Connection& conn, std::string_view milestone_id) {
  auto milestone = get_milestone(conn, milestone_id);
  if (!milestone) return fail(milestone.error());
  if (!*milestone) return fail(rule(kNotFound));
  return std::move(**milestone);
}

// The milestone closed now with the progress of its live tasks, written.
Result<PmMilestone> close_read(db::Connection& conn, PmMilestone milestone) {
  // Counted at the moment of closing, so in a cut this must run after the detaching. With three
  // live tasks of which two are done, it stores 2 and 3. The caller must have checked that the
  // milestone is still open, as nothing here does.
  auto progress = milestone_progress(conn, milestone.id);
  if (!progress) return fail(progress.error());
  milestone.closed_at = unix_now_seconds();
  milestone.closed_done = progress->first;
  milestone.closed_total = progress->second;
  if (auto written = upsert_milestone_row(conn, milestone); !written) return fail(written.error());
  return milestone;
}

}  // namespace

// The name is stored trimmed, but the date is trimmed only to test for blankness and stored as
// given: " 2025-03-01 " keeps its spaces. No date format is checked.
Result<PmMilestone> create_milestone(db::Connection& conn, std::string_view name, std::string_view due_date) {
  const auto trimmed = trim_unicode_space(name);
  if (trimmed.empty()) return fail(rule(kBlankName));
  if (trim_unicode_space(due_date).empty()) return fail(rule(kBlankDate));
  PmMilestone m;
  m.id = new_uuid_v4();
  m.name = std::string(trimmed);
  m.due_date = std::string(due_date);
  m.created_at = unix_now_seconds();
  if (auto written = upsert_milestone_row(conn, m); !written) return fail(written.error());
  return m;
}

Result<PmMilestone> update_milestone(db::Connection& conn, std::string_view milestone_id,
                                     const std::optional<std::string>& name,
                                     const std::optional<std::string>& due_date) {
  auto m = read_milestone(conn, milestone_id);
  if (!m) return fail(m.error());
  // Checked before the arguments, so a closed milestone is refused even when the new name is also
  // blank, or when nothing would change.
  if (m->closed_at) return fail(rule(kFrozen));
  // An absent name or date means "keep the stored value", while a present but blank one is
  // refused. Changes stay in the local copy until both checks pass, so a good name with a blank
  // date writes nothing.
  if (name) {
    const auto trimmed = trim_unicode_space(*name);
    if (trimmed.empty()) return fail(rule(kBlankName));
    m->name = std::string(trimmed);
  }
  if (due_date) {
    if (trim_unicode_space(*due_date).empty()) return fail(rule(kBlankDate));
    m->due_date = *due_date;
  }
  if (auto written = upsert_milestone_row(conn, *m); !written) return fail(written.error());
  return m;
}

Result<PmMilestone> close_milestone(db::Connection& conn, std::string_view milestone_id) {
  auto m = read_milestone(conn, milestone_id);
  if (!m) return fail(m.error());
  // Closing again would recount and overwrite the frozen counters.
  if (m->closed_at) return fail(rule(kAlreadyClosed));
  return close_read(conn, std::move(*m));
}

Result<MilestoneCut> cut_milestone_scope(db::Connection& conn, std::string_view milestone_id) {
  auto m = read_milestone(conn, milestone_id);
  if (!m) return fail(m.error());
  if (m->closed_at) return fail(rule(kAlreadyClosed));

  // Detaching, closing and reading back are one unit: a milestone is never
  // left open with its tasks detached.
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // The ids must be collected before the UPDATE: once `milestone_id` is NULL, nothing links these
  // tasks to the milestone any more.
  auto unfinished = unfinished_task_ids(conn, milestone_id);
  if (!unfinished) return fail(unfinished.error());
  // Done means any status whose category is "done", not one particular status id. Done tasks and
  // archived ones keep their milestone.
  if (auto detached = db::run(conn,
                              "UPDATE task_details SET milestone_id = NULL WHERE milestone_id = ?1 AND archived_at "
                              "IS NULL AND status_id NOT IN (SELECT id FROM task_statuses WHERE category = ?2)",
                              {milestone_id, "done"});
      !detached) {
    return fail(detached.error());
  }
  // Counts after the detaching, inside the same transaction: from 2 done of 3, one task leaves and
  // the milestone closes at 2 of 2.
  auto closed = close_read(conn, std::move(*m));
  if (!closed) return fail(closed.error());
  MilestoneCut out{std::move(*closed), {}};
  // Reads the tasks again so that the result shows them without their milestone; an id that no
  // longer yields a task is skipped.
  for (const auto& id : *unfinished) {
    auto task = get_pm_task(conn, id);
    if (!task) return fail(task.error());
    if (*task) out.detached.push_back(std::move(**task));
  }
  if (auto committed = scope->commit(); !committed) return fail(committed.error());
  return out;
}

Result<std::int64_t> archive_milestone(db::Connection& conn, std::string_view milestone_id) {
  const auto now = unix_now_seconds();
  // The `IS NULL` guard protects an earlier stamp: with 3 stored, a second call changes no row and
  // still succeeds.
  if (auto archived = db::run(conn, "UPDATE pm_milestones SET archived_at = ?1 WHERE id = ?2 AND archived_at IS NULL",
                              {now, milestone_id});
      !archived) {
    return fail(archived.error());
  }
  return now;
}

// Clears only the archive stamp, so a closed milestone stays closed. An id with no row is not an
// error, and the same goes for deletion.
Status restore_milestone(db::Connection& conn, std::string_view milestone_id) {
  return db::run(conn, "UPDATE pm_milestones SET archived_at = NULL WHERE id = ?1", {milestone_id});
}

Status delete_milestone(db::Connection& conn, std::string_view milestone_id) {
  return db::run(conn, "DELETE FROM pm_milestones WHERE id = ?1", {milestone_id});
}

// Applies the row as it is, with no check for blank names or for a closed milestone. That lets
// `close_read` write the closing fields, and lets a received row replace one that is already
// frozen.
Status upsert_milestone_row(db::Connection& conn, const PmMilestone& m) {
  return db::run(conn, kUpsert,
                 {m.id, m.name, m.due_date, m.closed_at, m.closed_done, m.closed_total, m.archived_at, m.created_at});
}

}  // namespace ombrel
