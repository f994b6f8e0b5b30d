// Two clients synchronising through a stand-in server that applies each
// push with the server's own reader and `apply_ops`, and answers each pull
// with a snapshot built from its database.
#include <gtest/gtest.h>

#include <mutex>
#include <span>

#include "app/remote/sync_round.hpp"
#include "app/testing/fake_workspace_server.hpp"
#include "core/content/content_cache.hpp"
#include "core/db/rows.hpp"
#include "core/history/trash.hpp"
#include "core/journal/event_exchange.hpp"
#include "core/model/objects.hpp"
#include "core/model/settings.hpp"
#include "core/records/trash_snapshot.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/sync/apply_ops.hpp"
#include "core/sync/changed_fields.hpp"
#include "core/sync/queue.hpp"
#include "core/sync/snapshot_build.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"
#include "server/wire/push.hpp"

namespace ombrel::app::remote {
namespace {

using testing::FakeWorkspaceServer;
using testing::RecordedRequest;
using testing::ScriptedReply;

db::Connection migrated(const std::filesystem::path& path) {
  auto conn = open_workspace_db(path);
  EXPECT_TRUE(conn) << conn.error().display();
  EXPECT_TRUE(migrate_workspace_db(*conn));
  return std::move(*conn);
}

class ApplyingServer {
 public:
  explicit ApplyingServer(const std::filesystem::path& path) : conn_(migrated(path)) {
    server_.set_handler([this](const RecordedRequest& request) { return answer(request); });
  }
  FakeWorkspaceServer& server() { return server_; }
  std::optional<std::string> setting(std::string_view key) {
    std::lock_guard lock(mutex_);
    return read_workspace_setting(conn_, key).value_or(std::nullopt);
  }

