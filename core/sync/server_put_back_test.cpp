// A guest's copy finding its server put back to an earlier state: when a
// pulled snapshot says so, and what the copy queues to send again.
#include "core/sync/server_put_back.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/content/assets.hpp"
#include "core/content/content_cache.hpp"
#include "core/content/content_store.hpp"
#include "core/db/rows.hpp"
#include "core/history/trash.hpp"
#include "core/model/objects.hpp"
#include "core/pm/notifications.hpp"
#include "core/pm/tasks.hpp"
#include "core/records/trash_snapshot.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/sync/apply_ops.hpp"
#include "core/sync/changed_fields.hpp"
#include "core/sync/kept_versions.hpp"
#include "core/sync/queue.hpp"
#include "core/sync/snapshot_apply.hpp"
#include "core/sync/snapshot_build.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel {
namespace {

class ServerPutBackTest : public testing::MigratedWorkspace {
 protected:
  std::string page(std::string_view name) {
    auto made = create_object_with_baseline(conn(), NewObject{"page", std::string(name), {}, {}});
    EXPECT_TRUE(made) << made.error().display();
    return made ? made->id : std::string();
  }
  // What the server holds: this copy as it is now, at `revision`.
  WorkspaceSnapshot server_at(std::int64_t revision) {
    auto built = build_workspace_snapshot(conn(), std::nullopt, ThinningsCursor{}, 0);
    EXPECT_TRUE(built) << built.error().display();
    WorkspaceSnapshot s = built.value_or(WorkspaceSnapshot{});
    s.revision = revision;
    s.my_role = "editor";
    return s;
  }
  // The queue, one "kind id" a line.
  std::vector<std::string> queued() {
    auto ops = load_queued_ops(conn());
    EXPECT_TRUE(ops) << ops.error().display();
    std::vector<std::string> lines;
    for (const auto& op : ops->ops) {
      const auto meta = op.queue_meta();
      lines.push_back(std::string(op.kind_name()) + " " + std::string(meta.entity_id));
    }
    return lines;
  }
  // The queue after the copy found `server` put back below revision 9.
  std::vector<MetadataOp> sent_again(const WorkspaceSnapshot& server, std::string_view author = {}) {
    auto found = send_again_what_the_server_lost(conn(), server, 9, author);
    EXPECT_TRUE(found && *found) << (found ? "not found put back" : found.error().display());
    auto ops = load_queued_ops(conn());
    EXPECT_TRUE(ops) << ops.error().display();
    return ops ? std::move(ops->ops) : std::vector<MetadataOp>{};
  }
  // What `ops` name of objects' tags and values ("étiquette <object> <tag>",
  // "valeur <object> <definition>", "tout" for a whole set) and the
  // definitions they make ("propriété <id>"), sorted.
  static std::vector<std::string> names_in(const std::vector<MetadataOp>& ops) {
    std::vector<std::string> named;
    auto name = [&](const std::string& what, const auto& changed) {
      if (!changed.has_value()) named.push_back(what + " tout");
      else
        for (const auto& id : *changed) named.push_back(what + " " + id);
    };
    for (const auto& op : ops) {
      if (const auto* set = std::get_if<MetadataOp::SetObjectTags>(&op.data))
        name("étiquette " + set->object_id, set->changed);
      if (const auto* set = std::get_if<MetadataOp::SetPropertyValues>(&op.data))
        name("valeur " + set->object_id, set->changed);
      if (const auto* d = std::get_if<MetadataOp::UpsertPropertyDefinition>(&op.data))
        named.push_back("propriété " + d->record->id);
    }
    std::ranges::sort(named);
    return named;
  }
  // `server` without the tags, Types, definitions, views and places `ids` names.
  static void drop_rows(WorkspaceSnapshot& server, const std::vector<std::string>& ids) {
    auto named = [&](const auto& row) { return std::ranges::find(ids, row.id) != ids.end(); };
    std::erase_if(server.tags, named);
    std::erase_if(server.object_types, named);
    std::erase_if(server.property_definitions, named);
    std::erase_if(server.object_type_views, named);
    std::erase_if(server.tree_entries, named);
  }
  std::int64_t counter(const char* column) {
    auto n =
        db::read_one_row(conn(), std::string("SELECT ") + column + " FROM metadata_revision WHERE id = 1", {},
                         db::column_integer);
    EXPECT_TRUE(n);
    return n.value_or(-99);
  }
};

TEST_F(ServerPutBackTest, OnlyASnapshotBelowWhatThePullNamedIsAServerPutBack) {
  const struct {
    std::int64_t server_revision;
    std::int64_t revision_sent;
    bool put_back;
  } cases[] = {
      {5, 8, true},    // it went back
      {1, 8, true},    // to its first revision
      {8, 8, false},   // nothing moved
      {9, 8, false},   // it went on
      {0, 8, false},   // a server from before the revision in the snapshot
      {5, -1, false},  // never pulled
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.server_revision) + " after " + std::to_string(c.revision_sent));
    // A version this copy keeps is owed to a server found put back.
    ASSERT_TRUE(keep_version(conn(), Version{"v1", "o", "milestone", std::nullopt, "O", {}, 5, "p1", {1}, "{}"}));
    auto found = send_again_what_the_server_lost(conn(), server_at(c.server_revision), c.revision_sent);
    ASSERT_TRUE(found) << found.error().display();
    EXPECT_EQ(found->has_value(), c.put_back);
    EXPECT_EQ(owed_versions(conn()).value().size(), c.put_back ? 1u : 0u);
    if (*found) {
      EXPECT_EQ((*found)->server_revision, c.server_revision);
      EXPECT_EQ((*found)->revision_seen, c.revision_sent);
      EXPECT_TRUE((*found)->sends_again);
    }
  }
}

// Events of this copy's user that it holds as pulled (its pull brought
// them back after it erased them) go again once the server is found put
// back; another member's wait to be seen again in the server's journal,
// never sent, and a copy that does not know its user stamps none of either.
// The baselines it pulled go again whoever it is.
TEST_F(ServerPutBackTest, ThePulledEventsOfThisCopysUserGoAgainToTheServerPutBack) {
  const std::string p = page("Plan");
  for (const char* author : {"p-bob", ""}) {
    SCOPED_TRACE(author);
    ASSERT_TRUE(db::run(conn(),
                        "INSERT OR REPLACE INTO object_events (id, object_id, event_kind, next_value, changed_at_ms, "
                        "changed_by, sync_revision, is_baseline) VALUES ('bob', ?1, 'name', '\"x\"', 1, 'p-bob', 0, 0), "
                        "('carol', ?1, 'name', '\"y\"', 2, 'p-carol', 0, 0), "
                        "('start', ?1, 'property', '\"z\"', 0, NULL, 0, 1)",
                        {p}));
    auto found = send_again_what_the_server_lost(conn(), server_at(4), 9, author);
    ASSERT_TRUE(found) << found.error().display();
    ASSERT_TRUE(*found);
    auto stamps = db::read_all_rows(conn(),
                                    "SELECT id || ' ' || ((sync_revision > 0) - (sync_revision < 0)) "
                                    "FROM object_events WHERE id IN ('bob', 'carol', 'start') ORDER BY id",
                                    {}, db::column_text);
    ASSERT_TRUE(stamps) << stamps.error().display();
    EXPECT_EQ(*stamps, (std::vector<std::string>{std::string("bob ") + (*author ? "1" : "0"),
                                                 std::string("carol ") + (*author ? "-1" : "0"), "start 1"}));
  }
}

// The server lost a rename, a new page and a move to the trash; it moved
// another page to its own trash meanwhile, and took a later rename of a
// third. What the copy holds otherwise goes again, the pages changed on the
// server since stay as the server has them, and the copy's own journal
// events go again from the first.
TEST_F(ServerPutBackTest, WhatTheServerLacksOrHoldsOtherwiseIsQueuedAgain) {
  const std::string same = page("Inchangée");
  const std::string renamed = page("Avant");
  const std::string trashed_here = page("Corbeille ici");
  const std::string trashed_there = page("Corbeille là-bas");
  WorkspaceSnapshot server = server_at(4);
  std::erase_if(server.objects, [&](const Object& o) { return o.id == trashed_there; });
  server.trash.push_back(TrashEntryMeta{"t-bob", trashed_there, "Corbeille là-bas", "object", 0, "bob"});

  for (const auto& id : {renamed, trashed_there})
    ASSERT_TRUE(update_object_fields(conn(), id, ObjectUpdate{.name = "Après"}, nullptr));
  // A member renamed this one on the server after it went back, after this copy did.
  const std::string renamed_there = page("Renommée des deux côtés");
  ASSERT_TRUE(update_object_fields(conn(), renamed_there, ObjectUpdate{.name = "Ici"}, nullptr));
  Object theirs = server.objects.front();
  theirs.id = renamed_there;
  theirs.name = "Là-bas";
  theirs.updated_at = 4'000'000'000'000;
  server.objects.push_back(theirs);
  const std::string made = page("Nouvelle");
  auto moved = move_to_trash(conn(), trashed_here, std::string("anne"));
  ASSERT_TRUE(moved) << moved.error().display();
  ASSERT_TRUE(db::run(conn(),
                      "UPDATE metadata_revision SET last_pushed_event_revision = revision, "
                      "last_pulled_revision = 9, last_pulled_event_revision = 9 WHERE id = 1"));

  auto found = send_again_what_the_server_lost(conn(), server, 9);
  ASSERT_TRUE(found) << found.error().display();
  ASSERT_TRUE(*found);
  const auto lines = queued();
  EXPECT_EQ((*found)->rows_queued, static_cast<std::int64_t>(lines.size()));
  auto holds = [&](const std::string& line) { return std::ranges::find(lines, line) != lines.end(); };
  EXPECT_TRUE(holds("upsert_object " + renamed));
  EXPECT_TRUE(holds("upsert_object " + made));
  EXPECT_TRUE(holds("delete_object " + trashed_here));
  EXPECT_TRUE(holds("upsert_trash_entry " + moved->id));
  for (const auto& line : lines) {
    EXPECT_EQ(line.find(same), std::string::npos) << line;
    EXPECT_EQ(line.find(trashed_there), std::string::npos) << line;
    EXPECT_NE(line, "upsert_object " + renamed_there);
  }
  EXPECT_EQ(counter("last_pushed_event_revision"), 0);
  EXPECT_EQ(counter("last_pulled_revision"), 0);
  EXPECT_EQ(counter("last_pulled_event_revision"), -1);
}

// On a copy that notes its changes, a row goes again with what this copy
// changed that the server lost, and nothing else of it: a page whose icon
// it set after the backup and which another member renamed there since
// names the icon alone; one it changed before the backup and another
// member changed since stays off; one it made after the backup, which the
// server lacks, names none (the first copy that sends it makes it whole);
// one another copy made, which this copy never changed, names none too.
TEST_F(ServerPutBackTest, ACopyThatNotesItsChangesSendsAgainOnlyWhatItChangedThatTheServerLost) {
  ASSERT_TRUE(capture_changed_fields(conn()));
  const std::string a = page("A");
  const std::string b = page("B");
  ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-1", 3}));
  WorkspaceSnapshot server = server_at(5);
  server.revision_lineage = "run-1";
  for (auto& o : server.objects) {
    if (o.id == a || o.id == b) o.name = "Renommée là-bas";
    o.updated_at = 4'000'000'000'000;
  }
  ASSERT_TRUE(update_object_fields(conn(), a, ObjectUpdate{.icon = Settable<std::string>::of("🌲")}, nullptr));
  const std::string d = page("D");
  const std::string e = page("E");
  ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-1", 8}));
  ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_changed_fields WHERE entity_id = ?1", {e}));

  std::vector<std::string> rows;
  for (const auto& op : sent_again(server)) {
    const auto* row = std::get_if<MetadataOp::UpsertObject>(&op.data);
    if (!row) continue;
    std::string line = row->record->id + " [";
    // The stamp moves with the second: left out.
    for (const auto& f : row->changed.value_or(std::vector<std::string>{"whole"}))
      if (f != "updated_at") line += f + ",";
    rows.push_back(line + "]");
  }
  std::ranges::sort(rows);
  std::vector<std::string> expected = {a + " [icon,]", d + " []", e + " []"};
  std::ranges::sort(expected);
  EXPECT_EQ(rows, expected);
}

