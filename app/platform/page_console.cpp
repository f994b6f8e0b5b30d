#include "app/platform/page_console.hpp"

#include "app/platform/log.hpp"

namespace ombrel::app::platform {

namespace {

std::string_view level_word(std::string_view level) {
  if (level == "error") return "erreur";
  if (level == "warn") return "avertissement";
  if (level == "debug") return "débogage";
  return "message";  // log, info and anything the page may send
}

}  // namespace

std::string page_console_line(std::string_view level, std::string_view text) {
  return format_log_line(kAppLogPrefix, {"page, ", level_word(level), " : ", outside(text)});
}

}  // namespace ombrel::app::platform
