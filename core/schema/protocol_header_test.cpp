/*
 * Checks the header parser against a table of texts and the clock conversion against fixed
 * instants. Neither test opens a database.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string_view>

#include "core/schema/protocol_level.hpp"

namespace ombrel {
namespace {

TEST(ProtocolHeader, ReadsAnUnsignedLevelOrFallsBack) {
  struct Case {
    std::optional<std::string_view> text;
    std::uint32_t expected;
  };
  // No valid row parses to 99, the fallback passed below, so an expected 99 means the text was
  // refused. 4294967295 is the largest 32-bit value and one more is refused, not wrapped to 0.
  const Case cases[] = {
      {"12", 12},
      {" 12\t", 12},
      {"\u00a012\u3000", 12},  // Unicode white space, not only ASCII
      {"+12", 12},
      {"0", 0},
      {"007", 7},
      {"4294967295", 4294967295u},
      {"4294967296", 99},
      {"99999999999999999999999", 99},
      {"-12", 99},
      {"-0", 99},
      {"1 2", 99},
      {"12a", 99},
      {"+", 99},
      {"++1", 99},
      {"", 99},
      {"   ", 99},
      {"１２", 99},  // full-width digits are not digits here
      {std::nullopt, 99},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_protocol_header(c.text, 99), c.expected) << (c.text ? *c.text : "(none)");
  }
}

TEST(ProtocolHeader, SecondsAreRoundedDownAndNeverBeforeTheEpoch) {
  using namespace std::chrono;
  const system_clock::time_point epoch{};
  EXPECT_EQ(unix_seconds_at(epoch + milliseconds(1999)), 1);
  EXPECT_EQ(unix_seconds_at(epoch + seconds(1'700'000'000) + milliseconds(999)), 1'700'000'000);
  // Without the clamp to zero this would give -5.
  EXPECT_EQ(unix_seconds_at(epoch - seconds(5)), 0);
  EXPECT_EQ(unix_seconds_at(epoch - milliseconds(1)), 0);
  const auto now = now_unix_seconds();
  // Only a lower bound, since the real clock varies; the machine's clock must be past it.
  EXPECT_GT(now, 1'600'000'000);
}

}  // namespace
}  // namespace ombrel
