#include "core/sync/snapshot_apply.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <memory_resource>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "core/access/members.hpp"
#include "core/base/digest.hpp"
#include "core/base/text.hpp"
#include "core/content/content_cache.hpp"
#include "core/content/content_store.hpp"
#include "core/content/references.hpp"
#include "core/content/search.hpp"
#include "core/db/columns.hpp"
#include "core/db/id_list.hpp"
#include "core/db/insert_batch.hpp"
#include "core/db/plain_joins.hpp"
#include "core/db/rows.hpp"
#include "core/db/statements.hpp"
#include "core/db/sql_names.hpp"
#include "core/history/history_thinning.hpp"
#include "core/history/trash.hpp"
#include "core/journal/event_exchange.hpp"
#include "core/model/object_types.hpp"
#include "core/model/properties.hpp"
#include "core/model/property_values.hpp"
#include "core/model/settings.hpp"
#include "core/model/tags.hpp"
#include "core/model/tree.hpp"
#include "core/model/type_deletion.hpp"
#include "core/model/views.hpp"
#include "core/pm/bugs.hpp"
#include "core/pm/labels.hpp"
#include "core/pm/links.hpp"
#include "core/pm/log_line.hpp"
#include "core/query/trash.hpp"
#include "core/pm/milestones.hpp"
#include "core/pm/notifications.hpp"
#include "core/pm/statuses.hpp"
#include "core/pm/tasks.hpp"
#include "core/pm/test_cases.hpp"
#include "core/pm/workstreams.hpp"
#include "core/query/object_types.hpp"
#include "core/query/objects.hpp"
#include "core/query/pm.hpp"
#include "core/query/properties.hpp"
#include "core/query/references.hpp"
#include "core/query/tags.hpp"
#include "core/query/tree.hpp"
#include "core/records/access.hpp"
#include "core/records/builtin_types.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/sync/changed_fields.hpp"
#include "core/sync/row_difference.hpp"

namespace ombrel {

namespace {

// The value a setting of this copy takes from a pull (`mine` absent when
// the copy holds none): the host's, but for the copy's own: the later of
// the last task numbers drawn (a number this copy drew, its task deleted
// since, is never drawn again), and none of another user's dismissals.
std::optional<std::string> setting_after_pull(std::string_view key, const std::string* mine,
                                              const std::string& theirs) {
  if (!copy_own_setting(key)) return theirs;
  if (key != kLastPmNumberSetting) return std::nullopt;
  return mine ? later_pm_number_drawn(*mine, theirs) : theirs;
}

}  // namespace

namespace {

// Looked up by std::string and std::string_view alike.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using IdSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;
// Ids of records that outlive the set (the snapshot's), from an arena.
using IdViews = std::pmr::unordered_set<std::string_view>;

// The groups of entities a queued operation shields.
enum Group : std::size_t {
  kObjects,
  kTaskDetails,
  kObjectTypes,
  kPropertyDefinitions,
  kPropertyValues,
  kTreeEntries,
  kViews,
  kTags,
  kObjectTags,
  kObjectReferences,
  kSettings,
  kMembers,
  kWorkstreams,
  kTaskStatuses,
  kMilestones,
  kTaskTypes,
  kDisciplines,
  kTestCases,
  kWorkstreamLinks,
  kTestCaseBugs,
  kNotifications,
  kTrash,
  kGroupCount,
};

struct KindGroup {
  std::string_view entity_kind;
  Group group;
};

// A queued kind may feed several groups (a task shields its object and its
// details); kinds not listed (versions, object events) shield nothing.
constexpr std::array<KindGroup, 26> kProtection = {{
    {"object", kObjects},
    {"folder", kObjects},
    {"whiteboard", kObjects},
    {"pm_task", kObjects},
    {"task_details", kObjects},
    {"pm_task", kTaskDetails},
    {"task_details", kTaskDetails},
    {"object_type", kObjectTypes},
    {"property_definition", kPropertyDefinitions},
    {"property_values", kPropertyValues},
    {"tree_entry", kTreeEntries},
    {"object_type_view", kViews},
    {"tag", kTags},
    {"object_tags", kObjectTags},
    {"object_references", kObjectReferences},
    {"setting", kSettings},
    {"member", kMembers},
    {"pm_workstream", kWorkstreams},
    {"task_status", kTaskStatuses},
    {"pm_milestone", kMilestones},
    {"pm_task_type", kTaskTypes},
    {"pm_discipline", kDisciplines},
    {"pm_test_case", kTestCases},
    {"pm_link", kWorkstreamLinks},
    {"pm_tc_bug", kTestCaseBugs},
    {"pm_notification", kNotifications},
}};
// "trash" is listed apart to keep the table readable at 26 rows.
constexpr KindGroup kTrashProtection{"trash", kTrash};

struct Protected {
  std::array<IdSet, kGroupCount> sets;
  // Objects whose cached text holds edits the server has not had: the page
  // sends them through the object's room (which keeps them in its trash
  // entry once it is deleted there), so the object stays until then. None
  // on a reader's copy: its room takes nothing, so the object would stay
  // for as long as the role, beside the host's trash row; the text of one
  // in the host's trash stays in its row here (see keep_given_text).
  IdSet unsent_text;
  bool has(Group g, std::string_view id) const { return sets[g].contains(id); }
};

Result<Protected> read_protected(db::Connection& conn, bool text_can_go) {
  auto rows =
      db::read_all_rows(conn, "SELECT entity_kind, entity_id FROM sync_queue", {}, db::columns_text_pair);
  if (!rows) return fail(rows.error());
  Protected p;
  for (const auto& [kind, id] : *rows) {
    for (const auto& k : kProtection)
      if (k.entity_kind == kind) p.sets[k.group].insert(id);
    if (kTrashProtection.entity_kind == kind) p.sets[kTrash].insert(id);
  }
  if (!text_can_go) return p;
  auto unsent = db::read_all_rows(conn, "SELECT target_id FROM content_cache WHERE dirty = 1", {}, db::column_text);
  if (!unsent) return fail(unsent.error());
  for (auto& id : *unsent) p.unsent_text.insert(std::move(id));
  return p;
}

// The rows of a step are written many per statement (a first pull writes
// every row): an insert, or an upsert whose conflict clause applies to each
// row as it would alone.
db::InsertBatch object_upserts(db::Connection& conn) {
  return db::InsertBatch(
      conn,
      "INSERT INTO objects (id, object_type_id, name, icon, is_template, template_target_type_id, created_at, "
      "updated_at, created_by, updated_by) VALUES ",
      "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      " ON CONFLICT(id) DO UPDATE SET object_type_id = excluded.object_type_id, name = excluded.name, icon = "
      "excluded.icon, is_template = excluded.is_template, template_target_type_id = "
      "excluded.template_target_type_id, created_at = excluded.created_at, created_by = excluded.created_by, "
      "updated_by = CASE WHEN excluded.updated_at >= updated_at THEN excluded.updated_by ELSE updated_by END, "
      "updated_at = MAX(updated_at, excluded.updated_at)");
}

// The listed objects (a JSON array) that this copy holds events of but
// neither holds nor has a queued change of.
constexpr std::string_view kEventsOfListedNotHeld =
    "SELECT DISTINCT e.object_id FROM object_events e WHERE e.object_id IN (SELECT value FROM json_each(?1))\n"
    "         AND NOT EXISTS(SELECT 1 FROM objects o WHERE o.id = e.object_id)\n"
    "         AND NOT EXISTS(SELECT 1 FROM sync_queue q WHERE q.entity_id = e.object_id)";

constexpr std::string_view kTreeEntryHead =
    "INSERT INTO tree_entries (id, entry_kind, parent_entry_id, position) VALUES ";
constexpr std::string_view kTreeEntryConflict =
    " ON CONFLICT(id) DO UPDATE SET entry_kind = excluded.entry_kind, parent_entry_id = excluded.parent_entry_id, "
    "position = excluded.position";

// The row the upsert above leaves from `local` and `incoming`: the incoming
// columns, but a last-change stamp that never moves back; within one second
// the server's author stands (its copy names who pushed last).
Object upserted_object(const Object& local, const Object& incoming) {
  Object out = incoming;
  out.updated_at = std::max(local.updated_at, incoming.updated_at);
  out.updated_by = incoming.updated_at >= local.updated_at ? incoming.updated_by : local.updated_by;
  return out;
}

// The rows written over a shielded row's own, each with the fields the
// server's row gave it (see beside_changes_here).
using FieldsTaken = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The row a queued change shields, as the server will hold it once that
// change is pushed: the change goes with the fields it changed alone
// (`noted`, of every row of its kind) and the server writes those over its
// row, so the rest is the server's already, another member's rename say.
// None when nothing differs from `local`, for a row made here (it goes
// whole) or on a connection that notes nothing; else the row, its fields
// taken from `listed` noted in `taken`.
template <json::Described T>
std::optional<T> beside_changes_here(const std::optional<NotedByRow>& noted, const std::string& id, const T& listed,
                                     const T& local, FieldsTaken& taken) {
  if (!noted) return std::nullopt;
  const auto found = noted->find(id);
  if (found != noted->end() && !found->second) return std::nullopt;
  const std::vector<std::string> none;
  T row = overlay_changed_fields(listed, local, found == noted->end() ? none : *found->second);
  std::vector<std::string> given;
  std::apply(
      [&](const auto&... field) {
        ((local.*field.member != row.*field.member ? (void)given.emplace_back(field.name) : void()), ...);
      },
      json::description<T>.fields);
  if (given.empty()) return std::nullopt;
  taken.emplace_back(id, std::move(given));
  return row;
}

// Forgets the notes this connection's triggers wrote as the rows of
// `taken` were written: what they took is the server's, no change of this
// copy's, and goes with the pull as the pull's other writes do.
Status forget_notes_of_fields_taken(db::Connection& conn, std::string_view entity_kind, const FieldsTaken& taken) {
  for (const auto& [id, fields] : taken)
    if (auto r = db::run(conn,
                         "DELETE FROM sync_changed_fields WHERE entity_kind = ?1 AND entity_id = ?2 AND field IN "
                         "(SELECT value FROM json_each(?3))",
                         {entity_kind, id, db::id_list_param(fields)});
        !r)
      return r;
  return {};
}

// The type upsert keeps a stored description when none comes.
ObjectType upserted_type(const ObjectType& local, const ObjectType& incoming) {
  ObjectType out = incoming;
  out.is_built_in = false;
  if (!out.description) out.description = local.description;
  return out;
}

// The ids of a list, and those it holds more than once: a record listed
// twice is written at each listing, as it always was, never skipped for
// matching the local row read before the first listing was written.
struct Listing {
  // Node tables of a list as long as the workspace allocate from one arena,
  // freed at once.
  std::unique_ptr<std::pmr::monotonic_buffer_resource> arena = std::make_unique<std::pmr::monotonic_buffer_resource>();
  IdViews ids{arena.get()};
  IdViews twice{arena.get()};
  bool once(std::string_view id) const { return twice.empty() || !twice.contains(id); }
};

template <class T, class Key>
Listing listing(const std::vector<T>& list, Key&& key) {
  Listing out;
  out.ids.reserve(list.size());
  for (const auto& item : list) {
    const std::string_view id = std::invoke(key, item);
    if (!out.ids.insert(id).second) out.twice.insert(id);
  }
  return out;
}

// Deletes the local rows of `table` that neither the list nor the queue
// keeps; `local` holds every id the table had when its step began.
template <class Ids>
Status prune_rows_missing_from_snapshot(db::Connection& conn, std::string_view table, const Ids& local,
                                        const IdViews& keep, const IdSet& shielded) {
  auto name = db::allowed_name(table, db::kSynchronizedIdTables);
  if (!name) return fail(name.error());
  const std::string sql = "DELETE FROM " + std::string(*name) + " WHERE id = ?1";
  for (const auto& id : local) {
    if (keep.contains(id) || shielded.contains(id)) continue;
    if (auto r = db::run(conn, sql, {id}); !r) return r;
  }
  return {};
}

// The local rows of a list, by id, as the snapshot's own reader reads them.
template <class T>
struct LocalRows {
  std::vector<T> rows;
  std::unique_ptr<std::pmr::monotonic_buffer_resource> arena = std::make_unique<std::pmr::monotonic_buffer_resource>();
  std::pmr::unordered_map<std::string_view, const T*> by_id{arena.get()};
  std::vector<std::string_view> ids;

