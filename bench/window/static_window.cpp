// The baseline of start_bench.py: a plain WebKitGTK window of the program's
// size that shows a static page (a title and a few lines of text on a light
// background), nothing else: no schemes, no bridge, no server. Given a file,
// frames_bench.mjs's plain page, it shows that instead, and the web view
// writes the page's console lines out (they reach standard error). It draws
// with the renderer the program chooses on this machine and checks spelling
// as the program's window does, so that text typed in its editable page
// meets the same spell checker.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/platform/web_renderer.hpp"

namespace {

constexpr const char* kPage = R"(<!doctype html>
<html lang="fr"><head><meta charset="utf-8"><title>Fenêtre de référence</title>
<style>
  body { margin: 0; font-family: sans-serif; background: #f6f6f4; color: #222; }
  header { height: 40px; background: #e8e8e4; border-bottom: 1px solid #d0d0cc; }
  main { max-width: 480px; margin: 120px auto; }
  h1 { font-size: 28px; }
</style></head>
<body><header></header><main><h1>Bienvenue</h1>
<p>Une page statique, servie par la vue web telle quelle.</p>
<p>Elle sert de référence au temps d'ouverture de la fenêtre.</p></main></body></html>)";

}  // namespace

int main(int argc, char** argv) {
  ombrel::app::platform::choose_web_renderer();
  gtk_init(&argc, &argv);
  webkit_web_context_set_spell_checking_enabled(webkit_web_context_get_default(), TRUE);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Fenêtre de référence");
  gtk_window_set_default_size(GTK_WINDOW(window), 1360, 840);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (argc > 1) {
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), TRUE);
    gchar* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
    if (!uri) return 2;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
  } else {
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, nullptr);
  }
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
