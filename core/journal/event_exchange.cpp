#include "core/journal/event_exchange.hpp"

#include <string>
#include <unordered_map>

#include "core/journal/events.hpp"
#include "core/query/events.hpp"

namespace ombrel {

Result<EventsPage> list_object_events_page(db::Connection& conn, std::int64_t revision, const EventsCursor& after,
                                           std::uint32_t page_size) {
  const std::int64_t size = page_size == 0 ? 1 : page_size;
  // A cursor beyond `revision` starts over from the beginning.
  auto rows = read_object_events_page(conn, revision, EventPageCursor{after.revision, after.event_id},
                                              size);
  if (!rows) return fail(rows.error());
  EventsPage page;
  const bool more = static_cast<std::int64_t>(rows->size()) > size;
  if (more) rows->resize(static_cast<std::size_t>(size));
  page.events.reserve(rows->size());
  for (auto& [event, stamp] : *rows) page.events.push_back(std::move(event));
  if (more) {
    page.next = EventsCursor{rows->back().second, page.events.back().id};
  } else {
    page.next = EventsCursor{revision, std::nullopt};
  }
  return page;
}

Result<PushedEventCounts> append_pushed_object_events(db::Connection& conn, std::span<const ObjectEvent> batch) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  PushedEventCounts counts;
  std::unordered_map<std::string, bool> known;  // each object asked once per batch
  for (const ObjectEvent& e : batch) {
    auto it = known.find(e.object_id);
    if (it == known.end()) {
      auto answer = object_known(conn, e.object_id);
      if (!answer) return fail(answer.error());
      it = known.emplace(e.object_id, *answer).first;
    }
    if (!it->second) {
      ++counts.skipped;
      continue;
    }
    auto inserted = insert_object_event(conn, e, false);
    if (!inserted) return fail(inserted.error());
    ++(*inserted == 1 ? counts.inserted : counts.duplicates);
  }
  if (auto committed = scope->commit(); !committed) return fail(committed.error());
  return counts;
}

Result<std::int64_t> store_pulled_object_events(db::Connection& conn, std::span<const ObjectEvent> batch) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  std::int64_t inserted_total = 0;
  for (const ObjectEvent& e : batch) {
    auto inserted = insert_object_event(conn, e, true);
    if (!inserted) return fail(inserted.error());
    inserted_total += *inserted;
  }
  if (auto committed = scope->commit(); !committed) return fail(committed.error());
  return inserted_total;
}

}  // namespace ombrel