  static Result<LocalRows> of(Result<std::vector<T>> read, std::string T::*key) {
    if (!read) return fail(read.error());
    LocalRows out;
    out.rows = std::move(*read);
    out.by_id.reserve(out.rows.size());
    out.ids.reserve(out.rows.size());
    for (const auto& row : out.rows) {
      out.by_id.emplace(row.*key, &row);
      out.ids.push_back(row.*key);
    }
    return out;
  }
  const T* find(const std::string& id) const {
    auto it = by_id.find(id);
    return it == by_id.end() ? nullptr : it->second;
  }
};

// Links and bugs are unique by what they join as well as by id: the same
// one made here offline under another id would keep its id under the host's
// row (the upsert only updates it) and then go with the prune, leaving this
// copy none until a later pull. It gives way to the host's, which kept the
// first id it was sent. ?1 is the host's id, the others the joined ids.
constexpr std::string_view kLinkTwin =
    "DELETE FROM pm_workstream_links WHERE id <> ?1 AND workstream_id = ?2 AND target_kind = ?3 AND target_id = ?4";
constexpr std::string_view kBugTwin = "DELETE FROM pm_test_case_bugs WHERE id <> ?1 AND test_case_id = ?2 AND task_id = ?3";

// Writes each unshielded record that the local copy does not already hold as
// it stands (`same(local, incoming)`), then, when `table` is given, prunes
// the local rows the list lacks.
template <class T, class Same, class Write>
Status apply_list(db::Connection& conn, std::string_view table, const std::vector<T>& list,
                  Result<std::vector<T>> read, const IdSet& shielded, Same&& same, Write&& write) {
  auto local = LocalRows<T>::of(std::move(read), &T::id);
  if (!local) return fail(local.error());
  const Listing listed = listing(list, &T::id);
  for (const auto& item : list) {
    if (shielded.contains(item.id)) continue;
    if (const T* mine = local->find(item.id); mine && listed.once(item.id) && same(*mine, item)) continue;
    if (auto r = write(item); !r) return r;
  }
  if (table.empty()) return {};
  return prune_rows_missing_from_snapshot(conn, table, local->ids, listed.ids, shielded);
}

template <class T, class Write>
Status apply_list(db::Connection& conn, std::string_view table, const std::vector<T>& list,
                  Result<std::vector<T>> read, const IdSet& shielded, Write&& write) {
  return apply_list(conn, table, list, std::move(read), shielded, std::equal_to<T>{}, std::forward<Write>(write));
}

// Every row of an object-keyed table, sorted by object then key, in two vectors of
// the same length: no map of small lists to build for a table of 100,000
// rows that a re-applied snapshot reads only to compare.
template <class Key, class Value>
struct RowsByObject {
  std::vector<std::string> owners;
  Rows<Key, Value> rows;

  // Lookups in ascending order of owner, each one starting where the one
  // before ended.
  class Walk {
   public:
    explicit Walk(const RowsByObject& all) : all_(all) {}
    RowSpan<Key, Value> of(std::string_view owner) {
      const auto& owners = all_.owners;
      while (at_ < owners.size() && owners[at_] < owner) ++at_;
      std::size_t end = at_;
      while (end < owners.size() && owners[end] == owner) ++end;
      RowSpan<Key, Value> out(all_.rows.data() + at_, end - at_);
      at_ = end;
      return out;
    }

