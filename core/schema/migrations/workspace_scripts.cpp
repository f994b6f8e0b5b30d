// The numbered scripts of the workspace database, oldest first.
//
// Rules every script keeps: what cannot be converted is kept and noted in
// `migration_notes`, never destroyed; content blobs are moved as they are, in
// ascending id order, never re-encoded. Scripts that insert rows in an order
// the foreign keys would refuse (a child before its parent) defer the checks
// to their commit. Written for SQLite 3.40.
#include "core/schema/migrations/runner.hpp"

namespace ombrel::migrations {

namespace {

// The first layout. `nodes.type` tells folders, documents, whiteboards and databases apart, and
// the later scripts split the table along it. `nodes.parent_id` has no foreign key, so it may name
// a missing node or one that is not a folder; 022 deals with both. The three update tables are
// append-only logs whose growing `id` gives the order of the content, which is why later copies
// sort by it. Rows that belong to a node go with it by cascade, whereas `trash` keeps a plain id
// and a snapshot, so it outlives the node it describes.
constexpr std::string_view k001 = R"sql(
-- 001_initial
CREATE TABLE members (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  email TEXT,
  avatar TEXT,
  color TEXT NOT NULL,
  role TEXT NOT NULL,
  joined_at INTEGER NOT NULL
);
CREATE TABLE nodes (
  id TEXT PRIMARY KEY,
  parent_id TEXT,
  type TEXT NOT NULL,
  name TEXT NOT NULL,
  icon TEXT,
  position INTEGER NOT NULL,
  is_template INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  created_by TEXT
);
CREATE INDEX idx_nodes_parent ON nodes (parent_id);
CREATE TABLE tags (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  color TEXT NOT NULL
);
CREATE TABLE node_tags (
  node_id TEXT NOT NULL REFERENCES nodes(id) ON DELETE CASCADE,
  tag_id TEXT NOT NULL REFERENCES tags(id) ON DELETE CASCADE,
  PRIMARY KEY (node_id, tag_id)
);
CREATE TABLE yjs_updates (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  node_id TEXT NOT NULL REFERENCES nodes(id) ON DELETE CASCADE,
  data BLOB NOT NULL,
  created_at INTEGER NOT NULL,
  created_by TEXT,
  synced INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_yjs_node ON yjs_updates (node_id, id);
CREATE TABLE comments (
  id TEXT PRIMARY KEY,
  node_id TEXT NOT NULL REFERENCES nodes(id) ON DELETE CASCADE,
  parent_id TEXT,
  author_id TEXT NOT NULL,
  anchor_start TEXT NOT NULL,
  anchor_end TEXT NOT NULL,
  body TEXT NOT NULL,
  resolved INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX idx_comments_node ON comments (node_id);
CREATE INDEX idx_comments_parent ON comments (parent_id);
CREATE TABLE backlinks (
  source_node_id TEXT NOT NULL REFERENCES nodes(id) ON DELETE CASCADE,
  target_name TEXT NOT NULL,
  PRIMARY KEY (source_node_id, target_name)
);
CREATE INDEX idx_backlinks_target ON backlinks (target_name);
CREATE TABLE db_properties (
  id TEXT PRIMARY KEY,
  node_id TEXT NOT NULL REFERENCES nodes(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  type TEXT NOT NULL,
  options TEXT,
  position INTEGER NOT NULL
);
CREATE TABLE db_objects (
  id TEXT PRIMARY KEY,
  node_id TEXT NOT NULL REFERENCES nodes(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  properties TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  created_by TEXT
);
CREATE TABLE db_object_yjs_updates (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  object_id TEXT NOT NULL REFERENCES db_objects(id) ON DELETE CASCADE,
  data BLOB NOT NULL,
  created_at INTEGER NOT NULL,
  synced INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE db_views (
  id TEXT PRIMARY KEY,
  node_id TEXT NOT NULL REFERENCES nodes(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  type TEXT NOT NULL,
  config TEXT NOT NULL DEFAULT '{}',
  position INTEGER NOT NULL
);
CREATE TABLE whiteboard_updates (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  node_id TEXT NOT NULL REFERENCES nodes(id) ON DELETE CASCADE,
  data BLOB NOT NULL,
  created_at INTEGER NOT NULL,
  synced INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_wb_node ON whiteboard_updates (node_id, id);
CREATE TABLE trash (
  id TEXT PRIMARY KEY,
  original_node_id TEXT NOT NULL,
  snapshot TEXT NOT NULL,
  deleted_at INTEGER NOT NULL,
  deleted_by TEXT
);
CREATE TABLE sync_queue (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  operation TEXT NOT NULL,
  payload TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
)sql";

// The column is nullable, so existing nodes simply get NULL. It lives for one version: 003 moves
// its values to a table and drops it.
constexpr std::string_view k002 = R"sql(
-- 002_legacy_path: path of a document's former Markdown file
ALTER TABLE nodes ADD COLUMN legacy_path TEXT;
)sql";

// The paths are copied before the column is dropped, or they would be lost. A document that
// already has content updates is not queued, so an import cannot land on top of written text: with
// the path "a.md" and no update it is queued, with one update its path is let go.
constexpr std::string_view k003 = R"sql(
-- 003_drop_legacy_path: Markdown is imported lazily on first access
CREATE TABLE pending_md_imports (
  node_id TEXT PRIMARY KEY REFERENCES nodes(id) ON DELETE CASCADE,
  legacy_path TEXT NOT NULL
);
INSERT INTO pending_md_imports (node_id, legacy_path)
  SELECT n.id, n.legacy_path FROM nodes n
  WHERE n.type = 'document' AND n.legacy_path IS NOT NULL
    AND NOT EXISTS (SELECT 1 FROM yjs_updates y WHERE y.node_id = n.id);
ALTER TABLE nodes DROP COLUMN legacy_path;
)sql";

// The bytes live in the database itself. No foreign key ties an asset to the content that shows
// it, so deleting a document leaves its assets in place; 011 adds the time that their collection
// relies on.
constexpr std::string_view k004 = R"sql(
CREATE TABLE assets (
  id TEXT PRIMARY KEY,
  mime_type TEXT NOT NULL,
  size INTEGER NOT NULL,
  data BLOB NOT NULL,
  created_at INTEGER NOT NULL
);
)sql";

// `search_index.node_id` has no foreign key, so an entry can outlive its node; 025 rebuilds the
// table with one and copies the entries of known objects alone. The import table does for database
// rows what the one of 003 does for documents, but holds the text itself instead of a path.
constexpr std::string_view k005 = R"sql(
-- 005_search
CREATE TABLE search_index (
  node_id TEXT PRIMARY KEY,
  text TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE pending_object_md_imports (
  object_id TEXT PRIMARY KEY REFERENCES db_objects(id) ON DELETE CASCADE,
  body TEXT NOT NULL
);
)sql";

// The same columns under another name. An index holds nothing of its own, so dropping and creating
// it loses no data.
constexpr std::string_view k006 = R"sql(
-- 006_whiteboard_index
DROP INDEX idx_wb_node;
CREATE INDEX idx_whiteboard_updates_node ON whiteboard_updates (node_id, id);
)sql";

// The token itself is the key here, and it can carry one of two roles. `last_used` has no default
// and stays NULL until it is set; 034 renames it to `last_used_at`.
constexpr std::string_view k007 = R"sql(
-- 007_workspace_tokens
CREATE TABLE workspace_tokens (
  token TEXT PRIMARY KEY,
  label TEXT NOT NULL,
  role TEXT NOT NULL CHECK (role IN ('editor', 'viewer')),
  created_by TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  last_used INTEGER
);
)sql";

// `target_id` points to a document or to a database row depending on `target_kind`, so it cannot
// have a foreign key, and a version stays when its target is deleted. The index serves the list of
// one target's versions, newest first.
constexpr std::string_view k008 = R"sql(
CREATE TABLE versions (
  id TEXT PRIMARY KEY,
  target_id TEXT NOT NULL,
  target_kind TEXT NOT NULL CHECK (target_kind IN ('document','db_object')),
  kind TEXT NOT NULL CHECK (kind IN ('auto','milestone','restore')),
  label TEXT,
  title TEXT NOT NULL,
  data BLOB NOT NULL,
  contributors TEXT NOT NULL DEFAULT '[]',
  created_at INTEGER NOT NULL,
  created_by TEXT
);
CREATE INDEX idx_versions_target ON versions (target_id, created_at DESC);
)sql";

// Gives this log the same columns as `yjs_updates`, so that 024 can copy both into one table.
// Updates written before have no known author and keep NULL.
constexpr std::string_view k009 = R"sql(
ALTER TABLE db_object_yjs_updates ADD COLUMN created_by TEXT;
)sql";

// One row per setting, the key being the primary key. Values are text whatever they mean, so their
// reader has to parse them. 039 relies on the single row per key when it moves a value to another
// key.
constexpr std::string_view k010 = R"sql(
CREATE TABLE workspace_settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)sql";

// SQLite adds a NOT NULL column only with a default that is not NULL, hence the 0 and the UPDATE
// after it. Without that UPDATE every existing asset would look unused since 1970. The CHECK
// limits `asset_gc_meta` to a single row, which is not created here: no row means that no
// collection has run yet.
constexpr std::string_view k011 = R"sql(
-- an asset's grace period starts at its creation
ALTER TABLE assets ADD COLUMN last_used_at INTEGER NOT NULL DEFAULT 0;
UPDATE assets SET last_used_at = created_at;
CREATE TABLE asset_gc_meta (
  id INTEGER PRIMARY KEY CHECK (id = 0),
  last_run_at INTEGER NOT NULL
);
)sql";

// Existing members get an empty user name, which readers must take as not known, since the column
// cannot be NULL.
constexpr std::string_view k012 = R"sql(
ALTER TABLE members ADD COLUMN username TEXT NOT NULL DEFAULT '';
)sql";

