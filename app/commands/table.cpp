#include "app/commands/table.hpp"

#include "app/commands/export.hpp"
#include "app/commands/preferences.hpp"
#include "app/commands/release_notes.hpp"
#include "app/platform/page_access.hpp"
#include "app/state/picked_import.hpp"
#include "app/state/spellcheck_switch.hpp"
#include "app/state/workspace_session.hpp"

namespace ombrel::app {

void manage_start_states(App& app) {
  app.states.manage(std::make_shared<WorkspaceSession>());
  app.states.manage(std::make_shared<PickedImportState>());
  app.states.manage(std::make_shared<SpellcheckSwitch>());
}

std::vector<CommandEntry> command_table() {
  using S = std::string;
  constexpr auto Sync = Execution::Sync;
  constexpr auto Async = Execution::Async;
  return {
      command("get_preferences", Sync, get_preferences, arg::AppHandle{}),
      command("save_preferences", Sync, save_preferences, arg::AppHandle{}, arg::Json<Preferences>{"prefs"}),
      command("should_show_onboarding", Sync, should_show_onboarding, arg::AppHandle{}),
      command("set_spellcheck_enabled", Sync,
              [](bool enabled, const std::shared_ptr<SpellcheckSwitch>& spellcheck) {
                set_spellcheck_enabled(spellcheck, enabled);
              },
              arg::Json<bool>{"enabled"}, arg::State<SpellcheckSwitch>{"spellcheck"}),
      command("mark_release_note_seen", Sync, write_seen_release_note, arg::AppHandle{}, arg::Json<S>{"version"}),
      command("release_note_to_show", Async,
              [](App& app, const std::shared_ptr<ExistingInstall>& existing) {
                return release_note_to_show(app, *existing, platform::running_version(), {std::string(platform::product_site())});
              },
              arg::AppHandle{}, arg::State<ExistingInstall>{"state"}),
      command("save_text_file", Async, save_text_file_dialog, arg::AppHandle{}, arg::CallingWindow{},
              arg::Json<S>{"fileName"}, arg::Json<S>{"extension"}, arg::Json<S>{"contents"}),
      command("save_png_file", Async, save_png_file_request, arg::AppHandle{}, arg::CallingWindow{}, arg::Raw{}),
  };
}

}  // namespace ombrel::app
