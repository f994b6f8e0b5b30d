/*
 * Checks the generated file table against the digests recorded at build time, then the lookup
 * order, content types, entry document, handling of damaged data and script hashes. Several cases
 * compare the path of the returned file as well, because lookup answers an unknown path with the
 * entry document and a missing file would otherwise go unnoticed. The hashes are recomputed here
 * with OpenSSL, independently of the stored values.
 */
#include "web/native/page_files.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>

#include "web/native/page_files_data.hpp"

namespace ombrel::web {
namespace {

// Returns the 32 raw digest bytes, not text. They may include zeros, so the string is built with
// an explicit size.
std::string sha256(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string sha256_hex(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // The unsigned type matters: a negative char would give a negative index into kHex. The byte
  // 0xaf becomes "af", high half first.
  for (unsigned char byte : sha256(text)) (hex += kHex[byte >> 4]) += kHex[byte & 15];
  return hex;
}

TEST(PageFiles, EveryStoredFileIsSortedAndDecompressesToItsOriginalBytes) {
  const auto files = page_files();
  const auto digests = generated::original_digests();
  // Both tables are walked with one index below, so unequal lengths must stop the test here.
  ASSERT_EQ(files.size(), digests.size());
  ASSERT_GE(files.size(), 8u);  // entry, version stamp, framework modules, fonts, icons
  EXPECT_TRUE(std::is_sorted(files.begin(), files.end(),
                             [](const PageFile& a, const PageFile& b) { return a.path < b.path; }));
  for (std::size_t i = 0; i < files.size(); ++i) {
    const PageFile& file = files[i];
    ASSERT_TRUE(file.path.starts_with('/')) << file.path;
    // Confirms that the two rows describe the same file before their contents are compared.
    ASSERT_EQ(file.path, digests[i].path);
    const std::string original = decompress(file);
    EXPECT_EQ(original.size(), digests[i].size) << file.path;
    EXPECT_EQ(sha256_hex(original), digests[i].sha256_hex) << file.path;
  }
}

struct LookupCase {
  std::string_view request;
  std::string_view served;
};

// Covers each way to reach a file: directly, with ".html" added, through the fallback, and with a
// query or fragment cut off. The "/../../etc/passwd" case falls back because the path is only
// compared with table entries.
TEST(PageFiles, LookupFollowsTheSinglePageOrder) {
  const LookupCase cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index", "/index.html"},                      // path + ".html"
      {"/workspace/abc/page", "/index.html"},         // no such file: the entry document
      {"/_app/version.json", "/_app/version.json"},
      {"/_app/version.json?t=1", "/_app/version.json"},
      {"/fonts/OFL.txt#x", "/fonts/OFL.txt"},
      {"/../../etc/passwd", "/index.html"},           // the table is all there is
      {"/favicon.svg", "/favicon.svg"},
  };
  for (const auto& c : cases) {
    const PageFile* file = lookup_page_file(c.request);
    ASSERT_NE(file, nullptr) << c.request;
    EXPECT_EQ(file->path, c.served) << c.request;
  }
}

TEST(PageFiles, VersionStampIsJsonWithTheBuildTime) {
  const PageFile* file = lookup_page_file("/_app/version.json");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->mime, "application/json");
  const std::string text = decompress(*file);
  // Only the start is compared, as the version value itself can change between builds.
  EXPECT_TRUE(text.starts_with("{\"version\":\"")) << text;
}

TEST(PageFiles, MimeTypesFollowTheExtension) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/favicon.ico", "image/x-icon"},
      {"/favicon.svg", "image/svg+xml"},
      {"/fonts/inter-latin-wght-normal.woff2", "font/woff2"},
      {"/fonts/OFL.txt", "text/plain; charset=utf-8"},
  };
  for (const auto& [path, mime] : cases) {
    const PageFile* file = lookup_page_file(path);
    ASSERT_NE(file, nullptr);
    // Without this check a missing file would show up only as a wrong content type, since the
    // entry document would have answered.
    EXPECT_EQ(file->path, path);
    EXPECT_EQ(file->mime, mime) << path;
  }
  // Scripts and styles are found by extension, so the test need not know their names. It passes if
  // there are none.
  for (const PageFile& file : page_files()) {
    if (file.path.ends_with(".js")) {
      EXPECT_EQ(file.mime, "text/javascript; charset=utf-8");
    }
    if (file.path.ends_with(".css")) {
      EXPECT_EQ(file.mime, "text/css; charset=utf-8");
    }
  }
}

