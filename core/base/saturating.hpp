// Integer arithmetic on times that may come from a peer or a synced setting:
// saturating at the bounds of 64 bits instead of overflowing, which would be
// undefined behaviour.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <limits>

namespace ombrel {

constexpr std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_add_overflow(a, b, &out)) return out;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

constexpr std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

constexpr std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_mul_overflow(a, b, &out)) return out;
  return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

// a / b rounded toward minus infinity (b > 0): a time before 1970 falls in
// the day before, where the plain division would round it up into the next.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Whole seconds as milliseconds.
constexpr std::int64_t seconds_to_ms(std::int64_t seconds) { return saturating_mul(seconds, 1000); }

}  // namespace ombrel
