// GtkShell: the window "main" on GTK 3 with its WebKitGTK 4.1 web view, and
// the desktop services that need GTK (file and message dialogs, clipboard,
// events to the page through script evaluation).
//
// Without decorations the page draws the title bar: a press on its drag
// region asks `start_dragging`, which moves the window from the primary
// press the web view last received while that button is still held; a
// primary press on the window's border band resizes it
// (app/platform/window_edges.hpp). Each change of the window's size or
// maximised state is reported through `on_resized`.
//
// The page is served on the `ombrel://localhost/` origin from PageFiles; the
// page's command calls arrive on the `ipc://localhost/<command>` scheme and are
// handed to the IpcHandler. Only the top frame of this window, on the
// application's own origin, reaches the handler: the main frame cannot
// navigate away from the origin (links go to the system opener), and calls
// whose Origin is not the application's are refused before the handler.
//
// Thread safety: construct and use on the main thread, after gtk_init. `emit`
// may be called from any thread (it posts to the main loop).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "app/platform/asset_scheme.hpp"
#include "app/platform/context_menu.hpp"
#include "app/platform/ipc.hpp"
#include "app/platform/main_loop.hpp"
#include "app/platform/served_files.hpp"
#include "app/platform/services.hpp"
#include "app/platform/window_geometry.hpp"

namespace ombrel::app::platform {

struct WindowConfig {
  std::string title = "Ombrel";
  int width = 1360;
  int height = 840;
  std::string start_path = "index.html";
  std::span<const unsigned char> icon_rgba;  // icon_size x icon_size RGBA, rows top to bottom
  int icon_size = 0;
  bool decorations = true;  // false: no frame, the page draws its bar
  bool resizable = true;
  // The place kept from the last run; fitted onto today's screens.
  std::optional<WindowGeometry> placement;
  // A script run at document start in the top frame, after the console's:
  // the probes of the window suites and benches. Empty (the default): none.
  std::string probe_script;
};

struct GtkShellHooks {
  IpcHandler ipc;
  // The stored assets of `ombrel-asset://localhost/`; answered from any thread.
  AssetHandler asset;
  // Called on a close request; true cancels the close.
  std::function<bool()> on_close_requested;
  // Called after the window closed for good.
  std::function<void()> on_closed;
  // Called after each change of the window's size or maximised state.
  std::function<void(bool maximized)> on_resized;
  // The spellcheck menu: the switch's state for its label, and the custom
  // entry ("toggle", "add-word") the user chose.
  std::function<bool()> spellcheck_enabled;
  std::function<void(std::string_view entry_id)> on_spellcheck_entry;
  Opener* opener = nullptr;
};

class GtkShell final : public MainWindow,
                       public EventSink,
                       public FileDialogs,
                       public MessageDialogs,
                       public Clipboard {
 public:
  GtkShell(MainLoop& loop, PageFiles page, WindowConfig config, GtkShellHooks hooks);
  ~GtkShell() override;

  // Builds the window and its web view and starts loading the page.
  void build();
  // The window's last place (its size and position when not maximised),
  // also after it closed; nothing before it was first placed.
  std::optional<WindowGeometry> geometry() const;
  // Before the program ends: asks the page to send what its open fields
  // hold and waits for it to say every call it sent was answered, or for a
  // bound, so that a hung page does not hold the exit; then calls `then`
  // once, on the main thread. Asked again meanwhile, it does nothing more.
  // Main thread only.
  void before_end(std::function<void()> then);

  void show() override;
  void unminimize() override;
  void focus() override;
  void hide() override;
  void minimize() override;
  void toggle_maximize() override;
  bool is_maximized() override;
  void start_dragging() override;
  void set_fullscreen(bool fullscreen) override;
  bool is_fullscreen() override;
  // Goes through `before_end` first.
  void close() override;
  void reset_cursor() override;

  void emit(std::string_view event, std::string_view payload_json) override;

  std::optional<std::filesystem::path> save(const SaveDialogRequest& request) override;
  std::optional<std::filesystem::path> open(const OpenDialogRequest& request) override;

  // A modal GtkMessageDialog over the window; its texts are shown as plain
  // text (no markup, no mnemonics).
  bool ask(const MessageDialogRequest& request) override;

  std::optional<std::string> read_text() override;
  void write_text(std::string_view text) override;
  void write_html(std::string_view html, std::string_view alt_text) override;
  bool write_image(std::span<const std::uint8_t> png) override;
  std::optional<ClipboardImage> read_image() override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace ombrel::app::platform
