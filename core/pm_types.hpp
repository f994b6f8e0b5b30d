// The records of the project-management module: tasks and their facet,
// statuses, workstreams and their links, milestones, task types and
// disciplines, test cases with their bugs, notifications.
//
// Kept apart from core/types.hpp because they form their own vocabulary (used
// by the module, its commands and the sync operations) and are many.
// Plain aggregates, fields in JSON order; codecs in core/record_codecs.hpp.
// People are named by member username; text fields such as `disciplines` or
// `checklist` hold JSON documents and travel as strings.
//
// Thread safety: plain values, no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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
  std::string disciplines{};  // JSON array of discipline ids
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

// A status a task can be in; rules reason on `category` only.
struct TaskStatus {
  std::string id{};
  std::string label{};
  std::string category{};  // "todo", "in_progress", "in_validation", "done"
  std::optional<std::string> color{};
  std::int64_t position = 0;

  friend bool operator==(const TaskStatus&, const TaskStatus&) = default;
};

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

// A page or object linked to a workstream.
struct PmWorkstreamLink {
  std::string id{};
  std::string workstream_id{};
  std::string target_kind{};  // "object"
  std::string target_id{};
  bool is_spec = false;

  friend bool operator==(const PmWorkstreamLink&, const PmWorkstreamLink&) = default;
};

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
  std::int64_t number = 0;              // 0 when not given on reading
  std::string prerequisites = "[]";     // "[]" when not given on reading
  std::string steps = "[]";             // "[]" when not given on reading
  std::string observed{};                 // empty when not given on reading
  std::string severity = "major";       // "major" when not given on reading
  std::string disciplines = "[]";       // "[]" when not given on reading

  friend bool operator==(const PmTestCase&, const PmTestCase&) = default;
};

// A task cited as a bug by a test case.
struct PmTestCaseBug {
  std::string id{};
  std::string test_case_id{};
  std::string task_id{};
  std::int64_t created_at = 0;            // 0 when not given on reading
  std::optional<std::string> created_by{};  // absent when not given on reading

  friend bool operator==(const PmTestCaseBug&, const PmTestCaseBug&) = default;
};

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

}  // namespace ombrel
