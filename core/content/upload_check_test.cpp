/*
 * Runs the upload check over small byte strings built in memory, many of them one byte or one
 * value away from a limit. The helpers below build contents of an exact size with a marker at a
 * chosen offset. Each accepted case names the stored type and each refused one the full sentence,
 * so a change of wording in the module fails here as well.
 */
#include "core/content/upload_check.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ombrel {
namespace {

using namespace std::literals;

// The module's own constant sits in an unnamed namespace and cannot be reached from here, so the
// sentence is repeated and both copies must change together.
const std::string kUnsupported =
    "Type de fichier non pris en charge. Sont acceptés : images (PNG, JPEG, GIF, WebP, AVIF, SVG, BMP, ICO), "
    "vidéos (MP4, WebM, MOV, MKV), PDF, HTML, Markdown, CSV, JSON, XML et texte.";

// Taking a string_view lets literals with the sv suffix keep their zero bytes, as the ftyp cases
// need.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The size is the total, not the amount added: a head of 10 bytes padded to 13 gains 3, one short
// of the 14 a BMP needs. A size below the head's would cut it.
std::vector<std::uint8_t> padded(std::vector<std::uint8_t> head, std::size_t size, std::uint8_t fill = 'x') {
  head.resize(size, fill);
  return head;
}

// The text must fit, offset plus length within size, since the copy does not grow the vector.
std::vector<std::uint8_t> with_at(std::size_t size, std::size_t offset, std::string_view text) {
  std::vector<std::uint8_t> out(size, 0x01);
  std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
  return out;
}

// The marker is written before the four header bytes, so webm_at has to be 4 or more to survive.
std::vector<std::uint8_t> ebml(std::size_t size, std::size_t webm_at) {
  auto out = with_at(size, webm_at, "webm");
  out[0] = 0x1A, out[1] = 0x45, out[2] = 0xDF, out[3] = 0xA3;
  return out;
}

TEST(UploadCheck, Outcomes) {
  struct Case {
    std::string name;
    std::string declared;
    std::vector<std::uint8_t> content;
    // Exactly one of these two is filled in; the loop tells acceptance from refusal by whether the
    // refusal is empty.
    std::string stored;   // "" when refused
    std::string refusal;  // "" when accepted
  };
  const std::vector<std::uint8_t> png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0};
  // The limits in numbers: webm at 60 fills bytes 60 to 63 and is seen, at 61 it needs byte 64 and
  // is not. "ftypqt " after four size bytes makes 11, one short of a full brand, hence MP4. The
  // stray bytes 0x80 and 0xA0 decode to U+FFFD rather than to the no-break space U+00A0, so they
  // stay in the type and it matches nothing.
  const Case cases[] = {
      {"empty", "image/png", {}, "", "Le fichier est vide."},
      {"empty text", "text/plain", {}, "", "Le fichier est vide."},
      {"png declared as text", "text/plain", png, "image/png", ""},
      {"short png is no png", "image/png", {0x89, 0x50, 0x4E, 0x47}, "", kUnsupported},
      {"jpeg of 3 bytes", "", {0xFF, 0xD8, 0xFF}, "image/jpeg", ""},
      {"gif87a", "", bytes("GIF87a"), "image/gif", ""},
      {"gif89a", "", bytes("GIF89a..."), "image/gif", ""},
      {"webp", "", bytes("RIFF\1\2\3\4WEBPVP8 "sv), "image/webp", ""},
      {"riff without webp", "", bytes("RIFF\1\2\3\4WAVE"), "", kUnsupported},
      {"pdf", "application/octet-stream", bytes("%PDF-1.7"), "application/pdf", ""},
      {"bmp", "", padded({'B', 'M', 1, 2, 3, 4, 0, 0, 0, 0}, 14), "image/bmp", ""},
      {"bmp of 13 bytes", "", padded({'B', 'M', 1, 2, 3, 4, 0, 0, 0, 0}, 13), "", kUnsupported},
      {"ico", "", {0, 0, 1, 0, 1, 0}, "image/x-icon", ""},
      {"ico with no image count", "", {0, 0, 1, 0, 0, 0}, "", kUnsupported},
      {"mp4 brand", "", bytes("\0\0\0\x18" "ftypisom"sv), "video/mp4", ""},
      {"quicktime", "", bytes("\0\0\0\x14" "ftypqt  "sv), "video/quicktime", ""},
      {"avif", "", bytes("\0\0\0\x1c" "ftypavif"sv), "image/avif", ""},
      {"avis", "", bytes("\0\0\0\x1c" "ftypavis"sv), "image/avif", ""},
      {"ftyp of 8 bytes", "", bytes("\0\0\0\x08" "ftyp"sv), "video/mp4", ""},
      {"ftyp of 11 bytes with qt prefix", "", bytes("\0\0\0\x08" "ftypqt "sv), "video/mp4", ""},
      {"webm at 31", "", ebml(200, 31), "video/webm", ""},
      {"webm ending at 64", "", ebml(200, 60), "video/webm", ""},
      {"webm crossing 64", "", ebml(200, 61), "video/x-matroska", ""},
      {"webm at 100", "", ebml(200, 100), "video/x-matroska", ""},
      {"short ebml", "", {0x1A, 0x45, 0xDF, 0xA3}, "video/x-matroska", ""},
      {"markdown with charset", " Text/MarkDown ; charset=utf-8", bytes("# Titre é"), "text/markdown", ""},
      {"unicode spaces trimmed", "\u00a0text/plain\u3000", bytes("abc"), "text/plain", ""},
      {"stray continuation bytes are not trimmed", "\x80\xa0text/plain", bytes("abc"), "", kUnsupported},
      {"truncated sequence after the type", "text/plain\xe2\x80", bytes("abc"), "", kUnsupported},
      {"svg", "image/svg+xml", bytes("<svg/>"), "image/svg+xml", ""},
      {"json", "application/json", bytes("{}"), "application/json", ""},
      {"text with zero byte", "text/plain", {'a', 0, 'b'}, "",
       "Ce fichier est annoncé comme du texte (text/plain) mais n'en est pas."},
      {"text with bad utf-8", "TEXT/PLAIN", {'a', 0xC3}, "",
       "Ce fichier est annoncé comme du texte (text/plain) mais n'en est pas."},
      {"text with surrogate", "text/csv", {0xED, 0xA0, 0x80}, "",
       "Ce fichier est annoncé comme du texte (text/csv) mais n'en est pas."},
      {"xhtml is not accepted", "application/xhtml+xml", bytes("<html/>"), "", kUnsupported},
      {"image without signature", "image/png", bytes("not a png"), "", kUnsupported},
      {"unknown", "application/zip", bytes("PK\3\4"sv), "", kUnsupported},
  };
  for (const auto& c : cases) {
    auto result = validate_upload_mime(c.declared, c.content);
    if (c.refusal.empty()) {
      // The assertion stops the test before the result is read: the value exists only on success
      // and the error only on refusal.
      ASSERT_TRUE(result) << c.name << ": " << result.error();
      EXPECT_EQ(*result, c.stored) << c.name;
    } else {
      ASSERT_FALSE(result) << c.name << ": " << *result;
      EXPECT_EQ(result.error(), c.refusal) << c.name;
    }
  }
}

