#include "core/sync/apply_ops.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/access/members.hpp"
#include "core/base/text.hpp"
#include "core/content/content_store.hpp"
#include "core/content/references.hpp"
#include "core/content/search.hpp"
#include "core/db/rows.hpp"
#include "core/history/trash.hpp"
#include "core/history/versions.hpp"
#include "core/journal/event_exchange.hpp"
#include "core/model/object_types.hpp"
#include "core/model/objects.hpp"
#include "core/model/properties.hpp"
#include "core/model/property_values.hpp"
#include "core/model/settings.hpp"
#include "core/model/tags.hpp"
#include "core/model/tree.hpp"
#include "core/model/type_deletion.hpp"
#include "core/model/value_conformance.hpp"
#include "core/model/views.hpp"
#include "core/pm/bugs.hpp"
#include "core/pm/labels.hpp"
#include "core/pm/links.hpp"
#include "core/pm/log_line.hpp"
#include "core/pm/milestones.hpp"
#include "core/pm/notifications.hpp"
#include "core/pm/statuses.hpp"
#include "core/pm/tasks.hpp"
#include "core/pm/test_cases.hpp"
#include "core/query/pm.hpp"
#include "core/pm/workstreams.hpp"
#include "core/query/members.hpp"
#include "core/query/objects.hpp"
#include "core/query/trash.hpp"
#include "core/records/builtin_types.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/sync/changed_fields.hpp"
#include "core/sync/late_edits.hpp"
#include "core/sync/late_values.hpp"

