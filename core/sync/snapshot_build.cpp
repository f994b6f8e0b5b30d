/*
 * Reads the server's metadata through one connection into a WorkspaceSnapshot, or into a page of
 * the journal alone for a client already at the present revision. A request with an events cursor
 * first gets its due baselines written; the revision is read after that, because it bounds the
 * event page and is what the client stores as its position. Object types are loaded before the
 * definitions and views, which are looked up type by type. Lists keyed by object are sorted by id,
 * so the same rows give the same snapshot. The first failing read ends the build, and the
 * half-filled snapshot is dropped.
 */
#include "core/sync/snapshot_build.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/base/digest.hpp"
#include "core/db/columns.hpp"
#include "core/db/rows.hpp"
#include "core/journal/baselines.hpp"
#include "core/journal/event_exchange.hpp"
#include "core/model/settings.hpp"
#include "core/query/history_thinning.hpp"
#include "core/query/members.hpp"
#include "core/query/object_types.hpp"
#include "core/query/objects.hpp"
#include "core/query/pm.hpp"
#include "core/query/properties.hpp"
#include "core/query/tags.hpp"
#include "core/query/trash.hpp"
#include "core/query/tree.hpp"
#include "core/records/builtin_types.hpp"
#include "core/schema/metadata_revision.hpp"

