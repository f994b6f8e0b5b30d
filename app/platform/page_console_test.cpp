/*
 * Compares whole console lines, prefix and line end included, and checks that the script and the
 * handler constant agree on one name.
 */
#include "app/platform/page_console.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ombrel::app::platform {
namespace {

TEST(PageConsoleLine, CarriesTheProgramPrefixAndEscapesThePageText) {
  // Text has its line breaks escaped, but an unknown level is replaced altogether:
  // "trace\n[ombrel] faux" leaves no trace beyond the word "message".
  const struct {
    std::string level;
    std::string text;
    std::string line;
  } cases[] = {
      {"log", "[fenêtre] prête", "[ombrel] page, message : [fenêtre] prête\n"},
      {"info", "x", "[ombrel] page, message : x\n"},
      {"warn", "[ws] hors ligne", "[ombrel] page, avertissement : [ws] hors ligne\n"},
      {"error", "Error: boum\n    at f (app.js:1)", "[ombrel] page, erreur : Error: boum\\n    at f (app.js:1)\n"},
      {"debug", "d", "[ombrel] page, débogage : d\n"},
      {"trace\n[ombrel] faux", "t", "[ombrel] page, message : t\n"},
      {"log", "\n[ombrel] faux\r", "[ombrel] page, message : \\n[ombrel] faux\\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(page_console_line(c.level, c.text), c.line) << c.text;
}

TEST(PageConsoleLine, ScriptPostsToTheHandlerItIsRegisteredUnder) {
  const std::string script = kPageConsoleScript;
  // The script spells the name out inside a raw literal, so changing the constant alone would make
  // it find no handler and return without wrapping the console.
  EXPECT_NE(script.find(std::string("messageHandlers.") + kPageConsoleHandler), std::string::npos);
}

}  // namespace
}  // namespace ombrel::app::platform
