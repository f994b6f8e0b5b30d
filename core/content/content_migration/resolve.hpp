// The model refactoring pass ("model_refacto_v2"): documents written before
// the current object model hold six element names the editor no longer
// knows ("doc", "objectRef", "databaseView", "propertyBlock",
// "workstreamRef", "objectInlineView"), three of which name a Type, an
// object, a view or a property by its name. The read offers every state that
// holds one of them, with each distinct name reference resolved against the
// database once per batch; the page rewrites the documents with the
// resolutions. Its apply also rewrites the property placeholders of view
// templates (view_templates.hpp).
//
// Names are looked up by their key (trimmed, full Unicode lower-casing); the
// stored names are lower-cased only, so a stored name with a trailing space
// is found by no look-up.
//
// Thread safety: functions on the caller's connection, used by one thread.
#pragma once

#include <compare>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/content/content_migration.hpp"
#include "core/content/content_migration/types.hpp"
#include "core/db/db.hpp"
#include "core/base/error.hpp"
#include "crdt/doc.hpp"

namespace ombrel {

// The name reference an element carries; fields it does not carry are empty.
struct NodeKey {
  std::string node;
  std::string db_name;
  std::string slug;
  std::string view_name;
  std::string group_by;

  friend auto operator<=>(const NodeKey&, const NodeKey&) = default;
  friend bool operator==(const NodeKey&, const NodeKey&) = default;
};

struct NodeResolution {
  NodeKey key;
  std::optional<std::string> object_id{};
  std::optional<std::string> object_type_id{};
  std::optional<std::string> template_id{};
  std::optional<std::string> group_by_property_id{};

  friend bool operator==(const NodeResolution&, const NodeResolution&) = default;
};

struct ContentMigrationBatch {
  bool already_done = false;
  std::vector<ContentItem> items;
  std::vector<NodeResolution> resolutions;
  std::vector<MigrationNote> notes;
  ContentReadMarks read_marks;  // kept by the command layer for the apply
};

struct ResolutionTables {
  std::map<std::string, std::string, std::less<>> types;                       // lower-cased name -> Type id
  std::map<std::pair<std::string, std::string>, std::string> views;            // (Type id, name) -> view id
  std::map<std::pair<std::string, std::string>, std::string> properties;       // (Type id, name) -> definition id
};

Result<ResolutionTables> load_resolution_tables(db::Connection& conn);
std::optional<std::string> lookup_type_by_name(const ResolutionTables& tables, std::string_view name);
std::optional<std::string> lookup_view_by_name(const ResolutionTables& tables, std::string_view type_id,
                                               std::string_view name);
std::optional<std::string> lookup_property_by_name(const ResolutionTables& tables, std::string_view type_id,
                                                   std::string_view name);

bool is_legacy_element(std::string_view name);

struct LegacyScan {
  std::set<NodeKey> keys;
  bool holds_legacy = false;
};
LegacyScan collect_legacy_elements(const crdt::Doc& doc);
// The same from a state; `CorruptUpdate` {content id, the library's text}.
Result<LegacyScan> walk_content_nodes(std::string_view content_id, ContentUpdate state);

// Resolves one key; the notes say what was not found, with `content_id` as
// their subject.
Result<NodeResolution> resolve_node_references(const ResolutionTables& tables, db::Connection& conn,
                                               const NodeKey& key, std::string_view content_id,
                                               std::vector<MigrationNote>& notes);

Result<ContentMigrationBatch> read_model_refacto_batch(db::Connection& conn);

}  // namespace ombrel