// The project tables. Deleting a workstream takes its test cases with it, and deleting a task
// takes its content updates, but a task's `type_id`, `workstream_id` and `milestone_id` are plain
// ids without a foreign key and may name a row that is gone. `disciplines` and `checklist` hold
// JSON arrays as text, '[]' when empty. The four values of `status` come back in 051 as the ids of
// `task_statuses`, so they must not change in between.
constexpr std::string_view k013 = R"sql(
CREATE TABLE pm_workstreams (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  archived_at INTEGER,
  created_at INTEGER NOT NULL,
  created_by TEXT
);
CREATE TABLE pm_milestones (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  due_date TEXT NOT NULL,
  closed_at INTEGER,
  closed_done INTEGER,
  closed_total INTEGER,
  archived_at INTEGER,
  created_at INTEGER NOT NULL
);
CREATE TABLE pm_task_types (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  color TEXT NOT NULL,
  position INTEGER NOT NULL
);
CREATE TABLE pm_disciplines (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  color TEXT NOT NULL,
  position INTEGER NOT NULL
);
CREATE TABLE pm_tasks (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  type_id TEXT,
  status TEXT NOT NULL DEFAULT 'todo' CHECK (status IN ('todo','in_progress','in_validation','done')),
  workstream_id TEXT,
  milestone_id TEXT,
  disciplines TEXT NOT NULL DEFAULT '[]',
  deadline TEXT,
  assignee TEXT,
  checklist TEXT NOT NULL DEFAULT '[]',
  author TEXT,
  validated_by TEXT,
  archived_at INTEGER,
  position INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  status_changed_at INTEGER NOT NULL
);
CREATE INDEX idx_pm_tasks_workstream ON pm_tasks (workstream_id);
CREATE TABLE pm_test_cases (
  id TEXT PRIMARY KEY,
  workstream_id TEXT NOT NULL REFERENCES pm_workstreams(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  expected TEXT NOT NULL,
  last_result TEXT NOT NULL DEFAULT 'not_run' CHECK (last_result IN ('passed','failed','not_run')),
  last_run_at INTEGER,
  archived_at INTEGER,
  position INTEGER NOT NULL
);
CREATE TABLE pm_workstream_links (
  id TEXT PRIMARY KEY,
  workstream_id TEXT NOT NULL,
  target_kind TEXT NOT NULL CHECK (target_kind IN ('document','object')),
  target_id TEXT NOT NULL,
  is_spec INTEGER NOT NULL DEFAULT 0,
  UNIQUE (workstream_id, target_kind, target_id)
);
CREATE TABLE pm_task_yjs_updates (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  task_id TEXT NOT NULL REFERENCES pm_tasks(id) ON DELETE CASCADE,
  data BLOB NOT NULL,
  created_at INTEGER NOT NULL,
  created_by TEXT,
  synced INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_pm_task_yjs_updates_task ON pm_task_yjs_updates (task_id);
)sql";

// `task_id` and `node_id` are both nullable and neither has a foreign key, so a notification stays
// when the thing it names is deleted. The index serves the lookup by recipient.
constexpr std::string_view k014 = R"sql(
CREATE TABLE pm_notifications (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('assignment','mention')),
  target TEXT NOT NULL,
  actor TEXT NOT NULL,
  task_id TEXT,
  node_id TEXT,
  context TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL
);
CREATE INDEX idx_pm_notifications_target ON pm_notifications (target);
)sql";

// The tasks must be numbered first, as the test cases start after their highest number: three
// tasks get 1, 2 and 3, then two test cases get 4 and 5. With no task, COALESCE gives 0 and the
// test cases start at 1. Tasks created at the same moment are told apart by id, so the numbering
// does not depend on the order in which rows are read.
constexpr std::string_view k015 = R"sql(
-- readable numbers: tasks first by creation, then test cases after them
ALTER TABLE pm_tasks ADD COLUMN number INTEGER;
ALTER TABLE pm_test_cases ADD COLUMN number INTEGER;
UPDATE pm_tasks SET number = (
  SELECT r.n FROM (SELECT id, ROW_NUMBER() OVER (ORDER BY created_at, id) AS n FROM pm_tasks) r
  WHERE r.id = pm_tasks.id);
UPDATE pm_test_cases SET number = (
  SELECT COALESCE((SELECT MAX(number) FROM pm_tasks), 0) + r.n
  FROM (SELECT rowid AS rid, ROW_NUMBER() OVER (ORDER BY rowid) AS n FROM pm_test_cases) r
  WHERE r.rid = pm_test_cases.rowid);
)sql";

// Each column has a default, so existing test cases stay valid without an UPDATE. The lists are
// JSON arrays as text, in the form that `pm_tasks.disciplines` already has.
constexpr std::string_view k016 = R"sql(
ALTER TABLE pm_test_cases ADD COLUMN prerequisites TEXT NOT NULL DEFAULT '[]';
ALTER TABLE pm_test_cases ADD COLUMN steps TEXT NOT NULL DEFAULT '[]';
ALTER TABLE pm_test_cases ADD COLUMN observed TEXT NOT NULL DEFAULT '';
ALTER TABLE pm_test_cases ADD COLUMN severity TEXT NOT NULL DEFAULT 'major';
ALTER TABLE pm_test_cases ADD COLUMN disciplines TEXT NOT NULL DEFAULT '[]';
)sql";

// A row's position is the number of rows that sort before it. With "beta" (id b), "Alpha" (id a)
// and "alpha" (id c), the result is a at 0, c at 1 and b at 2. The subquery reads the names and
// ids alone, which the UPDATE leaves untouched, so the order in which rows are updated does not
// matter. SQLite's built-in LOWER folds ASCII letters only, so "É" and "é" count as different.
constexpr std::string_view k017 = R"sql(
-- positions 0..n-1 in case-insensitive name order, ties by id
ALTER TABLE pm_workstreams ADD COLUMN position INTEGER NOT NULL DEFAULT 0;
UPDATE pm_workstreams SET position = (
  SELECT COUNT(*) FROM pm_workstreams w
  WHERE LOWER(w.name) < LOWER(pm_workstreams.name)
     OR (LOWER(w.name) = LOWER(pm_workstreams.name) AND w.id < pm_workstreams.id));
)sql";

// Links a test case to the tasks opened for its bugs. UNIQUE refuses the same pair twice, and the
// indexes serve the lookup from either side. There is no foreign key, so a link can outlive both
// of its ends.
constexpr std::string_view k018 = R"sql(
CREATE TABLE pm_test_case_bugs (
  id TEXT PRIMARY KEY,
  test_case_id TEXT NOT NULL,
  task_id TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  created_by TEXT,
  UNIQUE (test_case_id, task_id)
);
CREATE INDEX idx_pm_tc_bugs_tc ON pm_test_case_bugs (test_case_id);
CREATE INDEX idx_pm_tc_bugs_task ON pm_test_case_bugs (task_id);
)sql";

// There is no IF EXISTS: the tables of 003 and 005 must still be there. Whatever was still waiting
// in them goes too. A file that starts below version 20 was copied before the run, so that copy
// still holds these rows.
constexpr std::string_view k019 = R"sql(
-- 019_drop_pending_imports
DROP TABLE pending_md_imports;
DROP TABLE pending_object_md_imports;
)sql";

// CREATE TABLE AS copies columns and values but no key, constraint, index or cascade, so these
// copies do not change when the originals are emptied or dropped. 033 removes them.
// `migration_notes` is created here because every later step that sets something aside writes to
// it, as do the marks of pending follow-ups; it has to exist before 021 runs.
constexpr std::string_view k020 = R"sql(
-- 020_pre_refacto_backup: plain copies of the first layout, ids kept
CREATE TABLE legacy_nodes AS SELECT * FROM nodes;
CREATE TABLE legacy_db_properties AS SELECT * FROM db_properties;
CREATE TABLE legacy_db_objects AS SELECT * FROM db_objects;
CREATE TABLE legacy_db_views AS SELECT * FROM db_views;
CREATE TABLE legacy_yjs_updates AS SELECT * FROM yjs_updates;
CREATE TABLE legacy_db_object_yjs_updates AS SELECT * FROM db_object_yjs_updates;
CREATE TABLE legacy_whiteboard_updates AS SELECT * FROM whiteboard_updates;
CREATE TABLE legacy_versions AS SELECT * FROM versions;
CREATE TABLE legacy_backlinks AS SELECT * FROM backlinks;
CREATE TABLE legacy_trash AS SELECT * FROM trash;
CREATE TABLE legacy_search_index AS SELECT * FROM search_index;
CREATE TABLE migration_notes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  migration_version INTEGER NOT NULL,
  note_kind TEXT NOT NULL,
  subject_id TEXT,
  detail TEXT,
  created_at INTEGER NOT NULL
);
)sql";

// Each id is kept, which lets the following scripts match content, values and views without a
// lookup table: a database X becomes the Type X, and its rows become objects of Type X. The 'page'
// Type is inserted first because the objects reference it, and `position + 1` leaves place 0 to
// it. A row whose node is not a database gets a note instead of an object. The CHECK on
// `property_definitions` demands exactly one owner, a Type or an object. Property kinds take new
// names, such as 'multi-select' to 'multi_select', and the others pass unchanged.
constexpr std::string_view k021 = R"sql(
-- 021_object_types: databases become Types, documents pages, rows objects
CREATE TABLE object_types (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  plural_name TEXT NOT NULL,
  icon TEXT,
  color TEXT,
  is_built_in INTEGER NOT NULL DEFAULT 0,
  position INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  created_by TEXT
);
CREATE TABLE objects (
  id TEXT PRIMARY KEY,
  object_type_id TEXT NOT NULL REFERENCES object_types(id),
  name TEXT NOT NULL,
  icon TEXT,
  is_template INTEGER NOT NULL DEFAULT 0,
  template_target_type_id TEXT REFERENCES object_types(id),
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  created_by TEXT
);
CREATE INDEX index_objects_type ON objects (object_type_id);
CREATE TABLE property_definitions (
  id TEXT PRIMARY KEY,
  object_type_id TEXT REFERENCES object_types(id) ON DELETE CASCADE,
  owner_object_id TEXT REFERENCES objects(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  value_kind TEXT NOT NULL,
  container_kind TEXT NOT NULL,
  is_required INTEGER NOT NULL DEFAULT 0,
  is_shown_in_header INTEGER NOT NULL DEFAULT 1,
  default_value TEXT,
  select_options TEXT,
  allowed_object_type_ids TEXT,
  position INTEGER NOT NULL,
  CHECK ((object_type_id IS NULL) <> (owner_object_id IS NULL))
);
CREATE INDEX index_property_definitions_type ON property_definitions (object_type_id, position);
CREATE INDEX index_property_definitions_owner ON property_definitions (owner_object_id);

INSERT INTO object_types (id, name, plural_name, icon, color, is_built_in, position, created_at, updated_at, created_by)
  VALUES ('page', 'Page', 'Pages', NULL, NULL, 1, 0,
          CAST(strftime('%s','now') AS INTEGER), CAST(strftime('%s','now') AS INTEGER), NULL);
INSERT INTO object_types (id, name, plural_name, icon, color, is_built_in, position, created_at, updated_at, created_by)
  SELECT id, name, name, icon, NULL, 0, position + 1, created_at, updated_at, created_by
  FROM nodes WHERE type = 'database';
INSERT INTO objects (id, object_type_id, name, icon, is_template, template_target_type_id, created_at, updated_at, created_by)
  SELECT id, 'page', name, icon, 0, NULL, created_at, updated_at, created_by
  FROM nodes WHERE type = 'document';
INSERT INTO objects (id, object_type_id, name, icon, is_template, template_target_type_id, created_at, updated_at, created_by)
  SELECT r.id, r.node_id, r.name, NULL, 0, NULL, r.created_at, r.updated_at, r.created_by
  FROM db_objects r WHERE r.node_id IN (SELECT id FROM nodes WHERE type = 'database');
INSERT INTO migration_notes (migration_version, note_kind, subject_id, detail, created_at)
  SELECT 21, 'object_without_type', r.id,
         'db_objects.node_id introuvable dans object_types : ' || r.node_id, CAST(strftime('%s','now') AS INTEGER)
  FROM db_objects r WHERE r.node_id NOT IN (SELECT id FROM nodes WHERE type = 'database');
INSERT INTO property_definitions (id, object_type_id, owner_object_id, name, value_kind, container_kind,
                                  is_required, is_shown_in_header, default_value, select_options,
                                  allowed_object_type_ids, position)
  SELECT p.id, p.node_id, NULL, p.name,
         CASE p.type WHEN 'boolean' THEN 'checkbox' WHEN 'select' THEN 'single_select'
                     WHEN 'multi-select' THEN 'multi_select' ELSE p.type END,
         'single', 0, 1, NULL, p.options, NULL, p.position
  FROM db_properties p WHERE p.node_id IN (SELECT id FROM nodes WHERE type = 'database');
)sql";

