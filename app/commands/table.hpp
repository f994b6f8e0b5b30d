// The application's command table: every command the page may call, with
// how it runs and where its arguments come from (app/dispatch/dispatcher.hpp).
// Later command groups add their rows here.
//
// Thread safety: built once at start-up.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "app/dispatch/dispatcher.hpp"

namespace ombrel::app {

std::vector<CommandEntry> command_table();

// The names of the commands that change the open workspace: their rows are
// marked `writes`, and a reader's copy refuses them (app/commands/frame.hpp).
std::span<const std::string_view> workspace_change_commands();

// The managed states every command of the table may ask for, empty.
void manage_start_states(App& app);

}  // namespace ombrel::app