namespace ombrel {

namespace {

// Values are grouped through a hash map later, so this ORDER BY alone fixes the order of the
// values inside one object's entry.
constexpr std::string_view kAllPropertyValues =
    "SELECT object_id, property_definition_id, value FROM property_values\n"
    "             ORDER BY object_id, property_definition_id";
// Position comes last in the sort, so the targets of one relation reach the client in their stored
// order, not by target id.
constexpr std::string_view kAllRelationValues =
    "SELECT object_id, property_definition_id, target_object_id, position\n"
    "             FROM relation_values ORDER BY object_id, property_definition_id, position";
constexpr std::string_view kAllReferences =
    "SELECT source_object_id, target_object_id FROM object_references\n"
    "             ORDER BY source_object_id, target_object_id";
// Gives one row per local definition, so an owner with three of them comes three times; the reader
// of this list drops the repeats.
constexpr std::string_view kLocalDefinitionOwners =
    "SELECT owner_object_id FROM property_definitions WHERE owner_object_id IS NOT NULL";
// One query for every whiteboard's indexed text instead of one per object;
// ids compare as bytes, as the sort of the list wants.
constexpr std::string_view kWhiteboardTexts =
    "SELECT o.id, s.indexed_text FROM objects o JOIN search_index s ON s.object_id = o.id\n"
    "             WHERE o.object_type_id = ?1 ORDER BY o.id";
// What was deleted for good and is not back, alive or in the trash (an edit
// that reached an older server after the deletion may have brought it back).
constexpr std::string_view kPurgedNotHeld =
    "SELECT p.object_id FROM purged_objects p WHERE NOT EXISTS(SELECT 1 FROM objects o WHERE o.id = p.object_id)\n"
    "             AND NOT EXISTS(SELECT 1 FROM trash t WHERE t.original_entry_id = p.object_id) ORDER BY p.object_id";

// `key` is a pointer to the string member to sort on, compared as bytes. std::sort does not keep
// equal elements in order, which costs nothing here: both callers sort entries taken from a map,
// whose keys are unique.
template <class T>
void sort_by(std::vector<T>& list, std::string T::*key) {
  std::sort(list.begin(), list.end(), [key](const T& a, const T& b) { return a.*key < b.*key; });
}

// Two passes, values then relations, fill one entry per object. An object with relations and no
// values still gets an entry, with `values` empty; one with neither is absent from the list.
Result<std::vector<ObjectValues>> read_object_values(db::Connection& conn) {
  std::unordered_map<std::string, ObjectValues> by_object;
  // The map copies `id` for its key, so the string is still whole when a fresh entry moves it into
  // `object_id`. An object already met keeps its entry and the new row is added to it.
  auto entry = [&](std::string id) -> ObjectValues& {
    auto [it, fresh] = by_object.try_emplace(id);
    if (fresh) it->second.object_id = std::move(id);
    return it->second;
  };
  auto s = db::for_each_row(conn, kAllPropertyValues, {}, [&](const db::Row& row) -> Status {
    auto object_id = row.text(0);
    auto definition = row.text(1);
    auto value = row.text(2);
    if (!object_id) return fail(object_id.error());
    if (!definition) return fail(definition.error());
    if (!value) return fail(value.error());
    // `object_id` is copied both times because the lookup and the record each need it; the other
    // two columns are used once and can be moved.
    entry(*object_id).values.push_back(PropertyValue{*object_id, std::move(*definition), std::move(*value)});
    return {};
  });
  if (!s) return fail(s.error());
  s = db::for_each_row(conn, kAllRelationValues, {}, [&](const db::Row& row) -> Status {
    auto object_id = row.text(0);
    auto definition = row.text(1);
    auto target = row.text(2);
    auto position = row.integer(3);
    if (!object_id) return fail(object_id.error());
    if (!definition) return fail(definition.error());
    if (!target) return fail(target.error());
    if (!position) return fail(position.error());
    entry(*object_id)
        .relations.push_back(
            RelationValue{*object_id, std::move(*definition), std::move(*target), *position});
    return {};
  });
  if (!s) return fail(s.error());
  std::vector<ObjectValues> out;
  out.reserve(by_object.size());
  for (auto& [id, values] : by_object) out.push_back(std::move(values));
  // The hash map's order is unspecified. Without this sort, the same database could give
  // differently ordered snapshots.
  sort_by(out, &ObjectValues::object_id);
  return out;
}

Result<std::vector<ObjectReferences>> read_object_references(db::Connection& conn) {
  std::unordered_map<std::string, ObjectReferences> by_source;
  auto s = db::for_each_row(conn, kAllReferences, {}, [&](const db::Row& row) -> Status {
    auto source = row.text(0);
    auto target = row.text(1);
    if (!source) return fail(source.error());
    if (!target) return fail(target.error());
    // try_emplace copies `*source` as the key before the next line moves it into the record.
    // Swapping the two would file the references under an emptied string.
    auto [it, fresh] = by_source.try_emplace(*source);
    if (fresh) it->second.source_object_id = std::move(*source);
    it->second.target_object_ids.push_back(std::move(*target));
    return {};
  });
  if (!s) return fail(s.error());
  std::vector<ObjectReferences> out;
  out.reserve(by_source.size());
  for (auto& [id, refs] : by_source) out.push_back(std::move(refs));
  sort_by(out, &ObjectReferences::source_object_id);
  return out;
}

// The query joins on the search index, so a whiteboard with no index row is left out instead of
// being sent with an empty text. The rows arrive sorted by id and need no sort here.
Result<std::vector<WhiteboardSearchText>> read_whiteboard_texts(db::Connection& conn) {
  std::vector<WhiteboardSearchText> out;
  const db::Param type{kWhiteboardTypeId};
  auto s = db::for_each_row(conn, kWhiteboardTexts, db::Params(&type, 1), [&](const db::Row& row) -> Status {
    auto id = row.text(0);
    auto text = row.text(1);
    if (!id) return fail(id.error());
    if (!text) return fail(text.error());
    out.push_back(WhiteboardSearchText{std::move(*id), std::move(*text)});
    return {};
  });
  if (!s) return fail(s.error());
  return out;
}

// Type definitions in type order, then each owner's local definitions once.
Status read_definitions_and_views(db::Connection& conn, WorkspaceSnapshot& s) {
  // `s.object_types` must be filled by now: with an empty list, no type definition and no view
  // would be read, and nothing would fail.
  for (const auto& type : s.object_types) {
    auto defs = list_type_property_definitions(conn, type.id);
    if (!defs) return fail(defs.error());
    for (auto& d : *defs) s.property_definitions.push_back(std::move(d));
  }
  auto owners = db::read_all_rows(conn, kLocalDefinitionOwners, {}, db::column_text);
  if (!owners) return fail(owners.error());
  std::unordered_set<std::string> seen;
  for (const auto& owner : *owners) {
    // The owners' query repeats an owner for each of its definitions. Without this check, an owner
    // of three would have all three listed three times.
    if (!seen.insert(owner).second) continue;
    auto defs = list_object_property_definitions(conn, owner);
    if (!defs) return fail(defs.error());
    // Only definitions that name this object as their owner are kept; any other in the list would
    // be sent beside the copy already taken from its type.
    for (auto& d : *defs)
      if (d.owner_object_id == owner) s.property_definitions.push_back(std::move(d));
  }
  for (const auto& type : s.object_types) {
    auto views = list_type_views(conn, type.id);
    if (!views) return fail(views.error());
    for (auto& v : *views) s.object_type_views.push_back(std::move(v));
  }
  return {};
}

// Needs `s.revision` set: it is the upper bound of the event page and of the thinning
// instructions. With 2001 events waiting, the first call sends 2000 and returns a cursor holding
// an event id; the next sends the last one and returns (revision, no id), which marks the log as
// caught up.
Status read_events_and_thinnings(db::Connection& conn, const EventsCursor& cursor, ThinningsCursor thinnings,
                                 WorkspaceSnapshot& s) {
  auto page = list_object_events_page(conn, s.revision, cursor, kSnapshotEventsPage);
  if (!page) return fail(page.error());
  if (thinnings.given) {
    // A client that has never received events: (-1, no id).
    if (cursor.revision == kJournalStart.revision && !cursor.event_id) {
      // This client holds no events to thin, so it gets no instructions, just the cursor that
      // stands for those up to this revision. With one instruction of id 1 stored, it receives
      // cursor 1 and an empty list.
      auto at = history_thinnings_cursor_at(conn, s.revision);
      if (!at) return fail(at.error());
      s.history_thinnings_cursor = *at;
    } else if (!page->next.event_id && page->next.revision >= s.revision) {
      // Reached only when this page ends the log. In the middle of it, neither branch runs and the
      // thinning cursor stays null, so no instruction goes out ahead of the events still to come.
      auto rows = list_history_thinnings_after(conn, thinnings.after, s.revision, kSnapshotThinningsPage);
      if (!rows) return fail(rows.error());
      // The last id is taken before the next line moves the rows away. With no rows, the client's
      // own cursor goes back to it unchanged.
      s.history_thinnings_cursor = rows->empty() ? thinnings.after : rows->back().id;
      s.history_thinnings = std::move(*rows);
    }
  }
  // The page is emptied from here on, so the caught-up test above has to stay before these two
  // moves.
  s.object_events = group_events_by_object(std::move(page->events));
  s.object_events_cursor = std::move(page->next);
  // Read whatever the paging state, so a client still in the middle of the log learns of the
  // purges too.
  auto purged = list_purged_objects_not_held(conn);
  if (!purged) return fail(purged.error());
  s.purged_objects = std::move(*purged);
  return {};
}

// Moves a list that was read into its snapshot field, or passes the error on and leaves the field
// as it was. Both sides must hold the same element type.
template <class T>
Status take(Result<std::vector<T>> list, std::vector<T>& into) {
  if (!list) return fail(list.error());
  into = std::move(*list);
  return {};
}

Status read_straight_lists(db::Connection& conn, WorkspaceSnapshot& s) {
  if (auto r = take(list_tree_entries_ordered(conn), s.tree_entries); !r) return r;
  if (auto r = take(list_tags_ordered(conn), s.tags); !r) return r;
  if (auto r = take(list_all_object_tag_pairs(conn), s.object_tags); !r) return r;
  if (auto r = take(snapshot_trash_metas(conn), s.trash); !r) return r;
  if (auto r = take(all_settings(conn), s.settings); !r) return r;
  if (auto r = take(list_members_with_joining(conn), s.members); !r) return r;
  if (auto r = take(list_workstreams(conn), s.pm_workstreams); !r) return r;
  if (auto r = take(list_task_statuses(conn), s.task_statuses); !r) return r;
  // Tasks are read as whole records but sent as TaskDetails, so they are converted one by one and
  // cannot go through `take`.
  auto tasks = list_pm_tasks(conn);
  if (!tasks) return fail(tasks.error());
  s.pm_tasks.reserve(tasks->size());
  for (const auto& task : *tasks) s.pm_tasks.push_back(TaskDetails::from_task(task));
  if (auto r = take(list_milestones(conn), s.pm_milestones); !r) return r;
  if (auto r = take(list_task_types(conn), s.pm_task_types); !r) return r;
  if (auto r = take(list_disciplines(conn), s.pm_disciplines); !r) return r;
  if (auto r = take(list_test_cases(conn), s.pm_test_cases); !r) return r;
  if (auto r = take(list_workstream_links(conn), s.pm_workstream_links); !r) return r;
  if (auto r = take(list_test_case_bugs(conn), s.pm_test_case_bugs); !r) return r;
  return take(list_pm_notifications(conn), s.pm_notifications);
}

// Whole seconds since the epoch; a clock set before 1970 gives 0.
std::int64_t now_seconds() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return s < 0 ? 0 : s;
}

// Objects old enough to need a baseline get one before their events are
// paged; the revision moves when any did.
Status write_due_baselines(db::Connection& conn, std::int64_t now_s) {
  auto treated = ensure_baselines_created_before(conn, now_s < 0 ? 0 : now_s);
  if (!treated) return fail(treated.error());
  // An unconditional bump would move the revision at each pull with an events cursor, and clients
  // that were up to date would no longer match it.
  if (*treated > 0) {
    if (auto r = bump_metadata_revision(conn); !r) return fail(r.error());
  }
  return {};
}

}  // namespace

