#pragma once
// The page's files, stored Brotli-compressed inside the program.
//
// The table is generated when the program is built, from the page build
// (web/build), and sorted by path. Every path starts with "/". Lookups follow
// the single-page rule: a path that names no stored file is answered with the
// entry document. The table is constant data: any thread may read it, and
// each decompression makes a fresh copy, so requests share no buffers.

#include <span>
#include <string>
#include <string_view>

namespace ombrel::web {

struct PageFile {
  std::string_view path;  // "/index.html", "/_app/version.json", ...
  std::string_view mime;  // the Content-Type to serve it with
  std::span<const unsigned char> brotli;
};

// Every stored file, sorted by path.
std::span<const PageFile> page_files();

// The stored file answering a request path: the leading "/" is removed and an
// empty path becomes "index.html"; then the first of path, path + ".html",
// path + "/index.html" and "index.html" that is stored. A query or fragment
// is ignored. Null only if the entry document itself were missing.
const PageFile* lookup_page_file(std::string_view request_path);

// The file's original bytes. Empty only if the stored bytes were damaged,
// which the build rules out; the failure is logged.
std::string decompress(const PageFile& file);

// The CSP hash sources ("'sha256-…'") of the inline scripts of a stored HTML
// document, computed from their text when the page was built.
std::span<const std::string_view> inline_script_hashes(std::string_view document_path);

}  // namespace ombrel::web
