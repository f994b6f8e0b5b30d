/*
 * Pins down how snapshot text is read, error messages included, and which stored texts count as
 * usable. The reading test turns every result into one line of text through `outcome`, and
 * `snapshot` builds the line expected on success. The second test covers the filter on top of the
 * reader, where the error is lost and only presence remains.
 */
#include "core/records/properties_snapshot.hpp"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

// Writes a successful read back as JSON, so filled-in defaults, key order and dropped repeats all
// become visible in a plain string comparison.
std::string outcome(std::string_view text) {
  auto read = parse_properties_snapshot(text);
  return read ? "ok " + json::to_text(*read) : "error " + read.error().message;
}

// This is the written form, with an absent name shown as null; input may leave the name out.
constexpr std::string_view kEmptyState = R"({"name":null,"property_values":{},"relations":{},"tag_ids":[]})";
constexpr std::string_view kEmptyLabels = R"({"definitions":{},"tags":{},"objects":{}})";

// Builds the expected success line. The arguments are pasted in as raw JSON, so a type id must
// bring its own quotes: `null` but `"page"` with them.
std::string snapshot(std::string_view version, std::string_view type, std::string_view state = kEmptyState,
                     std::string_view labels = kEmptyLabels) {
  return "ok {\"format_version\":" + std::string(version) + ",\"object_type_id\":" + std::string(type) +
         ",\"state\":" + std::string(state) + ",\"labels\":" + std::string(labels) + "}";
}

