#include "core/sync/snapshot_apply.hpp"

#include <array>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/access/members.hpp"
#include "core/content/references.hpp"
#include "core/content/search.hpp"
#include "core/db/rows.hpp"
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
#include "core/pm/milestones.hpp"
#include "core/pm/notifications.hpp"
#include "core/pm/statuses.hpp"
#include "core/pm/tasks.hpp"
#include "core/pm/test_cases.hpp"
#include "core/pm/workstreams.hpp"
#include "core/query/references.hpp"
#include "core/records/builtin_types.hpp"

namespace ombrel {

namespace {

using IdSet = std::unordered_set<std::string>;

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
  bool has(Group g, const std::string& id) const { return sets[g].contains(id); }
};

Result<Protected> read_protected(db::Connection& conn) {
  auto rows =
      db::read_all_rows(conn, "SELECT entity_kind, entity_id FROM sync_queue", {}, db::columns_text_pair);
  if (!rows) return fail(rows.error());
  Protected p;
  for (const auto& [kind, id] : *rows) {
    for (const auto& k : kProtection)
      if (k.entity_kind == kind) p.sets[k.group].insert(id);
    if (kTrashProtection.entity_kind == kind) p.sets[kTrash].insert(id);
  }
  return p;
}

constexpr std::string_view kUpsertObject =
    "INSERT INTO objects (id, object_type_id, name, icon, is_template,\n"
    "             template_target_type_id, created_at, updated_at, created_by, updated_by)\n"
    "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)\n"
    "             ON CONFLICT(id) DO UPDATE SET object_type_id = excluded.object_type_id,\n"
    "             name = excluded.name, icon = excluded.icon, is_template = excluded.is_template,\n"
    "             template_target_type_id = excluded.template_target_type_id,\n"
    "             created_at = excluded.created_at, created_by = excluded.created_by,\n"
    "             updated_by = CASE WHEN excluded.updated_at > updated_at\n"
    "             THEN excluded.updated_by ELSE updated_by END,\n"
    "             updated_at = MAX(updated_at, excluded.updated_at)";

Status upsert_object_row(db::Connection& conn, const Object& o) {
  return db::run(conn, kUpsertObject,
                 {o.id, o.object_type_id, o.name, o.icon, std::int64_t{o.is_template ? 1 : 0},
                  o.template_target_type_id, o.created_at, o.updated_at, o.created_by, o.updated_by});
}

// Deletes the rows of `table` that neither the list nor the queue keeps.
Status prune_rows_missing_from_snapshot(db::Connection& conn, std::string_view table, const IdSet& keep,
                                        const IdSet& shielded) {
  auto name = db::allowed_name(table, db::kSynchronizedIdTables);
  if (!name) return fail(name.error());
  auto ids = db::list_ids_of_table(conn, *name);
  if (!ids) return fail(ids.error());
  const std::string sql = "DELETE FROM " + std::string(*name) + " WHERE id = ?1";
  for (const auto& id : *ids) {
    if (keep.contains(id) || shielded.contains(id)) continue;
    if (auto r = db::run(conn, sql, {id}); !r) return r;
  }
  return {};
}

template <class T, class Write>
Status upsert_each(const std::vector<T>& list, std::string T::*key, const IdSet& shielded, Write&& write) {
  for (const auto& item : list) {
    if (shielded.contains(item.*key)) continue;
    if (auto r = write(item); !r) return r;
  }
  return {};
}

template <class T>
IdSet ids_of(const std::vector<T>& list, std::string T::*key) {
  IdSet out;
  out.reserve(list.size());
  for (const auto& item : list) out.insert(item.*key);
  return out;
}

// Upserts every unshielded element, then prunes what the list lacks.
template <class T, class Write>
Status apply_list(db::Connection& conn, std::string_view table, const std::vector<T>& list,
                  const IdSet& shielded, Write&& write) {
  if (auto r = upsert_each(list, &T::id, shielded, write); !r) return r;
  return prune_rows_missing_from_snapshot(conn, table, ids_of(list, &T::id), shielded);
}

struct Outcome {
  std::vector<std::string> name_changes;
  IdSet references_changed;
};

class Application {
 public:
  Application(db::Connection& conn, const WorkspaceSnapshot& s, const Protected& p,
              const std::unordered_map<std::string, std::string>& local_names)
      : conn_(conn), s_(s), p_(p), local_names_(local_names) {}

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
  void index() {
    for (const auto& v : s_.object_values) values_.emplace(v.object_id, &v);
    for (const auto& [object, tag] : s_.object_tags) tags_[object].push_back(tag);
    for (const auto& r : s_.object_references) references_.emplace(r.source_object_id, &r.target_object_ids);
  }

  bool object_shielded(const std::string& id) const { return p_.has(kObjects, id); }

