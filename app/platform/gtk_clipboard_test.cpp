// The GTK clipboard as other programs read it, under an X display (the
// Xvfb run of this binary): the HTML and the text written by one owner come
// back by their targets. Without a display the test is skipped.
#include "app/platform/gtk_clipboard.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <vector>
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

TEST(GtkClipboard, APngComesBackAsTheSameImage) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "pas d'écran X";
  GdkPixbuf* source = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 3, 2);
  gdk_pixbuf_fill(source, 0x3b82f6ff);
  gchar* buffer = nullptr;
  gsize size = 0;
  ASSERT_TRUE(gdk_pixbuf_save_to_buffer(source, &buffer, &size, "png", nullptr, nullptr));
  g_object_unref(source);
  const std::vector<std::uint8_t> png(reinterpret_cast<std::uint8_t*>(buffer), reinterpret_cast<std::uint8_t*>(buffer) + size);
  g_free(buffer);
  ASSERT_TRUE(gtk_clipboard_write_png(png));
  GdkPixbuf* back = gtk_clipboard_wait_for_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(back), 3);
  EXPECT_EQ(gdk_pixbuf_get_height(back), 2);
  const guchar* pixel = gdk_pixbuf_get_pixels(back);
  EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2]}), (std::vector<int>{0x3b, 0x82, 0xf6}));
  g_object_unref(back);
  const auto pixels = gtk_clipboard_read_image();
  ASSERT_TRUE(pixels.has_value());
  EXPECT_EQ(pixels->width, 3);
  EXPECT_EQ(pixels->height, 2);
  ASSERT_EQ(pixels->rgba.size(), 3u * 2u * 4u);
  EXPECT_EQ((std::vector<int>{pixels->rgba[20], pixels->rgba[21], pixels->rgba[22], pixels->rgba[23]}), (std::vector<int>{0x3b, 0x82, 0xf6, 0xff}));

  // Bytes that are no PNG leave the clipboard as it was.
  const std::vector<std::uint8_t> svg = {'<', 's', 'v', 'g', '>'};
  EXPECT_FALSE(gtk_clipboard_write_png(svg));
  GdkPixbuf* still = gtk_clipboard_wait_for_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  ASSERT_NE(still, nullptr);
  g_object_unref(still);
}

}  // namespace
}  // namespace ombrel::app::platform
