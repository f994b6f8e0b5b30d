// The clock of the project-management rows: whole seconds since the Unix
// epoch, 0 when the system clock reads before it.
//
// Thread safety: reads the system clock only.
#pragma once

#include <cstdint>

#include "core/journal/events.hpp"

namespace ombrel {

inline std::int64_t unix_now_seconds() { return unix_now_ms() / 1000; }

}  // namespace ombrel