  Status objects_and_their_rows() {
    for (const auto& type : s_.object_types) {
      if (p_.has(kObjectTypes, type.id)) continue;
      if (auto r = upsert_object_type(conn_, type); !r) return r;
    }
    for (const auto& o : s_.objects) {
      if (object_shielded(o.id)) continue;
      auto local = local_names_.find(o.id);
      if (local == local_names_.end() || local->second != o.name) out_.name_changes.push_back(o.id);
      if (auto r = upsert_object_row(conn_, o); !r) return r;
    }
    if (auto r =
            apply_list(conn_, "property_definitions", s_.property_definitions, p_.sets[kPropertyDefinitions],
                       [&](const PropertyDefinition& d) { return upsert_property_definition_row(conn_, d); });
        !r)
      return r;
    static const std::vector<std::string> kNoTargets;
    for (const auto& o : s_.objects) {
      if (object_shielded(o.id) || p_.has(kPropertyValues, o.id)) continue;
      auto v = values_.find(o.id);
      const std::span<const PropertyValue> values =
          v == values_.end() ? std::span<const PropertyValue>{} : std::span(v->second->values);
      const std::span<const RelationValue> relations =
          v == values_.end() ? std::span<const RelationValue>{} : std::span(v->second->relations);
      if (auto r = replace_property_value_rows(conn_, o.id, values, nullptr); !r) return r;
      if (auto r = replace_relation_value_rows(conn_, o.id, relations, nullptr); !r) return r;
    }
    if (auto r = apply_list(conn_, "tags", s_.tags, p_.sets[kTags],
                            [&](const Tag& t) { return upsert_tag_row(conn_, t); });
        !r)
      return r;
    for (const auto& o : s_.objects) {
      if (object_shielded(o.id) || p_.has(kObjectTags, o.id)) continue;
      auto t = tags_.find(o.id);
      const std::span<const std::string> tag_ids =
          t == tags_.end() ? std::span<const std::string>{} : std::span(t->second);
      if (auto r = replace_object_tags(conn_, o.id, tag_ids, nullptr); !r) return r;
    }
    for (const auto& o : s_.objects) {
      if (object_shielded(o.id) || p_.has(kObjectReferences, o.id)) continue;
      auto refs = references_.find(o.id);
      auto changed =
          replace_object_references(conn_, o.id, refs == references_.end() ? kNoTargets : *refs->second);
      if (!changed) return fail(changed.error());
      if (*changed) out_.references_changed.insert(o.id);
    }
    return {};
  }

  Status tree_and_views() {
    const auto& shielded = p_.sets[kTreeEntries];
    if (auto r = upsert_each(s_.tree_entries, &TreeEntry::id, shielded,
                             [&](const TreeEntry& e) { return upsert_tree_entry_row(conn_, e); });
        !r)
      return r;
    const IdSet keep = ids_of(s_.tree_entries, &TreeEntry::id);
    auto local = db::read_all_rows(conn_, "SELECT id FROM tree_entries", {}, db::column_text);
    if (!local) return fail(local.error());
    for (const auto& id : *local) {
      if (keep.contains(id) || shielded.contains(id)) continue;
      if (auto r = remove_tree_entry_row(conn_, id); !r) return fail(r.error());
    }
    return apply_list(conn_, "object_type_views", s_.object_type_views, p_.sets[kViews],
                      [&](const ObjectTypeView& v) { return upsert_object_type_view_row(conn_, v); });
  }

  Status prune_objects_and_types() {
    if (auto r = prune_rows_missing_from_snapshot(conn_, "objects", ids_of(s_.objects, &Object::id),
                                                  p_.sets[kObjects]);
        !r)
      return r;
    const IdSet keep = ids_of(s_.object_types, &ObjectType::id);
    auto local =
        db::read_all_rows(conn_, "SELECT id FROM object_types WHERE is_built_in = 0", {}, db::column_text);
    if (!local) return fail(local.error());
    for (const auto& id : *local) {
      if (keep.contains(id) || p_.has(kObjectTypes, id)) continue;
      if (auto r = delete_object_type_for_sync(conn_, id, kPageTypeId); !r) return r;
    }
    return {};
  }

  Status settings_and_members() {
    for (const auto& [key, value] : s_.settings) {
      if (p_.has(kSettings, key)) continue;
      if (auto r = upsert_workspace_setting(conn_, key, value); !r) return r;
    }
    for (const auto& m : s_.members) {
      if (p_.has(kMembers, m.username)) continue;
      if (auto r = upsert_member_row(conn_, m.username, m.display_name, m.email, m.role, m.profile_id); !r)
        return r;
    }
    return {};
  }

