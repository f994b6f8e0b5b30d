// The server's log lines: French, each beginning "[ombrel-server] ", on
// standard output for progress and standard error for refusals and failures
// (both on standard error inside the desktop program).
// A line is built from the server's own texts and outside values (path
// parameters, query values, header and body fields, peer error texts); an
// outside value is written through `outside`, which escapes every byte that
// could forge a line or hide in one: control bytes, DEL and bytes that are not
// valid UTF-8 become \xNN, a backslash is doubled, and the value is cut after
// kServerLogValueLimit bytes.
//
//   server_log(LogStream::Err, {"push refusé : ", outside(text)});
//
// Thread safety: one call writes one whole line.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ombrel::server {

inline constexpr std::string_view kServerLogPrefix = "[ombrel-server] ";
inline constexpr std::size_t kServerLogValueLimit = 300;

enum class LogStream { Out, Err };

struct LogPiece {
  std::string_view text;
  bool from_outside = false;
  LogPiece(std::string_view own) : text(own) {}  // NOLINT(google-explicit-constructor)
  LogPiece(const char* own) : text(own) {}       // NOLINT(google-explicit-constructor)
  LogPiece(const std::string& own) : text(own) {}  // NOLINT(google-explicit-constructor)
  LogPiece(std::string_view value, bool outside) : text(value), from_outside(outside) {}
};

inline LogPiece outside(std::string_view value) { return LogPiece(value, true); }

std::string escape_log_value(std::string_view value);
// The whole line, prefix and line break included.
std::string format_server_log(std::initializer_list<LogPiece> pieces);
void server_log(LogStream stream, std::initializer_list<LogPiece> pieces);

// Inside a program whose standard output carries something else (the
// desktop program, the loopback host's entry address), every line goes to
// standard error instead. Set once, before the server starts.
void send_server_log_to_stderr_only();

// Tests catch the lines instead of the process streams; null restores them.
using LogSink = std::function<void(LogStream, const std::string&)>;
void set_server_log_sink(LogSink sink);

}  // namespace ombrel::server
