// Building a snapshot on a host, and applying it to a guest: the lists and
// their pages, the up-to-date test, the entities a queued operation
// shields, and a whole round trip through the JSON text.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "core/access/members.hpp"
#include "core/base/digest.hpp"
#include "core/content/content_cache.hpp"
#include "core/content/content_store.hpp"
#include "core/content/references.hpp"
#include "core/content/search.hpp"
#include "core/db/rows.hpp"
#include "core/history/trash.hpp"
#include "core/journal/event_exchange.hpp"
#include "core/model/object_types.hpp"
#include "core/model/objects.hpp"
#include "core/model/properties.hpp"
#include "core/model/property_values.hpp"
#include "core/model/settings.hpp"
#include "core/model/tags.hpp"
#include "core/model/tree.hpp"
#include "core/model/type_deletion.hpp"
#include "core/model/type_suggestions.hpp"
#include "core/model/views.hpp"
#include "core/pm/bugs.hpp"
#include "core/pm/labels.hpp"
#include "core/pm/links.hpp"
#include "core/pm/milestones.hpp"
#include "core/pm/notifications.hpp"
#include "core/pm/tasks.hpp"
#include "core/query/events.hpp"
#include "core/query/trash.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/sync/changed_fields.hpp"
#include "core/sync/snapshot_apply.hpp"
#include "core/sync/snapshot_build.hpp"
#include "core/testing/pm_workspace.hpp"

namespace ombrel {
namespace {

constexpr std::int64_t kNow = 2'000'000'000;

void must(const Status& s) { ASSERT_TRUE(s) << s.error().display(); }

// Every row of `tables` on `conn`, as one text, rows sorted.
std::string dump(db::Connection& conn, std::initializer_list<const char*> tables,
                 std::initializer_list<const char*> left_out = {}) {
  std::string out;
  for (const char* table : tables) {
    auto columns =
        db::read_all_rows(conn, "SELECT name FROM pragma_table_info(?1)", {table}, db::column_text);
    EXPECT_TRUE(columns);
    std::string expr = "''";
    for (const auto& c : *columns) {
      bool skip = false;
      for (const char* l : left_out) skip = skip || c == l;
      if (!skip) expr += " || quote(\"" + c + "\") || ','";
    }
    auto rows =
        db::read_all_rows(conn, "SELECT " + expr + " FROM " + table + " ORDER BY 1", {}, db::column_text);
    EXPECT_TRUE(rows) << rows.error().display();
    out += table;
    out += ":\n";
    for (const auto& r : *rows) out += r + "\n";
  }
  return out;
}

class SnapshotTest : public testing::PmWorkspace {
 protected:
  void SetUp() override {
    PmWorkspace::SetUp();
    auto c = open_workspace_db(dir_ / "guest.db");
    ASSERT_TRUE(c) << c.error().display();
    guest_.emplace(std::move(*c));
    auto migrated = migrate_workspace_db(*guest_);
    ASSERT_TRUE(migrated) << migrated.error().display();
  }
  db::Connection& guest() { return *guest_; }

  Object object(std::string_view type_id, std::string_view name) {
    auto made =
        create_object_with_baseline(conn(), NewObject{std::string(type_id), std::string(name), {}, {}});
    EXPECT_TRUE(made) << made.error().display();
    return made ? *made : Object{};
  }
  WorkspaceSnapshot build(std::optional<EventsCursor> events = std::nullopt, ThinningsCursor thinnings = {}) {
    auto s = build_workspace_snapshot(conn(), events, thinnings, kNow);
    EXPECT_TRUE(s) << s.error().display();
    return s ? *s : WorkspaceSnapshot{};
  }
  std::int64_t revision() { return *read_metadata_revision(conn()); }
  // `n` events of one object, stamped as a push would stamp them.
  void push_events(const std::string& object_id, int n) {
    std::vector<ObjectEvent> events;
    for (int i = 0; i < n; ++i) {
      ObjectEvent e;
      char id[96];
      std::snprintf(id, sizeof id, "ev-%s-%05d", object_id.c_str(), i);
      e.id = id;
      e.object_id = object_id;
      e.event_kind = "renamed";
      e.previous_value = R"("a")";
      e.next_value = R"("b")";
      e.changed_at_ms = 1'000 + i;
      events.push_back(std::move(e));
    }
    auto pushed = append_pushed_object_events(conn(), events);
    ASSERT_TRUE(pushed) << pushed.error().display();
    ASSERT_EQ(pushed->inserted, n);
    ASSERT_TRUE(bump_metadata_revision(conn()));
  }
  void thinning(std::int64_t day, std::int64_t at_revision) {
    must(db::run(conn(), "INSERT INTO history_thinnings (day, object_ids, revision) VALUES (?1, '[]', ?2)",
                 {day, at_revision}));
  }
  void queue(db::Connection& on, std::string_view kind, std::string_view id) {
    must(db::run(on,
                 "INSERT INTO sync_queue (entity_kind, entity_id, operation, payload, created_at) VALUES "
                 "(?1, ?2, 'upsert', '{}', 0)",
                 {kind, id}));
  }
  std::int64_t guest_count(std::string_view sql, std::initializer_list<db::Param> params = {}) {
    auto n = db::read_one_row(guest(), sql, params, db::column_integer);
    EXPECT_TRUE(n) << n.error().display();
    return n ? *n : -1;
  }
  std::string guest_text(std::string_view sql, std::initializer_list<db::Param> params) {
    auto text = db::read_one_row(guest(), sql, params, db::column_text);
    EXPECT_TRUE(text) << text.error().display();
    return text ? *text : std::string();
  }
  // The fields the guest's queued change of a row still names; "(absent)" for a row it sends whole.
  std::vector<std::string> waiting_fields(std::string_view kind, std::string_view id) {
    auto waiting = noted_changed_fields(guest(), kind, id);
    EXPECT_TRUE(waiting) << waiting.error().display();
    return waiting ? waiting->value_or(std::vector<std::string>{"(absent)"}) : std::vector<std::string>{};
  }
  void apply(const WorkspaceSnapshot& s) {
    auto applied = apply_snapshot(guest(), s);
    ASSERT_TRUE(applied) << applied.error().display();
  }

  // One record of every kind the snapshot carries, `events` journal events
  // of one object and a thinning.
  struct OneOfEach {
    std::string type_id, tag_id, ws;
    Object a, b, w;
    PmTask t;
    PmTestCase tc;
  };
  void fill_one_of_each(int events) {
  auto type = insert_object_type(conn(), "Livre");
  ASSERT_TRUE(type);
  one_.type_id = type->id;
  PropertyDefinition d;
  d.id = "auteur";
  d.object_type_id = type->id;
  d.name = "Auteur";
  d.value_kind = "text";
  d.container_kind = "single";
  must(upsert_property_definition_row(conn(), d));
  must(db::run(
      conn(),
      "INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, position) "
      "VALUES ('rel', ?1, 'Suite', 'relation', 'list', 1)",
      {type->id}));
  const Object a = one_.a = object(type->id, "Dune");
  const Object b = one_.b = object(type->id, "Le Messie");
  const Object w = one_.w = object("whiteboard", "Tableau");
  must(replace_property_value_rows(conn(), a.id, std::vector{PropertyValue{a.id, "auteur", R"("Herbert")"}},
                                   nullptr));
  must(replace_relation_value_rows(conn(), a.id, std::vector{RelationValue{a.id, "rel", b.id, 0}}, nullptr));
  auto tag = insert_tag(conn(), "Classique", std::nullopt);
  ASSERT_TRUE(tag);
  one_.tag_id = tag->id;
  must(replace_object_tags(conn(), a.id, std::vector{tag->id}, nullptr));
  ASSERT_TRUE(replace_object_references(conn(), a.id, {b.id}));
  auto indexed = apply_whiteboard_search_text(conn(), w.id, "Tableau\npost-it");
  ASSERT_TRUE(indexed && *indexed);
  ASSERT_EQ(count("SELECT COUNT(*) FROM search_index WHERE object_id = ?1", {w.id}), 1) << w.object_type_id;
  must(upsert_tree_entry_row(conn(), TreeEntry{a.id, "object", std::nullopt, 0}));
  must(upsert_tree_entry_row(conn(), TreeEntry{b.id, "object", a.id, 0}));
  must(trash_insert_row(
      conn(), TrashEntry{"trash-1", "gone", R"({"snapshot_version":6,"display_name":"Parti","children":[]})",
                         9, std::string("ana")}));
  must(upsert_workspace_setting(conn(), "history_days", "30"));
  must(upsert_member_row(conn(), "ana", "Ana", "ana@example.org", "owner", std::string("p-ana")));
  const std::string ws = one_.ws = workstream("Chantier");
  const PmTask t = one_.t = task("Écrire", ws);
  const PmTestCase tc = one_.tc = test_case(ws);
  must(upsert_milestone_row(conn(), PmMilestone{"m1", "Jalon", "2030-01-01", {}, {}, {}, {}, 1}));
  must(upsert_task_type(conn(), PmTaskType{"tt1", "Bogue", "#f00", 0}));
  must(upsert_discipline(conn(), PmDiscipline{"di1", "Dessin", "#0f0", 0}));
  ASSERT_TRUE(insert_object_type_view(conn(), type->id, "Tous", "table", "{}"));
  ASSERT_TRUE(create_workstream_link(conn(), ws, "object", a.id, true));
  ASSERT_TRUE(link_test_case_bug(conn(), tc.id, t.id, std::nullopt));
  must(upsert_pm_notification_row(conn(), PmNotification{"n1", "mention", "ana", "bob", t.id, {}, "ctx", 3}));
  push_events(a.id, events);
  thinning(3, revision());
  }

