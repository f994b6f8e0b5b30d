/*
 * Gathers what planning a restoration reads and answers questions about it. Loading a context
 * reads the object, its journal, its current state and its relation rows, then indexes the journal
 * and fills the lookup caches, in that order because each step uses the ones before. The cached
 * lookups then answer from memory and go to the database only on a miss. The other functions work
 * on stored JSON text, for comparing values and fingerprinting changes, or follow a value through
 * the journal as rekeys move it between definitions.
 */
#include "core/history/restoration_context.hpp"

#include "core/base/uuid.hpp"
#include "core/journal/event_replay.hpp"
#include "core/journal/events.hpp"
#include "core/query/events.hpp"
#include "core/query/objects.hpp"
#include "core/query/properties.hpp"
#include "core/query/tags.hpp"
#include "json/record.hpp"

namespace ombrel {

namespace {

using Fate = std::map<std::string, std::optional<std::string>, std::less<>>;

// Where a value of `definition` ends up after the lines already folded into
// `fate`: untouched definitions stay where they are.
std::optional<std::string> fate_of(const Fate& fate, const std::string& definition) {
  // Three answers are folded into one: no entry means the value stays in its own definition, an
  // entry with an id means it moved there, and an empty entry means it ended.
  auto it = fate.find(definition);
  return it == fate.end() ? std::optional<std::string>(definition) : it->second;
}

// Walking the journal backwards, each line changes the fate of at most two
// definitions; asking each line for its own definition before folding it in
// gives the same answer as following it forwards through the later lines.
std::vector<std::optional<std::string>> follow_every_line(
    const std::vector<ObjectEvent>& events, const std::set<std::string, std::less<>>& type_changes) {
  std::vector<std::optional<std::string>> followed(events.size());
  Fate fate;
  for (std::size_t i = events.size(); i-- > 0;) {
    const ObjectEvent& e = events[i];
    const auto& named = e.property_definition_id;
    // Read before the line is folded in, so the answer covers only the lines after this one.
    if (named) followed[i] = fate_of(fate, *named);
    if (e.event_kind == event_kind::kRekey) {
      std::optional<std::string> moved_from;
      if (e.previous_value) moved_from = rekey_definition_of(*e.previous_value);
      std::optional<std::optional<std::string>> from_fate;
      // Must be read before the next statement ends the target definition, or the moved value
      // would seem to end with it. A rekey line that names no target leaves the value where it
      // was.
      if (moved_from) from_fate = fate_of(fate, named ? *named : *moved_from);
      // Whatever the target held before the rekey is replaced by the value moved in. A rekey onto
      // itself is exempt and changes nothing.
      if (named && moved_from != named) fate[*named] = std::nullopt;
      if (moved_from) fate[*moved_from] = *from_fate;
    } else if (e.event_kind == event_kind::kErasure) {
      // An erasure that names an element leaves the definition's value followed; only one without
      // an element ends it.
      if (named && !e.element_id) fate[*named] = std::nullopt;
    } else if (e.event_kind == event_kind::kProperty) {
      // An ordinary edit keeps the value followed. Only a property line caused by a type change
      // ends it.
      if (named && e.caused_by && type_changes.contains(*e.caused_by)) fate[*named] = std::nullopt;
    }
  }
  return followed;
}

// The label a tag or relation line holds: the "name" of the value after it,
// or of the value before it when it removed the element.
std::optional<std::string> line_label(const ObjectEvent& e) {
  // The choice depends on which value is present, not on which has a name: a next value without
  // one gives no label, even if the previous value had one.
  const auto& value = e.next_value ? e.next_value : e.previous_value;
  if (!value) return std::nullopt;
  return json_string_field(*value, "name");
}

JournalIndex index_journal(const std::vector<ObjectEvent>& events,
                           const std::set<std::string, std::less<>>& type_changes) {
  // The index stores positions in the events vector, so it holds only while that vector keeps its
  // order.
  JournalIndex index;
  index.followed = follow_every_line(events, type_changes);
  for (std::size_t i = 0; i < events.size(); ++i) {
    const ObjectEvent& e = events[i];
    if (e.caused_by) index.caused[*e.caused_by].push_back(i);
    if (e.event_kind == event_kind::kRelation)
      index.relation_lines[{e.property_definition_id, e.changed_at_ms}].push_back(i);
  }
  index.relation_labels = newest_element_labels(events, event_kind::kRelation);
  index.tag_labels = newest_element_labels(events, event_kind::kTag);
  return index;
}

bool same_value(const json::Value& a, const json::Value& b);

// Members as a map: a repeated key counts once, by its last value.
std::map<std::string_view, const json::Value*> members_of(const json::Value::Object& object) {
  std::map<std::string_view, const json::Value*> out;
  // Keys and pointers refer into the object, which must outlive the map.
  for (const auto& m : object) out[m.key] = &m.value;
  return out;
}

bool same_value(const json::Value& a, const json::Value& b) {
  using K = json::Value::Kind;
  if (a.kind() != b.kind()) return false;  // integers and floats never meet: `1` is not `1.0`
  switch (a.kind()) {
    case K::Null:
      return true;
    case K::Bool:
      return a.as_bool() == b.as_bool();
    case K::UInt:
      return a.as_uint() == b.as_uint();
    case K::Int:
      return a.as_int() == b.as_int();
    case K::Float:
      return a.as_float() == b.as_float();
    case K::String:
      return a.as_string() == b.as_string();
    case K::Array: {
      const auto& x = a.as_array();
      const auto& y = b.as_array();
      if (x.size() != y.size()) return false;
      // Order counts in arrays, so [1,2] and [2,1] differ.
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!same_value(x[i], y[i])) return false;
      return true;
    }
    case K::Object: {
      const auto x = members_of(a.as_object());
      const auto y = members_of(b.as_object());
      if (x.size() != y.size()) return false;
      // Both maps are sorted by key, so walking them in step ignores the order members were
      // written in. The size check above keeps j from running past its end.
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
        if (i->first != j->first || !same_value(*i->second, *j->second)) return false;
      return true;
    }
  }
  return false;
}

// Marks every id of `ids` absent, then puts each read row in its place.
template <class Cache, class Rows, class Place>
void fill_cache(Cache& cache, const std::set<std::string>& ids, Rows& rows, Place place) {
  // The absent entries matter: an id whose row was deleted is then a hit that says so, and is not
  // read again for each line.
  for (const std::string& id : ids) cache.emplace(id, std::nullopt);
  for (auto& row : rows) place(cache, row);
}

// One read each for the definitions, objects and tags that planning the
// lines of the context looks up.
Status preload_lookups(db::Connection& conn, const RestorationContext& context) {
  // Needs context.index to be built already, and fills the caches through a const context.
  std::set<std::string> definitions;
  std::set<std::string> objects;
  std::set<std::string> tags;
  for (std::size_t i = 0; i < context.events.size(); ++i) {
    const ObjectEvent& e = context.events[i];
    if (e.property_definition_id) definitions.insert(*e.property_definition_id);
    // After a rekey the value may sit in another definition than the one the line names, and
    // planning needs both.
    if (const auto& followed = context.index.followed[i]) definitions.insert(*followed);
    if (!e.element_id) continue;
    if (e.event_kind == event_kind::kRelation) objects.insert(*e.element_id);
    if (e.event_kind == event_kind::kTag) tags.insert(*e.element_id);
  }
  // Current rows can hold definitions and targets that no journal line mentions.
  for (const RelationValue& row : context.relation_rows) {
    definitions.insert(row.property_definition_id);
    objects.insert(row.target_object_id);
  }
  const std::vector<std::string> definition_ids(definitions.begin(), definitions.end());
  auto read_definitions = list_property_definitions_among(conn, definition_ids);
  if (!read_definitions) return fail(read_definitions.error());
  fill_cache(context.definition_cache, definitions, *read_definitions,
             [](auto& cache, PropertyDefinition& d) { cache[d.id] = std::move(d); });
  const std::vector<std::string> object_ids(objects.begin(), objects.end());
  auto labels = list_object_labels_among(conn, object_ids);
  if (!labels) return fail(labels.error());
  fill_cache(context.object_name_cache, objects, *labels,
             [](auto& cache, ObjectLabel& l) { cache[l.id] = std::move(l.name); });
  const std::vector<std::string> tag_ids(tags.begin(), tags.end());
  auto read_tags = list_tags_among(conn, tag_ids);
  if (!read_tags) return fail(read_tags.error());
  fill_cache(context.tag_cache, tags, *read_tags, [](auto& cache, Tag& t) { cache[t.id] = std::move(t); });
  return {};
}

// A cached lookup of one row by id: read on a miss, the absence kept too.
template <class Cache, class Read>
auto cached_lookup(Cache& cache, std::string_view id, Read read)
    -> Result<typename Cache::mapped_type> {
  // A hit may be an empty entry, which means the row is known not to exist. Entries are not
  // refreshed here, so a context kept across a write goes on answering with what it first read.
  if (auto it = cache.find(id); it != cache.end()) return it->second;
  auto got = read();
  // A failed read is not cached, so the next lookup tries again.
  if (!got) return fail(got.error());
  cache.emplace(std::string(id), *got);
  return std::move(*got);
}

}  // namespace