  Status project_management() {
    if (auto r = apply_list(conn_, "pm_workstreams", s_.pm_workstreams, p_.sets[kWorkstreams],
                            [&](const PmWorkstream& w) { return upsert_workstream_row(conn_, w); });
        !r)
      return r;
    // An empty status list is taken as a server that sends none, not as one
    // that has none: tasks always need a status.
    const auto write_status = [&](const TaskStatus& t) { return upsert_task_status_row(conn_, t); };
    if (auto r = s_.task_statuses.empty() ? Status{}
                                          : apply_list(conn_, "task_statuses", s_.task_statuses,
                                                       p_.sets[kTaskStatuses], write_status);
        !r)
      return r;
    if (auto r = upsert_each(s_.pm_tasks, &TaskDetails::object_id, p_.sets[kTaskDetails],
                             [&](const TaskDetails& t) { return upsert_task_details_row(conn_, t); });
        !r)
      return r;
    if (auto r = apply_list(conn_, "pm_milestones", s_.pm_milestones, p_.sets[kMilestones],
                            [&](const PmMilestone& m) { return upsert_milestone_row(conn_, m); });
        !r)
      return r;
    if (auto r = apply_list(conn_, "pm_task_types", s_.pm_task_types, p_.sets[kTaskTypes],
                            [&](const PmTaskType& t) { return upsert_task_type(conn_, t); });
        !r)
      return r;
    if (auto r = apply_list(conn_, "pm_disciplines", s_.pm_disciplines, p_.sets[kDisciplines],
                            [&](const PmDiscipline& d) { return upsert_discipline(conn_, d); });
        !r)
      return r;
    if (auto r = apply_list(conn_, "pm_test_cases", s_.pm_test_cases, p_.sets[kTestCases],
                            [&](const PmTestCase& t) { return upsert_test_case_row(conn_, t); });
        !r)
      return r;
    if (auto r = apply_list(conn_, "pm_workstream_links", s_.pm_workstream_links, p_.sets[kWorkstreamLinks],
                            [&](const PmWorkstreamLink& l) { return upsert_workstream_link_row(conn_, l); });
        !r)
      return r;
    if (auto r = apply_list(conn_, "pm_test_case_bugs", s_.pm_test_case_bugs, p_.sets[kTestCaseBugs],
                            [&](const PmTestCaseBug& b) { return upsert_test_case_bug_row(conn_, b); });
        !r)
      return r;
    return apply_list(conn_, "pm_notifications", s_.pm_notifications, p_.sets[kNotifications],
                      [&](const PmNotification& n) { return upsert_pm_notification_row(conn_, n); });
  }

  Status trash_and_history() {
    if (auto r = apply_list(conn_, "trash", s_.trash, p_.sets[kTrash],
                            [&](const TrashEntryMeta& t) {
                              return trash_apply_synced_entry(conn_, t.id, t.original_entry_id, t.name,
                                                              t.entry_kind, t.deleted_at, t.deleted_by);
                            });
        !r)
      return r;
    for (const auto& group : s_.object_events) {
      if (auto r = store_pulled_object_events(conn_, group.events); !r) return fail(r.error());
    }
    if (auto r = apply_pulled_thinnings(conn_, s_.history_thinnings); !r) return fail(r.error());
    return {};
  }

  db::Connection& conn_;
  const WorkspaceSnapshot& s_;
  const Protected& p_;
  const std::unordered_map<std::string, std::string>& local_names_;
  std::unordered_map<std::string, const ObjectValues*> values_;
  std::unordered_map<std::string, std::vector<std::string>> tags_;
  std::unordered_map<std::string, const std::vector<std::string>*> references_;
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
  for (const auto& id : outcome.name_changes) {
    reindex.insert(id);
    auto backlinks = list_backlink_ids(conn, id);
    if (!backlinks) return fail(backlinks.error());
    for (auto& b : *backlinks) reindex.insert(std::move(b));
  }
  // One transaction around the refresh instead of one commit per object: a
  // first pull re-indexes every object. Each call still runs as a savepoint
  // of its own, so one failure undoes that object alone and the loop goes on.
  // Without the transaction (it could not begin) each call commits alone.
  auto batch = db::Transaction::begin(conn);
  for (const auto& id : reindex) {
    if (auto r = index_object_search_text(conn, id, true); !r) log_skipped("réindexation de ", id, r.error());
  }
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

}  // namespace

Status upsert_tree_entry_row(db::Connection& conn, const TreeEntry& entry) {
  return db::run(
      conn,
      "INSERT INTO tree_entries (id, entry_kind, parent_entry_id, position) VALUES (?1, ?2, ?3, ?4)\n"
      "             ON CONFLICT(id) DO UPDATE SET entry_kind = excluded.entry_kind,\n"
      "             parent_entry_id = excluded.parent_entry_id, position = excluded.position",
      {entry.id, entry.entry_kind, entry.parent_entry_id, entry.position});
}

Status apply_snapshot(db::Connection& conn, const WorkspaceSnapshot& snapshot) {
  auto shielded = read_protected(conn);
  if (!shielded) return fail(shielded.error());
  auto names = db::read_all_rows(conn, "SELECT id, name FROM objects", {}, db::columns_text_pair);
  if (!names) return fail(names.error());
  std::unordered_map<std::string, std::string> local_names;
  local_names.reserve(names->size());
  for (auto& [id, name] : *names) local_names.emplace(std::move(id), std::move(name));

  Result<Outcome> outcome = Outcome{};
  {
    auto tx = db::Transaction::begin(conn);
    if (!tx) return fail(tx.error());
    if (auto r = db::run(conn, "PRAGMA defer_foreign_keys = 1"); !r) return r;
    outcome = Application(conn, snapshot, *shielded, local_names).run();
    if (!outcome) return fail(outcome.error());
    if (auto r = tx->commit(); !r) return r;
  }
  return refresh_search(conn, snapshot, *shielded, *outcome);
}

}  // namespace ombrel
