// Restoring one line of an object's journal, or undoing an earlier
// restoration, and the write both this and the restoration to a point in
// time end in (`history_apply_restoration`).
//
// A restoration is itself a line of the journal: its "restoration" event is
// written first, and every change it makes goes through the object model's
// setters under a stamp caused by that event, so it syncs like any change
// and can be undone as a whole. A restoration that changed nothing is
// refused, and what it wrote is rolled back.
//
// Transactions: `history_restore_event` opens its own (taking the write lock
// at once, so that a write of the server's connection between its reads and
// its writes cannot fail it), or, inside a caller's transaction, a
// savepoint: a refusal or a failure then takes back everything the
// restoration wrote, its event included, and leaves the caller's own writes
// standing. `history_apply_restoration` opens nothing and must run inside one.
//
// Thread safety: on the caller's connection, used by one thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/history/restoration_context.hpp"
#include "core/history/restoration_plan.hpp"
#include "core/history/restoration_records.hpp"
#include "core/journal/event_recording.hpp"
#include "core/journal/events.hpp"

namespace ombrel {

// Writes the target under a stamp caused by a new "restoration" event; the
// name, the values by definition, the relation rows in one replacement,
// then the tags in one. Relation targets put back go after the last row of
// their definition, in target order.
Result<RestorationOutcome> history_apply_restoration(db::Connection& conn, const RestorationContext& context,
                                                     const RestorationScope& scope,
                                                     const RestorationTarget& target,
                                                     const ChangeStamp& stamp);

// Every line that can be restored now, in journal order; empty for a
// whiteboard or an object that does not exist.
Result<std::vector<EventRestorationPlan>> history_list_restorable_events(db::Connection& conn,
                                                                         std::string_view object_id);
// Restores one line, refusing when the changes differ from the fingerprint's.
Result<RestorationOutcome> history_restore_event(db::Connection& conn, std::string_view object_id,
                                                 std::string_view event_id,
                                                 const std::optional<std::string>& fingerprint,
                                                 const ChangeStamp& stamp);

// The transaction a restoration writes in: its own, taking the write lock at
// once, or a savepoint inside the caller's.
Result<db::TransactionScope> begin_restoration_scope(db::Connection& conn);

}  // namespace ombrel
