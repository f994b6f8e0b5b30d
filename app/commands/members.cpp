/*
 * Carries out the member commands on the open workspace and answers with the refreshed list. Each
 * session function passes a lambda to one shared frame, which locks the session, checks the
 * workspace, runs the lambda and reads the list back under the same lock. The lambdas write the
 * row first and queue the matching op afterwards, so a failed write queues nothing. Inserted
 * usernames pass through one derivation, which makes different spellings of a name meet on the
 * same row.
 */
#include "app/commands/members.hpp"

#include "core/appdb/app_db.hpp"
#include "core/base/text.hpp"
#include "core/query/members.hpp"
#include "core/schema/metadata_revision.hpp"

namespace ombrel::app {

namespace {

// Counted in bytes, which equal characters here: the mapped name is pure ASCII, so the cut cannot
// split a UTF-8 sequence.
constexpr std::size_t kMaxUsernameLength = 32;

// The member frame: session lock, its own no-open text, the named
// workspace checked before any database work.
template <class Body>
TextResult<MemberList> with_members(WorkspaceSession& ws, const std::string& workspace_id, Body&& body) {
  auto lock = lock_state(ws.mutex);
  if (!lock) return std::unexpected(std::move(lock.error()));
  if (!ws.open) return std::unexpected(std::string(kMembersNoWorkspaceOpen));
  if (ws.open->workspace_id != workspace_id)
    return std::unexpected("Le workspace " + workspace_id + " n'est pas le workspace ouvert");
  if (TextResult<void> done = body(*ws.open); !done) return std::unexpected(std::move(done.error()));
  // Read after the body, so the answer shows its change. A failure here reports an error although
  // the body's rows and queued ops stay.
  auto list = list_members_and_owner(ws.open->conn);
  if (!list) return std::unexpected(list.error().display());
  return std::move(*list);
}

TextResult<void> text_status(Status status) {
  if (!status) return std::unexpected(status.error().display());
  return {};
}

// The server takes from an admin no change that gives the role owner or
// changes the owner's, and drops it without a word (the role gate of the
// command table refuses the members' changes to the roles below).
TextResult<void> admins_refusal(OpenWorkspace& open, const std::string& username, const std::string& role) {
  if (!open.remote) return {};
  auto mine = read_copy_role(open.conn);
  if (!mine) return std::unexpected(mine.error().display());
  // A role that is not known yet is an empty optional and passes, like the roles other than admin.
  if (*mine != std::optional<std::string>("admin")) return {};
  auto held = get_member_role(open.conn, username);
  if (!held) return std::unexpected(held.error().display());
  // The first half tests the role asked for, the second the role held now. With ana as owner and
  // bob as member, bob to owner fails on the first and ana to member on the second. An unknown
  // username holds no role.
  if (role == "owner" || *held == std::optional<std::string>("owner"))
    return std::unexpected(std::string(kMembersOwnerRoleNotForThisRole));
  return {};
}

}  // namespace

std::string derive_member_username(std::string_view preferred, std::string_view fallback) {
  std::string_view chosen = trim_unicode_space(preferred);
  if (chosen.empty()) chosen = trim_unicode_space(fallback);
  // Lower-casing can add characters, so it precedes the mapping: "İ" becomes i plus a combining
  // dot, which then maps to "i_".
  const std::string lowered = lower_case_unicode(chosen);
  // One '_' per character (not per byte): a UTF-8 lead byte starts a
  // character, continuation bytes (10xxxxxx) add nothing.
  std::string mapped;
  mapped.reserve(lowered.size());
  for (unsigned char c : lowered) {
    // An é is the bytes C3 A9: C3 yields one '_' and A9 is skipped here.
    if ((c & 0xC0) == 0x80) continue;
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    mapped.push_back(kept ? static_cast<char>(c) : '_');
  }
  const auto first = mapped.find_first_not_of('_');
  // Reached for blank input, where `mapped` is empty, and for text such as "日本語", which maps to
  // "___".
  if (first == std::string::npos) return "user";
  const auto last = mapped.find_last_not_of('_');
  std::string out = mapped.substr(first, last - first + 1);
  // The cut follows the trimming, so a '_' in 32nd place stays: 31 letters, a space and "fgh" give
  // the 31 letters and '_'.
  if (out.size() > kMaxUsernameLength) out.resize(kMaxUsernameLength);
  return out;
}

TextResult<MemberList> get_members_in_session(AppDb& app_db, WorkspaceSession& ws,
                                              const std::string& workspace_id, const std::string& username,
                                              const std::string& display_name, const std::string& email) {
  std::string profile_id;
  {
    auto lock = lock_state(app_db.mutex);
    if (!lock) return std::unexpected(std::move(lock.error()));
    auto profile = get_or_create_user_profile(app_db.conn);
    if (!profile) return std::unexpected(profile.error().display());
    profile_id = profile->id;
  }
  const std::string member = derive_member_username(username, display_name);
  // A display name with visible text is kept as typed, outer spaces included.
  const std::string name = trim_unicode_space(display_name).empty() ? member : display_name;
  return with_members(ws, workspace_id, [&](OpenWorkspace& open) -> TextResult<void> {
    if (!open.remote) {
      if (auto owner = ensure_owner_member(open.conn, member, name, email, kOwnerColor); !owner)
        return text_status(owner);
      if (auto linked = link_member_profile(open.conn, member, profile_id); !linked)
        return std::unexpected(linked.error().display());
      return {};
    }
    // Looked up before the insert, because the decision to announce below depends on whether the
    // row is new.
    auto exists = member_exists(open.conn, member);
    if (!exists) return std::unexpected(exists.error().display());
    if (!*exists) {
      if (auto inserted = insert_member(open.conn, member, name, email); !inserted)
        return text_status(inserted);
    }
    auto linked = link_member_profile(open.conn, member, profile_id);
    if (!linked) return std::unexpected(linked.error().display());
    // An existing row whose link did not change has nothing to announce. A new row goes on, and so
    // does an old one whose profile id was just replaced.
    if (*exists && !*linked) return {};
    // Read back so that the op carries the row as stored, with its linked profile id.
    auto found = find_member(open.conn, member);
    if (!found) return std::unexpected(found.error().display());
    if (!*found) return std::unexpected("membre « " + member + " » introuvable après inscription");
    Member announced = std::move(**found);
    // The op says "member" whatever role the local row holds.
    announced.role = "member";
    queue_push(open, MetadataOp::UpsertMember{std::move(announced)});
    return {};
  });
}

TextResult<MemberList> add_member_in_session(WorkspaceSession& ws, const std::string& workspace_id,
                                             const std::string& username, const std::string& display_name,
                                             const std::string& email) {
  return with_members(ws, workspace_id, [&](OpenWorkspace& open) -> TextResult<void> {
    // Derived before the lookup, so "JEAN DUPONT" collides with an existing jean_dupont.
    const std::string member = derive_member_username(username, display_name);
    auto exists = member_exists(open.conn, member);
    if (!exists) return std::unexpected(exists.error().display());
    if (*exists) return std::unexpected("Le membre « " + member + " » existe déjà.");
    if (auto inserted = insert_member(open.conn, member, display_name, email); !inserted)
      return text_status(inserted);
    queue_push(open, MetadataOp::UpsertMember{Member{member, display_name, email, "member", std::nullopt}});
    return {};
  });
}

TextResult<MemberList> remove_member_in_session(WorkspaceSession& ws, const std::string& workspace_id,
                                                const std::string& username) {
  return with_members(ws, workspace_id, [&](OpenWorkspace& open) -> TextResult<void> {
    auto role = get_member_role(open.conn, username);
    if (!role) return std::unexpected(role.error().display());
    // An unknown username has no role and passes; the op is then queued even though no row was
    // deleted.
    if (*role && **role == "owner")
      return std::unexpected(std::string("Impossible de retirer l'owner du workspace."));
    if (auto deleted = delete_member(open.conn, username); !deleted) return text_status(deleted);
    queue_push(open, MetadataOp::RemoveMember{username});
    return {};
  });
}

TextResult<MemberList> update_member_role_in_session(WorkspaceSession& ws, const std::string& workspace_id,
                                                     const std::string& username, const std::string& role) {
  return with_members(ws, workspace_id, [&](OpenWorkspace& open) -> TextResult<void> {
    if (auto refused = admins_refusal(open, username, role); !refused) return refused;
    if (auto set = set_member_row_role(open.conn, username, role); !set) return text_status(set);
    // Row and op can differ: for "admin" the local row holds "member" while the op says "admin".
    queue_push(open, MetadataOp::SetMemberRole{username, role});
    return {};
  });
}

std::vector<CommandEntry> member_commands() {
  using S = std::string;
  using Ws = std::shared_ptr<WorkspaceSession>;
  // Descriptors match the lambda's parameters by position. Several are plain strings, so swapping
  // displayName and email would still compile and bind the wrong values.
  const arg::State<WorkspaceSession> state{"state"};
  const arg::Json<S> workspace{"workspaceId"};
  return {
      command(
          "get_members", Execution::Sync,
          [](const Ws& ws, const std::shared_ptr<AppDb>& db, const S& id, const S& username, const S& name,
             const S& email) { return get_members_in_session(*db, *ws, id, username, name, email); },
          state, arg::State<AppDb>{"appState"}, workspace, arg::Json<S>{"username"},
          arg::Json<S>{"displayName"}, arg::Json<S>{"email"}),
      command(
          "add_member", Execution::Sync,
          [](const Ws& ws, const S& id, const S& username, const S& name, const S& email) {
            return add_member_in_session(*ws, id, username, name, email);
          },
          state, workspace, arg::Json<S>{"username"}, arg::Json<S>{"displayName"}, arg::Json<S>{"email"}),
      command(
          "remove_member", Execution::Sync,
          [](const Ws& ws, const S& id, const S& username) {
            return remove_member_in_session(*ws, id, username);
          },
          state, workspace, arg::Json<S>{"username"}),
      command(
          "update_member_role", Execution::Sync,
          [](const Ws& ws, const S& id, const S& username, const S& role) {
            return update_member_role_in_session(*ws, id, username, role);
          },
          state, workspace, arg::Json<S>{"username"}, arg::Json<S>{"role"}),
  };
}

}  // namespace ombrel::app