namespace ombrel {

namespace {

using Kind = MetadataOpKind;
using Op = MetadataOp;
using Conn = db::Connection;

constexpr std::string_view kOwnerRole = "owner";

void log_sync_line(std::string_view line) {
  std::string out = "[sync] ";
  out += line;
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stderr);
}

// ---- role filter --------------------------------------------------------

// The kinds only an owner sends freely; an admin sends them within the
// owner protections; nobody else sends them.
constexpr std::array kOwnerReservedKinds{Kind::SetSetting, Kind::PurgeVersions, Kind::DeleteTrashEntry,
                                         Kind::RemoveMember, Kind::SetMemberRole};

bool is_owner_reserved(Kind kind) {
  return std::ranges::find(kOwnerReservedKinds, kind) != kOwnerReservedKinds.end();
}

// Whether an admin may send the op: never a promotion to owner, never an
// operation aimed at the member whose stored role is "owner".
Result<bool> admin_may_send(Conn& conn, const Op& op) {
  std::string_view target;
  if (op.kind() == Kind::SetMemberRole) {
    const auto& set = std::get<Op::SetMemberRole>(op.data);
    if (set.role == kOwnerRole) return false;
    target = set.username;
  } else if (op.kind() == Kind::RemoveMember) {
    target = std::get<Op::RemoveMember>(op.data).username;
  } else {
    return true;
  }
  auto stored = get_member_role(conn, target);
  if (!stored) return fail(stored.error());
  return !(*stored && **stored == kOwnerRole);
}

// A member row is written by the owner, an admin, or its own member: its
// profile, as the pusher's token names it, registering a row that is new,
// already its own, or not yet linked to anyone (the owner's row aside).
// Anyone else would rename every member, the owner included, on every copy.
Result<bool> member_may_send(Conn& conn, const Member& pushed, const std::optional<std::string>& actor) {
  if (!actor || pushed.profile_id != actor) return false;
  auto stored = find_member(conn, pushed.username);
  if (!stored) return fail(stored.error());
  if (!*stored) return true;
  const Member& row = **stored;
  if (row.profile_id) return row.profile_id == actor;
  return row.role != kOwnerRole;
}

// For each operation, whether it is a purge_versions whose every target the
// batch deleted for good before it (a task an editor deleted): the versions
// and history of what its sender may delete go with it. Never that of an
// object the trash holds here or the batch put there: emptying the trash
// stays the owner's.
Result<std::vector<bool>> purges_of_own_deletions(Conn& conn, const std::vector<Op>& ops) {
  std::set<std::string_view> deleted, trashed;
  for (const Op& op : ops)
    if (const auto* row = std::get_if<Op::UpsertTrashEntry>(&op.data)) trashed.insert(row->record->original_entry_id);
  std::vector<bool> out;
  out.reserve(ops.size());
  for (const Op& op : ops) {
    if (const auto* object = std::get_if<Op::DeleteObject>(&op.data)) deleted.insert(object->id);
    if (const auto* task = std::get_if<Op::DeletePmTask>(&op.data)) deleted.insert(task->id);
    out.push_back(false);
    const auto* purge = std::get_if<Op::PurgeVersions>(&op.data);
    if (!purge || purge->target_ids.empty()) continue;
    bool own = true;
    for (const auto& id : purge->target_ids) {
      if (!deleted.contains(id) || trashed.contains(id)) {
        own = false;
        break;
      }
      auto standing = object_standing(conn, id);
      if (!standing) return fail(standing.error());
      if (standing->in_trash) {
        own = false;
        break;
      }
    }
    out.back() = own;
  }
  return out;
}

// The user name the pusher's token speaks for: its member row, or the row
// its batch may register for its own profile (a new member's first push).
Result<std::optional<std::string>> pusher_username(Conn& conn, const std::vector<Op>& ops,
                                                   const std::optional<std::string>& actor) {
  if (!actor) return std::nullopt;
  auto stored = username_of_profile(conn, *actor);
  if (!stored) return fail(stored.error());
  if (*stored) return *stored;
  for (const Op& op : ops) {
    const auto* member = std::get_if<Op::UpsertMember>(&op.data);
    if (!member) continue;
    auto own = member_may_send(conn, *member->record, actor);
    if (!own) return fail(own.error());
    if (*own) return member->record->username;
  }
  return std::nullopt;
}

// A notification speaks in its actor's name and its target alone takes it:
// a push writes one only in its pusher's name and takes back only one meant
// for the pusher, whatever the role. Anyone else would tell a member
// « Bob vous a assigné… » in Bob's name, or empty another's notifications on
// every copy. Its target's copy may write it too: after a put-back it sends
// again the notifications meant for its user that the server lost, which
// would otherwise reach her only when their author's copy comes back (if
// ever); written for herself, it tells no one else anything.
Result<bool> notification_may_send(Conn& conn, const Op& op, const std::optional<std::string>& pusher) {
  if (const auto* upsert = std::get_if<Op::UpsertPmNotification>(&op.data))
    return pusher && (upsert->record->actor == *pusher || upsert->record->target == *pusher);
  const auto& taken = std::get<Op::DeletePmNotification>(op.data);
  auto target = db::absent_when_no_row(
      db::read_one_row(conn, "SELECT target FROM pm_notifications WHERE id = ?1", {taken.id}, db::column_text));
  if (!target) return fail(target.error());
  return !*target || (pusher && **target == *pusher);
}

// `own_gesture`: a delete_trash_entry that goes with the restore of what
// the row held, which is no purge, or a purge_versions of what the batch
// deleted (`purges_of_own_deletions`): whoever may edit sends it.
Result<bool> role_may_send(Conn& conn, const Op& op, MemberRole role, const std::optional<std::string>& actor,
                           bool own_gesture) {
  if (role == MemberRole::Viewer) return false;
  if (own_gesture) return true;
  if (const auto* member = std::get_if<Op::UpsertMember>(&op.data);
      member && role != MemberRole::Owner && role != MemberRole::Admin)
    return member_may_send(conn, *member->record, actor);
  if (!is_owner_reserved(op.kind()) || role == MemberRole::Owner) return true;
  if (role != MemberRole::Admin) return false;
  return admin_may_send(conn, op);
}

// ---- pusher stamp -------------------------------------------------------

void stamp_op(Op& op, const std::optional<std::string>& actor) {
  switch (op.kind()) {
    case Kind::UpsertObject:
      std::get<Op::UpsertObject>(op.data).record->updated_by = actor;
      break;
    case Kind::AppendObjectEvents:
      for (auto& event : std::get<Op::AppendObjectEvents>(op.data).events) {
        event.changed_by = event.is_baseline ? std::nullopt : actor;
      }
      break;
    case Kind::UpsertMember: {
      auto& member = *std::get<Op::UpsertMember>(op.data).record;
      if (!actor || member.profile_id != actor) member.profile_id.reset();
      break;
    }
    default:
      break;
  }
}

// ---- effects, one per kind ----------------------------------------------

Status delete_by_id(Conn& conn, std::string_view sql, std::string_view id) {
  return db::run(conn, sql, {id});
}

// The times of the changes of an object's fields and tags go with it: made
// again, it comes back with what its maker holds.
Status delete_object_and_placement(Conn& conn, std::string_view id) {
  if (auto removed = remove_tree_entry_row(conn, id); !removed) return fail(removed.error());
  if (auto s = db::run(conn,
                       "DELETE FROM field_change_stamps WHERE entity_kind IN ('object', 'task_details', 'object_tags') "
                       "AND entity_id = ?1",
                       {id});
      !s)
    return s;
  return db::run(conn, "DELETE FROM objects WHERE id = ?1", {id});
}

// A tag, a Type, a definition, a view, a type of task or a discipline a
// push deleted (kRowsNotedWhole) stays listed as deleted (pulls list them)
// until a push makes it again: a copy that finds this file put back to
// before every revision it saw the row at would otherwise take it for one
// the file lost, and make it again everywhere.
// With the time of the first deletion since it was made: a copy's change
// no later than it brings the row back to no copy.
Status note_row_deleted(Conn& conn, std::string_view kind, const std::string& id) {
  return db::run(conn,
                 "INSERT OR IGNORE INTO deleted_rows (entity_kind, entity_id, deleted_at_ms) VALUES (?1, ?2, " +
                     std::string(kSqlNowMs) + ")",
                 {std::string(kind), id});
}
Status note_row_made(Conn& conn, std::string_view kind, const std::string& id) {
  return db::run(conn, "DELETE FROM deleted_rows WHERE entity_kind = ?1 AND entity_id = ?2", {std::string(kind), id});
}

// The links and names that lines the server lacked are now the journal's
// last of: the rows say what those lines say.
Status set_rows_as_their_last_lines_say(Conn& conn, const StoredRowMerge& merge, const Op::AppendObjectEvents& lines,
                                        const std::set<std::string>& unheld) {
  if (auto set = merge.set_links_as_their_last_lines_say(conn, lines, unheld); !set) return set;
  auto renamed = merge.rows_renamed_as_their_last_lines_say(conn, lines, unheld);
  if (!renamed) return fail(renamed.error());
  for (const auto& row : *renamed)
    if (auto written = upsert_object_row_and_reindex(conn, row); !written) return written;
  return {};
}

Status effect(Conn& conn, const Op::UpsertObject& op) {
  auto retyped = object_under_known_types(conn, *op.record);
  if (!retyped) return fail(retyped.error());
  if (auto written = upsert_object_row_and_reindex(conn, *retyped ? **retyped : *op.record); !written) return written;
  if (!op.changed) return {};
  return keep_change_times(conn, "object", op.record->id, *op.changed, op.changed_at);
}
Status effect(Conn& conn, const Op::DeleteObject& op) { return delete_object_and_placement(conn, op.id); }
Status effect(Conn& conn, const Op::UpsertObjectType& op) {
  if (auto s = note_row_made(conn, "object_type", op.record->id); !s) return s;
  return upsert_object_type(conn, *op.record);
}
// Its definitions and views go with the Type, and stay listed deleted as
// if each had gone by its own deletion.
Status effect(Conn& conn, const Op::DeleteObjectType& op) {
  if (auto s = note_row_deleted(conn, "object_type", op.id); !s) return s;
  if (auto s = db::run(conn,
                       "INSERT OR IGNORE INTO deleted_rows (entity_kind, entity_id, deleted_at_ms)\n"
                       "  SELECT 'property_definition', id, " + std::string(kSqlNowMs) +
                           " FROM property_definitions WHERE object_type_id = ?1\n"
                           "  UNION ALL SELECT 'object_type_view', id, " + std::string(kSqlNowMs) +
                           " FROM object_type_views WHERE object_type_id = ?1",
                       {op.id});
      !s)
    return s;
  return delete_object_type_for_sync(conn, op.id, kPageTypeId);
}
// A change of kind converts the values held here as it converted the
// pusher's own, which it sends beside; those of members it had not pulled
// yet would stay in the old kind. Unjournaled, as every row a push writes:
// the journal is the pusher's.
Status effect(Conn& conn, const Op::UpsertPropertyDefinition& op) {
  if (auto s = note_row_made(conn, "property_definition", op.record->id); !s) return s;
  if (auto written = write_property_definition(conn, *op.record, nullptr); !written) return fail(written.error());
  return {};
}
Status effect(Conn& conn, const Op::DeletePropertyDefinition& op) {
  if (auto s = note_row_deleted(conn, "property_definition", op.id); !s) return s;
  return delete_property_definition_row(conn, op.id, nullptr);
}

// Values whose definition is unknown here are dropped: the sender pushes
// them again with their definition.
Status effect(Conn& conn, const Op::SetPropertyValues& op) {
  std::vector<std::string> definition_ids;
  definition_ids.reserve(op.values.size() + op.relations.size());
  for (const auto& v : op.values) definition_ids.push_back(v.property_definition_id);
  for (const auto& r : op.relations) definition_ids.push_back(r.property_definition_id);
  auto known = retain_values_with_known_definition(conn, definition_ids);
  if (!known) return fail(known.error());
  std::vector<PropertyValue> values;
  std::vector<RelationValue> relations;
  for (const auto& v : op.values)
    if (known->contains(v.property_definition_id)) values.push_back(v);
  for (const auto& r : op.relations)
    if (known->contains(r.property_definition_id)) relations.push_back(r);
  const std::size_t dropped = op.values.size() + op.relations.size() - values.size() - relations.size();
  if (dropped != 0) {
    log_pm_line(escape_for_log(op.object_id) + " : " + std::to_string(dropped) +
                " valeur(s) écartée(s), définition inconnue — l'émetteur les renverra avec elle");
  }
  if (auto s = replace_property_value_rows(conn, op.object_id, values, nullptr); !s) return s;
  return replace_relation_value_rows(conn, op.object_id, relations, nullptr);
}

// A placement the tree refuses (a cycle, under a whiteboard, under a gone
// parent) goes to the top level instead of refusing the batch.
Status effect(Conn& conn, const Op::SetTreePlacement& op) {
  TreeEntry entry = *op.record;
  if (entry.entry_kind == "folder" || entry.entry_kind == "whiteboard") entry.entry_kind = "object";
  if (auto valid = validate_tree_move(conn, entry.id, entry.parent_entry_id); !valid) {
    if (valid.error().kind() != CoreError::Kind::Rule) return valid;
    entry.parent_entry_id.reset();
  }
  return db::run(conn,
                 "INSERT INTO tree_entries (id, entry_kind, parent_entry_id, position)\n"
                 "         VALUES (?1, ?2, ?3, ?4)\n"
                 "         ON CONFLICT(id) DO UPDATE SET\n"
                 "            entry_kind      = excluded.entry_kind,\n"
                 "            parent_entry_id = excluded.parent_entry_id,\n"
                 "            position        = excluded.position",
                 {entry.id, entry.entry_kind, entry.parent_entry_id, entry.position});
}
Status effect(Conn& conn, const Op::RemoveTreePlacement& op) {
  auto removed = remove_tree_entry_row(conn, op.id);
  if (!removed) return fail(removed.error());
  return {};
}

// A folder is a Page now; an existing row keeps its Type, creation and
// creator.
Status effect(Conn& conn, const Op::UpsertFolder& op) {
  const Folder& f = *op.record;
  return db::run(conn,
                 "INSERT INTO objects (id, object_type_id, name, icon, is_template,\n"
                 "                              template_target_type_id, created_at, updated_at,\n"
                 "                              created_by, updated_by)\n"
                 "         VALUES (?1, ?2, ?3, ?4, 0, NULL, ?5, ?6, ?7, NULL)\n"
                 "         ON CONFLICT(id) DO UPDATE SET\n"
                 "            name = excluded.name, icon = excluded.icon, updated_at = excluded.updated_at",
                 {f.id, kPageTypeId, f.name, f.icon, f.created_at, f.updated_at, f.created_by});
}
Status effect(Conn& conn, const Op::DeleteFolder& op) { return delete_object_and_placement(conn, op.id); }
Status effect(Conn& conn, const Op::UpsertWhiteboard& op) {
  const Whiteboard& w = *op.record;
  Object object;
  object.id = w.id;
  object.object_type_id = std::string(kWhiteboardTypeId);
  object.name = w.name;
  object.icon = w.icon;
  object.created_at = w.created_at;
  object.updated_at = w.updated_at;
  object.created_by = w.created_by;
  return upsert_object_row_and_reindex(conn, object);
}
Status effect(Conn& conn, const Op::DeleteWhiteboard& op) { return delete_object_and_placement(conn, op.id); }
Status effect(Conn& conn, const Op::UpsertObjectTypeView& op) {
  if (auto s = note_row_made(conn, "object_type_view", op.record->id); !s) return s;
  return upsert_object_type_view_row(conn, *op.record);
}
Status effect(Conn& conn, const Op::DeleteObjectTypeView& op) {
  if (auto s = note_row_deleted(conn, "object_type_view", op.id); !s) return s;
  return delete_by_id(conn, "DELETE FROM object_type_views WHERE id = ?1", op.id);
}
Status effect(Conn& conn, const Op::UpsertTag& op) {
  if (auto s = note_row_made(conn, "tag", op.record->id); !s) return s;
  return upsert_tag_row(conn, *op.record);
}
// The times of its links go with the tag, which takes them: made again, it
// comes back with the links the copy that makes it holds.
Status effect(Conn& conn, const Op::DeleteTag& op) {
  if (auto s = note_row_deleted(conn, "tag", op.id); !s) return s;
  if (auto s = db::run(conn, "DELETE FROM field_change_stamps WHERE entity_kind = 'object_tags' AND field = ?1",
                       {op.id});
      !s)
    return s;
  return delete_tag_row(conn, op.id, nullptr);
}
Status effect(Conn& conn, const Op::SetObjectTags& op) {
  if (auto written = replace_object_tags(conn, op.object_id, op.tag_ids, nullptr); !written) return written;
  if (!op.changed.has_value()) return {};
  // A link put on an object or with a tag not here is not written.
  auto linked = db::read_all_rows(conn, "SELECT tag_id FROM object_tags WHERE object_id = ?1", {op.object_id},
                                  db::column_text);
  if (!linked) return fail(linked.error());
  std::vector<std::string> unwritten;
  for (const auto& tag : op.tag_ids)
    if (std::ranges::find(*linked, tag) == linked->end()) unwritten.push_back(tag);
  return keep_change_times(conn, "object_tags", op.object_id, *op.changed, op.changed_at, unwritten);
}

// The search refresh is best effort: the references stand without it.
Status effect(Conn& conn, const Op::SetObjectReferences& op) {
  auto replaced = replace_object_references(conn, op.source_object_id, op.target_object_ids);
  if (auto indexed = index_object_search_text(conn, op.source_object_id, false); !indexed) {
    log_pm_line("réindexation de " + escape_for_log(op.source_object_id) +
                " ignorée : " + escape_for_log(indexed.error().display()));
  }
  if (!replaced) return fail(replaced.error());
  return {};
}
// A copy from before this one sends its settings again after a put-back,
// the last task number drawn among them: one sent lower than the host's
// must not lower it.
Status effect(Conn& conn, const Op::SetSetting& op) {
  if (op.key != kLastPmNumberSetting) return upsert_workspace_setting(conn, op.key, op.value);
  auto held = read_workspace_setting(conn, kLastPmNumberSetting);
  if (!held) return fail(held.error());
  return upsert_workspace_setting(conn, op.key, *held ? later_pm_number_drawn(**held, op.value) : op.value);
}

// Of `ids`, those gone here lose their versions (when `versions_too`) and
// history, and are remembered as purged, so that an edit that arrives
// afterwards cannot bring them back; those still here keep theirs.
Status purge_gone_objects(Conn& conn, std::span<const std::string> ids, bool versions_too) {
  std::vector<std::string> gone;
  for (const auto& id : ids) {
    auto name = object_name_of(conn, id);
    if (!name) return fail(name.error());
    if (!*name) gone.push_back(id);
  }
  for (const auto& id : gone) {
    if (versions_too)
      if (auto s = db::run(conn, "DELETE FROM versions WHERE target_id = ?1", {id}); !s) return s;
    if (auto s = db::run(conn, "DELETE FROM object_events WHERE object_id = ?1", {id}); !s) return s;
  }
  return record_purged_objects(conn, gone);
}

// Every target loses its versions; the history of one that is gone goes
// with them. Only a deletion for good sends this (the purge of a trash row,
// a deleted task), never a restore.
Status effect(Conn& conn, const Op::PurgeVersions& op) {
  for (const auto& id : op.target_ids) {
    if (auto s = db::run(conn, "DELETE FROM versions WHERE target_id = ?1", {id}); !s) return s;
  }
  return purge_gone_objects(conn, op.target_ids, false);
}
Status effect(Conn& conn, const Op::AppendObjectEvents& op) {
  auto counts = append_pushed_object_events(conn, op.events);
  if (!counts) return fail(counts.error());
  if (counts->skipped != 0) {
    log_pm_line("journal : " + std::to_string(counts->skipped) +
                " événement(s) écarté(s), objet inconnu ici (ni objet, ni histoire)");
  }
  return {};
}
Status effect(Conn& conn, const Op::UpsertTrashEntry& op) { return trash_insert_row(conn, *op.record); }
// A deletion that closes no restore deletes for good what the row held and
// is gone here, whatever the pusher's purge named: its copy may have kept
// the object alive (an edit of its own still to send) and so named none,
// and the server would keep the history of an object it no longer holds,
// never told to the copies as purged.
Status effect(Conn& conn, const Op::DeleteTrashEntry& op) {
  if (!op.restores.value_or(false)) {
    auto snapshot = db::absent_when_no_row(
        db::read_one_row(conn, "SELECT snapshot FROM trash WHERE id = ?1", {op.id}, db::column_text));
    if (!snapshot) return fail(snapshot.error());
    if (*snapshot)
      if (auto s = purge_gone_objects(conn, trash_snapshot_object_ids(**snapshot), true); !s) return s;
  }
  return delete_by_id(conn, "DELETE FROM trash WHERE id = ?1", op.id);
}
Status effect(Conn& conn, const Op::UpsertMember& op);
Status effect(Conn& conn, const Op::RemoveMember& op) { return delete_member(conn, op.username); }
Status effect(Conn& conn, const Op::SetMemberRole& op);
Status effect(Conn& conn, const Op::UpsertPmWorkstream& op) {
  return upsert_workstream_row(conn, *op.record);
}
Status effect(Conn& conn, const Op::ArchivePmWorkstream& op) {
  auto archived = archive_workstream_cascade(conn, op.id, op.archived_at);
  if (!archived) return fail(archived.error());
  return {};
}
Status effect(Conn& conn, const Op::RestorePmWorkstream& op) { return restore_workstream(conn, op.id); }
// A copy deletes a chantier that was empty there; a test case or a task
// another member put in it meanwhile would go with it (the test cases by
// their key, the tasks left under no chantier). It stays then, as a local
// deletion of it is refused, and that copy takes it back at its pull.
Status effect(Conn& conn, const Op::DeletePmWorkstream& op) {
  auto holds = workstream_has_contents(conn, op.id);
  if (!holds) return fail(holds.error());
  if (*holds) {
    log_pm_line("chantier " + escape_for_log(op.id) + " gardé : il contient encore des tâches ou des cas de test");
    return {};
  }
  auto deleted = delete_workstream_rows(conn, op.id);
  if (!deleted) return fail(deleted.error());
  return {};
}
// A peer's number stays drawn here too, whatever becomes of its row.
Status effect(Conn& conn, const Op::UpsertPmTask& op) {
  if (auto written = upsert_task_rows(conn, *op.record); !written) return written;
  return keep_live_pm_numbers_drawn(conn);
}
Status effect(Conn& conn, const Op::DeletePmTask& op) {
  auto deleted = delete_task(conn, op.id, [](Conn& c, std::span<const std::string> ids) -> Status {
    auto n = versions_delete_for_target(c, ids);
    if (!n) return fail(n.error());
    return {};
  });
  if (!deleted) return fail(deleted.error());
  return {};
}
Status effect(Conn& conn, const Op::UpsertTaskDetails& op) {
  auto written = upsert_task_details_row(conn, *op.record);
  if (!written) return fail(written.error());
  if (op.changed)
    if (auto kept = keep_change_times(conn, "task_details", op.record->object_id, *op.changed, op.changed_at,
                                      *written ? std::span<const std::string>() : std::span(*op.changed));
        !kept)
      return kept;
  return keep_live_pm_numbers_drawn(conn);
}
Status effect(Conn& conn, const Op::UpsertTaskStatus& op) { return upsert_task_status_row(conn, *op.record); }
Status effect(Conn& conn, const Op::DeleteTaskStatus& op) {
  return delete_task_status_with_fallback(conn, op.id, op.fallback_id);
}
Status effect(Conn& conn, const Op::UpsertPmMilestone& op) { return upsert_milestone_row(conn, *op.record); }
Status effect(Conn& conn, const Op::DeletePmMilestone& op) {
  return delete_by_id(conn, "DELETE FROM pm_milestones WHERE id = ?1", op.id);
}
Status effect(Conn& conn, const Op::UpsertPmTaskType& op) {
  if (auto s = note_row_made(conn, "pm_task_type", op.record->id); !s) return s;
  return upsert_task_type(conn, *op.record);
}
Status effect(Conn& conn, const Op::DeletePmTaskType& op) {
  if (auto s = note_row_deleted(conn, "pm_task_type", op.id); !s) return s;
  return delete_task_type(conn, op.id, op.fallback_id);
}
Status effect(Conn& conn, const Op::UpsertPmDiscipline& op) {
  if (auto s = note_row_made(conn, "pm_discipline", op.record->id); !s) return s;
  return upsert_discipline(conn, *op.record);
}
Status effect(Conn& conn, const Op::DeletePmDiscipline& op) {
  if (auto s = note_row_deleted(conn, "pm_discipline", op.id); !s) return s;
  return delete_by_id(conn, "DELETE FROM pm_disciplines WHERE id = ?1", op.id);
}
Status effect(Conn& conn, const Op::UpsertPmTestCase& op) {
  if (auto written = upsert_test_case_row(conn, *op.record); !written) return written;
  return keep_live_pm_numbers_drawn(conn);
}
Status effect(Conn& conn, const Op::DeletePmTestCase& op) {
  auto deleted = delete_test_case(conn, op.id);
  if (!deleted) return fail(deleted.error());
  return {};
}
Status effect(Conn& conn, const Op::UpsertPmWorkstreamLink& op) {
  return upsert_workstream_link_row(conn, *op.record);
}
Status effect(Conn& conn, const Op::DeletePmWorkstreamLink& op) {
  return delete_by_id(conn, "DELETE FROM pm_workstream_links WHERE id = ?1", op.id);
}
Status effect(Conn& conn, const Op::UpsertPmTestCaseBug& op) {
  return upsert_test_case_bug_row(conn, *op.record);
}
Status effect(Conn& conn, const Op::DeletePmTestCaseBug& op) {
  return delete_by_id(conn, "DELETE FROM pm_test_case_bugs WHERE id = ?1", op.id);
}
Status effect(Conn& conn, const Op::UpsertPmNotification& op) {
  return upsert_pm_notification_row(conn, *op.record);
}
Status effect(Conn& conn, const Op::DeletePmNotification& op) {
  return delete_by_id(conn, "DELETE FROM pm_notifications WHERE id = ?1", op.id);
}

// ---- members ------------------------------------------------------------

// A push adds a member or refreshes its name and e-mail. It never changes a
// stored role: the owner's own machine queues its row with the role
// "member" when it links its profile, which must not demote it. Nor does it
// move the profile id of the owner's row once set: owner claims trust that
// link.
Status effect(Conn& conn, const Op::UpsertMember& op) {
  const Member& pushed = *op.record;
  auto stored = find_member(conn, pushed.username);
  if (!stored) return fail(stored.error());
  const bool owner_linked = *stored && (*stored)->role == kOwnerRole && (*stored)->profile_id.has_value();
  return upsert_member_row(conn, pushed.username, pushed.display_name, pushed.email,
                           *stored ? std::string_view((*stored)->role) : std::string_view("member"),
                           owner_linked ? std::nullopt : pushed.profile_id);
}

Status effect(Conn& conn, const Op::SetMemberRole& op) {
  return set_member_row_role(conn, op.username, op.role);
}

// ---- built-in Types -------------------------------------------------------

// The guards the commands apply to the same changes: an object may not be
// retyped to or from a whiteboard or a task, nor such an object made a
// template, and no property goes to a built-in Type or to a whiteboard or a
// task. A push is held to them as the sender's own commands are.
//
// The empty page that text arriving before its object left under the
// object's id (unnamed, unplaced, made by no one) is no one's page: the
// object's own push takes it over, whatever its Type.
Status builtin_type_guard(Conn& conn, const Op& op) {
  if (const auto* upsert = std::get_if<Op::UpsertObject>(&op.data)) {
    const Object& pushed = *upsert->record;
    auto stored = object_type_id_of(conn, pushed.id);
    if (!stored) return fail(stored.error());
    if (!*stored) return {};
    // Asked only of a change the guard refuses: most pushed objects pass it.
    Status allowed = ensure_object_update_allowed(**stored, pushed.object_type_id, pushed.is_template);
    if (allowed) return allowed;
    auto placeholder = is_content_placeholder(conn, pushed.id);
    if (!placeholder) return fail(placeholder.error());
    return *placeholder ? Status{} : allowed;
  }
  if (const auto* definition = std::get_if<Op::UpsertPropertyDefinition>(&op.data))
    return ensure_definition_target_accepts_properties(object_model_lookup(conn), *definition->record);
  return {};
}

void log_set_aside(const Op& op, const CoreError& error) {
  const MetadataOpQueueMeta meta = op.queue_meta();
  log_pm_line("op écartée : " + escape_for_log(meta.entity_kind) + "/" + escape_for_log(meta.entity_id) + " (" +
              escape_for_log(meta.operation) + ") — " + escape_for_log(error.display()) +
              ". Le reste du lot est appliqué.");
}

// ---- the server's own trash rows ---------------------------------------------

// A pushed trash row holds the content of its pusher's copy, which may lack
// what other members wrote in the object's room meanwhile: the server's own
// content (and that of a row of the same id it already holds) is merged into
// it, so that a restore brings back everyone's text. The deletion that comes
// before the row in a batch takes the content rows with the object, so their
// state is read first.
//
// An object has one entry: a row pushed for an object that another row
// already holds (two members trashed it offline) is not stored; its text
// joins the row held (the pusher may hold text no one else does: typed
// offline, or lost by a server put back), the pusher's next pull drops its
// own row, and both then restore the same entry.
class TrashRows {
 public:
  explicit TrashRows(const std::vector<Op>& ops) {
    for (const auto& op : ops)
      if (const auto* row = std::get_if<Op::UpsertTrashEntry>(&op.data)) trashed_.insert(row->record->original_entry_id);
  }