// A trash row has an id of its own, so the query matches on `original_entry_id`, the id of the
// object it came from.
Result<std::vector<std::string>> list_purged_objects_not_held(db::Connection& conn) {
  return db::read_all_rows(conn, kPurgedNotHeld, {}, db::column_text);
}

Result<std::vector<std::pair<std::string, std::string>>> list_deleted_rows(db::Connection& conn) {
  return db::read_all_rows(conn, "SELECT entity_kind, entity_id FROM deleted_rows ORDER BY entity_kind, entity_id", {},
                           db::columns_text_pair);
}

// A deletion with no stored time is skipped here but still appears in `list_deleted_rows`. Given
// one tag with a NULL time and one with 1234, that list holds both and this one just the second.
Result<std::vector<DeletionTime>> list_deletion_times(db::Connection& conn) {
  return db::list_records<DeletionTime>(conn,
                                        "SELECT entity_kind, entity_id, deleted_at_ms FROM deleted_rows\n"
                                        " WHERE deleted_at_ms IS NOT NULL ORDER BY entity_kind, entity_id",
                                        {});
}

Result<WorkspaceSnapshot> build_workspace_snapshot(db::Connection& conn,
                                                   const std::optional<EventsCursor>& events,
                                                   ThinningsCursor thinnings, std::int64_t now_s) {
  WorkspaceSnapshot s;
  // Without an events cursor nothing is written, so such a request leaves the journal and the
  // revision as they were.
  if (events) {
    if (auto r = write_due_baselines(conn, now_s); !r) return fail(r.error());
  }
  // Read after the baselines, which may have moved it. An earlier value would keep the new
  // baselines out of the page and leave the client one revision behind.
  auto revision = read_metadata_revision(conn);
  if (!revision) return fail(revision.error());
  s.revision = *revision;
  if (auto r = take(list_every_object(conn), s.objects); !r) return fail(r.error());
  if (auto r = take(read_object_values(conn), s.object_values); !r) return fail(r.error());
  if (auto r = take(read_object_references(conn), s.object_references); !r) return fail(r.error());
  if (auto r = take(read_whiteboard_texts(conn), s.whiteboard_search_texts); !r) return fail(r.error());
  if (auto r = take(list_object_types_ordered(conn), s.object_types); !r) return fail(r.error());
  if (auto r = read_definitions_and_views(conn, s); !r) return fail(r.error());
  if (events) {
    if (auto r = read_events_and_thinnings(conn, *events, thinnings, s); !r) return fail(r.error());
  }
  if (auto r = read_straight_lists(conn, s); !r) return fail(r.error());
  return s;
}

