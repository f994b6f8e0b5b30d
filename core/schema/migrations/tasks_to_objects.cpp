/*
 * Turns the rows of `pm_tasks` and `pm_task_yjs_updates` into objects, content updates and
 * `task_details` rows, then drops the two old tables. The work runs in a fixed order: read
 * everything into memory, refuse what cannot be converted, count, write, read back and compare,
 * drop, count again, and finally write notes, baselines and search entries. The copies in memory
 * are what the comparison relies on, so they must be taken before the first write. No transaction
 * is opened here: an error returned halfway is undone only by the transaction the caller holds.
 */
#include "core/schema/migrations/tasks_to_objects.hpp"

#include <array>
#include <iostream>
#include <map>

#include "core/base/saturating.hpp"
#include "core/db/rows.hpp"
#include "core/db/sql_names.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/schema/migrations/migration_checks.hpp"
#include "core/schema/migrations/whiteboards_to_objects.hpp"
#include "core/schema/migrations/workspace.hpp"

namespace ombrel::migrations {

namespace {

// Goes into the refusal error and the migration notes; the messages sent to stderr spell the
// number out themselves.
constexpr std::int64_t kVersion = 51;

constexpr std::string_view kLegacyCounts =
    "SELECT (SELECT COUNT(*) FROM pm_tasks), (SELECT COUNT(*) FROM pm_task_yjs_updates)";

// Tables the conversion must leave with the same number of rows. The position of a name here is
// also the position of its count in `neighbour_counts`.
constexpr std::string_view kNeighbours[] = {"pm_workstreams",      "pm_milestones",     "pm_task_types",
                                            "pm_disciplines",      "pm_test_cases",     "pm_workstream_links",
                                            "pm_test_case_bugs",   "pm_notifications",  "content_cache"};

// One field as read: a text, an integer, or NULL, rendered in debug form.
struct Field {
  bool optional = false;
  bool integer = false;
};
// Indexed by position, in step with `kLabels` and with the column lists of both SELECTs that feed
// `read_fields`. Moving one entry means moving it in all four, or a field is read with the wrong
// type or reported under the wrong label.
constexpr std::array<Field, 16> kFields = {{{false, false}, {false, true}, {true, false}, {false, false},
                                            {true, false},  {true, false}, {false, false}, {true, false},
                                            {true, false},  {false, false}, {true, false}, {true, false},
                                            {true, true},   {false, true}, {false, true}, {true, true}}};
constexpr std::array<std::string_view, 16> kLabels = {
    "titre",       "créée le",  "type",      "statut", "chantier",    "milestone",   "disciplines",      "deadline",
    "assigné",     "checklist", "auteur",    "validée par", "archivée le", "position", "statut changé le", "numéro"};

// The sixteen fields as text, so that one loop can compare them whatever their type, plus the
// three values needed again in their own form for writing.
struct TaskFields {
  std::array<std::string, 16> rendered;  // debug renderings, compared as texts
  std::string title;
  std::int64_t created_at = 0, status_changed_at = 0;
};

// `first` is the column of the title: 1 for the old table, whose column 0 is the id, and 0 for the
// read-back. An integer 5 renders as 5 when required and as Some(5) when optional, and NULL as
// None, so a NULL that became 0 is seen as a change.
Result<TaskFields> read_fields(const db::Row& row, int first) {
  TaskFields t;
  for (int i = 0; i < 16; ++i) {
    const auto& f = kFields[static_cast<std::size_t>(i)];
    std::string out;
    if (f.integer) {
      auto v = row.optional_integer(first + i);
      if (!v) return fail(v.error());
      // NULL in a required column is an error; the strict reader is called to produce it.
      if (!*v && !f.optional) return fail(row.integer(first + i).error());
      if (i == 1) t.created_at = v->value_or(0);
      if (i == 14) t.status_changed_at = v->value_or(0);
      out = *v ? std::to_string(**v) : std::string();
      if (f.optional) out = *v ? "Some(" + out + ")" : std::string("None");
    } else {
      auto v = row.optional_text(first + i);
      if (!v) return fail(v.error());
      if (!*v && !f.optional) return fail(row.text(first + i).error());
      if (i == 0) t.title = v->value_or("");
      out = f.optional ? debug_optional_text(*v) : debug_text(v->value_or(""));
    }
    t.rendered[static_cast<std::size_t>(i)] = std::move(out);
  }
  return t;
}

// Built in two passes: the id and fields come from `pm_tasks`, then the content rows and their
// summary are filled in task by task.
struct LegacyTask {
  std::string id;
  TaskFields fields;
  std::vector<ContentRow> rows;
  ContentStateSummary summary;
};

// Returns one count per entry of `kNeighbours`, in its order. A table that does not exist counts
// as 0 instead of failing. The name is joined into the SQL because a table name cannot be a bound
// parameter.
Result<std::vector<std::int64_t>> neighbour_counts(db::Connection& conn) {
  std::vector<std::int64_t> out;
  for (auto name : kNeighbours) {
    auto table = db::allowed_name(name, kNeighbours);
    if (!table) return fail(table.error());
    auto exists = db::read_one_row(conn, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1)",
                                   {*table}, db::column_boolean);
    if (!exists) return fail(exists.error());
    if (!*exists) {
      out.push_back(0);
      continue;
    }
    auto n = db::read_one_row(conn, "SELECT COUNT(*) FROM " + std::string(*table), {}, db::column_integer);
    if (!n) return fail(n.error());
    out.push_back(*n);
  }
  return out;
}

// Called once before the old tables are dropped and once after, each time against the counts taken
// before the first write. The first difference is returned.
Status verify_rest(db::Connection& conn, const IdSet& ids, const MigrationCensus& census,
                   const std::vector<std::int64_t>& neighbours) {
  auto after = count_migration_rows(conn, ids);
  if (!after) return fail(after.error());
  if (auto d = verify_migration_counts(census, *after)) return fail(*d);
  auto now = neighbour_counts(conn);
  if (!now) return fail(now.error());
  for (std::size_t i = 0; i < neighbours.size(); ++i) {
    if ((*now)[i] != neighbours[i])
      return fail(integrity_error(std::string(kNeighbours[i]), "*",
                                  std::to_string(neighbours[i]) + " ligne(s) avant, " + std::to_string((*now)[i]) +
                                      " après"));
  }
  return {};
}

// The path for callers without the full set of follow-ups: it converts nothing. Updates alone are
// enough to refuse, so 0 tasks with 3 updates still returns the error; the tables are dropped only
// when both are empty.
Status refuse_or_drop_empty(db::Connection& conn) {
  auto counts = db::read_one_row(conn, kLegacyCounts, {}, db::columns_integer_pair);
  if (!counts) return fail(counts.error());
  if (counts->first > 0 || counts->second > 0) {
    return fail(CoreError::migration(
        kVersion,
        "ce workspace contient " + std::to_string(counts->first) + " tâche(s) et " +
            std::to_string(counts->second) +
            " mise(s) à jour de description à convertir en objets, ce que cette version ne sait pas encore "
            "faire sans risque : rien n'a été modifié"));
  }
  return conn.execute_batch("DROP TABLE pm_task_yjs_updates; DROP TABLE pm_tasks;");
}

}  // namespace