   private:
    const RowsByObject& all_;
    std::size_t at_ = 0;
  };
  Walk walk() const { return Walk(*this); }
  // Calls `f(owner, rows)` for each object.
  template <class F>
  void each(F&& f) const {
    for (std::size_t i = 0; i < owners.size();) {
      std::size_t end = i + 1;
      while (end < owners.size() && owners[end] == owners[i]) ++end;
      f(owners[i], RowSpan<Key, Value>(rows.data() + i, end - i));
      i = end;
    }
  }
};

using Values = Rows<std::string, std::string>;                               // definition, value
using Relations = Rows<std::pair<std::string, std::string>, std::int64_t>;  // (definition, target), position
using Links = Rows<std::string, std::monostate>;                             // tag or target

// Every row of `sql` (the object in its first column, in the table's key
// order, which is sorted here again if it is not); `read` makes the pair of
// one row, from column 1 on.
template <class Key, class Value, class Read>
Result<RowsByObject<Key, Value>> read_rows_by_object(db::Connection& conn, std::string_view sql, Read&& read) {
  std::vector<std::pair<std::string, std::pair<Key, Value>>> all;
  auto s = db::for_each_row(conn, sql, {}, [&](const db::Row& row) -> Status {
    auto owner = row.text(0);
    if (!owner) return fail(owner.error());
    auto pair = read(row);
    if (!pair) return fail(pair.error());
    all.emplace_back(std::move(*owner), std::move(*pair));
    return {};
  });
  if (!s) return fail(s.error());
  if (!std::is_sorted(all.begin(), all.end())) std::sort(all.begin(), all.end());
  RowsByObject<Key, Value> out;
  out.owners.reserve(all.size());
  out.rows.reserve(all.size());
  for (auto& [owner, row] : all) {
    out.owners.push_back(std::move(owner));
    out.rows.push_back(std::move(row));
  }
  return out;
}

// Sorted by key; false when a key comes twice (the table would refuse it).
template <class Key, class Value>
bool sort_unique_keys(Rows<Key, Value>& rows) {
  std::sort(rows.begin(), rows.end());
  return std::adjacent_find(rows.begin(), rows.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }) == rows.end();
}

// A set of ids, sorted and without repeats.
Links link_set(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  Links out;
  out.reserve(ids.size());
  for (auto& id : ids) out.emplace_back(std::move(id), std::monostate{});
  return out;
}

Result<RowsByObject<std::string, std::monostate>> read_links(db::Connection& conn, std::string_view sql) {
  return read_rows_by_object<std::string, std::monostate>(
      conn, sql, [](const db::Row& row) -> Result<std::pair<std::string, std::monostate>> {
        auto id = row.text(1);
        if (!id) return fail(id.error());
        return std::pair{std::move(*id), std::monostate{}};
      });
}

// One object's link rows become `wanted`: the new ones into `inserts`, the
// others gone through `delete_sql` (?1 the object, ?2 the linked id).
Result<bool> write_links(db::Connection& conn, db::InsertBatch& inserts, std::string_view delete_sql,
                         std::string_view owner, RowSpan<std::string, std::monostate> stored, const Links& wanted) {
  return write_difference(
      stored, wanted, [&](const std::string& id) { return db::run(conn, delete_sql, {owner, id}); },
      [&](const std::string& id, std::monostate) { return inserts.add({owner, id}); },
      [](const std::string&, std::monostate) -> Status { return {}; });
}

// In the table's own order: the apply only compares them.
Result<std::vector<Object>> list_objects_unordered(db::Connection& conn) {
  static const std::string sql = db::select_columns(kObjectColumns, " FROM objects");
  return db::list_records<Object>(conn, sql, {});
}

Result<std::vector<ObjectTypeView>> list_every_type_view(db::Connection& conn) {
  static const std::string sql = db::select_columns(kObjectTypeViewColumns, " FROM object_type_views");
  return db::list_records<ObjectTypeView>(conn, sql, {});
}

struct Outcome {
  std::vector<std::string> name_changes;  // the renamed objects and the new ones
  IdSet references_changed;
  // The objects whose references name a renamed object once the apply is
  // done (their text holds its name); a few may be gone by then. A new
  // object's referrers are among those whose references changed: no row
  // could name it before.
  IdSet referrers_of_renamed;
};

// The local rows a member upsert would leave as they are.
struct StoredMember {
  std::string name;
  std::optional<std::string> email;
  std::string role;
  std::optional<std::string> profile_id;
  std::int64_t joined_at = 0;
};

// The server erased the journal of what it lists as deleted for good; so
// does this copy, for the objects it holds events of but not the object
// itself: not alive, not in its trash (a trash row of its own not sent yet
// included) and no change of it waiting to be sent. What this copy made and
// has not sent is unknown to the server, so never listed.
Status erase_journal_of_purged(db::Connection& conn, const std::vector<std::string>& purged) {
  if (purged.empty()) return {};
  auto orphaned = db::read_all_rows(conn, kEventsOfListedNotHeld, {json::to_text(purged)}, db::column_text);
  if (!orphaned) return fail(orphaned.error());
  if (orphaned->empty()) return {};
  IdSet in_trash;
  auto s = db::for_each_row(conn, "SELECT snapshot FROM trash", {}, [&](const db::Row& row) -> Status {
    auto snapshot = row.text(0);
    if (!snapshot) return fail(snapshot.error());
    for (auto& id : trash_snapshot_object_ids(*snapshot)) in_trash.insert(std::move(id));
    return {};
  });
  if (!s) return s;
  for (const auto& id : *orphaned) {
    if (in_trash.contains(id)) continue;
    if (auto r = db::run(conn, "DELETE FROM object_events WHERE object_id = ?1", {id}); !r) return r;
  }
  return {};
}

// A copy keeps the objects it deleted for good as the server does. One the
// server does not list went with no purge it took: an editor's, which only
// the owner's or an admin's copy may send, of an object a server put back
// never held. This copy forgets it too, unless the purge still waits to be
// sent or the object is here again (which the pull's rewind handles).
Status forget_purges_the_server_lacks(db::Connection& conn, const std::vector<std::string>& purged) {
  return db::run(conn,
                 "DELETE FROM purged_objects WHERE object_id NOT IN (SELECT value FROM json_each(?1))\n"
                 "  AND NOT EXISTS(SELECT 1 FROM objects o WHERE o.id = purged_objects.object_id)\n"
                 "  AND NOT EXISTS(SELECT 1 FROM trash t WHERE t.original_entry_id = purged_objects.object_id)\n"
                 "  AND NOT EXISTS(SELECT 1 FROM sync_queue q WHERE q.entity_id = purged_objects.object_id)\n"
                 "  AND NOT EXISTS(SELECT 1 FROM sync_queue q, json_each(q.payload, '$.target_ids') j\n"
                 "                  WHERE j.value = purged_objects.object_id)",
                 {json::to_text(purged)});
}

// So does it keep those the server lists, which other members made: the
// server put back to before one holds the object again, its deleter's copy
// may be put back too, and then only the copies that pulled the deletion
// know of it; they send it again (see send_again_what_the_server_lost). One
// held here waits on what this copy sends of it. Each is noted as the
// server's at the pull's revision of `lineage`, which tells it from one of
// this copy's the server never took.
Status keep_purges_the_server_lists(db::Connection& conn, const std::vector<std::string>& purged,
                                    std::int64_t revision, const std::optional<std::string>& lineage,
                                    const std::optional<std::vector<LineageStretch>>& stretches) {
  if (purged.empty()) return {};
  const std::string listed = json::to_text(purged);
  if (auto s = db::run(conn,
                       "INSERT OR IGNORE INTO purged_objects (object_id, purged_at)\n"
                       "SELECT j.value, strftime('%s','now') FROM json_each(?1) j\n"
                       " WHERE NOT EXISTS(SELECT 1 FROM objects o WHERE o.id = j.value)\n"
                       "   AND NOT EXISTS(SELECT 1 FROM trash t WHERE t.original_entry_id = j.value)",
                       {listed});
      !s)
    return s;
  if (!lineage) return {};
  return note_pulled_purges(conn, purged, revision, *lineage, stretches);
}

// The journal's part of a pull: its page of events, its thinning
// instructions and the journals of what was deleted for good. Its callers'
// transaction rolls back whole on any failure, so no savepoint of its own:
// under one, the end of each event's stamp of its object walks SQLite's
// copy of every page the savepoint wrote, and 100,000 renamed objects took
// ten times the rest of the pull.
Status apply_journal_part(db::Connection& conn, const WorkspaceSnapshot& s) {
  const db::PlainJoins one_body(conn);
  std::vector<ObjectEvent> events;
  for (const auto& group : s.object_events) events.insert(events.end(), group.events.begin(), group.events.end());
  if (auto r = store_pulled_object_events(conn, events); !r) return fail(r.error());
  if (auto r = apply_pulled_thinnings(conn, s.history_thinnings); !r) return fail(r.error());
  return erase_journal_of_purged(conn, s.purged_objects);
}

// Makes the local database agree with the snapshot, step by step in the
// order of the protocol, writing only what differs from the local copy: each
// step reads the rows it compares in one statement when it begins (after
// the cascades of the steps before), and a snapshot applied twice writes
// nothing the second time.
class Application {
 public:
  Application(db::Connection& conn, const WorkspaceSnapshot& s, const Protected& p,
              const std::vector<Object>& local_objects)
      : conn_(conn), s_(s), p_(p), local_objects_(local_objects) {}

  Result<Outcome> run() {
    index();
    if (auto r = objects_and_their_rows(); !r) return fail(r.error());
    if (auto r = tree_and_views(); !r) return fail(r.error());
    if (auto r = prune_objects_and_types(); !r) return fail(r.error());
    if (auto r = settings_and_members(); !r) return fail(r.error());
    if (auto r = project_management(); !r) return fail(r.error());
    if (auto r = trash_and_history(); !r) return fail(r.error());
    return std::move(out_);
  }

 private:
  // Every object known, local or listed, with what the snapshot gives of
  // it, in one table: one lookup by id where a table per kind of row would
  // each hold every object.
  struct Known {
    const Object* local = nullptr;
    const Object* listed = nullptr;  // its last listing
    int listings = 0;
    bool shielded = false;
    bool renamed = false;  // held locally under another name
    const ObjectValues* values = nullptr;
    std::span<const std::pair<std::string_view, std::string_view>> tags;  // (object, tag)
    const std::vector<std::string>* references = nullptr;
  };

  void index() {
    known_.reserve(local_objects_.size() + s_.objects.size());
    for (const auto& o : local_objects_) known_[o.id].local = &o;
    for (const auto& o : s_.objects) {
      Known& k = known_[o.id];
      if (k.local && k.listings == 0) ++local_listed_;
      k.listed = &o;
      ++k.listings;
      k.shielded = p_.has(kObjects, o.id);
    }
    for (const auto& v : s_.object_values)
      if (Known* k = listed(v.object_id); k && !k->values) k->values = &v;
    for (const auto& r : s_.object_references)
      if (Known* k = listed(r.source_object_id); k && !k->references) k->references = &r.target_object_ids;
    tag_links_.reserve(s_.object_tags.size());
    for (const auto& [object, tag] : s_.object_tags) tag_links_.emplace_back(object, tag);
    auto by_object = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(tag_links_.begin(), tag_links_.end(), by_object))
      std::stable_sort(tag_links_.begin(), tag_links_.end(), by_object);
    for (std::size_t i = 0; i < tag_links_.size();) {
      std::size_t end = i + 1;
      while (end < tag_links_.size() && tag_links_[end].first == tag_links_[i].first) ++end;
      if (Known* k = listed(tag_links_[i].first)) k->tags = std::span(tag_links_.data() + i, end - i);
      i = end;
    }
    // Each listed object's rows once, by id: the steps walk the stored rows
    // (sorted the same way) beside them.
    for (auto& [id, k] : known_)
      if (k.listed && !k.shielded) listed_once_.emplace_back(id, &k);
    std::sort(listed_once_.begin(), listed_once_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
  }

