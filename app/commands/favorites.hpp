// Favorites, recent objects and the home layout: what this computer's home
// screen shows for each workspace, kept in app.db by workspace id and never
// synchronised.
//
// The single-step commands hold the AppDb lock around one app.db call and
// work with or without an open workspace. The two listings read the stored
// ids (AppDb), ask the open workspace which of them still name an object
// (session lock, one read for all ids), then delete the rows of the others
// and answer the rest (AppDb again); no two locks are held together. A
// listing for a workspace other than the open one cannot judge its rows
// against the open workspace's objects: it answers the stored ids as read
// and deletes nothing.
//
// Thread safety: main thread, one body after the other.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/commands/frame.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "app/state/app_db.hpp"

namespace ombrel::app {

TextResult<std::optional<std::string>> get_home_layout_in_app_db(AppDb& app_db,
                                                                 const std::string& workspace_id);
TextResult<void> save_home_layout_in_app_db(AppDb& app_db, const std::string& workspace_id,
                                            const std::optional<std::string>& layout);
TextResult<void> add_favorite_in_app_db(AppDb& app_db, const std::string& workspace_id,
                                        const std::string& object_id);
TextResult<void> remove_favorite_in_app_db(AppDb& app_db, const std::string& workspace_id,
                                           const std::string& object_id);
TextResult<void> reorder_favorites_in_app_db(AppDb& app_db, const std::string& workspace_id,
                                             const std::vector<std::string>& object_ids);
TextResult<void> record_recent_object_in_app_db(AppDb& app_db, const std::string& workspace_id,
                                                const std::string& object_id);
TextResult<std::vector<std::string>> list_favorites_in_app_db(AppDb& app_db, WorkspaceSession& ws,
                                                              const std::string& workspace_id);
TextResult<std::vector<std::string>> list_recent_objects_in_app_db(AppDb& app_db, WorkspaceSession& ws,
                                                                   const std::string& workspace_id);

std::vector<CommandEntry> favorite_commands();

}  // namespace ombrel::app