constexpr std::string_view k022 = R"sql(
-- 022_tree: one sidebar tree; databases leave it, rows never enter it
PRAGMA defer_foreign_keys = 1;
CREATE TABLE folders (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  icon TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  created_by TEXT
);
CREATE TABLE whiteboards (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  icon TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  created_by TEXT
);
CREATE TABLE tree_entries (
  id TEXT PRIMARY KEY,
  entry_kind TEXT NOT NULL,
  parent_entry_id TEXT REFERENCES tree_entries(id) ON DELETE CASCADE,
  position INTEGER NOT NULL
);
CREATE INDEX index_tree_entries_parent ON tree_entries (parent_entry_id, position);
INSERT INTO folders (id, name, icon, created_at, updated_at, created_by)
  SELECT id, name, icon, created_at, updated_at, created_by FROM nodes WHERE type = 'folder';
INSERT INTO whiteboards (id, name, icon, created_at, updated_at, created_by)
  SELECT id, name, icon, created_at, updated_at, created_by FROM nodes WHERE type = 'whiteboard';
INSERT INTO tree_entries (id, entry_kind, parent_entry_id, position)
  SELECT n.id,
         CASE n.type WHEN 'folder' THEN 'folder' WHEN 'whiteboard' THEN 'whiteboard' ELSE 'object' END,
         CASE WHEN p.type = 'folder' THEN n.parent_id ELSE NULL END,
         n.position
  FROM nodes n LEFT JOIN nodes p ON p.id = n.parent_id
  WHERE n.type IN ('folder', 'document', 'whiteboard');
INSERT INTO migration_notes (migration_version, note_kind, subject_id, detail, created_at)
  SELECT 22, 'reparented_to_root', n.id,
         'parent non-dossier ou disparu, remonté à la racine : ' || n.parent_id, CAST(strftime('%s','now') AS INTEGER)
  FROM nodes n LEFT JOIN nodes p ON p.id = n.parent_id
  WHERE n.type IN ('folder', 'document', 'whiteboard') AND n.parent_id IS NOT NULL
    AND (p.id IS NULL OR p.type <> 'folder');
)sql";

// Each value is stored as JSON text. json_each gives 1 and 0 for booleans, so the CASE writes the
// words; objects and arrays already come as JSON text; the rest is quoted, so the string Paris is
// stored with its quotes and the number 3 stays 3. A JSON null makes no row: a missing row is an
// unset value. The inner CASE puts '{}' in place of text that is not a JSON object, because
// json_each would fail on malformed JSON and stop the migration. OR IGNORE covers a key written
// twice in one object. Unknown keys and unreadable texts are noted.
constexpr std::string_view k023 = R"sql(
-- 023_property_values: values by definition id instead of by key name
CREATE TABLE property_values (
  object_id TEXT NOT NULL REFERENCES objects(id) ON DELETE CASCADE,
  property_definition_id TEXT NOT NULL REFERENCES property_definitions(id) ON DELETE CASCADE,
  value TEXT NOT NULL,
  PRIMARY KEY (object_id, property_definition_id)
);
CREATE INDEX index_property_values_definition ON property_values (property_definition_id);
CREATE TABLE relation_values (
  object_id TEXT NOT NULL REFERENCES objects(id) ON DELETE CASCADE,
  property_definition_id TEXT NOT NULL REFERENCES property_definitions(id) ON DELETE CASCADE,
  target_object_id TEXT NOT NULL REFERENCES objects(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  PRIMARY KEY (object_id, property_definition_id, target_object_id)
);
CREATE INDEX index_relation_values_target ON relation_values (target_object_id);
INSERT OR IGNORE INTO property_values (object_id, property_definition_id, value)
  SELECT o.id, d.id,
         CASE j.type WHEN 'true' THEN 'true' WHEN 'false' THEN 'false'
                     WHEN 'object' THEN j.value WHEN 'array' THEN j.value
                     ELSE json_quote(j.value) END
  FROM db_objects r
  JOIN objects o ON o.id = r.id
  JOIN json_each(CASE WHEN json_valid(r.properties) AND json_type(r.properties) = 'object'
                      THEN r.properties ELSE '{}' END) j
  JOIN property_definitions d ON d.object_type_id = o.object_type_id AND d.name = j.key
  WHERE j.type <> 'null';
INSERT INTO migration_notes (migration_version, note_kind, subject_id, detail, created_at)
  SELECT 23, 'orphan_property_key', o.id, j.key, CAST(strftime('%s','now') AS INTEGER)
  FROM db_objects r
  JOIN objects o ON o.id = r.id
  JOIN json_each(CASE WHEN json_valid(r.properties) AND json_type(r.properties) = 'object'
                      THEN r.properties ELSE '{}' END) j
  WHERE j.type <> 'null'
    AND NOT EXISTS (SELECT 1 FROM property_definitions d
                    WHERE d.object_type_id = o.object_type_id AND d.name = j.key);
INSERT INTO migration_notes (migration_version, note_kind, subject_id, detail, created_at)
  SELECT 23, 'invalid_property_json', o.id, substr(r.properties, 1, 200), CAST(strftime('%s','now') AS INTEGER)
  FROM db_objects r JOIN objects o ON o.id = r.id
  WHERE r.properties IS NOT NULL
    AND CASE WHEN json_valid(r.properties) THEN json_type(r.properties) <> 'object' ELSE 1 END;
)sql";

// The logs of pages and of database rows meet in one table. The updates get new ids, so the ORDER
// BY is what keeps each object's updates in their order; without it the content could be replayed
// differently. Updates whose target is not an object are grouped into one note per target: five
// updates of a missing node give a single note that says 5. The sources stay until 027, so nothing
// is dropped before it is copied.
constexpr std::string_view k024 = R"sql(
-- 024_object_content: content logs moved as they are, in ascending id order
CREATE TABLE object_content_updates (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  object_id TEXT NOT NULL REFERENCES objects(id) ON DELETE CASCADE,
  update_bytes BLOB NOT NULL,
  created_at INTEGER NOT NULL,
  created_by TEXT,
  is_synced INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX index_object_content_updates_object ON object_content_updates (object_id, id);
CREATE TABLE whiteboard_content_updates (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  whiteboard_id TEXT NOT NULL REFERENCES whiteboards(id) ON DELETE CASCADE,
  update_bytes BLOB NOT NULL,
  created_at INTEGER NOT NULL,
  is_synced INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX index_whiteboard_content_updates_whiteboard ON whiteboard_content_updates (whiteboard_id, id);
INSERT INTO object_content_updates (object_id, update_bytes, created_at, created_by, is_synced)
  SELECT y.node_id, y.data, y.created_at, y.created_by, y.synced
  FROM yjs_updates y WHERE y.node_id IN (SELECT id FROM objects) ORDER BY y.id;
INSERT INTO object_content_updates (object_id, update_bytes, created_at, created_by, is_synced)
  SELECT y.object_id, y.data, y.created_at, y.created_by, y.synced
  FROM db_object_yjs_updates y WHERE y.object_id IN (SELECT id FROM objects) ORDER BY y.id;
INSERT INTO migration_notes (migration_version, note_kind, subject_id, detail, created_at)
  SELECT 24, 'content_without_object', y.node_id,
         'yjs_updates : ' || COUNT(*) || ' update(s) sans objet cible', CAST(strftime('%s','now') AS INTEGER)
  FROM yjs_updates y WHERE y.node_id NOT IN (SELECT id FROM objects)
  GROUP BY y.node_id ORDER BY y.node_id;
INSERT INTO migration_notes (migration_version, note_kind, subject_id, detail, created_at)
  SELECT 24, 'content_without_object', y.object_id,
         'db_object_yjs_updates : ' || COUNT(*) || ' update(s) sans objet cible', CAST(strftime('%s','now') AS INTEGER)
  FROM db_object_yjs_updates y WHERE y.object_id NOT IN (SELECT id FROM objects)
  GROUP BY y.object_id ORDER BY y.object_id;
INSERT INTO whiteboard_content_updates (whiteboard_id, update_bytes, created_at, is_synced)
  SELECT w.node_id, w.data, w.created_at, w.synced
  FROM whiteboard_updates w WHERE w.node_id IN (SELECT id FROM whiteboards) ORDER BY w.id;
)sql";

// The triggers go first, as they would otherwise act on tables that are being replaced. SQLite
// cannot add a foreign key to an existing table, so `backlinks` and `search_index` are built under
// another name, filled, and renamed once the old one is dropped. Each copy filters on known
// objects, since other rows would break the new keys. The IF EXISTS clauses are there because none
// of these scripts creates the full-text table or its triggers. Tags on something that is neither
// object nor folder are noted before `node_tags` is dropped.
constexpr std::string_view k025 = R"sql(
-- 025_references_search_tags: the full-text triggers name columns rebuilt here
DROP TRIGGER IF EXISTS search_index_ai;
DROP TRIGGER IF EXISTS search_index_ad;
DROP TRIGGER IF EXISTS search_index_au;
DROP TABLE IF EXISTS search_fts;
CREATE TABLE object_references (
  source_object_id TEXT NOT NULL REFERENCES objects(id) ON DELETE CASCADE,
  target_object_id TEXT NOT NULL REFERENCES objects(id) ON DELETE CASCADE,
  PRIMARY KEY (source_object_id, target_object_id)
);
CREATE INDEX index_object_references_target ON object_references (target_object_id);
CREATE TABLE object_tags (
  object_id TEXT NOT NULL REFERENCES objects(id) ON DELETE CASCADE,
  tag_id TEXT NOT NULL REFERENCES tags(id) ON DELETE CASCADE,
  PRIMARY KEY (object_id, tag_id)
);
INSERT INTO object_tags (object_id, tag_id)
  SELECT node_id, tag_id FROM node_tags WHERE node_id IN (SELECT id FROM objects);
-- A folder is no object yet: its tags wait for it to become a page (044).
CREATE TABLE legacy_folder_tags (
  folder_id TEXT NOT NULL,
  tag_id TEXT NOT NULL,
  PRIMARY KEY (folder_id, tag_id)
);
INSERT INTO legacy_folder_tags (folder_id, tag_id)
  SELECT node_id, tag_id FROM node_tags WHERE node_id IN (SELECT id FROM folders);
INSERT INTO migration_notes (migration_version, note_kind, subject_id, detail, created_at)
  SELECT 25, 'tag_without_object', node_id, 'node_tags : tag ' || tag_id || ' sans objet porteur',
         CAST(strftime('%s','now') AS INTEGER)
  FROM node_tags WHERE node_id NOT IN (SELECT id FROM objects) AND node_id NOT IN (SELECT id FROM folders)
  ORDER BY node_id, tag_id;
DROP TABLE node_tags;
CREATE TABLE backlinks_rebuilt (
  source_object_id TEXT NOT NULL REFERENCES objects(id) ON DELETE CASCADE,
  target_name TEXT NOT NULL,
  PRIMARY KEY (source_object_id, target_name)
);
INSERT INTO backlinks_rebuilt (source_object_id, target_name)
  SELECT source_node_id, target_name FROM backlinks WHERE source_node_id IN (SELECT id FROM objects);
DROP TABLE backlinks;
ALTER TABLE backlinks_rebuilt RENAME TO backlinks;
CREATE INDEX index_backlinks_target ON backlinks (target_name);
CREATE TABLE search_index_rebuilt (
  object_id TEXT PRIMARY KEY REFERENCES objects(id) ON DELETE CASCADE,
  indexed_text TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
INSERT INTO search_index_rebuilt (object_id, indexed_text, updated_at)
  SELECT node_id, text, updated_at FROM search_index WHERE node_id IN (SELECT id FROM objects);
DROP TABLE search_index;
ALTER TABLE search_index_rebuilt RENAME TO search_index;
)sql";

// `versions` loses `target_kind`, since documents and database rows are now both objects under
// their old ids. For the same reason the kinds of link merge into 'object', and two links that
// were distinct can now collide under UNIQUE. The one with the lowest rowid stays: with
// ('document', x) at rowid 3 and ('object', x) at rowid 7 in one workstream, row 7 is left out and
// noted. The note has to be written before the old table is dropped, and its EXISTS mirrors the
// NOT EXISTS of the copy.
constexpr std::string_view k026 = R"sql(
-- 026_versions_views_pmlinks
CREATE TABLE versions_rebuilt (
  id TEXT PRIMARY KEY,
  target_id TEXT NOT NULL,
  version_kind TEXT NOT NULL CHECK (version_kind IN ('auto','milestone','restore')),
  label TEXT,
  title TEXT NOT NULL,
  snapshot_bytes BLOB NOT NULL,
  contributors TEXT NOT NULL DEFAULT '[]',
  created_at INTEGER NOT NULL,
  created_by TEXT
);
INSERT INTO versions_rebuilt (id, target_id, version_kind, label, title, snapshot_bytes, contributors, created_at, created_by)
  SELECT id, target_id, kind, label, title, data, contributors, created_at, created_by FROM versions;
DROP TABLE versions;
ALTER TABLE versions_rebuilt RENAME TO versions;
CREATE INDEX index_versions_target ON versions (target_id, created_at DESC);
ALTER TABLE trash RENAME COLUMN original_node_id TO original_entry_id;
CREATE TABLE object_type_views (
  id TEXT PRIMARY KEY,
  object_type_id TEXT NOT NULL REFERENCES object_types(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  view_kind TEXT NOT NULL,
  config TEXT NOT NULL DEFAULT '{}',
  position INTEGER NOT NULL
);
CREATE INDEX index_object_type_views_type ON object_type_views (object_type_id, position);
INSERT INTO object_type_views (id, object_type_id, name, view_kind, config, position)
  SELECT v.id, v.node_id, v.name, v.type, v.config, v.position
  FROM db_views v WHERE v.node_id IN (SELECT id FROM object_types);
INSERT INTO migration_notes (migration_version, note_kind, subject_id, detail, created_at)
  SELECT 26, 'duplicate_pm_link', l.id,
         'lien écarté : (' || l.workstream_id || ', ' || l.target_id || ') déjà présent',
         CAST(strftime('%s','now') AS INTEGER)
  FROM pm_workstream_links l
  WHERE EXISTS (SELECT 1 FROM pm_workstream_links f
                WHERE f.workstream_id = l.workstream_id AND f.target_id = l.target_id AND f.rowid < l.rowid)
  ORDER BY l.rowid;
CREATE TABLE pm_workstream_links_rebuilt (
  id TEXT PRIMARY KEY,
  workstream_id TEXT NOT NULL,
  target_kind TEXT NOT NULL CHECK (target_kind IN ('object')),
  target_id TEXT NOT NULL,
  is_spec INTEGER NOT NULL DEFAULT 0,
  UNIQUE (workstream_id, target_kind, target_id)
);
INSERT INTO pm_workstream_links_rebuilt (id, workstream_id, target_kind, target_id, is_spec)
  SELECT l.id, l.workstream_id, 'object', l.target_id, l.is_spec
  FROM pm_workstream_links l
  WHERE NOT EXISTS (SELECT 1 FROM pm_workstream_links f
                    WHERE f.workstream_id = l.workstream_id AND f.target_id = l.target_id AND f.rowid < l.rowid)
  ORDER BY l.rowid;
DROP TABLE pm_workstream_links;
ALTER TABLE pm_workstream_links_rebuilt RENAME TO pm_workstream_links;
)sql";

// This must come after 021 to 026, which read these tables. With foreign keys on, SQLite deletes a
// table's rows before dropping it, so a parent dropped first would set off checks and cascades in
// its children. `node_tags` and the old `backlinks` left in 025 and the import tables in 019, so
// nothing references `nodes` once the tables above it are gone.
constexpr std::string_view k027 = R"sql(
-- 027_drop_v1_tables: children first, nodes last
PRAGMA defer_foreign_keys = 1;
DROP TABLE db_object_yjs_updates;
DROP TABLE yjs_updates;
DROP TABLE whiteboard_updates;
DROP TABLE db_views;
DROP TABLE db_objects;
DROP TABLE db_properties;
DROP TABLE comments;
DROP TABLE nodes;
)sql";

