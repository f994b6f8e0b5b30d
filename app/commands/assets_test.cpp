// Stored assets: the scheme's answers for paths and ranges, and the asset
// commands through the dispatcher, on the open workspace and on another
// workspace's own file.
#include "app/commands/assets.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/state/app_db.hpp"
#include "app/testing/model_session.hpp"
#include "core/appdb/app_db.hpp"
#include "core/base/base64.hpp"
#include "core/content/assets.hpp"
#include "core/workspace_db.hpp"

namespace ombrel::app {
namespace {

using platform::AssetResponse;

// The fixed eight-byte signature that opens a PNG file. Bytes that start with it are stored as
// image/png by the commands, whatever type the caller declares.
const std::vector<std::uint8_t> kPngHeader = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Fills a buffer with i * 7 + 3 modulo 256, then lays the signature over the first eight bytes.
// Neighbouring bytes differ (byte 100 is 703 mod 256 = 191, byte 101 is 198), so a slice shifted
// by one compares unequal. The size must be at least 8, as the copy does not check it.
std::vector<std::uint8_t> png_bytes(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  std::copy(kPngHeader.begin(), kPngHeader.end(), bytes.begin());
  return bytes;
}

// Expected body of a range, as a string so that a mismatch prints readably. No bounds check: start
// + length must stay within the bytes.
std::string slice(const std::vector<std::uint8_t>& bytes, std::size_t start, std::size_t length) {
  return std::string(reinterpret_cast<const char*>(bytes.data()) + start, length);
}

std::string text(const AssetResponse& response) {
  return std::string(response.body.begin(), response.body.end());
}

// First header with exactly this name, compared with case. A missing header gives nullopt, which
// equals no string, so a comparison with an expected value fails instead of passing by accident.
std::optional<std::string> header(const AssetResponse& response, std::string_view name) {
  for (const auto& [n, v] : response.headers)
    if (n == name) return v;
  return std::nullopt;
}

// Each test gets a new fixture: a session whose open workspace is w-1, an app database, and one
// 500-byte image/png asset. Counts and unfiltered UPDATE statements in the tests rest on that
// single starting row.
class Assets : public ::testing::Test {
 protected:
  testing::ModelSession s;
  std::vector<std::uint8_t> bytes = png_bytes(500);
  std::string asset_id;

