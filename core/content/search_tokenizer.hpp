// The full-text tokenizer of the search index: FTS5's unicode61 tokenizer
// (words, case and diacritics as before), then each word through the same
// folding as quick access's own matching (core/content/search_text.hpp), so
// that æ and œ match ae and oe both ways, in names, contents and queries.
// A word keeps the byte range of the text as written: snippets highlight
// the original characters.
//
// `search_fts` is made with `tokenize = 'ombrel_folded'`: every connection
// that reads it or writes `search_index` (whose triggers feed it) must have
// the tokenizer registered, which `open_workspace_db` does for each
// workspace connection.
//
// Thread safety: registration on the caller's connection; the tokenizer
// keeps no state between calls beyond its unicode61 instance.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"

namespace ombrel {

inline constexpr std::string_view kFoldedTokenizer = "ombrel_folded";

// Registers the tokenizer on the connection. An SQLite without FTS5 has
// nothing to register it with: that is no failure (quick access then scans
// `search_index` with LIKE).
Status register_search_tokenizer(db::Connection& conn);

// The connection's FTS5 interface (version 2 or later); none when SQLite was
// built without FTS5.
fts5_api* fts5_of(sqlite3* handle);

// The words the tokenizer makes of `text`, for tests: each as indexed.
Result<std::vector<std::string>> search_tokens(db::Connection& conn, std::string_view text);

}  // namespace ombrel