 private:
  ScriptedReply answer(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    const std::vector<std::pair<std::string, std::string>> level{{"x-ombrel-protocol", "12"}};
    if (request.method == "POST" && request.target.find("/push?") != std::string::npos) {
      auto ops = wire::read_push_body(request.body);
      if (!ops) return ScriptedReply::of(400, "", level);
      if (!apply_ops(conn_, *ops)) return ScriptedReply::of(500, "", level);
      return ScriptedReply::of(200, "{}", level);
    }
    auto snapshot = build_workspace_snapshot(conn_, std::nullopt, ThinningsCursor{}, 1'700'000'000);
    if (!snapshot) return ScriptedReply::of(500, "", level);
    snapshot->my_role = "editor";
    std::string body;
    write_workspace_snapshot(body, *snapshot);
    return ScriptedReply::of(200, std::move(body), level);
  }

  std::mutex mutex_;
  db::Connection conn_;
  FakeWorkspaceServer server_;
};

TEST(SyncRoundPeers, AChangeOfOneClientReachesTheOtherWithinTwoRounds) {
  ombrel::testing::TempDir dir;
  ApplyingServer host(dir / "server.db");
  db::Connection a = migrated(dir / "a.db");
  db::Connection b = migrated(dir / "b.db");
  const std::string ws = "ws-peers";
  forget_server_protocol(ws);
  auto round = [&](db::Connection& conn, std::string uid) {
    SyncRoundInput in;
    in.workspace_id = ws;
    in.server_url = "ws://127.0.0.1:" + std::to_string(host.server().port());
    in.auth_token = "t";
    in.profile_id = std::move(uid);
    WorkspaceDb steps = [&conn](const DbStep& step) { return step(conn); };
    auto result = run_metadata_sync_round(in, steps, [](LogStream, const std::string&) {});
    EXPECT_TRUE(result) << result.error();
    return result.value_or(MetadataSyncResult{});
  };

  ASSERT_TRUE(upsert_workspace_setting(a, "history_depth_days", "\"30\""));
  ASSERT_TRUE(enqueue_metadata_op(a, MetadataOp{MetadataOp::SetSetting{"history_depth_days", "\"30\""}}));
  auto first = round(a, "p-a");  // learns the server's level, then pushes
  EXPECT_TRUE(first.changed);
  EXPECT_TRUE(first.synced);
  EXPECT_EQ(host.setting("history_depth_days"), "\"30\"");
  EXPECT_TRUE(load_queued_ops(a)->ops.empty());

  auto pulled = round(b, "p-b");
  EXPECT_TRUE(pulled.changed);
  EXPECT_EQ(pulled.role, "editor");
  EXPECT_EQ(read_workspace_setting(b, "history_depth_days").value(), "\"30\"");
}

// A pull that spares an object of this copy for its cached text not sent
// yet keeps the revision pulled before, so that the pull after the text is
// sent comes whole and lets the object go; a pull that lists the object, or
// one that finds its text sent, moves the revision on (from the first
// revision, while a snapshot without one leaves it).
TEST(SyncRoundPeers, APullSparingUnsentTextKeepsTheRevisionPulledBefore) {
  const struct {
    const char* what;
    bool unsent;
    bool listed;
    std::int64_t before;
    std::int64_t pulled;
    std::int64_t revision_after;
  } cases[] = {
      {"texte non envoyé, objet que le serveur n'a plus", true, false, 3, 9, 3},
      {"texte non envoyé, objet que le serveur a", true, true, 3, 9, 9},
      {"texte envoyé, objet que le serveur n'a plus", false, false, 3, 9, 9},
      {"première révision", false, true, 0, 1, 1},
      {"serveur sans révision", false, true, 3, 0, 3},
  };
  const std::string update = std::string("\x01\x01\x05\x00\x04\x01\x01t\x03" "abc\x00", 13);
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(update.data()), update.size());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ombrel::testing::TempDir dir;
    auto conn = migrated(dir.path() / "copie.db");
    auto without = build_workspace_snapshot(conn, std::nullopt, ThinningsCursor{}, 0);
    auto made = create_object_with_baseline(conn, NewObject{"page", "Notes", {}, {}});
    ASSERT_TRUE(made && without);
    ASSERT_TRUE(cache_content_update_row(conn, made->id, bytes, c.unsent));
    auto with = build_workspace_snapshot(conn, std::nullopt, ThinningsCursor{}, 0);
    ASSERT_TRUE(with);
    WorkspaceSnapshot pulled = c.listed ? *with : *without;
    pulled.revision = c.pulled;
    pulled.my_role = "editor";
    ASSERT_TRUE(set_last_pulled_revision(conn, c.before));
    auto applied = apply_pulled_snapshot(conn, pulled, c.before);
    ASSERT_TRUE(applied) << applied.error().display();
    EXPECT_FALSE(*applied);
    EXPECT_EQ(read_last_pulled_revision(conn).value_or(-1), c.revision_after);
    auto held = db::read_all_rows(conn, "SELECT id FROM objects WHERE id = ?1", {made->id}, db::column_text);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->size(), c.unsent || c.listed ? 1u : 0u);
  }
}

