// The records of the project-management module: tasks and their facet,
// statuses, workstreams and their links, milestones, task types and
// disciplines, test cases with their bugs, notifications.
//
// Kept apart from core/records/object_model.hpp because they form their own vocabulary (used
// by the module, its commands and the sync operations) and are many.
// Plain aggregates, fields in JSON order, each followed by its field table.
// People are named by member username; text fields such as `disciplines` or
// `checklist` hold JSON documents and travel as strings.
//
// Thread safety: plain values, no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.hpp"

namespace ombrel {

// A task as the module and the sync vocabulary see it: the facet plus the
// object's name (`title`) and creation time.
struct PmTask {
  std::string id{};
  std::string title{};
  std::optional<std::string> type_id{};
  std::string status{};
  std::optional<std::string> workstream_id{};
  std::optional<std::string> milestone_id{};
  std::string disciplines{};              // JSON array of discipline ids
  std::optional<std::string> deadline{};  // "YYYY-MM-DD"
  std::optional<std::string> assignee{};
  std::string checklist{};  // JSON array of {id, text, done}
  std::optional<std::string> author{};
  std::optional<std::string> validated_by{};
  std::optional<std::int64_t> archived_at{};
  std::int64_t position = 0;
  std::int64_t created_at = 0;
  std::int64_t status_changed_at = 0;
  std::int64_t number = 0;  // 0 when not given on reading

  friend bool operator==(const PmTask&, const PmTask&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<PmTask>) {
  using json::field;
  return json::record("PmTask",
                      field("id", &PmTask::id),
                      field("title", &PmTask::title),
                      field("type_id", &PmTask::type_id),
                      field("status", &PmTask::status),
                      field("workstream_id", &PmTask::workstream_id),
                      field("milestone_id", &PmTask::milestone_id),
                      field("disciplines", &PmTask::disciplines),
                      field("deadline", &PmTask::deadline),
                      field("assignee", &PmTask::assignee),
                      field("checklist", &PmTask::checklist),
                      field("author", &PmTask::author),
                      field("validated_by", &PmTask::validated_by),
                      field("archived_at", &PmTask::archived_at),
                      field("position", &PmTask::position),
                      field("created_at", &PmTask::created_at),
                      field("status_changed_at", &PmTask::status_changed_at),
                      field("number", &PmTask::number).with_default());
}
// clang-format on

// The project-management facet of a task object. Stored in `task_details`.
struct TaskDetails {
  std::string object_id{};
  std::optional<std::string> type_id{};
  std::string status_id{};
  std::optional<std::string> workstream_id{};
  std::optional<std::string> milestone_id{};
  std::string disciplines{};
  std::optional<std::string> deadline{};
  std::optional<std::string> assignee{};
  std::string checklist{};
  std::optional<std::string> author{};
  std::optional<std::string> validated_by{};
  std::optional<std::int64_t> archived_at{};
  std::int64_t position = 0;
  std::int64_t status_changed_at = 0;
  std::int64_t number = 0;  // required on reading, unlike PmTask's

  // The facet of a task: everything but its title and creation time, which
  // belong to the object.
  static TaskDetails from_task(const PmTask& task);

  friend bool operator==(const TaskDetails&, const TaskDetails&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<TaskDetails>) {
  using json::field;
  return json::record("TaskDetails",
                      field("object_id", &TaskDetails::object_id),
                      field("type_id", &TaskDetails::type_id),
                      field("status_id", &TaskDetails::status_id),
                      field("workstream_id", &TaskDetails::workstream_id),
                      field("milestone_id", &TaskDetails::milestone_id),
                      field("disciplines", &TaskDetails::disciplines),
                      field("deadline", &TaskDetails::deadline),
                      field("assignee", &TaskDetails::assignee),
                      field("checklist", &TaskDetails::checklist),
                      field("author", &TaskDetails::author),
                      field("validated_by", &TaskDetails::validated_by),
                      field("archived_at", &TaskDetails::archived_at),
                      field("position", &TaskDetails::position),
                      field("status_changed_at", &TaskDetails::status_changed_at),
                      field("number", &TaskDetails::number));
}
// clang-format on

// A status a task can be in; rules reason on `category` only.
struct TaskStatus {
  std::string id{};
  std::string label{};
  std::string category{};  // "todo", "in_progress", "in_validation", "done"
  std::optional<std::string> color{};
  std::int64_t position = 0;

