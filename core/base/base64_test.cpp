#include "core/base/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrel {
namespace {

std::string encoded(std::string_view text) {
  return encode_base64({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

TEST(Base64, StandardAlphabetPaddedWithoutLineBreaks) {
  // The test vectors of RFC 4648, then the two letters beyond the digits.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& [plain, base64] : cases) EXPECT_EQ(encoded(plain), base64) << plain;
}

TEST(Base64, ALongValueIsOneLineAcrossChunks) {
  // Longer than one internal chunk and not a multiple of three.
  const std::vector<std::uint8_t> bytes(3 * 1024 * 1024 + 4, 0xff);
  const std::string out = encode_base64(bytes);
  ASSERT_EQ(out.size(), (bytes.size() + 2) / 3 * 4);
  EXPECT_EQ(out.find('\n'), std::string::npos);
  EXPECT_EQ(out.substr(0, 4), "////");
  EXPECT_EQ(out.substr(out.size() - 8), "/////w==");
}

}  // namespace
}  // namespace ombrel
