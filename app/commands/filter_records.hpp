// The JSON forms of the view and quick-access filters (core/model/
// view_queries.hpp), read from the page's arguments.
//
// ObjectQueryFilters: snake_case keys, every field defaulted (absent: empty
// or false; null refused), 0 to 5 positional elements.
// PropertyFilterClause: `property_definition_id`, `value`; exactly 2.
// FilterValue: tagged by `kind`, read first wherever it stands:
//   {"kind":"literal","value":"\"x\""}   ["literal","\"x\""]
//   {"kind":"current_object"}            ["current_object"]
// Other keys are skipped; the tag is matched byte for byte.
//
// Thread safety: stateless.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/view_queries.hpp"
#include "json/record.hpp"
#include "json/tagged.hpp"

namespace ombrel {

constexpr auto describe(std::type_identity<PropertyFilterClause>) {
  using json::field;
  return json::record("PropertyFilterClause", field("property_definition_id", &PropertyFilterClause::property_definition_id),
                      field("value", &PropertyFilterClause::value));
}

constexpr auto describe(std::type_identity<ObjectQueryFilters>) {
  using json::field;
  using F = ObjectQueryFilters;
  return json::record("ObjectQueryFilters", field("object_type_ids", &F::object_type_ids).with_default(),
                      field("tag_ids", &F::tag_ids).with_default(),
                      field("properties", &F::properties).with_default(),
                      field("unplaced", &F::unplaced).with_default(),
                      field("incomplete", &F::incomplete).with_default());
}

}  // namespace ombrel

namespace ombrel::json {

inline constexpr std::string_view kFilterValueTags[] = {"literal", "current_object"};
inline constexpr TagRule kFilterValueTagRule{"kind", kFilterValueTags, 2, "internally tagged enum FilterValue"};

template <>
struct Codec<FilterValue> {
  static constexpr std::string_view expected = "internally tagged enum FilterValue";
  static constexpr bool may_be_absent = false;

  template <class Source>
  static Status read(Source& source, const Event& e, FilterValue& out) {
    auto tagged = read_tagged_from(source, e, kFilterValueTagRule);
    if (!tagged) return std::unexpected(std::move(tagged.error()));
    if (tagged->kind == 1) {
      if (tagged->rest.kind() == Value::Kind::Array && !tagged->rest.as_array().empty())
        return std::unexpected(source.data_error(
            invalid_length(tagged->rest.as_array().size(), "0 elements in sequence")));
      out = FilterValue::current_object();
      return {};
    }
    const Value* value = nullptr;
    if (tagged->rest.kind() == Value::Kind::Array) {
      const auto& elements = tagged->rest.as_array();
      if (elements.empty())
        return std::unexpected(
            source.data_error(invalid_length(0, "struct variant FilterValue::Literal with 1 element")));
      if (elements.size() > 1)
        return std::unexpected(source.data_error(invalid_length(elements.size(), "1 element in sequence")));
      value = &elements.front();
    } else {
      for (const auto& member : tagged->rest.as_object()) {
        if (member.key == "value") {
          value = &member.value;
          break;
        }
      }
      if (!value) return std::unexpected(source.data_error(missing_field("value")));
    }
    auto text = from_value<std::string>(*value);
    if (!text) return std::unexpected(std::move(text.error()));
    out = FilterValue::literal(std::move(*text));
    return {};
  }

  static void write(std::string& out, const FilterValue& v) {
    out += R"({"kind":)";
    if (v.kind == FilterValue::Kind::CurrentObject) {
      out += R"("current_object"})";
      return;
    }
    out += R"("literal","value":)";
    write_string(out, v.value);
    out += '}';
  }
  static Value to_value(const FilterValue& v) { return *parse(to_text(v)); }
};

}  // namespace ombrel::json

namespace ombrel::app {

// The quick-access search's filters: camelCase outer keys, the clause under
// `property` keeps its own snake_case keys; 0 to 6 positional elements.
struct QuickAccessFilters {
  std::vector<std::string> object_type_ids{};
  std::vector<std::string> created_by{};
  std::vector<std::string> updated_by{};
  std::optional<std::int64_t> updated_after{};   // inclusive, seconds
  std::optional<std::int64_t> updated_before{};  // inclusive, seconds
  std::optional<PropertyFilterClause> property{};
  friend bool operator==(const QuickAccessFilters&, const QuickAccessFilters&) = default;
};
constexpr auto describe(std::type_identity<QuickAccessFilters>) {
  using json::field;
  using F = QuickAccessFilters;
  return json::record("QuickAccessFilters", field("objectTypeIds", &F::object_type_ids).with_default(),
                      field("createdBy", &F::created_by).with_default(),
                      field("updatedBy", &F::updated_by).with_default(),
                      field("updatedAfter", &F::updated_after).with_default(),
                      field("updatedBefore", &F::updated_before).with_default(),
                      field("property", &F::property).with_default());
}

}  // namespace ombrel::app
