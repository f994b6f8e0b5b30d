/*
 * Checks the UUID layout bits, the text round trip and the token format. Random values are tested
 * by shape and by not repeating, while the name-based one is held to a published result, since
 * peers must derive the same id.
 */
#include "core/base/uuid.hpp"

#include <gtest/gtest.h>

#include <set>

namespace ombrel {
namespace {

TEST(Uuid, RandomOnesAreVersion4AndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const Uuid u = Uuid::random();
    EXPECT_EQ(u.version(), 4);
    // The mask keeps the top two bits, which must be binary 10, so this byte lies between 0x80 and
    // 0xBF.
    EXPECT_EQ(u.bytes[8] & 0xC0, 0x80);
    const std::string text = u.text();
    EXPECT_EQ(text.size(), 36u);
    EXPECT_EQ(Uuid::parse(text), u);
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Uuid, NameBasedMatchesTheStandardExample) {
  // RFC 4122's DNS namespace and the well-known v5 of "python.org".
  const auto dns = Uuid::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  ASSERT_TRUE(dns);
  const Uuid u = Uuid::name_based(*dns, "python.org");
  EXPECT_EQ(u.text(), "886313e1-3b8a-5372-9b90-0c9aee199e5d");
  EXPECT_EQ(u.version(), 5);
  EXPECT_EQ(Uuid::name_based(*dns, "python.org"), u);
}

TEST(Uuid, ParsesOnlyTheHyphenatedForm) {
  EXPECT_TRUE(Uuid::parse("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));
  for (const char* bad : {"", "6ba7b8109dad11d180b400c04fd430c8", "6ba7b810-9dad-11d1-80b4-00c04fd430c",
                          "6ba7b810-9dad-11d1-80b4_00c04fd430c8", "gba7b810-9dad-11d1-80b4-00c04fd430c8"}) {
    EXPECT_FALSE(Uuid::parse(bad)) << bad;
  }
}

TEST(Uuid, SecretTokenIsSixtyFourHexDigitsAndFresh) {
  const std::string a = generate_secret_token();
  const std::string b = generate_secret_token();
  ASSERT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  EXPECT_NE(a, b);
  // Both halves carry the version 4 marker: they are random UUIDs.
  EXPECT_EQ(a[12], '4');
  // Without hyphens, the high half of byte 6 is digit 12 of each UUID, and the second one starts
  // at digit 32.
  EXPECT_EQ(a[32 + 12], '4');
}

}  // namespace
}  // namespace ombrel
