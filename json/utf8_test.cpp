#include "json/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ombrel::json {
namespace {

TEST(Utf8, SequenceLengthsAndCodePoints) {
  struct Case {
    std::string text;
    std::size_t length;  // 0: no well-formed sequence starts at byte 0
    char32_t code_point;
  };
  const Case cases[] = {
      {"a", 1, U'a'},
      {"\xC3\xA9", 2, U'\u00E9'},
      {"\xE2\x80\x94", 3, U'\u2014'},
      {"\xEF\xBF\xBF", 3, U'\uFFFF'},
      {"\xF0\x9F\x98\x80", 4, U'\U0001F600'},
      {"\xF4\x8F\xBF\xBF", 4, U'\U0010FFFF'},
      {"\x80", 0, 0},              // stray continuation
      {"\xC0\xAF", 0, 0},          // overlong solidus
      {"\xC1\xBF", 0, 0},          // overlong
      {"\xE0\x9F\xBF", 0, 0},      // overlong three-byte form
      {"\xED\xA0\x80", 0, 0},      // surrogate
      {"\xF0\x8F\xBF\xBF", 0, 0},  // overlong four-byte form
      {"\xF4\x90\x80\x80", 0, 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},  // bad lead byte
      {"\xE2\x80", 0, 0},          // truncated
      {"\xC3(", 0, 0},             // continuation missing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_sequence_length(c.text, 0), c.length) << c.text;
    if (c.length) {
      EXPECT_EQ(utf8_decode(c.text, 0, c.length), c.code_point) << c.text;
    }
    EXPECT_EQ(is_valid_utf8(c.text), c.length == c.text.size()) << c.text;
  }
  EXPECT_EQ(utf8_sequence_length("", 0), 0u);
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("caf\xC3\xA9 \xE2\x80\x94 ok"));
  EXPECT_FALSE(is_valid_utf8("caf\xC3\xA9 \xFF"));
}

}  // namespace
}  // namespace ombrel::json
