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
//   plugin:window|minimize                     null
//   plugin:window|toggle_maximize              null
//   plugin:window|is_maximized                 true or false
//   plugin:window|start_dragging               null; moves the window from
//                                              the primary press still held
//   plugin:window|is_fullscreen                true or false
//   plugin:window|set_fullscreen               `fullscreen` (boolean): null
//   plugin:window|close                        null; hidden to the tray or
//                                              closed for good, as the
//                                              close-to-tray preference says
//     Each refused without a window; after each change of size or maximised
//     state the page gets the event "window-resized", {"maximized": bool}.
//
//   plugin:dialog|message                      `message`, optional `title`,
//                                              `kind` ("info" by default,
//                                              "warning", "error"),
//                                              `okLabel` ("OK" by default),
//                                              `cancelLabel` (none: no Cancel
//                                              button): true for OK, false
//                                              for anything else
//
//   plugin:autostart|enable, disable           null; refused when the entry
//                                              is not written or removed
//   plugin:autostart|is_enabled                true or false
//
//   plugin:clipboard-manager|write_text        `text`: null once it is the
//                                              clipboard's plain text;
//                                              refused without a clipboard
//
//   plugin:opener|open_url                     `url`: null once the system
//                                              opener took it; refused for
//                                              any scheme but http, https,
//                                              mailto and tel
//   plugin:opener|reveal_item_in_dir           `path` (absolute): null once
//                                              the file manager shows it
//
// Thread safety: the synchronous commands run on the main thread; the
// message dialog's task hands the dialog to the main thread.
#pragma once

#include <vector>

#include "app/dispatch/dispatcher.hpp"

namespace ombrel::app {

std::vector<CommandEntry> shell_service_commands();

}  // namespace ombrel::app
