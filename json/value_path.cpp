/*
 * Renders a path front to back and tells whether it has anything to show.
 */
#include "json/value_path.hpp"

namespace ombrel::json {

bool ValuePath::is_silent() const {
  for (const Segment& s : segments_)
    if (s.kind != Segment::Kind::NonTextKey) return false;
  return true;
}

std::string ValuePath::render() const {
  std::string out;
  bool first = true;
  for (const Segment& s : segments_) {
    if (s.kind == Segment::Kind::Index) {
      out += '[' + std::to_string(s.index) + ']';
    } else {
      // The dot goes before a key unless it comes first, so an index followed by a key gives
      // `[2].object`.
      if (!first) out += '.';
      out += s.kind == Segment::Kind::Key ? s.key : std::string("?");
    }
    first = false;
  }
  return out;
}

}  // namespace ombrel::json