// The backup tables keep the original `id` values without a primary key and have no foreign key,
// so deleting an object does not touch its backup. 033 drops them. `content_migrations` is not a
// backup and stays: its primary key allows one row per pass name, which records that the pass was
// done.
constexpr std::string_view k028 = R"sql(
-- 028_content_migration_backup: filled by the first content pass before it writes
CREATE TABLE legacy_content_updates_backup (
  id INTEGER NOT NULL,
  object_id TEXT NOT NULL,
  update_bytes BLOB NOT NULL,
  created_at INTEGER NOT NULL,
  created_by TEXT,
  is_synced INTEGER NOT NULL
);
CREATE INDEX index_legacy_content_updates_backup_object ON legacy_content_updates_backup (object_id, id);
CREATE TABLE legacy_pm_task_content_backup (
  id INTEGER NOT NULL,
  task_id TEXT NOT NULL,
  data BLOB NOT NULL,
  created_at INTEGER NOT NULL,
  created_by TEXT,
  synced INTEGER NOT NULL
);
CREATE INDEX index_legacy_pm_task_content_backup_task ON legacy_pm_task_content_backup (task_id, id);
CREATE TABLE legacy_version_snapshots_backup (
  version_id TEXT PRIMARY KEY,
  snapshot_bytes BLOB NOT NULL
);
CREATE TABLE legacy_trash_snapshots_backup (
  trash_id TEXT PRIMARY KEY,
  snapshot TEXT NOT NULL
);
CREATE TABLE legacy_view_config_backup (
  view_id TEXT PRIMARY KEY,
  config TEXT NOT NULL
);
CREATE TABLE content_migrations (
  name TEXT PRIMARY KEY,
  applied_at INTEGER NOT NULL
);
)sql";

// The rebuilt table differs by one thing, the missing foreign key on `target_object_id`. From here
// on a relation may name an object that does not exist, and readers must expect it. The index went
// with the old table, so it is created again; it serves the search for objects that point to a
// given target. The cascade from the object that holds the relation is kept.
constexpr std::string_view k029 = R"sql(
-- 029_relation_values_no_target_cascade: relations to a trashed object survive it
PRAGMA defer_foreign_keys = 1;
CREATE TABLE relation_values_rebuilt (
  object_id TEXT NOT NULL REFERENCES objects(id) ON DELETE CASCADE,
  property_definition_id TEXT NOT NULL REFERENCES property_definitions(id) ON DELETE CASCADE,
  target_object_id TEXT NOT NULL,
  position INTEGER NOT NULL,
  PRIMARY KEY (object_id, property_definition_id, target_object_id)
);
INSERT INTO relation_values_rebuilt (object_id, property_definition_id, target_object_id, position)
  SELECT object_id, property_definition_id, target_object_id, position FROM relation_values;
DROP TABLE relation_values;
ALTER TABLE relation_values_rebuilt RENAME TO relation_values;
CREATE INDEX index_relation_values_target ON relation_values (target_object_id);
)sql";

// The primary key of `object_tags` starts with `object_id`, so it cannot serve a search by tag.
// Deleting a tag makes that same search through its cascade, which would otherwise read the whole
// table.
constexpr std::string_view k030 = R"sql(
-- 030_tag_index
CREATE INDEX index_object_tags_tag ON object_tags (tag_id);
)sql";

// Separate tables from those of 028, so that the second pass does not mix its copies with those of
// the first. They too keep the old ids and have no foreign key, and they leave with the others in
// 033.
constexpr std::string_view k031 = R"sql(
-- 031_wikilink_pass_backup: filled by the second content pass before it writes
CREATE TABLE legacy_wikilink_content_backup (
  id INTEGER NOT NULL,
  object_id TEXT NOT NULL,
  update_bytes BLOB NOT NULL,
  created_at INTEGER NOT NULL,
  created_by TEXT,
  is_synced INTEGER NOT NULL
);
CREATE INDEX index_legacy_wikilink_content_backup_object ON legacy_wikilink_content_backup (object_id, id);
CREATE TABLE legacy_wikilink_pm_task_backup (
  id INTEGER NOT NULL,
  task_id TEXT NOT NULL,
  data BLOB NOT NULL,
  created_at INTEGER NOT NULL,
  created_by TEXT,
  synced INTEGER NOT NULL
);
CREATE INDEX index_legacy_wikilink_pm_task_backup_task ON legacy_wikilink_pm_task_backup (task_id, id);
CREATE TABLE legacy_wikilink_version_backup (
  version_id TEXT PRIMARY KEY,
  snapshot_bytes BLOB NOT NULL
);
CREATE TABLE legacy_wikilink_trash_backup (
  trash_id TEXT PRIMARY KEY,
  snapshot TEXT NOT NULL
);
)sql";

// There is no IF EXISTS, so the table and index must be as 025 left them. `object_references`
// holds object ids where `backlinks` held names, so renaming a target does not break a reference.
constexpr std::string_view k032 = R"sql(
-- 032_drop_backlinks: references now live in object_references
DROP INDEX index_backlinks_target;
DROP TABLE backlinks;
)sql";

// Drops the copies made by 020 and the backups of both content passes. The IF EXISTS clauses let
// the script pass on a file that lacks some of them. `migration_notes` and `content_migrations`
// stay, since later steps still use the first. `legacy_folder_tags` is not in the list either,
// because 044 has yet to read it.
constexpr std::string_view k033 = R"sql(
DROP TABLE IF EXISTS legacy_nodes;
DROP TABLE IF EXISTS legacy_db_properties;
DROP TABLE IF EXISTS legacy_db_objects;
DROP TABLE IF EXISTS legacy_db_views;
DROP TABLE IF EXISTS legacy_yjs_updates;
DROP TABLE IF EXISTS legacy_db_object_yjs_updates;
DROP TABLE IF EXISTS legacy_whiteboard_updates;
DROP TABLE IF EXISTS legacy_versions;
DROP TABLE IF EXISTS legacy_backlinks;
DROP TABLE IF EXISTS legacy_trash;
DROP TABLE IF EXISTS legacy_search_index;
DROP TABLE IF EXISTS legacy_content_updates_backup;
DROP TABLE IF EXISTS legacy_pm_task_content_backup;
DROP TABLE IF EXISTS legacy_version_snapshots_backup;
DROP TABLE IF EXISTS legacy_trash_snapshots_backup;
DROP TABLE IF EXISTS legacy_view_config_backup;
DROP TABLE IF EXISTS legacy_wikilink_content_backup;
DROP TABLE IF EXISTS legacy_wikilink_pm_task_backup;
DROP TABLE IF EXISTS legacy_wikilink_version_backup;
DROP TABLE IF EXISTS legacy_wikilink_trash_backup;
)sql";