Result<RestorationContext> history_load_restoration_context(db::Connection& conn,
                                                            std::string_view object_id) {
  auto object = find_object(conn, object_id);
  if (!object) return fail(object.error());
  // A missing object is a rule error with its own sentence, not an empty context.
  if (!*object) return fail(CoreError::rule(std::string(restoration_sentence::kObjectGone)));
  RestorationContext context;
  context.object = std::move(**object);
  auto events = list_object_events(conn, object_id);
  if (!events) return fail(events.error());
  context.events = std::move(*events);
  // Collected before the index is built, which needs the set to tell the property lines a type
  // change caused from ordinary edits.
  for (const ObjectEvent& e : context.events)
    if (e.event_kind == event_kind::kTypeChange) context.type_change_event_ids.insert(e.id);
  auto state = current_object_state(conn, object_id);
  if (!state) return fail(state.error());
  context.state = std::move(*state);
  auto rows = list_relation_values_of_object(conn, object_id);
  if (!rows) return fail(rows.error());
  context.relation_rows = std::move(*rows);
  context.index = index_journal(context.events, context.type_change_event_ids);
  // Last, because it reads the events, the relation rows and the index.
  if (auto s = preload_lookups(conn, context); !s) return fail(s.error());
  return context;
}

Result<std::optional<PropertyDefinition>> history_definition_cached(const RestorationContext& context,
                                                                    db::Connection& conn,
                                                                    std::string_view definition_id) {
  // Preloading covers the ids that lines name, are followed to, or that relation rows hold. A
  // definition found only inside a rekey's previous value is read here, once.
  return cached_lookup(context.definition_cache, definition_id,
                       [&] { return find_property_definition(conn, definition_id); });
}

