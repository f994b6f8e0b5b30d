// ombrel-asset-probe: the window's `ombrel-asset` scheme end to end, under a
// real display. A GTK window with the real web view loads a small page whose
// <img> points at an asset stored in a workspace that is not open; the
// request goes through the scheme handler, the blocking pool and the same
// request handling as the program's, and the page reports the image's size
// (and one range read, with the content type its fetch sees) back through
// the `ipc` scheme. Prints what the page reported; exit 0 when the image was
// drawn, 1 otherwise, 2 on timeout.
// Usage: ombrel-asset-probe <empty data directory>
#include <glib.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/commands/assets.hpp"
#include "app/commands/table.hpp"
#include "app/platform/gtk_shell.hpp"
#include "app/platform/main_loop.hpp"
#include "core/content/assets.hpp"
#include "core/workspace_db.hpp"

using namespace ombrel;
using namespace ombrel::app;

namespace {

// A 2x3 red PNG.
constexpr unsigned char kPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x08, 0x02, 0x00, 0x00, 0x00, 0x36,
    0x88, 0x49, 0xD6, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8,
    0xCF, 0xC0, 0x00, 0x44, 0x0C, 0x28, 0x14, 0x00, 0x44, 0xD0, 0x05, 0xFB, 0xA4, 0xCF, 0xDE,
    0x80, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

std::string page_html(const std::string& address) {
  return "<!doctype html><meta charset=utf-8><body><script>\n"
         "const report = (text) => fetch('ipc://localhost/probe', {method: 'POST', body: text});\n"
         "const img = new Image();\n"
         "img.onload = async () => {\n"
         "  const r = await fetch('" +
         address +
         "', {headers: {range: 'bytes=1-3'}});\n"
         "  const b = new Uint8Array(await r.arrayBuffer());\n"
         "  report('drawn ' + img.naturalWidth + 'x' + img.naturalHeight + ' range ' + r.status + ' ' + "
         "Array.from(b).join(',') + ' type ' + r.headers.get('content-type'));\n"
         "};\n"
         "img.onerror = () => report('not drawn');\n"
         "img.src = '" +
         address +
         "';\n"
         "document.body.append(img);\n"
         "</script>";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <data directory>\n", argv[0]);
    return 64;
  }
  int no_argc = 0;
  char** no_argv = nullptr;
  gtk_init(&no_argc, &no_argv);
  const std::filesystem::path data = argv[1];
  std::filesystem::create_directories(data / "workspaces");

  // The asset lives in a workspace's own file; the session has none open.
  std::string asset_id;
  {
    auto conn = open_workspace_db(data / "workspaces" / "w-probe.db");
    if (!conn || !migrate_workspace_db(*conn)) return 1;
    auto id = insert_asset_row(*conn, "image/png", std::span<const std::uint8_t>(kPng, sizeof kPng));
    if (!id) return 1;
    asset_id = *id;
  }

  platform::GlibMainLoop loop;
  TaskRuntime runtime{1, 1};
  App app;
  app.attach(loop, runtime);
  app.data_dir = [data]() -> std::expected<std::filesystem::path, std::string> { return data; };
  manage_start_states(app);

  const std::string html = page_html("ombrel-asset://localhost/w-probe%2F" + asset_id);
  platform::PageFiles page = [html](std::string_view) -> std::optional<platform::ServedFile> {
    return platform::ServedFile{"text/html", html, std::nullopt};
  };
  int code = 2;
  platform::GtkShellHooks hooks;
  hooks.asset = make_asset_handler(app);
  hooks.ipc = [&](platform::IpcRequest request, platform::IpcResponder respond) {
    std::printf("%s\n", request.body.c_str());
    std::fflush(stdout);
    code = request.body == "drawn 2x3 range 206 80,78,71 type image/png" ? 0 : 1;
    respond({200, "application/json", "null"});
    loop.quit(code);
  };
  platform::WindowConfig config;
  config.width = 400;
  config.height = 300;
  platform::GtkShell shell(loop, page, config, hooks);
  shell.build();
  shell.show();
  g_timeout_add_seconds(
      60,
      [](gpointer data) -> gboolean {
        static_cast<platform::GlibMainLoop*>(data)->quit(2);
        return G_SOURCE_REMOVE;
      },
      &loop);
  loop.run();
  std::fflush(nullptr);
  std::_Exit(code);
}