// A page this copy did not change holds a later time of its last change
// than the server put back (a stamp the server gave and lost with its
// file): that time goes again, named alone, from the copy of the user it
// names its author, and from no other; a stamp the server holds as late
// stays off the queue.
TEST_F(ServerPutBackTest, ALaterStampTheServerLostGoesAgainFromItsAuthorsCopyAlone) {
  struct Case {
    const char* what;
    const char* by;
    const char* author;
    std::int64_t there_at;
    bool sent;
  };
  const Case cases[] = {{"its author's copy", "p-bob", "p-bob", 50, true},
                        {"another member's copy", "p-bob", "p-anne", 50, false},
                        {"a copy that names no user", "p-bob", "", 50, false},
                        {"as late on the server", "p-bob", "p-bob", 100, false}};
  ASSERT_TRUE(capture_changed_fields(conn()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue"));
    const std::string p = page(c.what);
    ASSERT_TRUE(db::run(conn(), "UPDATE objects SET updated_at = 100, updated_by = ?2 WHERE id = ?1", {p, c.by}));
    ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-1", 3}));
    WorkspaceSnapshot server = server_at(5);
    server.revision_lineage = "run-1";
    // Renamed there by another member: the row goes to the queue whatever
    // its stamp, and only the stamp may be named.
    for (auto& o : server.objects)
      if (o.id == p) {
        o.updated_at = c.there_at;
        o.name = "Renommée là-bas";
      }
    std::vector<std::string> named;
    std::vector<std::int64_t> times;
    for (const auto& op : sent_again(server, c.author))
      if (const auto* row = std::get_if<MetadataOp::UpsertObject>(&op.data); row && row->record->id == p) {
        for (const auto& f : row->changed.value_or(std::vector<std::string>{"whole"})) named.push_back(f);
        if (row->changed_at.has_value()) times = *row->changed_at;
      }
    const std::vector<std::string> stamp = {"updated_at", "updated_by"};
    EXPECT_EQ(named, c.sent ? stamp : std::vector<std::string>{});
    // The stamp goes as changed when it says, so that a later change the
    // server holds of it stays and an older one gives way.
    const std::vector<std::int64_t> stamp_times = {100'000, 100'000};
    EXPECT_EQ(times, c.sent ? stamp_times : std::vector<std::int64_t>{});
  }
}

// A copy that notes its changes, found put back, holds three pages the
// server holds with a stamp of 100: one whose later stamp it only pulled
// (from the file the server no longer has) takes the server's stamp and
// author, and so does one it renamed since under that pulled stamp (the
// rename goes again, the server stamping it; the later pulled stamp kept
// would stay here alone); one whose stamp here is older keeps it, for the
// pull to move on; one whose later stamp names this copy's user keeps it,
// to send it again.
TEST_F(ServerPutBackTest, ARowThisCopyDidNotChangeTakesTheServersStampWhenItHoldsALaterOne) {
  ASSERT_TRUE(capture_changed_fields(conn()));
  const std::string pulled = page("Tirée");
  const std::string renamed = page("Renommée");
  const std::string older = page("Ancienne");
  const std::string own = page("À moi");
  ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-1", 3}));
  WorkspaceSnapshot server = server_at(5);
  server.revision_lineage = "run-1";
  for (auto& o : server.objects) {
    o.updated_at = 100;
    o.updated_by = "p-serveur";
  }
  // What a pull wrote is the server's: noted for no row.
  ASSERT_TRUE(db::run(conn(), "UPDATE objects SET updated_at = 200, updated_by = 'p-tiré' WHERE id IN (?1, ?2)",
                      {pulled, renamed}));
  ASSERT_TRUE(db::run(conn(), "UPDATE objects SET updated_at = 50, updated_by = 'p-vieux' WHERE id = ?1", {older}));
  ASSERT_TRUE(db::run(conn(), "UPDATE objects SET updated_at = 200, updated_by = 'p-moi' WHERE id = ?1", {own}));
  ASSERT_TRUE(forget_sent_changed_fields(conn()));
  ASSERT_TRUE(update_object_fields(conn(), renamed, ObjectUpdate{.name = "Renommée ici"},
                                   nullptr));
  const std::string stamp_sql = "SELECT updated_at || '|' || COALESCE(updated_by, '-') FROM objects WHERE id = ?1";
  const auto stamp = [&](const std::string& id) {
    return db::read_one_row(conn(), stamp_sql, {id}, db::column_text).value_or("?");
  };

  auto found = send_again_what_the_server_lost(conn(), server, 9, "p-moi");
  ASSERT_TRUE(found && *found) << (found ? "not found put back" : found.error().display());
  EXPECT_EQ(stamp(pulled), "100|p-serveur");
  EXPECT_EQ(stamp(renamed), "100|p-serveur");
  EXPECT_EQ(stamp(older), "50|p-vieux");
  EXPECT_EQ(stamp(own), "200|p-moi");
}

// A copy that notes nothing of what it changed cannot tell a stamp it only
// pulled from one of its own changes: it keeps its later stamp.
TEST_F(ServerPutBackTest, ACopyThatNotesNothingKeepsItsLaterStamps) {
  const std::string pulled = page("Tirée");
  WorkspaceSnapshot server = server_at(5);
  for (auto& o : server.objects) {
    o.updated_at = 100;
    o.updated_by = "p-serveur";
  }
  ASSERT_TRUE(
      db::run(conn(), "UPDATE objects SET updated_at = 200, updated_by = 'p-tiré' WHERE id = ?1", {pulled}));

  auto found = send_again_what_the_server_lost(conn(), server, 9, "p-moi");
  ASSERT_TRUE(found && *found) << (found ? "not found put back" : found.error().display());
  const std::string stamp_sql = "SELECT updated_at || '|' || updated_by FROM objects WHERE id = ?1";
  EXPECT_EQ(db::read_one_row(conn(), stamp_sql, {pulled}, db::column_text).value_or("?"), "200|p-tiré");
}

// What hangs on the rows goes again where the server holds it otherwise:
// an object's tags, its references, its place in the tree, the project's
// test cases; what the server holds alike stays off the queue.
TEST_F(ServerPutBackTest, TagsReferencesPlacesAndTestCasesTheServerLostGoAgain) {
  const std::string a = page("A");
  const std::string b = page("B");
  for (const std::string& sql :
       {std::string("INSERT INTO tags (id, name, color) VALUES ('rouge', 'Rouge', '#f00')"),
        "INSERT INTO object_tags (object_id, tag_id) VALUES ('" + a + "', 'rouge'), ('" + b + "', 'rouge')",
        "INSERT INTO object_references (source_object_id, target_object_id) VALUES ('" + a + "', '" + b + "'), ('" +
            b + "', '" + a + "')",
        "INSERT OR REPLACE INTO tree_entries (id, entry_kind, parent_entry_id, position) VALUES ('" + a +
            "', 'object', NULL, 1), ('" + b + "', 'object', NULL, 2)",
        std::string("INSERT INTO pm_workstreams (id, name, created_at) VALUES ('ws', 'Chantier', 1)"),
        std::string("INSERT INTO pm_test_cases (id, workstream_id, title, expected, position) VALUES "
                    "('tc-1', 'ws', 'Ouvrir', 'Ouvert', 0), ('tc-2', 'ws', 'Fermer', 'Fermé', 1)")})
    ASSERT_TRUE(db::run(conn(), sql)) << sql;
  WorkspaceSnapshot server = server_at(4);
  std::erase_if(server.object_tags, [&](const auto& tag) { return tag.first == a; });
  std::erase_if(server.object_references, [&](const ObjectReferences& r) { return r.source_object_id == a; });
  for (auto& entry : server.tree_entries)
    if (entry.id == a) entry.position = 7;
  std::erase_if(server.pm_test_cases, [](const PmTestCase& t) { return t.id == "tc-1"; });

  auto found = send_again_what_the_server_lost(conn(), server, 9);
  ASSERT_TRUE(found) << found.error().display();
  ASSERT_TRUE(*found);
  auto lines = queued();
  std::ranges::sort(lines);
  std::vector<std::string> expected = {"set_object_tags " + a, "set_object_references " + a,
                                       "set_tree_placement " + a, "upsert_pm_test_case tc-1"};
  std::ranges::sort(expected);
  EXPECT_EQ(lines, expected);
}

// On a copy that notes its changes, an object's tags and values it did not
// change itself go again only with a tag or a definition the server lacks,
// which the copy makes again whole: the server lost them with it. Those on
// what the server still holds stay off the names, whoever put them there.
TEST_F(ServerPutBackTest, TheTagsAndValuesOfATagOrDefinitionTheServerLacksGoWithIt) {
  ASSERT_TRUE(capture_changed_fields(conn()));
  const std::string a = page("A");
  const std::string b = page("B");
  ASSERT_TRUE(conn().execute_batch(
      "INSERT INTO tags (id, name, color) VALUES ('rouge', 'Rouge', '#f00'), ('vert', 'Vert', '#0f0');\n"
      "INSERT INTO object_tags (object_id, tag_id) VALUES ('" + a + "', 'rouge'), ('" + a + "', 'vert');\n"
      "INSERT INTO property_definitions (id, object_type_id, owner_object_id, name, value_kind, container_kind, "
      "position) VALUES ('d-lost', 'page', NULL, 'Perdue', 'text', 'single', 0), ('d-kept', 'page', NULL, 'Gardée', "
      "'text', 'single', 1), ('d-lien', 'page', NULL, 'Lien', 'relation', 'list', 2);\n"
      "INSERT INTO property_values VALUES ('" + a + "', 'd-lost', '\"x\"'), ('" + a + "', 'd-kept', '\"y\"');\n"
      "INSERT INTO relation_values VALUES ('" + a + "', 'd-lien', '" + b + "', 0);"));
  ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-1", 3}));
  WorkspaceSnapshot server = server_at(5);
  server.revision_lineage = "run-1";
  std::erase_if(server.tags, [](const Tag& t) { return t.id == "rouge"; });
  std::erase_if(server.property_definitions,
                [](const PropertyDefinition& d) { return d.id == "d-lost" || d.id == "d-lien"; });
  server.object_tags.clear();
  server.object_values.clear();

  std::vector<std::string> expected = {"valeur " + a + " d-lien", "valeur " + a + " d-lost", "étiquette " + a + " rouge"};
  std::ranges::sort(expected);
  EXPECT_EQ(names_in(sent_again(server)), expected);
}

// A definition this copy made, which the server lost and holds again as
// this copy does (a push of the round sent it back before its pull), is
// still this copy's to send: a second put-back to before it finds it again.
TEST_F(ServerPutBackTest, ARowTheServerHoldsAgainAsThisCopyDoesGoesAgainAtTheNextPutBack) {
  ASSERT_TRUE(capture_changed_fields(conn()));
  ASSERT_TRUE(db::run(conn(),
                      "INSERT INTO property_definitions (id, object_type_id, owner_object_id, name, value_kind, "
                      "container_kind, position) VALUES ('d-mine', 'page', NULL, 'Mienne', 'text', 'single', 0)"));
  ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-1", 8}));

  WorkspaceSnapshot server = server_at(5);
  server.revision_lineage = "run-2";
  EXPECT_EQ(names_in(sent_again(server)), std::vector<std::string>{});
  ASSERT_TRUE(forget_sent_changed_fields(conn()));  // as the pull's apply does

  server.revision = 3;
  server.revision_lineage = "run-3";
  std::erase_if(server.property_definitions, [](const PropertyDefinition& d) { return d.id == "d-mine"; });
  EXPECT_EQ(names_in(sent_again(server)), std::vector<std::string>{"propriété d-mine"});
}

// An object the server lacks, which this copy makes again, goes with every
// tag, value and own property this copy holds of it, whoever put them
// there: the server lost them with it. Those of an object it still holds
// stay off the names.
TEST_F(ServerPutBackTest, AnObjectTheServerLacksGoesWithEveryTagValueAndOwnPropertyThisCopyHolds) {
  ASSERT_TRUE(capture_changed_fields(conn()));
  const std::string a = page("A");
  const std::string b = page("B");
  ASSERT_TRUE(conn().execute_batch(
      "INSERT INTO tags (id, name, color) VALUES ('rouge', 'Rouge', '#f00');\n"
      "INSERT INTO object_tags (object_id, tag_id) VALUES ('" + a + "', 'rouge'), ('" + b + "', 'rouge');\n"
      "INSERT INTO property_definitions (id, object_type_id, owner_object_id, name, value_kind, container_kind, "
      "position) VALUES ('d-type', 'page', NULL, 'Note', 'text', 'single', 0), ('d-own', NULL, '" + a +
      "', 'Source', 'text', 'single', 1), ('d-own-b', NULL, '" + b + "', 'Source', 'text', 'single', 1);\n"
      "INSERT INTO property_values VALUES ('" + a + "', 'd-type', '\"x\"'), ('" + a + "', 'd-own', '\"y\"'), ('" +
      b + "', 'd-type', '\"z\"');"));
  ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-1", 3}));
  WorkspaceSnapshot server = server_at(5);
  server.revision_lineage = "run-1";
  std::erase_if(server.objects, [&](const Object& o) { return o.id == a; });
  std::erase_if(server.tree_entries, [&](const TreeEntry& e) { return e.id == a; });
  std::erase_if(server.property_definitions, [](const PropertyDefinition& d) { return d.id == "d-own"; });
  std::erase_if(server.object_tags, [&](const auto& tag) { return tag.first == a; });
  std::erase_if(server.object_values, [&](const ObjectValues& v) { return v.object_id == a; });
  std::erase_if(server.object_tags, [&](const auto& tag) { return tag.first == b; });  // another member's doing

  std::vector<std::string> expected = {"propriété d-own", "valeur " + a + " d-own", "valeur " + a + " d-type",
                                       "étiquette " + a + " rouge"};
  std::ranges::sort(expected);
  EXPECT_EQ(names_in(sent_again(server)), expected);
}

// What this copy deleted for good goes again from an owner's or an
// admin's copy (the server takes the purge of its trash from no one else):
// a page the server holds alive is deleted there first, one in its trash
// leaves it, one it lacks is deleted there first too (another copy may send
// it again before this push lands) and remembered as purged, and one it
// purged already stays off the queue. An editor's copy sends the deletion
// for good of the page the server holds alive alone, page then purge, as a
// removal goes; a reader's queues the same, to go once its role lets it. A
// trash row held light is never sent: only the server held it whole.
TEST_F(ServerPutBackTest, WhatThisCopyDeletedForGoodGoesAgainAsItsRoleLetsTheServerTakeIt) {
  // Nothing deleted for good here, and a row both hold: nothing goes.
  auto both = move_to_trash(conn(), page("Dans les deux corbeilles"), std::string("anne"));
  ASSERT_TRUE(both) << both.error().display();
  WorkspaceSnapshot same = server_at(4);
  same.my_role = "owner";
  ASSERT_TRUE(send_again_what_the_server_lost(conn(), same, 9));
  EXPECT_EQ(queued(), std::vector<std::string>{});

  const std::string alive = page("Vivante là-bas");
  const std::string trashed = page("Dans la corbeille là-bas");
  const std::string purged = page("Purgée là-bas aussi");
  const std::string half = page("À demi vivante là-bas");
  WorkspaceSnapshot server = server_at(4);
  std::erase_if(server.objects, [&](const Object& o) { return o.id == trashed || o.id == purged; });
  server.trash.push_back(TrashEntryMeta{"t-serveur", trashed, "Dans la corbeille là-bas", "object", 0, "anne"});
  server.trash.push_back(TrashEntryMeta{"t-autre", alive + "-autre", "Autre", "object", 0, "anne"});
  // Alive there and in its trash too (a row an edit brought back beside it).
  server.trash.push_back(TrashEntryMeta{"t-moitie", half, "À demi vivante là-bas", "object", 0, "anne"});
  server.purged_objects = {purged};
  const std::string unknown = page("Inconnue là-bas");
  for (const auto& id : {alive, trashed, purged, unknown, half}) {
    auto row = move_to_trash(conn(), id, std::string("anne"));
    ASSERT_TRUE(row) << row.error().display();
    ASSERT_TRUE(purge_trash_entry(conn(), row->id, nullptr));
  }
  const std::string light = page("Gardée légère");
  auto row = move_to_trash(conn(), light, std::string("anne"));
  ASSERT_TRUE(row) << row.error().display();
  row->snapshot = write_trash_snapshot(light_trash_snapshot(light, "Gardée légère", "object"));
  ASSERT_TRUE(trash_insert_row(conn(), *row));

  // A server that names no role (older than roles) takes none from this copy.
  for (const char* role : {"owner", "admin", "editor", "viewer", ""}) {
    SCOPED_TRACE(role);
    ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue"));
    server.my_role = *role ? std::optional<std::string>(role) : std::nullopt;
    auto found = send_again_what_the_server_lost(conn(), server, 9);
    ASSERT_TRUE(found) << found.error().display();
    ASSERT_TRUE(*found);
    auto ops = load_queued_ops(conn());
    ASSERT_TRUE(ops) << ops.error().display();
    std::vector<std::string> lines;
    std::vector<std::string> targets;
    for (const auto& op : ops->ops) {
      if (const auto* purge = std::get_if<MetadataOp::PurgeVersions>(&op.data)) targets = purge->target_ids;
      lines.push_back(std::string(op.kind_name()) + " " + std::string(op.queue_meta().entity_id));
    }
    std::ranges::sort(lines);
    std::ranges::sort(targets);
    const bool purges = std::string_view(role) == "owner" || std::string_view(role) == "admin";
    std::vector<std::string> expected_targets;
    std::vector<std::string> expected_lines;
    if (purges) {
      expected_targets = {alive, trashed, unknown, half};
      std::ranges::sort(expected_targets);
      expected_lines = {"delete_object " + alive, "delete_object " + half, "delete_object " + unknown,
                        "delete_trash_entry t-serveur", "delete_trash_entry t-moitie"};
      for (const auto& line : lines)
        if (line.starts_with("purge_versions")) expected_lines.push_back(line);
      std::ranges::sort(expected_lines);
    } else if (*role) {
      // A reader's copy queues what it did as an editor: it waits there.
      expected_targets = {alive};
      expected_lines = {"delete_object " + alive};
      for (const auto& line : lines)
        if (line.starts_with("purge_versions")) expected_lines.push_back(line);
      ASSERT_EQ(expected_lines.size(), 2u);
    }
    EXPECT_EQ(targets, expected_targets);
    EXPECT_EQ(lines, expected_lines);
  }
}

// A removal for good made outside the trash (a task deleted: the object,
// then at once its purge) is noted as this copy's; an editor's copy sends
// it again, object then purge, to a server put back that lacks the object,
// so that the server remembers it purged and no copy that still holds it
// sends it back alive. A purge of this copy's trash, which the server takes
// from no editor, is not noted and stays off the queue. An owner's or an
// admin's copy sends each of its deletions for good the same way, object
// then purge, noted or not, the purge of its trash too: another copy may
// send the object again first, and a purge alone spares it alive. One the
// server holds in its trash goes as a purge alone, so that a restore made
// there meanwhile stands.
TEST_F(ServerPutBackTest, AnEditorsRemovalForGoodGoesAgainToAServerThatLacksItsObject) {
  const std::string unnoted = page("Supprimée sans note");
  const std::string removed = page("Supprimée ici");
  const std::string emptied = page("Vidée de la corbeille ici");
  const std::string kept = page("Gardée");
  WorkspaceSnapshot server = server_at(4);
  std::erase_if(server.objects,
                [&](const Object& o) { return o.id == removed || o.id == emptied || o.id == unnoted; });
  constexpr DeleteVersionsOf no_versions = [](db::Connection&, std::span<const std::string>) -> Status { return {}; };
  // A connection that notes nothing of what it changes notes no removal either.
  ASSERT_TRUE(delete_object_for_good(conn(), unnoted, no_versions, nullptr));
  ASSERT_TRUE(enqueue_local_change(conn(), MetadataOp::DeleteObject{unnoted}));
  ASSERT_TRUE(enqueue_local_change(conn(), MetadataOp::PurgeVersions{{unnoted}}));
  EXPECT_EQ(rows_deleted_here(conn(), "object").value_or(std::vector<std::string>{"?"}), std::vector<std::string>{});
  ASSERT_TRUE(capture_changed_fields(conn()));
  ASSERT_TRUE(delete_object_for_good(conn(), removed, no_versions, nullptr));
  ASSERT_TRUE(enqueue_local_change(conn(), MetadataOp::DeleteObject{removed}));
  ASSERT_TRUE(enqueue_local_change(conn(), MetadataOp::PurgeVersions{{removed}}));
  // An object's deletion followed by another's purge is no removal.
  ASSERT_TRUE(enqueue_local_change(conn(), MetadataOp::DeleteObject{kept}));
  ASSERT_TRUE(enqueue_local_change(conn(), MetadataOp::PurgeVersions{{removed + "-autre"}}));
  auto row = move_to_trash(conn(), emptied, std::string("anne"));
  ASSERT_TRUE(row) << row.error().display();
  ASSERT_TRUE(enqueue_local_change(conn(), MetadataOp::DeleteObject{emptied}));
  ASSERT_TRUE(enqueue_local_change(conn(), MetadataOp::UpsertTrashEntry{*row}));
  ASSERT_TRUE(purge_trash_entry(conn(), row->id, nullptr));
  ASSERT_TRUE(enqueue_local_change(conn(), MetadataOp::DeleteTrashEntry{row->id}));
  ASSERT_TRUE(enqueue_local_change(conn(), MetadataOp::PurgeVersions{{emptied}}));
  EXPECT_EQ(rows_deleted_here(conn(), "object").value_or(std::vector<std::string>{}), std::vector<std::string>{removed});

  auto sorted = [](std::vector<std::string> ids) {
    std::ranges::sort(ids);
    return ids;
  };
  const std::vector<std::string> all_purged = sorted({unnoted, removed, emptied});
  const struct {
    const char* role;
    bool emptied_in_their_trash;
    std::vector<std::string> targets;
    std::vector<std::string> deleted;  // before the purge
  } cases[] = {{"editor", false, {removed}, {removed}},
               {"owner", false, all_purged, all_purged},
               {"admin", false, all_purged, all_purged},
               {"owner", true, all_purged, sorted({unnoted, removed})}};
  for (const auto& [role, emptied_in_their_trash, expected_targets, expected_deleted] : cases) {
    SCOPED_TRACE(std::string(role) + (emptied_in_their_trash ? ", la vidée dans sa corbeille" : ""));
    server.my_role = role;
    std::erase_if(server.trash, [](const TrashEntryMeta& t) { return t.id == "t-serveur"; });
    if (emptied_in_their_trash)
      server.trash.push_back(TrashEntryMeta{"t-serveur", emptied, "Vidée de la corbeille ici", "object", 0, "anne"});
    ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue"));
    std::vector<std::string> lines;
    for (const auto& op : sent_again(server)) {
      if (const auto* purge = std::get_if<MetadataOp::PurgeVersions>(&op.data)) {
        auto targets = purge->target_ids;
        std::ranges::sort(targets);
        EXPECT_EQ(targets, expected_targets);
        EXPECT_EQ(sorted(lines), expected_deleted) << "l'objet avant sa purge";
        continue;
      }
      if (op.kind() == MetadataOpKind::DeleteObject) lines.push_back(std::string(op.queue_meta().entity_id));
    }
    EXPECT_EQ(sorted(lines), expected_deleted);
  }
}

// Objects alive here that the server holds in its trash again: one this
// copy brought back after what the server holds (its making waits again)
// goes again, then the server's row goes as a restore's, then the object's
// row again (see the test below); one this copy made
// before it, which another member trashed since, one this copy made after
// it under a trash row it never held (another member's move, sent again
// first), and one brought back here whose row this copy holds again, stay
// as the server has them.
TEST_F(ServerPutBackTest, WhatThisCopyRestoredThatTheServerHoldsInItsTrashGoesAgain) {
  ASSERT_TRUE(capture_changed_fields(conn()));
  const std::string before = page("Mise à la corbeille par un autre");
  ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-1", 3}));
  const std::string restored = page("Restaurée ici");
  const std::string made = page("Faite ici, mise à la corbeille par un autre");
  const std::string held_again = page("Restaurée, sa ligne revenue");
  auto taken = move_to_trash(conn(), restored, std::string("bob"));
  ASSERT_TRUE(taken) << taken.error().display();
  ASSERT_TRUE(trash_restore_entry(conn(), taken->id, nullptr));
  auto row = move_to_trash(conn(), held_again, std::string("anne"));
  ASSERT_TRUE(row) << row.error().display();
  ASSERT_TRUE(trash_restore_entry(conn(), row->id, nullptr));
  for (const std::string& id : {taken->id, row->id})
    ASSERT_TRUE(enqueue_local_change(conn(), MetadataOp::DeleteTrashEntry{id, true}));
  ASSERT_TRUE(trash_insert_row(conn(), *row));
  ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue"));  // every push acknowledged at 8
  ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-1", 8}));
  WorkspaceSnapshot server = server_at(5);
  server.revision_lineage = "run-1";
  auto in_their_trash = [&](const Object& o) {
    return o.id == before || o.id == restored || o.id == made || o.id == held_again;
  };
  std::erase_if(server.objects, in_their_trash);
  std::erase_if(server.trash, [&](const TrashEntryMeta& t) { return t.id == row->id; });
  server.trash.push_back(TrashEntryMeta{"t-autre", before, "Mise à la corbeille par un autre", "object", 0, "bob"});
  server.trash.push_back(TrashEntryMeta{taken->id, restored, "Restaurée ici", "object", 0, "bob"});
  server.trash.push_back(TrashEntryMeta{"t-autre-apres", made, "Faite ici", "object", 0, "bob"});
  server.trash.push_back(TrashEntryMeta{row->id, held_again, "Restaurée, sa ligne revenue", "object", 0, "anne"});

  std::vector<std::string> lines;
  for (const auto& op : sent_again(server)) {
    std::string line = std::string(op.kind_name()) + " " + std::string(op.queue_meta().entity_id);
    if (const auto* deleted = std::get_if<MetadataOp::DeleteTrashEntry>(&op.data))
      line += deleted->restores.value_or(false) ? " (restauration)" : " (purge)";
    lines.push_back(std::move(line));
  }
  EXPECT_EQ(lines,
            (std::vector<std::string>{"upsert_object " + restored, "delete_trash_entry " + taken->id + " (restauration)",
                                      "upsert_object " + restored}));
}

// Two pages this copy restored, which the server put back holds in its
// trash again, stamped as they were made; the second one's stamp moved here
// since, in a push the server passed over (the page was in its trash then)
// but acknowledged in its new run. Wherever the push of what goes again is
// cut into bodies, the server ends with this copy's later stamps: a row
// that lands in a body before its restore is passed over, the restore
// brings back the server's own copy, and the row must name the stamp for it
// to go over that copy. A pull keeps the later of two stamps, so this copy
// would hold its own for good, and none sends it again.
TEST_F(ServerPutBackTest, ARestoreSentAgainLeavesTheServerThisCopysStampWhereverThePushIsCut) {
  ASSERT_TRUE(capture_changed_fields(conn()));
  struct Restored {
    std::string id;
    TrashEntry row;
  };
  std::vector<Restored> pages;
  for (const char* name : {"Restaurée ici", "Restaurée puis changée ici"}) {
    const std::string p = page(name);
    ASSERT_TRUE(db::run(conn(), "UPDATE objects SET updated_at = 100, updated_by = 'p-anne' WHERE id = ?1", {p}));
    auto taken = move_to_trash(conn(), p, std::string("p-anne"));
    ASSERT_TRUE(taken) << taken.error().display();
    const ChangeStamp restored = ChangeStamp::at(std::string("p-moi"), 200'000);
    ASSERT_TRUE(trash_restore_entry(conn(), taken->id, &restored));
    ASSERT_TRUE(enqueue_local_change(conn(), MetadataOp::DeleteTrashEntry{taken->id, true}));
    pages.push_back({p, std::move(*taken)});
  }
  ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue"));  // every push acknowledged at 8
  ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-1", 8}));
  // The server went back to 5 and came up again in another run.
  ASSERT_TRUE(db::run(conn(), "UPDATE objects SET updated_at = 300 WHERE id = ?1", {pages[1].id}));
  ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-2", 6}));
  // Made since, unsent: it goes too, beside the restores.
  const std::string made = page("Faite ici");
  WorkspaceSnapshot server = server_at(6);
  server.revision_lineage = "run-2";
  server.revision_lineages = std::vector<LineageStretch>{{1, "run-1"}, {6, "run-2"}};
  std::erase_if(server.objects, [&](const Object& o) { return o.id == made; });
  for (const auto& r : pages) {
    std::erase_if(server.objects, [&](const Object& o) { return o.id == r.id; });
    server.trash.push_back(TrashEntryMeta{r.row.id, r.id, "Restaurée", "object", 0, "p-anne"});
  }
  const std::vector<MetadataOp> ops = sent_again(server, "p-moi");
  const std::string stamp_sql = "SELECT updated_at || '|' || COALESCE(updated_by, '-') FROM objects WHERE id = ?1";
  for (std::size_t cut = 0; cut <= ops.size(); ++cut) {
    SCOPED_TRACE("coupé après " + std::to_string(cut) + " op(s) sur " + std::to_string(ops.size()));
    auto opened = open_workspace_db(dir_ / ("serveur-" + std::to_string(cut) + ".db"));
    ASSERT_TRUE(opened) << opened.error().display();
    db::Connection there = std::move(*opened);
    ASSERT_TRUE(migrate_workspace_db(there));
    for (const auto& r : pages) ASSERT_TRUE(trash_insert_row(there, r.row));
    std::vector<MetadataOp> first(ops.begin(), ops.begin() + static_cast<std::ptrdiff_t>(cut));
    std::vector<MetadataOp> rest(ops.begin() + static_cast<std::ptrdiff_t>(cut), ops.end());
    for (auto* body : {&first, &rest}) {
      auto applied = stamp_push_actor(there, *body, std::string("p-moi"));
      ASSERT_TRUE(applied) << applied.error().display();
    }
    EXPECT_EQ(db::read_one_row(there, stamp_sql, {pages[0].id}, db::column_text).value_or("?"), "200|p-moi");
    EXPECT_EQ(db::read_one_row(there, stamp_sql, {pages[1].id}, db::column_text).value_or("?"), "300|p-moi");
    EXPECT_EQ(db::read_one_row(there, "SELECT name FROM objects WHERE id = ?1", {made}, db::column_text).value_or("?"),
              "Faite ici");
  }
}

// A trash row this copy holds light but keeping the text it gave the
// server goes whole again, as this copy gave it, where the server holds its
// object in its trash (under that row or another) or nowhere (put back to
// before the row, which no copy holds whole any more, and so does one that
// keeps this copy's row without text); not where the server holds the
// object alive (the pull gives the page its text back) or lists it deleted
// for good, nor a light row that keeps nothing, nor one without text whose
// object the server holds in its trash (its row there is whole).
TEST_F(ServerPutBackTest, ALightRowKeepingThisCopysTextGoesWholeWhereTheServerHoldsItsObjectInItsTrash) {
  const db::Bytes text{1, 1, 5, 0, 4, 1, 1, 't', 1, 'x', 0};
  const std::string same_row = page("Même entrée là-bas");
  const std::string other_row = page("Autre entrée là-bas");
  const std::string nowhere = page("Nulle part là-bas");
  const std::string alive = page("Vivante là-bas");
  const std::string purged = page("Supprimée pour de bon là-bas");
  const std::string plain = page("Légère sans texte");
  // Rows this copy held whole, without text, held light since.
  const std::string textless_nowhere = page("Sans texte, nulle part là-bas");
  const std::string textless_in_trash = page("Sans texte, dans sa corbeille là-bas");
  WorkspaceSnapshot server = server_at(4);
  std::erase_if(server.objects, [&](const Object& o) { return o.id != alive; });
  server.purged_objects.push_back(purged);
  std::map<std::string, std::string> whole;  // row id → the snapshot this copy gave
  std::map<std::string, std::string> row_of;
  for (const auto& id : {same_row, other_row, nowhere, alive, purged, plain, textless_nowhere, textless_in_trash}) {
    if (id != textless_nowhere && id != textless_in_trash) {
      ASSERT_TRUE(append_content_update(conn(), id, text, std::nullopt));
    }
    auto row = move_to_trash(conn(), id, std::string("anne"));
    ASSERT_TRUE(row) << row.error().display();
    whole[row->id] = row->snapshot;
    row_of[id] = row->id;
    auto kept = trash_snapshot_held_as(row->snapshot, "Nom de l'hôte");
    ASSERT_TRUE(kept);
    row->snapshot = id == plain ? write_trash_snapshot(light_trash_snapshot(id, "Nom de l'hôte", "object")) : *kept;
    ASSERT_TRUE(trash_insert_row(conn(), *row));
  }
  server.trash.push_back(TrashEntryMeta{row_of[same_row], same_row, "Nom de l'hôte", "object", 0, "anne"});
  server.trash.push_back(TrashEntryMeta{"t-serveur", other_row, "Nom de l'hôte", "object", 0, "anne"});
  server.trash.push_back(TrashEntryMeta{row_of[plain], plain, "Nom de l'hôte", "object", 0, "anne"});
  server.trash.push_back(
      TrashEntryMeta{row_of[textless_in_trash], textless_in_trash, "Nom de l'hôte", "object", 0, "anne"});

  auto found = send_again_what_the_server_lost(conn(), server, 9);
  ASSERT_TRUE(found) << found.error().display();
  ASSERT_TRUE(*found);
  auto ops = load_queued_ops(conn());
  ASSERT_TRUE(ops) << ops.error().display();
  std::map<std::string, std::string> sent;
  std::string deleted;  // the object the op before took out
  for (const auto& op : ops->ops) {
    if (const auto* row = std::get_if<MetadataOp::UpsertTrashEntry>(&op.data)) {
      sent[row->record->id] = row->record->snapshot;
      // Its object may be alive there by the time the push lands (made
      // again by its maker, restored by another): the row follows its deletion.
      EXPECT_EQ(deleted, row->record->original_entry_id);
    }
    const auto* gone = std::get_if<MetadataOp::DeleteObject>(&op.data);
    deleted = gone ? gone->id : std::string();
  }
  EXPECT_EQ(sent, (std::map<std::string, std::string>{{row_of[same_row], whole[row_of[same_row]]},
                                                      {row_of[other_row], whole[row_of[other_row]]},
                                                      {row_of[nowhere], whole[row_of[nowhere]]},
                                                      {row_of[textless_nowhere], whole[row_of[textless_nowhere]]}}));
}

// A copy that was a reader's, allowed to send again, sends the text of each
// row of the host's trash it holds light with its own text (its room took
// none of it), alone: without the object it kept, the server joins it to
// its row and never takes a page restored meanwhile back to the trash. Not
// a light row that keeps nothing, nor a row it holds whole.
TEST_F(ServerPutBackTest, TheTextAReadersCopyKeptInTheHostsTrashGoesWithItsRowOnceItMaySend) {
  const db::Bytes text{1, 1, 5, 0, 4, 1, 1, 't', 1, 'x', 0};
  std::string kept_row, kept_page;
  for (const char* name : {"Gardée avec son texte", "Légère sans texte", "Entière"}) {
    const std::string id = page(name);
    ASSERT_TRUE(append_content_update(conn(), id, text, std::nullopt));
    auto row = move_to_trash(conn(), id, std::string("anne"));
    ASSERT_TRUE(row) << row.error().display();
    if (std::string_view(name) == "Gardée avec son texte") {
      auto light = trash_snapshot_held_as(row->snapshot, "Nom de l'hôte");
      ASSERT_TRUE(light);
      row->snapshot = *light;
      kept_row = row->id;
      kept_page = id;
    } else if (std::string_view(name) == "Légère sans texte") {
      row->snapshot = write_trash_snapshot(light_trash_snapshot(id, "Nom de l'hôte", "object"));
    }
    ASSERT_TRUE(db::run(conn(), "DELETE FROM trash WHERE id = ?1", {row->id}));
    ASSERT_TRUE(trash_insert_row(conn(), *row));
  }
  ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue"));

  ASSERT_TRUE(send_text_kept_while_a_reader(conn()));
  auto ops = load_queued_ops(conn());
  ASSERT_TRUE(ops) << ops.error().display();
  ASSERT_EQ(ops->ops.size(), 1u);
  const auto* sent = std::get_if<MetadataOp::UpsertTrashEntry>(&ops->ops.front().data);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->record->id, kept_row);
  EXPECT_EQ(sent->record->original_entry_id, kept_page);
  auto parsed = parse_trash_snapshot(sent->record->snapshot, "(sent)");
  const auto* snapshot = parsed ? std::get_if<TrashSnapshot>(&*parsed) : nullptr;
  ASSERT_NE(snapshot, nullptr) << sent->record->snapshot;
  ASSERT_TRUE(snapshot->entry) << sent->record->snapshot;
  EXPECT_EQ(snapshot->entry->id, kept_page);
  EXPECT_FALSE(snapshot->object || snapshot->folder || snapshot->whiteboard) << sent->record->snapshot;
  EXPECT_FALSE(snapshot->content_pending);
  EXPECT_EQ(snapshot->content_state, std::optional<db::Bytes>(text));
}

// A row queued to give this copy's text to the host's row gives way once a
// pull shows the host let the row go (a restore, a deletion for good): sent
// alone, it would take the object back to the trash. A row the host still
// lists, one that follows its object's deletion (a move sent again) and one
// this copy holds whole (its own move) stay queued.
TEST_F(ServerPutBackTest, ATextRowQueuedAloneGivesWayToAPullWhereTheHostLetItGo) {
  const db::Bytes text{1, 1, 5, 0, 4, 1, 1, 't', 1, 'x', 0};
  struct Case {
    const char* what;
    bool held_light;
    bool deletion_before;
    bool listed;
    bool stays;
  };
  const Case cases[] = {
      {"gardée, rendue par l'hôte", true, false, false, false},
      {"gardée, encore chez l'hôte", true, false, true, true},
      {"gardée, après la suppression de son objet", true, true, false, true},
      {"entière, seule", false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = page(c.what);
    ASSERT_TRUE(append_content_update(conn(), id, text, std::nullopt));
    auto row = move_to_trash(conn(), id, std::string("anne"));
    ASSERT_TRUE(row) << row.error().display();
    const TrashEntry whole = *row;
    if (c.held_light) {
      auto light = trash_snapshot_held_as(row->snapshot, "Nom de l'hôte");
      ASSERT_TRUE(light);
      row->snapshot = *light;
      ASSERT_TRUE(trash_insert_row(conn(), *row));
    }
    ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue"));
    if (c.deletion_before) {
      ASSERT_TRUE(enqueue_metadata_op(conn(), MetadataOp::DeleteObject{id}));
    }
    ASSERT_TRUE(enqueue_metadata_op(conn(), MetadataOp::UpsertTrashEntry{whole}));
    const std::vector<std::string> before = queued();
    WorkspaceSnapshot pulled = server_at(5);
    if (!c.listed) std::erase_if(pulled.trash, [&](const TrashEntryMeta& t) { return t.id == row->id; });

    ASSERT_TRUE(drop_text_rows_the_host_let_go(conn(), pulled));
    EXPECT_EQ(queued(), c.stays ? before : std::vector<std::string>{});
  }
}

// The files the server lost go up again: each file this copy holds is an
// upload to do (the server answers at once for one it still holds), on a
// reader's copy too, where it waits until the role lets it go.
TEST_F(ServerPutBackTest, TheFilesThisCopyHoldsGoUpAgain) {
  for (const char* role : {"editor", "viewer"}) {
    SCOPED_TRACE(role);
    ASSERT_TRUE(db::run(conn(), "DELETE FROM assets"));
    const std::string png = "\x89PNG\r\n\x1a\n" + std::string(role);
    auto stored = insert_asset_row(conn(), "image/png",
                                   AssetBytes(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
    ASSERT_TRUE(stored) << stored.error().display();
    // Uploaded before the server went back.
    ASSERT_TRUE(db::run(conn(), "DELETE FROM pending_asset_uploads"));
    WorkspaceSnapshot server = server_at(4);
    server.my_role = role;
    ASSERT_TRUE(send_again_what_the_server_lost(conn(), server, 9));
    auto pending = db::read_all_rows(conn(), "SELECT asset_id FROM pending_asset_uploads", {}, db::column_text);
    ASSERT_TRUE(pending);
    EXPECT_EQ(*pending, std::vector<std::string>{*stored});
  }
}

// The text the server lost goes up again: each document this copy holds,
// even one its page had synced, counts as unsent, so that the page sends it
// through its room again; a target without content is not marked. A
// reader's copy marks it too: it waits there until the role lets it go.
TEST_F(ServerPutBackTest, TheTextsThisCopyHoldsCountAsUnsentAgain) {
  const std::string typed = page("Notes");
  const std::string blank = page("Vide");
  const std::string update = std::string("\x01\x01\x05\x00\x04\x01\x01t\x03" "abc\x00", 13);
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(update.data()), update.size());
  for (const char* role : {"editor", "viewer"}) {
    SCOPED_TRACE(role);
    ASSERT_TRUE(db::run(conn(), "DELETE FROM content_cache"));
    ASSERT_TRUE(cache_content_update_row(conn(), typed, bytes, false));
    for (const auto& id : {typed, blank}) ASSERT_TRUE(mark_cached_content_synced(conn(), id));
    WorkspaceSnapshot server = server_at(4);
    server.my_role = role;
    ASSERT_TRUE(send_again_what_the_server_lost(conn(), server, 9));
    auto dirty = db::read_all_rows(conn(), "SELECT target_id FROM content_cache WHERE dirty = 1 ORDER BY target_id",
                                   {}, db::column_text);
    ASSERT_TRUE(dirty);
    EXPECT_EQ(*dirty, std::vector<std::string>{typed});
    ASSERT_TRUE(db::run(conn(), "DELETE FROM object_content_updates"));
  }
}

// A reader's copy may hold what its user did as an editor, which the
// backup's role took back: it queues what the server lacks all the same,
// its own events go again from the first, the cursors start over, and the
// user is told it stays on this machine while the role forbids sending it;
// with nothing the server lacks, only that the server went back.
TEST_F(ServerPutBackTest, AReadersCopyKeepsWhatTheServerLostUntilItsRoleLetsItGo) {
  WorkspaceSnapshot server = server_at(4);
  server.my_role = "viewer";
  auto same = send_again_what_the_server_lost(conn(), server, 9);
  ASSERT_TRUE(same) << same.error().display();
  ASSERT_TRUE(*same);
  EXPECT_EQ((*same)->rows_queued, 0);
  EXPECT_EQ(describe_server_put_back(**same),
            "Le serveur a été remis à un état antérieur : ce qui y avait été fait depuis n'y est plus.");

  const std::string made = page("Nouvelle");
  ASSERT_TRUE(db::run(conn(), "UPDATE metadata_revision SET last_pushed_event_revision = 7 WHERE id = 1"));
  auto found = send_again_what_the_server_lost(conn(), server, 9);
  ASSERT_TRUE(found) << found.error().display();
  ASSERT_TRUE(*found);
  EXPECT_FALSE((*found)->sends_again);
  EXPECT_GT((*found)->rows_queued, 0);
  const auto lines = queued();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "upsert_object " + made), lines.end());
  EXPECT_EQ(counter("last_pushed_event_revision"), 0);
  EXPECT_EQ(counter("last_pulled_event_revision"), -1);
  EXPECT_EQ(counter("last_pulled_revision"), 0);
  EXPECT_EQ(describe_server_put_back(**found),
            "Le serveur a été remis à un état antérieur : les modifications de cette copie qu'il n'avait plus "
            "restent sur cet appareil, votre rôle de lecteur ne permet pas de les lui envoyer.");
}

// The room text marks after an answer to a pull, by the run of the server
// it names. Text A took before the pull was sent, B after. The run that
// answered the last pull covers A once its answer leaves the revision at
// the server's; another run (started again, maybe on a file put back)
// counts every marked text as unsent and owes the server the versions this
// copy keeps; the first run named, or none, changes nothing but the run kept.
TEST_F(ServerPutBackTest, AnotherRunOfTheServerSendsAgainTheTextTakenSinceTheLastCoveringPull) {
  const std::string a = page("A");
  const std::string b = page("B");
  const std::string update = std::string("\x01\x01\x05\x00\x04\x01\x01t\x03" "abc\x00", 13);
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(update.data()), update.size());
  const struct {
    const char* name;
    std::optional<std::string> last;
    std::optional<std::string> run;
    bool covered;
    std::string expected;  // dirty targets | marked targets | run kept | versions and deletions owed
  } cases[] = {
      {"the same run, covering", "r1", "r1", true, "|B|r1|0"},
      {"the same run, not covering", "r1", "r1", false, "|AB|r1|0"},
      {"another run", "r1", "r2", true, "AB|AB|r2|2"},
      {"the first run named", std::nullopt, "r1", true, "|AB|r1|0"},
      {"a server that names none", "r1", std::nullopt, true, "|AB|r1|0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db::run(conn(), "DELETE FROM content_cache"));
    ASSERT_TRUE(db::run(conn(), "DELETE FROM kept_versions"));
    ASSERT_TRUE(keep_version(conn(), Version{"v1", a, "milestone", "Relu", "A", {}, 5, "p1", {1}, std::nullopt}));
    ASSERT_TRUE(note_version_deleted(conn(), "v2"));
    ASSERT_TRUE(db::run(conn(), "UPDATE metadata_revision SET last_server_run = ?1 WHERE id = 1", {c.last}));
    ASSERT_TRUE(cache_content_update_row(conn(), a, bytes, false));
    ASSERT_TRUE(mark_cached_content_synced(conn(), a));
    auto marks = read_content_marks(conn());
    ASSERT_TRUE(marks);
    ASSERT_TRUE(cache_content_update_row(conn(), b, bytes, false));
    ASSERT_TRUE(follow_server_run(conn(), c.run, *marks, c.covered));
    auto names = [&](const char* where) {
      auto ids = db::read_all_rows(conn(), std::string("SELECT target_id FROM content_cache WHERE ") + where, {},
                                   db::column_text);
      EXPECT_TRUE(ids);
      std::string out;
      for (const auto& id : ids.value_or(std::vector<std::string>{})) out += id == a ? "A" : id == b ? "B" : "?";
      std::sort(out.begin(), out.end());
      return out;
    };
    auto run = read_last_server_run(conn());
    ASSERT_TRUE(run);
    const auto owed = std::to_string(owed_versions(conn()).value().size() + owed_version_deletions(conn()).value().size());
    EXPECT_EQ(names("dirty = 1") + "|" + names("room_mark IS NOT NULL") + "|" + run->value_or("-") + "|" + owed,
              c.expected);
  }
}

// A task the server still holds, that another member changed there after
// this copy's last acknowledged change, stays as the server holds it; one the
// server lost goes again.
TEST_F(ServerPutBackTest, ATaskTheServerStillHoldsIsNotSentAgainOverAnotherMembersChange) {
  ASSERT_TRUE(capture_changed_fields(conn()));
  auto held = create_task(conn(), NewPmTask{.title = "Tenue"});
  ASSERT_TRUE(held) << held.error().display();
  ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-1", 3}));
  WorkspaceSnapshot server = server_at(5);
  server.revision_lineage = "run-1";
  for (auto& t : server.pm_tasks)
    if (t.object_id == held->id) t.checklist = R"([{"text":"Relire","done":true}])";
  auto lost = create_task(conn(), NewPmTask{.title = "Perdue"});
  ASSERT_TRUE(lost) << lost.error().display();
  ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-1", 8}));

  auto found = send_again_what_the_server_lost(conn(), server, 9);
  ASSERT_TRUE(found) << found.error().display();
  ASSERT_TRUE(*found);
  std::vector<std::string> tasks;
  for (const auto& line : queued())
    if (line.find(held->id) != std::string::npos || line.find(lost->id) != std::string::npos)
      tasks.push_back(line.substr(0, line.find(' ')) + (line.find(held->id) != std::string::npos ? " tenue" : " perdue"));
  std::ranges::sort(tasks);
  EXPECT_EQ(tasks, (std::vector<std::string>{"upsert_object perdue", "upsert_task_details perdue"}));
}

// Each kind of row whose deletion a copy notes: its deletion, and how a
// snapshot lists a row of it.
struct NotedDeletionKind {
  MetadataOp deletion;
  void (*held_there)(WorkspaceSnapshot&, std::string);
};
const std::vector<NotedDeletionKind>& noted_deletion_kinds() {
  using M = MetadataOp;
  static const std::vector<NotedDeletionKind> kinds = {
      {M::DeleteTag{}, [](WorkspaceSnapshot& s, std::string id) { s.tags.push_back(Tag{.id = id}); }},
      {M::DeleteObjectType{},
       [](WorkspaceSnapshot& s, std::string id) { s.object_types.push_back(ObjectType{.id = id}); }},
      {M::DeletePropertyDefinition{},
       [](WorkspaceSnapshot& s, std::string id) { s.property_definitions.push_back(PropertyDefinition{.id = id}); }},
      {M::RemoveTreePlacement{},
       [](WorkspaceSnapshot& s, std::string id) { s.tree_entries.push_back(TreeEntry{.id = id}); }},
      {M::DeleteObjectTypeView{},
       [](WorkspaceSnapshot& s, std::string id) { s.object_type_views.push_back(ObjectTypeView{.id = id}); }},
      {M::DeletePmWorkstream{},
       [](WorkspaceSnapshot& s, std::string id) { s.pm_workstreams.push_back(PmWorkstream{.id = id}); }},
      {M::DeleteTaskStatus{},
       [](WorkspaceSnapshot& s, std::string id) { s.task_statuses.push_back(TaskStatus{.id = id}); }},
      {M::DeletePmTaskType{},
       [](WorkspaceSnapshot& s, std::string id) { s.pm_task_types.push_back(PmTaskType{.id = id}); }},
      {M::DeletePmDiscipline{},
       [](WorkspaceSnapshot& s, std::string id) { s.pm_disciplines.push_back(PmDiscipline{.id = id}); }},
      {M::DeletePmMilestone{},
       [](WorkspaceSnapshot& s, std::string id) { s.pm_milestones.push_back(PmMilestone{.id = id}); }},
      {M::DeletePmTestCase{},
       [](WorkspaceSnapshot& s, std::string id) { s.pm_test_cases.push_back(PmTestCase{.id = id}); }},
      {M::DeletePmWorkstreamLink{},
       [](WorkspaceSnapshot& s, std::string id) { s.pm_workstream_links.push_back(PmWorkstreamLink{.id = id}); }},
      {M::DeletePmTestCaseBug{},
       [](WorkspaceSnapshot& s, std::string id) { s.pm_test_case_bugs.push_back(PmTestCaseBug{.id = id}); }},
      {M::DeletePmNotification{},
       [](WorkspaceSnapshot& s, std::string id) { s.pm_notifications.push_back(PmNotification{.id = id}); }},
  };
  return kinds;
}

// The same deletion, of the row `id`.
MetadataOp deletion_of(MetadataOp op, const std::string& id) {
  std::visit([&](auto& f) {
    if constexpr (requires { f.id; }) f.id = id;
  }, op.data);
  return op;
}

// The rows this copy deleted whose deletion the server lost go again, of
// every kind, and so do the places it took out of the tree: one the server brought back from its file is deleted there
// again; one it lacks, one deleted before the file was made, and one made
// here again since stay off the queue.
TEST_F(ServerPutBackTest, WhatThisCopyDeletedThatTheServerBroughtBackIsDeletedThereAgain) {
  ASSERT_TRUE(capture_changed_fields(conn()));
  using M = MetadataOp;
  const auto& kinds = noted_deletion_kinds();
  const auto of = deletion_of;
  auto delete_here = [&](const M& op) {
    EXPECT_TRUE(enqueue_local_change(conn(), op));
    ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue"));
  };
  WorkspaceSnapshot server = server_at(5);
  server.revision_lineage = "run-1";
  std::vector<std::string> expected;
  for (const auto& kind : kinds) {
    const std::string name(kind.deletion.kind_name());
    delete_here(of(kind.deletion, name + "-avant"));
    kind.held_there(server, name + "-avant");
    expected.push_back(name + " " + name + "-perdue");
  }
  ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-1", 3}));
  for (const auto& kind : kinds) {
    const std::string name(kind.deletion.kind_name());
    delete_here(of(kind.deletion, name + "-perdue"));
    kind.held_there(server, name + "-perdue");
    delete_here(of(kind.deletion, name + "-absente"));
  }
  // A tag deleted, then made here again: it goes as any row the server holds otherwise.
  delete_here(M::DeleteTag{"refaite"});
  ASSERT_TRUE(db::run(conn(), "INSERT INTO tags (id, name, color) VALUES ('refaite', 'Refaite', '#0f0')"));
  server.tags.push_back(Tag{"refaite", "Refaite", "#0f0"});
  ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-1", 8}));

  auto found = send_again_what_the_server_lost(conn(), server, 9);
  ASSERT_TRUE(found) << found.error().display();
  ASSERT_TRUE(*found);
  std::vector<std::string> lines;
  for (const auto& line : queued())
    if (line.starts_with("delete_") || line.starts_with("remove_")) lines.push_back(line);
  std::ranges::sort(lines);
  std::ranges::sort(expected);
  EXPECT_EQ(lines, expected);
}

// The notifications the server lost go again from the copies of their
// author and of their target alone, the only ones it takes them from; so
// does a taking, from its target's copy alone (another's was refused).
TEST_F(ServerPutBackTest, ANotificationTheServerLostGoesAgainOnlyFromItsAuthorOrItsTarget) {
  ASSERT_TRUE(capture_changed_fields(conn()));
  ASSERT_TRUE(db::run(conn(), "INSERT INTO members (id, name, color, role, joined_at, username, profile_id) "
                              "VALUES ('m-1', 'Moi', '#000000', 'editor', 0, 'moi', 'p-moi')"));
  for (auto [id, actor, target] : {std::tuple{"n-de-moi", "moi", "anne"}, std::tuple{"n-pour-moi", "anne", "moi"},
                                   std::tuple{"n-autre", "anne", "bob"}, std::tuple{"n-prise", "anne", "moi"},
                                   std::tuple{"n-prise-autre", "anne", "bob"}})
    ASSERT_TRUE(upsert_pm_notification_row(conn(), PmNotification{id, "mention", target, actor, std::nullopt,
                                                                  std::nullopt, "c", 1}));
  // The server holds the two taken since, and lost the three made since.
  WorkspaceSnapshot server = server_at(5);
  server.revision_lineage = "run-1";
  std::erase_if(server.pm_notifications, [](const PmNotification& n) { return !n.id.starts_with("n-prise"); });
  for (const char* id : {"n-prise", "n-prise-autre"}) {
    ASSERT_TRUE(db::run(conn(), "DELETE FROM pm_notifications WHERE id = ?1", {id}));
    ASSERT_TRUE(enqueue_local_change(conn(), MetadataOp::DeletePmNotification{id}));
  }
  ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue"));
  ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-1", 8}));

  std::vector<std::string> lines;
  for (const auto& op : sent_again(server, "p-moi"))
    if (op.queue_meta().entity_kind == "pm_notification")
      lines.push_back(std::string(op.kind_name()) + " " + std::string(op.queue_meta().entity_id));
  std::ranges::sort(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"delete_pm_notification n-prise", "upsert_pm_notification n-de-moi",
                                             "upsert_pm_notification n-pour-moi"}));
}