Status migrate_tasks_to_objects(db::Connection& conn, const FollowUps& f) {
  // All four functions are needed further down, so a single missing one is settled here, before
  // anything is written.
  if (!f.summarize_content || !f.ensure_object_baseline || !f.load_content_doc || !f.write_object_search_entry)
    return refuse_or_drop_empty(conn);

  // 1-2. The legacy tasks with their content, in id order.
  std::vector<LegacyTask> legacy;
  {
    auto rows = db::read_all_rows(
        conn,
        "SELECT id, title, created_at, type_id, status, workstream_id, milestone_id, disciplines, deadline, assignee, "
        "checklist, author, validated_by, archived_at, position, status_changed_at, number FROM pm_tasks ORDER BY id",
        {}, [](const db::Row& row) -> Result<LegacyTask> {
          auto id = row.text(0);
          if (!id) return fail(id.error());
          auto fields = read_fields(row, 1);
          if (!fields) return fail(fields.error());
          return LegacyTask{std::move(*id), std::move(*fields), {}, {}};
        });
    if (!rows) return fail(rows.error());
    legacy = std::move(*rows);
  }
  IdSet id_set;
  std::vector<std::string> ids;
  // The summary is taken from the old rows now, since it is the reference for the converted
  // content later.
  for (auto& t : legacy) {
    auto rows = read_content_rows(
        conn, "SELECT data, created_at, synced, created_by FROM pm_task_yjs_updates WHERE task_id = ?1 ORDER BY id", t.id);
    if (!rows) return fail(rows.error());
    t.rows = std::move(*rows);
    t.summary = f.summarize_content(t.rows);
    id_set.insert(t.id);
    ids.push_back(t.id);
  }
  // 3-5. Collisions, placeholders, orphan updates.
  if (auto taken = refuse_ids_taken_by_objects(conn, "pm_tasks", "tâche"); !taken) return taken;
  // Maps the id of each existing object that a task may take over to the content rows it already
  // has. Read before the writes, which change those objects.
  auto placeholders = collect_adoptable_placeholders(conn, "pm_tasks");
  if (!placeholders) return fail(placeholders.error());
  // Updates are later verified task by task, so one whose task is missing would never be compared;
  // it stops the migration instead.
  auto orphans = db::read_one_row(
      conn, "SELECT COUNT(*) FROM pm_task_yjs_updates WHERE task_id NOT IN (SELECT id FROM pm_tasks)", {},
      db::column_integer);
  if (!orphans) return fail(orphans.error());
  if (*orphans > 0)
    return fail(integrity_error("contenu", "*",
                                std::to_string(*orphans) +
                                    " mise(s) à jour de tâche sans tâche : rien ne serait plus là pour les porter"));
  // 6. Measures before writing.
  auto census = count_migration_rows(conn, id_set);
  if (!census) return fail(census.error());
  auto neighbours = neighbour_counts(conn);
  if (!neighbours) return fail(neighbours.error());
  // 7-10. Objects, adoption, content, facets.
  if (auto r = db::run(conn,
                       "INSERT INTO objects (id, object_type_id, name, icon, is_template, template_target_type_id, "
                       "created_at, updated_at, created_by, updated_by) SELECT id, ?1, title, NULL, 0, NULL, "
                       "created_at, MAX(created_at, status_changed_at), NULL, NULL FROM pm_tasks WHERE id NOT IN "
                       "(SELECT id FROM objects)",
                       {"task"});
      !r)
    return r;
  // Handles the ids the INSERT above skipped because an object already had them.
  for (const auto& t : legacy) {
    if (!placeholders->contains(t.id)) continue;
    // Same rule as the MAX in the INSERT: created at 100 with a status changed at 250 gives 250.
    const std::int64_t last = std::max(t.fields.created_at, t.fields.status_changed_at);
    // SQLite evaluates every SET expression on the old row, so `updated_by` is still compared with
    // the former `updated_at`. With `last` at 250, an object updated at 300 keeps its date and
    // author, while one updated at 200 moves to 250 and loses its author.
    if (auto r = db::run(conn,
                         "UPDATE objects SET object_type_id = ?2, name = ?3, created_at = ?4, updated_by = CASE WHEN "
                         "?5 > updated_at THEN NULL ELSE updated_by END, updated_at = MAX(updated_at, ?5) WHERE id = ?1",
                         {t.id, "task", t.fields.title, t.fields.created_at, last});
        !r)
      return r;
  }
  // Copied in the old id order because the read-back sorts by the new id and must meet each task's
  // rows in the same sequence.
  if (auto r = db::run(conn,
                       "INSERT INTO object_content_updates (object_id, update_bytes, created_at, created_by, "
                       "is_synced) SELECT task_id, data, created_at, created_by, synced FROM pm_task_yjs_updates "
                       "ORDER BY id");
      !r)
    return r;
  // Title and creation date are absent because they now live in `objects`; the other fourteen
  // fields keep their values, with `status` stored as `status_id`.
  if (auto r = db::run(conn,
                       "INSERT INTO task_details (object_id, type_id, status_id, workstream_id, milestone_id, "
                       "disciplines, deadline, assignee, checklist, author, validated_by, archived_at, position, "
                       "status_changed_at, number) SELECT id, type_id, status, workstream_id, milestone_id, "
                       "disciplines, deadline, assignee, checklist, author, validated_by, archived_at, position, "
                       "status_changed_at, number FROM pm_tasks ORDER BY rowid");
      !r)
    return r;
  // 11-12. Read back and verify each task.
  std::vector<CoreError> found;
  for (const auto& t : legacy) {
    // The columns follow the order of the first SELECT without the id. The join and the type
    // filter leave no row if the object, its type or its `task_details` row is missing.
    auto back = db::read_all_rows(
        conn,
        "SELECT o.name, o.created_at, d.type_id, d.status_id, d.workstream_id, d.milestone_id, d.disciplines, "
        "d.deadline, d.assignee, d.checklist, d.author, d.validated_by, d.archived_at, d.position, "
        "d.status_changed_at, d.number FROM task_details d JOIN objects o ON o.id = d.object_id WHERE d.object_id = "
        "?1 AND o.object_type_id = ?2",
        {t.id, "task"}, [](const db::Row& row) { return read_fields(row, 0); });
    if (!back) return fail(back.error());
    if (back->empty()) {
      found.push_back(integrity_error("tâche", t.id, "absente des objets, sans Type task, ou sans facette"));
      continue;
    }
    const auto& c = back->front();
    // An archive date lost on the way would read: archivée le : Some(5) devenu None.
    for (std::size_t i = 0; i < 16; ++i) {
      if (t.fields.rendered[i] != c.rendered[i])
        found.push_back(integrity_error("tâche", t.id,
                                        std::string(kLabels[i]) + " : " + t.fields.rendered[i] + " devenu " +
                                            c.rendered[i]));
    }
    auto rows = read_content_rows(conn,
                                  "SELECT update_bytes, created_at, is_synced, created_by FROM object_content_updates "
                                  "WHERE object_id = ?1 ORDER BY id",
                                  t.id);
    if (!rows) return fail(rows.error());
    auto placeholder = placeholders->find(t.id);
    // An adopted object may have had content rows of its own, so these are passed along to be told
    // apart from the task's; other tasks pass none.
    auto content = verify_converted_content(
        // The summary is a function of the rows: the same rows need no second replay.
        t.id, t.rows, t.summary, *rows, *rows == t.rows ? t.summary : f.summarize_content(*rows),
        placeholder != placeholders->end() ? std::optional<std::vector<ContentRow>>(placeholder->second) : std::nullopt);
    found.insert(found.end(), content.begin(), content.end());
  }
  // Differences are gathered over all tasks and the first one is returned. This must stay ahead of
  // the drop, while the old tables still exist.
  if (!found.empty()) return fail(found.front());
  // 13-15. The rest of the workspace, the drop, the content totals.
  if (auto r = verify_rest(conn, id_set, *census, *neighbours); !r) return r;
  // Measured on both sides of the drop: with foreign keys on, SQLite deletes a table's rows before
  // dropping it, and that can cascade into other tables.
  auto totals = migration_content_totals(conn, ids);
  if (!totals) return fail(totals.error());
  if (auto r = conn.execute_batch("DROP TABLE pm_task_yjs_updates; DROP TABLE pm_tasks;"); !r) return r;
  auto totals_after = migration_content_totals(conn, ids);
  if (!totals_after) return fail(totals_after.error());
  if (*totals_after != *totals)
    return fail(integrity_error("contenu", "*", "du contenu a disparu avec les anciennes tables"));
  if (auto r = verify_rest(conn, id_set, *census, *neighbours); !r) return r;
  // 16. Notes, baselines, search entries.
  for (const auto& t : legacy) {
    const bool adopted = placeholders->contains(t.id);
    // strftime returns text, hence the cast to store the time as integer seconds.
    if (auto r = db::run(conn,
                         "INSERT INTO migration_notes (migration_version, note_kind, subject_id, detail, created_at) "
                         "VALUES (?1, ?2, ?3, ?4, CAST(strftime('%s','now') AS INTEGER))",
                         {kVersion, adopted ? "task_adopted_placeholder" : "task_to_object", t.id,
                          (adopted ? "tâche devenue objet, Page vide adoptée : " : "tâche devenue objet : ") +
                              t.fields.title});
        !r)
      return r;
    // The baseline takes the task's own last change, converted from seconds to milliseconds, and
    // not the time of the migration.
    const std::int64_t last = std::max(t.fields.created_at, t.fields.status_changed_at);
    if (auto r = f.ensure_object_baseline(conn, t.id, seconds_to_ms(last)); !r) return r;
    std::optional<db::Bytes> content;
    // Content that cannot be decoded is logged and the task goes on without it, since its bytes
    // were already copied and verified. Any other error ends the migration.
    auto loaded = f.load_content_doc(conn, t.id);
    if (loaded) {
      content = std::move(*loaded);
    } else if (loaded.error().kind() == CoreError::Kind::CorruptUpdate) {
      std::cerr << "[migration 051] description illisible de la tâche " << t.id << " : "
                << std::get<CoreError::CorruptUpdate>(loaded.error().value()).message << "\n";
    } else {
      return fail(loaded.error());
    }
    // If indexing fails, a second attempt is made with the title alone; only a failure of that one
    // is returned.
    if (auto w = f.write_object_search_entry(conn, t.id, t.fields.title, content); !w) {
      std::cerr << "[migration 051] texte de la tâche " << t.id << " non indexé : " << w.error().display() << "\n";
      if (auto again = f.write_object_search_entry(conn, t.id, t.fields.title, std::nullopt); !again) return again;
    }
  }
  // Without any task to convert, neither the pull position nor the revision counter moves.
  if (!legacy.empty()) {
    if (auto r = db::run(conn, "UPDATE metadata_revision SET last_pulled_revision = ?1 WHERE id = 1", {0}); !r)
      return r;
    auto bumped = bump_revision_counter(conn);
    if (!bumped) return fail(bumped.error());
  }
  return {};
}

}  // namespace ombrel::migrations