  std::optional<db::Connection> guest_;
  OneOfEach one_;
};

// ---- building ---------------------------------------------------------------

TEST_F(SnapshotTest, PagesEventsAndThinningsByTheClientsCursors) {
  const Object o = object("page", "Journal");
  push_events(o.id, 2'001);
  thinning(10, revision());
  const std::int64_t rev = revision();
  const auto total = count("SELECT COUNT(*) FROM object_events");

  struct Case {
    const char* name;
    std::optional<EventsCursor> events;
    ThinningsCursor thinnings;
    std::size_t events_sent;
    bool cursor_has_id;
    std::optional<std::int64_t> thinnings_cursor;
    std::size_t thinnings_sent;
  };
  const Case cases[] = {
      {"no cursor", std::nullopt, {true, 0}, 0, false, std::nullopt, 0},
      {"first pull", kJournalStart, {true, 0}, 2'000, true, 1, 0},
      {"cursor above the revision starts over",
       EventsCursor{rev + 5, std::nullopt},
       {true, 0},
       2'000,
       true,
       std::nullopt,
       0},
      {"caught up, no newer instruction", EventsCursor{rev, std::nullopt}, {true, 1}, 0, false, 1, 0},
      {"caught up, one newer instruction", EventsCursor{rev, std::nullopt}, {true, 0}, 0, false, 1, 1},
      {"caught up, no thinning cursor",
       EventsCursor{rev, std::nullopt},
       {false, 0},
       0,
       false,
       std::nullopt,
       0},
  };
  for (const auto& c : cases) {
    const auto s = build(c.events, c.thinnings);
    std::size_t sent = 0;
    for (const auto& group : s.object_events) sent += group.events.size();
    EXPECT_EQ(sent, c.events_sent) << c.name;
    EXPECT_EQ(s.object_events_cursor.has_value(), c.events.has_value()) << c.name;
    if (s.object_events_cursor) {
      EXPECT_EQ(s.object_events_cursor->event_id.has_value(), c.cursor_has_id) << c.name;
    }
    EXPECT_EQ(s.history_thinnings_cursor, c.thinnings_cursor) << c.name;
    EXPECT_EQ(s.history_thinnings.size(), c.thinnings_sent) << c.name;
    EXPECT_EQ(s.revision, rev) << c.name;
  }

  // The rest of the log follows the first page's cursor, up to (revision, null).
  const auto first = build(kJournalStart, {true, 0});
  const auto second = build(first.object_events_cursor, {true, 0});
  std::size_t sent = 0;
  for (const auto& group : second.object_events) sent += group.events.size();
  EXPECT_EQ(static_cast<std::int64_t>(2'000 + sent), total);
  EXPECT_EQ(second.object_events_cursor, (EventsCursor{rev, std::nullopt}));
  EXPECT_EQ(second.history_thinnings_cursor, 1);
  EXPECT_EQ(second.history_thinnings.size(), 1u);
}

// A client that holds the workspace at the present revision gets the next
// page of the journal alone; one behind it gets the whole snapshot.
TEST_F(SnapshotTest, TheJournalAloneGoesOnlyToAClientAtThePresentRevision) {
  const Object o = object("page", "Journal");
  push_events(o.id, 3);
  const std::int64_t rev = revision();
  for (const bool current : {true, false}) {
    SCOPED_TRACE(current ? "at the present revision" : "behind it");
    auto s = build_journal_page_since(conn(), current ? rev : rev - 1, kJournalStart, {true, 0}, kNow);
    ASSERT_TRUE(s) << s.error().display();
    EXPECT_EQ(s->events_alone, current ? std::optional<bool>(true) : std::nullopt);
    EXPECT_EQ(s->revision, rev);
    EXPECT_EQ(s->objects.empty(), current);
    std::size_t sent = 0;
    for (const auto& group : s->object_events) sent += group.events.size();
    EXPECT_GE(sent, 3u);
  }
}

TEST_F(SnapshotTest, ANoCursorRequestWritesNoBaselines) {
  must(db::run(conn(),
               "INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at) "
               "VALUES ('old', 'page', 'Ancien', 0, 5, 5)"));
  const auto before = revision();
  build();
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events WHERE object_id = 'old'"), 0);
  EXPECT_EQ(revision(), before);
  build(kJournalStart, {});
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events WHERE object_id = 'old' AND is_baseline = 1"), 1);
  EXPECT_EQ(revision(), before + 1);
}

// A copy at the present revision that takes the journal alone still gets
// the baseline of an object old enough to need one, written before its
// page, and the revision that moved to.
TEST_F(SnapshotTest, TheJournalAloneBringsTheBaselinesDueBeforeItsPage) {
  must(db::run(conn(),
               "INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at) "
               "VALUES ('old', 'page', 'Ancien', 0, 5, 5)"));
  const auto before = revision();
  auto s = build_journal_page_since(conn(), before, kJournalStart, {true, 0}, kNow);
  ASSERT_TRUE(s) << s.error().display();
  EXPECT_EQ(s->events_alone, std::optional<bool>(true));
  EXPECT_EQ(s->revision, before + 1);
  EXPECT_EQ(revision(), before + 1);
  std::size_t baselines = 0;
  for (const auto& group : s->object_events)
    for (const auto& e : group.events) baselines += e.object_id == "old" && e.is_baseline;
  EXPECT_EQ(baselines, 1u);
}

TEST_F(SnapshotTest, UnchangedSinceOnlyWhenNothingIsNew) {
  const Object o = object("page", "A");
  push_events(o.id, 3);
  thinning(1, revision());
  const std::int64_t rev = revision();
  struct Case {
    const char* name;
    std::int64_t since;
    std::optional<EventsCursor> events;
    ThinningsCursor thinnings;
    bool unchanged;
  };
  const Case cases[] = {
      {"all caught up", rev, EventsCursor{rev, std::nullopt}, {true, 1}, true},
      {"no cursors at all", rev, std::nullopt, {}, true},
      {"older revision", rev - 1, EventsCursor{rev, std::nullopt}, {true, 1}, false},
      {"cursor inside a page", rev, EventsCursor{rev, "e"}, {true, 1}, false},
      {"cursor behind", rev, EventsCursor{rev - 1, std::nullopt}, {true, 1}, false},
      {"newer instruction", rev, EventsCursor{rev, std::nullopt}, {true, 0}, false},
  };
  for (const auto& c : cases) {
    auto r = snapshot_unchanged_since(conn(), c.since, c.events, c.thinnings);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(*r, c.unchanged) << c.name;
  }
  EXPECT_EQ(revision(), rev);  // the test only reads
}

TEST_F(SnapshotTest, ListsLocalDefinitionsOnceAfterTheTypesAndNoFolders) {
  auto type = insert_object_type(conn(), "Livre");
  ASSERT_TRUE(type);
  const Object owner = object(type->id, "Dune");
  auto def = [&](std::string id, std::optional<std::string> type_id, std::optional<std::string> owner_id) {
    PropertyDefinition d;
    d.id = std::move(id);
    d.object_type_id = std::move(type_id);
    d.owner_object_id = std::move(owner_id);
    d.name = d.id;
    d.value_kind = "text";
    d.container_kind = "single";
    must(upsert_property_definition_row(conn(), d));
  };
  def("local-1", std::nullopt, owner.id);
  def("type-1", type->id, std::nullopt);
  def("local-2", std::nullopt, owner.id);
  def("local-3", std::nullopt, owner.id);
  const auto s = build();
  std::vector<std::string> ids;
  for (const auto& d : s.property_definitions)
    if (d.id.starts_with("local") || d.id.starts_with("type")) ids.push_back(d.id);
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_EQ(ids[0], "type-1");
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "local-2"), 1);
  EXPECT_TRUE(s.folders.empty());
  EXPECT_TRUE(s.whiteboards.empty());
  EXPECT_EQ(s.snapshot_at, 0);
  EXPECT_FALSE(s.my_role);
}

// A trash row the guest holds whole stays whole while it is the host's to
// the letter, or while the host names no digest (an older host); other
// than the host's, it goes light under the host's name. A light row stays
// light under the host's name, which it takes (the host may have made the
// row again), with the text it keeps; a new deletion stamp lands either way.
TEST_F(SnapshotTest, AWholeTrashRowOtherThanTheHostsGoesLight) {
  const auto whole = [](const std::string& id, std::uint8_t byte) {
    return write_trash_snapshot(TrashSnapshot{.snapshot_version = 6,
                                              .entry = TreeEntry{id, "object", std::nullopt, 0},
                                              .object = Object{.id = id, .object_type_id = "page", .name = "Plan"},
                                              .content_state = ContentBytes{1, byte}});
  };
  struct Case {
    std::string id, host, held;
    std::optional<std::string> host_by, held_by;
    bool older_host;
    std::string after;  // "whole", "light"
  };
  const auto light_with_text = [](const std::string& id, const std::string& name) {
    TrashSnapshot light = light_trash_snapshot(id, name, "object");
    light.content_state = ContentBytes{1, 9};
    return write_trash_snapshot(light);
  };
  const std::vector<Case> cases = {
      {"t-same", whole("o1", 1), whole("o1", 1), "ana", "ana", false, "whole"},
      {"t-renamed", whole("o6", 8), write_trash_snapshot(light_trash_snapshot("o6", "Ancien plan", "object")), "ana",
       "ana", false, "light"},
      {"t-renamed-text", whole("o7", 9), light_with_text("o7", "Ancien plan"), "ana", "ana", false, "light"},
      {"t-light-text", whole("o8", 9), light_with_text("o8", "Plan"), "ana", "ana", false, "light"},
      {"t-other", whole("o2", 2), whole("o2", 3), "ana", "ana", false, "light"},
      {"t-light", whole("o3", 4), write_trash_snapshot(light_trash_snapshot("o3", "Plan", "object")), "ana", "ana",
       false, "light"},
      {"t-older", whole("o4", 5), whole("o4", 6), "ana", "ana", true, "whole"},
      {"t-by", whole("o5", 7), whole("o5", 7), "bob", "ana", false, "whole"},
  };
  for (const auto& c : cases) {
    must(trash_insert_row(conn(), TrashEntry{c.id, "o" + c.id.substr(2), c.host, 5, c.host_by}));
    must(trash_insert_row(guest(), TrashEntry{c.id, "o" + c.id.substr(2), c.held, 5, c.held_by}));
  }
  WorkspaceSnapshot s = build();
  for (auto& meta : s.trash)
    for (const auto& c : cases)
      if (meta.id == c.id && c.older_host) meta.snapshot_digest.reset();
  apply(s);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto row = get_trash_entry(guest(), c.id);
    ASSERT_TRUE(row && *row);
    EXPECT_EQ(trash_entry_content_pending((*row)->snapshot), c.after == "light");
    if (c.after == "whole") {
      EXPECT_EQ((*row)->snapshot, c.held);
    } else {
      EXPECT_EQ(trash_snapshot_display_name((*row)->snapshot), std::optional<std::string>("Plan"));
      EXPECT_EQ(trash_entry_keeps_given_text((*row)->snapshot), trash_entry_meta(c.held)->content_state.has_value());
    }
    EXPECT_EQ((*row)->deleted_by, c.host_by);
  }
}

// The text a guest gave the host with a trash row stays with its page when
// the pull takes the row: its own row the host keeps under another id
// leaves its text in the host's row, held light; its light row kept for a
// page the host holds alive again gives the page its text back, unsent; and
// a page the host moved to its trash leaves the guest's text in the row.
TEST_F(SnapshotTest, TheTextAGuestGaveWithATrashRowStaysWithItsPage) {
  const ContentBytes text{1, 1, 6, 0, 4, 1, 1, 't', 1, 'x', 0};
  const Object merged = object("page", "Prise dans une autre entrée");
  const Object back = object("page", "Revenue");
  const Object trashed = object("page", "Mise à la corbeille là-bas");
  const Object plain = object("page", "Légère sans texte");
  const Object purged = object("page", "Purgée là-bas");
  apply(build());
  const auto trash_as = [](db::Connection& c, const std::string& object_id, const std::string& id) {
    auto row = move_to_trash(c, object_id, std::string("ana"));
    ASSERT_TRUE(row) << row.error().display();
    must(db::run(c, "UPDATE trash SET id = ?2 WHERE id = ?1", {row->id, id}));
  };
  trash_as(conn(), merged.id, "t-host");
  trash_as(conn(), trashed.id, "t-trashed");
  must(append_content_update(guest(), merged.id, text, std::nullopt));
  trash_as(guest(), merged.id, "t-mine");
  must(append_content_update(guest(), back.id, text, std::nullopt));
  trash_as(guest(), back.id, "t-back");
  auto whole = get_trash_entry(guest(), "t-back");
  ASSERT_TRUE(whole && *whole);
  auto kept = trash_snapshot_held_as((*whole)->snapshot, "Revenue");
  ASSERT_TRUE(kept);
  must(db::run(guest(), "UPDATE trash SET snapshot = ?1 WHERE id = 't-back'", {*kept}));
  must(append_content_update(guest(), trashed.id, text, std::nullopt));
  // A light row keeping nothing, of a page the host holds alive; this
  // copy's own row, with its text, of a page the host deleted for good.
  must(trash_insert_row(guest(), TrashEntry{"t-plain", plain.id,
                                            write_trash_snapshot(light_trash_snapshot(plain.id, "L", "object")), 5,
                                            std::nullopt}));
  must(db::run(guest(), "DELETE FROM objects WHERE id = ?1", {plain.id}));
  must(append_content_update(guest(), purged.id, text, std::nullopt));
  trash_as(guest(), purged.id, "t-purged");
  trash_as(conn(), purged.id, "t-purged-host");
  ASSERT_TRUE(purge_trash_entry(conn(), "t-purged-host", nullptr));

  apply(build());
  const auto kept_text = [&](const std::string& id) -> std::optional<ContentBytes> {
    auto row = get_trash_entry(guest(), id);
    if (!row || !*row || !trash_entry_keeps_given_text((*row)->snapshot)) return std::nullopt;
    auto parsed = parse_trash_snapshot((*row)->snapshot, id);
    return std::get<TrashSnapshot>(*parsed).content_state;
  };
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM trash WHERE id IN ('t-mine', 't-back')"), 0);
  EXPECT_EQ(kept_text("t-host"), std::optional<ContentBytes>(text));
  EXPECT_EQ(kept_text("t-trashed"), std::optional<ContentBytes>(text));
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM objects WHERE id = ?1", {trashed.id}), 0);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM content_cache WHERE target_id = ?1 AND dirty = 1", {back.id}), 1);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM content_cache WHERE target_id = ?1", {plain.id}), 0);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM trash WHERE id IN ('t-plain', 't-purged')"), 0);
  auto given_back = load_content_doc(guest(), back.id);
  ASSERT_TRUE(given_back) << given_back.error().display();
  EXPECT_TRUE(given_back->has_value());
}