// A tag's deletion takes its links off with it, which is no change of the
// objects' tags of this copy's, nor are the links this copy put on it
// before: where the server put back holds the tag changed by another member
// since (so that the deletion stays off it), or this copy holds it again
// from a pull, the links the server holds of it stay (another member may
// have put them on since). An object's other tags changed here still go.
TEST_F(ServerPutBackTest, TheLinksOfATagDeletedHereStayAsTheServerHoldsThem) {
  ASSERT_TRUE(capture_changed_fields(conn()));
  for (const bool back_here : {false, true}) {
    SCOPED_TRACE(back_here ? "the tag back here" : "the tag gone here");
    const std::string a = page("A");
    ASSERT_TRUE(db::run(conn(), "INSERT OR REPLACE INTO tags (id, name, color) VALUES ('rouge', 'Rouge', 'red'), "
                                "('vert', 'Vert', 'green')"));
    ASSERT_TRUE(db::run(conn(), "INSERT INTO object_tags (object_id, tag_id) VALUES (?1, 'rouge')", {a}));
    ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-1", 3}));
    ASSERT_TRUE(db::run(conn(), "DELETE FROM tags WHERE id = 'rouge'"));
    ASSERT_TRUE(enqueue_local_change(conn(), MetadataOp(MetadataOp::DeleteTag{"rouge"})));
    ASSERT_TRUE(db::run(conn(), "INSERT INTO object_tags (object_id, tag_id) VALUES (?1, 'vert')", {a}));
    ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue"));
    ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-1", 8}));
    if (back_here) {
      // Another member's change of it brought it back on the server; a pull brings it here.
      ASSERT_TRUE(db::run(conn(), "INSERT INTO tags (id, name, color) VALUES ('rouge', 'Rouge de Bob', 'red')"));
      ASSERT_TRUE(forget_sent_changed_fields(conn()));
    }

    WorkspaceSnapshot server = server_at(5);
    server.revision_lineage = "run-2";
    std::erase_if(server.tags, [](const Tag& t) { return t.id == "rouge"; });
    server.tags.push_back(Tag{"rouge", "Rouge de Bob", "red"});
    server.object_tags = {{a, "rouge"}};
    const auto ops = sent_again(server);
    for (const auto& op : ops)
      EXPECT_NE(op.queue_meta().operation, "delete") << "the tag changed there since stays";
    EXPECT_EQ(names_in(ops), std::vector<std::string>{"étiquette " + a + " vert"});
    ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue"));
    ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_changed_fields"));
  }
}

