#include "core/content/search.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <iterator>
#include <tuple>
#include <ranges>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/base/text.hpp"
#include "core/content/content_migration/walk.hpp"
#include "core/content/references.hpp"
#include "core/content/search_text.hpp"
#include "core/db/id_list.hpp"
#include "core/db/rows.hpp"
#include "core/query/content.hpp"
#include "core/query/objects.hpp"
#include "core/query/references.hpp"
#include "core/query/search.hpp"
#include "crdt/read.hpp"

namespace ombrel {

namespace {

constexpr std::string_view kWhiteboard = "whiteboard";
// Objects per commit of the rebuild: one fsync per batch instead of one per
// object, short enough that other writers wait only briefly.
constexpr std::size_t kRebuildBatch = 500;
// Objects per step of the rebuild in steps, shorter still: a command waits
// for one step.
constexpr std::size_t kRebuildStep = 100;

// The folding tokenizer (core/content/search_tokenizer.hpp) makes "oeuf"
// find "Œuf" as quick access's own matching does.
constexpr std::string_view kCreateFts =
    "CREATE VIRTUAL TABLE search_fts USING fts5(indexed_text, content=search_index, content_rowid=rowid, "
    "tokenize='ombrel_folded');\n"
    "CREATE TRIGGER search_index_ai AFTER INSERT ON search_index BEGIN\n"
    "  INSERT INTO search_fts(rowid, indexed_text) VALUES (new.rowid, new.indexed_text);\n"
    "END;\n"
    "CREATE TRIGGER search_index_ad AFTER DELETE ON search_index BEGIN\n"
    "  INSERT INTO search_fts(search_fts, rowid, indexed_text) VALUES ('delete', old.rowid, "
    "old.indexed_text);\n"
    "END;\n"
    "CREATE TRIGGER search_index_au AFTER UPDATE ON search_index BEGIN\n"
    "  INSERT INTO search_fts(search_fts, rowid, indexed_text) VALUES ('delete', old.rowid, "
    "old.indexed_text);\n"
    "  INSERT INTO search_fts(rowid, indexed_text) VALUES (new.rowid, new.indexed_text);\n"
    "END;";

constexpr std::string_view kInsertEntry =
    "INSERT INTO search_index (object_id, indexed_text, updated_at) VALUES (?1, ?2, strftime('%s','now'))";
constexpr std::string_view kUpsertEntry =
    "INSERT INTO search_index (object_id, indexed_text, updated_at) VALUES (?1, ?2, strftime('%s','now')) "
    "ON CONFLICT(object_id) DO UPDATE SET indexed_text = excluded.indexed_text, updated_at = "
    "excluded.updated_at";
constexpr std::string_view kDeleteEntry = "DELETE FROM search_index WHERE object_id = ?1";

// Control characters of outside text would break the log line.
std::string escaped_for_log(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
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

void log_skipped(std::string_view what, std::string_view id, const CoreError& error) {
  std::fprintf(stderr, "[search] %.*s%s ignorée : %s\n", static_cast<int>(what.size()), what.data(),
               escaped_for_log(id).c_str(), escaped_for_log(error.display()).c_str());
}

bool is_whiteboard(const Object& o) { return o.object_type_id == kWhiteboard; }

// The indexed text of an object that is not a whiteboard: its name, the text
// of its content, then the names of the objects it references (those its
// content names first, then the stored ones), each once; `name_of` gives no
// name for a target that does not exist.
template <class Stored, class NameOf>
Result<std::string> compose_entry_text(std::string_view name, const ContentTextAndReferences* content,
                                       const Stored& stored, NameOf&& name_of) {
  // Most objects name a few others: a set only past a handful.
  std::vector<std::string_view> ids;
  std::unordered_set<std::string_view> seen;
  auto add = [&](std::string_view id) {
    constexpr std::size_t kFew = 16;
    if (ids.size() < kFew) {
      if (std::find(ids.begin(), ids.end(), id) != ids.end()) return;
    } else {
      if (seen.empty()) seen.insert(ids.begin(), ids.end());
      if (!seen.insert(id).second) return;
    }
    ids.push_back(id);
  };
  if (content != nullptr)
    for (const auto& id : content->references) add(id);
  for (const auto& id : stored) add(id);

  std::string text(name);
  if (content != nullptr && !content->text.empty()) {
    text += '\n';
    text += content->text;
  }
  for (const auto id : ids) {
    Result<std::optional<std::string>> target = name_of(id);
    if (!target) return fail(target.error());
    if (!*target) continue;
    text += '\n';
    text += **target;
  }
  return strip_highlight_markers(text);
}

Result<std::string> entry_text(db::Connection& conn, std::string_view object_id, std::string_view name,
                               const ContentTextAndReferences* content) {
  auto stored = list_reference_targets(conn, object_id);
  if (!stored) return fail(stored.error());
  return compose_entry_text(name, content, *stored, [&](std::string_view id) { return object_name_of(conn, id); });
}

// Replaces an object's row, in the caller's transaction or its own.
Status replace_entry(db::Connection& conn, std::string_view object_id, std::string_view text) {
  auto scope = db::TransactionScope::begin(conn, {.mode = db::TransactionMode::Immediate});
  if (!scope) return fail(scope.error());
  if (auto r = db::run(conn, kDeleteEntry, {object_id}); !r) return r;
  if (auto r = db::run(conn, kInsertEntry, {object_id, text}); !r) return r;
  return scope->commit();
}

// The indexed text of an object that is not a whiteboard, written in the
// caller's transaction or its own.
Status write_entry(db::Connection& conn, std::string_view object_id, std::string_view name,
                   const ContentTextAndReferences* content) {
  auto text = entry_text(conn, object_id, name, content);
  if (!text) return fail(text.error());
  return replace_entry(conn, object_id, *text);
}

// The read and compare of an upsert, on whatever transaction is open.
Result<bool> upsert_in_transaction(db::Connection& conn, std::string_view object_id,
                                   const std::string& text) {
  auto current = read_search_text(conn, object_id);
  if (!current) return fail(current.error());
  if (*current && **current == text) return false;
  if (auto r = db::run(conn, kUpsertEntry, {object_id, text}); !r) return fail(r.error());
  return true;
}

// The same, joining a caller's transaction or opening an immediate one.
Result<bool> upsert_joined(db::Connection& conn, std::string_view object_id, const std::string& text) {
  auto scope = db::TransactionScope::begin(conn, {.mode = db::TransactionMode::Immediate});
  if (!scope) return fail(scope.error());
  auto changed = upsert_in_transaction(conn, object_id, text);
  if (!changed) return fail(changed.error());
  if (auto r = scope->commit(); !r) return fail(r.error());
  return *changed;
}

std::string whiteboard_text_of_doc(const crdt::Doc& doc);

// Joins a caller's transaction (the snapshot apply indexes whiteboards inside
// its own) or opens an immediate one.
Result<bool> index_whiteboard(db::Connection& conn, std::string_view object_id, std::string_view name,
                              const std::optional<std::string>& element_text_given) {
  std::string element_text;
  if (element_text_given) {
    element_text = *element_text_given;
  } else {
    auto stored = read_search_text(conn, object_id);
    if (!stored) return fail(stored.error());
    if (*stored) {
      const auto nl = (*stored)->find('\n');
      if (nl != std::string::npos) element_text = (*stored)->substr(nl + 1);
    }
  }
  std::string text = flatten_whiteboard_text(name);
  if (!element_text.empty()) {
    text += '\n';
    text += element_text;
  }
  return upsert_joined(conn, object_id, strip_highlight_markers(text));
}

Result<bool> whiteboard_from_store(db::Connection& conn, const Object& whiteboard,
                                   bool keep_whiteboard_text) {
  if (keep_whiteboard_text) return index_whiteboard(conn, whiteboard.id, whiteboard.name, std::nullopt);
  auto merged = merge_content_log(conn, whiteboard.id);
  if (!merged) return fail(merged.error());
  if (!*merged) return index_whiteboard(conn, whiteboard.id, whiteboard.name, std::nullopt);
  return index_whiteboard(conn, whiteboard.id, whiteboard.name, whiteboard_text_of_doc((*merged)->doc));
}

// An object's indexed text from its stored content.
Result<std::string> entry_text_from_store(db::Connection& conn, const Object& object) {
  auto merged = merge_content_log(conn, object.id);
  if (!merged) return fail(merged.error());
  if (!*merged) return entry_text(conn, object.id, object.name, nullptr);
  const ContentTextAndReferences found = content_text_and_references((*merged)->doc);
  return entry_text(conn, object.id, object.name, &found);
}

// Loads an object's stored content and writes its entry from it.
Status entry_from_store(db::Connection& conn, const Object& object) {
  auto text = entry_text_from_store(conn, object);
  if (!text) return fail(text.error());
  return replace_entry(conn, object.id, *text);
}

// Rows that the rebuild inserts into a table it has just emptied of them,
// many per statement: every statement that writes `search_index` makes the
// full-text table write out what it holds in memory (the statement's
// savepoint), so one statement per row left the index in thousands of small
// pieces to merge. Rows get their row ids in order, as one by one.
// A statement that fails (another connection wrote one of the rows in the
// meantime) undoes itself, and its rows and those after them are then
// written one at a time.
// With `replacing`, the rows whose stored text is already the one given are
// left as they stand (a rebuild over a current index then writes nothing to
// the full-text index) and each statement first deletes the rows it writes
// anew;
// `skipped` hears of a row that could not be written, when given.
class PendingEntries {
 public:
  explicit PendingEntries(db::Connection& conn, bool replacing = false, const SkippedObject* skipped = nullptr)
      : conn_(conn), replacing_(replacing), skipped_(skipped) {}
  void add(std::string object_id, std::string text) {
    rows_.emplace_back(std::move(object_id), std::move(text));
    if (rows_.size() == kRowsPerStatement) flush();
  }
  void flush() {
    if (rows_.empty()) return;
    if (replacing_) {
      if (!drop_unchanged()) {
        write_one_by_one();
        return;
      }
      if (rows_.empty()) return;
      if (!delete_rows()) {
        write_one_by_one();
        return;
      }
    }
    // A full statement, or what is left in powers of two: the connection
    // keeps every text it prepares (up to a bound, for good), and a pull
    // re-indexes any count of objects.
    for (std::size_t at = 0; at < rows_.size();) {
      const std::size_t left = rows_.size() - at;
      const std::size_t n = left == kRowsPerStatement ? left : std::bit_floor(left);
      if (!insert(at, n)) {
        rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(at));
        write_one_by_one();
        return;
      }
      at += n;
    }
    rows_.clear();
  }

 private:
  bool insert(std::size_t first, std::size_t count) {
    std::string sql = "INSERT INTO search_index (object_id, indexed_text, updated_at) VALUES ";
    std::vector<db::Param> params;
    params.reserve(2 * count);
    for (std::size_t i = first; i < first + count; ++i) {
      sql += i == first ? "(?, ?, strftime('%s','now'))" : ", (?, ?, strftime('%s','now'))";
      params.emplace_back(rows_[i].first);
      params.emplace_back(rows_[i].second);
    }
    return db::run(conn_, sql, params).has_value();
  }

  std::string row_ids() const {
    std::vector<std::string> ids;
    ids.reserve(rows_.size());
    for (const auto& row : rows_) ids.push_back(row.first);
    return db::id_list_param(ids);
  }
  bool drop_unchanged() {
    auto stored = list_search_texts_among(conn_, row_ids());
    if (!stored) return false;
    std::unordered_map<std::string, std::string> texts(std::make_move_iterator(stored->begin()),
                                                       std::make_move_iterator(stored->end()));
    std::erase_if(rows_, [&](const std::pair<std::string, std::string>& row) {
      auto it = texts.find(row.first);
      return it != texts.end() && it->second == row.second;
    });
    return true;
  }
  bool delete_rows() {
    return db::run(conn_, "DELETE FROM search_index WHERE object_id IN (SELECT value FROM json_each(?1))",
                   {row_ids()})
        .has_value();
  }
  void write_one_by_one() {
    for (const auto& [id, text] : rows_) {
      if (auto r = replace_entry(conn_, id, text); !r) {
        if (skipped_) {
          (*skipped_)(id, r.error());
        } else {
          log_skipped("indexation de ", id, r.error());
        }
      }
    }
    rows_.clear();
  }

  static constexpr std::size_t kRowsPerStatement = 250;
  db::Connection& conn_;
  bool replacing_;
  const SkippedObject* skipped_;
  std::vector<std::pair<std::string, std::string>> rows_;
};

bool is_text_type(const crdt::Type& t) {
  return t.ref == crdt::TypeRef::Text || t.ref == crdt::TypeRef::XmlText;
}
bool is_element(const crdt::Type& t) { return t.ref == crdt::TypeRef::XmlElement; }
bool is_fragment(const crdt::Type& t) { return t.ref == crdt::TypeRef::XmlFragment; }

// Live child types of an element or fragment, in order.
std::vector<const crdt::Type*> child_types(const crdt::Type& parent) {
  std::vector<const crdt::Type*> out;
  for (const crdt::Item* item = parent.start; item != nullptr; item = item->right) {
    if (item->deleted || item->content.kind != crdt::ContentKind::Type || !item->type()) continue;
    out.push_back(item->type());
  }
  return out;
}

// Pushes the children of `parent` so that they pop in document order.
void push_children(const crdt::Type& parent, std::vector<const crdt::Type*>& stack) {
  auto children = child_types(parent);
  for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
}

bool is_line_tag(std::string_view tag) {
  return tag == "paragraph" || tag == "bulletItem" || tag == "numberedItem";
}

std::optional<std::string> element_value_text(const crdt::Value& value) {
  if (value.kind == crdt::Value::Kind::Any) {
    if (value.any.kind == crdt::Any::Kind::String) return value.any.string;
    return std::nullopt;
  }
  if (value.kind != crdt::Value::Kind::Type || value.type == nullptr) return std::nullopt;
  if (is_text_type(*value.type)) return crdt::plainText(*value.type);
  if (is_fragment(*value.type)) {
    std::vector<std::string> lines;
    whiteboard_rich_text_lines(*value.type, lines);
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) out += '\n';
      out += lines[i];
    }
    return out;
  }
  return std::nullopt;
}

