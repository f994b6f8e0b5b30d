/*
 * Takes objects out of the live tables into the trash as serialized snapshots, keeps those rows in
 * step with a host's copy, and purges them for good. A move reads an object's rows and content
 * into a TrashSnapshot, writes it as text in the trash table, then deletes the live rows. While an
 * object lies there, content updates that still arrive are merged into its row. A purge reads the
 * ids back from the snapshots before deleting the rows that hold them. The moves, the purges and
 * the routing of updates take the write lock before their first read, so what they read is still
 * true when they write.
 */
#include "core/history/trash.hpp"

#include <set>
#include <unordered_map>
#include <variant>

#include "core/base/digest.hpp"
#include "core/base/uuid.hpp"
#include "core/content/content_store.hpp"
#include "core/db/id_list.hpp"
#include "core/db/insert_batch.hpp"
#include "core/db/rows.hpp"
#include "core/history/versions.hpp"
#include "core/journal/events.hpp"
#include "core/model/object_types.hpp"
#include "core/model/objects.hpp"
#include "core/model/property_values.hpp"
#include "core/model/tree.hpp"
#include "core/query/content.hpp"
#include "core/query/objects.hpp"
#include "core/query/properties.hpp"
#include "core/query/tags.hpp"
#include "core/query/trash.hpp"
#include "core/query/tree.hpp"
#include "core/records/builtin_types.hpp"
#include "core/schema/metadata_revision.hpp"

