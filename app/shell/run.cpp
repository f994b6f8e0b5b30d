#include "app/shell/run.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/appdata/file_store.hpp"
#include "app/appdata/window_state.hpp"
#include "app/appdata/write_ahead_logs.hpp"
#include "app/commands/workspace_session.hpp"
#include "app/platform/context_menu.hpp"
#include "app/platform/desktop_services.hpp"
#include "app/platform/gtk_shell.hpp"
#include "app/platform/log.hpp"
#include "app/platform/page_access.hpp"
#include "app/platform/single_instance.hpp"
#include "app/platform/tray.hpp"
#include "app/platform/web_renderer.hpp"
#include "app/shell/assemble.hpp"
#include "app/shell/setup.hpp"
#include "app/shell/window_tray.hpp"
#include "app/state/spellcheck_switch.hpp"

namespace ombrel::app {

namespace {

// The probe script the window suites and benches hand the window through
// kWindowProbeVariable, read once at start from the program's own
// environment: nothing the page, a second launch or a peer sends reaches it.
std::string window_probe_script() {
  const char* path = std::getenv(kWindowProbeVariable);
  if (!path || !*path) return {};
  auto script = read_whole_file(path);
  if (!script) {
    platform::write_log_line(platform::kAppLogPrefix, {"script de sonde illisible, ignoré : ", platform::outside(path)});
    return {};
  }
  platform::write_log_line(platform::kAppLogPrefix, {"script de sonde chargé dans la fenêtre : ", platform::outside(path)});
  return std::move(*script);
}

}  // namespace

int run(int argc, char** argv) {
  // The program takes no options of its own; GTK's are not offered either.
  int no_argc = 1;
  char** no_argv = argv;
  (void)argc;
  // Before GTK and the runtime start their threads.
  platform::choose_web_renderer();
  gtk_init(&no_argc, &no_argv);

  platform::GlibMainLoop loop;
  TaskRuntime runtime;
  App app;
  app.attach(loop, runtime);

  // 1. Single instance: a second launch shows this one's window and ends.
  auto data_dir = app.data_dir();
  platform::SingleInstance instance(data_dir ? *data_dir : std::filesystem::path());
  if (instance.acquire([&app] { show_main_window(app); }) == platform::SingleInstance::Role::Secondary) return 0;
  // Not owned: the restart of the process service gives the lock up first.
  app.states.manage(std::shared_ptr<platform::SingleInstance>(&instance, [](platform::SingleInstance*) {}));

  // 2-4, 12. The start states, stored assets, the command dispatcher and its bridge.
  AssembledApp assembled = assemble_app(app);

  // 7-11. Desktop services.
  platform::GioOpener opener;
  platform::LibnotifyNotifier notifier{"ombrel"};
  platform::XdgAutostart autostart(platform::xdg_autostart_dir(platform::default_config_home()),
                                   std::string(platform::app_identifier()), platform::running_executable(argv[0]));
  app.opener = &opener;
  app.notifier = &notifier;
  app.autostart = &autostart;

  auto spellcheck = app.states.find<SpellcheckSwitch>();

  std::unique_ptr<platform::GtkShell> shell;
  platform::GtkShellHooks hooks;
  hooks.on_close_requested = [&app] { return on_main_window_event(app, kMainWindowLabel, WindowEvent::CloseRequested); };
  hooks.on_closed = [&loop] { loop.quit(0); };
  hooks.on_resized = [&app](bool maximized) { emit_window_resized(app, maximized); };
  hooks.spellcheck_enabled = [spellcheck] { return spellcheck->enabled.load(); };
  hooks.on_spellcheck_entry = [&app](std::string_view id) {
    if (app.events) platform::emit_spellcheck_menu_action(*app.events, id);
  };
  hooks.opener = &opener;
  platform::AppIndicatorTray tray;

  SetupPlatform setup_platform;
  setup_platform.tray = &tray;
  setup_platform.build_main_window = [&]() -> std::expected<platform::MainWindow*, std::string> {
    auto config = platform::main_window_config();
    if (!config) return std::unexpected(config.error());
    config->placement = load_window_state(app);
    config->probe_script = window_probe_script();
    hooks.ipc = assembled.command_bridge;
    hooks.asset = assembled.asset_handler;
    shell = std::make_unique<platform::GtkShell>(loop, platform::page_files(), std::move(*config), hooks);
    shell->build();
    app.events = shell.get();
    app.dialogs = shell.get();
    app.message_dialogs = shell.get();
    app.clipboard = shell.get();
    return shell.get();
  };

  // 5. The setup hook runs once the event loop has started.
  int failed = 0;
  loop.post([&] {
    if (auto done = setup_app(app, setup_platform); !done) {
      std::fprintf(stderr, "Failed to setup app: %s\n", done.error().c_str());
      failed = 1;
      loop.quit(1);
    }
  });
  // The tray's « Quitter », an update's restart, a session that ends
  // (SIGTERM) or an interrupt end the program as the window's close does:
  // the page first sends what its open fields hold, then what follows the
  // loop runs.
  app.exit = [&loop, &shell](int code) {
    if (shell)
      shell->before_end([&loop, code] { loop.quit(code); });
    else
      loop.quit(code);
  };
  auto stop = [](gpointer data) -> gboolean {
    static_cast<App*>(data)->exit(0);
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGINT, stop, &app);
  g_unix_signal_add(SIGTERM, stop, &app);
  int code = loop.run();
  // The window's place is the one thing kept at exit, for the next start.
  if (shell)
    if (auto place = shell->geometry()) save_window_state(app, *place);
  if (auto session = app.states.find<WorkspaceSession>()) fold_open_workspace(*session);
  if (data_dir) fold_write_ahead_logs(*data_dir);
  // Nothing else is saved at exit: every command has written what it changed.
  // Tasks still running (a pending save dialog, a fetch) end with the
  // process instead of being waited for.
  std::fflush(nullptr);
  std::_Exit(failed ? 1 : code);
}

}  // namespace ombrel::app