// Renaming a column keeps its rows and constraints in place, but a statement that uses the old
// name fails from this version on. The index that 063 puts on `sync_queue` relies on
// `entity_kind`.
constexpr std::string_view k034 = R"sql(
ALTER TABLE assets RENAME COLUMN data TO asset_bytes;
ALTER TABLE workspace_tokens RENAME COLUMN last_used TO last_used_at;
ALTER TABLE sync_queue RENAME COLUMN entity_type TO entity_kind;
)sql";

// The CHECK keeps the table to a single row, so readers and writers address it with `id = 1`. The
// row is created here, and an UPDATE can count on finding it. `revision` starts at 1 while the
// other two start at 0, so a new database is already ahead of a position that has pulled nothing.
// Later scripts add their own sync positions as columns of this row.
constexpr std::string_view k035 = R"sql(
CREATE TABLE metadata_revision (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  revision INTEGER NOT NULL DEFAULT 1,
  peer_revision INTEGER NOT NULL DEFAULT 0,
  last_pulled_revision INTEGER NOT NULL DEFAULT 0
);
INSERT OR IGNORE INTO metadata_revision (id, revision, peer_revision, last_pulled_revision) VALUES (1, 1, 0, 0);
)sql";

// A plain set of ids: the primary key refuses the same asset twice. There is no foreign key to
// `assets`, so an id can stay here after its asset is deleted, and whoever reads the list has to
// allow for that.
constexpr std::string_view k036 = R"sql(
CREATE TABLE pending_asset_uploads (
  asset_id TEXT PRIMARY KEY
);
)sql";

// `object_id` has no foreign key, so an object's history stays when the object is deleted.
// `property_name` is kept beside the definition's id for a similar reason: the event can still
// name a property that is gone. Times are in milliseconds here, unlike the seconds of `objects`,
// so the two cannot be compared directly. The follow-up of this version adds an event with
// `is_baseline = 1` for objects that have none.
constexpr std::string_view k037 = R"sql(
-- 037_object_events
CREATE TABLE object_events (
  id TEXT PRIMARY KEY,
  object_id TEXT NOT NULL,
  event_kind TEXT NOT NULL,
  property_definition_id TEXT,
  property_name TEXT,
  element_id TEXT,
  previous_value TEXT,
  next_value TEXT,
  changed_at_ms INTEGER NOT NULL,
  ordinal INTEGER NOT NULL DEFAULT 0,
  changed_by TEXT,
  is_baseline INTEGER NOT NULL DEFAULT 0,
  caused_by TEXT
);
CREATE INDEX index_object_events_object ON object_events (object_id, changed_at_ms DESC);
)sql";

// The partial index holds baseline events alone, which keeps the search for objects without a
// baseline cheap; a query has to state `is_baseline = 1` to use it. Existing events get
// `sync_revision` 0, and the pull position starts at -1, below it, so that a first read does not
// skip them. `last_pulled_event_id` tells apart events that share a revision, matching the
// (`sync_revision`, `id`) order of the first index.
constexpr std::string_view k038 = R"sql(
-- 038_object_events_sync
ALTER TABLE object_events ADD COLUMN sync_revision INTEGER NOT NULL DEFAULT 0;
CREATE INDEX index_object_events_sync ON object_events (sync_revision, id);
CREATE INDEX index_object_events_baseline ON object_events (object_id) WHERE is_baseline = 1;
ALTER TABLE metadata_revision ADD COLUMN last_pushed_event_revision INTEGER NOT NULL DEFAULT 0;
ALTER TABLE metadata_revision ADD COLUMN last_pulled_event_revision INTEGER NOT NULL DEFAULT -1;
ALTER TABLE metadata_revision ADD COLUMN last_pulled_event_id TEXT;
)sql";

// The value moves to the new key before the old row is deleted. If both keys exist, the value
// under `history_depth_days` wins and the old one is dropped. If neither does, nothing is added.
// `history_thinned_through_day` is NULL as long as no thinning took place, since 0 would be a real
// day number.
constexpr std::string_view k039 = R"sql(
-- 039_history_thinning: version_retention_days is retired
INSERT INTO workspace_settings (key, value)
  SELECT 'history_depth_days', value FROM workspace_settings
  WHERE key = 'version_retention_days'
    AND NOT EXISTS (SELECT 1 FROM workspace_settings WHERE key = 'history_depth_days');
DELETE FROM workspace_settings WHERE key = 'version_retention_days';
CREATE TABLE history_thinnings (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  day INTEGER NOT NULL,
  object_ids TEXT NOT NULL,
  revision INTEGER NOT NULL
);
ALTER TABLE metadata_revision ADD COLUMN history_thinned_through_day INTEGER;
ALTER TABLE metadata_revision ADD COLUMN history_thinned_revision INTEGER NOT NULL DEFAULT 0;
ALTER TABLE metadata_revision ADD COLUMN last_pulled_thinning_id INTEGER NOT NULL DEFAULT 0;
)sql";

// Both columns are nullable: a version saved before this one has no snapshot of its properties,
// and an existing member has no known profile, so readers must handle NULL in each.
constexpr std::string_view k040 = R"sql(
-- 040_history_consultation
ALTER TABLE versions ADD COLUMN properties_snapshot TEXT;
ALTER TABLE members ADD COLUMN profile_id TEXT;
)sql";

// What counts is the number, to which a hook is attached that writes the pending mark in
// `migration_notes`. The work itself is done by `conform_all_values`, called with the label "041".
constexpr std::string_view k041 = R"sql(
-- 041_conform_property_values
-- The stored values are conformed to their definitions after the run;
-- this version only records that it is due.
)sql";

// Must come before 044, whose INSERT names this column. NULL means that the last editor is not
// known, which differs from `created_by` being the last editor.
constexpr std::string_view k042 = R"sql(
-- 042_objects_updated_by: unknown on existing objects
ALTER TABLE objects ADD COLUMN updated_by TEXT;
)sql";

// The column cannot be NULL, so existing Types get an empty text through the default. 049 names
// the column when it inserts its built-in Types.
constexpr std::string_view k043 = R"sql(
-- 043_object_types_description
ALTER TABLE object_types ADD COLUMN description TEXT NOT NULL DEFAULT '';
)sql";

// The pages are made first, because tags reference objects. An adopted page is skipped by the
// INSERT and takes the folder's name, icon and origin in the UPDATE. The 'folder_to_page' notes
// must be written before `folders` is dropped, as the follow-up finds its pages through them. OR
// IGNORE allows for an adopted page that already has the tag. Entries under a whiteboard go to the
// end of the root: if the highest root position is 4, the entry with rowid 12 gets 4 + 1 + 12 =
// 17, so no two of them share a place.
constexpr std::string_view k044 = R"sql(
-- 044_folders_to_pages: a folder becomes a page under the same id
PRAGMA defer_foreign_keys = 1;
-- An untitled page already bearing the id was pushed by a peer that had
-- migrated: it is adopted below. Any other object with the id fails here.
INSERT INTO objects (id, object_type_id, name, icon, is_template, template_target_type_id,
                     created_at, updated_at, created_by, updated_by)
  SELECT f.id, 'page', f.name, f.icon, 0, NULL, f.created_at, f.updated_at, f.created_by, NULL
  FROM folders f
  WHERE NOT EXISTS (SELECT 1 FROM objects o WHERE o.id = f.id AND o.object_type_id = 'page' AND o.name = '');
UPDATE objects SET name = f.name, icon = f.icon, created_at = f.created_at, created_by = f.created_by
  FROM folders f
  WHERE f.id = objects.id AND objects.object_type_id = 'page' AND objects.name = '';
INSERT INTO migration_notes (migration_version, note_kind, subject_id, detail, created_at)
  SELECT 44, 'folder_to_page', id, 'dossier devenu Page : ' || name, CAST(strftime('%s','now') AS INTEGER)
  FROM folders ORDER BY id;
-- The folders' tags kept since 025 (a file that passed 025 before kept none).
CREATE TABLE IF NOT EXISTS legacy_folder_tags (
  folder_id TEXT NOT NULL,
  tag_id TEXT NOT NULL,
  PRIMARY KEY (folder_id, tag_id)
);
INSERT OR IGNORE INTO object_tags (object_id, tag_id)
  SELECT folder_id, tag_id FROM legacy_folder_tags
  WHERE folder_id IN (SELECT id FROM folders) AND tag_id IN (SELECT id FROM tags);
DROP TABLE legacy_folder_tags;
UPDATE tree_entries SET entry_kind = 'object' WHERE entry_kind = 'folder';
INSERT INTO migration_notes (migration_version, note_kind, subject_id, detail, created_at)
  SELECT 44, 'reparented_to_root', t.id,
         'rangé sous un whiteboard, remonté à la racine : ' || t.parent_entry_id, CAST(strftime('%s','now') AS INTEGER)
  FROM tree_entries t JOIN tree_entries p ON p.id = t.parent_entry_id
  WHERE p.entry_kind = 'whiteboard' ORDER BY t.rowid;
UPDATE tree_entries
  SET position = (SELECT COALESCE(MAX(r.position), -1) FROM tree_entries r WHERE r.parent_entry_id IS NULL)
                 + 1 + rowid,
      parent_entry_id = NULL
  WHERE parent_entry_id IN (SELECT id FROM tree_entries WHERE entry_kind = 'whiteboard');
DROP TABLE folders;
)sql";

// The table starts empty and is filled by the follow-up `index_all_whiteboards`, since the text
// has to be taken out of stored content, which SQL cannot do. It is separate from `search_index`
// because that one references `objects`, and whiteboards are not objects at this version.
constexpr std::string_view k045 = R"sql(
-- 045_whiteboard_search
CREATE TABLE whiteboard_search_index (
  whiteboard_id TEXT PRIMARY KEY REFERENCES whiteboards(id) ON DELETE CASCADE,
  indexed_text TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
)sql";

// The SELECT changes nothing; the recorded version is the whole effect. It marks the point from
// which stored content may have the new form.
constexpr std::string_view k046 = R"sql(
-- 046_whiteboard_text_fragment: texts of whiteboard elements are rich text
SELECT 1;
)sql";

// One row per cached target. The id has no foreign key, so a row may describe content whose object
// is not here. `synced_at` and `remote_stamp` are NULL until they are known, and `dirty` starts at
// 0.
constexpr std::string_view k047 = R"sql(
-- 047_content_cache
CREATE TABLE content_cache (
  target_id TEXT PRIMARY KEY,
  synced_at INTEGER,
  remote_stamp INTEGER,
  dirty INTEGER NOT NULL DEFAULT 0
);
)sql";

// As with 046, no table changes: the number alone records that content may now have this form.
constexpr std::string_view k048 = R"sql(
-- 048_columns: rich texts may contain columns
SELECT 1;
)sql";

