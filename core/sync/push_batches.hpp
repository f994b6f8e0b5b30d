// The names of pushed batches, so that a batch the server applied is never
// applied a second time when its reply was lost (a cut connection, a time
// limit, a server killed between its commit and its reply).
//
// A guest's database has a random client id of its own (`sync_client`). A
// push that carries queue rows names its batch in the request header
// `x-ombrel-push-batch`: "<client id> <first queue id> <last queue id>".
// Queue ids only grow and a batch always starts at the oldest row still
// queued, so the server keeps per client the last queue id of the batches it
// applied (`applied_push_batches`) and the spans of ids they held
// (`applied_push_ranges`), written in the batch's own transaction. A batch
// wholly within a span was applied already; one that starts within a span
// and ends past it holds a part already applied, and is refused whole with
// the span's end in `x-ombrel-applied-through`, so that the guest drops what
// went through and sends the rest. One that starts between two spans is new:
// a server put back lost the batches applied after its backup, a later batch
// took the last id past theirs, and a copy put back holds their rows again. A server that knows no
// such header applies every batch as before; a push without it (an older
// guest, a batch of journal events alone) is applied as before.
//
// A new batch may reach a later span: the copy put back was saved while the
// rows of that span waited behind those the server lost. Applied whole, it
// would apply them a second time, over what others changed since (a page
// they took out of the trash going back in). A guest that says it can cut
// a batch (`x-ombrel-push-cuts`) is answered 409 with the span's first id in
// `x-ombrel-applied-from`, and sends the rows before it alone; the rest then
// meets the span. One that does not say so sends the same batch whatever the
// answer: its batch is applied whole, as before.
//
// The record also keeps the reply's list of edits the client's last batch
// set aside (`PushReply`), so that the reply that takes that batch off the
// guest's queue names them, whether it is the first or one to the batch sent
// again: a lost reply does not lose what the user must be told. A record
// from before the list was kept names none.
//
// Every reply that says a batch is applied names, in `x-ombrel-revision`,
// the revision the server stands at and the lineage that wrote it:
// "<revision> <lineage>". The guest keeps it as a revision it knows the
// server reached, so that a server put back below it is found even before
// the guest pulled what its push made. A guest that knows no such header
// ignores it; a server from before sends none.
//
// Thread safety: functions on the caller's connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/records/replies.hpp"
#include "core/schema/metadata_revision.hpp"

namespace ombrel {

inline constexpr std::string_view kPushBatchHeader = "x-ombrel-push-batch";
inline constexpr std::string_view kAppliedThroughHeader = "x-ombrel-applied-through";
inline constexpr std::string_view kPushCutsHeader = "x-ombrel-push-cuts";
inline constexpr std::string_view kAppliedFromHeader = "x-ombrel-applied-from";
inline constexpr std::string_view kServerRevisionHeader = "x-ombrel-revision";

struct PushBatchName {
  std::string client_id;
  std::int64_t first_queue_id = 0;
  std::int64_t last_queue_id = 0;
  friend bool operator==(const PushBatchName&, const PushBatchName&) = default;
};

std::string push_batch_header_value(const PushBatchName& name);
// Nothing for a value not of that form (a client id of 1 to 64 letters,
// digits, '-' or '_', then two ids with first <= last).
std::optional<PushBatchName> parse_push_batch_header(std::string_view value);

std::string server_revision_header_value(const PulledLineage& reached);
// Nothing for a value not of that form (a revision of 1 or more, one space,
// then a lineage of 1 to 64 letters, digits, '-' or '_').
std::optional<PulledLineage> parse_server_revision_header(std::string_view value);
// The server's revision and its lineage, for the reply of an applied batch;
// none when no lineage wrote it (a database from before lineages).
Result<std::optional<PulledLineage>> server_revision_reached(db::Connection& conn);

// This database's own client id.
Result<std::string> read_sync_client_id(db::Connection& conn);

// What the server makes of a named batch.
struct PushBatchVerdict {
  // ReachesApplied: new, but its later ids reach a span applied already.
  enum class Kind : std::uint8_t { Fresh, AlreadyApplied, Overlaps, ReachesApplied };
  Kind kind = Kind::Fresh;
  // The end of the span of applied ids the batch starts in; for a fresh
  // batch the client's last applied queue id (0: none).
  std::int64_t applied_through = 0;
  // ReachesApplied: the first id of the first span the batch reaches.
  std::int64_t applied_from = 0;
  // What the last applied batch set aside, when this batch's reply is the
  // one that takes it off the guest's queue (the batch reaches
  // `applied_through`) and that batch set something aside.
  std::optional<PushReply> set_aside;
};
Result<PushBatchVerdict> judge_push_batch(db::Connection& conn, const PushBatchName& name);
// In the batch's transaction, after its operations, with what they set aside.
Status record_applied_push_batch(db::Connection& conn, const PushBatchName& name,
                                 const std::vector<SetAsideEdit>& set_aside = {});

}  // namespace ombrel
