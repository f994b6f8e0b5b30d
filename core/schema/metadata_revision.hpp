// The revision counters of a workspace database (the single row of
// `metadata_revision`): the local revision that every change here bumps and
// peers compare with their `since`, and the synchronisation cursors.
//
// A missing row (a database whose seeded row was removed) reads as the
// values of a fresh database, so it never fails an operation.
//
// Thread safety: as the connection's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <type_traits>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "json/record.hpp"

namespace ombrel {

// Bumps `revision` and returns the new value (1 when the row is missing),
// noting this run's lineage.
Result<std::int64_t> bump_metadata_revision(db::Connection& conn);
// The counter alone: for the migrations that run before lineages are kept.
Result<std::int64_t> bump_revision_counter(db::Connection& conn);

Result<std::int64_t> read_metadata_revision(db::Connection& conn);     // missing row: 1

// Lineages: each run of the program draws a token, written beside the first
// revision of each stretch it bumps. A database put back from a backup and
// bumped again gives the revisions past the backup another lineage than a
// copy read them under, whatever the revision reached since.
const std::string& this_run_lineage();
// Records `lineage` from the current revision on, unless the last stretch is already its.
Status note_revision_lineage(db::Connection& conn, const std::string& lineage = this_run_lineage());
// The lineage that wrote `revision`; none before the first stretch recorded.
Result<std::optional<std::string>> lineage_of_revision(db::Connection& conn, std::int64_t revision);
// One stretch: the revisions from `first_revision` up to the next stretch's
// were written by the run `lineage`.
struct LineageStretch {
  std::int64_t first_revision = 0;
  std::string lineage;
  friend bool operator==(const LineageStretch&, const LineageStretch&) = default;
};
constexpr auto describe(std::type_identity<LineageStretch>) {
  return json::record("LineageStretch", json::field("first_revision", &LineageStretch::first_revision),
                      json::field("lineage", &LineageStretch::lineage));
}
// Every stretch recorded, in order: the runs that wrote the revisions this
// file passed through (a file put back keeps those of the backup).
Result<std::vector<LineageStretch>> list_revision_lineages(db::Connection& conn);

// The lineage of the server's revision this copy last pulled, with that
// revision; or of a higher one an acknowledged push named.
struct PulledLineage {
  std::string lineage;
  std::int64_t revision = 0;
  friend bool operator==(const PulledLineage&, const PulledLineage&) = default;
};
Result<std::optional<PulledLineage>> read_last_pulled_lineage(db::Connection& conn);
Status write_last_pulled_lineage(db::Connection& conn, const std::optional<PulledLineage>& pulled);
// A revision the server named in acknowledging a push: kept when it is above
// the one kept under the same lineage, or when none is kept. Under another
// lineage (the server ran again since) the one kept stays: only the server
// can tell whether it still holds it, and the next pull asks (a pull writes
// its own, lower when the server went back). The revision reached under
// that other lineage is kept beside it, the highest one, so that the pull
// asks of both: a server put back to before a push acknowledged by a run
// no pull came from would otherwise pass for one that lost nothing. Under
// yet another lineage, the highest revision reached is kept in a third
// place, the latest such run's replacing the one before: a server put back
// to a file from between the runs holds what the first one kept and lacks
// what the latest one reached. Whatever the places keep, the run goes into
// the list of runs reached below.
Status note_server_revision_reached(db::Connection& conn, const PulledLineage& reached);
// That revision reached under another lineage than the one pulled; none
// once a pull covered it.
Result<std::optional<PulledLineage>> read_pushed_lineage(db::Connection& conn);
// The one reached under the latest lineage past that one; none once a pull
// covered it.
Result<std::optional<PulledLineage>> read_latest_pushed_lineage(db::Connection& conn);
// Every run a revision was noted reached under since a pull covered it,
// each at the highest revision noted, lowest revision first. The three
// places above keep three runs: a run past the latest one takes that one's
// place, whose work a server put back since may have lost while every run
// the places still name is one it holds. The pull names them all; the
// list keeps the `kServerRunsReachedKept` runs of the highest revisions.
inline constexpr std::int64_t kServerRunsReachedKept = 64;
Result<std::vector<PulledLineage>> list_server_runs_reached(db::Connection& conn);
// A pull at `revision` (of a server not put back, or one whose loss this
// copy answered) covers each revision reached at or below it.
Status forget_pushed_lineage_up_to(db::Connection& conn, std::int64_t revision);
Result<std::int64_t> read_peer_revision(db::Connection& conn);         // missing row: 0
Result<std::int64_t> read_last_pulled_revision(db::Connection& conn);  // 0 = never pulled
Result<std::int64_t> read_last_pushed_event_revision(db::Connection& conn);
Result<std::int64_t> read_last_pulled_thinning_id(db::Connection& conn);

// The pull cursor of the server's event log; missing row: revision -1, no id.
struct EventCursor {
  std::int64_t revision = -1;
  std::optional<std::string> event_id;
  friend bool operator==(const EventCursor&, const EventCursor&) = default;
};
constexpr auto describe(std::type_identity<EventCursor>) {
  return json::record("EventCursor", json::field("revision", &EventCursor::revision),
                      json::field("event_id", &EventCursor::event_id));
}
Result<EventCursor> read_last_pulled_event_cursor(db::Connection& conn);

// Text a copy took from its server's rooms: every cached document that took
// some is marked with the next value of `content_marks`, a count that only
// grows, until a pull that started after the mark covers it. The run of the
// server (`this_run_lineage` of the program that answered) the copy's last
// pull was answered by; none before the first, or from a server that names
// none.
Result<std::int64_t> read_content_marks(db::Connection& conn);  // missing row: 0
Result<std::optional<std::string>> read_last_server_run(db::Connection& conn);
Status write_last_server_run(db::Connection& conn, std::string_view run);

// The role the server last gave this copy's user: a pulled snapshot's
// `my_role`, or "viewer" when the server refused a push as a reader's. None
// before the first answer, and for the host's own server, which names none.
Result<std::optional<std::string>> read_copy_role(db::Connection& conn);
Status write_copy_role(db::Connection& conn, const std::optional<std::string>& role);

}  // namespace ombrel
