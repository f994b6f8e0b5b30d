// Workspace settings: any text key with one text value, kept in the open
// workspace and shared with its peers. The native side reads a few keys
// itself (the project module switch, history depth, asset collection grace);
// these commands store and read any key without judging it. An editor's
// copy of a shared workspace refuses `set_workspace_setting`, changing
// nothing: the server takes settings from its owner and admins alone (the
// table's role gate, app/commands/table.cpp).
//
// | command               | answers                         | reports        |
// | get_workspace_setting | the value, or null without row  | nothing        |
// | set_workspace_setting | null                            | set_setting    |
//
// Thread safety: under the session lock (app/commands/frame.hpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/frame.hpp"
#include "app/dispatch/dispatcher.hpp"

namespace ombrel::app {

// The refusal of a change of the workspace's settings on the copy of a
// member whose role the server does not take it from.
inline constexpr std::string_view kSettingNotForThisRole =
    "Réglage refusé : votre rôle ne permet pas de modifier les réglages de ce workspace ; seuls son propriétaire "
    "et ses administrateurs le peuvent.";

TextResult<std::optional<std::string>> get_workspace_setting_in_session(WorkspaceSession& ws,
                                                                        const std::string& key);
TextResult<void> set_workspace_setting_in_session(WorkspaceSession& ws, const std::string& key,
                                                  const std::string& value);

std::vector<CommandEntry> setting_commands();

}  // namespace ombrel::app
