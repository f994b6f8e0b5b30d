// The local operation queue of a guest (`sync_queue`) and the pull and push
// cursors kept beside the revision in `metadata_revision`.
//
// Every local metadata change of a workspace held on a server waits in the
// queue as the JSON text of its MetadataOp until a push that read its row is
// acknowledged. A push batch carries the queued ops, then one
// append_object_events op with the local journal events the server has not
// accepted yet; its acknowledgement removes only what the batch read, so ops
// queued while the push was in flight stay for the next one.
//
// The counters' readers live in core/schema/metadata_revision.hpp. A missing
// counter row is never an error: readers answer the defaults and the setters
// change nothing. Each statement commits by itself unless the caller holds a
// transaction.
//
// Thread safety: functions on the caller's connection, which its owner
// serializes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/records/replies.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/sync/body_limits.hpp"
#include "core/sync/metadata_op.hpp"

namespace ombrel {

Status set_last_pulled_revision(db::Connection& conn, std::int64_t revision);
// An absent event id is stored as NULL.
Status set_last_pulled_event_cursor(db::Connection& conn, const EventCursor& cursor);
Status set_last_pulled_thinning_id(db::Connection& conn, std::int64_t thinning_id);
// An object alive here, or in the trash here, that this copy once deleted
// for good (a restore on another copy won over the deletion) lost its
// journal here with the deletion, while the events cursor is past those
// events. The record of the deletion goes and the events cursor goes back
// to the journal's start, so that the next pulls bring the whole journal
// again (the events held already are ignored). Run after a pull's cursors
// are stored.
Status rewind_journal_of_revived_objects(db::Connection& conn);

// A copy put back from a backup its member took numbers its queue rows on
// from where the backup left off, below the ids that the run after the
// backup sent: the server takes a batch whose ids it has applied for this
// client for one sent again, and its new rows would leave the queue unsent.
// Each run that opens a copy therefore numbers its rows on from
// `now_us` (microseconds since the epoch) when the queue is not past that
// already: a run never queues more rows than the microseconds it lasts, so
// the next run starts past every id an earlier one used. The rows already
// queued keep their ids, so that a batch whose reply was lost is still
// known for one when it goes again.
Status number_queue_rows_from(db::Connection& conn, std::int64_t now_us);
Status number_queue_rows_from_now(db::Connection& conn);

// Appends the op with its queue vocabulary, stamped by the database clock;
// a row it carries is the sender's whole.
Status enqueue_metadata_op(db::Connection& conn, const MetadataOp& op);
// The same for the op of a change made on this copy: an object's row, a
// task's facet and an object's values name the fields or definitions this
// copy changed, as its connection noted them (core/sync/changed_fields.hpp).
Status enqueue_local_change(db::Connection& conn, const MetadataOp& op);

struct QueuedOps {
  std::optional<std::int64_t> last_id;  // the last row read, unreadable ones included
  std::vector<MetadataOp> ops;
};
// The queue in order. An unreadable payload adds no op but counts as read.
// The kinds queued before folders, whiteboards and tasks became objects are
// rewritten from what the database holds now.
Result<QueuedOps> load_queued_ops(db::Connection& conn);

struct PushBatch {
  std::optional<std::int64_t> max_queue_id;      // absent: the queue was empty
  std::optional<std::int64_t> events_watermark;  // present only when the batch carries events
  std::vector<MetadataOp> ops;
  friend bool operator==(const PushBatch&, const PushBatch&) = default;
};
Result<PushBatch> build_push_batch(db::Connection& conn);

// The same batch as the push request carries it: the JSON array of its ops,
// written while the queue is read. A row that reads in the form this version
// writes, and needs no rewriting, goes in as the text it was stored as; any
// other op is written again. The server reads either the same way.
//
// A body holds the oldest rows of the queue up to about `target` bytes (a
// server refuses a body over its limit, and a queue made offline can be many
// times that): the rest waits for the next body, built once this one is
// acknowledged. A row's operations never straddle two bodies. A row too large
// for a body of `limit` bytes alone can never be sent: it leaves the queue
// with the body it fell in, and `refused` says so in words.
//
// The journal events follow the queue, cut between revisions. The events of
// one revision too large for a body of `limit` bytes go in parts of whole
// events: the body says where its part stopped (`events_part`), the next
// body is built from there, and only the body with the revision's last part
// moves the watermark (a part lost with a round is sent again; the server
// ignores what it holds). An event too large for any body alone stays on
// this device, and `refused` says so.
inline constexpr std::size_t kPushBodyTarget = 1024u * 1024u;
struct PushBodyLimits {
  std::size_t target = kPushBodyTarget;
  std::size_t limit = kRequestBodyLimit;
};
// The events of `revision` sent so far, in the push order: through `last_id`.
struct EventsPart {
  std::int64_t revision = 0;
  std::string last_id;
  friend bool operator==(const EventsPart&, const EventsPart&) = default;
};
struct PushBody {
  std::optional<std::int64_t> first_queue_id;  // the first row read (absent: no row)
  std::optional<std::int64_t> max_queue_id;
  std::optional<std::int64_t> events_watermark;
  std::optional<EventsPart> events_part;  // a revision's events left after this body
  std::size_t op_count = 0;
  bool more = false;  // cut at the target: more waits for a next body
  std::vector<std::string> refused;
  std::string text;
};
// Rows from `below` on, when given, wait for the next body, and so do the
// journal events of a body that holds rows: the server holds some applied
// already (a batch cut where they start). `rest_of_cut`: the body of the
// rows from there, which the server holds applied and so applies nothing
// of: the journal waits for the next body too. A body whose journal waits
// (for these, or as it did not fit beside the rows) carries the lines of
// the edits of its rows' objects that fit: the server may hold the rows
// applied (a copy put back, a reply lost), and names among them those of
// edits it set aside when it applied those rows.
Result<PushBody> build_push_body(db::Connection& conn, PushBodyLimits limits = {},
                                 const std::optional<EventsPart>& resume = std::nullopt,
                                 std::optional<std::int64_t> below = std::nullopt, bool rest_of_cut = false);

// Whether one operation written in `bytes` goes, alone, in a body a server
// takes.
bool goes_in_a_push_body(std::size_t bytes, std::size_t limit = kRequestBodyLimit);
// The refusal of a change after which the object's values, one operation of
// `bytes`, would go in no body: the change is not kept.
Result<std::string> describe_values_too_large(db::Connection& conn, std::string_view object_id, std::size_t bytes);

// What the user is told of edits a push set aside, one sentence for each
// reason, the thing named as this copy names it.
Result<std::string> describe_set_aside_edit(db::Connection& conn, const SetAsideEdit& edit);

// The rows still queued.
Result<std::int64_t> count_queued_rows(db::Connection& conn);
// What the user changed and has not sent, as they count it: the things
// whose changes or journal events wait (a page made offline is one,
// whatever the number of its operations).
Result<std::int64_t> count_unsent_changes(db::Connection& conn);

// The journal lines of this copy's edits of an object that a push reply
// says the server set aside, the object in its trash or purged, among those
// the server has not acknowledged yet (through `through`, the body's event
// watermark; none: every one): the server stored none of them, and this
// copy's history would show a change that never took. Those the body
// carried, only as the reply names them not stored (one the server held
// already stays; a server from before names none, and stored them all).
// Before the push is acknowledged.
// Another member's lines (sent again after a put-back) stay: they were
// pulled from the server, whatever the batch did; `author` is this copy's.
Result<std::vector<std::string>> list_lines_set_aside(db::Connection& conn, const std::vector<SetAsideEdit>& set_aside,
                                                      std::optional<std::int64_t> through, std::string_view author);
Status forget_journal_lines(db::Connection& conn, const std::vector<std::string>& ids);
// The same for lines of a body that carried none of them (`through` none
// above), which the reply cannot name: some may be on the server already (a
// push whose reply was lost, lines sent again after a put-back whose pull
// then read them back). The journal's cursor goes back to its start, so
// that the next pull brings back those it holds. Answers whether any went.
Result<bool> forget_journal_lines_unnamed(db::Connection& conn, const std::vector<std::string>& ids);

// For a batch the server accepted (or refused to a viewer), in one
// transaction: drops the queue rows it read, then moves the event watermark.
// Dropping rows also forgets the revision last pulled: the pulls made while
// they waited spared their entities, so the next pull takes the whole
// snapshot (without `since`) and aligns them. `reached`: the revision the
// reply named, which the fields the rows changed are kept as acknowledged at.
Status acknowledge_push(db::Connection& conn, const PushBatch& batch,
                        const std::optional<PulledLineage>& reached = std::nullopt);
Status acknowledge_push(db::Connection& conn, const PushBody& body,
                        const std::optional<PulledLineage>& reached = std::nullopt);

// Whether an operation on this member still waits for its push.
Result<bool> member_change_queued(db::Connection& conn, std::string_view username);
// Drops the registrations of this member among the rows up to `through`.
Status drop_queued_member_registration(db::Connection& conn, std::string_view username, std::int64_t through);

}  // namespace ombrel
