// UTF-8 well-formedness: the one check behind the text reader's strings, the
// descriptions in its messages and the byte checks of the core (uploads).
//
// Well-formed means RFC 3629: no overlong forms, no surrogates (U+D800 to
// U+DFFF), nothing above U+10FFFF, no truncated sequence.
//
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <string_view>

namespace ombrel::json {

// Length (1 to 4) of the well-formed sequence that starts at text[at], or 0
// when none starts there (a stray continuation byte, a bad lead byte, an
// overlong, a surrogate, a code point above U+10FFFF, a truncated sequence).
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

// The code point of the well-formed sequence of `length` bytes at text[at].
char32_t utf8_decode(std::string_view text, std::size_t at, std::size_t length);

bool is_valid_utf8(std::string_view text);

}  // namespace ombrel::json
