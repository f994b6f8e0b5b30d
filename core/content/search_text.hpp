// Accent folding, term tests and the HTML excerpts of quick access.
//
// Matching ignores case and the common Latin accents: each character goes
// through the full Unicode lower-case mapping, then through a small table
// (à…å→a, æ→ae, ç→c, è…ë→e, ì…ï→i, ñ→n, ò…ö→o, ù…ü→u, ý ÿ→y, œ→oe); ð, ø, þ
// and ß stay as they are. Excerpts are built with the private-use markers
// U+E000 (open) and U+E001 (close) around highlighted runs and leave this
// module as escaped HTML whose only markup is <b> and </b>.
//
// Folding and matching work on bytes with one (start, end) entry per folded
// byte, pointing back at the original character, so highlights land on the
// text as written.
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel {

inline constexpr std::string_view kHighlightOpen = "\xEE\x80\x80";   // U+E000
inline constexpr std::string_view kHighlightClose = "\xEE\x80\x81";  // U+E001

// Appends the folded form of one code point.
void fold_char_for_search(char32_t c, std::string& out);
std::string fold_for_search(std::string_view text);

// Alphabetic, or a number of category Nd, Nl or No, in any script.
bool is_search_word_char(char32_t c);

// The words of a query: the runs between Unicode white space, never empty.
std::vector<std::string> split_on_unicode_space(std::string_view text);

// True when the folded text holds every (already folded) term; true for none.
bool contains_all_terms(std::string_view text, const std::vector<std::string>& terms);

// The HTML excerpt of the line of `text` that matches most terms at word
// starts (a content line wins a tie against line 0, the name), cut to 220
// characters around the first match; nothing when no line matches.
std::optional<std::string> find_term_ranges(std::string_view text, const std::vector<std::string>& terms);

// The HTML excerpt of 40 characters on each side of the first occurrence of
// the (already lower-cased) needle, or of the first 80 characters.
std::string highlight_text_ranges(std::string_view text, std::string_view needle);

// Quotation mark, ampersand, apostrophe, < and > as entities; the markers as
// <b> and </b>.
std::string escape_snippet_html(std::string_view text);

// The text without U+E000 and U+E001.
std::string strip_highlight_markers(std::string_view text);

}  // namespace ombrel
