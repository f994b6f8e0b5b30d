// The reads of the server's history-thinning instructions and of the
// local thinning progress.
//
// Each statement with its parameters, its row reader and its policy for a
// missing row (a find gives no value, an aggregate always answers, a
// required row fails with "Query returned no rows"); orderings and counts
// are computed by SQLite.
//
// Thread safety: reads on its caller's connection.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/columns.hpp"
#include "core/db/db.hpp"
#include "core/db/rows.hpp"
#include "core/records/history.hpp"

namespace ombrel {

// Read with a reading of its own (see the reader).
template <>
Result<HistoryThinning> db::from_row<HistoryThinning>(const db::Row& row);

struct ThinningProgress {
  std::optional<std::int64_t> thinned_through_day;
  std::int64_t thinned_revision = 0;
  friend bool operator==(const ThinningProgress&, const ThinningProgress&) = default;
};
// A missing row reads as no day thinned and revision 0.
Result<ThinningProgress> read_thinning_progress(db::Connection& conn);
// The id of the last instruction at or below the revision, 0 when none.
Result<std::int64_t> history_thinnings_cursor_at(db::Connection& conn, std::int64_t revision);
// Instructions after the cursor id, at or below `current`; a page size of 0
// is taken as 1.
Result<std::vector<HistoryThinning>> list_history_thinnings_after(db::Connection& conn,
                                                                  std::int64_t cursor_id,
                                                                  std::int64_t current,
                                                                  std::int64_t page_size);

}  // namespace ombrel
