#include "core/sync/server_put_back.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "core/db/id_list.hpp"
#include "core/db/rows.hpp"
#include "core/journal/event_exchange.hpp"
#include "core/journal/events.hpp"
#include "core/query/members.hpp"
#include "core/query/trash.hpp"
#include "core/records/access.hpp"
#include "core/records/builtin_types.hpp"
#include "core/records/trash_snapshot.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/sync/changed_fields.hpp"
#include "core/sync/kept_versions.hpp"
#include "core/sync/metadata_op.hpp"
#include "core/sync/queue.hpp"
#include "core/sync/snapshot_build.hpp"

namespace ombrel {

namespace {

using Ops = std::vector<MetadataOp>;
using Ids = std::unordered_set<std::string_view>;

// The kinds that carry their row whole: the op that sends one row again.
template <MetadataOpKind K>
constexpr auto upsert = [](const auto& row) { return MetadataOp(MetadataOpFields<K>{row}); };

// The same for a row a push's deletion leaves listed deleted on the server
// (see kRowsNotedWhole), said sent again when the server lacks it and
// lists no push's deletion of it (`held_or_deleted` names none of it
// there): should a push delete it there before this op
// lands, the server held it meanwhile from another copy that sent it first,
// and the deletion holds. A row the server holds otherwise, or listed
// deleted already, carries a change its deleter never saw: it goes as any,
// but where the queue of this copy names it (see `ops_to_send_again`).
template <MetadataOpKind K>
auto upsert_unless_held(const Ids& held_or_deleted) {
  return [&held_or_deleted](const auto& row) {
    return MetadataOp(
        MetadataOpFields<K>{row, held_or_deleted.contains(row.id) ? std::nullopt : std::optional<bool>(true)});
  };
}

// What `here` holds that `there` lacks or holds otherwise, one op a row as
// `make` writes it, in the order of `here`; rows `skip` names stay here.
template <class T, class Key, class Make>
void send_differing(const std::vector<T>& here, const std::vector<T>& there, Key key, Make make, Ops& out,
                    const Ids& skip = {}) {
  std::unordered_map<std::string_view, const T*> theirs;
  theirs.reserve(there.size());
  for (const T& row : there) theirs.emplace(std::invoke(key, row), &row);
  for (const T& row : here) {
    const std::string_view id = std::invoke(key, row);
    if (skip.contains(id)) continue;
    auto it = theirs.find(id);
    if (it == theirs.end() || !(*it->second == row)) out.push_back(make(row));
  }
}

// Whether the server's row may be another member's change made after the
// server went back, which the deletion must not take: it is not when the
// server wrote nothing since, when the row is the one this copy deleted, or
// when it was changed before this copy's last change of it. A row the note
// does not keep counts as changed.
template <class T>
bool changed_there_after(const T& there, const DeletionNote& note) {
  if (note.server_wrote_nothing_since) return false;
  if (!note.row) return true;
  if (json::to_text(there) == *note.row) return false;
  if constexpr (requires { there.updated_at; }) {
    auto held = json::from_text<T>(*note.row);
    if (held && there.updated_at < held->updated_at) return false;
  }
  return true;
}

// The rows of one kind this copy deleted whose deletion the server lost
// (`deleted`): one deletion a row the server holds, as this copy left it,
// and this copy does not (a row made here again since stays, and goes as
// any other; one another member changed there since stays there).
template <class T, class Key, class Make>
void send_deletions(const std::vector<const DeletionNote*>& deleted, const std::vector<T>& here,
                    const std::vector<T>& there, Key key, Make make, Ops& out) {
  if (deleted.empty()) return;
  Ids held_here;
  for (const T& row : here) held_here.insert(std::invoke(key, row));
  std::unordered_map<std::string_view, const T*> held_there;
  for (const T& row : there) held_there.emplace(std::invoke(key, row), &row);
  for (const DeletionNote* note : deleted) {
    auto it = held_there.find(note->entity_id);
    if (it != held_there.end() && !held_here.contains(note->entity_id) && !changed_there_after(*it->second, *note))
      out.push_back(make(note->entity_id));
  }
}

template <MetadataOpKind K>
constexpr auto deletion = [](const std::string& id) { return MetadataOp(MetadataOpFields<K>{id}); };

// Each kind of row whose deletion this copy notes, but an object's (the
// trash moves and purges carry those), and the places taken out of the
// tree: `visit` gets the kind's name, its rows here and there, their key and
// the op that deletes one.
template <class Visit>
void for_each_noted_kind(const WorkspaceSnapshot& here, const WorkspaceSnapshot& there, Visit&& visit) {
  using enum MetadataOpKind;
  visit("object_type_view", here.object_type_views, there.object_type_views, &ObjectTypeView::id,
        deletion<DeleteObjectTypeView>);
  visit("property_definition", here.property_definitions, there.property_definitions, &PropertyDefinition::id,
        deletion<DeletePropertyDefinition>);
  visit("object_type", here.object_types, there.object_types, &ObjectType::id, deletion<DeleteObjectType>);
  visit("tag", here.tags, there.tags, &Tag::id, deletion<DeleteTag>);
  visit("tree_entry", here.tree_entries, there.tree_entries, &TreeEntry::id, deletion<RemoveTreePlacement>);
  visit("pm_notification", here.pm_notifications, there.pm_notifications, &PmNotification::id,
        deletion<DeletePmNotification>);
  visit("pm_tc_bug", here.pm_test_case_bugs, there.pm_test_case_bugs, &PmTestCaseBug::id,
        deletion<DeletePmTestCaseBug>);
  visit("pm_link", here.pm_workstream_links, there.pm_workstream_links, &PmWorkstreamLink::id,
        deletion<DeletePmWorkstreamLink>);
  visit("pm_test_case", here.pm_test_cases, there.pm_test_cases, &PmTestCase::id, deletion<DeletePmTestCase>);
  visit("pm_milestone", here.pm_milestones, there.pm_milestones, &PmMilestone::id, deletion<DeletePmMilestone>);
  visit("pm_discipline", here.pm_disciplines, there.pm_disciplines, &PmDiscipline::id,
        deletion<DeletePmDiscipline>);
  visit("pm_task_type", here.pm_task_types, there.pm_task_types, &PmTaskType::id, deletion<DeletePmTaskType>);
  visit("task_status", here.task_statuses, there.task_statuses, &TaskStatus::id, deletion<DeleteTaskStatus>);
  visit("pm_workstream", here.pm_workstreams, there.pm_workstreams, &PmWorkstream::id,
        deletion<DeletePmWorkstream>);
}

// A chantier the server holds with a task or a test case in it that these
// deletions leave there: the server keeps such a chantier against a copy's
// deletion (the copy saw it empty), so finding it again is no sign of a
// deletion lost, and sending that deletion again would come back each pull.
// Looks at the ops of `out` from `from` on, those these deletions added.
void keep_chantiers_still_holding(const WorkspaceSnapshot& there, Ops& out, std::size_t from) {
  const auto found = out.begin() + static_cast<std::ptrdiff_t>(from);
  std::unordered_set<std::string_view> test_cases_going;
  for (const auto& op : std::ranges::subrange(found, out.end()))
    if (const auto* d = std::get_if<MetadataOp::DeletePmTestCase>(&op.data)) test_cases_going.insert(d->id);
  std::unordered_set<std::string_view> holding;
  for (const auto& c : there.pm_test_cases)
    if (!test_cases_going.contains(c.id)) holding.insert(c.workstream_id);
  for (const auto& t : there.pm_tasks)
    if (t.workstream_id) holding.insert(*t.workstream_id);
  if (holding.empty()) return;
  out.erase(std::remove_if(found, out.end(),
                           [&](const MetadataOp& op) {
                             const auto* d = std::get_if<MetadataOp::DeletePmWorkstream>(&op.data);
                             return d && holding.contains(d->id);
                           }),
            out.end());
}

// The deletions made here whose acknowledgement the server lost: the server
// brought the row back from its file, and would bring it back to every copy.
void send_deletions_it_lost(const std::vector<DeletionNote>& notes, const WorkspaceSnapshot& here,
                            const WorkspaceSnapshot& there, Ops& out) {
  std::unordered_map<std::string_view, std::vector<const DeletionNote*>> by_kind;
  for (const auto& note : notes) by_kind[note.entity_kind].push_back(&note);
  const std::size_t before = out.size();
  for_each_noted_kind(here, there,
                      [&](std::string_view kind, const auto& mine, const auto& theirs, auto key, auto make) {
                        if (auto it = by_kind.find(kind); it != by_kind.end())
                          send_deletions(it->second, mine, theirs, key, make, out);
                      });
  keep_chantiers_still_holding(there, out, before);
}

// The member this copy's user (`author`, its profile) is, as the server
// names its pushes; none while this copy does not know it.
Result<std::optional<std::string>> own_member(db::Connection& conn, std::string_view author) {
  if (author.empty()) return std::nullopt;
  return username_of_profile(conn, author);
}

// The takings among `notes` of notifications meant for another member than
// this copy's user (`author`, its profile): the server takes a notification
// back only for its target, and refuses them each time they go. Their notes
// go (the next whole pull brings the notification back here) and they leave
// `notes`. None while this copy does not know which member its user is.
Status forget_takings_of_others(db::Connection& conn, std::vector<DeletionNote>& notes, std::string_view author) {
  auto own = own_member(conn, author);
  if (!own) return fail(own.error());
  if (!*own) return {};
  std::vector<std::string> refused;
  std::erase_if(notes, [&](const DeletionNote& note) {
    if (note.entity_kind != "pm_notification" || !note.row) return false;
    auto held = json::from_text<PmNotification>(*note.row);
    if (!held || held->target == **own) return false;
    refused.push_back(note.entity_id);
    return true;
  });
  if (refused.empty()) return {};
  return db::run(conn,
                 "DELETE FROM sync_changed_fields WHERE entity_kind = 'pm_notification' AND field = '-'\n"
                 "   AND entity_id IN (SELECT value FROM json_each(?1))",
                 {db::id_list_param(refused)});
}

// A row comes back under its id only from a copy that sends again what it
// held once the server went back: its maker, after this copy's deletion
// reached the server or while the server lacks the row. The deletions this
// copy made are kept for that: one of a row the server put back lacks stays
// acknowledged there (see send_again_deletions_undone), where it would
// otherwise be forgotten with the pull and the row would come back for good.
// A deletion that goes again over a server that wrote nothing since takes
// the server's row whatever it is: its note keeps that row, the one a later
// put-back to the same file brings back, which the deletion takes again.
Status keep_deletions_of_rows_it_lacks(db::Connection& conn, const std::vector<DeletionNote>& deletions,
                                       const WorkspaceSnapshot& there) {
  if (deletions.empty()) return {};
  std::unordered_map<std::string_view, std::vector<const DeletionNote*>> by_kind;
  for (const auto& note : deletions) by_kind[note.entity_kind].push_back(&note);
  Status status;
  for_each_noted_kind(there, there, [&](std::string_view kind, const auto&, const auto& theirs, auto key, auto) {
    auto notes = by_kind.find(kind);
    if (!status || notes == by_kind.end()) return;
    std::unordered_map<std::string_view, const typename std::remove_cvref_t<decltype(theirs)>::value_type*> held;
    for (const auto& row : theirs) held.emplace(std::invoke(key, row), &row);
    for (const DeletionNote* note : notes->second) {
      auto row = held.find(note->entity_id);
      if (row != held.end()) {
        if (!note->server_wrote_nothing_since) continue;
        status = db::run(conn,
                         "UPDATE sync_changed_fields SET deleted_row = ?3\n"
                         " WHERE entity_kind = ?1 AND entity_id = ?2 AND field = '-'",
                         {note->entity_kind, note->entity_id, json::to_text(*row->second)});
      } else if (there.revision_lineage) {
        status = db::run(
            conn,
            "UPDATE sync_changed_fields SET acknowledged_revision = ?3, acknowledged_lineage = ?4\n"
            " WHERE entity_kind = ?1 AND entity_id = ?2 AND field = '-'\n"
            "   AND NOT EXISTS (SELECT 1 FROM sync_queue q WHERE q.entity_kind = ?1 AND q.entity_id = ?2)",
            {note->entity_kind, note->entity_id, there.revision, *there.revision_lineage});
      }
      if (!status) return;
    }
  });
  return status;
}

// One object's values, tags and references as a snapshot lists them.
struct Pieces {
  const ObjectValues* values = nullptr;
  std::vector<std::string> tags;
  const std::vector<std::string>* references = nullptr;
};

std::unordered_map<std::string_view, Pieces> pieces_of(const WorkspaceSnapshot& s) {
  std::unordered_map<std::string_view, Pieces> by_object;
  for (const auto& v : s.object_values) by_object[v.object_id].values = &v;
  for (const auto& [object, tag] : s.object_tags) by_object[object].tags.push_back(tag);
  for (const auto& r : s.object_references) by_object[r.source_object_id].references = &r.target_object_ids;
  return by_object;
}

// Links this copy's user put on, by object: each tag with the time of the
// journal's change that put it on.
using LinksByObject = std::unordered_map<std::string, std::vector<std::pair<std::string, std::int64_t>>>;

// The links whose last change in this copy's journal is `author`'s putting
// on, of a tag this copy no longer holds but the server does, on an object
// both hold: a pull of the tag's deletion took them off here, with no
// journal line, and the server went back to before that deletion. They go
// again as the journal orders them, or no copy would send them: the
// server's file holds them not, and this one lost them with the tag.
Result<LinksByObject> links_lost_with_their_tag(db::Connection& conn, const WorkspaceSnapshot& here,
                                                const WorkspaceSnapshot& there, std::string_view author) {
  LinksByObject out;
  if (author.empty()) return out;
  auto rows = db::read_all_rows(
      conn,
      "SELECT e.object_id, e.element_id, e.changed_at_ms FROM object_events e\n"
      " WHERE e.event_kind = ?1 AND e.is_baseline = 0 AND e.changed_by = ?3 AND e.next_value IS NOT NULL\n"
      "   AND NOT EXISTS (SELECT 1 FROM tags t WHERE t.id = e.element_id)\n"
      "   AND NOT EXISTS (SELECT 1 FROM object_events l\n"
      "     WHERE l.object_id = e.object_id AND l.is_baseline = 0 AND l.event_kind IN (?1, ?2)\n"
      "     AND l.element_id = e.element_id AND l.property_definition_id IS NULL\n"
      "     AND (l.changed_at_ms, l.ordinal, l.id) > (e.changed_at_ms, e.ordinal, e.id))",
      {event_kind::kTag, event_kind::kErasure, author},
      [](const db::Row& row) -> Result<std::tuple<std::string, std::string, std::int64_t>> {
        auto object = row.text(0);
        auto tag = row.text(1);
        auto at = row.integer(2);
        if (!object || !tag || !at) return fail(!object ? object.error() : !tag ? tag.error() : at.error());
        return std::tuple{std::move(*object), std::move(*tag), *at};
      });
  if (!rows) return fail(rows.error());
  if (rows->empty()) return out;
  auto ids = [](const auto& rows) {
    Ids out;
    for (const auto& row : rows) out.insert(row.id);
    return out;
  };
  const Ids tags_there = ids(there.tags);
  const Ids objects = ids(there.objects);
  const Ids objects_here = ids(here.objects);
  for (auto& [object, tag, at] : *rows)
    if (tags_there.contains(tag) && objects.contains(object) && objects_here.contains(object))
      out[std::move(object)].emplace_back(std::move(tag), at);
  return out;
}

// The values, tags and references of the objects held here that the server
// holds otherwise (an object it lacks holds none there); `lost`, links
// counted as held here; `ours`, the pieces of `here`.
void send_differing_pieces(const WorkspaceSnapshot& here, const WorkspaceSnapshot& there,
                           const std::unordered_map<std::string_view, Pieces>& ours, const Ids& gone,
                           const LinksByObject& lost, Ops& out) {
  const auto theirs = pieces_of(there);
  static const Pieces kNone;
  static const std::vector<std::string> kNoIds;
  auto find = [](const auto& map, std::string_view id) -> const Pieces& {
    auto it = map.find(id);
    return it == map.end() ? kNone : it->second;
  };
  for (const auto& object : here.objects) {
    if (gone.contains(object.id)) continue;
    const Pieces& mine = find(ours, object.id);
    const Pieces& other = find(theirs, object.id);
    static const ObjectValues kNoValues;
    const ObjectValues& values = mine.values ? *mine.values : kNoValues;
    const ObjectValues& their_values = other.values ? *other.values : kNoValues;
    if (values.values != their_values.values || values.relations != their_values.relations)
      out.push_back(MetadataOp::SetPropertyValues{object.id, values.values, values.relations});
    std::vector<std::string> tags = mine.tags;
    if (const auto it = lost.find(object.id); it != lost.end())
      for (const auto& [tag, at] : it->second)
        if (std::ranges::find(tags, tag) == tags.end()) tags.push_back(tag);
    if (tags != other.tags) out.push_back(MetadataOp::SetObjectTags{object.id, std::move(tags)});
    const auto& targets = mine.references ? *mine.references : kNoIds;
    if (targets != (other.references ? *other.references : kNoIds))
      out.push_back(MetadataOp::SetObjectReferences{object.id, targets});
  }
}

// The rows held here as the server holds them of which a pull wrote a field
// that the server held only at revisions it lost (see
// name_the_fields_it_lost): the field set back by a change the server lost
// is the server's again, and with nothing sent of it an older change sent
// again by a copy that lost the later one would land over it. They go like
// the others, with the fields so pulled, their times and their journal
// lines; one the server lacks or holds in its trash goes already or not.
Status send_rows_pulled_alike(db::Connection& conn, const WorkspaceSnapshot& here, const WorkspaceSnapshot& there,
                              const std::unordered_map<std::string_view, Pieces>& pieces, const Ids& gone, Ops& out) {
  auto rows = rows_with_fields_pulled_from_what_the_server_lost(conn, there.revision, there.revision_lineage,
                                                                there.revision_lineages);
  if (!rows) return fail(rows.error());
  if (rows->empty()) return {};
  auto key = [](std::string_view kind, std::string_view id) { return std::string(kind) + '\x1f' + std::string(id); };
  std::unordered_set<std::string> queued;
  for (const auto& op : out) {
    const MetadataOpQueueMeta meta = op.queue_meta();
    queued.insert(key(meta.entity_kind, meta.entity_id));
  }
  std::unordered_map<std::string_view, const Object*> objects;
  for (const auto& o : here.objects) objects.emplace(o.id, &o);
  std::unordered_map<std::string_view, const TaskDetails*> tasks;
  for (const auto& t : here.pm_tasks) tasks.emplace(t.object_id, &t);
  for (const auto& [kind, id] : *rows) {
    if (gone.contains(id) || !objects.contains(id) || queued.contains(key(kind, id))) continue;
    const auto piece = pieces.find(id);
    if (kind == "object")
      out.push_back(upsert<MetadataOpKind::UpsertObject>(*objects.at(id)));
    else if (const auto task = tasks.find(id); kind == "task_details" && task != tasks.end())
      out.push_back(upsert<MetadataOpKind::UpsertTaskDetails>(*task->second));
    else if (kind == "object_tags")
      out.push_back(MetadataOp::SetObjectTags{id, piece == pieces.end() ? std::vector<std::string>() : piece->second.tags});
    else if (kind == "property_values") {
      static const ObjectValues kNoValues;
      const ObjectValues& values = piece != pieces.end() && piece->second.values ? *piece->second.values : kNoValues;
      out.push_back(MetadataOp::SetPropertyValues{id, values.values, values.relations});
    }
  }
  return {};
}

// Parents before their children, so that each placement finds its parent.
std::vector<const TreeEntry*> parents_first(const std::vector<TreeEntry>& entries) {
  Ids ids;
  for (const auto& e : entries) ids.insert(e.id);
  std::unordered_map<std::string_view, std::vector<const TreeEntry*>> children;
  std::vector<const TreeEntry*> order;
  order.reserve(entries.size());
  for (const auto& e : entries) {
    if (e.parent_entry_id && ids.contains(*e.parent_entry_id))
      children[*e.parent_entry_id].push_back(&e);
    else
      order.push_back(&e);
  }
  for (std::size_t i = 0; i < order.size(); ++i) {
    auto it = children.find(order[i]->id);
    if (it != children.end()) order.insert(order.end(), it->second.begin(), it->second.end());
  }
  return order;
}

void send_differing_placements(const WorkspaceSnapshot& here, const WorkspaceSnapshot& there, const Ids& gone,
                               Ops& out) {
  std::unordered_map<std::string_view, const TreeEntry*> theirs;
  for (const auto& e : there.tree_entries) theirs.emplace(e.id, &e);
  for (const TreeEntry* e : parents_first(here.tree_entries)) {
    if (gone.contains(e->id)) continue;
    auto it = theirs.find(e->id);
    if (it == theirs.end() || !(*it->second == *e)) out.push_back(MetadataOp::SetTreePlacement{*e});
  }
}

// Whether a row held light keeps the row this copy gave the host (its
// object, folder or whiteboard), text or none: a light row of the host's
// listing keeps only its entry.
bool keeps_given_row(std::string_view text) {
  auto stored = parse_trash_snapshot(text, "(pending)");
  const auto* current = stored ? std::get_if<TrashSnapshot>(&*stored) : nullptr;
  return current && current->content_pending && (current->object || current->folder || current->whiteboard);
}

// The op that sends a row kept from what this copy gave the host whole
// again; none when its snapshot does not read.
std::optional<MetadataOp> trash_row_sent_whole(TrashEntry row) {
  auto whole = trash_snapshot_held_as(row.snapshot, std::nullopt);
  if (!whole) return std::nullopt;
  row.snapshot = std::move(*whole);
  return MetadataOp::UpsertTrashEntry{std::move(row)};
}

// The op that gives the text a row held light keeps to the host's row of
// its object, and nothing else: the server joins a text alone to the row
// that holds the object and makes no row of it. Sent whole, the row would be
// a move, which holds over a restore that reached the server first, and
// would take a page another member restored back to the trash on every
// copy; the pull after it gives the text to the page alive again (see
// keep_given_text). None unless the row is held light and keeps text.
std::optional<MetadataOp> trash_row_text_alone(TrashEntry row) {
  auto stored = parse_trash_snapshot(row.snapshot, "(pending)");
  const auto* held = stored ? std::get_if<TrashSnapshot>(&*stored) : nullptr;
  if (!held || !held->content_pending || !held->content_state) return std::nullopt;
  const TrashSnapshot text{.snapshot_version = kTrashSnapshotVersion,
                           .entry = TreeEntry{.id = row.original_entry_id,
                                              .entry_kind = trash_snapshot_preview(*stored).entry_kind},
                           .content_state = held->content_state};
  row.snapshot = write_trash_snapshot(text);
  return MetadataOp::UpsertTrashEntry{std::move(row)};
}

// The moves to the trash made here that the server does not hold: the
// object leaves the server as it left this copy, then the row follows. A
// row held light goes not: only the server held it whole, and a light row
// there would keep the object from every copy that still holds it, text
// and all, while nobody could restore it; the object stays as the server
// and the other copies have it. One that keeps the text this copy gave the
// server goes whole again while the server holds the object in its trash,
// which takes the text into its row. One that keeps the row this copy gave,
// text or none, goes whole again where the server holds the object nowhere
// (put back to before the row): no copy may hold it whole any more, and
// without it the object would leave every copy. The object alive
// there gets its text back from the pull (see keep_given_text); one deleted
// there for good stays so. Every row that goes goes after the object's
// deletion, whatever the pull showed of it: before this push lands, its
// maker's copy may send it again alive, or another member restore it from
// the row the server held, and a row beside a live object holds it twice
// on every copy (the move goes again over such a restore, as it would over
// a restore made before it: the page waits in the trash, text and all).
Status send_trash_moves(db::Connection& conn, const WorkspaceSnapshot& there, Ops& out) {
  auto rows = list_trash_rows(conn);
  if (!rows) return fail(rows.error());
  Ids their_rows;
  Ids in_their_trash;
  for (const auto& t : there.trash) {
    their_rows.insert(t.id);
    in_their_trash.insert(t.original_entry_id);
  }
  Ids alive;
  for (const auto& o : there.objects) alive.insert(o.id);
  const Ids purged_there(there.purged_objects.begin(), there.purged_objects.end());
  for (auto& row : *rows) {
    const std::string_view object = row.original_entry_id;
    const bool held_nowhere =
        !alive.contains(object) && !in_their_trash.contains(object) && !purged_there.contains(object);
    if (trash_entry_keeps_given_text(row.snapshot) || (held_nowhere && keeps_given_row(row.snapshot))) {
      if (!in_their_trash.contains(object) && !held_nowhere) continue;
      std::string id(object);
      if (auto op = trash_row_sent_whole(std::move(row))) {
        out.push_back(MetadataOp::DeleteObject{std::move(id)});
        out.push_back(std::move(*op));
      }
      continue;
    }
    if (their_rows.contains(row.id) || trash_entry_content_pending(row.snapshot)) continue;
    out.push_back(MetadataOp::DeleteObject{row.original_entry_id});
    out.push_back(MetadataOp::UpsertTrashEntry{std::move(row)});
  }
  return {};
}

// The deletions for good made here that the server no longer knows: what
// it holds again of them (alive, or in its trash) goes as it went here, and
// each is remembered there as purged, so that no copy still holding one
// brings it back. The server takes the purge of its trash from an owner or
// an admin alone; an editor's copy sends again only the deletion for good
// of what the server holds alive, as its removal went (the object, then its
// purge), which the server takes from whoever may edit: left there, it would
// come back to every copy, and the journal the remover erased with it would
// stay on the copies that had pulled it. So does its removal for good of
// what the server lacks, when this copy made it (a task deleted): the server
// would not remember it purged, this copy would forget it with the pull, and
// a copy that still holds the object (its maker's) would send it back alive.
// So do the deletions for good of others that this copy pulled from
// revisions the server lost: the deleter's copy may have lost them too (put
// back from a backup), and the server would bring the object back to every
// copy. Only those the server listed: one it never took stays forgotten.
// An owner's or an admin's deletion for good of what the server lacks goes
// the same way, the object before its purge, whether this copy deleted it
// (a task) or emptied it from the trash (a page, a board, a page and those
// it holds): another copy may send the object again before this push lands,
// and a purge alone spares an object alive. What the server holds in its
// trash stays out: a restore made there meanwhile stands.
// A reader's copy queues them as an editor's: it made them as one, and they
// wait there until its role lets it send them.
Status send_purges(db::Connection& conn, const WorkspaceSnapshot& there, Ops& out) {
  const auto role = there.my_role ? member_role_from_name(*there.my_role) : std::nullopt;
  const bool empties_trash = role == MemberRole::Owner || role == MemberRole::Admin;
  if (!empties_trash && role != MemberRole::Editor && role != MemberRole::Viewer) return {};
  auto purged_here = list_purged_objects_not_held(conn);
  if (!purged_here) return fail(purged_here.error());
  const Ids purged_there(there.purged_objects.begin(), there.purged_objects.end());
  Ids alive;
  for (const auto& o : there.objects) alive.insert(o.id);
  Ids in_their_trash;
  for (const auto& t : there.trash) in_their_trash.insert(t.original_entry_id);
  if (!empties_trash) {
    auto removed = rows_deleted_here(conn, "object");
    if (!removed) return fail(removed.error());
    auto listed = rows_pulled_from_what_the_server_lost(conn, kPulledPurge, there.revision, there.revision_lineage,
                                                        there.revision_lineages);
    if (!listed) return fail(listed.error());
    Ids told(removed->begin(), removed->end());
    told.insert(listed->begin(), listed->end());
    for (const auto& id : *purged_here) {
      if (purged_there.contains(id) || in_their_trash.contains(id)) continue;
      if (!alive.contains(id) && !told.contains(id)) continue;
      out.push_back(MetadataOp::DeleteObject{id});
      out.push_back(MetadataOp::PurgeVersions{{id}});
    }
    return {};
  }
  MetadataOp::PurgeVersions purge;
  for (const auto& id : *purged_here) {
    if (purged_there.contains(id)) continue;
    if (alive.contains(id) || !in_their_trash.contains(id)) out.push_back(MetadataOp::DeleteObject{id});
    purge.target_ids.push_back(id);
  }
  if (purge.target_ids.empty()) return {};
  const Ids purged(purge.target_ids.begin(), purge.target_ids.end());
  out.push_back(std::move(purge));
  for (const auto& t : there.trash)
    if (purged.contains(t.original_entry_id)) out.push_back(MetadataOp::DeleteTrashEntry{t.id});
  return {};
}

// The restores made here of what the server holds in its trash again: the
// object alive here, made again here since what the server holds (its
// insertion waits again to be sent), and the trash row this copy took out
// by restoring it gone from here. Its rows go again, then the deletion of
// the server's row as a restore's, so that the server brings the object
// back from its own copy first. An object another member trashed on the
// server since is not one this copy made again: it goes to the trash here
// as there, and so does one this copy made whose trash row it never held
// (another member's move, sent again to the server put back first).
struct Restore {
  std::string_view trash_id;
  std::string_view object_id;
};
Result<std::vector<Restore>> restores_it_lost(db::Connection& conn, const WorkspaceSnapshot& here,
                                              const WorkspaceSnapshot& there) {
  auto made = rows_made_unsent(conn, "object");
  if (!made) return fail(made.error());
  const std::unordered_set<std::string_view> made_here(made->begin(), made->end());
  auto restored = rows_deleted_here(conn, "trash");
  if (!restored) return fail(restored.error());
  const std::unordered_set<std::string_view> restored_here(restored->begin(), restored->end());
  Ids alive;
  for (const auto& o : here.objects) alive.insert(o.id);
  Ids trash_here;
  for (const auto& t : here.trash) trash_here.insert(t.id);
  std::vector<Restore> restores;
  for (const auto& t : there.trash)
    if (alive.contains(t.original_entry_id) && made_here.contains(t.original_entry_id) && !trash_here.contains(t.id) &&
        restored_here.contains(t.id))
      restores.push_back({t.id, t.original_entry_id});
  return restores;
}

// On a copy that notes what it changes, the rows of `kind` held here that it
// did not make or change since the server acknowledged them: the server
// that lacks one or holds it otherwise lost no change of this copy's, and
// this copy may merely be behind (another member deleted or changed it),
// so the row stays as the server has it; its maker sends it again.
template <class T, class Key>
Result<Ids> unchanged_here(db::Connection& conn, std::string_view kind, const std::vector<T>& here, Key key) {
  auto changed = rows_changed_unsent(conn, kind);
  if (!changed) return fail(changed.error());
  const std::unordered_set<std::string> noted(changed->begin(), changed->end());
  Ids unchanged;
  for (const T& row : here) {
    const std::string_view id = std::invoke(key, row);
    if (!noted.contains(std::string(id))) unchanged.insert(id);
  }
  return unchanged;
}

// The objects the server holds that this copy neither made nor changed
// since the server acknowledged them, whose last-change stamp here is later
// than the server's: a stamp this copy pulled from the file the server no
// longer has (text stamped just after its backup). The row takes the
// server's stamp, as every copy that never pulled that one holds it; a
// pull keeps the later of two stamps and would keep this one for good. A
// copy that notes nothing of what it changed cannot tell: it keeps its own.
// A stamp that names this copy's user (`author`) stays: that copy sends it
// again, and the others pull it back from the server. A row this copy
// changed takes the server's stamp too when the one here names another
// member: that member's later change, pulled over this copy's own stamp, is
// what the server lost, and the server never takes it from this copy (it
// stamps the row with this copy's change); kept, the pull's later stamp
// would stay here alone for good.
Status take_the_servers_stamps(db::Connection& conn, const WorkspaceSnapshot& there, std::string_view author) {
  auto noting = notes_changed_fields(conn);
  if (!noting) return fail(noting.error());
  if (!*noting) return {};
  auto changed = rows_changed_unsent(conn, "object");
  if (!changed) return fail(changed.error());
  const std::unordered_set<std::string> mine(changed->begin(), changed->end());
  auto read = db::read_all_rows(
      conn, "SELECT id, updated_at FROM objects WHERE ?1 = '' OR updated_by IS NOT ?1", {std::string(author)},
      [](const db::Row& row) -> Result<std::pair<std::string, std::int64_t>> {
        auto id = row.text(0);
        if (!id) return fail(id.error());
        auto at = row.integer(1);
        if (!at) return fail(at.error());
        return std::pair{std::move(*id), *at};
      });
  if (!read) return fail(read.error());
  const std::unordered_map<std::string, std::int64_t> stamped_here(std::make_move_iterator(read->begin()),
                                                                   std::make_move_iterator(read->end()));
  // The stamps written here are the server's, not a change of this copy:
  // the notes of those two fields are put back as they were, or the
  // noting triggers would send the server its own stamp as this copy's.
  constexpr std::string_view stamp_notes =
      "sync_changed_fields WHERE entity_kind = 'object' AND field IN ('updated_at', 'updated_by')";
  if (auto s = conn.execute_batch("DROP TABLE IF EXISTS temp.held_stamp_notes; CREATE TEMP TABLE held_stamp_notes AS "
                                  "SELECT * FROM " + std::string(stamp_notes));
      !s)
    return s;
  for (const auto& o : there.objects) {
    auto it = stamped_here.find(o.id);
    if (it == stamped_here.end() || (author.empty() && mine.contains(o.id))) continue;
    // An older stamp here moves on with the pull, which keeps the later.
    if (it->second <= o.updated_at) continue;
    if (auto s = db::run(conn, "UPDATE objects SET updated_at = ?2, updated_by = ?3 WHERE id = ?1",
                         {o.id, o.updated_at, o.updated_by});
        !s)
      return s;
  }
  return conn.execute_batch("DELETE FROM " + std::string(stamp_notes) +
                            "; INSERT INTO sync_changed_fields SELECT * FROM temp.held_stamp_notes;"
                            " DROP TABLE temp.held_stamp_notes;");
}

// On a copy that notes nothing of what it changed: the objects gone from
// the server, and those a member changed there after this copy last did
// (a push made since the server went back carries its sender's whole row):
// their rows stay as the server has them.
Ids changed_there_since(const WorkspaceSnapshot& here, const WorkspaceSnapshot& there, const Ids& gone) {
  std::unordered_map<std::string_view, std::int64_t> changed_at;
  for (const auto& o : there.objects) changed_at.emplace(o.id, o.updated_at);
  Ids skip = gone;
  for (const auto& o : here.objects) {
    auto it = changed_at.find(o.id);
    if (it != changed_at.end() && it->second > o.updated_at) skip.insert(o.id);
  }
  return skip;
}

// The ids of `members` the server does not hold, once each.
std::vector<std::string> lacking(const std::vector<std::string>& members, const Ids& held) {
  std::vector<std::string> out;
  for (const auto& id : members)
    if (!held.contains(id) && std::ranges::find(out, id) == out.end()) out.push_back(id);
  return out;
}
std::vector<std::string> lacking(const std::vector<PropertyValue>& values, const std::vector<RelationValue>& relations,
                                 const Ids& held) {
  std::vector<std::string> definitions;
  for (const auto& v : values) definitions.push_back(v.property_definition_id);
  for (const auto& r : relations) definitions.push_back(r.property_definition_id);
  return lacking(definitions, held);
}

// On a copy that notes what it changes, a row goes again with the fields
// of it this copy changed that the server lost, and those a pull wrote
// here that the server held only at revisions it lost (their author's copy
// may have lost them too), with the time of the change that made each, and
// no other: the rest may be older than another member's change made since
// the server went back, or sent again by the copy that made it. A row the
// server lacks is still made whole by the first copy that sends it (the
// others' fields then go over it, whatever their order); one this copy made
// and changed no further names none. The values and tags of an object go
// by definition and by tag: only those this copy changed, its maker's
// included, and those of a tag or definition the server lacks, which this
// copy makes again whole, or of an object it lacks, which this copy makes
// again with all it holds:
// whoever put them there, the server lost them with it.
//
// An object's time of its last change goes again too where this copy holds
// it later than the server does and names this copy's user (`author`) its
// author: the server may have stamped it itself (the text of a page,
// stored before the backup and stamped after it) and lost it with the
// file. The server names the pusher the author, so only that user's copy
// sends it, as it does its own events. So it goes where the server holds
// the object in its trash or nowhere: a restore there brings back the
// server's own older copy before the row goes over it, and the note of a
// stamp the server passed over (the object then in its trash) may stand
// acknowledged in its new run.
Status name_the_fields_it_lost(db::Connection& conn, const WorkspaceSnapshot& there, std::string_view author,
                               const LinksByObject& lost_links, Ops& ops) {
  Ids objects;
  std::unordered_map<std::string_view, std::int64_t> stamped_there;
  for (const auto& o : there.objects) {
    objects.insert(o.id);
    stamped_there.emplace(o.id, o.updated_at);
  }
  Ids tasks;
  for (const auto& t : there.pm_tasks) tasks.insert(t.object_id);
  Ids tags;
  for (const auto& t : there.tags) tags.insert(t.id);
  Ids definitions;
  for (const auto& d : there.property_definitions) definitions.insert(d.id);
  // An object the server lacks holds none of its tags or values there.
  static const Ids kNone;
  auto held_of = [&](const std::string& object, const Ids& held) -> const Ids& {
    return objects.contains(object) ? held : kNone;
  };
  Ops kept;
  kept.reserve(ops.size());
  for (auto& op : ops) {
    const MetadataOpQueueMeta meta = op.queue_meta();
    // `row`: whether the op makes its row whole where the server lacks it;
    // `made_again`: the tags or definitions of the op the server lacks,
    // named with `made_again_at`; `timed`, links this copy lost with their
    // tag, each with its own time. Each noted field goes with the time this
    // copy changed it: a later change the server holds of it stays.
    auto name = [&](auto& fields, const Ids& held, bool row, std::vector<std::string> made_again = {},
                    std::int64_t made_again_at = 0,
                    std::span<const std::pair<std::string, std::int64_t>> timed = {}) -> Result<bool> {
      auto noted = noted_changes(conn, meta.entity_kind, meta.entity_id);
      if (!noted) return fail(noted.error());
      NotedChanges changed = *noted ? std::move(**noted) : NotedChanges{};
      auto pulled = fields_pulled_from_what_the_server_lost(conn, meta.entity_kind, meta.entity_id, there.revision,
                                                            there.revision_lineage, there.revision_lineages);
      if (!pulled) return fail(pulled.error());
      for (auto& [field, at] : *pulled)
        if (std::ranges::find(changed.fields, field) == changed.fields.end()) {
          changed.fields.push_back(std::move(field));
          changed.changed_at.push_back(at);
        }
      for (auto& id : made_again)
        if (std::ranges::find(changed.fields, id) == changed.fields.end()) {
          changed.fields.push_back(std::move(id));
          changed.changed_at.push_back(made_again_at);
        }
      for (const auto& [id, at] : timed)
        if (std::ranges::find(changed.fields, id) == changed.fields.end()) {
          changed.fields.push_back(id);
          changed.changed_at.push_back(at);
        }
      if (changed.fields.empty() && (!row || held.contains(meta.entity_id))) return false;
      fields.changed = std::move(changed.fields);
      if constexpr (requires { fields.changed_at; }) fields.changed_at = std::move(changed.changed_at);
      return true;
    };
    Result<bool> keep = true;
    if (auto* row = std::get_if<MetadataOp::UpsertObject>(&op.data)) {
      const auto there_at = stamped_there.find(meta.entity_id);
      std::vector<std::string> stamp;
      const Object& held = *row->record;
      if (!author.empty() && held.updated_by == author &&
          (there_at == stamped_there.end() || held.updated_at > there_at->second))
        stamp = {"updated_at", "updated_by"};
      keep = name(*row, objects, true, std::move(stamp), held.updated_at * 1000);
    }
    else if (auto* task = std::get_if<MetadataOp::UpsertTaskDetails>(&op.data))
      keep = name(*task, tasks, true);
    else if (auto* values = std::get_if<MetadataOp::SetPropertyValues>(&op.data))
      keep = name(*values, objects, false,
                  lacking(values->values, values->relations, held_of(values->object_id, definitions)));
    else if (auto* set = std::get_if<MetadataOp::SetObjectTags>(&op.data)) {
      const auto lost = lost_links.find(set->object_id);
      keep = name(*set, objects, false, lacking(set->tag_ids, held_of(set->object_id, tags)), 0,
                  lost == lost_links.end() ? std::span<const std::pair<std::string, std::int64_t>>() : lost->second);
    }
    if (!keep) return fail(keep.error());
    if (*keep) kept.push_back(std::move(op));
  }
  ops = std::move(kept);
  return {};
}

// The tags the server lacks that the links going again name, which this
// copy holds but sends not (it did not change them; their maker sends them):
// a link to a tag the server lacks links nothing there, and the tag its
// maker brings back later comes back bare. They go first, whole, as this
// copy holds them. One the server held at a revision it keeps (`deleted`)
// was deleted there since, and stays so: the link going again is older.
void send_tags_the_links_name(const WorkspaceSnapshot& here, const WorkspaceSnapshot& there, const Ids& unsent,
                              const std::vector<std::string>& deleted, Ops& out) {
  Ids held_there(deleted.begin(), deleted.end());
  for (const auto& t : there.tags) held_there.insert(t.id);
  Ids named;
  for (const auto& op : out)
    if (const auto* set = std::get_if<MetadataOp::SetObjectTags>(&op.data); set && set->changed.has_value())
      for (const auto& tag : *set->changed)
        if (unsent.contains(tag) && !held_there.contains(tag)) named.insert(tag);
  if (named.empty()) return;
  Ops tags;
  for (const auto& t : here.tags)
    if (named.contains(t.id)) tags.push_back(upsert<MetadataOpKind::UpsertTag>(t));
  out.insert(out.begin(), std::make_move_iterator(tags.begin()), std::make_move_iterator(tags.end()));
}

// Each restore goes right after the row of its object, and that row again
// after it: a row that lands in a push body before its restore is passed
// over there (the object is in the server's trash), and the restore then
// brings back the server's own copy, whose older stamp no pull takes from
// this copy. The row before the restore still lands where the server's
// copy cannot come back. A restore whose object's row does not go goes last.
void send_restores_with_their_rows(const std::vector<Restore>& restores, Ops& out) {
  if (restores.empty()) return;
  std::unordered_map<std::string_view, std::vector<std::string_view>> by_object;
  for (const auto& r : restores) by_object[r.object_id].push_back(r.trash_id);
  Ops sent;
  sent.reserve(out.size() + 2 * restores.size());
  for (auto& op : out) {
    const auto* row = std::get_if<MetadataOp::UpsertObject>(&op.data);
    const auto it = row ? by_object.find(std::string_view(row->record->id)) : by_object.end();
    if (it == by_object.end()) {
      sent.push_back(std::move(op));
      continue;
    }
    MetadataOp again = op;
    sent.push_back(std::move(op));
    for (const auto id : it->second) sent.push_back(MetadataOp::DeleteTrashEntry{std::string(id), true});
    sent.push_back(std::move(again));
    by_object.erase(it);
  }
  for (const auto& r : restores)
    if (by_object.contains(r.object_id)) sent.push_back(MetadataOp::DeleteTrashEntry{std::string(r.trash_id), true});
  out = std::move(sent);
}

// The tags whose deletion the server's journal shows, as far as the pulled
// page of it goes: an erasure of each from an object that carried it. The
// server held them at a revision it keeps and lost nothing of them, though
// this copy may have pulled them only from revisions it lost.
Ids tags_erased_there(const WorkspaceSnapshot& there) {
  Ids erased;
  for (const auto& group : there.object_events)
    for (const auto& e : group.events)
      if (e.event_kind == event_kind::kErasure && !e.property_definition_id && e.element_id)
        erased.insert(*e.element_id);
  return erased;
}

// The notifications this copy holds that its user (`author`, its profile)
// neither made nor is meant to take: the server takes one back only from
// its author's or its target's copy, and would refuse them from this one.
// None while this copy does not know which member its user is.
Result<Ids> notifications_neither_by_nor_for(db::Connection& conn, const WorkspaceSnapshot& here,
                                             std::string_view author) {
  auto own = own_member(conn, author);
  if (!own) return fail(own.error());
  Ids others;
  if (!*own) return others;
  for (const auto& n : here.pm_notifications)
    if (n.actor != **own && n.target != **own) others.insert(n.id);
  return others;
}

// Everything this copy holds that the pulled snapshot lacks or holds
// otherwise, in an order the server applies: what a row refers to goes
// before it. Objects the server holds in its trash (but those this copy
// restored since) or deleted for good stay as the server has them (their
// edits would be set aside), and members are the server's own (each copy
// registers its user again). The trash moves and purges made here go
// last, the restores with their objects' rows; `deletions`, the deletions
// made here it lost; `author`, this copy's user.
Result<Ops> ops_to_send_again(db::Connection& conn, const WorkspaceSnapshot& there,
                              const std::vector<DeletionNote>& deletions, std::string_view author) {
  auto built = build_workspace_snapshot(conn, std::nullopt, ThinningsCursor{}, 0);
  if (!built) return fail(built.error());
  const WorkspaceSnapshot& here = *built;
  auto noting = notes_changed_fields(conn);
  if (!noting) return fail(noting.error());
  auto restores = *noting ? restores_it_lost(conn, here, there) : Result<std::vector<Restore>>{};
  if (!restores) return fail(restores.error());
  Ids gone(there.purged_objects.begin(), there.purged_objects.end());
  for (const auto& t : there.trash) gone.insert(t.original_entry_id);
  for (const auto& r : *restores) gone.erase(r.object_id);
  std::vector<PropertyDefinition> type_definitions;
  std::vector<PropertyDefinition> local_definitions;
  for (const auto& d : here.property_definitions) {
    if (!d.owner_object_id)
      type_definitions.push_back(d);
    else if (!gone.contains(*d.owner_object_id))
      local_definitions.push_back(d);
  }
  // Rows sent only by a copy that changed them, when it notes what it
  // changes, and those the server lacks that a pull brought from a revision
  // it lost: their maker's copy may have lost them too, and nobody else
  // would send them. One it holds otherwise stays: a member may have
  // changed it since. So does one the server's journal shows deleted, or
  // that it lists as deleted (`deleted_there`): a member deleted it there
  // after the pulls that brought it here, and it would come back to every
  // copy.
  std::unordered_map<std::string_view, Ids> listed_deleted;
  if (there.deleted_rows)
    for (const auto& [kind, id] : *there.deleted_rows) listed_deleted[kind].insert(id);
  Ids tags_deleted = *noting ? tags_erased_there(there) : Ids{};
  tags_deleted.merge(listed_deleted["tag"]);
  auto keep = [&]<class T>(std::string_view kind, const std::vector<T>& rows, const std::vector<T>& theirs,
                           const Ids& deleted_there = {}) -> Result<Ids> {
    if (!*noting) return Ids{};
    auto kept = unchanged_here(conn, kind, rows, &T::id);
    if (!kept) return kept;
    auto lost = rows_pulled_from_what_the_server_lost(conn, kind, there.revision, there.revision_lineage,
                                                      there.revision_lineages);
    if (!lost) return fail(lost.error());
    if (lost->empty()) return kept;
    Ids held_there;
    for (const T& row : theirs) held_there.insert(row.id);
    for (const auto& id : *lost)
      if (!held_there.contains(id) && !deleted_there.contains(id)) kept->erase(id);
    return kept;
  };
  auto types_kept = keep("object_type", here.object_types, there.object_types, listed_deleted["object_type"]);
  auto tags_kept = keep("tag", here.tags, there.tags, tags_deleted);
  auto definitions_kept = keep("property_definition", here.property_definitions, there.property_definitions,
                               listed_deleted["property_definition"]);
  auto views_kept = keep("object_type_view", here.object_type_views, there.object_type_views,
                         listed_deleted["object_type_view"]);
  auto task_types_kept = keep("pm_task_type", here.pm_task_types, there.pm_task_types, listed_deleted["pm_task_type"]);
  auto disciplines_kept =
      keep("pm_discipline", here.pm_disciplines, there.pm_disciplines, listed_deleted["pm_discipline"]);
  auto places_kept = keep("tree_entry", here.tree_entries, there.tree_entries);
  for (const auto* kept :
       {&types_kept, &tags_kept, &definitions_kept, &views_kept, &task_types_kept, &disciplines_kept, &places_kept})
    if (!*kept) return fail(kept->error());
  // An object the server lacks goes whole, with its place and its own
  // definitions, whoever made them.
  Ids alive_there;
  for (const auto& o : there.objects) alive_there.insert(o.id);
  Ids places_skipped = gone;
  for (const auto id : *places_kept)
    if (alive_there.contains(id)) places_skipped.insert(id);
  Ids local_definitions_kept;
  for (const auto& d : local_definitions)
    if (definitions_kept->contains(d.id) && alive_there.contains(*d.owner_object_id))
      local_definitions_kept.insert(d.id);
  // A row listed deleted there that this copy's queue still names goes
  // again as one sent again: the queued op carries this copy's change by
  // itself, and where the server took it before the deletion (a copy put
  // back from a backup older than its acknowledgement) it skips it, so the
  // deletion holds. So does one whose last sending went said sent again,
  // its member having changed nothing of it since: the server that took
  // that push may have skipped it so, and its acknowledgement is no change
  // the server lost. So does one this copy changed no later than the
  // server deleted it, each note's time known: a row comes back only with a
  // change made after its deletion, and the acknowledgement this copy lost
  // may name a revision past the deletion though the change came before it
  // (the answer to a push sent again after a lost reply, or one of a run of
  // the server its backup never saw).
  const std::string listed_kinds = rows_noted_whole_sql(true);
  auto queued = db::read_all_rows(conn,
                                  "SELECT DISTINCT entity_kind || ' ' || entity_id FROM sync_queue WHERE entity_kind IN (" +
                                  listed_kinds +
                                  ")\n"
                                  "UNION SELECT entity_kind || ' ' || entity_id FROM sync_changed_fields\n"
                                  " WHERE field <> '-' AND entity_kind IN (" +
                                  listed_kinds + ")\n"
                                  " GROUP BY entity_kind, entity_id HAVING MIN(sent_again) = 1\n"
                                  "UNION SELECT n.entity_kind || ' ' || n.entity_id FROM json_each(?1) d\n"
                                  "  CROSS JOIN sync_changed_fields n ON n.entity_kind = json_extract(d.value, '$.entity_kind')\n"
                                  "   AND n.entity_id = json_extract(d.value, '$.entity_id')\n"
                                  " WHERE n.field <> '-'\n"
                                  " GROUP BY n.entity_kind, n.entity_id\n"
                                  " HAVING COUNT(n.changed_at_ms) = COUNT(*)\n"
                                  "    AND MAX(n.changed_at_ms) <= MIN(json_extract(d.value, '$.deleted_at_ms'))",
                                  {json::to_text(there.deletion_times.value_or(std::vector<DeletionTime>{}))},
                                  db::column_text);
  if (!queued) return fail(queued.error());
  const std::unordered_set<std::string> queued_rows(queued->begin(), queued->end());
  auto held_or_deleted = [&]<class T>(std::string_view kind, const std::vector<T>& theirs, const Ids& deleted_there) {
    Ids ids;
    for (const auto id : deleted_there)
      if (!queued_rows.contains(std::string(kind) + " " + std::string(id))) ids.insert(id);
    for (const T& row : theirs) ids.insert(row.id);
    return ids;
  };
  const Ids types_there = held_or_deleted("object_type", there.object_types, listed_deleted["object_type"]);
  const Ids tags_there = held_or_deleted("tag", there.tags, tags_deleted);
  const Ids definitions_there =
      held_or_deleted("property_definition", there.property_definitions, listed_deleted["property_definition"]);
  const Ids views_there = held_or_deleted("object_type_view", there.object_type_views, listed_deleted["object_type_view"]);
  const Ids task_types_there = held_or_deleted("pm_task_type", there.pm_task_types, listed_deleted["pm_task_type"]);
  const Ids disciplines_there = held_or_deleted("pm_discipline", there.pm_disciplines, listed_deleted["pm_discipline"]);
  using enum MetadataOpKind;
  Ops out;
  send_differing(here.object_types, there.object_types, &ObjectType::id,
                 upsert_unless_held<UpsertObjectType>(types_there), out, *types_kept);
  send_differing(here.tags, there.tags, &Tag::id, upsert_unless_held<UpsertTag>(tags_there), out, *tags_kept);
  send_differing(type_definitions, there.property_definitions, &PropertyDefinition::id,
                 upsert_unless_held<UpsertPropertyDefinition>(definitions_there), out, *definitions_kept);
  send_differing(here.objects, there.objects, &Object::id, upsert<UpsertObject>, out,
                 *noting ? gone : changed_there_since(here, there, gone));
  send_differing(local_definitions, there.property_definitions, &PropertyDefinition::id,
                 upsert_unless_held<UpsertPropertyDefinition>(definitions_there), out, local_definitions_kept);
  auto lost_links = *noting ? links_lost_with_their_tag(conn, here, there, author) : Result<LinksByObject>{};
  if (!lost_links) return fail(lost_links.error());
  const auto pieces = pieces_of(here);
  send_differing_pieces(here, there, pieces, gone, *lost_links, out);
  if (*noting)
    if (auto alike = send_rows_pulled_alike(conn, here, there, pieces, gone, out); !alike) return fail(alike.error());
  send_differing_placements(here, there, places_skipped, out);
  send_differing(here.object_type_views, there.object_type_views, &ObjectTypeView::id,
                 upsert_unless_held<UpsertObjectTypeView>(views_there), out, *views_kept);
  // The workspace's settings; the copy's own stay its own.
  Ids own_settings;
  for (const auto& [key, value] : here.settings)
    if (copy_own_setting(key)) own_settings.insert(key);
  send_differing(
      here.settings, there.settings, &std::pair<std::string, std::string>::first,
      [](const auto& pair) {
        return MetadataOp(MetadataOp::SetSetting{pair.first, pair.second});
      },
      out, own_settings);
  send_differing(here.pm_workstreams, there.pm_workstreams, &PmWorkstream::id, upsert<UpsertPmWorkstream>,
                 out);
  send_differing(here.task_statuses, there.task_statuses, &TaskStatus::id, upsert<UpsertTaskStatus>, out);
  send_differing(here.pm_task_types, there.pm_task_types, &PmTaskType::id,
                 upsert_unless_held<UpsertPmTaskType>(task_types_there), out, *task_types_kept);
  send_differing(here.pm_disciplines, there.pm_disciplines, &PmDiscipline::id,
                 upsert_unless_held<UpsertPmDiscipline>(disciplines_there), out, *disciplines_kept);
  send_differing(here.pm_milestones, there.pm_milestones, &PmMilestone::id, upsert<UpsertPmMilestone>, out);
  // A facet that went already with the rows pulled alike goes once.
  std::unordered_set<std::string> facets_queued;
  for (const auto& op : out)
    if (const auto* task = std::get_if<MetadataOp::UpsertTaskDetails>(&op.data))
      facets_queued.insert(task->record->object_id);
  Ids tasks_skipped = gone;
  for (const auto& t : here.pm_tasks)
    if (facets_queued.contains(t.object_id)) tasks_skipped.insert(t.object_id);
  send_differing(here.pm_tasks, there.pm_tasks, &TaskDetails::object_id, upsert<UpsertTaskDetails>, out,
                 tasks_skipped);
  send_differing(here.pm_test_cases, there.pm_test_cases, &PmTestCase::id, upsert<UpsertPmTestCase>, out);
  send_differing(here.pm_workstream_links, there.pm_workstream_links, &PmWorkstreamLink::id,
                 upsert<UpsertPmWorkstreamLink>, out);
  send_differing(here.pm_test_case_bugs, there.pm_test_case_bugs, &PmTestCaseBug::id,
                 upsert<UpsertPmTestCaseBug>, out);
  auto others_notifications = notifications_neither_by_nor_for(conn, here, author);
  if (!others_notifications) return fail(others_notifications.error());
  send_differing(here.pm_notifications, there.pm_notifications, &PmNotification::id,
                 upsert<UpsertPmNotification>, out, *others_notifications);
  if (*noting) send_deletions_it_lost(deletions, here, there, out);
  if (auto moved = send_trash_moves(conn, there, out); !moved) return fail(moved.error());
  if (*noting)
    if (auto named = name_the_fields_it_lost(conn, there, author, *lost_links, out); !named) return fail(named.error());
  if (*noting) {
    auto deleted_there = rows_the_server_kept(conn, "tag", there.revision, there.revision_lineage,
                                              there.revision_lineages);
    if (!deleted_there) return fail(deleted_there.error());
    deleted_there->insert(deleted_there->end(), tags_deleted.begin(), tags_deleted.end());
    send_tags_the_links_name(here, there, *tags_kept, *deleted_there, out);
  }
  send_restores_with_their_rows(*restores, out);
  if (auto purged = send_purges(conn, there, out); !purged) return fail(purged.error());
  return out;
}

// The notes of the rows `ops` send said sent again are marked so (see
// `ops_to_send_again`): what the server does with the push is no change of
// this copy's member.
Status note_rows_sent_again(db::Connection& conn, const Ops& ops) {
  std::vector<std::string> rows;
  for (const auto& op : ops)
    std::visit(
        [&](const auto& fields) {
          if constexpr (requires { fields.sent_again; })
            if (fields.sent_again.value_or(false)) {
              const MetadataOpQueueMeta meta = op.queue_meta();
              rows.push_back(std::string(meta.entity_kind) + ' ' + std::string(meta.entity_id));
            }
        },
        op.data);
  if (rows.empty()) return {};
  return db::run(conn,
                 "UPDATE sync_changed_fields SET sent_again = 1\n"
                 " WHERE field <> '-' AND entity_kind || ' ' || entity_id IN (SELECT value FROM json_each(?1))",
                 {db::id_list_param(rows)});
}

// The event that set each name, value or tag going again as this copy
// holds it (the latest such of its field), one a row of the queue's fields
// (none where no event set it so): `event_id`.
constexpr std::string_view kEventsOfTheFieldsGoingAgain =
      "SELECT (SELECT e.id FROM object_events e\n"
      "   WHERE e.object_id = q.entity_id AND e.is_baseline = 0 AND CASE q.entity_kind\n"
      "     WHEN 'object' THEN f.value = 'name' AND e.event_kind = 'name' AND CASE WHEN json_valid(e.next_value)\n"
      "       THEN json_extract(e.next_value, '$') END = (SELECT o.name FROM objects o WHERE o.id = q.entity_id)\n"
      "     WHEN 'property_values' THEN e.event_kind = 'property' AND e.property_definition_id = f.value\n"
      "       AND e.next_value IS (SELECT v.value FROM property_values v WHERE v.object_id = q.entity_id\n"
      "                            AND v.property_definition_id = f.value)\n"
      "     ELSE e.event_kind = 'tag' AND e.element_id = f.value AND (e.next_value IS NOT NULL) = EXISTS (SELECT 1\n"
      "       FROM object_tags t WHERE t.object_id = q.entity_id AND t.tag_id = f.value) END\n"
      "   ORDER BY e.changed_at_ms DESC, e.ordinal DESC, e.id DESC LIMIT 1) AS event_id\n"
      "  FROM sync_queue q, json_each(q.payload, '$.changed') f\n"
      "  WHERE q.entity_kind IN ('object', 'property_values', 'object_tags')";

// It goes with its field, another member's too: the server lost it with
// the field, and the field alone would leave every journal ending on an
// older change than the one the object shows. The server names the pusher
// its author, as it does of the field.
Status send_the_events_of_the_fields_going_again(db::Connection& conn) {
  return db::run(conn,
                 "UPDATE object_events SET sync_revision = COALESCE((SELECT revision FROM metadata_revision WHERE id "
                 "= 1), 1)\n WHERE sync_revision = 0 AND is_baseline = 0 AND id IN (" +
                     std::string(kEventsOfTheFieldsGoingAgain) + ")");
}

// The empty page that text arriving before its object left on the server
// under the object's id (unnamed, unplaced, made by no one, as
// is_content_placeholder tells it there) is not the object the server lost:
// read as absent, a copy that holds the object makes it again whole, and
// the push takes the placeholder over. Empty when the snapshot holds none.
std::optional<WorkspaceSnapshot> without_content_placeholders(const WorkspaceSnapshot& pulled) {
  std::unordered_set<std::string_view> placed;
  for (const auto& entry : pulled.tree_entries) placed.insert(entry.id);
  const auto placeholder = [&](const Object& o) {
    return o.object_type_id == kPageTypeId && o.name.empty() && !o.is_template && !o.created_by &&
           !placed.contains(o.id);
  };
  if (std::ranges::none_of(pulled.objects, placeholder)) return std::nullopt;
  WorkspaceSnapshot there = pulled;
  std::erase_if(there.objects, placeholder);
  return there;
}

}  // namespace

Status forget_lines_set_aside_not_going_again(db::Connection& conn, const std::vector<std::string>& ids) {
  if (ids.empty()) return {};
  return db::run(conn,
                 "DELETE FROM object_events WHERE id IN (SELECT value FROM json_each(?1)) AND id NOT IN (SELECT "
                 "event_id FROM (" + std::string(kEventsOfTheFieldsGoingAgain) + ") WHERE event_id IS NOT NULL)",
                 {db::id_list_param(ids)});
}

Result<std::optional<ServerPutBack>> send_again_what_the_server_lost(db::Connection& conn,
                                                                     const WorkspaceSnapshot& pulled,
                                                                     std::int64_t revision_sent,
                                                                     std::string_view author) {
  // A snapshot without a revision comes from a server from before it; a
  // server that climbed back past the revision pulled says so by the lineage.
  if (pulled.revision <= 0) return std::nullopt;
  if (pulled.revision >= revision_sent && !pulled.lineage_changed.value_or(false)) return std::nullopt;
  ServerPutBack found{revision_sent, pulled.revision};
  const auto without_placeholders = without_content_placeholders(pulled);
  const WorkspaceSnapshot& there = without_placeholders ? *without_placeholders : pulled;

  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // A reader's copy keeps it all the same: what it holds may be work it did
  // as an editor, which the backup's role takes from it. It waits there,
  // told, until the server lets this user send it (the queue, the files,
  // the text and the journal are never sent while the role forbids it).
  auto deletions =
      deletions_the_server_lost(conn, pulled.revision, pulled.revision_lineage, pulled.revision_lineages);
  if (!deletions) return fail(deletions.error());
  if (auto s = forget_takings_of_others(conn, *deletions, author); !s) return fail(s.error());
  auto last_pulled = read_last_pulled_lineage(conn);
  if (!last_pulled) return fail(last_pulled.error());
  if (auto s = note_again_what_the_server_lost(
          conn, pulled.revision, pulled.revision_lineage, pulled.revision_lineages,
          *last_pulled ? std::optional<std::string>((*last_pulled)->lineage) : std::nullopt);
      !s)
    return fail(s.error());
  if (auto s = take_the_servers_stamps(conn, there, author); !s) return fail(s.error());
  auto ops = ops_to_send_again(conn, there, *deletions, author);
  if (!ops) return fail(ops.error());
  if (auto s = keep_deletions_of_rows_it_lacks(conn, *deletions, there); !s) return fail(s.error());
  for (const auto& op : *ops)
    if (auto queued = enqueue_metadata_op(conn, op); !queued) return fail(queued.error());
  if (auto s = note_rows_sent_again(conn, *ops); !s) return fail(s.error());
  found.rows_queued = static_cast<std::int64_t>(ops->size());
  if (auto s = forget_pulled_rows_queued(conn); !s) return fail(s.error());
  // A change the server lost but holds again as this copy does (a push
  // before this pull sent it) queues nothing: its note stays, as if
  // acknowledged at the pulled revision, or the pull would forget it and a
  // later put-back to before it find no copy that sends the row again.
  if (pulled.revision_lineage)
    if (auto s = db::run(conn,
                         "UPDATE sync_changed_fields SET acknowledged_revision = ?1, acknowledged_lineage = ?2\n"
                         " WHERE acknowledged_revision IS NULL AND field <> '-' AND NOT EXISTS (SELECT 1 FROM sync_queue q\n"
                         "  WHERE q.entity_kind = sync_changed_fields.entity_kind\n"
                         "    AND q.entity_id = sync_changed_fields.entity_id)",
                         {pulled.revision, *pulled.revision_lineage});
        !s)
      return fail(s.error());
  // Every file goes up again: the server answers at once for one it holds.
  if (auto s = db::run(conn, "INSERT OR IGNORE INTO pending_asset_uploads (asset_id) SELECT id FROM assets"); !s)
    return fail(s.error());
  // The text this copy holds may be what the server lost: every document
  // it holds counts as unsent, so the page takes it through its room
  // again (the room keeps what it already has) and no purge of clean
  // copies drops it meanwhile.
  if (auto s = db::run(conn,
                       "INSERT INTO content_cache (target_id, dirty) SELECT DISTINCT object_id, 1 FROM "
                       "object_content_updates WHERE true "
                       "ON CONFLICT(target_id) DO UPDATE SET dirty = 1");
      !s)
    return fail(s.error());
  found.sends_again = pulled.my_role != std::optional<std::string>("viewer");
  if (!author.empty()) {
    if (auto s = stamp_pulled_events_of_author_unsent(conn, author); !s) return fail(s.error());
    if (auto s = send_the_events_of_the_fields_going_again(conn); !s) return fail(s.error());
    if (auto s = hold_pulled_events_of_others_unseen(conn, author); !s) return fail(s.error());
  }
  if (auto s = stamp_pulled_baselines_unsent(conn); !s) return fail(s.error());
  if (auto s = db::run(conn, "UPDATE metadata_revision SET last_pushed_event_revision = 0 WHERE id = 1");
      !s)
    return fail(s.error());
  if (auto s = set_last_pulled_revision(conn, 0); !s) return fail(s.error());
  if (auto s = set_last_pulled_event_cursor(conn, EventCursor{}); !s) return fail(s.error());
  if (auto s = owe_kept_versions(conn); !s) return fail(s.error());
  if (auto committed = scope->commit(); !committed) return fail(committed.error());
  return found;
}

Status send_text_kept_while_a_reader(db::Connection& conn) {
  auto rows = list_trash_rows(conn);
  if (!rows) return fail(rows.error());
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  for (auto& row : *rows) {
    auto op = trash_row_text_alone(std::move(row));
    if (!op) continue;
    if (auto queued = enqueue_metadata_op(conn, *op); !queued) return fail(queued.error());
  }
  return scope->commit();
}

Status drop_text_rows_the_host_let_go(db::Connection& conn, const WorkspaceSnapshot& pulled) {
  auto queued = db::read_all_rows(conn,
                                  "SELECT DISTINCT t.id, t.snapshot FROM sync_queue q JOIN trash t ON t.id = q.entity_id\n"
                                  " WHERE q.entity_kind = 'trash' AND q.operation = 'upsert'",
                                  {}, db::columns_text_pair);
  if (!queued) return fail(queued.error());
  if (queued->empty()) return {};
  Ids listed;
  for (const auto& t : pulled.trash) listed.insert(t.id);
  std::vector<std::string> let_go;
  for (const auto& [id, snapshot] : *queued)
    if (!listed.contains(id) && trash_entry_content_pending(snapshot)) let_go.push_back(id);
  if (let_go.empty()) return {};
  return db::run(conn,
                 "DELETE FROM sync_queue WHERE entity_kind = 'trash' AND operation = 'upsert'\n"
                 "   AND entity_id IN (SELECT value FROM json_each(?1))\n"
                 "   AND NOT EXISTS (SELECT 1 FROM sync_queue d, trash t\n"
                 "     WHERE t.id = sync_queue.entity_id AND d.id < sync_queue.id AND d.operation = 'delete'\n"
                 "       AND d.entity_kind IN ('object', 'folder', 'whiteboard') AND d.entity_id = t.original_entry_id)",
                 {db::id_list_param(let_go)});
}

Status send_again_deletions_undone(db::Connection& conn, const WorkspaceSnapshot& pulled, std::string_view author) {
  auto noting = notes_changed_fields(conn);
  if (!noting) return fail(noting.error());
  if (!*noting) return {};
  auto notes = deletions_acknowledged(conn);
  if (!notes) return fail(notes.error());
  if (auto s = forget_takings_of_others(conn, *notes, author); !s) return fail(s.error());
  // Against the pulled rows alone first: this copy's own are read only
  // when a row came back as it was deleted, which is rare.
  Ops out;
  send_deletions_it_lost(*notes, WorkspaceSnapshot{}, pulled, out);
  if (out.empty()) return {};
  auto here = build_workspace_snapshot(conn, std::nullopt, ThinningsCursor{}, 0);
  if (!here) return fail(here.error());
  out.clear();
  send_deletions_it_lost(*notes, *here, pulled, out);
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  for (const auto& op : out)
    if (auto s = enqueue_local_change(conn, op); !s) return s;
  return scope->commit();
}

Status follow_server_run(db::Connection& conn, const std::optional<std::string>& run, std::int64_t marks_before,
                         bool covered) {
  if (!run) return {};
  auto last = read_last_server_run(conn);
  if (!last) return fail(last.error());
  if (*last == run) {
    if (!covered) return {};
    return db::run(conn, "UPDATE content_cache SET room_mark = NULL WHERE room_mark <= ?1", {marks_before});
  }
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // A first answer that names a run tells nothing of the one before.
  if (*last) {
    if (auto s = db::run(conn, "UPDATE content_cache SET dirty = 1 WHERE room_mark IS NOT NULL"); !s)
      return fail(s.error());
    // Another run may come from a file put back, which lacks the versions
    // named since: checked at the next round.
    if (auto s = owe_kept_versions(conn); !s) return fail(s.error());
  }
  if (auto s = write_last_server_run(conn, *run); !s) return fail(s.error());
  return scope->commit();
}

std::string describe_server_put_back(const ServerPutBack& found) {
  if (!found.sends_again && found.rows_queued == 0)
    return "Le serveur a été remis à un état antérieur : ce qui y avait été fait depuis n'y est plus.";
  if (!found.sends_again)
    return "Le serveur a été remis à un état antérieur : les modifications de cette copie qu'il n'avait plus "
           "restent sur cet appareil, votre rôle de lecteur ne permet pas de les lui envoyer.";
  return "Le serveur a été remis à un état antérieur : les modifications de cette copie qu'il n'avait plus "
         "lui "
         "sont envoyées de nouveau.";
}

}  // namespace ombrel
