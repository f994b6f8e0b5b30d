#include "core/content/quick_access.hpp"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

using Fields = std::vector<std::string>;

TEST(QuickAccess, QuoteValueKinds) {
  EXPECT_EQ(quote_value_kinds({}, std::nullopt), Fields{});
  EXPECT_EQ(quote_value_kinds({}, "multi_select"), Fields{"'multi_select'"});
  EXPECT_EQ(quote_value_kinds({"text", "url", "single_select"}, "multi_select"),
            (Fields{"'text'", "'url'", "'single_select'", "'multi_select'"}));
  EXPECT_EQ(quote_value_kinds({"it's"}, std::nullopt), Fields{"'it''s'"});  // stays one literal
}

}  // namespace
}  // namespace ombrel
