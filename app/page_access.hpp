// The page's files and what the page may call, as this build carries them.
//
// Thread safety: constant data.
#pragma once

#include <string_view>

#include "app/platform/page_files.hpp"

namespace ombrel::app {

// Application commands always pass; shell service commands
// ("plugin:<service>|<command>") only when granted to the window "main".
bool page_may_call(std::string_view command);

platform::PageFiles page_files();

}  // namespace ombrel::app
