#include "core/model/retyping.hpp"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

RetypingPlanLine line(std::optional<std::string> target) {
  return {.definition_id = "d", .target_definition_id = std::move(target)};
}

TEST(Retyping, CollectTakenTargetDefinitions) {
  using Set = std::set<std::string, std::less<>>;
  EXPECT_EQ(collect_taken_target_definitions({}, {}), Set{});
  EXPECT_EQ(collect_taken_target_definitions({line("a"), line(std::nullopt)}, {line("a"), line("b")}),
            (Set{"a", "b"}));
  EXPECT_EQ(collect_taken_target_definitions({line(std::nullopt)}, {line(std::nullopt)}), Set{});
}

}  // namespace
}  // namespace ombrel
