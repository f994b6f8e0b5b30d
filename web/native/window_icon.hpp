#pragma once
// The icon of the window "main": 16 x 16 RGBA pixels (1,024 bytes), rows top
// to bottom, drawn from the page's document icon. Constant data.

#include <span>

namespace ombrel::web {

inline constexpr int kWindowIconSize = 16;

std::span<const unsigned char, 1024> window_icon_rgba();

}  // namespace ombrel::web
