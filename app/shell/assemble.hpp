// assemble_app: the application as both programs put it together, the window
// program (app/shell/run.cpp) and the loopback host (app/loopback_main.cpp):
// the start states, the stored-asset scheme, the command dispatcher over the
// command table and the bridge that carries the page's calls to it. Each
// program then hands the bridge to its transport and runs the setup hook
// (app/shell/setup.hpp) when its transport is ready.
//
// Thread safety: main thread, once per process, after `App::attach`.
#pragma once

#include <memory>

#include "app/dispatch/dispatcher.hpp"
#include "app/platform/asset_scheme.hpp"
#include "app/platform/ipc.hpp"
#include "app/state/app_handle.hpp"

namespace ombrel::app {

struct AssembledApp {
  std::unique_ptr<Dispatcher> dispatcher;
  // What a transport calls with each request of the page; it checks what the
  // page may call and dispatches on the main loop.
  platform::IpcHandler command_bridge;
  // What a transport calls with each request for a stored asset.
  platform::AssetHandler asset_handler;
};

AssembledApp assemble_app(App& app);

}  // namespace ombrel::app
