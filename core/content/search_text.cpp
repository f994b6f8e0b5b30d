/*
 * Folds text for search, tests it against search terms and cuts highlighted HTML snippets out of
 * it. Terms must already be folded as fold_for_search does it, because the comparisons are plain
 * byte searches. For snippets the search runs on a mapped copy, whose record of source offsets
 * leads each hit back to the original spelling. Snippet lengths are counted in code points and
 * turned into byte offsets before cutting, so a multi-byte character is not split. Highlight
 * markers are inserted first and the HTML conversion runs last, since the offsets refer to
 * unescaped text.
 */
#include "core/content/search_text.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/base/text.hpp"
#include "core/query/search.hpp"

namespace ombrel {

namespace {

// Counted in code points, not bytes: a best line of up to 220 is shown whole, a longer one through
// a window of at most that length.
constexpr std::size_t kBestLineChars = 220;
constexpr std::size_t kBeforeFirstMatch = 60;
constexpr std::size_t kLikeContext = 40;
constexpr std::size_t kLikeHead = 80;
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

// A surrogate or a value above U+10FFFF sets the error flag and appends nothing.
void append_utf8(char32_t c, std::string& out) {
  char buf[4];
  std::int32_t n = 0;
  UBool error = false;
  U8_APPEND(buf, n, 4, static_cast<UChar32>(c), error);
  if (!error) out.append(buf, static_cast<std::size_t>(n));
}

// The code point at `at` and the offset after it; an invalid byte reads as
// itself (one byte), so no input byte is ever lost.
std::pair<std::int32_t, std::size_t> next_char(std::string_view s, std::size_t at) {
  std::int32_t i = static_cast<std::int32_t>(at);
  UChar32 c = 0;
  // U8_NEXT moves i past what it read and makes c negative for ill-formed input. The mapping loops
  // test for that and copy the source bytes unchanged.
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), i, static_cast<std::int32_t>(s.size()), c);
  return {c, static_cast<std::size_t>(i)};
}

// Calls f(code point) for each character of the full lower-case mapping of c.
template <class F>
void lower_each(char32_t c, F&& f) {
  if (c < 0x80) {
    f(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return;
  }
  // Two units are enough for one code point: above U+FFFF it becomes a surrogate pair.
  UChar src[2];
  std::int32_t len = 0;
  U16_APPEND_UNSAFE(src, len, static_cast<UChar32>(c));
  UChar dst[8];
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t n = u_strToLower(dst, 8, src, len, "", &status);
  if (U_FAILURE(status)) {
    f(c);
    return;
  }
  // A full mapping can hold several code points, so f may run more than once for one c.
  for (std::int32_t i = 0; i < n;) {
    UChar32 out = 0;
    U16_NEXT(dst, i, n, out);
    f(static_cast<char32_t>(out));
  }
}

// Expects c already lowered: an upper-case accented letter would reach the last branch and keep
// its accent. U+00E9 gives "e" and U+0153 gives "oe", so folding can change the byte length.
// Letters outside the listed ranges are kept as they are.
void fold_lowered(char32_t c, std::string& out) {
  if (c >= 0xE0 && c <= 0xE5)
    out += 'a';
  else if (c == 0xE6)
    out += "ae";
  else if (c == 0xE7)
    out += 'c';
  else if (c >= 0xE8 && c <= 0xEB)
    out += 'e';
  else if (c >= 0xEC && c <= 0xEF)
    out += 'i';
  else if (c == 0xF1)
    out += 'n';
  else if (c >= 0xF2 && c <= 0xF6)
    out += 'o';
  else if (c >= 0xF9 && c <= 0xFC)
    out += 'u';
  else if (c == 0xFD || c == 0xFF)
    out += 'y';
  else if (c == 0x153)
    out += "oe";
  else
    append_utf8(c, out);
}

// A text mapped character by character, with the source range of every
// output byte.
struct Mapped {
  std::string text;
  // Runs parallel to text: origin[i] is the half-open source range of the whole character that
  // produced text[i].
  std::vector<std::pair<std::size_t, std::size_t>> origin;
};

template <class Map>
Mapped map_chars(std::string_view s, Map&& map_one) {
  Mapped m;
  m.text.reserve(s.size());
  m.origin.reserve(s.size());
  for (std::size_t at = 0; at < s.size();) {
    auto [c, next] = next_char(s, at);
    if (c < 0)
      m.text.append(s.substr(at, next - at));
    else
      map_one(static_cast<char32_t>(c), m.text);
    // Fills entries just for the bytes added in this round, so map_one may append but must not
    // shorten the text. For "æ" at offset 0 folded to "ae", both bytes get the range {0, 2}.
    m.origin.resize(m.text.size(), {at, next});
    at = next;
  }
  return m;
}

// The code point that ends just before byte `at` of a UTF-8 text.
std::int32_t char_before(std::string_view s, std::size_t at) {
  // Steps back over at most three continuation bytes, then over the lead byte. The caller must
  // pass an offset above 0, and gets a negative value if the bytes there are ill-formed.
  std::size_t start = at;
  while (start > 0 && (static_cast<std::uint8_t>(s[start - 1]) & 0xC0) == 0x80 && at - start < 3) --start;
  if (start > 0) --start;
  return next_char(s, start).first;
}

// Byte offsets of every character start of `s`.
std::vector<std::size_t> char_starts(std::string_view s) {
  std::vector<std::size_t> starts;
  starts.reserve(s.size());
  for (std::size_t at = 0; at < s.size();) {
    starts.push_back(at);
    at = next_char(s, at).second;
  }
  return starts;
}

// Needs starts in ascending order. The end offset of the text gives starts.size(), one past the
// last character.
std::size_t char_index(const std::vector<std::size_t>& starts, std::size_t byte) {
  return static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), byte) - starts.begin());
}

