// Two clients sharing a workspace through the real server on 127.0.0.1: the
// owner invites, the guest joins, its role changes and its next pull brings
// the new one, an asset it adds reaches the owner through the upload and the
// owner's fetch, each sees the other in presence, and once revoked its
// round comes back blocked; a version one makes the other lists and reads.
#include <gtest/gtest.h>

#include <map>

#include "app/commands/remote_sharing.hpp"
#include "app/commands/sync.hpp"
#include "app/remote/asset_upload.hpp"
#include "app/shell/setup.hpp"
#include "app/testing/app_fixture.hpp"
#include "app/testing/in_process_server.hpp"
#include "app/testing/member_app.hpp"
#include "app/testing/real_server.hpp"
#include "core/records/object_model.hpp"
#include "core/sync/requests.hpp"
#include "json/record.hpp"
#include "server/routes/routes.hpp"
#include "server/sync/upgrade.hpp"

namespace ombrel::app {
namespace {

// The explicit length 8 covers the PNG signature; 120 filler bytes follow, 128 in all. There is no
// real image behind the signature, so nothing here may depend on decoding it.
const std::string kPeerPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(120, '\x07');

using Client = testing::MemberApp;

// The steps form one chain on a single workspace: the secret from the invitation lets B join, B's
// access id comes from A's list, and the revocations come last because B can no longer sync after
// them.
TEST(SharingPeers, OwnerAndGuestThroughTheServer) {
  testing::InProcessServer server;
  // Every later step needs the server, so a port of 0 ends the test here.
  ASSERT_NE(server.port(), 0);
  const std::string& url = server.url;

  Client a;
  Client b;
  auto made = create_remote_workspace(a.fx.app, a.db(), a.keys(),
                                      server.creation("Partagé"));
  ASSERT_TRUE(made) << made.error();
  const std::string ws = made->id;
  EXPECT_TRUE(a.round(ws).synced);

  auto invitation =
      create_workspace_invitation(a.fx.app, a.db(), a.keys(), InvitationInput{ws, "Pour B", "editor", std::nullopt, 1});
  ASSERT_TRUE(invitation) << invitation.error();
  EXPECT_EQ(invitation->invitation.role, MemberRole::Editor);
  auto invitations = list_workspace_invitations(a.db(), a.keys(), ws);
  ASSERT_TRUE(invitations) << invitations.error();
  ASSERT_EQ(invitations->size(), 1u);

  // B joins with its own database and keys; the invitation's secret is the only thing it takes
  // from A, besides the server's address and the workspace id.
  auto joined = join_remote_workspace(b.fx.app, b.db(), b.keys(), RemoteJoin{"Chez Anne", url, ws, invitation->secret});
  ASSERT_TRUE(joined) << joined.error();
  EXPECT_EQ(b.round(ws).role, "editor");

  // An asset added by B: B's upload sends it, A's fetch stores it.
  auto inserted = b.fx.call("insert_asset_raw", kPeerPng, "application/octet-stream",
                            {{"x-workspace-id", ws}, {"x-mime-type", "image/png"}});
  ASSERT_EQ(inserted.status, 200) << inserted.body;
  const std::string asset_id = json::from_text<std::string>(inserted.body).value();
  {
    // The marker is taken first and then moved into the upload, which consumes it. The call is
    // made directly, so the asset has been sent before A asks for it below.
    auto marker = remote::begin_asset_upload(ws);
    ASSERT_TRUE(marker);
    // B's stored row supplies both the token that authenticates the upload and the path of the
    // database the pending assets are read from.
    const auto row = b.row(ws);
    remote::AssetUploadInput upload{remote::http_base_of_server_url(url), ws, row.auth_token};
    remote::upload_pending_assets(std::move(*marker), upload,
                                  sync_db_steps(*b.fx.app.states.find<WorkspaceSession>(), b.db().listed, ws, row.db_path),
                                  [](remote::LogStream, const std::string&) {});
  }
  const std::string asset_args = R"({"workspaceId":")" + ws + R"(","assetId":")" + asset_id + "\"}";
  // A has not held this asset, so `true` means it was fetched from the server; the data URL is
  // then asked for with the same arguments.
  EXPECT_EQ(a.fx.call("ensure_asset_cached", asset_args).body, "true");
  auto data_url = a.fx.call("get_asset_data_url", asset_args);
  // The type in the URL is the one given in `x-mime-type`, not the `application/octet-stream` of
  // the request body. Only the prefix is compared, not the encoded bytes.
  EXPECT_TRUE(data_url.body.starts_with("\"data:image/png;base64,")) << data_url.body;

