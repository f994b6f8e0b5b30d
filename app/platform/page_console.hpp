// The page's console lines on the program's standard error, as log lines
// like the others: the program's prefix, a French word for the level, and
// the page's text escaped as outside input (a page may print anything,
// line breaks included, and must not forge a line of its own).
//
// The web view's own writer prints them to stdout with no prefix; instead
// a script run before the page's own wraps the console methods and hands
// each line to a message handler named kPageConsoleHandler.
#pragma once

#include <string>
#include <string_view>

namespace ombrel::app::platform {

inline constexpr const char* kPageConsoleHandler = "ombrelConsole";

// Runs at document start in every frame of the page. The original methods
// still run, so the web inspector shows the lines as before.
inline constexpr const char* kPageConsoleScript = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ombrelConsole;
  if (!handler) return;
  const show = (value) => {
    if (typeof value === 'string') return value;
    if (value instanceof Error) return value.stack || String(value);
    try {
      const text = JSON.stringify(value);
      return text === undefined ? String(value) : text;
    } catch {
      return String(value);
    }
  };
  for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
    const original = console[level];
    console[level] = function (...values) {
      try {
        handler.postMessage({ level, text: values.map(show).join(' ') });
      } catch {}
      return original.apply(this, values);
    };
  }
})();)JS";

// The whole line (its line end included) for one console call of the page.
// An unknown level is written as a plain message.
std::string page_console_line(std::string_view level, std::string_view text);

}  // namespace ombrel::app::platform
