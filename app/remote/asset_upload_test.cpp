/*
 * Runs whole upload tasks against a scripted local HTTP server and a migrated workspace database,
 * then reads three results: the ids still queued, the lines logged and the refusals told to the
 * uploader. The fixture fills the queue and runs a task to its end on the calling thread, so a
 * test can check the results as soon as `run` returns. Plain tests cover the refusal text and the
 * markers without a server. The set of uploads in flight is shared by the whole process, so a
 * marker left alive in one test would block the next upload of the same workspace.
 */
#include "app/remote/asset_upload.hpp"

#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "app/testing/fake_workspace_server.hpp"
#include "core/content/assets.hpp"
#include "core/query/assets.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel::app::remote {
namespace {

using testing::FakeWorkspaceServer;
using testing::ScriptedReply;

class AssetUpload : public testing::MigratedWorkspace {
 protected:
  // Assets of 1, 2, ... n bytes, queued largest first.
  std::vector<std::string> add_assets(std::size_t n) {
    std::vector<std::string> ids(n);
    // The test comes before the decrement, so the unsigned index runs from n - 1 down to 0 and n =
    // 0 adds nothing. With n = 3 the sizes are queued as 3, 2, 1 while `ids[0]` is still the
    // 1-byte asset: `ids` follows the expected sending order, and insertion order alone cannot
    // produce it.
    for (std::size_t i = n; i-- > 0;) {
      // Length and letter both depend on the index ("a", "bb", "ccc"), so a request body tells
      // which asset it carries.
      std::vector<std::uint8_t> bytes(i + 1, static_cast<std::uint8_t>('a' + i));
      auto id = insert_asset_row(conn(), "image/png", bytes);
      EXPECT_TRUE(id);
      EXPECT_TRUE(queue_asset_upload(conn(), *id));
      ids[i] = *id;
    }
    return ids;
  }
  std::vector<std::string> pending() { return list_pending_asset_uploads(conn()).value(); }
  void run(const FakeWorkspaceServer& server, std::optional<std::string> token = std::string("tok-up")) {
    // Fails if an earlier task still holds the workspace, so a second `run` in one test also
    // checks that the first freed its marker. The assertion leaves only this helper, not the
    // calling test.
    auto marker = begin_asset_upload(ws_);
    ASSERT_TRUE(marker);
    AssetUploadInput in;
    // The trailing slash must not show up in the request path, which the first test compares in
    // full.
    in.base = server.base_url() + "/";
    in.workspace_id = ws_;
    in.token = std::move(token);
    // The waiting form runs every step on the calling thread, so these callbacks fill plain
    // vectors without a lock.
    in.refused = [this](const AssetRefusal& refusal) { refusals_.push_back(refusal); };
    upload_pending_assets(std::move(*marker), in, [this](const DbStep& step) { return step(conn()); },
                          [this](LogStream, const std::string& line) { lines_.push_back(line); });
  }
  bool logged(std::string_view piece) const {
    return std::ranges::any_of(lines_, [&](const std::string& l) { return l.find(piece) != std::string::npos; });
  }

  std::string ws_ = "ws-up";
  // Both lists keep growing across `run` calls within a test; a test that counts per run has to
  // clear them first.
  std::vector<std::string> lines_;
  std::vector<AssetRefusal> refusals_;
};

TEST_F(AssetUpload, TheEightSmallestGoFirst) {
  auto ids = add_assets(10);
  FakeWorkspaceServer server;
  server.set_handler([](const testing::RecordedRequest&) { return ScriptedReply::from_server(204); });
  run(server);
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(seen[i].method, "POST");
    EXPECT_EQ(seen[i].target, "/workspace/ws-up/asset/" + ids[i]);
    EXPECT_EQ(seen[i].body, std::string(i + 1, static_cast<char>('a' + i)));
    EXPECT_EQ(seen[i].header("content-type"), "image/png");
    EXPECT_EQ(seen[i].header("authorization"), "Bearer tok-up");
  }
  // Ten queued less the eight one task may take leaves the assets of 9 and 10 bytes.
  EXPECT_EQ(pending(), (std::vector<std::string>{ids[8], ids[9]}));
  EXPECT_TRUE(lines_.empty());
}

