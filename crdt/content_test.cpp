#include "crdt/content.hpp"

#include <gtest/gtest.h>

namespace ombrel::crdt {
namespace {

TEST(Content, Utf16OffsetsAndSurrogateSplits) {
  const std::string text = "a\xf0\x9f\x98\x80" "b";  // a 😀 b: 4 UTF-16 units
  EXPECT_EQ(utf8::utf16Length(text), 4u);
  EXPECT_EQ(utf8::tail(text, 1), "\xf0\x9f\x98\x80" "b");
  EXPECT_EQ(utf8::tail(text, 2), "\xef\xbf\xbd" "b");  // lone low surrogate
  std::string left = text, right;
  utf8::split(left, right, 2);
  EXPECT_EQ(left, "a\xef\xbf\xbd");
  EXPECT_EQ(right, "\xef\xbf\xbd" "b");
  EXPECT_EQ(utf8::utf16Length(left) + utf8::utf16Length(right), 4u);
}

}  // namespace
}  // namespace ombrel::crdt
