// The workspace server inside the desktop program: at setup it reads whether
// some workspace of the list is shared (a usable invitation or a non-owner
// access token), keeps the sharing switch's control in the managed states
// and runs the server on the application's runtime, on the local server port
// (`remote::local_server_port`) with the local sync secret as the host's own
// token. It serves the workspaces of the list alone: the file of a removed
// workspace stays in the folder, unserved. Its state (starting, listening,
// down and why) is the managed `LocalServerStatus`.
//
// Thread safety: main thread, during the setup hook.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/state/app_handle.hpp"

namespace ombrel::app {

// `page_origins`: web origins accepted besides the window's own.
void start_workspace_server(App& app, const std::filesystem::path& workspaces_dir,
                            std::vector<std::string> page_origins = {});

}  // namespace ombrel::app
