// The core records as a queued op carries them: each payload is buffered
// with the op and read from that buffer, so its faults carry no position and
// a long array fails on its length rather than on trailing characters. One
// table per family of records: lengths, defaults, null, case of keys,
// integer limits.
#include <gtest/gtest.h>

#include <string>

#include "core/records/properties_snapshot.hpp"
#include "core/sync/metadata_op.hpp"

namespace ombrel {
namespace {

// One row of a table that `run` walks. The first three members are views, so what they point at
// has to outlive the row: the tables use string literals and constexpr views. `outcome` owns its
// text because some rows assemble it at run time, such as "same " joined to `kTask17`, and a view
// of that temporary would dangle once the table was built.
struct Case {
  // Has to be spelled as in kMetadataOpKindNames: an unknown tag fails before the payload is
  // looked at, and the row would then test the tag reader instead of the record.
  // "set_property_values" is the one kind `through_op` treats apart.
  std::string_view kind;   // the op kind
  // For a kind that carries a record this is the key given in its OMBREL_CARRIED entry, which does
  // not follow from the kind: "entry" serves both set_tree_placement and upsert_trash_entry, and
  // "link" both upsert_pm_workstream_link and upsert_pm_test_case_bug. The same name is used
  // twice, to place the input and to find the result in the written op.
  std::string_view field;  // its member holding the record (or the list)
  // Pasted into the op's text unescaped, so it has to be one complete JSON value. A string input
  // brings its own quotes: the row for a bare string holds "t1" with the quotes, not t1.
  std::string_view input;  // the member's value
  // "error ..." with the message; a JSON text: read, and written back as
  // this; "same X": reads exactly as the input X does.
  std::string outcome;
};

// Sends one payload through a whole op and back, and folds the result into a single string that a
// table can compare. A refused payload gives "error " and the message, an accepted one gives the
// member as the writer puts it. For upsert_tag, tag and [] the text is
// {"kind":"upsert_tag","tag":[]} and the result "error invalid length 0, expected struct Tag with
// 3 elements". Defaults, dropped members and field order all show in the accepted form, because it
// is written from the typed record and not copied from the input.
std::string through_op(std::string_view kind, std::string_view field, std::string_view input) {
  // The lists of values and relations travel beside the object they set.
  std::string other = kind == "set_property_values" ? R"("object_id":"o",)" : "";
  // Kind first, then `other`, then the member under test. For set_property_values, relations and
  // [] this gives {"kind":"set_property_values","object_id":"o","relations":[]}. The object_id has
  // no default in that kind's field table, so without it the rows that expect a successful read
  // would end in a missing field.
  std::string text = "{\"kind\":\"" + std::string(kind) + "\"," + other + "\"" + std::string(field) + "\":" +
                     std::string(input) + "}";
  // The general reader, not `read_written_form`: the rows use arrays, unknown members and
  // reordered keys, which the latter may answer with a bare false, and they need the worded fault.
  auto op = MetadataOp::deserialize(text);
  // The prefix keeps a message apart from a written value. The text after it is compared whole, so
  // a position appended to a field fault would fail the row.
  if (!op) return "error " + op.error().display();
  // The whole op is serialised and parsed again so that one member can be taken out of it as a
  // value. The parsed value has to stay in a named local, as `member` below points into it.
  auto written = json::parse(op->serialize()).value();
  // Null when the writer left the member out, which is why the next step tests it before it
  // dereferences.
  const json::Value* member = written.find(field);
  // The placeholder is not JSON and no table lists it as an outcome, so a row that expects a
  // written value fails if the member is absent from the op's text.
  return member ? json::to_text(*member) : "no member";
}

// Checks the rows in order and goes on after a mismatch, since EXPECT_EQ records a failure without
// leaving the function. One run therefore shows all the rows that differ. The table arrives as
// pointer and length because its array type, which includes the row count, is different for each
// test.
void run(const Case* cases, std::size_t count) {
  // The index stops at `count`, which has to be the real number of rows: the pointer alone does
  // not tell where the table ends.
  for (std::size_t i = 0; i < count; ++i) {
    // By reference, as a copy would duplicate the outcome string for each row.
    const Case& c = cases[i];
    // A copy, because the row is const and a "same" outcome is about to be replaced by the text it
    // stands for.
    std::string expected(c.outcome);
    // `rfind` with position 0 can only match at the start, so this is a prefix test and "same "
    // inside a message does not count. `substr(5)` drops the five characters of the prefix, blank
    // included. What remains is an input, not another outcome: it goes through the op once, with
    // the same kind and field, and its result becomes the expectation. For example, "same
    // [\"o\",\"object\",null,-3]" becomes the written form of that tree entry, with all four
    // members named.
    if (expected.rfind("same ", 0) == 0) expected = through_op(c.kind, c.field, expected.substr(5));
    // The kind and the input are streamed into the failure because the reported source location is
    // identical for all rows and would not tell which one failed.
    EXPECT_EQ(through_op(c.kind, c.field, c.input), expected) << c.kind << " " << c.input;
  }
}

// A macro because `std::size` needs the array itself: inside a function that takes a `const Case*`
// the length is already lost. A table of 16 rows expands to run(cases, 16).
#define RUN_TABLE(cases) run(cases, std::size(cases))

// The rules that the record readers share, shown on the smallest case: a record of three required
// strings. Members are matched by exact name in whatever order they come, unknown ones are passed
// over, and the writer restores the order of the field table. The later tests repeat these rules
// only where a record has lengths, defaults or types of its own.
TEST(OpRecords, TagAndTheCommonRules) {
  // The order of the checks matters here. A second `id` is refused as a duplicate before its value
  // 5 is looked at. {"id":"t","name":5} reports the integer and not the absent `color`, because
  // absent fields are looked for after the members were read. In an array the second element 2 is
  // reported although there are five elements, so types come before excess length. Too few
  // elements name the struct and its size, too many only the size: 2 gives "expected struct Tag
  // with 3 elements", 4 gives "expected 3 elements in sequence".
  const Case cases[] = {
      {"upsert_tag", "tag", R"({"color":"c","name":"n","id":"t","ID":"x","x":[1,{}],"extra":null})",
       R"({"id":"t","name":"n","color":"c"})"},
      {"upsert_tag", "tag", R"({"id":"t","id":5,"name":"n","color":"c"})", "error duplicate field `id`"},
      {"upsert_tag", "tag", "{}", "error missing field `id`"},
      {"upsert_tag", "tag", R"({"id":"t","name":"n"})", "error missing field `color`"},
      {"upsert_tag", "tag", R"({"id":null,"name":"n","color":"c"})", "error invalid type: null, expected a string"},
      {"upsert_tag", "tag", R"({"id":"t","name":5})", "error invalid type: integer `5`, expected a string"},
      {"upsert_tag", "tag", R"(["t","n","c"])", R"({"id":"t","name":"n","color":"c"})"},
      {"upsert_tag", "tag", R"(["t","n"])", "error invalid length 2, expected struct Tag with 3 elements"},
      {"upsert_tag", "tag", "[]", "error invalid length 0, expected struct Tag with 3 elements"},
      {"upsert_tag", "tag", R"(["t","n","c","d"])", "error invalid length 4, expected 3 elements in sequence"},
      {"upsert_tag", "tag", R"(["t",2,"c","d","e"])", "error invalid type: integer `2`, expected a string"},
      {"upsert_tag", "tag", "null", "error invalid type: null, expected struct Tag"},
      {"upsert_tag", "tag", "true", "error invalid type: boolean `true`, expected struct Tag"},
      {"upsert_tag", "tag", "1.5", "error invalid type: floating point `1.5`, expected struct Tag"},
      {"upsert_tag", "tag", R"("t1")", "error invalid type: string \"t1\", expected struct Tag"},
      {"upsert_tag", "tag", R"(["\u0074\n","n","c"])", R"({"id":"t\n","name":"n","color":"c"})"},
  };
  RUN_TABLE(cases);
}

// Here the payload is a list, so each fault comes from an element of it. The message names the
// element's struct or the type it expected, and does not say at which index it stands. One bad
// element refuses the whole op: no shorter list is kept.
TEST(OpRecords, ValuesAndRelations) {
  // A value is text even when it looks like a number, so 42 is refused while an empty string is
  // kept as it is. The relation rows mark the edge of a signed 64-bit position:
  // 9223372036854775807 is read and written back exactly, one more is still an integer and
  // therefore an "invalid value", and 1.0 is an "invalid type" although it equals a whole number.
  const Case cases[] = {
      {"set_property_values", "values", R"([{"object_id":"o","property_definition_id":"d","value":""}])",
       R"([{"object_id":"o","property_definition_id":"d","value":""}])"},
      {"set_property_values", "values", R"([{"object_id":"o","property_definition_id":"d","value":42}])",
       "error invalid type: integer `42`, expected a string"},
      {"set_property_values", "values", R"([{"object_id":"o","property_definition_id":"d","value":null}])",
       "error invalid type: null, expected a string"},
      {"set_property_values", "values", R"([{"object_id":"o","property_definition_id":"d"}])",
       "error missing field `value`"},
      {"set_property_values", "values", R"([{"object_id":"o","object_id":"o","property_definition_id":"d","value":"v"}])",
       "error duplicate field `object_id`"},
      {"set_property_values", "values", R"([["o","d"]])",
       "error invalid length 2, expected struct PropertyValue with 3 elements"},
      {"set_property_values", "values", R"([["o","d","v","w"]])", "error invalid length 4, expected 3 elements in sequence"},
      {"set_property_values", "values", R"(["x"])", "error invalid type: string \"x\", expected struct PropertyValue"},
      {"set_property_values", "relations", R"([["o","d","t",0],["o","d","t",-1],["o","d","t",9223372036854775807]])",
       R"([{"object_id":"o","property_definition_id":"d","target_object_id":"t","position":0},{"object_id":"o","property_definition_id":"d","target_object_id":"t","position":-1},{"object_id":"o","property_definition_id":"d","target_object_id":"t","position":9223372036854775807}])"},
      {"set_property_values", "relations", R"([["o","d","t",1.0]])", "error invalid type: floating point `1.0`, expected i64"},
      {"set_property_values", "relations", R"([["o","d","t",9223372036854775808]])",
       "error invalid value: integer `9223372036854775808`, expected i64"},
      {"set_property_values", "relations", R"([{"object_id":"o","property_definition_id":"d","target_object_id":"t"}])",
       "error missing field `position`"},
      {"set_property_values", "relations", R"([["o","d","t"]])",
       "error invalid length 3, expected struct RelationValue with 4 elements"},
      {"set_property_values", "relations", R"([["o","d","t",0,1]])", "error invalid length 5, expected 4 elements in sequence"},
  };
  // In the accepted rows the elements repeat the object_id "o" that `through_op` puts beside the
  // list. Each element still has to carry its own, since it is a required field of both structs.
  RUN_TABLE(cases);
}

// The labels of a stored properties snapshot are read from their text, so
// their faults carry the place.
TEST(OpRecords, SnapshotLabelsFromText) {
  // Columns count from 1 and point at the last character consumed for the fault. In
  // {"tags":{},"tags":{}} column 17 is the closing quote of the second key, and in {"tags":null}
  // column 12 is the last letter of null. A fourth array element is "trailing characters" at its
  // opening brace, column 11, where a buffered payload would report a length. A repeated key
  // inside the `tags` map is not a fault: the later value "b" replaces "a". Only the struct's own
  // fields may not repeat.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"{}", R"({"definitions":{},"tags":{},"objects":{}})"},
      {"[]", R"({"definitions":{},"tags":{},"objects":{}})"},
      {R"([{"d":"Statut"}])", R"({"definitions":{"d":"Statut"},"tags":{},"objects":{}})"},
      {R"({"tags":{"t1":"a","t1":"b"},"extra":[1]})", R"({"definitions":{},"tags":{"t1":"b"},"objects":{}})"},
      {R"({"tags":{},"tags":{}})", "error duplicate field `tags` at line 1 column 17"},
      {R"({"tags":null})", "error invalid type: null, expected a map at line 1 column 12"},
      {R"({"tags":{"t":5}})", "error invalid type: integer `5`, expected a string at line 1 column 14"},
      {"[{},{},{},{}]", "error trailing characters at line 1 column 11"},
      {"[{},{},{},]", "error trailing comma at line 1 column 11"},
      {"5", "error invalid type: integer `5`, expected struct SnapshotLabels at line 1 column 1"},
  };
  // The bindings copy two views for each row, which is cheap, and the literals behind them outlive
  // the loop. These rows do not use `run`, because they have no kind or field and no op around
  // them.
  for (auto [input, outcome] : cases) {
    // Read directly from the text with nothing buffered in between, which is what lets a fault
    // keep its line and column.
    auto read = json::from_text<SnapshotLabels>(input);
    // Both arms give a string, the error arm with the same "error " prefix as `through_op`. On
    // success all three maps are written, empty ones included, so {} and [] come out alike.
    EXPECT_EQ(read ? json::to_text(*read) : "error " + read.error().display(), outcome) << input;
  }
}

// Three records that differ in how an array may end. A field that may be left out of the object
// form does not automatically lose its place in the array form: the final `deleted_by` of a trash
// entry is optional by name, yet its element has to be there.
TEST(OpRecords, ObjectTypeAndTrashEntry) {
  // The six members an object cannot be read without. The other four, `icon`,
  // `template_target_type_id`, `created_by` and `updated_by`, read as absent and are written back
  // as null, as the first row shows.
  constexpr std::string_view object_required =
      R"({"id":"o","object_type_id":"page","name":"","is_template":false,"created_at":1,"updated_at":2})";
  // Object has ten elements and accepts nine, since only the last, `updated_by`, may be dropped:
  // eight is refused with "expected struct Object with 10 elements". ObjectType works the same way
  // one place further: eleven elements, ten accepted with `description` then null, nine refused.
  // TrashEntry has five and refuses four. A boolean has to be true or false itself, so 0, null and
  // "true" all fail. `objectTypeId` and `Object_type_id` match no field, and the reader reports
  // `object_type_id` as missing.
  const Case cases[] = {
      {"upsert_object", "object", object_required,
       R"({"id":"o","object_type_id":"page","name":"","icon":null,"is_template":false,"template_target_type_id":null,"created_at":1,"updated_at":2,"created_by":null,"updated_by":null})"},
      {"upsert_object", "object",
       R"({"id":"o","object_type_id":"page","name":"","icon":null,"is_template":false,"template_target_type_id":null,"created_at":1,"updated_at":2,"created_by":null,"updated_by":null,"description":"x"})",
       "same {\"id\":\"o\",\"object_type_id\":\"page\",\"name\":\"\",\"is_template\":false,\"created_at\":1,\"updated_at\":2}"},
      {"upsert_object", "object", "{}", "error missing field `id`"},
      {"upsert_object", "object",
       R"({"id":"o","object_type_id":"page","name":"","icon":null,"template_target_type_id":null,"updated_at":2,"created_by":null,"updated_by":null})",
       "error missing field `is_template`"},
      {"upsert_object", "object", R"(["o","page","",null,0,null,1,2,null,null])", "error invalid type: integer `0`, expected a boolean"},
      {"upsert_object", "object", R"(["o","page","",null,null,null,1,2,null,null])", "error invalid type: null, expected a boolean"},
      {"upsert_object", "object", R"(["o","page","",null,"true",null,1,2,null,null])",
       "error invalid type: string \"true\", expected a boolean"},
      {"upsert_object", "object", R"(["o","page","",null,false,null,1,2,null,null])",
       "same {\"id\":\"o\",\"object_type_id\":\"page\",\"name\":\"\",\"is_template\":false,\"created_at\":1,\"updated_at\":2}"},
      {"upsert_object", "object", R"(["o","page","",null,false,null,1,2,null])",
       "same {\"id\":\"o\",\"object_type_id\":\"page\",\"name\":\"\",\"is_template\":false,\"created_at\":1,\"updated_at\":2}"},
      {"upsert_object", "object", R"(["o","page","",null,false,null,1,2])",
       "error invalid length 8, expected struct Object with 10 elements"},
      {"upsert_object", "object", R"(["o","page","",null,false,null,1,2,null,null,null])",
       "error invalid length 11, expected 10 elements in sequence"},
      {"upsert_object", "object", "[]", "error invalid length 0, expected struct Object with 10 elements"},
      {"upsert_object", "object", "null", "error invalid type: null, expected struct Object"},
      {"upsert_object", "object",
       R"({"id":"o","object_type_id":"page","name":"","icon":null,"icon":"i","is_template":false,"created_at":1,"updated_at":2})",
       "error duplicate field `icon`"},
      {"upsert_object", "object",
       R"({"id":"o","objectTypeId":"page","Object_type_id":"page","name":"","is_template":false,"created_at":1,"updated_at":2})",
       "error missing field `object_type_id`"},
      {"upsert_object_type", "object_type", R"({"id":"t","name":"n","is_built_in":true,"position":0,"created_at":1,"updated_at":2})",
       "error missing field `plural_name`"},
      {"upsert_object_type", "object_type",
       R"({"id":"t","name":"n","plural_name":null,"is_built_in":true,"position":0,"created_at":1,"updated_at":2})",
       "error invalid type: null, expected a string"},
      {"upsert_object_type", "object_type",
       R"({"id":"t","name":"n","plural_name":"p","is_built_in":true,"position":-4,"created_at":1,"updated_at":2,"updated_by":"x"})",
       R"({"id":"t","name":"n","plural_name":"p","icon":null,"color":null,"is_built_in":true,"position":-4,"created_at":1,"updated_at":2,"created_by":null,"description":null})"},
      {"upsert_object_type", "object_type", R"(["t","n","p",null,null,true,-4,1,2,null])",
       "same [\"t\",\"n\",\"p\",null,null,true,-4,1,2,null,null]"},
      {"upsert_object_type", "object_type", R"(["t","n","p",null,null,true,-4,1,2])",
       "error invalid length 9, expected struct ObjectType with 11 elements"},
      {"upsert_object_type", "object_type", R"(["t","n","p",null,null,true,-4,1,2,null,null,null])",
       "error invalid length 12, expected 11 elements in sequence"},
      {"upsert_object_type", "object_type", R"(["t","n","p",null,null,true,2.5,1,2,null])",
       "error invalid type: floating point `2.5`, expected i64"},
      {"upsert_trash_entry", "entry", R"({"id":"x","original_entry_id":"o","snapshot":"not json","deleted_at":3})",
       R"({"id":"x","original_entry_id":"o","snapshot":"not json","deleted_at":3,"deleted_by":null})"},
      {"upsert_trash_entry", "entry", R"(["x","o","s",3])", "error invalid length 4, expected struct TrashEntry with 5 elements"},
      {"upsert_trash_entry", "entry", R"(["x","o","s",3,null])", "same {\"id\":\"x\",\"original_entry_id\":\"o\",\"snapshot\":\"s\",\"deleted_at\":3}"},
      {"upsert_trash_entry", "entry", R"(["x","o","s",3,null,null])", "error invalid length 6, expected 5 elements in sequence"},
      {"upsert_trash_entry", "entry", R"({"id":"x","original_entry_id":"o","snapshot":{},"deleted_at":3})",
       "error invalid type: map, expected a string"},
  };
  // A trash entry's `snapshot` is a string that the reader does not look into: "not json" passes
  // unchanged, while an object in its place is refused as a map.
  RUN_TABLE(cases);
}

// A definition has optional fields in the middle of its array, so each needs an explicit null
// there to keep the later ones in place. Events arrive as a list, like values and relations, and
// are refused as a whole when one of them is faulty.
TEST(OpRecords, PropertyDefinitionAndObjectEvent) {
  // Seven of the twelve members. The two owner ids, the default value, the select options and the
  // allowed types are left out and come back as null.
  constexpr std::string_view required =
      R"({"id":"d","name":"n","value_kind":"text","container_kind":"single","is_required":false,"is_shown_in_header":true,"position":0})";
  // An empty `select_options` list and a null one are different values and both survive the round
  // trip, so neither may be folded into the other. A default value is text: "5" is kept and 5 is
  // refused. {"name":"n","position":1.5} names the float and not the missing `id`, since types are
  // checked while members are read. No element may be dropped here: 11 of 12 is too short. An
  // event has 13, and the row with 14 is too long.
  const Case cases[] = {
      {"upsert_property_definition", "definition", required,
       R"({"id":"d","object_type_id":null,"owner_object_id":null,"name":"n","value_kind":"text","container_kind":"single","is_required":false,"is_shown_in_header":true,"default_value":null,"select_options":null,"allowed_object_type_ids":null,"position":0})"},
      {"upsert_property_definition", "definition",
       R"({"id":"d","object_type_id":null,"owner_object_id":null,"name":"n","value_kind":"text","container_kind":"single","is_required":false,"is_shown_in_header":true,"default_value":null,"select_options":null,"allowed_object_type_ids":null,"position":0})",
       "same {\"id\":\"d\",\"name\":\"n\",\"value_kind\":\"text\",\"container_kind\":\"single\",\"is_required\":false,\"is_shown_in_header\":true,\"position\":0}"},
      {"upsert_property_definition", "definition", R"(["d",null,null,"n","text","single",false,true,null,[],null,0])",
       R"({"id":"d","object_type_id":null,"owner_object_id":null,"name":"n","value_kind":"text","container_kind":"single","is_required":false,"is_shown_in_header":true,"default_value":null,"select_options":[],"allowed_object_type_ids":null,"position":0})"},
      {"upsert_property_definition", "definition", R"(["d",null,null,"n","text","single",false,true,null,"a",null,0])",
       "error invalid type: string \"a\", expected a sequence"},
      {"upsert_property_definition", "definition", R"(["d",null,null,"n","text","single",false,true,null,["a",1],null,0])",
       "error invalid type: integer `1`, expected a string"},
      {"upsert_property_definition", "definition", R"(["d",null,null,"n","text","single",false,true,5,null,null,0])",
       "error invalid type: integer `5`, expected a string"},
      {"upsert_property_definition", "definition", R"(["d",null,null,"n","text","single",false,true,"5",null,null,0])",
       R"({"id":"d","object_type_id":null,"owner_object_id":null,"name":"n","value_kind":"text","container_kind":"single","is_required":false,"is_shown_in_header":true,"default_value":"5","select_options":null,"allowed_object_type_ids":null,"position":0})"},
      {"upsert_property_definition", "definition", R"(["d",null,null,"n","text","single",0,true,null,null,null,0])",
       "error invalid type: integer `0`, expected a boolean"},
      {"upsert_property_definition", "definition", R"(["d",null,null,"n","text","single",null,true,null,null,null,0])",
       "error invalid type: null, expected a boolean"},
      {"upsert_property_definition", "definition", R"(["d",null,null,null,"text","single",false,true,null,null,null,0])",
       "error invalid type: null, expected a string"},
      {"upsert_property_definition", "definition", R"(["d",null,null,"n","text","single",false,true,null,null,null])",
       "error invalid length 11, expected struct PropertyDefinition with 12 elements"},
      {"upsert_property_definition", "definition", R"(["d",null,null,"n","text","single",false,true,null,null,null,0,0])",
       "error invalid length 13, expected 12 elements in sequence"},
      {"upsert_property_definition", "definition", "[]", "error invalid length 0, expected struct PropertyDefinition with 12 elements"},
      {"upsert_property_definition", "definition",
       R"({"id":"d","Name":"n","value_kind":"text","container_kind":"single","is_required":false,"is_shown_in_header":true,"position":0})",
       "error missing field `name`"},
      {"upsert_property_definition", "definition", R"({"name":"n","position":1.5})",
       "error invalid type: floating point `1.5`, expected i64"},
      {"upsert_property_definition", "definition", R"({"object_type_id":null,"object_type_id":null})",
       "error duplicate field `object_type_id`"},
      {"append_object_events", "events", R"([{"id":"e","object_id":"o","event_kind":"k","changed_at_ms":-1,"ordinal":-2,"is_baseline":false}])",
       R"([{"id":"e","object_id":"o","event_kind":"k","property_definition_id":null,"property_name":null,"element_id":null,"previous_value":null,"next_value":null,"changed_at_ms":-1,"ordinal":-2,"changed_by":null,"is_baseline":false,"caused_by":null}])"},
      {"append_object_events", "events", R"([{"id":"e","object_id":"o","event_kind":"k","changed_at_ms":1,"is_baseline":false}])",
       "error missing field `ordinal`"},
      {"append_object_events", "events", R"([{"id":"e","object_id":"o","event_kind":"k","changed_at_ms":1,"ordinal":1.0,"is_baseline":false}])",
       "error invalid type: floating point `1.0`, expected i64"},
      {"append_object_events", "events",
       R"([{"id":"e","object_id":"o","event_kind":"k","previous_value":{},"changed_at_ms":1,"ordinal":1,"is_baseline":false}])",
       "error invalid type: map, expected a string"},
      {"append_object_events", "events", R"([["e","o","k",null,null,null,null,null,1,0,null,false,null,null]])",
       "error invalid length 14, expected 13 elements in sequence"},
      {"append_object_events", "events", R"([["e","o","k",null,null,null,null,null,1,0,null,false,null],null])",
       "error invalid type: null, expected struct ObjectEvent"},
      {"append_object_events", "events", R"([{"id":"not a uuid","object_id":"o","event_kind":"k","changed_at_ms":-1,"ordinal":-2,"is_baseline":false}])",
       R"([{"id":"not a uuid","object_id":"o","event_kind":"k","property_definition_id":null,"property_name":null,"element_id":null,"previous_value":null,"next_value":null,"changed_at_ms":-1,"ordinal":-2,"changed_by":null,"is_baseline":false,"caused_by":null}])"},
      {"append_object_events", "events", "null", "error invalid type: null, expected a sequence"},
      {"append_object_events", "events", "[]", "[]"},
  };
  // The event rows also show what reading leaves unjudged: an id that is no uuid, a negative time
  // and a negative ordinal all pass. An empty list is accepted and written as [], but null in
  // place of the list is not taken as empty.
  RUN_TABLE(cases);
}

// Folder and Whiteboard have the same members and accept the same inputs, so their rows come in
// pairs: the name quoted in the message is what tells them apart. Member is the record here whose
// array may stop before its end.
TEST(OpRecords, TreeFolderWhiteboardViewMember) {
  // Member has six elements and needs four: ["u","U","","viewer"] is accepted, three are refused.
  // The two optional ones are written differently, `profile_id` as null when absent and
  // `joined_at` not at all, so 12 in the sixth place is the row where it appears. A tree entry
  // needs all four elements although `parent_entry_id` may be left out of the object form, and a
  // folder needs all six although `created_by` may. In ["o","object",1] the wrong type is met
  // before the short length.
  const Case cases[] = {
      {"set_tree_placement", "entry", R"({"id":"o","entry_kind":"object","parent_entry_id":null,"position":-3})",
       R"({"id":"o","entry_kind":"object","parent_entry_id":null,"position":-3})"},
      {"set_tree_placement", "entry", R"({"id":"o","entry_kind":"object","position":-3})",
       "same [\"o\",\"object\",null,-3]"},
      {"set_tree_placement", "entry", R"(["o","object",null])", "error invalid length 3, expected struct TreeEntry with 4 elements"},
      {"set_tree_placement", "entry", R"(["o","object",null,1,2])", "error invalid length 5, expected 4 elements in sequence"},
      {"set_tree_placement", "entry", R"(["o","object",1])", "error invalid type: integer `1`, expected a string"},
      {"set_tree_placement", "entry", R"(["o","object",null,1.5])", "error invalid type: floating point `1.5`, expected i64"},
      {"set_tree_placement", "entry", R"(["o","object",null,9223372036854775808])",
       "error invalid value: integer `9223372036854775808`, expected i64"},
      {"set_tree_placement", "entry", R"({"parent_entry_id":null,"parent_entry_id":"p"})", "error duplicate field `parent_entry_id`"},
      {"set_tree_placement", "entry", "null", "error invalid type: null, expected struct TreeEntry"},
      {"upsert_folder", "folder", R"({"id":"f","name":"n","updated_at":2,"created_at":1})",
       R"({"id":"f","name":"n","icon":null,"created_at":1,"updated_at":2,"created_by":null})"},
      {"upsert_whiteboard", "whiteboard", R"({"id":"f","name":"n","updated_at":2,"created_at":1})",
       R"({"id":"f","name":"n","icon":null,"created_at":1,"updated_at":2,"created_by":null})"},
      {"upsert_folder", "folder", "{}", "error missing field `id`"},
      {"upsert_whiteboard", "whiteboard", "{}", "error missing field `id`"},
      {"upsert_folder", "folder", R"(["f","n",null,1,2])", "error invalid length 5, expected struct Folder with 6 elements"},
      {"upsert_whiteboard", "whiteboard", R"(["f","n",null,1,2])", "error invalid length 5, expected struct Whiteboard with 6 elements"},
      {"upsert_folder", "folder", R"({"id":"f","name":"n"})", "error missing field `created_at`"},
      {"upsert_folder", "folder", R"({"id":"f","name":"n","created_at":"1","updated_at":2})",
       "error invalid type: string \"1\", expected i64"},
      {"upsert_object_type_view", "view", R"(["v","t","n","board","{}",0])",
       R"({"id":"v","object_type_id":"t","name":"n","view_kind":"board","config":"{}","position":0})"},
      {"upsert_object_type_view", "view", R"(["v","t","n","board",{},0])", "error invalid type: map, expected a string"},
      {"upsert_object_type_view", "view", R"({"id":"v","object_type_id":"t","name":"n","position":0})",
       "error missing field `view_kind`"},
      {"upsert_object_type_view", "view", R"(["v","t","n","board","{}",0,0])", "error invalid length 7, expected 6 elements in sequence"},
      {"upsert_member", "member", R"({"username":"u","display_name":"U","email":"","role":"viewer","color":[1]})",
       R"({"username":"u","display_name":"U","email":"","role":"viewer","profile_id":null})"},
      {"upsert_member", "member", R"({"username":"u","display_name":"U","email":"","role":"chef"})",
       R"({"username":"u","display_name":"U","email":"","role":"chef","profile_id":null})"},
      {"upsert_member", "member", R"({"username":"u","display_name":"U","email":"","role":null})",
       "error invalid type: null, expected a string"},
      {"upsert_member", "member", R"(["u","U","","viewer"])", "same [\"u\",\"U\",\"\",\"viewer\",null]"},
      {"upsert_member", "member", R"(["u","U",""])", "error invalid length 3, expected struct Member with 6 elements"},
      // The joining time: left out when absent, as peers that do not know it write.
      {"upsert_member", "member", R"(["u","U","","viewer",null,null])", "same [\"u\",\"U\",\"\",\"viewer\",null]"},
      {"upsert_member", "member", R"(["u","U","","viewer","p",12])",
       R"({"username":"u","display_name":"U","email":"","role":"viewer","profile_id":"p","joined_at":12})"},
      {"upsert_member", "member", R"({"username":"u","display_name":"U","email":"","role":"viewer","joined_at":"12"})",
       "error invalid type: string \"12\", expected i64"},
      {"upsert_member", "member", R"(["u","U","","viewer",null,null,null])", "error invalid length 7, expected 6 elements in sequence"},
      {"upsert_member", "member", R"({"UserName":"u","display_name":"U","email":"","role":"viewer"})",
       "error missing field `username`"},
      {"upsert_member", "member", "7", "error invalid type: integer `7`, expected struct Member"},
  };
  // A role such as "chef" is read and written unchanged, in line with the header's rule that roles
  // are judged when the op is applied. A view's `config` is likewise plain text: "{}" passes and
  // {} does not.
  RUN_TABLE(cases);
}

// A complete task array whose seventeenth element, `number`, is 0. The rows that leave `number`
// out are compared with it, which pins the default to 0. If PmTask gains or loses a field, this
// text and the lengths in the task rows have to change together.
constexpr std::string_view kTask17 =
    R"(["t","T",null,"todo",null,null,"[]",null,null,"[]",null,null,null,-1,1,2,0])";

// `number` is the one field of a task that has a default other than null, so leaving it out and
// sending null are different things: the first reads as 0, the second is refused because the field
// is a plain integer.
TEST(OpRecords, TaskAndTaskType) {
  // Sixteen elements are accepted and fifteen are not, because only `number` at the end may be
  // dropped. `disciplines` and `checklist` are strings that hold JSON text, so "[]" is right and a
  // real [] is refused as a sequence. Short inputs such as {"position":1.5} are enough for the
  // type rows, since the type fault is raised before the many missing fields are looked for. The
  // task type has four required fields: an unknown `label` is passed over and the missing `color`
  // reported.
  const Case cases[] = {
      {"upsert_pm_task", "task", R"(["t","T","b","todo","w","m","[]","2026-01-01","a","[]","au","v",5,-1,1,2,7])",
       R"({"id":"t","title":"T","type_id":"b","status":"todo","workstream_id":"w","milestone_id":"m","disciplines":"[]","deadline":"2026-01-01","assignee":"a","checklist":"[]","author":"au","validated_by":"v","archived_at":5,"position":-1,"created_at":1,"status_changed_at":2,"number":7})"},
      {"upsert_pm_task", "task", R"(["t","T",null,"todo",null,null,"[]",null,null,"[]",null,null,null,-1,1,2])",
       "same " + std::string(kTask17)},
      {"upsert_pm_task", "task", R"({"id":"t","title":"T","status":"todo","disciplines":"[]","checklist":"[]","position":-1,"created_at":1,"status_changed_at":2})",
       "same " + std::string(kTask17)},
      {"upsert_pm_task", "task", R"({"id":"t","title":"T","status":"todo","disciplines":"[]","checklist":"[]","position":-1,"created_at":1,"status_changed_at":2,"number":null})",
       "error invalid type: null, expected i64"},
      {"upsert_pm_task", "task", R"(["t","T",null,"todo",null,null,"[]",null,null,"[]",null,null,null,-1,1,2,null])",
       "error invalid type: null, expected i64"},
      {"upsert_pm_task", "task", R"({"id":"t","title":"T","status":"todo","disciplines":"[]","checklist":"[]","status_changed_at":2})",
       "error missing field `position`"},
      {"upsert_pm_task", "task", R"({"id":"t","title":"T","status":"todo","disciplines":"[]","checklist":"[]","position":0,"created_at":1})",
       "error missing field `status_changed_at`"},
      {"upsert_pm_task", "task", R"({"disciplines":[]})", "error invalid type: sequence, expected a string"},
      {"upsert_pm_task", "task", R"({"title":null})", "error invalid type: null, expected a string"},
      {"upsert_pm_task", "task", R"({"position":1.5})", "error invalid type: floating point `1.5`, expected i64"},
      {"upsert_pm_task", "task", R"({"number":9223372036854775808})",
       "error invalid value: integer `9223372036854775808`, expected i64"},
      {"upsert_pm_task", "task", R"({"id":"t","Title":"T","status":"todo","disciplines":"[]","checklist":"[]","position":0,"created_at":1,"status_changed_at":2})",
       "error missing field `title`"},
      {"upsert_pm_task", "task", R"({"status":"a","status":"b"})", "error duplicate field `status`"},
      {"upsert_pm_task", "task", R"(["t","T",null,"todo",null,null,"[]",null,null,"[]",null,null,null,-1,1])",
       "error invalid length 15, expected struct PmTask with 17 elements"},
      {"upsert_pm_task", "task", R"(["t","T",null,"todo",null,null,"[]",null,null,"[]",null,null,null,-1,1,2,0,0])",
       "error invalid length 18, expected 17 elements in sequence"},
      {"upsert_pm_task", "task", R"("t")", "error invalid type: string \"t\", expected struct PmTask"},
      {"upsert_pm_task_type", "task_type", R"({"id":"b","name":"Bug","position":0,"label":"x"})", "error missing field `color`"},
      {"upsert_pm_task_type", "task_type", R"(["b","Bug","#f00"])", "error invalid length 3, expected struct PmTaskType with 4 elements"},
      {"upsert_pm_task_type", "task_type", R"(["b","Bug","#f00",0,0])", "error invalid length 5, expected 4 elements in sequence"},
      {"upsert_pm_task_type", "task_type", R"(["b","Bug",null,0])", "error invalid type: null, expected a string"},
  };
  // The first row fills the optional fields with distinct values, so an element read into the
  // wrong field would show in the written object.
  RUN_TABLE(cases);
}

// The details record resembles the task record but is stricter: `number` has no default here, so
// an input without it is refused, where a task would read 0. Both kinds need their own rows for
// that reason.
TEST(OpRecords, TaskDetailsAndTaskStatus) {
  // Seven of the fifteen members. The other eight, among them `type_id`, `workstream_id` and
  // `archived_at`, are absent and come back as null.
  constexpr std::string_view required =
      R"({"object_id":"t","status_id":"s","disciplines":"[]","checklist":"[]","position":-3,"status_changed_at":1,"number":4})";
  // All fifteen elements are needed in the array form: fourteen stops before `number` and is too
  // short, sixteen is too long. `id` and `status` are names from the task record and match nothing
  // here, so the first required field, `object_id`, is the one reported. The op's `changed` and
  // `changed_at` are not sent by these rows and do not affect the `details` member that is
  // compared.
  const Case cases[] = {
      {"upsert_task_details", "details", required,
       R"({"object_id":"t","type_id":null,"status_id":"s","workstream_id":null,"milestone_id":null,"disciplines":"[]","deadline":null,"assignee":null,"checklist":"[]","author":null,"validated_by":null,"archived_at":null,"position":-3,"status_changed_at":1,"number":4})"},
      {"upsert_task_details", "details", R"(["t",null,"s",null,null,"[]",null,null,"[]",null,null,null,-3,1,4])",
       std::string("same ") + std::string(required)},
      {"upsert_task_details", "details", R"({"object_id":"t","status_id":"s","disciplines":"[]","checklist":"[]","position":-3,"status_changed_at":1})",
       "error missing field `number`"},
      {"upsert_task_details", "details", R"({"object_id":"t","disciplines":"[]","checklist":"[]","position":-3,"status_changed_at":1})",
       "error missing field `status_id`"},
      {"upsert_task_details", "details", R"({"id":"t","status":"s","Object_id":"t"})", "error missing field `object_id`"},
      {"upsert_task_details", "details", R"({"disciplines":[]})", "error invalid type: sequence, expected a string"},
      {"upsert_task_details", "details", R"({"position":null})", "error invalid type: null, expected i64"},
      {"upsert_task_details", "details", R"({"type_id":null,"type_id":"x"})", "error duplicate field `type_id`"},
      {"upsert_task_details", "details", R"(["t",null,"s",null,null,"[]",null,null,"[]",null,null,5,-3,1])",
       "error invalid length 14, expected struct TaskDetails with 15 elements"},
      {"upsert_task_details", "details", R"(["t",null,"s",null,null,"[]",null,null,"[]",null,null,5,-3,1,4,0])",
       "error invalid length 16, expected 15 elements in sequence"},
      {"upsert_task_details", "details", "true", "error invalid type: boolean `true`, expected struct TaskDetails"},
      {"upsert_task_status", "status", R"({"id":"s","label":"L","category":"autre","position":2})",
       R"({"id":"s","label":"L","category":"autre","color":null,"position":2})"},
      {"upsert_task_status", "status", R"({"id":"s","label":"L","category":"todo"})", "error missing field `position`"},
      {"upsert_task_status", "status", R"({"color":null,"color":"c"})", "error duplicate field `color`"},
      {"upsert_task_status", "status", R"(["s","L","todo",null])", "error invalid length 4, expected struct TaskStatus with 5 elements"},
      {"upsert_task_status", "status", R"(["s","L","todo",null,0,0])", "error invalid length 6, expected 5 elements in sequence"},
  };
  // A status category outside the usual words, "autre", is read and written back as it came, and
  // an absent `color` becomes null. The array form still needs that null, as four elements are
  // refused.
  RUN_TABLE(cases);
}

// The test case and the bug link have a run of trailing fields with defaults, so their arrays may
// stop at several lengths. The milestone has optional fields too, but its last one, `created_at`,
// is required, and so its array cannot be shortened.
TEST(OpRecords, TestCaseBugMilestoneDiscipline) {
  // The six required members. Of the other eight, the two times become null, while `number`
  // becomes 0, `prerequisites`, `steps` and `disciplines` the text "[]", `observed` an empty
  // string and `severity` "major".
  constexpr std::string_view test_case_min =
      R"({"id":"c","workstream_id":"w","title":"T","expected":"e","last_result":"not_run","position":0})";
  // A test case has 14 elements and needs the first 8. Eleven are accepted as well: 3, "[1]" and
  // "[2]" fill `number`, `prerequisites` and `steps`, and the last three take their defaults. A
  // default replaces only an absent field, so null for `severity` or `number` is refused. When
  // several fields are missing, the first in table order is named: `title` before `position`. A
  // bug link needs three of five, with `created_at` then 0. A milestone's counts keep both ends of
  // the 64-bit range.
  const Case cases[] = {
      {"upsert_pm_test_case", "test_case", test_case_min,
       R"({"id":"c","workstream_id":"w","title":"T","expected":"e","last_result":"not_run","last_run_at":null,"archived_at":null,"position":0,"number":0,"prerequisites":"[]","steps":"[]","observed":"","severity":"major","disciplines":"[]"})"},
      {"upsert_pm_test_case", "test_case", R"(["c","w","T","e","not_run",null,null,0])", std::string("same ") + std::string(test_case_min)},
      {"upsert_pm_test_case", "test_case", R"(["c","w","T","e","not_run",null,null,0,3,"[1]","[2]"])",
       R"({"id":"c","workstream_id":"w","title":"T","expected":"e","last_result":"not_run","last_run_at":null,"archived_at":null,"position":0,"number":3,"prerequisites":"[1]","steps":"[2]","observed":"","severity":"major","disciplines":"[]"})"},
      {"upsert_pm_test_case", "test_case", R"({"severity":null})", "error invalid type: null, expected a string"},
      {"upsert_pm_test_case", "test_case", R"({"number":null})", "error invalid type: null, expected i64"},
      {"upsert_pm_test_case", "test_case", R"({"prerequisites":[]})", "error invalid type: sequence, expected a string"},
      {"upsert_pm_test_case", "test_case", R"(["c","w","T","e","not_run",null,null])",
       "error invalid length 7, expected struct PmTestCase with 14 elements"},
      {"upsert_pm_test_case", "test_case", R"(["c","w","T","e","x",null,null,0,0,"[]","[]","","major","[]",0])",
       "error invalid length 15, expected 14 elements in sequence"},
      {"upsert_pm_test_case", "test_case", R"({"id":"c","workstream_id":"w","expected":"e","last_result":"x"})",
       "error missing field `title`"},
      {"upsert_pm_test_case", "test_case", R"({"last_run_at":1.5})", "error invalid type: floating point `1.5`, expected i64"},
      {"upsert_pm_test_case_bug", "link", R"({"id":"b","test_case_id":"c","task_id":"t"})",
       R"({"id":"b","test_case_id":"c","task_id":"t","created_at":0,"created_by":null})"},
      {"upsert_pm_test_case_bug", "link", R"(["b","c","t"])", "same {\"id\":\"b\",\"test_case_id\":\"c\",\"task_id\":\"t\"}"},
      {"upsert_pm_test_case_bug", "link", R"(["b","c","t",4])",
       R"({"id":"b","test_case_id":"c","task_id":"t","created_at":4,"created_by":null})"},
      {"upsert_pm_test_case_bug", "link", R"(["b","c"])", "error invalid length 2, expected struct PmTestCaseBug with 5 elements"},
      {"upsert_pm_test_case_bug", "link", R"(["b","c","t",0,null,null])", "error invalid length 6, expected 5 elements in sequence"},
      {"upsert_pm_test_case_bug", "link", R"({"created_by":null,"created_by":"a"})", "error duplicate field `created_by`"},
      {"upsert_pm_milestone", "milestone", R"({"id":"m","name":"n","due_date":"2026-01-01","created_at":1})",
       R"({"id":"m","name":"n","due_date":"2026-01-01","closed_at":null,"closed_done":null,"closed_total":null,"archived_at":null,"created_at":1})"},
      {"upsert_pm_milestone", "milestone", R"({"id":"m","name":"n","due_date":"2026-01-01"})", "error missing field `created_at`"},
      {"upsert_pm_milestone", "milestone", R"(["m","n","d",null,null,null,null])",
       "error invalid length 7, expected struct PmMilestone with 8 elements"},
      {"upsert_pm_milestone", "milestone", R"(["m","n","d"])", "error invalid length 3, expected struct PmMilestone with 8 elements"},
      {"upsert_pm_milestone", "milestone", R"({"due_date":20260101})", "error invalid type: integer `20260101`, expected a string"},
      {"upsert_pm_milestone", "milestone", R"(["m","n","d",null,-9223372036854775808,9223372036854775807,null,1])",
       R"({"id":"m","name":"n","due_date":"d","closed_at":null,"closed_done":-9223372036854775808,"closed_total":9223372036854775807,"archived_at":null,"created_at":1})"},
      {"upsert_pm_discipline", "discipline", R"({"id":"d","name":"n","position":0,"label":"x"})", "error missing field `color`"},
      {"upsert_pm_discipline", "discipline", R"(["d","n","c",0,0])", "error invalid length 5, expected 4 elements in sequence"},
      {"upsert_pm_discipline", "discipline", R"(["d","n","c"])", "error invalid length 3, expected struct PmDiscipline with 4 elements"},
  };
  // The milestone's `due_date` is text that the reader does not parse: "d" is accepted, and the
  // integer 20260101 is refused for its type, not for its form.
  RUN_TABLE(cases);
}

// The last three records again differ at the end of the array: a link and a notification need all
// their elements, a workstream may leave out its final `category`.
TEST(OpRecords, WorkstreamLinkNotification) {
  // A workstream has eight elements: seven are accepted with `category` null, six are refused.
  // `Category` with a capital is an unknown member, so its "x" is dropped and the field stays
  // null. The input that lacks both `name` and `position` reports `name`, the earlier of the two.
  // For a link `is_spec` has to be present and a real boolean: absent, 0 and null each fail, with
  // different messages.
  const Case cases[] = {
      {"upsert_pm_workstream_link", "link", R"({"id":"l","workstream_id":"w","target_kind":"object","target_id":"o","is_spec":false})",
       R"({"id":"l","workstream_id":"w","target_kind":"object","target_id":"o","is_spec":false})"},
      {"upsert_pm_workstream_link", "link", R"({"is_spec":0})", "error invalid type: integer `0`, expected a boolean"},
      {"upsert_pm_workstream_link", "link", R"({"is_spec":null})", "error invalid type: null, expected a boolean"},
      {"upsert_pm_workstream_link", "link", R"({"id":"l","workstream_id":"w","target_kind":"object","target_id":"o"})",
       "error missing field `is_spec`"},
      {"upsert_pm_workstream_link", "link", R"(["l","w","object","o"])", "error invalid length 4, expected struct PmWorkstreamLink with 5 elements"},
      {"upsert_pm_workstream_link", "link", R"(["l","w","object","o",true,1])", "error invalid length 6, expected 5 elements in sequence"},
      {"upsert_pm_workstream_link", "link", "5", "error invalid type: integer `5`, expected struct PmWorkstreamLink"},
      {"upsert_pm_notification", "notification", R"({"id":"n","kind":"mention","target":"a","actor":"b","task_id":null,"context":"{\"x\":1}","created_at":-1})",
       R"({"id":"n","kind":"mention","target":"a","actor":"b","task_id":null,"node_id":null,"context":"{\"x\":1}","created_at":-1})"},
      {"upsert_pm_notification", "notification", R"({"context":{}})", "error invalid type: map, expected a string"},
      {"upsert_pm_notification", "notification", R"({"created_at":1.5})", "error invalid type: floating point `1.5`, expected i64"},
      {"upsert_pm_notification", "notification", R"({"created_at":9223372036854775808})",
       "error invalid value: integer `9223372036854775808`, expected i64"},
      {"upsert_pm_notification", "notification", R"(["n","mention","a","b"])",
       "error invalid length 4, expected struct PmNotification with 8 elements"},
      {"upsert_pm_notification", "notification", R"(["n","mention","a","b",null,null,"",0,0])",
       "error invalid length 9, expected 8 elements in sequence"},
      {"upsert_pm_notification", "notification", R"({"target":"a","target":"b"})", "error duplicate field `target`"},
      {"upsert_pm_notification", "notification", "5", "error invalid type: integer `5`, expected struct PmNotification"},
      {"upsert_pm_workstream", "workstream", R"(["w","n","{}",null,1,null,0])",
       R"({"id":"w","name":"n","description":"{}","archived_at":null,"created_at":1,"created_by":null,"position":0,"category":null})"},
      {"upsert_pm_workstream", "workstream", R"(["w","n","{}",null,1,null,0,null])", "same [\"w\",\"n\",\"{}\",null,1,null,0]"},
      {"upsert_pm_workstream", "workstream", R"({"id":"w","name":"n","description":"{}","created_at":1,"position":0,"updated_at":5,"Category":"x"})",
       "same [\"w\",\"n\",\"{}\",null,1,null,0]"},
      {"upsert_pm_workstream", "workstream", R"(["w","n","{}",null,1,null])", "error invalid length 6, expected struct PmWorkstream with 8 elements"},
      {"upsert_pm_workstream", "workstream", R"(["w","n","{}",null,1,null,0,null,null])", "error invalid length 9, expected 8 elements in sequence"},
      {"upsert_pm_workstream", "workstream", R"({"description":null})", "error invalid type: null, expected a string"},
      {"upsert_pm_workstream", "workstream", R"({"id":"w","name":"n","description":"{}","created_at":1})", "error missing field `position`"},
      {"upsert_pm_workstream", "workstream", R"({"id":"w","description":"{}","created_at":1})", "error missing field `name`"},
      {"upsert_pm_workstream", "workstream", "5", "error invalid type: integer `5`, expected struct PmWorkstream"},
  };
  // The notification's `context` is a string, so JSON inside it travels escaped and comes back
  // with the same escapes; a bare {} is refused as a map. `node_id` may be absent and is written
  // as null, and a negative `created_at` passes.
  RUN_TABLE(cases);
}

}  // namespace
}  // namespace ombrel
