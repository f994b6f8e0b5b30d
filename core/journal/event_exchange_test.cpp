// The journal's exchange: pages after a cursor, the push selection, pushed
// and pulled batches applied once, between real workspace databases.
#include "core/journal/event_exchange.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <set>

#include "core/journal/baselines.hpp"
#include "core/journal/events.hpp"
#include "core/query/events.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/testing/journal_workspace.hpp"
#include "json/record.hpp"

namespace ombrel {
namespace {

class Exchange : public testing::JournalWorkspace {
 protected:
  // An event as a peer sends it (and as it reads back once stored).
  static ObjectEvent event_of(const std::string& id, const std::string& object = "o") {
    ObjectEvent e;
    e.id = id;
    e.object_id = object;
    e.event_kind = "name";
    e.next_value = "\"x\"";
    e.changed_at_ms = 1000;
    return e;
  }
  // The same, stored with the given propagation stamp.
  void stored(const std::string& id, std::int64_t sync_revision, const std::string& object = "o") {
    exec("INSERT INTO object_events (id, object_id, event_kind, next_value, changed_at_ms, sync_revision) "
         "VALUES (?1, ?2, 'name', '\"x\"', 1000, ?3)",
         {id, object, sync_revision});
  }
  static std::vector<std::string> ids_of(const std::vector<ObjectEvent>& events) {
    std::vector<std::string> out;
    for (const ObjectEvent& e : events) out.push_back(e.id);
    return out;
  }
  EventsPage page(std::int64_t revision, EventsCursor after, std::uint32_t size) {
    auto p = list_object_events_page(conn(), revision, after, size);
    EXPECT_TRUE(p) << p.error().display();
    return p ? *p : EventsPage{};
  }
};

TEST_F(Exchange, PageSizesAndTheirCursors) {
  stored("a", 1);
  stored("b", 2);
  stored("c", 3);
  stored("future", 9);
  using V = std::vector<std::string>;
  EXPECT_EQ(page(5, kJournalStart, 0), (EventsPage{{event_of("a")}, EventsCursor{1, "a"}}));
  const EventsPage exactly = page(5, kJournalStart, 3);
  EXPECT_EQ(ids_of(exactly.events), (V{"a", "b", "c"}));
  EXPECT_EQ(exactly.next, (EventsCursor{5, std::nullopt}));
  const EventsPage over = page(5, kJournalStart, 2);
  EXPECT_EQ(ids_of(over.events), (V{"a", "b"}));
  EXPECT_EQ(over.next, (EventsCursor{2, "b"}));
  EXPECT_EQ(ids_of(page(5, over.next, 2).events), (V{"c"}));
  // Up to date: nothing more, the same cursor.
  EXPECT_EQ(page(5, EventsCursor{5, std::nullopt}, 10), (EventsPage{{}, EventsCursor{5, std::nullopt}}));
}

TEST_F(Exchange, OneRevisionAcrossPagesIsResumedAfterTheLastId) {
  std::set<std::string> all;
  for (int i = 0; i < 7; ++i) {
    const std::string id = "e" + std::to_string(i);
    stored(id, i < 2 ? 1 : 2);  // five events share revision 2
    all.insert(id);
  }
  std::vector<std::string> served;
  EventsCursor cursor = kJournalStart;
  for (int round = 0; round < 10; ++round) {
    const EventsPage p = page(2, cursor, 2);
    for (const ObjectEvent& e : p.events) served.push_back(e.id);
    if (p.next == cursor) break;
    cursor = p.next;
  }
  EXPECT_EQ(served.size(), 7u);
  EXPECT_EQ(std::set<std::string>(served.begin(), served.end()), all);
  EXPECT_EQ(cursor, (EventsCursor{2, std::nullopt}));
}

TEST_F(Exchange, CursorBeyondTheRevisionStartsOver) {
  stored("pulled", 0);
  stored("local", 3);
  const EventsPage p = page(3, EventsCursor{8, "zzz"}, 10);
  EXPECT_EQ(ids_of(p.events), (std::vector<std::string>{"pulled", "local"}));
  EXPECT_EQ(p.next, (EventsCursor{3, std::nullopt}));
}

TEST_F(Exchange, PushedBatchAppliedTwiceInsertsNothing) {
  add_object("known", "Connu", 1);
  stored("old", 1, "known-by-events");
  set_revision(10);
  ObjectEvent a = event_of("p1", "known");
  a.changed_by = "guest";
  a.changed_at_ms = 50'000;
  ObjectEvent b = event_of("p2", "known-by-events");
  b.is_baseline = true;  // a new one counts as any new event, the same one again as held
  const ObjectEvent c = event_of("p3", "stranger");
  const ObjectEvent d = event_of("p4", "stranger");
  const std::vector<ObjectEvent> batch{a, b, c, d};
  auto first = append_pushed_object_events(conn(), batch);
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(*first, (PushedEventCounts{2, 0, 2}));
  EXPECT_EQ(sync_revision_of("p1"), 11);  // a fresh stamp, to reach the other guests
  EXPECT_EQ(modification("known"), (std::pair<std::int64_t, std::optional<std::string>>{50, "guest"}));
  auto second = append_pushed_object_events(conn(), batch);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, (PushedEventCounts{0, 2, 2}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events WHERE object_id = 'stranger'"), 0);
}

TEST_F(Exchange, FailedBatchLeavesNothing) {
  add_object("o", "A");
  exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON object_events WHEN NEW.id = 'bad' "
       "BEGIN SELECT RAISE(ABORT, 'refus'); END");
  const std::vector<ObjectEvent> batch{event_of("good"), event_of("bad")};
  EXPECT_FALSE(append_pushed_object_events(conn(), batch));
  EXPECT_FALSE(store_pulled_object_events(conn(), batch));
  EXPECT_TRUE(conn().autocommit());
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events"), 0);
}

TEST_F(Exchange, PulledEventsAreNeverPushedBack) {
  add_object("o", "A");
  const std::vector<ObjectEvent> batch{event_of("s1"), event_of("s2")};
  EXPECT_EQ(*store_pulled_object_events(conn(), batch), 2);
  EXPECT_EQ(*store_pulled_object_events(conn(), batch), 0);
  EXPECT_EQ(sync_revision_of("s1"), 0);
  EXPECT_TRUE(list_local_events_to_push(conn(), 0, 1'000'000)->empty());
}

// A server put back: the events of this copy's user that it holds as pulled
// go with its own; another member's, a baseline and an event already made
// here keep their stamps.
TEST_F(Exchange, PulledEventsOfThisCopysAuthorAreStampedToGoAgain) {
  add_object("o", "A");
  set_revision(7);
  ObjectEvent mine = event_of("mine");
  mine.changed_by = "p-bob";
  ObjectEvent other = event_of("other");
  other.changed_by = "p-carol";
  other.ordinal = 1;
  ObjectEvent base = event_of("base");
  base.changed_by = "p-bob";
  base.is_baseline = true;
  ASSERT_EQ(*store_pulled_object_events(conn(), std::vector<ObjectEvent>{mine, other, base}), 3);
  exec("INSERT INTO object_events (id, object_id, event_kind, next_value, changed_at_ms, changed_by, sync_revision) "
       "VALUES ('made', 'o', 'name', '\"y\"', 2000, 'p-bob', 3)");
  ASSERT_TRUE(stamp_pulled_events_of_author_unsent(conn(), "p-bob"));
  EXPECT_EQ(sync_revision_of("mine"), 7);  // within what the next push takes
  EXPECT_EQ(sync_revision_of("other"), 0);
  EXPECT_EQ(sync_revision_of("base"), 0);
  EXPECT_EQ(sync_revision_of("made"), 3);
  auto pushed = list_local_events_to_push(conn(), 0, 7);
  ASSERT_TRUE(pushed);
  EXPECT_EQ(ids_of(*pushed), (std::vector<std::string>{"made", "mine"}));
}

// Once the server is found put back, the events of others this copy pulled
// (a member's, the server's own) wait to be seen again: never pushed, each
// pulled again is the server's as before, and those still waiting go. This
// copy's own, made or pulled, and the baselines stay.
TEST_F(Exchange, EventsOfOthersPulledBeforeAPutBackGoUnlessPulledAgain) {
  add_object("o", "A");
  set_revision(7);
  auto by = [&](const char* id, std::optional<std::string> author, std::int64_t ordinal) {
    ObjectEvent e = event_of(id);
    e.changed_by = std::move(author);
    e.ordinal = ordinal;
    return e;
  };
  const ObjectEvent seen = by("seen", "p-carol", 1);
  ObjectEvent base = by("base", std::nullopt, 4);
  base.is_baseline = true;
  ASSERT_EQ(*store_pulled_object_events(
                conn(), std::vector<ObjectEvent>{by("mine", "p-bob", 0), seen, by("lost", "p-carol", 2),
                                                 by("servers", std::nullopt, 3), base}),
            5);
  exec("INSERT INTO object_events (id, object_id, event_kind, next_value, changed_at_ms, changed_by, sync_revision) "
       "VALUES ('made', 'o', 'name', '\"y\"', 2000, 'p-bob', 3)");
  ASSERT_TRUE(stamp_pulled_events_of_author_unsent(conn(), "p-bob"));
  ASSERT_TRUE(hold_pulled_events_of_others_unseen(conn(), "p-bob"));
  const auto stamps = [&] {
    auto rows = db::read_all_rows(conn(), "SELECT id || ' ' || sync_revision FROM object_events ORDER BY id", {},
                                  db::column_text);
    EXPECT_TRUE(rows) << rows.error().display();
    return rows.value_or(std::vector<std::string>{});
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(stamps(), (V{"base 0", "lost -1", "made 3", "mine 7", "seen -1", "servers -1"}));
  EXPECT_EQ(ids_of(list_local_events_to_push(conn(), 0, 7).value()), (V{"made", "mine"}));
  EXPECT_EQ(*store_pulled_object_events(conn(), std::vector<ObjectEvent>{seen}), 0);
  ASSERT_TRUE(drop_pulled_events_unseen(conn()));
  EXPECT_EQ(stamps(), (V{"base 0", "made 3", "mine 7", "seen 0"}));
}

// A baseline this copy pulled (one the server wrote, or one that took the
// place of its own) is stamped to go again; a pulled event of a member
// stays pulled, and what this copy made keeps its stamp.
TEST_F(Exchange, PulledBaselinesAreStampedToGoAgain) {
  add_object("o", "A");
  set_revision(7);
  ObjectEvent base = event_of("base");
  base.is_baseline = true;
  ObjectEvent other = event_of("other");
  other.changed_by = "p-carol";
  other.ordinal = 1;
  ASSERT_EQ(*store_pulled_object_events(conn(), std::vector<ObjectEvent>{base, other}), 2);
  exec("INSERT INTO object_events (id, object_id, event_kind, next_value, changed_at_ms, changed_by, sync_revision) "
       "VALUES ('made', 'o', 'name', '\"y\"', 2000, 'p-bob', 3)");
  ASSERT_TRUE(stamp_pulled_baselines_unsent(conn()));
  EXPECT_EQ(sync_revision_of("base"), 7);  // within what the next push takes
  EXPECT_EQ(sync_revision_of("other"), 0);
  EXPECT_EQ(sync_revision_of("made"), 3);
  auto pushed = list_local_events_to_push(conn(), 0, 7);
  ASSERT_TRUE(pushed);
  EXPECT_EQ(ids_of(*pushed), (std::vector<std::string>{"made", "base"}));
}

TEST_F(Exchange, GuestToServerToGuestThroughTheJsonForm) {
  // Guest one records a change; the server stores it; guest two pulls it.
  testing::TempDir dirs;
  auto server = open_workspace_db(dirs / "server.db");
  auto guest = open_workspace_db(dirs / "guest.db");
  ASSERT_TRUE(server && migrate_workspace_db(*server) && guest && migrate_workspace_db(*guest));
  for (db::Connection* c : {&conn(), &*server, &*guest}) {
    ASSERT_TRUE(db::execute(*c,
                            "INSERT INTO objects (id, object_type_id, name, created_at, updated_at) "
                            "VALUES ('o', 'page', 'A', 1, 1)"));
  }
  const ChangeStamp stamp = ChangeStamp::at("p1", 7000);
  ObjectEvent draft;
  draft.object_id = "o";
  draft.event_kind = "name";
  draft.previous_value = "\"A\"";
  draft.next_value = "\"B\"";
  ASSERT_TRUE(record_object_event(conn(), &stamp, draft));
  auto guest_revision = bump_metadata_revision(conn());  // what the change's report does
  ASSERT_TRUE(guest_revision);

  auto pushed = list_local_events_to_push(conn(), 0, *guest_revision);
  ASSERT_TRUE(pushed && pushed->size() == 1u);
  const std::string wire = json::to_text(*pushed);
  EXPECT_NE(wire.find(R"("property_definition_id":null,"property_name":null,"element_id":null,)"
                      R"("previous_value":"\"A\"","next_value":"\"B\"","changed_at_ms":7000,"ordinal":0,)"
                      R"("changed_by":"p1","is_baseline":false,"caused_by":null})"),
            std::string::npos)
      << wire;
  auto received = json::from_text<std::vector<ObjectEvent>>(wire);
  ASSERT_TRUE(received);
  EXPECT_EQ(*received, *pushed);
  EXPECT_EQ(*append_pushed_object_events(*server, *received), (PushedEventCounts{1, 0, 0}));

  auto server_revision = bump_metadata_revision(*server);
  ASSERT_TRUE(server_revision);
  auto served = list_object_events_page(*server, *server_revision, kJournalStart, 2000);
  ASSERT_TRUE(served && served->events.size() == 1u);
  EXPECT_EQ(*store_pulled_object_events(*guest, served->events), 1);
  EXPECT_EQ(served->events[0], pushed->at(0));
}


// Baseline ids hold neither time nor author, so two peers that each wrote
// the baseline of one object (the creator at its creation, the server later
// from the row's seconds when the creator's had not reached it) hold one id
// with two times. Every copy keeps the earlier: a guest pulling it, and the
// server receiving it, which stamps it afresh for its other guests. An
// ordinary event already held stays as it is.
TEST_F(Exchange, TheEarlierOfTwoBaselinesUnderOneIdIsKeptEverywhere) {
  struct Case {
    const char* what;
    std::int64_t guest_ms;
    std::int64_t server_ms;
  };
  for (const Case& c : {Case{"the server's is earlier", 1797697729715, 1797697729000},
                        Case{"the guest's is earlier", 1797697729000, 1797697729715}}) {
    SCOPED_TRACE(c.what);
    testing::TempDir dirs;
    auto server = open_workspace_db(dirs / "server.db");
    auto guest = open_workspace_db(dirs / "guest.db");
    ASSERT_TRUE(server && migrate_workspace_db(*server) && guest && migrate_workspace_db(*guest));
    for (db::Connection* p : {&*guest, &*server})
      ASSERT_TRUE(db::execute(*p,
                              "INSERT INTO objects (id, object_type_id, name, created_at, updated_at) "
                              "VALUES ('o', 'page', 'A', 1797697729, 1797697729)"));
    ASSERT_TRUE(ensure_object_baseline(*guest, "o", c.guest_ms));
    ASSERT_TRUE(ensure_object_baseline(*server, "o", c.server_ms));
    ASSERT_TRUE(bump_metadata_revision(*server));
    ASSERT_TRUE(db::execute(*guest, "INSERT INTO object_events (id, object_id, event_kind, next_value, "
                                    "changed_at_ms, sync_revision) VALUES ('e1', 'o', 'name', '\"x\"', 1000, 0)"));
    const std::int64_t earlier = std::min(c.guest_ms, c.server_ms);

    // The guest pushes its own, then pulls what the server serves after it.
    auto pushed = list_local_events_to_push(*guest, 0, 1'000'000);
    ASSERT_TRUE(pushed && pushed->size() == 1u);
    // The server's answer counts a baseline that took the place of its own as new.
    const bool guests_earlier = c.guest_ms < c.server_ms;
    EXPECT_EQ(append_pushed_object_events(*server, *pushed).value_or(PushedEventCounts{9, 9, 9}),
              (PushedEventCounts{guests_earlier ? 1 : 0, guests_earlier ? 0 : 1, 0}));
    auto revision = bump_metadata_revision(*server);
    ASSERT_TRUE(revision);
    auto served = list_object_events_page(*server, *revision, kJournalStart, 2000);
    ASSERT_TRUE(served && served->events.size() == 1u);
    ObjectEvent ordinary = event_of("e1");
    ordinary.next_value = "\"autre\"";
    std::vector<ObjectEvent> pulled = served->events;
    pulled.push_back(ordinary);
    EXPECT_EQ(*store_pulled_object_events(*guest, pulled), 0);

    const std::string id = served->events[0].id;
    const std::string journal = "SELECT id || '|' || changed_at_ms || '|' || next_value FROM object_events ORDER BY id";
    auto on_guest = db::read_all_rows(*guest, journal, {}, db::column_text);
    auto on_server = db::read_all_rows(*server, journal, {}, db::column_text);
    ASSERT_TRUE(on_guest && on_server);
    EXPECT_EQ(*on_guest, (std::vector<std::string>{id + "|" + std::to_string(earlier) + "|\"A\"", "e1|1000|\"x\""}));
    EXPECT_EQ(*on_server, (std::vector<std::string>{id + "|" + std::to_string(earlier) + "|\"A\""}));
    // Served to the server's other guests after the first pull's cursor.
    auto later = list_object_events_page(*server, *revision, EventsCursor{*revision - 1, std::nullopt}, 2000);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->events.size(), c.guest_ms < c.server_ms ? 1u : 0u);
  }
}
// What this copy pushed comes back from the server with the pusher as its
// author: the event held under the same id takes it, whatever author this
// copy wrote (none, or another); a baseline keeps none; the event's other
// fields and its stamp stay as they are, and the same author writes nothing.
TEST_F(Exchange, AnEventHeldHereTakesTheAuthorItWasPulledWith) {
  add_object("o", "A");
  stored("mine", 5);
  exec("INSERT INTO object_events (id, object_id, event_kind, next_value, changed_at_ms, changed_by, sync_revision) "
       "VALUES ('other', 'o', 'name', '\"x\"', 1000, 'p-old', 6)");
  ASSERT_TRUE(ensure_object_baseline(conn(), "o", 900));
  const std::string baseline = journal("o").front().id;
  std::vector<ObjectEvent> pulled{event_of("mine"), event_of("other")};
  for (ObjectEvent& e : pulled) {
    e.changed_by = "p-bob";
    e.next_value = "\"autre\"";
  }
  ObjectEvent base = journal("o").front();
  base.changed_by = "p-bob";
  pulled.push_back(base);
  EXPECT_EQ(*store_pulled_object_events(conn(), pulled), 0);
  const auto authors = db::read_all_rows(
      conn(),
      "SELECT id || '|' || COALESCE(changed_by, '-') || '|' || COALESCE(next_value, '-') || '|' || sync_revision "
      "FROM object_events ORDER BY id",
      {}, db::column_text);
  ASSERT_TRUE(authors);
  std::vector<std::string> expected{"mine|p-bob|\"x\"|5", "other|p-bob|\"x\"|6"};
  expected.insert(expected.begin(), baseline + "|-|" + journal("o").front().next_value.value_or("-") + "|" +
                                        std::to_string(sync_revision_of(baseline)));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(*authors, expected);
  const auto changes = sqlite3_total_changes64(conn().handle());
  EXPECT_EQ(*store_pulled_object_events(conn(), pulled), 0);
  EXPECT_EQ(sqlite3_total_changes64(conn().handle()), changes);

  // An author that cannot be written fails the pull's journal, whole.
  exec("CREATE TEMP TRIGGER no_author BEFORE UPDATE OF changed_by ON object_events "
       "BEGIN SELECT RAISE(ABORT, 'auteur refusé'); END");
  pulled[0].changed_by = "p-carol";
  pulled.push_back(event_of("new"));
  EXPECT_FALSE(store_pulled_object_events(conn(), pulled));
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events WHERE id = 'new' OR changed_by = 'p-carol'"), 0);
}

}  // namespace
}  // namespace ombrel