namespace ombrel {
namespace {

// The tree entry and the object share one id, and a snapshot may carry either without the other.
// With neither, the result is an empty string.
std::string node_id_of(const TrashSnapshot& node) {
  if (node.entry) return node.entry->id;
  if (node.object) return node.object->id;
  return {};
}

// Steps shared by both purges, inside their scope. An object that lives
// again under its id (an edit that reached an older server after the
// deletion brought it back) keeps its versions, journal and relations: only
// what is gone is purged, and remembered as deleted for good. Returns the
// ids purged.
Result<std::vector<std::string>> purge_objects(db::Connection& conn, const std::vector<std::string>& ids,
                                               const ChangeStamp* stamp) {
  std::vector<std::string> gone;
  gone.reserve(ids.size());
  for (const auto& id : ids) {
    // Two levels of answer: a failed query is an error that stops the purge, while an empty type
    // means that no object lives under this id. With ids a and b where b lives again, only a goes
    // into gone.
    auto type = object_type_id_of(conn, id);
    if (!type) return fail(type.error());
    if (!*type) gone.push_back(id);
  }
  // The four steps depend on the caller's scope: an error in any of them returns early, and the
  // uncommitted scope is what takes back the steps already done.
  if (auto v = versions_delete_for_target(conn, gone); !v) return fail(v.error());
  if (auto e = delete_object_events(conn, gone); !e) return fail(e.error());
  if (auto r = delete_relations_to_targets(conn, gone, stamp); !r) return fail(r.error());
  if (auto r = record_purged_objects(conn, gone); !r) return fail(r.error());
  return gone;
}

// Immediate mode takes SQLite's write lock when the transaction begins, not at its first write.
// The functions here read, decide and then write, and no other connection can change the rows
// between those steps.
constexpr db::ScopeOptions kWriteLockNow{.mode = db::TransactionMode::Immediate};

}  // namespace

// A missing row is an ordinary answer here, an empty optional; an error means that the query
// itself failed.
Result<std::optional<TrashEntry>> get_trash_entry(db::Connection& conn, std::string_view trash_id) {
  return db::absent_when_no_row(db::read_one_row(
      conn, "SELECT " + std::string(kTrashEntryColumns) + " FROM trash WHERE id = ?1", {trash_id},
      db::row_reader<TrashEntry>));
}

// The ids travel as one JSON array in a single parameter, so the statement stays the same for one
// id or a thousand. Unknown ids are simply absent from the result, an id given twice gives one
// row, and with no ORDER BY the rows need not follow the order of trash_ids.
Result<std::vector<TrashEntry>> get_trash_entries(db::Connection& conn, std::span<const std::string> trash_ids) {
  const std::string id_list = db::id_list_param(trash_ids);
  return db::list_records<TrashEntry>(conn,
                                      "SELECT " + std::string(kTrashEntryColumns) +
                                          " FROM trash WHERE id IN (SELECT value FROM json_each(?1))",
                                      {id_list});
}

// Writes the row whole: when the id is already in the trash, its four other columns are replaced.
// Merged content and host rows are stored this way, whereas a move inserts under a new id.
Status trash_insert_row(db::Connection& conn, const TrashEntry& entry) {
  return db::run(conn,
                 "INSERT INTO trash (id, original_entry_id, snapshot, deleted_at, deleted_by) VALUES (?1, ?2, "
                 "?3, ?4, ?5) ON CONFLICT(id) DO UPDATE SET original_entry_id = excluded.original_entry_id, "
                 "snapshot = excluded.snapshot, deleted_at = excluded.deleted_at, deleted_by = excluded.deleted_by",
                 {entry.id, entry.original_entry_id, entry.snapshot, entry.deleted_at, entry.deleted_by});
}

// Touches the trash table alone. The snapshots are what name the objects to purge, so empty_trash
// reads and purges them before calling this.
Status trash_delete_all_rows(db::Connection& conn) { return db::run(conn, "DELETE FROM trash"); }

// Applies what a host tells about a trash row without sending its snapshot. An unknown row is
// created with a light snapshot built from the id, name and kind. A known one takes the deletion
// time and author, and keeps its snapshot unless the digest shows that the host's differs.
Status trash_apply_synced_entry(db::Connection& conn, std::string_view id, std::string_view original_entry_id,
                                std::string_view name, std::string_view entry_kind, std::int64_t deleted_at,
                                const std::optional<std::string>& deleted_by,
                                const std::optional<std::string>& host_digest) {
  auto scope = db::TransactionScope::begin(conn, kWriteLockNow);
  if (!scope) return fail(scope.error());
  auto held = db::read_all_rows(conn, "SELECT snapshot FROM trash WHERE id = ?1", {id}, db::column_text);
  if (!held) return fail(held.error());
  // A lambda, so the light text is built just in the two cases that need it: a new row, or a stale
  // one that trash_snapshot_held_as gives nothing for.
  auto light = [&] { return write_trash_snapshot(light_trash_snapshot(original_entry_id, name, entry_kind)); };
  if (!held->empty()) {
    const std::string& mine = held->front();
    // Three conditions together: the host sent a digest, it differs from the SHA-256 of the text
    // held here, and that text is not already marked as waiting for content. Without a digest the
    // held snapshot is kept as it is.
    const bool stale = host_digest && sha256_hex(mine) != *host_digest && !trash_entry_content_pending(mine);
    // The host's row is other than the one this copy gave it: the content
    // waits there, and the row keeps what this copy gave (see
    // trash_snapshot_held_as). The text of a row kept whole is not bound: the
    // query leaves it be.
    std::optional<std::string> waits;
    if (stale) waits = trash_snapshot_held_as(mine, name);
    if (stale && !waits) waits = light();
    // When waits is empty it binds NULL, and COALESCE falls back to the snapshot already in the
    // row. The original entry id is not updated either.
    if (auto r = db::run(conn,
                         "UPDATE trash SET deleted_at = ?2, deleted_by = ?3, snapshot = COALESCE(?4, snapshot) "
                         "WHERE id = ?1",
                         {id, deleted_at, deleted_by, waits});
        !r)
      return r;
  } else {
    if (auto r = db::run(conn,
                         "INSERT INTO trash (id, original_entry_id, snapshot, deleted_at, deleted_by) VALUES (?1, "
                         "?2, ?3, ?4, ?5)",
                         {id, original_entry_id, light(), deleted_at, deleted_by});
        !r)
      return r;
  }
  return scope->commit();
}

namespace {

// A trash row together with its snapshot in parsed form. Edits are made on the snapshot and do not
// reach the row until it is serialized back into row.snapshot, as keep_in_trash_row does.
struct HeldContent {
  TrashEntry row;
  TrashSnapshot snapshot;
};

// The row that holds the object in the trash, when it holds its content
// here (not a guest's light row, not an older form). A move takes one entry,
// its children staying in the tree: the row holds the object at its root.
// Of two rows (left by an older server) the first.
Result<std::optional<HeldContent>> row_holding_content(db::Connection& conn, std::string_view object_id) {
  // An empty result covers several situations that callers treat alike: no row holds the object,
  // the snapshot cannot be parsed, it is in the legacy form, its content is pending, or the object
  // is not at its root. Errors are kept for failed queries.
  auto holding = list_trash_ids_holding(conn, object_id);
  if (!holding) return fail(holding.error());
  if (holding->empty()) return std::optional<HeldContent>();
  auto row = get_trash_entry(conn, holding->front());
  if (!row) return fail(row.error());
  if (!*row) return std::optional<HeldContent>();
  auto parsed = parse_trash_snapshot((*row)->snapshot, (*row)->id);
  // The pointer is null both when parsing failed and when the variant holds a LegacySnapshot. It
  // points into parsed, which must outlive the move made from it at the end.
  auto* snapshot = parsed ? std::get_if<TrashSnapshot>(&*parsed) : nullptr;
  if (!snapshot || snapshot->content_pending || node_id_of(*snapshot) != object_id)
    return std::optional<HeldContent>();
  return std::optional<HeldContent>(HeldContent{std::move(**row), std::move(*snapshot)});
}

// The row's content takes the update.
Status keep_in_trash_row(db::Connection& conn, HeldContent held, ContentUpdate update) {
  // The held state and the update are both applied to a fresh document, whose full state then
  // replaces the old one. Merging this way keeps the edits of both sides instead of letting one
  // overwrite the other.
  crdt::Doc doc;
  const ContentUpdate before =
      held.snapshot.content_state ? ContentUpdate(*held.snapshot.content_state) : ContentUpdate();
  for (const ContentUpdate state : {before, update}) {
    // An empty state is not passed to the document: a row without content yet contributes nothing,
    // and the update alone becomes its content.
    if (state.empty()) continue;
    // A corrupt update returns here, before the snapshot is altered or the row written, and the
    // error carries the id of the trash row.
    if (auto applied = doc.apply(as_update_text(state)); !applied)
      return fail(CoreError::corrupt_update(held.row.id, applied.error().message));
  }
  const std::string merged = doc.encodeStateAsUpdate();
  held.snapshot.content_state = ContentBytes(merged.begin(), merged.end());
  // The whole snapshot is serialized again, so the row's text and its digest change with the
  // content. A host digest compared later is compared with this new text.
  held.row.snapshot = write_trash_snapshot(held.snapshot);
  return trash_insert_row(conn, held.row);
}

}  // namespace

// Decides where an update to an object's content belongs and says which place took it. A living
// object gets it in its content; one in the trash gets it in its trash row; one purged or deleted
// here does not get it at all. An object that is neither alive, nor in the trash, nor known as
// deleted still has the update stored as content.
Result<RoomUpdateStore> store_room_content_update(db::Connection& conn, std::string_view object_id,
                                                  ContentUpdate update, const std::optional<std::string>& author,
                                                  bool deleted_here) {
  auto scope = db::TransactionScope::begin(conn, kWriteLockNow);
  if (!scope) return fail(scope.error());
  // Asked inside the scope, so the object cannot move to the trash between this answer and the
  // write that depends on it.
  auto standing = object_standing(conn, object_id);
  if (!standing) return fail(standing.error());
  RoomUpdateStore landed = RoomUpdateStore::Content;
  if (!standing->alive && standing->in_trash) {
    auto held = row_holding_content(conn, object_id);
    if (!held) return fail(held.error());
    // Dropped unless a row with usable content is found. A light row, for example, has no content
    // here to merge into, so the update is not kept.
    landed = RoomUpdateStore::Dropped;
    if (*held) {
      if (auto kept = keep_in_trash_row(conn, std::move(**held), update); !kept) return fail(kept.error());
      // The row changed: the guests' next pull says so, and a guest holding
      // it whole lets it go for the host's.
      if (auto bumped = bump_metadata_revision(conn); !bumped) return fail(bumped.error());
      landed = RoomUpdateStore::Trash;
    }
  } else if (!standing->alive && (standing->purged || deleted_here)) {
    // Storing the update would leave content under an id that has been deleted for good.
    landed = RoomUpdateStore::Dropped;
  }
  if (landed == RoomUpdateStore::Content)
    if (auto appended = append_content_update(conn, object_id, update, author); !appended) return fail(appended.error());
  // Reached for a dropped update too, where there is nothing to commit; the caller gets Dropped as
  // a normal result and not as an error.
  if (auto committed = scope->commit(); !committed) return fail(committed.error());
  return landed;
}

// Takes the host's row in place of the one held here, without losing text that was given to the
// local row in the meantime. That text is lifted out first, then merged into the host's snapshot.
Status trash_store_host_row(db::Connection& conn, const TrashEntry& entry) {
  auto held = get_trash_entry(conn, entry.id);
  if (!held) return fail(held.error());
  std::optional<ContentBytes> given;
  // Stays empty when there is no local row, when the row is not one that keeps given text, or when
  // its snapshot has no content.
  if (*held && trash_entry_keeps_given_text((*held)->snapshot))
    if (auto mine = parse_trash_snapshot((*held)->snapshot, entry.id))
      given = std::move(std::get<TrashSnapshot>(*mine).content_state);
  auto theirs = parse_trash_snapshot(entry.snapshot, entry.id);
  auto* host = theirs ? std::get_if<TrashSnapshot>(&*theirs) : nullptr;
  // With no local text to save, or a host snapshot that is unreadable or in the legacy form, there
  // is nothing to merge and the host's row is stored as received.
  if (!given || !host) return trash_insert_row(conn, entry);
  // The row and its snapshot come from the host, so its deletion time, author and properties win;
  // the local side adds content alone.
  return keep_in_trash_row(conn, HeldContent{entry, std::move(*host)}, *given);
}

// Content of an object lying in the trash. A row that holds the object without any content state
// gives the same empty answer as no row at all.
Result<std::optional<db::Bytes>> trash_content_state(db::Connection& conn, std::string_view object_id) {
  auto held = row_holding_content(conn, object_id);
  if (!held) return fail(held.error());
  if (!*held || !(*held)->snapshot.content_state) return std::optional<db::Bytes>();
  return std::optional<db::Bytes>(std::move(*(*held)->snapshot.content_state));
}

// Walks the snapshot from parent to children. An entry of another kind than "object" adds no id
// but its children are still visited, and a node without a tree entry counts as an object.
void trash_snapshot_collect_ids(const TrashSnapshot& node, std::vector<std::string>& ids) {
  const std::string_view kind = node.entry ? std::string_view(node.entry->entry_kind) : "object";
  if (kind == "object") ids.push_back(node_id_of(node));
  for (const auto& child : node.children) trash_snapshot_collect_ids(child, ids);
}

// The same walk for the older form, where the node's type decides: a whiteboard node is passed
// over, its children are not.
void legacy_snapshot_collect_ids(const LegacySnapshot& node, std::vector<std::string>& ids) {
  if (node.node.type != "whiteboard") ids.push_back(node.node.id);
  for (const auto& child : node.children) legacy_snapshot_collect_ids(child, ids);
}

// A snapshot that cannot be parsed gives an empty list and no error. The purges can then still
// delete the row itself, with no object purged on its account. "(purge)" takes the place of the
// row id that other callers pass to the parser.
std::vector<std::string> trash_snapshot_object_ids(std::string_view snapshot) {
  std::vector<std::string> ids;
  auto parsed = parse_trash_snapshot(snapshot, "(purge)");
  if (!parsed) return ids;
  if (const auto* current = std::get_if<TrashSnapshot>(&*parsed)) trash_snapshot_collect_ids(*current, ids);
  else legacy_snapshot_collect_ids(std::get<LegacySnapshot>(*parsed), ids);
  return ids;
}

// Children go before their parent, and a node's tree entry before its object row. The first
// failure stops the walk, leaving the enclosing scope to undo what was already deleted.
Status trash_delete_subtree_objects(db::Connection& conn, const TrashSnapshot& node) {
  for (const auto& child : node.children)
    if (auto r = trash_delete_subtree_objects(conn, child); !r) return r;
  const std::string id = node_id_of(node);
  if (auto r = remove_tree_entry_row(conn, id); !r) return fail(r.error());
  return db::run(conn, "DELETE FROM objects WHERE id = ?1", {id});
}


// Gathers what the tables hold for one object, tags by id alone. Content and children are not
// filled in: move_to_trash adds the content itself. An unknown id is not an error here but gives a
// snapshot with neither entry nor object, which the caller has to check.
Result<TrashSnapshot> trash_snapshot_rows_of(db::Connection& conn, std::string_view id) {
  auto entry = find_tree_entry(conn, id);
  if (!entry) return fail(entry.error());
  auto object = find_object(conn, id);
  if (!object) return fail(object.error());
  TrashSnapshot snapshot;
  snapshot.snapshot_version = kTrashSnapshotVersion;
  snapshot.entry = std::move(*entry);
  snapshot.object = std::move(*object);
  auto values = list_property_values_of_object(conn, id);
  if (!values) return fail(values.error());
  snapshot.property_values = std::move(*values);
  auto relations = list_relation_values_of_object(conn, id);
  if (!relations) return fail(relations.error());
  snapshot.relation_values = std::move(*relations);
  auto locals = list_local_property_definitions(conn, id);
  if (!locals) return fail(locals.error());
  snapshot.local_definitions = std::move(*locals);
  auto tags = list_tags_of_object(conn, id);
  if (!tags) return fail(tags.error());
  for (auto& tag : *tags) snapshot.tags.push_back(std::move(tag.id));
  return snapshot;
}


// Moves one object and returns its new trash row. The order matters: the snapshot must be complete
// and written before the live rows are deleted, since it is the copy that remains.
Result<TrashEntry> move_to_trash(db::Connection& conn, std::string_view id,
                                 const std::optional<std::string>& deleted_by,
                                 const std::function<void()>& after_reads) {
  // The scope comes first: a content update that another connection writes
  // between the reads and the deletion would be neither in the snapshot nor
  // kept, since the object's row takes its content with it.
  auto scope = db::TransactionScope::begin(conn, kWriteLockNow);
  if (!scope) return fail(scope.error());
  // Tasks are refused before anything is read for the snapshot; the move of several objects makes
  // the same exclusion by answering none.
  if (auto r = ensure_object_not_task(object_model_lookup(conn), id); !r) return fail(r.error());
  auto read = trash_snapshot_rows_of(conn, id);
  if (!read) return fail(read.error());
  if (!read->entry && !read->object)
    return fail(make_subject_error(id, trash_sentence::kNothingToTrash));
  TrashSnapshot snapshot = std::move(*read);
  auto content = load_content_doc(conn, id);
  if (!content) return fail(content.error());
  snapshot.content_state = std::move(*content);
  const std::string text = write_trash_snapshot(snapshot);
  const std::string trash_id = new_uuid_v4();
  // Runs between the last read and the first write, with the write lock already held, so another
  // connection that tries to write at this moment cannot slip in.
  if (after_reads) after_reads();
  if (auto r = db::run(conn,
                       "INSERT INTO trash (id, original_entry_id, snapshot, deleted_at, deleted_by) VALUES (?1, ?2, "
                       "?3, strftime('%s','now'), ?4)",
                       {trash_id, id, text, deleted_by});
      !r)
    return fail(r.error());
  // The snapshot built here has no children, so this deletes the object's own tree entry and
  // object row and nothing below it.
  if (auto r = trash_delete_subtree_objects(conn, snapshot); !r) return fail(r.error());
  if (auto c = scope->commit(); !c) return fail(c.error());
  // The deletion time was computed by SQLite inside the INSERT, so the row is read back to return
  // it as stored.
  auto row = get_trash_entry(conn, trash_id);
  if (!row) return fail(row.error());
  if (!*row) return fail(make_subject_error(trash_id, trash_sentence::kRowVanished));
  return std::move(**row);
}

namespace {

// Rows read for many objects at once, by object, each object's in the order
// its own read gives them.
template <class Row, class Key>
std::unordered_map<std::string, std::vector<Row>> by_object(std::vector<Row> rows, Key key) {
  // The owner's id is taken before the row is moved away. Rows are appended in the order they
  // arrive, so tags read as (o1, a), (o2, b), (o1, c) give o1 the list a, c.
  std::unordered_map<std::string, std::vector<Row>> out;
  for (auto& row : rows) {
    std::string owner = key(row);
    out[std::move(owner)].push_back(std::move(row));
  }
  return out;
}

// Hands over the rows of one object, or an empty list when it has none. The vector is moved out of
// the map, so asking twice for the same id would lose the rows; the check for repeated ids in
// move_objects_together prevents that.
template <class Row>
std::vector<Row> take(std::unordered_map<std::string, std::vector<Row>>& rows, const std::string& id) {
  const auto found = rows.find(id);
  return found == rows.end() ? std::vector<Row>{} : std::move(found->second);
}

// Each object's snapshot built from reads over all of them, then every row
// written and every object deleted at once. None when one of them is not
// an object this way can move (absent, a task, named twice), before
// anything is written.
Result<std::optional<std::vector<TrashEntry>>> move_objects_together(db::Connection& conn,
                                                                    std::span<const std::string> ids,
                                                                    const std::optional<std::string>& deleted_by,
                                                                    const TrashSnapshotShape& shape) {
  using None = std::optional<std::vector<TrashEntry>>;
  auto objects = list_objects_among(conn, ids);
  if (!objects) return fail(objects.error());
  std::unordered_map<std::string, Object> object_of;
  for (auto& o : *objects) object_of.emplace(o.id, std::move(o));
  // One comparison catches both absent and repeated ids: for a, b, a the map holds 2 objects
  // against 3 ids, and for a and an unknown x it holds 1 against 2.
  if (object_of.size() != ids.size()) return None();
  for (const auto& [id, object] : object_of)
    if (object.object_type_id == kTaskTypeId) return None();
  auto entries = list_tree_entries_among(conn, ids);
  if (!entries) return fail(entries.error());
  // An object without a tree entry is accepted: its snapshot then has no entry, as with a single
  // move.
  std::unordered_map<std::string, TreeEntry> entry_of;
  for (auto& e : *entries) entry_of.emplace(e.id, std::move(e));
  auto values = list_property_values_of_objects(conn, ids);
  if (!values) return fail(values.error());
  auto values_of = by_object(std::move(*values), [](const PropertyValue& v) { return v.object_id; });
  auto relations = list_relation_values_of_objects(conn, ids);
  if (!relations) return fail(relations.error());
  auto relations_of = by_object(std::move(*relations), [](const RelationValue& r) { return r.object_id; });
  auto locals = list_local_definitions_of_objects(conn, ids);
  if (!locals) return fail(locals.error());
  auto locals_of = by_object(std::move(*locals), [](const PropertyDefinition& d) { return *d.owner_object_id; });
  auto tags = list_tag_ids_of_objects(conn, ids);
  if (!tags) return fail(tags.error());
  auto tags_of = by_object(std::move(*tags), [](const auto& pair) { return pair.first; });
  // Content is still loaded object by object, so this list spares a load for those that have none.
  // Their content_state stays empty.
  auto with_content = list_objects_with_content_among(conn, ids);
  if (!with_content) return fail(with_content.error());
  const std::set<std::string, std::less<>> has_content(with_content->begin(), with_content->end());

  // The time move_to_trash writes, read once: the rows are then known as
  // written, not read back.
  auto now = db::read_one_row(conn, "SELECT CAST(strftime('%s','now') AS INTEGER)", {}, db::column_integer);
  if (!now) return fail(now.error());
  std::vector<TrashEntry> out;
  // Room for all the rows up front: an entry already placed in out keeps its address while the
  // later ones are added.
  out.reserve(ids.size());
  db::InsertBatch rows(conn, "INSERT INTO trash (id, original_entry_id, snapshot, deleted_at, deleted_by) VALUES ",
                       "(?, ?, ?, ?, ?)");
  for (const auto& id : ids) {
    TrashSnapshot snapshot;
    snapshot.snapshot_version = kTrashSnapshotVersion;
    if (auto e = entry_of.find(id); e != entry_of.end()) snapshot.entry = std::move(e->second);
    snapshot.object = std::move(object_of.at(id));
    snapshot.property_values = take(values_of, id);
    snapshot.relation_values = take(relations_of, id);
    snapshot.local_definitions = take(locals_of, id);
    for (auto& tag : take(tags_of, id)) snapshot.tags.push_back(std::move(tag.second));
    if (has_content.contains(id)) {
      auto content = load_content_doc(conn, id);
      if (!content) return fail(content.error());
      snapshot.content_state = std::move(*content);
    }
    // The caller's hook is optional and comes last, after the content is in and just before the
    // snapshot becomes text, so what it changes is what gets stored.
    if (shape) shape(snapshot);
    out.push_back(TrashEntry{new_uuid_v4(), id, write_trash_snapshot(snapshot), *now, deleted_by});
    const TrashEntry& row = out.back();
    if (auto r = rows.add({row.id, row.original_entry_id, row.snapshot, row.deleted_at, row.deleted_by}); !r)
      return fail(r.error());
  }
  // Writes whatever the batch still holds. It must come before the deletions, so that a failed
  // insert is known while the live rows are still there.
  if (auto r = rows.flush(); !r) return fail(r.error());
  // No entry holds another: each goes alone, its siblings where they stand.
  const std::string listed = db::id_list_param(ids);
  // Tree entries first, then objects, the same order as in trash_delete_subtree_objects.
  for (std::string_view table : {"tree_entries", "objects"})
    if (auto r = db::run(conn, "DELETE FROM " + std::string(table) + " WHERE id IN (SELECT value FROM json_each(?1))",
                         {listed});
        !r)
      return fail(r.error());
  // None names the optional type, and here it is built with a value: the rows in the order of ids.
  return None(std::move(out));
}

}  // namespace

// Moves several objects in one transaction, or none of them. An empty optional is not a failure:
// it says that this group cannot go this way, and nothing has been written.
Result<std::optional<std::vector<TrashEntry>>> move_objects_to_trash_together(
    db::Connection& conn, std::span<const std::string> ids, const std::optional<std::string>& deleted_by,
    const TrashSnapshotShape& shape) {
  auto scope = db::TransactionScope::begin(conn, kWriteLockNow);
  if (!scope) return fail(scope.error());
  // The deletion works by id and does not look after children, so a group where an entry has
  // others beneath it is turned away before the snapshots are built.
  auto nested = any_tree_entry_under(conn, ids);
  if (!nested) return fail(nested.error());
  if (*nested) return std::optional<std::vector<TrashEntry>>();
  auto moved = move_objects_together(conn, ids, deleted_by, shape);
  if (!moved) return fail(moved.error());
  // Also reached when the answer is none; nothing was written in that case, so the commit changes
  // nothing.
  if (auto c = scope->commit(); !c) return fail(c.error());
  return moved;
}

// Deletes one trash row for good, with the versions, journal and relations of the objects it held.
// Returns the ids actually purged, which can be fewer than the snapshot names when one of them
// lives again. An unknown trash id succeeds with an empty list.
Result<std::vector<std::string>> purge_trash_entry(db::Connection& conn, std::string_view trash_id,
                                              const ChangeStamp* stamp) {
  // One scope, reads included: a failure half-way must not leave the row in
  // the trash with its journal or versions already gone.
  auto scope = db::TransactionScope::begin(conn, kWriteLockNow);
  if (!scope) return fail(scope.error());
  auto snapshot = db::absent_when_no_row(
      db::read_one_row(conn, "SELECT snapshot FROM trash WHERE id = ?1", {trash_id}, db::column_text));
  if (!snapshot) return fail(snapshot.error());
  auto purged =
      purge_objects(conn, *snapshot ? trash_snapshot_object_ids(**snapshot) : std::vector<std::string>{}, stamp);
  if (!purged) return fail(purged.error());
  // The row goes even when its snapshot named no object or when its objects are alive again: what
  // is kept in that case is the living object, not its trash copy.
  if (auto r = db::run(conn, "DELETE FROM trash WHERE id = ?1", {trash_id}); !r) return fail(r.error());
  if (auto c = scope->commit(); !c) return fail(c.error());
  return purged;
}

// Purges the objects of the whole trash in one call, then clears the table, in a single
// transaction: a failure anywhere leaves the trash as it was.
Result<std::vector<std::string>> empty_trash(db::Connection& conn, const ChangeStamp* stamp) {
  // The write lock from the first read: a row trashed meanwhile by another
  // connection would otherwise be deleted without being purged.
  auto scope = db::TransactionScope::begin(conn, kWriteLockNow);
  if (!scope) return fail(scope.error());
  auto snapshots = db::read_all_rows(conn, "SELECT snapshot FROM trash", {}, db::column_text);
  if (!snapshots) return fail(snapshots.error());
  std::vector<std::string> ids;
  // Rows whose snapshot cannot be read add no ids but do not stop the others; they are deleted
  // with the rest of the table.
  for (const auto& text : *snapshots) {
    auto held = trash_snapshot_object_ids(text);
    ids.insert(ids.end(), std::make_move_iterator(held.begin()), std::make_move_iterator(held.end()));
  }
  auto purged = purge_objects(conn, ids, stamp);
  if (!purged) return fail(purged.error());
  if (auto r = trash_delete_all_rows(conn); !r) return fail(r.error());
  if (auto c = scope->commit(); !c) return fail(c.error());
  return purged;
}

}  // namespace ombrel
