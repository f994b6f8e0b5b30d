/*
 * Turns the objects of one Type, or those a view selects, into CSV or JSON text. Each export has
 * its objects and column definitions listed, lets `held_values` read what the objects hold in two
 * queries, then builds its lines or rows object by object. CSV looks values up by definition id
 * through `by_definition`, so a value whose definition is not among the columns shows up only in
 * JSON, where `properties_object` writes whatever an object holds under its name. The first read
 * that fails ends the export with its error, and no partial text is returned.
 */
#include "core/model/export.hpp"

#include "core/base/csv.hpp"

namespace ombrel {
namespace {

// Takes both fields as they are, so a caller passing free text must have escaped it. An absent one
// adds no field at all, unlike an empty text, which adds an empty cell. The reserve leaves room
// for both besides the columns.
std::vector<std::string> leading_fields(const std::optional<std::string>& first,
                                        const std::optional<std::string>& second, std::size_t columns) {
  std::vector<std::string> fields;
  fields.reserve(columns + 2);
  if (first) fields.push_back(*first);
  if (second) fields.push_back(*second);
  return fields;
}

// A number's JSON text holds nothing to quote and is no formula: guarded
// like text, a negative amount would reach the spreadsheet as text.
std::string csv_value_cell(const json::Value& value) {
  using Kind = json::Value::Kind;
  const Kind kind = value.kind();
  if (kind == Kind::Int || kind == Kind::UInt || kind == Kind::Float) return property_value_to_csv_text(value);
  return csv_escape_field(property_value_to_csv_text(value));
}

}  // namespace

// The header and its rows must agree on which of `first` and `second` are present; otherwise each
// cell lands under its neighbour's header. Column headers are escaped here, the two leading ones
// are not.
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
                                        const ValuesById& values) {
  auto fields = leading_fields(first, second, columns.size());
  for (const auto& column : columns) {
    // A column of another Type stays empty.
    auto value = column.type_id == object.object_type_id ? values.find(column.definition_id) : values.end();
    // A column of another Type and a value the object does not hold both end up here as an empty
    // field. Skipping the field instead would shift the later cells to the left.
    fields.push_back(value == values.end() ? std::string() : csv_value_cell(value->second));
  }
  return fields;
}

}  // namespace ombrel

#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_map>

#include "core/db/id_list.hpp"
#include "core/db/rows.hpp"
#include "core/query/object_types.hpp"
#include "core/query/objects.hpp"
#include "core/query/properties.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"

