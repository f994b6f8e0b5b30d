/*
 * Builds the JSON array text, leaving each id's quoting to the JSON writer; no ids give "[]".
 */
#include "core/db/id_list.hpp"

#include "json/writer.hpp"

namespace ombrel::db {

std::string id_list_param(std::span<const std::string> ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) out += ',';
    json::write_string(out, ids[i]);
  }
  out += ']';
  return out;
}

}  // namespace ombrel::db
