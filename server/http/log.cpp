/*
 * Turns a list of text pieces into one finished line, then delivers it either to an installed sink
 * or to a process stream. Pieces marked as coming from outside pass through the escaper on the
 * way, the others are appended as they are. The sink is shared state behind a mutex, the stream
 * choice a separate atomic flag.
 */
#include "server/http/log.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "json/utf8.hpp"

namespace ombrel::server {

namespace {

std::mutex sink_guard;
LogSink& sink() {
  static LogSink s;
  return s;
}

void append_byte(std::string& out, unsigned char b) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[b >> 4];
  out += kHex[b & 15];
}

}  // namespace

std::string escape_log_value(std::string_view value) {
  const bool cut = value.size() > kServerLogValueLimit;
  // The limit counts bytes of the input, so the escaped text can be longer: a control byte takes
  // four characters.
  const std::size_t end = cut ? kServerLogValueLimit : value.size();
  std::string out;
  out.reserve(end + 8);
  std::size_t i = 0;
  while (i < end) {
    const auto b = static_cast<unsigned char>(value[i]);
    if (b < 0x80) {
      if (b == '\\') out += "\\\\";
      else if (b < 0x20 || b == 0x7F) append_byte(out, b);
      else out += static_cast<char>(b);
      ++i;
      continue;
    }
    const std::size_t n = json::utf8_sequence_length(value, i);
    if (n == 0) {
      append_byte(out, b);
      ++i;
      continue;
    }
    // With 299 ASCII bytes followed by a two-byte character, 299 + 2 passes 300, so the output
    // holds the 299 bytes and the ellipsis.
    if (i + n > end) break;  // a sequence the cut would split is left out whole
    const char32_t cp = json::utf8_decode(value, i, n);
    // C1 controls and the Unicode line separators end a line in some viewers.
    if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) {
      for (std::size_t k = 0; k < n; ++k) append_byte(out, static_cast<unsigned char>(value[i + k]));
    } else {
      out.append(value.substr(i, n));
    }
    i += n;
  }
  if (cut) out += "…";
  return out;
}

std::string format_server_log(std::initializer_list<LogPiece> pieces) {
  std::string line(kServerLogPrefix);
  for (const auto& p : pieces) {
    if (p.from_outside) line += escape_log_value(p.text);
    else line.append(p.text);
  }
  line += '\n';
  return line;
}

namespace {
std::atomic<bool> stderr_only{false};
}  // namespace

void send_server_log_to_stderr_only() { stderr_only.store(true, std::memory_order_relaxed); }

void server_log(LogStream stream, std::initializer_list<LogPiece> pieces) {
  const std::string line = format_server_log(pieces);
  {
    std::lock_guard lock(sink_guard);
    // The sink runs with the mutex held, so it must not itself log or replace the sink.
    if (sink()) {
      sink()(stream, line);
      return;
    }
  }
  const bool to_stdout = stream == LogStream::Out && !stderr_only.load(std::memory_order_relaxed);
  std::FILE* f = to_stdout ? stdout : stderr;
  std::fwrite(line.data(), 1, line.size(), f);
  std::fflush(f);
}

void set_server_log_sink(LogSink s) {
  std::lock_guard lock(sink_guard);
  sink() = std::move(s);
}

}  // namespace ombrel::server
