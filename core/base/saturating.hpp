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

// Whole seconds as milliseconds.
constexpr std::int64_t seconds_to_ms(std::int64_t seconds) { return saturating_mul(seconds, 1000); }

}  // namespace ombrel
