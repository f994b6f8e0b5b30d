// The reads of the search index: an object's indexed text, the full-text
// table's presence and the reading of a full-text hit.
//
// Each statement with its parameters, its row reader and its policy for a
// missing row (a find gives no value, an aggregate always answers, a
// required row fails with "Query returned no rows"); orderings and counts
// are computed by SQLite.
//
// Thread safety: reads on its caller's connection.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/db/rows.hpp"

namespace ombrel {

Result<std::optional<std::string>> read_search_text(db::Connection& conn, std::string_view object_id);
Result<bool> full_text_table_exists(db::Connection& conn);
// Quotation mark, ampersand, apostrophe, < and > escaped; U+E000 and U+E001
// (the engine's match markers) become <b> and </b>.
std::string snippet_to_html(std::string_view text);
// A full-text hit (object id, HTML excerpt) from a row (object id, engine
// snippet, indexed text): the search module's own excerpt of the indexed
// text when it has one, else the engine's snippet as HTML.
using ExcerptOf = std::function<std::optional<std::string>(std::string_view indexed_text)>;
Result<std::pair<std::string, std::string>> read_full_text_hit(const db::Row& row,
                                                               const ExcerptOf& excerpt_of);

}  // namespace ombrel
