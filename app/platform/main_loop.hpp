// MainLoop: the main thread's event loop (GLib's default main context).
//
// The main thread runs the loop, the web view's callbacks, the window and tray
// handlers and every synchronous command. Other threads hand work to it with
// `post`.
//
// Thread safety: `post` and `quit` may be called from any thread; `run` only
// from the main thread.
#pragma once

#include <functional>
#include <memory>

namespace ombrel::app::platform {

class MainLoop {
 public:
  virtual ~MainLoop() = default;
  // Runs `work` on the main thread, after what is already queued.
  virtual void post(std::function<void()> work) = 0;
  // Ends `run`, which then returns `exit_code`.
  virtual void quit(int exit_code) = 0;
};

// The real loop over GLib's default main context.
class GlibMainLoop final : public MainLoop {
 public:
  GlibMainLoop();
  ~GlibMainLoop() override;
  void post(std::function<void()> work) override;
  void quit(int exit_code) override;
  int run();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ombrel::app::platform