  // Before the effect of every operation, in batch order.
  Status before(Conn& conn, const Op& op) {
    std::string_view id;
    if (const auto* o = std::get_if<Op::DeleteObject>(&op.data)) id = o->id;
    else if (const auto* f = std::get_if<Op::DeleteFolder>(&op.data)) id = f->id;
    else if (const auto* w = std::get_if<Op::DeleteWhiteboard>(&op.data)) id = w->id;
    else return {};
    if (!trashed_.contains(id) || kept_.contains(id)) return {};
    auto state = load_content_doc(conn, id);
    if (!state) return fail(state.error());
    if (*state) kept_.emplace(std::string(id), std::move(**state));
    // Boards and folders are objects: whatever the deletion's older name,
    // their rows go with it.
    auto rows = rows_held_alive(conn, id);
    if (!rows) return fail(rows.error());
    if (*rows) rows_.emplace(std::string(id), std::move(**rows));
    return {};
  }

  // The row to store for the pushed one; none when the object has another.
  Result<std::optional<TrashEntry>> row_to_store(Conn& conn, const TrashEntry& pushed) {
    auto holding = list_trash_ids_holding(conn, pushed.original_entry_id);
    if (!holding) return fail(holding.error());
    // A guest's text alone, given again after a put-back to the row that
    // holds its object: it joins that row, and makes none. Where the batch's
    // deletion took the object alive (a member restored it meanwhile), no
    // row holds it and the deletion stands: the row is made whole from the
    // server's rows, or the object would be nowhere.
    const bool text_alone = holds_text_alone(pushed.snapshot);
    if (text_alone) {
      if (!holding->empty()) return text_joined_to_held(conn, pushed, holding->front());
      if (!rows_.contains(pushed.original_entry_id)) return std::optional<TrashEntry>{};
    }
    if (const auto other = std::ranges::find_if(*holding, [&](const std::string& id) { return id != pushed.id; });
        other != holding->end()) {
      log_sync_line("entrée de corbeille " + escape_for_log(pushed.id) + " écartée : l'objet " +
                    escape_for_log(pushed.original_entry_id) + " y est déjà, sous " + escape_for_log(*other));
      return text_joined_to_held(conn, pushed, *other);
    }
    TrashEntry row = pushed;
    auto parsed = parse_trash_snapshot(pushed.snapshot, pushed.id);
    if (!parsed) return row;  // restored as it is, or refused there
    auto* snapshot = std::get_if<TrashSnapshot>(&*parsed);
    if (!snapshot || snapshot->content_pending) return row;
    // The pusher's copy may not have pulled what others gave the object (its
    // tags, values, name…): where the server held it alive, the row holds
    // the server's rows, which took the pusher's own changes before it.
    bool took_rows = false;
    if (snapshot->object || text_alone) {
      std::optional<TrashSnapshot> here;
      if (auto held = rows_.find(pushed.original_entry_id); held != rows_.end()) {
        here = held->second;
      } else if (auto live = rows_held_alive(conn, pushed.original_entry_id); !live) {
        return fail(live.error());
      } else {
        here = std::move(*live);
      }
      if (here) {
        if (here->entry) snapshot->entry = std::move(here->entry);
        snapshot->object = std::move(here->object);
        snapshot->property_values = std::move(here->property_values);
        snapshot->relation_values = std::move(here->relation_values);
        snapshot->local_definitions = std::move(here->local_definitions);
        snapshot->tags = std::move(here->tags);
        took_rows = true;
      }
    }
    std::vector<db::Bytes> server_states;
    if (auto kept = kept_.find(pushed.original_entry_id); kept != kept_.end()) {
      server_states.push_back(kept->second);
    } else {
      auto live = load_content_doc(conn, pushed.original_entry_id);
      if (!live) return fail(live.error());
      if (*live) server_states.push_back(std::move(**live));
    }
    if (!holding->empty()) {  // the same row, pushed again
      auto stored = get_trash_entry(conn, pushed.id);
      if (!stored) return fail(stored.error());
      if (*stored) {
        auto held = parse_trash_snapshot((*stored)->snapshot, pushed.id);
        const auto* own = held ? std::get_if<TrashSnapshot>(&*held) : nullptr;
        if (own && own->content_state) server_states.push_back(*own->content_state);
      }
    }
    if (server_states.empty() && !took_rows) return row;
    if (!server_states.empty()) {
      // The pusher's own text joins the server's.
      if (snapshot->content_state) server_states.push_back(std::move(*snapshot->content_state));
      snapshot->content_state = merged_states(server_states, pushed.id);
    }
    row.snapshot = write_trash_snapshot(*snapshot);
    return row;
  }