namespace ombrel {

namespace {

// Joins the fields verbatim, so quoting must be done before. Each line, the last included, ends in
// CR LF, the line end RFC 4180 gives for CSV.
void append_line(std::string& out, const std::vector<std::string>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    out += fields[i];
  }
  out += "\r\n";
}

// One value an object holds with its definition: a property value parsed
// from its JSON text (null when unreadable), or a relation's targets in
// order, each with its name (none for a target no longer listed).
struct HeldValue {
  std::string definition_id;
  std::string definition_name;
  // Stays null for a relation, whose content is in `targets`.
  json::Value value;
  std::vector<std::pair<std::string, std::optional<std::string>>> targets;
  // Tells which of the two holds the content: a relation's null `value` looks just like a property
  // value that could not be parsed.
  bool relation = false;
};

// The values of the given objects, two reads for them all; each object's in
// definition order: its Type's by position, then its own.
Result<std::unordered_map<std::string, std::vector<HeldValue>>> held_values(db::Connection& conn,
                                                                             const std::vector<Object>& objects) {
  // The ids travel as one JSON array in a single bound parameter, which json_each unpacks in SQL.
  // The statement text stays the same for any number of objects, and SQLite's limit on bound
  // variables does not come into play.
  std::vector<std::string> ids;
  ids.reserve(objects.size());
  for (const auto& o : objects) ids.push_back(o.id);
  const std::string id_list = db::id_list_param(ids);
  const db::Param list(id_list);
  // Keeps the sort keys next to the value until the order is settled. `position` is that of the
  // definition, not that of a relation's target.
  struct Row {
    bool local;
    std::int64_t position;
    HeldValue held;
  };
  std::unordered_map<std::string, std::vector<Row>> rows;
  // Property values must be read before relations: the grouping of targets below looks at the last
  // entry of each object and counts on nothing else being appended in between. No order is asked
  // of SQL here, as the sort at the end settles it.
  auto values = db::for_each_row(
      conn,
      "SELECT v.object_id, d.id, d.name, d.owner_object_id IS NOT NULL, d.position, v.value FROM property_values v "
      "JOIN property_definitions d ON d.id = v.property_definition_id "
      "WHERE v.object_id IN (SELECT value FROM json_each(?1))",
      db::Params(&list, 1), [&](const db::Row& row) -> Status {
        auto object = row.text(0), id = row.text(1), name = row.text(2), text = row.text(5);
        auto local = row.integer(3), position = row.integer(4);
        for (const auto* read : {&object, &id, &name, &text})
          if (!*read) return fail(read->error());
        for (const auto* read : {&local, &position})
          if (!*read) return fail(read->error());
        auto parsed = json::parse(*text);
        // A text that does not parse becomes a JSON null, so one unreadable value does not fail
        // the whole export.
        rows[*object].push_back(
            Row{*local != 0, *position, HeldValue{*id, *name, parsed ? std::move(*parsed) : json::Value(), {}, false}});
        return {};
      });
  if (!values) return fail(values.error());
  // The LEFT JOIN keeps a target that has no row in `objects`, with a null name. The ORDER BY
  // brings the rows of one relation together, which the grouping in the callback needs, and puts
  // its targets in their own order.
  auto relations = db::for_each_row(
      conn,
      "SELECT r.object_id, d.id, d.name, d.owner_object_id IS NOT NULL, d.position, r.target_object_id, o.name "
      "FROM relation_values r JOIN property_definitions d ON d.id = r.property_definition_id "
      "LEFT JOIN objects o ON o.id = r.target_object_id "
      "WHERE r.object_id IN (SELECT value FROM json_each(?1)) ORDER BY r.object_id, d.id, r.position",
      db::Params(&list, 1), [&](const db::Row& row) -> Status {
        auto object = row.text(0), id = row.text(1), name = row.text(2), target = row.text(5);
        auto target_name = row.optional_text(6);
        auto local = row.integer(3), position = row.integer(4);
        for (const auto* read : {&object, &id, &name, &target})
          if (!*read) return fail(read->error());
        if (!target_name) return fail(target_name.error());
        for (const auto* read : {&local, &position})
          if (!*read) return fail(read->error());
        auto& held = rows[*object];
        // A new entry starts when the object's last one is not this relation. Rows (o1, d1, a),
        // (o1, d1, b), (o1, d2, c) give two entries: d1 with a and b, then d2 with c.
        if (held.empty() || !held.back().held.relation || held.back().held.definition_id != *id)
          held.push_back(Row{*local != 0, *position, HeldValue{*id, *name, json::Value(), {}, true}});
        held.back().held.targets.emplace_back(std::move(*target), std::move(*target_name));
        return {};
      });
  if (!relations) return fail(relations.error());
  std::unordered_map<std::string, std::vector<HeldValue>> out;
  for (auto& [object, held] : rows) {
    // False sorts before true, so the Type's definitions precede the object's own whatever their
    // positions: a Type definition at position 2 still comes before an own one at 0. The id
    // settles equal positions, which keeps the output the same from one export to the next.
    std::ranges::sort(held, [](const Row& a, const Row& b) {
      return std::tie(a.local, a.position, a.held.definition_id) < std::tie(b.local, b.position, b.held.definition_id);
    });
    auto& values_of = out[object];
    for (auto& r : held) values_of.push_back(std::move(r.held));
  }
  return out;
}

const std::vector<HeldValue>& held_by(const std::unordered_map<std::string, std::vector<HeldValue>>& held,
                                      const std::string& object_id) {
  // An object that holds nothing has no entry in the map. A static empty list lets the function
  // return a reference in that case too; otherwise the reference is valid only as long as the map.
  static const std::vector<HeldValue> kNone;
  auto it = held.find(object_id);
  return it == held.end() ? kNone : it->second;
}

// For CSV cells: by definition id, a relation as the names of its targets.
ValuesById by_definition(const std::vector<HeldValue>& held) {
  ValuesById out;
  for (const auto& h : held) {
    if (!h.relation) {
      out.insert_or_assign(h.definition_id, h.value);
      continue;
    }
    // Targets without a name are left out of the cell: three targets with one unnamed give two
    // names, and a relation with no named target gives an empty list.
    json::Value::Array names;
    for (const auto& [_, name] : h.targets)
      if (name) names.emplace_back(*name);
    out.insert_or_assign(h.definition_id, json::Value(std::move(names)));
  }
  return out;
}

// For JSON: by definition name, a relation as its targets' ids and names; a
// name an earlier definition took leaves this one under its id.
json::Value properties_object(const std::vector<HeldValue>& held) {
  std::set<std::string, std::less<>> taken;
  json::Value out = json::Value::object();
  for (const auto& h : held) {
    // A copy, because the held values are const here and the member below takes its value by move.
    json::Value value = h.value;
    if (h.relation) {
      json::Value::Array targets;
      for (const auto& [id, name] : h.targets) {
        json::Value target = json::Value::object();
        target.push_member("id", id);
        // Unlike the CSV cell, JSON keeps an unnamed target: its id is still there, with a null
        // name.
        target.push_member("name", name ? json::Value(*name) : json::Value());
        targets.push_back(std::move(target));
      }
      value = json::Value(std::move(targets));
    }
    // If definitions d1 and d7 are both called "Status", the first writes "Status" and the second
    // writes "d7", which avoids a repeated member that JSON readers treat differently. As the list
    // has the Type's definitions first, an object's own definition is the one that gives way.
    const std::string& key = taken.insert(h.definition_name).second ? h.definition_name : h.definition_id;
    out.push_member(key, std::move(value));
  }
  return out;
}

// Accepts any range whose elements have `to_json_value()`; property definitions and views both
// come through here.
json::Value records_array(const auto& records) {
  json::Value::Array a;
  for (const auto& r : records) a.push_back(r.to_json_value());
  return json::Value(std::move(a));
}

std::string pretty(const json::Value& v) { return json::to_text(v, json::WriteOptions{true, true}); }

// The order of `defs` becomes the column order, and the plain name is enough as a header because a
// single Type is exported.
std::vector<ExportColumn> type_columns(const std::vector<PropertyDefinition>& defs, std::string_view type_id) {
  std::vector<ExportColumn> columns;
  for (const auto& d : defs) columns.push_back(ExportColumn{std::string(type_id), d.id, d.name});
  return columns;
}

}  // namespace

