/*
 * Reads, writes and summarises stored trash snapshots, which come in a current form with a version
 * number and a legacy form built around a node. parse_trash_snapshot tries the current form, then
 * the legacy one, and returns a variant that most of the other functions take apart.
 * trash_entry_name_and_kind goes its own way through two reduced records, and has to follow the
 * same rules as trash_snapshot_preview. No state is kept between calls: each function that takes a
 * text parses it again.
 */
#include "core/records/trash_snapshot.hpp"

namespace ombrel {

// A list or a content state that the name-and-kind read passes over: the
// reader's skip walks it without building anything or recursing, so a
// snapshot of many children costs no more memory than its root's name.
struct SkippedList {};
// A type of its own because the codec is chosen by type, and null is accepted for a content state
// but refused for a list.
struct SkippedContent {};

}  // namespace ombrel

namespace ombrel::json {

template <>
struct Codec<SkippedList> {
  static constexpr std::string_view expected = "a sequence";
  // A list missing from the text is allowed by with_default() in the field tables below, not here.
  static constexpr bool may_be_absent = false;
  template <class Source>
  static Status read(Source& source, const Event& e, SkippedList&) {
    // The kind is checked before skipping so that `"children":{}` or `"tags":null` fails as it
    // does in the full parse. Skipping any value would give a name for a text that
    // parse_trash_snapshot refuses.
    if (e.kind != Value::Kind::Array) return fail_type(source, e, expected);
    return source.skip();
  }
};

// Content bytes: null, or an array of bytes.
template <>
struct Codec<SkippedContent> {
  static constexpr std::string_view expected = "a sequence";
  static constexpr bool may_be_absent = true;
  template <class Source>
  static Status read(Source& source, const Event& e, SkippedContent&) {
    // Null is a complete value, so nothing is left to skip.
    if (e.kind == Value::Kind::Null) return {};
    if (e.kind != Value::Kind::Array) return fail_type(source, e, expected);
    return source.skip();
  }
};

}  // namespace ombrel::json

