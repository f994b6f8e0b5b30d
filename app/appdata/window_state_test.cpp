/*
 * Saves window geometries through a fixture's application, reads them back, then feeds the loader
 * damaged files. Each test creates the data folder itself before touching it, and shares nothing
 * with the other.
 */
#include "app/appdata/window_state.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/appdata/file_store.hpp"
#include "app/testing/app_fixture.hpp"

namespace ombrel::app {
namespace {

using testing::AppFixture;

TEST(WindowState, ThePlaceSavedIsThePlaceLoaded) {
  AppFixture fixture;
  std::filesystem::create_directories(fixture.data_dir());
  EXPECT_EQ(load_window_state(fixture.app), std::nullopt);
  for (const platform::WindowGeometry g : {platform::WindowGeometry{30, 40, 1260, 840, false},
                                           platform::WindowGeometry{-1200, 5, 900, 700, true}}) {
    save_window_state(fixture.app, g);
    EXPECT_EQ(load_window_state(fixture.app), g);
  }
}

TEST(WindowState, ADamagedFileGivesNothingAndStaysAsItWas) {
  AppFixture fixture;
  std::filesystem::create_directories(fixture.data_dir());
  const auto file = fixture.data_dir() / "window-state.json";
  for (std::string_view text : {std::string_view("{not json"), std::string_view(R"({"x":1,"y":2})"),
                                std::string_view(R"({"x":"a","y":2,"width":3,"height":4})"),
                                std::string_view(R"({"x":99999999999,"y":2,"width":800,"height":600})")}) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // load. The four texts cover broken JSON, absent sizes, a string as coordinate and an x beyond
    // 32 bits.
    std::ofstream(file, std::ios::binary) << text;
    EXPECT_EQ(load_window_state(fixture.app), std::nullopt) << text;
    EXPECT_EQ(*read_whole_file(file), text);
  }
}

}  // namespace
}  // namespace ombrel::app
