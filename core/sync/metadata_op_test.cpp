// The metadata operation: its 50 kinds written and read back in both forms,
// the queue vocabulary, the writer's text, and the reading order and texts
// of the reader.
#include "core/sync/metadata_op.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/testing/metadata_op_samples.hpp"

namespace ombrel {
namespace {

// "ok " and the op written back, or "error " and the message with its place.
std::string read(std::string_view text) {
  // The message ends in " at line L column C" for some faults and has no place for others, so an
  // expected outcome must spell out the place exactly when the reader gives one.
  auto op = MetadataOp::deserialize(text);
  return op ? "ok " + op->serialize() : "error " + op.error().display();
}

// The array form of a written op: the kind, then the field values in order.
std::string array_form(const std::string& object_text) {
  // The unchecked value() calls here and as_object() below need text that is a valid JSON object,
  // which holds for what serialize() writes.
  auto value = json::parse(object_text).value();
  json::Value::Array elements;
  // The keys are dropped and the values keep the member order, so the kind comes first because the
  // writer puts it first. The values are moved out, and the parsed object is not used afterwards.
  for (auto& member : value.as_object()) elements.push_back(std::move(member.value));
  // For example {"kind":"delete_tag","id":"T"} becomes ["delete_tag","T"]. Elements are matched by
  // position, so a mark the writer leaves out makes the array shorter, which still reads when that
  // field stands at the end.
  return json::to_text(json::Value(std::move(elements)));
}

// This relies on one shared order: sample i, alternative i of the variant and name i of
// kMetadataOpKindNames all stand for the same kind. A new kind has to take the same place in all
// three.
TEST(MetadataOp, EveryKindRoundTripsInBothFormsWithKindFirst) {
  const auto samples = testing::metadata_op_samples();
  // Stops the test on a mismatch, since i also indexes the table of names below.
  ASSERT_EQ(samples.size(), kMetadataOpKindCount);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const MetadataOp& op = samples[i];
    // Together with the count above, this proves that each kind has exactly one sample: a repeated
    // kind would shift the index of some sample.
    ASSERT_EQ(op.data.index(), i);
    const std::string text = op.serialize();
    // Adds the written op to the message of any check that fails later in this pass of the loop.
    SCOPED_TRACE(text);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The comma at the end of the prefix also asks for at least one field after the kind.
    EXPECT_EQ(text.rfind("{\"kind\":\"" + std::string(kMetadataOpKindNames[i]) + "\",", 0), 0u);
    auto back = MetadataOp::deserialize(text);
    // Must end the test on a refusal, because the next check dereferences the result.
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(*back, op);
    // The same op with its keys gone: this passes only if the reader takes the fields in the order
    // the writer puts them.
    auto from_array = MetadataOp::deserialize(array_form(text));
    ASSERT_TRUE(from_array) << from_array.error().display();
    EXPECT_EQ(*from_array, op);
    // An op read from an array is written as an object again, byte for byte the same as the first
    // text, so the form it was read from leaves no trace.
    EXPECT_EQ(from_array->serialize(), text);
  }
}

// Pins the three words under which each op is queued: what sort of entity it touches, which one,
// and what is done to it.
TEST(MetadataOp, QueueVocabularyOfEveryKind) {
  struct Row {
    std::string_view kind, entity_kind, entity_id, operation;
  };
  // The rows follow the sample order, and the ids are those of the samples. Several kinds share an
  // entity: placing and removing in the tree both give tree_entry, and a role change falls under
  // member with its own operation, role. Purged versions and appended events name no single entity
  // and carry "*" as the id. A setting uses its key.
  const Row rows[] = {
      {"upsert_object", "object", "o1", "upsert"},
      {"delete_object", "object", "o1", "delete"},
      {"upsert_object_type", "object_type", "t", "upsert"},
      {"delete_object_type", "object_type", "t", "delete"},
      {"upsert_property_definition", "property_definition", "d", "upsert"},
      {"delete_property_definition", "property_definition", "d", "delete"},
      {"set_property_values", "property_values", "o1", "set"},
      {"set_tree_placement", "tree_entry", "o1", "upsert"},
      {"remove_tree_placement", "tree_entry", "o1", "delete"},
      {"upsert_folder", "folder", "f", "upsert"},
      {"delete_folder", "folder", "f", "delete"},
      {"upsert_whiteboard", "whiteboard", "w", "upsert"},
      {"delete_whiteboard", "whiteboard", "w", "delete"},
      {"upsert_object_type_view", "object_type_view", "v", "upsert"},
      {"delete_object_type_view", "object_type_view", "v", "delete"},
      {"upsert_tag", "tag", "g", "upsert"},
      {"delete_tag", "tag", "g", "delete"},
      {"set_object_tags", "object_tags", "o1", "set"},
      {"set_object_references", "object_references", "o1", "set"},
      {"set_setting", "setting", "history_depth_days", "upsert"},
      {"purge_versions", "versions", "*", "purge"},
      {"append_object_events", "object_events", "*", "append"},
      {"upsert_trash_entry", "trash", "tr", "upsert"},
      {"delete_trash_entry", "trash", "tr", "delete"},
      {"upsert_member", "member", "ana", "upsert"},
      {"remove_member", "member", "bob", "delete"},
      {"set_member_role", "member", "bob", "role"},
      {"upsert_pm_workstream", "pm_workstream", "ws", "upsert"},
      {"archive_pm_workstream", "pm_workstream", "ws", "archive"},
      {"restore_pm_workstream", "pm_workstream", "ws", "restore"},
      {"delete_pm_workstream", "pm_workstream", "ws", "delete"},
      {"upsert_pm_task", "pm_task", "t1", "upsert"},
      {"delete_pm_task", "pm_task", "t1", "delete"},
      {"upsert_task_details", "task_details", "t1", "upsert"},
      {"upsert_task_status", "task_status", "todo", "upsert"},
      {"delete_task_status", "task_status", "todo", "delete"},
      {"upsert_pm_milestone", "pm_milestone", "m", "upsert"},
      {"delete_pm_milestone", "pm_milestone", "m", "delete"},
      {"upsert_pm_task_type", "pm_task_type", "bug", "upsert"},
      {"delete_pm_task_type", "pm_task_type", "bug", "delete"},
      {"upsert_pm_discipline", "pm_discipline", "dev", "upsert"},
      {"delete_pm_discipline", "pm_discipline", "dev", "delete"},
      {"upsert_pm_test_case", "pm_test_case", "c", "upsert"},
      {"delete_pm_test_case", "pm_test_case", "c", "delete"},
      {"upsert_pm_workstream_link", "pm_link", "l", "upsert"},
      {"delete_pm_workstream_link", "pm_link", "l", "delete"},
      {"upsert_pm_test_case_bug", "pm_tc_bug", "b", "upsert"},
      {"delete_pm_test_case_bug", "pm_tc_bug", "b", "delete"},
      {"upsert_pm_notification", "pm_notification", "n", "upsert"},
      {"delete_pm_notification", "pm_notification", "n", "delete"},
  };
  const auto samples = testing::metadata_op_samples();
  // Both tables are walked with one index, so a difference in length has to stop the test before
  // the loop.
  ASSERT_EQ(std::size(rows), samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    EXPECT_EQ(samples[i].kind_name(), rows[i].kind);
    // The parentheses around the braced value are needed: without them the preprocessor would
    // split the macro's arguments at the commas between the braces.
    EXPECT_EQ(samples[i].queue_meta(), (MetadataOpQueueMeta{rows[i].entity_kind, rows[i].entity_id, rows[i].operation}))
        << rows[i].kind;
  }
}

// Fixes the exact bytes of the written form, which a round trip alone cannot do: a writer and a
// reader that changed together would still agree with each other.
TEST(MetadataOp, WrittenText) {
  using M = MetadataOp;
  const std::pair<MetadataOp, std::string_view> rows[] = {
      {M::DeleteTag{"T"}, R"({"kind":"delete_tag","id":"T"})"},
      {M::DeleteTaskStatus{"s", std::nullopt}, R"({"kind":"delete_task_status","id":"s","fallback_id":null})"},
      {M::DeletePmTaskType{"b", "f"}, R"({"kind":"delete_pm_task_type","id":"b","fallback_id":"f"})"},
      {M::ArchivePmWorkstream{"w", -5}, R"({"kind":"archive_pm_workstream","id":"w","archived_at":-5})"},
      {M::DeleteTrashEntry{"tr"}, R"({"kind":"delete_trash_entry","id":"tr"})"},
      {M::DeleteTrashEntry{"tr", true}, R"({"kind":"delete_trash_entry","id":"tr","restores":true})"},
      {M::PurgeVersions{}, R"({"kind":"purge_versions","target_ids":[]})"},
      {M::SetObjectTags{"o", {}}, R"({"kind":"set_object_tags","object_id":"o","tag_ids":[]})"},
      {M::SetSetting{"k", "q\"b\\l\nc\x01\x1f é/"},
       R"({"kind":"set_setting","key":"k","value":"q\"b\\l\nc\u0001\u001f é/"})"},
      {M::UpsertTag{Tag{"g", "n", "c"}}, R"({"kind":"upsert_tag","tag":{"id":"g","name":"n","color":"c"}})"},
      {M::UpsertTag{Tag{"g", "n", "c"}, true},
       R"({"kind":"upsert_tag","tag":{"id":"g","name":"n","color":"c"},"sent_again":true})"},
      {M::UpsertPmTestCaseBug{PmTestCaseBug{"b", "c", "t", 0, std::nullopt}},
       R"({"kind":"upsert_pm_test_case_bug","link":{"id":"b","test_case_id":"c","task_id":"t","created_at":0,"created_by":null}})"},
  };
  for (const auto& [op, text] : rows) EXPECT_EQ(op.serialize(), text);
  std::string body = "[";
  // serialize_into appends to the buffer it is given: the bracket already there must survive, and
  // nothing is added after the op's closing brace.
  rows[0].first.serialize_into(body);
  EXPECT_EQ(body, R"([{"kind":"delete_tag","id":"T"})");
}