  // A row that finds its object alive here came without the deletion before
  // it: a move sent again after another member's restore landed. The move
  // holds over the restore, as it does when its deletion comes too, and the
  // object leaves the live tables, the row stored having taken its rows and
  // text; alive beside its row it would be held twice on every copy. A row
  // held light holds none of it, and leaves it.
  static Status take_out_of_live_tables(Conn& conn, const TrashEntry& stored) {
    if (trash_entry_content_pending(stored.snapshot)) return {};
    auto standing = object_standing(conn, stored.original_entry_id);
    if (!standing) return fail(standing.error());
    if (!standing->alive) return {};
    return delete_object_and_placement(conn, stored.original_entry_id);
  }

  // The rows of object `id` as the server holds it alive; none when it is
  // gone, or is only the empty page early text made (the pusher's are then
  // the object's).
  static Result<std::optional<TrashSnapshot>> rows_held_alive(Conn& conn, std::string_view id) {
    auto rows = trash_snapshot_rows_of(conn, id);
    if (!rows) return fail(rows.error());
    if (!rows->object) return std::optional<TrashSnapshot>{};
    auto placeholder = is_content_placeholder(conn, id);
    if (!placeholder) return fail(placeholder.error());
    if (*placeholder) return std::optional<TrashSnapshot>{};
    return std::optional<TrashSnapshot>(std::move(*rows));
  }