  // The fields this copy changed of each row of `entity_kind` that `group`
  // shields, read when `listed` names one such row (nothing otherwise), on
  // a connection that notes them.
  template <class T>
  Result<std::optional<NotedByRow>> fields_changed_here(const std::vector<T>& listed, std::string T::*id, Group group,
                                                        std::string_view entity_kind) {
    const bool any = std::ranges::any_of(listed, [&](const T& row) { return p_.has(group, row.*id); });
    if (!any) return std::optional<NotedByRow>();
    return noted_changed_fields_by_row(conn_, entity_kind);
  }

  // An unshielded object of the snapshot.
  Known* listed(std::string_view id) {
    auto it = known_.find(id);
    return it == known_.end() || !it->second.listed || it->second.shielded ? nullptr : &it->second;
  }
  // Held locally or given by the snapshot, until the objects are pruned.
  bool exists(std::string_view id) const {
    auto it = known_.find(id);
    return it != known_.end() && (it->second.local || (it->second.listed && !it->second.shielded));
  }

  Status objects_and_their_rows() {
    if (auto r = object_types(); !r) return r;
    auto upserts = object_upserts(conn_);
    auto kept_here = fields_changed_here(s_.objects, &Object::id, kObjects, "object");
    if (!kept_here) return fail(kept_here.error());
    FieldsTaken taken;
    for (const auto& o : s_.objects) {
      Known& k = known_.find(o.id)->second;
      if (k.shielded) {
        const auto merged = k.local ? beside_changes_here(*kept_here, o.id, o, *k.local, taken) : std::nullopt;
        if (!merged) continue;
        if (k.local->name != merged->name) {
          out_.name_changes.push_back(o.id);
          k.renamed = true;
          shielded_renamed_ = true;
        }
        if (auto r = upserts.add({merged->id, merged->object_type_id, merged->name, merged->icon, merged->is_template,
                                  merged->template_target_type_id, merged->created_at, merged->updated_at,
                                  merged->created_by, merged->updated_by});
            !r)
          return r;
        continue;
      }
      if (!k.local || k.local->name != o.name) out_.name_changes.push_back(o.id);
      k.renamed = k.local && k.local->name != o.name;
      const Object& w = as_written(o);
      if (k.local && k.listings == 1 && upserted_object(*k.local, w) == *k.local) continue;
      if (auto r = upserts.add({w.id, w.object_type_id, w.name, w.icon, w.is_template, w.template_target_type_id,
                                w.created_at, w.updated_at, w.created_by, w.updated_by});
          !r)
        return r;
    }
    if (auto r = upserts.flush(); !r) return r;
    if (auto r = forget_notes_of_fields_taken(conn_, "object", taken); !r) return r;
    if (auto r = property_definitions(); !r) return r;
    if (auto r = values_and_relations(); !r) return r;
    if (auto r = tags(); !r) return r;
    if (auto r = tags_of_objects(); !r) return r;
    return references();
  }

  Status object_types() {
    auto local = LocalRows<ObjectType>::of(list_object_types_ordered(conn_), &ObjectType::id);
    if (!local) return fail(local.error());
    const Listing listed = listing(s_.object_types, &ObjectType::id);
    for (const auto& type : s_.object_types) {
      if (p_.has(kObjectTypes, type.id) || is_built_in_type_id(type.id)) continue;
      if (const ObjectType* mine = local->find(type.id);
          mine && listed.once(type.id) && upserted_type(*mine, type) == *mine)
        continue;
      if (auto r = upsert_object_type(conn_, type); !r) return r;
    }
    for (const auto& row : local->rows)
      if (!row.is_built_in) local_custom_types_.push_back(row.id);
    return {};
  }

  // Whether a row of Type `type` stays out with it: the queue names the
  // Type, which this copy does not hold (its deletion waits to be sent). A
  // definition or a view went with it, unnamed by the queue, and written
  // without it would fail the whole pull.
  bool goes_with_a_type_kept_out(const std::optional<std::string>& type) const {
    return type && p_.has(kObjectTypes, *type) && !is_built_in_type_id(*type) &&
           std::ranges::find(local_custom_types_, *type) == local_custom_types_.end();
  }

  // The object as the pull writes it: one of a Type that stays out of it,
  // or aimed at one, as that Type's deletion leaves it once sent (a page,
  // aimed at pages); written under the Type, it would fail the whole pull.
  const Object& as_written(const Object& o) {
    if (p_.sets[kObjectTypes].empty()) return o;
    const bool type_out = goes_with_a_type_kept_out(o.object_type_id);
    const bool target_out = goes_with_a_type_kept_out(o.template_target_type_id);
    if (!type_out && !target_out) return o;
    retyped_ = o;
    if (type_out) retyped_.object_type_id = std::string(kPageTypeId);
    if (target_out) retyped_.template_target_type_id = std::string(kPageTypeId);
    return retyped_;
  }

  // Whether the object stays out of this pull: the queue names it, and
  // this copy does not hold it (its deletion waits to be sent).
  bool object_kept_out(std::string_view id) const {
    if (!p_.has(kObjects, id)) return false;
    auto it = known_.find(id);
    return it == known_.end() || !it->second.local;
  }

  // A definition the schema would refuse (a Type and an owner both, or
  // neither) is left out with a line, and so are its values when the local
  // copy has no such definition: the rest of the pull still lands. So is
  // one whose own deletion, or its object's, waits to be sent: the values
  // of one the queue names are left out unless this copy holds it
  // (values_and_relations).
  Status property_definitions() {
    for (const auto& d : s_.property_definitions)
      if (p_.has(kPropertyDefinitions, d.id)) refused_definitions_.insert(d.id);
    return apply_list(conn_, "property_definitions", s_.property_definitions,
                      list_every_property_definition(conn_), p_.sets[kPropertyDefinitions],
                      [&](const PropertyDefinition& d) -> Status {
                        // Its values stay out with it, as a refused one's.
                        if (goes_with_a_type_kept_out(d.object_type_id) ||
                            (d.owner_object_id && object_kept_out(*d.owner_object_id))) {
                          refused_definitions_.insert(d.id);
                          return {};
                        }
                        if (d.object_type_id.has_value() != d.owner_object_id.has_value())
                          return upsert_property_definition_row(conn_, d);
                        log_refused("propriété ", d.id, "ni Type ni objet, ou les deux");
                        refused_definitions_.insert(d.id);
                        return {};
                      });
  }

  Status values_and_relations() {
    auto stored_values = read_rows_by_object<std::string, std::string>(
        conn_, "SELECT object_id, property_definition_id, value FROM property_values",
        [](const db::Row& row) -> Result<std::pair<std::string, std::string>> {
          auto definition = row.text(1);
          auto value = row.text(2);
          if (!definition) return fail(definition.error());
          if (!value) return fail(value.error());
          return std::pair{std::move(*definition), std::move(*value)};
        });
    if (!stored_values) return fail(stored_values.error());
    auto stored_relations = read_rows_by_object<std::pair<std::string, std::string>, std::int64_t>(
        conn_, "SELECT object_id, property_definition_id, target_object_id, position FROM relation_values",
        [](const db::Row& row) -> Result<std::pair<std::pair<std::string, std::string>, std::int64_t>> {
          auto definition = row.text(1);
          auto target = row.text(2);
          auto position = row.integer(3);
          if (!definition) return fail(definition.error());
          if (!target) return fail(target.error());
          if (!position) return fail(position.error());
          return std::pair{std::pair{std::move(*definition), std::move(*target)}, *position};
        });
    if (!stored_relations) return fail(stored_relations.error());
    if (!refused_definitions_.empty()) {
      // Those the local copy holds stay, and so do their values.
      auto known = db::read_all_rows(conn_, "SELECT id FROM property_definitions", {}, db::column_text);
      if (!known) return fail(known.error());
      for (const auto& id : *known) refused_definitions_.erase(id);
    }
    static const ObjectValues kNoValues;
    db::InsertBatch value_inserts(
        conn_, "INSERT INTO property_values (object_id, property_definition_id, value) VALUES ", "(?, ?, ?)");
    db::InsertBatch relation_inserts(
        conn_, "INSERT INTO relation_values (object_id, property_definition_id, target_object_id, position) VALUES ",
        "(?, ?, ?, ?)");
    auto values_walk = stored_values->walk();
    auto relations_walk = stored_relations->walk();
    for (const auto& [id, k] : listed_once_) {
      const std::string& object_id = k->listed->id;
      auto stored_v = values_walk.of(id);
      auto stored_r = relations_walk.of(id);
      if (p_.has(kPropertyValues, object_id)) continue;
      const ObjectValues& given = k->values ? *k->values : kNoValues;
      if (auto r = write_values(object_id, given.values, stored_v, value_inserts); !r) return r;
      if (auto r = write_relations(object_id, given.relations, stored_r, relation_inserts); !r) return r;
    }
    if (auto r = value_inserts.flush(); !r) return r;
    return relation_inserts.flush();
  }