// An index past the last character gives the text size, so callers may add a length without
// clamping it.
std::size_t byte_at(const std::vector<std::size_t>& starts, std::size_t index, std::size_t size) {
  return index < starts.size() ? starts[index] : size;
}

struct LineMatch {
  // Counts the terms that hit, not their occurrences; ranges has an entry for every accepted
  // occurrence, in term order and possibly overlapping.
  std::size_t score = 0;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
};

// Accepts a term only at the start of a word and stretches the range to the end of that word. With
// the term "caf", the line "Cafés" matches folded bytes 0 to 3, then the range grows over "é" and
// "s" to {0, 6}. The term "af" is rejected there because "c" precedes it.
LineMatch match_line(std::string_view line, const std::vector<std::string>& terms) {
  const Mapped folded = map_chars(line, [](char32_t c, std::string& out) { fold_char_for_search(c, out); });
  LineMatch m;
  for (const auto& term : terms) {
    if (term.empty()) continue;
    bool hit = false;
    for (std::size_t from = 0;;) {
      const std::size_t p = folded.text.find(term, from);
      if (p == std::string::npos) break;
      from = p + term.size();
      if (p != 0) {
        const std::int32_t before = char_before(folded.text, p);
        if (before >= 0 && is_search_word_char(static_cast<char32_t>(before))) continue;
      }
      hit = true;
      const std::size_t start = folded.origin[p].first;
      // The last matched byte is looked up, not the one after it, which may not exist when the
      // match ends the line.
      std::size_t end = folded.origin[p + term.size() - 1].second;
      while (end < line.size()) {
        auto [c, next] = next_char(line, end);
        if (c < 0 || !is_search_word_char(static_cast<char32_t>(c))) break;
        end = next;
      }
      m.ranges.emplace_back(start, end);
    }
    if (hit) ++m.score;
  }
  return m;
}

}  // namespace

// Lowering comes first because the accent table knows only lower-case letters: "É" becomes "é",
// then "e".
void fold_char_for_search(char32_t c, std::string& out) {
  lower_each(c, [&](char32_t lowered) { fold_lowered(lowered, out); });
}

std::string fold_for_search(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    // ASCII folds to its own lower case, one byte for one: the common case
    // goes without decoding.
    if (const auto b = static_cast<unsigned char>(text[at]); b < 0x80) {
      out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
      ++at;
      continue;
    }
    auto [c, next] = next_char(text, at);
    if (c < 0)
      out.append(text.substr(at, next - at));
    else
      fold_char_for_search(static_cast<char32_t>(c), out);
    at = next;
  }
  return out;
}

// An underscore is not a word character, so in "snake_case" the term "case" starts a word.
bool is_search_word_char(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::vector<std::string> split_on_unicode_space(std::string_view text) {
  std::vector<std::string> words;
  while (!text.empty()) {
    auto [at, len] = find_unicode_space(text);
    if (at == std::string_view::npos) {
      words.emplace_back(text);
      break;
    }
    // A space at offset 0 yields no word, so leading and repeated spaces leave no empty entries.
    if (at > 0) words.emplace_back(text.substr(0, at));
    text.remove_prefix(at + len);
  }
  return words;
}

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Whether ASCII `text` holds `term` (folded) ignoring the case of its
// letters, as its folded copy would.
bool ascii_text_holds(std::string_view text, std::string_view term) {
  if (term.empty()) return true;
  const char first = term.front();
  const char first_upper = first >= 'a' && first <= 'z' ? static_cast<char>(first - ('a' - 'A')) : first;
  // Adding the term length on the left avoids an unsigned wrap when the term is longer than the
  // text.
  for (std::size_t at = 0; at + term.size() <= text.size(); ++at) {
    if (text[at] != first && text[at] != first_upper) continue;
    std::size_t k = 1;
    while (k < term.size() && ascii_lower(text[at + k]) == term[k]) ++k;
    if (k == term.size()) return true;
  }
  return false;
}

}  // namespace