  // A failed ASSERT here leaves SetUp early, and GoogleTest then skips the test body, so no test
  // runs with an empty asset_id.
  void SetUp() override {
    auto app_db = open_app_db(s.fx.dir.path() / "appdata");
    ASSERT_TRUE(app_db) << app_db.error().display();
    s.fx.app.states.manage(std::make_shared<AppDb>(std::move(*app_db)));
    // Written straight into the table, not through a command, so this row leaves no pending upload
    // behind; a later count relies on that.
    auto id = insert_asset_row(s.conn(), "image/png", bytes);
    ASSERT_TRUE(id) << id.error().display();
    asset_id = *id;
  }
  // Calls the scheme handler directly, without the dispatcher. A range of nullopt stands for a
  // request that carries no range.
  AssetResponse serve(std::string path, std::optional<std::string> range = std::nullopt) {
    return serve_asset_request(s.fx.app, *s.session(), path, range);
  }
  // Must give the same place the app derives from a workspace id, since the tests use it both to
  // plant files and to look for files the app made.
  std::filesystem::path file(std::string_view id) const {
    return s.fx.data_dir() / "workspaces" / (std::string(id) + ".db");
  }
  // Another workspace's file with one asset in it; closed again.
  std::string other_workspace_asset(std::string_view id, std::string_view type, std::string_view text) {
    // SQLite can create a missing database file but not a missing folder, so the folder comes
    // first.
    std::filesystem::create_directories(file(id).parent_path());
    auto conn = open_workspace_db(file(id));
    // EXPECT and not ASSERT: ASSERT returns void, which a function returning a string cannot do.
    EXPECT_TRUE(conn);
    // A new file has no tables; the migration has to run before the insert below.
    EXPECT_TRUE(migrate_workspace_db(*conn));
    auto asset =
        insert_asset_row(*conn, type, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    EXPECT_TRUE(asset);
    return asset ? *asset : "";
  }
  // Reads through a connection of its own, so it sees what was really committed to the file. A
  // failed read gives -1, which no COUNT can equal.
  std::int64_t count_in(const std::filesystem::path& path, std::string_view sql) {
    auto conn = open_workspace_db(path);
    EXPECT_TRUE(conn);
    auto n = db::read_one_row(*conn, sql, {}, db::column_integer);
    EXPECT_TRUE(n);
    return n ? *n : -1;
  }
};

// A path is optional leading slashes, a workspace id, a separator and an asset id; the separator
// may be written %2F or %2f. A path with just one part, an empty part or an unknown id gives 404,
// without telling which of these it was.
TEST_F(Assets, PathsNameAWorkspaceAndAnAsset) {
  struct Case {
    std::string path;
    int status;
  };
  const std::string a = asset_id;
  const std::vector<Case> cases = {
      {"/w-1/" + a, 200},
      {"//w-1/" + a, 200},
      {"/w-1%2F" + a, 200},
      {"/w-1%2f" + a, 200},
      {"w-1/" + a, 200},
      {"/w-1", 404},
      {"//" + a, 404},
      {"/w-1/", 404},
      {"/%2F" + a, 404},
      {"/", 404},
      {"/C:/" + a, 404},
      {"/w-1/nope", 404},
      {"/w-1/" + a + "/x", 404},
      {"/w.1/" + a, 404},
      {"/" + std::string(65, 'w') + "/" + a, 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto answer = serve(c.path);
    EXPECT_EQ(answer.status, c.status);
    // Checked on 404 answers as well: without this header the page could not read even the status
    // of a cross-origin request.
    EXPECT_EQ(header(answer, "access-control-allow-origin"), "*");
    if (c.status == 200) {
      EXPECT_EQ(text(answer), slice(bytes, 0, 500));
      // The whole list is compared, so order matters and no extra header may slip in. The policy
      // header is sent with an empty value for an image, and a full answer has no content-range.
      EXPECT_EQ(answer.headers, (platform::HeaderList{{"content-type", "image/png"},
                                                      {"x-content-type-options", "nosniff"},
                                                      {"content-security-policy", ""},
                                                      {"accept-ranges", "bytes"},
                                                      {"content-length", "500"},
                                                      {"access-control-allow-origin", "*"}}));
    } else {
      EXPECT_TRUE(answer.body.empty());
    }
  }
  // An asset id holding a separator is looked up whole.
  ASSERT_TRUE(db::run(s.conn(), "UPDATE assets SET id = 'a/b'"));
  // The first separator ends the workspace id and the rest is the asset id: /w-1/a/b asks w-1 for
  // "a/b". That is also why the id followed by /x gave 404 above.
  EXPECT_EQ(serve("/w-1/a/b").status, 200);
  EXPECT_EQ(serve("/w-1%2Fa%2Fb").status, 200);
  // Nothing made on disk for ids that are no workspace's.
  EXPECT_FALSE(std::filesystem::exists(file("C:")));
}

// Three outcomes for a range on 500 bytes: one that cannot be parsed is ignored and the whole
// asset goes out with 200; one that parses but selects nothing gives 416; the others give 206,
// with the end cut to the last byte.
TEST_F(Assets, RangesAsOneTable) {
  struct Case {
    std::string range;
    int status;
    // Left at zero in the 416 rows, where the loop never reads them.
    std::size_t start = 0;
    std::size_t length = 0;
  };
  // Ends are inclusive, so 0-10 is 11 bytes, and only the first of several ranges is answered. An
  // end of 900 is cut to 499. The largest 64-bit number still parses and is cut the same way,
  // while a start of twenty nines overflows and voids the header. One plus sign or a blank right
  // after the equals sign is accepted; a blank before the dash is not, and a suffix range such as
  // -100 is ignored.
  const std::vector<Case> cases = {
      {"bytes=0-", 206, 0, 500},
      {"bytes=100-199", 206, 100, 100},
      {"bytes=450-", 206, 450, 50},
      {"bytes=500-", 416},
      {"bytes=-100", 200, 0, 500},
      {"bytes=0-0", 206, 0, 1},
      {"bytes=5-2", 416},
      {"bytes=0-900", 206, 0, 500},
      {"bytes=0-10, 20-30", 206, 0, 11},
      {"Bytes=0-10", 200, 0, 500},
      {"bytes=a-10", 200, 0, 500},
      {"bytes=5 - 10", 200, 0, 500},
      {"bytes= 5-10", 206, 5, 6},
      {"bytes=+5-10", 206, 5, 6},
      {"bytes=5-+10", 206, 5, 6},
      {"bytes=5-1x", 200, 0, 500},
      {"bytes=5", 200, 0, 500},
      {"bytes=99999999999999999999-", 200, 0, 500},
      {"bytes=499-18446744073709551615", 206, 499, 1},
      {"items=0-1", 200, 0, 500},
      {"bytes=", 200, 0, 500},
      {"bytes=++5-10", 200, 0, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    auto answer = serve("/w-1/" + asset_id, c.range);
    // ASSERT ends the whole test, not just this row: once the status is wrong, the checks below
    // would only add noise.
    ASSERT_EQ(answer.status, c.status);
    if (c.status == 416) {
      // A refused range names the total size with a star in place of the positions, so the caller
      // can ask again within bounds. Content type and length are absent.
      EXPECT_EQ(answer.headers, (platform::HeaderList{{"content-range", "bytes */500"},
                                                      {"access-control-allow-origin", "*"}}));
      EXPECT_TRUE(answer.body.empty());
      continue;
    }
    EXPECT_EQ(text(answer), slice(bytes, c.start, c.length));
    EXPECT_EQ(header(answer, "content-length"), std::to_string(c.length));
    if (c.status == 206) {
      // The last position is inclusive, hence the minus one: start 100 and length 100 give "bytes
      // 100-199/500".
      EXPECT_EQ(header(answer, "content-range"),
                "bytes " + std::to_string(c.start) + "-" + std::to_string(c.start + c.length - 1) + "/500");
      // Fixes the place of the extra header: after the four headers shared with a full answer
      // (indexes 0 to 3) and before content-length, which moves from index 4 to 5.
      EXPECT_EQ(answer.headers[4].first, "content-range");
      EXPECT_EQ(answer.headers[5].first, "content-length");
    }
  }
}

// One answer carries at most kAssetRangeLimit bytes, so a long video is read in several requests
// and not loaded whole for an open-ended range.
TEST_F(Assets, RangesStopAtFourMebibytesAndEmptyAssetsIgnoreThem) {
  // 1000 bytes over the limit, so that both ranges below are cut by the limit and not by the end
  // of the asset: from offset 10, the limit plus 990 bytes remain.
  auto big = png_bytes(kAssetRangeLimit + 1000);
  auto id = insert_asset_row(s.conn(), "video/mp4", big);
  ASSERT_TRUE(id);
  auto answer = serve("/w-1/" + *id, "bytes=0-");
  EXPECT_EQ(answer.status, 206);
  EXPECT_EQ(answer.body.size(), kAssetRangeLimit);
  // 4 MiB is 4194304 bytes, so the last position is 4194303. The total stays the full size,
  // 4195304, which tells the caller that more follows.
  EXPECT_EQ(header(answer, "content-range"), "bytes 0-4194303/" + std::to_string(big.size()));
  answer = serve("/w-1/" + *id, "bytes=10-");
  // The limit counts from the start of the range, not from the start of the asset: this answer
  // covers bytes 10 to 4194313.
  EXPECT_EQ(text(answer), slice(big, 10, kAssetRangeLimit));

  ASSERT_TRUE(db::run(s.conn(),
                      "INSERT INTO assets (id, mime_type, size, asset_bytes, created_at, last_used_at) "
                      "VALUES ('empty', 'image/png', 0, x'', 0, 0)"));
  // An empty asset has no first byte, so no content-range could describe it. The range is ignored
  // and the answer is a plain 200 of length 0, not 416.
  answer = serve("/w-1/empty", "bytes=0-10");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(header(answer, "content-length"), "0");
  EXPECT_TRUE(answer.body.empty());
}

// The policy depends on the bare type: case, surrounding blanks and parameters after the semicolon
// are ignored when it is chosen. SVG is an image but can hold script, so it is sandboxed like
// HTML.
TEST_F(Assets, TextTypesAreSandboxedAndUnsafeTypesNotServed) {
  for (auto [type, policy] :
       {std::pair{"text/html", "sandbox"}, std::pair{"Image/SVG+XML; charset=utf-8", "sandbox"},
        std::pair{"application/json", "sandbox"}, std::pair{" TEXT/plain ", "sandbox"},
        std::pair{"text/csv", "sandbox"}, std::pair{"text/markdown", "sandbox"},
        std::pair{"application/xhtml+xml", "sandbox"}, std::pair{"application/xml", "sandbox"},
        std::pair{"image/png", ""}, std::pair{"application/pdf", ""}, std::pair{"video/mp4", ""}}) {
    SCOPED_TRACE(type);
    // No WHERE clause: the fixture's asset is the only row.
    ASSERT_TRUE(db::run(s.conn(), "UPDATE assets SET mime_type = ?1", {db::Param(std::string_view(type))}));
    // Full and partial answers are both checked, since a page could otherwise avoid the policy by
    // asking for a range.
    for (auto range : {std::optional<std::string>(), std::optional<std::string>("bytes=0-3")}) {
      auto answer = serve("/w-1/" + asset_id, range);
      // Although the policy is chosen from a normalised type, the header repeats the stored text
      // as it is, blanks and case included.
      EXPECT_EQ(header(answer, "content-type"), type);
      EXPECT_EQ(header(answer, "content-security-policy"), policy);
      EXPECT_EQ(header(answer, "x-content-type-options"), "nosniff");
    }
  }
  // A type that would break the header block.
  ASSERT_TRUE(db::run(s.conn(), "UPDATE assets SET mime_type = 'image/png\r\nset-cookie: x=1'"));
  // The stored type goes out as a header value, where a line break would start a second header,
  // here set-cookie. The asset is refused as a whole; the type is not repaired.
  EXPECT_EQ(serve("/w-1/" + asset_id).status, 404);
}

// Serving from another workspace must not replace the open one: w-2's file is opened for the
// request alone, while the session stays on w-1.
TEST_F(Assets, AnotherWorkspaceIsServedAndStaysClosed) {
  const auto other = other_workspace_asset("w-2", "text/plain", "bonjour");
  auto answer = serve("/w-2/" + other);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(text(answer), "bonjour");
  EXPECT_EQ(header(answer, "content-security-policy"), "sandbox");
  EXPECT_EQ(s.session()->open->workspace_id, "w-1");
  // The file was closed: nothing holds it open (its log folded back).
  EXPECT_FALSE(std::filesystem::exists(file("w-2").string() + "-wal"));
  // A well-formed id without a file: 404, and no file made.
  EXPECT_EQ(serve("/w-3/" + other).status, 404);
  // By default SQLite creates a file that it is asked to open and does not find, so a mere lookup
  // could leave an empty database behind. This checks that it does not.
  EXPECT_FALSE(std::filesystem::exists(file("w-3")));
}

TEST_F(Assets, PoisonedSessionAnswersNotFound) {
  // A poisoned mutex makes taking the session lock fail. The scheme turns that into the same 404
  // as a missing asset.
  s.session()->mutex.poison();
  EXPECT_EQ(serve("/w-1/" + asset_id).status, 404);
}

// The steps share one database and build on each other: later counts include rows stored earlier,
// and new_id is read, deleted, then asked for again. Adding or moving a step changes the expected
// counts.
TEST_F(Assets, CommandsStoreWhatTheContentShows) {
  // Raw body: the type check ignores case, the stored type comes from the bytes.
  std::string png(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // A raw body leaves no room for JSON arguments, so the workspace id and the declared type travel
  // as headers.
  auto raw = [&](platform::HeaderList headers, std::string body,
                 std::string content_type = "application/octet-stream") {
    return s.fx.call("insert_asset_raw", std::move(body), std::move(content_type), std::move(headers));
  };
  auto stored = raw({{"x-workspace-id", "w-1"}, {"x-mime-type", " Image/PNG "}}, png);
  ASSERT_EQ(stored.status, 200) << stored.body;
  auto id = json::parse(stored.body);
  ASSERT_TRUE(id && id->is_string());
  const std::string new_id = id->as_string();
  // Two rows: the fixture's and the new one, both 500 bytes.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM assets WHERE mime_type = 'image/png' AND size = 500"), 2);
  // One upload, not two: the command records it, whereas the fixture's direct insert did not.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM pending_asset_uploads"), 1);
  // The upload has its own table, so storing an asset adds nothing to the queue of changes.
  EXPECT_TRUE(s.queued().empty());

  struct Refusal {
    platform::HeaderList headers;
    std::string body;
    std::string text;
  };
  // Each row breaks one thing and keeps the rest valid, so the message shows which check answered.
  // A control byte makes a header unreadable, while blanks alone make it empty. The PDF body
  // agrees with its declared type, so only the rule of images and videos can refuse it.
  const std::vector<Refusal> refusals = {
      {{{"x-mime-type", "image/png"}}, png, "En-tête « x-workspace-id » manquant."},
      {{{"x-workspace-id", "w-1\x01"}, {"x-mime-type", "image/png"}},
       png,
       "En-tête « x-workspace-id » illisible."},
      {{{"x-workspace-id", "   "}, {"x-mime-type", "image/png"}}, png, "En-tête « x-workspace-id » vide."},
      {{{"x-workspace-id", "w-1"}}, png, "En-tête « x-mime-type » manquant."},
      {{{"x-workspace-id", "w-1"}, {"x-mime-type", " \t "}}, png, "En-tête « x-mime-type » vide."},
      {{{"x-workspace-id", "w-1"}, {"x-mime-type", "application/pdf"}},
       "%PDF-1.4",
       "Type MIME non supporté : « application/pdf » (image ou vidéo attendue)."},
      {{{"x-workspace-id", "w-1"}, {"x-mime-type", "image/png"}}, "", "Le fichier est vide."},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.text);
    auto answer = raw(r.headers, r.body);
    EXPECT_EQ(answer.status, 400);
    // Errors are sent as a JSON string, so the expected text has to be encoded the same way.
    EXPECT_EQ(answer.body, json::to_text(r.text));
  }
  // The headers are valid here; the JSON content type alone means the command receives no raw
  // body.
  auto json_body = s.fx.call("insert_asset_raw", "{}", "application/json",
                             {{"x-workspace-id", "w-1"}, {"x-mime-type", "image/png"}});
  EXPECT_EQ(json_body.body,
            json::to_text(std::string("Contenu du média manquant : un corps binaire brut est attendu.")));

  // Another workspace: its own file gets the asset; the open one is untouched.
  auto elsewhere = raw({{"x-workspace-id", "w-5"}, {"x-mime-type", "image/png"}}, png);
  ASSERT_EQ(elsewhere.status, 200) << elsewhere.body;
  // No earlier step made this file: the command created and migrated it, then stored the asset
  // there.
  EXPECT_EQ(count_in(file("w-5"), "SELECT COUNT(*) FROM assets"), 1);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM assets"), 2);

  // From a JSON array of bytes.
  std::string array = "[";
  // Sixteen bytes hold the whole eight-byte signature, which is enough for the type to be
  // recognised. The comma goes before each element except the first.
  for (std::size_t i = 0; i < 16; ++i) array += (i ? "," : "") + std::to_string(bytes[i]);
  array += "]";
  auto from_bytes = s.fx.call("insert_asset_from_bytes",
                              R"({"workspaceId":"w-1","data":)" + array + R"(,"mimeType":"image/jpeg"})");
  ASSERT_EQ(from_bytes.status, 200) << from_bytes.body;
  // Declared as image/jpeg but stored as image/png: the bytes decide.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM assets WHERE size = 16 AND mime_type = 'image/png'"), 1);
  // A declared image type does not help when the bytes show no image: the call is refused.
  auto html = s.fx.call("insert_asset_from_bytes",
                        R"({"workspaceId":"w-1","data":[60,104,116,109,108,62],"mimeType":"image/png"})");
  EXPECT_EQ(html.status, 400);

  // Data address, deletion.
  auto url = s.fx.call("get_asset_data_url", R"({"workspaceId":"w-1","assetId":")" + new_id + R"("})");
  EXPECT_EQ(url.body, json::to_text("data:image/png;base64," + encode_base64(bytes)));
  EXPECT_EQ(s.fx.call("ensure_asset_cached", R"({"workspaceId":"w-1","assetId":")" + new_id + R"("})").body,
            "true");
  EXPECT_EQ(s.fx.call("delete_asset", R"({"workspaceId":"w-1","assetId":")" + new_id + R"("})").body, "null");
  // Deleting an unknown id answers null just as a real deletion does, so a repeated call is
  // harmless.
  EXPECT_EQ(s.fx.call("delete_asset", R"({"workspaceId":"w-1","assetId":"inconnu"})").body, "null");
  // Missing, and no server to fetch it from.
  EXPECT_EQ(s.fx.call("ensure_asset_cached", R"({"workspaceId":"w-1","assetId":")" + new_id + R"("})").body,
            "false");
  EXPECT_EQ(s.fx.call("get_asset_data_url", R"({"workspaceId":"w-1","assetId":")" + new_id + R"("})").body,
            "null");
}

// Bytes from a server go through the same content check as local ones: the declared type is not
// enough to store them.
TEST_F(Assets, FetchedBytesAreCheckedBeforeTheyAreStored) {
  const std::string page = "<html><script>alert(1)</script></html>";
  // A view, not a copy: the string behind it must live as long as the span is used.
  auto as_span = [](std::string_view text) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  auto stored =
      ensure_asset_cached_store(s.fx.app, *s.session(), "w-1", "planted", "image/png", as_span(page));
  ASSERT_TRUE(stored);
  // Two levels: the call itself succeeded, and the value false says that nothing was stored.
  // Refused content is not an error.
  EXPECT_FALSE(*stored);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM assets WHERE id = 'planted'"), 0);

  // Through the command, with a fetch that delivers those bytes.
  auto previous = set_remote_asset_fetch([&](App& app, const std::string& ws, const std::string& id,
                                              AssetFetched done) {
    // Calls done before returning, so the command below has its answer without any network or
    // waiting. The session is taken from the app's states, as the command's own is.
    done(ensure_asset_cached_store(app, *app.states.find<WorkspaceSession>(), ws, id, "image/png", as_span(page)));
  });
  EXPECT_EQ(s.fx.call("ensure_asset_cached", R"({"workspaceId":"w-1","assetId":"planted"})").body, "false");
  EXPECT_EQ(s.fx.call("get_asset_data_url", R"({"workspaceId":"w-1","assetId":"planted"})").body, "null");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM assets WHERE id = 'planted'"), 0);

  // Real image bytes declared loosely are stored under their own type.
  std::string png(reinterpret_cast<const char*>(bytes.data()), 64);
  set_remote_asset_fetch([&](App& app, const std::string& ws, const std::string& id, AssetFetched done) {
    done(ensure_asset_cached_store(app, *app.states.find<WorkspaceSession>(), ws, id, "application/octet-stream",
                                   as_span(png)));
  });
  EXPECT_EQ(s.fx.call("ensure_asset_cached", R"({"workspaceId":"w-1","assetId":"fetched"})").body, "true");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM assets WHERE id = 'fetched' AND mime_type = 'image/png'"), 1);
  // The fetch is set without naming an app, so it would outlast this test, and the lambda refers
  // to locals that are about to vanish. It must be put back before returning.
  set_remote_asset_fetch(std::move(previous));
}

TEST(AssetTypes, ByExtension) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/a/photo.JPG", "image/jpeg"},
      {"/a/x.png", "image/png"},
      {"/a/.png", "application/octet-stream"},
      {"/a/notes", "application/octet-stream"},
      {"/a/v.M4V", "video/mp4"},
      {"/a/b.tar.mkv", "video/x-matroska"},
      {"/a/page.htm", "text/html"},
      {"/a/x.Markdown", "text/markdown"},
      {"/a/x.log", "text/plain"},
      {"/a/x.ico", "image/x-icon"},
      {"/a/x.", "application/octet-stream"},
      {"/a/x.exe", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(mime_type_for_extension(path), type) << path;
}

// Each kind its dialog's filter: a board's media offers images and videos in one.
TEST_F(Assets, PickingFiltersByKind) {
  struct Case {
    const char* kind;
    const char* filter;
    std::size_t patterns;
    const char* first;
    const char* last;
  };
  // The media list is the image patterns followed by the video ones: 9 + 5 = 14, so it begins like
  // the first and ends like the second. The null pointers of "any" are never read, as its count is
  // 0.
  const std::vector<Case> cases{
      {"image", "Image", 9, "*.png", "*.ico"},
      {"video", "Vidéo", 5, "*.mp4", "*.m4v"},
      {"media", "Image ou vidéo", 14, "*.png", "*.m4v"},
      {"any", "", 0, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // The fake dialog adds each question to this list; without the reset the size would be 2 on
    // the second row.
    s.fx.dialogs.asked_open.clear();
    auto answer = s.fx.call("pick_and_insert_asset", std::string(R"({"workspaceId":"w-1","kind":")") + c.kind + R"("})");
    // No file was set as the dialog's answer, which acts as a cancelled choice: null, not an
    // error.
    EXPECT_EQ(answer.body, "null") << c.kind;
    ASSERT_EQ(s.fx.dialogs.asked_open.size(), 1u) << c.kind;
    const auto& asked = s.fx.dialogs.asked_open[0];
    EXPECT_EQ(asked.title, "Choisir un fichier") << c.kind;
    EXPECT_EQ(asked.filter_name, c.filter) << c.kind;
    ASSERT_EQ(asked.filter_patterns.size(), c.patterns) << c.kind;
    // front and back are undefined on an empty vector, which is the case for "any".
    if (c.patterns > 0) {
      EXPECT_EQ(asked.filter_patterns.front(), c.first) << c.kind;
      EXPECT_EQ(asked.filter_patterns.back(), c.last) << c.kind;
    }
  }
}

TEST_F(Assets, PickingAFile) {
  auto path = s.fx.dir.path() / "photo.JPG";
  // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
  // closed before the command reads it. It holds PNG bytes under a JPG name.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 100);
  // Kinds are matched with case, and an unknown one is refused before the dialog opens, as the
  // empty list below shows.
  auto unknown = s.fx.call("pick_and_insert_asset", R"({"workspaceId":"w-1","kind":"Image"})");
  EXPECT_EQ(unknown.body, json::to_text(std::string("Genre de fichier inconnu : « Image ».")));
  EXPECT_TRUE(s.fx.dialogs.asked_open.empty());

  EXPECT_EQ(s.fx.call("pick_and_insert_asset", R"({"workspaceId":"w-1","kind":"video"})").body, "null");
  ASSERT_EQ(s.fx.dialogs.asked_open.size(), 1u);
  EXPECT_EQ(s.fx.dialogs.asked_open[0].filter_name, "Vidéo");
  EXPECT_EQ(s.fx.dialogs.asked_open[0].filter_patterns.size(), 5u);
  s.fx.dialogs.asked_open.clear();

  s.fx.dialogs.open_answer = path;
  auto picked = s.fx.call("pick_and_insert_asset", R"({"workspaceId":"w-1","kind":"image"})");
  ASSERT_EQ(picked.status, 200) << picked.body;
  EXPECT_NE(picked.body.find(R"("file_name":"photo.JPG")"), std::string::npos);
  // Position 0 fixes asset_id as the first key of the reply.
  EXPECT_EQ(picked.body.find(R"({"asset_id":")"), 0u);
  EXPECT_EQ(s.fx.dialogs.asked_open[0].filter_patterns.front(), "*.png");
  // The type comes from the content, although the picked file is called photo.JPG.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM assets WHERE size = 100 AND mime_type = 'image/png'"), 1);

  // A file that is gone by the time it is read is an error with status 400, unlike a cancelled
  // dialog.
  s.fx.dialogs.open_answer = s.fx.dir.path() / "absent.png";
  EXPECT_EQ(s.fx.call("pick_and_insert_asset", R"({"workspaceId":"w-1","kind":"any"})").status, 400);
}

}  // namespace
}  // namespace ombrel::app
