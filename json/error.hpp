// json::Error: the one failure of the JSON layer.
//
// A reader fails with a message in the fixed forms its callers rely on
// ("missing field `id`", "invalid type: null, expected a string", ...) and,
// when it reads text, the place of the fault. A failure is either a data
// fault (the JSON is well-formed but does not fit the target) or a syntax
// fault (the text is not JSON at the point reached); servers answer them
// with different statuses.
//
// Thread safety: a plain value.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace ombrel::json {

struct Error {
  enum class Category : std::uint8_t { Data, Syntax };

  std::string message;
  std::uint32_t line = 0;    // from 1; 0 when the error has no position (read from a parsed value)
  std::uint32_t column = 0;  // bytes within the line; 0 when `line` is 0 or nothing of the line was read
  Category category = Category::Data;

  // The message, then " at line L column C" when the error has a position.
  std::string display() const;

  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

}  // namespace ombrel::json
