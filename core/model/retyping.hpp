// The assembly steps of the retyping planner: the lines of a plan and the
// target definitions they already use.
//
// Pure functions: no database, no logging, no failure.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ombrel {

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

// The target definitions already used by the carried and convertible lines.
std::set<std::string, std::less<>> collect_taken_target_definitions(
    const std::vector<RetypingPlanLine>& carried, const std::vector<RetypingPlanLine>& convertible);

}  // namespace ombrel

// Retyping: one object moves to another Type and keeps what it holds. Every
// old-Type definition under which it holds data, and every local one, is
// sorted (carried, convertible, localized, emptied, absorbed); the data then
// follows. Two old-Type definitions matching one target: only the first
// holding data is carried or converted, the others are localized, so no move
// erases what an earlier one brought.
#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/journal/events.hpp"
#include "core/records/object_model.hpp"

namespace ombrel {

using RetypingPlanEntry = RetypingPlanLine;

struct RetypingPlan {
  std::string object_id{};
  std::string target_type_id{};
  std::vector<RetypingPlanEntry> carried{}, convertible{}, localized{}, emptied{}, absorbed{};
};

struct RetypingOutcome {
  std::vector<std::string> carried{}, converted{}, localized{}, emptied{}, absorbed{};
  std::vector<std::string> deleted_definition_ids{};
};

// The page's forms of a plan and an outcome. The ids of the deleted local
// definitions stay out of the outcome's: they become delete operations.
// clang-format off
constexpr auto describe(std::type_identity<RetypingPlanLine>) {
  using json::field;
  using R = RetypingPlanLine;
  return json::record("RetypedProperty",
                      field("definition_id", &R::definition_id),
                      field("name", &R::name),
                      field("value_kind", &R::value_kind),
                      field("container_kind", &R::container_kind),
                      field("target_definition_id", &R::target_definition_id),
                      field("target_value_kind", &R::target_value_kind),
                      field("target_name", &R::target_name));
}
constexpr auto describe(std::type_identity<RetypingPlan>) {
  using json::field;
  using R = RetypingPlan;
  return json::record("RetypingPlan",
                      field("object_id", &R::object_id),
                      field("target_type_id", &R::target_type_id),
                      field("carried", &R::carried),
                      field("convertible", &R::convertible),
                      field("localized", &R::localized),
                      field("emptied", &R::emptied),
                      field("absorbed", &R::absorbed));
}
constexpr auto describe(std::type_identity<RetypingOutcome>) {
  using json::field;
  using R = RetypingOutcome;
  return json::record("RetypingOutcome",
                      field("carried", &R::carried),
                      field("converted", &R::converted),
                      field("localized", &R::localized),
                      field("emptied", &R::emptied),
                      field("absorbed", &R::absorbed));
}
// clang-format on

// The value converted to the target's kind, as compact JSON; none when it
// does not fit.
std::optional<std::string> convert_value_for_retype(std::string_view stored, const PropertyDefinition& target);

const PropertyDefinition* find_retype_target_definition(const PropertyDefinition& old_definition,
                                                        const std::vector<PropertyDefinition>& targets);
const PropertyDefinition* match_retype_definition(const PropertyDefinition& local,
                                                  const std::vector<PropertyDefinition>& targets,
                                                  const std::set<std::string, std::less<>>& taken);
bool retype_kinds_compatible(std::string_view a, std::string_view b);

Result<RetypingPlan> plan_object_retype(db::Connection& conn, std::string_view object_id,
                                        std::string_view target_type_id);
Result<RetypingOutcome> retype_object(db::Connection& conn, std::string_view object_id,
                                      std::string_view target_type_id, const std::vector<std::string>& conversions,
                                      const ChangeStamp* stamp);
Status retype_move_or_drop_value(db::Connection& conn, std::string_view object_id, std::string_view source_id,
                                 std::string_view destination_id, const ChangeStamp* stamp);

}  // namespace ombrel