// A page whose text waits unsent here, which the host moved to its trash:
// an editor's copy keeps it until its room takes the text; a reader's room
// takes nothing, so its copy lets the page go (a reader told by an older
// host too, which names no role, keeps it), its text kept in the host's row.
TEST_F(SnapshotTest, UnsentTextKeepsAPageTheHostTrashedOnlyWhereItsRoomTakesIt) {
  const ContentBytes text{1, 1, 6, 0, 4, 1, 1, 't', 1, 'x', 0};
  struct Case {
    std::optional<std::string> role;
    bool stays;
  };
  for (const Case& c : {Case{"editor", true}, Case{std::nullopt, true}, Case{"viewer", false}}) {
    SCOPED_TRACE(c.role.value_or("(none)"));
    const Object p = object("page", "Notes");
    apply(build());
    auto cached = cache_content_update_row(guest(), p.id, text, true);
    ASSERT_TRUE(cached && *cached);
    ASSERT_TRUE(move_to_trash(conn(), p.id, std::string("ana")));
    WorkspaceSnapshot s = build();
    s.my_role = c.role;
    apply(s);
    EXPECT_EQ(guest_count("SELECT COUNT(*) FROM objects WHERE id = ?1", {p.id}), c.stays ? 1 : 0);
    EXPECT_EQ(guest_count("SELECT COUNT(*) FROM trash WHERE original_entry_id = ?1", {p.id}), 1);
    auto row = db::read_one_row(guest(), "SELECT snapshot FROM trash WHERE original_entry_id = ?1", {p.id},
                                db::column_text);
    ASSERT_TRUE(row) << row.error().display();
    EXPECT_EQ(trash_entry_keeps_given_text(*row), !c.stays);
  }
}

