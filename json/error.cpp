/*
 * Renders an error, leaving out the position when `line` is 0.
 */
#include "json/error.hpp"

namespace ombrel::json {

std::string Error::display() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace ombrel::json