// A row this copy deleted that the server put back holds again goes again
// unless another member may have changed it there since: the server's row
// is the one deleted here, or the server wrote nothing since it went back
// (its revision is one the run that took the deletion wrote before it), or
// the row's own time is older than the one deleted here; any other row
// stays on the server, and so does one whose note keeps no row.
TEST_F(ServerPutBackTest, ADeletionGoesAgainOnlyOverTheRowItTook) {
  ASSERT_TRUE(capture_changed_fields(conn()));
  const struct {
    const char* what;
    bool type;             // an object type (its row has a time), else a tag
    const char* there;     // the server's name of the row
    std::int64_t there_at;  // the server's updated_at of a type (this copy deleted it at 100)
    const char* lineage;   // of the server's revision; the deletion was acknowledged under run-1
    bool kept_row = true;  // the note keeps the row deleted
    bool deleted_again;
  } cases[] = {
      {"the row as deleted, written since", false, "Rouge", 0, "run-2", true, true},
      {"another row, nothing written since", false, "Ancien", 0, "run-1", true, true},
      {"another row, written since", false, "Rouge de Bob", 0, "run-2", true, false},
      {"no row kept, written since", false, "Rouge", 0, "run-2", false, false},
      {"no row kept, nothing written since", false, "Rouge", 0, "run-1", false, true},
      {"a type changed before", true, "Ancien", 99, "run-2", true, true},
      {"a type changed after", true, "Fiche de Bob", 101, "run-2", true, false},
      {"a type changed at the same time", true, "Fiche de Bob", 100, "run-2", true, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = "ligne-" + std::to_string(++n);
    if (c.type) {
      ASSERT_TRUE(db::run(conn(),
                          "INSERT INTO object_types (id, name, plural_name, position, created_at, updated_at) "
                          "VALUES (?1, 'Fiche', 'Fiches', 9, 1, 100)",
                          {id}));
    } else {
      ASSERT_TRUE(db::run(conn(), "INSERT INTO tags (id, name, color) VALUES (?1, 'Rouge', 'red')", {id}));
    }
    const std::string table = c.type ? "object_types" : "tags";
    // Deleted before its deletion's note, which then keeps it; after it, the note keeps none.
    if (c.kept_row) {
      ASSERT_TRUE(db::run(conn(), "DELETE FROM " + table + " WHERE id = ?1", {id}));
    }
    ASSERT_TRUE(enqueue_local_change(conn(), c.type ? MetadataOp(MetadataOp::DeleteObjectType{id})
                                                   : MetadataOp(MetadataOp::DeleteTag{id})));
    if (!c.kept_row) {
      ASSERT_TRUE(db::run(conn(), "DELETE FROM " + table + " WHERE id = ?1", {id}));
    }
    ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue"));
    ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-1", 8}));

    WorkspaceSnapshot server = server_at(5);
    server.revision_lineage = c.lineage;
    if (c.type) {
      auto type = ObjectType{.id = id, .name = c.there, .plural_name = "Fiches", .position = 9, .created_at = 1,
                             .updated_at = c.there_at};
      server.object_types.push_back(type);
    } else {
      server.tags.push_back(Tag{id, c.there, "red"});
    }
    std::vector<std::string> deletions;
    for (const auto& op : sent_again(server))
      if (op.queue_meta().operation == "delete") deletions.push_back(std::string(op.queue_meta().entity_id));
    EXPECT_EQ(deletions, c.deleted_again ? std::vector<std::string>{id} : std::vector<std::string>{});
    ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue"));
  }
}

// A deletion whose note keeps no row, of every kind, or another row than the
// server's, goes again over the row of a server that wrote nothing since
// it, and keeps that row: another run of the server, put back to the same
// file once more, brings that row back, and the deletion goes again over it.
TEST_F(ServerPutBackTest, ADeletionSentAgainOverAServerThatWroteNothingSinceGoesAgainOverTheSameRowLater) {
  ASSERT_TRUE(capture_changed_fields(conn()));
  WorkspaceSnapshot server = server_at(5);
  server.revision_lineage = "run-1";
  std::vector<std::string> expected;
  for (const auto& kind : noted_deletion_kinds()) {
    const std::string id = std::string(kind.deletion.kind_name()) + "-revenue";
    ASSERT_TRUE(enqueue_local_change(conn(), deletion_of(kind.deletion, id)));
    kind.held_there(server, id);
    expected.push_back(id);
  }
  // One whose note keeps the row deleted here, which the server holds otherwise.
  ASSERT_TRUE(db::run(conn(), "INSERT INTO tags (id, name, color) VALUES ('autre', 'Rouge', 'red')"));
  ASSERT_TRUE(db::run(conn(), "DELETE FROM tags WHERE id = 'autre'"));
  ASSERT_TRUE(enqueue_local_change(conn(), MetadataOp::DeleteTag{"autre"}));
  server.tags.push_back(Tag{"autre", "Ancien", "red"});
  expected.push_back("autre");
  std::ranges::sort(expected);
  ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue"));
  ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-1", 8}));
  // The first put-back finds the deletions taken by the run that wrote its
  // revision; their second push is taken by another run, the second put-back's.
  for (const char* put_back : {"after the first put-back", "after the second"}) {
    SCOPED_TRACE(put_back);
    std::vector<std::string> deleted;
    for (const auto& op : sent_again(server))
      if (op.queue_meta().operation == "delete") deleted.push_back(std::string(op.queue_meta().entity_id));
    std::ranges::sort(deleted);
    EXPECT_EQ(deleted, expected);
    ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue"));
    ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-2", 6}));
  }
}

// A Type deleted here goes again over an older change of it on a server
// that wrote since, and its note keeps the row deleted here: a later
// put-back bringing another change older than it sends the deletion once
// more.
TEST_F(ServerPutBackTest, ADeletionSentAgainOverAnOlderChangeKeepsTheRowDeletedHere) {
  ASSERT_TRUE(capture_changed_fields(conn()));
  const auto type = [](const char* name, std::int64_t at) {
    return ObjectType{.id = "fiche", .name = name, .plural_name = "Fiches", .position = 9, .created_at = 1,
                      .updated_at = at};
  };
  ASSERT_TRUE(db::run(conn(),
                      "INSERT INTO object_types (id, name, plural_name, position, created_at, updated_at) "
                      "VALUES ('fiche', 'Fiche', 'Fiches', 9, 1, 100)"));
  ASSERT_TRUE(db::run(conn(), "DELETE FROM object_types WHERE id = 'fiche'"));
  ASSERT_TRUE(enqueue_local_change(conn(), MetadataOp::DeleteObjectType{"fiche"}));
  ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue"));
  ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-1", 8}));
  for (const ObjectType& there : {type("Ancienne", 98), type("Autre", 99)}) {
    SCOPED_TRACE(there.name);
    WorkspaceSnapshot server = server_at(5);
    server.revision_lineage = "run-2";
    server.object_types.push_back(there);
    std::vector<std::string> deleted;
    for (const auto& op : sent_again(server))
      if (op.queue_meta().operation == "delete") deleted.push_back(std::string(op.queue_meta().entity_id));
    EXPECT_EQ(deleted, std::vector<std::string>{"fiche"});
    ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue"));
    ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-3", 6}));
  }
}

// The note of a deletion keeps the row as it was when that deletion was
// made: a row deleted, made again otherwise and deleted again is noted as
// it was the second time.
TEST_F(ServerPutBackTest, TheNoteOfADeletionKeepsTheRowItsLastDeletionTook) {
  ASSERT_TRUE(capture_changed_fields(conn()));
  for (const char* name : {"Un", "Deux"}) {
    ASSERT_TRUE(db::run(conn(), "INSERT INTO tags (id, name, color) VALUES ('t', ?1, 'red')", {std::string(name)}));
    ASSERT_TRUE(db::run(conn(), "DELETE FROM tags WHERE id = 't'"));
    ASSERT_TRUE(enqueue_local_change(conn(), MetadataOp::DeleteTag{"t"}));
  }
  auto kept = db::read_one_row(conn(), "SELECT deleted_row FROM sync_changed_fields WHERE entity_id = 't' AND field = '-'",
                               {}, db::column_text);
  ASSERT_TRUE(kept) << kept.error().display();
  EXPECT_EQ(*kept, json::to_text(Tag{"t", "Deux", "red"}));
}

// What the note keeps when the row's deletions were not all this copy's
// noted ones: a deletion by a pull before the row came back otherwise (no
// note takes it), and a second deletion of this copy that found nothing to
// delete. Each is noted with the row this copy's last deletion took.
TEST_F(ServerPutBackTest, TheNoteOfADeletionKeepsTheRowThisCopyLastDeletedWhateverCameBetween) {
  ASSERT_TRUE(capture_changed_fields(conn()));
  const struct {
    const char* what;
    std::vector<const char*> steps;  // "name": the row made so and deleted; "+name": and noted; "+": noted alone
    const char* kept;
  } cases[] = {
      {"a pull's deletion before", {"Un", "+Deux"}, "Deux"},
      {"a deletion again finding nothing", {"+Un", "+"}, "Un"},
      {"both", {"Un", "+Deux", "+"}, "Deux"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = "t" + std::to_string(++n);
    for (std::string step : c.steps) {
      const bool noted = step.starts_with('+');
      if (noted) step.erase(0, 1);
      if (!step.empty()) {
        ASSERT_TRUE(db::run(conn(), "INSERT INTO tags (id, name, color) VALUES (?1, ?2, 'red')", {id, step}));
        ASSERT_TRUE(db::run(conn(), "DELETE FROM tags WHERE id = ?1", {id}));
      }
      if (noted) {
        ASSERT_TRUE(enqueue_local_change(conn(), MetadataOp::DeleteTag{id}));
      }
    }
    auto kept = db::read_one_row(conn(), "SELECT deleted_row FROM sync_changed_fields WHERE entity_id = ?1 AND field = '-'",
                                 {id}, db::column_text);
    ASSERT_TRUE(kept) << kept.error().display();
    EXPECT_EQ(*kept, json::to_text(Tag{id, c.kept, "red"}));
  }
}

// A view this copy deleted that a pull brings back as this copy left it
// (its maker sent it again after the server went back) is deleted again
// and spared by the pull; one changed since, one this copy holds or still
// sends, and one it never deleted come as the server has them.
TEST_F(ServerPutBackTest, AViewThisCopyDeletedThatComesBackAsItLeftItIsDeletedAgain) {
  ASSERT_TRUE(capture_changed_fields(conn()));
  ASSERT_TRUE(db::run(conn(),
                      "INSERT INTO object_types (id, name, plural_name, position, created_at, updated_at) "
                      "VALUES ('fiche', 'Fiche', 'Fiches', 9, 1, 1)"));
  const auto view = [](const std::string& id, const std::string& name) {
    return ObjectTypeView{id, "fiche", name, "table", "{}", 0};
  };
  const auto make = [&](const ObjectTypeView& v) {
    ASSERT_TRUE(db::run(conn(),
                        "INSERT INTO object_type_views (id, object_type_id, name, view_kind, config, position) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                        {v.id, v.object_type_id, v.name, v.view_kind, v.config, v.position}));
  };
  const auto delete_here = [&](const std::string& id) {
    ASSERT_TRUE(db::run(conn(), "DELETE FROM object_type_views WHERE id = ?1", {id}));
    ASSERT_TRUE(enqueue_local_change(conn(), MetadataOp::DeleteObjectTypeView{id}));
  };
  for (const char* id : {"revenue", "changée", "refaite", "en-attente"}) {
    make(view(id, "Tableau"));
    delete_here(id);
  }
  ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue"));
  ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-2", 6}));
  make(view("refaite", "Tableau"));
  ASSERT_TRUE(enqueue_metadata_op(conn(), MetadataOp::UpsertObjectTypeView{view("en-attente", "Tableau")}));

  WorkspaceSnapshot server = server_at(7);
  server.revision_lineage = "run-2";
  server.object_type_views = {view("revenue", "Tableau"), view("changée", "Tableau de Bob"),
                              view("refaite", "Tableau"), view("en-attente", "Tableau"), view("autre", "Tableau")};
  ASSERT_TRUE(send_again_deletions_undone(conn(), server));
  EXPECT_EQ(queued(), (std::vector<std::string>{"upsert_object_type_view en-attente", "delete_object_type_view revenue"}));
  // The pull spares what the queue names: the view deleted again stays away.
  ASSERT_TRUE(apply_snapshot(conn(), server));
  EXPECT_EQ(db::read_all_rows(conn(), "SELECT id FROM object_type_views ORDER BY id", {}, db::column_text).value(),
            (std::vector<std::string>{"autre", "changée", "refaite"}));
}

// The deletions of views the server put back lacks stay noted as taken
// there, so that a view coming back later from its maker is known; one
// the server holds again goes again as before. A server that names no
// lineage leaves nothing to note them against.
TEST_F(ServerPutBackTest, TheDeletionOfAViewTheServerLacksStaysNotedAtItsRevision) {
  ASSERT_TRUE(capture_changed_fields(conn()));
  ASSERT_TRUE(db::run(conn(),
                      "INSERT INTO object_types (id, name, plural_name, position, created_at, updated_at) "
                      "VALUES ('fiche', 'Fiche', 'Fiches', 9, 1, 1)"));
  for (const char* id : {"absente", "absente aussi", "tenue"}) {
    ASSERT_TRUE(db::run(conn(),
                        "INSERT INTO object_type_views (id, object_type_id, name, view_kind, config, position) "
                        "VALUES (?1, 'fiche', 'Tableau', 'table', '{}', 0)",
                        {std::string(id)}));
    ASSERT_TRUE(db::run(conn(), "DELETE FROM object_type_views WHERE id = ?1", {std::string(id)}));
    ASSERT_TRUE(enqueue_local_change(conn(), MetadataOp::DeleteObjectTypeView{id}));
  }
  ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue"));
  ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-1", 8}));

  WorkspaceSnapshot server = server_at(5);
  server.revision_lineage = "run-2";
  server.object_type_views = {ObjectTypeView{"tenue", "fiche", "Tableau", "table", "{}", 0}};
  sent_again(server);
  EXPECT_EQ(queued(), std::vector<std::string>{"delete_object_type_view tenue"});
  ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue"));
  ASSERT_TRUE(forget_sent_changed_fields(conn()));
  EXPECT_EQ(db::read_all_rows(conn(),
                              "SELECT entity_id || ' ' || COALESCE(acknowledged_revision, '-') || ' ' || "
                              "COALESCE(acknowledged_lineage, '-') FROM sync_changed_fields WHERE field = '-' ORDER BY 1",
                              {}, db::column_text)
                .value(),
            (std::vector<std::string>{"absente 5 run-2", "absente aussi 5 run-2"}));

  // A server that names no lineage acknowledges nothing: the notes go as any other.
  server.revision_lineage.reset();
  server.object_type_views.clear();
  sent_again(server);
  ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue"));
  ASSERT_TRUE(forget_sent_changed_fields(conn()));
  EXPECT_EQ(db::read_all_rows(conn(), "SELECT entity_id FROM sync_changed_fields WHERE field = '-'", {}, db::column_text)
                .value(),
            std::vector<std::string>{});
}

// So do the deletions of rows of every other kind the server put back lacks
// (a tag, a Type, a definition, a place, a project's row); the note of a
// row it holds, which this copy kept none of, goes as before.
TEST_F(ServerPutBackTest, TheDeletionOfARowTheServerLacksStaysNotedAtItsRevisionWhateverItsKind) {
  ASSERT_TRUE(capture_changed_fields(conn()));
  WorkspaceSnapshot server = server_at(5);
  server.revision_lineage = "run-2";
  std::vector<std::string> kept;
  for (const auto& kind : noted_deletion_kinds()) {
    const std::string name(kind.deletion.kind_name());
    for (const std::string& id : {name + "-absente", name + "-tenue"})
      ASSERT_TRUE(enqueue_local_change(conn(), deletion_of(kind.deletion, id)));
    kind.held_there(server, name + "-tenue");
    kept.push_back(name + "-absente 5 run-2");
  }
  ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue"));
  ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-1", 8}));

  sent_again(server);
  ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue"));
  ASSERT_TRUE(forget_sent_changed_fields(conn()));
  std::ranges::sort(kept);
  EXPECT_EQ(db::read_all_rows(conn(),
                              "SELECT entity_id || ' ' || COALESCE(acknowledged_revision, '-') || ' ' || "
                              "COALESCE(acknowledged_lineage, '-') FROM sync_changed_fields WHERE field = '-' ORDER BY 1",
                              {}, db::column_text)
                .value(),
            kept);
}

// A deletion the server acknowledged whose row a pull brings back: it goes
// again when the row comes back as this copy deleted it (or, for a Type,
// changed before), and it gives way to a later change, to a row made again
// here, and to a deletion that still waits in the queue. A snapshot that
// does not list the row queues nothing.
TEST_F(ServerPutBackTest, AnAcknowledgedDeletionGoesAgainWhenAPullBringsItsRowBackAsItWasDeleted) {
  ASSERT_TRUE(capture_changed_fields(conn()));
  const struct {
    const char* what;
    bool type;
    const char* there;            // the name the pulled row has; none: not listed
    std::int64_t there_at = 100;  // a Type's updated_at there; 100 here
    bool acknowledged = true;
    bool made_again = false;
    bool deleted_again = false;
  } cases[] = {
      {"a tag as it was deleted", false, "Rouge", 100, true, false, true},
      {"a tag renamed since", false, "Rouge vif", 100, true, false, false},
      {"a Type as it was deleted", true, "Fiche", 100, true, false, true},
      {"a Type changed before", true, "Fiche ancienne", 50, true, false, true},
      {"a Type changed after", true, "Fiche revue", 200, true, false, false},
      {"not listed", false, nullptr},
      {"made again here", false, "Rouge", 100, true, true, false},
      {"its deletion still queued", false, "Rouge", 100, false, false, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = "ligne-" + std::to_string(++n);
    const std::string table = c.type ? "object_types" : "tags";
    const std::string make = c.type ? "INSERT INTO object_types (id, name, plural_name, position, created_at, updated_at) "
                                      "VALUES (?1, 'Fiche', 'Fiches', 9, 1, 100)"
                                    : "INSERT INTO tags (id, name, color) VALUES (?1, 'Rouge', 'red')";
    ASSERT_TRUE(db::run(conn(), make, {id}));
    ASSERT_TRUE(db::run(conn(), "DELETE FROM " + table + " WHERE id = ?1", {id}));
    ASSERT_TRUE(enqueue_local_change(conn(), c.type ? MetadataOp(MetadataOp::DeleteObjectType{id})
                                                   : MetadataOp(MetadataOp::DeleteTag{id})));
    if (c.acknowledged) {
      ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue"));
      ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-1", 8}));
    }
    if (c.made_again) {
      ASSERT_TRUE(db::run(conn(), make, {id}));
    }
    const std::vector<std::string> before = queued();

    // The pulled row: the one this copy deleted, with the case's name (and time).
    auto kept = db::read_one_row(conn(), "SELECT deleted_row FROM sync_changed_fields WHERE entity_id = ?1 AND field = '-'",
                                 {id}, db::column_text);
    ASSERT_TRUE(kept) << kept.error().display();
    WorkspaceSnapshot server = server_at(9);
    if (c.there && c.type) {
      auto type = json::from_text<ObjectType>(*kept);
      ASSERT_TRUE(type) << *kept;
      type->name = c.there;
      type->updated_at = c.there_at;
      server.object_types.push_back(*type);
    } else if (c.there) {
      auto tag = json::from_text<Tag>(*kept);
      ASSERT_TRUE(tag) << *kept;
      tag->name = c.there;
      server.tags.push_back(*tag);
    }
    ASSERT_TRUE(send_again_deletions_undone(conn(), server));
    std::vector<std::string> expected = before;
    if (c.deleted_again) expected.push_back(c.type ? "delete_object_type " + id : "delete_tag " + id);
    EXPECT_EQ(queued(), expected);
    // A deletion queued again waits, with the row it took, as before its push.
    auto waits = db::read_one_row(conn(),
                                  "SELECT acknowledged_revision IS NULL AND deleted_row IS NOT NULL "
                                  "FROM sync_changed_fields WHERE entity_id = ?1 AND field = '-'",
                                  {id}, db::column_boolean);
    ASSERT_TRUE(waits) << waits.error().display();
    EXPECT_EQ(*waits, c.deleted_again || !c.acknowledged);
    ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue"));
    ASSERT_TRUE(db::run(conn(), "DELETE FROM " + table + " WHERE id = ?1", {id}));
  }
  // A connection that notes nothing could not note the deletion as waiting
  // again: it would queue it again at every pull. It sends nothing.
  ASSERT_TRUE(db::run(conn(), "INSERT INTO tags (id, name, color) VALUES ('t', 'Rouge', 'red')"));
  ASSERT_TRUE(db::run(conn(), "DELETE FROM tags WHERE id = 't'"));
  ASSERT_TRUE(enqueue_local_change(conn(), MetadataOp::DeleteTag{"t"}));
  ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue"));
  ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-1", 8}));
  auto kept = db::read_one_row(conn(), "SELECT deleted_row FROM sync_changed_fields WHERE entity_id = 't' AND field = '-'",
                               {}, db::column_text);
  ASSERT_TRUE(kept) << kept.error().display();
  WorkspaceSnapshot server = server_at(9);
  server.tags.push_back(json::from_text<Tag>(*kept).value());
  auto plain = open_workspace_db(dir_ / "w.db");
  ASSERT_TRUE(plain) << plain.error().display();
  ASSERT_TRUE(send_again_deletions_undone(*plain, server));
  EXPECT_EQ(queued(), std::vector<std::string>{});
}

// A chantier this copy deleted that a pull brings back as it was deleted
// goes again only when it holds nothing the server keeps: the server keeps
// a chantier another member's task or test case stands in (this copy saw
// it empty), and sending the deletion again would come back at every pull.
// A test case this copy deleted with it goes again too, and so does the
// chantier then.
TEST_F(ServerPutBackTest, AChantierComesBackDeletedAgainOnlyWhenNothingTheServerKeepsStandsInIt) {
  ASSERT_TRUE(capture_changed_fields(conn()));
  const struct {
    const char* what;
    bool own_test_case;    // this copy deleted a test case of it too, which the server holds again
    bool others_test_case;  // the server holds a test case of it this copy never had
    bool others_task;       // the server holds a task in it this copy never had
    bool deleted_again;
  } cases[] = {
      {"empty there as here", false, false, false, true},
      {"its test case deleted here too", true, false, false, true},
      {"another member's test case in it", false, true, false, false},
      {"another member's task in it", false, false, true, false},
      {"this copy's test case and another's", true, true, false, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string w = "chantier-" + std::to_string(++n);
    const std::string own = "cas-" + w;
    ASSERT_TRUE(db::run(conn(), "INSERT INTO pm_workstreams (id, name, created_at) VALUES (?1, 'Refonte', 1)", {w}));
    if (c.own_test_case) {
      ASSERT_TRUE(db::run(conn(),
                          "INSERT INTO pm_test_cases (id, workstream_id, title, expected, position) VALUES (?1, ?2, "
                          "'Connexion', 'ok', 0)",
                          {own, w}));
      ASSERT_TRUE(db::run(conn(), "DELETE FROM pm_test_cases WHERE id = ?1", {own}));
      ASSERT_TRUE(enqueue_local_change(conn(), MetadataOp(MetadataOp::DeletePmTestCase{own})));
    }
    ASSERT_TRUE(db::run(conn(), "DELETE FROM pm_workstreams WHERE id = ?1", {w}));
    ASSERT_TRUE(enqueue_local_change(conn(), MetadataOp(MetadataOp::DeletePmWorkstream{w})));
    ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue"));
    ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-1", 8}));

    // The pulled rows: those this copy deleted, and what others put in the chantier.
    const auto kept = [&](const std::string& id) {
      auto row = db::read_one_row(conn(), "SELECT deleted_row FROM sync_changed_fields WHERE entity_id = ?1 AND field = '-'",
                                  {id}, db::column_text);
      EXPECT_TRUE(row) << id;
      return row.value_or(std::string());
    };
    WorkspaceSnapshot server = server_at(9);
    server.pm_workstreams.push_back(json::from_text<PmWorkstream>(kept(w)).value());
    if (c.own_test_case) server.pm_test_cases.push_back(json::from_text<PmTestCase>(kept(own)).value());
    if (c.others_test_case) {
      PmTestCase theirs;
      theirs.id = "leur-" + w;
      theirs.workstream_id = w;
      theirs.title = "Déconnexion";
      server.pm_test_cases.push_back(theirs);
    }
    if (c.others_task) {
      TaskDetails task;
      task.object_id = "tache-" + w;
      task.status_id = "todo";
      task.workstream_id = w;
      server.pm_tasks.push_back(task);
    }
    ASSERT_TRUE(send_again_deletions_undone(conn(), server));
    std::vector<std::string> expected;
    if (c.own_test_case) expected.push_back("delete_pm_test_case " + own);
    if (c.deleted_again) expected.push_back("delete_pm_workstream " + w);
    EXPECT_EQ(queued(), expected);
    ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue"));
  }
}

// A copy behind holds rows another member deleted since: after a put back,
// the tags, Types and tree places the server lacks go again only when this
// copy made or changed them (noted); a place goes too with an object the
// server lacks, which goes whole.
TEST_F(ServerPutBackTest, OnlyWhatThisCopyMadeOrChangedOfTagsTypesAndPlacesGoesAgain) {
  const std::string held_there = page("Tenue");
  const std::string lost_there = page("Perdue");
  ASSERT_TRUE(db::run(conn(), "INSERT OR REPLACE INTO tree_entries (id, entry_kind, parent_entry_id, position) VALUES "
                              "(?1, 'object', NULL, 1), (?2, 'object', NULL, 2)",
                      {held_there, lost_there}));
  ASSERT_TRUE(db::run(conn(), "INSERT INTO tags (id, name, color) VALUES ('vieille', 'Vieille', 'red')"));
  ASSERT_TRUE(db::run(conn(), "INSERT INTO object_types (id, name, plural_name, position, created_at, updated_at) "
                              "VALUES ('ty-vieux', 'Vieux', 'Vieux', 9, 1, 1)"));
  ASSERT_TRUE(capture_changed_fields(conn()));
  ASSERT_TRUE(db::run(conn(), "INSERT INTO tags (id, name, color) VALUES ('neuve', 'Neuve', 'red')"));
  ASSERT_TRUE(db::run(conn(), "INSERT INTO object_types (id, name, plural_name, position, created_at, updated_at) "
                              "VALUES ('ty-neuf', 'Neuf', 'Neufs', 10, 1, 1)"));
  WorkspaceSnapshot server = server_at(5);
  std::erase_if(server.tags, [](const Tag& t) { return t.id == "vieille" || t.id == "neuve"; });
  std::erase_if(server.object_types, [](const ObjectType& t) { return t.id == "ty-vieux" || t.id == "ty-neuf"; });
  std::erase_if(server.tree_entries, [&](const TreeEntry& e) { return e.id == held_there || e.id == lost_there; });
  std::erase_if(server.objects, [&](const Object& o) { return o.id == lost_there; });
  std::vector<std::string> lines;
  for (const auto& op : sent_again(server)) {
    const auto meta = op.queue_meta();
    if (meta.entity_kind == "tag" || meta.entity_kind == "object_type" || meta.entity_kind == "tree_entry")
      lines.push_back(std::string(op.kind_name()) + " " + std::string(meta.entity_id));
  }
  std::ranges::sort(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"set_tree_placement " + lost_there, "upsert_object_type ty-neuf",
                                             "upsert_tag neuve"}));
}

// Rows other members made, which this copy pulled: after a put back, those
// pulls saw only at revisions the server lost go again, whatever their kind
// (their maker's copy may have lost them too); those a pull saw at a
// revision it still holds, under the run it keeps, stay as the server has
// them (a member deleted them since), and so does one it holds otherwise.
TEST_F(ServerPutBackTest, WhatPullsSawOnlyAtRevisionsTheServerLostGoesAgainWhoeverMadeIt) {
  const std::string placed = page("Placée");
  ASSERT_TRUE(db::run(conn(), "DELETE FROM tree_entries WHERE id = ?1", {placed}));
  ASSERT_TRUE(capture_changed_fields(conn()));
  auto type = [](const std::string& id) { return ObjectType{id, id, id, {}, {}, false, 9, 1, 1, {}, {}}; };
  auto definition = [](const std::string& id, const std::string& on) {
    return PropertyDefinition{.id = id, .object_type_id = on, .name = id, .value_kind = "text",
                              .container_kind = "single"};
  };
  auto view = [](const std::string& id, const std::string& on) {
    return ObjectTypeView{id, on, id, "table", "{}", 0};
  };
  // Pulled under a run the server lost, then listed again under the one it keeps.
  WorkspaceSnapshot lost_run = server_at(2);
  lost_run.revision_lineage = "run-0";
  lost_run.tags.push_back(Tag{"revue", "Revue", "red"});
  ASSERT_TRUE(apply_snapshot(conn(), lost_run));
  ASSERT_TRUE(write_last_pulled_lineage(conn(), PulledLineage{"run-0", 2}));
  // Pulled at revision 4, which the server put back still holds.
  WorkspaceSnapshot early = server_at(4);
  early.revision_lineage = "run-1";
  early.tags.push_back(Tag{"ancienne", "Ancienne", "red"});
  early.object_types.push_back(type("ty-ancien"));
  early.property_definitions.push_back(definition("déf-ancienne", "ty-ancien"));
  early.object_type_views.push_back(view("vue-ancienne", "ty-ancien"));
  ASSERT_TRUE(apply_snapshot(conn(), early));
  // Pulled at revision 8, which it lost.
  WorkspaceSnapshot late = server_at(8);
  late.revision_lineage = "run-1";
  late.tags.push_back(Tag{"neuve", "Neuve", "red"});
  late.tags.push_back(Tag{"changée", "Changée", "red"});
  late.object_types.push_back(type("ty-neuf"));
  late.property_definitions.push_back(definition("déf-neuve", "ty-neuf"));
  late.object_type_views.push_back(view("vue-neuve", "ty-neuf"));
  late.tree_entries.push_back(TreeEntry{placed, "object", std::nullopt, 3});
  ASSERT_TRUE(apply_snapshot(conn(), late));
  ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue"));

  WorkspaceSnapshot server = server_at(5);
  server.revision_lineage = "run-1";
  server.revision_lineages = std::vector<LineageStretch>{{1, "run-1"}};
  const std::vector<std::string> gone = {"revue", "ancienne", "ty-ancien", "déf-ancienne", "vue-ancienne",
                                         "neuve",    "ty-neuf",   "déf-neuve",    "vue-neuve", placed};
  drop_rows(server, gone);
  for (auto& t : server.tags)
    if (t.id == "changée") t.name = "Changée par Bob";
  std::vector<std::string> lines;
  for (const auto& op : sent_again(server)) {
    const auto meta = op.queue_meta();
    if (meta.entity_kind != "object" && meta.entity_kind != "member")
      lines.push_back(std::string(op.kind_name()) + " " + std::string(meta.entity_id));
  }
  std::ranges::sort(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"set_tree_placement " + placed, "upsert_object_type ty-neuf",
                                             "upsert_object_type_view vue-neuve",
                                             "upsert_property_definition déf-neuve", "upsert_tag neuve"}));
  // What this copy sends now is no longer told apart by the pull that brought it.
  EXPECT_EQ(db::read_all_rows(conn(), "SELECT entity_id FROM sync_pulled_rows ORDER BY 1", {}, db::column_text).value(),
            (std::vector<std::string>{"ancienne", "changée", "déf-ancienne", "revue", "revue", "ty-ancien",
                                      "vue-ancienne"}));
}

// A tag, a Type, a definition (of a Type or of one object) or a view the
// server put back lacks, and lists as deleted by no push, goes said sent
// again, so that a push's deletion of it there before it lands holds; one
// the server holds otherwise, or lists as deleted already, goes as any
// change, but where this copy's queue names it: its queued op carries the
// change.
TEST_F(ServerPutBackTest, ARowTheServerLacksAndListsNoDeletionOfGoesSaidSentAgain) {
  using M = MetadataOp;
  const ObjectType type{"ty", "Livre", "Livres", {}, {}, false, 9, 1, 1, {}, {}};
  const PropertyDefinition definition{.id = "déf", .object_type_id = "ty", .name = "Auteur", .value_kind = "text",
                                      .container_kind = "single"};
  const PropertyDefinition own{.id = "déf-propre", .owner_object_id = page("Fiche"), .name = "Note",
                               .value_kind = "text", .container_kind = "single"};
  auto applied = apply_ops(conn(), {M::UpsertObjectType{type}, M::UpsertPropertyDefinition{definition},
                                    M::UpsertPropertyDefinition{own},
                                    M::UpsertObjectTypeView{ObjectTypeView{"vue", "ty", "Table", "table", "{}", 0}},
                                    M::UpsertTag{Tag{"absente", "Absente", "red"}},
                                    M::UpsertTag{Tag{"supprimée", "Supprimée", "red"}},
                                    M::UpsertTag{Tag{"autre", "Autre", "red"}},
                                    M::UpsertTag{Tag{"en-file", "En file", "red"}}});
  ASSERT_TRUE(applied) << applied.error().display();
  ASSERT_TRUE(db::run(conn(),
                      "INSERT INTO sync_queue (entity_kind, entity_id, operation, payload, created_at) "
                      "VALUES ('tag', 'en-file', 'upsert', '{}', 0)"));
  WorkspaceSnapshot server = server_at(4);
  const std::vector<std::string> lacking = {"ty", "déf", "déf-propre", "vue", "absente", "supprimée", "en-file"};
  drop_rows(server, lacking);
  for (auto& t : server.tags)
    if (t.id == "autre") t.name = "Autre là-bas";
  server.deleted_rows = std::vector<std::pair<std::string, std::string>>{{"tag", "en-file"}, {"tag", "supprimée"}};
  std::vector<std::string> lines;
  for (const auto& op : sent_again(server))
    std::visit(
        [&](const auto& fields) {
          if constexpr (requires { fields.sent_again; })
            lines.push_back(std::string(op.kind_name()) + " " + fields.record->id +
                            (fields.sent_again == std::optional<bool>(true) ? " (de nouveau)" : ""));
        },
        op.data);
  std::ranges::sort(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"upsert_object_type ty (de nouveau)",
                                             "upsert_object_type_view vue (de nouveau)",
                                             "upsert_property_definition déf (de nouveau)",
                                             "upsert_property_definition déf-propre (de nouveau)",
                                             "upsert_tag absente (de nouveau)", "upsert_tag autre",
                                             "upsert_tag en-file (de nouveau)",
                                             "upsert_tag supprimée"}));
}