// Two members linked the same object to the same workstream, or the same
// bug to a test case, offline, each under an id of its own; the server kept
// the first it was sent. The other copy takes the server's row in one pull:
// its own row under its own id stood in the way, and the pull then pruned
// it, leaving it no link at all until some later change brought a new pull.
TEST_F(SnapshotTest, ALinkHeldHereUnderAnotherIdTakesTheServersIdInOnePull) {
  const std::string ws = workstream("Chantier");
  const Object o = object("page", "Spécification");
  const PmTestCase tc = test_case(ws, "Cas");
  const PmTask t = task("Bogue", ws);
  must(upsert_workstream_link_row(conn(), PmWorkstreamLink{"l-server", ws, "object", o.id, true}));
  must(upsert_test_case_bug_row(conn(), PmTestCaseBug{"b-server", tc.id, t.id, 5, std::nullopt}));
  apply(build());
  must(db::run(guest(), "UPDATE pm_workstream_links SET id = 'l-mine', is_spec = 0"));
  must(db::run(guest(), "UPDATE pm_test_case_bugs SET id = 'b-mine'"));
  apply(build());
  for (const char* table : {"pm_workstream_links", "pm_test_case_bugs"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(dump(guest(), {table}), dump(conn(), {table}));
  }
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM pm_workstream_links WHERE id = 'l-server' AND is_spec = 1"), 1);
}

TEST_F(SnapshotTest, RelationsWithoutValuesStillMakeAnEntry) {
  const Object a = object("page", "A");
  const Object b = object("page", "B");
  must(db::run(
      conn(),
      "INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, position) "
      "VALUES ('rel', 'page', 'Lien', 'relation', 'list', 0)"));
  must(replace_relation_value_rows(conn(), a.id, std::vector{RelationValue{a.id, "rel", b.id, 0}}, nullptr));
  const auto s = build();
  ASSERT_EQ(s.object_values.size(), 1u);
  EXPECT_EQ(s.object_values[0].object_id, a.id);
  EXPECT_TRUE(s.object_values[0].values.empty());
  EXPECT_EQ(s.object_values[0].relations.size(), 1u);
}

TEST_F(SnapshotTest, TrashRowsKeepTheirPlaceEvenWhenTheirSnapshotIsUnreadable) {
  const std::string old_text = R"({"snapshot_version":6,"display_name":"Ancien"})";
  const std::string board_text = R"({"node":{"id":"n","parent_id":null,"type":"whiteboard","name":"Plan"}})";
  must(trash_insert_row(conn(), TrashEntry{"t-old", "e1", old_text, 5, std::nullopt}));
  must(trash_insert_row(conn(), TrashEntry{"t-bad", "e2", "pas du json", 7, std::string("ana")}));
  must(trash_insert_row(conn(), TrashEntry{"t-board", "e3", board_text, 6, std::nullopt}));
  auto metas = snapshot_trash_metas(conn());
  ASSERT_TRUE(metas) << metas.error().display();
  // Each with the digest of its snapshot text, read or not.
  EXPECT_EQ(*metas,
            (std::vector<TrashEntryMeta>{
                {"t-bad", "e2", "", "object", 7, std::string("ana"), sha256_hex("pas du json")},
                {"t-board", "e3", "Plan", "whiteboard", 6, std::nullopt, sha256_hex(board_text)},
                {"t-old", "e1", "Ancien", "object", 5, std::nullopt, sha256_hex(old_text)}}));
}

// A row listed deleted before deletions were timed has no time to give; the
// times of the others are still given, which a copy needs to keep them
// deleted.
TEST_F(SnapshotTest, TheDeletionTimesLeaveOutOnlyTheRowsListedBeforeDeletionsWereTimed) {
  must(db::run(conn(),
               "INSERT INTO deleted_rows (entity_kind, entity_id, deleted_at_ms) VALUES ('tag', 'avant', NULL), "
               "('tag', 'après', 1234)"));
  auto times = list_deletion_times(conn());
  ASSERT_TRUE(times) << times.error().display();
  EXPECT_EQ(*times, (std::vector<DeletionTime>{DeletionTime{"tag", "après", 1'234}}));
}

// ---- applying ---------------------------------------------------------------

TEST_F(SnapshotTest, QueuedEntitiesAreLeftAsTheUserLeftThem) {
  const Object kept = object("page", "Gardé");
  const Object gone = object("page", "Supprimé ici");
  const Object task_object = object("page", "Tâche");
  auto s = build();
  apply(s);
  ASSERT_EQ(guest_count("SELECT COUNT(*) FROM objects WHERE id IN (?1, ?2)", {kept.id, gone.id}), 2);

  // The guest deletes one object and creates another, both still queued.
  must(db::run(guest(), "DELETE FROM objects WHERE id = ?1", {gone.id}));
  queue(guest(), "object", gone.id);
  must(db::run(guest(),
               "INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at) "
               "VALUES ('local', 'page', 'Pas encore envoyé', 0, 1, 1)"));
  queue(guest(), "object", "local");
  must(upsert_tree_entry_row(guest(), TreeEntry{"local", "object", std::nullopt, 0}));
  queue(guest(), "tree_entry", "local");
  must(db::run(guest(), "UPDATE objects SET name = 'Renommé ici' WHERE id = ?1", {task_object.id}));
  queue(guest(), "whiteboard", task_object.id);
  queue(guest(), "purge_versions", kept.id);  // shields nothing
  must(db::run(guest(), "UPDATE objects SET name = 'Écrasé' WHERE id = ?1", {kept.id}));

  apply(s);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM objects WHERE id = ?1", {gone.id}), 0);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM objects WHERE id = 'local'"), 1);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM tree_entries WHERE id = 'local'"), 1);
  EXPECT_EQ(
      guest_count("SELECT COUNT(*) FROM objects WHERE id = ?1 AND name = 'Renommé ici'", {task_object.id}),
      1);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM objects WHERE id = ?1 AND name = 'Gardé'", {kept.id}), 1);
}

// A queued change of an object keeps on the guest the fields it changed
// there, and only those: the push carries them alone and the server writes
// them over its row, so the rest of the row is the server's (another
// member's rename, a new icon) once pulled, and no note says the guest
// changed it. A row made on the guest, not yet sent, stays whole.
TEST_F(SnapshotTest, AQueuedObjectTakesTheServersFieldsItDidNotChange) {
  struct Case {
    const char* what;
    const char* change;  // the guest's own, on its noting connection
    const char* name;    // the guest's name after the pull
    const char* icon;
    std::vector<std::string> waiting;  // the fields its queued change still names
    bool reindexed;                    // the name the pull gave it goes to the search index
  };
  const std::vector<Case> cases = {
      {"a value set, its stamp alone", "UPDATE objects SET updated_at = updated_at + 7 WHERE id = ?1", "Dune (Alice)",
       "📘", {"updated_at"}, true},
      {"a rename here", "UPDATE objects SET name = 'Dune (Bertrand)' WHERE id = ?1", "Dune (Bertrand)", "📘", {"name"},
       false},
      {"nothing changed, queued again", "SELECT ?1", "Dune (Alice)", "📘", {}, true},
  };
  ASSERT_TRUE(capture_changed_fields(guest()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Object dune = object("page", "Dune");
    const Object citing = object("page", "Cite Dune");  // its text holds the name it cites
    ASSERT_TRUE(replace_object_references(conn(), citing.id, {dune.id}));
    apply(build());
    must(db::run(guest(), "DELETE FROM sync_changed_fields"));
    must(db::run(guest(), c.change, {dune.id}));
    queue(guest(), "object", dune.id);
    must(db::run(conn(), "UPDATE objects SET name = 'Dune (Alice)', icon = '📘' WHERE id = ?1", {dune.id}));
    // Marks that a re-index would overwrite.
    must(db::run(guest(), "UPDATE search_index SET indexed_text = 'marque' WHERE object_id IN (?1, ?2)",
                 {dune.id, citing.id}));
    apply(build());
    EXPECT_EQ(guest_count("SELECT COUNT(*) FROM search_index WHERE object_id IN (?1, ?2) AND indexed_text = 'marque'",
                          {dune.id, citing.id}),
              c.reindexed ? 0 : 2);
    EXPECT_EQ(guest_text("SELECT name || '|' || COALESCE(icon, '') FROM objects WHERE id = ?1", {dune.id}),
              std::string(c.name) + "|" + c.icon);
    EXPECT_EQ(waiting_fields("object", dune.id), c.waiting);
    must(db::run(guest(), "DELETE FROM sync_queue"));
  }
  // A row made on the guest keeps all it holds.
  must(db::run(guest(), "DELETE FROM sync_changed_fields"));
  const Object made = object("page", "Fait ici");
  must(db::run(guest(),
               "INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at) "
               "VALUES (?1, 'page', 'Fait ici, pas envoyé', 0, 1, 1)",
               {made.id}));
  queue(guest(), "object", made.id);
  apply(build());
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM objects WHERE id = ?1 AND name = 'Fait ici, pas envoyé'", {made.id}), 1);
}

// So does a task's facet: the guest's assignee stays, the host's deadline comes.
TEST_F(SnapshotTest, AQueuedTaskTakesTheServersFieldsItDidNotChange) {
  ASSERT_TRUE(capture_changed_fields(guest()));
  const PmTask t = task("Écrire");
  apply(build());
  must(db::run(guest(), "DELETE FROM sync_changed_fields"));
  must(db::run(guest(), "UPDATE task_details SET assignee = 'bertrand' WHERE object_id = ?1", {t.id}));
  queue(guest(), "task_details", t.id);
  must(db::run(conn(), "UPDATE task_details SET deadline = '2030-01-01', assignee = 'alice' WHERE object_id = ?1",
               {t.id}));
  apply(build());
  EXPECT_EQ(
      guest_text("SELECT assignee || '|' || COALESCE(deadline, '') FROM task_details WHERE object_id = ?1", {t.id}),
      "bertrand|2030-01-01");
  EXPECT_EQ(waiting_fields("task_details", t.id), std::vector<std::string>{"assignee"});
}

// An object the host deleted stays on the guest while the guest's cached
// text of it holds edits the host has not had (its page sends them through
// the room, which keeps them in the host's trash entry); an object whose
// cached text was all sent goes, and so does the first once it is sent.
TEST_F(SnapshotTest, AnObjectWhoseCachedTextIsUnsentOutlivesItsDeletionByThePull) {
  const Object typed = object("page", "Écrite ici");
  const Object read = object("page", "Lue ici");
  apply(build());
  const std::string update = std::string("\x01\x01\x05\x00\x04\x01\x01t\x03" "abc\x00", 13);
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(update.data()), update.size());
  ASSERT_TRUE(cache_content_update_row(guest(), typed.id, bytes, true));
  ASSERT_TRUE(cache_content_update_row(guest(), read.id, bytes, false));
  for (const auto* o : {&typed, &read}) must(db::run(conn(), "DELETE FROM objects WHERE id = ?1", {o->id}));
  const auto s = build();

  apply(s);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM objects WHERE id = ?1", {typed.id}), 1);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM object_content_updates WHERE object_id = ?1", {typed.id}), 1);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM objects WHERE id = ?1", {read.id}), 0);

  must(mark_cached_content_synced(guest(), typed.id));
  apply(s);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM objects WHERE id = ?1", {typed.id}), 0);
}

// The host lists what it deleted for good and no longer holds; the guest
// erases its journal of those objects, except where it still has a change
// of one to send or holds one in a trash row not sent yet, and never
// touches what the host does not list (its own object not sent yet).
TEST_F(SnapshotTest, TheJournalOfWhatTheHostDeletedForGoodGoesUnlessTheGuestStillHoldsIt) {
  const Object free = object("page", "Rien ne la retient");
  const Object queued = object("page", "Étiquetée ici");
  const Object trashed = object("page", "Mise à la corbeille ici");
  for (const auto* o : {&free, &queued, &trashed}) push_events(o->id, 2);
  apply(build(EventsCursor{-1, std::nullopt}));
  auto mine = create_object_with_baseline(guest(), NewObject{"page", "Pas encore envoyée", {}, {}});
  ASSERT_TRUE(mine) << mine.error().display();
  queue(guest(), "object", mine->id);
  queue(guest(), "object_tags", queued.id);
  auto row = move_to_trash(guest(), trashed.id, std::nullopt);
  ASSERT_TRUE(row) << row.error().display();
  queue(guest(), "trash", row->id);
  const auto events_of = [&](const std::string& id) {
    return guest_count("SELECT COUNT(*) FROM object_events WHERE object_id = ?1", {id});
  };
  const std::int64_t held = events_of(free.id);
  ASSERT_GT(held, 0);
  const std::int64_t own = events_of(mine->id);
  ASSERT_GT(own, 0);

  for (const auto* o : {&free, &queued, &trashed}) {
    auto entry = move_to_trash(conn(), o->id, std::nullopt);
    ASSERT_TRUE(entry) << entry.error().display();
    auto purged = purge_trash_entry(conn(), entry->id, nullptr);
    ASSERT_TRUE(purged) << purged.error().display();
  }
  const auto s = build(EventsCursor{revision(), std::nullopt});
  std::vector<std::string> listed{free.id, queued.id, trashed.id};
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(s.purged_objects, listed);
  EXPECT_TRUE(build().purged_objects.empty());  // only with the events

  apply(s);
  EXPECT_EQ(events_of(free.id), 0);
  EXPECT_EQ(events_of(queued.id), held);
  EXPECT_EQ(events_of(trashed.id), held);
  EXPECT_EQ(events_of(mine->id), own);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM objects WHERE id = ?1", {mine->id}), 1);
}

// A host that lists no purges (its snapshot carries no journal cursor)
// dropped the trash row this copy pulled: the object went for good there,
// and its journal goes from here too, this copy's own events included.
TEST_F(SnapshotTest, TheJournalOfAPurgeTheHostDoesNotListGoesWithItsTrashRow) {
  const Object o = object("page", "Mise à la corbeille par l'hôte");
  push_events(o.id, 2);
  auto entry = move_to_trash(conn(), o.id, std::nullopt);
  ASSERT_TRUE(entry) << entry.error().display();
  apply(build(EventsCursor{-1, std::nullopt}));
  must(db::run(guest(), "UPDATE object_events SET sync_revision = 1 WHERE id = ?1", {"ev-" + o.id + "-00000"}));
  const auto events_of = [&](std::string_view where) {
    return guest_count("SELECT COUNT(*) FROM object_events WHERE object_id = ?1" + std::string(where), {o.id});
  };
  ASSERT_EQ(events_of(" AND sync_revision = 1"), 1);
  ASSERT_TRUE(purge_trash_entry(conn(), entry->id, nullptr));
  apply(build());
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM trash WHERE original_entry_id = ?1", {o.id}), 0);
  EXPECT_EQ(events_of(""), 0);
}

// A host put back to before an object lists neither its trash row nor a
// purge of it: the guest drops the row and the pulled events of the object
// but keeps its own, which only it sends; once the host holds the object
// again, in its trash alone (the first two) or alive (the last two), the
// pull makes them unsent, so that the next push carries them.
TEST_F(SnapshotTest, OwnEventsOfAnObjectAPutBackHostLacksStayAndGoAgainWhenItIsBack) {
  std::vector<std::string> ids;
  std::vector<std::string> own_events;
  std::vector<std::string> trash_ids;
  for (const char* name : {"Corbeille", "Corbeille aussi", "Revenue", "Revenue aussi"}) {
    const Object o = object("page", name);
    push_events(o.id, 2);
    auto entry = move_to_trash(conn(), o.id, std::nullopt);
    ASSERT_TRUE(entry) << entry.error().display();
    ids.push_back(o.id);
    own_events.push_back("ev-" + o.id + "-00000");
    trash_ids.push_back(entry->id);
  }
  std::sort(own_events.begin(), own_events.end());
  apply(build(EventsCursor{-1, std::nullopt}));
  const auto count_of = [&](const std::string& sql) {
    std::int64_t n = 0;
    for (const auto& id : ids) n += guest_count(sql, {id});
    return n;
  };
  ASSERT_EQ(count_of("SELECT COUNT(*) FROM trash WHERE original_entry_id = ?1"), 4);
  for (const auto& e : own_events)
    must(db::run(guest(), "UPDATE object_events SET sync_revision = 1 WHERE id = ?1", {e}));
  ASSERT_GT(count_of("SELECT COUNT(*) FROM object_events WHERE object_id = ?1 AND sync_revision = 0"), 0);

  must(db::run(conn(), "CREATE TABLE kept_trash AS SELECT * FROM trash"));
  must(db::run(conn(), "DELETE FROM trash"));
  must(db::run(conn(), "DELETE FROM object_events"));
  apply(build(EventsCursor{revision(), std::nullopt}));
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM trash WHERE original_entry_id = ?1"), 0);
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM object_events WHERE object_id = ?1 AND sync_revision > 0"), 4);
  EXPECT_EQ(count_of("SELECT COUNT(*) FROM object_events WHERE object_id = ?1"), 4);

  const auto to_push = [&] {
    const std::int64_t here = *read_metadata_revision(guest());
    auto pushed = read_last_pushed_event_revision(guest());
    EXPECT_TRUE(pushed);
    auto events = list_local_events_to_push(guest(), pushed.value_or(here), here);
    EXPECT_TRUE(events) << events.error().display();
    std::vector<std::string> listed;
    for (const auto& e : events.value_or(std::vector<ObjectEvent>{})) listed.push_back(e.id);
    std::sort(listed.begin(), listed.end());
    must(db::run(guest(), "UPDATE metadata_revision SET last_pushed_event_revision = ?1 WHERE id = 1", {here}));
    return listed;
  };
  to_push();  // all pushed: the host skipped them
  const auto back = [&](std::size_t from) {
    std::vector<std::string> events;
    for (std::size_t i = from; i < from + 2; ++i) {
      must(db::run(conn(), "INSERT INTO trash SELECT * FROM kept_trash WHERE id = ?1", {trash_ids[i]}));
      events.push_back("ev-" + ids[i] + "-00000");
    }
    std::sort(events.begin(), events.end());
    return events;
  };
  // The next push carries `events` (with others of this revision, maybe).
  const auto carries = [&](const std::vector<std::string>& events) {
    return std::ranges::includes(to_push(), events);
  };
  const auto in_trash = back(0);
  apply(build(EventsCursor{revision(), std::nullopt}));
  EXPECT_TRUE(carries(in_trash));
  const auto alive = back(2);
  for (std::size_t i = 2; i < 4; ++i) ASSERT_TRUE(trash_restore_entry(conn(), trash_ids[i], nullptr));
  apply(build(EventsCursor{revision(), std::nullopt}));
  EXPECT_TRUE(carries(alive));
  // An object new here, of which this copy made nothing, sends nothing again.
  object("page", "Nouvelle");
  apply(build(EventsCursor{revision(), std::nullopt}));
  EXPECT_EQ(to_push(), std::vector<std::string>{});
}

// The guest keeps the objects it deleted for good as the host lists them:
// one the host does not list goes from the guest too, unless its purge or
// another change of it waits in the queue, or the object is here again; a
// snapshot without the journal's cursor lists no purge and forgets none.
TEST_F(SnapshotTest, APurgeTheHostDoesNotListIsForgottenUnlessItWaitsOrTheObjectIsHere) {
  const Object listed = object("page", "Purgée là-bas");
  const Object alive = object("page", "Vivante là-bas");
  const Object trashed = object("page", "À la corbeille là-bas");
  auto entry = move_to_trash(conn(), listed.id, std::nullopt);
  ASSERT_TRUE(entry) << entry.error().display();
  ASSERT_TRUE(purge_trash_entry(conn(), entry->id, nullptr));
  ASSERT_TRUE(move_to_trash(conn(), trashed.id, std::nullopt));
  for (const std::string& id : {listed.id, alive.id, trashed.id, std::string("inconnue"),
                                std::string("purge-en-attente"), std::string("objet-en-attente")})
    must(db::run(guest(), "INSERT INTO purged_objects (object_id, purged_at) VALUES (?1, 1)", {id}));
  must(db::run(guest(),
               "INSERT INTO sync_queue (entity_kind, entity_id, operation, payload, created_at) VALUES "
               "('versions', '*', 'purge', ?1, 0)",
               {MetadataOp(MetadataOp::PurgeVersions{{"autre", "purge-en-attente"}}).serialize()}));
  queue(guest(), "object", "objet-en-attente");
  const auto purged = [&] {
    auto rows = db::read_all_rows(guest(), "SELECT object_id FROM purged_objects ORDER BY object_id", {},
                                  db::column_text);
    EXPECT_TRUE(rows) << rows.error().display();
    return rows.value_or(std::vector<std::string>{});
  };
  std::vector<std::string> all{listed.id, alive.id, trashed.id, "inconnue", "objet-en-attente", "purge-en-attente"};
  std::sort(all.begin(), all.end());

  apply(build());
  EXPECT_EQ(purged(), all);
  apply(build(EventsCursor{-1, std::nullopt}));
  std::erase(all, std::string("inconnue"));
  EXPECT_EQ(purged(), all);
}

// The guest keeps too the purges the host lists that others made, held
// nowhere here: a pull of a run that names itself notes each as the host's
// at its revision, one of a host that names none notes nothing.
TEST_F(SnapshotTest, APurgeTheHostListsIsKeptAndNotedAsTheHostsUnderItsRun) {
  const Object page = object("page", "Purgée par un autre");
  auto entry = move_to_trash(conn(), page.id, std::nullopt);
  ASSERT_TRUE(entry) << entry.error().display();
  ASSERT_TRUE(purge_trash_entry(conn(), entry->id, nullptr));
  const std::string noted =
      "SELECT COUNT(*) FROM sync_pulled_rows WHERE entity_kind = 'purged_object' AND entity_id = ?1";

  auto s = build(EventsCursor{-1, std::nullopt});
  apply(s);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM purged_objects WHERE object_id = ?1", {page.id}), 1);
  EXPECT_EQ(guest_count(noted, {page.id}), 0);
  s.revision_lineage = "run-1";
  apply(s);
  EXPECT_EQ(guest_count(noted + " AND lineage = 'run-1' AND revision = ?2", {page.id, s.revision}), 1);
}

// A pull never overwrites what a queued change still waits to send, in
// every kind a queued operation shields: the guest's own change stays while
// its row is queued, and the same pull without the row brings the server's
// back (so the snapshot does differ there).
TEST_F(SnapshotTest, AQueuedChangeOfEveryShieldedKindOutlivesThePull) {
  fill_one_of_each(0);
  ASSERT_FALSE(HasFatalFailure());
  const auto s = build();
  apply(s);
  const std::string a = one_.a.id, b = one_.b.id, tag = one_.tag_id;
  auto view = db::read_one_row(guest(), "SELECT id FROM object_type_views", {}, db::column_text);
  ASSERT_TRUE(view);
  const struct {
    const char* kind;  // the queued row's entity kind
    std::string id;
    std::string change;  // the guest's own change
    std::string kept;    // counts 1 while the change stands
  } cases[] = {
      {"object", a, "UPDATE objects SET name = 'Ici' WHERE id = '" + a + "'",
       "SELECT COUNT(*) FROM objects WHERE name = 'Ici'"},
      {"property_values", a, "UPDATE property_values SET value = '\"Ici\"' WHERE object_id = '" + a + "'",
       "SELECT COUNT(*) FROM property_values WHERE value = '\"Ici\"'"},
      {"property_values", a, "DELETE FROM relation_values WHERE object_id = '" + a + "'",
       "SELECT COUNT(*) = 0 FROM relation_values WHERE object_id = '" + a + "'"},
      {"tag", tag, "UPDATE tags SET name = 'Ici' WHERE id = '" + tag + "'",
       "SELECT COUNT(*) FROM tags WHERE name = 'Ici'"},
      {"object_tags", a, "DELETE FROM object_tags WHERE object_id = '" + a + "'",
       "SELECT COUNT(*) = 0 FROM object_tags WHERE object_id = '" + a + "'"},
      {"object_references", a, "DELETE FROM object_references WHERE source_object_id = '" + a + "'",
       "SELECT COUNT(*) = 0 FROM object_references WHERE source_object_id = '" + a + "'"},
      {"tree_entry", b, "UPDATE tree_entries SET parent_entry_id = NULL, position = 5 WHERE id = '" + b + "'",
       "SELECT COUNT(*) FROM tree_entries WHERE id = '" + b + "' AND parent_entry_id IS NULL"},
      {"object_type_view", *view, "UPDATE object_type_views SET name = 'Ici' WHERE id = '" + *view + "'",
       "SELECT COUNT(*) FROM object_type_views WHERE name = 'Ici'"},
      {"member", "ana", "UPDATE members SET name = 'Ici' WHERE username = 'ana'",
       "SELECT COUNT(*) FROM members WHERE name = 'Ici'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    must(db::run(guest(), c.change));
    queue(guest(), c.kind, c.id);
    apply(s);
    EXPECT_EQ(guest_count(c.kept), 1) << "overwritten while queued";
    must(db::run(guest(), "DELETE FROM sync_queue"));
    apply(s);
    EXPECT_EQ(guest_count(c.kept), 0) << "the snapshot does not differ here";
  }
}

// A Type whose deletion waits in the queue stays deleted through a pull
// that lists it, and so do the definitions and views that went with it,
// which the queue does not name, and their values: written without their
// Type, they would fail the whole pull.
TEST_F(SnapshotTest, TheDefinitionsAndViewsOfATypeWhoseDeletionIsQueuedStayOutWithIt) {
  fill_one_of_each(0);
  ASSERT_FALSE(HasFatalFailure());
  // A value of the Type's definition on an object of another Type, which goes nowhere with it.
  must(replace_property_value_rows(conn(), one_.w.id, std::vector{PropertyValue{one_.w.id, "auteur", R"("Moi")"}},
                                   nullptr));
  const auto s = build();
  apply(s);
  ASSERT_EQ(guest_count("SELECT COUNT(*) FROM property_definitions WHERE object_type_id = ?1", {one_.type_id}), 2);
  // Its objects go with it, as the deletion's command moves them.
  must(delete_object_type_for_sync(guest(), one_.type_id, kPageTypeId));
  for (const std::string& id : {one_.type_id, one_.a.id, one_.b.id})
    queue(guest(), id == one_.type_id ? "object_type" : "object", id);
  apply(s);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM object_types WHERE id = ?1", {one_.type_id}), 0);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM property_definitions WHERE object_type_id = ?1", {one_.type_id}), 0);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM object_type_views WHERE object_type_id = ?1", {one_.type_id}), 0);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM property_values WHERE property_definition_id = 'auteur'"), 0);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM relation_values WHERE property_definition_id = 'rel'"), 0);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM objects WHERE id = ?1", {one_.a.id}), 1);
  // Its deletion sent, the next pull brings it back whole.
  must(db::run(guest(), "DELETE FROM sync_queue"));
  apply(s);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM property_definitions WHERE object_type_id = ?1", {one_.type_id}), 2);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM property_values WHERE property_definition_id = 'auteur'"), 2);
}