Result<WorkspaceSnapshot> workspace_snapshot_for_pull(db::Connection& conn,
                                                      const std::optional<EventsCursor>& events,
                                                      ThinningsCursor thinnings) {
  return build_workspace_snapshot(conn, events, thinnings, now_seconds());
}

Result<WorkspaceSnapshot> build_journal_page_since(db::Connection& conn, std::int64_t since,
                                                   const EventsCursor& events, ThinningsCursor thinnings,
                                                   std::int64_t now_s) {
  auto revision = read_metadata_revision(conn);
  if (!revision) return fail(revision.error());
  // Compared before any baseline is written: the bump they cause would make an up-to-date client
  // look late and send it the whole snapshot. On a mismatch, the builder called here writes the
  // baselines itself.
  if (*revision != since) return build_workspace_snapshot(conn, events, thinnings, now_s);
  // Baselines add events alone: the client's copy still holds the rest.
  if (auto r = write_due_baselines(conn, now_s); !r) return fail(r.error());
  WorkspaceSnapshot s;
  // Read again because the baselines may have moved it. A client at 7 for which one was written
  // gets its page marked 8, and can ask from 8 next time.
  auto now = read_metadata_revision(conn);
  if (!now) return fail(now.error());
  s.revision = *now;
  if (auto r = read_events_and_thinnings(conn, events, thinnings, s); !r) return fail(r.error());
  s.events_alone = true;
  return s;
}

