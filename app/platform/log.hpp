// The application's log lines on standard error: plain French lines that
// begin with a fixed prefix ("[ombrel] ", "[onboarding] ", ...).
//
// A line is built from pieces: the program's own texts, written as they
// are, and values that came from outside (ids the page sent, names, error
// texts that carry a peer's words), written through `outside`. An outside
// value has its control characters, line breaks (also U+0085, U+2028 and
// U+2029), backslashes and invalid UTF-8 bytes escaped, and is cut after
// kLogValueLimit bytes, so no value can forge a line of its own or flood
// the log.
//
//   write_log_line("[ombrel] ", {"mise en file du push échouée (", outside(id), ") : ", outside(error)});
//
// Thread safety: a line is written with one call, so lines of different
// threads never mix.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ombrel::app::platform {

inline constexpr std::string_view kAppLogPrefix = "[ombrel] ";
inline constexpr std::size_t kLogValueLimit = 300;

struct LogPiece {
  std::string_view text;
  bool from_outside = false;
  LogPiece(std::string_view own) : text(own) {}  // NOLINT(google-explicit-constructor)
  LogPiece(const char* own) : text(own) {}       // NOLINT(google-explicit-constructor)
  LogPiece(std::string_view value, bool outside) : text(value), from_outside(outside) {}
};

inline LogPiece outside(std::string_view value) { return LogPiece(value, true); }

// The value as it appears in a line.
std::string escape_log_value(std::string_view value);

// The whole line, its line end included.
std::string format_log_line(std::string_view prefix, std::initializer_list<LogPiece> pieces);

void write_log_line(std::string_view prefix, std::initializer_list<LogPiece> pieces);

}  // namespace ombrel::app::platform