  // Presence: each sees the other, its own entry marked.
  ASSERT_TRUE(presence_heartbeat(a.db(), a.keys(), ws).value());
  // A's heartbeat came first, so B's answer can already count two members online. The result has
  // two layers, an error or an optional, and both are checked before it is read.
  auto seen_by_b = presence_heartbeat(b.db(), b.keys(), ws);
  ASSERT_TRUE(seen_by_b && *seen_by_b) << (seen_by_b ? "null" : seen_by_b.error());
  EXPECT_EQ((*seen_by_b)->online, 2u);
  // Keying by profile id makes the comparison independent of the order in which the server lists
  // members.
  std::map<std::string, bool> members;
  for (const auto& m : (*seen_by_b)->members) members[m.profile_id] = m.is_self;
  EXPECT_EQ(members, (std::map<std::string, bool>{{a.profile_id(), false}, {b.profile_id(), true}}));

  // B's role changes; B's next pull brings it.
  auto accesses = list_workspace_accesses(a.db(), a.keys(), ws);
  ASSERT_TRUE(accesses) << accesses.error();
  // The list puts the owner first and the guest second; the ids used by the refusals and changes
  // below rely on that order.
  ASSERT_EQ(accesses->size(), 2u);
  EXPECT_EQ((*accesses)[0].role, MemberRole::Owner);
  EXPECT_EQ((*accesses)[1].profile_id, b.profile_id());
  const std::string b_access = (*accesses)[1].id;
  // Four refusals in a row: the owner's role cannot be changed, role names are case-sensitive
  // ("Viewer" is invalid, "viewer" is accepted below), ownership cannot be given, and the owner's
  // access cannot be revoked.
  EXPECT_EQ(set_workspace_access_role(a.db(), a.keys(), ws, (*accesses)[0].id, "viewer").error(),
            "Le rôle du propriétaire ne se change pas.");
  EXPECT_EQ(set_workspace_access_role(a.db(), a.keys(), ws, b_access, "Viewer").error(), "rôle invalide : Viewer");
  EXPECT_EQ(set_workspace_access_role(a.db(), a.keys(), ws, b_access, "owner").error(),
            "Le rôle propriétaire ne se donne pas.");
  EXPECT_EQ(revoke_workspace_access(a.fx.app, a.db(), a.keys(), ws, (*accesses)[0].id).error(),
            "L'accès du propriétaire ne se révoque pas.");
  ASSERT_TRUE(set_workspace_access_role(a.db(), a.keys(), ws, b_access, "viewer"));
  EXPECT_EQ(b.round(ws).role, "viewer");
  // A guest's token may not manage accesses.
  EXPECT_EQ(list_workspace_accesses(b.db(), b.keys(), ws).error(), "Réservé aux administrateurs du workspace.");

  // Revoked, B comes back blocked; revoking twice is refused.
  ASSERT_TRUE(revoke_workspace_access(a.fx.app, a.db(), a.keys(), ws, b_access));
  EXPECT_EQ(revoke_workspace_access(a.fx.app, a.db(), a.keys(), ws, b_access).error(),
            "Introuvable sur ce serveur : déjà supprimé, ou workspace que ce serveur ne connaît pas pour l'instant. Réessaie plus tard, ou demande à son hôte.");
  // A revoked access shows up as a reason inside the round's result, not as a failed call.
  EXPECT_EQ(b.round(ws).blocked, "access_revoked");
  // Revoking B's access left the invitation it came from in place, so the invitation has its own
  // revocation, which succeeds once and is refused the second time.
  ASSERT_TRUE(revoke_workspace_invitation(a.fx.app, a.db(), a.keys(), ws, invitation->invitation.id));
  EXPECT_EQ(revoke_workspace_invitation(a.fx.app, a.db(), a.keys(), ws, invitation->invitation.id).error(),
            "Introuvable sur ce serveur : déjà supprimé, ou workspace que ce serveur ne connaît pas pour l'instant. Réessaie plus tard, ou demande à son hôte.");
}

TEST(SharingPeers, AVersionMadeByOneIsListedAndReadByTheOther) {
  auto handlers = server::route_handlers();
  // The sync upgrade handler is added to the route table before the table is moved into the
  // server; page text travels through that route.
  handlers["serve_sync_upgrade"] = [](const server::ServerState& s) { return server::sync::sync_upgrade_handler(s); };
  testing::InProcessServer server(std::move(handlers));
  ASSERT_NE(server.port(), 0);
  const std::string& url = server.url;

  Client a;
  Client b;
  auto made_ws = create_remote_workspace(a.fx.app, a.db(), a.keys(),
                                         server.creation("Versions"));
  ASSERT_TRUE(made_ws) << made_ws.error();
  const std::string ws = made_ws->id;
  EXPECT_TRUE(a.round(ws).synced);
  // B is invited as a viewer this time, which the refusals further down depend on.
  auto invitation =
      create_workspace_invitation(a.fx.app, a.db(), a.keys(), InvitationInput{ws, "Pour B", "viewer", std::nullopt, 1});
  ASSERT_TRUE(invitation) << invitation.error();
  auto joined = join_remote_workspace(b.fx.app, b.db(), b.keys(), RemoteJoin{"Chez Anne", url, ws, invitation->secret});
  ASSERT_TRUE(joined) << joined.error();

  // A's page reaches the server through A's round, its text through its room.
  auto opened = a.fx.call("open_workspace", R"({"workspaceId":")" + ws + R"(","name":"Versions"})");
  ASSERT_EQ(opened.status, 200) << opened.body;
  auto page = a.fx.call("create_object", R"({"object":{"object_type_id":"page","name":"Notes"}})");
  ASSERT_EQ(page.status, 200) << page.body;
  const std::string page_id = json::from_text<Object>(page.body).value().id;
  // This round carries the page to the server before any text is sent for its id.
  EXPECT_TRUE(a.round(ws).synced);
  // A first text item "abc" of client 5 in the root text "t".
  const std::string update = std::string("\x01\x01\x05\x00\x04\x01\x01t\x03" "abc\x00", 13);
  // The update was built with an explicit length of 13 because it contains zero bytes. An empty
  // optional here means that no error came back.
  ASSERT_EQ(testing::send_content_update(server.port(), ws, page_id, a.row(ws).auth_token.value(), update), std::nullopt);

  // The JSON object is left open on purpose: callers append either `}` or a label and the closing
  // brace.
  const std::string target = R"({"workspaceId":")" + ws + R"(","targetId":")" + page_id + "\"";
  auto made = a.fx.call("create_milestone_version", target + R"(,"label":"Jalon"})");
  ASSERT_EQ(made.status, 200) << made.body;
  auto meta = json::from_text<VersionMeta>(made.body);
  ASSERT_TRUE(meta) << made.body;
  EXPECT_EQ(meta->kind, "milestone");
  EXPECT_EQ(meta->label, "Jalon");
  EXPECT_EQ(meta->title, "Notes");
  EXPECT_EQ(meta->created_by, a.profile_id());