// 021 stamped the 'page' Type with the time of its own run, which differs from one copy to
// another; the fixed 0 makes the rows equal. If a Type already has one of these ids, the conflict
// branch sets its names and the built-in flag and leaves its icon, color, position, times and
// description as they are. 050 and 051 depend on these rows, because an object must reference an
// existing Type.
constexpr std::string_view k049 = R"sql(
-- 049_built_in_types: every copy of a workspace holds the very same rows.
-- An upsert, never a delete-and-insert, which would cascade to the Type's
-- definitions and views.
UPDATE object_types SET created_at = 0, updated_at = 0 WHERE id = 'page';
INSERT INTO object_types (id, name, plural_name, icon, color, is_built_in, position,
                          created_at, updated_at, created_by, description)
  VALUES ('whiteboard', 'Whiteboard', 'Whiteboards', NULL, NULL, 1, 0, 0, 0, NULL, ''),
         ('task', 'Tâche', 'Tâches', NULL, NULL, 1, 0, 0, 0, NULL, '')
  ON CONFLICT(id) DO UPDATE SET name = excluded.name, plural_name = excluded.plural_name, is_built_in = 1;
)sql";

// The hook `migrate_whiteboards_to_objects` is attached to this number. It comes after 049, which
// provides the 'whiteboard' Type that the new objects reference.
constexpr std::string_view k050 = R"sql(
-- 050_whiteboards_to_objects: the conversion is the version's step
SELECT 1;
)sql";

// The ids of the statuses are the values that the CHECK of `pm_tasks.status` allowed, so a task's
// status can be carried over as it is: 'in_progress' names the row 'in_progress'. `status_id` has
// no foreign key, so a task may name a status that is not in the table. `task_details` takes the
// columns of `pm_tasks` except those that an object already has, such as the title and the
// creation time, and goes with its object by cascade. This script creates the tables; the hook of
// the same version converts the tasks.
constexpr std::string_view k051 = R"sql(
-- 051_tasks_to_objects: statuses keep the former status values as ids
CREATE TABLE task_statuses (
  id TEXT PRIMARY KEY,
  label TEXT NOT NULL,
  category TEXT NOT NULL CHECK (category IN ('todo','in_progress','in_validation','done')),
  color TEXT,
  position INTEGER NOT NULL
);
INSERT INTO task_statuses (id, label, category, color, position) VALUES
  ('todo', 'À faire', 'todo', NULL, 0),
  ('in_progress', 'En cours', 'in_progress', NULL, 1),
  ('in_validation', 'En validation', 'in_validation', NULL, 2),
  ('done', 'Terminé', 'done', NULL, 3);
CREATE TABLE task_details (
  object_id TEXT PRIMARY KEY REFERENCES objects(id) ON DELETE CASCADE,
  type_id TEXT,
  status_id TEXT NOT NULL,
  workstream_id TEXT,
  milestone_id TEXT,
  disciplines TEXT NOT NULL DEFAULT '[]',
  deadline TEXT,
  assignee TEXT,
  checklist TEXT NOT NULL DEFAULT '[]',
  author TEXT,
  validated_by TEXT,
  archived_at INTEGER,
  position INTEGER NOT NULL DEFAULT 0,
  status_changed_at INTEGER NOT NULL,
  number INTEGER
);
CREATE INDEX index_task_details_workstream ON task_details (workstream_id);
)sql";

// No table changes. A program that reads these texts has to know the new kind of mention, and the
// version tells that it may occur.
constexpr std::string_view k052 = R"sql(
-- 052_type_reference: rich texts may mention a Type
SELECT 1;
)sql";

// No table changes here either: `view_kind` and `config` are plain text without a CHECK, so new
// kinds of view fit into the existing columns.
constexpr std::string_view k053 = R"sql(
-- 053_free_views: collection views may be free or automatic lists
SELECT 1;
)sql";

// UNIQUE on the digests gives the lookup by secret an index and refuses the same secret twice. An
// invitation cannot carry the role 'owner', whereas an access token can. `invitation_id` has no
// foreign key, so a token stays when its invitation is deleted. `expires_at`, `max_uses` and
// `revoked_at` are nullable, and NULL means that no such limit or revocation was set. The hook
// `migrate_legacy_tokens` belongs to this version and finds these tables ready.
constexpr std::string_view k054 = R"sql(
-- 054_access_control: only digests of secrets are stored
CREATE TABLE invitations (
  id TEXT PRIMARY KEY,
  secret_hash TEXT NOT NULL UNIQUE,
  label TEXT NOT NULL,
  role TEXT NOT NULL CHECK (role IN ('admin', 'editor', 'viewer')),
  created_by TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  expires_at INTEGER,
  max_uses INTEGER,
  use_count INTEGER NOT NULL DEFAULT 0,
  revoked_at INTEGER
);
CREATE TABLE access_tokens (
  id TEXT PRIMARY KEY,
  token_hash TEXT NOT NULL UNIQUE,
  profile_id TEXT NOT NULL,
  display_name TEXT NOT NULL,
  role TEXT NOT NULL CHECK (role IN ('owner', 'admin', 'editor', 'viewer')),
  invitation_id TEXT,
  created_at INTEGER NOT NULL,
  last_used_at INTEGER,
  revoked_at INTEGER
);
CREATE INDEX access_tokens_by_profile ON access_tokens (profile_id);
CREATE TABLE pending_owner_claims (
  token_hash TEXT PRIMARY KEY,
  created_at INTEGER NOT NULL
);
)sql";

// NULL for the existing workstreams. Unlike `task_statuses.category`, the text has no CHECK, so
// any value can be stored.
constexpr std::string_view k055 = R"sql(
ALTER TABLE pm_workstreams ADD COLUMN category TEXT;
)sql";

// The definition is the same as in 054, so both kinds of file end up with the same table. Where it
// already exists, nothing happens and its rows are kept.
constexpr std::string_view k056 = R"sql(
-- 056_pending_owner_claims: for databases that ran an earlier form of 054
CREATE TABLE IF NOT EXISTS pending_owner_claims (
  token_hash TEXT PRIMARY KEY,
  created_at INTEGER NOT NULL
);
)sql";

// These are the same drops as in 025, with the triggers before the table they feed. `search_index`
// is left alone because it is the source for the rebuild, so no text has to be extracted from
// content again. A file without a full-text table passes unchanged thanks to IF EXISTS.
constexpr std::string_view k057 = R"sql(
-- 057_search_folding: the full-text table folds æ and œ as quick access does;
-- the next index build makes it again, with its new tokenizer, from search_index
DROP TRIGGER IF EXISTS search_index_ai;
DROP TRIGGER IF EXISTS search_index_ad;
DROP TRIGGER IF EXISTS search_index_au;
DROP TABLE IF EXISTS search_fts;
)sql";

// Sixteen random bytes written in hexadecimal make an id of 32 characters. The CHECK allows a
// single row, and OR IGNORE leaves an existing id alone, since a new one would make the server
// take this database for another. `applied_push_batches` has one row per pushing database; a batch
// whose ids are not above `last_queue_id` was already applied. 081 refines this rule.
constexpr std::string_view k058 = R"sql(
-- 058_push_batches: the name this database gives its pushes (a random id of
-- its own, made once), and, on a server, the last queue row of each pushing
-- database that a batch applied, so that a batch sent again is not applied twice
CREATE TABLE sync_client (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  client_id TEXT NOT NULL
);
INSERT OR IGNORE INTO sync_client (id, client_id) VALUES (1, lower(hex(randomblob(16))));
CREATE TABLE applied_push_batches (
  client_id TEXT PRIMARY KEY,
  last_queue_id INTEGER NOT NULL,
  applied_at INTEGER NOT NULL
);
)sql";

// There is no foreign key, since the object named here is gone by definition. The primary key
// answers directly whether an id was purged. The index on `trash` avoids reading all of its rows,
// snapshots included, to find the one that holds an object.
constexpr std::string_view k059 = R"sql(
-- 059_purged_objects: the objects deleted for good, so that an edit pushed
-- after their deletion does not bring them back; and the trash found by the
-- object it holds
CREATE TABLE purged_objects (
  object_id TEXT PRIMARY KEY,
  purged_at INTEGER NOT NULL
);
CREATE INDEX index_trash_original_entry ON trash (original_entry_id);
)sql";

// A query uses this index only if it sorts by the same expression, LOWER(name), then by id. The id
// separates equal names, so a page can start right after the last pair of the one before: after
// ("plan", a1) comes ("plan", b2), with no object repeated or skipped.
constexpr std::string_view k060 = R"sql(
-- 060_objects_name_order: the order the object list is read in, page by
-- page, so that each page is found instead of sorting every object again
CREATE INDEX index_objects_name_order ON objects (LOWER(name), id);
)sql";

// NULL until a server has given a role. There is no CHECK, so the text is stored as it was
// received, and readers must allow for a value they do not know.
constexpr std::string_view k061 = R"sql(
-- 061_copy_role: the role the server last gave the user of this copy, so
-- that a reader's copy refuses the changes the server would refuse
ALTER TABLE metadata_revision ADD COLUMN my_role TEXT;
)sql";

// NULL and an empty list are different answers: NULL says that the batch was recorded before this
// version, so its reply is not known. One list per client is enough, as the table keeps only the
// last batch of each.
constexpr std::string_view k062 = R"sql(
-- 062_push_batch_set_aside: the reply's list of edits a client's last
-- applied batch set aside, so that the batch sent again after a lost reply
-- is answered the same (none for the batches recorded before)
ALTER TABLE applied_push_batches ADD COLUMN set_aside TEXT;
)sql";

// The primary key makes one note per field, so a field changed twice before a push is sent once,
// with the value the row holds then. WITHOUT ROWID stores the rows in the order of that key, which
// puts the fields of one row side by side. The index on `sync_queue` shows whether a row still has
// changes waiting before its notes are let go.
constexpr std::string_view k063 = R"sql(
-- 063_sync_changed_fields: the fields a guest changed in a row since the
-- server last had it, so that its push writes those alone; the queue is
-- looked up by row when they are forgotten
CREATE TABLE sync_changed_fields (
  entity_kind TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  field TEXT NOT NULL,
  PRIMARY KEY (entity_kind, entity_id, field)
) WITHOUT ROWID;
CREATE INDEX index_sync_queue_entity ON sync_queue (entity_kind, entity_id);
)sql";

// A stretch runs from its `first_revision` to just before the next one. With the rows (1, A) and
// (40, B), revision 39 was written by A and 40 by B. If a copy last pulled revision 45 from B and
// the server now gives another lineage for 45, the server's file is not the one the copy knew,
// even if its revision is higher by now. The two new columns are NULL until a pull has filled
// them.
constexpr std::string_view k064 = R"sql(
-- 064_revision_lineages: which run of the program wrote each stretch of
-- revisions, so that a copy can tell a server put back to an older file even
-- once its revision climbed past the one the copy pulled; and the run the
-- copy's last pull came from, with the revision it was read at
CREATE TABLE revision_lineages (
  first_revision INTEGER PRIMARY KEY,
  lineage TEXT NOT NULL
);
ALTER TABLE metadata_revision ADD COLUMN last_pulled_lineage TEXT;
ALTER TABLE metadata_revision ADD COLUMN last_pulled_lineage_revision INTEGER;
)sql";