namespace ombrel {
namespace {

// The fields of a current snapshot that name its root, in the same places
// as TrashSnapshot's, the heavy ones passed over.
struct TrashSnapshotHead {
  // Zero lies outside the range of is_current_version, so a head whose version was never set is
  // not taken for a current one.
  std::uint32_t snapshot_version = 0;
  std::optional<TreeEntry> entry{};
  std::optional<Object> object{};
  std::optional<Folder> folder{};
  std::optional<Whiteboard> whiteboard{};
  SkippedList property_values{};
  SkippedList relation_values{};
  SkippedList local_definitions{};
  SkippedList tags{};
  SkippedContent content_state{};
  bool content_pending = false;
  std::optional<std::string> display_name{};
  SkippedList children{};
};

// The order of the fields is part of the format, because a snapshot may also be an array read by
// position: in `[6,null,null,null,null,[],[],[],[],null,false,"Racine",[]]` the name is found as
// the twelfth element. A field added to TrashSnapshot must be added here in the same place, or the
// two readings will part on such texts.
constexpr auto describe(std::type_identity<TrashSnapshotHead>) {
  using json::field;
  using S = TrashSnapshotHead;
  // The version is the one field without a default. A legacy object has `node` in its place, so it
  // fails here and goes on to the legacy reader.
  return json::record("TrashSnapshot", field("snapshot_version", &S::snapshot_version),
                      field("entry", &S::entry).with_default(), field("object", &S::object).with_default(),
                      field("folder", &S::folder).with_default(),
                      field("whiteboard", &S::whiteboard).with_default(),
                      field("property_values", &S::property_values).with_default(),
                      field("relation_values", &S::relation_values).with_default(),
                      field("local_definitions", &S::local_definitions).with_default(),
                      field("tags", &S::tags).with_default(),
                      field("content_state", &S::content_state).with_default(),
                      field("content_pending", &S::content_pending).with_default(),
                      field("display_name", &S::display_name).with_default(),
                      field("children", &S::children).with_default());
}

// The node is read in full since it holds both the name and the type; the rest is passed over.
struct LegacySnapshotHead {
  LegacyNode node{};
  SkippedList children{};
  SkippedContent yjs_state{};
};

constexpr auto describe(std::type_identity<LegacySnapshotHead>) {
  using json::field;
  // `node` is required, so an empty object gives no name at all.
  return json::record("LegacySnapshot", field("node", &LegacySnapshotHead::node),
                      field("children", &LegacySnapshotHead::children).with_default(),
                      field("yjs_state", &LegacySnapshotHead::yjs_state).with_default());
}

// Adds a node's own content before that of its children, depth first. Nodes without content add
// nothing, so a position in `out` does not tell which node it came from. A root holding
// {0,128,255} with one child holding {1,2,255} gives these two, in that order. The recursion goes
// as deep as the snapshot is nested.
void collect_assets(const TrashSnapshot& node, std::vector<ContentBytes>& out) {
  if (node.content_state) out.push_back(*node.content_state);
  for (const auto& child : node.children) collect_assets(child, out);
}

// The same walk over the legacy tree: a root whose `yjs_state` is null with one child holding
// {1,2,3} gives a single entry.
void collect_legacy_assets(const LegacySnapshot& node, std::vector<ContentBytes>& out) {
  if (node.yjs_state) out.push_back(*node.yjs_state);
  for (const auto& child : node.children) collect_legacy_assets(child, out);
}

// Both ends are included. A snapshot with version 1, or one above kTrashSnapshotVersion, counts as
// not current even when its fields read well.
bool is_current_version(std::uint32_t version) { return version >= 2 && version <= kTrashSnapshotVersion; }

}  // namespace

// `label` is used only in the error, to say which entry could not be read. The indexes 0 and 1
// follow the order of the variant: current first, legacy second.
Result<StoredTrashSnapshot> parse_trash_snapshot(std::string_view text, std::string_view label) {
  // The first reading's error is dropped on purpose: a legacy text always
  // fails it, and the legacy reader's message is the one that helps.
  if (auto current = json::from_text<TrashSnapshot>(text);
      current && is_current_version(current->snapshot_version))
    return StoredTrashSnapshot(std::in_place_index<0>, std::move(*current));
  // Also reached by a text that reads as a current snapshot but has a version out of range.
  // Lacking a `node`, it then fails with the legacy reader's message.
  auto legacy = json::from_text<LegacySnapshot>(text);
  if (legacy) return StoredTrashSnapshot(std::in_place_index<1>, std::move(*legacy));
  return fail(CoreError::corrupt_update(std::string(label),
                                        "snapshot de corbeille illisible : " + legacy.error().display()));
}

// False covers more than content that is present: an unreadable text and a legacy snapshot give it
// too.
bool trash_entry_content_pending(std::string_view text) {
  auto stored = parse_trash_snapshot(text, "(pending)");
  if (!stored) return false;
  // Points into `stored`, so it is valid only as long as that local is.
  const auto* current = std::get_if<TrashSnapshot>(&*stored);
  return current && current->content_pending;
}

bool trash_entry_listed_otherwise(std::string_view text, std::string_view host_name) {
  auto stored = parse_trash_snapshot(text, "(pending)");
  const auto* current = stored ? std::get_if<TrashSnapshot>(&*stored) : nullptr;
  // An empty optional differs from any string, even an empty one, so a pending entry without a
  // display name counts as listed otherwise. A pending entry named "Distant" gives false for the
  // host name "Distant" and true for "Plan".
  return current && current->content_pending && current->display_name != host_name;
}

std::string write_trash_snapshot(const TrashSnapshot& snapshot) { return json::to_text(snapshot); }

// Builds the root alone, with no object, folder or whiteboard. The preview then takes the name
// from `display_name` and the kind from the entry, which is why both are filled in here.
TrashSnapshot light_trash_snapshot(std::string_view original_entry_id, std::string_view name,
                                   std::string_view entry_kind) {
  TrashSnapshot s;
  // The text written from this must pass is_current_version when it is read back.
  s.snapshot_version = kTrashSnapshotVersion;
  s.entry = TreeEntry{.id = std::string(original_entry_id),
                      .entry_kind = std::string(entry_kind),
                      .parent_entry_id = std::nullopt,
                      .position = 0};
  s.content_pending = true;
  s.display_name = std::string(name);
  return s;
}

// Changes two fields of the parsed copy and writes it out again; the caller's text is untouched.
// With a host name the entry becomes pending under that name; without one both marks are cleared,
// and the preview goes back to the name of the object, folder or whiteboard if there is one. An
// empty host name still counts as given. Unreadable and legacy texts give nothing.
std::optional<std::string> trash_snapshot_held_as(std::string_view text, std::optional<std::string_view> host_name) {
  auto stored = parse_trash_snapshot(text, "(pending)");
  auto* current = stored ? std::get_if<TrashSnapshot>(&*stored) : nullptr;
  if (!current) return std::nullopt;
  current->content_pending = host_name.has_value();
  current->display_name = host_name ? std::optional<std::string>(*host_name) : std::nullopt;
  return write_trash_snapshot(*current);
}

bool trash_entry_keeps_given_text(std::string_view text) {
  auto stored = parse_trash_snapshot(text, "(pending)");
  const auto* current = stored ? std::get_if<TrashSnapshot>(&*stored) : nullptr;
  // has_value() asks whether content is present, not whether it has bytes: `"content_state":[]`
  // counts as kept.
  return current && current->content_pending && current->content_state.has_value();
}

TrashEntryPreview trash_snapshot_preview(const StoredTrashSnapshot& stored) {
  if (const auto* legacy = std::get_if<LegacySnapshot>(&stored)) {
    // Any legacy type other than "whiteboard" becomes "object", folders included.
    return {.name = legacy->node.name,
            .entry_kind = legacy->node.type == "whiteboard" ? "whiteboard" : "object",
            .content_state = legacy->yjs_state};
  }
  const auto& root = std::get<TrashSnapshot>(stored);
  TrashEntryPreview preview;
  // A row held light is named as the host names it, whatever it keeps.
  if (root.content_pending && root.display_name) preview.name = *root.display_name;
  else if (root.object) preview.name = root.object->name;
  else if (root.folder) preview.name = root.folder->name;
  else if (root.whiteboard) preview.name = root.whiteboard->name;
  else preview.name = root.display_name.value_or(std::string());
  // Either sign is enough, so a snapshot that has only its entry or only its object is still
  // recognised.
  const bool whiteboard = (root.entry && root.entry->entry_kind == "whiteboard") ||
                          (root.object && root.object->object_type_id == "whiteboard");
  preview.entry_kind = whiteboard ? "whiteboard" : "object";
  preview.content_state = root.content_state;
  return preview;
}

// Gives the name and kind without building the children or the content. A change to the order of
// names or to the whiteboard test in trash_snapshot_preview has to be made here as well.
std::optional<TrashEntryName> trash_entry_name_and_kind(std::string_view snapshot) {
  // The same derivation as trash_snapshot_preview, on the root alone.
  if (auto head = json::from_text<TrashSnapshotHead>(snapshot); head && is_current_version(head->snapshot_version)) {
    TrashEntryName out;
    if (head->content_pending && head->display_name) out.name = std::move(*head->display_name);
    else if (head->object) out.name = std::move(head->object->name);
    else if (head->folder) out.name = std::move(head->folder->name);
    else if (head->whiteboard) out.name = std::move(head->whiteboard->name);
    else out.name = head->display_name.value_or(std::string());
    // The name may have been moved out of `head` by now, but the entry's kind and the object's
    // type id are separate members and still whole.
    const bool whiteboard = (head->entry && head->entry->entry_kind == "whiteboard") ||
                            (head->object && head->object->object_type_id == "whiteboard");
    out.entry_kind = whiteboard ? "whiteboard" : "object";
    return out;
  }
  // Reads the text again from its start, for the same cases as in parse_trash_snapshot: a failed
  // first reading or a version out of range.
  auto legacy = json::from_text<LegacySnapshotHead>(snapshot);
  if (!legacy) return std::nullopt;
  return TrashEntryName{std::move(legacy->node.name), legacy->node.type == "whiteboard" ? "whiteboard" : "object"};
}

// An unreadable snapshot gives an empty list, just as a readable one without content does, so the
// caller cannot tell the two apart from the result.
std::vector<ContentBytes> trash_snapshot_asset_scan(std::string_view snapshot) {
  std::vector<ContentBytes> out;
  auto parsed = parse_trash_snapshot(snapshot, "(assets)");
  if (!parsed) return out;
  if (const auto* current = std::get_if<TrashSnapshot>(&*parsed)) collect_assets(*current, out);
  else collect_legacy_assets(std::get<LegacySnapshot>(*parsed), out);
  return out;
}

}  // namespace ombrel
