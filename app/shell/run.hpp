// Program start-up: `run` assembles the application in its fixed order
// (single instance, the application as `assemble_app` builds it, the desktop
// services, the window and tray handlers, then the setup hook once the loop
// runs), then gives the main thread to the event loop until the program ends.
//
// Thread safety: main thread only; called once per process.
#pragma once

namespace ombrel::app {

// A file whose script the window runs at each document start (tests and
// benches only; unset, the window runs none).
inline constexpr const char* kWindowProbeVariable = "OMBREL_WINDOW_PROBE";

// The exit code of the process.
int run(int argc, char** argv);

}  // namespace ombrel::app
