/*
 * Puts a folding step between FTS5's unicode61 tokenizer and the callback FTS5 passes in.
 * Registration fetches the connection's fts5_api and hands it three callbacks; create_folded then
 * makes a wrapper around a unicode61 instance, and tokenize_folded runs that instance with
 * emit_folded as its receiver. The words can be read back through a temporary table, which needs
 * the tokenizer registered on that connection first.
 */
#include "core/content/search_tokenizer.hpp"

#include <sqlite3.h>

#include <new>

#include "core/content/search_text.hpp"
#include "core/db/rows.hpp"

namespace ombrel {

namespace {

// One instance per full-text table: the unicode61 instance it wraps.
struct FoldedTokenizer {
  fts5_tokenizer inner{};
  Fts5Tokenizer* instance = nullptr;
};

// The caller's callback, and the buffer of the folded word.
struct TokenSink {
  // A sink lives for one tokenize_folded call; its string is reused from word to word, so each
  // folded word overwrites the last.
  void* context;
  int (*emit)(void*, int, const char*, int, int, int);
  std::string folded;
};

bool is_ascii(const char* text, int size) {
  for (int i = 0; i < size; ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  return true;
}

int emit_folded(void* sink_ptr, int flags, const char* token, int size, int start, int end) {
  auto* sink = static_cast<TokenSink*>(sink_ptr);
  // unicode61 has already lower-cased an ASCII word: it stays as it is.
  if (size <= 0 || is_ascii(token, size)) return sink->emit(sink->context, flags, token, size, start, end);
  // SQLite calls this through C function pointers, so running out of memory has to leave as a
  // result code, not as an exception.
  try {
    sink->folded = fold_for_search(std::string_view(token, static_cast<std::size_t>(size)));
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
  // The start and end still count bytes of the text as written, not of the folded buffer, whose
  // length can differ.
  return sink->emit(sink->context, flags, sink->folded.data(), static_cast<int>(sink->folded.size()), start, end);
}

int create_folded(void* api_ptr, const char** args, int arg_count, Fts5Tokenizer** out) {
  auto* api = static_cast<fts5_api*>(api_ptr);
  void* inner_context = nullptr;
  auto* made = new (std::nothrow) FoldedTokenizer();
  if (made == nullptr) return SQLITE_NOMEM;
  int rc = api->xFindTokenizer(api, "unicode61", &inner_context, &made->inner);
  // The table's arguments (none today) go to unicode61 as they stand.
  if (rc == SQLITE_OK) rc = made->inner.xCreate(inner_context, args, arg_count, &made->instance);
  // No unicode61 instance was obtained on this path, so only the wrapper is freed and xDelete is
  // not called.
  if (rc != SQLITE_OK) {
    delete made;
    return rc;
  }
  *out = reinterpret_cast<Fts5Tokenizer*>(made);
  return SQLITE_OK;
}

void delete_folded(Fts5Tokenizer* tokenizer) {
  auto* made = reinterpret_cast<FoldedTokenizer*>(tokenizer);
  // The inner instance goes first, because its xDelete pointer is stored in the wrapper.
  made->inner.xDelete(made->instance);
  delete made;
}

int tokenize_folded(Fts5Tokenizer* tokenizer, void* context, int flags, const char* text, int size,
                    int (*emit)(void*, int, const char*, int, int, int)) {
  auto* made = reinterpret_cast<FoldedTokenizer*>(tokenizer);
  TokenSink sink{context, emit, {}};
  return made->inner.xTokenize(made->instance, &sink, flags, text, size, emit_folded);
}

}  // namespace

fts5_api* fts5_of(sqlite3* handle) {
  fts5_api* api = nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(handle, "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  // FTS5 writes its interface pointer into api while the statement steps. The type string must
  // match exactly, or the function ignores the pointer and api stays null.
  sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  return api != nullptr && api->iVersion >= 2 ? api : nullptr;
}

Status register_search_tokenizer(db::Connection& conn) {
  fts5_api* api = fts5_of(conn.handle());
  if (api == nullptr) return {};
  fts5_tokenizer folded{create_folded, delete_folded, tokenize_folded};
  const std::string name(kFoldedTokenizer);
  // The api is passed a second time as the context that create_folded receives; the null
  // destructor means there is nothing to free.
  if (api->xCreateTokenizer(api, name.c_str(), api, &folded, nullptr) != SQLITE_OK) return fail(conn.last_error());
  return {};
}

Result<std::vector<std::string>> search_tokens(db::Connection& conn, std::string_view text) {
  // The vocabulary of a throw-away table holds each word as indexed.
  if (auto made = conn.execute_batch("CREATE VIRTUAL TABLE temp.ombrel_tokens USING fts5(t, tokenize = '" +
                                     std::string(kFoldedTokenizer) +
                                     "');"
                                     "CREATE VIRTUAL TABLE temp.ombrel_token_words USING "
                                     "fts5vocab(temp, ombrel_tokens, 'instance');");
      !made)
    return fail(made.error());
  // The outcome is kept rather than returned at once, so that the two tables are dropped in every
  // case and the next call can create them under the same names. The vocabulary holds a row per
  // occurrence, so repeated words stay, in text order.
  Status filled = db::run(conn, "INSERT INTO temp.ombrel_tokens (t) VALUES (?1)", {text});
  Result<std::vector<std::string>> read = std::vector<std::string>{};
  if (filled)
    read = db::read_all_rows(conn, "SELECT term FROM temp.ombrel_token_words ORDER BY offset", {},
                             db::column_text);
  (void)conn.execute_batch("DROP TABLE temp.ombrel_token_words; DROP TABLE temp.ombrel_tokens;");
  if (!filled) return fail(filled.error());
  return read;
}

}  // namespace ombrel
