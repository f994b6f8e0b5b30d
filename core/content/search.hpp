// The search index: one row of plain text per object in `search_index`,
// mirrored into the full-text table `search_fts` that quick access queries.
//
// An object is found by its name, the text of its content and the names of
// the objects it references; a whiteboard by its name (on one line) and the
// texts of its elements. `search_fts` is made at run time by `ensure_fts`,
// never by a migration, so a database opened by an SQLite without FTS5 still
// migrates; quick access then scans `search_index` with LIKE.
//
// The highlight markers U+E000 and U+E001 never reach `indexed_text`: every
// write removes them.
//
// `keep_whiteboard_text`: when true a whiteboard's element text is never
// read from its stored content (a workspace held on a remote server gets it
// through sync); only its name line is rewritten.
//
// Transactions: the object-level entry points that write only the index
// (`write_object_search_entry`, `index_object_search_text`, the whiteboard
// ones, `apply_whiteboard_search_text`) join a caller's transaction as a
// savepoint or open their own, so the sync engine may call them inside its
// own; `upsert_search_entry` always opens its own and needs autocommit, as
// do the entry points that also rebuild references. Own
// transactions take the write lock at once, so a read followed by a write
// never meets another connection's commit in between. The rebuild commits
// in batches of objects, one savepoint per object: a failing object leaves
// nothing, is logged as "[search] ..." and the next one is taken.
//
// Thread safety: functions on the caller's connection, used by one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/content/content_store.hpp"
#include "core/db/db.hpp"
#include "core/records/object_model.hpp"
#include "crdt/store.hpp"

namespace ombrel {

// True when `search_fts` exists or was just made and filled; false when its
// creation failed (nothing of it is left behind then).
Result<bool> ensure_fts(db::Connection& conn);

// Rewrites the object's row from its name, optional content and references.
Status write_object_search_entry(db::Connection& conn, std::string_view object_id, std::string_view name,
                                 const std::optional<ContentUpdate>& content);

// Entry points by object: absent objects and templates are left alone.
Status index_object_search_text(db::Connection& conn, std::string_view object_id, bool keep_whiteboard_text);
// The same for many objects at once (a pull re-indexes every object): each
// table read once, the rows written many per statement, in the caller's
// transaction or its own. An object that fails is left out and handed to
// `skipped` with the error, and the others go on.
using SkippedObject = std::function<void(std::string_view object_id, const CoreError& error)>;
Status index_objects_search_text(db::Connection& conn, std::span<const std::string> object_ids,
                                 bool keep_whiteboard_text, const SkippedObject& skipped);
// True when the object's references changed (a whiteboard has none).
Result<bool> reindex_object_from_store(db::Connection& conn, std::string_view object_id, bool keep_whiteboard_text);
// After an edit: references and search text from the content received; true
// when the search row or the references changed (content indexed again as it
// was writes nothing and gives false).
Result<bool> index_object_after_content_change(db::Connection& conn, std::string_view object_id,
                                               ContentUpdate content);
Result<bool> index_whiteboard_from_store(db::Connection& conn, const Object& whiteboard, bool keep_whiteboard_text);
// Without content the element text already stored stays.
Result<bool> index_whiteboard_text(db::Connection& conn, std::string_view object_id, std::string_view name,
                                   const std::optional<ContentUpdate>& content);

// The element texts of a whiteboard ("name", "text", "label", "table" of each
// element of the map "elements"), elements by id, one part per line.
Result<std::string> whiteboard_plain_text(std::string_view object_id, ContentUpdate content);
void whiteboard_rich_text_lines(const crdt::Type& node, std::vector<std::string>& lines);
void append_inline_text(const crdt::Type& node, std::string& out);

// True when the row was inserted or changed; an unchanged text writes nothing.
Result<bool> upsert_search_entry(db::Connection& conn, std::string_view object_id, std::string_view text);

// The sync engine's reads and writes of whiteboard texts; other objects are
// left alone (none, false).
Result<std::optional<std::string>> whiteboard_search_text_of(db::Connection& conn, std::string_view object_id);
Result<bool> apply_whiteboard_search_text(db::Connection& conn, std::string_view object_id, std::string_view text);
Status clear_whiteboard_search_entry(db::Connection& conn, std::string_view object_id);

// Every non-template whiteboard; the number attempted, failed ones included.
Result<std::int64_t> index_all_whiteboards(db::Connection& conn, bool keep_whiteboard_text);
// Every row again: templates' and deleted objects' rows go, whiteboards' stay;
// the full-text index is then merged into one segment.
Status rebuild_search_index(db::Connection& conn, bool keep_whiteboard_text);
// The same in steps, each a transaction over the next objects in name
// order: a caller that holds a lock around the connection lets others in
// between steps. Every object stays searchable throughout; true once the
// last step is done (the last ones drop the rows of templates and deleted
// objects, a slice of the index each).
struct SearchIndexRebuild {
  std::optional<std::string> after_name;  // the last object reached: none before the first step
  std::string after_id;
  // Once every object is indexed: the last index row checked for an object
  // gone or left out (those rows go a slice at a time, each a step).
  std::optional<std::int64_t> pruned_after_rowid;
};
Result<bool> rebuild_search_index_step(db::Connection& conn, SearchIndexRebuild& progress, bool keep_whiteboard_text);
// After a rename: the object and every object that references it.
Status reindex_object_and_backlinks(db::Connection& conn, std::string_view object_id, bool keep_whiteboard_text);
// After objects come back under their old ids (a trash restore, the undo of
// a Type deletion): each of them, then every object whose content mentions
// one of them, gets its references and its row again. An object that fails
// is logged and the next one taken. Returns the objects whose references
// changed.
Result<std::vector<std::string>> reindex_returned_objects(db::Connection& conn, const std::vector<std::string>& ids,
                                                          bool keep_whiteboard_text);
// The same in two halves, for a caller that indexes them in steps: the
// objects to index (`ids` first, then those whose content mentions one), and
// the indexing of some of them, in one transaction.
Result<std::vector<std::string>> objects_to_reindex_after_return(db::Connection& conn,
                                                                  const std::vector<std::string>& ids);
Result<std::vector<std::string>> reindex_objects_from_store(db::Connection& conn, std::span<const std::string> ids,
                                                            bool keep_whiteboard_text);

// CR and LF each become a space; the markers go.
std::string flatten_whiteboard_text(std::string_view text);

}  // namespace ombrel