// A view this copy deleted that a later pull brings back as it left it
// (its maker sent it again once the server went back) is deleted again:
// the pull leaves it out and queues its deletion; one the server changed
// since comes back.
TEST(SyncRoundPeers, APullBringingBackAViewThisCopyDeletedDeletesItAgain) {
  for (const bool changed_there : {false, true}) {
    SCOPED_TRACE(changed_there ? "changée sur le serveur" : "telle que supprimée");
    ombrel::testing::TempDir dir;
    auto conn = migrated(dir.path() / "copie.db");
    ASSERT_TRUE(capture_changed_fields(conn));
    ASSERT_TRUE(db::run(conn,
                        "INSERT INTO object_types (id, name, plural_name, position, created_at, updated_at) "
                        "VALUES ('fiche', 'Fiche', 'Fiches', 9, 1, 1)"));
    ASSERT_TRUE(db::run(conn,
                        "INSERT INTO object_type_views (id, object_type_id, name, view_kind, config, position) "
                        "VALUES ('vue', 'fiche', 'Tableau', 'table', '{}', 0)"));
    auto pulled = build_workspace_snapshot(conn, std::nullopt, ThinningsCursor{}, 0);
    ASSERT_TRUE(pulled);
    ASSERT_TRUE(db::run(conn, "DELETE FROM object_type_views WHERE id = 'vue'"));
    ASSERT_TRUE(enqueue_local_change(conn, MetadataOp::DeleteObjectTypeView{"vue"}));
    // Sent and acknowledged.
    ASSERT_TRUE(db::run(conn, "DELETE FROM sync_queue"));
    ASSERT_TRUE(forget_sent_changed_fields(conn, PulledLineage{"run-2", 4}));
    pulled->revision = 6;
    pulled->revision_lineage = "run-2";
    pulled->my_role = "editor";
    if (changed_there) pulled->object_type_views.front().name = "Tableau de Bob";
    ASSERT_TRUE(set_last_pulled_revision(conn, 4));
    auto applied = apply_pulled_snapshot(conn, *pulled, 4);
    ASSERT_TRUE(applied) << applied.error().display();
    EXPECT_FALSE(*applied);
    EXPECT_EQ(db::read_all_rows(conn, "SELECT name FROM object_type_views", {}, db::column_text).value(),
              changed_there ? std::vector<std::string>{"Tableau de Bob"} : std::vector<std::string>{});
    EXPECT_EQ(db::read_all_rows(conn, "SELECT entity_id FROM sync_queue WHERE operation = 'delete'", {}, db::column_text)
                  .value(),
              changed_there ? std::vector<std::string>{} : std::vector<std::string>{"vue"});
  }
}

// A whole pull that lists a tag this copy deleted, as it deleted it, after
// the server acknowledged the deletion (the server had lost the tag, and
// its maker sent it back): the deletion waits in the queue again, and the
// pull leaves the tag off this copy meanwhile.
TEST(SyncRoundPeers, AWholePullThatBringsBackARowThisCopyDeletedQueuesItsDeletionAgain) {
  ombrel::testing::TempDir dir;
  auto conn = migrated(dir.path() / "copie.db");
  ASSERT_TRUE(capture_changed_fields(conn));
  ASSERT_TRUE(db::run(conn, "INSERT INTO tags (id, name, color) VALUES ('t', 'Rouge', 'red')"));
  auto pulled = build_workspace_snapshot(conn, std::nullopt, ThinningsCursor{}, 0);
  ASSERT_TRUE(pulled);
  ASSERT_TRUE(db::run(conn, "DELETE FROM tags WHERE id = 't'"));
  ASSERT_TRUE(enqueue_local_change(conn, MetadataOp::DeleteTag{"t"}));
  ASSERT_TRUE(db::run(conn, "DELETE FROM sync_queue"));
  ASSERT_TRUE(forget_sent_changed_fields(conn, PulledLineage{"run-1", 3}));
  pulled->revision = 4;
  pulled->my_role = "editor";
  auto applied = apply_pulled_snapshot(conn, *pulled, 3);
  ASSERT_TRUE(applied) << applied.error().display();
  EXPECT_FALSE(*applied);
  const auto rows = [&](const char* sql) {
    auto found = db::read_all_rows(conn, sql, {}, db::column_text);
    EXPECT_TRUE(found) << found.error().display();
    return found.value_or(std::vector<std::string>{});
  };
  EXPECT_EQ(rows("SELECT entity_id || ' ' || operation FROM sync_queue"), std::vector<std::string>{"t delete"});
  EXPECT_EQ(rows("SELECT id FROM tags WHERE id = 't'"), std::vector<std::string>{});
}

