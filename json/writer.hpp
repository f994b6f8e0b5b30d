// The JSON writers: functions that codecs call to append straight into an output text,
// and the writer of a generic Value (compact, or pretty with two-space
// indentation, optionally with the members of every object sorted by key).
//
// Strings are escaped the one deterministic way peers rely on: `"` and `\`
// get a backslash, U+0008/9/A/C/D are \b \t \n \f \r, other characters
// below U+0020 are \u00XX in lower-case hex, everything else (the solidus
// and all non-ASCII text included) is written unchanged.
//
// Thread safety: free functions over caller-owned strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace ombrel::json {

void write_string(std::string& out, std::string_view text);
void write_int(std::string& out, std::int64_t value);
void write_uint(std::string& out, std::uint64_t value);
// Shortest form that reads back to the same double; NaN and infinities,
// which JSON cannot hold, are written as null.
void write_float(std::string& out, double value);
inline void write_bool(std::string& out, bool value) {
  if (value)
    out.append("true", 4);
  else
    out.append("false", 5);
}
inline void write_null(std::string& out) { out.append("null", 4); }

struct WriteOptions {
  bool pretty = false;     // newlines and two spaces per level, "key": value
  // Members of every object in ascending byte order of their keys, each key
  // once with its last value: the form of a generic value (a map), as exports
  // and every text made from a parsed value's generic form list them.
  bool sort_keys = false;
};

void write_value(std::string& out, const Value& value, WriteOptions options = {});
// Re-lays compact JSON text (as these writers produce it) in the pretty form,
// keeping its key order: what records use for pretty files.
void write_pretty(std::string& out, std::string_view compact);
std::string to_text(const Value& value, WriteOptions options = {});

}  // namespace ombrel::json
