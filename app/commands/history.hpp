// History commands: read an object's journal, tell which lines can be
// restored, rebuild or plan the object at a past time, and restore one line
// or the whole object to a time.
//
// | command                  | reports, after the write                        |
// | restore_object_event,    | the object's picture; set_object_tags when tags |
// | restore_object_to_point  | changed; nothing when nothing was restored      |
// A restoration that gave the name back first rebuilds the search entries
// of the object and of the objects that reference it. The other commands
// read only.
//
// An anchor (a version's properties snapshot and its time) exists only when
// both of its halves are given. A restoration to a point is stamped at the
// present, raised to `notBeforeMs` when that is later, so that its events
// sort after the version the page restored from.
//
// Thread safety: under the session lock (app/commands/frame.hpp); stamps and
// anchors are built before it is taken.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/frame.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "core/history/history_consultation.hpp"
#include "core/history/restoration_records.hpp"
#include "core/records/journal.hpp"

namespace ombrel::app {

std::optional<HistoryAnchor> history_anchor(const std::optional<std::string>& snapshot,
                                            std::optional<std::int64_t> at_ms);

TextResult<std::vector<ObjectEvent>> list_object_history_events_in_session(WorkspaceSession& ws,
                                                                           const std::string& object_id);
TextResult<std::vector<EventRestorationPlan>> list_restorable_object_events_in_session(
    WorkspaceSession& ws, const std::string& object_id);
TextResult<ObjectSnapshot> reconstruct_object_at_in_session(WorkspaceSession& ws,
                                                            const std::string& object_id, std::int64_t at_ms,
                                                            const std::optional<HistoryAnchor>& anchor);
TextResult<PointRestorationPlan> plan_object_point_restoration_in_session(
    WorkspaceSession& ws, const std::string& object_id, std::int64_t at_ms,
    const std::optional<HistoryAnchor>& anchor);
TextResult<RestorationOutcome> restore_object_event_in_session(WorkspaceSession& ws,
                                                               const std::string& object_id,
                                                               const std::string& event_id,
                                                               const std::optional<std::string>& fingerprint,
                                                               const ChangeStamp& stamp);
TextResult<RestorationOutcome> restore_object_to_point_in_session(
    WorkspaceSession& ws, const std::string& object_id, std::int64_t at_ms,
    const std::optional<HistoryAnchor>& anchor, const std::optional<std::string>& fingerprint,
    const ChangeStamp& stamp);

std::vector<CommandEntry> history_commands();

}  // namespace ombrel::app
