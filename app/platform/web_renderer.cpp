/*
 * Looks through a DRI folder for a render node and, finding none, sets a variable in the process
 * environment before any web view reads it.
 */
#include "app/platform/web_renderer.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

#include "app/platform/log.hpp"

namespace ombrel::app::platform {

bool has_render_node(const std::filesystem::path& dri_dir) {
  std::error_code error;
  // A missing or unreadable folder sets the error and ends the loop, so it counts as having no
  // render node.
  for (std::filesystem::directory_iterator it(dri_dir, error), end; !error && it != end; it.increment(error))
    if (it->path().filename().string().starts_with("renderD")) return true;
  return false;
}

void choose_web_renderer(const std::filesystem::path& dri_dir) {
  if (std::getenv(kSharedBufferRendererOff) || has_render_node(dri_dir)) return;
  ::setenv(kSharedBufferRendererOff, "1", 0);
  write_log_line(kAppLogPrefix, {"aucun processeur graphique (", outside(dri_dir.string()),
                                 " sans nœud de rendu) : la fenêtre dessine sans tampons partagés"});
}

}  // namespace ombrel::app::platform
