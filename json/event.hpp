// json::Event and json::Options: what a JSON source hands to the codecs.
//
// A source (text_reader.hpp over JSON text, value_reader.hpp over a parsed
// Value) yields one Event per value head: a whole scalar, or the kind of a
// container that the codec then enters. Options hold the wording knobs that
// differ between the readers built on this layer; the defaults are those of
// the core records.
//
// Thread safety: plain values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace ombrel::json {

struct Event {
  Value::Kind kind = Value::Kind::Null;  // Array and Object: the container is not entered yet
  bool boolean = false;
  std::uint64_t uint = 0;
  std::int64_t sint = 0;
  double real = 0;
  // Float: the number was written `-0`, an integer without fraction or
  // exponent, which the generic value keeps as -0.0.
  bool negative_zero = false;
  // Float: the digits of a whole number written beyond both 64-bit ranges
  // (minus sign included), valid as long as `text` would be; empty otherwise.
  std::string_view wide_digits;
  std::string_view text;          // String: the resolved text, valid until the source moves on
  std::string* owned = nullptr;   // String: a text the codec may move from, when the source allows it
  std::size_t elements = 0;       // Array from a parsed value: its element count; 0 when unknown (text)
};

// Room a list reserves ahead of reading its elements: the count it is told,
// but never more than about 1 MiB of element storage, whatever the count.
inline constexpr std::size_t kListReserveBytes = std::size_t{1} << 20;

struct Options {
  // Arrays and objects a text reader may have open at once, plus one: entering
  // a container while one unit is left fails with "recursion limit exceeded".
  std::uint32_t depth_budget = 128;
  // How `null` is described in type errors: "null", or "unit value" for the
  // command argument decoders.
  std::string_view null_found = "null";
  // How a float is described: shortest digits with an exponent outside
  // [1e-5, 1e16) ("1e20"), or always plain decimal ("100000000000000000000.0").
  bool float_found_plain = false;
  // Surplus elements of a record's array form, read from a parsed value:
  // "invalid length N, expected K elements in sequence" by default, or
  // "invalid length N, expected fewer elements in array".
  bool surplus_says_fewer = false;
  // `-0` where an integer is expected: read as 0 (false, the records' rule),
  // or refused as the float -0.0 (true, the command argument decoders).
  bool negative_zero_is_float = false;
  // A whole number beyond both 64-bit ranges: a float like any other (false,
  // as the records and peers read it), or an integer out of range (true, the
  // command argument decoders): "invalid value: integer `N`" where an integer
  // is expected, "integer `N`" in a type error.
  bool wide_integer_is_integer = false;
};

// "invalid type: null", "integer `5`", "string \"t1\"", "sequence", ...
std::string describe_found(const Event& event, const Options& options);
// The float wording on its own ("1.0", "1e20", "-0.0").
std::string describe_float(double value, bool plain);
// "string " and the text quoted with its special characters escaped.
std::string describe_string(std::string_view text);

// Message builders for the fixed forms.
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t count, std::string_view expected);
std::string unknown_variant(std::string_view name, const std::string_view* names, std::size_t count);

}  // namespace ombrel::json