  // A definition given twice is refused by the table: the plain replacement
  // then fails exactly as the table refuses it.
  Status write_values(const std::string& object_id, const std::vector<PropertyValue>& given,
                      RowSpan<std::string, std::string> stored,
                      db::InsertBatch& inserts) {
    Values wanted;
    wanted.reserve(given.size());
    for (const auto& v : given)
      if (!refused_definitions_.contains(v.property_definition_id))
        wanted.emplace_back(v.property_definition_id, v.value);
    if (!sort_unique_keys(wanted)) return replace_property_value_rows(conn_, object_id, given, nullptr);
    auto written = write_difference(
        stored, wanted,
        [&](const std::string& definition) {
          return db::run(conn_, "DELETE FROM property_values WHERE object_id = ?1 AND property_definition_id = ?2",
                         {object_id, definition});
        },
        [&](const std::string& definition, const std::string& value) {
          return inserts.add({object_id, definition, value});
        },
        [&](const std::string& definition, const std::string& value) {
          return db::run(conn_,
                         "UPDATE property_values SET value = ?3 WHERE object_id = ?1 AND property_definition_id = ?2",
                         {object_id, definition, value});
        });
    if (!written) return fail(written.error());
    return {};
  }

  Status write_relations(const std::string& object_id, const std::vector<RelationValue>& given,
                         RowSpan<std::pair<std::string, std::string>, std::int64_t> stored,
                         db::InsertBatch& inserts) {
    Relations wanted;
    wanted.reserve(given.size());
    for (const auto& r : given)
      if (!refused_definitions_.contains(r.property_definition_id))
        wanted.emplace_back(std::pair{r.property_definition_id, r.target_object_id}, r.position);
    if (!sort_unique_keys(wanted)) return replace_relation_value_rows(conn_, object_id, given, nullptr);
    using Key = std::pair<std::string, std::string>;
    auto written = write_difference(
        stored, wanted,
        [&](const Key& k) {
          return db::run(conn_,
                         "DELETE FROM relation_values WHERE object_id = ?1 AND property_definition_id = ?2 AND "
                         "target_object_id = ?3",
                         {object_id, k.first, k.second});
        },
        [&](const Key& k, std::int64_t position) { return inserts.add({object_id, k.first, k.second, position}); },
        [&](const Key& k, std::int64_t position) {
          return db::run(conn_,
                         "UPDATE relation_values SET position = ?4 WHERE object_id = ?1 AND "
                         "property_definition_id = ?2 AND target_object_id = ?3",
                         {object_id, k.first, k.second, position});
        });
    if (!written) return fail(written.error());
    return {};
  }

  Status tags() {
    auto local = LocalRows<Tag>::of(list_tags_ordered(conn_), &Tag::id);
    if (!local) return fail(local.error());
    const auto& shielded = p_.sets[kTags];
    const Listing listed = listing(s_.tags, &Tag::id);
    const IdViews& keep = listed.ids;
    for (const auto& t : s_.tags) {
      if (shielded.contains(t.id)) continue;
      tags_after_.insert(t.id);
      if (const Tag* mine = local->find(t.id);
          mine && listed.once(t.id) && mine->name == trim_unicode_space(t.name) && mine->color == t.color)
        continue;
      if (auto r = upsert_tag_row(conn_, t); !r) return r;
    }
    for (const auto& id : local->ids)
      if (keep.contains(id) || shielded.contains(id)) tags_after_.emplace(id);
    return prune_rows_missing_from_snapshot(conn_, "tags", local->ids, keep, shielded);
  }

  // Only links to tags that exist once the tags are applied, as the
  // replacement of a set of tags links no unknown id.
  Status tags_of_objects() {
    auto stored = read_links(conn_, "SELECT object_id, tag_id FROM object_tags");
    if (!stored) return fail(stored.error());
    db::InsertBatch inserts(conn_, "INSERT INTO object_tags (object_id, tag_id) VALUES ", "(?, ?)");
    auto walk = stored->walk();
    for (const auto& [id, k] : listed_once_) {
      auto mine = walk.of(id);
      if (p_.has(kObjectTags, id)) continue;
      std::vector<std::string> wanted;
      for (const auto& [_, tag] : k->tags)
        if (tags_after_.contains(tag)) wanted.emplace_back(tag);
      if (auto r = write_links(conn_, inserts, "DELETE FROM object_tags WHERE object_id = ?1 AND tag_id = ?2", id,
                               mine, link_set(std::move(wanted)));
          !r)
        return fail(r.error());
    }
    return inserts.flush();
  }

  // Only targets that exist at this step (local objects not yet pruned and
  // the snapshot's); whiteboards and tasks have no outgoing references.
  // No later step adds a reference, so the referrers of renamed objects
  // are known here, from the rows as this step leaves them.
  Status references() {
    auto stored = read_links(conn_, "SELECT source_object_id, target_object_id FROM object_references");
    if (!stored) return fail(stored.error());
    const bool any_renamed =
        shielded_renamed_ || std::ranges::any_of(listed_once_, [](const auto& e) { return e.second->renamed; });
    auto note_referrer = [&](std::string_view source, RowSpan<std::string, std::monostate> targets) {
      for (const auto& [target, _] : targets)
        if (auto it = known_.find(target); it != known_.end() && it->second.renamed) {
          out_.referrers_of_renamed.emplace(source);
          return;
        }
    };
    db::InsertBatch inserts(conn_, "INSERT INTO object_references (source_object_id, target_object_id) VALUES ",
                            "(?, ?)");
    auto walk = stored->walk();
    for (const auto& [id, k] : listed_once_) {
      auto mine = walk.of(id);
      if (p_.has(kObjectReferences, id)) continue;
      std::vector<std::string> ids;
      if (k->references && !has_no_outgoing_references(k->listed->object_type_id))
        for (const auto& target : *k->references)
          if (exists(target)) ids.push_back(target);
      const Links wanted = link_set(std::move(ids));
      auto changed = write_links(
          conn_, inserts, "DELETE FROM object_references WHERE source_object_id = ?1 AND target_object_id = ?2", id,
          mine, wanted);
      if (!changed) return fail(changed.error());
      if (*changed) out_.references_changed.emplace(id);
      if (any_renamed) note_referrer(id, wanted);
    }
    // The sources this step left as they were.
    if (any_renamed)
      stored->each([&](const std::string& source, RowSpan<std::string, std::monostate> targets) {
        if (listed(source) && !p_.has(kObjectReferences, source)) return;
        note_referrer(source, targets);
      });
    return inserts.flush();
  }

  // The placements this pull cannot write: one whose removal waits to be
  // sent and that is not held here, and what the snapshot puts under it that
  // is not held here either, at any depth. An entry under one of them stays
  // where that removal put it here.
  IdSet entries_left_out(const LocalRows<TreeEntry>& local) const {
    IdSet out;
    std::vector<std::string> todo;
    for (const auto& id : p_.sets[kTreeEntries])
      if (!local.find(id) && out.insert(id).second) todo.push_back(id);
    if (todo.empty()) return out;
    std::unordered_multimap<std::string_view, const TreeEntry*> under;
    for (const auto& e : s_.tree_entries)
      if (e.parent_entry_id) under.emplace(*e.parent_entry_id, &e);
    while (!todo.empty()) {
      const std::string parent = std::move(todo.back());
      todo.pop_back();
      for (auto [it, end] = under.equal_range(parent); it != end; ++it) {
        const TreeEntry& e = *it->second;
        if (!local.find(e.id) && out.insert(e.id).second) todo.push_back(e.id);
      }
    }
    return out;
  }

  Status tree_and_views() {
    const auto& shielded = p_.sets[kTreeEntries];
    auto local = LocalRows<TreeEntry>::of(list_tree_entries_ordered(conn_), &TreeEntry::id);
    if (!local) return fail(local.error());
    const Listing listed = listing(s_.tree_entries, &TreeEntry::id);
    const IdSet left_out = entries_left_out(*local);
    std::size_t local_listed = 0;
    db::InsertBatch upserts(conn_, kTreeEntryHead, "(?, ?, ?, ?)", kTreeEntryConflict);
    for (const auto& e : s_.tree_entries) {
      const TreeEntry* mine = local->find(e.id);
      if (mine) ++local_listed;
      if (shielded.contains(e.id)) continue;
      if (e.parent_entry_id && left_out.contains(*e.parent_entry_id)) continue;
      if (mine && listed.once(e.id) && *mine == e) continue;
      if (auto r = upserts.add({e.id, e.entry_kind, e.parent_entry_id, e.position}); !r) return r;
    }
    if (auto r = upserts.flush(); !r) return r;
    if (listed.twice.empty() && local_listed == local->ids.size()) return views();
    // Removal moves an entry's children up: it walks the table in its own
    // order, as it always has, so that chains of removals end the same.
    auto ids = db::read_all_rows(conn_, "SELECT id FROM tree_entries", {}, db::column_text);
    if (!ids) return fail(ids.error());
    for (const auto& id : *ids) {
      if (listed.ids.contains(id) || shielded.contains(id)) continue;
      if (auto r = remove_tree_entry_row(conn_, id); !r) return fail(r.error());
    }
    return views();
  }

  Status views() {
    return apply_list(conn_, "object_type_views", s_.object_type_views, list_every_type_view(conn_),
                      p_.sets[kViews], [&](const ObjectTypeView& v) -> Status {
                        if (goes_with_a_type_kept_out(v.object_type_id)) return {};
                        return upsert_object_type_view_row(conn_, v);
                      });
  }

