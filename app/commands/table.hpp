// The application's command table: every command the page may call, with
// how it runs and where its arguments come from (app/dispatch/dispatcher.hpp).
// Later command groups add their rows here.
//
// Thread safety: built once at start-up.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dispatch/dispatcher.hpp"

namespace ombrel::app {

std::vector<CommandEntry> command_table();

// What a command is to the open workspace's copy. The changes' rows are
// marked `writes`, and a reader's copy refuses them (app/commands/frame.hpp).
enum class CommandKind { WorkspaceChange, WorkspaceRead, ProgramFiles, DerivedCache, ServerDecides };
// None for a name that says nothing.
std::optional<CommandKind> command_kind(std::string_view name);
// Every name that says what it is, with its kind.
std::vector<std::pair<std::string_view, CommandKind>> command_kinds();

// The refusal an editor's copy answers a change the server takes from the
// workspace's owner and admins alone; none for any other command.
std::optional<std::string_view> below_admin_refusal(std::string_view name);

// The managed states every command of the table may ask for, empty.
void manage_start_states(App& app);

}  // namespace ombrel::app
