/*
 * Makes the secret once per process and builds the bearer value and the request header from that
 * one text.
 */
#include "app/state/local_sync_secret.hpp"

#include <algorithm>
#include <mutex>

#include "core/base/uuid.hpp"

namespace ombrel::app {

namespace {

std::string hex_without_hyphens(const Uuid& uuid) {
  std::string text = uuid.text();
  // 36 characters less 4 hyphens leave 32 digits.
  std::erase(text, '-');
  return text;
}

}  // namespace

const std::string& local_sync_secret() {
  static std::once_flag made;
  static std::string secret;
  std::call_once(made, [] { secret = hex_without_hyphens(Uuid::random()) + hex_without_hyphens(Uuid::random()); });
  return secret;
}

std::string local_sync_bearer() { return "Bearer " + local_sync_secret(); }

void with_local_sync_bearer(std::vector<std::pair<std::string, std::string>>& headers) {
  // Erases every match whatever its ASCII case, "Authorization" included, so exactly one such
  // header remains after the append.
  std::erase_if(headers, [](const auto& header) {
    return std::ranges::equal(header.first, std::string_view("authorization"),
                              [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
  });
  headers.emplace_back("authorization", local_sync_bearer());
}

}  // namespace ombrel::app
