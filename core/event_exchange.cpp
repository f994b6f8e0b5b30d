/*
 * Moves journal events in and out of a database for synchronisation, with pages and a push list
 * for reading and batch inserts for writing. Page reads walk the order (sync_revision, id) under
 * an upper revision, and the cursor returned with one page is passed in to get the next. Each of
 * the two writers handles its batch in one transaction and returns before the commit when an
 * insert fails. Pushed events of unknown objects are skipped and counted, while pulled events are
 * inserted without that check.
 */
#include "core/event_exchange.hpp"

#include <string>
#include <unordered_map>

#include "core/events.hpp"
#include "core/record_rows.hpp"

namespace ombrel {

namespace {

const std::string kPageHead = "SELECT " + std::string(columns::OBJECT_EVENT) +
                              ", sync_revision FROM object_events WHERE sync_revision <= ?1 AND ";
const std::string kPageFromRevision = kPageHead + "sync_revision > ?2 ORDER BY sync_revision, id LIMIT ?3";
// Resumes inside a revision that several events share: after (7, "b") come (7, "c") and (8, "a").
// The ORDER BY has to use the same two columns, or pages would skip or repeat events.
const std::string kPageFromEvent = kPageHead + "(sync_revision, id) > (?2, ?4) ORDER BY sync_revision, id LIMIT ?3";
const std::string kToPush = "SELECT " + std::string(columns::OBJECT_EVENT) +
                            " FROM object_events WHERE sync_revision > ?1 AND sync_revision <= ?2 "
                            "ORDER BY sync_revision, changed_at_ms, ordinal, id";

struct StampedEvent {
  ObjectEvent event;
  std::int64_t sync_revision = 0;
};

Result<StampedEvent> stamped_event_of(const db::Row& row) {
  auto event = from_row<ObjectEvent>(row);
  if (!event) return fail(event.error());
  // In the page queries the stamp follows the columns of OBJECT_EVENT, so this index must equal
  // their count.
  auto stamp = row.integer(13);
  if (!stamp) return fail(stamp.error());
  return StampedEvent{std::move(*event), *stamp};
}

// Past events are enough: an object whose row is gone but whose journal remains still counts as
// known.
Result<bool> object_known_here(db::Connection& conn, const std::string& object_id) {
  return db::read_one_row(conn,
                          "SELECT EXISTS(SELECT 1 FROM objects WHERE id = ?1) "
                          "OR EXISTS(SELECT 1 FROM object_events WHERE object_id = ?1)",
                          {object_id}, db::column_boolean);
}

}  // namespace

Result<EventsPage> list_object_events_page(db::Connection& conn, std::int64_t revision, const EventsCursor& after,
                                           std::uint32_t page_size) {
  // A cursor beyond the revision would match nothing, so reading starts over from kJournalStart.
  const EventsCursor from = after.revision > revision ? kJournalStart : after;
  // A page of 0 would leave no row to build the next cursor from. The 64-bit type also keeps size
  // + 1 from overflowing.
  const std::int64_t size = page_size == 0 ? 1 : page_size;
  auto rows = from.event_id ? db::read_all_rows(conn, kPageFromEvent, {revision, from.revision, size + 1, *from.event_id},
                                                stamped_event_of)
                            : db::read_all_rows(conn, kPageFromRevision, {revision, from.revision, size + 1},
                                                stamped_event_of);
  if (!rows) return fail(rows.error());
  EventsPage page;
  const bool more = static_cast<std::int64_t>(rows->size()) > size;
  // One row more than the page was asked for, to learn whether others follow. With size 2 and
  // three rows read, the third is dropped and the cursor names the second.
  if (more) rows->resize(static_cast<std::size_t>(size));
  page.events.reserve(rows->size());
  for (StampedEvent& r : *rows) page.events.push_back(std::move(r.event));
  if (more) {
    // The id is read from the page because the row's event was moved there; the row's integer
    // stamp is still valid.
    page.next = EventsCursor{rows->back().sync_revision, page.events.back().id};
  } else {
    // Without an event id, a later call with a higher revision starts just past this one.
    page.next = EventsCursor{revision, std::nullopt};
  }
  return page;
}

Result<std::vector<ObjectEvent>> list_local_events_to_push(db::Connection& conn, std::int64_t watermark,
                                                           std::int64_t revision) {
  return db::read_all_rows(conn, kToPush, {std::max<std::int64_t>(watermark, 0), revision},
                           row_reader<ObjectEvent>);
}

Result<PushedEventCounts> append_pushed_object_events(db::Connection& conn, std::span<const ObjectEvent> events) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  PushedEventCounts counts;
  std::unordered_map<std::string, bool> known;  // each object asked once per batch
  for (const ObjectEvent& e : events) {
    auto it = known.find(e.object_id);
    if (it == known.end()) {
      auto answer = object_known_here(conn, e.object_id);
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

Result<std::int64_t> store_pulled_object_events(db::Connection& conn, std::span<const ObjectEvent> events) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  std::int64_t inserted_total = 0;
  for (const ObjectEvent& e : events) {
    auto inserted = insert_object_event(conn, e, true);
    if (!inserted) return fail(inserted.error());
    inserted_total += *inserted;
  }
  if (auto committed = scope->commit(); !committed) return fail(committed.error());
  return inserted_total;
}

}  // namespace ombrel