  static bool holds_text_alone(std::string_view snapshot) {
    auto parsed = parse_trash_snapshot(snapshot, "(pending)");
    const auto* s = parsed ? std::get_if<TrashSnapshot>(&*parsed) : nullptr;
    return s && s->entry && !s->object && !s->folder && !s->whiteboard && s->content_state;
  }

  // The text of `pushed` joined to the row `held_id` of the same object;
  // none when either holds no text to join, or the held row is gone.
  Result<std::optional<TrashEntry>> text_joined_to_held(Conn& conn, const TrashEntry& pushed,
                                                        const std::string& held_id) {
    auto parsed = parse_trash_snapshot(pushed.snapshot, pushed.id);
    const auto* mine = parsed ? std::get_if<TrashSnapshot>(&*parsed) : nullptr;
    if (!mine || mine->content_pending || !mine->content_state) return std::optional<TrashEntry>{};
    auto stored = get_trash_entry(conn, held_id);
    if (!stored) return fail(stored.error());
    if (!*stored) return std::optional<TrashEntry>{};
    auto held = parse_trash_snapshot((*stored)->snapshot, held_id);
    auto* theirs = held ? std::get_if<TrashSnapshot>(&*held) : nullptr;
    if (!theirs || theirs->content_pending) return std::optional<TrashEntry>{};
    std::vector<db::Bytes> states{*mine->content_state};
    if (theirs->content_state) states.insert(states.begin(), *theirs->content_state);
    theirs->content_state = merged_states(states, held_id);
    TrashEntry row = std::move(**stored);
    row.snapshot = write_trash_snapshot(*theirs);
    return std::optional<TrashEntry>(std::move(row));
  }

