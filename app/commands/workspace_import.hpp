// Workspace files coming in and going out of the list: importing a workspace
// database file (chosen in the open dialog or staged from the page's bytes),
// forgetting the local copy of a workspace held on a server, and this
// machine's address on its local network.
//
// The import accepts only the file last chosen in the dialog
// (PickedImportState) or a file of the folder `imports`, compared by their
// canonical paths, so the page cannot have any file of the disk copied in.
// The file is outside input: it is read with the schema untrusted, so its own
// views and triggers cannot call functions. A copy that fails to become a
// workspace (check, opening, migration, stripping of the sharing state) is
// deleted; only a failed app.db insert leaves it.
//
// Forgetting refuses a local workspace (its file is the original), then
// removes the row, the open session, the server's protocol level and every
// file of the folder `workspaces` whose name begins with the id and a dot.
//
// Thread safety: main thread, except `pick_workspace_file`, a task that
// waits for the dialog run on the main thread. PickedImportState and AppDb
// are each locked around one step, never together, never while a file is
// copied, opened or migrated.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch/dispatcher.hpp"
#include "app/state/app_db.hpp"
#include "app/state/app_handle.hpp"
#include "app/state/picked_import.hpp"
#include "app/state/workspace_session.hpp"
#include "core/appdb/app_db.hpp"
#include "core/appdb/secret_store.hpp"
#include "json/record.hpp"

namespace ombrel::app {

inline constexpr std::string_view kNotChosenForImport =
    "Ce fichier n'a pas été choisi dans la fenêtre d'import.";
// A dropped file whose program still had it open when it was copied.
inline constexpr std::string_view kWorkspaceFileStillOpen =
    "Ce fichier a été copié pendant qu'Ombrel l'avait ouvert, ou après un arrêt brutal : ses dernières "
    "modifications sont restées à côté de lui, dans un autre fichier, et l'importer donnerait un workspace "
    "incomplet. Fermez Ombrel sur l'ordinateur qui a ce workspace (après un arrêt brutal, rouvrez-le puis "
    "fermez-le) et copiez à nouveau le fichier, ou importez-le avec « Parcourir… » sur cet ordinateur-là.";
inline constexpr std::string_view kNotAWorkspaceFile = "Ce fichier n'est pas un workspace Ombrel valide.";
inline constexpr std::string_view kLocalWorkspaceNotForgotten =
    "Workspace local : sa base est l'original, elle ne se supprime pas ainsi.";

struct PickedWorkspaceFile {
  std::string path;
  std::string file_name;
  friend bool operator==(const PickedWorkspaceFile&, const PickedWorkspaceFile&) = default;
};
constexpr auto describe(std::type_identity<PickedWorkspaceFile>) {
  using json::field;
  return json::record("PickedWorkspaceFile", field("path", &PickedWorkspaceFile::path),
                      field("file_name", &PickedWorkspaceFile::file_name));
}

// Succeeds when the file is a workspace database of either layout (a table
// `nodes` or `objects`).
std::expected<void, std::string> validate_workspace_file(const std::filesystem::path& path);

std::expected<std::optional<PickedWorkspaceFile>, std::string> pick_workspace_file(App& app,
                                                                                   PickedImportState& picked);
// The bytes written to a new file of `imports`, after emptying the folder;
// the file's full path. Bytes that are those of a workspace file of this
// machine give that file's path instead, taken as chosen in the dialog: the
// copy then reads what its log still holds.
std::expected<std::string, std::string> stage_import_file(const App& app, PickedImportState& picked,
                                                          const std::optional<std::string>& body);
std::expected<WorkspaceEntry, std::string> import_workspace_db(const App& app, AppDb& app_db,
                                                               const SecretStore& secrets,
                                                               PickedImportState& picked,
                                                               const std::string& name,
                                                               const std::string& src_path);

std::expected<void, std::string> forget_workspace(App& app, AppDb& app_db, const SecretStore& secrets,
                                                  WorkspaceSession& session, const std::string& id);
// The local address of the route out of the machine; nothing when there is
// none or it is loopback.
std::optional<std::string> local_ip_address();

std::vector<CommandEntry> workspace_import_commands();

}  // namespace ombrel::app
