#include "core/sync/queue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/db/rows.hpp"
#include "core/model/objects.hpp"
#include "core/pm/tasks.hpp"
#include "core/query/objects.hpp"
#include "core/sync/requests.hpp"
#include "core/testing/pm_workspace.hpp"
#include "json/record.hpp"

namespace ombrel {
namespace {

using M = MetadataOp;

class QueueTest : public testing::PmWorkspace {
 protected:
  void enqueue(const MetadataOp& op) {
    auto done = enqueue_metadata_op(conn(), op);
    ASSERT_TRUE(done) << done.error().display();
  }
  void enqueue_text(std::string_view payload) {
    auto done = db::run(conn(),
                        "INSERT INTO sync_queue (entity_kind, entity_id, operation, payload, created_at) "
                        "VALUES ('object', 'x', 'upsert', ?1, 0)",
                        {payload});
    ASSERT_TRUE(done) << done.error().display();
  }
  PushBatch batch() {
    auto b = build_push_batch(conn());
    EXPECT_TRUE(b) << b.error().display();
    return b ? std::move(*b) : PushBatch{};
  }
  void acknowledge(const PushBatch& b) {
    auto done = acknowledge_push(conn(), b);
    ASSERT_TRUE(done) << done.error().display();
  }
  // A journal row of object "o" stamped `sync_revision`.
  void event(std::string_view id, std::int64_t sync_revision) {
    auto done = db::run(conn(),
                        "INSERT INTO object_events (id, object_id, event_kind, next_value, changed_at_ms, "
                        "sync_revision) VALUES (?1, 'o', 'rename', '\"n\"', 1, ?2)",
                        {id, sync_revision});
    ASSERT_TRUE(done) << done.error().display();
  }
  std::int64_t bump() {
    auto r = bump_metadata_revision(conn());
    EXPECT_TRUE(r) << r.error().display();
    return r ? *r : -1;
  }
  static std::vector<std::string> event_ids(const PushBatch& b) {
    std::vector<std::string> ids;
    for (const auto& op : b.ops)
      if (op.kind() == MetadataOpKind::AppendObjectEvents)
        for (const auto& e : std::get<M::AppendObjectEvents>(op.data).events) ids.push_back(e.id);
    return ids;
  }
};

TEST_F(QueueTest, FreshDatabaseReadsTheDefaultsAndTheFirstBumpGivesTwo) {
  EXPECT_EQ(read_metadata_revision(conn()), 1);
  EXPECT_EQ(read_peer_revision(conn()), 0);
  EXPECT_EQ(read_last_pulled_revision(conn()), 0);
  EXPECT_EQ(read_last_pushed_event_revision(conn()), 0);
  EXPECT_EQ(read_last_pulled_event_cursor(conn()), (EventCursor{-1, std::nullopt}));
  EXPECT_EQ(read_last_pulled_thinning_id(conn()), 0);
  EXPECT_EQ(bump(), 2);
}

// A run numbers its rows on from the clock unless the queue is past it, and
// the rows already queued keep their ids.
TEST_F(QueueTest, ARunNumbersItsRowsOnFromTheClockUnlessTheQueueIsPastIt) {
  struct Case {
    const char* name;
    int queued;                // rows queued before the run opens the copy
    bool sent;                 // and acknowledged, the queue left empty
    std::int64_t now_us;
    std::string ids;           // every id of the queue once the run queued one row
  };
  const Case cases[] = {
      {"a copy that never queued", 0, false, 1000, "1001"},
      {"rows waiting", 2, false, 1000, "1,2,1001"},
      {"rows sent", 2, true, 1000, "1001"},
      {"a queue past the clock", 2, false, 1, "1,2,3"},
      {"rows sent past the clock", 2, true, 1, "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM sync_queue; DELETE FROM sqlite_sequence WHERE name = 'sync_queue';");
    for (int i = 0; i < c.queued; ++i) enqueue(M::DeleteTag{"t"});
    if (c.sent) acknowledge(batch());
    ASSERT_TRUE(number_queue_rows_from(conn(), c.now_us));
    ASSERT_TRUE(number_queue_rows_from(conn(), c.now_us - 1));
    enqueue(M::DeleteTag{"u"});
    auto ids = db::read_one_row(conn(), "SELECT group_concat(id, ',') FROM (SELECT id FROM sync_queue ORDER BY id)",
                                {}, db::column_text);
    ASSERT_TRUE(ids) << ids.error().display();
    EXPECT_EQ(*ids, c.ids);
  }
}

TEST_F(QueueTest, SettersStoreWhatTheReadersGiveBackAndAMissingIdIsNull) {
  ASSERT_TRUE(set_last_pulled_revision(conn(), 17));
  ASSERT_TRUE(set_last_pulled_thinning_id(conn(), 4));
  ASSERT_TRUE(set_last_pulled_event_cursor(conn(), EventCursor{9, "e-3"}));
  EXPECT_EQ(read_last_pulled_revision(conn()), 17);
  EXPECT_EQ(read_last_pulled_thinning_id(conn()), 4);
  EXPECT_EQ(read_last_pulled_event_cursor(conn()), (EventCursor{9, "e-3"}));
  ASSERT_TRUE(set_last_pulled_event_cursor(conn(), EventCursor{10, std::nullopt}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM metadata_revision WHERE last_pulled_event_id IS NULL "
                  "AND last_pulled_event_revision = 10"),
            1);
}

TEST_F(QueueTest, WithoutTheCounterRowReadersGiveDefaultsAndSettersChangeNothing) {
  exec("DELETE FROM metadata_revision;");
  EXPECT_TRUE(set_last_pulled_revision(conn(), 5));
  EXPECT_TRUE(set_last_pulled_event_cursor(conn(), EventCursor{5, "e"}));
  EXPECT_TRUE(set_last_pulled_thinning_id(conn(), 5));
  EXPECT_EQ(read_last_pulled_revision(conn()), 0);
  EXPECT_EQ(read_last_pulled_event_cursor(conn()), (EventCursor{-1, std::nullopt}));
  EXPECT_EQ(read_metadata_revision(conn()), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM metadata_revision"), 0);
}

TEST_F(QueueTest, EnqueueStoresTheVocabularyThePayloadAndAnIntegerTime) {
  enqueue(M::DeleteTag{"t-1"});
  EXPECT_EQ(
      text("SELECT entity_kind || '|' || entity_id || '|' || operation || '|' || payload FROM sync_queue"),
      "tag|t-1|delete|" + M(M::DeleteTag{"t-1"}).serialize());
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue WHERE typeof(created_at) = 'integer' AND created_at > 0"),
            1);
}

TEST_F(QueueTest, EmptyQueueGivesAnEmptyBatchWhoseAcknowledgementChangesNothing) {
  const PushBatch b = batch();
  EXPECT_EQ(b, PushBatch{});
  acknowledge(b);
  EXPECT_EQ(read_last_pushed_event_revision(conn()), 0);
}

// The body that drops one says so: a line of the log names the row, and the
// user is told that change never went.
TEST_F(QueueTest, UnreadableRowsAddNoOpButAreReadAndDroppedByTheAcknowledgement) {
  struct Case {
    const char* name;
    std::string_view payload;
  };
  for (const Case& c : {Case{"not json", "pas un op"}, Case{"unknown kind", R"({"kind":"nope"})"},
                        Case{"trailing text", R"({"kind":"delete_tag","id":"t"} x)"}, Case{"empty", ""}}) {
    SCOPED_TRACE(c.name);
    enqueue_text(c.payload);
    const PushBatch b = batch();
    EXPECT_TRUE(b.ops.empty());
    ASSERT_TRUE(b.max_queue_id.has_value());
    const std::string row = std::to_string(count("SELECT MAX(id) FROM sync_queue"));
    EXPECT_EQ(*b.max_queue_id, count("SELECT MAX(id) FROM sync_queue"));
    ::testing::internal::CaptureStderr();
    auto body = build_push_body(conn());
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(body) << body.error().display();
    EXPECT_EQ(body->max_queue_id, b.max_queue_id);
    EXPECT_EQ(log, "[sync] ligne " + row + " de la file d'envoi illisible (object x, upsert) : retirée de la file sans "
                   "être envoyée\n");
    EXPECT_EQ(body->refused,
              std::vector<std::string>{"Modification illisible dans la file d'envoi de cet appareil, celle de « x » : "
                                       "elle ne part pas vers les autres membres, et cet appareil reprend ce que le "
                                       "serveur en connaît ; les autres modifications partent."});
    acknowledge(b);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue"), 0);
  }
}

// Payloads stored as something else than UTF-8 text, beside a readable one.
TEST_F(QueueTest, PayloadsThatAreNotUtf8TextAreReadAsUnreadable) {
  struct Case {
    const char* name;
    const char* sql;  // the payload from ?1, given as bytes
    std::string bytes;
  };
  const std::string written = R"({"kind":"delete_tag","id":"t"})";
  for (const Case& c : {Case{"a blob holding an op", "?1", written},
                        Case{"text that is not UTF-8", "CAST(?1 AS TEXT)", "{\"kind\":\"delete_tag\",\"id\":\"\xff\"}"},
                        Case{"a tag that is not UTF-8", "CAST(?1 AS TEXT)", "{\"kind\":\"delete_\xfftag\",\"id\":\"t\"}"}}) {
    SCOPED_TRACE(c.name);
    enqueue_text(written);
    const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    auto done = db::run(conn(),
                        std::string("INSERT INTO sync_queue (entity_kind, entity_id, operation, payload, created_at) "
                                    "VALUES ('object', 'x', 'upsert', ") +
                            c.sql + ", 0)",
                        {db::Param(bytes)});
    ASSERT_TRUE(done) << done.error().display();
    const PushBatch b = batch();
    ASSERT_EQ(b.ops.size(), 1u);
    EXPECT_EQ(b.ops[0], M(M::DeleteTag{"t"}));
    EXPECT_EQ(*b.max_queue_id, count("SELECT MAX(id) FROM sync_queue"));
    acknowledge(b);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue"), 0);
  }
}

TEST_F(QueueTest, OlderKindsAreSentAsTheObjectsTheyBecame) {
  auto page = create_object_with_baseline(conn(), NewObject{"page", "Ancien dossier", {}, {}});
  ASSERT_TRUE(page);
  const PmTask kept = task("Encore là");
  const PmTask gone = task("Supprimée");
  ASSERT_TRUE(delete_task(conn(), gone.id, &delete_versions));
  exec("UPDATE objects SET name = 'Renommée' WHERE id = '" + kept.id + "';");
  PmTask stale = kept;
  stale.title = "ce que la file tenait";

  struct Case {
    const char* name;
    MetadataOp queued;
    std::vector<MetadataOp> sent;
  };
  auto object_now = [&](const std::string& id) {
    auto o = find_object(conn(), id);
    EXPECT_TRUE(o && *o);
    return o && *o ? **o : Object{};
  };
  const std::vector<Case> cases = {
      {"whiteboard entry",
       M::SetTreePlacement{TreeEntry{"w", "whiteboard", "p", 1}},
       {M::SetTreePlacement{TreeEntry{"w", "object", "p", 1}}}},
      {"folder entry",
       M::SetTreePlacement{TreeEntry{"f", "folder", std::nullopt, 0}},
       {M::SetTreePlacement{TreeEntry{"f", "object", std::nullopt, 0}}}},
      {"capitalised kind stays",
       M::SetTreePlacement{TreeEntry{"f", "Folder", std::nullopt, 0}},
       {M::SetTreePlacement{TreeEntry{"f", "Folder", std::nullopt, 0}}}},
      {"folder now an object",
       M::UpsertFolder{Folder{page->id, "vieux nom", std::nullopt, 1, 1, std::nullopt}},
       {M::UpsertObject{object_now(page->id)}}},
      {"whiteboard gone",
       M::UpsertWhiteboard{Whiteboard{"absent", "x", std::nullopt, 1, 1, std::nullopt}},
       {}},
      {"folder deletion", M::DeleteFolder{"f"}, {M::DeleteObject{"f"}}},
      {"whiteboard deletion", M::DeleteWhiteboard{"w"}, {M::DeleteObject{"w"}}},
      {"task deleted since", M::UpsertPmTask{gone}, {}},
      {"task as stored now",
       M::UpsertPmTask{stale},
       {M::UpsertObject{object_now(kept.id)}, M::UpsertTaskDetails{TaskDetails::from_task(read(kept.id))}}},
      {"other kinds unchanged", M::DeleteTag{"t"}, {M::DeleteTag{"t"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    enqueue(c.queued);
    auto loaded = load_queued_ops(conn());
    ASSERT_TRUE(loaded) << loaded.error().display();
    EXPECT_EQ(loaded->ops, c.sent);
    EXPECT_EQ(loaded->last_id, count("SELECT MAX(id) FROM sync_queue"));
    exec("DELETE FROM sync_queue;");
  }
}

TEST_F(QueueTest, OpsQueuedWhileAPushIsInFlightSurviveItsAcknowledgement) {
  enqueue(M::DeleteTag{"a"});
  enqueue(M::DeleteTag{"b"});
  const PushBatch sent = batch();
  enqueue(M::DeleteTag{"c"});
  acknowledge(sent);
  const PushBatch next = batch();
  EXPECT_EQ(next.ops, (std::vector<MetadataOp>{M::DeleteTag{"c"}}));
  acknowledge(next);
  EXPECT_EQ(batch(), PushBatch{});
}

// Rows dropped by an acknowledgement make the next pull a whole one (the
// server may have answered "nothing changed" for them); the same batch
// acknowledged again drops nothing and keeps the pulled revision, so a
// repeated reply does not cost a whole snapshot.
TEST_F(QueueTest, OnlyAnAcknowledgementThatDropsRowsForgetsThePulledRevision) {
  enqueue(M::DeleteTag{"a"});
  const PushBatch sent = batch();
  ASSERT_TRUE(set_last_pulled_revision(conn(), 12));
  acknowledge(sent);
  EXPECT_EQ(read_last_pulled_revision(conn()), 0);
  ASSERT_TRUE(set_last_pulled_revision(conn(), 15));
  acknowledge(sent);
  EXPECT_EQ(read_last_pulled_revision(conn()), 15);
}

TEST_F(QueueTest, EventsGoUpToTheRevisionReadAndPulledOnesNeverGo) {
  bump();
  bump();  // revision 3
  event("pulled", 0);
  event("local-2", 2);
  event("local-3", 3);
  event("later", 4);  // committed at a revision this batch does not see yet
  enqueue(M::DeleteTag{"t"});
  PushBatch b = batch();
  ASSERT_EQ(b.ops.size(), 2u);
  EXPECT_EQ(b.ops[0], M(M::DeleteTag{"t"}));
  EXPECT_EQ(event_ids(b), (std::vector<std::string>{"local-2", "local-3"}));
  EXPECT_EQ(b.events_watermark, 3);
  acknowledge(b);
  EXPECT_EQ(read_last_pushed_event_revision(conn()), 3);

  bump();  // revision 4
  b = batch();
  EXPECT_EQ(event_ids(b), (std::vector<std::string>{"later"}));
  EXPECT_FALSE(b.max_queue_id.has_value());
}

// The unsent changes count objects: an object's events count while they wait
// above the watermark, and not once it reaches them.
TEST_F(QueueTest, UnsentChangesCountTheObjectsWhoseEventsWaitAboveTheWatermark) {
  bump();
  bump();  // revision 3
  event("local-2", 2);
  event("local-3", 3);
  EXPECT_EQ(count_unsent_changes(conn()).value(), 1);
  const PushBatch b = batch();
  ASSERT_EQ(b.events_watermark, 3);
  acknowledge(b);
  EXPECT_EQ(count_unsent_changes(conn()).value(), 0);
  event("local-4", bump());
  EXPECT_EQ(count_unsent_changes(conn()).value(), 1);
}

TEST_F(QueueTest, AFailedQueueDeletionLeavesTheWatermarkWhereItWas) {
  bump();
  event("local-2", 2);
  enqueue(M::DeleteTag{"t"});
  const PushBatch b = batch();
  fail_on("DELETE", "sync_queue");
  EXPECT_FALSE(acknowledge_push(conn(), b));
  EXPECT_EQ(read_last_pushed_event_revision(conn()), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue"), 1);
}

// The body written straight from the rows is the batch's ops written as one
// array, for every kind of row the queue can hold.
TEST_F(QueueTest, ThePushBodyIsTheBatchWrittenAsItsArray) {
  auto page = create_object_with_baseline(conn(), NewObject{"page", "Ancien dossier", {}, {}});
  ASSERT_TRUE(page);
  const PmTask kept = task("Encore là");
  struct Case {
    const char* name;
    std::vector<MetadataOp> queued;
    std::vector<std::string_view> texts;  // rows stored as given
    bool with_event = false;
  };
  const std::vector<Case> cases = {
      {"empty queue", {}, {}},
      {"ops as written", {M::DeleteTag{"a"}, M::SetSetting{"theme", "\"v\""}, M::DeleteTag{"b"}}, {}},
      {"older kinds between current ones",
       {M::DeleteTag{"a"}, M::SetTreePlacement{TreeEntry{"f", "folder", std::nullopt, 0}},
        M::UpsertFolder{Folder{page->id, "vieux nom", std::nullopt, 1, 1, std::nullopt}},
        M::DeleteWhiteboard{"w"}, M::UpsertPmTask{kept},
        M::UpsertWhiteboard{Whiteboard{"absent", "x", std::nullopt, 1, 1, std::nullopt}}, M::DeleteTag{"b"}},
       {}},
      {"unreadable rows", {M::DeleteTag{"a"}}, {"pas un op", R"({"kind":"nope"})", ""}},
      {"journal events only", {}, {}, true},
      {"more rows than the body's sample", std::vector<MetadataOp>(150, M::DeleteTag{"t"}), {}},
      {"ops and journal events", {M::DeleteTag{"a"}}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& op : c.queued) enqueue(op);
    for (auto text : c.texts) enqueue_text(text);
    if (c.with_event) {
      const std::int64_t revision = bump();
      event("local-" + std::to_string(revision), revision);
    }
    const PushBatch expected = batch();
    auto body = build_push_body(conn());
    ASSERT_TRUE(body) << body.error().display();
    EXPECT_EQ(body->text, push_body_text(expected.ops));
    EXPECT_EQ(body->op_count, expected.ops.size());
    EXPECT_EQ(body->max_queue_id, expected.max_queue_id);
    EXPECT_EQ(body->events_watermark, expected.events_watermark);
    ASSERT_TRUE(acknowledge_push(conn(), *body));
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue"), 0);
    EXPECT_EQ(batch(), PushBatch{});
  }
}

// The room made for the rows still to come is a bound, not a count: a far
// last id (a queue an older version left with gaps) changes nothing sent.
TEST_F(QueueTest, AFarLastIdLeavesThePushBodyAsTheBatch) {
  for (int i = 0; i < 70; ++i) enqueue(M::DeleteTag{"t-" + std::to_string(i)});
  exec("INSERT INTO sync_queue (id, entity_kind, entity_id, operation, payload, created_at) "
       "VALUES (4611686018427387904, 'tag', 'z', 'delete', '{\"kind\":\"delete_tag\",\"id\":\"z\"}', 0);");
  const PushBatch expected = batch();
  auto body = build_push_body(conn());
  ASSERT_TRUE(body) << body.error().display();
  EXPECT_EQ(body->text, push_body_text(expected.ops));
  EXPECT_EQ(body->op_count, 71u);
  EXPECT_EQ(body->max_queue_id, 4611686018427387904);
}

// A row that reads in the written form goes in as it was stored; one in an
// older form (the tag after a field) is written again.
TEST_F(QueueTest, ThePushBodyKeepsWrittenRowsAndWritesOlderFormsAgain) {
  enqueue_text(R"({ "kind" : "delete_tag", "id" : "a" })");
  enqueue_text(R"({"id":"b","kind":"delete_tag"})");
  auto body = build_push_body(conn());
  ASSERT_TRUE(body) << body.error().display();
  EXPECT_EQ(body->text, R"([{ "kind" : "delete_tag", "id" : "a" },{"kind":"delete_tag","id":"b"}])");
  EXPECT_EQ(body->op_count, 2u);
}

TEST_F(QueueTest, AFailedQueueDeletionLeavesTheBodysWatermarkWhereItWas) {
  bump();
  event("local-2", 2);
  enqueue(M::DeleteTag{"t"});
  auto body = build_push_body(conn());
  ASSERT_TRUE(body) << body.error().display();
  EXPECT_EQ(body->events_watermark, 2);
  fail_on("DELETE", "sync_queue");
  EXPECT_FALSE(acknowledge_push(conn(), *body));
  EXPECT_EQ(read_last_pushed_event_revision(conn()), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue"), 1);
}

}  // namespace
}  // namespace ombrel

namespace ombrel {
namespace {

// A queue larger than one body goes up in bodies of whole rows, in queue
// order, each built after the one before was acknowledged; a row too large
// for any body leaves with the body it falls in, told in words; journal
// events too large beside the rest wait for a body of their own, cut at a
// revision.
class PushBodies : public QueueTest {
 protected:
  PushBody body(PushBodyLimits limits) {
    auto b = build_push_body(conn(), limits);
    EXPECT_TRUE(b) << b.error().display();
    return b ? std::move(*b) : PushBody{};
  }
  void acknowledge_body(const PushBody& b) {
    auto done = acknowledge_push(conn(), b);
    ASSERT_TRUE(done) << done.error().display();
  }
};

TEST_F(PushBodies, TheQueueGoesInBodiesOfWholeRowsInOrder) {
  // Appended rather than added to a literal: g++ 12 warns of an overlap
  // that cannot happen (-Wrestrict) on the sum in this test.
  for (int i = 0; i < 10; ++i)
    enqueue(M{M::SetSetting{std::string("q").append(std::to_string(i)), std::string(80, 'v')}});
  const PushBodyLimits limits{400, 1000};
  std::vector<std::string> sent;
  std::vector<std::size_t> sizes;
  std::optional<std::int64_t> last;
  for (int guard = 0; guard < 20; ++guard) {
    PushBody b = body(limits);
    if (!b.max_queue_id) break;
    EXPECT_LE(b.text.size(), limits.target);
    if (last) {
      EXPECT_EQ(*b.first_queue_id, *last + 1);
    }
    last = b.max_queue_id;
    sizes.push_back(b.op_count);
    // The keys as the body holds them, in its order.
    for (std::size_t at = b.text.find("\"q"); at != std::string::npos; at = b.text.find("\"q", at + 1))
      sent.push_back(b.text.substr(at + 1, 2));
    EXPECT_EQ(b.more, count_queued_rows(conn()).value() > static_cast<std::int64_t>(b.op_count));
    acknowledge_body(b);
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{3, 3, 3, 1}));
  EXPECT_EQ(sent, (std::vector<std::string>{"q0", "q1", "q2", "q3", "q4", "q5", "q6", "q7", "q8", "q9"}));
}

TEST_F(PushBodies, ARowTooLargeForAnyBodyIsRefusedInWordsAndTheRestGoesOn) {
  const auto made = insert_object_row(conn(), "big", NewObject{"page", std::string(50, 'N')});
  ASSERT_TRUE(made) << made.error().display();
  enqueue(M{M::SetSetting{"a", "1"}});
  enqueue(M{M::UpsertObject{Object{"big", "page", std::string(3000, 'n'), std::nullopt, false, std::nullopt, 1, 1,
                                   std::nullopt, std::nullopt}}});
  enqueue(M{M::SetSetting{"b", "2"}});
  const PushBodyLimits limits{600, 1200};
  PushBody first = body(limits);  // "a", then the large row waits for a body alone
  EXPECT_EQ(first.op_count, 1u);
  EXPECT_TRUE(first.more);
  acknowledge_body(first);
  PushBody second = body(limits);
  EXPECT_EQ(second.op_count, 1u);  // the large row refused, "b" taken
  ASSERT_EQ(second.refused.size(), 1u);
  EXPECT_EQ(second.refused[0], "Modification trop volumineuse pour le serveur (1 Mo) : celle de l'objet « " +
                                   std::string(40, 'N') +
                                   "… » ne part pas vers les autres membres, et cet appareil reprend ce que le serveur "
                                   "en connaît ; les autres modifications partent.");
  EXPECT_NE(second.text.find("\"b\""), std::string::npos);
  acknowledge_body(second);
  EXPECT_EQ(count_queued_rows(conn()).value(), 0);
}

// A run of revisions whose events bring the body to its target to the byte
// goes in it; one byte less and the run stops a revision earlier.
TEST_F(PushBodies, EventsThatBringTheBodyToItsTargetToTheByteGoInIt) {
  ASSERT_TRUE(insert_object_row(conn(), "o", NewObject{"page", "Fiche"}));
  const std::int64_t r1 = bump();
  event("e-1", r1);
  const std::int64_t r2 = bump();
  event("e-2", r2);
  const std::size_t two = body(PushBodyLimits{}).text.size();
  event("e-3", bump());
  const PushBody to_the_byte = body(PushBodyLimits{two, 10 * two});
  EXPECT_EQ(to_the_byte.text.size(), two);
  EXPECT_EQ(to_the_byte.events_watermark, r2);
  EXPECT_EQ(body(PushBodyLimits{two - 1, 10 * two}).events_watermark, r1);
}

// Beside a queued row, the events go in when they bring the body to its
// target to the byte, and wait for the next body one byte short.
TEST_F(PushBodies, EventsBesideARowGoInToTheByteOfTheTarget) {
  ASSERT_TRUE(insert_object_row(conn(), "o", NewObject{"page", "Fiche"}));
  enqueue(M{M::SetSetting{"a", "1"}});
  const std::int64_t r1 = bump();
  event("e-1", r1);
  const std::size_t whole = body(PushBodyLimits{}).text.size();
  const PushBody to_the_byte = body(PushBodyLimits{whole, 10 * whole});
  EXPECT_EQ(to_the_byte.text.size(), whole);
  EXPECT_EQ(to_the_byte.op_count, 2u);
  EXPECT_EQ(to_the_byte.events_watermark, r1);
  const PushBody short_by_one = body(PushBodyLimits{whole - 1, 10 * whole});
  EXPECT_EQ(short_by_one.op_count, 1u);
  EXPECT_EQ(short_by_one.events_watermark, std::nullopt);
  EXPECT_TRUE(short_by_one.more);
}

TEST_F(PushBodies, EventsTooLargeBesideTheQueueWaitAndAreCutAtARevision) {
  enqueue(M{M::SetSetting{"a", "1"}});
  for (int r = 2; r <= 9; ++r) {
    event("e-" + std::to_string(r), bump());
  }
  ASSERT_EQ(read_metadata_revision(conn()).value(), 9);
  // One event's operation is about 300 bytes: the eight do not fit beside "a", nor alone.
  const PushBodyLimits limits{900, 5000};
  PushBody first = body(limits);
  EXPECT_EQ(first.op_count, 1u);
  EXPECT_TRUE(first.more);
  EXPECT_EQ(first.events_watermark, std::nullopt);
  acknowledge_body(first);
  std::vector<std::int64_t> watermarks;
  for (int guard = 0; guard < 10; ++guard) {
    PushBody b = body(limits);
    if (b.op_count == 0) break;
    EXPECT_LE(b.text.size(), limits.target);
    ASSERT_TRUE(b.events_watermark);
    watermarks.push_back(*b.events_watermark);
    EXPECT_EQ(b.more, *b.events_watermark < 9);
    acknowledge_body(b);
  }
  ASSERT_GE(watermarks.size(), 2u);
  EXPECT_TRUE(std::is_sorted(watermarks.begin(), watermarks.end()));
  EXPECT_EQ(watermarks.back(), 9);
  EXPECT_EQ(read_last_pushed_event_revision(conn()).value(), 9);
}

// The events of one revision (a restoration, a change of Type) may weigh more
// than any body: they go in parts of whole events, each part's body built
// from where the one before stopped, and the watermark passes the revision
// once its last part is acknowledged. An event too large for any body alone
// is refused in words and the others go on.
TEST_F(PushBodies, OneRevisionsEventsOverTheLimitGoInPartsAndAnEventTooLargeIsRefused) {
  ASSERT_TRUE(insert_object_row(conn(), "o", NewObject{"page", "Grande page"}));
  const std::int64_t revision = read_metadata_revision(conn()).value() + 1;
  for (int i = 0; i < 8; ++i) {
    event("e-" + std::to_string(i), revision);
    if (i == 5) {
      ASSERT_TRUE(db::run(conn(),
                          "INSERT INTO object_events (id, object_id, event_kind, next_value, changed_at_ms, "
                          "sync_revision) VALUES ('e-huge', 'o', 'property', ?1, 1, ?2)",
                          {"\"" + std::string(2000, 'v') + "\"", revision}));
    }
  }
  ASSERT_EQ(bump(), revision);
  const PushBodyLimits limits{900, 1500};
  std::vector<std::string> sent;
  std::vector<std::string> refused;
  std::optional<EventsPart> resume;
  int bodies = 0;
  for (int guard = 0; guard < 20; ++guard) {
    auto b = build_push_body(conn(), limits, resume);
    ASSERT_TRUE(b) << b.error().display();
    if (b->op_count == 0 && b->refused.empty()) break;
    ++bodies;
    EXPECT_LE(b->text.size(), limits.limit);
    for (std::size_t at = b->text.find("\"e-"); at != std::string::npos; at = b->text.find("\"e-", at + 1))
      sent.push_back(b->text.substr(at + 1, b->text.find('"', at + 1) - at - 1));
    refused.insert(refused.end(), b->refused.begin(), b->refused.end());
    EXPECT_EQ(b->more, b->events_part.has_value());
    EXPECT_EQ(b->events_watermark.has_value(), !b->events_part.has_value());
    acknowledge_body(*b);
    resume = b->events_part;
    if (!b->more) break;
  }
  EXPECT_GE(bodies, 2);
  std::ranges::sort(sent);
  EXPECT_EQ(sent, (std::vector<std::string>{"e-0", "e-1", "e-2", "e-3", "e-4", "e-5", "e-6", "e-7"}));
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0],
            "Historique trop volumineux pour le serveur (1 Mo) : un changement de l'objet « Grande page » reste dans "
            "l'historique de cet appareil et n'apparaîtra pas dans celui des autres membres ; le reste de "
            "l'historique part.");
  EXPECT_EQ(read_last_pushed_event_revision(conn()).value(), revision);
}

// A JSON text of `n` times `letter`.
std::string text_of(std::size_t n, char letter) {
  std::string json(n + 2, letter);
  json.front() = json.back() = '"';
  return json;
}

// A row that goes in a body alone, then the event of its revision, which
// holds the value before and the one after and goes in no body: the event is
// refused in words in the body after the row's, the watermark passes it, and
// nothing is left to send or to count as unsent.
TEST_F(PushBodies, AnEventTooLargeAfterItsRowWentAloneIsRefusedInTheNextBody) {
  ASSERT_TRUE(insert_object_row(conn(), "o", NewObject{"page", "Fiche"}));
  enqueue(M{M::SetSetting{"note", text_of(1000, 'b')}});
  const std::int64_t revision = read_metadata_revision(conn()).value() + 1;
  ASSERT_TRUE(db::run(conn(),
                      "INSERT INTO object_events (id, object_id, event_kind, previous_value, next_value, "
                      "changed_at_ms, sync_revision) VALUES ('e-both', 'o', 'property', ?1, ?2, 1, ?3)",
                      {text_of(1000, 'a'), text_of(1000, 'b'), revision}));
  ASSERT_EQ(bump(), revision);
  const PushBodyLimits limits{900, 1500};
  PushBody row = body(limits);
  EXPECT_EQ(row.op_count, 1u);
  EXPECT_TRUE(row.refused.empty());
  EXPECT_TRUE(row.more);
  EXPECT_EQ(row.events_watermark, std::nullopt);
  acknowledge_body(row);
  PushBody event = body(limits);
  EXPECT_EQ(event.op_count, 0u);
  ASSERT_EQ(event.refused.size(), 1u);
  EXPECT_EQ(event.refused[0],
            "Historique trop volumineux pour le serveur (1 Mo) : un changement de l'objet « Fiche » reste dans "
            "l'historique de cet appareil et n'apparaîtra pas dans celui des autres membres ; le reste de "
            "l'historique part.");
  EXPECT_EQ(event.events_watermark, revision);
  EXPECT_FALSE(event.more);
  acknowledge_body(event);
  PushBody after = body(limits);
  EXPECT_EQ(after.op_count, 0u);
  EXPECT_TRUE(after.refused.empty());
  EXPECT_EQ(after.max_queue_id, std::nullopt);
  EXPECT_EQ(count_unsent_changes(conn()).value(), 0);
}

// A row queued while one revision's events go in parts goes alone in the
// next body and the part waits for the body after: beside the row, events
// that go in a body alone would be refused as too large for the server.
TEST_F(PushBodies, ARowQueuedBetweenTwoPartsOfARevisionGoesAloneAndRefusesNoEvent) {
  ASSERT_TRUE(insert_object_row(conn(), "o", NewObject{"page", "Grande page"}));
  const std::int64_t revision = read_metadata_revision(conn()).value() + 1;
  for (int i = 0; i < 6; ++i) event("e-" + std::to_string(i), revision);
  ASSERT_EQ(bump(), revision);
  const PushBodyLimits limits{900, 1500};
  auto first = build_push_body(conn(), limits);
  ASSERT_TRUE(first) << first.error().display();
  ASSERT_TRUE(first->events_part);
  acknowledge_body(*first);
  enqueue(M{M::SetSetting{"note", text_of(1150, 'b')}});
  std::optional<EventsPart> resume = first->events_part;
  std::vector<std::string> refused;
  std::vector<std::size_t> events_per_body;
  for (int guard = 0; guard < 20; ++guard) {
    auto b = build_push_body(conn(), limits, resume);
    ASSERT_TRUE(b) << b.error().display();
    if (b->op_count == 0 && b->refused.empty()) break;
    std::size_t n = 0;
    for (std::size_t at = b->text.find("\"e-"); at != std::string::npos; at = b->text.find("\"e-", at + 1)) ++n;
    events_per_body.push_back(n);
    refused.insert(refused.end(), b->refused.begin(), b->refused.end());
    acknowledge_body(*b);
    resume = b->events_part;
    if (!b->more) break;
  }
  EXPECT_TRUE(refused.empty());
  ASSERT_FALSE(events_per_body.empty());
  EXPECT_EQ(events_per_body[0], 0u);  // the row alone
  EXPECT_EQ(read_last_pushed_event_revision(conn()).value(), revision);
}

// The rest of a batch cut where the rows the server holds applied start
// carries, after its rows, the lines of the edits of their objects not sent
// yet (no baseline, no line of another object or of no edit), for the
// server to name those it set aside; it moves no watermark and leaves the
// journal, from where it stood, to the next body.
TEST_F(PushBodies, TheRestOfACutCarriesTheLinesOfItsObjectsEditsAndAcknowledgesNone) {
  for (const char* id : {"o", "p"}) ASSERT_TRUE(insert_object_row(conn(), id, NewObject{"page", id}));
  const std::int64_t revision = read_metadata_revision(conn()).value() + 1;
  for (const auto& [id, object, kind, baseline] :
       {std::tuple{"l-o", "o", "name", 0}, {"l-p", "p", "name", 0}, {"b-o", "o", "name", 1}, {"r-o", "o", "restoration", 0}})
    ASSERT_TRUE(db::run(conn(),
                        "INSERT INTO object_events (id, object_id, event_kind, next_value, changed_at_ms, "
                        "sync_revision, is_baseline) VALUES (?1, ?2, ?3, '\"n\"', 1, ?4, ?5)",
                        {id, object, kind, revision, baseline}));
  ASSERT_EQ(bump(), revision);
  enqueue(M{M::SetSetting{"k", "\"v\""}});
  enqueue(M{M::SetObjectTags{"o", {}}});
  const auto sent_lines = [](const PushBody& b) {
    std::string ids;
    for (const char* id : {"l-o", "l-p", "b-o", "r-o"})
      if (b.text.find(std::string("\"") + id + "\"") != std::string::npos) ids += std::string(ids.empty() ? "" : " ") + id;
    return ids;
  };
  for (const std::optional<EventsPart>& resume : {std::optional<EventsPart>{}, std::optional<EventsPart>{EventsPart{revision, "l-o"}}}) {
    SCOPED_TRACE(resume ? "the journal in parts" : "the journal whole");
    auto rest = build_push_body(conn(), {}, resume, std::nullopt, true);
    ASSERT_TRUE(rest) << rest.error().display();
    EXPECT_EQ(sent_lines(*rest), "l-o");
    EXPECT_EQ(rest->op_count, 3u);
    EXPECT_TRUE(rest->more);
    EXPECT_FALSE(rest->events_watermark);
    EXPECT_EQ(rest->events_part, resume);
  }
  // The lines go when they bring the body to its target to the byte.
  const std::size_t whole = build_push_body(conn(), {}, std::nullopt, std::nullopt, true).value().text.size();
  for (const std::size_t target : {whole, whole - 1}) {
    SCOPED_TRACE(target);
    auto cut = build_push_body(conn(), PushBodyLimits{target, 100000}, std::nullopt, std::nullopt, true);
    ASSERT_TRUE(cut) << cut.error().display();
    EXPECT_EQ(sent_lines(*cut), target == whole ? "l-o" : "");
  }
  auto rest = build_push_body(conn(), {}, std::nullopt, std::nullopt, true);
  ASSERT_TRUE(rest);
  acknowledge_body(*rest);
  EXPECT_EQ(read_last_pushed_event_revision(conn()).value(), 0);
  const PushBody journal = body(PushBodyLimits{});
  EXPECT_EQ(sent_lines(journal), "l-o l-p b-o r-o");
  EXPECT_EQ(journal.events_watermark, std::optional<std::int64_t>(revision));
  // Its objects' lines all sent, the rest carries its rows alone.
  acknowledge_body(journal);
  enqueue(M{M::SetObjectTags{"o", {}}});
  auto alone = build_push_body(conn(), {}, std::nullopt, std::nullopt, true);
  ASSERT_TRUE(alone) << alone.error().display();
  EXPECT_EQ(alone->op_count, 1u);
  EXPECT_EQ(alone->text.find("append_object_events"), std::string::npos) << alone->text;
  // One row and the lines after it: a body that reads as two operations.
  ASSERT_TRUE(db::run(conn(),
                      "INSERT INTO object_events (id, object_id, event_kind, next_value, changed_at_ms, sync_revision) "
                      "VALUES ('l2-o', 'o', 'name', '\"m\"', 2, ?1)",
                      {revision + 1}));
  ASSERT_EQ(bump(), revision + 1);
  auto one_row = build_push_body(conn(), {}, std::nullopt, std::nullopt, true);
  ASSERT_TRUE(one_row) << one_row.error().display();
  auto read = json::parse(one_row->text);
  ASSERT_TRUE(read && read->is_array()) << one_row->text;
  EXPECT_EQ(read->as_array().size(), 2u) << one_row->text;
  EXPECT_NE(one_row->text.find("\"l2-o\""), std::string::npos) << one_row->text;
}

// Beside rows whose journal does not fit, a body carries the lines of the
// edits of their objects that fit (the server may hold the rows applied),
// one too large left to the journal and the next still taken, to the byte
// of the target; it acknowledges none, and the journal then goes whole.
TEST_F(PushBodies, ABodyWhoseJournalWaitsCarriesTheLinesOfItsObjectsThatFit) {
  for (const char* id : {"o", "p"}) ASSERT_TRUE(insert_object_row(conn(), id, NewObject{"page", id}));
  const std::int64_t revision = read_metadata_revision(conn()).value() + 1;
  const std::string large = "\"" + std::string(3000, 'x') + "\"";
  for (const auto& [id, object, value] : {std::tuple{"l1-o", "o", std::string("\"a\"")}, {"big-o", "o", large},
                                          {"l2-o", "o", std::string("\"b\"")}, {"l-p", "p", std::string("\"c\"")}})
    ASSERT_TRUE(db::run(conn(),
                        "INSERT INTO object_events (id, object_id, event_kind, next_value, changed_at_ms, "
                        "sync_revision) VALUES (?1, ?2, 'name', ?3, 1, ?4)",
                        {id, object, value, revision}));
  ASSERT_EQ(bump(), revision);
  enqueue(M{M::SetObjectTags{"o", {}}});
  const auto sent_lines = [](const PushBody& b) {
    std::string ids;
    for (const char* id : {"l1-o", "big-o", "l2-o", "l-p"})
      if (b.text.find(std::string("\"") + id + "\"") != std::string::npos) ids += std::string(ids.empty() ? "" : " ") + id;
    return ids;
  };
  const PushBody beside = body(PushBodyLimits{2000, 100000});
  EXPECT_EQ(sent_lines(beside), "l1-o l2-o");
  EXPECT_EQ(beside.op_count, 2u);
  EXPECT_TRUE(beside.more);
  EXPECT_FALSE(beside.events_watermark);
  for (const std::size_t target : {beside.text.size(), beside.text.size() - 1}) {
    SCOPED_TRACE(target);
    const PushBody cut = body(PushBodyLimits{target, 100000});
    EXPECT_LE(cut.text.size(), target);
    EXPECT_EQ(sent_lines(cut), target == beside.text.size() ? "l1-o l2-o" : "l1-o");
  }
  acknowledge_body(beside);
  EXPECT_EQ(read_last_pushed_event_revision(conn()).value(), 0);
  const PushBody journal = body(PushBodyLimits{});
  EXPECT_EQ(sent_lines(journal), "l1-o big-o l2-o l-p");
  EXPECT_EQ(journal.events_watermark, std::optional<std::int64_t>(revision));
}

// A revision sent in parts takes an event that brings a body alone to the
// server's limit to the byte; one byte over, the event is refused in words.
TEST_F(PushBodies, AnEventThatBringsAPartToTheLimitToTheByteGoesInIt) {
  ASSERT_TRUE(insert_object_row(conn(), "o", NewObject{"page", "Fiche"}));
  const std::int64_t revision = read_metadata_revision(conn()).value() + 1;
  event("e-a", revision);
  ASSERT_EQ(bump(), revision);
  const std::size_t alone = body(PushBodyLimits{}).text.size();
  event("e-b", revision);  // the revision's two events weigh more than a body
  for (const std::size_t limit : {alone, alone - 1}) {
    SCOPED_TRACE(limit);
    std::vector<std::string> sent;
    std::size_t refused = 0;
    std::optional<EventsPart> resume;
    for (int guard = 0; guard < 4; ++guard) {
      auto b = build_push_body(conn(), PushBodyLimits{limit, limit}, resume);
      ASSERT_TRUE(b) << b.error().display();
      EXPECT_LE(b->text.size(), limit);
      for (std::size_t at = b->text.find("\"e-"); at != std::string::npos; at = b->text.find("\"e-", at + 1))
        sent.push_back(b->text.substr(at + 1, 3));
      refused += b->refused.size();
      resume = b->events_part;
      if (!b->more) break;
    }
    EXPECT_EQ(sent, (limit == alone ? std::vector<std::string>{"e-a", "e-b"} : std::vector<std::string>{}));
    EXPECT_EQ(refused, limit == alone ? 0u : 2u);
  }
}

// A reply that names an edit set aside, the object in the server's trash or
// deleted for good, takes the object's lines with it; a value set aside for
// its property, or a restore that failed, leaves the object there: its other
// lines still go, and the server stores them.
TEST_F(QueueTest, TheLinesSetAsideAreOnlyThoseOfAnObjectTheServerHoldsGone) {
  bump();  // revision 2
  ASSERT_TRUE(db::run(conn(),
                      "INSERT INTO object_events (id, object_id, event_kind, next_value, changed_at_ms, sync_revision) "
                      "VALUES ('line', 'o', 'name', '\"n\"', 1, 2)",
                      {}));
  const struct {
    std::string_view reason;
    bool taken;
  } cases[] = {
      {kSetAsideTrash, true},
      {kSetAsidePurged, true},
      {kSetAsidePropertyDeleted, false},
      {kSetAsidePropertyKindChanged, false},
      {kSetAsideRestoreFailed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const std::vector<SetAsideEdit> set_aside{SetAsideEdit{"o", std::string(c.reason), "def"}};
    auto lines = list_lines_set_aside(conn(), set_aside, std::nullopt, "p-1");
    ASSERT_TRUE(lines) << lines.error().display();
    EXPECT_EQ(*lines, (c.taken ? std::vector<std::string>{"line"} : std::vector<std::string>{}));
  }
}

// Lines forgotten unnamed take the journal's cursor back to its start, so
// that a pull brings back those the server held already; with no line to
// forget, the cursor stays and the journal is not read again.
TEST_F(QueueTest, LinesForgottenUnnamedSendTheJournalsCursorBackToItsStart) {
  event("gone", 2);
  event("kept", 2);
  const EventCursor where{7, "kept"};
  const struct {
    std::vector<std::string> ids;
    bool forgot;
    EventCursor cursor;
    std::int64_t lines_left;
  } cases[] = {
      {{}, false, where, 2},
      {{"gone"}, true, EventCursor{}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ids.size());
    ASSERT_TRUE(set_last_pulled_event_cursor(conn(), where));
    auto forgot = forget_journal_lines_unnamed(conn(), c.ids);
    ASSERT_TRUE(forgot) << forgot.error().display();
    EXPECT_EQ(*forgot, c.forgot);
    EXPECT_EQ(read_last_pulled_event_cursor(conn()).value(), c.cursor);
    EXPECT_EQ(count("SELECT COUNT(*) FROM object_events"), c.lines_left);
    EXPECT_EQ(count("SELECT COUNT(*) FROM object_events WHERE id = 'kept'"), 1);
  }
}

// The sentence names what this copy still holds; a thing a pull already took
// away is said by its kind, never by its id. A value's property is named by
// its definition, or by the name its event recorded once a pull took the
// definition away.
TEST_F(QueueTest, ASetAsideEditIsToldByNameOrByKindNeverByItsId) {
  ASSERT_TRUE(insert_object_row(conn(), "o", NewObject{"page", "Compte rendu"}));
  exec("INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, position) "
       "VALUES ('d-note', 'page', 'Note', 'number', 'single', 0)");
  exec("INSERT INTO object_events (id, object_id, event_kind, property_definition_id, property_name, next_value, "
       "changed_at_ms) VALUES ('e-1', 'o', 'property', 'd-gone', 'Ancien nom', '1', 1), "
       "('e-2', 'o', 'property', 'd-gone', 'Montant', '2', 2)");
  struct Case {
    std::string id, reason, told;
    std::optional<std::string> definition = std::nullopt;
  };
  const std::vector<Case> cases = {
      {"o", std::string(kSetAsideTrash),
       "Vos modifications de « Compte rendu » n'ont pas été appliquées : l'objet avait été mis à la corbeille "
       "entre-temps par un autre membre."},
      {"gone-object", std::string(kSetAsidePurged),
       "Vos modifications d'un objet n'ont pas été appliquées : l'objet avait été supprimé définitivement "
       "entre-temps par un autre membre."},
      {"gone-type", std::string(kSetAsideTypeDeleted),
       "Vos modifications d'un Type n'ont pas été appliquées : le Type avait été supprimé entre-temps par un autre "
       "membre."},
      {"gone-workstream", std::string(kSetAsideWorkstreamDeleted),
       "Vos modifications d'un chantier n'ont pas été appliquées : le chantier avait été supprimé entre-temps par "
       "un autre membre."},
      {"gone-object", std::string(kSetAsideRestoreFailed),
       "La restauration d'un objet n'a pas été appliquée : le serveur n'a pas pu remettre l'objet en place depuis "
       "sa corbeille, où il reste."},
      {"gone-object", "a later reason", "Vos modifications d'un objet n'ont pas été appliquées par le serveur."},
      {"o", std::string(kSetAsidePropertyDeleted),
       "Votre valeur de « Compte rendu » n'a pas été appliquée : la propriété « Note » avait été supprimée "
       "entre-temps par un autre membre.",
       "d-note"},
      {"o", std::string(kSetAsidePropertyDeleted),
       "Votre valeur de « Compte rendu » n'a pas été appliquée : la propriété « Montant » avait été supprimée "
       "entre-temps par un autre membre.",
       "d-gone"},
      {"o", std::string(kSetAsidePropertyDeleted),
       "Votre valeur de « Compte rendu » n'a pas été appliquée : une propriété avait été supprimée entre-temps par "
       "un autre membre.",
       "d-unknown"},
      {"o", std::string(kSetAsidePropertyKindChanged),
       "Votre valeur de « Compte rendu » n'a pas été appliquée : la propriété « Note » avait été changée de nature "
       "entre-temps par un autre membre, et la valeur ne s'y convertit pas.",
       "d-note"},
  };
  for (const auto& c : cases) {
    auto told = describe_set_aside_edit(conn(), SetAsideEdit{c.id, c.reason, c.definition});
    ASSERT_TRUE(told) << told.error().display();
    EXPECT_EQ(*told, c.told) << c.reason;
  }
}

// Sizes are told in whole megabytes rounded up: a byte over one makes two.
TEST_F(QueueTest, ASizeIsToldInMegabytesRoundedUp) {
  ASSERT_TRUE(insert_object_row(conn(), "o", NewObject{"page", "Fiche"}));
  constexpr std::size_t kMegabyte = 1024 * 1024;
  const std::vector<std::pair<std::size_t, std::string>> cases = {
      {1, "1"}, {kMegabyte, "1"}, {kMegabyte + 1, "2"}, {2 * kMegabyte + 1024, "3"}};
  for (const auto& [bytes, told] : cases) {
    auto said = describe_values_too_large(conn(), "o", bytes);
    ASSERT_TRUE(said) << said.error().display();
    EXPECT_EQ(*said, "Valeur trop volumineuse pour le serveur : avec elle, les valeurs de « Fiche » feraient " + told +
                         " Mo, plus qu'il n'en reçoit en un envoi (2 Mo). Elle n'est pas enregistrée ; la valeur "
                         "d'avant reste.")
        << bytes;
  }
}

}  // namespace
}  // namespace ombrel
