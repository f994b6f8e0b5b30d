#include "app/platform/web_renderer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::app::platform {
namespace {

namespace fs = std::filesystem;

// A /dev/dri of its own, holding the named nodes (none: the folder is absent).
struct DriFolder {
  fs::path root = fs::temp_directory_path() / ("ombrel-dri-" + std::to_string(::getpid()));
  fs::path dri = root / "dri";
  explicit DriFolder(const std::vector<std::string>& nodes) {
    fs::remove_all(root);
    fs::create_directories(root);
    if (nodes.empty()) return;
    fs::create_directories(dri);
    for (const auto& node : nodes) std::ofstream(dri / node).put('\n');
  }
  ~DriFolder() { fs::remove_all(root); }
};

TEST(WebRenderer, WithoutARenderNodeTheSharedBufferRendererIsLeftUnlessTheEnvironmentChose) {
  struct Case {
    std::vector<std::string> nodes;
    bool render_node;
    std::optional<std::string> already;  // the variable as the user set it
    std::optional<std::string> then;
  };
  const Case cases[] = {
      {{}, false, std::nullopt, "1"},  // no /dev/dri at all (Xvfb on a machine without a GPU)
      {{"card0"}, false, std::nullopt, "1"},
      {{"card0", "renderD128"}, true, std::nullopt, std::nullopt},
      {{}, false, "0", "0"},  // the user's choice stands
      {{"renderD128"}, true, "1", "1"},
  };
  for (const auto& c : cases) {
    DriFolder folder(c.nodes);
    if (c.already)
      ::setenv(kSharedBufferRendererOff, c.already->c_str(), 1);
    else
      ::unsetenv(kSharedBufferRendererOff);
    EXPECT_EQ(has_render_node(folder.dri), c.render_node);
    choose_web_renderer(folder.dri);
    const char* now = std::getenv(kSharedBufferRendererOff);
    EXPECT_EQ(now ? std::optional<std::string>(now) : std::nullopt, c.then) << c.nodes.size() << " nodes";
  }
  ::unsetenv(kSharedBufferRendererOff);
}

}  // namespace
}  // namespace ombrel::app::platform
