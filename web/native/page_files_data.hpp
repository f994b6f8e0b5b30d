#pragma once
// The generated half of the page file table (see page_files.hpp); written by
// web/scripts/pack-page.mjs at build time. Internal to ombrel_web.

#include <cstddef>
#include <span>
#include <string_view>

#include "web/native/page_files.hpp"

namespace ombrel::web::generated {

struct InlineScriptHash {
  std::string_view document_path;
  std::string_view source;  // "'sha256-<base64>'"
};

// What each stored file was before compression, in the order of files():
// lets the tests check every decompression without the build folder.
struct OriginalDigest {
  std::string_view path;
  std::size_t size;
  std::string_view sha256_hex;
};

// Sorted by path.
std::span<const PageFile> files();
std::span<const OriginalDigest> original_digests();
// Grouped by document, in document order.
std::span<const InlineScriptHash> inline_script_hashes();

}  // namespace ombrel::web::generated
