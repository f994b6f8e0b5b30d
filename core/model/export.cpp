#include "core/model/export.hpp"

#include "core/base/csv.hpp"

namespace ombrel {
namespace {

std::vector<std::string> leading_fields(const std::optional<std::string>& first,
                                        const std::optional<std::string>& second, std::size_t columns) {
  std::vector<std::string> fields;
  fields.reserve(columns + 2);
  if (first) fields.push_back(*first);
  if (second) fields.push_back(*second);
  return fields;
}

}  // namespace

std::vector<std::string> csv_header_fields(const std::optional<std::string>& first,
                                           const std::optional<std::string>& second,
                                           const std::vector<ExportColumn>& columns) {
  auto fields = leading_fields(first, second, columns.size());
  for (const auto& column : columns) fields.push_back(csv_escape_field(column.header));
  return fields;
}

std::vector<std::string> csv_row_fields(const std::optional<std::string>& first,
                                        const std::optional<std::string>& second,
                                        const std::vector<ExportColumn>& columns, const Object& object,
                                        const ValuesByName& values) {
  auto fields = leading_fields(first, second, columns.size());
  for (const auto& column : columns) {
    // A column of another Type stays empty even when a property of the same
    // name holds a value on this object.
    auto value = column.type_id == object.object_type_id ? values.find(column.property_name) : values.end();
    fields.push_back(value == values.end() ? std::string()
                                           : csv_escape_field(property_value_to_csv_text(value->second)));
  }
  return fields;
}

}  // namespace ombrel

#include <set>

#include "core/model/property_values.hpp"
#include "core/query/object_types.hpp"
#include "core/query/objects.hpp"
#include "core/query/properties.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"

namespace ombrel {

namespace {

void append_line(std::string& out, const std::vector<std::string>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    out += fields[i];
  }
  out += "\r\n";
}

// The object's values by definition name; an unreadable text counts as none.
Result<json::Value> named_values(db::Connection& conn, std::string_view object_id) {
  auto text = list_named_values_of_object(conn, object_id);
  if (!text) return fail(text.error());
  auto parsed = json::parse(*text);
  if (!parsed || !parsed->is_object()) return json::Value::object();
  return std::move(*parsed);
}

ValuesByName by_name(const json::Value& values) {
  ValuesByName out;
  for (const auto& m : values.as_object()) out.insert_or_assign(m.key, m.value);
  return out;
}

json::Value records_array(const auto& records) {
  json::Value::Array a;
  for (const auto& r : records) a.push_back(r.to_json_value());
  return json::Value(std::move(a));
}

std::string pretty(const json::Value& v) { return json::to_text(v, json::WriteOptions{true, true}); }

std::vector<ExportColumn> type_columns(const std::vector<PropertyDefinition>& defs, std::string_view type_id) {
  std::vector<ExportColumn> columns;
  for (const auto& d : defs) columns.push_back(ExportColumn{std::string(type_id), d.name, d.name});
  return columns;
}

}  // namespace

Result<std::string> type_objects_to_csv(db::Connection& conn, std::string_view type_id) {
  auto defs = list_type_property_definitions(conn, type_id);
  if (!defs) return fail(defs.error());
  auto objects = list_objects_of_type(conn, type_id);
  if (!objects) return fail(objects.error());
  const auto columns = type_columns(*defs, type_id);
  std::string out;
  append_line(out, csv_header_fields(std::string("Nom"), std::nullopt, columns));
  for (const auto& o : *objects) {
    auto values = named_values(conn, o.id);
    if (!values) return fail(values.error());
    append_line(out, csv_row_fields(csv_escape_field(o.name), std::nullopt, columns, o, by_name(*values)));
  }
  return out;
}