// An object of that Type this copy never held, made by another member
// meanwhile, comes with the pull as the Type's deletion leaves it once sent:
// a page, as are the templates aimed at the Type.
TEST_F(SnapshotTest, AnObjectOfATypeWhoseDeletionIsQueuedComesAsAPage) {
  fill_one_of_each(0);
  ASSERT_FALSE(HasFatalFailure());
  apply(build());
  must(delete_object_type_for_sync(guest(), one_.type_id, kPageTypeId));
  for (const std::string& id : {one_.type_id, one_.a.id, one_.b.id})
    queue(guest(), id == one_.type_id ? "object_type" : "object", id);
  const Object made = object(one_.type_id, "Faite ailleurs");
  must(replace_property_value_rows(conn(), made.id, std::vector{PropertyValue{made.id, "auteur", R"("Elle")"}},
                                   nullptr));
  const Object model = object(kPageTypeId, "Modèle");
  must(db::run(conn(), "UPDATE objects SET is_template = 1, template_target_type_id = ?1 WHERE id = ?2",
               {one_.type_id, model.id}));

  auto applied = apply_snapshot(guest(), build());
  ASSERT_TRUE(applied) << applied.error().display();
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM objects WHERE id = ?1 AND object_type_id = ?2", {made.id, kPageTypeId}),
            1);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM objects WHERE id = ?1 AND template_target_type_id = ?2",
                        {model.id, kPageTypeId}),
            1);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM object_types WHERE id = ?1", {one_.type_id}), 0);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM property_values WHERE object_id = ?1", {made.id}), 0);
}

// A Type the queue names that this copy holds, built in (a reorder queues
// those too) or its own, keeps nothing out: the definitions and views the
// server added to it since, and their values, come with the pull.
TEST_F(SnapshotTest, TheDefinitionsAndViewsOfAQueuedTypeThisCopyHoldsComeWithThePull) {
  fill_one_of_each(0);
  ASSERT_FALSE(HasFatalFailure());
  apply(build());
  const Object note = object(kPageTypeId, "Note");
  const std::string types[] = {std::string(kPageTypeId), one_.type_id};
  for (const std::string& type : types) {
    must(db::run(conn(),
                 "INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, position) "
                 "VALUES ('nouvelle-' || ?1, ?1, 'Nouvelle', 'text', 'single', 5)",
                 {type}));
    ASSERT_TRUE(insert_object_type_view(conn(), type, "Nouvelle vue", "table", "{}"));
  }
  must(replace_property_value_rows(
      conn(), note.id, std::vector{PropertyValue{note.id, "nouvelle-" + std::string(kPageTypeId), R"("Oui")"}},
      nullptr));
  must(replace_property_value_rows(conn(), one_.b.id,
                                   std::vector{PropertyValue{one_.b.id, "nouvelle-" + one_.type_id, R"("Oui")"}},
                                   nullptr));
  const auto s = build();
  for (const std::string& type : types) queue(guest(), "object_type", type);
  apply(s);
  for (const std::string& type : types) {
    SCOPED_TRACE(type);
    EXPECT_EQ(guest_count("SELECT COUNT(*) FROM property_definitions WHERE id = 'nouvelle-' || ?1", {type}), 1);
    EXPECT_EQ(guest_count("SELECT COUNT(*) FROM object_type_views WHERE object_type_id = ?1 AND name = 'Nouvelle vue'",
                          {type}),
              1);
    EXPECT_EQ(guest_count("SELECT COUNT(*) FROM property_values WHERE property_definition_id = 'nouvelle-' || ?1",
                          {type}),
              1);
  }
}

