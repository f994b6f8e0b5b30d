/*
 * Reduces old days of the event journal to the last event of each slot and records what was
 * reduced so that peers can repeat it. A server run turns the clock into a last day to thin,
 * gathers object-days from two queries, thins each one, then writes instructions and moves two
 * marks in the `metadata_revision` row. Those marks, a day and a revision, tell the next run where
 * new days begin and which rows arrived late. Peers go through the same per-day routine, so equal
 * journals lose the same events. The routine opens no transaction itself; its callers hold one
 * around it.
 */
#include "core/history/history_thinning.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <tuple>
#include <variant>
#include <vector>

#include "core/base/saturating.hpp"
#include "core/db/rows.hpp"
#include "core/history/versions.hpp"
#include "core/journal/events.hpp"
#include "core/query/history_thinning.hpp"
#include "core/schema/metadata_revision.hpp"
#include "json/record.hpp"

namespace ombrel {
namespace {

// The window is half-open, so two windows that meet at a midnight share no row.
// `collect_object_days` relies on this column order: object first, time second.
constexpr std::string_view kNewDays =
    "SELECT object_id, changed_at_ms FROM object_events WHERE is_baseline = 0 AND changed_at_ms >= ?1 AND "
    "changed_at_ms < ?2";
// There is no lower time bound, since a row synced after the last run may belong to any day
// already thinned.
constexpr std::string_view kLateArrivals =
    "SELECT object_id, changed_at_ms FROM object_events WHERE sync_revision > ?1 AND is_baseline = 0 AND "
    "changed_at_ms < ?2";

// The first millisecond of a day, saturating.
std::int64_t day_start_ms(std::int64_t day) { return saturating_mul(day, kMsPerDay); }

// The milliseconds of a day that a 64-bit time can hold, first and last;
// none for a day wholly outside them (days come from the server).
std::optional<std::pair<std::int64_t, std::int64_t>> day_range_ms(std::int64_t day) {
  // The product needs 128 bits: a day near the 64-bit maximum times 86400000 would overflow, and
  // wrapped bounds could select unrelated days.
  const __int128 first = static_cast<__int128>(day) * kMsPerDay;
  const __int128 last = first + (kMsPerDay - 1);
  constexpr __int128 lo = std::numeric_limits<std::int64_t>::min();
  constexpr __int128 hi = std::numeric_limits<std::int64_t>::max();
  if (last < lo || first > hi) return std::nullopt;
  // A day that is partly representable is clamped: day 106751991167 starts below the 64-bit
  // maximum but ends above it, so its last millisecond becomes that maximum.
  return std::pair{static_cast<std::int64_t>(std::max(first, lo)), static_cast<std::int64_t>(std::min(last, hi))};
}

// Having no members, two values compare equal, so the renames of a day fall on one map key.
struct NameSlot {
  auto operator<=>(const NameSlot&) const = default;
};
struct PropertySlot {
  std::string definition;
  auto operator<=>(const PropertySlot&) const = default;
};
// Both parts form the key: the same relation to targets x and y fills two slots, and each keeps
// its own last event.
struct RelationSlot {
  std::string definition;
  std::string element;
  auto operator<=>(const RelationSlot&) const = default;
};
struct TagSlot {
  std::string element;
  auto operator<=>(const TagSlot&) const = default;
};
using EventSlot = std::variant<NameSlot, PropertySlot, RelationSlot, TagSlot>;

struct DayEvent {
  std::string id;
  std::string kind;
  std::optional<std::string> definition;
  std::optional<std::string> element;
};

// The kind and the ids present must agree. An erasure takes the slot of what it erased: with both
// ids a relation target, with an element alone a tag. With a definition alone it has no slot,
// which keeps the whole day.
std::optional<EventSlot> slot_of(const DayEvent& e) {
  const bool d = e.definition.has_value();
  const bool el = e.element.has_value();
  if (e.kind == event_kind::kName && !d && !el) return NameSlot{};
  if (e.kind == event_kind::kProperty && d && !el) return PropertySlot{*e.definition};
  if ((e.kind == event_kind::kRelation || e.kind == event_kind::kErasure) && d && el)
    return RelationSlot{*e.definition, *e.element};
  if ((e.kind == event_kind::kTag || e.kind == event_kind::kErasure) && !d && el) return TagSlot{*e.element};
  return std::nullopt;
}

// Columns are read by position and must follow the SELECT in `thin_object_day_joined`.
Result<DayEvent> read_day_event(const db::Row& row) {
  auto id = row.text(0);
  if (!id) return fail(id.error());
  auto kind = row.text(1);
  if (!kind) return fail(kind.error());
  auto definition = row.optional_text(2);
  if (!definition) return fail(definition.error());
  auto element = row.optional_text(3);
  if (!element) return fail(element.error());
  return DayEvent{std::move(*id), std::move(*kind), std::move(*definition), std::move(*element)};
}

// Must run inside a caller's transaction: an error midway returns with earlier deletions already
// made, and the caller's scope has to undo them. Zero means either nothing surplus or a day kept
// whole.
Result<std::int64_t> thin_object_day_joined(db::Connection& conn, std::string_view object_id, std::int64_t day) {
  const auto range = day_range_ms(day);
  if (!range) return std::int64_t{0};
  // The sort decides which event survives: time, then ordinal, then id, so ties resolve alike on
  // each copy. The upper bound is inclusive because the last millisecond may be the 64-bit
  // maximum, which has no successor.
  auto events = db::read_all_rows(
      conn,
      "SELECT id, event_kind, property_definition_id, element_id FROM object_events WHERE object_id = ?1 AND "
      "is_baseline = 0 AND changed_at_ms >= ?2 AND changed_at_ms <= ?3 ORDER BY changed_at_ms, ordinal, id",
      {object_id, range->first, range->second}, read_day_event);
  if (!events) return fail(events.error());
  std::map<EventSlot, std::size_t> last_of_slot;
  for (std::size_t i = 0; i < events->size(); ++i) {
    auto slot = slot_of((*events)[i]);
    if (!slot) return std::int64_t{0};  // an event without a slot keeps the day whole
    // Later rows overwrite earlier ones. For name, tag, name the map ends as name 2 and tag 1, so
    // row 0 alone is deleted.
    last_of_slot[*slot] = i;
  }
  std::vector<bool> keep(events->size(), false);
  for (const auto& [slot, i] : last_of_slot) keep[i] = true;
  std::int64_t deleted = 0;
  for (std::size_t i = 0; i < events->size(); ++i) {
    if (keep[i]) continue;
    auto n = db::execute(conn, "DELETE FROM object_events WHERE id = ?1", {(*events)[i].id});
    if (!n) return fail(n.error());
    deleted += *n;
  }
  return deleted;
}

}  // namespace

Status collect_object_days(db::Connection& conn, std::string_view sql, std::int64_t first, std::int64_t second,
                           ObjectDays& days) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(stmt.error());
  const db::Param params[] = {first, second};
  if (auto bound = db::bind_all(*stmt, params); !bound) return bound;
  for (;;) {
    auto has_row = db::step(conn, *stmt);
    if (!has_row) return fail(has_row.error());
    if (!*has_row) return {};
    db::Row row(stmt->handle());
    auto at = row.integer(1);
    if (!at) return fail(at.error());
    // Floor division puts times before the epoch in the right day: -1 ms belongs to day -1, where
    // truncation would give day 0.
    auto& objects = days[floor_div(*at, kMsPerDay)];
    auto id = row.text(0);
    if (!id) return fail(id.error());
    objects.insert(std::move(*id));
  }
}