std::string whiteboard_text_of_doc(const crdt::Doc& doc) {
  const crdt::Type* elements = doc.root("elements");
  if (elements == nullptr) return {};
  std::vector<std::pair<std::string, std::vector<std::string>>> parts;
  for (const auto& [id, value] : crdt::mapEntries(*elements)) {
    if (value.kind != crdt::Value::Kind::Type || value.type == nullptr ||
        value.type->ref != crdt::TypeRef::Map)
      continue;
    std::vector<std::string> mine;
    for (std::string_view key : {"name", "text", "label", "table"}) {
      auto v = crdt::mapGet(*value.type, key);
      if (!v) continue;
      auto text = element_value_text(*v);
      if (!text) continue;
      const std::string_view trimmed = trim_unicode_space(*text);
      if (!trimmed.empty()) mine.emplace_back(trimmed);
    }
    if (!mine.empty()) parts.emplace_back(id, std::move(mine));
  }
  std::stable_sort(parts.begin(), parts.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [id, mine] : parts) {
    for (const auto& part : mine) {
      if (!out.empty()) out += '\n';
      out += part;
    }
  }
  return out;
}

}  // namespace

Result<bool> ensure_fts(db::Connection& conn) {
  auto exists = full_text_table_exists(conn);
  if (!exists) return fail(exists.error());
  if (*exists) return true;
  // The batch runs in one transaction: a failure half-way (a trigger name
  // taken, no FTS5) must not leave a table that later reads take as whole.
  auto scope = db::TransactionScope::begin(conn, {.mode = db::TransactionMode::Immediate});
  if (!scope) return fail(scope.error());
  if (!conn.execute_batch(kCreateFts)) return false;
  if (auto r = db::run(conn, "INSERT INTO search_fts(search_fts) VALUES ('rebuild')"); !r)
    return fail(r.error());
  if (auto r = scope->commit(); !r) return fail(r.error());
  return true;
}

