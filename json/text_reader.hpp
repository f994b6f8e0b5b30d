// json::TextReader: the pull reader over JSON text (RFC 8259, strict).
//
// Codecs drive it value by value: `next` yields the head of the next value
// (a whole scalar, or the kind of a container), `enter` opens a container,
// `next_key` / `next_element` walk its members, `skip` passes over a value
// without building anything and without recursion, and `finish` requires that
// only whitespace is left. Every error carries " at line L column C": the
// column of the last byte consumed, or of the offending byte for a syntax
// fault. Containers entered count against the depth budget; skipped values
// do not. Strings are checked for UTF-8, control bytes and escape syntax;
// a skipped string only for the latter two.
//
// Thread safety: one reader belongs to one read; the text must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/error.hpp"
#include "json/event.hpp"
#include "json/value_path.hpp"

namespace ombrel::json {

class TextReader : public PathTracking {
 public:
  static constexpr bool reads_text = true;

  explicit TextReader(std::string_view text, Options options = {});

  const Options& options() const { return options_; }

  // The head of the next value. An Array or Object event leaves the container
  // unconsumed: a codec that reads it calls `enter`, one that refuses it fails.
  Result<Event> next();
  // Opens the container whose head `next` just gave.
  Status enter();
  // Inside an entered object: the next key (valid until the next call), or
  // nullopt once the closing brace has been consumed. `first` is true for the
  // first call on this object.
  Result<std::optional<std::string_view>> next_key(bool first);
  // Inside an entered array: true when an element follows, false once the
  // closing bracket has been consumed.
  Result<bool> next_element(bool first);
  // After the last field of a record's array form: the closing bracket must
  // follow ("trailing characters" / "trailing comma" otherwise).
  Status finish_sequence(std::size_t elements_read);
  // Passes over the next value whole (after a key or at an element).
  Status skip();
  // Only whitespace may remain.
  Status finish();

  // A data fault at the current place (just after the last thing read).
  Error data_error(std::string message) const;
  // A syntax fault pointing at the byte at `pos_` (or the end of input).
  Error syntax_error_here(std::string_view message) const;

  std::size_t offset() const { return pos_; }

 private:
  Error error_at(std::size_t index_after, std::string_view message, Error::Category category) const;
  Error syntax_consumed(std::string_view message) const;  // at the last byte consumed
  static bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
  void skip_ws() {
    while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
  }
  // The first index from `at` (or the end) whose byte is `"`, `\`, a control
  // byte or a non-ASCII byte: the bytes a string needs to look at.
  static std::size_t skip_plain(std::string_view text, std::size_t at);
  // The common cases, inline; each hands the rest to the full path below
  // with nothing consumed that the full path would not have consumed.
  Result<Event> next_full();
  // A head that is not a string, with container heads, short integers and
  // the literals taken here (what next_full would give, sooner).
  Result<Event> next_scalar();
  Result<std::optional<std::string_view>> next_key_full(bool first);
  Result<bool> next_element_full(bool first);
  // The rest of a string value or key whose text starts at `start`, pos_
  // standing on the first byte that is not plain.
  Result<Event> string_from(std::size_t start);
  Result<std::optional<std::string_view>> key_from(std::size_t start);
  // Past a `,` inside a container: a member must follow, not the end of the
  // text nor the closing `close`.
  Status after_comma(char close);
  Status consume_colon();
  Status read_string(Event& event);
  Status scan_string(bool keep, std::string_view& out) { return scan_string_from(pos_, keep, out); }
  // The same, for a string whose text starts at `start`, pos_ being at or past
  // it with only plain bytes between.
  Status scan_string_from(std::size_t start, bool keep, std::string_view& out);
  Status read_escape(std::string& into, bool keep);
  Status read_number(Event& event);
  Status lex_number(std::size_t& start, bool& is_float);
  Status read_literal(std::string_view word);

  std::string_view text_;
  Options options_;
  std::size_t pos_ = 0;
  std::uint32_t remaining_depth_;
  bool pending_colon_ = false;
  bool at_container_ = false;  // `next` just peeked a container head
  std::string scratch_;
  std::string skip_stack_;
};

inline std::size_t TextReader::skip_plain(std::string_view text, std::size_t at) {
  const std::size_t n = text.size();
  const char* data = text.data();
#if defined(__SSE2__)
  // Identifiers and names are long plain ASCII runs: 16 bytes at a time.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  // As signed bytes, below 0x20 is a control byte or (negative) a non-ASCII one.
  const __m128i space = _mm_set1_epi8(0x20);
  while (at + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const __m128i stop =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), _mm_cmplt_epi8(v, space));
    if (const int mask = _mm_movemask_epi8(stop)) return at + static_cast<std::size_t>(__builtin_ctz(mask));
    at += 16;
  }
#endif
  for (; at < n; ++at) {
    const auto c = static_cast<unsigned char>(data[at]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
  }
  return at;
}

inline Result<Event> TextReader::next() {
  at_container_ = false;
  const std::size_t n = text_.size();
  if (pending_colon_) {
    skip_ws();
    if (pos_ >= n || text_[pos_] != ':') return next_full();  // the fault, reported there
    pending_colon_ = false;
    ++pos_;
  }
  skip_ws();
  if (pos_ < n && text_[pos_] == '"') {
    const std::size_t start = pos_ + 1;
    pos_ = skip_plain(text_, start);
    if (pos_ < n && text_[pos_] == '"') {
      ++pos_;
      Event event;
      event.kind = Value::Kind::String;
      event.text = text_.substr(start, pos_ - 1 - start);
      return event;
    }
    return string_from(start);
  }
  return next_scalar();
}

inline Result<std::optional<std::string_view>> TextReader::next_key(bool first) {
  at_container_ = false;
  skip_ws();
  const std::size_t n = text_.size();
  std::size_t at = pos_;
  if (!first) {
    if (at >= n || text_[at] != ',') return next_key_full(first);
    for (++at; at < n && is_ws(text_[at]);) ++at;
  }
  if (at >= n || text_[at] != '"') return next_key_full(first);
  const std::size_t start = at + 1;
  pos_ = skip_plain(text_, start);
  if (pos_ < n && text_[pos_] == '"') {
    ++pos_;
    pending_colon_ = true;
    return std::optional<std::string_view>{text_.substr(start, pos_ - 1 - start)};
  }
  return key_from(start);
}

inline Result<bool> TextReader::next_element(bool first) {
  at_container_ = false;
  skip_ws();
  const std::size_t n = text_.size();
  if (pos_ < n) {
    if (first) {
      if (text_[pos_] != ']') return true;
    } else if (text_[pos_] == ',') {
      std::size_t at = pos_ + 1;
      while (at < n && is_ws(text_[at])) ++at;
      if (at < n && text_[at] != ']') {
        pos_ = at;
        return true;
      }
    }
  }
  return next_element_full(first);
}

}  // namespace ombrel::json
