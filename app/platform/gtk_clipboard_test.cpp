// The GTK clipboard as other programs read it, under an X display (the
// Xvfb run of this binary): the HTML and the text written by one owner come
// back by their targets. Without a display the test is skipped.
#include "app/platform/gtk_clipboard.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace ombrel::app::platform {
namespace {

std::optional<std::string> contents(const char* target) {
  GtkSelectionData* data = gtk_clipboard_wait_for_contents(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), gdk_atom_intern(target, FALSE));
  if (!data) return std::nullopt;
  gint length = 0;
  const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
  std::string out(reinterpret_cast<const char*>(bytes), length > 0 ? static_cast<size_t>(length) : 0);
  gtk_selection_data_free(data);
  return out;
}

TEST(GtkClipboard, HtmlAndItsTextComeBackByTheirTargets) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "pas d'écran X";
  const std::string html = R"(<div data-ombrel-wb="eyJraW5kIjoib21icmVsLXdiIn0="><p>Idées &amp; plans</p></div>)";
  gtk_clipboard_write_html(html, "Idées & plans");
  EXPECT_EQ(contents("text/html"), html);
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "Idées & plans");
  g_free(text);

  // A second copy replaces the first owner whole: no stale HTML stays behind a new text.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "seul", -1);
  EXPECT_EQ(contents("text/html"), std::nullopt);
}

}  // namespace
}  // namespace ombrel::app::platform