// An op costs the size of its small kinds; the carried records live apart.
// Held by value, every op would take the room of the largest record (a task
// and its details, over 500 bytes).
TEST(MetadataOp, StaysSmall) {
  EXPECT_LE(sizeof(MetadataOp), 104u);
  // With an op at the limit of 104 bytes, this asks for a PmTask of more than 416, so a task held
  // by value inside the op could not pass the check above.
  EXPECT_GT(sizeof(PmTask), 4 * sizeof(MetadataOp));
  // The vector fills itself with copies of one op, so this also needs ops to be copyable and to
  // compare by content.
  std::vector<MetadataOp> deletes(3, MetadataOp(MetadataOp::DeleteTag{"t"}));
  EXPECT_EQ(deletes[2], deletes[0]);
}

// The list the reader prints for an unknown kind, in index order, with each name in backquotes.
// Adjacent literals are joined without a separator, so each piece but the last must end in a comma
// and a space. A new kind has to be added here at its own index.
constexpr std::string_view kAllKinds =
    "`upsert_object`, `delete_object`, `upsert_object_type`, `delete_object_type`, "
    "`upsert_property_definition`, `delete_property_definition`, `set_property_values`, `set_tree_placement`, "
    "`remove_tree_placement`, `upsert_folder`, `delete_folder`, `upsert_whiteboard`, `delete_whiteboard`, "
    "`upsert_object_type_view`, `delete_object_type_view`, `upsert_tag`, `delete_tag`, `set_object_tags`, "
    "`set_object_references`, `set_setting`, `purge_versions`, `append_object_events`, `upsert_trash_entry`, "
    "`delete_trash_entry`, `upsert_member`, `remove_member`, `set_member_role`, `upsert_pm_workstream`, "
    "`archive_pm_workstream`, `restore_pm_workstream`, `delete_pm_workstream`, `upsert_pm_task`, "
    "`delete_pm_task`, `upsert_task_details`, `upsert_task_status`, `delete_task_status`, "
    "`upsert_pm_milestone`, `delete_pm_milestone`, `upsert_pm_task_type`, `delete_pm_task_type`, "
    "`upsert_pm_discipline`, `delete_pm_discipline`, `upsert_pm_test_case`, `delete_pm_test_case`, "
    "`upsert_pm_workstream_link`, `delete_pm_workstream_link`, `upsert_pm_test_case_bug`, "
    "`delete_pm_test_case_bug`, `upsert_pm_notification`, `delete_pm_notification`";