  Status prune_objects_and_types() {
    const bool every_one_listed = local_listed_ == local_objects_.size();
    std::unordered_set<std::string_view> in_host_trash;
    if (!every_one_listed)
      for (const auto& t : s_.trash) in_host_trash.insert(t.original_entry_id);
    for (const auto& o : every_one_listed ? std::span<const Object>() : std::span(local_objects_)) {
      if (known_.find(o.id)->second.listings > 0 || p_.has(kObjects, o.id) || p_.unsent_text.contains(o.id))
        continue;
      // The text this copy holds of an object gone to the host's trash may
      // be what it gave the host's row through the room: the light row
      // keeps it (see keep_given_text).
      if (in_host_trash.contains(o.id)) {
        auto text = load_content_doc(conn_, o.id);
        if (!text) return fail(text.error());
        if (*text) texts_of_trashed_.emplace(o.id, std::move(**text));
      }
      if (auto r = db::run(conn_, "DELETE FROM objects WHERE id = ?1", {o.id}); !r) return r;
    }
    const Listing listed = listing(s_.object_types, &ObjectType::id);
    for (const auto& id : local_custom_types_) {
      if (listed.ids.contains(id) || p_.has(kObjectTypes, id)) continue;
      if (auto r = delete_object_type_for_sync(conn_, id, kPageTypeId); !r) return r;
    }
    return {};
  }

  Status settings_and_members() {
    auto settings = all_settings(conn_);
    if (!settings) return fail(settings.error());
    const std::unordered_map<std::string, std::string> stored(settings->begin(), settings->end());
    const Listing keys = listing(s_.settings, &std::pair<std::string, std::string>::first);
    for (const auto& [key, listed_value] : s_.settings) {
      if (p_.has(kSettings, key)) continue;
      const auto mine = stored.find(key);
      const auto value = setting_after_pull(key, mine == stored.end() ? nullptr : &mine->second, listed_value);
      if (!value || (mine != stored.end() && keys.once(key) && mine->second == *value)) continue;
      if (auto r = upsert_workspace_setting(conn_, key, *value); !r) return r;
    }
    // The list is the server's whole too: a setting it does not hold and
    // this copy sends no more (the server dropped it from a role that may
    // not change settings, lowered before the copy sent it) goes.
    for (const auto& [key, value] : *settings) {
      if (keys.ids.contains(key) || p_.has(kSettings, key) || copy_own_setting(key)) continue;
      if (auto r = db::run(conn_, "DELETE FROM workspace_settings WHERE key = ?1", {key}); !r) return r;
    }
    auto members = stored_members();
    if (!members) return fail(members.error());
    const Listing usernames = listing(s_.members, &Member::username);
    for (const auto& m : s_.members) {
      if (p_.has(kMembers, m.username)) continue;
      if (usernames.once(m.username) && member_stands(*members, m)) continue;
      if (auto r = upsert_member_row(conn_, m.username, m.display_name, m.email, m.role, m.profile_id, m.joined_at);
          !r)
        return r;
    }
    // The list is the server's whole: a member it no longer lists was
    // removed there, unless this copy's own change of it waits to be sent.
    for (auto it = members->begin(); it != members->end(); it = members->equal_range(it->first).second) {
      if (usernames.ids.contains(it->first) || p_.has(kMembers, it->first)) continue;
      if (auto r = delete_member(conn_, it->first); !r) return r;
    }
    return {};
  }

  Result<std::unordered_multimap<std::string, StoredMember>> stored_members() {
    std::unordered_multimap<std::string, StoredMember> out;
    auto s = db::for_each_row(conn_, "SELECT username, name, email, role, profile_id, joined_at FROM members", {},
                              [&](const db::Row& row) -> Status {
                                auto username = row.text(0);
                                auto name = row.text(1);
                                auto email = row.optional_text(2);
                                auto role = row.text(3);
                                auto profile = row.optional_text(4);
                                auto joined = row.integer(5);
                                if (!username) return fail(username.error());
                                if (!name) return fail(name.error());
                                if (!email) return fail(email.error());
                                if (!role) return fail(role.error());
                                if (!profile) return fail(profile.error());
                                if (!joined) return fail(joined.error());
                                out.emplace(std::move(*username),
                                            StoredMember{std::move(*name), std::move(*email), std::move(*role),
                                                         std::move(*profile), *joined});
                                return {};
                              });
    if (!s) return fail(s.error());
    return out;
  }

  // True when every stored row of the username already holds what the
  // member upsert would write.
  static bool member_stands(const std::unordered_multimap<std::string, StoredMember>& stored, const Member& m) {
    auto [first, last] = stored.equal_range(m.username);
    if (first == last) return false;
    const std::string role = normalized_member_role(m.role);
    for (auto it = first; it != last; ++it) {
      const StoredMember& s = it->second;
      if (s.name != m.display_name || s.email != m.email || s.role != role) return false;
      if (m.profile_id && s.profile_id != m.profile_id) return false;
      if (m.joined_at && s.joined_at != *m.joined_at) return false;
    }
    return true;
  }

  Status project_management() {
    if (auto r = apply_list(conn_, "pm_workstreams", s_.pm_workstreams, list_workstreams(conn_),
                            p_.sets[kWorkstreams],
                            [&](const PmWorkstream& w) { return upsert_workstream_row(conn_, w); });
        !r)
      return r;
    // An empty status list is taken as a server that sends none, not as one
    // that has none: tasks always need a status.
    if (auto r = apply_list(conn_, s_.task_statuses.empty() ? "" : "task_statuses", s_.task_statuses,
                            list_task_statuses(conn_), p_.sets[kTaskStatuses],
                            [&](const TaskStatus& t) { return upsert_task_status_row(conn_, t); });
        !r)
      return r;
    if (auto r = task_details(); !r) return r;
    if (auto r = apply_list(conn_, "pm_milestones", s_.pm_milestones, list_milestones(conn_), p_.sets[kMilestones],
                            [&](const PmMilestone& m) { return upsert_milestone_row(conn_, m); });
        !r)
      return r;
    if (auto r = apply_list(conn_, "pm_task_types", s_.pm_task_types, list_task_types(conn_), p_.sets[kTaskTypes],
                            [&](const PmTaskType& t) { return upsert_task_type(conn_, t); });
        !r)
      return r;
    if (auto r = apply_list(conn_, "pm_disciplines", s_.pm_disciplines, list_disciplines(conn_),
                            p_.sets[kDisciplines], [&](const PmDiscipline& d) { return upsert_discipline(conn_, d); });
        !r)
      return r;
    // A test case of a workstream whose deletion waits to be sent stays out
    // with it: that deletion takes it once sent.
    if (auto r = apply_list(conn_, "pm_test_cases", s_.pm_test_cases, list_test_cases(conn_), p_.sets[kTestCases],
                            [&](const PmTestCase& t) -> Status {
                              if (p_.has(kWorkstreams, t.workstream_id)) {
                                auto held = db::read_one_row(
                                    conn_, "SELECT EXISTS(SELECT 1 FROM pm_workstreams WHERE id = ?1)",
                                    {t.workstream_id}, db::column_boolean);
                                if (!held) return fail(held.error());
                                if (!*held) return {};
                              }
                              return upsert_test_case_row(conn_, t);
                            });
        !r)
      return r;
    if (auto r = apply_list(conn_, "pm_workstream_links", s_.pm_workstream_links, list_workstream_links(conn_),
                            p_.sets[kWorkstreamLinks],
                            [&](const PmWorkstreamLink& l) -> Status {
                              if (auto r = db::run(conn_, kLinkTwin, {l.id, l.workstream_id, l.target_kind, l.target_id}); !r)
                                return r;
                              return upsert_workstream_link_row(conn_, l);
                            });
        !r)
      return r;
    if (auto r = apply_list(conn_, "pm_test_case_bugs", s_.pm_test_case_bugs, list_test_case_bugs(conn_),
                            p_.sets[kTestCaseBugs],
                            [&](const PmTestCaseBug& b) -> Status {
                              if (auto r = db::run(conn_, kBugTwin, {b.id, b.test_case_id, b.task_id}); !r) return r;
                              return upsert_test_case_bug_row(conn_, b);
                            });
        !r)
      return r;
    return apply_list(conn_, "pm_notifications", s_.pm_notifications, list_pm_notifications(conn_),
                      p_.sets[kNotifications],
                      [&](const PmNotification& n) { return upsert_pm_notification_row(conn_, n); });
  }

  // Nothing is pruned here: task details go with their object.
  Status task_details() {
    auto tasks = list_pm_tasks(conn_);
    if (!tasks) return fail(tasks.error());
    std::unordered_map<std::string, TaskDetails> stored;
    stored.reserve(tasks->size());
    for (const auto& t : *tasks) stored.emplace(t.id, TaskDetails::from_task(t));
    const Listing listed = listing(s_.pm_tasks, &TaskDetails::object_id);
    auto kept_here = fields_changed_here(s_.pm_tasks, &TaskDetails::object_id, kTaskDetails, "task_details");
    if (!kept_here) return fail(kept_here.error());
    FieldsTaken taken;
    for (const auto& t : s_.pm_tasks) {
      const auto mine = stored.find(t.object_id);
      if (p_.has(kTaskDetails, t.object_id)) {
        const auto merged =
            mine != stored.end() ? beside_changes_here(*kept_here, t.object_id, t, mine->second, taken) : std::nullopt;
        if (!merged) continue;
        if (auto r = upsert_task_details_row(conn_, *merged); !r) return fail(r.error());
        mine->second = *merged;
        continue;
      }
      if (mine != stored.end() && listed.once(t.object_id) && mine->second == t) continue;
      if (auto r = upsert_task_details_row(conn_, t); !r) return fail(r.error());
    }
    return forget_notes_of_fields_taken(conn_, "task_details", taken);
  }