TEST(UploadCheck, SandboxedTypes) {
  struct Case {
    std::string_view type;
    bool sandboxed;
  };
  // The XHTML row is true here although the upload check refuses that declared type: the two lists
  // are separate. An empty type is simply not in the list.
  const Case cases[] = {
      {"TEXT/HTML; charset=utf-8", true}, {"image/svg+xml", true}, {"application/xml", true},
      {"application/xhtml+xml", true},    {"text/plain", false},   {"text/markdown", false},
      {"text/csv", false},                {"application/json", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_text_mime_type(c.type), c.sandboxed) << c.type;
}

TEST(UploadCheck, Utf8Validation) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    bool valid;
  };
  // The overlong rows both spell U+002F, in two and in three bytes. F4 90 80 80 would be U+110000,
  // the first value past the range, and ED BF BF would be U+DFFF, the last surrogate. Empty input
  // counts as valid; validate_upload_mime refuses it before getting that far.
  const Case cases[] = {
      {{}, true},
      {{0xC3, 0xA9}, true},
      {{0xF0, 0x9F, 0x98, 0x80}, true},
      {{0xC0, 0xAF}, false},              // overlong
      {{0xE0, 0x80, 0xAF}, false},        // overlong
      {{0xF4, 0x90, 0x80, 0x80}, false},  // above U+10FFFF
      {{0xED, 0xBF, 0xBF}, false},        // surrogate
      {{0xE2, 0x82}, false},              // truncated
      {{0x80}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
}

}  // namespace
}  // namespace ombrel
