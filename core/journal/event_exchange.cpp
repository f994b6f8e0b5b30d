#include "core/journal/event_exchange.hpp"

#include <string>
#include <unordered_map>

#include "core/db/rows.hpp"
#include "core/journal/events.hpp"
#include "core/query/events.hpp"

namespace ombrel {

namespace {

// A baseline's id holds neither time nor author, so two copies may each have
// written one under the same id (a creation whose events had not reached the
// server when it wrote its own, a restore): the earlier one is the start of
// the history and every copy keeps it. Received, it takes stamp 0 like a
// pulled row; on the server it takes a fresh stamp so that it reaches the
// other guests. Answers whether the stored row changed.
Result<bool> keep_earlier_baseline(db::Connection& conn, const ObjectEvent& e, bool received) {
  static const std::string kReplace =
      "UPDATE object_events SET event_kind = ?2, property_definition_id = ?3, property_name = ?4, element_id = ?5, "
      "previous_value = NULL, next_value = ?6, changed_at_ms = ?7, ordinal = 0, changed_by = NULL, caused_by = NULL, "
      "sync_revision = ";
  static const std::string kWhere =
      " WHERE id = ?1 AND object_id = ?8 AND is_baseline = 1 AND "
      "(changed_at_ms, COALESCE(next_value, '')) > (?7, COALESCE(?6, ''))";
  static const std::string kReceived = kReplace + "0" + kWhere;
  static const std::string kLocal =
      kReplace + "COALESCE((SELECT revision + 1 FROM metadata_revision WHERE id = 1), 1)" + kWhere;
  auto changed = db::execute(conn, received ? kReceived : kLocal,
                             {e.id, e.event_kind, e.property_definition_id, e.property_name, e.element_id,
                              e.next_value, e.changed_at_ms, e.object_id});
  if (!changed) return fail(changed.error());
  return *changed > 0;
}

// The server names the pusher as the author of every event it pushed, the
// one it recorded without an author included; the pusher's own copy then
// takes the server's author when the event comes back in its pull, so that
// every copy shows one history. An event held as waiting to be seen again
// is the server's once more.
Status take_servers_author(db::Connection& conn, const ObjectEvent& e) {
  return db::run(conn,
                 "UPDATE object_events SET changed_by = ?2, sync_revision = MAX(sync_revision, 0)\n"
                 " WHERE id = ?1 AND is_baseline = 0 AND (changed_by IS NOT ?2 OR sync_revision < 0)",
                 {e.id, e.changed_by});
}

}  // namespace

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
    bool fresh = *inserted == 1;
    if (!fresh && e.is_baseline) {
      auto replaced = keep_earlier_baseline(conn, e, false);
      if (!replaced) return fail(replaced.error());
      fresh = *replaced;
    }
    ++(fresh ? counts.inserted : counts.duplicates);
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
    if (*inserted == 1) continue;
    if (e.is_baseline) {
      if (auto kept = keep_earlier_baseline(conn, e, true); !kept) return fail(kept.error());
    } else if (auto taken = take_servers_author(conn, e); !taken) {
      return fail(taken.error());
    }
  }
  if (auto committed = scope->commit(); !committed) return fail(committed.error());
  return inserted_total;
}

Status stamp_pulled_events_of_author_unsent(db::Connection& conn, std::string_view author) {
  // The current revision, not the next: the push bounds its events by it.
  return db::run(conn,
                 "UPDATE object_events SET sync_revision = COALESCE((SELECT revision FROM metadata_revision WHERE id = "
                 "1), 1) WHERE sync_revision = 0 AND is_baseline = 0 AND changed_by = ?1",
                 {author});
}

Status hold_pulled_events_of_others_unseen(db::Connection& conn, std::string_view author) {
  return db::run(conn,
                 "UPDATE object_events SET sync_revision = -1 WHERE sync_revision = 0 AND is_baseline = 0 "
                 "AND changed_by IS NOT ?1",
                 {author});
}

Status drop_pulled_events_unseen(db::Connection& conn) {
  return db::run(conn, "DELETE FROM object_events WHERE sync_revision < 0");
}

Status stamp_pulled_baselines_unsent(db::Connection& conn) {
  return db::run(conn,
                 "UPDATE object_events SET sync_revision = COALESCE((SELECT revision FROM metadata_revision WHERE id = "
                 "1), 1) WHERE sync_revision = 0 AND is_baseline = 1");
}

}  // namespace ombrel