  // A stored trash entry only takes the deletion stamp; its snapshot stays.
  Status trash_and_history() {
    if (auto r = trash(); !r) return r;
    return apply_journal_part(conn_, s_);
  }

  Status trash() {
    struct Stamp {
      std::int64_t deleted_at;
      std::optional<std::string> deleted_by;
      bool stale = false;    // whole, and other than the host's
      bool renamed = false;  // light, under another name than the host's
    };
    // A whole row other than the host's is told by the host's digest; only
    // such rows' snapshots are read beyond their digest.
    std::unordered_map<std::string_view, std::string_view> host_digests;
    std::unordered_map<std::string_view, std::string_view> host_names;
    for (const auto& t : s_.trash) {
      if (t.snapshot_digest) host_digests.emplace(t.id, *t.snapshot_digest);
      host_names.emplace(t.id, t.name);
    }
    std::unordered_map<std::string, Stamp> stored;
    std::vector<std::string> local;
    auto s = db::for_each_row(conn_, "SELECT id, deleted_at, deleted_by, snapshot FROM trash", {},
                              [&](const db::Row& row) -> Status {
                                auto id = row.text(0);
                                auto at = row.integer(1);
                                auto by = row.optional_text(2);
                                auto snapshot = row.text(3);
                                if (!id) return fail(id.error());
                                if (!at) return fail(at.error());
                                if (!by) return fail(by.error());
                                if (!snapshot) return fail(snapshot.error());
                                const auto host = host_digests.find(*id);
                                const bool stale = host != host_digests.end() && sha256_hex(*snapshot) != host->second &&
                                                   !trash_entry_content_pending(*snapshot);
                                const auto named = host_names.find(*id);
                                const bool renamed = named != host_names.end() &&
                                                     trash_entry_listed_otherwise(*snapshot, named->second);
                                local.push_back(*id);
                                stored.emplace(std::move(*id), Stamp{*at, std::move(*by), stale, renamed});
                                return {};
                              });
    if (!s) return s;
    const auto& shielded = p_.sets[kTrash];
    const Listing listed = listing(s_.trash, &TrashEntryMeta::id);
    for (const auto& t : s_.trash) {
      if (shielded.contains(t.id)) continue;
      const auto mine = stored.find(t.id);
      const bool renamed = mine != stored.end() && mine->second.renamed;
      if (mine != stored.end() && listed.once(t.id) && mine->second.deleted_at == t.deleted_at &&
          mine->second.deleted_by == t.deleted_by && !mine->second.stale && !renamed)
        continue;
      if (auto r = trash_apply_synced_entry(conn_, t.id, t.original_entry_id, t.name, t.entry_kind, t.deleted_at,
                                            t.deleted_by, t.snapshot_digest);
          !r)
        return r;
      // A row held light is the host's listing of it, whatever it keeps of
      // this copy's: the host may have made the row again since (a copy sent
      // it again to a server put back, which took its own rows of the object).
      if (renamed)
        if (auto r = db::run(
                conn_,
                "UPDATE trash SET snapshot = json_set(snapshot, '$.display_name', ?2) WHERE id = ?1 AND "
                "json_extract(snapshot, '$.content_pending')",
                {t.id, t.name});
            !r)
          return r;
    }
    // A row the host no longer lists was restored or deleted for good; the
    // objects it held that are neither back nor in another row were deleted
    // for good, and the host erased their journal.
    std::unordered_map<std::string_view, const TrashEntryMeta*> listed_row_of;  // object → the host's row
    for (const auto& t : s_.trash) listed_row_of.emplace(t.original_entry_id, &t);
    for (const auto& [object_id, text] : texts_of_trashed_) {
      const TrashEntryMeta& row = *listed_row_of.at(object_id);
      TrashSnapshot light = light_trash_snapshot(object_id, row.name, row.entry_kind);
      light.content_state = text;
      if (auto r = keep_text_in(row.id, write_trash_snapshot(light)); !r) return r;
    }
    std::vector<std::string> left;
    for (const auto& id : local) {
      if (listed.ids.contains(id) || shielded.contains(id)) continue;
      auto row = db::read_one_row(conn_, "SELECT original_entry_id, snapshot FROM trash WHERE id = ?1", {id},
                                  db::columns_text_pair);
      if (!row) return fail(row.error());
      if (auto r = keep_given_text(row->first, row->second, listed_row_of); !r) return r;
      for (auto& object : trash_snapshot_object_ids(row->second)) left.push_back(std::move(object));
    }
    if (auto r = prune_rows_missing_from_snapshot(conn_, "trash", local, listed.ids, shielded); !r) return r;
    // An object the server lists as purged neither, though it lists its
    // purges, is one a server put back never held: this copy's own events
    // of it stay, since only it sends them (again once the object is back).
    // Not its baseline, though this copy wrote it or marked it to go again:
    // nobody's, held by whichever copy or file brings the object back, and
    // skipped by a server that lacks the object, it would stay here alone.
    const bool purges_listed = s_.object_events_cursor.has_value();
    const IdSet purged(s_.purged_objects.begin(), s_.purged_objects.end());
    for (const auto& id : left) {
      auto standing = object_standing(conn_, id);
      if (!standing) return fail(standing.error());
      if (standing->alive || standing->in_trash) continue;
      const bool keep_own = purges_listed && !purged.contains(id);
      if (auto r = db::run(conn_,
                           keep_own ? "DELETE FROM object_events WHERE object_id = ?1 AND (sync_revision <= 0 OR "
                                      "is_baseline = 1)"
                                    : "DELETE FROM object_events WHERE object_id = ?1",
                           {id});
          !r)
        return r;
    }
    return {};
  }

  // The text this copy gave the host with a row that leaves it (its own row
  // the host took into another, or the host's row this copy kept it in) is
  // not lost with the row: the object alive again takes it back into its
  // cached text, unsent, so that the page sends it through the room (a host
  // put back to before it lacks it); the object still in the host's trash
  // under another row keeps it in that row, held light.
  Status keep_given_text(std::string_view object_id, const std::string& snapshot,
                         const std::unordered_map<std::string_view, const TrashEntryMeta*>& listed_row_of) {
    auto parsed = parse_trash_snapshot(snapshot, "(pending)");
    const auto* held = parsed ? std::get_if<TrashSnapshot>(&*parsed) : nullptr;
    if (!held || !held->content_state) return {};
    auto standing = object_standing(conn_, object_id);
    if (!standing) return fail(standing.error());
    if (standing->alive) {
      auto cached = cache_content_update_row(conn_, object_id, *held->content_state, true);
      if (!cached) return fail(cached.error());
      return {};
    }
    const auto other = listed_row_of.find(object_id);
    if (other == listed_row_of.end()) return {};
    auto kept = trash_snapshot_held_as(snapshot, other->second->name);
    if (!kept) return {};
    return keep_text_in(other->second->id, *kept);
  }
  // Only into a row held light that keeps no text of this copy's already.
  Status keep_text_in(const std::string& trash_id, const std::string& kept) {
    return db::run(conn_,
                   "UPDATE trash SET snapshot = ?2 WHERE id = ?1 AND json_extract(snapshot, '$.content_pending') "
                   "AND COALESCE(json_type(snapshot, '$.content_state'), 'null') = 'null'",
                   {trash_id, kept});
  }

  static void log_refused(std::string_view what, std::string_view id, std::string_view why) {
    std::string line = "[sync] ";
    line += what;
    line += escape_for_log(id);
    line += " écartée : ";
    line += why;
    line += '\n';
    std::fputs(line.c_str(), stderr);
  }