// `content_marks` is the counter and `room_mark` the number a document took from it. Comparing the
// two tells whether text arrived after a given moment without relying on a clock: text noted as 8
// came after a pull that began at 7, so that pull does not cover it. NULL in `room_mark` means
// that there is nothing to cover.
constexpr std::string_view k065 = R"sql(
-- 065_room_text_marks: which cached documents took text from a room since
-- a pull last covered it, counted by a number that only grows, and the run
-- of the server the copy's last pull was answered by, so that a copy whose
-- server was started again sends again what it took meanwhile
ALTER TABLE content_cache ADD COLUMN room_mark INTEGER;
ALTER TABLE metadata_revision ADD COLUMN content_marks INTEGER NOT NULL DEFAULT 0;
ALTER TABLE metadata_revision ADD COLUMN last_server_run TEXT;
)sql";

// The notes now have two states, told apart by NULL: without a revision the field waits to be
// sent, with one it is kept as proof of what the server had. Existing notes get NULL and so count
// as waiting, which is right, as until now a note was removed once its field was sent. Code that
// looks for work to push must filter on this.
constexpr std::string_view k066 = R"sql(
-- 066_acknowledged_changed_fields: a guest's noted field stays once the
-- server acknowledged it, with the revision and the lineage it named, so
-- that a server put back to a file from before it gets that field again
-- and nothing else of the row; none while the field waits to be sent
ALTER TABLE sync_changed_fields ADD COLUMN acknowledged_revision INTEGER;
ALTER TABLE sync_changed_fields ADD COLUMN acknowledged_lineage TEXT;
)sql";

// The two columns go together, since a revision means nothing without the run that gave it:
// revision 50 under one run and 50 under another may hold different changes. Both are NULL while
// no push went to another run.
constexpr std::string_view k067 = R"sql(
-- 067_pushed_lineage: the highest revision a push was acknowledged at under
-- another run of the server than the one the copy last pulled from, with
-- that run's lineage, so that a server put back to before it is found even
-- when no pull came from that run
ALTER TABLE metadata_revision ADD COLUMN pushed_lineage TEXT;
ALTER TABLE metadata_revision ADD COLUMN pushed_lineage_revision INTEGER;
)sql";

// The primary key allows one undo per Type at a time. `rows_done` says where to go on: with 200
// rows done, the next step starts at the 201st of `record`. This holds as long as the record stays
// as it was at the start and the count is written in the same transaction as the rows it counts.
constexpr std::string_view k068 = R"sql(
-- 068_type_undo_under_way: the undo of a Type deletion while it runs in
-- steps, kept with each step (the record as it began, how many of its rows
-- are done, who asked for it), so that an undo cut short by the program's
-- end is finished at the next opening instead of leaving part of the
-- objects back and the rest where the deletion put them; this copy's own
CREATE TABLE type_undo_under_way (
  object_type_id TEXT PRIMARY KEY,
  record TEXT NOT NULL,
  rows_done INTEGER NOT NULL DEFAULT 0,
  changed_by TEXT
);
)sql";

// NULL for a note that is not about a deletion. The text is the row as this copy last held it,
// which makes the comparison with the server's row possible after the local one is gone.
constexpr std::string_view k069 = R"sql(
-- 069_deleted_row_notes: the row a guest deleted, as it held it then, kept
-- with the note of its deletion, so that a server put back to before the
-- deletion is sent it again only while it holds the row as this copy left
-- it, not once another member changed it there since
ALTER TABLE sync_changed_fields ADD COLUMN deleted_row TEXT;
)sql";

