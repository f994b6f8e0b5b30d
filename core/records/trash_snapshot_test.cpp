/*
 * Checks how trash snapshot text is read, written back, told apart by form and held light, mostly
 * through tables of input text against one expected outcome string. The `current` and `legacy`
 * helpers read one form directly, while `parsed` goes through the chooser and shows its wrapped
 * error. A successful read is written out again, so one string comparison covers both the values
 * read and the writer's key order. Later tests turn a whole row into a light one and back, and
 * build chains of children to find the exact nesting limit.
 */
#include "core/records/trash_snapshot.hpp"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

// Takes `message`, which carries no position, so an expected error does not depend on the layout
// of the input. There is no version check on this path, which is why versions 0 and 7 read here
// although `parse_trash_snapshot` does not keep them as current.
std::string current(std::string_view text) {
  auto read = json::from_text<TrashSnapshot>(text);
  return read ? "ok " + write_trash_snapshot(*read) : "error " + read.error().message;
}

// The header declares a writer for the current form alone, so a legacy snapshot goes back to text
// through the generic `json::to_text`.
std::string legacy(std::string_view text) {
  auto read = json::from_text<LegacySnapshot>(text);
  return read ? "ok " + json::to_text(*read) : "error " + read.error().message;
}

// "current <text>", "legacy <text>", or "error <display text>".
std::string parsed(std::string_view text, std::string_view label = "(aperçu)") {
  auto stored = parse_trash_snapshot(text, label);
  if (!stored) return "error " + stored.error().display();
  // `get_if` gives null when the variant holds the other form, so the `std::get` after it is
  // reached with a legacy snapshot and does not throw.
  if (const auto* c = std::get_if<TrashSnapshot>(&*stored)) return "current " + write_trash_snapshot(*c);
  return "legacy " + json::to_text(std::get<LegacySnapshot>(*stored));
}

// The keys written even when a snapshot holds nothing, in record order and with the closing brace.
// Another field that is always written would change this text and the outcomes built on it.
constexpr std::string_view kBareTail =
    R"("property_values":[],"relation_values":[],"local_definitions":[],"tags":[],"content_pending":false,"children":[]})";

// The version is pasted in as text, so `bare_text("6")` is `{"snapshot_version":6,` followed by
// the tail.
std::string bare_text(std::string_view version) {
  return R"({"snapshot_version":)" + std::string(version) + "," + std::string(kBareTail);
}

std::string bare(std::string_view version) { return "ok " + bare_text(version); }

