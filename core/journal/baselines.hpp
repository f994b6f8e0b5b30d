// Baselines: the journal rows that capture an object's state (name, values,
// relation targets, tags) when its history begins. Replay starts from them
// and thinning never removes them. Their ids hold neither time nor author,
// so every peer that writes the baseline of the same object writes the same
// ids and the exchange keeps one copy of each; the first writer wins.
//
// Also here: the journaling of a value rewritten by a data migration, under
// an id every peer running the same migration derives alike.
//
// Thread safety: functions on the caller's connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/db/db.hpp"

namespace ombrel {

// One baseline row of the given kind and value at `at_ms` (ordinal 0, no
// author), stamped for propagation; never moves the object's modification.
Status record_baseline_events(db::Connection& conn, std::string_view object_id, std::string_view kind,
                              const std::optional<std::string>& definition_id,
                              const std::optional<std::string>& property_name,
                              const std::optional<std::string>& element_id, const std::optional<std::string>& value,
                              std::int64_t at_ms);

// Writes the object's baseline at `at_ms` unless it has one already
// (`has_baseline`, core/query/events.hpp), or has
// no row: the "name" row, then one row per stored value, per relation target
// (by definition, then position) and per tag (by lower-cased name). Runs in
// its own transaction in autocommit mode, the caller's otherwise.
Status ensure_object_baseline(db::Connection& conn, std::string_view object_id, std::int64_t at_ms);

// The server's repair before a snapshot: a baseline for every object created
// at or before `now_s` − 300 that lacks one, at its `updated_at`. Returns
// the number of objects selected; stops at the first failure.
Result<std::int64_t> ensure_baselines_created_before(db::Connection& conn, std::int64_t now_s);

// The migration's repair: a baseline for every object that lacks one, at its
// `updated_at`. Returns how many had none.
Result<std::int64_t> write_missing_baselines(db::Connection& conn);

// Journals a value a data migration labelled `label` rewrote, one
// millisecond after the object's latest event (else at its modification
// time); nothing when the texts are equal. A second conversion of the same
// value under the same label is ignored.
Status record_migrated_value_event(db::Connection& conn, std::string_view label, std::string_view object_id,
                                   std::string_view definition_id, const std::optional<std::string>& before,
                                   const std::optional<std::string>& after);

}  // namespace ombrel
