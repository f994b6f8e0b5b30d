// The workspace snapshot as the server sends it, and its writer.
//
// 32 keys in a fixed order; every list is written [] when empty, the two
// cursors and the role null when absent. `pm_tasks` holds TaskDetails and
// `trash` TrashEntryMeta. The writer appends the whole object in one pass to
// one text, without an intermediate tree; with thousands of objects the text
// is sized once from a sample (json's list writer).
//
// Thread safety: plain values and pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/records/pm.hpp"
#include "server/wire/replies.hpp"

namespace ombrel::wire {

struct WorkspaceSnapshot {
  std::vector<ObjectType> object_types;
  std::vector<PropertyDefinition> property_definitions;
  std::vector<Object> objects;
  std::vector<ObjectValues> object_values;
  std::vector<TreeEntry> tree_entries;
  std::vector<Folder> folders;
  std::vector<Whiteboard> whiteboards;
  std::vector<ObjectTypeView> object_type_views;
  std::vector<Tag> tags;
  std::vector<std::pair<std::string, std::string>> object_tags;  // (object id, tag id)
  std::vector<ObjectReferences> object_references;
  std::vector<WhiteboardSearchText> whiteboard_search_texts;
  std::vector<TrashEntryMeta> trash;
  std::vector<ObjectEventsForObject> object_events;
  std::optional<EventsCursor> object_events_cursor;
  std::vector<HistoryThinning> history_thinnings;
  std::optional<std::int64_t> history_thinnings_cursor;
  std::int64_t snapshot_at = 0;
  std::int64_t revision = 0;
  std::optional<std::string> my_role;
  std::vector<std::pair<std::string, std::string>> settings;  // (key, stored text)
  std::vector<Member> members;
  std::vector<PmWorkstream> pm_workstreams;
  std::vector<TaskStatus> task_statuses;
  std::vector<TaskDetails> pm_tasks;
  std::vector<PmMilestone> pm_milestones;
  std::vector<PmTaskType> pm_task_types;
  std::vector<PmDiscipline> pm_disciplines;
  std::vector<PmTestCase> pm_test_cases;
  std::vector<PmWorkstreamLink> pm_workstream_links;
  std::vector<PmTestCaseBug> pm_test_case_bugs;
  std::vector<PmNotification> pm_notifications;
  friend bool operator==(const WorkspaceSnapshot&, const WorkspaceSnapshot&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<WorkspaceSnapshot>) {
  using json::field;
  using S = WorkspaceSnapshot;
  return json::record("WorkspaceSnapshot",
                      field("object_types", &S::object_types),
                      field("property_definitions", &S::property_definitions),
                      field("objects", &S::objects),
                      field("object_values", &S::object_values),
                      field("tree_entries", &S::tree_entries),
                      field("folders", &S::folders),
                      field("whiteboards", &S::whiteboards),
                      field("object_type_views", &S::object_type_views),
                      field("tags", &S::tags),
                      field("object_tags", &S::object_tags),
                      field("object_references", &S::object_references),
                      field("whiteboard_search_texts", &S::whiteboard_search_texts),
                      field("trash", &S::trash),
                      field("object_events", &S::object_events),
                      field("object_events_cursor", &S::object_events_cursor),
                      field("history_thinnings", &S::history_thinnings),
                      field("history_thinnings_cursor", &S::history_thinnings_cursor),
                      field("snapshot_at", &S::snapshot_at),
                      field("revision", &S::revision),
                      field("my_role", &S::my_role),
                      field("settings", &S::settings),
                      field("members", &S::members),
                      field("pm_workstreams", &S::pm_workstreams),
                      field("task_statuses", &S::task_statuses),
                      field("pm_tasks", &S::pm_tasks),
                      field("pm_milestones", &S::pm_milestones),
                      field("pm_task_types", &S::pm_task_types),
                      field("pm_disciplines", &S::pm_disciplines),
                      field("pm_test_cases", &S::pm_test_cases),
                      field("pm_workstream_links", &S::pm_workstream_links),
                      field("pm_test_case_bugs", &S::pm_test_case_bugs),
                      field("pm_notifications", &S::pm_notifications));
}
// clang-format on

// Appends the snapshot's JSON object to `out`.
void snapshot_serialize(std::string& out, const WorkspaceSnapshot& snapshot);

}  // namespace ombrel::wire
