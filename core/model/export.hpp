// The assembly steps of the view CSV export: the header line and one line
// per object, from the columns and values its caller already holds, in
// column order.
//
// Pure functions: no database, no logging, no failure.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/records/object_model.hpp"
#include "json/value.hpp"

namespace ombrel {

// One column of the view export.
struct ExportColumn {
  std::string type_id{};        // the Type that owns the column's property
  std::string definition_id{};  // where an object's values are looked up
  std::string header{};         // the column's header text
};

// An object's values keyed by definition id, each parsed from its JSON text
// (a relation's: the names of its targets, in order).
using ValuesById = std::map<std::string, json::Value, std::less<>>;

// The leading fields as given (not escaped), then each column's escaped header.
std::vector<std::string> csv_header_fields(const std::optional<std::string>& first,
                                           const std::optional<std::string>& second,
                                           const std::vector<ExportColumn>& columns);

// The leading fields as given, then one field per column: the escaped CSV text
// of the object's value when the column belongs to the object's own Type and
// the object has a value under its definition, the empty text otherwise.
std::vector<std::string> csv_row_fields(const std::optional<std::string>& first,
                                        const std::optional<std::string>& second,
                                        const std::vector<ExportColumn>& columns, const Object& object,
                                        const ValuesById& values);

}  // namespace ombrel

// The exports of a Type's objects and of a view's objects, as CSV (CR LF,
// RFC 4180 quoting) or pretty JSON (keys in byte order). They only read.
#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/model/view_queries.hpp"

namespace ombrel {

struct ViewExportColumns {
  std::vector<ObjectType> types{};
  std::vector<ExportColumn> columns{};
};

Result<std::string> type_objects_to_csv(db::Connection& conn, std::string_view type_id);
Result<std::string> type_objects_to_json(db::Connection& conn, std::string_view type_id);
Result<ViewExportColumns> view_export_columns(db::Connection& conn, const std::vector<Object>& objects);
Result<std::string> view_objects_to_csv(db::Connection& conn, const std::vector<Object>& objects);
Result<std::string> view_objects_to_json(db::Connection& conn, const std::vector<Object>& objects);
Result<std::string> export_view_csv(db::Connection& conn, const ObjectQueryFilters& filters,
                                    const std::optional<std::string>& host_object_id);
Result<std::string> export_view_json(db::Connection& conn, const ObjectQueryFilters& filters,
                                     const std::optional<std::string>& host_object_id);

}  // namespace ombrel
