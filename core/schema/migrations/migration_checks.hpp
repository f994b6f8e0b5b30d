// The checks shared by the data migrations that turn legacy rows into
// objects (whiteboards, tasks): objects already bearing a legacy id and
// whether they may be adopted, content rows, the comparison of converted
// content with legacy content, the census of the rest of the workspace and
// content totals. Everything here only reads; a failed check is a
// `MigrationIntegrity` value that the migration returns.
//
// The picture of a content log (`ContentStateSummary`) is computed above
// this library, where the CRDT document lives (core/content).
//
// Thread safety: reads on its caller's connection.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/db/rows.hpp"

namespace ombrel::migrations {

struct HolderRow {
  std::string id{};
  std::string object_type_id{};
  std::string name{};
  bool is_template = false;
  friend bool operator==(const HolderRow&, const HolderRow&) = default;
};

// An untitled, non-template object of Type "page" exactly.
bool is_adoptable_placeholder(const HolderRow& row);

struct ContentRow {
  db::Bytes update_bytes{};
  std::int64_t created_at = 0;
  std::int64_t is_synced = 0;
  std::optional<std::string> created_by{};
  friend bool operator==(const ContentRow&, const ContentRow&) = default;
};

// Clocks stay 64-bit: narrowing them could make two different states
// compare identical.
struct ContentState {
  std::map<std::uint64_t, std::uint64_t> state_vector{};
  // Per client, [start, end) ranges sorted and merged where they overlap or touch.
  std::map<std::uint64_t, std::vector<std::pair<std::uint64_t, std::uint64_t>>> delete_set{};
  friend bool operator==(const ContentState&, const ContentState&) = default;
};
struct ContentNone {
  friend bool operator==(const ContentNone&, const ContentNone&) = default;
};
struct ContentUnreadable {
  std::string message{};
  friend bool operator==(const ContentUnreadable&, const ContentUnreadable&) = default;
};
using ContentStateSummary = std::variant<ContentNone, ContentState, ContentUnreadable>;

// Sorts each client's ranges and merges those that overlap or touch;
// clients left without a range are dropped.
void merge_delete_ranges(std::map<std::uint64_t, std::vector<std::pair<std::uint64_t, std::uint64_t>>>& ranges);

struct MigrationCensus {
  struct ObjectRow {
    std::string id, object_type_id, name;
    std::optional<std::string> icon;
    bool is_template = false;
    std::int64_t created_at = 0, updated_at = 0;
    friend bool operator==(const ObjectRow&, const ObjectRow&) = default;
  };
  struct ContentCount {
    std::string object_id;
    std::int64_t count = 0, bytes = 0;
    friend bool operator==(const ContentCount&, const ContentCount&) = default;
  };
  struct TreeRow {
    std::string id, entry_kind;
    std::optional<std::string> parent_entry_id;
    std::int64_t position = 0;
    friend bool operator==(const TreeRow&, const TreeRow&) = default;
  };
  struct TrashRow {
    std::string id, original_entry_id;
    std::int64_t snapshot_length = 0, deleted_at = 0;
    friend bool operator==(const TrashRow&, const TrashRow&) = default;
  };
  std::vector<ObjectRow> objects{};
  std::vector<ContentCount> content{};
  std::vector<TreeRow> tree{};
  std::vector<std::pair<std::string, std::string>> tags{};
  std::vector<TrashRow> trash{};
  std::int64_t property_values = 0;
  std::int64_t relations = 0;
};

using IdSet = std::set<std::string, std::less<>>;

CoreError integrity_error(std::string entity, std::string id, std::string detail);

// `legacy_table` must be one of the legacy tables the migrations name.
Result<std::vector<HolderRow>> find_object_holding_id(db::Connection& conn, std::string_view legacy_table);
// Refuses, as an integrity error about `entity`, the first object other than
// an adoptable placeholder that holds the id of a row of `legacy_table`:
// there is no knowing which of the two to keep.
Status refuse_ids_taken_by_objects(db::Connection& conn, std::string_view legacy_table, std::string_view entity);
Result<std::map<std::string, std::vector<ContentRow>>> collect_adoptable_placeholders(db::Connection& conn,
                                                                                       std::string_view legacy_table);
Result<std::vector<ContentRow>> read_content_rows(db::Connection& conn, std::string_view sql, std::string_view id);
bool state_contains(const ContentState& after, const ContentState& before);
std::vector<CoreError> verify_converted_content(std::string_view id, const std::vector<ContentRow>& before_rows,
                                                const ContentStateSummary& before,
                                                const std::vector<ContentRow>& after_rows,
                                                const ContentStateSummary& after,
                                                const std::optional<std::vector<ContentRow>>& placeholder_rows);
Result<MigrationCensus> count_migration_rows(db::Connection& conn, const IdSet& migrated);
std::optional<CoreError> verify_migration_counts(const MigrationCensus& before, const MigrationCensus& after);
Result<std::vector<std::pair<std::int64_t, std::int64_t>>> migration_content_totals(
    db::Connection& conn, const std::vector<std::string>& ids);

}  // namespace ombrel::migrations
