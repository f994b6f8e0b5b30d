// Reading a pulled snapshot: the seven required keys, the defaults of the
// others, the positional form, and one bad element failing the whole body.
#include <gtest/gtest.h>

#include <string>

#include "core/sync/snapshot.hpp"

namespace ombrel {
namespace {

// The smallest body the reader accepts. The braces are left out so that `with` can add keys after
// these.
constexpr std::string_view kRequired =
    R"("object_types":[],"property_definitions":[],"objects":[],"object_values":[],"tree_entries":[],)"
    R"("object_type_views":[],"snapshot_at":0)";

// `extra` comes after the required keys, so it cannot replace one of them: a case that needs
// another `snapshot_at` spells out its whole body, as adding it here would repeat the key.
std::string with(std::string_view extra) {
  std::string body = "{" + std::string(kRequired);
  if (!extra.empty()) body += "," + std::string(extra);
  return body + "}";
}

// Builds the array form from its first `n` elements, in field order: positional(3) is [[],[],[]].
// The table's order must follow the order of the struct's fields, or a list would land where a
// number is expected and the case would fail for the wrong reason.
std::string positional(std::size_t n) {
  // Lists where a list goes, integers or null where they go.
  static constexpr std::string_view kValues[36] = {
      "[]",   "[]", "[]", "[]",   "[]", "[]", "[]", "[]", "[]", "[]", "[]", "[]", "[]", "[]", "null", "[]",
      "null", "0",  "0",  "null", "[]", "[]", "[]", "[]", "[]", "[]", "[]", "[]", "[]", "[]", "[]",   "[]", "[]",
      "true", "\"l\"", "true"};
  std::string body = "[";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) body += ',';
    // The table covers the first 36 places; those after it take lists, so a longer array needs no
    // new entry while the added fields are lists.
    body += i < std::size(kValues) ? kValues[i] : std::string_view("[]");
  }
  return body + "]";
}

// "ok" or the error's message (without its position).
std::string outcome(std::string_view body) {
  auto read = read_workspace_snapshot(body);
  return read ? "ok" : read.error().message;
}

// Each body is compared by its exact message, so the table fixes the wording of a refusal and
// which fault is reported first, not just whether the body is refused.
TEST(SnapshotReading, RefusesAndAcceptsAsTheKeyTableSays) {
  // A complete object, placed alone in one case and before a broken one in another, to show that a
  // good element does not save the list it stands in.
  const std::string object =
      R"({"id":"o","object_type_id":"page","name":"N","icon":null,"is_template":false,)"
      R"("template_target_type_id":null,"created_at":1,"updated_at":1,"created_by":null})";
  struct Case {
    std::string name;
    std::string body;
    std::string expected;
  };
  // In the positional cases, the length in the message is the place of the first missing element
  // that has no default, not the count given: 5 elements report 7 because places 5 and 6 have
  // defaults, and 8 report 17. Hence 18 elements are enough. A 41st is not ignored; it is refused
  // as trailing characters. For `my_role`, a null counts as a first occurrence, so a later text is
  // a duplicate. The two cases that call `replace` swap the 12 characters of the empty objects
  // list for a filled one.
  const Case cases[] = {
      {"empty object", "{}", "missing field `object_types`"},
      {"only the required keys", with(""), "ok"},
      {"an unknown key holding nested values", with(R"("extra":{"a":[1,{"b":[]}]})"), "ok"},
      {"revision twice", with(R"("revision":1,"revision":2)"), "duplicate field `revision`"},
      {"role null then text", with(R"("my_role":null,"my_role":"editor")"), "duplicate field `my_role`"},
      {"folders null", with(R"("folders":null)"), "invalid type: null, expected a sequence"},
      {"snapshot_at a fraction",
       R"({"object_types":[],"property_definitions":[],"objects":[],"object_values":[],)"
       R"("tree_entries":[],"object_type_views":[],"snapshot_at":1.5})",
       "invalid type: floating point `1.5`, expected i64"},
      {"revision negative", with(R"("revision":-1)"), "ok"},
      {"cursor with revision only", with(R"("object_events_cursor":{"revision":3})"), "ok"},
      {"cursor without revision", with(R"("object_events_cursor":{"event_id":"e"})"),
       "missing field `revision`"},
      {"cursor positional", with(R"("object_events_cursor":[3,null])"), "ok"},
      {"cursor positional short", with(R"("object_events_cursor":[3])"),
       "invalid length 1, expected struct EventsCursor with 2 elements"},
      {"short settings pair", with(R"("settings":[["a","b"],["c"]])"),
       "invalid length 1, expected a tuple of size 2"},
      {"pair holding null", with(R"("object_tags":[["o",null]])"), "invalid type: null, expected a string"},
      {"positional 18", positional(18), "ok"},
      {"positional 32", positional(32), "ok"},
      {"positional 33", positional(33), "ok"},
      {"positional 34", positional(34), "ok"},
      {"positional 36", positional(36), "ok"},
      {"positional 37", positional(37), "ok"},
      {"positional 38", positional(38), "ok"},
      {"positional 39", positional(39), "ok"},
      {"positional 40", positional(40), "ok"},
      {"positional 5", positional(5), "invalid length 7, expected struct WorkspaceSnapshot with 40 elements"},
      {"positional 8", positional(8),
       "invalid length 17, expected struct WorkspaceSnapshot with 40 elements"},
      {"positional 41", positional(41), "trailing characters"},
      {"a deleted row that is no pair", with(R"("deleted_rows":[["tag"]])"),
       "invalid length 1, expected a tuple of size 2"},
      {"a stretch of lineage without its run", with(R"("revision_lineages":[{"first_revision":3}])"),
       "missing field `lineage`"},
      {"a deletion's time without its time", with(R"("deletion_times":[{"entity_kind":"tag","entity_id":"t"}])"),
       "missing field `deleted_at_ms`"},
      {"a field's time without its time",
       with(R"("field_times":[{"entity_kind":"object","entity_id":"o","field":"icon"}])"),
       "missing field `changed_at_ms`"},
      {"a lineage that is no text", with(R"("revision_lineage":5)"), "invalid type: integer `5`, expected a string"},
      {"the journal alone", with(R"("events_alone":true)"), "ok"},
      {"the journal alone as text", with(R"("events_alone":"1")"), "invalid type: string \"1\", expected a boolean"},
      {"null body", "null", "invalid type: null, expected struct WorkspaceSnapshot"},
      {"text after the object", with("") + " x", "trailing characters"},
      {"whitespace around", " \r\n\t" + with("") + " \n", "ok"},
      {"empty body", "", "EOF while parsing a value"},
      {"one good object",
       with("").replace(with("").find(R"("objects":[])"), 12, R"("objects":[)" + object + "]"), "ok"},
      {"one bad object among good ones",
       with("").replace(with("").find(R"("objects":[])"), 12, R"("objects":[)" + object + R"(,{"id":"x"}])"),
       "missing field `object_type_id`"},
      {"a bad event inside a group", with(R"("object_events":[{"object_id":"o","events":[{"id":"e"}]}])"),
       "missing field `object_id`"},
      {"an unknown key nested deep is passed over",
       with(R"("extra":)" + std::string(300, '[') + std::string(300, ']')), "ok"},
  };
  // EXPECT lets the loop go on after a mismatch, and the case's name tells which body it was.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.body), c.expected) << c.name;
}