// What this copy deleted and still has to send stays deleted through a pull
// that lists it, and so do the rows that cannot stand without it, which the
// queue does not name: the values of a deleted definition, the definitions
// of a deleted object, the test cases another member put in a deleted
// workstream meanwhile, the entries under a removed placement (left where
// the removal put them). Written, they would fail the whole pull, and every
// pull after it while the deletion waits (a reader's copy waits for good).
TEST_F(SnapshotTest, TheRowsOfADeletionStillToSendStayOutWithIt) {
  fill_one_of_each(0);
  ASSERT_FALSE(HasFatalFailure());
  const std::string emptied = workstream("Vide ici");
  apply(build());
  must(db::run(guest(), "DELETE FROM pm_workstreams WHERE id = ?1", {emptied}));
  queue(guest(), "pm_workstream", emptied);
  const PmTestCase late = test_case(emptied, "Ajouté ailleurs");
  PropertyDefinition own;
  own.id = "propre";
  own.owner_object_id = one_.b.id;
  own.name = "Propre";
  own.value_kind = "text";
  own.container_kind = "single";
  must(upsert_property_definition_row(conn(), own));
  must(replace_property_value_rows(conn(), one_.b.id, std::vector{PropertyValue{one_.b.id, "propre", R"("Oui")"}},
                                   nullptr));
  // An object held here with an edit still to send takes the definitions the server gave it since.
  queue(guest(), "object", one_.a.id);
  PropertyDefinition given = own;
  given.id = "donnee";
  given.owner_object_id = one_.a.id;
  must(upsert_property_definition_row(conn(), given));
  const auto s = build();
  apply(s);
  ASSERT_EQ(guest_count("SELECT COUNT(*) FROM property_values WHERE property_definition_id IN ('auteur', 'propre')"),
            2);

  must(delete_property_definition_row(guest(), "auteur", nullptr));
  queue(guest(), "property_definition", "auteur");
  must(db::run(guest(), "DELETE FROM objects WHERE id = ?1", {one_.b.id}));
  queue(guest(), "object", one_.b.id);
  must(upsert_tree_entry_row(guest(), TreeEntry{"sous-a", "object", one_.a.id, 1}));
  ASSERT_TRUE(remove_tree_entry_row(guest(), one_.a.id));
  queue(guest(), "tree_entry", one_.a.id);
  WorkspaceSnapshot listed = s;
  listed.tree_entries.push_back(TreeEntry{"sous-a", "object", one_.a.id, 1});
  // Placed there by others meanwhile, and under that.
  listed.tree_entries.push_back(TreeEntry{"mini", "object", std::string("petite"), 0});
  listed.tree_entries.push_back(TreeEntry{"petite", "object", std::string("nouvelle"), 0});
  listed.tree_entries.push_back(TreeEntry{"nouvelle", "object", one_.a.id, 2});
  auto applied = apply_snapshot(guest(), listed);
  ASSERT_TRUE(applied) << applied.error().display();
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM property_definitions WHERE id IN ('auteur', 'propre')"), 0);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM property_values WHERE property_definition_id IN ('auteur', 'propre')"),
            0);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM objects WHERE id = ?1", {one_.b.id}), 0);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM objects WHERE id = ?1", {one_.a.id}), 1);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM property_definitions WHERE id = 'donnee'"), 1);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM pm_test_cases WHERE id = ?1", {late.id}), 0);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM pm_test_cases WHERE id = ?1", {one_.tc.id}), 1);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM tree_entries WHERE id = ?1", {one_.a.id}), 0) << "kept out with its placement";
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM tree_entries WHERE id = 'sous-a' AND parent_entry_id IS NULL"), 1);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM tree_entries WHERE id IN ('nouvelle', 'petite', 'mini')"), 0);

  // The deletions sent, the next pull brings back what the server still holds.
  must(db::run(guest(), "DELETE FROM sync_queue"));
  apply(s);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM property_values WHERE property_definition_id IN ('auteur', 'propre')"),
            2);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM pm_test_cases WHERE id = ?1", {late.id}), 1);
}

// A definition row the schema would refuse (a Type and an owner both) is
// left out of the pull; a definition of that id the guest knows stays, and
// so do its values, while values of a refused one it does not know are not
// written.
TEST_F(SnapshotTest, AMalformedDefinitionKeepsTheLocalOneAndItsValues) {
  fill_one_of_each(0);
  ASSERT_FALSE(HasFatalFailure());
  apply(build());
  WorkspaceSnapshot s = build();
  for (auto& d : s.property_definitions)
    if (d.id == "auteur") d.owner_object_id = one_.a.id;
  PropertyDefinition ghost;
  ghost.id = "fantome";
  ghost.object_type_id = one_.type_id;
  ghost.owner_object_id = one_.a.id;
  ghost.name = "Fantôme";
  ghost.value_kind = "text";
  ghost.container_kind = "single";
  s.property_definitions.push_back(ghost);
  for (auto& entry : s.object_values)
    if (entry.object_id == one_.a.id) entry.values.push_back(PropertyValue{one_.a.id, "fantome", R"("rien")"});
  ::testing::internal::CaptureStderr();
  apply(s);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("auteur"), std::string::npos) << log;
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM property_definitions WHERE id = 'auteur' AND owner_object_id IS NULL"),
            1);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM property_values WHERE object_id = ?1 AND property_definition_id = "
                        "'auteur' AND value = '\"Herbert\"'",
                        {one_.a.id}),
            1);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM property_definitions WHERE id = 'fantome'"), 0);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM property_values WHERE property_definition_id = 'fantome'"), 0);
}

TEST_F(SnapshotTest, EmptyStatusesDeleteNothingButEmptyMilestonesDeleteAll) {
  must(upsert_milestone_row(guest(), PmMilestone{"m1", "Jalon", "2030-01-01", {}, {}, {}, {}, 1}));
  must(upsert_milestone_row(guest(), PmMilestone{"m2", "Gardé", "2030-01-02", {}, {}, {}, {}, 1}));
  queue(guest(), "pm_milestone", "m2");
  const auto statuses = guest_count("SELECT COUNT(*) FROM task_statuses");
  ASSERT_GT(statuses, 0);
  WorkspaceSnapshot s = build();
  s.task_statuses.clear();
  s.pm_milestones.clear();
  apply(s);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM task_statuses"), statuses);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM pm_milestones"), 1);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM pm_milestones WHERE id = 'm2'"), 1);
}

TEST_F(SnapshotTest, ARemovedTypeMovesItsObjectsToPagesAndChildrenMoveUp) {
  auto type = insert_object_type(guest(), "Local");
  ASSERT_TRUE(type);
  must(db::run(guest(),
               "INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at) "
               "VALUES ('o', ?1, 'Sur le serveur', 0, 1, 1)",
               {type->id}));
  must(upsert_tree_entry_row(guest(), TreeEntry{"parent", "object", std::nullopt, 0}));
  must(upsert_tree_entry_row(guest(), TreeEntry{"child", "object", "parent", 0}));
  WorkspaceSnapshot s = build();
  s.objects.push_back(Object{"o", type->id, "Sur le serveur", {}, false, {}, 1, 1, {}, {}});
  s.tree_entries.push_back(TreeEntry{"child", "object", "parent", 0});
  apply(s);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM object_types WHERE id = ?1", {type->id}), 0);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM objects WHERE id = 'o' AND object_type_id = 'page'"), 1);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM tree_entries WHERE id = 'child' AND parent_entry_id IS NULL"),
            1);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM object_types WHERE id IN ('page', 'task', 'whiteboard')"), 3);
}

// A row left without what it names fails the commit: nothing changes, and
// the refusal says in French what is missing.
TEST_F(SnapshotTest, AForeignKeyFailureAtTheCommitChangesNothing) {
  const Object o = object("page", "A");
  apply(build());
  const std::string before = dump(guest(), {"objects", "tags", "tree_entries"});
  WorkspaceSnapshot s = build();
  s.objects.push_back(Object{"orphan", "no-such-type", "Orphelin", {}, false, {}, 1, 1, {}, {}});
  s.tags.push_back(Tag{"t-new", "Nouveau", "#ffffff"});
  auto applied = apply_snapshot(guest(), s);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().display(),
            "Instantané du serveur refusé, rien n'a changé : Type inconnu : no-such-type (objects)");
  EXPECT_EQ(dump(guest(), {"objects", "tags", "tree_entries"}), before);
}

// A record whose value the schema refuses fails nothing: it is dropped with
// a line naming it, and everything else of the pull lands.
TEST_F(SnapshotTest, ARecordTheSchemaRefusesIsDroppedAndTheRestLands) {
  const std::string ws = workstream("Chantier");
  const PmTestCase kept = test_case(ws, "Gardé");
  const PmTestCase odd = test_case(ws, "Étrange");
  const Object o = object("page", "Nouvelle");
  WorkspaceSnapshot s = build();
  for (auto& t : s.pm_test_cases)
    if (t.id == odd.id) t.last_result = "skipped";
  s.pm_notifications.push_back(PmNotification{"n-odd", "reminder", "ana", "bob", {}, {}, "", 1});
  s.pm_workstream_links.push_back(PmWorkstreamLink{"l-odd", ws, "document", o.id, false});
  ::testing::internal::CaptureStderr();
  auto applied = apply_snapshot(guest(), s);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(applied) << applied.error().display();
  EXPECT_NE(log.find("[ombrel] cas de test " + odd.id + " écarté : résultat inconnu (skipped)\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("[ombrel] notification n-odd écartée : type inconnu (reminder)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[ombrel] lien l-odd écarté : type de cible inconnu (document)\n"), std::string::npos) << log;
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM pm_test_cases WHERE id = ?1", {kept.id}), 1);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM pm_test_cases WHERE id = ?1", {odd.id}), 0);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM objects WHERE id = ?1", {o.id}), 1);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM pm_notifications WHERE id = 'n-odd'"), 0);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM pm_workstream_links WHERE id = 'l-odd'"), 0);
}

// Within the same second the server's author stands: its copy chose it in
// the order the pushes came.
TEST_F(SnapshotTest, OlderIncomingStampsNeverMoveTheLastChangeBack) {
  apply(build());
  const struct {
    const char* id;
    std::int64_t incoming_at;
    const char* updated_by;
    const char* local_name = "Ici";
  } cases[] = {{"plus-ancien", 10, "moi"},
               {"meme-seconde", 50, "lui"},
               {"meme-seconde-seul-l-auteur-differe", 50, "lui", "Serveur"},
               {"plus-recent", 60, "lui"}};
  for (const auto& c : cases) {
    must(db::run(guest(),
                 "INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at, updated_by) "
                 "VALUES (?1, 'page', ?2, 0, 1, 50, 'moi')",
                 {std::string(c.id), std::string(c.local_name)}));
  }
  WorkspaceSnapshot s = build();
  for (const auto& c : cases)
    s.objects.push_back(Object{c.id, "page", "Serveur", {}, false, {}, 1, c.incoming_at, {}, std::string("lui")});
  apply(s);
  for (const auto& c : cases)
    EXPECT_EQ(guest_count("SELECT COUNT(*) FROM objects WHERE id = ?1 AND name = 'Serveur' AND updated_at = ?2 "
                          "AND updated_by = ?3",
                          {std::string(c.id), std::max<std::int64_t>(50, c.incoming_at), std::string(c.updated_by)}),
              1)
        << c.id;
}

