// Which of WebKit's renderers the window's web view draws with.
//
// WebKit's shared-buffer (DMA-BUF) renderer hands each frame from the web
// process to the window through a GPU device. Where the machine has no
// render node (no GPU: an X server such as Xvfb, a remote desktop, a virtual
// machine without one), it still runs, through a software GL whose frames
// are copied back on the window's thread; typing and scrolling then wait
// for that copy (the first key in quick access took 0.3–2 s to paint).
// WebKit's other renderer draws such frames without it, so the window asks
// for that one there. A renderer already chosen in the environment stands.
//
// Thread safety: `choose_web_renderer` sets an environment variable; call it
// before any other thread starts and before the first web view is made.
#pragma once

#include <filesystem>

namespace ombrel::app::platform {

// The variable WebKit reads to leave its shared-buffer renderer.
inline constexpr const char* kSharedBufferRendererOff = "WEBKIT_DISABLE_DMABUF_RENDERER";

// Whether `dri_dir` (the system's /dev/dri) holds a GPU render node.
bool has_render_node(const std::filesystem::path& dri_dir);

// Turns the shared-buffer renderer off where no render node exists, unless
// the environment already names a choice; says so on stderr when it does.
void choose_web_renderer(const std::filesystem::path& dri_dir = "/dev/dri");

}  // namespace ombrel::app::platform