// A tag this copy made that the server put back lacks, listing no deletion
// of it, goes said sent again. Found put back once more, to a file that
// lists it deleted and lacks that push, it goes said sent again once more
// while its member changed nothing of it: the server may have skipped it for
// the deletion, and the push's acknowledgement is no change it lost. One
// its member renamed again since goes as a change.
TEST_F(ServerPutBackTest, ARowLastSentSaidSentAgainGoesSoAgainToAServerListingItDeleted) {
  ASSERT_TRUE(capture_changed_fields(conn()));
  ASSERT_TRUE(db::run(conn(), "INSERT INTO tags (id, name, color) VALUES ('reprise', 'Reprise', 'red'), "
                              "('renommée', 'Renommée', 'red')"));
  ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-1", 7}));
  ASSERT_TRUE(db::run(conn(), "UPDATE tags SET name = 'Renommée là' WHERE id = 'renommée'"));
  ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-1", 8}));
  WorkspaceSnapshot server = server_at(5);
  server.revision_lineage = "run-2";
  drop_rows(server, {"reprise", "renommée"});
  auto lines = [](const std::vector<MetadataOp>& ops) {
    std::vector<std::string> out;
    for (const auto& op : ops)
      if (const auto* tag = std::get_if<MetadataOp::UpsertTag>(&op.data))
        out.push_back(tag->record->id + (tag->sent_again == std::optional<bool>(true) ? " (de nouveau)" : ""));
    std::ranges::sort(out);
    return out;
  };
  EXPECT_EQ(lines(sent_again(server)), (std::vector<std::string>{"renommée (de nouveau)", "reprise (de nouveau)"}));
  ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue"));
  ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-2", 6}));
  ASSERT_TRUE(db::run(conn(), "UPDATE tags SET name = 'Renommée ici' WHERE id = 'renommée'"));

  server.deleted_rows = std::vector<std::pair<std::string, std::string>>{{"tag", "renommée"}, {"tag", "reprise"}};
  EXPECT_EQ(lines(sent_again(server)), (std::vector<std::string>{"renommée", "reprise (de nouveau)"}));
}