// The last task number a copy drew stays the larger of its own and the
// host's: a guest that drew numbers and deleted their tasks never draws them
// again after a pull that carries the host's smaller one.
TEST_F(SnapshotTest, TheLastTaskNumberDrawnNeverGoesBack) {
  // A number that does not read as one (a damaged row) gives way to the other side's.
  const struct {
    std::optional<std::string> guest, host;
    std::int64_t kept;
  } cases[] = {{"5", "3", 5},          {"3", "5", 5},      {std::nullopt, "4", 4}, {"7", std::nullopt, 7},
               {"9", "9", 9},          {"7", "sept", 7},   {"deux", "4", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guest.value_or("-") + " " + c.host.value_or("-"));
    must(db::run(guest(), "DELETE FROM workspace_settings WHERE key = ?1", {kLastPmNumberSetting}));
    if (c.guest) must(upsert_workspace_setting(guest(), kLastPmNumberSetting, *c.guest));
    WorkspaceSnapshot s = build();
    std::erase_if(s.settings, [](const auto& kv) { return kv.first == kLastPmNumberSetting; });
    if (c.host) s.settings.emplace_back(std::string(kLastPmNumberSetting), *c.host);
    apply(s);
    auto next = next_pm_number(guest());
    ASSERT_TRUE(next) << next.error().display();
    EXPECT_EQ(*next, c.kept + 1);
  }
}

// The host's settings are the whole list: a setting of this copy the host
// holds none of goes with the pull (the host dropped it from a role lowered
// before it was sent), unless it still waits in the queue; the copy's own
// (the last task number drawn, a dismissed Type suggestion) stay.
TEST_F(SnapshotTest, ASettingTheHostHoldsNoneOfGoesUnlessQueuedOrTheCopysOwn) {
  const std::string dismissal = std::string(kDismissedSuggestionPrefix) + "a\x01b";
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"pm.milestones", "false"},
                                   {"pm.validation", "false"},
                                   {std::string(kLastPmNumberSetting), "7"},
                                   {dismissal, "[\"o1\"]"}})
    must(upsert_workspace_setting(guest(), key, value));
  queue(guest(), "setting", "pm.validation");
  WorkspaceSnapshot s = build();
  std::erase_if(s.settings, [](const auto& kv) { return kv.first.starts_with("pm.") || kv.first == kLastPmNumberSetting; });
  apply(s);
  const auto held = [&](const std::string& key) {
    return guest_count("SELECT COUNT(*) FROM workspace_settings WHERE key = ?1", {key});
  };
  EXPECT_EQ(held("pm.milestones"), 0);
  EXPECT_EQ(held("pm.validation"), 1);
  EXPECT_EQ(held(std::string(kLastPmNumberSetting)), 1);
  EXPECT_EQ(held(dismissal), 1);
}

// Referrers the pull leaves as they were (their references still wait to
// be sent) are found from their own rows, whatever rows of another source
// stand next to them.
TEST_F(SnapshotTest, OnlyRenamedObjectsAndTheirReferrersAreReindexed) {
  const Object a = object("page", "Alpha");
  const Object b = object("page", "Beta");
  const Object c = object("page", "Gamma");
  const Object p = object("page", "P");
  const Object q = object("page", "Q");
  const auto& [lo, hi] = std::minmax(p.id, q.id);
  ASSERT_TRUE(replace_object_references(conn(), b.id, {a.id}));
  ASSERT_TRUE(replace_object_references(conn(), lo, {c.id, hi}));  // two rows, neither renamed
  ASSERT_TRUE(replace_object_references(conn(), hi, {a.id}));
  apply(build());
  for (const auto& id : {lo, hi}) queue(guest(), "object_references", id);
  ASSERT_EQ(
      guest_count("SELECT COUNT(*) FROM search_index WHERE object_id IN (?1, ?2, ?3)", {a.id, b.id, c.id}),
      3);
  // Marks that a re-index would overwrite.
  must(db::run(guest(), "UPDATE search_index SET indexed_text = 'marque'"));
  auto s = build();
  for (auto& o : s.objects)
    if (o.id == a.id) o.name = "Alpha renommé";
  apply(s);
  auto marked = [&](const std::string& id) {
    return guest_count("SELECT COUNT(*) FROM search_index WHERE object_id = ?1 AND indexed_text = 'marque'",
                       {id});
  };
  EXPECT_EQ(marked(a.id), 0);  // renamed
  EXPECT_EQ(marked(b.id), 0);  // refers to the renamed one
  EXPECT_EQ(marked(c.id), 1);  // untouched
  EXPECT_EQ(marked(hi), 0);    // refers to it, left as it was
  EXPECT_EQ(marked(lo), 1);    // left as it was, refers to no renamed one
  // A source whose references the pull changed, among no renames.
  apply(s);
  must(db::run(guest(), "UPDATE search_index SET indexed_text = 'marque'"));
  s.object_references.push_back(ObjectReferences{c.id, {b.id}});
  apply(s);
  EXPECT_EQ(marked(c.id), 0);
  EXPECT_EQ(marked(a.id), 1);
}

// The object-keyed lists come in object order, whatever order the rows
// were written in: the same state always gives the same snapshot text.
TEST_F(SnapshotTest, ReferencesAreListedInObjectOrder) {
  std::vector<std::string> ids;
  for (const char* name : {"Un", "Deux", "Trois", "Quatre"}) ids.push_back(object("page", name).id);
  for (std::size_t i = 0; i < ids.size(); ++i)
    ASSERT_TRUE(replace_object_references(conn(), ids[i], {ids[(i + 1) % ids.size()]}));
  const auto s = build();
  std::vector<std::string> sources;
  for (const auto& r : s.object_references) sources.push_back(r.source_object_id);
  std::ranges::sort(ids);
  EXPECT_EQ(sources, ids);
}

// ---- the whole road -----------------------------------------------------------

TEST_F(SnapshotTest, ARoundTripThroughTheTextGivesTheGuestTheHostsTables) {
  fill_one_of_each(2'500);
  ASSERT_FALSE(HasFatalFailure());
  const Object& w = one_.w;

  auto pull = [&](std::optional<EventsCursor> cursor, ThinningsCursor thinnings) {
    const auto built = build(cursor, thinnings);
    std::string text;
    write_workspace_snapshot(text, built);
    auto read = read_workspace_snapshot(text);
    EXPECT_TRUE(read) << read.error().display();
    EXPECT_EQ(*read, built);
    // The same values as an array in key order read the same.
    auto tree = json::parse(text);
    EXPECT_TRUE(tree);
    json::Value::Array values;
    for (auto& member : tree->as_object()) values.push_back(std::move(member.value));
    auto positional = read_workspace_snapshot(json::to_text(json::Value(std::move(values))));
    EXPECT_TRUE(positional) << positional.error().display();
    EXPECT_EQ(*positional, built);
    auto applied = apply_snapshot(guest(), *read);
    EXPECT_TRUE(applied) << applied.error().display();
    return built;
  };
  const auto first = pull(kJournalStart, {true, 0});
  ASSERT_EQ(first.whiteboard_search_texts.size(), 1u);
  ASSERT_TRUE(first.object_events_cursor && first.object_events_cursor->event_id);
  const auto second = pull(first.object_events_cursor, {true, *first.history_thinnings_cursor});
  ASSERT_TRUE(second.object_events_cursor && !second.object_events_cursor->event_id);

  const auto tables = {"object_types",      "property_definitions", "objects",
                       "property_values",   "relation_values",      "tags",
                       "object_tags",       "object_references",    "tree_entries",
                       "object_type_views", "workspace_settings",   "pm_workstreams",
                       "task_statuses",     "pm_milestones",        "pm_task_types",
                       "pm_disciplines",    "pm_test_cases",        "pm_workstream_links",
                       "pm_test_case_bugs", "pm_notifications"};
  EXPECT_EQ(dump(guest(), tables), dump(conn(), tables));
  EXPECT_EQ(dump(guest(), {"object_events"}, {"sync_revision"}),
            dump(conn(), {"object_events"}, {"sync_revision"}));
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM members WHERE username = 'ana' AND profile_id = 'p-ana'"), 1);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM trash WHERE id = 'trash-1'"), 1);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM search_index WHERE object_id = ?1", {w.id}), 1);

  // A second application of the same pull adds nothing.
  const std::string settled = dump(guest(), tables) + dump(guest(), {"object_events", "trash"});
  auto again = apply_snapshot(guest(), second);
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(dump(guest(), tables) + dump(guest(), {"object_events", "trash"}), settled);
}

// ---- writing only what differs ---------------------------------------------

// Every table but the full-text index's own, one text; a member's local id
// and joining time, an index row's time and the migrations' are the
// guest's own.
std::string whole_database(db::Connection& conn) {
  auto tables = db::read_all_rows(conn,
                                  "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                  "'search_fts%' AND name NOT LIKE 'sqlite_%' ORDER BY name",
                                  {}, db::column_text);
  EXPECT_TRUE(tables) << tables.error().display();
  std::string out;
  for (const auto& t : *tables) {
    if (t == "members") {
      out += dump(conn, {"members"}, {"id", "joined_at"});
    } else if (t == "search_index") {
      out += dump(conn, {"search_index"}, {"updated_at"});
    } else if (t == "schema_migrations") {
      out += dump(conn, {"schema_migrations"}, {"applied_at"});
    } else if (t == "project_revision") {
      // Each database counts the project writes it went through.
      out += dump(conn, {"project_revision"}, {"revision"});
    } else if (t == "sync_client") {
      // Each database draws its own client id; no snapshot carries it.
      out += dump(conn, {"sync_client"}, {"client_id"});
    } else {
      out += dump(conn, {t.c_str()});
    }
  }
  return out;
}

