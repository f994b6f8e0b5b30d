// The patterns of a native file dialog's filter. GTK3 matches a pattern
// case-sensitively and has no flag against it, so "*.png" would hide a
// camera's "IMG_0001.PNG": each letter becomes a class of its two cases,
// "*.[pP][nN][gG]". Pure text, no GTK here.
#pragma once

#include <string>
#include <string_view>

namespace ombrel::app::platform {

// `pattern` with every ASCII letter outside a bracket class made "[xX]";
// other characters, and classes already written, are kept as they are.
std::string case_insensitive_pattern(std::string_view pattern);

}  // namespace ombrel::app::platform