// There is no Type column, so the header and the rows both pass nothing as second field. A Type
// without objects gives the header line alone.
Result<std::string> type_objects_to_csv(db::Connection& conn, std::string_view type_id) {
  auto defs = list_type_property_definitions(conn, type_id);
  if (!defs) return fail(defs.error());
  auto objects = list_objects_of_type(conn, type_id);
  if (!objects) return fail(objects.error());
  auto held = held_values(conn, *objects);
  if (!held) return fail(held.error());
  const auto columns = type_columns(*defs, type_id);
  std::string out;
  append_line(out, csv_header_fields(std::string("Nom"), std::nullopt, columns));
  for (const auto& o : *objects)
    append_line(out, csv_row_fields(csv_escape_field(o.name), std::nullopt, columns, o, by_definition(held_by(*held, o.id))));
  return out;
}

Result<std::string> type_objects_to_json(db::Connection& conn, std::string_view type_id) {
  auto defs = list_type_property_definitions(conn, type_id);
  if (!defs) return fail(defs.error());
  auto objects = list_objects_of_type(conn, type_id);
  if (!objects) return fail(objects.error());
  auto views = list_type_views(conn, type_id);
  if (!views) return fail(views.error());
  auto held = held_values(conn, *objects);
  if (!held) return fail(held.error());
  json::Value::Array rows;
  for (const auto& o : *objects) {
    json::Value row = json::Value::object();
    // Members are pushed in alphabetical order and spelled in snake_case, whereas the view export
    // writes `createdAt` and `updatedAt`. A reader of one format does not fit the other.
    row.push_member("created_at", o.created_at);
    row.push_member("id", o.id);
    row.push_member("name", o.name);
    row.push_member("properties", properties_object(held_by(*held, o.id)));
    row.push_member("updated_at", o.updated_at);
    rows.push_back(std::move(row));
  }
  json::Value doc = json::Value::object();
  doc.push_member("objects", json::Value(std::move(rows)));
  doc.push_member("schema", records_array(*defs));
  doc.push_member("views", records_array(*views));
  return pretty(doc);
}