// A guest that had the workspace as it was, given a snapshot in which a
// record of every kind changed, came or went, ends with the database of a
// guest that applies that snapshot to nothing.
TEST_F(SnapshotTest, ASnapshotDifferingInEveryKindEndsAsAFreshApplyOfIt) {
  fill_one_of_each(3);
  ASSERT_FALSE(HasFatalFailure());
  apply(build(kJournalStart, {true, 0}));

  const Object c = object(one_.type_id, "Les Enfants");
  auto revue = insert_object_type(conn(), "Revue");
  ASSERT_TRUE(revue);
  auto nouveau = insert_tag(conn(), "Nouveau", std::string("#00f"));
  ASSERT_TRUE(nouveau);
  const std::string ws2 = workstream("Second chantier");
  exec("UPDATE objects SET name = 'Dune II', updated_at = updated_at + 1 WHERE id = '" + one_.a.id + "'");
  exec("DELETE FROM objects WHERE id = '" + one_.w.id + "'");
  exec("UPDATE object_types SET name = 'Roman' WHERE id = '" + one_.type_id + "'");
  exec("UPDATE property_definitions SET name = 'Écrivain' WHERE id = 'auteur'");
  must(replace_property_value_rows(conn(), one_.a.id,
                                   std::vector{PropertyValue{one_.a.id, "auteur", R"("Frank Herbert")"}}, nullptr));
  must(replace_relation_value_rows(conn(), one_.a.id, std::vector{RelationValue{one_.a.id, "rel", c.id, 0}},
                                   nullptr));
  exec("UPDATE tags SET color = '#0f0' WHERE id = '" + one_.tag_id + "'");
  must(replace_object_tags(conn(), one_.a.id, std::vector{nouveau->id}, nullptr));
  must(replace_object_tags(conn(), c.id, std::vector{one_.tag_id}, nullptr));
  ASSERT_TRUE(replace_object_references(conn(), one_.a.id, {c.id}));
  must(upsert_tree_entry_row(conn(), TreeEntry{one_.b.id, "object", std::nullopt, 1}));
  must(upsert_tree_entry_row(conn(), TreeEntry{c.id, "object", one_.a.id, 0}));
  exec("UPDATE object_type_views SET name = 'Tous les livres'");
  ASSERT_TRUE(insert_object_type_view(conn(), revue->id, "Tableau", "board", "{}"));
  must(upsert_workspace_setting(conn(), "history_days", "60"));
  must(upsert_member_row(conn(), "ana", "Ana B.", "ana@example.org", "editor", std::string("p-ana")));
  must(upsert_member_row(conn(), "bob", "Bob", "bob@example.org", "viewer", std::nullopt));
  exec("UPDATE pm_workstreams SET name = 'Chantier renommé' WHERE id = '" + one_.ws + "'");
  exec("UPDATE task_statuses SET label = label || ' (modifié)' WHERE id = 'todo'");
  exec("UPDATE pm_milestones SET name = 'Jalon 2'");
  exec("UPDATE pm_task_types SET name = 'Bogue 2'");
  exec("DELETE FROM pm_disciplines");
  must(upsert_discipline(conn(), PmDiscipline{"di2", "Son", "#00f", 0}));
  exec("UPDATE task_details SET workstream_id = '" + ws2 + "' WHERE object_id = '" + one_.t.id + "'");
  exec("UPDATE pm_test_cases SET last_result = 'passed' WHERE id = '" + one_.tc.id + "'");
  exec("DELETE FROM pm_workstream_links");
  exec("DELETE FROM pm_test_case_bugs");
  exec("UPDATE pm_notifications SET context = 'autre'");
  exec("DELETE FROM trash");
  must(trash_insert_row(
      conn(), TrashEntry{"trash-2", "gone-2", R"({"snapshot_version":6,"display_name":"Parti 2","children":[]})",
                         10, std::string("bob")}));
  push_events(c.id, 2);
  thinning(4, revision());
  const auto changed = build(kJournalStart, {true, 0});

  apply(changed);
  auto fresh = open_workspace_db(dir_ / "fresh.db");
  ASSERT_TRUE(fresh) << fresh.error().display();
  ASSERT_TRUE(migrate_workspace_db(*fresh));
  auto applied = apply_snapshot(*fresh, changed);
  ASSERT_TRUE(applied) << applied.error().display();
  EXPECT_EQ(whole_database(guest()), whole_database(*fresh));
}

// The host's member list reaches the guest with each member's joining time,
// so that the guest lists them in the host's order; a member whose joining
// time alone differs takes the host's; a server that sends none leaves the
// guest's own.
TEST_F(SnapshotTest, MembersTakeTheHostsJoiningTimeAndOrder) {
  const auto listed = [](db::Connection& on) {
    auto rows = db::read_all_rows(on, "SELECT username || '|' || joined_at FROM members ORDER BY joined_at, name",
                                  {}, db::column_text);
    EXPECT_TRUE(rows);
    std::string out;
    for (const auto& row : rows.value_or(std::vector<std::string>{})) out += row + "\n";
    return out;
  };
  for (const auto& [name, at] : {std::pair{"zoe", 100}, {"ana", 300}, {"bob", 200}}) {
    must(upsert_member_row(conn(), name, name, "", "member", std::nullopt));
    exec(std::string("UPDATE members SET joined_at = ") + std::to_string(at) + " WHERE username = '" + name + "'");
  }
  apply(build());
  const std::string hosts = "zoe|100\nbob|200\nana|300\n";
  EXPECT_EQ(listed(guest()), hosts);
  exec("UPDATE members SET joined_at = 400 WHERE username = 'zoe'");
  auto s = build();
  apply(s);
  EXPECT_EQ(listed(guest()), "bob|200\nana|300\nzoe|400\n");
  for (auto& m : s.members) m.joined_at.reset();
  exec("UPDATE members SET joined_at = 50 WHERE username = 'ana'");
  apply(s);
  EXPECT_EQ(listed(guest()), "bob|200\nana|300\nzoe|400\n");
}

// A member the host no longer lists was removed there: it goes from the
// guest too, but for one the guest's own change still waits to be sent (its
// own registration, say), which stays until it is.
TEST_F(SnapshotTest, AMemberTheHostNoLongerListsGoesButOneTheGuestStillSendsStays) {
  const std::string names =
      "SELECT group_concat(username, ' ') FROM (SELECT username FROM members ORDER BY username)";
  const auto guest_names = [&] {
    auto row = db::read_one_row(guest(), names, {}, db::column_text);
    return row ? *row : std::string("(aucun)");
  };
  for (const char* name : {"ana", "bob", "cyd"})
    must(upsert_member_row(conn(), name, name, "", "member", std::nullopt));
  apply(build());
  ASSERT_EQ(guest_names(), "ana bob cyd");
  must(delete_member(conn(), "bob"));
  must(upsert_member_row(guest(), "dan", "Dan", "", "member", std::string("p-dan")));
  queue(guest(), "member", "dan");
  must(upsert_member_row(guest(), "cyd", "Cyd", "", "member", std::nullopt));
  queue(guest(), "member", "cyd");
  must(delete_member(conn(), "cyd"));
  const auto s = build();
  apply(s);
  EXPECT_EQ(guest_names(), "ana cyd dan");
  must(db::run(guest(), "DELETE FROM sync_queue"));
  apply(s);
  EXPECT_EQ(guest_names(), "ana");
}

// Applied again, a snapshot the guest already holds changes no row: not the
// last-change stamps, not the journal, not the search index.
TEST_F(SnapshotTest, AnUnchangedSnapshotAppliedAgainChangesNoRow) {
  fill_one_of_each(3);
  ASSERT_FALSE(HasFatalFailure());
  const auto s = build(kJournalStart, {true, 0});
  apply(s);
  const std::string before = whole_database(guest()) + dump(guest(), {"search_index"});
  const auto changes = sqlite3_total_changes64(guest().handle());
  apply(s);
  EXPECT_EQ(sqlite3_total_changes64(guest().handle()), changes);
  EXPECT_EQ(whole_database(guest()) + dump(guest(), {"search_index"}), before);
}

// The rows of an object are compared key by key with what the guest holds,
// in whatever order the snapshot lists them (relations come in position
// order, not by target) and with a tag or reference listed twice: an
// unchanged object's rows are not written again, and a value changed alone
// is the one row written.
TEST_F(SnapshotTest, AnObjectsRowsInAnyOrderOrListedTwiceWriteOnlyWhatDiffers) {
  fill_one_of_each(1);
  ASSERT_FALSE(HasFatalFailure());
  const Object& a = one_.a;
  must(db::run(conn(),
               "INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, position) "
               "VALUES ('annee', ?1, 'Année', 'text', 'single', 2)",
               {one_.type_id}));
  const Object c = object(one_.type_id, "Les Enfants");
  const auto [low, high] = std::minmax(one_.b.id, c.id);
  must(replace_property_value_rows(
      conn(), a.id, std::vector{PropertyValue{a.id, "annee", "1965"}, PropertyValue{a.id, "auteur", R"("Herbert")"}},
      nullptr));
  must(replace_relation_value_rows(
      conn(), a.id, std::vector{RelationValue{a.id, "rel", high, 0}, RelationValue{a.id, "rel", low, 1}}, nullptr));
  auto second = insert_tag(conn(), "Culte", std::nullopt);
  ASSERT_TRUE(second);
  must(replace_object_tags(conn(), a.id, std::vector{one_.tag_id, second->id}, nullptr));
  ASSERT_TRUE(replace_object_references(conn(), a.id, {one_.b.id, c.id}));
  auto s = build(kJournalStart, {true, 0});
  apply(s);
  const std::string before = whole_database(guest());
  auto changes = sqlite3_total_changes64(guest().handle());
  apply(s);
  EXPECT_EQ(sqlite3_total_changes64(guest().handle()), changes) << "applied again";

  for (auto& v : s.object_values)
    if (v.object_id == a.id) {
      ASSERT_EQ(v.values.size(), 2u);
      ASSERT_EQ(v.relations.size(), 2u);
      std::ranges::reverse(v.values);
      std::ranges::reverse(v.relations);
    }
  std::ranges::reverse(s.object_tags);
  s.object_tags.emplace_back(a.id, one_.tag_id);
  for (auto& r : s.object_references)
    if (r.source_object_id == a.id) {
      std::ranges::reverse(r.target_object_ids);
      r.target_object_ids.push_back(c.id);
    }
  apply(s);
  EXPECT_EQ(sqlite3_total_changes64(guest().handle()), changes) << "reordered and repeated";
  EXPECT_EQ(whole_database(guest()), before);

  for (auto& v : s.object_values)
    if (v.object_id == a.id) v.values[0].value = "1966";
  apply(s);
  EXPECT_EQ(sqlite3_total_changes64(guest().handle()), changes + 1) << "one value changed";
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM property_values WHERE object_id = ?1 AND value = '1966'", {a.id}), 1);
}

// A record listed twice is written at each listing, the last one last, as a
// snapshot always was: a listing that matches the local copy is not skipped
// when an earlier one changed it.
TEST_F(SnapshotTest, ARecordListedTwiceEndsAsItsLastListingLeavesIt) {
  const Object a = object("page", "Alpha");
  auto tag = insert_tag(conn(), "Classique", std::string("#111111"));
  ASSERT_TRUE(tag);
  auto s = build();
  apply(s);
  Object renamed = s.objects[0];
  renamed.name = "Devant";
  s.objects.insert(s.objects.begin(), renamed);
  Tag recolored = s.tags[0];
  recolored.color = "#222222";
  s.tags.insert(s.tags.begin(), recolored);
  apply(s);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM objects WHERE id = ?1 AND name = 'Alpha'", {a.id}), 1);
  EXPECT_EQ(guest_count("SELECT COUNT(*) FROM tags WHERE id = ?1 AND color = '#111111'", {tag->id}), 1);
}

// An object whose text cannot be built after the pull is named on the log
// and the others are indexed.
TEST_F(SnapshotTest, AnObjectThatCannotBeIndexedIsNamedAndTheOthersAreIndexed) {
  const Object a = object("page", "Alpha");
  const Object b = object("page", "Beta");
  apply(build());
  ASSERT_TRUE(append_content_update(guest(), a.id, db::Bytes{0xff, 0x01}, std::nullopt));
  exec("UPDATE objects SET name = name || ' 2'");
  const auto s = build();
  ::testing::internal::CaptureStderr();
  auto applied = apply_snapshot(guest(), s);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(applied) << applied.error().display();
  EXPECT_NE(log.find("[sync] réindexation de " + a.id + " ignorée : update Yjs invalide pour le node " + a.id),
            std::string::npos)
      << log;
  auto text = db::read_one_row(guest(), "SELECT indexed_text FROM search_index WHERE object_id = ?1", {b.id},
                               db::column_text);
  ASSERT_TRUE(text) << text.error().display();
  EXPECT_EQ(*text, "Beta 2");
}

}  // namespace
}  // namespace ombrel
