#include "core/model/view_queries.hpp"

#include <algorithm>

#include "core/db/columns.hpp"
#include "core/db/id_list.hpp"
#include "core/db/rows.hpp"
#include "core/query/properties.hpp"

namespace ombrel {

namespace {

constexpr std::string_view kRelationCondition =
    " AND EXISTS (SELECT 1 FROM relation_values r WHERE r.object_id = o.id AND r.property_definition_id = ? "
    "AND "
    "r.target_object_id = ?)";
constexpr std::string_view kMultiSelectCondition =
    // Values arrive as the page and peers sent them: one that is not JSON
    // matches nothing instead of failing the whole statement.
    " AND EXISTS (SELECT 1 FROM property_values v, json_each(CASE WHEN json_valid(v.value) THEN v.value END) "
    "je "
    "WHERE v.object_id = o.id AND v.property_definition_id = ? AND json_quote(je.value) = ?)";
// As a set of ids rather than a test per object, so that SQLite can start
// from the matching values instead of walking every object of the Type.
constexpr std::string_view kValueCondition =
    " AND o.id IN (SELECT v.object_id FROM property_values v WHERE v.property_definition_id = ? AND v.value "
    "= ?)";
// The same condition as a test of each object the plan already holds: as a
// row value, SQLite answers it from the (definition, value, object) index
// alone; an EXISTS would go through the primary key and read the row.
constexpr std::string_view kValueCheck =
    " AND (?, ?, o.id) IN (SELECT property_definition_id, value, object_id FROM property_values)";
// The index is made at opening, beside the numbered schema (workspace_db.cpp).
constexpr std::string_view kValueIndexPresent =
    "SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name = "
    "'index_property_values_definition_value'";
// How many values match a value clause, counted in the index up to a bound.
constexpr std::string_view kValueCount =
    "SELECT count(*) FROM (SELECT 1 FROM property_values WHERE property_definition_id = ? AND value = ? "
    "LIMIT ?)";

constexpr std::string_view kBase =
    "SELECT o.id, o.object_type_id, o.name, o.icon, o.is_template, o.template_target_type_id, o.created_at, "
    "o.updated_at, o.created_by, o.updated_by, LOWER(o.name), o.rowid FROM objects o WHERE o.is_template = 0 "
    "AND NOT EXISTS (SELECT 1 FROM task_details d WHERE d.object_id = o.id AND d.archived_at IS NOT NULL)";
constexpr std::string_view kOfTypes = " AND o.object_type_id IN (SELECT value FROM json_each(?))";
constexpr std::string_view kWithTags =
    " AND EXISTS (SELECT 1 FROM object_tags ot WHERE ot.object_id = o.id AND ot.tag_id IN (SELECT value FROM "
    "json_each(?)))";
constexpr std::string_view kUnplaced = " AND NOT EXISTS (SELECT 1 FROM tree_entries te WHERE te.id = o.id)";

// The ten columns of an object, then its sort keys (kBase).
struct SortedObject {
  Object object;
  std::string name_key;  // LOWER(o.name): ASCII capitals folded, compared byte by byte
  std::int64_t rowid;
};

Result<SortedObject> read_sorted_object(const db::Row& row) {
  auto object = db::from_row<Object>(row);
  if (!object) return fail(object.error());
  auto key = row.text(10);
  if (!key) return fail(key.error());
  auto rowid = row.integer(11);
  if (!rowid) return fail(rowid.error());
  return SortedObject{std::move(*object), std::move(*key), *rowid};
}

std::string_view condition_for(std::string_view value_kind) {
  if (value_kind == "relation") return kRelationCondition;
  if (value_kind == "multi_select") return kMultiSelectCondition;
  return kValueCondition;
}

// Puts the value clause with the fewest matching values first. Without
// statistics SQLite cannot tell the clauses apart and may start from the
// commonest one, reading all its values; starting from the rarest set and
// testing the others on each of its objects reads the least. Each clause is
// counted only up to the smallest count so far, so the counting costs at most
// the rarest set once per clause.
// Both the counts and the checks need the (definition, value, object) index
// the workspace makes when it opens; on a file without it they would scan the
// table, so the clauses then stay as they are (false).
Result<bool> order_by_rarity(db::Connection& conn, std::vector<SqlFragment>& clauses) {
  if (clauses.size() < 2) return true;
  auto indexed = db::read_one_row(conn, kValueIndexPresent, db::Params{}, db::column_integer);
  if (!indexed) return fail(indexed.error());
  if (*indexed == 0) return false;
  std::vector<std::pair<std::int64_t, std::size_t>> counts;
  std::int64_t bound = -1;  // no limit
  for (std::size_t i = 0; i < clauses.size(); ++i) {
    const std::vector<db::Param> params{clauses[i].params[0], clauses[i].params[1], bound};
    auto count = db::read_one_row(conn, kValueCount, params, db::column_integer);
    if (!count) return fail(count.error());
    counts.emplace_back(*count, i);
    if (bound < 0 || *count < bound) bound = *count;
  }
  // Equal counts keep the clauses' order, so the statement stays the same.
  std::stable_sort(counts.begin(), counts.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<SqlFragment> ordered;
  ordered.reserve(clauses.size());
  for (const auto& entry : counts) ordered.push_back(std::move(clauses[entry.second]));
  clauses = std::move(ordered);
  return true;
}

}  // namespace

Result<std::optional<SqlFragment>> property_filter_sql(db::Connection& conn,
                                                       const PropertyFilterClause& clause,
                                                       const std::optional<std::string>& host_object_id) {
  auto definition = find_property_definition(conn, clause.property_definition_id);
  if (!definition) return fail(definition.error());
  if (!*definition) return std::optional<SqlFragment>();
  std::string compared;
  if (clause.value.kind == FilterValue::Kind::Literal) {
    compared = clause.value.value;
  } else if (host_object_id) {
    compared = *host_object_id;
  } else {
    return std::optional<SqlFragment>(SqlFragment{" AND 0", {}});
  }
  return std::optional<SqlFragment>(SqlFragment{std::string(condition_for((*definition)->value_kind)),
                                                {(*definition)->id, std::move(compared)}});
}

Result<std::vector<Object>> query_view_objects(db::Connection& conn, const ObjectQueryFilters& filters,
                                               const std::optional<std::string>& host_object_id) {
  std::string sql(kBase);
  std::vector<std::string> texts;
  if (!filters.object_type_ids.empty()) {
    sql += kOfTypes;
    texts.push_back(db::id_list_param(filters.object_type_ids));
  }
  if (!filters.tag_ids.empty()) {
    sql += kWithTags;
    texts.push_back(db::id_list_param(filters.tag_ids));
  }
  if (filters.unplaced) sql += kUnplaced;
  if (filters.incomplete) {
    sql += " AND ";
    sql += kObjectIsIncomplete;
  }
  std::vector<SqlFragment> value_clauses;
  for (const auto& clause : filters.properties) {
    auto fragment = property_filter_sql(conn, clause, host_object_id);
    if (!fragment) return fail(fragment.error());
    if (!*fragment) continue;
    if ((*fragment)->sql == kValueCondition) {
      value_clauses.push_back(std::move(**fragment));
      continue;
    }
    sql += (*fragment)->sql;
    for (auto& p : (*fragment)->params) texts.push_back(std::move(p));
  }
  auto ordered = order_by_rarity(conn, value_clauses);
  if (!ordered) return fail(ordered.error());
  for (std::size_t i = 0; i < value_clauses.size(); ++i) {
    sql += i == 0 || !*ordered ? kValueCondition : kValueCheck;
    for (auto& p : value_clauses[i].params) texts.push_back(std::move(p));
  }
  // The order of " ORDER BY LOWER(o.name), o.rowid" (equal names in the
  // order of the objects' rows, whichever filter the plan starts from), with
  // SQLite's own keys, sorted here: SQLite's sorter copied every row into a
  // temporary tree, which cost nearly as much as finding the rows.
  std::vector<db::Param> params(texts.begin(), texts.end());
  auto rows = db::read_all_rows(conn, sql, params, read_sorted_object);
  if (!rows) return fail(rows.error());
  std::sort(rows->begin(), rows->end(), [](const SortedObject& a, const SortedObject& b) {
    return a.name_key < b.name_key || (a.name_key == b.name_key && a.rowid < b.rowid);
  });
  std::vector<Object> objects;
  objects.reserve(rows->size());
  for (auto& row : *rows) objects.push_back(std::move(row.object));
  return objects;
}

}  // namespace ombrel
