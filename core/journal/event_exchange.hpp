// The exchange of the journal between a workspace server and its guests: no
// event lost, none duplicated, none sent back to where it came from.
//
// Every row carries a propagation stamp `sync_revision`, local to its
// database: > 0 for a row to propagate from here (the metadata revision + 1
// when it was inserted), 0 for a row pulled from the server, -1 on a guest
// for another member's row pulled from a server since found put back, not
// seen in its journal again yet. A guest pushes
// its stamped rows above its watermark; the server stores them with a fresh
// stamp, so they reach its other guests, and serves its journal in pages
// ordered by (stamp, id) after each guest's `EventsCursor`; the guest stores
// what it pulls with stamp 0. Insertions ignore known ids, so applying the
// same batch twice inserts nothing. The guest's selection of what to push is
// `list_local_events_to_push` (core/query/events.hpp).
//
// Thread safety: functions on the caller's connection; the two writers hold
// the write transaction for their whole batch.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/records/journal.hpp"

namespace ombrel {

struct EventsPage {
  std::vector<ObjectEvent> events;
  EventsCursor next;  // where the guest's next page starts

  friend bool operator==(const EventsPage&, const EventsPage&) = default;
};

struct PushedEventCounts {
  std::int64_t inserted = 0;
  std::int64_t duplicates = 0;  // already stored under the same id
  std::int64_t skipped = 0;     // objects the server knows neither as a row, by an event nor in its trash

  friend bool operator==(const PushedEventCounts&, const PushedEventCounts&) = default;
};

// The guest's cursor before its first pull.
inline constexpr EventsCursor kJournalStart{-1, std::nullopt};

// Server: the page of at most `page_size` events (0 counts as 1) stamped at
// or below `revision` after `after`; a cursor beyond `revision` starts over.
// A full page ends at its last event; a short one at (`revision`, no id).
Result<EventsPage> list_object_events_page(db::Connection& conn, std::int64_t revision, const EventsCursor& after,
                                           std::uint32_t page_size);

// Server: stores what a guest pushed, each with a fresh stamp, skipping
// events of objects unknown here. A baseline row held under the same id
// with a later time gives way to the pushed one (counted inserted). One
// transaction (or the caller's).
Result<PushedEventCounts> append_pushed_object_events(db::Connection& conn, std::span<const ObjectEvent> batch);

// Guest: stores the events of a pulled snapshot with stamp 0; returns how
// many were new. A baseline row held under the same id with a later time
// gives way to the pulled one; an event held under the same id takes the
// pulled one's author (the server's stamp of what this copy pushed). One
// transaction (or the caller's).
Result<std::int64_t> store_pulled_object_events(db::Connection& conn, std::span<const ObjectEvent> batch);

// Guest, once its server is found put back: the events this copy holds as
// pulled whose author is `author` (the user of this copy, as the server
// names the pusher) take the stamp of a row to propagate again, beside the
// events made here. They are this user's all the same: a deletion for good
// that the server did not take erases an object's journal here, and the
// pull that brings the object back brings those events back as pulled.
Status stamp_pulled_events_of_author_unsent(db::Connection& conn, std::string_view author);

// Guest, once its server is found put back, after the stamping above: the
// other events this copy holds as pulled (those of other members, the
// server's own) wait to be seen again in the server's journal. Only their
// author sends them; the server would record them as this user's. Each
// pulled again is the server's as before (store_pulled_object_events).
Status hold_pulled_events_of_others_unseen(db::Connection& conn, std::string_view author);

// Guest, once a pull read the server's journal to its end since the server
// was found put back: the events still waiting to be seen are the ones it
// lost and their author did not send again, so the copy lets them go and
// holds the server's journal. An author who sends one later sends it under
// a fresh stamp, which the next pull brings.
Status drop_pulled_events_unseen(db::Connection& conn);

// Guest, once its server is found put back: the baselines this copy holds
// as pulled take the stamp of a row to propagate again. A baseline is
// nobody's and every peer writes it under the same id, but only the peer
// that wrote it sends it: one the server wrote itself (a restore of a page
// whose journal it lacked), or one that took the place of this copy's own,
// would otherwise never reach it again.
Status stamp_pulled_baselines_unsent(db::Connection& conn);

}  // namespace ombrel
