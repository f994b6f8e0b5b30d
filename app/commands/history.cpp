/*
 * Answers the history commands: each handler listed in history_commands turns its JSON arguments
 * into an anchor or a stamp, then calls an _in_session function that runs one core history call
 * inside the session frame. Four of these functions only read. The two that restore pass the
 * core's outcome through report_restoration, which refreshes the search entries and then pushes
 * what changed, while the same workspace is still held. Restorations receive a finished stamp from
 * their caller, so they use with_workspace and not with_change.
 */
#include "app/commands/history.hpp"

#include "app/commands/sync_push.hpp"
#include "core/content/search.hpp"
#include "core/history/point_restoration.hpp"
#include "core/history/restoration.hpp"
#include "core/query/events.hpp"

namespace ombrel::app {

std::optional<HistoryAnchor> history_anchor(const std::optional<std::string>& snapshot,
                                            std::optional<std::int64_t> at_ms) {
  // Half an anchor is treated as no anchor, not as an error. Only presence is tested: a time of 0
  // counts as given, and the snapshot's text is not examined here.
  if (!snapshot || !at_ms) return std::nullopt;
  return HistoryAnchor{*snapshot, *at_ms};
}

TextResult<std::vector<ObjectEvent>> list_object_history_events_in_session(WorkspaceSession& ws,
                                                                           const std::string& object_id) {
  // The read frame hands its body a bare connection, not the OpenWorkspace that the push functions
  // need.
  return with_workspace_read(ws, [&](db::Connection& conn) { return list_object_events(conn, object_id); });
}

// Each plan carries a fingerprint that restore_object_event_in_session accepts as long as the
// object has not changed since the listing.
TextResult<std::vector<EventRestorationPlan>> list_restorable_object_events_in_session(
    WorkspaceSession& ws, const std::string& object_id) {
  return with_workspace(
      ws, [&](OpenWorkspace& open) { return history_list_restorable_events(open.conn, object_id); });
}

TextResult<ObjectSnapshot> reconstruct_object_at_in_session(WorkspaceSession& ws,
                                                            const std::string& object_id, std::int64_t at_ms,
                                                            const std::optional<HistoryAnchor>& anchor) {
  return with_workspace(ws, [&](OpenWorkspace& open) {
    // A null anchor is passed on as it is; the choice of what to rebuild from belongs to the core
    // call.
    return history_reconstruct_object_at(open.conn, object_id, at_ms, anchor);
  });
}

TextResult<PointRestorationPlan> plan_object_point_restoration_in_session(
    WorkspaceSession& ws, const std::string& object_id, std::int64_t at_ms,
    const std::optional<HistoryAnchor>& anchor) {
  return with_workspace(ws, [&](OpenWorkspace& open) {
    // Takes the same object, time and anchor as restore_object_to_point_in_session, but no stamp,
    // and nothing is reported afterwards.
    return history_plan_point_restoration(open.conn, object_id, at_ms, anchor);
  });
}

namespace {

// After a stored restoration: nothing when it recorded no event; otherwise
// the search entries when the name came back, the picture, the tags.
Result<RestorationOutcome> report_restoration(OpenWorkspace& open, const std::string& object_id,
                                              Result<RestorationOutcome> outcome) {
  // The error is tested first because the event id can be read only from a success. A success
  // without an event changed nothing, so it must not reach the pushes, which would move the
  // revision and fill the queue.
  if (!outcome || !outcome->restoration_event_id) return outcome;
  // Set only when the name came back; a restored tag or value leaves it empty and skips the
  // rebuild. An error in the rebuild is returned before any push.
  if (outcome->renamed_to) {
    if (auto reindexed = reindex_object_and_backlinks(open.conn, object_id, open.remote); !reindexed)
      return std::unexpected(std::move(reindexed.error()));
  }
  // Sent for any recorded restoration, even one that touched tags only. It leaves two operations
  // in the queue, upsert_object and then set_property_values.
  if (auto pushed = push_object_with_values(open, object_id); !pushed) return std::unexpected(pushed.error());
  // The picture does not carry the tags, so they travel as their own operation after it:
  // upsert_object, set_property_values, set_object_tags.
  if (outcome->tags_changed) {
    if (auto pushed = push_object_tags(open, object_id); !pushed) return std::unexpected(pushed.error());
  }
  return outcome;
}

}  // namespace

// With a fingerprint, the restoration is refused when the object changed after that fingerprint
// was made; with none, that comparison is left out and the event is restored directly.
TextResult<RestorationOutcome> restore_object_event_in_session(WorkspaceSession& ws,
                                                               const std::string& object_id,
                                                               const std::string& event_id,
                                                               const std::optional<std::string>& fingerprint,
                                                               const ChangeStamp& stamp) {
  return with_workspace(ws, [&](OpenWorkspace& open) {
    // The core call is an argument, so it has finished before report_restoration starts, and both
    // run in one body: no other holder of the session can come between the write and its report.
    return report_restoration(open, object_id,
                              history_restore_event(open.conn, object_id, event_id, fingerprint, stamp));
  });
}

TextResult<RestorationOutcome> restore_object_to_point_in_session(
    WorkspaceSession& ws, const std::string& object_id, std::int64_t at_ms,
    const std::optional<HistoryAnchor>& anchor, const std::optional<std::string>& fingerprint,
    const ChangeStamp& stamp) {
  return with_workspace(ws, [&](OpenWorkspace& open) {
    // One stamp serves the whole restoration, so the events it records share the same time and
    // author however many properties come back.
    return report_restoration(
        open, object_id, history_restore_to_point(open.conn, object_id, at_ms, anchor, fingerprint, stamp));
  });
}

// Each entry ties a command name to a handler and to descriptors of its arguments. Descriptors
// match the handler's parameters by position, so both lists must change together; the text in
// braces is the JSON key. An argument of optional type may be absent from the call and then
// arrives empty.
std::vector<CommandEntry> history_commands() {
  using S = std::string;
  using Ws = std::shared_ptr<WorkspaceSession>;
  using Text = std::optional<std::string>;
  using Ms = std::optional<std::int64_t>;
  // Describes the handlers' first parameter, which comes from the application state and not from
  // the JSON.
  const arg::State<WorkspaceSession> state{"state"};
  return {
      command(
          "list_object_history_events", Execution::Sync,
          [](const Ws& ws, const S& object_id) {
            return list_object_history_events_in_session(*ws, object_id);
          },
          state, arg::Json<S>{"objectId"}),
      command(
          "list_restorable_object_events", Execution::Sync,
          [](const Ws& ws, const S& object_id) {
            return list_restorable_object_events_in_session(*ws, object_id);
          },
          state, arg::Json<S>{"objectId"}),
      command(
          "reconstruct_object_at", Execution::Sync,
          [](const Ws& ws, const S& object_id, std::int64_t at_ms, const Text& anchor, Ms anchor_at) {
            return reconstruct_object_at_in_session(*ws, object_id, at_ms, history_anchor(anchor, anchor_at));
          },
          state, arg::Json<S>{"objectId"}, arg::Json<std::int64_t>{"atMs"}, arg::Json<Text>{"anchorSnapshot"},
          arg::Json<Ms>{"anchorAtMs"}),
      command(
          "plan_object_point_restoration", Execution::Sync,
          [](const Ws& ws, const S& object_id, std::int64_t at_ms, const Text& anchor, Ms anchor_at) {
            return plan_object_point_restoration_in_session(*ws, object_id, at_ms,
                                                            history_anchor(anchor, anchor_at));
          },
          state, arg::Json<S>{"objectId"}, arg::Json<std::int64_t>{"atMs"}, arg::Json<Text>{"anchorSnapshot"},
          arg::Json<Ms>{"anchorAtMs"}),
      command(
          "restore_object_to_point", Execution::Sync,
          [](const Ws& ws, const S& object_id, std::int64_t at_ms, const Text& anchor, Ms anchor_at,
             const Text& fingerprint, Ms not_before, const Text& by) {
            // The page's bound is followed only a little way ahead, so a wrong clock cannot date
            // events years from now: with a bound one minute ahead the stamp is that bound, with
            // one ten years ahead it stops five minutes after the present.
            const auto stamp = ChangeStamp::at(by, restoration_time_not_before(unix_now_ms(), not_before));
            return restore_object_to_point_in_session(*ws, object_id, at_ms,
                                                      history_anchor(anchor, anchor_at), fingerprint, stamp);
          },
          state, arg::Json<S>{"objectId"}, arg::Json<std::int64_t>{"atMs"}, arg::Json<Text>{"anchorSnapshot"},
          arg::Json<Ms>{"anchorAtMs"}, arg::Json<Text>{"fingerprint"}, arg::Json<Ms>{"notBeforeMs"},
          arg::Json<Text>{"changedBy"}),
      command(
          "restore_object_event", Execution::Sync,
          [](const Ws& ws, const S& object_id, const S& event_id, const Text& fingerprint, const Text& by) {
            // Takes no lower bound, unlike the restoration to a point: the stamp is simply the
            // present, and the author may be absent.
            return restore_object_event_in_session(*ws, object_id, event_id, fingerprint,
                                                   ChangeStamp::now(by));
          },
          state, arg::Json<S>{"objectId"}, arg::Json<S>{"eventId"}, arg::Json<Text>{"fingerprint"},
          arg::Json<Text>{"changedBy"}),
  };
}

}  // namespace ombrel::app
