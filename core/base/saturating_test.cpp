/*
 * Checks floor_div on both sides of zero and at the 64-bit limits, and that the saturating
 * operations stop at those limits.
 */
#include "core/base/saturating.hpp"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(Saturating, FloorDivRoundsTowardMinusInfinity) {
  struct Case {
    std::int64_t a, b, day;
  };
  // -1 / 86400 truncates to 0 with a remainder of -1, so it steps down to day -1; -86400 divides
  // exactly and gives -1 unadjusted. kMin leaves a remainder, hence the extra - 1.
  const Case cases[] = {
      {0, 86400, 0},           {86399, 86400, 0},       {86400, 86400, 1},
      {-1, 86400, -1},         {-86400, 86400, -1},     {-86401, 86400, -2},
      {kMin, 86400000, kMin / 86400000 - 1},            {kMax, 86400000, kMax / 86400000},
  };
  for (const auto& c : cases) EXPECT_EQ(floor_div(c.a, c.b), c.day) << c.a << " / " << c.b;
}

TEST(Saturating, TimesStopAtTheBoundsInsteadOfWrapping) {
  EXPECT_EQ(saturating_add(kMax, 1), kMax);
  EXPECT_EQ(saturating_add(kMin, -1), kMin);
  EXPECT_EQ(saturating_sub(kMin, 1), kMin);
  EXPECT_EQ(saturating_sub(kMax, -1), kMax);
  EXPECT_EQ(saturating_mul(kMax / 2, 3), kMax);
  EXPECT_EQ(saturating_mul(kMax / 2, -3), kMin);
  EXPECT_EQ(seconds_to_ms(-2), -2000);
}

}  // namespace
}  // namespace ombrel
