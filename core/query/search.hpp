// The reads of the search index: an object's indexed text (or many's), the
// full-text table's presence; the HTML of an engine snippet.
//
// Each statement with its parameters, its row reader and its policy for a
// missing row (a find gives no value, an aggregate always answers, a
// required row fails with "Query returned no rows"); orderings and counts
// are computed by SQLite.
//
// Thread safety: reads on its caller's connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/db/rows.hpp"

namespace ombrel {

Result<std::optional<std::string>> read_search_text(db::Connection& conn, std::string_view object_id);
// (object id, indexed text) of those of `ids` (a JSON array, db::id_list_param)
// that have a row, in no set order.
Result<std::vector<std::pair<std::string, std::string>>> list_search_texts_among(db::Connection& conn,
                                                                                 const std::string& ids);
Result<bool> full_text_table_exists(db::Connection& conn);
// Quotation mark, ampersand, apostrophe, < and > escaped; U+E000 and U+E001
// (the engine's match markers) become <b> and </b>.
std::string snippet_to_html(std::string_view text);

}  // namespace ombrel