  db::Connection& conn_;
  const WorkspaceSnapshot& s_;
  const Protected& p_;
  // A shielded object took the server's name (see beside_changes_here): the
  // referrers of renamed objects are looked for beyond the listed ones.
  bool shielded_renamed_ = false;
  const std::vector<Object>& local_objects_;
  std::pmr::monotonic_buffer_resource arena_;  // the nodes below, freed at once
  std::pmr::unordered_map<std::string_view, Known> known_{&arena_};
  std::vector<std::pair<std::string_view, std::string_view>> tag_links_;  // by object
  std::vector<std::pair<std::string_view, Known*>> listed_once_;           // by id
  std::map<std::string, db::Bytes> texts_of_trashed_;  // by object gone to the host's trash
  std::size_t local_listed_ = 0;                                           // local objects the snapshot lists
  IdSet tags_after_;     // the tags that exist once the tags' step is done
  IdSet refused_definitions_;
  Object retyped_;  // as_written's last retyped object
  std::vector<std::string> local_custom_types_;
  Outcome out_;
};

void log_skipped(std::string_view what, std::string_view id, const CoreError& error) {
  std::string line = "[sync] ";
  line += what;
  line += escape_for_log(id);
  line += " ignorée : ";
  line += escape_for_log(error.display());
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

// After the commit: the search text of renamed objects and of those whose
// references or referrers changed, then the whiteboards' texts.
Status refresh_search(db::Connection& conn, const WorkspaceSnapshot& s, const Protected& p,
                      const Outcome& outcome) {
  IdSet reindex = outcome.references_changed;
  reindex.insert(outcome.name_changes.begin(), outcome.name_changes.end());
  reindex.insert(outcome.referrers_of_renamed.begin(), outcome.referrers_of_renamed.end());
  // One transaction around the refresh instead of one commit per object: a
  // first pull re-indexes every object, in one batch where an object that
  // fails is left out alone. Without the transaction (it could not begin)
  // the batch and each whiteboard commit alone.
  auto batch = db::Transaction::begin(conn);
  const std::vector<std::string> ids(reindex.begin(), reindex.end());
  auto skipped = [](std::string_view id, const CoreError& e) { log_skipped("réindexation de ", id, e); };
  if (auto r = index_objects_search_text(conn, ids, true, skipped); !r)
    log_skipped("réindexation après le pull", "", r.error());
  std::unordered_map<std::string_view, std::string_view> texts;
  for (const auto& t : s.whiteboard_search_texts) texts.emplace(t.whiteboard_id, t.text);
  for (const auto& o : s.objects) {
    if (p.has(kObjects, o.id) || o.object_type_id != kWhiteboardTypeId) continue;
    auto text = texts.find(o.id);
    Status r = text == texts.end() ? clear_whiteboard_search_entry(conn, o.id) : [&]() -> Status {
      auto applied = apply_whiteboard_search_text(conn, o.id, text->second);
      if (!applied) return fail(applied.error());
      return {};
    }();
    if (!r) log_skipped("indexation du whiteboard ", o.id, r.error());
  }
  if (batch) {
    if (auto r = batch->commit(); !r) log_skipped("réindexation après le pull", "", r.error());
  }
  return {};
}

// The tables of the workspace that hold a foreign key, and their columns
// that name another row: the only words the refusal's read below puts into
// its statement.
constexpr std::array<std::string_view, 12> kTablesWithForeignKeys = {
    "object_content_updates", "object_references", "object_tags",   "object_type_views",
    "objects",                "pm_test_cases",     "property_definitions", "property_values",
    "relation_values",        "search_index",      "task_details",  "tree_entries",
};
constexpr std::array<std::string_view, 10> kForeignKeyColumns = {
    "object_id",       "source_object_id", "target_object_id",       "tag_id",          "object_type_id",
    "owner_object_id", "workstream_id",    "property_definition_id", "parent_entry_id", "template_target_type_id",
};

// A pull that a foreign key refused at the commit (the database says only
// that) names the first row left without what it names, in French. The
// transaction is still open then, so the check sees what the pull wrote.
CoreError name_missing_row_of_pull(db::Connection& conn, CoreError error) {
  const auto* sqlite = error.get<CoreError::Sqlite>();
  if (sqlite == nullptr || sqlite->error.extended_code != SQLITE_CONSTRAINT_FOREIGNKEY) return error;
  struct Violation {
    std::string table;
    std::int64_t rowid = 0;
    std::string parent;
    std::int64_t key = 0;
  };
  std::optional<Violation> first;
  auto found = db::for_each_row(conn, "SELECT \"table\", rowid, parent, fkid FROM pragma_foreign_key_check", {},
                                [&](const db::Row& row) -> Status {
                                  auto table = row.text(0);
                                  auto rowid = row.integer(1);
                                  auto parent = row.text(2);
                                  auto key = row.integer(3);
                                  if (!table || !rowid || !parent || !key) return {};
                                  if (!first) first = Violation{*table, *rowid, *parent, *key};
                                  return {};
                                });
  if (!found || !first) return error;
  auto column = db::read_one_row(conn, "SELECT \"from\" FROM pragma_foreign_key_list(?1) WHERE id = ?2",
                                 {first->table, first->key}, db::column_text);
  if (!column) return error;
  auto table = db::allowed_name(first->table, kTablesWithForeignKeys);
  auto named_column = db::allowed_name(*column, kForeignKeyColumns);
  if (!table || !named_column) return error;
  auto value = db::read_one_row(
      conn, "SELECT " + std::string(*named_column) + " FROM " + std::string(*table) + " WHERE rowid = ?1",
      {first->rowid}, db::column_text);
  if (!value) return error;
  const auto named = db::named_rows_of(first->parent);
  std::string why = named ? db::missing_row_refusal(*named, *value)
                          : first->parent + " inconnu : " + *value;
  return CoreError::rule("Instantané du serveur refusé, rien n'a changé : " + why + " (" + first->table + ")");
}

}  // namespace

Status upsert_tree_entry_row(db::Connection& conn, const TreeEntry& entry) {
  db::InsertBatch upsert(conn, kTreeEntryHead, "(?, ?, ?, ?)", kTreeEntryConflict);
  if (auto r = upsert.add({entry.id, entry.entry_kind, entry.parent_entry_id, entry.position}); !r) return r;
  return upsert.flush();
}

// The objects this copy holds alive or as a trash row's.
Result<IdSet> objects_held(db::Connection& conn, const std::vector<Object>& alive) {
  IdSet held;
  for (const auto& o : alive) held.insert(o.id);
  auto s = db::for_each_row(conn, "SELECT original_entry_id FROM trash", {}, [&](const db::Row& row) -> Status {
    auto id = row.text(0);
    if (!id) return fail(id.error());
    held.insert(std::move(*id));
    return {};
  });
  if (!s) return fail(s.error());
  return held;
}

// The events this copy sent of an object the server lacked (a server put
// back to before it) were skipped there; the pull that brings the object
// back, alive or in the server's trash alone (another copy sent its row
// again), makes them unsent again, as only this copy sends them.
Status send_again_own_events_of_returned(db::Connection& conn, const WorkspaceSnapshot& s, const IdSet& held_before) {
  std::vector<std::string> returned;
  for (const auto& o : s.objects)
    if (!held_before.contains(o.id)) returned.push_back(o.id);
  for (const auto& t : s.trash)
    if (!held_before.contains(t.original_entry_id)) returned.push_back(t.original_entry_id);
  if (returned.empty()) return {};
  auto revision = read_metadata_revision(conn);
  if (!revision) return fail(revision.error());
  auto stamped = db::execute(conn,
                             "UPDATE object_events SET sync_revision = ?2 WHERE sync_revision > 0 "
                             "AND object_id IN (SELECT value FROM json_each(?1))",
                             {json::to_text(returned), *revision});
  if (!stamped) return fail(stamped.error());
  if (*stamped == 0) return {};
  return db::run(conn,
                 "UPDATE metadata_revision SET last_pushed_event_revision = MIN(last_pushed_event_revision, ?1) "
                 "WHERE id = 1",
                 {*revision - 1});
}

Status apply_journal_page(db::Connection& conn, const WorkspaceSnapshot& page) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return fail(tx.error());
  if (auto r = apply_journal_part(conn, page); !r) return r;
  // The stamps its events moved are the server's, as a whole pull's are.
  if (auto r = forget_sent_changed_fields(conn); !r) return r;
  return tx->commit();
}

Status apply_snapshot(db::Connection& conn, const WorkspaceSnapshot& snapshot) {
  auto shielded = read_protected(conn, snapshot.my_role != std::optional<std::string>("viewer"));
  if (!shielded) return fail(shielded.error());

  Result<Outcome> outcome = Outcome{};
  {
    auto tx = db::Transaction::begin(conn);
    if (!tx) return fail(tx.error());
    if (auto r = db::run(conn, "PRAGMA defer_foreign_keys = 1"); !r) return r;
    auto objects = list_objects_unordered(conn);
    if (!objects) return fail(objects.error());
    const std::vector<Object>& local_objects = *objects;
    auto held_before = objects_held(conn, local_objects);
    if (!held_before) return fail(held_before.error());
    outcome = Application(conn, snapshot, *shielded, local_objects).run();
    if (!outcome) return fail(outcome.error());
    if (auto r = send_again_own_events_of_returned(conn, snapshot, *held_before); !r) return r;
    // Only a snapshot with the journal's cursor lists the server's purges.
    if (snapshot.object_events_cursor) {
      if (auto r = forget_purges_the_server_lacks(conn, snapshot.purged_objects); !r) return r;
      if (auto r = keep_purges_the_server_lists(conn, snapshot.purged_objects, snapshot.revision,
                                                snapshot.revision_lineage, snapshot.revision_lineages);
          !r)
        return r;
    }
    if (snapshot.revision_lineage) {
      auto before = read_last_pulled_lineage(conn);
      if (!before) return fail(before.error());
      const bool new_run = !*before || (*before)->lineage != *snapshot.revision_lineage;
      if (auto r = note_pulled_rows(conn, snapshot.revision, *snapshot.revision_lineage, new_run,
                                    snapshot.objects, snapshot.revision_lineages, snapshot.field_times);
          !r)
        return r;
    }
    // What the pull wrote is the server's: noted as changed here only for
    // the rows a queued op still names.
    if (auto r = forget_sent_changed_fields(conn); !r) return r;
    if (auto r = forget_kept_deleted_rows(conn); !r) return r;
    if (auto r = tx->commit(); !r) return fail(name_missing_row_of_pull(conn, r.error()));
  }
  return refresh_search(conn, snapshot, *shielded, *outcome);
}

}  // namespace ombrel
