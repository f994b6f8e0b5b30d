#include "json/writer.hpp"

#include "json/event.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ombrel::json {

namespace {

struct EscapeTable {
  bool needs[256] = {};
  constexpr EscapeTable() {
    for (int c = 0; c < 0x20; ++c) needs[c] = true;
    needs[static_cast<unsigned char>('"')] = true;
    needs[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr EscapeTable kEscape;

void write_any(std::string& out, const Value& v, bool sort_keys) {
  switch (v.kind()) {
    case Value::Kind::Null: write_null(out); return;
    case Value::Kind::Bool: write_bool(out, v.as_bool()); return;
    case Value::Kind::UInt: write_uint(out, v.as_uint()); return;
    case Value::Kind::Int: write_int(out, v.as_int()); return;
    case Value::Kind::Float: write_float(out, v.as_float()); return;
    case Value::Kind::String: write_string(out, v.as_string()); return;
    case Value::Kind::Array: {
      const auto& a = v.as_array();
      out += '[';
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (i) out += ',';
        write_any(out, a[i], sort_keys);
      }
      out += ']';
      return;
    }
    case Value::Kind::Object: {
      const auto& members = v.as_object();
      std::vector<const Value::Member*> order;
      order.reserve(members.size());
      for (const auto& m : members) order.push_back(&m);
      if (sort_keys) std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->key < b->key; });
      out += '{';
      bool first = true;
      for (std::size_t i = 0; i < order.size(); ++i) {
        // Sorted, the object is written as a map: of a repeated key, the last value.
        if (sort_keys && i + 1 < order.size() && order[i + 1]->key == order[i]->key) continue;
        if (!first) out += ',';
        first = false;
        write_string(out, order[i]->key);
        out += ':';
        write_any(out, order[i]->value, sort_keys);
      }
      out += '}';
      return;
    }
  }
}

// The index of the first byte from `at` that needs an escape, or the size.
std::size_t first_escape(std::string_view text, std::size_t at) {
  const std::size_t n = text.size();
#if defined(__SSE2__)
  // Texts are mostly plain: 16 bytes at a time.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  while (at + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, last_control), last_control);  // v <= 0x1F
    const __m128i needs = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), control);
    if (const int mask = _mm_movemask_epi8(needs)) return at + static_cast<std::size_t>(__builtin_ctz(mask));
    at += 16;
  }
#endif
  while (at < n && !kEscape.needs[static_cast<unsigned char>(text[at])]) ++at;
  return at;
}

}  // namespace

void write_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t i = first_escape(text, 0);
  if (i == text.size()) {
    // Nothing to escape: the quoted text in one step. (The size handed to the
    // callback is not used: g++ 12's library passes the new capacity there.)
    const std::size_t at = out.size();
    const std::size_t end = at + text.size() + 2;
    out.resize_and_overwrite(end, [&](char* p, std::size_t) {
      p[at] = '"';
      if (!text.empty()) std::memcpy(p + at + 1, text.data(), text.size());
      p[end - 1] = '"';
      return end;
    });
    return;
  }
  out += '"';
  std::size_t run = 0;
  for (; i < text.size(); i = first_escape(text, i + 1)) {
    auto c = static_cast<unsigned char>(text[i]);
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, 6);
      }
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

// Straight into the output: room for the longest form, cut to what was written.
template <class I>
void append_integer(std::string& out, I value) {
  const std::size_t at = out.size();
  out.resize_and_overwrite(at + 20, [&](char* p, std::size_t) {
    return static_cast<std::size_t>(std::to_chars(p + at, p + at + 20, value).ptr - p);
  });
}

void write_int(std::string& out, std::int64_t value) { append_integer(out, value); }

void write_uint(std::string& out, std::uint64_t value) { append_integer(out, value); }

void write_float(std::string& out, double value) {
  if (!std::isfinite(value)) {
    write_null(out);
    return;
  }
  // Same shortest form as peers' writers (1e20, 1.5e-7, 3.0): exponent without
  // "+" or leading zeros, and an integral float keeps its ".0" so it reads
  // back as a float.
  out += describe_float(value, false);
}

void write_value(std::string& out, const Value& value, WriteOptions options) {
  if (!options.pretty) {
    write_any(out, value, options.sort_keys);
    return;
  }
  std::string compact;
  write_any(compact, value, options.sort_keys);
  write_pretty(out, compact);
}

void write_pretty(std::string& out, std::string_view compact) {
  std::size_t depth = 0;
  auto newline = [&] {
    out += '\n';
    out.append(depth * 2, ' ');
  };
  const std::size_t n = compact.size();
  for (std::size_t i = 0; i < n; ++i) {
    char c = compact[i];
    switch (c) {
      case '"': {
        // Copy the string whole; escapes never end it.
        std::size_t j = i + 1;
        while (j < n && compact[j] != '"') j += compact[j] == '\\' ? 2 : 1;
        out.append(compact.substr(i, j + 1 - i));
        i = j;
        break;
      }
      case '{':
      case '[':
        out += c;
        if (i + 1 < n && (compact[i + 1] == '}' || compact[i + 1] == ']')) {
          out += compact[++i];  // empty container stays "{}" / "[]"
        } else {
          ++depth;
          newline();
        }
        break;
      case '}':
      case ']':
        --depth;
        newline();
        out += c;
        break;
      case ',':
        out += ',';
        newline();
        break;
      case ':': out += ": "; break;
      default: out += c;
    }
  }
}

std::string to_text(const Value& value, WriteOptions options) {
  std::string out;
  write_value(out, value, options);
  return out;
}

}  // namespace ombrel::json
