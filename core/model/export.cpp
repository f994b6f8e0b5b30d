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