  auto listed = b.fx.call("list_versions", target + "}");
  // B's list must be A's creation reply, character for character, wrapped in brackets: one version
  // with the same metadata for both members.
  EXPECT_EQ(listed.body, "[" + made.body + "]");
  auto read = b.fx.call("get_version", R"({"workspaceId":")" + ws + R"(","versionId":")" + meta->id + "\"}");
  ASSERT_EQ(read.status, 200) << read.body;
  auto version = json::from_text<Version>(read.body);
  ASSERT_TRUE(version) << read.body;
  EXPECT_EQ(version->id, meta->id);
  EXPECT_EQ(version->contributors, std::vector<std::string>{a.profile_id()});
  // The page has received a single update, so the content of the version is exactly those 13
  // bytes.
  EXPECT_EQ(version->data, std::vector<std::uint8_t>(update.begin(), update.end()));
  ASSERT_TRUE(version->properties_snapshot) << read.body;
  EXPECT_NE(version->properties_snapshot->find(R"("name":"Notes")"), std::string::npos) << read.body;
  // An unknown version id brings the server's 404 back as a JSON string in the body, with the
  // action that failed named in it.
  EXPECT_EQ(b.fx.call("get_version", R"({"workspaceId":")" + ws + R"(","versionId":"v-9"})").body,
            json::to_text(std::string("404 : introuvable (lecture de la version)")));
  // B reads as a viewer and may not make one.
  EXPECT_EQ(b.fx.call("create_milestone_version", target + R"(,"label":"Non"})").body,
            json::to_text(std::string("403 : rôle lecteur — action réservée aux éditeurs")));

  // Deleting one is for the owner and the admins alone: the refusal names
  // them, to a viewer as to an editor, and the version stays.
  const std::string deletion = R"({"workspaceId":")" + ws + R"(","versionId":")" + meta->id + "\"}";
  const std::string admins_only = json::to_text(std::string("Réservé aux administrateurs du workspace."));
  EXPECT_EQ(b.fx.call("delete_version", deletion).body, admins_only);
  auto accesses = list_workspace_accesses(a.db(), a.keys(), ws);
  ASSERT_TRUE(accesses) << accesses.error();
  // B's access is found by profile id here, so the position in the list does not matter.
  for (const auto& access : *accesses)
    if (access.profile_id == b.profile_id()) {
      ASSERT_TRUE(set_workspace_access_role(a.db(), a.keys(), ws, access.id, "editor"));
    }
  // The round confirms that B is now an editor, so the next refusal is tested against that role
  // and not the former one.
  EXPECT_EQ(b.round(ws).role, "editor");
  EXPECT_EQ(b.fx.call("delete_version", deletion).body, admins_only);
  // After both refused deletions the list still equals the original reply, so nothing was removed
  // or altered.
  EXPECT_EQ(b.fx.call("list_versions", target + "}").body, "[" + made.body + "]");
}

}  // namespace
}  // namespace ombrel::app