// Numbers must fit their field: 4294967295 is the largest u32 and passes, one more is an invalid
// value, and 6.0 is refused by its type although it is whole. Content bytes follow the same rule
// with the range 0 to 255.
TEST(TrashSnapshot, Reading) {
  struct Case {
    std::string_view name;
    std::string_view input;
    std::string outcome;
  };
  // A record reads from an object by key or from an array by field position. In an array the
  // missing last fields take their defaults, so `[6]` equals a lone version, while `[]` fails
  // because the version has no default. A key with a default may be left out, but null suits the
  // optional fields alone: `"entry":null` reads as absent and `"tags":null` is an error.
  const Case cases[] = {
      {"only the version", R"({"snapshot_version":6})", bare("6")},
      {"positional, only the version", R"([6])", bare("6")},
      {"whitespace around", " \n\t[6]\r\n ", bare("6")},
      {"empty array", R"([])", "error invalid length 0, expected struct TrashSnapshot with 13 elements"},
      {"empty object", R"({})", "error missing field `snapshot_version`"},
      {"empty text", "", "error EOF while parsing a value"},
      {"records as null", R"({"snapshot_version":6,"entry":null,"object":null,"folder":null,"whiteboard":null,)"
                          R"("content_state":null,"display_name":null})",
       bare("6")},
      {"tags as null", R"({"snapshot_version":6,"tags":null})", "error invalid type: null, expected a sequence"},
      {"values as null", R"({"snapshot_version":6,"property_values":null})",
       "error invalid type: null, expected a sequence"},
      {"children as null", R"({"snapshot_version":6,"children":null})", "error invalid type: null, expected a sequence"},
      {"pending as null", R"({"snapshot_version":6,"content_pending":null})",
       "error invalid type: null, expected a boolean"},
      {"version 0", R"([0])", bare("0")},
      {"version 7", R"([7])", bare("7")},
      {"version u32 max", R"([4294967295])", bare("4294967295")},
      {"version -1", R"([-1])", "error invalid value: integer `-1`, expected u32"},
      {"version 2^32", R"([4294967296])", "error invalid value: integer `4294967296`, expected u32"},
      {"version 6.0", R"([6.0])", "error invalid type: floating point `6.0`, expected u32"},
      {"version as a string", R"(["6"])", "error invalid type: string \"6\", expected u32"},
      {"pending light row of thirteen", R"([6,null,null,null,null,[],[],[],[],null,true,"Nom",[]])",
       R"(ok {"snapshot_version":6,"property_values":[],"relation_values":[],"local_definitions":[],"tags":[],"content_pending":true,"display_name":"Nom","children":[]})"},
      {"fourteen elements", R"([6,null,null,null,null,[],[],[],[],null,true,"Nom",[],1])", "error trailing characters"},
      {"key given twice", R"({"snapshot_version":6,"entry":null,"entry":null})", "error duplicate field `entry`"},
      {"legacy keys skipped", R"({"snapshot_version":6,"node":{"id":"x"},"yjs_state":[1]})", bare("6")},
      {"version with a capital", R"({"Snapshot_version":6})", "error missing field `snapshot_version`"},
      {"content bytes", R"({"snapshot_version":6,"content_state":[0,255]})",
       R"(ok {"snapshot_version":6,"property_values":[],"relation_values":[],"local_definitions":[],"tags":[],"content_state":[0,255],"content_pending":false,"children":[]})"},
      {"content byte 256", R"({"snapshot_version":6,"content_state":[0,256]})",
       "error invalid value: integer `256`, expected u8"},
      {"content byte -1", R"({"snapshot_version":6,"content_state":[-1]})",
       "error invalid value: integer `-1`, expected u8"},
      {"content byte 1.5", R"({"snapshot_version":6,"content_state":[1.5]})",
       "error invalid type: floating point `1.5`, expected u8"},
      {"child without version", R"({"snapshot_version":6,"children":[{"snapshot_version":6},{}]})",
       "error missing field `snapshot_version`"},
      {"malformed nested record", R"({"snapshot_version":6,"entry":{"id":"e","entry_kind":"object","position":"0"}})",
       "error invalid type: string \"0\", expected i64"},
      {"legacy text", R"({"node":{"id":"n","type":"page","name":"N"},"children":[],"yjs_state":null})",
       "error missing field `snapshot_version`"},
      {"text after the value", R"([6] x)", "error trailing characters"},
      {"two objects", R"({"snapshot_version":6}{"snapshot_version":6})", "error trailing characters"},
  };
  for (const auto& c : cases) EXPECT_EQ(current(c.input), c.outcome) << c.name;
}

TEST(TrashSnapshot, WritesTheFixedKeys) {
  // `folder`, `whiteboard` and `display_name` are not set, so they stay absent and have no key in
  // the expected text. `content_state` is set to an empty byte list, which counts as present and
  // is written as `[]`.
  TrashSnapshot full{
      .snapshot_version = 6,
      .entry = TreeEntry{"o", "object", std::nullopt, 0},
      .object = Object{"o", "page", "Nom", std::nullopt, false, std::nullopt, 1, 2, std::nullopt, std::nullopt},
      .property_values = {{"o", "d", "\"v\""}},
      .relation_values = {{"o", "r", "t", 0}},
      .tags = {"g"},
      .content_state = ContentBytes{},
  };
  std::string text = write_trash_snapshot(full);
  // Absent fields inside a nested record are written as null, such as `icon`, whereas the
  // snapshot's own absent fields lose their key. The property value is itself JSON text held in a
  // string, so its quotes come out escaped.
  EXPECT_EQ(text,
            R"({"snapshot_version":6,"entry":{"id":"o","entry_kind":"object","parent_entry_id":null,"position":0},)"
            R"("object":{"id":"o","object_type_id":"page","name":"Nom","icon":null,"is_template":false,)"
            R"("template_target_type_id":null,"created_at":1,"updated_at":2,"created_by":null,"updated_by":null},)"
            R"("property_values":[{"object_id":"o","property_definition_id":"d","value":"\"v\""}],)"
            R"("relation_values":[{"object_id":"o","property_definition_id":"r","target_object_id":"t","position":0}],)"
            R"("local_definitions":[],"tags":["g"],"content_state":[],"content_pending":false,"children":[]})");
  // Reading back must give an equal value through the defaulted `==`, which would fail if the
  // empty content came back as absent.
  EXPECT_EQ(json::from_text<TrashSnapshot>(text).value(), full);
  EXPECT_EQ(write_trash_snapshot(TrashSnapshot{.snapshot_version = 6}), bare_text("6"));
}

