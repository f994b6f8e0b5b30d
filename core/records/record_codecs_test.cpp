// The JSON forms of the core records: writing, the object and positional
// reading forms, defaults of trailing fields and the reader's messages.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "core/records/access.hpp"
#include "core/records/content.hpp"
#include "core/records/journal.hpp"
#include "core/records/object_model.hpp"
#include "core/records/pm.hpp"

namespace ombrel {
namespace {

// "ok " and the record written back, or "error " and the reader's message
// (positions in the text are the JSON layer's own business).
template <class T>
std::string read_text(std::string_view text) {
  // from_text reads the record straight from the characters. This path and read_value below go
  // through different readers, whose messages can differ, as they do for an array of 11 elements.
  auto read = json::from_text<T>(text);
  return read ? "ok " + json::to_text(*read) : "error " + read.error().message;
}

// Reads through a json::Value tree instead of from the text. A failure to parse gives "parse ...",
// which no expected outcome starts with, so a mistyped input cannot pass for a refusal by the
// record's reader.
template <class T>
std::string read_value(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return "parse " + value.error().display();
  // The tree is handed over by move and is not used again. An error from a tree shows no line and
  // column, so display() gives the bare message that the tables expect.
  auto read = json::from_value<T>(std::move(*value));
  return read ? "ok " + json::to_text(*read) : "error " + read.error().display();
}

// The positional form of a record: its written object's values in order.
std::string positional(std::string_view object_text, std::size_t keep) {
  // The text must hold a JSON object. The one caller passes what to_text has just written for a
  // record.
  auto value = json::parse(object_text);
  EXPECT_TRUE(value);
  json::Value::Array elements;
  // Dropping the keys works because the parsed members stand in written order, which is the order
  // of the fields: {"id":"g","name":"urgent","color":"#00ff00"} becomes ["g","urgent","#00ff00"].
  // At most `keep` values are taken, so a small number gives a shortened array.
  for (const auto& member : value->as_object())
    if (elements.size() < keep) elements.push_back(member.value);
  return json::to_text(json::Value(std::move(elements)));
}

// One sample of every record with every optional present.
const auto kSamples = std::make_tuple(
    Object{"o1", "page", "Nom", "📄", true, "t", 1, 2, "p1", "p2"},
    ObjectType{"t", "Projet", "Projets", "i", "#ff0000", false, 3, 4, 5, "p", "Pour les projets"},
    PropertyDefinition{"d", "t", std::nullopt, "Statut", "single_select", "single", true, false, "\"a\"",
                       std::vector<std::string>{"a", "b"}, std::vector<std::string>{}, -1},
    PropertyValue{"o", "d", "[\"x\",1]"}, RelationValue{"o", "d", "o2", 7}, Tag{"g", "urgent", "#00ff00"},
    ObjectHit{"Cible", "i", "t", false}, ResolvedRelation{"o", "d", "o2", 7, ObjectHit{"Cible", "i", "t", true}},
    TreeEntry{"o", "object", "parent", 2}, Folder{"f", "Dossier", "i", 1, 2, "p"},
    Whiteboard{"w", "Tableau", std::nullopt, 1, 2, std::nullopt},
    ObjectTypeView{"v", "t", "Table", "table", "{}", 0}, TrashEntry{"tr", "o", "{\"snapshot_version\":6}", 9, "p"},
    Member{"ana", "Ana", "", "owner", "p1"},
    ObjectEvent{"e", "o", "property", "d", "Statut", std::nullopt, "\"a\"", "\"b\"", 1700000000123, 0, "p", false, "c"},
    EventsCursor{12, "e"},
    PmTask{"t1", "Titre", "bug", "todo", "w", "m", "[]", "2026-01-31", "ana", "[]", "bob", "cid", 5, 1, 2, 3, 42},
    TaskDetails{"t1", "bug", "todo", "w", "m", "[\"d\"]", "2026-01-31", "ana", "[]", "bob", "cid", 5, 1, 3, 42},
    TaskStatus{"todo", "À faire", "todo", "#ccc", 0}, PmWorkstream{"w", "Flux", "{}", 1, 2, "ana", 3, "Produit"},
    PmWorkstreamLink{"l", "w", "object", "o", true}, PmMilestone{"m", "Jalon", "2026-02-01", 1, 2, 3, 4, 5},
    PmTaskType{"bug", "Bug", "#f00", 1}, PmDiscipline{"dev", "Dev", "#0f0", 2},
    PmTestCase{"c", "w", "Titre", "ok", "failed", 1, 2, 3, 4, "[\"p\"]", "[\"s\"]", "ko", "minor", "[\"dev\"]"},
    PmTestCaseBug{"b", "c", "t1", 3, "ana"},
    PmNotification{"n", "mention", "ana", "bob", std::nullopt, "o", "Page", 8});

// Checks both readers against both forms for each sample, four readings in all, plus one
// comparison of the values themselves. A record gains this coverage by being added to kSamples.
TEST(RecordCodecs, EveryRecordRoundTripsInBothForms) {
  // std::apply spreads the tuple into a parameter pack, and the fold over the comma runs the check
  // on each sample in tuple order. The lambda is generic because the samples have different types.
  std::apply(
      [](const auto&... sample) {
        auto check = [](const auto& record) {
          using T = std::remove_cvref_t<decltype(record)>;
          // This text is the reference for the checks below. The spelling of keys is pinned by the
          // literal texts in EncodingRules instead.
          std::string text = json::to_text(record);
          // All samples would fail on the same source lines, so the trace adds the record's text
          // to the message to tell which one it was.
          SCOPED_TRACE(text);
          EXPECT_EQ(read_text<T>(text), "ok " + text);
          EXPECT_EQ(read_value<T>(text), "ok " + text);
          // 64 is above the field count of the longest record here, PmTask with 17, so no value is
          // cut off.
          std::string array = positional(text, 64);
          // The array is a form for reading: what comes back is written as an object again, hence
          // the comparison with `text` and not with `array`.
          EXPECT_EQ(read_text<T>(array), "ok " + text);
          EXPECT_EQ(read_value<T>(array), "ok " + text);
          // Comparing the records catches what the text cannot show, such as a member that the
          // field table leaves out and that comes back with its default value.
          EXPECT_EQ(json::from_text<T>(text).value(), record);
        };
        (check(sample), ...);
      },
      kSamples);
}

// Field counts and names as reader messages state them.
TEST(RecordCodecs, ExpectationTexts) {
  // std::function hides which record a reader is for, so one table can hold read_text instances of
  // different types.
  struct Case {
    std::function<std::string(std::string_view)> read;
    std::string_view record;
    // The size of the whole field table, optional and defaulted fields included: PmTestCase can be
    // read from 8 elements, yet its message says 14. A field added to a record changes its number
    // here.
    std::size_t fields;
  };
  const Case cases[] = {
      {read_text<Object>, "Object", 10},           {read_text<ObjectType>, "ObjectType", 11},
      {read_text<PropertyDefinition>, "PropertyDefinition", 12},
      {read_text<PropertyValue>, "PropertyValue", 3}, {read_text<RelationValue>, "RelationValue", 4},
      {read_text<Tag>, "Tag", 3},                  {read_text<TreeEntry>, "TreeEntry", 4},
      {read_text<Folder>, "Folder", 6},            {read_text<Whiteboard>, "Whiteboard", 6},
      {read_text<ObjectTypeView>, "ObjectTypeView", 6}, {read_text<TrashEntry>, "TrashEntry", 5},
      {read_text<Member>, "Member", 6},            {read_text<ObjectEvent>, "ObjectEvent", 13},
      {read_text<EventsCursor>, "EventsCursor", 2}, {read_text<PmTask>, "PmTask", 17},
      {read_text<TaskDetails>, "TaskDetails", 15}, {read_text<TaskStatus>, "TaskStatus", 5},
      {read_text<PmWorkstream>, "PmWorkstream", 8}, {read_text<PmWorkstreamLink>, "PmWorkstreamLink", 5},
      {read_text<PmMilestone>, "PmMilestone", 8},  {read_text<PmTaskType>, "PmTaskType", 4},
      {read_text<PmDiscipline>, "PmDiscipline", 4}, {read_text<PmTestCase>, "PmTestCase", 14},
      {read_text<PmTestCaseBug>, "PmTestCaseBug", 5}, {read_text<PmNotification>, "PmNotification", 8},
  };
  for (const auto& c : cases) {
    std::string name(c.record);
    // An empty array fails for each record in the table, as none can do without its first field.
    // The array form reports the length it reached, where an object would name the missing field.
    EXPECT_EQ(c.read("[]"), "error invalid length 0, expected struct " + name + " with " + std::to_string(c.fields) +
                                " elements");
    // For input that is neither an array nor an object the message names the record but gives no
    // field count.
    EXPECT_EQ(c.read("\"x\""), "error invalid type: string \"x\", expected struct " + name + "");
    // A null is refused and does not read as a record with all its fields absent.
    EXPECT_EQ(c.read("null"), "error invalid type: null, expected struct " + name + "");
  }
}

// The outcome that three cases below share: an Object with its four optional fields written as
// null. It lacks the leading "ok ", which the loop adds.
constexpr std::string_view kObject =
    R"({"id":"o","object_type_id":"page","name":"n","icon":null,"is_template":false,)"
    R"("template_target_type_id":null,"created_at":1,"updated_at":2,"created_by":null,"updated_by":null})";

// Each case feeds one input to one reader and compares the whole string that comes back, so the
// order of keys, the nulls and the wording of messages are all fixed by the table.
TEST(RecordCodecs, EncodingRules) {
  struct Case {
    std::string_view name;
    // One case uses read_value, to set the two readers side by side on an array of 11 elements.
    // From text the reader has its ten values and finds trailing characters; a parsed tree knows
    // its length and reports 11.
    std::function<std::string(std::string_view)> read;
    std::string_view input;
    // Either a full result starting with "ok " or "error ", or a bare object, which stands for
    // success.
    std::string_view outcome;
  };
  // Object and array forms treat gaps differently. In an object an optional key may be missing
  // anywhere and reads as null. An array may stop early only where the fields left out have a
  // default: Object reads from 9 values, updated_by becoming null, but not from 8, although
  // created_by is optional too. A default does not stand in for a null: severity becomes "major"
  // when missing but is refused as null. Integers must be written as such and fit: 1.0 fails for
  // an i64, and so does 9223372036854775808, one above the largest.
  const Case cases[] = {
      {"absent optionals written as null", read_text<Object>,
       R"({"id":"o","object_type_id":"page","name":"n","is_template":false,"created_at":1,"updated_at":2})",
       kObject},
      {"keys in reverse order", read_text<Tag>, R"({"color":"#fff","name":"n","id":"t"})",
       R"(ok {"id":"t","name":"n","color":"#fff"})"},
      {"unknown key skipped and not written back", read_text<Tag>,
       R"({"id":"t","name":"n","color":"c","extra":[{"a":[1,{"b":null}]}]})", R"(ok {"id":"t","name":"n","color":"c"})"},
      {"unknown key may repeat", read_text<Tag>, R"({"x":1,"id":"t","name":"n","x":2,"color":"c"})",
       R"(ok {"id":"t","name":"n","color":"c"})"},
      {"field given twice", read_text<Tag>, R"({"id":"t","name":"n","name":"m","color":"c"})",
       "error duplicate field `name`"},
      {"missing field", read_text<Tag>, R"({"id":"t","color":"c"})", "error missing field `name`"},
      {"first missing field in declaration order", read_text<Tag>, R"({"name":"n"})",
       "error missing field `id`"},
      {"keys are case-sensitive", read_text<Tag>, R"({"ID":"t","id":"t","name":"n","color":"c","Name":1})",
       R"(ok {"id":"t","name":"n","color":"c"})"},
      {"object of 9 elements", read_text<Object>, R"(["o","page","n",null,false,null,1,2,null])", kObject},
      {"object of 8 elements", read_text<Object>, R"(["o","page","n",null,false,null,1,2])",
       "error invalid length 8, expected struct Object with 10 elements"},
      {"object of 11 elements from text", read_text<Object>, R"(["o","page","n",null,false,null,1,2,null,null,1])",
       "error trailing characters"},
      {"object of 11 elements from a value", read_value<Object>,
       R"(["o","page","n",null,false,null,1,2,null,null,1])",
       "error invalid length 11, expected 10 elements in sequence"},
      {"null for an optional field", read_text<Object>,
       R"({"id":"o","object_type_id":"page","name":"n","is_template":false,"created_at":1,"updated_at":2,"updated_by":null})",
       kObject},
      {"is_template as 1", read_text<Object>, R"(["o","page","n",null,1,null,1,2,null])",
       "error invalid type: integer `1`, expected a boolean"},
      {"position as 1.0", read_text<RelationValue>, R"(["o","d","t",1.0])",
       "error invalid type: floating point `1.0`, expected i64"},
      {"position as a string", read_text<RelationValue>, R"(["o","d","t","1"])",
       "error invalid type: string \"1\", expected i64"},
      {"position beyond i64", read_text<RelationValue>, R"(["o","d","t",9223372036854775808])",
       "error invalid value: integer `9223372036854775808`, expected i64"},
      {"negative position", read_text<RelationValue>, R"(["o","d","t",-1])",
       R"(ok {"object_id":"o","property_definition_id":"d","target_object_id":"t","position":-1})"},
      {"a number for a text", read_text<Tag>, R"(["t",5,"c"])",
       "error invalid type: integer `5`, expected a string"},
      {"escaping", read_text<Tag>, "[\"q\\\"b\\\\n\\nu\\u0001s/é\",\"\",\"\"]",
       "ok {\"id\":\"q\\\"b\\\\n\\nu\\u0001s/é\",\"name\":\"\",\"color\":\"\"}"},
      {"property value is an escaped string", read_text<PropertyValue>, R"(["o","d","[1,\"a\"]"])",
       R"(ok {"object_id":"o","property_definition_id":"d","value":"[1,\"a\"]"})"},
      {"select options absent or empty", read_text<PropertyDefinition>,
       R"(["d",null,"o","n","text","single",false,false,null,null,[],0])",
       R"(ok {"id":"d","object_type_id":null,"owner_object_id":"o","name":"n","value_kind":"text","container_kind":"single","is_required":false,"is_shown_in_header":false,"default_value":null,"select_options":null,"allowed_object_type_ids":[],"position":0})"},
      {"both owners present", read_text<PropertyDefinition>,
       R"(["d","t","o","n","text","single",false,false,null,null,null,0])",
       R"(ok {"id":"d","object_type_id":"t","owner_object_id":"o","name":"n","value_kind":"text","container_kind":"single","is_required":false,"is_shown_in_header":false,"default_value":null,"select_options":null,"allowed_object_type_ids":null,"position":0})"},
      {"type without description", read_text<ObjectType>, R"(["t","n","p",null,null,true,0,1,2,null])",
       R"(ok {"id":"t","name":"n","plural_name":"p","icon":null,"color":null,"is_built_in":true,"position":0,"created_at":1,"updated_at":2,"created_by":null,"description":null})"},
      {"member of 4 elements", read_text<Member>, R"(["ana","Ana","","member"])",
       R"(ok {"username":"ana","display_name":"Ana","email":"","role":"member","profile_id":null})"},
      {"event of 12 elements", read_text<ObjectEvent>,
       R"(["e","o","name",null,null,null,null,"\"n\"",1,0,null,true])",
       "error invalid length 12, expected struct ObjectEvent with 13 elements"},
      {"event without is_baseline", read_text<ObjectEvent>,
       R"({"id":"e","object_id":"o","event_kind":"name","changed_at_ms":1,"ordinal":0,"caused_by":null})",
       "error missing field `is_baseline`"},
      {"event without caused_by", read_text<ObjectEvent>,
       R"({"id":"e","object_id":"o","event_kind":"name","changed_at_ms":1,"ordinal":0,"is_baseline":true})",
       R"(ok {"id":"e","object_id":"o","event_kind":"name","property_definition_id":null,"property_name":null,"element_id":null,"previous_value":null,"next_value":null,"changed_at_ms":1,"ordinal":0,"changed_by":null,"is_baseline":true,"caused_by":null})"},
      {"task without number", read_text<PmTask>,
       R"(["t","T",null,"todo",null,null,"[]",null,null,"[]",null,null,null,0,1,2])",
       R"(ok {"id":"t","title":"T","type_id":null,"status":"todo","workstream_id":null,"milestone_id":null,"disciplines":"[]","deadline":null,"assignee":null,"checklist":"[]","author":null,"validated_by":null,"archived_at":null,"position":0,"created_at":1,"status_changed_at":2,"number":0})"},
      {"task details without number", read_text<TaskDetails>,
       R"({"object_id":"t","status_id":"todo","disciplines":"[]","checklist":"[]","position":0,"status_changed_at":2})",
       "error missing field `number`"},
      {"test case object without severity, steps, number", read_text<PmTestCase>,
       R"({"id":"c","workstream_id":"w","title":"T","expected":"e","last_result":"not_run","position":0})",
       R"(ok {"id":"c","workstream_id":"w","title":"T","expected":"e","last_result":"not_run","last_run_at":null,"archived_at":null,"position":0,"number":0,"prerequisites":"[]","steps":"[]","observed":"","severity":"major","disciplines":"[]"})"},
      {"test case of 8 elements", read_text<PmTestCase>, R"(["c","w","T","e","passed",null,null,0])",
       R"(ok {"id":"c","workstream_id":"w","title":"T","expected":"e","last_result":"passed","last_run_at":null,"archived_at":null,"position":0,"number":0,"prerequisites":"[]","steps":"[]","observed":"","severity":"major","disciplines":"[]"})"},
      {"test case of 7 elements", read_text<PmTestCase>, R"(["c","w","T","e","passed",null,null])",
       "error invalid length 7, expected struct PmTestCase with 14 elements"},
      {"severity given as null", read_text<PmTestCase>,
       R"({"id":"c","workstream_id":"w","title":"T","expected":"e","last_result":"x","position":0,"severity":null})",
       "error invalid type: null, expected a string"},
      {"bug of 3 elements", read_text<PmTestCaseBug>, R"(["b","c","t"])",
       R"(ok {"id":"b","test_case_id":"c","task_id":"t","created_at":0,"created_by":null})"},
      {"workstream without category", read_text<PmWorkstream>, R"(["w","n","{}",null,1,null,0])",
       R"(ok {"id":"w","name":"n","description":"{}","archived_at":null,"created_at":1,"created_by":null,"position":0,"category":null})"},
      {"discipline messages name the discipline", read_text<PmDiscipline>, R"(["d"])",
       "error invalid length 1, expected struct PmDiscipline with 4 elements"},
      {"task type messages name the task type", read_text<PmTaskType>, R"(["d"])",
       "error invalid length 1, expected struct PmTaskType with 4 elements"},
  };
  for (const auto& c : cases) {
    std::string expected(c.outcome);
    // kObject begins with a brace and becomes "ok {...", while outcomes that already carry a
    // prefix stay as they are. front() needs a non-empty outcome, which each case has.
    if (expected.front() == '{') expected = "ok " + expected;
    // The case's name goes into the failure message, since all cases share this line.
    EXPECT_EQ(c.read(c.input), expected) << c.name;
  }
}

