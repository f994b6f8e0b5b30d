#include <gtest/gtest.h>

#include "core/base/text.hpp"

namespace ombrel {
namespace {

TEST(NameKey, TrimsUnicodeSpaceAndLowerCasesFully) {
  struct Case {
    const char* name;
    const char* key;
  };
  const Case cases[] = {
      {"  Alpha ", "alpha"},
      {"\u00a0ÉTÉ\u3000", "été"},
      {"Beta  Gamma", "beta  gamma"},  // inner space kept as it is
      {"İstanbul", "i\u0307stanbul"},  // one letter becomes two
      {"ΟΔΟΣ", "οδος"},               // the final sigma keeps its form
      {"Straße", "straße"},
      {"Café 🚀", "café 🚀"},
      {" \t\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(name_key(c.name), c.key) << c.name;
  EXPECT_EQ(lower_case_unicode(" Espace "), " espace ");
  EXPECT_EQ(find_unicode_space("a\u00a0b"), (std::pair<std::size_t, std::size_t>{1, 2}));
  EXPECT_EQ(find_unicode_space("ab").first, std::string_view::npos);
}

}  // namespace
}  // namespace ombrel
