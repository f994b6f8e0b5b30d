// The object query of a view: the page sends filters with each query and
// this module turns them into one SQL statement over the workspace database.
//
// Only fixed fragments enter the statement text; every value from outside
// (Type ids, tag ids, definition ids, compared values, the host object) is a
// bound parameter, and the id lists travel as one JSON array read with
// `json_each`, so no list meets SQLite's limit on parameters. The fragment of
// a property condition depends on the definition's stored `value_kind`:
// relation targets, one element of a multi-select array (as JSON text), or
// the whole stored JSON text for every other kind.
//
// Thread safety: reads on the caller's connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/records/object_model.hpp"

namespace ombrel {

// The value a clause compares with: a literal text, or the view's host.
struct FilterValue {
  enum class Kind { Literal, CurrentObject };
  Kind kind = Kind::Literal;
  std::string value{};  // the literal; empty for the host

  static FilterValue literal(std::string text) { return {Kind::Literal, std::move(text)}; }
  static FilterValue current_object() { return {Kind::CurrentObject, {}}; }
  friend bool operator==(const FilterValue&, const FilterValue&) = default;
};

struct PropertyFilterClause {
  std::string property_definition_id{};
  FilterValue value{};
  friend bool operator==(const PropertyFilterClause&, const PropertyFilterClause&) = default;
};

struct ObjectQueryFilters {
  std::vector<std::string> object_type_ids{};      // any of these Types; empty: every Type
  std::vector<std::string> tag_ids{};              // at least one of these tags; empty: no condition
  std::vector<PropertyFilterClause> properties{};  // every clause
  bool unplaced = false;                           // only objects without a tree entry
  bool incomplete = false;                         // only objects missing a required Type value
  friend bool operator==(const ObjectQueryFilters&, const ObjectQueryFilters&) = default;
};

// A condition on the outer `objects o`, starting " AND ", with its
// parameters in the order of their anonymous "?".
struct SqlFragment {
  std::string sql{};
  std::vector<std::string> params{};
};

// The condition of one clause; absent when its definition does not exist.
// A host condition without a host matches nothing (" AND 0").
Result<std::optional<SqlFragment>> property_filter_sql(db::Connection& conn,
                                                       const PropertyFilterClause& clause,
                                                       const std::optional<std::string>& host_object_id);

// The non-template objects, archived tasks left out, that pass every filter,
// by LOWER(name).
Result<std::vector<Object>> query_view_objects(db::Connection& conn, const ObjectQueryFilters& filters,
                                               const std::optional<std::string>& host_object_id);

}  // namespace ombrel