  // One state holding every one of `states`; a state that does not read is
  // left out, and the others stand.
  static db::Bytes merged_states(const std::vector<db::Bytes>& states, std::string_view trash_id) {
    crdt::Doc doc;
    for (const auto& state : states) {
      if (auto applied = doc.apply(as_update_text(state)); !applied)
        log_sync_line("contenu illisible écarté de l'entrée de corbeille " + escape_for_log(trash_id) + " : " +
                      escape_for_log(applied.error().message));
    }
    const std::string state = doc.encodeStateAsUpdate();
    return db::Bytes(state.begin(), state.end());
  }

 private:
  std::set<std::string, std::less<>> trashed_;
  std::map<std::string, db::Bytes, std::less<>> kept_;
  std::map<std::string, TrashSnapshot, std::less<>> rows_;  // read before their deletion
};

// ---- the table of effects -----------------------------------------------

using Effect = Status (*)(Conn&, const Op&);

template <std::size_t I>
Status run_effect(Conn& conn, const Op& op) {
  return effect(conn, std::get<I>(op.data));
}

template <std::size_t... I>
constexpr std::array<Effect, sizeof...(I)> effect_table(std::index_sequence<I...>) {
  return {&run_effect<I>...};
}

// Indexed by kind: a kind without its effect does not compile.
constexpr auto kEffects = effect_table(std::make_index_sequence<kMetadataOpKindCount>{});

void log_refused(const Op& op, const CoreError& error) {
  const MetadataOpQueueMeta meta = op.queue_meta();
  log_pm_line("op refusée : " + escape_for_log(meta.entity_kind) + "/" + escape_for_log(meta.entity_id) +
              " (" + escape_for_log(meta.operation) + ") — " + escape_for_log(error.display()) +
              ". Le lot entier est refusé et rien n'en est écrit ; le client le renverra tel quel.");
}

}  // namespace