// Finds terms anywhere, even inside a word, unlike match_line: "eet" is held by "Meeting". An
// empty list or an empty term counts as held on both paths.
bool contains_all_terms(std::string_view text, const std::vector<std::string>& terms) {
  if (terms.empty()) return true;
  // Most texts are plain ASCII, whose folding only lowers letters: they are
  // matched in place rather than copied folded (quick access tests every
  // property value of the workspace on each key).
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::all_of(terms.begin(), terms.end(),
                       [&](const std::string& term) { return ascii_text_holds(text, term); });
  }
  const std::string folded = fold_for_search(text);
  for (const auto& term : terms) {
    if (folded.find(term) == std::string::npos) return false;
  }
  return true;
}

std::optional<std::string> find_term_ranges(std::string_view text, const std::vector<std::string>& terms) {
  std::size_t best_index = 0;
  std::size_t best_score = 0;
  std::string_view best_line;
  std::vector<std::pair<std::size_t, std::size_t>> best_ranges;
  std::size_t index = 0;
  // The bound includes text.size() so that a last line without a newline is visited; at then
  // becomes size + 1 and ends the loop.
  for (std::size_t at = 0; at <= text.size(); ++index) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) nl = text.size();
    const std::string_view line = trim_unicode_space(text.substr(at, nl - at));
    at = nl + 1;
    if (line.empty()) continue;
    LineMatch m = match_line(line, terms);
    if (m.score == 0) continue;
    if (m.score > best_score || (m.score == best_score && best_index == 0)) {
      best_score = m.score;
      best_index = index;
      best_line = line;
      best_ranges = std::move(m.ranges);
    }
  }
  if (best_score == 0) return std::nullopt;

  // Merging compares each range with the last merged one only, so it needs them sorted by start.
  // Touching ranges join too: {0, 4} and {4, 7} become {0, 7}.
  std::sort(best_ranges.begin(), best_ranges.end());
  std::vector<std::pair<std::size_t, std::size_t>> merged;
  for (const auto& r : best_ranges) {
    if (!merged.empty() && r.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, r.second);
    else
      merged.push_back(r);
  }

  const std::vector<std::size_t> starts = char_starts(best_line);
  std::size_t window_start = 0;
  std::size_t window_end = best_line.size();
  if (starts.size() > kBestLineChars) {
    const std::size_t first = char_index(starts, merged.front().first);
    // In a line of 300 characters with the first match at 100, the window runs from 40 to 260 and
    // gets an ellipsis at both ends.
    const std::size_t from = first > kBeforeFirstMatch ? first - kBeforeFirstMatch : 0;
    window_start = byte_at(starts, from, best_line.size());
    window_end = byte_at(starts, std::min(from + kBestLineChars, starts.size()), best_line.size());
  }

  std::string out;
  if (window_start > 0) out += kEllipsis;
  std::size_t at = window_start;
  for (auto [start, end] : merged) {
    // A range crossing the window edge is cut to it, and one wholly outside becomes empty and is
    // skipped.
    start = std::max(start, window_start);
    end = std::min(end, window_end);
    if (start >= end || start < at) continue;
    out.append(best_line.substr(at, start - at));
    out += kHighlightOpen;
    out.append(best_line.substr(start, end - start));
    out += kHighlightClose;
    at = end;
  }
  out.append(best_line.substr(at, window_end - at));
  if (window_end < best_line.size()) out += kEllipsis;
  return escape_snippet_html(out);
}

// Marks the first occurrence, even inside a word. The needle must be lower case with its accents
// kept, since the text is lowered but not folded: "é" finds "É", while "e" does not.
std::string highlight_text_ranges(std::string_view raw, std::string_view needle) {
  // Stripping comes first so that the offsets below refer to the text that is cut, and old markers
  // cannot mix with the new pair.
  const std::string text = strip_highlight_markers(raw);
  const std::vector<std::size_t> starts = char_starts(text);
  std::string out;
  const Mapped lowered = map_chars(
      text, [](char32_t c, std::string& o) { lower_each(c, [&](char32_t l) { append_utf8(l, o); }); });
  const std::size_t p = needle.empty() ? std::string::npos : lowered.text.find(needle);
  if (p == std::string::npos) {
    out = text.substr(0, byte_at(starts, kLikeHead, text.size()));
    return escape_snippet_html(out);
  }
  const std::size_t start = lowered.origin[p].first;
  const std::size_t end = lowered.origin[p + needle.size() - 1].second;
  const std::size_t first = char_index(starts, start);
  // This is the character just after the match, so adding the context length shows up to 40
  // characters behind it.
  const std::size_t last = char_index(starts, end);
  const std::size_t from = byte_at(starts, first > kLikeContext ? first - kLikeContext : 0, text.size());
  const std::size_t to = byte_at(starts, last + kLikeContext, text.size());
  out.append(text, from, start - from);
  out += kHighlightOpen;
  out.append(text, start, end - start);
  out += kHighlightClose;
  out.append(text, end, to - end);
  return escape_snippet_html(out);
}

std::string escape_snippet_html(std::string_view text) { return snippet_to_html(text); }

std::string strip_highlight_markers(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with(kHighlightOpen) || rest.starts_with(kHighlightClose)) {
      // Relies on both markers being exactly three bytes long.
      i += 3;
      continue;
    }
    out += text[i++];
  }
  return out;
}

}  // namespace ombrel
