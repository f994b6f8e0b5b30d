// The services of a run without a window, through the page's rows: the
// window's changes reach the event stream, confirmations answer OK unless
// told otherwise, and the session entry lands in the test's config folder.
#include "app/shell/loopback_services.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/shell/shell_services.hpp"
#include "app/testing/app_fixture.hpp"

namespace ombrel::app {
namespace {

using testing::AppFixture;

// Sets or unsets an environment variable for one test, and puts it back.
class ScopedVariable {
 public:
  // Keeps the `name` pointer without copying the text, so the name must outlive the object; the
  // tests pass constants and literals.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    // Copied before the change below, which may invalidate the text `getenv` returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  // Runs also when a failed ASSERT leaves the test early, so one case's setting does not leak into
  // the next.
  ~ScopedVariable() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  // Empty means the variable was unset, which is kept apart from a variable set to an empty
  // string.
  std::optional<std::string> old_;
};

TEST(LoopbackServices, WindowButtonsReachTheEventStream) {
  AppFixture fixture(shell_service_commands());
  LoopbackServices services;
  attach_loopback_services(fixture.app, services, fixture.data_dir(), "/opt/ombrel/ombrel-loopback");
  EXPECT_EQ(fixture.call_as_page("plugin:window|toggle_maximize", "{}").body, "null");
  EXPECT_EQ(fixture.call_as_page("plugin:window|is_maximized", "{}").body, "true");
  EXPECT_EQ(fixture.call_as_page("plugin:window|close", "{}").body, "null");
  // The page's close arrives as `hide`, and the `is_maximized` query leaves no entry in the list.
  EXPECT_EQ(services.window.calls, (std::vector<std::string>{"toggle_maximize", "hide"}));
  // Exactly one event is expected: the toggle reports the new size state, while hiding the window
  // emits nothing.
  EXPECT_EQ(fixture.events.emitted,
            (std::vector<std::pair<std::string, std::string>>{{"window-resized", R"({"maximized":true})"}}));
}

TEST(LoopbackServices, ConfirmationsAnswerOkUnlessToldToCancel) {
  // The empty string is a case of its own: the variable is then set, but its text is not `cancel`,
  // so the answer stays OK.
  const std::pair<const char*, std::string> cases[] = {
      {nullptr, "true"}, {"cancel", "false"}, {"ok", "true"}, {"", "true"}};
  for (const auto& [variable, answer] : cases) {
    // Must come before the attach, which is where the variable is read.
    ScopedVariable set(kLoopbackMessageAnswerVariable, variable);
    AppFixture fixture(shell_service_commands());
    // New services for each case, so the count of asked dialogs starts from zero and must end at
    // one.
    LoopbackServices services;
    attach_loopback_services(fixture.app, services, fixture.data_dir(), "/opt/ombrel/ombrel-loopback");
    const auto asked = fixture.call_as_page("plugin:dialog|message", R"({"title":"T","message":"m","kind":"warning"})");
    EXPECT_EQ(asked.body, answer) << (variable ? variable : "(unset)");
    EXPECT_EQ(services.message_dialogs.asked.size(), 1u);
  }
}

TEST(LoopbackServices, SaveDialogsChooseTheSaveFolderElseCancel) {
  AppFixture fixture(shell_service_commands());
  // The folder need not exist, because `save` only builds a path and writes nothing.
  const auto folder = fixture.dir.path() / "saved";
  // An empty second value means Cancel. The absolute name matters because joining a folder with an
  // absolute path yields that path alone: without the cut to `Contacts.json`, the answer would be
  // `/tmp/x/Contacts.json`, outside `folder`.
  const std::pair<const char*, std::string> names[] = {{"Notes.md", "Notes.md"},
                                                       {"../../etc/Plan.md", "Plan.md"},
                                                       {"/tmp/x/Contacts.json", "Contacts.json"},
                                                       {"..", ""},
                                                       {"", ""}};
  for (const auto& [suggested, chosen] : names) {
    ScopedVariable set(kLoopbackSaveDirVariable, folder.c_str());
    LoopbackServices services;
    // Attached again in each turn: the save folder is read here, and the pointers `app` got in the
    // previous turn ended with that turn's services.
    attach_loopback_services(fixture.app, services, fixture.data_dir(), "/opt/ombrel/ombrel-loopback");
    ASSERT_EQ(fixture.app.dialogs, &services.file_dialogs);
    const auto answer = services.file_dialogs.save({"Enregistrer", suggested, "MD", {"*.md"}});
    if (chosen.empty())
      EXPECT_FALSE(answer) << suggested;
    else
      EXPECT_EQ(answer, folder / chosen) << suggested;
  }
  // Cleared explicitly, so that a value in the shell running the tests cannot turn the expected
  // Cancel into a path.
  ScopedVariable unset(kLoopbackSaveDirVariable, nullptr);
  LoopbackServices services;
  attach_loopback_services(fixture.app, services, fixture.data_dir(), "/opt/ombrel/ombrel-loopback");
  EXPECT_FALSE(services.file_dialogs.save({"Enregistrer", "Notes.md", "MD", {"*.md"}}));
  EXPECT_FALSE(services.file_dialogs.open({"Ouvrir", "Image", {"*.png"}}));
}

TEST(LoopbackServices, TheSessionEntryGoesToXdgConfigHomeElseUnderTheDataFolder) {
  AppFixture fixture(shell_service_commands());
  const auto config = fixture.dir.path() / "config";
  const std::string entry = std::string(platform::app_identifier()) + ".desktop";
  // An empty `XDG_CONFIG_HOME` must behave like an unset one, so the last two cases expect the
  // same file under the data folder.
  const std::pair<const char*, std::filesystem::path> cases[] = {
      {config.c_str(), config / "autostart" / entry},
      {nullptr, fixture.data_dir() / "config" / "autostart" / entry},
      {"", fixture.data_dir() / "config" / "autostart" / entry},
  };
  for (const auto& [variable, expected] : cases) {
    // Set before the attach, since the autostart folder is chosen there and kept for the later
    // calls.
    ScopedVariable set("XDG_CONFIG_HOME", variable);
    LoopbackServices services;
    attach_loopback_services(fixture.app, services, fixture.data_dir(), "/opt/ombrel/ombrel-loopback");
    EXPECT_EQ(fixture.call_as_page("plugin:autostart|enable", "{}").body, "null");
    // Looks at the disk itself, so that a row which merely remembers being enabled would not pass.
    EXPECT_TRUE(std::filesystem::is_regular_file(expected)) << expected;
    EXPECT_EQ(fixture.call_as_page("plugin:autostart|is_enabled", "{}").body, "true");
    EXPECT_EQ(fixture.call_as_page("plugin:autostart|disable", "{}").body, "null");
    // The removal also keeps the cases apart: the last two share one path, and a file left by the
    // first of them would let the second pass without writing anything.
    EXPECT_FALSE(std::filesystem::exists(expected)) << expected;
  }
}

}  // namespace
}  // namespace ombrel::app
