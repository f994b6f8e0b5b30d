// Program start-up: `run` assembles the application in its fixed order
// (single instance, the start states, the setup hook, the window and tray
// handlers, the desktop services, the command dispatcher), then gives the
// main thread to the event loop until the program ends.
//
// Thread safety: main thread only; called once per process.
#pragma once

namespace ombrel::app {

// The exit code of the process.
int run(int argc, char** argv);

}  // namespace ombrel::app
