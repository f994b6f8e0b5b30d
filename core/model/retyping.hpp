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
