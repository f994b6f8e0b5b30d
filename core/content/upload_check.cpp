/*
 * Decides the media type of an upload from its bytes first and from the declared type only as a
 * fallback. validate_upload_mime refuses empty content, then returns any type signature_type
 * recognises, and only then looks the normalised declaration up among the text types and checks
 * that the bytes are text. The sandbox test goes through the same normalisation, so parameters and
 * letter case make no difference to either.
 */
#include "core/content/upload_check.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "json/utf8.hpp"

namespace ombrel {
namespace {

constexpr std::string_view kEmpty = "Le fichier est vide.";
constexpr std::string_view kUnsupported =
    "Type de fichier non pris en charge. Sont acceptés : images (PNG, JPEG, GIF, WebP, AVIF, SVG, BMP, ICO), "
    "vidéos (MP4, WebM, MOV, MKV), PDF, HTML, Markdown, CSV, JSON, XML et texte.";

// SVG is listed here because signature_type has no test for it: it is accepted on its declaration,
// like the other text types.
constexpr std::array<std::string_view, 7> kTextTypes = {"text/csv",        "text/html",     "text/plain",
                                                        "image/svg+xml",   "text/markdown", "application/xml",
                                                        "application/json"};
// application/xhtml+xml is sandboxed though absent from kTextTypes, so declaring it does not get
// an upload accepted.
constexpr std::array<std::string_view, 4> kSandboxedTypes = {"text/html", "image/svg+xml", "application/xml",
                                                             "application/xhtml+xml"};

using Bytes = std::span<const std::uint8_t>;

bool has_at(Bytes content, std::size_t offset, std::string_view expected) {
  if (content.size() < offset + expected.size()) return false;
  return std::memcmp(content.data() + offset, expected.data(), expected.size()) == 0;
}

// This overload takes patterns with zero bytes, at which a plain literal turned into a string_view
// would end.
bool has_at(Bytes content, std::size_t offset, std::initializer_list<std::uint8_t> expected) {
  if (content.size() < offset + expected.size()) return false;
  return std::equal(expected.begin(), expected.end(), content.begin() + static_cast<std::ptrdiff_t>(offset));
}

// ISO base media: bytes 8..11 hold the major brand.
std::string_view iso_media_type(Bytes content) {
  // The brand is four bytes, so the two spaces count. Content shorter than 12 bytes fails each
  // brand test and falls through to MP4.
  if (has_at(content, 8, "qt  ")) return "video/quicktime";
  if (has_at(content, 8, "avif") || has_at(content, 8, "avis")) return "image/avif";
  return "video/mp4";
}

std::string_view ebml_type(Bytes content) {
  // The marker must lie wholly within the first 64 bytes: starting at 60 it is found, starting at
  // 61 it is not and the result is Matroska.
  auto head = content.first(std::min<std::size_t>(content.size(), 64));
  static constexpr std::uint8_t kWebm[] = {'w', 'e', 'b', 'm'};
  bool webm = std::search(head.begin(), head.end(), std::begin(kWebm), std::end(kWebm)) != head.end();
  return webm ? "video/webm" : "video/x-matroska";
}

std::optional<std::string_view> signature_type(Bytes content) {
  if (has_at(content, 0, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A})) return "image/png";
  if (has_at(content, 0, {0xFF, 0xD8, 0xFF})) return "image/jpeg";
  if (has_at(content, 0, "GIF87a") || has_at(content, 0, "GIF89a")) return "image/gif";
  if (has_at(content, 0, "RIFF") && has_at(content, 8, "WEBP")) return "image/webp";
  if (has_at(content, 0, "%PDF-")) return "application/pdf";
  // Two letters alone would also match a text starting with BMW, so four zero bytes at offset 6
  // are required too.
  if (content.size() >= 14 && has_at(content, 0, "BM") && has_at(content, 6, {0, 0, 0, 0}))
    return "image/bmp";
  // Bytes 4 and 5 hold the image count; a count of zero is not taken for an icon.
  if (has_at(content, 0, {0, 0, 1, 0}) && content.size() >= 6 && (content[4] != 0 || content[5] != 0))
    return "image/x-icon";
  if (has_at(content, 4, "ftyp")) return iso_media_type(content);
  if (has_at(content, 0, {0x1A, 0x45, 0xDF, 0xA3})) return ebml_type(content);
  return std::nullopt;
}

// One code point at `at`, and its length. A byte that does not start a
// well-formed sequence stands alone as U+FFFD, so malformed text is never
// taken for white space.
std::size_t decode_at(std::string_view text, std::size_t at, char32_t& cp) {
  std::size_t len = json::utf8_sequence_length(text, at);
  if (len == 0) {
    cp = 0xFFFD;
    // A length of 1 keeps the callers' loops moving forward over malformed bytes.
    return 1;
  }
  cp = json::utf8_decode(text, at, len);
  return len;
}

// The Unicode White_Space property.
bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp;
    std::size_t len = decode_at(text, begin, cp);
    if (!is_unicode_space(cp)) break;
    begin += len;
  }
  // One forward pass finds the end, with no need to step backwards through UTF-8. For " a b "
  // begin is 1 and end moves to 2, then to 4, giving "a b". Text made only of spaces leaves end at
  // begin, so the result is empty.
  std::size_t end = begin;  // end of the last non-space code point
  for (std::size_t at = begin; at < text.size();) {
    char32_t cp;
    std::size_t len = decode_at(text, at, cp);
    at += len;
    if (!is_unicode_space(cp)) end = at;
  }
  return text.substr(begin, end - begin);
}

}  // namespace

bool is_valid_utf8(Bytes bytes) {
  return json::is_valid_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string normalize_mime_type(std::string_view declared_type) {
  auto base = declared_type.substr(0, declared_type.find(';'));
  std::string normalized(trim_unicode_space(base));
  for (char& c : normalized)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return normalized;
}

std::expected<std::string, std::string> validate_upload_mime(std::string_view declared_type, Bytes content) {
  if (content.empty()) return std::unexpected(std::string(kEmpty));
  // The signature wins over the declaration: a file that starts with %PDF- is stored as PDF even
  // when declared text/plain.
  if (auto found = signature_type(content)) return std::string(*found);
  std::string declared = normalize_mime_type(declared_type);
  if (std::ranges::find(kTextTypes, declared) != kTextTypes.end()) {
    // A zero byte is valid UTF-8, so it needs its own test.
    bool text = std::ranges::find(content, std::uint8_t{0}) == content.end() && is_valid_utf8(content);
    if (text) return declared;
    return std::unexpected("Ce fichier est annoncé comme du texte (" + declared + ") mais n'en est pas.");
  }
  return std::unexpected(std::string(kUnsupported));
}

bool is_text_mime_type(std::string_view declared_type) {
  // The list holds markup types, so text/plain and text/csv give false.
  return std::ranges::find(kSandboxedTypes, normalize_mime_type(declared_type)) != kSandboxedTypes.end();
}

}  // namespace ombrel