TEST(LegacySnapshot, Reading) {
  // Stops right after `"yjs_state":`, so that a case ends it with `null}` or `[0,255]}`. The
  // absent fields appear as null because the legacy records do not leave them out.
  const std::string node =
      R"({"node":{"id":"n","parent_id":null,"type":"page","name":"N","icon":null,"position":0,)"
      R"("created_at":null,"updated_at":null,"created_by":null},"children":[],"yjs_state":)";
  const std::string ok = "ok " + node + "null}";
  struct Case {
    std::string_view name;
    std::string_view input;
    std::string outcome;
  };
  // `parent_id` is optional but has no default: by key it may be missing, by position its slot
  // must be filled. The shortest positional node therefore has four elements, up to `name`.
  // `position` is the reverse, with a default but not optional, so it may be missing but not null.
  const Case cases[] = {
      {"node with id, type and name", R"({"node":{"id":"n","type":"page","name":"N"}})", ok},
      {"positional node of four", R"({"node":["n",null,"page","N"]})", ok},
      {"positional node of three", R"({"node":["n",null,"page"]})",
       "error invalid length 3, expected struct LegacyNode with 9 elements"},
      {"positional node of ten", R"({"node":["n",null,"page","N",null,0,null,null,null,1]})",
       "error trailing characters"},
      {"empty array", R"([])", "error invalid length 0, expected struct LegacySnapshot with 3 elements"},
      {"array with the node only", R"([["n",null,"page","N"]])", ok},
      {"no node", R"({"children":[]})", "error missing field `node`"},
      {"node without name", R"({"node":{"id":"n","type":"page"}})", "error missing field `name`"},
      {"node without id and type", R"({"node":{"name":"N"}})", "error missing field `id`"},
      {"children as null", R"({"node":["n",null,"page","N"],"children":null})",
       "error invalid type: null, expected a sequence"},
      {"child without node", R"({"node":["n",null,"page","N"],"children":[{"node":["c",null,"page","C"]},{}]})",
       "error missing field `node`"},
      {"content as null", R"({"node":["n",null,"page","N"],"yjs_state":null})", ok},
      {"content 0 and 255", R"([["n",null,"page","N"],[],[0,255]])",
       "ok " + node + "[0,255]}"},
      {"content 256", R"([["n",null,"page","N"],[],[256]])", "error invalid value: integer `256`, expected u8"},
      {"content -1", R"([["n",null,"page","N"],[],[-1]])", "error invalid value: integer `-1`, expected u8"},
      {"content 1.5", R"([["n",null,"page","N"],[],[1.5]])", "error invalid type: floating point `1.5`, expected u8"},
      {"position as null", R"({"node":{"id":"n","type":"page","name":"N","position":null}})",
       "error invalid type: null, expected i64"},
      {"position as 2.5", R"({"node":{"id":"n","type":"page","name":"N","position":2.5}})",
       "error invalid type: floating point `2.5`, expected i64"},
      {"created_at as null", R"({"node":{"id":"n","type":"page","name":"N","created_at":null}})", ok},
      {"is_template skipped", R"({"node":{"id":"n","type":"page","name":"N","is_template":true,"x":[{}]}})", ok},
      {"null", "null", "error invalid type: null, expected struct LegacySnapshot"},
  };
  for (const auto& c : cases) EXPECT_EQ(legacy(c.input), c.outcome) << c.name;
}