// The server's own answers carry its protocol header; an answer without it
// (a router's body limit, a proxy's 5xx or 403, a captive portal's 200
// page, a bare 204) is the path's: the asset waits for a later round and
// the log says the server was not reached.
TEST_F(AssetUpload, RepliesDecideWhatIsForgotten) {
  // The same status appears with and without the server's header, because the header decides as
  // much as the number: a 413 from the server drops the id and tells the uploader, a 413 from the
  // path does neither.
  const struct {
    unsigned status;
    bool from_server;
    bool forgotten;
    bool told;  // to the uploader: the others will never see it
    // A piece of the one line expected; empty means that nothing may be logged.
    std::string log;
  } cases[] = {
      {200, true, true, false, ""},
      {204, true, true, false, ""},
      {299, true, true, false, ""},  // the last of the successes; 300 is none
      {300, true, false, false, " : HTTP 300 "},
      {200, false, false, false, " injoignable : HTTP 200 OK — retentera"},
      {204, false, false, false, " injoignable : HTTP 204 No Content — retentera"},
      {403, true, false, false, "refusé (viewer) — gardé en attente"},
      {413, true, true, true, "refusé par le serveur (HTTP 413, 1 octets) — abandonné"},
      {415, true, true, true, "(HTTP 415, 1 octets)"},
      {507, true, true, true, "(HTTP 507, 1 octets)"},
      {500, true, false, false, " : HTTP 500 Internal Server Error — retentera"},
      {302, true, false, false, " : HTTP 302 Found — retentera"},
      {413, false, false, false, " injoignable : HTTP 413 Payload Too Large — retentera"},
      {415, false, false, false, " injoignable : HTTP 415 Unsupported Media Type — retentera"},
      {507, false, false, false, " injoignable : HTTP 507 Insufficient Storage — retentera"},
      {403, false, false, false, " injoignable : HTTP 403 Forbidden — retentera"},
      {502, false, false, false, " injoignable : HTTP 502 Bad Gateway — retentera"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + (c.from_server ? " du serveur" : " du chemin"));
    // The cases share one database, and several keep their id. An asset left over from the 300
    // case would be sent in the next one too, which scripts a single reply.
    ASSERT_TRUE(conn().execute_batch("DELETE FROM pending_asset_uploads; DELETE FROM assets;"));
    lines_.clear();
    refusals_.clear();
    auto ids = add_assets(1);
    FakeWorkspaceServer server;
    std::vector<std::pair<std::string, std::string>> headers;
    if (c.from_server) headers.emplace_back("x-ombrel-protocol", "12");
    server.script(ScriptedReply::of(c.status, "", headers));
    run(server);
    EXPECT_EQ(pending().empty(), c.forgotten);
    ASSERT_EQ(refusals_.size(), c.told ? 1u : 0u);
    if (c.told) {
      EXPECT_EQ(refusals_[0].asset_id, ids[0]);
      EXPECT_EQ(refusals_[0].status, c.status);
      EXPECT_EQ(refusals_[0].bytes, 1u);
      EXPECT_EQ(refusals_[0].mime_type, "image/png");
    }
    // One line per reply: a reply told as kept is not told as retried too.
    ASSERT_EQ(lines_.size(), c.log.empty() ? 0u : 1u) << (lines_.empty() ? "" : lines_.back());
    if (!c.log.empty()) {
      EXPECT_NE(lines_[0].find(c.log), std::string::npos) << lines_[0];
    }
  }
}

// A picture and its smaller variants bear one name: the uploader hears of
// it once; a file without a name is told of by itself.
TEST_F(AssetUpload, EachNameIsToldOnceAndItsNoteGoesWithTheUpload) {
  auto ids = add_assets(4);
  note_asset_file_name(ids[0], "photo.jpg");
  note_asset_file_name(ids[1], "photo.jpg");
  note_asset_file_name(ids[3], "accepté.png");
  FakeWorkspaceServer server;
  // Replies are used in sending order, smallest asset first: the two named photo.jpg and the
  // nameless one are refused, the 4-byte one is stored.
  for (unsigned status : {507u, 507u, 507u, 204u}) server.script(ScriptedReply::of(status, "", {{"x-ombrel-protocol", "12"}}));
  run(server);
  // Three refusals give two tellings, since the second photo.jpg is already in the task's `told`.
  // A nameless refusal skips that check.
  ASSERT_EQ(refusals_.size(), 2u);
  EXPECT_EQ(refusals_[0].file_name, "photo.jpg");
  EXPECT_EQ(refusals_[0].asset_id, ids[0]);
  EXPECT_EQ(refusals_[1].file_name, std::nullopt);
  EXPECT_EQ(refusals_[1].asset_id, ids[2]);
  EXPECT_TRUE(pending().empty());
  // The accepted asset's name went with its upload: a later refusal of the
  // same id would be nameless.
  ASSERT_TRUE(queue_asset_upload(conn(), ids[3]));
  server.script(ScriptedReply::of(507, "", {{"x-ombrel-protocol", "12"}}));
  // A new task starts with an empty `told`, so the missing name can only come from the note having
  // been taken at the 204.
  run(server);
  ASSERT_EQ(refusals_.size(), 3u);
  EXPECT_EQ(refusals_[2].file_name, std::nullopt);
}

