// The toggle-to-heading pass ("toggle_to_heading_v1"): offers every stored
// state that still holds a toggle block (an element named exactly "toggle",
// at any depth; no attribute is read), for the page to rewrite as headings.
//
// Thread safety: functions on the caller's connection, used by one thread.
#pragma once

#include <string_view>
#include <vector>

#include "core/content/content_migration.hpp"
#include "core/content/content_migration/types.hpp"
#include "core/db/db.hpp"
#include "core/base/error.hpp"
#include "crdt/doc.hpp"

namespace ombrel {

struct ToggleMigrationBatch {
  bool already_done = false;
  std::vector<ContentItem> items;
  std::vector<MigrationNote> notes;
  ContentReadMarks read_marks;  // kept by the command layer for the apply
};

bool holds_toggle(const crdt::Doc& doc);
// The same from a state; `CorruptUpdate` {content id, the library's text}.
Result<bool> scan_state_for_toggles(std::string_view content_id, ContentUpdate state);

Result<ToggleMigrationBatch> read_toggle_migration_items(db::Connection& conn);

}  // namespace ombrel
