/*
 * Writes a metadata op as one JSON object with its kind first, reads it back, and gives the words
 * and row id it is queued under. One numbering holds it together: a kind's value in MetadataOpKind
 * is also its index in the `data` variant, the names, the queue words and both reader tables.
 * Reading picks the table entry from the kind's name; writing and queueing start from the
 * variant's index. A kind moved in one of these must move in all.
 */
#include "core/sync/metadata_op.hpp"

#include "json/text_reader.hpp"
#include "json/value_reader.hpp"

namespace ombrel {
namespace {

using Reader = json::Result<MetadataOp> (*)(json::Value&& rest);

// One instance per kind, all of the same signature, so that an index known only at run time can
// choose the type to read through a table.
template <std::size_t I>
json::Result<MetadataOp> read_fields(json::Value&& rest) {
  constexpr auto kind = static_cast<MetadataOpKind>(I);
  auto fields = json::from_value<MetadataOpFields<kind>>(std::move(rest));
  if (!fields) return std::unexpected(std::move(fields.error()));
  return MetadataOp(std::move(*fields));
}

// The pack expands in order: indices 0, 1, 2 give read_fields<0>, read_fields<1>, read_fields<2>,
// so entry i reads kind i.
template <std::size_t... I>
constexpr std::array<Reader, sizeof...(I)> field_readers(std::index_sequence<I...>) {
  return {&read_fields<I>...};
}

constexpr auto kFieldReaders = field_readers(std::make_index_sequence<kMetadataOpKindCount>{});

using WrittenFormFields = bool (*)(MetadataOp::WrittenFormReader& reader, MetadataOp& out);

// Expects the reader just past the tag's value. `out` is assigned only once every remaining member
// has been read, so a failure leaves it as it was.
template <std::size_t I>
bool read_written_fields(MetadataOp::WrittenFormReader& reader, MetadataOp& out) {
  constexpr auto kind = static_cast<MetadataOpKind>(I);
  MetadataOpFields<kind> fields;
  if (!json::read_remaining_members(reader, fields)) return false;
  out = MetadataOp(std::move(fields));
  return true;
}

template <std::size_t... I>
constexpr std::array<WrittenFormFields, sizeof...(I)> written_form_readers(std::index_sequence<I...>) {
  return {&read_written_fields<I>...};
}

constexpr auto kWrittenFormReaders = written_form_readers(std::make_index_sequence<kMetadataOpKindCount>{});

// The queue vocabulary of each kind, in kind order; the row id comes from the
// op itself (queue_meta below).
struct QueueWords {
  std::string_view entity_kind;
  std::string_view operation;
};
// Rows are matched by position alone: index 6 is SetPropertyValues, hence "property_values",
// "set". A row too many does not compile, but one missing leaves empty words at the end and one
// misplaced queues ops under another kind's words, both without a compile error.
constexpr QueueWords kQueueWords[kMetadataOpKindCount] = {
    {"object", "upsert"},
    {"object", "delete"},
    {"object_type", "upsert"},
    {"object_type", "delete"},
    {"property_definition", "upsert"},
    {"property_definition", "delete"},
    {"property_values", "set"},
    {"tree_entry", "upsert"},
    {"tree_entry", "delete"},
    {"folder", "upsert"},
    {"folder", "delete"},
    {"whiteboard", "upsert"},
    {"whiteboard", "delete"},
    {"object_type_view", "upsert"},
    {"object_type_view", "delete"},
    {"tag", "upsert"},
    {"tag", "delete"},
    {"object_tags", "set"},
    {"object_references", "set"},
    {"setting", "upsert"},
    {"versions", "purge"},
    {"object_events", "append"},
    {"trash", "upsert"},
    {"trash", "delete"},
    {"member", "upsert"},
    {"member", "delete"},
    {"member", "role"},
    {"pm_workstream", "upsert"},
    {"pm_workstream", "archive"},
    {"pm_workstream", "restore"},
    {"pm_workstream", "delete"},
    {"pm_task", "upsert"},
    {"pm_task", "delete"},
    {"task_details", "upsert"},
    {"task_status", "upsert"},
    {"task_status", "delete"},
    {"pm_milestone", "upsert"},
    {"pm_milestone", "delete"},
    {"pm_task_type", "upsert"},
    {"pm_task_type", "delete"},
    {"pm_discipline", "upsert"},
    {"pm_discipline", "delete"},
    {"pm_test_case", "upsert"},
    {"pm_test_case", "delete"},
    {"pm_link", "upsert"},
    {"pm_link", "delete"},
    {"pm_tc_bug", "upsert"},
    {"pm_tc_bug", "delete"},
    {"pm_notification", "upsert"},
    {"pm_notification", "delete"},
};

// Records are keyed by `id` except these two. The branches are `if constexpr` because a record
// type need not have the members the other branches name.
template <class R>
std::string_view carried_row_id(const R& record) {
  if constexpr (std::is_same_v<R, TaskDetails>)
    return record.object_id;
  else if constexpr (std::is_same_v<R, Member>)
    return record.username;
  else
    return record.id;
}

// The result is a view into `f` or a literal, so it must not outlive the op.
template <MetadataOpKind K>
std::string_view row_id(const MetadataOpFields<K>& f) {
  using enum MetadataOpKind;
  if constexpr (metadata_op_detail::carries_record<K>) {
    // An op that carries no record gets an empty row id rather than a failure.
    if (!f.record.has_value()) return {};
    return carried_row_id(*f.record);
  } else if constexpr (K == SetPropertyValues || K == SetObjectTags) {
    return f.object_id;
  } else if constexpr (K == SetObjectReferences) {
    return f.source_object_id;
  } else if constexpr (K == SetSetting) {
    return f.key;
  } else if constexpr (K == PurgeVersions || K == AppendObjectEvents) {
    // Neither is queued under a single row's id: an append, for one, holds a list of events, each
    // with its own.
    return "*";
  } else if constexpr (K == RemoveMember || K == SetMemberRole) {
    return f.username;
  } else {
    // A new kind that fits no branch above and has no `id` field stops the build here.
    return f.id;
  }
}

}  // namespace

// The index returned is the kind's number, usable as is in the tables above; an unknown name gives
// an error built with the list of known ones.
json::Result<std::size_t> metadata_op_kind_index(std::string_view name) {
  for (std::size_t i = 0; i < kMetadataOpKindCount; ++i)
    if (kMetadataOpKindNames[i] == name) return i;
  return std::unexpected(
      json::Error{json::unknown_variant(name, kMetadataOpKindNames, kMetadataOpKindCount), 0, 0, json::Error::Category::Data});
}

std::string MetadataOp::serialize() const {
  std::string out;
  out.reserve(128);  // most ops fit: deletes, settings, small records
  serialize_into(out);
  return out;
}

// Appends without clearing `out`, which may already hold text; that is why the brace's position is
// taken from its size and not assumed.
void MetadataOp::serialize_into(std::string& out) const {
  out += "{\"kind\":\"";
  out += kind_name();  // the names need no escaping
  out += '"';
  // The kind's record writes as {"field":...}; its opening brace becomes the
  // comma after the tag.
  const std::size_t brace = out.size();
  std::visit([&](const auto& fields) { json::write(out, fields); }, data);
  // For a kind k with one field, {"kind":"k" followed by {"id":"t"} becomes {"kind":"k","id":"t"}.
  // This relies on the fields writing their opening brace first, with no space before it, and at
  // least one member after it.
  out[brace] = ',';
}

// `content.kind` indexes the table unchecked: it must be below kMetadataOpKindCount.
json::Result<MetadataOp> MetadataOp::from_tagged(json::TaggedContent&& content) {
  return kFieldReaders[content.kind](std::move(content.rest));
}

// False means only that the text is not in the form `serialize` writes, for instance when the tag
// is not the first key; it is no verdict on the JSON, and no error is kept.
bool MetadataOp::read_written_form(WrittenFormReader& reader, MetadataOp& out) {
  auto head = reader.next();
  if (!head || head->kind != json::Value::Kind::Object || !reader.enter()) return false;
  auto key = reader.next_key(true);
  if (!key || !*key || **key != kMetadataOpTagRule.key) return false;
  auto tag = reader.next();
  if (!tag || tag->kind != json::Value::Kind::String) return false;
  for (std::size_t i = 0; i < kMetadataOpKindCount; ++i)
    if (kMetadataOpKindNames[i] == tag->text) return kWrittenFormReaders[i](reader, out);
  return false;
}

json::Result<MetadataOp> MetadataOp::deserialize(std::string_view text) {
  // The queue holds the texts serialize wrote: read straight when they are.
  {
    // This attempt has its own reader and op, dropped together if it stops halfway or text is left
    // over. The reading below then starts again from the first character, and every error returned
    // comes from it.
    WrittenFormReader reader(text);
    MetadataOp op;
    if (read_written_form(reader, op) && reader.finish()) return op;
  }
  // Stage one scans the text once: the tag wherever it stands, every other
  // member buffered (ignored ones too, within the depth budget); stage two
  // reads the fields from the buffer; trailing characters are looked for
  // only once the op has been read.
  json::TextReader reader(text);
  auto tagged = json::read_tagged(reader, kMetadataOpTagRule);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  auto op = from_tagged(std::move(*tagged));
  if (!op) return op;
  if (auto s = reader.finish(); !s) return std::unexpected(std::move(s.error()));
  return op;
}

MetadataOpQueueMeta MetadataOp::queue_meta() const {
  const QueueWords& words = kQueueWords[data.index()];
  std::string_view id = std::visit([](const auto& fields) { return row_id(fields); }, data);
  return {words.entity_kind, id, words.operation};
}

}  // namespace ombrel