Status write_object_search_entry(db::Connection& conn, std::string_view object_id, std::string_view name,
                                 const std::optional<ContentUpdate>& content) {
  if (!content) return write_entry(conn, object_id, name, nullptr);
  auto found = content_text_and_references(object_id, *content);
  if (!found) return fail(found.error());
  return write_entry(conn, object_id, name, &*found);
}

Status index_object_search_text(db::Connection& conn, std::string_view object_id, bool keep_whiteboard_text) {
  auto object = find_object(conn, object_id);
  if (!object) return fail(object.error());
  if (!*object || (*object)->is_template) return {};
  if (is_whiteboard(**object)) {
    auto r = whiteboard_from_store(conn, **object, keep_whiteboard_text);
    if (!r) return fail(r.error());
    return {};
  }
  return entry_from_store(conn, **object);
}

Status index_objects_search_text(db::Connection& conn, std::span<const std::string> object_ids,
                                 bool keep_whiteboard_text, const SkippedObject& skipped) {
  if (object_ids.empty()) return {};
  auto scope = db::TransactionScope::begin(conn, {.mode = db::TransactionMode::Immediate});
  if (!scope) return fail(scope.error());
  // Past a quarter of the workspace the tables are read whole: a lookup by
  // id costs more than reading the other objects' rows too.
  auto total = count_objects(conn);
  if (!total) return fail(total.error());
  const bool whole = static_cast<std::int64_t>(object_ids.size()) * 4 >= *total;
  std::vector<std::string_view> wanted(object_ids.begin(), object_ids.end());
  std::sort(wanted.begin(), wanted.end());
  auto objects = whole ? list_object_labels(conn) : list_object_labels_among(conn, object_ids);
  if (!objects) return fail(objects.error());
  if (whole)
    std::erase_if(*objects, [&](const ObjectLabel& o) { return !std::binary_search(wanted.begin(), wanted.end(), o.id); });
  auto references = whole ? list_every_reference_target(conn) : list_reference_targets_of_any(conn, object_ids);
  if (!references) return fail(references.error());
  auto with_content = whole ? list_objects_to_reindex(conn) : list_objects_with_content_among(conn, object_ids);
  if (!with_content) return fail(with_content.error());

  // Objects by id beside their references (sorted so by the read): no map
  // of every object's targets to build.
  std::sort(objects->begin(), objects->end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  std::sort(with_content->begin(), with_content->end());
  auto by_source_then_target = [](const ReferenceTarget& a, const ReferenceTarget& b) {
    return std::tie(a.source_object_id, a.target_object_id) < std::tie(b.source_object_id, b.target_object_id);
  };
  if (!std::is_sorted(references->begin(), references->end(), by_source_then_target))
    std::sort(references->begin(), references->end(), by_source_then_target);
  auto next_reference = references->cbegin();

  PendingEntries pending(conn, true, &skipped);
  for (const ObjectLabel& o : *objects) {
    while (next_reference != references->cend() && next_reference->source_object_id < o.id) ++next_reference;
    auto first_reference = next_reference;
    while (next_reference != references->cend() && next_reference->source_object_id == o.id) ++next_reference;
    const std::span<const ReferenceTarget> targets(first_reference, next_reference);
    if (o.is_template) continue;
    if (o.object_type_id == kWhiteboard) {
      const Object whiteboard{.id = o.id, .object_type_id = o.object_type_id, .name = o.name};
      if (auto r = whiteboard_from_store(conn, whiteboard, keep_whiteboard_text); !r)
        skipped(o.id, r.error());
      continue;
    }
    std::optional<ContentTextAndReferences> found;
    if (std::binary_search(with_content->begin(), with_content->end(), o.id)) {
      auto merged = merge_content_log(conn, o.id);
      if (!merged) {
        skipped(o.id, merged.error());
        continue;
      }
      if (*merged) found = content_text_and_references((*merged)->doc);
    }
    // A target only the content names is looked up.
    auto name_of = [&](std::string_view id) -> Result<std::optional<std::string>> {
      auto t = std::lower_bound(targets.begin(), targets.end(), id,
                                [](const ReferenceTarget& r, std::string_view v) { return r.target_object_id < v; });
      if (t != targets.end() && t->target_object_id == id) return t->target_name;
      return object_name_of(conn, id);
    };
    auto text = compose_entry_text(o.name, found ? &*found : nullptr,
                                   targets | std::views::transform(&ReferenceTarget::target_object_id), name_of);
    if (!text) {
      skipped(o.id, text.error());
      continue;
    }
    pending.add(o.id, std::move(*text));
  }
  pending.flush();
  return scope->commit();
}

Result<bool> reindex_object_from_store(db::Connection& conn, std::string_view object_id,
                                       bool keep_whiteboard_text) {
  auto object = find_object(conn, object_id);
  if (!object) return fail(object.error());
  if (!*object || (*object)->is_template) return false;
  if (is_whiteboard(**object)) {
    auto r = whiteboard_from_store(conn, **object, keep_whiteboard_text);
    if (!r) return fail(r.error());
    return false;
  }
  auto state = load_content_doc(conn, object_id);
  if (!state) return fail(state.error());
  const db::Bytes none;
  auto references =
      reindex_references_from_content(conn, object_id, *state ? ContentUpdate(**state) : ContentUpdate(none));
  if (!references) return references;
  auto written = *state ? write_object_search_entry(conn, object_id, (*object)->name, ContentUpdate(**state))
                        : write_object_search_entry(conn, object_id, (*object)->name, std::nullopt);
  if (!written) return fail(written.error());
  return *references;
}

Result<bool> index_object_after_content_change(db::Connection& conn, std::string_view object_id,
                                               ContentUpdate content) {
  auto object = find_object(conn, object_id);
  if (!object) return fail(object.error());
  if (!*object || (*object)->is_template) return false;
  if (is_whiteboard(**object)) return index_whiteboard_text(conn, object_id, (*object)->name, content);
  // What changed is told apart from a re-index of the same content (a
  // compaction's): only a change calls for a new revision.
  auto references = reindex_references_from_content(conn, object_id, content);
  if (!references) return references;
  auto found = content_text_and_references(object_id, content);
  if (!found) return fail(found.error());
  auto text = entry_text(conn, object_id, (*object)->name, &*found);
  if (!text) return fail(text.error());
  auto written = upsert_joined(conn, object_id, *text);
  if (!written) return fail(written.error());
  return *written || *references;
}

Result<bool> index_whiteboard_from_store(db::Connection& conn, const Object& whiteboard,
                                         bool keep_whiteboard_text) {
  return whiteboard_from_store(conn, whiteboard, keep_whiteboard_text);
}

Result<bool> index_whiteboard_text(db::Connection& conn, std::string_view object_id, std::string_view name,
                                   const std::optional<ContentUpdate>& content) {
  if (!content) return index_whiteboard(conn, object_id, name, std::nullopt);
  auto text = whiteboard_plain_text(object_id, *content);
  if (!text) return fail(text.error());
  return index_whiteboard(conn, object_id, name, *text);
}

Result<std::string> whiteboard_plain_text(std::string_view object_id, ContentUpdate content) {
  auto doc = decode_content_state(object_id, content);
  if (!doc) return fail(doc.error());
  return whiteboard_text_of_doc(*doc);
}

void whiteboard_rich_text_lines(const crdt::Type& node, std::vector<std::string>& lines) {
  std::vector<const crdt::Type*> stack{&node};
  while (!stack.empty()) {
    const crdt::Type* t = stack.back();
    stack.pop_back();
    if (is_element(*t) && is_line_tag(t->name)) {
      std::string line;
      for (const crdt::Type* child : child_types(*t)) append_inline_text(*child, line);
      lines.push_back(std::move(line));
    } else if (is_element(*t) || is_fragment(*t)) {
      push_children(*t, stack);
    } else if (is_text_type(*t)) {
      std::string text = crdt::plainText(*t);
      if (!text.empty()) lines.push_back(std::move(text));
    }
  }
}

void append_inline_text(const crdt::Type& node, std::string& out) {
  std::vector<const crdt::Type*> stack{&node};
  while (!stack.empty()) {
    const crdt::Type* t = stack.back();
    stack.pop_back();
    if (is_text_type(*t)) {
      out += crdt::plainText(*t);
    } else if (is_element(*t) && t->name == "hardBreak") {
      out += '\n';
    } else if (is_element(*t) || is_fragment(*t)) {
      push_children(*t, stack);
    }
  }
}

Result<bool> upsert_search_entry(db::Connection& conn, std::string_view object_id, std::string_view text) {
  const std::string clean = strip_highlight_markers(text);
  // Immediate: the compare reads before the write, and another connection's
  // commit in between would otherwise fail the write (busy snapshot).
  auto tx = db::Transaction::begin(conn, db::TransactionMode::Immediate);
  if (!tx) return fail(tx.error());
  auto changed = upsert_in_transaction(conn, object_id, clean);
  if (!changed) return fail(changed.error());
  if (auto r = tx->commit(); !r) return fail(r.error());
  return *changed;
}

Result<std::optional<std::string>> whiteboard_search_text_of(db::Connection& conn,
                                                             std::string_view object_id) {
  auto type = object_type_id_of(conn, object_id);
  if (!type) return fail(type.error());
  if (!*type || **type != kWhiteboard) return std::optional<std::string>{};
  return read_search_text(conn, object_id);
}

Result<bool> apply_whiteboard_search_text(db::Connection& conn, std::string_view object_id,
                                          std::string_view text) {
  auto type = object_type_id_of(conn, object_id);
  if (!type) return fail(type.error());
  if (!*type || **type != kWhiteboard) return false;
  // The snapshot apply calls this inside its own transaction: join it.
  auto scope = db::TransactionScope::begin(conn, {.mode = db::TransactionMode::Immediate});
  if (!scope) return fail(scope.error());
  auto changed = upsert_in_transaction(conn, object_id, strip_highlight_markers(text));
  if (!changed) return fail(changed.error());
  if (auto r = scope->commit(); !r) return fail(r.error());
  return *changed;
}

Status clear_whiteboard_search_entry(db::Connection& conn, std::string_view object_id) {
  auto type = object_type_id_of(conn, object_id);
  if (!type) return fail(type.error());
  if (!*type || **type != kWhiteboard) return {};
  return db::run(conn, kDeleteEntry, {object_id});
}

Result<std::int64_t> index_all_whiteboards(db::Connection& conn, bool keep_whiteboard_text) {
  auto objects = list_every_object(conn);
  if (!objects) return fail(objects.error());
  std::int64_t attempted = 0;
  for (const auto& o : *objects) {
    if (o.is_template || !is_whiteboard(o)) continue;
    ++attempted;
    if (auto r = index_whiteboard_from_store(conn, o, keep_whiteboard_text); !r)
      log_skipped("indexation du whiteboard ", o.id, r.error());
  }
  return attempted;
}

namespace {

// The rows of `objects` (templates skipped) through `pending`, whiteboards
// each on their own; an object whose text cannot be read is logged and left
// without a row.
Status index_for_rebuild(db::Connection& conn, std::span<const Object> objects, PendingEntries& pending,
                         bool keep_whiteboard_text) {
  for (const Object& o : objects) {
    if (o.is_template) continue;
    if (is_whiteboard(o)) {
      pending.flush();  // rows keep the listing's order
      auto one = db::TransactionScope::begin(conn);
      if (!one) return fail(one.error());
      Status done;
      if (auto r = whiteboard_from_store(conn, o, keep_whiteboard_text); !r) done = fail(r.error());
      if (done) done = one->commit();
      if (!done) log_skipped("indexation de ", o.id, done.error());
      continue;
    }
    auto text = entry_text_from_store(conn, o);
    if (!text) {
      log_skipped("indexation de ", o.id, text.error());
      if (auto r = db::run(conn, kDeleteEntry, {o.id}); !r) return fail(r.error());
      continue;
    }
    pending.add(o.id, std::move(*text));
  }
  pending.flush();
  return {};
}

// The rows of templates and deleted objects, in one slice of the index after
// `after_rowid`, each checked against its object (one lookup a row, where a
// delete over the whole index would build the set of every object first):
// false while rows are left.
Result<bool> drop_rows_left_out_after(db::Connection& conn, std::int64_t& after_rowid) {
  constexpr std::int64_t kSlice = 2000;
  auto upper = db::read_one_row(conn,
                                "SELECT ifnull(max(rowid), -1) FROM (SELECT rowid FROM search_index WHERE rowid > ?1 "
                                "ORDER BY rowid LIMIT ?2)",
                                {after_rowid, kSlice}, db::column_integer);
  if (!upper) return fail(upper.error());
  if (*upper < 0) return true;
  if (auto r = db::run(conn,
                       "DELETE FROM search_index WHERE rowid > ?1 AND rowid <= ?2 AND NOT EXISTS (SELECT 1 FROM "
                       "objects o WHERE o.id = search_index.object_id AND (o.object_type_id = ?3 OR o.is_template = 0))",
                       {after_rowid, *upper, kWhiteboard});
      !r)
    return fail(r.error());
  after_rowid = *upper;
  return false;
}

// A transaction of its own unless the caller holds one.
Result<std::optional<db::Transaction>> batch_transaction(db::Connection& conn) {
  std::optional<db::Transaction> batch;
  if (conn.autocommit()) {
    auto tx = db::Transaction::begin(conn, db::TransactionMode::Immediate);
    if (!tx) return fail(tx.error());
    batch.emplace(std::move(*tx));
  }
  return batch;
}

}  // namespace

Status rebuild_search_index(db::Connection& conn, bool keep_whiteboard_text) {
  auto fts = ensure_fts(conn);
  if (!fts) return fail(fts.error());
  auto objects = list_every_object(conn);
  if (!objects) return fail(objects.error());
  if (auto r = db::run(conn,
                       "DELETE FROM search_index WHERE object_id NOT IN "
                       "(SELECT id FROM objects WHERE object_type_id = ?1)",
                       {kWhiteboard});
      !r)
    return r;
  const std::span<const Object> all(*objects);
  for (std::size_t i = 0; i < all.size(); i += kRebuildBatch) {
    auto batch = batch_transaction(conn);
    if (!batch) return fail(batch.error());
    PendingEntries pending(conn);
    if (auto r = index_for_rebuild(conn, all.subspan(i, std::min(kRebuildBatch, all.size() - i)), pending,
                                   keep_whiteboard_text);
        !r)
      return r;
    if (*batch) {
      if (auto r = (*batch)->commit(); !r) return r;
    }
  }
  // Each batch left a segment of the full-text index, and a search reads
  // every segment's list of a word again: at 100,000 objects a common word
  // took twice as long on the batches' segments as on one.
  if (!*fts) return {};
  return conn.execute_batch("INSERT INTO search_fts(search_fts) VALUES ('optimize');");
}

Result<bool> rebuild_search_index_step(db::Connection& conn, SearchIndexRebuild& progress,
                                       bool keep_whiteboard_text) {
  if (auto r = ensure_fts(conn); !r) return fail(r.error());
  if (progress.pruned_after_rowid) {
    // Rows of objects gone or left out, once every object is indexed.
    auto batch = batch_transaction(conn);
    if (!batch) return fail(batch.error());
    auto done = drop_rows_left_out_after(conn, *progress.pruned_after_rowid);
    if (!done) return fail(done.error());
    if (*batch) {
      if (auto r = (*batch)->commit(); !r) return fail(r.error());
    }
    return *done;
  }
  auto objects = list_objects_page(conn, progress.after_name, progress.after_id, static_cast<std::int64_t>(kRebuildStep));
  if (!objects) return fail(objects.error());
  auto batch = batch_transaction(conn);
  if (!batch) return fail(batch.error());
  // Each object's row is replaced where it stands: what is not reached yet
  // stays searchable while the steps run.
  PendingEntries pending(conn, true);
  if (auto r = index_for_rebuild(conn, *objects, pending, keep_whiteboard_text); !r) return fail(r.error());
  if (!objects->empty()) {
    progress.after_name = objects->back().name;
    progress.after_id = objects->back().id;
  }
  if (objects->size() < kRebuildStep) progress.pruned_after_rowid = -1;
  if (*batch) {
    if (auto r = (*batch)->commit(); !r) return fail(r.error());
  }
  return false;
}

Status reindex_object_and_backlinks(db::Connection& conn, std::string_view object_id,
                                    bool keep_whiteboard_text) {
  auto backlinks = list_backlink_ids(conn, object_id);
  if (!backlinks) return fail(backlinks.error());
  std::vector<std::string> ids{std::string(object_id)};
  ids.insert(ids.end(), backlinks->begin(), backlinks->end());
  for (const auto& id : ids) {
    auto object = find_object(conn, id);
    if (!object) return fail(object.error());
    if (!*object || (*object)->is_template) continue;
    if (is_whiteboard(**object)) {
      if (auto r = index_whiteboard_from_store(conn, **object, keep_whiteboard_text); !r)
        log_skipped("réindexation de ", id, r.error());
      continue;
    }
    auto state = load_content_doc(conn, id);
    if (!state) return fail(state.error());
    Status written = *state ? write_object_search_entry(conn, id, (*object)->name, ContentUpdate(**state))
                            : write_object_search_entry(conn, id, (*object)->name, std::nullopt);
    if (!written) log_skipped("réindexation de ", id, written.error());
  }
  return {};
}

Result<std::vector<std::string>> objects_to_reindex_after_return(db::Connection& conn,
                                                                  const std::vector<std::string>& ids) {
  auto mentioning = list_objects_whose_content_may_mention(conn, ids);
  if (!mentioning) return fail(mentioning.error());
  std::vector<std::string> order = ids;
  std::unordered_set<std::string_view> returned(ids.begin(), ids.end());
  for (auto& id : *mentioning)
    if (!returned.contains(id)) order.push_back(std::move(id));
  return order;
}

Result<std::vector<std::string>> reindex_objects_from_store(db::Connection& conn, std::span<const std::string> ids,
                                                            bool keep_whiteboard_text) {
  // One commit for them all: each object alone wrote its references and its
  // row in two commits of its own, each a write to the disk.
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  std::vector<std::string> changed;
  for (const auto& id : ids) {
    auto references = reindex_object_from_store(conn, id, keep_whiteboard_text);
    if (!references) {
      log_skipped("réindexation de ", id, references.error());
      continue;
    }
    if (*references) changed.push_back(id);
  }
  if (auto c = scope->commit(); !c) return fail(c.error());
  return changed;
}

Result<std::vector<std::string>> reindex_returned_objects(db::Connection& conn, const std::vector<std::string>& ids,
                                                          bool keep_whiteboard_text) {
  auto order = objects_to_reindex_after_return(conn, ids);
  if (!order) return fail(order.error());
  return reindex_objects_from_store(conn, *order, keep_whiteboard_text);
}

std::string flatten_whiteboard_text(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\r', ' ');
  std::replace(out.begin(), out.end(), '\n', ' ');
  return strip_highlight_markers(out);
}

}  // namespace ombrel
