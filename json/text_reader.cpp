/*
 * Reads JSON text from front to back, yielding one value head, key or element at a time and
 * stopping at the first fault with a line and column. The inline `next`, `next_key` and
 * `next_element` take the common shapes and pass the rest to the slower paths here, which check
 * again from `pos_` and produce the exact error. A container head is only peeked: `enter` must
 * step over its bracket before members are read. A key leaves its colon pending for the following
 * `next` or `skip`. Decoded text with escapes lives in one shared buffer, so such a view lasts
 * only until that buffer is used again.
 */
#include "json/text_reader.hpp"

#include <charconv>
#include <cstring>
#include <limits>

#include "json/utf8.hpp"

namespace ombrel::json {

namespace {

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kControl = "control character (\\u0000-\\u001F) found while parsing a string";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// utf8_sequence_length, with the two-byte form (accented Latin letters) inline.
std::size_t utf8_length_at(std::string_view text, std::size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  // 0xC0 and 0xC1 are left out because they could only start overlong forms. A lead byte at the
  // very end of the text goes to the general check. A result of 0 means an invalid sequence.
  if (b >= 0xC2 && b <= 0xDF && at + 1 < text.size()) {
    const auto c = static_cast<unsigned char>(text[at + 1]);
    return c >= 0x80 && c <= 0xBF ? 2 : 0;
  }
  return utf8_sequence_length(text, at);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Does not look for surrogates or values above 0x10FFFF; `read_escape` has ruled both out before
// it calls. For example 0xE9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// For a lexeme that from_chars found out of range: true when its first
// significant digit stands below the units (it underflowed), false when it
// overflowed. Out of range only happens near 1e-324 or 1e308, so the sign of
// that power of ten decides.
bool underflows(std::string_view lexeme) {
  // Expects a lexeme that passed `lex_number`, so it is not empty and holds nothing but sign,
  // digits, dot and exponent. Example: "0.001e-400" has two zeros after the dot, so power is -3,
  // the sum is -403 and the answer is true; "123e400" gives 2 + 400 and false.
  std::size_t i = lexeme[0] == '-' ? 1 : 0;
  bool found = false;
  std::int64_t int_digits = 0;
  std::int64_t frac_zeros = 0;
  for (; i < lexeme.size() && is_digit(lexeme[i]); ++i) {
    if (lexeme[i] != '0') found = true;
    // Leading zeros do not count; digits after the first significant one do, zeros included, since
    // each raises the power by one.
    if (found) ++int_digits;
  }
  if (i < lexeme.size() && lexeme[i] == '.') {
    for (++i; i < lexeme.size() && is_digit(lexeme[i]); ++i) {
      if (!found && lexeme[i] != '0') found = true;
      if (!found) ++frac_zeros;
    }
  }
  // The power of ten of the first significant digit.
  const std::int64_t power = int_digits > 0 ? int_digits - 1 : -1 - frac_zeros;
  std::int64_t exponent = 0;
  bool exponent_negative = false;
  if (i < lexeme.size() && (lexeme[i] == 'e' || lexeme[i] == 'E')) {
    ++i;
    if (i < lexeme.size() && (lexeme[i] == '+' || lexeme[i] == '-')) exponent_negative = lexeme[i++] == '-';
    // The guard stops the growth after at most 9,999,999,999, which std::int64_t holds easily, so
    // a very long exponent cannot overflow.
    for (; i < lexeme.size(); ++i)
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (lexeme[i] - '0');  // saturates
  }
  return power + (exponent_negative ? -exponent : exponent) < 0;
}

}  // namespace

// Keeps a view of the text, not a copy. The remaining depth starts at the whole budget and changes
// as containers are entered and closed.
TextReader::TextReader(std::string_view text, Options options)
    : text_(text), options_(options), remaining_depth_(options.depth_budget) {}

Error TextReader::error_at(std::size_t index_after, std::string_view message, Error::Category category) const {
  std::uint32_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < index_after; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return Error{std::string(message), line, static_cast<std::uint32_t>(index_after - line_start), category};
}

Error TextReader::data_error(std::string message) const {
  // After a peeked container head `pos_` is still on the bracket, so one is added to place the
  // fault at the bracket itself; after a scalar `pos_` already stands behind the last byte.
  std::size_t at = at_container_ ? pos_ + 1 : pos_;
  Error e = error_at(std::min(at, text_.size()), "", Error::Category::Data);
  e.message = std::move(message);
  return e;
}

Error TextReader::syntax_error_here(std::string_view message) const {
  // The offending byte has not been consumed, hence the + 1. At the end of input the clamp makes
  // the column that of the last byte: "[1" fails at column 2.
  return error_at(std::min(pos_ + 1, text_.size()), message, Error::Category::Syntax);
}

Error TextReader::syntax_consumed(std::string_view message) const {
  // For callers that have already stepped past the bad byte, so no + 1 is needed.
  return error_at(std::min(pos_, text_.size()), message, Error::Category::Syntax);
}

Status TextReader::consume_colon() {
  pending_colon_ = false;
  skip_ws();
  if (pos_ >= text_.size()) return std::unexpected(syntax_error_here(kEofObject));
  if (text_[pos_] != ':') return std::unexpected(syntax_error_here("expected `:`"));
  ++pos_;
  return {};
}

Result<Event> TextReader::next_full() {
  // Each reading call clears this flag first; left set, it would shift the column of a later data
  // fault by one.
  at_container_ = false;
  if (pending_colon_)
    if (auto s = consume_colon(); !s) return std::unexpected(s.error());
  skip_ws();
  Event event;
  if (pos_ >= text_.size()) return std::unexpected(syntax_error_here(kEofValue));
  switch (text_[pos_]) {
    case '{':
      event.kind = Value::Kind::Object;
      // `pos_` stays on the bracket, for `enter` to step over or for `data_error` to point at if
      // the codec refuses the container.
      at_container_ = true;
      return event;
    case '[':
      event.kind = Value::Kind::Array;
      at_container_ = true;
      return event;
    case '"':
      if (auto s = read_string(event); !s) return std::unexpected(s.error());
      return event;
    case 't':
      if (auto s = read_literal("true"); !s) return std::unexpected(s.error());
      event.kind = Value::Kind::Bool;
      event.boolean = true;
      return event;
    case 'f':
      if (auto s = read_literal("false"); !s) return std::unexpected(s.error());
      event.kind = Value::Kind::Bool;
      return event;
    case 'n':
      if (auto s = read_literal("null"); !s) return std::unexpected(s.error());
      // An untouched Event stands for null; `next_scalar` returns the same.
      return event;
    default:
      if (text_[pos_] == '-' || is_digit(text_[pos_])) {
        if (auto s = read_number(event); !s) return std::unexpected(s.error());
        return event;
      }
      return std::unexpected(syntax_error_here("expected value"));
  }
}

Status TextReader::enter() {
  // Called right after `next` gave a container head, so pos_ is at its bracket.
  // Tested before the decrement, so that a budget of 0 cannot wrap round.
  if (remaining_depth_ <= 1) return std::unexpected(syntax_error_here("recursion limit exceeded"));
  // Given back when the closing bracket is consumed, in `next_key_full`, `next_element_full` or
  // `finish_sequence`. Because entering needs more than 1 left, a budget of 128 allows 127 nested
  // containers: the last takes it from 2 to 1.
  --remaining_depth_;
  at_container_ = false;
  ++pos_;
  return {};
}

// `next_key` looks past the comma with a local index, so when it hands over, `pos_` is still at
// the comma or earlier and the separator is checked here in full.
Result<std::optional<std::string_view>> TextReader::next_key_full(bool first) {
  at_container_ = false;
  skip_ws();
  if (pos_ >= text_.size()) return std::unexpected(syntax_error_here(kEofObject));
  char c = text_[pos_];
  if (c == '}') {
    ++pos_;
    ++remaining_depth_;
    return std::optional<std::string_view>{};
  }
  if (!first) {
    if (c != ',') return std::unexpected(syntax_error_here("expected `,` or `}`"));
    if (auto s = after_comma('}'); !s) return std::unexpected(s.error());
    // Within bounds, because `after_comma` succeeds only when a byte follows.
    c = text_[pos_];
  }
  if (c != '"') return std::unexpected(syntax_error_here("key must be a string"));
  ++pos_;
  std::string_view key;
  if (auto s = scan_string(true, key); !s) return std::unexpected(s.error());
  // The colon is left for the next read, so a fault raised about the key itself, such as a
  // duplicate, is placed at its closing quote.
  pending_colon_ = true;
  return std::optional<std::string_view>{key};
}

// Moves `pos_` only once a whole scalar has been recognised, so every fall to `next_full` starts
// again at the value's first byte.
Result<Event> TextReader::next_scalar() {
  const std::size_t n = text_.size();
  if (pos_ >= n) return next_full();
  const char c = text_[pos_];
  // Integers of up to 18 digits (no overflow possible) without fraction or
  // exponent; anything longer or other goes the full way from the start.
  if ((c >= '0' && c <= '9') || c == '-') {
    const bool negative = c == '-';
    std::size_t at = negative ? pos_ + 1 : pos_;
    // A minus followed by 0 is turned away, since "-0" must become a negative zero float, which
    // `read_number` makes.
    if (at < n && is_digit(text_[at]) && (text_[at] != '0' || !negative)) {
      const std::size_t first_digit = at;
      auto magnitude = static_cast<std::uint64_t>(text_[at++] - '0');
      // After a leading 0 no more digits are taken. For "01" the check below then sees a digit and
      // sends the text on to be refused as an invalid number.
      if (magnitude != 0)
        while (at < n && at - first_digit < 18 && is_digit(text_[at]))
          magnitude = magnitude * 10 + static_cast<std::uint64_t>(text_[at++] - '0');
      // A further digit here is a 19th one or follows a leading zero; a dot or exponent makes a
      // float. All of these need the full path.
      if (at >= n || (!is_digit(text_[at]) && text_[at] != '.' && text_[at] != 'e' && text_[at] != 'E')) {
        pos_ = at;
        Event event;
        if (negative) {
          event.kind = Value::Kind::Int;
          // At most 18 digits were read, so the magnitude is below 2^63 and negating it cannot
          // overflow.
          event.sint = -static_cast<std::int64_t>(magnitude);
        } else {
          event.kind = Value::Kind::UInt;
          event.uint = magnitude;
        }
        return event;
      }
    }
  } else if (c == '{' || c == '[') {
    Event event;
    event.kind = c == '{' ? Value::Kind::Object : Value::Kind::Array;
    at_container_ = true;
    return event;
  } else if (c == 'n' && text_.compare(pos_, 4, "null") == 0) {
    // The comparison is cut at the end of the text, so a shortened "nul" does not match and gets
    // its end-of-input error from the full path.
    pos_ += 4;
    return Event{};
  } else if (c == 't' && text_.compare(pos_, 4, "true") == 0) {
    pos_ += 4;
    Event event;
    event.kind = Value::Kind::Bool;
    event.boolean = true;
    return event;
  } else if (c == 'f' && text_.compare(pos_, 5, "false") == 0) {
    pos_ += 5;
    Event event;
    event.kind = Value::Kind::Bool;
    return event;
  }
  return next_full();
}

// Takes over from `next` when the quick scan stopped at something other than the closing quote. If
// an escape is found, the event's text is a view of `scratch_` and must be used or copied before
// another escaped string is read.
Result<Event> TextReader::string_from(std::size_t start) {
  Event event;
  if (auto s = scan_string_from(start, true, event.text); !s) return std::unexpected(std::move(s.error()));
  event.kind = Value::Kind::String;
  return event;
}

Result<std::optional<std::string_view>> TextReader::key_from(std::size_t start) {
  std::string_view key;
  if (auto s = scan_string_from(start, true, key); !s) return std::unexpected(std::move(s.error()));
  // Set only on success, like in `next_key_full`, so that the next read expects the colon.
  pending_colon_ = true;
  return std::optional<std::string_view>{key};
}

Result<bool> TextReader::next_element_full(bool first) {
  at_container_ = false;
  skip_ws();
  if (pos_ >= text_.size()) return std::unexpected(syntax_error_here(kEofList));
  char c = text_[pos_];
  if (c == ']') {
    ++pos_;
    ++remaining_depth_;
    return false;
  }
  // The element itself is not examined: in "[,1]" the comma is reported by the following read as
  // "expected value".
  if (first) return true;
  if (c != ',') return std::unexpected(syntax_error_here("expected `,` or `]`"));
  if (auto s = after_comma(']'); !s) return std::unexpected(s.error());
  return true;
}

// Call it with `pos_` on the comma. On success `pos_` is at a byte that exists and is not `close`;
// callers index the text there without another check.
Status TextReader::after_comma(char close) {
  ++pos_;
  skip_ws();
  if (pos_ >= text_.size()) return std::unexpected(syntax_error_here(kEofValue));
  if (text_[pos_] == close) return std::unexpected(syntax_error_here("trailing comma"));
  return {};
}

Status TextReader::finish_sequence(std::size_t) {
  at_container_ = false;
  skip_ws();
  if (pos_ >= text_.size()) return std::unexpected(syntax_error_here(kEofList));
  char c = text_[pos_];
  if (c == ']') {
    ++pos_;
    ++remaining_depth_;
    return {};
  }
  // Steps over the comma so that the error points at what follows. With two fields read from
  // "[1,2,3]" the fault is at the 3, column 6.
  if (c == ',') {
    ++pos_;
    skip_ws();
    if (pos_ < text_.size() && text_[pos_] == ']') return std::unexpected(syntax_error_here("trailing comma"));
  }
  return std::unexpected(syntax_error_here("trailing characters"));
}

Status TextReader::finish() {
  at_container_ = false;
  skip_ws();
  if (pos_ < text_.size()) return std::unexpected(syntax_error_here("trailing characters"));
  return {};
}

Status TextReader::read_literal(std::string_view word) {
  // Each letter is consumed before it is compared, so "nux" fails at column 3. What follows the
  // word is not checked: in "truex" the x is left for the next call to refuse.
  for (char expected : word) {
    if (pos_ >= text_.size()) return std::unexpected(syntax_error_here(kEofValue));
    char c = text_[pos_++];
    if (c != expected) return std::unexpected(syntax_consumed("expected ident"));
  }
  return {};
}

Status TextReader::read_string(Event& event) {
  ++pos_;  // opening quote
  std::string_view s;
  if (auto st = scan_string(true, s); !st) return st;
  event.kind = Value::Kind::String;
  event.text = s;
  return {};
}

// Reads the rest of a string after its opening quote. With `keep`, checks
// UTF-8 and surrogate pairing and sets `out` to the resolved text (a view of
// the input when there was no escape, of the scratch buffer otherwise).
Status TextReader::scan_string_from(std::size_t start, bool keep, std::string_view& out) {
  bool escaped = false;
  const std::size_t n = text_.size();
  for (;;) {
    // From `start` to `pos_` lies text not yet copied. With `a\nb` the first piece "a" goes to the
    // buffer, the escape adds a newline, `start` moves to the "b", and the closing quote adds that
    // last piece.
    pos_ = skip_plain(text_, pos_);
    if (pos_ >= n) return std::unexpected(syntax_error_here(kEofString));
    auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      if (keep) {
        if (escaped) {
          scratch_.append(text_.substr(start, pos_ - start));
          out = scratch_;
        } else {
          out = text_.substr(start, pos_ - start);
        }
      }
      ++pos_;
      return {};
    }
    if (c == '\\') {
      if (keep) {
        if (!escaped) {
          // Cleared at the first escape and not again, since later pieces of the same string are
          // appended to it.
          scratch_.clear();
          escaped = true;
        }
        scratch_.append(text_.substr(start, pos_ - start));
      }
      ++pos_;
      if (auto s = read_escape(scratch_, keep); !s) return s;
      start = pos_;
      continue;
    }
    if (c < 0x20) {
      // Consumed first so that the column is that of the control byte.
      ++pos_;
      return std::unexpected(syntax_consumed(kControl));
    }
    // Non-ASCII: a whole UTF-8 sequence, checked only where the text is kept.
    if (!keep) {
      // One byte at a time is enough here: bytes of 0x80 and above can match neither the quote nor
      // the backslash.
      ++pos_;
      continue;
    }
    std::size_t len = utf8_length_at(text_, pos_);
    if (len == 0) {
      ++pos_;
      return std::unexpected(syntax_consumed("invalid unicode code point"));
    }
    pos_ += len;
  }
}

// Starts just after the backslash. Text is added to `into` only with `keep`; without it the syntax
// alone is checked.
Status TextReader::read_escape(std::string& into, bool keep) {
  if (pos_ >= text_.size()) return std::unexpected(syntax_error_here(kEofString));
  char c = text_[pos_++];
  // Zero marks the `u` form, as no short escape stands for a zero byte.
  char plain = 0;
  switch (c) {
    case '"': plain = '"'; break;
    case '\\': plain = '\\'; break;
    case '/': plain = '/'; break;
    case 'b': plain = '\b'; break;
    case 'f': plain = '\f'; break;
    case 'n': plain = '\n'; break;
    case 'r': plain = '\r'; break;
    case 't': plain = '\t'; break;
    case 'u': break;
    default: return std::unexpected(syntax_consumed("invalid escape"));
  }
  if (plain) {
    if (keep) into += plain;
    return {};
  }
  // Reads exactly four hex digits, so the value is at most 0xFFFF. A wrong digit is already
  // consumed when it is reported, which puts the column on it.
  auto hex4 = [&](std::uint32_t& value) -> Status {
    value = 0;
    for (int k = 0; k < 4; ++k) {
      if (pos_ >= text_.size()) return std::unexpected(syntax_error_here(kEofString));
      int h = hex_value(text_[pos_++]);
      if (h < 0) return std::unexpected(syntax_consumed("invalid escape"));
      value = value * 16 + static_cast<std::uint32_t>(h);
    }
    return {};
  };
  std::uint32_t cp = 0;
  if (auto s = hex4(cp); !s) return s;
  // Returns before the surrogate checks, so a skipped string may hold an unpaired one; the second
  // half of a pair is then scanned as an escape of its own.
  if (!keep) return {};
  if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected(syntax_consumed("lone leading surrogate in hex escape"));
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
      if (pos_ >= text_.size()) return std::unexpected(syntax_error_here(kEofString));
      return std::unexpected(syntax_error_here("unexpected end of hex escape"));
    }
    pos_ += 2;
    std::uint32_t low = 0;
    if (auto s = hex4(low); !s) return s;
    if (low < 0xDC00 || low > 0xDFFF) return std::unexpected(syntax_consumed("lone leading surrogate in hex escape"));
    // Each half carries ten bits. For D83D and DE00 this is 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600. The largest pair gives 0x10FFFF.
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  append_utf8(into, cp);
  return {};
}

