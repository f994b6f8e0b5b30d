// The content fixtures written by make-fixtures.mjs with the yjs peer, read
// from this folder: single states, logs (each update a 4-byte little-endian
// length then its bytes) and the JavaScript walk's expectations in
// manifest.json.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/db/rows.hpp"
#include "json/record.hpp"

namespace ombrel::testing {

// An absolute path given by the build (ombrel_test_path CONTENT_FIXTURES in
// the top-level CMakeLists.txt): a compiler cache may hand the compiler paths
// relative to the build folder, which __FILE__ would then repeat.
std::filesystem::path content_fixture_dir();

inline db::Bytes read_fixture_bytes(const std::string& name) {
  std::ifstream in(content_fixture_dir() / name, std::ios::binary);
  return db::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline db::Bytes fixture_state(const std::string& name) { return read_fixture_bytes(name + ".state"); }

inline std::vector<db::Bytes> fixture_log(const std::string& file) {
  const db::Bytes raw = read_fixture_bytes(file);
  std::vector<db::Bytes> out;
  std::size_t at = 0;
  while (at + 4 <= raw.size()) {
    const std::size_t len = raw[at] | (raw[at + 1] << 8) | (raw[at + 2] << 16) | (static_cast<std::size_t>(raw[at + 3]) << 24);
    at += 4;
    out.emplace_back(raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + len));
    at += len;
  }
  return out;
}

inline const json::Value& content_fixture_manifest() {
  static const json::Value manifest = [] {
    std::ifstream in(content_fixture_dir() / "manifest.json");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto parsed = json::parse(text);
    return parsed ? *parsed : json::Value();
  }();
  return manifest;
}

inline std::vector<std::string> string_list(const json::Value* array) {
  std::vector<std::string> out;
  if (array == nullptr || !array->is_array()) return out;
  for (const auto& v : array->as_array()) out.push_back(v.as_string());
  return out;
}

}  // namespace ombrel::testing
