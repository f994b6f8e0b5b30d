/*
 * Words the data errors of the JSON layer. A value's kind selects its phrase in describe_found,
 * which leaves strings to describe_string and floats to describe_float; the message builders then
 * join such a phrase with the expectation into one fixed form. No state is kept between calls, and
 * the returned strings own their text, so the views passed in need to live only for the call.
 */
#include "json/event.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "json/utf8.hpp"

namespace ombrel::json {

namespace {

void append_hex(std::string& out, std::uint32_t cp) {
  // A 32-bit value has at most 8 hex digits, so the longest result is 12 characters plus the
  // terminating null, which snprintf does not count in `n`.
  char buf[16];
  int n = std::snprintf(buf, sizeof buf, "\\u{%x}", cp);
  out.append(buf, static_cast<std::size_t>(n));
}

// Decodes one UTF-8 sequence at text[i]; a byte that starts no well-formed
// sequence comes back alone as a U+FFFD stand-in, so a description never fails.
std::uint32_t next_code_point(std::string_view text, std::size_t& i) {
  std::size_t len = utf8_sequence_length(text, i);
  if (len == 0) {
    ++i;
    return 0xFFFD;
  }
  std::uint32_t cp = utf8_decode(text, i, len);
  i += len;
  return cp;
}

}  // namespace

std::string describe_string(std::string_view text) {
  std::string out = "string \"";
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    std::uint32_t cp = next_code_point(text, i);
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case 0: out += "\\0"; break;
      default:
        // Control characters (C0, DEL, C1) and line/paragraph separators are not printable.
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x2028 || cp == 0x2029)
          append_hex(out, cp);
        else
          out.append(text.substr(start, i - start));
    }
  }
  out += '"';
  return out;
}

std::string describe_float(double value, bool plain) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Fixed form is the long one: the largest doubles take 309 digits, and the smallest need over
  // 320 decimals, so a much shorter buffer would cut off plain output.
  char buf[400];
  double mag = std::fabs(value);
  // Zero is named apart because it lies below 1e-5 and would otherwise come out as "0e0"; here it
  // gives "0.0", or "-0.0" with its sign kept.
  if (plain || mag == 0 || (mag >= 1e-5 && mag < 1e16)) {
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string out(buf, r.ptr);
    // Keeps a whole float distinct from an integer in messages: 5 is written "5.0".
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
  }
  // Shortest digits in scientific form, then rewritten as d[.ddd]e[-]x.
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  // to_chars writes a signed exponent of at least two digits, so the plus and the leading zeros
  // are dropped: "1e+20" becomes "1e20" and "1.5e-07" becomes "1.5e-7".
  std::size_t e = s.find('e');
  std::string out(s.substr(0, e));
  std::string_view exp = s.substr(e + 1);
  out += 'e';
  bool negative = !exp.empty() && exp[0] == '-';
  if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) exp.remove_prefix(1);
  while (exp.size() > 1 && exp[0] == '0') exp.remove_prefix(1);
  if (negative) out += '-';
  out += exp;
  return out;
}

std::string describe_found(const Event& event, const Options& options) {
  switch (event.kind) {
    case Value::Kind::Null: return std::string(options.null_found);
    case Value::Kind::Bool: return event.boolean ? "boolean `true`" : "boolean `false`";
    case Value::Kind::UInt: return "integer `" + std::to_string(event.uint) + "`";
    case Value::Kind::Int: return "integer `" + std::to_string(event.sint) + "`";
    case Value::Kind::Float:
      // The digits are quoted as written because the double may have rounded them:
      // 18446744073709551617 has no exact double.
      if (options.wide_integer_is_integer && !event.wide_digits.empty())
        return "integer `" + std::string(event.wide_digits) + "`";
      return "floating point `" + describe_float(event.real, options.float_found_plain) + "`";
    case Value::Kind::String: return describe_string(event.text);
    case Value::Kind::Array: return "sequence";
    case Value::Kind::Object: return "map";
  }
  return {};
}

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }
std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

std::string invalid_type(std::string_view found, std::string_view expected) {
  std::string out = "invalid type: ";
  out.append(found).append(", expected ").append(expected);
  return out;
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  std::string out = "invalid value: ";
  out.append(found).append(", expected ").append(expected);
  return out;
}

std::string invalid_length(std::size_t count, std::string_view expected) {
  std::string out = "invalid length " + std::to_string(count);
  out.append(", expected ").append(expected);
  return out;
}

std::string unknown_variant(std::string_view name, const std::string_view* names, std::size_t count) {
  std::string out = "unknown variant `";
  out.append(name).append("`, ");
  // Returns before `names` is touched, so the pointer is not read when the count is 0.
  if (count == 0) return out + "there are no variants";
  auto quoted = [&](std::size_t i) { out.append("`").append(names[i]).append("`"); };
  if (count == 1) {
    out += "expected ";
    quoted(0);
  } else if (count == 2) {
    out += "expected ";
    quoted(0);
    out += " or ";
    quoted(1);
  } else {
    out += "expected one of ";
    // Three names a, b and c give "expected one of `a`, `b`, `c`", with no "or" before the last.
    for (std::size_t i = 0; i < count; ++i) {
      if (i) out += ", ";
      quoted(i);
    }
  }
  return out;
}

}  // namespace ombrel::json