// Checks the first and last index of the 50 kinds, then the refusal of an unknown name. Matching
// is by exact case.
TEST(MetadataOp, KindNames) {
  EXPECT_EQ(metadata_op_kind_index("delete_pm_notification").value(), 49u);
  EXPECT_EQ(metadata_op_kind_index("upsert_object").value(), 0u);
  // Asked directly, the lookup knows no text and gives no place; the same refusal through
  // deserialize, below, adds line and column.
  EXPECT_EQ(metadata_op_kind_index("Upsert_object").error().display(),
            "unknown variant `Upsert_object`, expected one of " + std::string(kAllKinds));
  // Column 20 is the closing quote of the kind: the brace, "kind" and the colon fill columns 1 to
  // 8, and "Delete_tag" with its quotes fills 9 to 20.
  EXPECT_EQ(read(R"({"kind":"Delete_tag","id":"x"})"),
            "error unknown variant `Delete_tag`, expected one of " + std::string(kAllKinds) + " at line 1 column 20");
  // Refused at once: the broken rest is never read.
  EXPECT_EQ(read(R"({"kind":"delete_tags","id":[)"),
            "error unknown variant `delete_tags`, expected one of " + std::string(kAllKinds) + " at line 1 column 21");
}

// Pins which fault is reported when a text has more than one, along with the exact wording and
// place of each.
TEST(MetadataOp, ReadingOrderAndTexts) {
  struct Case {
    std::string_view name, input, outcome;
  };
  // Syntax inside the op is checked before its fields: in "id":5,} the trailing comma at column 29
  // is reported, not the number. Text after the op is looked at last: with "id":5} x the number is
  // reported. Lengths of the array form leave out the kind, so ["delete_tag","t","u"] has length
  // 2. A field list may be absent but not null, and a repeated kind is refused with a place, a
  // repeated id without one.
  const Case cases[] = {
      {"tag after the fields", R"({"id":"t","kind":"delete_tag"})", R"(ok {"kind":"delete_tag","id":"t"})"},
      {"tag as a \\u escape", R"({"\u006bind":"delete_tag","id":"t"})", R"(ok {"kind":"delete_tag","id":"t"})"},
      {"tag key of another case", R"({"Kind":"delete_tag","id":"t"})", "error missing field `kind` at line 1 column 30"},
      {"duplicate kind, with position", R"({"kind":"delete_tag","id":"t","kind":"delete_tag"})",
       "error duplicate field `kind` at line 1 column 36"},
      {"duplicate id, without position", R"({"kind":"delete_tag","id":"t","id":"u"})", "error duplicate field `id`"},
      {"ignored members, repeated and nested", R"({"x":[{"y":[1,null]}],"kind":"delete_tag","x":5,"id":"t","object":{}})",
       R"(ok {"kind":"delete_tag","id":"t"})"},
      {"no kind", R"({"id":"t"})", "error missing field `kind` at line 1 column 10"},
      {"empty array", "[]", "error missing field `kind` at line 1 column 2"},
      {"kind as a number", R"({"kind":3,"id":"t"})", "error invalid type: integer `3`, expected variant identifier at line 1 column 9"},
      {"array form", R"(["delete_tag","t"])", R"(ok {"kind":"delete_tag","id":"t"})"},
      {"array form, kind alone", R"(["delete_tag"])",
       "error invalid length 0, expected struct variant MetadataOp::DeleteTag with 1 element"},
      {"array form, two ids", R"(["delete_tag","t","u"])", "error invalid length 2, expected 1 element in sequence"},
      {"a string", R"("delete_tag")",
       "error invalid type: string \"delete_tag\", expected internally tagged enum MetadataOp at line 1 column 12"},
      {"a number", "5", "error invalid type: integer `5`, expected internally tagged enum MetadataOp at line 1 column 1"},
      {"null", "null", "error invalid type: null, expected internally tagged enum MetadataOp at line 1 column 4"},
      {"true", "true", "error invalid type: boolean `true`, expected internally tagged enum MetadataOp at line 1 column 4"},
      {"misspelt literal", "nul", "error EOF while parsing a value at line 1 column 3"},
      {"fallback absent from the object", R"({"kind":"delete_task_status","id":"s"})",
       R"(ok {"kind":"delete_task_status","id":"s","fallback_id":null})"},
      {"fallback null", R"({"kind":"delete_task_status","id":"s","fallback_id":null})",
       R"(ok {"kind":"delete_task_status","id":"s","fallback_id":null})"},
      {"fallback element missing", R"(["delete_task_status","s"])",
       "error invalid length 1, expected struct variant MetadataOp::DeleteTaskStatus with 2 elements"},
      {"fallback element null", R"(["delete_task_status","s",null])",
       R"(ok {"kind":"delete_task_status","id":"s","fallback_id":null})"},
      {"restore mark absent", R"(["delete_trash_entry","tr"])", R"(ok {"kind":"delete_trash_entry","id":"tr"})"},
      {"restore mark", R"({"restores":true,"kind":"delete_trash_entry","id":"tr"})",
       R"(ok {"kind":"delete_trash_entry","id":"tr","restores":true})"},
      {"sent again mark", R"({"sent_again":true,"kind":"upsert_tag","tag":{"id":"g","name":"n","color":"c"}})",
       R"(ok {"kind":"upsert_tag","tag":{"id":"g","name":"n","color":"c"},"sent_again":true})"},
      {"tag list absent from the object", R"({"kind":"set_object_tags","object_id":"o"})",
       R"(ok {"kind":"set_object_tags","object_id":"o","tag_ids":[]})"},
      {"tag list absent from the array", R"(["set_object_tags","o"])",
       R"(ok {"kind":"set_object_tags","object_id":"o","tag_ids":[]})"},
      {"tag list null", R"({"kind":"set_object_tags","object_id":"o","tag_ids":null})",
       "error invalid type: null, expected a sequence"},
      {"tag list array too long", R"(["set_object_tags","o",[],["t"],[1],1])", "error invalid length 5, expected 4 elements in sequence"},
      {"references absent", R"({"kind":"set_object_references","source_object_id":"o"})",
       R"(ok {"kind":"set_object_references","source_object_id":"o","target_object_ids":[]})"},
      {"references null", R"({"kind":"set_object_references","source_object_id":"o","target_object_ids":null})",
       "error invalid type: null, expected a sequence"},
      {"setting without fields", R"({"kind":"set_setting"})", "error missing field `key`"},
      {"another kind's field", R"({"kind":"delete_object","object":{}})", "error missing field `id`"},
      {"archived at -5", R"({"kind":"archive_pm_workstream","id":"w","archived_at":-5})",
       R"(ok {"kind":"archive_pm_workstream","id":"w","archived_at":-5})"},
      {"archived at 1.5", R"({"kind":"archive_pm_workstream","id":"w","archived_at":1.5})",
       "error invalid type: floating point `1.5`, expected i64"},
      {"archived at 2^63", R"({"kind":"archive_pm_workstream","id":"w","archived_at":9223372036854775808})",
       "error invalid value: integer `9223372036854775808`, expected i64"},
      {"archived at -0", R"({"kind":"archive_pm_workstream","id":"w","archived_at":-0})",
       "error invalid type: floating point `-0.0`, expected i64"},
      {"archived at a string", R"({"kind":"archive_pm_workstream","id":"w","archived_at":"5"})",
       "error invalid type: string \"5\", expected i64"},
      {"archived at the smallest i64", R"(["archive_pm_workstream","w",-9223372036854775808])",
       R"(ok {"kind":"archive_pm_workstream","id":"w","archived_at":-9223372036854775808})"},
      {"id as a number", R"({"kind":"delete_tag","id":5})", "error invalid type: integer `5`, expected a string"},
      {"any role text", R"({"kind":"set_member_role","username":"u","role":"chef"})",
       R"(ok {"kind":"set_member_role","username":"u","role":"chef"})"},
      {"whitespace after the op", "{\"kind\":\"delete_tag\",\"id\":\"t\"} \n\t\r\n",
       R"(ok {"kind":"delete_tag","id":"t"})"},
      {"trailing characters", R"({"kind":"delete_tag","id":"t"} x)", "error trailing characters at line 1 column 32"},
      {"field fault before trailing characters", R"({"kind":"delete_tag","id":5} x)",
       "error invalid type: integer `5`, expected a string"},
      {"missing field before trailing characters", R"({"kind":"delete_tag"}])", "error missing field `id`"},
      {"syntax fault before a field fault", R"({"kind":"delete_tag","id":5,})", "error trailing comma at line 1 column 29"},
      {"empty text", "", "error EOF while parsing a value at line 1 column 0"},
      {"whitespace only", "  ", "error EOF while parsing a value at line 1 column 2"},
  };
  // The name is printed on failure, since several rows expect the same outcome and the text alone
  // would not tell them apart.
  for (const auto& c : cases) EXPECT_EQ(read(c.input), c.outcome) << c.name;
}