// A copy finds the server put back: the events of another member it pulled
// stay while the server's journal comes again in pages, and those the
// journal still lacks once read to its end go (their author alone sends
// them, so none did). Its user's own go again; a page that leaves more of
// the journal to come, and the pull that found the put-back, drop nothing.
TEST(SyncRoundPeers, EventsOfOthersTheServerLostGoOnceItsWholeJournalIsReadAgain) {
  ombrel::testing::TempDir dir;
  auto conn = migrated(dir.path() / "copie.db");
  auto page = create_object_with_baseline(conn, NewObject{"page", "Notes", {}, {}});
  ASSERT_TRUE(page);
  auto event = [&](const char* id, const char* by) {
    return ObjectEvent{.id = id, .object_id = page->id, .event_kind = "name", .next_value = "\"x\"",
                       .changed_at_ms = 5, .changed_by = std::string(by)};
  };
  const ObjectEvent lost = event("ev-bob-perdu", "p-bob");
  const ObjectEvent kept = event("ev-bob-garde", "p-bob");
  const ObjectEvent mine = event("ev-anne", "p-anne");
  const std::vector<ObjectEvent> pulled_events{lost, kept, mine};
  ASSERT_TRUE(store_pulled_object_events(conn, pulled_events));
  auto whole = build_workspace_snapshot(conn, std::nullopt, ThinningsCursor{}, 0);
  ASSERT_TRUE(whole);
  whole->revision = 3;
  whole->my_role = "editor";
  whole->object_events_cursor = EventsCursor{3, std::nullopt};
  ASSERT_TRUE(set_last_pulled_revision(conn, 5));
  const auto held = [&] {
    auto rows = db::read_all_rows(conn,
                                  "SELECT id || ' ' || (sync_revision > 0) FROM object_events WHERE is_baseline = 0 "
                                  "ORDER BY id",
                                  {}, db::column_text);
    EXPECT_TRUE(rows) << rows.error().display();
    return rows.value_or(std::vector<std::string>{});
  };
  auto found = apply_pulled_snapshot(conn, *whole, 5, "p-anne");
  ASSERT_TRUE(found) << found.error().display();
  ASSERT_TRUE(*found);
  EXPECT_EQ(held(), (std::vector<std::string>{"ev-anne 1", "ev-bob-garde 0", "ev-bob-perdu 0"}));

  WorkspaceSnapshot journal;
  journal.revision = 3;
  journal.my_role = "editor";
  journal.events_alone = true;
  journal.object_events = {{page->id, {kept}}};
  journal.object_events_cursor = EventsCursor{3, kept.id};
  auto more = apply_pulled_snapshot(conn, journal, 3, "p-anne");
  ASSERT_TRUE(more) << more.error().display();
  EXPECT_FALSE(*more);
  EXPECT_EQ(held(), (std::vector<std::string>{"ev-anne 1", "ev-bob-garde 0", "ev-bob-perdu 0"}));

  journal.object_events.clear();
  journal.object_events_cursor = EventsCursor{3, std::nullopt};
  auto end = apply_pulled_snapshot(conn, journal, 3, "p-anne");
  ASSERT_TRUE(end) << end.error().display();
  EXPECT_FALSE(*end);
  EXPECT_EQ(held(), (std::vector<std::string>{"ev-anne 1", "ev-bob-garde 0"}));
  auto baselines = db::read_all_rows(conn, "SELECT object_id FROM object_events WHERE is_baseline = 1", {},
                                     db::column_text);
  EXPECT_EQ(baselines.value_or(std::vector<std::string>{}), std::vector<std::string>{page->id});

  // Sent again by its author later, it comes back as any pulled event.
  journal.object_events = {{page->id, {lost}}};
  auto back = apply_pulled_snapshot(conn, journal, 3, "p-anne");
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(held(), (std::vector<std::string>{"ev-anne 1", "ev-bob-garde 0", "ev-bob-perdu 0"}));
}