TEST(PageFiles, EntryDocumentBootsTheSingleRoute) {
  const std::string html = decompress(*lookup_page_file("/"));
  const std::string_view expected[] = {
      "<html lang=\"fr\">",
      "<meta charset=\"utf-8\" />",
      "<link rel=\"icon\" href=\"/favicon.ico\" sizes=\"48x48\" />",
      "<link rel=\"icon\" href=\"/favicon.svg\"",
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\" />",
      "rel=\"modulepreload\"",
      "<body data-sveltekit-preload-data=\"hover\">",
      "<div style=\"display: contents\">",
      "base: \"\"",
      "kit.start(app, element)",
  };
  for (std::string_view piece : expected) EXPECT_NE(html.find(piece), std::string::npos) << piece;
  // Every module the entry document names is stored.
  for (std::size_t at = html.find("/_app/immutable/"); at != std::string::npos;
       at = html.find("/_app/immutable/", at + 1)) {
    // The path runs up to the next double quote, so this expects the entry document to name its
    // modules inside double-quoted text.
    const std::string path = html.substr(at, html.find('"', at) - at);
    // A module that is not stored would come back as "/index.html" and fail the comparison.
    EXPECT_EQ(lookup_page_file(path)->path, path);
  }
}

TEST(PageFiles, DamagedBytesGiveAnEmptyText) {
  const unsigned char junk[] = {0xff, 0xff, 0xff, 0x00, 0x12};
  // The row only refers to the junk array, which must outlive the call to decompress.
  const PageFile damaged{"/x.js", "text/javascript", junk};
  // Capturing keeps the expected error out of the test output and lets its text be checked.
  testing::internal::CaptureStderr();
  EXPECT_EQ(decompress(damaged), "");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[ombrel] fichier de page illisible : /x.js"),
            std::string::npos);
  // A valid stream followed by extra bytes is damaged too.
  const PageFile* index = lookup_page_file("/");
  // A copy is needed because the stored bytes are constant.
  std::vector<unsigned char> longer(index->brotli.begin(), index->brotli.end());
  // The decoder still reports success for the original stream but leaves this one byte unread,
  // which decompress must reject.
  longer.push_back(0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(decompress(PageFile{"/index.html", "text/html", longer}), "");
  // Ends the capture and discards the message; its wording was checked above.
  testing::internal::GetCapturedStderr();
}

// Builds a script source in the form a policy header uses, quotes included.
std::string sha256_source(std::string_view text) {
  const std::string digest = sha256(text);
  // Base64 turns every 3 bytes, rounded up, into 4 characters, and EVP_EncodeBlock adds a
  // terminating zero. For the 32 bytes of SHA-256 that is 4 * 11 = 44 characters, and the returned
  // length leaves out the zero.
  unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int length = EVP_EncodeBlock(encoded, reinterpret_cast<const unsigned char*>(digest.data()),
                                     static_cast<int>(digest.size()));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length)) + "'";
}

TEST(PageFiles, InlineBootScriptHashMatchesItsText) {
  const std::string html = decompress(*lookup_page_file("/index.html"));
  // Matches only a tag without attributes.
  const auto open = html.find("<script>");
  const auto close = html.find("</script>", open);
  ASSERT_NE(open, std::string::npos);
  ASSERT_NE(close, std::string::npos);
  // 8 is the length of "<script>". A browser hashes the exact text between the tags, so spaces and
  // line breaks must stay in.
  const std::string script = html.substr(open + 8, close - open - 8);
  const auto hashes = inline_script_hashes("/index.html");
  // Must hold before the first element is read.
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0], sha256_source(script));
  // A file with no recorded scripts yields an empty span, not an error.
  EXPECT_TRUE(inline_script_hashes("/favicon.svg").empty());
}

}  // namespace
}  // namespace ombrel::web