Result<std::uint64_t> apply_push_for_role(Conn& conn, std::vector<MetadataOp>& ops,
                                          const std::optional<std::string>& actor, MemberRole role,
                                          std::vector<SetAsideEdit>* set_aside) {
  // Filtered in place: a batch its sender may send whole, as most are, moves
  // nothing.
  std::vector<bool> own_gesture(ops.size(), false);
  if (role == MemberRole::Editor) {
    auto closes = restores_closed_by(conn, ops);
    if (!closes) return fail(closes.error());
    auto purges = purges_of_own_deletions(conn, ops);
    if (!purges) return fail(purges.error());
    std::transform(closes->begin(), closes->end(), purges->begin(), own_gesture.begin(), std::logical_or<>());
  }
  const auto is_notification = [](const Op& op) {
    return op.kind() == Kind::UpsertPmNotification || op.kind() == Kind::DeletePmNotification;
  };
  std::optional<std::string> pusher;
  if (std::ranges::any_of(ops, is_notification)) {
    auto name = pusher_username(conn, ops, actor);
    if (!name) return fail(name.error());
    pusher = std::move(*name);
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    auto may = role_may_send(conn, ops[i], role, actor, own_gesture[i]);
    if (!may) return fail(may.error());
    if (*may && is_notification(ops[i])) may = notification_may_send(conn, ops[i], pusher);
    if (!may) return fail(may.error());
    if (!*may) continue;
    if (kept != i) ops[kept] = std::move(ops[i]);
    ++kept;
  }
  ops.erase(ops.begin() + static_cast<std::ptrdiff_t>(kept), ops.end());
  // Only the owner (or the host, which comes through stamp_push_actor) links
  // the owner's row to a profile: a guest that linked a still-unlinked owner
  // row to itself could then pass an owner claim as the owner.
  if (role != MemberRole::Owner) {
    for (auto& op : ops) {
      auto* upsert = std::get_if<Op::UpsertMember>(&op.data);
      if (!upsert) continue;
      auto stored = find_member(conn, upsert->record->username);
      if (!stored) return fail(stored.error());
      if (*stored && (*stored)->role == kOwnerRole) upsert->record->profile_id.reset();
    }
  }
  return stamp_push_actor(conn, ops, actor, set_aside);
}

Result<std::uint64_t> stamp_push_actor(Conn& conn, std::vector<MetadataOp>& ops,
                                       const std::optional<std::string>& actor,
                                       std::vector<SetAsideEdit>* set_aside) {
  for (auto& op : ops) stamp_op(op, actor);
  return apply_ops(conn, ops, set_aside);
}

namespace {

// A copy back after a put-back sends its queue in the order it made it: a
// link to a tag it made can come before the tag's own row, which goes again
// whole because the server lost it. The row moves before the first earlier
// link naming it (when no deletion of the tag comes between), or the link
// would be dropped for a tag not there yet while the batch is acknowledged.
std::optional<std::vector<MetadataOp>> tags_before_their_links(const std::vector<MetadataOp>& ops) {
  // One pass: per tag, whether its row already came since its last deletion
  // (a later row then stays in place) and the first link naming it since.
  struct Seen {
    bool row = false;
    std::optional<std::size_t> first_link;
  };
  std::unordered_map<std::string_view, Seen> seen;
  std::vector<std::vector<std::size_t>> rows_before;
  std::vector<bool> moved;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (const auto* link = std::get_if<Op::SetObjectTags>(&ops[i].data)) {
      for (const auto& id : link->tag_ids) {
        auto& tag = seen[id];
        if (!tag.row && !tag.first_link) tag.first_link = i;
      }
    } else if (const auto* gone = std::get_if<Op::DeleteTag>(&ops[i].data)) {
      seen.erase(gone->id);
    } else if (const auto* tag_row = std::get_if<Op::UpsertTag>(&ops[i].data)) {
      auto& tag = seen[tag_row->record->id];
      if (!tag.row && tag.first_link) {
        if (rows_before.empty()) {
          rows_before.resize(ops.size());
          moved.resize(ops.size());
        }
        rows_before[*tag.first_link].push_back(i);
        moved[i] = true;
      }
      tag = Seen{.row = true, .first_link = std::nullopt};
    }
  }
  if (rows_before.empty()) return std::nullopt;
  std::vector<MetadataOp> out;
  out.reserve(ops.size());
  for (std::size_t i = 0; i < ops.size(); ++i) {
    for (const std::size_t row : rows_before[i]) out.push_back(ops[row]);
    if (!moved[i]) out.push_back(ops[i]);
  }
  return out;
}

}  // namespace

