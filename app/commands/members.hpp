// Member commands: read and edit the member list of the open workspace.
// Each names the workspace it means and answers the whole list with its
// owner, so the page refreshes its members screen from any of them.
//
// | command            | writes                                   | reports          |
// | get_members        | the local user: owner of a workspace     | upsert_member    |
// |                    | without members, or (held on a server) a | (server only,    |
// |                    | member linked to the local profile       | when it changed) |
// | add_member         | a new member under the derived username  | upsert_member    |
// | remove_member      | every row of the username (never owner)  | remove_member    |
// | update_member_role | "owner" or "member"; the op keeps the    | set_member_role  |
// |                    | role as given                            |                  |
//
// An editor's copy of a shared workspace refuses the last three, changing
// nothing: the server takes them from its owner and admins alone (the
// table's role gate, app/commands/table.cpp); an admin's refuses
// `update_member_role` to the role owner or of a member whose role is
// owner, which the server takes from the owner alone.
//
// The frame differs from the other workspace commands: its own no-open
// text, and the named workspace must be the open one before any database
// work. Each write is its own statement; work done before a failure stays.
// `get_members` reads the local profile under the AppDb lock and releases it
// before taking the session lock.
//
// Thread safety: main thread; under the session lock (app/commands/frame.hpp).
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/commands/frame.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "app/state/app_db.hpp"
#include "core/access/members.hpp"
#include "json/record.hpp"

namespace ombrel {

constexpr auto describe(std::type_identity<MemberList>) {
  return json::record("MemberList", json::field("owner", &MemberList::owner),
                      json::field("members", &MemberList::members));
}

}  // namespace ombrel

namespace ombrel::app {

inline constexpr std::string_view kMembersNoWorkspaceOpen =
    "Aucun workspace ouvert (open_workspace_nodes d'abord)";
// The refusal of a change of the members on the copy of a member whose role
// the server does not take it from.
inline constexpr std::string_view kMembersNotForThisRole =
    "Membres inchangés : votre rôle ne permet pas d'ajouter ni de retirer des membres de ce workspace, ni de "
    "changer leur rôle ; seuls son propriétaire et ses administrateurs le peuvent.";
// The refusal, on an admin's copy, of a change that gives the role owner or
// changes the owner's: the server takes those from the owner alone.
inline constexpr std::string_view kMembersOwnerRoleNotForThisRole =
    "Rôle inchangé : seul le propriétaire de ce workspace peut nommer un propriétaire ou changer le rôle d'un "
    "propriétaire.";
// The colour of the local user when it becomes owner of a new workspace.
inline constexpr std::string_view kOwnerColor = "#4a90d9";

// What the user typed turned into a member username: the preferred text,
// else the fallback, trimmed, lower-cased (full Unicode mapping), every
// character but ASCII letters, digits and '-' made '_', the '_' at both ends
// dropped, cut to 32 characters; "user" when nothing is left.
std::string derive_member_username(std::string_view preferred, std::string_view fallback);

TextResult<MemberList> get_members_in_session(AppDb& app_db, WorkspaceSession& ws,
                                              const std::string& workspace_id, const std::string& username,
                                              const std::string& display_name, const std::string& email);
TextResult<MemberList> add_member_in_session(WorkspaceSession& ws, const std::string& workspace_id,
                                             const std::string& username, const std::string& display_name,
                                             const std::string& email);
TextResult<MemberList> remove_member_in_session(WorkspaceSession& ws, const std::string& workspace_id,
                                                const std::string& username);
TextResult<MemberList> update_member_role_in_session(WorkspaceSession& ws, const std::string& workspace_id,
                                                     const std::string& username, const std::string& role);

std::vector<CommandEntry> member_commands();

}  // namespace ombrel::app