// Ops written with the tag first are read by a direct path, everything else
// by the general one; a leading member no kind has sends a text to the
// general path alone. Each field of every kind, given each of a table of
// values, must read the same (value or refusal) both ways.
TEST(MetadataOp, WrittenFormReadsAsTheGeneralPath) {
  // Raw JSON texts, chosen around the edges of the readers: both ends of i64 and the value just
  // past its upper end, 2^64, whole numbers written as floats, a surrogate pair and a lone
  // surrogate, an escaped NUL, and lists whose elements are of mixed or wrong types.
  const std::string_view variants[] = {
      "0", "-0", "7", "-7", "1.0", "1e2", "-0.0", "9223372036854775807", "-9223372036854775808",
      "9223372036854775808", "18446744073709551616", R"("")", R"("x")", R"("\u00e9\ud83d\ude00")",
      R"("\ud800")", R"("a\u0000b")", "null", "true", "false", "[]", R"(["a",null])", "[1,2]", "{}",
      R"({"a":1})", R"([{"property_id":"p","value":{"t":"x"}}])"};
  // Puts the extra member right after the opening brace: {"kind":"delete_tag","id":"T"} becomes
  // {"unread":0,"kind":"delete_tag","id":"T"}. The text must therefore start with a brace and hold
  // at least one member, or the added comma would break the JSON.
  auto general = [](std::string_view written) {
    return read("{\"unread\":0," + std::string(written.substr(1)));
  };
  std::size_t compared = 0;
  for (const MetadataOp& op : testing::metadata_op_samples()) {
    const std::string text = op.serialize();
    // The untouched sample must agree before its fields are varied; otherwise each variant below
    // would fail for the same reason and bury the cause.
    ASSERT_EQ(read(text), general(text)) << text;
    const json::Value value = json::parse(text).value();
    // A reference into value, which therefore has to live as long as the loops below.
    const auto& members = value.as_object();
    // Starts at 1 because member 0 is the kind, which must stay intact for the text to reach the
    // reader of that kind.
    for (std::size_t field = 1; field < members.size(); ++field) {
      for (std::string_view variant : variants) {
        std::string changed = "{";
        for (std::size_t i = 0; i < members.size(); ++i) {
          if (i > 0) changed += ',';
          changed += json::to_text(json::Value(members[i].key)) + ':';
          // The variant goes in as raw text, not through json::Value, so that spellings such as
          // 1e2, -0 or a lone surrogate reach both paths exactly as listed.
          changed += i == field ? std::string(variant) : json::to_text(members[i].value);
        }
        changed += '}';
        const std::string direct = read(changed), buffered = general(changed);
        // Refusals are placed by column, which the leading member moves.
        if (direct.starts_with("error ") && buffered.starts_with("error ")) {
          // The added member is 11 characters long, so a fault at column 20 on one path stands at
          // column 31 on the other. A message without a place passes through whole, as find then
          // gives npos and substr takes everything.
          auto without_place = [](const std::string& t) { return t.substr(0, t.find(" at line ")); };
          EXPECT_EQ(without_place(direct), without_place(buffered)) << changed;
        } else {
          // Reached when at least one path accepts the text. Two accepted ops must be written back
          // alike, and an acceptance beside a refusal fails here.
          EXPECT_EQ(direct, buffered) << changed;
        }
        ++compared;
      }
    }
  }
  // Keeps the test from passing on empty loops. There are 25 variants for each field, so 50 kinds
  // with at least one field give 1250 comparisons or more.
  EXPECT_GT(compared, 1000u);
}

