// What the application takes from the packaged page and its manifest
// (web/native): the page's files with their security policy, what the page
// may call, the window "main" and the application's identity.
//
// Thread safety: constant data.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/platform/gtk_shell.hpp"
#include "app/platform/served_files.hpp"

namespace ombrel::app::platform {

// Application commands always pass; shell service commands
// ("plugin:<service>|<command>") only when granted to the window "main".
bool page_may_call(std::string_view command);

// The stored page files, decompressed; HTML documents carry the manifest's
// content-security policy with their inline-script hashes.
PageFiles page_files();

// The window "main" of the manifest, or "fenêtre « main » absente de …".
std::expected<WindowConfig, std::string> main_window_config();

// Whether the system opener may be handed an address: "mailto:", "tel:",
// "http://" and "https://" only (scheme in any case).
bool opener_may_open(std::string_view address);

std::string_view running_version();
std::string_view app_identifier();
std::string_view product_site();

}  // namespace ombrel::app::platform
