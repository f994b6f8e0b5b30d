/*
 * Pins which origins may call commands, and how command names are decoded from a path segment.
 */
#include "app/platform/ipc.hpp"

#include <gtest/gtest.h>

namespace ombrel::app::platform {
namespace {

TEST(Ipc, OnlyTheWindowsOwnOriginMayCall) {
  EXPECT_TRUE(window_origin_may_call("ombrel://localhost"));
  // The match is exact, byte for byte: a trailing slash, upper case or a longer host name is
  // enough to be turned away.
  for (std::string_view other : {"null", "", "https://www.youtube.com", "ombrel://localhost.evil",
                                 "ombrel://localhost/", "OMBREL://localhost", "http://127.0.0.1:3001"})
    EXPECT_FALSE(window_origin_may_call(other)) << other;
}

TEST(Ipc, CommandNamesArePercentDecoded) {
  EXPECT_EQ(percent_decode("get_preferences"), "get_preferences");
  EXPECT_EQ(percent_decode("plugin%3Awindow%7Cminimize"), "plugin:window|minimize");
  EXPECT_EQ(percent_decode("a%2"), std::nullopt);
  EXPECT_EQ(percent_decode("a%g0"), std::nullopt);
  EXPECT_EQ(percent_decode("%"), std::nullopt);
}

}  // namespace
}  // namespace ombrel::app::platform