Result<WorkspaceSnapshot> journal_page_for_pull(db::Connection& conn, std::int64_t since,
                                                const EventsCursor& events, ThinningsCursor thinnings) {
  return build_journal_page_since(conn, since, events, thinnings, now_seconds());
}

Result<bool> snapshot_unchanged_since(db::Connection& conn, std::int64_t since,
                                      const std::optional<EventsCursor>& events, ThinningsCursor thinnings) {
  auto revision = read_metadata_revision(conn);
  if (!revision) return fail(revision.error());
  // Any difference counts, a `since` above the present revision included.
  if (since != *revision) return false;
  // An event id in the cursor means the client stopped inside the log, so more is waiting even
  // when its revision is the present one.
  if (events && (events->event_id || events->revision < since)) return false;
  if (thinnings.given) {
    auto at = history_thinnings_cursor_at(conn, since);
    if (!at) return fail(at.error());
    if (*at > thinnings.after) return false;
  }
  return true;
}

Result<std::vector<TrashEntryMeta>> snapshot_trash_metas(db::Connection& conn) {
  auto rows = list_trash_rows(conn);
  if (!rows) return fail(rows.error());
  std::vector<TrashEntryMeta> out;
  out.reserve(rows->size());
  for (auto& row : *rows) {
    // The name and kind are taken first and `row.snapshot` is never moved from, as the digest
    // below needs the full text.
    auto meta = trash_entry_name_and_kind(row.snapshot);
    // Starts from an empty name and "object", which stay when the snapshot cannot be read. The
    // digest covers the stored text either way, so a copy can still tell whether the row it holds
    // is the same.
    TrashEntryMeta m{std::move(row.id), std::move(row.original_entry_id), {}, "object",
                     row.deleted_at,    std::move(row.deleted_by),             sha256_hex(row.snapshot)};
    if (meta) {
      m.name = std::move(meta->name);
      m.entry_kind = std::move(meta->entry_kind);
    }
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<ObjectEventsForObject> group_events_by_object(std::vector<ObjectEvent> events) {
  std::map<std::string, std::vector<ObjectEvent>> by_object;
  // The subscript copies the id as key before push_back moves the event, so the id is still there
  // to read. Events b1, a1, b2 become a: [a1], then b: [b1, b2].
  for (auto& e : events) by_object[e.object_id].push_back(std::move(e));
  std::vector<ObjectEventsForObject> out;
  out.reserve(by_object.size());
  for (auto& [id, list] : by_object) out.push_back(ObjectEventsForObject{id, std::move(list)});
  return out;
}

}  // namespace ombrel
