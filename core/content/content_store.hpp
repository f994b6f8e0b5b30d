// The content store: every object's rich content (a page's text, a
// whiteboard's drawing, a task's description) is a CRDT document kept as the
// ordered log of its updates in `object_content_updates`. Replaying an
// object's rows in ascending id into an empty document gives the document.
//
// This module appends to a log, merges a log into one state (the whole
// document as one update against an empty state vector), keeps the merged
// documents of large logs for the next reads of the same rows, compacts a log
// into that one row, and copies the legacy whiteboard log once. The bytes
// appended are stored as received; they are decoded only when a log is read,
// and a row that does not decode or apply fails the read with
// `CorruptUpdate` {object id, the CRDT library's text}.
//
// Writes of more than one statement join the caller's transaction or run in
// their own. Two writers of one log must not lose each other's rows: a
// caller whose new state comes from the log itself compacts with
// `compact_content_log`, which reads and replaces under the write lock;
// `replace_content_updates` is for callers that hold a state of their own
// (a server room, a content pass).
//
// Thread safety: functions on the caller's connection, used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/db/db.hpp"
#include "core/base/error.hpp"
#include "core/db/rows.hpp"
#include "crdt/doc.hpp"

namespace ombrel {

// One update or one whole state, in the Yjs update encoding version 1.
using ContentUpdate = std::span<const std::uint8_t>;

// An object's log merged into a document.
struct MergedContent {
  crdt::Doc doc;
  db::Bytes state;                      // the whole document as one update
  std::int64_t highest_update_id = 0;  // the last row merged
};

Result<bool> has_stored_content(db::Connection& conn, std::string_view object_id);

// Appends one row, stamped by the database clock. An object that has no row
// yet gets a placeholder first (a page with an empty name, not a template),
// so that content arriving before its object's metadata has a row to belong
// to; an existing object is left as it is. Both statements land together or
// not at all.
Status append_content_update(db::Connection& conn, std::string_view object_id, ContentUpdate update,
                             const std::optional<std::string>& author);
// Whether the object is still such a placeholder: no name, no place in the
// tree, made by no one, so no one's object yet.
Result<bool> is_content_placeholder(db::Connection& conn, std::string_view object_id);

// The merged state; none when the object has no row.
Result<std::optional<db::Bytes>> load_content_doc(db::Connection& conn, std::string_view object_id);
// The merged document itself; none when the object has no row.
Result<std::optional<crdt::Doc>> load_content_document(db::Connection& conn, std::string_view object_id);
// The merged document with its state and the id of the last row merged.
Result<std::optional<MergedContent>> merge_content_log(db::Connection& conn, std::string_view object_id);

// The documents of the largest logs merged last, each with the rows it was
// merged from (the last row's id and their number): a later read of a log
// that still has those rows takes the kept document instead of merging them
// again (a large board's log takes longer to merge than its first frame to
// draw). Rows only come with greater ids (the table's AUTOINCREMENT) and are
// never changed in place, so the same last id and number are the same rows;
// any other log, a row more, one less, a compaction, is merged again.
// Logs of fewer than `kept_from_bytes` bytes are merged each time (that
// costs about what the check does), and so are logs read inside a
// transaction.
//
// Thread safety: one user at a time, on one database.
class MergedDocuments {
 public:
  static constexpr std::size_t kKeptDocuments = 2;
  static constexpr std::size_t kKeptFromBytes = 32 * 1024;

  explicit MergedDocuments(std::size_t kept_from_bytes = kKeptFromBytes) : kept_from_bytes_(kept_from_bytes) {}

  // The object's merged document, kept or merged now (and then kept when its
  // log is large); null when the log has no row. Valid until the next call.
  Result<const crdt::Doc*> document(db::Connection& conn, std::string_view object_id);
  // The same document as one update (what `load_content_doc` answers).
  Result<std::optional<db::Bytes>> state(db::Connection& conn, std::string_view object_id);

 private:
  struct Kept {
    std::string object_id;
    std::int64_t last_id = 0;
    std::int64_t rows = 0;
    crdt::Doc doc;
  };
  std::size_t kept_from_bytes_;
  std::list<Kept> kept_;  // the one used last first
  std::optional<crdt::Doc> unkept_;
};

// Merges the rows of a bound statement whose first column is an update
// blob, in the order it yields them; none when it yields no row. `object_id`
// only names the object in a `CorruptUpdate`.
Result<std::optional<db::Bytes>> decode_content_updates(db::Connection& conn, std::string_view object_id,
                                                        db::Statement& rows);
// The same merge, under the name the content passes use.
Result<std::optional<db::Bytes>> merge_updates_to_state(db::Connection& conn, std::string_view object_id,
                                                        db::Statement& rows);

// The object's log becomes the one given state (not checked), with no author.
// Deletes whatever the log holds, also rows appended since the caller read
// it: only for a state that does not come from this log.
Status replace_content_updates(db::Connection& conn, std::string_view object_id, ContentUpdate merged);

// Reads, merges and replaces the object's log in one transaction holding the
// write lock, so that no row appended by another connection is lost; joins a
// caller's transaction instead when one is open. False when the object has
// no row (nothing written). `after_merge`, when given, runs between the merge
// and the replace (tests of concurrent writers use it).
Result<bool> compact_content_log(db::Connection& conn, std::string_view object_id,
                                 const std::function<void()>& after_merge = {});

// Copies the legacy whiteboard log into the object log in its order, with no
// author; the number of rows copied. Run by the migration that turns
// whiteboards into objects, inside its transaction.
Result<std::int64_t> copy_whiteboard_content_updates(db::Connection& conn);

// Bytes from outside (the page, a guest's cache) are decoded before they are
// stored: a row that does not decode fails every later read of its object.
inline constexpr std::string_view kUnreadableContentUpdate =
    "Contenu refusé : ces octets ne sont pas une mise à jour Yjs lisible ; rien n'a été enregistré.";
Status check_content_update(ContentUpdate update);

// The entry points of the command layer and of the workspace server.
Status app_append_content_update(db::Connection& conn, std::string_view object_id, ContentUpdate update);
Status server_append_content_update(db::Connection& conn, std::string_view object_id, ContentUpdate update,
                                    const std::optional<std::string>& author);
// The server's room holds the merged document itself: none when the object
// has no row.
Result<std::optional<crdt::Doc>> server_load_content_doc(db::Connection& conn, std::string_view object_id);
Status server_replace_content_updates(db::Connection& conn, std::string_view object_id, ContentUpdate merged);
// The objects whose stored text has a row of the very second of their edit
// stamp, as a server stopped before its flush, or a file put back from a
// backup, leaves them: a copy that took the document within that second,
// before the row, holds that stamp with older text and would never take it
// again. Each is stamped a second later, its author kept; how many.
Result<std::int64_t> server_stamp_again_text_of_its_stamps_second(db::Connection& conn);

// A stored state as the view the CRDT library reads.
inline std::string_view as_update_text(ContentUpdate bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace ombrel