// The member x belongs to no field of delete_tag, yet its depth counts against the limit, so
// skipped values are bounded like those that are read.
TEST(MetadataOp, NestingBudgetCoversIgnoredMembers) {
  auto nested = [](std::size_t depth) {
    return R"({"kind":"delete_tag","id":"t","x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  // The op's own object is one level too: 126 lists inside it make 127 levels and pass, while 127
  // lists make 128 and are refused.
  EXPECT_EQ(read(nested(126)), R"(ok {"kind":"delete_tag","id":"t"})");
  EXPECT_EQ(read(nested(127)).rfind("error recursion limit exceeded at line 1 column ", 0), 0u);
  // The refusal has to come at the limit, well before the deepest bracket: going down one call for
  // each of 100000 levels could exhaust the stack.
  EXPECT_EQ(read(nested(100000)).rfind("error recursion limit exceeded", 0), 0u);
}

// The three payload readers told apart by their own texts.
TEST(MetadataOp, PayloadReaders) {
  struct Case {
    std::string_view name, input, outcome;
  };
  const Case cases[] = {
      {"versions, empty list", R"({"kind":"purge_versions","target_ids":[]})",
       R"(ok {"kind":"purge_versions","target_ids":[]})"},
      {"versions, no list", R"({"kind":"purge_versions"})", "error missing field `target_ids`"},
      {"versions, list twice", R"({"kind":"purge_versions","target_ids":["a"],"target_ids":["b"]})",
       "error duplicate field `target_ids`"},
      {"versions, keys of another spelling", R"({"kind":"purge_versions","Target_ids":[],"targetIds":[]})",
       "error missing field `target_ids`"},
      {"versions, a number in the list", R"({"kind":"purge_versions","target_ids":["a",5,"b"]})",
       "error invalid type: integer `5`, expected a string"},
      {"versions, repeats kept", R"({"kind":"purge_versions","target_ids":["a","a"]})",
       R"(ok {"kind":"purge_versions","target_ids":["a","a"]})"},
      {"versions, array of kind alone", R"(["purge_versions"])",
       "error invalid length 0, expected struct variant MetadataOp::PurgeVersions with 1 element"},
      {"versions, array too long", R"(["purge_versions",[],[]])", "error invalid length 2, expected 1 element in sequence"},
      {"values, object id alone", R"({"kind":"set_property_values","object_id":"o"})",
       R"(ok {"kind":"set_property_values","object_id":"o","values":[],"relations":[]})"},
      {"values, object id alone, array", R"(["set_property_values","o"])",
       R"(ok {"kind":"set_property_values","object_id":"o","values":[],"relations":[]})"},
      {"values, null values", R"({"kind":"set_property_values","object_id":"o","values":null})",
       "error invalid type: null, expected a sequence"},
      {"values, numeric object id", R"({"kind":"set_property_values","object_id":1})",
       "error invalid type: integer `1`, expected a string"},
      {"values, unknown members of any shape", R"({"kind":"set_property_values","z":{"a":{"b":[{}]}},"n":1,"u":null,"object_id":"o"})",
       R"(ok {"kind":"set_property_values","object_id":"o","values":[],"relations":[]})"},
      {"values, array too long", R"(["set_property_values","o",[],[],["d"],[1],1])",
       "error invalid length 6, expected 5 elements in sequence"},
      {"values, the definitions changed", R"(["set_property_values","o",[],[],["d"]])",
       R"(ok {"kind":"set_property_values","object_id":"o","values":[],"relations":[],"changed":["d"]})"},
      {"values, the definitions changed and when", R"(["set_property_values","o",[],[],["d"],[7]])",
       R"(ok {"kind":"set_property_values","object_id":"o","values":[],"relations":[],"changed":["d"],"changed_at":[7]})"},
      {"values, array of kind alone", R"(["set_property_values"])",
       "error invalid length 0, expected struct variant MetadataOp::SetPropertyValues with 5 elements"},
      {"values, elements in both forms", R"(["set_property_values","o",[["o","d","1"],{"value":"2","object_id":"o","property_definition_id":"e"}],[["o","r","t",-1]]])",
       R"(ok {"kind":"set_property_values","object_id":"o","values":[{"object_id":"o","property_definition_id":"d","value":"1"},{"object_id":"o","property_definition_id":"e","value":"2"}],"relations":[{"object_id":"o","property_definition_id":"r","target_object_id":"t","position":-1}]})"},
      {"values, a bad element fails the list", R"({"kind":"set_property_values","object_id":"o","relations":[["o","r","t",0],null]})",
       "error invalid type: null, expected struct RelationValue"},
      {"status as an object", R"({"kind":"upsert_task_status","status":{"id":"s","label":"L","category":"todo","position":0}})",
       R"(ok {"kind":"upsert_task_status","status":{"id":"s","label":"L","category":"todo","color":null,"position":0}})"},
      {"status as an array", R"({"kind":"upsert_task_status","status":["s","L","todo","#fff",0]})",
       R"(ok {"kind":"upsert_task_status","status":{"id":"s","label":"L","category":"todo","color":"#fff","position":0}})"},
      {"status absent", R"({"kind":"upsert_task_status"})", "error missing field `status`"},
      {"status of another kind", R"({"kind":"upsert_task_status","status":7})",
       "error invalid type: integer `7`, expected struct TaskStatus"},
      {"optional text empty", R"({"kind":"delete_pm_task_type","id":"b","fallback_id":""})",
       R"(ok {"kind":"delete_pm_task_type","id":"b","fallback_id":""})"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.input), c.outcome) << c.name;
}

// A failing text leaves nothing behind and fails the same way every time.
TEST(MetadataOp, FailuresAreWhole) {
  // The first event is well formed and the fault sits in the second, whose ordinal is 1.0, so the
  // reader has already accepted part of the list when it fails.
  const std::string text = R"({"kind":"append_object_events","events":[)"
                           R"({"id":"e","object_id":"o","event_kind":"k","changed_at_ms":1,"ordinal":0,"is_baseline":true},)"
                           R"({"id":"e","object_id":"o","event_kind":"k","changed_at_ms":1,"ordinal":1.0,"is_baseline":true}]})";
  EXPECT_EQ(read(text), "error invalid type: floating point `1.0`, expected i64");
  // The repeat is deliberate: a reader that kept anything from the failed attempt could answer
  // differently the second time.
  EXPECT_EQ(read(text), "error invalid type: floating point `1.0`, expected i64");
}

}  // namespace
}  // namespace ombrel
