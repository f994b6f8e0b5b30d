/*
 * Writes the task type and discipline tables, and fills each with default rows while it is empty.
 * Plain upserts and deletes are single statements, while work spanning several statements runs
 * inside a `TransactionScope` that takes effect only at `commit()`, so an early return on error
 * undoes what was done before it. The checked deletion wraps the unchecked one, adding the
 * existence tests that the latter leaves to its caller. Seeding goes through the same upserts as
 * ordinary edits.
 */
#include "core/pm/labels.hpp"

#include <cstdint>

#include "core/base/uuid.hpp"
#include "core/db/rows.hpp"
#include "core/query/pm.hpp"

namespace ombrel {

namespace {

// Used both for an unknown type to delete and for an unknown replacement, so the caller cannot
// tell from the text which id was refused.
constexpr std::string_view kTaskTypeNotFound = "type de tâche introuvable";

// A default without id or position: the id is generated and the position taken from the array
// index at seeding time. The views point at string literals, which keeps the tables `constexpr`.
struct DefaultLabel {
  std::string_view name;
  std::string_view color;
};

// The order matters, since the index becomes the stored position: "Tâche" gets 0 and "Feature
// Request" gets 3. Reordering the entries reorders the seeded list.
constexpr DefaultLabel kDefaultTaskTypes[] = {
    {"Tâche", "#6b7fd7"}, {"Bug", "#d76b6b"}, {"Amélioration", "#6bd78f"}, {"Feature Request", "#d7b96b"}};
constexpr DefaultLabel kDefaultDisciplines[] = {{"Designer", "#c76bd7"}, {"Dev", "#6bb5d7"}, {"QA", "#d7a06b"}};

// Works for both label types because each is built from id, name, color and position in that
// order. `N` is deduced from the array, so adding a default needs no other change here. It opens
// no transaction: the caller must hold one, or a failure midway would leave the earlier rows
// written.
template <class Label, std::size_t N>
Result<std::vector<Label>> seed(db::Connection& conn, const DefaultLabel (&defaults)[N],
                                Status (*upsert)(db::Connection&, const Label&)) {
  std::vector<Label> out;
  out.reserve(N);
  for (std::size_t i = 0; i < N; ++i) {
    // Each label gets a fresh id; the second task type, at `i` = 1, becomes {uuid, "Bug",
    // "#d76b6b", 1}.
    Label label{new_uuid_v4(), std::string(defaults[i].name), std::string(defaults[i].color),
                static_cast<std::int64_t>(i)};
    if (auto written = upsert(conn, label); !written) return fail(written.error());
    // Appended only after its write succeeded, so the returned list matches the rows inserted, in
    // position order.
    out.push_back(std::move(label));
  }
  return out;
}

}  // namespace

// The id alone decides between insert and update, and an update replaces name, color and position
// together. A caller changing one of them must pass the current values of the others.
Status upsert_task_type(db::Connection& conn, const PmTaskType& t) {
  return db::run(conn,
                 "INSERT INTO pm_task_types (id, name, color, position) VALUES (?1, ?2, ?3, ?4) ON CONFLICT(id) DO "
                 "UPDATE SET name = ?2, color = ?3, position = ?4",
                 {t.id, t.name, t.color, t.position});
}

// Accepts ids that match nothing: both statements then touch no row and the call still succeeds.
// Use the checked variant when that must be refused.
Status delete_task_type(db::Connection& conn, std::string_view task_type_id,
                        const std::optional<std::string>& replacement_id) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // An empty `replacement_id` is bound as NULL, which clears the type of the tasks. Sharing one
  // scope with the DELETE matters: if that failed alone, the tasks would have changed type while
  // the old type remained.
  if (auto moved = db::run(conn, "UPDATE task_details SET type_id = ?1 WHERE type_id = ?2",
                           {replacement_id, task_type_id});
      !moved) {
    return fail(moved.error());
  }
  if (auto deleted = db::run(conn, "DELETE FROM pm_task_types WHERE id = ?1", {task_type_id}); !deleted) {
    return fail(deleted.error());
  }
  return scope->commit();
}

// The existence checks and the deletion share one scope. `delete_task_type` opens its own scope
// inside this one, so the `commit()` at the end of this function is still needed.
Status delete_task_type_checked(db::Connection& conn, std::string_view task_type_id,
                                const std::optional<std::string>& replacement_id) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // Holds views of the caller's strings, with no copies; both outlive the loop. It has one entry
  // without a replacement and two with one.
  std::vector<std::string_view> named{task_type_id};
  // A replacement that is the deleted type itself names no row afterwards.
  if (replacement_id && *replacement_id == task_type_id) return fail(CoreError::rule(std::string(kTaskTypeNotFound)));
  if (replacement_id) named.push_back(*replacement_id);
  for (auto id : named) {
    auto found = db::absent_when_no_row(
        db::read_one_row(conn, "SELECT id FROM pm_task_types WHERE id = ?1", {id}, db::column_text));
    // Two distinct outcomes: a failed query passes its own error on, while a query that found no
    // row becomes the rule refusal.
    if (!found) return fail(found.error());
    if (!*found) return fail(CoreError::rule(std::string(kTaskTypeNotFound)));
  }
  if (auto deleted = delete_task_type(conn, task_type_id, replacement_id); !deleted) return deleted;
  return scope->commit();
}

Status upsert_discipline(db::Connection& conn, const PmDiscipline& d) {
  return db::run(conn,
                 "INSERT INTO pm_disciplines (id, name, color, position) VALUES (?1, ?2, ?3, ?4) ON CONFLICT(id) DO "
                 "UPDATE SET name = ?2, color = ?3, position = ?4",
                 {d.id, d.name, d.color, d.position});
}

Status delete_discipline(db::Connection& conn, std::string_view discipline_id) {
  return db::run(conn, "DELETE FROM pm_disciplines WHERE id = ?1", {discipline_id});
}

// Each table is tested separately, so a list that already has rows comes back empty in the result
// while the other may still be seeded.
Result<SeededLabels> seed_pm_labels(db::Connection& conn) {
  // One unit: a failure leaves no row that the caller would never report.
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  SeededLabels out;
  auto types_present = task_types_present(conn);
  if (!types_present) return fail(types_present.error());
  if (!*types_present) {
    auto seeded = seed<PmTaskType>(conn, kDefaultTaskTypes, upsert_task_type);
    if (!seeded) return fail(seeded.error());
    out.task_types = std::move(*seeded);
  }
  auto disciplines_there = disciplines_present(conn);
  if (!disciplines_there) return fail(disciplines_there.error());
  if (!*disciplines_there) {
    auto seeded = seed<PmDiscipline>(conn, kDefaultDisciplines, upsert_discipline);
    if (!seeded) return fail(seeded.error());
    out.disciplines = std::move(*seeded);
  }
  // The lists are returned only once the commit has succeeded, so a caller never receives ids of
  // rows that were undone.
  if (auto committed = scope->commit(); !committed) return fail(committed.error());
  return out;
}

}  // namespace ombrel
