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

TEST(Content, CopiesOwnTheirKeysEntriesAndValues) {
  Content format;
  format.kind = ContentKind::Format;
  format.key() = "bold";
  format.text = "true";
  Content values;
  values.kind = ContentKind::Any;
  values.values() = {Any::of(1.0), Any::of(std::string("b")), Any::of(true)};
  Content json;
  json.kind = ContentKind::Json;
  json.json() = {"1", "undefined"};

  Content formatCopy = format;
  formatCopy.key() = "italic";
  EXPECT_EQ(format.key(), "bold");
  Content valuesCopy;
  valuesCopy = values;
  Content tail = valuesCopy.splice(1);
  EXPECT_EQ(values.length(), 3u);
  EXPECT_EQ(valuesCopy.length(), 1u);
  EXPECT_EQ(tail.length(), 2u);
  ASSERT_TRUE(valuesCopy.mergeWith(tail));
  EXPECT_EQ(valuesCopy.length(), 3u);
  Content jsonCopy = json;
  jsonCopy.json().push_back("2");
  EXPECT_EQ(json.length(), 2u);
  // A content without them reads them as empty and stays without them.
  const Content text;
  EXPECT_TRUE(text.key().empty());
  EXPECT_TRUE(text.json().empty());
  EXPECT_TRUE(text.values().empty());
  Content textCopy = text;
  EXPECT_EQ(textCopy.length(), 0u);
}

}  // namespace
}  // namespace ombrel::crdt
