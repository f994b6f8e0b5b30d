// Small text readings shared by the database modules: trimming white space
// in the Unicode sense (the White_Space property) and the strict decimal
// reading of a 64-bit integer.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ombrel {

// `text` without the Unicode white space at both ends (UTF-8 in and out).
std::string_view trim_unicode_space(std::string_view text);

// An optional "+" or "-" followed by one or more ASCII digits and nothing
// else, within the signed 64-bit range; anything else gives no value.
std::optional<std::int64_t> parse_decimal_i64(std::string_view text);

}  // namespace ombrel