// Versions are bounded by u32 alone: 0, 2 and 4294967295 read well, while -1 and 4294967296 are
// invalid values and 1.0 is an invalid type. Refusing a format other than 1 is left to the filter
// tested below.
TEST(PropertiesSnapshot, Reading) {
  struct Case {
    std::string_view name;
    std::string_view input;
    // Owns its text because `snapshot` returns a temporary that a view would outlive.
    std::string outcome;
  };
  // Many inputs differ in form yet must all read as this one record.
  const std::string minimal = snapshot("1", "null");
  // In array form only trailing fields with a default may be missing. Three elements pass because
  // `labels` is filled in; two fail for want of `state`; with five, the first four are consumed
  // and the leftover `1` is reported as trailing characters. The state has no defaults, so three
  // elements fail there, whereas `[]` is fine for labels, whose three maps all have one. A default
  // covers absence, not null: `labels` given as null is a type error. For sets and maps,
  // `["b","a","b"]` reads as `["a","b"]`, and of two `d2` values, "1" then "2", the second stays.
  const Case cases[] = {
      {"object form, empty state", R"({"format_version":1,"state":{"property_values":{},"relations":{},"tag_ids":[]}})",
       minimal},
      {"array form of three", R"([1,null,[null,{},{},[]]])", minimal},
      {"array form of two", R"([1,null])", "error invalid length 2, expected struct PropertiesSnapshot with 4 elements"},
      {"array form of five", R"([1,null,[null,{},{},[]],{},1])", "error trailing characters"},
      {"state of three", R"([1,null,[null,{},{}]])", "error invalid length 3, expected struct ObjectState with 4 elements"},
      {"state without tag_ids", R"({"format_version":1,"state":{"property_values":{},"relations":{}}})",
       "error missing field `tag_ids`"},
      {"state without values and relations", R"({"format_version":1,"state":{"tag_ids":[]}})",
       "error missing field `property_values`"},
      {"labels as empty object", R"([1,null,[null,{},{},[]],{}])", minimal},
      {"labels as empty array", R"([1,null,[null,{},{},[]],[]])", minimal},
      {"labels with tags only", R"([1,null,[null,{},{},[]],{"tags":{"g":"urgent"}}])",
       snapshot("1", "null", kEmptyState, R"({"definitions":{},"tags":{"g":"urgent"},"objects":{}})")},
      {"labels as a partial array", R"([1,null,[null,{},{},[]],[{"d":"Statut"}]])",
       snapshot("1", "null", kEmptyState, R"({"definitions":{"d":"Statut"},"tags":{},"objects":{}})")},
      {"labels as null", R"([1,null,[null,{},{},[]],null])", "error invalid type: null, expected struct SnapshotLabels"},
      {"state as null", R"([1,null,null])", "error invalid type: null, expected struct ObjectState"},
      {"labels as a string", R"([1,null,[null,{},{},[]],"x"])",
       "error invalid type: string \"x\", expected struct SnapshotLabels"},
      {"not a record", R"(true)", "error invalid type: boolean `true`, expected struct PropertiesSnapshot"},
      {"format 0", R"([0,null,[null,{},{},[]]])", snapshot("0", "null")},
      {"format 2", R"([2,null,[null,{},{},[]]])", snapshot("2", "null")},
      {"format u32 max", R"([4294967295,null,[null,{},{},[]]])", snapshot("4294967295", "null")},
      {"format -1", R"([-1,null,[null,{},{},[]]])", "error invalid value: integer `-1`, expected u32"},
      {"format 2^32", R"([4294967296,null,[null,{},{},[]]])", "error invalid value: integer `4294967296`, expected u32"},
      {"format 1.0", R"([1.0,null,[null,{},{},[]]])", "error invalid type: floating point `1.0`, expected u32"},
      {"format as a string", R"(["1",null,[null,{},{},[]]])", "error invalid type: string \"1\", expected u32"},
      {"type and name given", R"([1,"page",["Nom",{},{},[]]])",
       snapshot("1", "\"page\"", R"({"name":"Nom","property_values":{},"relations":{},"tag_ids":[]})")},
      {"tag ids ordered and kept once", R"([1,null,[null,{},{},["b","a","b"]]])",
       snapshot("1", "null", R"({"name":null,"property_values":{},"relations":{},"tag_ids":["a","b"]})")},
      {"repeated value keeps the last", R"([1,null,[null,{"d2":"1","d1":"x","d2":"2"},{},[]]])",
       snapshot("1", "null", R"({"name":null,"property_values":{"d1":"x","d2":"2"},"relations":{},"tag_ids":[]})")},
      {"value as a number", R"([1,null,[null,{"d":1},{},[]]])", "error invalid type: integer `1`, expected a string"},
      {"value as null", R"([1,null,[null,{"d":null},{},[]]])", "error invalid type: null, expected a string"},
      {"values as null", R"([1,null,[null,null,{},[]]])", "error invalid type: null, expected a map"},
      {"relations as a string", R"([1,null,[null,{},{"r":"t"},[]]])",
       "error invalid type: string \"t\", expected a sequence"},
      {"relation target twice", R"([1,null,[null,{},{"r":["t2","t1","t2"]},[]]])",
       snapshot("1", "null", R"({"name":null,"property_values":{},"relations":{"r":["t1","t2"]},"tag_ids":[]})")},
      {"unknown key with a nested object", R"({"extra":{"a":[{}]},"format_version":1,"state":[null,{},{},[]]})",
       minimal},
      {"State is not state", R"({"format_version":1,"State":[null,{},{},[]]})", "error missing field `state`"},
      {"repeated field", R"({"format_version":1,"format_version":1,"state":[null,{},{},[]]})",
       "error duplicate field `format_version`"},
      {"text after the document", R"([1,null,[null,{},{},[]]] x)", "error trailing characters"},
  };
  // The case name is streamed so that a failure tells which row broke.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.input), c.outcome) << c.name;
}

TEST(PropertiesSnapshot, OnlyReadableFormatOneIsUsable) {
  struct Case {
    std::optional<std::string_view> stored;
    bool usable;
  };
  // The rows reach "not usable" by three routes: nothing stored returns before any reading,
  // formats 2 and 0 read well but fail the version test, and "not json" and the empty text fail in
  // the reader.
  const Case cases[] = {
      {std::nullopt, false},
      {R"([1,"whiteboard",[null,{},{},[]]])", true},
      {R"([2,"whiteboard",[null,{},{},[]]])", false},
      {R"([0,null,[null,{},{},[]]])", false},
      {"not json", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(usable_properties_snapshot(c.stored).has_value(), c.usable) << c.stored.value_or("(none)");
  // Presence alone would not show that the content passes through the filter intact, so one field
  // is checked too.
  EXPECT_EQ(usable_properties_snapshot(R"([1,"whiteboard",[null,{},{},[]]])")->object_type_id, "whiteboard");
}

}  // namespace
}  // namespace ombrel
