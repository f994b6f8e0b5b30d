/*
 * Adapts the lookups of `web` to the platform's own types, turning a missing file into nullopt and
 * a missing window into an error text the caller can show.
 */
#include "app/platform/page_access.hpp"

#include "web/native/manifest.hpp"
#include "web/native/page_files.hpp"
#include "web/native/window_icon.hpp"

namespace ombrel::app::platform {

bool page_may_call(std::string_view command) { return web::page_may_call(command); }

bool opener_may_open(std::string_view address) { return web::opener_may_open(address); }

PageFiles page_files() {
  return [](std::string_view request_path) -> std::optional<ServedFile> {
    const web::PageFile* file = web::lookup_page_file(request_path);
    if (!file) return std::nullopt;
    ServedFile served{std::string(file->mime), web::decompress(*file), std::nullopt};
    // The prefix test also accepts a type with parameters, such as "text/html; charset=utf-8". The
    // policy is asked for by the stored file's path, not the requested one, because the
    // single-page fallback can serve a document under another address.
    if (file->mime.starts_with("text/html")) served.content_security_policy = web::content_security_policy(file->path);
    return served;
  };
}

std::expected<WindowConfig, std::string> main_window_config() {
  const web::WindowEntry* entry = web::window_entry("main");
  if (!entry) return std::unexpected(std::string("fenêtre « main » absente de web/native/manifest.cpp"));
  WindowConfig config;
  config.title = std::string(entry->title);
  config.width = entry->width;
  config.height = entry->height;
  config.start_path = std::string(entry->url);
  config.decorations = entry->decorations;
  config.resizable = entry->resizable;
  auto icon = web::window_icon_rgba();
  // A view, not a copy: the pixels must outlive the config, unlike the title and start path, which
  // it owns.
  config.icon_rgba = std::span<const unsigned char>(icon.data(), icon.size());
  config.icon_size = web::kWindowIconSize;
  return config;
}

std::string_view running_version() { return web::manifest().identity.version; }
std::string_view app_identifier() { return web::manifest().identity.identifier; }
std::string_view product_site() { return web::manifest().product_site; }

}  // namespace ombrel::app::platform