// Thins without writing an instruction or moving the marks.
Result<std::int64_t> thin_object_days(db::Connection& conn, std::string_view object_id, std::int64_t day) {
  auto scope = db::TransactionScope::begin(conn, {.mode = db::TransactionMode::Immediate});
  if (!scope) return fail(scope.error());
  auto n = thin_object_day_joined(conn, object_id, day);
  if (!n) return n;
  if (auto c = scope->commit(); !c) return fail(c.error());
  return n;
}

Status set_history_thinned_through(db::Connection& conn, std::int64_t day, std::int64_t revision) {
  return db::run(conn,
                 "UPDATE metadata_revision SET history_thinned_through_day = ?1, history_thinned_revision = ?2 "
                 "WHERE id = 1",
                 {day, revision});
}

Result<ThinningReport> thin_history(db::Connection& conn, std::int64_t depth_days, std::int64_t now_ms) {
  if (depth_days < 1) return ThinningReport{};
  auto scope = db::TransactionScope::begin(conn, {.mode = db::TransactionMode::Immediate});
  if (!scope) return fail(scope.error());
  ThinningReport report;
  // Day 200 with a depth of 90 gives 109, so days 110 to 200 stay whole.
  const std::int64_t last_day = saturating_sub(saturating_sub(floor_div(now_ms, kMsPerDay), depth_days), 1);
  auto pruned = versions_prune_older_than(conn, last_day);
  if (!pruned) return fail(pruned.error());
  report.versions_deleted = *pruned;
  // Read before any bump, because this value becomes the revision mark against which later
  // arrivals are compared.
  auto r0 = read_metadata_revision(conn);
  if (!r0) return fail(r0.error());
  auto progress = read_thinning_progress(conn);
  if (!progress) return fail(progress.error());
  const auto& through = progress->thinned_through_day;
  const std::int64_t end_ms = day_start_ms(saturating_add(last_day, 1));
  ObjectDays days;
  // Skipped when the mark already covers the last day, as in a repeated run or after the depth
  // grew. Without a mark the window starts at the minimum time and takes in the whole past.
  if (!through || *through < last_day) {
    const std::int64_t start_ms =
        through ? day_start_ms(saturating_add(*through, 1)) : std::numeric_limits<std::int64_t>::min();
    if (auto s = collect_object_days(conn, kNewDays, start_ms, end_ms, days); !s) return fail(s.error());
  }
  if (through) {
    // The smaller day protects a grown depth: with the mark at 110 and the last day now 80, late
    // rows of days 81 to 110 are left alone.
    const std::int64_t late_end = day_start_ms(saturating_add(std::min(*through, last_day), 1));
    if (auto s = collect_object_days(conn, kLateArrivals, progress->thinned_revision, late_end, days); !s)
      return fail(s.error());
  }
  std::vector<std::pair<std::int64_t, std::vector<std::string>>> listed;
  for (const auto& [day, objects] : days) {
    std::vector<std::string> ids;
    for (const auto& object : objects) {
      auto n = thin_object_day_joined(conn, object, day);
      if (!n) return fail(n.error());
      // Objects that lost nothing are left out of the instruction.
      if (*n == 0) continue;
      ids.push_back(object);
      report.events_deleted += *n;
      ++report.object_days;
    }
    if (!ids.empty()) listed.emplace_back(day, std::move(ids));
  }
  // The revision moves only if something was deleted, and the instructions of one run share the
  // new value.
  if (!listed.empty()) {
    auto r1 = bump_metadata_revision(conn);
    if (!r1) return fail(r1.error());
    for (const auto& [day, ids] : listed) {
      if (auto w = db::run(conn, "INSERT INTO history_thinnings (day, object_ids, revision) VALUES (?1, ?2, ?3)",
                           {day, json::to_text(ids), *r1});
          !w)
        return fail(w.error());
    }
  }
  // The marks move even after a run that deleted nothing, and they take the revision read at the
  // start, not the bumped one.
  if (auto s = set_history_thinned_through(conn, last_day, *r0); !s) return fail(s.error());
  if (auto c = scope->commit(); !c) return fail(c.error());
  return report;
}

// The batch is one transaction. Applying it again deletes nothing more, since each slot is already
// down to its last event, and unknown objects or unrepresentable days count zero.
Result<std::int64_t> apply_pulled_thinnings(db::Connection& conn, std::span<const HistoryThinning> thinnings) {
  auto scope = db::TransactionScope::begin(conn, {.mode = db::TransactionMode::Immediate});
  if (!scope) return fail(scope.error());
  std::int64_t total = 0;
  for (const auto& thinning : thinnings) {
    for (const auto& object : thinning.object_ids) {
      auto n = thin_object_day_joined(conn, object, thinning.day);
      if (!n) return n;
      total += *n;
    }
  }
  if (auto c = scope->commit(); !c) return fail(c.error());
  return total;
}

}  // namespace ombrel
