/*
 * Turns a request path into a row of the generated file table, unpacks a row's bytes, and lists
 * the script hashes of a document. Lookup tries several spellings of the path, each by binary
 * search; decompress then works on the chosen row alone. The hash index is built on first use and
 * kept for the life of the program.
 */
#include "web/native/page_files.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "web/native/page_files_data.hpp"

namespace ombrel::web {

std::span<const PageFile> page_files() { return generated::files(); }

namespace {

const PageFile* find_stored(std::string_view path) {
  const auto files = page_files();
  // Bisecting relies on the table being sorted by path in byte order; an unsorted table would make
  // stored files seem missing.
  const auto it = std::lower_bound(files.begin(), files.end(), path,
                                   [](const PageFile& file, std::string_view p) { return file.path < p; });
  return it != files.end() && it->path == path ? &*it : nullptr;
}

}  // namespace

const PageFile* lookup_page_file(std::string_view request_path) {
  if (const auto cut = request_path.find_first_of("?#"); cut != std::string_view::npos) {
    request_path = request_path.substr(0, cut);
  }
  if (request_path.starts_with('/')) request_path.remove_prefix(1);
  const std::string path = request_path.empty() ? std::string("index.html") : std::string(request_path);
  // "/index" misses as it stands, then hits as "/index.html".
  for (const std::string& candidate : {"/" + path, "/" + path + ".html", "/" + path + "/index.html"}) {
    if (const PageFile* file = find_stored(candidate)) return file;
  }
  // An unknown path still gets a file, so a caller that must tell the difference has to compare
  // the returned path.
  return find_stored("/index.html");
}

std::string decompress(const PageFile& file) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return {};
  std::string out;
  std::size_t available_in = file.brotli.size();
  const std::uint8_t* next_in = file.brotli.data();
  std::vector<std::uint8_t> chunk(64 * 1024);
  // This starting value only lets the loop run once.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t available_out = chunk.size();
    std::uint8_t* next_out = chunk.data();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    // The decoder lowers available_out by what it wrote, so the difference is the filled part of
    // the chunk.
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  // A truncated stream ends the loop asking for more input, and bytes after a complete stream stay
  // in available_in; both count as damage.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) {
    std::fprintf(stderr, "[ombrel] fichier de page illisible : %.*s\n", static_cast<int>(file.path.size()),
                 file.path.data());
    return {};
  }
  return out;
}

std::span<const std::string_view> inline_script_hashes(std::string_view document_path) {
  // Built once from the generated rows; constant afterwards (thread-safe
  // static initialisation).
  struct Index {
    std::vector<std::string_view> sources;
    // Document path, then start and count within sources.
    std::vector<std::pair<std::string_view, std::pair<std::size_t, std::size_t>>> ranges;
  };
  static const Index index = [] {
    Index built;
    for (const auto& row : generated::inline_script_hashes()) {
      // Only the last range is compared, so rows must be grouped by document. Rows A, A, B give A
      // start 0, count 2 and B start 2, count 1.
      if (built.ranges.empty() || built.ranges.back().first != row.document_path) {
        built.ranges.push_back({row.document_path, {built.sources.size(), 0}});
      }
      built.sources.push_back(row.source);
      ++built.ranges.back().second.second;
    }
    return built;
  }();
  for (const auto& [path, range] : index.ranges) {
    if (path == document_path) return std::span(index.sources).subspan(range.first, range.second);
  }
  return {};
}

}  // namespace ombrel::web