// A tag this copy made that a server put back lists deleted, though it
// lost the making's acknowledgement, goes said sent again where every
// change of it noted here (its deletion here before it made it again
// aside) is no later than the time the server gives the deletion: the
// deletion holds. One renamed after the deletion, one whose deletion the
// server gives no time (a server from before these times, a deletion listed
// before) or one a change of which has no time goes as a change.
TEST_F(ServerPutBackTest, ARowListedDeletedGoesSaidSentAgainWhereNoChangeOfItHereIsLaterThanTheDeletion) {
  ASSERT_TRUE(capture_changed_fields(conn()));
  struct Case {
    const char* id;
    std::optional<std::int64_t> made_at{};     // none: a note from before the times were kept
    std::optional<std::int64_t> renamed_at{};  // none: not renamed
    std::optional<std::int64_t> deleted_at{};  // none: the server gives no time
    bool deleted_here_before = false;        // made again here after this copy deleted it
    bool said_sent_again = false;
  };
  const Case cases[] = {
      {.id = "avant", .made_at = 1'000, .deleted_at = 2'000, .said_sent_again = true},
      {.id = "au-même-instant", .made_at = 1'000, .renamed_at = 2'000, .deleted_at = 2'000, .said_sent_again = true},
      {.id = "refaite", .made_at = 1'000, .deleted_at = 2'000, .deleted_here_before = true, .said_sent_again = true},
      {.id = "renommée-après", .made_at = 1'000, .renamed_at = 3'000, .deleted_at = 2'000},
      {.id = "sans-heure-de-suppression", .made_at = 1'000},
      {.id = "création-sans-heure", .renamed_at = 1'000, .deleted_at = 2'000},
  };
  WorkspaceSnapshot server = server_at(5);
  server.revision_lineage = "run-2";
  server.deleted_rows.emplace();
  server.deletion_times.emplace();
  std::vector<std::string> ids, expected;
  for (const Case& c : cases) {
    if (c.deleted_here_before) {
      ASSERT_TRUE(note_deletion(conn(), "tag", c.id));
    }
    ASSERT_TRUE(db::run(conn(), "INSERT INTO tags (id, name, color) VALUES (?1, ?1, 'red')", {c.id}));
    if (c.renamed_at) {
      ASSERT_TRUE(db::run(conn(), "UPDATE tags SET name = 'Renommée' WHERE id = ?1", {c.id}));
    }
    ASSERT_TRUE(db::run(conn(),
                        "UPDATE sync_changed_fields SET changed_at_ms = CASE field WHEN '*' THEN ?2 ELSE ?3 END\n"
                        " WHERE entity_id = ?1 AND field <> '-'",
                        {c.id, c.made_at, c.renamed_at}));
    ids.push_back(c.id);
    expected.push_back(std::string(c.id) + (c.said_sent_again ? " (de nouveau)" : ""));
    server.deleted_rows->emplace_back("tag", c.id);
    if (c.deleted_at) server.deletion_times->push_back(DeletionTime{"tag", c.id, *c.deleted_at});
  }
  ASSERT_TRUE(forget_sent_changed_fields(conn(), PulledLineage{"run-1", 7}));
  drop_rows(server, ids);
  std::vector<std::string> lines;
  for (const auto& op : sent_again(server))
    if (const auto* tag = std::get_if<MetadataOp::UpsertTag>(&op.data))
      lines.push_back(tag->record->id + (tag->sent_again == std::optional<bool>(true) ? " (de nouveau)" : ""));
  std::ranges::sort(lines);
  std::ranges::sort(expected);
  EXPECT_EQ(lines, expected);
}

// The fields pulls wrote of rows this copy did not make go again, after a
// put back that lost the pulls, with the time of the change that made
// each: a name or a value the journal's last change that set it as held,
// another field or one no change set as held (an older value a pull from a
// server put back took back; an object's icon, a task's deadline) the time
// the server keeps of its change, and where it keeps none, the second of the
// object's making if the server sends the times it keeps (even none), else
// the second it stamped the row;
// never the pull's own time. The latest pull of a field stands for it
// alone, an older one of another run listing an older value.
class FieldTimesSentOrNot : public ServerPutBackTest, public ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(ServerPutBackTest, FieldTimesSentOrNot, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "kept_times_sent" : "no_times_sent"; });
TEST_P(FieldTimesSentOrNot, AFieldAPullWroteGoesAgainWithTheTimeOfTheChangeThatMadeIt) {
  const std::string renamed = page("Plan");
  const std::string taken_back = page("Page");
  const auto task = create_task(conn(), NewPmTask{.title = "Relecture"});
  ASSERT_TRUE(task) << task.error().display();
  ASSERT_TRUE(db::run(conn(),
                      "INSERT INTO property_definitions (id, object_type_id, owner_object_id, name, value_kind, "
                      "container_kind, position) VALUES ('d-note', NULL, ?1, 'Note', 'text', 'single', 0)",
                      {renamed}));
  ASSERT_TRUE(capture_changed_fields(conn()));
  auto event = [&](const std::string& id, const std::string& object, const char* kind,
                   std::optional<std::string> definition, const std::string& value, std::int64_t at) {
    ASSERT_TRUE(db::run(conn(),
                        "INSERT INTO object_events (id, object_id, event_kind, property_definition_id, next_value, "
                        "changed_at_ms, sync_revision) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1)",
                        {id, object, kind, definition, value, at}));
  };
  // Under a run the server lost: Bob's name of the second page, late.
  WorkspaceSnapshot first = server_at(2);
  first.revision_lineage = "run-0";
  for (auto& o : first.objects)
    if (o.id == taken_back) o.name = "Page de Bob";
  event("e-bob", taken_back, "name", std::nullopt, "\"Page de Bob\"", 90'000);
  ASSERT_TRUE(apply_snapshot(conn(), first));
  ASSERT_TRUE(write_last_pulled_lineage(conn(), PulledLineage{"run-0", 2}));
  // Under the next run: the first page renamed, given an icon and a note,
  // the second one's older name taken back.
  event("e-nom", renamed, "name", std::nullopt, "\"Plan de Bob\"", 5'000);
  event("e-nom-avant", renamed, "name", std::nullopt, "\"Plan\"", 3'000);
  event("e-note", renamed, "property", std::string("d-note"), "\"note\"", 6'000);
  event("e-note-autre", renamed, "property", std::string("d-note"), "\"autre note\"", 6'500);
  WorkspaceSnapshot second = server_at(4);
  second.revision_lineage = "run-1";
  for (auto& o : second.objects) {
    if (o.id == renamed) {
      o.name = "Plan de Bob";
      o.icon = "🌲";
      o.updated_at = 7;
    }
    if (o.id == taken_back) {
      o.name = "Page";
      o.updated_at = 8;
    }
    if (o.id == task->id) o.updated_at = 9;
  }
  for (auto& t : second.pm_tasks)
    if (t.object_id == task->id) t.deadline = "2027-03-01";
  auto values = std::ranges::find(second.object_values, renamed, &ObjectValues::object_id);
  if (values == second.object_values.end()) values = second.object_values.insert(values, ObjectValues{renamed, {}, {}});
  values->values.push_back(PropertyValue{renamed, "d-note", "\"note\""});
  if (GetParam()) second.field_times = std::vector<FieldChangeTime>{};
  ASSERT_TRUE(apply_snapshot(conn(), second));
  ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_queue"));

  WorkspaceSnapshot server = server_at(3);
  server.revision_lineage = "run-1";
  server.revision_lineages = std::vector<LineageStretch>{{1, "run-1"}};
  for (auto& o : server.objects) {
    if (o.id == renamed) {
      o.name = "Plan";
      o.icon.reset();
    }
    if (o.id == taken_back) o.name = "Page de Bob";
  }
  for (auto& t : server.pm_tasks)
    if (t.object_id == task->id) t.deadline.reset();
  std::erase_if(server.object_values, [&](const ObjectValues& v) { return v.object_id == renamed; });
  std::vector<std::string> lines;
  for (const auto& op : sent_again(server)) {
    auto line = [&](const std::string& id, const auto& set) {
      std::string text = id;
      for (std::size_t i = 0; set.changed.has_value() && i < set.changed->size(); ++i)
        text += " " + (*set.changed)[i] + "@" +
                (set.changed_at.has_value() && i < set.changed_at->size() ? std::to_string((*set.changed_at)[i]) : "-");
      lines.push_back(text);
    };
    if (const auto* row = std::get_if<MetadataOp::UpsertObject>(&op.data)) line(row->record->id, *row);
    if (const auto* set = std::get_if<MetadataOp::SetPropertyValues>(&op.data)) line("valeurs " + set->object_id, *set);
    if (const auto* facet = std::get_if<MetadataOp::UpsertTaskDetails>(&op.data)) line("tâche", *facet);
  }
  std::ranges::sort(lines);
  auto made_at = [&](const std::string& id) {
    return std::to_string(std::ranges::find(second.objects, id, &Object::id)->created_at * 1000);
  };
  std::vector<std::string> expected = {renamed + " icon@" + (GetParam() ? made_at(renamed) : "7000") + " name@5000",
                                       taken_back + " name@8000", "valeurs " + renamed + " d-note@6000",
                                       "tâche deadline@" + (GetParam() ? made_at(task->id) : "9000")};
  std::ranges::sort(expected);
  EXPECT_EQ(lines, expected);
}

// Where pulls saw the server hold a field another member wrote (its icon,
// pulled at revision 4 of run-1), run after run of the server, and whether
// a server put back finds it lost. A run of a file that holds an earlier
// listing lists nothing more: that listing is held wherever the later one
// would be. A listing the server lost stays beside the next run's, a
// backup from before the loss holding it still; a table that listed every
// run keeps the first the server holds.
struct Listing {
  std::int64_t revision = 0;
  std::string lineage;
  std::optional<std::vector<LineageStretch>> stretches;
  std::optional<std::string> icon;  // written by this pull
};
struct PutBackSeen {
  Listing server;
  bool lost = false;
};
struct PulledFieldRunsCase {
  const char* name;
  std::vector<std::string> listed_before;  // "lineage@revision", besides run-1@4
  std::vector<Listing> pulls;
  std::vector<std::string> rows;
  std::vector<PutBackSeen> put_backs;
};

// The runs that a field and a row a pull saw go through alike.
std::vector<PulledFieldRunsCase> listing_runs_cases() {
  using Runs = std::vector<LineageStretch>;
  const Runs four = {{1, "run-1"}, {5, "run-2"}, {7, "run-3"}, {9, "run-4"}};
  const Runs restored = {{1, "run-1"}, {4, "run-2"}};
  return {
      {"runs of one file",
       {},
       {{6, "run-2", Runs(four.begin(), four.begin() + 2), {}},
        {8, "run-3", Runs(four.begin(), four.begin() + 3), {}},
        {10, "run-4", four, {}}},
       {"run-1@4"},
       {{{6, "run-5", Runs{{1, "run-1"}, {5, "run-2"}, {6, "run-5"}}, {}}, false},
        {{3, "run-5", Runs{{1, "run-1"}, {3, "run-5"}}, {}}, true}}},
      {"a run of a file put back to before the listing",
       {},
       {{5, "run-2", restored, {}}, {7, "run-3", Runs{{1, "run-1"}, {4, "run-2"}, {6, "run-3"}}, {}}},
       {"run-1@4", "run-2@5"},
       {{{7, "run-9", Runs{{1, "run-1"}, {7, "run-9"}}, {}}, false},
        {{6, "run-9", Runs{{1, "run-1"}, {4, "run-2"}, {6, "run-9"}}, {}}, false},
        {{3, "run-9", Runs{{1, "run-1"}, {4, "run-9"}}, {}}, true}}},
      {"a table that listed every run",
       {"run-0@2", "run-2@6", "run-3@8"},
       {{10, "run-4", four, {}}},
       {"run-0@2", "run-1@4"},
       {{{8, "run-9", Runs{{1, "run-1"}, {5, "run-2"}, {8, "run-9"}}, {}}, false},
        {{3, "run-9", Runs{{1, "run-1"}, {3, "run-9"}}, {}}, true}}},
      {"a server that names no runs",
       {},
       {{6, "run-2", std::nullopt, {}}},
       {"run-1@4", "run-2@6"},
       {{{6, "run-2", Runs{{1, "run-1"}, {5, "run-2"}}, {}}, false}}}};
}

TEST_F(ServerPutBackTest, AFieldAPullWroteIsListedOnceForTheRunsOfAFileThatHoldsIt) {
  using Runs = std::vector<LineageStretch>;
  const Runs one = {{1, "run-1"}};
  const Runs four = {{1, "run-1"}, {5, "run-2"}, {7, "run-3"}, {9, "run-4"}};
  std::vector<PulledFieldRunsCase> cases = listing_runs_cases();
  cases.push_back({"a later pull that writes the field again",
       {"run-0@2"},
       {{6, "run-2", Runs(four.begin(), four.begin() + 2), "🌊"}, {10, "run-4", four, {}}},
       {"run-2@6"},
       {{{5, "run-9", Runs{{1, "run-1"}, {5, "run-9"}}, {}}, true},
        {{8, "run-9", Runs{{1, "run-1"}, {5, "run-2"}, {8, "run-9"}}, {}}, false}}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db::run(conn(), "DELETE FROM sync_pulled_fields"));
    // Another member's page, as far as this copy knows.
    const std::string id = page(std::string("Page ") + c.name);
    ASSERT_TRUE(conn().execute_batch("DELETE FROM sync_queue; DELETE FROM sync_changed_fields;"));
    ASSERT_TRUE(capture_changed_fields(conn()));
    ASSERT_TRUE(write_last_pulled_lineage(conn(), PulledLineage{"run-1", 2}));
    std::int64_t stamp = 7;
    auto pull = [&](const Listing& at) {
      WorkspaceSnapshot s = server_at(at.revision);
      s.revision_lineage = at.lineage;
      s.revision_lineages = at.stretches;
      for (auto& o : s.objects)
        if (o.id == id && at.icon) {
          o.icon = at.icon;
          o.updated_at = ++stamp;
        }
      ASSERT_TRUE(apply_snapshot(conn(), s));
      ASSERT_TRUE(write_last_pulled_lineage(conn(), PulledLineage{at.lineage, at.revision}));
    };
    pull({4, "run-1", one, "🌲"});
    for (const auto& listed : c.listed_before) {
      const auto at = listed.find('@');
      auto added = db::run(conn(),
                          "INSERT INTO sync_pulled_fields (entity_kind, entity_id, field, lineage, revision, "
                          "changed_at_ms) SELECT entity_kind, entity_id, field, ?2, ?3, changed_at_ms "
                          "FROM sync_pulled_fields WHERE entity_id = ?1 AND lineage = 'run-1'",
                          {id, listed.substr(0, at), std::int64_t{std::stoll(listed.substr(at + 1))}});
      ASSERT_TRUE(added) << added.error().display();
    }
    for (const auto& listing : c.pulls) pull(listing);
    EXPECT_EQ(db::read_all_rows(conn(),
                                "SELECT lineage || '@' || revision FROM sync_pulled_fields WHERE entity_id = ?1 "
                                "AND field = 'icon' ORDER BY revision",
                                {id}, db::column_text)
                  .value(),
              c.rows);
    // The pull's working tables are left empty, whatever they held.
    EXPECT_EQ(db::read_one_row(conn(),
                               "SELECT (SELECT COUNT(*) FROM temp.ombrel_listings_held) + (SELECT COUNT(*) FROM "
                               "temp.ombrel_server_runs) + (SELECT COUNT(*) FROM temp.ombrel_pulled_written)",
                               {}, db::column_integer)
                  .value(),
              0);
    for (const auto& [server, lost] : c.put_backs) {
      SCOPED_TRACE(server.lineage + "@" + std::to_string(server.revision));
      auto fields =
          fields_pulled_from_what_the_server_lost(conn(), "object", id, server.revision, server.lineage, server.stretches);
      ASSERT_TRUE(fields) << fields.error().display();
      EXPECT_EQ(std::ranges::count(*fields, std::string("icon"), &std::pair<std::string, std::int64_t>::first),
                lost ? 1 : 0);
    }
  }
}

// A tag another member made and an object another member deleted for
// good, which a pull at revision 4 of run-1 saw the server hold, are listed
// run after run as the fields a pull wrote are: once for the runs of a file
// that holds a listing, the first of those kept, one the server lost kept
// beside the next run's.
TEST_F(ServerPutBackTest, ARowAPullSawIsListedOnceForTheRunsOfAFileThatHoldsIt) {
  const std::vector<LineageStretch> one = {{1, "run-1"}};
  std::vector<PulledFieldRunsCase> cases = listing_runs_cases();
  cases.push_back({"pulls of one run", {}, {{5, "run-1", one, {}}, {6, "run-1", one, {}}}, {"run-1@4"}, {}});
  ASSERT_TRUE(conn().execute_batch(
      "INSERT INTO tags (id, name, color) VALUES ('rouge', 'Rouge', '#f00');"
      "INSERT INTO purged_objects (object_id, purged_at) VALUES ('effacée', 1);"));
  for (const auto& [kind, id] : {std::pair{std::string_view("tag"), "rouge"}, {kPulledPurge, "effacée"}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(kind) + ", " + c.name);
      ASSERT_TRUE(conn().execute_batch("DELETE FROM sync_pulled_rows; DELETE FROM sync_queue;"));
      ASSERT_TRUE(write_last_pulled_lineage(conn(), PulledLineage{"run-1", 4}));
      std::vector<std::string> listed = c.listed_before;
      listed.push_back("run-1@4");
      for (const auto& at : listed) {
        const auto sign = at.find('@');
        ASSERT_TRUE(db::run(conn(), "INSERT INTO sync_pulled_rows (entity_kind, entity_id, lineage, revision) VALUES (?1, ?2, ?3, ?4)",
                            {kind, id, at.substr(0, sign), std::int64_t{std::stoll(at.substr(sign + 1))}}));
      }
      for (const auto& at : c.pulls) {
        WorkspaceSnapshot s = server_at(at.revision);
        s.revision_lineage = at.lineage;
        s.revision_lineages = at.stretches;
        // With the journal's part, which lists the purges.
        s.object_events_cursor = EventsCursor{at.revision, std::nullopt};
        s.purged_objects = {"effacée"};
        ASSERT_TRUE(apply_snapshot(conn(), s));
        ASSERT_TRUE(write_last_pulled_lineage(conn(), PulledLineage{at.lineage, at.revision}));
      }
      auto rows = db::read_all_rows(conn(),
                                    "SELECT lineage || '@' || revision FROM sync_pulled_rows WHERE entity_kind = ?1 "
                                    "AND entity_id = ?2 ORDER BY revision",
                                    {kind, id}, db::column_text);
      ASSERT_TRUE(rows) << rows.error().display();
      EXPECT_EQ(*rows, c.rows);
      for (const auto& [server, lost] : c.put_backs) {
        SCOPED_TRACE(server.lineage + "@" + std::to_string(server.revision));
        auto found =
            rows_pulled_from_what_the_server_lost(conn(), kind, server.revision, server.lineage, server.stretches);
        ASSERT_TRUE(found) << found.error().display();
        EXPECT_EQ(std::ranges::count(*found, std::string(id)), lost ? 1 : 0);
      }
    }
  }
}

}  // namespace
}  // namespace ombrel
