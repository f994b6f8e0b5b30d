/*
 * Rewrites a dialog pattern in one pass, with a flag telling whether the current character lies
 * inside a bracket class.
 */
#include "app/platform/file_filter.hpp"

namespace ombrel::app::platform {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string case_insensitive_pattern(std::string_view pattern) {
  std::string folded;
  // A character grows to four bytes at most, as p to [pP].
  folded.reserve(pattern.size() * 4);
  bool in_class = false;
  for (const char c : pattern) {
    if (in_class) {
      folded += c;
      // The first ] ends the class: *.[ch]x becomes *.[ch][xX].
      in_class = c != ']';
    } else if (c == '[') {
      folded += c;
      in_class = true;
    } else if (is_ascii_letter(c)) {
      folded += '[';
      folded += lower(c);
      folded += upper(c);
      folded += ']';
    } else {
      folded += c;
    }
  }
  return folded;
}

}  // namespace ombrel::app::platform