// Finds which Types occur among the objects and lists the columns of each in turn. The Types
// follow the order of `list_object_types_ordered`, not that of the objects, so sorting a view
// differently does not move its columns.
Result<ViewExportColumns> view_export_columns(db::Connection& conn, const std::vector<Object>& objects) {
  std::set<std::string, std::less<>> ids;
  for (const auto& o : objects) ids.insert(o.object_type_id);
  auto types = list_object_types_ordered(conn);
  if (!types) return fail(types.error());
  ViewExportColumns out;
  // This must be complete before the columns are labelled, since the labels depend on how many
  // Types remain. The kept Types are moved out of `types`, which is not read again.
  for (auto& t : *types)
    if (ids.contains(t.id)) out.types.push_back(std::move(t));
  for (const auto& t : out.types) {
    auto defs = list_type_property_definitions(conn, t.id);
    if (!defs) return fail(defs.error());
    for (const auto& d : *defs) {
      // One Type gives "Prix"; with two, the headers become "Livre · Prix" and "Film · Prix", so
      // properties of the same name stay apart.
      std::string label = out.types.size() == 1 ? d.name : t.name + " \u00b7 " + d.name;
      out.columns.push_back(ExportColumn{t.id, d.id, std::move(label)});
    }
  }
  return out;
}

Result<std::string> view_objects_to_csv(db::Connection& conn, const std::vector<Object>& objects) {
  auto columns = view_export_columns(conn, objects);
  if (!columns) return fail(columns.error());
  auto held = held_values(conn, objects);
  if (!held) return fail(held.error());
  // The Type column appears from two Types on, the same point at which the column labels take the
  // Type's name.
  const bool with_type = columns->types.size() >= 2;
  std::string out;
  append_line(out, csv_header_fields(std::string("Nom"), with_type ? std::optional<std::string>("Type") : std::nullopt,
                                     columns->columns));
  for (const auto& o : objects) {
    std::optional<std::string> type_cell;
    if (with_type) {
      // Set to an empty text before the search, so an object whose Type is not in the list still
      // gets its cell. Left as no value, the field would vanish and the row would no longer line
      // up with the header.
      type_cell = std::string();
      for (const auto& t : columns->types)
        if (t.id == o.object_type_id) type_cell = csv_escape_field(t.name);
    }
    append_line(out,
                csv_row_fields(csv_escape_field(o.name), type_cell, columns->columns, o, by_definition(held_by(*held, o.id))));
  }
  return out;
}

Result<std::string> view_objects_to_json(db::Connection& conn, const std::vector<Object>& objects) {
  auto columns = view_export_columns(conn, objects);
  if (!columns) return fail(columns.error());
  auto held = held_values(conn, objects);
  if (!held) return fail(held.error());
  json::Value::Array rows;
  for (const auto& o : objects) {
    json::Value row = json::Value::object();
    row.push_member("createdAt", o.created_at);
    row.push_member("id", o.id);
    row.push_member("name", o.name);
    row.push_member("objectTypeId", o.object_type_id);
    row.push_member("properties", properties_object(held_by(*held, o.id)));
    row.push_member("updatedAt", o.updated_at);
    rows.push_back(std::move(row));
  }
  // Here the schema is an object keyed by Type id, with one list of definitions per Type, while
  // the export of a single Type writes a plain list. The definitions are read again because the
  // export columns keep only ids and labels. With no objects there are no Types, and the schema is
  // empty.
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

// When the filters match nothing, there are no Types and no columns, and the text is the single
// header line "Nom".
Result<std::string> export_view_csv(db::Connection& conn, const ObjectQueryFilters& filters,
                                    const std::optional<std::string>& host_object_id) {
  auto objects = query_view_objects(conn, filters, host_object_id);
  if (!objects) return fail(objects.error());
  return view_objects_to_csv(conn, *objects);
}

// Runs the same query as the CSV export, so the same filters and host select the same objects in
// both formats.
Result<std::string> export_view_json(db::Connection& conn, const ObjectQueryFilters& filters,
                                     const std::optional<std::string>& host_object_id) {
  auto objects = query_view_objects(conn, filters, host_object_id);
  if (!objects) return fail(objects.error());
  return view_objects_to_json(conn, *objects);
}

}  // namespace ombrel