  friend bool operator==(const TaskStatus&, const TaskStatus&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<TaskStatus>) {
  using json::field;
  return json::record("TaskStatus",
                      field("id", &TaskStatus::id),
                      field("label", &TaskStatus::label),
                      field("category", &TaskStatus::category),
                      field("color", &TaskStatus::color),
                      field("position", &TaskStatus::position));
}
// clang-format on

struct PmWorkstream {
  std::string id{};
  std::string name{};
  std::string description{};  // the editor's JSON document
  std::optional<std::int64_t> archived_at{};
  std::int64_t created_at = 0;
  std::optional<std::string> created_by{};
  std::int64_t position = 0;
  std::optional<std::string> category{};  // absent when not given on reading

  friend bool operator==(const PmWorkstream&, const PmWorkstream&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<PmWorkstream>) {
  using json::field;
  return json::record("PmWorkstream",
                      field("id", &PmWorkstream::id),
                      field("name", &PmWorkstream::name),
                      field("description", &PmWorkstream::description),
                      field("archived_at", &PmWorkstream::archived_at),
                      field("created_at", &PmWorkstream::created_at),
                      field("created_by", &PmWorkstream::created_by),
                      field("position", &PmWorkstream::position),
                      field("category", &PmWorkstream::category).with_default());
}
// clang-format on

// A page or object linked to a workstream.
struct PmWorkstreamLink {
  std::string id{};
  std::string workstream_id{};
  std::string target_kind{};  // "object"
  std::string target_id{};
  bool is_spec = false;

  friend bool operator==(const PmWorkstreamLink&, const PmWorkstreamLink&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<PmWorkstreamLink>) {
  using json::field;
  return json::record("PmWorkstreamLink",
                      field("id", &PmWorkstreamLink::id),
                      field("workstream_id", &PmWorkstreamLink::workstream_id),
                      field("target_kind", &PmWorkstreamLink::target_kind),
                      field("target_id", &PmWorkstreamLink::target_id),
                      field("is_spec", &PmWorkstreamLink::is_spec));
}
// clang-format on

// A dated goal; closing freezes its progress in closed_done / closed_total.
struct PmMilestone {
  std::string id{};
  std::string name{};
  std::string due_date{};  // "YYYY-MM-DD"
  std::optional<std::int64_t> closed_at{};
  std::optional<std::int64_t> closed_done{};
  std::optional<std::int64_t> closed_total{};
  std::optional<std::int64_t> archived_at{};
  std::int64_t created_at = 0;

  friend bool operator==(const PmMilestone&, const PmMilestone&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<PmMilestone>) {
  using json::field;
  return json::record("PmMilestone",
                      field("id", &PmMilestone::id),
                      field("name", &PmMilestone::name),
                      field("due_date", &PmMilestone::due_date),
                      field("closed_at", &PmMilestone::closed_at),
                      field("closed_done", &PmMilestone::closed_done),
                      field("closed_total", &PmMilestone::closed_total),
                      field("archived_at", &PmMilestone::archived_at),
                      field("created_at", &PmMilestone::created_at));
}
// clang-format on

// The type of a task and a discipline: two labels with the same fields and
// one field table, distinct types because reader messages name them apart.
template <class Kind>
struct PmLabel {
  std::string id{};
  std::string name{};
  std::string color{};
  std::int64_t position = 0;