TEST(TrashSnapshot, ChoosingTheForm) {
  constexpr std::string_view legacy_node = R"("node":{"id":"n","type":"page","name":"N"})";
  struct Case {
    std::string_view name;
    std::string input;
    // Compares the start of the outcome alone, so a case can check the form chosen without
    // spelling out the whole text, and can leave the end of a parser message open.
    std::string_view starts_with;
  };
  // A version from 2 to 6 wins even when a `node` is present. Version 1 is outside that range, so
  // its text is read as legacy, where `snapshot_version` is an unknown key and is skipped. When
  // that fails too, the legacy error is the one shown: `{"snapshot_version":7}` has 22 characters,
  // and the missing node is noticed at the closing brace, hence column 22.
  const Case cases[] = {
      {"version 6 with a node", R"({"snapshot_version":6,)" + std::string(legacy_node) + "}", "current "},
      {"version 2", R"({"snapshot_version":2})", "current "},
      {"version 1 with a node", R"({"snapshot_version":1,)" + std::string(legacy_node) + "}", "legacy "},
      {"legacy text", "{" + std::string(legacy_node) + "}", "legacy "},
      {"version 7 without a node", R"({"snapshot_version":7})",
       "error update Yjs invalide pour le node (aperçu) : snapshot de corbeille illisible : "
       "missing field `node` at line 1 column 22"},
      {"version 0 without a node", R"({"snapshot_version":0})",
       "error update Yjs invalide pour le node (aperçu) : snapshot de corbeille illisible : missing field `node`"},
      {"not JSON", "x", "error update Yjs invalide pour le node (aperçu) : snapshot de corbeille illisible : "},
      {"null", "null",
       "error update Yjs invalide pour le node (aperçu) : snapshot de corbeille illisible : "
       "invalid type: null, expected struct LegacySnapshot at line 1 column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.input).substr(0, c.starts_with.size()), c.starts_with) << c.name;

  auto restore = parse_trash_snapshot("x", "trash-row-1");
  ASSERT_FALSE(restore);
  EXPECT_EQ(restore.error().kind(), CoreError::Kind::CorruptUpdate);
  // The label must come back unchanged as a field of the error, not merely inside its message.
  EXPECT_EQ(restore.error().get<CoreError::CorruptUpdate>()->node_id, "trash-row-1");
}

// Pending, and whether a row held light shows another name than "N", the
// one its host lists.
TEST(TrashSnapshot, ContentPending) {
  struct Case {
    std::string_view text;
    bool pending;
    bool listed_otherwise = false;
  };
  // A light row without `display_name` counts as listed otherwise, since having no name is not the
  // same as "N". When the content is not pending, "M" differs from "N" and the answer is still
  // false, because the host's name matters for light rows alone.
  const Case cases[] = {
      {R"({"snapshot_version":6,"content_pending":true,"display_name":"N"})", true},
      {R"({"snapshot_version":6,"content_pending":true,"display_name":"Ancien N"})", true, true},
      {R"({"snapshot_version":6,"content_pending":true})", true, true},
      {R"({"snapshot_version":6,"content_pending":false,"display_name":"M"})", false},
      {R"({"snapshot_version":7,"content_pending":true})", false},  // not current, not legacy
      {R"({"node":{"id":"n","type":"page","name":"M"}})", false},
      {"garbage", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trash_entry_content_pending(c.text), c.pending) << c.text;
    EXPECT_EQ(trash_entry_listed_otherwise(c.text, "N"), c.listed_otherwise) << c.text;
  }
}

// A row this copy held whole, held light under the host's name, keeps its
// object and text, and is whole again as this copy gave it; a row is named
// by the host's name only while it is held light, and by its object's name
// otherwise. Only a current snapshot is held so.
TEST(TrashSnapshot, ARowHeldLightKeepsWhatThisCopyGave) {
  TrashSnapshot whole{.snapshot_version = 6,
                      .entry = TreeEntry{"o", "object", std::nullopt, 0},
                      .object = Object{.id = "o", .object_type_id = "page", .name = "Plan"},
                      .content_state = ContentBytes{1, 2}};
  const std::string whole_text = write_trash_snapshot(whole);
  const auto kept = trash_snapshot_held_as(whole_text, "Plan de l'hôte");
  ASSERT_TRUE(kept);
  auto read = json::from_text<TrashSnapshot>(*kept);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->content_pending);
  EXPECT_EQ(read->display_name, std::optional<std::string>("Plan de l'hôte"));
  EXPECT_EQ(read->object, whole.object);
  EXPECT_EQ(read->content_state, whole.content_state);
  EXPECT_TRUE(trash_entry_keeps_given_text(*kept));
  // Without a host name the pending flag is cleared and the display name dropped. The comparison
  // is on the text itself, so a `display_name` key left behind would fail it.
  EXPECT_EQ(trash_snapshot_held_as(*kept, std::nullopt), whole_text);

  // Two mixed states that show what decides the name. Pending without a display name falls back to
  // the object's "Plan", and a row that is not pending ignores "Autre nom" although it is stored.
  TrashSnapshot pending_unnamed = whole;
  pending_unnamed.content_pending = true;
  TrashSnapshot whole_named = whole;
  whole_named.display_name = "Autre nom";
  struct Case {
    const char* label;
    std::string text;
    bool keeps;
    std::string name;
  };
  // The first and last cases show the same name but differ in `keeps`: `light_trash_snapshot`
  // stores neither object nor content, so there is nothing of this copy's to give back.
  const std::vector<Case> cases = {
      {"held light", *kept, true, "Plan de l'hôte"},
      {"whole", whole_text, false, "Plan"},
      {"light, without a name", write_trash_snapshot(pending_unnamed), true, "Plan"},
      {"whole, with a name", write_trash_snapshot(whole_named), false, "Plan"},
      {"light, as a pull writes it", write_trash_snapshot(light_trash_snapshot("o", "Plan de l'hôte", "object")), false,
       "Plan de l'hôte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(trash_entry_keeps_given_text(c.text), c.keeps);
    auto stored = parse_trash_snapshot(c.text, "(aperçu)");
    ASSERT_TRUE(stored);
    // The name is derived once from the built snapshot and once by the reader that looks at the
    // root alone. Both are held to the same expected name, so a naming rule changed in one and not
    // the other fails here.
    EXPECT_EQ(trash_snapshot_preview(*stored).name, c.name);
    EXPECT_EQ(trash_entry_name_and_kind(c.text)->name, c.name);
  }
  // The second text is a readable legacy snapshot, so its refusal rests on the form and not on
  // whether the text parses.
  for (const std::string_view other : {"garbage", R"({"node":{"id":"n","type":"page","name":"N"}})"}) {
    EXPECT_EQ(trash_snapshot_held_as(other, "Nom"), std::nullopt) << other;
    EXPECT_FALSE(trash_entry_keeps_given_text(other)) << other;
  }
}

// A chain of `generations` children below the outermost node, each node
// written in full (so every list key is present).
std::string current_chain(int generations, bool option_lists) {
  // Left open inside `local_definitions`, so that a definition can be put there before the list is
  // closed.
  std::string node_open = R"({"snapshot_version":6,"property_values":[],"relation_values":[],"local_definitions":[)";
  std::string definition = option_lists
                               ? R"({"id":"d","owner_object_id":"o","name":"n","value_kind":"single_select",)"
                                 R"("container_kind":"single","is_required":false,"is_shown_in_header":false,)"
                                 R"("select_options":["a"],"position":0})"
                               : "";
  std::string text;
  // `<=` makes `generations` + 1 nodes. Each turn leaves the object and its `children` array open
  // so that the next node lands inside, and the loop below closes both once per node. The
  // definition goes into the innermost node, where it reaches deepest.
  for (int g = 0; g <= generations; ++g) text += node_open + (g == generations ? definition : "") + R"(],"tags":[],"content_pending":false,"children":[)";
  for (int g = 0; g <= generations; ++g) text += "]}";
  return text;
}

// Here `node` is an object beside the `children` array, at the same depth, so it reaches no deeper
// than an empty list does.
std::string legacy_chain(int generations) {
  std::string text;
  for (int g = 0; g <= generations; ++g) text += R"({"node":{"id":"n","type":"page","name":"N"},"children":[)";
  for (int g = 0; g <= generations; ++g) text += "]}";
  return text;
}

TEST(TrashSnapshot, NestingLimit) {
  // With g generations the innermost node is at depth 2g + 1 and its lists at 2g + 2; the
  // definition and its `select_options` add two more. So 61 with options reaches 126 and passes,
  // while 62 reaches 128, over the limit of 127. Without options, 62 reaches 126 and 63 reaches
  // 128.
  EXPECT_EQ(current(current_chain(61, true)).substr(0, 2), "ok");
  EXPECT_EQ(current(current_chain(62, true)), "error recursion limit exceeded");
  EXPECT_EQ(current(current_chain(62, false)).substr(0, 2), "ok");
  EXPECT_EQ(current(current_chain(63, false)), "error recursion limit exceeded");
  // The same count without a definition: 2 × 62 + 2 = 126 passes and 2 × 63 + 2 = 128 fails.
  EXPECT_EQ(legacy(legacy_chain(62)).substr(0, 2), "ok");
  EXPECT_EQ(legacy(legacy_chain(63)), "error recursion limit exceeded");
  // A skipped key's value may nest deeper without failing.
  std::string skipped = R"({"snapshot_version":6,"extra":)" + std::string(500, '[') + std::string(500, ']') + "}";
  // The 500 nested arrays are far past 127 and still give a bare snapshot, so the limit does not
  // apply to a value that is passed over unbuilt.
  EXPECT_EQ(current(skipped), bare("6"));
}

}  // namespace
}  // namespace ombrel
