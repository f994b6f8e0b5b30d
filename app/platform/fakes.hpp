// Fakes of the desktop services, for tests: each records what it was asked
// and answers what the test set up.
//
// Thread safety: FakeMainLoop queues work under a lock and runs it when the
// test drains it (or at once when `immediate`); the others are single-thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/platform/main_loop.hpp"
#include "app/platform/services.hpp"
#include "app/platform/tray.hpp"

namespace ombrel::app::platform {

class FakeMainLoop final : public MainLoop {
 public:
  bool immediate = true;
  std::optional<int> quit_code;

  void post(std::function<void()> work) override {
    if (immediate) return work();
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  void quit(int exit_code) override { quit_code = exit_code; }
  // Runs what was posted, including what that posts in turn.
  void drain() {
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work();
    }
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

// Records each request; keeps the maximised and full-screen states and, as
// the real window does after a change of size or maximised state, calls
// `on_resized` with the maximised state.
class FakeWindow final : public MainWindow {
 public:
  std::vector<std::string> calls;
  bool maximized = false;
  bool fullscreen = false;
  std::function<void(bool maximized)> on_resized;

  void show() override { calls.push_back("show"); }
  void unminimize() override { calls.push_back("unminimize"); }
  void focus() override { calls.push_back("focus"); }
  void hide() override { calls.push_back("hide"); }
  void minimize() override { calls.push_back("minimize"); }
  void toggle_maximize() override {
    calls.push_back("toggle_maximize");
    maximized = !maximized;
    resized();
  }
  bool is_maximized() override { return maximized; }
  void start_dragging() override { calls.push_back("start_dragging"); }
  void set_fullscreen(bool on) override {
    calls.push_back(on ? "fullscreen" : "unfullscreen");
    if (fullscreen == on) return;
    fullscreen = on;
    resized();
  }
  bool is_fullscreen() override { return fullscreen; }
  void close() override { calls.push_back("close"); }
  void reset_cursor() override { calls.push_back("reset_cursor"); }

 private:
  void resized() {
    if (on_resized) on_resized(maximized);
  }
};

class FakeEvents final : public EventSink {
 public:
  std::vector<std::pair<std::string, std::string>> emitted;
  void emit(std::string_view event, std::string_view payload_json) override {
    emitted.emplace_back(std::string(event), std::string(payload_json));
  }
};

class FakeDialogs final : public FileDialogs {
 public:
  std::optional<std::filesystem::path> answer;
  std::vector<SaveDialogRequest> asked;
  std::optional<std::filesystem::path> save(const SaveDialogRequest& request) override {
    asked.push_back(request);
    return answer;
  }
  std::optional<std::filesystem::path> open_answer;
  std::vector<OpenDialogRequest> asked_open;
  std::optional<std::filesystem::path> open(const OpenDialogRequest& request) override {
    asked_open.push_back(request);
    return open_answer;
  }
};

// Answers `answer` to every question and keeps what was asked. OK by
// default, so that a headless run (ombrel-loopback) confirms what the page
// asks to confirm.
class FakeMessageDialogs final : public MessageDialogs {
 public:
  bool answer = true;
  std::vector<MessageDialogRequest> asked;
  bool ask(const MessageDialogRequest& request) override {
    asked.push_back(request);
    return answer;
  }
};

class FakeClipboard final : public Clipboard {
 public:
  std::optional<std::string> text;
  std::optional<std::string> html;
  std::optional<std::string> read_text() override { return text; }
  void write_text(std::string_view value) override {
    text = std::string(value);
    html.reset();
  }
  void write_html(std::string_view markup, std::string_view alt_text) override {
    html = std::string(markup);
    text = std::string(alt_text);
  }
  // Takes bytes that start with the PNG signature, as a decoder would.
  std::optional<std::vector<std::uint8_t>> image;
  bool write_image(std::span<const std::uint8_t> png) override {
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (png.size() < sizeof signature || !std::equal(std::begin(signature), std::end(signature), png.begin())) return false;
    image.emplace(png.begin(), png.end());
    return true;
  }
  std::optional<ClipboardImage> pixels;
  std::optional<ClipboardImage> read_image() override { return pixels; }
};

class FakeNotifier final : public Notifier {
 public:
  bool available = true;
  std::vector<std::pair<std::string, std::string>> shown;
  bool notify(std::string_view title, std::string_view body) override {
    if (!available) return false;
    shown.emplace_back(std::string(title), std::string(body));
    return true;
  }
  bool server_answers() override { return available; }
};

// With `fails`, enabling and disabling change nothing and answer false, as
// an entry that cannot be written or removed.
class FakeAutostart final : public Autostart {
 public:
  bool enabled = false;
  bool fails = false;
  bool enable() override {
    if (fails) return false;
    return enabled = true;
  }
  bool disable() override {
    if (fails) return false;
    enabled = false;
    return true;
  }
  bool is_enabled() override { return enabled; }
};

class FakeOpener final : public Opener {
 public:
  std::vector<std::string> opened;
  std::vector<std::string> revealed;
  bool open(std::string_view address) override {
    opened.emplace_back(address);
    return true;
  }
  bool reveal(std::string_view path) override {
    revealed.emplace_back(path);
    return true;
  }
};

class FakeTray final : public TrayHost {
 public:
  std::optional<TrayConfig> built;
  std::function<void(std::string_view)> on_menu;
  std::function<void(TrayMouse)> on_icon;
  std::optional<std::string> failure;
  bool visible = true;
  bool shown() const override { return visible; }
  std::optional<std::string> build(const TrayConfig& config, std::function<void(std::string_view)> menu,
                                   std::function<void(TrayMouse)> icon) override {
    if (failure) return failure;
    built = config;
    on_menu = std::move(menu);
    on_icon = std::move(icon);
    return std::nullopt;
  }
};

}  // namespace ombrel::app::platform