Result<std::optional<std::string>> history_object_name_cached(const RestorationContext& context,
                                                              db::Connection& conn, std::string_view object_id) {
  return cached_lookup(context.object_name_cache, object_id, [&] { return object_name_of(conn, object_id); });
}

Result<std::optional<Tag>> history_tag_cached(const RestorationContext& context, db::Connection& conn,
                                              std::string_view tag_id) {
  return cached_lookup(context.tag_cache, tag_id, [&] { return find_tag(conn, tag_id); });
}

// The id is name-based, so the same changes in the same order give the same text and the same
// fingerprint, while a different order gives another. No changes hash as "[]".
std::string state_fingerprint(std::span<const RestorationChange> changes) {
  std::string text = "[";
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (i > 0) text += ',';
    json::write(text, changes[i]);
  }
  text += ']';
  return Uuid::name_based(kObjectEventNamespace, text).text();
}

Status history_check_fingerprint(const std::optional<std::string>& fingerprint,
                                 std::span<const RestorationChange> changes) {
  // A caller that passes no fingerprint skips the comparison.
  if (!fingerprint) return {};
  if (*fingerprint == state_fingerprint(changes)) return {};
  return fail(CoreError::rule(std::string(restoration_sentence::kChangedMeanwhile)));
}

std::optional<json::Value> parse_stored_value(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto value = json::parse(*text);  // the JSON layer's nesting budget applies
  // Text that is not JSON is taken as a plain string, so a stored abc equals a stored "abc" with
  // quotes.
  if (!value) return json::Value(*text);
  // A JSON null counts as no value at all.
  if (value->is_null()) return std::nullopt;
  return std::move(*value);
}

bool same_json_value(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  const auto x = parse_stored_value(a);
  const auto y = parse_stored_value(b);
  // Two absent values are equal, and an absent one differs from any present one: null matches a
  // missing text, but 0 does not.
  if (!x || !y) return !x && !y;
  return same_value(*x, *y);
}

std::optional<std::string> parse_json_string(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto value = json::parse(*text);
  // Stricter than parse_stored_value: abc without quotes gives nothing here, and so do numbers and
  // objects.
  if (!value || !value->is_string()) return std::nullopt;
  return std::move(value->as_string());
}

std::optional<std::string> restored_value_text(const std::optional<std::string>& text) {
  // Parsed only to find out whether there is a value. The text itself is returned, so its spacing
  // and number format survive, and a null becomes absent.
  if (!parse_stored_value(text)) return std::nullopt;
  return text;
}

