/*
 * Offers HTML with its text, or a decoded PNG, on the CLIPBOARD selection, and reads an image back
 * as packed RGBA. HTML is served on demand: GTK holds a heap copy of both strings, give answers
 * requests from it, and forget deletes it. GTK must be initialised first.
 */
#include "app/platform/gtk_clipboard.hpp"

#include <gtk/gtk.h>

#include <string>

namespace ombrel::app::platform {

namespace {

// The number registered with a target comes back to give as info and selects the form.
enum Target : guint { kHtml = 1, kText = 2 };

struct Offer {
  std::string html;
  std::string text;
};

void give(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  const auto* offer = static_cast<const Offer*>(data);
  if (info == kHtml) {
    // Units are 8 bits wide, and the explicit length means no closing zero is needed.
    gtk_selection_data_set(selection, gdk_atom_intern_static_string("text/html"), 8,
                           reinterpret_cast<const guchar*>(offer->html.data()), static_cast<gint>(offer->html.size()));
  } else {
    gtk_selection_data_set_text(selection, offer->text.data(), static_cast<gint>(offer->text.size()));
  }
}

void forget(GtkClipboard*, gpointer data) { delete static_cast<Offer*>(data); }

}  // namespace

void gtk_clipboard_write_html(std::string_view html, std::string_view alt_text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(list, gdk_atom_intern_static_string("text/html"), 0, kHtml);
  gtk_target_list_add_text_targets(list, kText);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  // Copied because a paste may come long after the caller's views are gone.
  auto* offer = new Offer{std::string(html), std::string(alt_text)};
  // On success GTK owns the offer and frees it through `forget` when another owner takes over.
  if (gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), give, forget, offer)) {
    // Comes before the store call, which saves only the targets declared here.
    gtk_clipboard_set_can_store(clipboard, targets, count);
    gtk_clipboard_store(clipboard);
  } else {
    delete offer;
  }
  gtk_target_table_free(targets, count);
  gtk_target_list_unref(list);
}

bool gtk_clipboard_write_png(std::span<const std::uint8_t> png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return false;
  const bool read = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) != FALSE;
  // Closed even after a failed write, as the loader requires before its release; closing also
  // detects a truncated image.
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr) != FALSE;
  // The loader owns the pixbuf, so it is used before the unref; afterwards only the pointer is
  // tested.
  GdkPixbuf* pixbuf = read && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_image(clipboard, pixbuf);
    gtk_clipboard_store(clipboard);
  }
  g_object_unref(loader);
  return pixbuf != nullptr;
}

std::optional<ClipboardImage> gtk_clipboard_read_image() {
  // Runs the main loop while waiting, so other handlers may run before this returns.
  GdkPixbuf* image = gtk_clipboard_wait_for_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  if (!image) return std::nullopt;
  // Every row as four bytes a pixel, whatever the source kept (no alpha, padded rows).
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(image, FALSE, 0, 0, 0);
  g_object_unref(image);
  if (!rgba) return std::nullopt;
  ClipboardImage out;
  out.width = gdk_pixbuf_get_width(rgba);
  out.height = gdk_pixbuf_get_height(rgba);
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
  // Bytes copied per row, while stride is the distance between rows and may include padding. A
  // width of 3 gives 12.
  const auto row = static_cast<std::size_t>(out.width) * 4;
  out.rgba.reserve(row * static_cast<std::size_t>(out.height));
  for (int y = 0; y < out.height; ++y) {
    // Widened before multiplying, so the offset is not computed in int.
    const guchar* start = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    out.rgba.insert(out.rgba.end(), start, start + row);
  }
  g_object_unref(rgba);
  return out;
}

}  // namespace ombrel::app::platform
