// The canonical picture of the document a list of stored content updates
// builds (state vector and merged delete set), which the data migrations
// compare before and after moving content rows. A log that does not replay
// is `unreadable` with the CRDT library's own, deterministic message.
#pragma once

#include <vector>

#include "core/schema/migrations/migration_checks.hpp"

namespace ombrel {

migrations::ContentStateSummary content_state_summary(const std::vector<migrations::ContentRow>& rows);

}  // namespace ombrel
