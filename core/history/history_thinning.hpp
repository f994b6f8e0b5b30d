// History thinning: beyond the workspace's history depth, the journal and
// the versions keep one state per UTC day. In each object-day the last event
// of every slot (the name, one property, one relation target, one tag)
// survives; an object-day holding any other event stays whole, and
// baselines are never touched.
//
// Only the server decides (`thin_history`, its periodic job); each thinned
// day leaves an instruction in `history_thinnings` that peers apply to their
// own copy of the journal (`apply_pulled_thinnings`).
//
// Every multi-statement operation runs in its own transaction (taking the
// write lock at once, since it reads before it writes) or, inside a
// caller's, as a savepoint: a failure leaves nothing of it.
//
// Thread safety: on the caller's connection, used by one thread.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/records/history.hpp"

namespace ombrel {

struct ThinningReport {
  std::int64_t versions_deleted = 0;
  std::int64_t events_deleted = 0;
  std::int64_t object_days = 0;
  friend bool operator==(const ThinningReport&, const ThinningReport&) = default;
};

// Day (floor of `changed_at_ms` / 86400000) to the objects to examine.
using ObjectDays = std::map<std::int64_t, std::set<std::string>>;

inline constexpr std::int64_t kMsPerDay = 86400000;

// The run of the server's job: versions pruned, events thinned, instructions
// written, marks moved. A depth below 1 changes nothing.
Result<ThinningReport> thin_history(db::Connection& conn, std::int64_t depth_days, std::int64_t now_ms);
// Thins one object-day; the number of events deleted.
Result<std::int64_t> thin_object_days(db::Connection& conn, std::string_view object_id, std::int64_t day);
// Adds the (object_id, changed_at_ms) rows of `sql`, bound to the two values,
// to the map.
Status collect_object_days(db::Connection& conn, std::string_view sql, std::int64_t first, std::int64_t second,
                           ObjectDays& days);
Status set_history_thinned_through(db::Connection& conn, std::int64_t day, std::int64_t revision);
// The server's instructions applied to this journal; the events deleted.
Result<std::int64_t> apply_pulled_thinnings(db::Connection& conn, std::span<const HistoryThinning> thinnings);

}  // namespace ombrel
