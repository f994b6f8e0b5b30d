// Small assembly steps of the view CSV export, the retyping planner and the
// quick-access search: each turns records its caller already holds into a
// list or a set, in an order the caller relies on.
//
// Pure functions: no database, no logging, no failure.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.hpp"
#include "json/value.hpp"

namespace ombrel {

// One column of the view export.
struct ExportColumn {
  std::string type_id{};        // the Type that owns the column's property
  std::string property_name{};  // where an object's values are looked up
  std::string header{};         // the column's header text
};

// One line of a retyping plan (its `carried` and `convertible` lists).
struct RetypingPlanLine {
  std::string definition_id{};
  std::string name{};
  std::string value_kind{};
  std::string container_kind{};
  std::optional<std::string> target_definition_id{};
  std::optional<std::string> target_value_kind{};
  std::optional<std::string> target_name{};
};

// An object's values keyed by property name, each parsed from its JSON text.
using ValuesByName = std::map<std::string, json::Value, std::less<>>;

// Each text as an SQL text literal (between apostrophes, an inner apostrophe
// doubled), the optional last one last. Only fixed value kinds reach this
// today; the doubling keeps any other text from ending the literal early.
std::vector<std::string> quote_value_kinds(const std::vector<std::string>& kinds,
                                           const std::optional<std::string>& last);

// The target definitions already used by the carried and convertible lines.
std::set<std::string, std::less<>> collect_taken_target_definitions(
    const std::vector<RetypingPlanLine>& carried, const std::vector<RetypingPlanLine>& convertible);

// The leading fields as given (not escaped), then each column's escaped header.
std::vector<std::string> csv_header_fields(const std::optional<std::string>& first,
                                           const std::optional<std::string>& second,
                                           const std::vector<ExportColumn>& columns);

// The leading fields as given, then one field per column: the escaped CSV text
// of the object's value when the column belongs to the object's own Type and
// the object has a value under its name, the empty text otherwise.
std::vector<std::string> csv_row_fields(const std::optional<std::string>& first,
                                        const std::optional<std::string>& second,
                                        const std::vector<ExportColumn>& columns, const Object& object,
                                        const ValuesByName& values);

}  // namespace ombrel
