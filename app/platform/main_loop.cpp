#include "app/platform/main_loop.hpp"

#include <glib.h>

#include <atomic>
#include <memory>

namespace ombrel::app::platform {

struct GlibMainLoop::State {
  GMainLoop* loop = nullptr;
  std::atomic<int> exit_code{0};
};

GlibMainLoop::GlibMainLoop() : state_(std::make_unique<State>()) { state_->loop = g_main_loop_new(nullptr, FALSE); }

GlibMainLoop::~GlibMainLoop() {
  g_main_loop_unref(state_->loop);
}

void GlibMainLoop::post(std::function<void()> work) {
  // Always through a source of the default context, even from the main
  // thread: the work runs from the loop, after what is already queued (an
  // immediate call from the main thread would run before the loop starts,
  // where a `quit` is lost). GLib owns the closure; the destroy notify frees it.
  auto* boxed = std::make_unique<std::function<void()>>(std::move(work)).release();
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GlibMainLoop::quit(int exit_code) {
  state_->exit_code = exit_code;
  g_main_loop_quit(state_->loop);
}

int GlibMainLoop::run() {
  g_main_loop_run(state_->loop);
  return state_->exit_code;
}

}  // namespace ombrel::app::platform
