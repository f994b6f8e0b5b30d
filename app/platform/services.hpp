// The desktop services the application asks of the platform: the window
// "main", events to the page, native file and message dialogs, the
// clipboard, system notifications, start with the session and the opener.
//
// Each is a small interface so that tests drive the application with fakes
// (app/platform/fakes.hpp) and the program with the GTK implementations
// (app/platform/gtk_*.cpp).
//
// Thread safety: every method is called on the main thread, except
// `EventSink::emit`, which may be called from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::app::platform {

// The window "main" as the handlers of the shell see it. The window has no
// frame of its own: the page draws its bar and buttons and asks for these.
class MainWindow {
 public:
  virtual ~MainWindow() = default;
  virtual void show() = 0;
  virtual void unminimize() = 0;
  virtual void focus() = 0;
  virtual void hide() = 0;
  virtual void minimize() = 0;
  // Maximised when it is not, back to its size when it is.
  virtual void toggle_maximize() = 0;
  virtual bool is_maximized() = 0;
  // Moves the window with the pointer, from the primary press the page is
  // handling; nothing when that button is no longer held.
  virtual void start_dragging() = 0;
  virtual void set_fullscreen(bool fullscreen) = 0;
  virtual bool is_fullscreen() = 0;
  // Closes the window for good (the program then ends); the close-to-tray
  // rule is the caller's (app/shell/window_tray.hpp).
  virtual void close() = 0;
  // Back to the default pointer over the window.
  virtual void reset_cursor() {}
};

// Delivers an event (name, JSON payload) to the page.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, std::string_view payload_json) = 0;
};

struct SaveDialogRequest {
  std::string title;
  std::string suggested_name;
  std::string filter_name;                  // "Image PNG"
  std::vector<std::string> filter_patterns;  // "*.png"
};

struct OpenDialogRequest {
  std::string title;
  std::string filter_name;                  // "Image"; no filter when the patterns are empty
  std::vector<std::string> filter_patterns;  // "*.png"
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The chosen path, or nothing when the user cancels.
  virtual std::optional<std::filesystem::path> save(const SaveDialogRequest& request) = 0;
  // One existing file, or nothing when the user cancels.
  virtual std::optional<std::filesystem::path> open(const OpenDialogRequest& request) = 0;
};

enum class MessageKind { Info, Warning, Error };

struct MessageDialogRequest {
  std::string title;    // empty: the message alone
  std::string message;
  MessageKind kind = MessageKind::Info;
  std::string ok_label = "OK";
  std::string cancel_label;  // empty: no Cancel button
};

class MessageDialogs {
 public:
  virtual ~MessageDialogs() = default;
  // True when the user chose OK; false for Cancel, Escape or closing it.
  virtual bool ask(const MessageDialogRequest& request) = 0;
};

// An image of the clipboard as RGBA rows (4 bytes a pixel, no padding).
struct ClipboardImage {
  std::vector<std::uint8_t> rgba;
  int width = 0;
  int height = 0;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual std::optional<std::string> read_text() = 0;
  virtual void write_text(std::string_view text) = 0;
  // HTML with its plain-text alternative, offered together by one owner.
  virtual void write_html(std::string_view html, std::string_view alt_text) = 0;
  // A PNG image; false when the bytes are no image the system can read.
  virtual bool write_image(std::span<const std::uint8_t> png) = 0;
  virtual std::optional<ClipboardImage> read_image() = 0;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // False when no notification service answered.
  virtual bool notify(std::string_view title, std::string_view body) = 0;
  // Whether a notification service answers now.
  virtual bool server_answers() = 0;
};

class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual bool enable() = 0;
  virtual bool disable() = 0;
  virtual bool is_enabled() = 0;
};

class Opener {
 public:
  virtual ~Opener() = default;
  // Hands an address or a folder to the system's default program.
  virtual bool open(std::string_view address) = 0;
  // Shows a file in the system's file manager (`path` is absolute).
  virtual bool reveal(std::string_view path) = 0;
};

}  // namespace ombrel::app::platform