TEST(AssetRefusalMessage, SaysWhichFileWhyAndWhatItMeans) {
  const std::string_view after = " Il reste sur cet ordinateur, mais les autres membres ne le verront pas.";
  // The sizes follow from dividing by 1024: 2,516,582 bytes are 2457.6 Ko, then 2.4 Mo with one
  // decimal; 700,000 bytes are 683.6 Ko, rounded to 684. The subtype is cut at "+", so svg+xml
  // reads SVG.
  const struct {
    AssetRefusal refusal;
    std::string text;
  } cases[] = {
      {{"a", 507, 2'516'582, "image/jpeg", "photo.jpg"},
       "Le fichier « photo.jpg » (2,4 Mo) n'a pas pu être envoyé au serveur du workspace « Atelier » : l'espace de "
       "fichiers de ce workspace est plein sur le serveur."},
      {{"a", 413, 80u * 1024 * 1024, "video/mp4", "film.mp4"},
       "Le fichier « film.mp4 » (80 Mo) n'a pas pu être envoyé au serveur du workspace « Atelier » : il dépasse la "
       "taille que le serveur accepte."},
      {{"a", 415, 1, "image/svg+xml", std::nullopt},
       "Un fichier (image SVG, 1 octet) n'a pas pu être envoyé au serveur du workspace « Atelier » : le serveur "
       "n'accepte pas ce type de fichier."},
      {{"a", 507, 3'000, "application/pdf", std::nullopt},
       "Un fichier (fichier, 2,9 Ko) n'a pas pu être envoyé au serveur du workspace « Atelier » : l'espace de "
       "fichiers de ce workspace est plein sur le serveur."},
      {{"a", 507, 700'000, "video/webm", std::nullopt},
       "Un fichier (vidéo WEBM, 684 Ko) n'a pas pu être envoyé au serveur du workspace « Atelier » : l'espace de "
       "fichiers de ce workspace est plein sur le serveur."},
  };
  for (const auto& c : cases) EXPECT_EQ(asset_refusal_message(c.refusal, "Atelier"), c.text + std::string(after));
  // The size at each change of unit and of decimals.
  const struct {
    // A value of exactly 1024 moves to the next unit, and a value of exactly 10 already loses its
    // decimal.
    std::size_t bytes;
    std::string_view words;
  } sizes[] = {{1023, "1023 octets"}, {1024, "1,0 Ko"},        {10 * 1024, "10 Ko"},
               {1024 * 1024, "1,0 Mo"}, {10 * 1024 * 1024, "10 Mo"}};
  for (const auto& s : sizes) {
    const std::string text = asset_refusal_message({"a", 507, s.bytes, "image/png", "f.png"}, "Atelier");
    EXPECT_TRUE(text.starts_with("Le fichier « f.png » (" + std::string(s.words) + ") ")) << text;
  }
}

TEST_F(AssetUpload, A401EndsTheTaskAndKeepsTheRest) {
  auto ids = add_assets(4);
  FakeWorkspaceServer server;
  server.script(ScriptedReply::from_server(201));
  // This reply has no protocol header, yet it must count as a 401 and not as an answer from the
  // path, which would let the task go on to the third asset.
  server.script(ScriptedReply::of(401));
  run(server, std::nullopt);
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_FALSE(server.requests()[0].has_header("authorization"));
  // The refused asset stays queued with the two never sent: `handle` returns the failure before
  // anything is forgotten.
  EXPECT_EQ(pending(), (std::vector<std::string>{ids[1], ids[2], ids[3]}));
  EXPECT_TRUE(logged("[ombrel] téléversement d'assets de ws-up : 401 : token invalide ou révoqué"));
}

TEST_F(AssetUpload, UnreachableServerKeepsEverything) {
  add_assets(2);
  std::string base;
  {
    // Destroyed at the end of the block, which leaves a well-formed address with no server behind
    // it.
    FakeWorkspaceServer gone;
    base = gone.base_url();
  }
  auto marker = begin_asset_upload(ws_);
  ASSERT_TRUE(marker);
  AssetUploadInput in;
  in.base = base;
  in.workspace_id = ws_;
  upload_pending_assets(std::move(*marker), in, [this](const DbStep& step) { return step(conn()); },
                        [this](LogStream, const std::string& line) { lines_.push_back(line); });
  EXPECT_EQ(pending().size(), 2u);
  // One line per asset: a failed connection does not end the task, so the second asset is tried as
  // well.
  EXPECT_EQ(lines_.size(), 2u);
  EXPECT_TRUE(logged("injoignable : "));
}

// A server (or a proxy) that takes the upload and never answers: the task
// ends well before its total, keeps the asset for a later round and frees
// the workspace's marker for the next upload.
TEST_F(AssetUpload, AStalledUploadEndsAndKeepsItsAsset) {
  auto ids = add_assets(1);
  std::optional<FakeWorkspaceServer> server(std::in_place);
  server->script(ScriptedReply::in_mode(ScriptedReply::Mode::Silent));
  // Runs on its own thread so that the wait can be timed; the fixture's lists belong to that
  // thread until `get` returns.
  auto ended = std::async(std::launch::async, [&] { run(*server); });
  // 120 seconds lies between the 30 of the inactivity limit and the 600 of the total, so only the
  // inactivity limit can end the request in time.
  const bool in_time = ended.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
  server.reset();  // ends a request still held
  ended.get();
  EXPECT_TRUE(in_time) << "the upload still waited on its stalled request";
  EXPECT_EQ(pending(), ids);
  EXPECT_TRUE(logged("retentera"));
  EXPECT_TRUE(begin_asset_upload(ws_).has_value());
}

TEST_F(AssetUpload, AnIdWithoutItsAssetIsForgottenWithoutARequest) {
  // The queue takes an id that has no asset row; the task finds no content for it, drops the id
  // and moves on.
  ASSERT_TRUE(queue_asset_upload(conn(), "gone-asset"));
  FakeWorkspaceServer server;
  run(server);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(pending().empty());
}

TEST(AssetUploadMarker, OneTaskPerWorkspace) {
  auto first = begin_asset_upload("ws-marker");
  ASSERT_TRUE(first);
  // A refused attempt holds no marker, so it leaves the first one's entry alone.
  EXPECT_FALSE(begin_asset_upload("ws-marker"));
  EXPECT_TRUE(begin_asset_upload("ws-other"));
  first.reset();
  EXPECT_TRUE(begin_asset_upload("ws-marker"));
}

TEST(AssetUploadMarker, ForgettingTheWorkspaceFreesItsEntryAndOutdatesTheOldMarker) {
  auto old_task = begin_asset_upload("ws-forgotten");
  ASSERT_TRUE(old_task);
  // The check copies the id and the generation, so it can still be called after its marker is
  // destroyed.
  auto old_current = old_task->current_check();
  EXPECT_TRUE(old_current());
  forget_asset_upload("ws-forgotten");
  EXPECT_FALSE(old_current());
  // Joined again: a new task may start at once, and the old one's end
  // leaves the new entry in place.
  auto new_task = begin_asset_upload("ws-forgotten");
  ASSERT_TRUE(new_task);
  // The name is in the set again, so only the generation tells the old task from the new one.
  EXPECT_FALSE(old_current());
  old_task.reset();
  EXPECT_FALSE(begin_asset_upload("ws-forgotten"));
  EXPECT_TRUE(new_task->current_check()());
  forget_asset_upload("ws-never-started");  // nothing to remove is fine
}

TEST_F(AssetUpload, AForgottenWorkspaceStopsItsTaskBeforeTheNextAsset) {
  add_assets(3);
  FakeWorkspaceServer server;
  // The workspace is forgotten while the first upload is answered.
  server.set_handler([this](const testing::RecordedRequest&) {
    // Runs before the reply goes out. The 204 is still handled and its asset forgotten; the task
    // then finds its marker stale before reading the second asset.
    forget_asset_upload(ws_);
    return ScriptedReply::from_server(204);
  });
  run(server);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(begin_asset_upload(ws_));
}

}  // namespace
}  // namespace ombrel::app::remote
