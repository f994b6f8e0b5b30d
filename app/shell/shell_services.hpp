// The shell's own service commands that the page calls under
// "plugin:<service>|<command>", beside the application's command table:
//
//   plugin:notification|is_permission_granted  true while a notification
//                                              server answers
//   plugin:notification|request_permission     "granted" or "denied"
//   plugin:notification|notify                 `title`, optional `body`:
//                                              one system notification;
//                                              refused when none answers
//
// Thread safety: synchronous commands, run on the main thread.
#pragma once

#include <vector>

#include "app/dispatch/dispatcher.hpp"

namespace ombrel::app {

std::vector<CommandEntry> shell_service_commands();

}  // namespace ombrel::app