// Checks the number grammar from pos_; leaves pos_ after the number.
Status TextReader::lex_number(std::size_t& start, bool& is_float) {
  // The caller has seen a minus or a digit at `pos_`. The byte after the number is not judged
  // here; whoever reads next refuses it if it does not belong.
  const std::size_t n = text_.size();
  start = pos_;
  is_float = false;
  if (text_[pos_] == '-') {
    ++pos_;
    if (pos_ >= n) return std::unexpected(syntax_error_here(kEofValue));
  }
  char c = text_[pos_++];
  if (c == '0') {
    // A zero may not be followed by a digit, so "01" fails at column 2.
    if (pos_ < n && is_digit(text_[pos_])) return std::unexpected(syntax_error_here("invalid number"));
  } else if (is_digit(c)) {
    while (pos_ < n && is_digit(text_[pos_])) ++pos_;
  } else {
    return std::unexpected(syntax_consumed("invalid number"));
  }
  if (pos_ < n && text_[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (pos_ >= n) return std::unexpected(syntax_error_here(kEofValue));
    if (!is_digit(text_[pos_])) return std::unexpected(syntax_error_here("invalid number"));
    while (pos_ < n && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < n && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    if (pos_ < n && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= n) return std::unexpected(syntax_error_here(kEofValue));
    if (!is_digit(text_[pos_++])) return std::unexpected(syntax_consumed("invalid number"));
    while (pos_ < n && is_digit(text_[pos_])) ++pos_;
  }
  return {};
}

// Tries the integer forms first and falls through to a double for fractions, exponents, "-0" and
// integers too large for either integer type.
Status TextReader::read_number(Event& event) {
  std::size_t start = 0;
  bool is_float = false;
  if (auto s = lex_number(start, is_float); !s) return s;
  std::string_view lexeme = text_.substr(start, pos_ - start);
  bool negative = lexeme[0] == '-';
  if (!is_float) {
    std::string_view digits = negative ? lexeme.substr(1) : lexeme;
    std::uint64_t magnitude = 0;
    bool overflow = false;
    for (char d : digits) {
      auto digit = static_cast<std::uint64_t>(d - '0');
      // Tests before multiplying, so the sum never wraps. At 1844674407370955161 a next digit 5
      // still fits, giving the largest 64-bit value, while a 6 sets `overflow`.
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        overflow = true;
        break;
      }
      magnitude = magnitude * 10 + digit;
    }
    if (!overflow && !negative) {
      event.kind = Value::Kind::UInt;
      event.uint = magnitude;
      return {};
    }
    if (!overflow && negative && magnitude != 0 && magnitude <= (std::uint64_t{1} << 63)) {
      event.kind = Value::Kind::Int;
      // Subtracting in unsigned arithmetic also works for a magnitude of 2^63, whose positive
      // value std::int64_t cannot hold.
      event.sint = static_cast<std::int64_t>(0 - magnitude);
      return {};
    }
    // "-0" and integers beyond both ranges are floats; an integer field
    // still takes "-0" as 0.
    event.negative_zero = negative && magnitude == 0 && !overflow;
    // Keeps the exact digits, as a view of the input, beside the double, which may have rounded
    // them.
    if (!event.negative_zero) event.wide_digits = lexeme;
  }
  double value = 0;
  auto r = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), value);
  if (r.ec == std::errc::result_out_of_range) {
    // Too small reads as zero of its sign; too large has no form. (No strtod:
    // it follows the process locale, where "1.5" may stop at the dot.)
    if (!underflows(lexeme)) return std::unexpected(syntax_consumed("number out of range"));
    // from_chars leaves `value` unchanged when out of range, so the signed zero is set by hand.
    value = negative ? -0.0 : 0.0;
  } else if (r.ec != std::errc{}) {
    return std::unexpected(syntax_consumed("invalid number"));
  }
  event.kind = Value::Kind::Float;
  event.real = value;
  return {};
}

