// Small text readings shared by the database modules: trimming white space
// in the Unicode sense (the White_Space property), the name key that matches
// names regardless of case and surrounding space, and the strict decimal
// reading of a 64-bit integer.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ombrel {

// `text` without the Unicode white space at both ends (UTF-8 in and out).
std::string_view trim_unicode_space(std::string_view text);

// The key two names match by: trimmed of Unicode white space, then lower-cased
// with the full Unicode mapping (one letter may become several, as İ does).
// An empty key matches nothing; callers leave it out.
std::string name_key(std::string_view name);
// The full Unicode lower-casing alone, nothing trimmed.
std::string lower_case_unicode(std::string_view text);
// The first Unicode white-space character of `text`: its offset and its
// length in bytes; offset npos when there is none.
std::pair<std::size_t, std::size_t> find_unicode_space(std::string_view text);

// An optional "+" or "-" followed by one or more ASCII digits and nothing
// else, within the signed 64-bit range; anything else gives no value.
std::optional<std::int64_t> parse_decimal_i64(std::string_view text);

}  // namespace ombrel
