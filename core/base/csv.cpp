#include "core/base/csv.hpp"

#include "json/writer.hpp"

namespace ombrel {

std::string csv_escape_field(std::string_view text) {
  // A spreadsheet evaluates a cell that begins so: a leading quote keeps it text.
  const bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
  std::string out;
  out.reserve(text.size() + 3);
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    if (formula) out += '\'';
    out.append(text);
    return out;
  }
  out += '"';
  if (formula) out += '\'';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string property_value_to_csv_text(const json::Value& value) {
  using Kind = json::Value::Kind;
  // The export reads values through their generic form, a map: keys sorted,
  // a repeated key once with its last value.
  constexpr json::WriteOptions generic{.pretty = false, .sort_keys = true};
  switch (value.kind()) {
    case Kind::Null:
      return {};
    case Kind::String:
      return value.as_string();
    case Kind::Array: {
      std::string out;
      bool first = true;
      for (const auto& element : value.as_array()) {
        if (!first) out += "; ";
        first = false;
        if (element.is_string())
          out += element.as_string();
        else
          json::write_value(out, element, generic);
      }
      return out;
    }
    default:
      return json::to_text(value, generic);  // booleans, numbers, objects: their compact JSON
  }
}

}  // namespace ombrel
