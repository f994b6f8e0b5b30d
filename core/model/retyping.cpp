#include "core/model/retyping.hpp"

namespace ombrel {

std::set<std::string, std::less<>> collect_taken_target_definitions(
    const std::vector<RetypingPlanLine>& carried, const std::vector<RetypingPlanLine>& convertible) {
  std::set<std::string, std::less<>> taken;
  for (const auto* lines : {&carried, &convertible})
    for (const auto& line : *lines)
      if (line.target_definition_id) taken.insert(*line.target_definition_id);
  return taken;
}

}  // namespace ombrel
