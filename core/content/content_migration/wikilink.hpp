// The wikilink-to-reference pass ("wikilink_to_reference_v1"): older
// documents linked to an object by name, with a "wikilink" mark whose
// "page" attribute held the name. The read offers every state holding such a
// link and resolves each distinct link key (the name key of the name) to one
// object; the page turns resolved links into references by id and the
// others back into bracketed text.
//
// A name is matched against objects that are not templates, whiteboards or
// tasks; when several share a key, pages come first, then the earliest
// created, then the smallest id, and the key is noted as ambiguous.
//
// Thread safety: functions on the caller's connection, used by one thread.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/content_migration.hpp"
#include "core/content/content_migration/types.hpp"
#include "core/db/db.hpp"
#include "core/base/error.hpp"
#include "crdt/doc.hpp"

namespace ombrel {

struct WikilinkResolution {
  std::string page;                      // the link key
  std::optional<std::string> object_id;  // none: no object bears that name

  friend bool operator==(const WikilinkResolution&, const WikilinkResolution&) = default;
};

struct WikilinkMigrationBatch {
  bool already_done = false;
  std::vector<ContentItem> items;
  std::vector<WikilinkResolution> resolutions;  // in the order keys were first met
  std::vector<MigrationNote> notes;
  ContentReadMarks read_marks;  // kept by the command layer for the apply
};

struct WikilinkNameIndex {
  std::map<std::string, std::string, std::less<>> ids;  // key -> the winning object
  std::set<std::string, std::less<>> ambiguous;
};

// The ids equal to "whiteboard" or "task", in list order.
std::vector<std::string> collect_embedded_kinds(const std::vector<std::string>& built_in_type_ids);
// "?" followed by index + 2 for each index of [first, end), joined by ",".
std::string numbered_placeholders(std::size_t first, std::size_t end);

Result<WikilinkNameIndex> load_wikilink_name_index(db::Connection& conn);

// The distinct link keys of a document, ascending by bytes.
std::set<std::string> wikilink_keys(const crdt::Doc& doc);
// The same from a state; `CorruptUpdate` {content id, the library's text}.
Result<std::set<std::string>> scan_state_for_wikilinks(std::string_view content_id, ContentUpdate state);

WikilinkResolution resolve_wikilink_target(const WikilinkNameIndex& index, std::string_view key,
                                           std::vector<MigrationNote>& notes);

Result<WikilinkMigrationBatch> read_wikilink_migration_items(db::Connection& conn);

}  // namespace ombrel