// An absent key and an explicit null both leave an optional field empty, `my_role` being given as
// null here. A cursor that is present but has no event id keeps its revision and gets no id.
TEST(SnapshotReading, MissingKeysTakeTheirDefaults) {
  auto read = read_workspace_snapshot(with(R"("object_events_cursor":{"revision":3},"my_role":null)"));
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(read->revision, 0);
  EXPECT_EQ(read->object_events_cursor, (EventsCursor{3, std::nullopt}));
  EXPECT_FALSE(read->history_thinnings_cursor);
  EXPECT_FALSE(read->my_role);
  EXPECT_TRUE(read->folders.empty() && read->settings.empty() && read->pm_notifications.empty());

  // 18 elements reach the last required place and stop there. Their empty lists, nulls and zero
  // are the struct's own defaults, and so are the fields left out, hence the equality with a fresh
  // snapshot.
  auto short_array = read_workspace_snapshot(positional(18));
  ASSERT_TRUE(short_array);
  EXPECT_EQ(*short_array, WorkspaceSnapshot{});
}

// Writer and reader are checked against each other through the text, so a field that one of them
// drops or renames breaks the equality, provided it is set here to something other than its
// default.
TEST(SnapshotReading, WhatTheServerWritesReadsBackEqual) {
  WorkspaceSnapshot s;
  // The values are picked for what text can damage: accents and guillemets here, then a property
  // value with quotes of its own, a line break in a whiteboard's text and a negative thinning
  // cursor. The optionals left empty must come back empty.
  s.objects.push_back(
      Object{"o", "page", "Notes « é »", std::nullopt, false, std::nullopt, 1, 2, "ana", "bob"});
  s.object_values.push_back(
      ObjectValues{"o", {PropertyValue{"o", "d", R"("x")"}}, {RelationValue{"o", "r", "p", 0}}});
  s.object_tags = {{"o", "t"}};
  s.object_references.push_back(ObjectReferences{"o", {"a", "b"}});
  s.whiteboard_search_texts.push_back(WhiteboardSearchText{"w", "texte\nlignes"});
  s.trash.push_back(TrashEntryMeta{"t", "e", "Nom", "whiteboard", 9, std::nullopt});
  s.object_events_cursor = EventsCursor{4, "e1"};
  s.history_thinnings_cursor = -2;
  s.revision = 12;
  s.my_role = "viewer";
  s.settings = {{"k", "v"}};
  s.purged_objects = {"p1", "p2"};
  std::string text;
  write_workspace_snapshot(text, s);
  auto back = read_workspace_snapshot(text);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, s);
}

}  // namespace
}  // namespace ombrel
