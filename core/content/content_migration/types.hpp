// The records the content passes exchange with the page: the states offered
// (`ContentItem`), the page's answers (`ContentItemResult`), the notes of what
// was left unconverted (`MigrationNote`) and the counts of an apply.
//
// A read also returns `ContentReadMarks`: for each object offered, the id of
// the last update merged into its state. The page never sees them; the
// command layer keeps them with the open workspace and hands them to the
// apply, which then leaves alone an object whose log grew since the read.
//
// Thread safety: plain values.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/rows.hpp"

namespace ombrel {

struct ContentMigrationPass {
  std::string_view name;
  bool rewrites_view_templates = false;
};

inline constexpr ContentMigrationPass kModelRefactoPass{"model_refacto_v2", true};
inline constexpr ContentMigrationPass kWikilinkPass{"wikilink_to_reference_v1", false};
inline constexpr ContentMigrationPass kTogglePass{"toggle_to_heading_v1", false};

// Kinds of stored state.
inline constexpr std::string_view kObjectState = "object";
inline constexpr std::string_view kVersionState = "version";
inline constexpr std::string_view kTrashState = "trash";
inline constexpr std::string_view kPmTaskState = "pm_task";  // accepted by the apply only

// Every note a content pass writes carries this migration number.
inline constexpr std::int64_t kContentPassNoteVersion = 28;

struct ContentItem {
  std::string kind;
  std::string id;
  std::uint64_t slot = 0;  // the state's number inside a trash snapshot; 0 otherwise
  db::Bytes state;          // the whole document as one update

  friend bool operator==(const ContentItem&, const ContentItem&) = default;
};

struct ContentItemResult {
  std::string id;
  std::string kind;
  std::uint64_t slot = 0;
  std::optional<db::Bytes> state{};      // absent: nothing to write
  std::optional<std::string> failure{};  // present: not converted, the state is ignored
};

struct MigrationNote {
  std::string note_kind;
  std::string subject_id;
  std::string detail;

  friend bool operator==(const MigrationNote&, const MigrationNote&) = default;
};

struct MigrationApplyReport {
  std::uint64_t objects_rewritten = 0;
  std::uint64_t pm_tasks_rewritten = 0;
  std::uint64_t versions_rewritten = 0;
  std::uint64_t trash_states_rewritten = 0;
  std::uint64_t view_templates_rewritten = 0;
  std::uint64_t failures = 0;
  std::uint64_t notes_written = 0;

  friend bool operator==(const MigrationApplyReport&, const MigrationApplyReport&) = default;
};

// Object id -> the id of the last update its offered state merged.
using ContentReadMarks = std::map<std::string, std::int64_t, std::less<>>;

}  // namespace ombrel
