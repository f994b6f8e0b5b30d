#include "core/content/quick_access.hpp"

#include <string_view>

namespace ombrel {
namespace {

std::string sql_text_literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

}  // namespace

std::vector<std::string> quote_value_kinds(const std::vector<std::string>& kinds,
                                           const std::optional<std::string>& last) {
  std::vector<std::string> quoted;
  quoted.reserve(kinds.size() + 1);
  for (const auto& kind : kinds) quoted.push_back(sql_text_literal(kind));
  if (last) quoted.push_back(sql_text_literal(*last));
  return quoted;
}

}  // namespace ombrel