// Two deep inputs that must not end in a complaint about depth: one under a known key that wants
// another type, the other under an unknown key.
TEST(RecordCodecs, NestingLimit) {
  // The 127 arrays and the object around them make 128 levels. What gets reported is the type of
  // `id`, a sequence where a string is wanted.
  std::string deep = "{\"id\":" + std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_EQ(read_text<Tag>(deep), "error invalid type: sequence, expected a string");
  // At 300 levels the value under `x` is far deeper than the one above, yet it is skipped and the
  // three fields after it are still read. Skipping must therefore find the matching end of the
  // value.
  std::string skipped = "{\"x\":" + std::string(300, '[') + std::string(300, ']') + ",\"id\":\"t\",\"name\":\"n\",\"color\":\"c\"}";
  EXPECT_EQ(read_text<Tag>(skipped), R"(ok {"id":"t","name":"n","color":"c"})");
}

// A missing field is known only when the object closes, so the place given is that of the closing
// brace.
TEST(RecordCodecs, TextErrorsCarryTheirPlace) {
  // The text is 22 characters long and the brace is the last of them: the key `color` starts at
  // column 11 and its value at column 19.
  EXPECT_EQ(json::from_text<Tag>(R"({"id":"t","color":"c"})").error().display(),
            "missing field `name` at line 1 column 22");
  EXPECT_EQ(json::from_text<Tag>("{\n\"id\":\"t\",\n\"color\":\"c\"}").error().display(),
            "missing field `name` at line 3 column 12");
}

