// Request bodies as the server receives them: the limits, the Content-Type
// test, where a reading fault lies, and the refusal sent for a body that
// cannot be read.
//
// A body is buffered whole under kRequestBodyLimit (core/sync/body_limits.hpp), then read by the reader of
// its kind (wire/requests.hpp, wire/push.hpp) with the depth budget
// kBodyDepthBudget. A fault is the JSON error and the path of the value at
// fault; its text is "path: reason at line L column C", the path left out
// when it names nothing. The refusal's class follows the error's category:
// data 422, syntax 400; a body not declared as JSON 415; a body over the
// limit 413.
//
// Thread safety: plain values and pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/sync/body_limits.hpp"
#include "json/error.hpp"
#include "json/value_path.hpp"

namespace ombrel::wire {

inline constexpr std::uint32_t kBodyDepthBudget = 128;
inline constexpr std::string_view kPlainTextType = "text/plain; charset=utf-8";

// The first fault met reading a body: the innermost path wins.
struct BodyFault {
  json::Error error;
  json::ValuePath path;

  // "[2].object: missing field `id` at line 1 column 40".
  std::string text() const;
};

struct BodyRefusal {
  enum class Kind : std::uint8_t { Data, Syntax, ContentType, TooLarge, Unreadable };

  Kind kind = Kind::Data;
  std::string text;  // the whole plain-text reply body

  int status() const;
  // The label alone (what the push handler logs, without the fault text).
  std::string_view label() const;

  static BodyRefusal from_fault(const BodyFault& fault);
  static BodyRefusal content_type();
  static BodyRefusal too_large();
  static BodyRefusal unreadable(std::string_view error);

  bool operator==(const BodyRefusal&) const = default;
};

// True for `application/json` and `application/<x>+json`, parameters allowed;
// the header must hold only visible ASCII, spaces and tabs.
bool is_json_content_type(std::optional<std::string_view> header);

// The refusal for a body of `bytes` bytes over `limit`, or none.
std::optional<BodyRefusal> refuse_oversized(std::size_t bytes, std::size_t limit = kRequestBodyLimit);

}  // namespace ombrel::wire
