#include "json/writer.hpp"

#include "json/event.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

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

}  // namespace

void write_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (!kEscape.needs[c]) continue;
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

void write_int(std::string& out, std::int64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

void write_uint(std::string& out, std::uint64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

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
