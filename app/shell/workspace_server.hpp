// The workspace server inside the desktop program: at setup it reads whether
// some local workspace is shared (a usable invitation or a non-owner access
// token), keeps the sharing switch's control in the managed states and runs
// the server on the application's runtime, on the local server port
// (`remote::local_server_port`) with the local sync secret as the host's own
// token. Its state (starting, listening, down and why) is the managed
// `LocalServerStatus`.
//
// Thread safety: main thread, during the setup hook.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/state/app_handle.hpp"

namespace ombrel::app {

// Whether any workspace database in the folder has open access now.
bool some_workspace_is_shared(const std::filesystem::path& workspaces_dir);

// `page_origins`: web origins accepted besides the window's own.
void start_workspace_server(App& app, const std::filesystem::path& workspaces_dir,
                            std::vector<std::string> page_origins = {});

}  // namespace ombrel::app