TEST(RecordCodecs, ResolvedRelationsWriteTheirTargetOrNull) {
  // The `target` key is written even when there is no target, with null as its value.
  EXPECT_EQ(json::to_text(ResolvedRelation{"o", "d", "gone", 1, std::nullopt}),
            R"({"object_id":"o","property_definition_id":"d","target_object_id":"gone","position":1,"target":null})");
  // A trashed object still counts as a target: it is written in full with is_trashed true, and its
  // own absent icon and type appear as null.
  EXPECT_EQ(json::to_text(ResolvedRelation{"o", "d", "t", 0, ObjectHit{"Corbeille", std::nullopt, std::nullopt, true}}),
            R"({"object_id":"o","property_definition_id":"d","target_object_id":"t","position":0,)"
            R"("target":{"name":"Corbeille","icon":null,"object_type_id":null,"is_trashed":true}})");
}

// A record's name appears in reader messages but not in the written text, so two types with the
// same keys in the same order give identical JSON. Changing a key in one type of a pair breaks
// this test.
TEST(RecordCodecs, LabelRecordsWriteAlike) {
  EXPECT_EQ(json::to_text(PmTaskType{"a", "b", "c", 1}), json::to_text(PmDiscipline{"a", "b", "c", 1}));
  EXPECT_EQ(json::to_text(Folder{"a", "b", std::nullopt, 1, 2, std::nullopt}),
            json::to_text(Whiteboard{"a", "b", std::nullopt, 1, 2, std::nullopt}));
}

