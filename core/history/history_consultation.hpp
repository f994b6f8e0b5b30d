// Consulting an object as it was at a moment: its name, its Type, its
// properties with their values and relation targets, and its tags, each id
// with a readable label even when what it names has since been deleted
// (the present name, else the anchor's labels, else the journal's).
//
// The state at a time is replayed from the baseline, or from an anchor: the
// properties snapshot of a version and that version's time. The anchor's
// state is advanced over the events from ten minutes before its time, the
// window in which a version and the events around it may disagree; a rekey
// or a whole-definition erasure in that window cannot be reapplied on top of
// it, so the whole journal is replayed instead. An anchor later than the
// time, unreadable, or of another format is ignored, never an error: the
// page sends it.
//
// Everything here reads only, on the caller's connection.
//
// Thread safety: on the caller's connection, used by one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/history/restoration_records.hpp"
#include "core/records/journal.hpp"
#include "core/records/properties_snapshot.hpp"

namespace ombrel {

// The properties snapshot text of a version and that version's time.
struct HistoryAnchor {
  std::string snapshot{};
  std::int64_t at_ms = 0;
};

inline constexpr std::int64_t kAnchorReplayLeadMs = 600000;

struct AnchoredState {
  ObjectState state{};
  std::optional<PropertiesSnapshot> snapshot{};  // the usable anchor, also when not advanced from
  bool anchored = false;
};

Result<AnchoredState> object_state_from_anchor(db::Connection& conn, std::string_view object_id,
                                               std::int64_t at_ms,
                                               const std::optional<HistoryAnchor>& anchor);
// The Type at a time from the journal's Type changes (`events`, oldest
// first), else the fallback, else the object's present Type.
Result<std::optional<std::string>> object_type_at(db::Connection& conn, std::string_view object_id,
                                                  std::int64_t at_ms, std::span<const ObjectEvent> events,
                                                  const std::optional<std::string>& fallback);
// The name the newest Type change carrying that Type id recorded for it.
std::optional<std::string> type_name_from_events(std::span<const ObjectEvent> events,
                                                 std::string_view type_id);
// Whiteboards are refused; an object that no longer exists is rebuilt from
// its journal.
Result<ObjectSnapshot> history_reconstruct_object_at(db::Connection& conn, std::string_view object_id,
                                                     std::int64_t at_ms,
                                                     const std::optional<HistoryAnchor>& anchor);

}  // namespace ombrel