  friend bool operator==(const PmLabel&, const PmLabel&) = default;
};
using PmTaskType = PmLabel<struct PmTaskTypeKind>;
using PmDiscipline = PmLabel<struct PmDisciplineKind>;

template <class Kind>
constexpr auto pm_label_record(std::string_view name) {
  using json::field;
  using R = PmLabel<Kind>;
  return json::record(name, field("id", &R::id), field("name", &R::name), field("color", &R::color),
                      field("position", &R::position));
}
constexpr auto describe(std::type_identity<PmTaskType>) {
  return pm_label_record<PmTaskTypeKind>("PmTaskType");
}
constexpr auto describe(std::type_identity<PmDiscipline>) {
  return pm_label_record<PmDisciplineKind>("PmDiscipline");
}

// A replayable check attached to a workstream, with its last result only.
struct PmTestCase {
  std::string id{};
  std::string workstream_id{};
  std::string title{};
  std::string expected{};
  std::string last_result{};  // "passed", "failed", "not_run"
  std::optional<std::int64_t> last_run_at{};
  std::optional<std::int64_t> archived_at{};
  std::int64_t position = 0;
  std::int64_t number = 0;           // 0 when not given on reading
  std::string prerequisites = "[]";  // "[]" when not given on reading
  std::string steps = "[]";          // "[]" when not given on reading
  std::string observed{};            // empty when not given on reading
  std::string severity = "major";    // "major" when not given on reading
  std::string disciplines = "[]";    // "[]" when not given on reading

  friend bool operator==(const PmTestCase&, const PmTestCase&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<PmTestCase>) {
  using json::field;
  return json::record("PmTestCase",
                      field("id", &PmTestCase::id),
                      field("workstream_id", &PmTestCase::workstream_id),
                      field("title", &PmTestCase::title),
                      field("expected", &PmTestCase::expected),
                      field("last_result", &PmTestCase::last_result),
                      field("last_run_at", &PmTestCase::last_run_at),
                      field("archived_at", &PmTestCase::archived_at),
                      field("position", &PmTestCase::position),
                      field("number", &PmTestCase::number).with_default(),
                      field("prerequisites", &PmTestCase::prerequisites).with_default("[]"),
                      field("steps", &PmTestCase::steps).with_default("[]"),
                      field("observed", &PmTestCase::observed).with_default(),
                      field("severity", &PmTestCase::severity).with_default("major"),
                      field("disciplines", &PmTestCase::disciplines).with_default("[]"));
}
// clang-format on

// A task cited as a bug by a test case.
struct PmTestCaseBug {
  std::string id{};
  std::string test_case_id{};
  std::string task_id{};
  std::int64_t created_at = 0;              // 0 when not given on reading
  std::optional<std::string> created_by{};  // absent when not given on reading

  friend bool operator==(const PmTestCaseBug&, const PmTestCaseBug&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<PmTestCaseBug>) {
  using json::field;
  return json::record("PmTestCaseBug",
                      field("id", &PmTestCaseBug::id),
                      field("test_case_id", &PmTestCaseBug::test_case_id),
                      field("task_id", &PmTestCaseBug::task_id),
                      field("created_at", &PmTestCaseBug::created_at).with_default(),
                      field("created_by", &PmTestCaseBug::created_by).with_default());
}
// clang-format on

// An ephemeral notification for one member, deleted when consumed.
struct PmNotification {
  std::string id{};
  std::string kind{};  // "assignment" or "mention"
  std::string target{};
  std::string actor{};
  std::optional<std::string> task_id{};
  std::optional<std::string> node_id{};
  std::string context{};
  std::int64_t created_at = 0;

  friend bool operator==(const PmNotification&, const PmNotification&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<PmNotification>) {
  using json::field;
  return json::record("PmNotification",
                      field("id", &PmNotification::id),
                      field("kind", &PmNotification::kind),
                      field("target", &PmNotification::target),
                      field("actor", &PmNotification::actor),
                      field("task_id", &PmNotification::task_id),
                      field("node_id", &PmNotification::node_id),
                      field("context", &PmNotification::context),
                      field("created_at", &PmNotification::created_at));
}
// clang-format on

}  // namespace ombrel
