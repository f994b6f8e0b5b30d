/*
 * Pins the exact text of log lines: what is escaped in outside values, what passes unchanged,
 * where long values are cut, and what reaches standard error.
 */
#include "app/platform/log.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ombrel::app::platform {
namespace {

TEST(LogLine, OutsideValuesCannotBreakTheLine) {
  // Each value stands beside its expected form; ordinary accents and emoji must pass through,
  // while invalid bytes are escaped one at a time.
  const struct {
    std::string value;
    std::string written;
  } cases[] = {
      {"w-1", "w-1"},
      {"\n[ombrel] faux", "\\n[ombrel] faux"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {"nul\x01\x1f\x7f", "nul\\x01\\x1f\\x7f"},
      {"back\\slash", "back\\\\slash"},
      {"ligne\u2028par\u2029", "ligne\\u2028par\\u2029"},
      {"nel\u0085", "nel\\u0085"},
      {"é ✓ 😀", "é ✓ 😀"},
      {"bad\xff\xc3", "bad\\xff\\xc3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_log_value(c.value), c.written) << c.value;
    const std::string line = format_log_line(kAppLogPrefix, {"x (", outside(c.value), ")"});
    EXPECT_EQ(line, "[ombrel] x (" + c.written + ")\n");
    // The only line feed must be the one that ends the line.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << c.value;
  }
}

TEST(LogLine, OwnTextIsWrittenAsItIs) {
  EXPECT_EQ(format_log_line("[onboarding] ", {"drapeau non écrit : ", outside("E\nF")}),
            "[onboarding] drapeau non écrit : E\\nF\n");
}

TEST(LogLine, LongValuesAreCutOnACharacterBoundary) {
  // 300 bytes fit whole and get no mark; the 301st byte brings the cut and the ellipsis.
  EXPECT_EQ(escape_log_value(std::string(kLogValueLimit, 'a')), std::string(kLogValueLimit, 'a'));
  EXPECT_EQ(escape_log_value(std::string(kLogValueLimit + 1, 'a')), std::string(kLogValueLimit, 'a') + "…");
  // A two-byte letter that the cut would split is left out whole.
  const std::string split = std::string(kLogValueLimit - 1, 'a') + "é" + "zz";
  // The value has 299 + 2 + 2 = 303 bytes; the accented letter fills bytes 299 and 300, across the
  // limit, so 299 letters remain.
  EXPECT_EQ(escape_log_value(split), std::string(kLogValueLimit - 1, 'a') + "…");
}

TEST(LogLine, WritesOneLineOnStandardError) {
  ::testing::internal::CaptureStderr();
  write_log_line(kAppLogPrefix, {"mise en file du push échouée (", outside("w\n[ombrel] faux"), ") : ", outside("E")});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[ombrel] mise en file du push échouée (w\\n[ombrel] faux) : E\n");
}

}  // namespace
}  // namespace ombrel::app::platform
