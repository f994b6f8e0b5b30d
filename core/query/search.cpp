/*
 * Reads the indexed text of objects and turns a marked snippet into HTML. The lookups go through
 * search_index, while the presence check asks SQLite's own catalogue about the separate search_fts
 * table. The HTML conversion is a pure function on bytes and needs no connection.
 */
#include "core/query/search.hpp"

#include "core/db/rows.hpp"
namespace ombrel {

namespace {

constexpr std::string_view kTablePresent =
    "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1)";

}  // namespace

Result<std::optional<std::string>> read_search_text(db::Connection& conn, std::string_view object_id) {
  // read_one_row treats a missing row as an error; the wrapper turns that case into an empty
  // optional.
  return db::absent_when_no_row(db::read_one_row(
      conn, "SELECT indexed_text FROM search_index WHERE object_id = ?1", {object_id}, db::column_text));
}

Result<std::vector<std::pair<std::string, std::string>>> list_search_texts_among(db::Connection& conn,
                                                                                 const std::string& ids) {
  return db::read_all_rows(
      conn, "SELECT object_id, indexed_text FROM search_index WHERE object_id IN (SELECT value FROM json_each(?1))",
      {ids}, db::columns_text_pair);
}

// Asking sqlite_master lets a caller learn that the table is absent without a failing query on it.
Result<bool> full_text_table_exists(db::Connection& conn) {
  return db::read_one_row(conn, kTablePresent, {"search_fts"}, db::column_boolean);
}

std::string snippet_to_html(std::string_view text) {
  static constexpr std::string_view kOpen = "\xEE\x80\x80";   // U+E000
  static constexpr std::string_view kClose = "\xEE\x80\x81";  // U+E001
  std::string out;
  out.reserve(text.size() + 16);
  // Works byte by byte on UTF-8. The escaped characters are ASCII and a marker starts with a lead
  // byte, so neither can match inside another character; other bytes are copied unchanged.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '"':
        out += "&quot;";
        // continue moves on to the next byte of the for loop, skipping the marker test below.
        continue;
      case '&':
        out += "&amp;";
        continue;
      case '\'':
        out += "&#39;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      default:
        break;
    }
    const std::string_view rest = text.substr(i);
    if (rest.starts_with(kOpen)) {
      out += "<b>";
      // The loop's own ++i takes the last step: a marker is 3 bytes long, so i advances by 2 here.
      i += kOpen.size() - 1;
    } else if (rest.starts_with(kClose)) {
      out += "</b>";
      i += kClose.size() - 1;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace ombrel
