/*
 * Turns the mentions found in an object's content into rows of object_references. Content is
 * decoded into target ids first, then replace_object_references swaps the source's rows and
 * compares the stored sets before and after. A full rebuild repeats this in batches ordered by id
 * and ends by clearing sources without content. A separate scan of the raw update bytes finds
 * which sources may name given ids, without decoding them.
 */
#include "core/content/references.hpp"

#include <cstdio>

#include <sqlite3.h>

#include "core/content/asset_gc.hpp"
#include "core/content/content_migration/walk.hpp"
#include "core/query/objects.hpp"
#include "core/db/rows.hpp"

namespace ombrel {

namespace {

// Control characters of outside text would break the log line.
std::string escaped_for_log(std::string_view text) {
  std::string out;
  // Read as unsigned: with a signed char, UTF-8 bytes from 0x80 up would be negative, pass the
  // test below 0x20 and be escaped. They are kept, so accents stay readable in the log.
  for (unsigned char c : text) {
    // The backslash is escaped as well, so a real newline, written \x0a, can't be confused with a
    // text that holds those four characters.
    if (c < 0x20 || c == 0x7F || c == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The delete and the inserts need one transaction around them, which the caller provides: a
// failure halfway would otherwise leave the source with part of its rows.
Status write_references(db::Connection& conn, std::string_view source_id, const std::vector<std::string>& targets) {
  if (auto r = db::run(conn, "DELETE FROM object_references WHERE source_object_id = ?1", {source_id}); !r) return r;
  for (const auto& target : targets) {
    // Written as a SELECT because VALUES takes no WHERE: a target that names no object inserts
    // nothing and is not an error. OR IGNORE lets a target given twice pass.
    if (auto r = db::run(conn,
                         "INSERT OR IGNORE INTO object_references (source_object_id, target_object_id) "
                         "SELECT ?1, ?2 WHERE EXISTS(SELECT 1 FROM objects WHERE id = ?2)",
                         {source_id, target});
        !r)
      return r;
  }
  return {};
}

}  // namespace

bool has_no_outgoing_references(std::string_view type_id) { return type_id == "task" || type_id == "whiteboard"; }

Result<bool> replace_object_references(db::Connection& conn, std::string_view source_id,
                                       const std::vector<std::string>& target_ids) {
  auto type = object_type_id_of(conn, source_id);
  if (!type) return fail(type.error());
  if (!*type) return false;
  // A named vector makes both branches below lvalues of one type, so the reference binds to
  // target_ids itself; with a temporary the list would be copied.
  static const std::vector<std::string> kNone;
  // A task or whiteboard still goes through the write, with an empty set, so rows it should not
  // have are removed.
  const auto& targets = has_no_outgoing_references(**type) ? kNone : target_ids;
  auto before = list_reference_targets(conn, source_id);
  if (!before) return fail(before.error());
  if (auto r = write_references(conn, source_id, targets); !r) return fail(r.error());
  auto after = list_reference_targets(conn, source_id);
  if (!after) return fail(after.error());
  // Both sides are read back from the table, so repeats, order and skipped targets in the input
  // don't count as a change.
  return *before != *after;
}

Result<bool> reindex_references_from_content(db::Connection& conn, std::string_view object_id, ContentUpdate state) {
  auto type = object_type_id_of(conn, object_id);
  if (!type) return fail(type.error());
  if (!*type) return false;
  std::vector<std::string> targets;
  if (!state.empty() && !has_no_outgoing_references(**type)) {
    // Decoded before any row is touched: content that can't be read returns here and the former
    // rows stay.
    auto found = content_text_and_references(object_id, state);
    if (!found) return fail(found.error());
    targets = std::move(found->references);
  }
  // Joins a caller's transaction: a batch of objects commits once.
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  auto changed = replace_object_references(conn, object_id, targets);
  if (!changed) return changed;
  if (auto committed = scope->commit(); !committed) return fail(committed.error());
  return *changed;
}

Status reindex_object_references(db::Connection& conn, std::string_view object_id) {
  auto type = object_type_id_of(conn, object_id);
  if (!type) return fail(type.error());
  // Drops the "changed" answer, which callers of this function don't get, and keeps only the
  // error.
  const auto rebuilt = [&](ContentUpdate state) -> Status {
    if (auto r = reindex_references_from_content(conn, object_id, state); !r) return fail(r.error());
    return {};
  };
  // These types need no content loaded: the empty state is enough to clear their rows.
  if (*type && has_no_outgoing_references(**type)) return rebuilt({});
  auto state = load_content_doc(conn, object_id);
  if (!state) return fail(state.error());
  // No stored content is treated as empty content, so old rows go.
  if (!*state) return rebuilt({});
  return rebuilt(**state);
}

Result<bool> reindex_references_step(db::Connection& conn, ReferenceReindex& progress) {
  constexpr std::int64_t kStep = 100;
  auto ids = list_objects_to_reindex_after(conn, progress.after_id, kStep);
  if (!ids) return fail(ids.error());
  for (const auto& id : *ids) {
    if (auto r = reindex_object_references(conn, id); !r) {
      std::fprintf(stderr, "[references] indexation de %s ignorée : %s\n", escaped_for_log(id).c_str(),
                   escaped_for_log(r.error().display()).c_str());
      // A failed reindex leaves the former rows in place, so they are deleted here. If even that
      // fails, the step stops with after_id unmoved, and a new call starts the same batch again.
      if (auto cleared = db::run(conn, "DELETE FROM object_references WHERE source_object_id = ?1", {id}); !cleared)
        return fail(cleared.error());
    }
  }
  // Moves past failed objects too, so that one unreadable content can't hold up the rebuild.
  if (!ids->empty()) progress.after_id = ids->back();
  // A full batch never counts as the last: with exactly 200 sources, the third call finds none and
  // answers true.
  const bool last = static_cast<std::int64_t>(ids->size()) < kStep;
  // Sources without stored content (deleted meanwhile, say) keep no row.
  if (last) {
    if (auto r = db::run(conn,
                         "DELETE FROM object_references WHERE source_object_id NOT IN "
                         "(SELECT object_id FROM object_content_updates WHERE object_id IN (SELECT id FROM objects))");
        !r)
      return fail(r.error());
  }
  return last;
}

Status reindex_all_references(db::Connection& conn) {
  ReferenceReindex progress;
  for (;;) {
    auto last = reindex_references_step(conn, progress);
    if (!last) return fail(last.error());
    if (*last) return {};
  }
}

Result<std::vector<std::string>> list_objects_whose_content_may_mention(db::Connection& conn,
                                                                       const std::vector<std::string>& ids) {
  std::vector<std::string> sources;
  // Every text holds the empty id.
  std::vector<std::string> wanted;
  for (const auto& id : ids)
    if (!id.empty()) wanted.push_back(id);
  if (wanted.empty()) return sources;
  // The order brings the updates of one object together, which the comparison with sources.back()
  // relies on to list each source once.
  auto stmt = conn.prepare("SELECT object_id, update_bytes FROM object_content_updates ORDER BY object_id, id");
  if (!stmt) return fail(stmt.error());
  // The scanner stops looking for an id once found: it is made again after
  // each hit, which happens once per source at most.
  AssetIdSet found;
  std::optional<AssetIdScanner> scanner;
  scanner.emplace(wanted, found);
  for (;;) {
    auto has_row = db::step(conn, *stmt);
    if (!has_row) return fail(has_row.error());
    if (!*has_row) break;
    const db::Row row(stmt->handle());
    auto source = row.text(0);
    if (!source) return fail(source.error());
    // This source is already listed; its other updates can add nothing.
    if (!sources.empty() && sources.back() == *source) continue;
    const void* data = sqlite3_column_blob(stmt->handle(), 1);
    const int size = sqlite3_column_bytes(stmt->handle(), 1);
    // SQLite gives a null pointer for an empty blob, and a span must not be built on it.
    if (data == nullptr || size <= 0) continue;
    scanner->scan(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)));
    if (found.empty()) continue;
    sources.push_back(std::move(*source));
    // Emptied before the scanner is made again: ids left in the set would make each later source
    // look like a hit.
    found.clear();
    scanner.emplace(wanted, found);
  }
  return sources;
}

}  // namespace ombrel