Result<std::uint64_t> apply_ops(Conn& conn, const std::vector<MetadataOp>& sent,
                                std::vector<SetAsideEdit>* set_aside) {
  if (sent.empty()) return 0;
  const auto reordered = tags_before_their_links(sent);
  const std::vector<MetadataOp>& ops = reordered ? *reordered : sent;
  auto scope = db::TransactionScope::begin(conn, {.mode = db::TransactionMode::Immediate});
  if (!scope) return fail(scope.error());
  LateEdits late(ops);
  LateValues late_values(ops);
  TrashRows trash_rows(ops);
  const StoredRowMerge stored_rows(ops);
  const Op* op_here = nullptr;
  const auto refuse = [&op_here](const CoreError& error) {
    log_refused(*op_here, error);
    return fail(error);
  };
  for (std::size_t i = 0; i < ops.size(); ++i) {
    op_here = &ops[i];
    auto admitted = late.admit(conn, i, *op_here);
    if (!admitted) return refuse(admitted.error());
    if (!*admitted) continue;
    std::optional<Op> merged_row;
    auto merged = stored_rows.merged(conn, *op_here);
    if (!merged) return refuse(merged.error());
    if (*merged) op_here = &merged_row.emplace(std::move(**merged));
    if (auto guarded = builtin_type_guard(conn, *op_here); !guarded) {
      if (guarded.error().kind() == CoreError::Kind::Rule) {
        log_set_aside(*op_here, guarded.error());
        continue;
      }
      return refuse(guarded.error());
    }
    if (auto kept = trash_rows.before(conn, *op_here); !kept) return refuse(kept.error());
    std::optional<Op> stored_row;
    if (const auto* row = std::get_if<Op::UpsertTrashEntry>(&op_here->data)) {
      auto stored = trash_rows.row_to_store(conn, *row->record);
      if (!stored) return refuse(stored.error());
      if (!*stored) continue;
      if (auto out = trash_rows.take_out_of_live_tables(conn, **stored); !out) return refuse(out.error());
      op_here = &stored_row.emplace(Op::UpsertTrashEntry{std::move(**stored)});
    } else if (const auto* values = std::get_if<Op::SetPropertyValues>(&op_here->data)) {
      auto landing = late_values.admit(conn, *values);
      if (!landing) return refuse(landing.error());
      if (*landing) op_here = &stored_row.emplace(std::move(**landing));
    } else if (const auto* events = std::get_if<Op::AppendObjectEvents>(&op_here->data)) {
      auto landing = late.events_landing(conn, *events);
      if (!landing) return refuse(landing.error());
      if (*landing) op_here = &stored_row.emplace(std::move(**landing));
    }
    const Op& op = *op_here;
    const auto* lines = std::get_if<Op::AppendObjectEvents>(&op.data);
    auto unheld = lines ? stored_rows.lines_unheld(conn, *lines) : std::set<std::string>{};
    if (!unheld) return refuse(unheld.error());
    if (auto applied = kEffects[op.data.index()](conn, op); !applied) {
      return refuse(applied.error());  // the scope rolls the batch back
    }
    if (lines)
      if (auto set = set_rows_as_their_last_lines_say(conn, stored_rows, *lines, *unheld); !set)
        return refuse(set.error());
  }
  if (auto bumped = db::run(conn,
                            "UPDATE metadata_revision SET revision = revision + 1, peer_revision = "
                            "peer_revision + 1 WHERE id = 1");
      !bumped) {
    return fail(bumped.error());
  }
  if (auto noted = note_revision_lineage(conn); !noted) return fail(noted.error());
  if (auto committed = scope->commit(); !committed) return fail(committed.error());
  if (set_aside) {
    *set_aside = late.set_aside();
    std::ranges::copy(late_values.set_aside(), std::back_inserter(*set_aside));
  }
  return static_cast<std::uint64_t>(ops.size());
}

Status upsert_object_row_and_reindex(Conn& conn, const Object& o) {
  if (auto written =
          db::run(conn,
                  "INSERT INTO objects (id, object_type_id, name, icon, is_template,\n"
                  "                              template_target_type_id, created_at, updated_at, "
                  "created_by,\n"
                  "                              updated_by)\n"
                  "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)\n"
                  "         ON CONFLICT(id) DO UPDATE SET\n"
                  "            object_type_id          = excluded.object_type_id,\n"
                  "            name                    = excluded.name,\n"
                  "            icon                    = excluded.icon,\n"
                  "            is_template             = excluded.is_template,\n"
                  "            template_target_type_id = excluded.template_target_type_id,\n"
                  "            created_at              = excluded.created_at,\n"
                  "            updated_by              = CASE WHEN excluded.updated_at > updated_at\n"
                  "                                           THEN excluded.updated_by ELSE updated_by "
                  "END,\n"
                  "            updated_at              = MAX(updated_at, excluded.updated_at),\n"
                  "            created_by              = excluded.created_by",
                  {o.id, o.object_type_id, o.name, o.icon, o.is_template, o.template_target_type_id,
                   o.created_at, o.updated_at, o.created_by, o.updated_by});
      !written) {
    return written;
  }
  if (o.object_type_id == kWhiteboardTypeId) {
    if (auto indexed = index_object_search_text(conn, o.id, false); !indexed) {
      log_sync_line("réindexation du whiteboard " + escape_for_log(o.id) +
                    " ignorée : " + escape_for_log(indexed.error().display()));
    }
  }
  return {};
}

}  // namespace ombrel
