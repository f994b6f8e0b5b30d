// The workspace snapshot: the whole metadata of a shared workspace as the
// server sends it on a pull and the client reads it back.
//
// A snapshot is not a difference: every list is whole, except the event log
// and the thinning instructions, which come in pages after the cursors the
// client sends back; a page after the first may come alone (`events_alone`).
// One field table serves the server's writer and the client's reader: 38
// keys in a fixed order, written compact with every key present but the
// last five, written only where they are set; read from an object (keys in
// any order, unknown ones skipped, a repeated one refused) or from an array
// in field order. Seven keys are required (`object_types`,
// `property_definitions`, `objects`, `object_values`, `tree_entries`,
// `object_type_views`, `snapshot_at`); the other lists default to empty,
// `revision` to 0, the cursors and the role to absent. `null` is refused for
// every list. One bad element anywhere fails the whole read.
//
// Thread safety: plain values and pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/records/access.hpp"
#include "core/records/history.hpp"
#include "core/records/journal.hpp"
#include "core/records/object_model.hpp"
#include "core/records/pm.hpp"
#include "core/records/trash_snapshot.hpp"
#include "core/schema/metadata_revision.hpp"
#include "json/record.hpp"

namespace ombrel {

// Every property and relation value of one object; an object with neither
// has no entry.
struct ObjectValues {
  std::string object_id;
  std::vector<PropertyValue> values;     // ascending definition id
  std::vector<RelationValue> relations;  // ascending definition id, then position
  friend bool operator==(const ObjectValues&, const ObjectValues&) = default;
};
constexpr auto describe(std::type_identity<ObjectValues>) {
  using json::field;
  return json::record("ObjectValues", field("object_id", &ObjectValues::object_id),
                      field("values", &ObjectValues::values), field("relations", &ObjectValues::relations));
}

struct ObjectReferences {
  std::string source_object_id;
  std::vector<std::string> target_object_ids;  // ascending
  friend bool operator==(const ObjectReferences&, const ObjectReferences&) = default;
};
constexpr auto describe(std::type_identity<ObjectReferences>) {
  using json::field;
  return json::record("ObjectReferences", field("source_object_id", &ObjectReferences::source_object_id),
                      field("target_object_ids", &ObjectReferences::target_object_ids));
}

// The indexed search text of one whiteboard object.
struct WhiteboardSearchText {
  std::string whiteboard_id;
  std::string text;
  friend bool operator==(const WhiteboardSearchText&, const WhiteboardSearchText&) = default;
};
constexpr auto describe(std::type_identity<WhiteboardSearchText>) {
  using json::field;
  return json::record("WhiteboardSearchText", field("whiteboard_id", &WhiteboardSearchText::whiteboard_id),
                      field("text", &WhiteboardSearchText::text));
}

// One object's events of a page, in page order.
struct ObjectEventsForObject {
  std::string object_id;
  std::vector<ObjectEvent> events;
  friend bool operator==(const ObjectEventsForObject&, const ObjectEventsForObject&) = default;
};
constexpr auto describe(std::type_identity<ObjectEventsForObject>) {
  using json::field;
  return json::record("ObjectEventsForObject", field("object_id", &ObjectEventsForObject::object_id),
                      field("events", &ObjectEventsForObject::events));
}

// The time the server keeps of the last change of a field no journal
// orders (an object's icon, a task's deadline): a copy that pulled the
// value sends it again with that time after a put-back, not the second of
// the row's stamp, which an older or a later value of it may share.
struct FieldChangeTime {
  std::string entity_kind;  // "object" or "task_details"
  std::string entity_id;
  std::string field;
  std::int64_t changed_at_ms = 0;
  friend bool operator==(const FieldChangeTime&, const FieldChangeTime&) = default;
};
constexpr auto describe(std::type_identity<FieldChangeTime>) {
  using json::field;
  using F = FieldChangeTime;
  return json::record("FieldChangeTime", field("entity_kind", &F::entity_kind), field("entity_id", &F::entity_id),
                      field("field", &F::field), field("changed_at_ms", &F::changed_at_ms));
}

// When the server applied the push that deleted a row it lists deleted
// (`deleted_rows`), where it knows (Unix ms, its own clock).
struct DeletionTime {
  std::string entity_kind;
  std::string entity_id;
  std::int64_t deleted_at_ms = 0;
  friend bool operator==(const DeletionTime&, const DeletionTime&) = default;
};
constexpr auto describe(std::type_identity<DeletionTime>) {
  using json::field;
  using D = DeletionTime;
  return json::record("DeletionTime", field("entity_kind", &D::entity_kind), field("entity_id", &D::entity_id),
                      field("deleted_at_ms", &D::deleted_at_ms));
}

struct WorkspaceSnapshot {
  std::vector<ObjectType> object_types;
  std::vector<PropertyDefinition> property_definitions;
  std::vector<Object> objects;
  std::vector<ObjectValues> object_values;
  std::vector<TreeEntry> tree_entries;
  std::vector<Folder> folders;          // always written empty: folders are objects
  std::vector<Whiteboard> whiteboards;  // likewise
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
  // Sent with the events: the objects the server deleted for good and holds
  // neither alive nor in its trash, whose journal it erased. A copy that
  // never saw them go erases its own (an older client skips the key).
  std::vector<std::string> purged_objects;
  // True in the reply that carries the journal alone: the client asked for
  // it (it holds the workspace at `since`) and nothing else moved since, so
  // every other list is left empty and means nothing. Left out of every
  // other reply, so that a whole snapshot reads as it always did.
  std::optional<bool> events_alone;
  // The lineage that wrote `revision` (left out by a server that keeps none),
  // for the copy to name with its next pull.
  std::optional<std::string> revision_lineage;
  // True when the lineage the pull named is not the server's at that
  // revision: the server was put back to an older file since. Left out otherwise.
  std::optional<bool> lineage_changed;
  // The runs that wrote the revisions the server's file passed through (left
  // out by a server that keeps none): a copy found the server put back
  // tells by them whether what a push of it reached is still there.
  std::optional<std::vector<LineageStretch>> revision_lineages;
  // The tags, Types, definitions and views the server deleted and nobody
  // made again, as (kind, id) (left out when none, and by a server that
  // keeps none): a copy that finds the server put back sends none of them
  // again as a row the server lost.
  std::optional<std::vector<std::pair<std::string, std::string>>> deleted_rows;
  // Sent with a whole snapshot (left out beside the journal alone and by a
  // server from before these times; empty where it keeps none, so that a
  // copy tells a field it keeps no time for from a server that sends none):
  // the times kept of the fields of the objects and tasks it lists that no
  // journal orders.
  std::optional<std::vector<FieldChangeTime>> field_times;
  // Beside `deleted_rows`, the time of each deletion the server knows (left
  // out when it knows none, and by a server from before these times): a
  // copy sends none of them again as its own change where it changed the
  // row no later than that (an older client skips the key).
  std::optional<std::vector<DeletionTime>> deletion_times;
  friend bool operator==(const WorkspaceSnapshot&, const WorkspaceSnapshot&) = default;
};

// A copy's own settings, which the server's list need not hold and a copy
// sends to no one, not even again to a server put back: the last task
// number it drew (a pull takes the later of its own and the list's), its
// user's dismissals of Type suggestions (a pull takes none from the list).
bool copy_own_setting(std::string_view key);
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
                      field("folders", &S::folders).with_default(),
                      field("whiteboards", &S::whiteboards).with_default(),
                      field("object_type_views", &S::object_type_views),
                      field("tags", &S::tags).with_default(),
                      field("object_tags", &S::object_tags).with_default(),
                      field("object_references", &S::object_references).with_default(),
                      field("whiteboard_search_texts", &S::whiteboard_search_texts).with_default(),
                      field("trash", &S::trash).with_default(),
                      field("object_events", &S::object_events).with_default(),
                      field("object_events_cursor", &S::object_events_cursor).with_default(),
                      field("history_thinnings", &S::history_thinnings).with_default(),
                      field("history_thinnings_cursor", &S::history_thinnings_cursor).with_default(),
                      field("snapshot_at", &S::snapshot_at),
                      field("revision", &S::revision).with_default(),
                      field("my_role", &S::my_role).with_default(),
                      field("settings", &S::settings).with_default(),
                      field("members", &S::members).with_default(),
                      field("pm_workstreams", &S::pm_workstreams).with_default(),
                      field("task_statuses", &S::task_statuses).with_default(),
                      field("pm_tasks", &S::pm_tasks).with_default(),
                      field("pm_milestones", &S::pm_milestones).with_default(),
                      field("pm_task_types", &S::pm_task_types).with_default(),
                      field("pm_disciplines", &S::pm_disciplines).with_default(),
                      field("pm_test_cases", &S::pm_test_cases).with_default(),
                      field("pm_workstream_links", &S::pm_workstream_links).with_default(),
                      field("pm_test_case_bugs", &S::pm_test_case_bugs).with_default(),
                      field("pm_notifications", &S::pm_notifications).with_default(),
                      field("purged_objects", &S::purged_objects).with_default(),
                      field("events_alone", &S::events_alone).with_default().omitted_when_absent(),
                      field("revision_lineage", &S::revision_lineage).with_default().omitted_when_absent(),
                      field("lineage_changed", &S::lineage_changed).with_default().omitted_when_absent(),
                      field("revision_lineages", &S::revision_lineages).with_default().omitted_when_absent(),
                      field("deleted_rows", &S::deleted_rows).with_default().omitted_when_absent(),
                      field("field_times", &S::field_times).with_default().omitted_when_absent(),
                      field("deletion_times", &S::deletion_times).with_default().omitted_when_absent());
}
// clang-format on

// Appends the snapshot's compact JSON object to `out`, in one pass.
void write_workspace_snapshot(std::string& out, const WorkspaceSnapshot& snapshot);

// Reads a pulled body: one JSON value, only whitespace around it, nesting
// limited to 127 levels. Any failure drops everything read so far.
json::Result<WorkspaceSnapshot> read_workspace_snapshot(std::string_view body);

}  // namespace ombrel