std::optional<std::string> json_string_field(std::string_view text, std::string_view key) {
  auto value = json::parse(text);
  // Text that does not parse, another kind of value, a missing key and a member that is not a
  // string all give the same empty answer.
  if (!value || !value->is_object()) return std::nullopt;
  const json::Value* member = value->find(key);
  if (member == nullptr || !member->is_string()) return std::nullopt;
  return member->as_string();
}

LabelMap newest_element_labels(std::span<const ObjectEvent> events, std::string_view kind) {
  LabelMap labels;
  // Relies on the events running from oldest to newest. A line without a label leaves the earlier
  // one standing.
  for (const ObjectEvent& e : events) {
    if (e.event_kind != kind || !e.element_id) continue;
    if (auto label = line_label(e)) labels[*e.element_id] = std::move(*label);  // a newer line overwrites
  }
  return labels;
}

LabelMap newest_property_names(std::span<const ObjectEvent> events) {
  LabelMap names;
  // As with the labels, the last line that carries a name wins, and lines without one are passed
  // over.
  for (const ObjectEvent& e : events)
    if (e.property_definition_id && e.property_name) names[*e.property_definition_id] = *e.property_name;
  return names;
}

std::optional<std::string> follow_value_definition(const RestorationContext& context,
                                                   std::span<const ObjectEvent> later,
                                                   std::string_view definition_id) {
  // The lines must be those after the one asked about, oldest first. With A to B and then B to C,
  // a value from A ends in C.
  std::string current(definition_id);
  for (const ObjectEvent& e : later) {
    const bool names_current = e.property_definition_id && *e.property_definition_id == current;
    if (e.event_kind == event_kind::kRekey) {
      std::optional<std::string> moved_from;
      if (e.previous_value) moved_from = rekey_definition_of(*e.previous_value);
      // Tested before the target, so a rekey of a definition onto itself keeps the value instead
      // of ending it.
      if (moved_from && *moved_from == current) {
        if (e.property_definition_id) current = *e.property_definition_id;
      } else if (names_current) {
        return std::nullopt;  // another value was moved into it
      }
    } else if (e.event_kind == event_kind::kErasure) {
      if (names_current && !e.element_id) return std::nullopt;
    } else if (e.event_kind == event_kind::kProperty) {
      if (names_current && e.caused_by && context.type_change_event_ids.contains(*e.caused_by))
        return std::nullopt;
    }
  }
  return current;
}

std::map<std::string, std::optional<std::string>> follow_value_definitions(
    const RestorationContext& context, std::span<const ObjectEvent> later,
    const std::set<std::string>& origins) {
  // Gives each origin the answer follow_value_definition would, in one pass over the lines. Every
  // origin ends up in the result, with an empty entry if its value ended.
  std::map<std::string, std::optional<std::string>> out;
  // Where the values still followed are: a definition and the origins whose
  // value it holds (two origins never share one: a rekey into a definition
  // ends the value that was there).
  std::map<std::string, std::vector<std::string>, std::less<>> at;
  for (const std::string& origin : origins) at[origin].push_back(origin);
  auto end_at = [&](const std::string& definition) {
    auto it = at.find(definition);
    if (it == at.end()) return;
    for (std::string& origin : it->second) out[std::move(origin)] = std::nullopt;
    at.erase(it);
  };
  for (const ObjectEvent& e : later) {
    // Once every value has ended, later lines cannot bring one back.
    if (at.empty()) break;
    const auto& named = e.property_definition_id;
    if (e.event_kind == event_kind::kRekey) {
      std::optional<std::string> moved_from;
      if (e.previous_value) moved_from = rekey_definition_of(*e.previous_value);
      // Must run before the move below, so that only the value that was already in the target
      // ends. With origins A and B and a rekey of A to B, B gets an empty entry and A then ends in
      // B.
      if (named && moved_from != named) end_at(*named);
      if (moved_from && named && *named != *moved_from) {
        if (auto it = at.find(*moved_from); it != at.end()) {
          // Taken out before the erase, which destroys the list of origins.
          auto moved = std::move(it->second);
          at.erase(it);
          at[*named] = std::move(moved);
        }
      }
    } else if (e.event_kind == event_kind::kErasure) {
      if (named && !e.element_id) end_at(*named);
    } else if (e.event_kind == event_kind::kProperty) {
      if (named && e.caused_by && context.type_change_event_ids.contains(*e.caused_by)) end_at(*named);
    }
  }
  // What is still held at the end survived all the lines, and its key is the definition it sits in
  // now.
  for (auto& [definition, held] : at)
    for (std::string& origin : held) out[std::move(origin)] = definition;
  return out;
}

}  // namespace ombrel