Result<std::string> type_objects_to_json(db::Connection& conn, std::string_view type_id) {
  auto defs = list_type_property_definitions(conn, type_id);
  if (!defs) return fail(defs.error());
  auto objects = list_objects_of_type(conn, type_id);
  if (!objects) return fail(objects.error());
  auto views = list_type_views(conn, type_id);
  if (!views) return fail(views.error());
  json::Value::Array rows;
  for (const auto& o : *objects) {
    auto values = named_values(conn, o.id);
    if (!values) return fail(values.error());
    json::Value row = json::Value::object();
    row.push_member("created_at", o.created_at);
    row.push_member("id", o.id);
    row.push_member("name", o.name);
    row.push_member("properties", std::move(*values));
    row.push_member("updated_at", o.updated_at);
    rows.push_back(std::move(row));
  }
  json::Value doc = json::Value::object();
  doc.push_member("objects", json::Value(std::move(rows)));
  doc.push_member("schema", records_array(*defs));
  doc.push_member("views", records_array(*views));
  return pretty(doc);
}

Result<ViewExportColumns> view_export_columns(db::Connection& conn, const std::vector<Object>& objects) {
  std::set<std::string, std::less<>> ids;
  for (const auto& o : objects) ids.insert(o.object_type_id);
  auto types = list_object_types_ordered(conn);
  if (!types) return fail(types.error());
  ViewExportColumns out;
  for (auto& t : *types)
    if (ids.contains(t.id)) out.types.push_back(std::move(t));
  for (const auto& t : out.types) {
    auto defs = list_type_property_definitions(conn, t.id);
    if (!defs) return fail(defs.error());
    for (const auto& d : *defs) {
      std::string label = out.types.size() == 1 ? d.name : t.name + " \u00b7 " + d.name;
      out.columns.push_back(ExportColumn{t.id, d.name, std::move(label)});
    }
  }
  return out;
}

Result<std::string> view_objects_to_csv(db::Connection& conn, const std::vector<Object>& objects) {
  auto columns = view_export_columns(conn, objects);
  if (!columns) return fail(columns.error());
  const bool with_type = columns->types.size() >= 2;
  std::string out;
  append_line(out, csv_header_fields(std::string("Nom"), with_type ? std::optional<std::string>("Type") : std::nullopt,
                                     columns->columns));
  for (const auto& o : objects) {
    auto values = named_values(conn, o.id);
    if (!values) return fail(values.error());
    std::optional<std::string> type_cell;
    if (with_type) {
      type_cell = std::string();
      for (const auto& t : columns->types)
        if (t.id == o.object_type_id) type_cell = csv_escape_field(t.name);
    }
    append_line(out, csv_row_fields(csv_escape_field(o.name), type_cell, columns->columns, o, by_name(*values)));
  }
  return out;
}

Result<std::string> view_objects_to_json(db::Connection& conn, const std::vector<Object>& objects) {
  auto columns = view_export_columns(conn, objects);
  if (!columns) return fail(columns.error());
  json::Value::Array rows;
  for (const auto& o : objects) {
    auto values = named_values(conn, o.id);
    if (!values) return fail(values.error());
    json::Value row = json::Value::object();
    row.push_member("createdAt", o.created_at);
    row.push_member("id", o.id);
    row.push_member("name", o.name);
    row.push_member("objectTypeId", o.object_type_id);
    row.push_member("properties", std::move(*values));
    row.push_member("updatedAt", o.updated_at);
    rows.push_back(std::move(row));
  }
  json::Value schema = json::Value::object();
  for (const auto& t : columns->types) {
    auto defs = list_type_property_definitions(conn, t.id);
    if (!defs) return fail(defs.error());
    schema.push_member(t.id, records_array(*defs));
  }
  json::Value doc = json::Value::object();
  doc.push_member("objects", json::Value(std::move(rows)));
  doc.push_member("schema", std::move(schema));
  return pretty(doc);
}

Result<std::string> export_view_csv(db::Connection& conn, const ObjectQueryFilters& filters,
                                    const std::optional<std::string>& host_object_id) {
  auto objects = query_view_objects(conn, filters, host_object_id);
  if (!objects) return fail(objects.error());
  return view_objects_to_csv(conn, *objects);
}

Result<std::string> export_view_json(db::Connection& conn, const ObjectQueryFilters& filters,
                                     const std::optional<std::string>& host_object_id) {
  auto objects = query_view_objects(conn, filters, host_object_id);
  if (!objects) return fail(objects.error());
  return view_objects_to_json(conn, *objects);
}

}  // namespace ombrel
