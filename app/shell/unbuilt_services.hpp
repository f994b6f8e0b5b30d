// The start-up steps whose subsystems are not part of this build yet, in one
// place. Each is a named no-op that succeeds; the issue that builds the
// subsystem fills it in (and the setup hook already calls it in its place).
//
// Thread safety: main thread, during the setup hook.
#pragma once

#include <expected>
#include <string>

#include "app/state/app_handle.hpp"

namespace ombrel::app::unbuilt {

// The updater service (release manifest, signature check, install).
inline std::expected<void, std::string> add_updater_service(App&) { return {}; }
// The process service (restart for the page).
inline std::expected<void, std::string> add_process_service(App&) { return {}; }

}  // namespace ombrel::app::unbuilt
