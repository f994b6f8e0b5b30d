// ombrel-loopback: the application's commands and page served to a browser
// over 127.0.0.1 (app/platform/loopback_host.hpp), without a window. Prints
// the entry address on its first line of standard output, then serves until
// SIGINT or SIGTERM. A test and development tool.
#include <glib-unix.h>

#include <cstdio>
#include <cstdlib>

#include "app/appdata/write_ahead_logs.hpp"
#include "app/platform/desktop_services.hpp"
#include "app/platform/log.hpp"
#include "app/platform/loopback_host.hpp"
#include "app/platform/page_access.hpp"
#include "app/shell/assemble.hpp"
#include "app/shell/loopback_services.hpp"
#include "app/shell/setup.hpp"

using namespace ombrel::app;

int main(int, char** argv) {
  platform::GlibMainLoop loop;
  ombrel::TaskRuntime runtime;
  App app;
  app.attach(loop, runtime);
  AssembledApp assembled = assemble_app(app);
  platform::LoopbackHost host(runtime, platform::page_files(), assembled.command_bridge);
  host.set_asset_handler(assembled.asset_handler);
  app.events = &host;
  // The window, its confirmations and the session entry, without a window.
  auto data_dir = app.data_dir();
  if (!data_dir) {
    std::fprintf(stderr, "Failed to setup app: %s\n", data_dir.error().c_str());
    return 1;
  }
  LoopbackServices services;
  attach_loopback_services(app, services, *data_dir, platform::running_executable(argv[0]));

  // Listening first: the workspace server must accept the host's origin,
  // known once its port is. Nobody can call before the entry is printed.
  if (auto failed = host.start()) {
    platform::write_log_line(platform::kAppLogPrefix, {"hôte local non démarré : ", platform::outside(*failed)});
    return 1;
  }
  SetupPlatform setup_platform;
  setup_platform.page_origins.push_back(host.origin());
  setup_platform.self_update = false;
  if (auto done = setup_app(app, setup_platform); !done) {
    std::fprintf(stderr, "Failed to setup app: %s\n", done.error().c_str());
    return 1;
  }
  std::printf("%s\n", host.entry_url().c_str());
  std::fflush(stdout);
  auto stop = [](gpointer data) -> gboolean {
    static_cast<platform::GlibMainLoop*>(data)->quit(0);
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGINT, stop, &loop);
  g_unix_signal_add(SIGTERM, stop, &loop);
  int code = loop.run();
  fold_write_ahead_logs(*data_dir);
  // Connections waiting for a command end with the process.
  std::fflush(nullptr);
  std::_Exit(code);
}