// Walks nested values with a string as its stack, one opening bracket per open container, so deep
// input costs heap memory rather than call stack and the depth budget is not touched.
Status TextReader::skip() {
  at_container_ = false;
  if (pending_colon_)
    if (auto s = consume_colon(); !s) return s;
  skip_stack_.clear();
  const std::size_t n = text_.size();
  std::string_view ignored;
  // Needs `pos_` within the text; both callers have checked that.
  auto skip_key_and_colon = [&]() -> Status {
    // pos_ is at the byte where a key must start.
    if (text_[pos_] != '"') return std::unexpected(syntax_error_here("key must be a string"));
    ++pos_;
    if (auto s = scan_string(false, ignored); !s) return s;
    return consume_colon();
  };
  // Each turn reads one value or opens a container that has members. For {"a":[1,2]}: the key is
  // passed and '{' pushed, '[' pushed, 1 read, the comma leads back here for 2, then ']' and '}'
  // pop the stack empty.
  for (;;) {
    // A value starts here.
    skip_ws();
    if (pos_ >= n) return std::unexpected(syntax_error_here(kEofValue));
    char c = text_[pos_];
    if (c == '{') {
      ++pos_;
      skip_ws();
      if (pos_ >= n) return std::unexpected(syntax_error_here(kEofObject));
      if (text_[pos_] != '}') {
        if (auto s = skip_key_and_colon(); !s) return s;
        skip_stack_ += '{';
        continue;
      }
      // An empty container is a complete value, so it is never pushed and goes on to the closing
      // loop.
      ++pos_;
    } else if (c == '[') {
      ++pos_;
      skip_ws();
      if (pos_ >= n) return std::unexpected(syntax_error_here(kEofList));
      if (text_[pos_] != ']') {
        skip_stack_ += '[';
        continue;
      }
      ++pos_;
    } else if (c == '"') {
      ++pos_;
      if (auto s = scan_string(false, ignored); !s) return s;
    } else if (c == 't') {
      if (auto s = read_literal("true"); !s) return s;
    } else if (c == 'f') {
      if (auto s = read_literal("false"); !s) return s;
    } else if (c == 'n') {
      if (auto s = read_literal("null"); !s) return s;
    } else if (c == '-' || is_digit(c)) {
      Event number;
      // The number is fully converted although its value is dropped, so one that is too large,
      // such as 1e999, fails in a skipped member too.
      if (auto s = read_number(number); !s) return s;
    } else {
      return std::unexpected(syntax_error_here("expected value"));
    }
    // After a value: close containers or move to the next member.
    for (;;) {
      // Returns right behind the value, leaving whitespace and separators to the next call. A
      // scalar at the top gets here at once.
      if (skip_stack_.empty()) return {};
      skip_ws();
      bool in_object = skip_stack_.back() == '{';
      if (pos_ >= n) return std::unexpected(syntax_error_here(in_object ? kEofObject : kEofList));
      c = text_[pos_];
      if (c == (in_object ? '}' : ']')) {
        ++pos_;
        skip_stack_.pop_back();
        // A closed container is itself a finished value, so the loop checks its parent in turn.
        continue;
      }
      if (c != ',')
        return std::unexpected(syntax_error_here(in_object ? "expected `,` or `}`" : "expected `,` or `]`"));
      if (auto s = after_comma(in_object ? '}' : ']'); !s) return s;
      if (in_object)
        if (auto s = skip_key_and_colon(); !s) return s;
      // Leaves only the inner loop, with `pos_` where the next element or member value is to be
      // read.
      break;
    }
  }
}

}  // namespace ombrel::json