// A page of the journal alone brings an event of another member's, later
// than the page's stamp here, which moves the stamp as the server's row has
// it: nothing this copy changed, so no note of it waits to be sent, or a
// server found put back later would queue the page's row again as this
// copy's change and the pull that brings its name back would pass it over.
TEST(SyncRoundPeers, AJournalPageAloneNotesNothingOfTheStampItsEventsMove) {
  ombrel::testing::TempDir dir;
  auto conn = migrated(dir.path() / "copie.db");
  ASSERT_TRUE(capture_changed_fields(conn));
  auto page = create_object_with_baseline(conn, NewObject{"page", "Notes", {}, {}});
  ASSERT_TRUE(page) << page.error().display();
  ASSERT_TRUE(conn.execute_batch("DELETE FROM sync_queue; DELETE FROM sync_changed_fields;"));
  ASSERT_TRUE(set_last_pulled_revision(conn, 3));
  WorkspaceSnapshot journal;
  journal.revision = 3;
  journal.my_role = "editor";
  journal.events_alone = true;
  journal.object_events = {{page->id,
                            {ObjectEvent{.id = "ev-bob", .object_id = page->id, .event_kind = "name",
                                         .previous_value = "\"Notes\"", .next_value = "\"Notes de Bob\"",
                                         .changed_at_ms = (page->updated_at + 60) * 1000, .changed_by = "p-bob"}}}};
  journal.object_events_cursor = EventsCursor{3, std::nullopt};
  auto applied = apply_pulled_snapshot(conn, journal, 3, "p-anne");
  ASSERT_TRUE(applied) << applied.error().display();
  EXPECT_EQ(db::read_all_rows(conn, "SELECT CAST(updated_at AS TEXT) || ' ' || updated_by FROM objects WHERE id = ?1",
                              {page->id}, db::column_text)
                .value(),
            std::vector<std::string>{std::to_string(page->updated_at + 60) + " p-bob"});
  EXPECT_EQ(db::read_all_rows(conn, "SELECT field FROM sync_changed_fields WHERE entity_id = ?1", {page->id},
                              db::column_text)
                .value(),
            std::vector<std::string>{});
}

// A trash row this copy queued to give its text to the host's row, held
// light here, gives way to a whole pull that no longer lists it (another
// member restored the page); a page of the journal alone lists no row and
// leaves it queued.
TEST(SyncRoundPeers, ATextRowQueuedForTheHostGivesWayOnlyToAWholePullThatLetItGo) {
  for (const bool journal_alone : {false, true}) {
    SCOPED_TRACE(journal_alone ? "journal seul" : "snapshot entier");
    ombrel::testing::TempDir dir;
    auto conn = migrated(dir.path() / "copie.db");
    auto page = create_object_with_baseline(conn, NewObject{"page", "Restaurée", {}, {}});
    ASSERT_TRUE(page) << page.error().display();
    auto row = move_to_trash(conn, page->id, std::string("bob"));
    ASSERT_TRUE(row) << row.error().display();
    const TrashEntry whole = *row;
    auto light = trash_snapshot_held_as(row->snapshot, "Restaurée");
    ASSERT_TRUE(light);
    row->snapshot = *light;
    ASSERT_TRUE(trash_insert_row(conn, *row));
    ASSERT_TRUE(db::run(conn, "DELETE FROM sync_queue"));
    ASSERT_TRUE(enqueue_metadata_op(conn, MetadataOp::UpsertTrashEntry{whole}));
    auto pulled = build_workspace_snapshot(conn, std::nullopt, ThinningsCursor{}, 0);
    ASSERT_TRUE(pulled);
    pulled->trash.clear();
    pulled->revision = 4;
    pulled->my_role = "editor";
    if (journal_alone) pulled->events_alone = true;
    auto applied = apply_pulled_snapshot(conn, *pulled, 3);
    ASSERT_TRUE(applied) << applied.error().display();
    EXPECT_EQ(db::read_all_rows(conn, "SELECT entity_id FROM sync_queue WHERE entity_kind = 'trash'", {},
                                db::column_text)
                  .value(),
              journal_alone ? std::vector<std::string>{row->id} : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace ombrel::app::remote
