#include "app/commands/table.hpp"

#include <iterator>

#include "app/commands/assets.hpp"
#include "app/commands/content.hpp"
#include "app/commands/export.hpp"
#include "app/commands/favorites.hpp"
#include "app/commands/history.hpp"
#include "app/commands/members.hpp"
#include "app/commands/object_types.hpp"
#include "app/commands/objects.hpp"
#include "app/commands/pm.hpp"
#include "app/commands/preferences.hpp"
#include "app/commands/properties.hpp"
#include "app/commands/release_notes.hpp"
#include "app/commands/remote_sharing.hpp"
#include "app/commands/search.hpp"
#include "app/commands/settings.hpp"
#include "app/commands/sync.hpp"
#include "app/commands/tags.hpp"
#include "app/commands/templates.hpp"
#include "app/commands/themes.hpp"
#include "app/commands/trash.hpp"
#include "app/commands/tree.hpp"
#include "app/commands/type_deletion.hpp"
#include "app/commands/type_suggestions.hpp"
#include "app/commands/workspace_session.hpp"
#include "app/commands/workspace_import.hpp"
#include "app/commands/workspaces.hpp"
#include "app/state/picked_import.hpp"
#include "app/state/spellcheck_switch.hpp"
#include "app/state/workspace_session.hpp"

namespace ombrel::app {

void manage_start_states(App& app) {
  app.states.manage(std::make_shared<WorkspaceSession>());
  app.states.manage(std::make_shared<PickedImportState>());
  app.states.manage(std::make_shared<SpellcheckSwitch>());
  install_remote_asset_fetch();
}

std::vector<CommandEntry> command_table() {
  std::vector<CommandEntry> table;
  for (auto group : {preference_commands, release_note_commands, export_commands, workspace_commands,
                     workspace_session_commands, sync_commands, object_commands, tree_commands,
                     tag_commands, object_type_commands, property_commands, pm_commands, setting_commands,
                     member_commands, favorite_commands, theme_commands, asset_commands, trash_commands,
                     history_commands, template_commands, type_deletion_commands, type_suggestion_commands,
                     search_commands, content_commands, workspace_import_commands, remote_sharing_commands}) {
    auto rows = group();
    table.insert(table.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  }
  return table;
}

}  // namespace ombrel::app
