// The lines the module prints when it drops a row received from a peer.
// Ids and categories come from outside: control characters and backslashes
// are escaped so that a peer cannot forge or split a line.
//
// Thread safety: writes whole lines to standard error.
#pragma once

#include <string>
#include <string_view>

namespace ombrel {

// `text` with "\\" for a backslash and "\xNN" for every control byte.
std::string escape_for_log(std::string_view text);

// Prints "[ombrel] " + line + "\n" on standard error in one write.
void log_pm_line(std::string_view line);

}  // namespace ombrel
