// Restoring an object's metadata (name, values, relation targets, tags; not
// its content) as it was at a moment: the preview, which says what would
// change, what cannot come back and why, and which present properties are
// left alone, and the restoration, which recomputes the same preview on the
// current data, refuses when its fingerprint is not the one the page
// showed, and writes it as one restoration.
//
// A value is put back under the definition it lives in now (followed
// through later rekeys); one that a later structural change ended, whose
// definition or target is gone, or that no longer fits the object is
// skipped with its reason, never a failure of the whole restoration.
//
// Transactions: as for restoring one line (core/history/restoration.hpp);
// a restoration with nothing to change writes nothing.
//
// Thread safety: on the caller's connection, used by one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/history/history_consultation.hpp"
#include "core/history/restoration_context.hpp"
#include "core/history/restoration_plan.hpp"
#include "core/history/restoration_records.hpp"
#include "core/journal/events.hpp"

namespace ombrel {

struct PointRestorationPreview {
  std::vector<RestorationSkip> skipped{};
  std::vector<std::string> untouched_properties{};  // sorted byte-wise, repeats kept
  std::optional<std::string> past_type_id{};
  RestorationTarget target{};
  std::vector<RestorationChange> changes{};
};

Result<PointRestorationPreview> history_preview_rows(db::Connection& conn, const RestorationContext& context,
                                                     std::int64_t at_ms,
                                                     const std::optional<HistoryAnchor>& anchor);
// Takes away every present target of the definition outside `keep` whose
// object still exists (a link to a vanished object is left as it is).
Status plan_relation_removals(db::Connection& conn, const RestorationContext& context,
                              std::string_view definition_id, const std::set<std::string>* keep,
                              RestorationTarget& target);

// The preview, judged against the clock (`now_ms` for the depth).
Result<PointRestorationPlan> history_plan_point_restoration(db::Connection& conn, std::string_view object_id,
                                                            std::int64_t at_ms,
                                                            const std::optional<HistoryAnchor>& anchor);
Result<PointRestorationPlan> history_plan_point_restoration_at(db::Connection& conn,
                                                               std::string_view object_id, std::int64_t at_ms,
                                                               const std::optional<HistoryAnchor>& anchor,
                                                               std::int64_t now_ms);
Result<RestorationOutcome> history_restore_to_point(db::Connection& conn, std::string_view object_id,
                                                    std::int64_t at_ms,
                                                    const std::optional<HistoryAnchor>& anchor,
                                                    const std::optional<std::string>& fingerprint,
                                                    const ChangeStamp& stamp);

// True when the day of `at_ms` is one the thinning has already reduced to one
// state (or will at its next run): at or before today - depth - 1. Never
// with a depth below 1.
bool beyond_history_depth(std::int64_t at_ms, std::int64_t depth_days, std::int64_t now_ms);
// How far past this machine's clock a bound may raise a restoration: enough
// for a server's clock running ahead, never a date years away that every
// later edit would sort before.
inline constexpr std::int64_t kRestorationBoundMarginMs = 5 * 60 * 1000;
// The time, raised to the bound when one is given and later, at most to the
// time plus `kRestorationBoundMarginMs`.
std::int64_t restoration_time_not_before(std::int64_t time_ms, std::optional<std::int64_t> bound_ms);

}  // namespace ombrel
