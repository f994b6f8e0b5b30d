// The system clipboard through GTK: HTML offered together with its plain
// text by one owner, so that a program asking for "text/html" gets the
// markup and one asking for text gets the alternative.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "app/platform/services.hpp"

namespace ombrel::app::platform {

// The targets "text/html" and the text ones on the CLIPBOARD selection; the
// clipboard manager is asked to keep them once the program quits.
void gtk_clipboard_write_html(std::string_view html, std::string_view alt_text);

// A PNG decoded and offered as an image; false when the bytes do not decode.
bool gtk_clipboard_write_png(std::span<const std::uint8_t> png);

// The clipboard's image as RGBA rows, or nothing when it holds none.
std::optional<ClipboardImage> gtk_clipboard_read_image();

}  // namespace ombrel::app::platform