// Triggers fire once per row, so an UPDATE of three tasks moves the count by 3: readers should
// compare for a difference, not for a step of one. A rolled back write takes its count back too.
// The upsert creates the row again if it is missing, so no write fails for want of it. `pm_tasks`
// is not watched, since 051 moved the tasks to `task_details`. The last trigger covers a task's
// title and creation time, which live in `objects`, and ignores other objects. Dropping a table
// drops its triggers, so a script that rebuilds one of these must create them again.
constexpr std::string_view k070 = R"sql(
-- 070_project_revision: a count that every write of the rows the project's
-- state is read from moves, in the write's own transaction whoever made it
-- (a command, a pull, an undo), so that a refresh reads the project again
-- only when it changed
CREATE TABLE project_revision (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  revision INTEGER NOT NULL
);
INSERT INTO project_revision (id, revision) VALUES (1, 1);
CREATE TRIGGER project_revision_pm_workstreams_insert AFTER INSERT ON pm_workstreams BEGIN
  INSERT INTO project_revision (id, revision) VALUES (1, 1)
    ON CONFLICT(id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER project_revision_pm_workstreams_update AFTER UPDATE ON pm_workstreams BEGIN
  INSERT INTO project_revision (id, revision) VALUES (1, 1)
    ON CONFLICT(id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER project_revision_pm_workstreams_delete AFTER DELETE ON pm_workstreams BEGIN
  INSERT INTO project_revision (id, revision) VALUES (1, 1)
    ON CONFLICT(id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER project_revision_task_details_insert AFTER INSERT ON task_details BEGIN
  INSERT INTO project_revision (id, revision) VALUES (1, 1)
    ON CONFLICT(id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER project_revision_task_details_update AFTER UPDATE ON task_details BEGIN
  INSERT INTO project_revision (id, revision) VALUES (1, 1)
    ON CONFLICT(id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER project_revision_task_details_delete AFTER DELETE ON task_details BEGIN
  INSERT INTO project_revision (id, revision) VALUES (1, 1)
    ON CONFLICT(id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER project_revision_task_statuses_insert AFTER INSERT ON task_statuses BEGIN
  INSERT INTO project_revision (id, revision) VALUES (1, 1)
    ON CONFLICT(id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER project_revision_task_statuses_update AFTER UPDATE ON task_statuses BEGIN
  INSERT INTO project_revision (id, revision) VALUES (1, 1)
    ON CONFLICT(id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER project_revision_task_statuses_delete AFTER DELETE ON task_statuses BEGIN
  INSERT INTO project_revision (id, revision) VALUES (1, 1)
    ON CONFLICT(id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER project_revision_pm_milestones_insert AFTER INSERT ON pm_milestones BEGIN
  INSERT INTO project_revision (id, revision) VALUES (1, 1)
    ON CONFLICT(id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER project_revision_pm_milestones_update AFTER UPDATE ON pm_milestones BEGIN
  INSERT INTO project_revision (id, revision) VALUES (1, 1)
    ON CONFLICT(id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER project_revision_pm_milestones_delete AFTER DELETE ON pm_milestones BEGIN
  INSERT INTO project_revision (id, revision) VALUES (1, 1)
    ON CONFLICT(id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER project_revision_pm_task_types_insert AFTER INSERT ON pm_task_types BEGIN
  INSERT INTO project_revision (id, revision) VALUES (1, 1)
    ON CONFLICT(id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER project_revision_pm_task_types_update AFTER UPDATE ON pm_task_types BEGIN
  INSERT INTO project_revision (id, revision) VALUES (1, 1)
    ON CONFLICT(id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER project_revision_pm_task_types_delete AFTER DELETE ON pm_task_types BEGIN
  INSERT INTO project_revision (id, revision) VALUES (1, 1)
    ON CONFLICT(id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER project_revision_pm_disciplines_insert AFTER INSERT ON pm_disciplines BEGIN
  INSERT INTO project_revision (id, revision) VALUES (1, 1)
    ON CONFLICT(id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER project_revision_pm_disciplines_update AFTER UPDATE ON pm_disciplines BEGIN
  INSERT INTO project_revision (id, revision) VALUES (1, 1)
    ON CONFLICT(id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER project_revision_pm_disciplines_delete AFTER DELETE ON pm_disciplines BEGIN
  INSERT INTO project_revision (id, revision) VALUES (1, 1)
    ON CONFLICT(id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER project_revision_pm_test_cases_insert AFTER INSERT ON pm_test_cases BEGIN
  INSERT INTO project_revision (id, revision) VALUES (1, 1)
    ON CONFLICT(id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER project_revision_pm_test_cases_update AFTER UPDATE ON pm_test_cases BEGIN
  INSERT INTO project_revision (id, revision) VALUES (1, 1)
    ON CONFLICT(id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER project_revision_pm_test_cases_delete AFTER DELETE ON pm_test_cases BEGIN
  INSERT INTO project_revision (id, revision) VALUES (1, 1)
    ON CONFLICT(id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER project_revision_pm_workstream_links_insert AFTER INSERT ON pm_workstream_links BEGIN
  INSERT INTO project_revision (id, revision) VALUES (1, 1)
    ON CONFLICT(id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER project_revision_pm_workstream_links_update AFTER UPDATE ON pm_workstream_links BEGIN
  INSERT INTO project_revision (id, revision) VALUES (1, 1)
    ON CONFLICT(id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER project_revision_pm_workstream_links_delete AFTER DELETE ON pm_workstream_links BEGIN
  INSERT INTO project_revision (id, revision) VALUES (1, 1)
    ON CONFLICT(id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER project_revision_pm_test_case_bugs_insert AFTER INSERT ON pm_test_case_bugs BEGIN
  INSERT INTO project_revision (id, revision) VALUES (1, 1)
    ON CONFLICT(id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER project_revision_pm_test_case_bugs_update AFTER UPDATE ON pm_test_case_bugs BEGIN
  INSERT INTO project_revision (id, revision) VALUES (1, 1)
    ON CONFLICT(id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER project_revision_pm_test_case_bugs_delete AFTER DELETE ON pm_test_case_bugs BEGIN
  INSERT INTO project_revision (id, revision) VALUES (1, 1)
    ON CONFLICT(id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER project_revision_task_object AFTER UPDATE OF name, created_at ON objects
  WHEN EXISTS (SELECT 1 FROM task_details WHERE object_id = NEW.id) BEGIN
  INSERT INTO project_revision (id, revision) VALUES (1, 1)
    ON CONFLICT(id) DO UPDATE SET revision = revision + 1;
END;
)sql";

// `kept_versions` has the columns of `versions`, so a version can be sent back whole, and its
// CHECK leaves out 'auto', since automatic versions are not named by a user. The two indexes are
// partial: they hold the owed rows alone and stay small while little is owed, but a query must
// state `owed = 1` to use them. A deleted version has no foreign key, because its row in
// `versions` is gone.
constexpr std::string_view k071 = R"sql(
-- 071_kept_versions: on a guest's copy, the versions its user named on the
-- server, whole as the server stored them, so that a server put back to a
-- file from before one gets it again under its id; `owed` once a new run of
-- the server may have lost it, until the server is seen holding it. And the
-- versions deleted: on a server, so that one a copy sends again after a
-- put-back does not come back; on a copy, those its user deleted, sent
-- again to a server that may have lost the deletion
CREATE TABLE kept_versions (
  id TEXT PRIMARY KEY,
  target_id TEXT NOT NULL,
  version_kind TEXT NOT NULL CHECK (version_kind IN ('milestone','restore')),
  label TEXT,
  title TEXT NOT NULL,
  snapshot_bytes BLOB NOT NULL,
  contributors TEXT NOT NULL DEFAULT '[]',
  created_at INTEGER NOT NULL,
  created_by TEXT,
  properties_snapshot TEXT,
  owed INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE deleted_versions (
  version_id TEXT PRIMARY KEY,
  deleted_at INTEGER NOT NULL,
  owed INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX index_kept_versions_owed ON kept_versions (target_id, created_at, id) WHERE owed = 1;
CREATE INDEX index_deleted_versions_owed ON deleted_versions (version_id) WHERE owed = 1;
)sql";

// `metadata_revision` now has three pairs of lineage and revision: the last pull, the first other
// run a push reached, and the latest one. For runs A, B, C and then D, the third pair moves from C
// to D while the second stays at B. 074 replaces this limit with a table.
constexpr std::string_view k072 = R"sql(
-- 072_latest_pushed_lineage: beside the revision a push reached under the
-- first run of the server since the copy's last pull, the highest one a
-- push reached under the latest other run, with that run's lineage, so that
-- a server put back to a file from between the two is found too
ALTER TABLE metadata_revision ADD COLUMN latest_pushed_lineage TEXT;
ALTER TABLE metadata_revision ADD COLUMN latest_pushed_lineage_revision INTEGER;
)sql";

// An id leaves this table once its version is stored in `kept_versions`, so an id listed here is
// work still to do. The primary key keeps a version whose reading fails repeatedly to a single
// row.
constexpr std::string_view k073 = R"sql(
-- 073_unread_versions: on a guest's copy, the versions the server made for
-- its user whose reading back failed, by id alone, until a round reads them
-- back whole into `kept_versions`
CREATE TABLE unread_versions (
  version_id TEXT PRIMARY KEY,
  noted_at INTEGER NOT NULL
);
)sql";

// The three pairs are stacked by UNION ALL and reduced to one row per run, which the primary key
// demands. With (A, 10), (B, 15) and (B, 18) the table starts as A at 10 and B at 18. Pairs that
// were not filled are NULL and are left out, so a database that never pulled or pushed starts with
// an empty table.
constexpr std::string_view k074 = R"sql(
-- 074_server_runs_reached: on a guest's copy, every run of the server a
-- push reached since a pull covered it, with the highest revision reached
-- under it: the places of metadata_revision keep three runs, and a fourth
-- took the latest one's place, which may be the run a put-back lost. The
-- runs those places hold come along.
CREATE TABLE server_runs_reached (
  lineage TEXT PRIMARY KEY,
  revision INTEGER NOT NULL
);
INSERT INTO server_runs_reached (lineage, revision)
SELECT lineage, MAX(revision) FROM (
  SELECT last_pulled_lineage AS lineage, last_pulled_lineage_revision AS revision FROM metadata_revision
  UNION ALL SELECT pushed_lineage, pushed_lineage_revision FROM metadata_revision
  UNION ALL SELECT latest_pushed_lineage, latest_pushed_lineage_revision FROM metadata_revision)
WHERE lineage IS NOT NULL AND revision IS NOT NULL GROUP BY lineage;
)sql";

// Notes made before this version have no time and keep NULL, so a push cannot say how old they
// are. `field_change_stamps` has one time per field, so a change of the title does not hide an
// older change of the deadline: each is compared with the last write of its own field. Having no
// foreign key is what allows a stamp for an object that is not here.
constexpr std::string_view k075 = R"sql(
-- 075_field_change_stamps: when a guest's copy noted each change of a
-- field, so that its push says how late each one is; and on the server the
-- time of the change that last wrote each field of a row two members edit
-- field by field, or each tag of an object, kept for an object it lacks
-- too, so that a change sent again after a put-back, older than one another
-- member made since, leaves that one
ALTER TABLE sync_changed_fields ADD COLUMN changed_at_ms INTEGER;
CREATE TABLE field_change_stamps (
  entity_kind TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  field TEXT NOT NULL,
  changed_at_ms INTEGER NOT NULL,
  PRIMARY KEY (entity_kind, entity_id, field)
) WITHOUT ROWID;
)sql";

// The run is part of the key, so one row of the workspace can have several entries: seen at
// revision 12 of run A and at 30 of run B. A server put back to revision 20 of A still covers the
// first sighting, so if it lacks the row now, the row was deleted; one put back to revision 10 of
// A covers neither, so the row was lost. This depends on keeping the first revision of each run
// and not the latest.
constexpr std::string_view k076 = R"sql(
-- 076_sync_pulled_rows: on a guest's copy, where its pulls saw the server
-- hold each tag, Type, definition, view and place another member made: the
-- first revision of each run of the server that listed it. A server put
-- back to before all of them lost the row, which this copy then sends again
-- whoever made it (its maker's copy may have lost it too), while one the
-- server held at a revision it keeps and lacks now was deleted since and
-- stays so
CREATE TABLE sync_pulled_rows (
  entity_kind TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  lineage TEXT NOT NULL,
  revision INTEGER NOT NULL,
  PRIMARY KEY (entity_kind, entity_id, lineage)
) WITHOUT ROWID;
)sql";

// The same idea as 076, one level finer: the field joins the key, and the revision is again the
// first one seen in each run. `changed_at_ms` is needed here because two members can change the
// same field; the time lets the server compare a change that is sent again with the stamp it holds
// in `field_change_stamps`. It is required, unlike the column that 075 added to the notes.
constexpr std::string_view k077 = R"sql(
-- 077_sync_pulled_fields: on a guest's copy, the fields of objects, task
-- facets and tags on objects that a pull wrote here (another
-- member's change), with the first revision of each run of the server that
-- listed them so and the time of the change that made each. A server put
-- back to before all of them lost the change, which this copy then sends
-- again whoever made it (its author's copy may have lost it too)
CREATE TABLE sync_pulled_fields (
  entity_kind TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  field TEXT NOT NULL,
  lineage TEXT NOT NULL,
  revision INTEGER NOT NULL,
  changed_at_ms INTEGER NOT NULL,
  PRIMARY KEY (entity_kind, entity_id, field, lineage)
) WITHOUT ROWID;
)sql";

// Being listed is all the information there is, so the key is the whole row; 080 adds a time.
// Whoever creates a row again under the same id must remove its entry, or copies would go on
// treating it as deleted.
constexpr std::string_view k078 = R"sql(
-- 078_deleted_rows: on the server, the tags, Types, definitions and views a
-- push deleted, until one makes the row again. A pull lists them: a copy
-- found the server put back to before every revision it saw such a row at
-- cannot tell a row the server lost from one deleted there since, and
-- would make it again on every copy
CREATE TABLE deleted_rows (
  entity_kind TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  PRIMARY KEY (entity_kind, entity_id)
) WITHOUT ROWID;
)sql";

// Existing notes get 0 and so count as changes made by the member. The flag has to go back to 0
// when the member changes the row again; otherwise a new change would be taken for a repeated
// sending and lose to an old deletion.
constexpr std::string_view k079 = R"sql(
-- 079_sync_changed_fields_sent_again: on a guest's copy, the notes of a
-- tag, Type, definition or view whose last sending was one said sent again
-- after a put-back of the server, not its member's change, until the member
-- changes the row again. The server may have skipped it for a deletion it
-- lists: found put back once more to a file that lists the row deleted,
-- the copy sends it said sent again once more, and the deletion holds
ALTER TABLE sync_changed_fields ADD COLUMN sent_again INTEGER NOT NULL DEFAULT 0;
)sql";

// The time is in milliseconds so that it can be compared with `sync_changed_fields.changed_at_ms`.
// For a deletion at 5000, a change noted at 4000 or at 5000 is sent as one sent again, and one at
// 6000 counts as new. Entries with NULL give no time to compare with, so readers must treat them
// apart.
constexpr std::string_view k080 = R"sql(
-- 080_deleted_rows_deleted_at: on the server, when the push that deleted
-- each row listed deleted was applied (Unix ms; none for those listed
-- before). A copy found the server put back sends again a row it made or
-- changed no later than that as one sent again, and the deletion holds: a
-- row comes back only with a change made after its deletion, though the
-- acknowledgement the copy lost may name a revision past the deletion
ALTER TABLE deleted_rows ADD COLUMN deleted_at_ms INTEGER;
)sql";

// Suppose a client's ids 1 to 10 and 21 to 25 are recorded after the server was put back. Its
// `last_queue_id` is 25, yet 15 lies in no span, so a batch holding 15 is still to be applied. The
// key finds the span with the greatest `first_queue_id` not above a given id, and `last_queue_id`
// then tells whether that span covers it.
constexpr std::string_view k081 = R"sql(
-- 081_applied_push_ranges: on a server, the spans of queue ids of each
-- pushing database that its batches applied, so that a batch is known as
-- applied by the ids it holds, not by their being below the last one: a
-- server put back lost the batches applied after its backup, and a later
-- batch's ids above theirs say nothing of them. A client recorded before
-- has none, its last queue id standing for all below it
CREATE TABLE applied_push_ranges (
  client_id TEXT NOT NULL,
  first_queue_id INTEGER NOT NULL,
  last_queue_id INTEGER NOT NULL,
  PRIMARY KEY (client_id, first_queue_id)
) WITHOUT ROWID;
)sql";

// Pairs each script with its version, in ascending order, because each script builds on the tables
// left by those before it. A new script goes at the end with the next number. Editing one that is
// already in use does not reach databases that have recorded its version: they need a further
// script, as 056 shows for 054.
constexpr MigrationScript kScripts[] = {
    {k001, 1},  {k002, 2},  {k003, 3},  {k004, 4},  {k005, 5},  {k006, 6},  {k007, 7},  {k008, 8},
    {k009, 9},  {k010, 10}, {k011, 11}, {k012, 12}, {k013, 13}, {k014, 14}, {k015, 15}, {k016, 16},
    {k017, 17}, {k018, 18}, {k019, 19}, {k020, 20}, {k021, 21}, {k022, 22}, {k023, 23}, {k024, 24},
    {k025, 25}, {k026, 26}, {k027, 27}, {k028, 28}, {k029, 29}, {k030, 30}, {k031, 31}, {k032, 32},
    {k033, 33}, {k034, 34}, {k035, 35}, {k036, 36}, {k037, 37}, {k038, 38}, {k039, 39}, {k040, 40},
    {k041, 41}, {k042, 42}, {k043, 43}, {k044, 44}, {k045, 45}, {k046, 46}, {k047, 47}, {k048, 48},
    {k049, 49}, {k050, 50}, {k051, 51}, {k052, 52}, {k053, 53}, {k054, 54}, {k055, 55}, {k056, 56},
    {k057, 57}, {k058, 58}, {k059, 59}, {k060, 60}, {k061, 61}, {k062, 62}, {k063, 63}, {k064, 64},
    {k065, 65}, {k066, 66}, {k067, 67}, {k068, 68}, {k069, 69}, {k070, 70}, {k071, 71}, {k072, 72}, {k073, 73},
    {k074, 74}, {k075, 75}, {k076, 76}, {k077, 77}, {k078, 78}, {k079, 79}, {k080, 80},
    {k081, 81},
};

// Stops the build if a script is added or removed without changing this count. It checks the
// number of entries, not their order or that each version matches its script.
static_assert(std::size(kScripts) == 81);

}  // namespace

// The span points into a constant array that lives as long as the program, so callers may keep it
// without copying.
std::span<const MigrationScript> workspace_scripts() { return kScripts; }

}  // namespace ombrel::migrations