// to_json_value gives a tree whose keys come out sorted, while to_text on the record itself
// follows the field table, with `id` first. The same record thus has two texts, which cannot be
// compared as strings.
TEST(RecordCodecs, GenericValueListsKeysAlphabetically) {
  PropertyDefinition d{"d", "t", std::nullopt, "n", "text", "single", false, true, std::nullopt, std::nullopt,
                       std::nullopt, 1};
  // Sorting moves `allowed_object_type_ids` to the front and `id` to fourth place. Absent
  // optionals stay in the tree as null.
  EXPECT_EQ(json::to_text(d.to_json_value()),
            R"({"allowed_object_type_ids":null,"container_kind":"single","default_value":null,"id":"d",)"
            R"("is_required":false,"is_shown_in_header":true,"name":"n","object_type_id":"t",)"
            R"("owner_object_id":null,"position":1,"select_options":null,"value_kind":"text"})");
  // The same rule on a shorter record: `config`, fifth of the six fields in declaration order,
  // comes first here.
  ObjectTypeView v{"v", "t", "n", "table", "{}", 0};
  EXPECT_EQ(json::to_text(v.to_json_value()),
            R"({"config":"{}","id":"v","name":"n","object_type_id":"t","position":0,"view_kind":"table"})");
}

// Roles are written as lower-case strings. The reader accepts those exact spellings, or an object
// with the spelling as its key and null as its value.
TEST(RecordCodecs, MemberRoles) {
  EXPECT_EQ(json::to_text(std::vector<MemberRole>{MemberRole::Owner, MemberRole::Admin, MemberRole::Editor,
                                                   MemberRole::Viewer}),
            R"(["owner","admin","editor","viewer"])");
  EXPECT_EQ(json::from_text<MemberRole>(R"("editor")").value(), MemberRole::Editor);
  // Matching is case-sensitive. With its quotes the text has seven characters, and the place given
  // is the closing quote.
  EXPECT_EQ(json::from_text<MemberRole>(R"("Owner")").error().display(),
            "unknown variant `Owner`, expected one of `owner`, `admin`, `editor`, `viewer` at line 1 column 7");
  EXPECT_EQ(json::to_text(ContentTargetKind::Object), R"("object")");
  // Roles and kinds read as every enumeration of the JSON layer does.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"5", "expected value at line 1 column 1"},
      {"null", "expected value at line 1 column 4"},
      {R"({"boss":null})", "unknown variant `boss`, expected one of `owner`, `admin`, `editor`, `viewer` at line 1 column 7"},
  };
  // The number is refused at its first character and null at its last, hence columns 1 and 4. For
  // the object the place is the closing quote of the key, column 7.
  for (auto [text, message] : refused) EXPECT_EQ(json::from_text<MemberRole>(text).error().display(), message) << text;
  // In the object form the key names the variant, which has no content of its own, hence the null.
  EXPECT_EQ(json::from_text<MemberRole>(R"({"viewer":null})").value(), MemberRole::Viewer);
  // A tree has no text behind it, so the error shows no place. The wording differs too: it names
  // the type that was found, where reading the text 5 gives "expected value".
  EXPECT_EQ(json::from_value<MemberRole>(json::Value(5)).error().display(),
            "invalid type: integer `5`, expected string or map");
  // With a single variant the message drops "one of". The quoted word is six characters long,
  // hence column 6.
  EXPECT_EQ(json::from_text<ContentTargetKind>(R"("page")").error().display(),
            "unknown variant `page`, expected `object` at line 1 column 6");
}

}  // namespace
}  // namespace ombrel
