// The command bridge: turns one IPC request of a transport (the window's
// `ipc` scheme, the loopback host) into an Invocation for the dispatcher, and
// the dispatcher's one answer into the IPC response.
//
// Before the dispatcher, the shell checks the command against what the page
// may call ("Command <name> not allowed by ACL"); a name that no command bears
// is answered "Command <name> not found". A body sent as
// application/octet-stream is a raw body; any other body is read as JSON: an
// empty body has no keys, and a body that is not JSON is refused with the
// reader's error ("Corps JSON illisible pour la commande `<name>` : ...")
// before the command runs. Objects of the payload are taken
// with their keys in ascending byte order, so that of two faulty keys of a
// record the one that sorts first is reported.
//
// Answers: 200 with the JSON result (or application/octet-stream bytes), 400
// with the JSON-encoded error value.
//
// Thread safety: the returned handler may be called from any thread; the
// dispatch itself always runs on the main loop.
#pragma once

#include <functional>
#include <string_view>

#include "app/dispatch/dispatcher.hpp"
#include "app/platform/ipc.hpp"
#include "app/state/app_handle.hpp"

namespace ombrel::app {

using PermissionCheck = std::function<bool(std::string_view command)>;

// The calling window is the application's window "main" (none in headless runs).
platform::IpcHandler make_command_bridge(App& app, Dispatcher& dispatcher, PermissionCheck page_may_call);

// The same road without a transport: builds the invocation from the request
// and dispatches it on the calling thread.
void dispatch_ipc_request(Dispatcher& dispatcher, const PermissionCheck& page_may_call, platform::MainWindow* window,
                          platform::IpcRequest request, platform::IpcResponder responder);

}  // namespace ombrel::app
