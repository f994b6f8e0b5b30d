/*
 * Feeds literal push bodies to the readers and compares the whole result as text: the ops written
 * out again, or the status, label, path, reason and position of the refusal. Most tests go through
 * read_push_request, so the size limit is in play; those that need only the reason, the path or
 * the ops call read_push_body. That function first tries a fast reading of the written form and
 * falls back to the general reader, which words every fault expected here. A change to a message,
 * a column or a default therefore shows up as a changed string.
 */
#include "server/wire/push.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/sync/body_limits.hpp"
#include "core/testing/metadata_op_samples.hpp"

namespace ombrel::wire {
namespace {

// Flattens either result into one comparable string. A refusal gives its status and text; a
// reading gives "ok", then a space and the written form of each op, so an empty batch is just
// "ok". Because the ops are written out again, ignored members disappear from the string and
// members filled by default appear in it.
std::string outcome(std::string_view body) {
  auto r = read_push_request(body);
  if (!r) return std::to_string(r.error().status()) + " " + r.error().text;
  std::string out = "ok";
  for (const auto& op : *r) {
    out += ' ';
    op.serialize_into(out);
  }
  return out;
}

// The 422 label stands before a fault in well-formed JSON that does not fit the expected types;
// the caller passes the path, reason and position.
std::string data_fault(std::string_view fault) {
  return "422 Failed to deserialize the JSON body into the target type: " + std::string(fault);
}
// The 400 label, for a body that is not valid JSON or that nests too deep.
std::string syntax_fault(std::string_view fault) { return "400 Failed to parse the request body as JSON: " + std::string(fault); }

// Built from the kind table in the table's own order, since the unknown-variant message lists the
// kinds that way; a kind added to the table needs no edit in the rows.
std::string all_kinds() {
  std::string out;
  for (std::size_t i = 0; i < kMetadataOpKindCount; ++i) {
    if (i) out += ", ";
    out += '`';
    out += kMetadataOpKindNames[i];
    out += '`';
  }
  return out;
}

// Joined by appending: g++ 12 warns falsely on chains of operator+.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out.append(p);
  return out;
}

// One body and the exact string outcome() must return for it.
struct Row {
  std::string body;
  std::string expected;
};

// Object and array forms differ in what may be left out. {"kind":"delete_task_status","id":"s"}
// reads with a null fallback_id, while ["delete_task_status","s"] is refused for its length.
// Lengths in messages leave out the tag: ["delete_tag"] has length 0. In set_property_values the
// array form may stop after the object id.
TEST(PushBody, FramingAndOperationForms) {
  // This op is 30 bytes long, which the columns below build on: with the opening bracket, the
  // reader stands at column 31 after it.
  const std::string tag = R"({"kind":"delete_tag","id":"t"})";
  const Row rows[] = {
      {"[]", "ok"},
      {" [ ] \n", "ok"},
      {" [ ] trailing bytes", syntax_fault("trailing characters at line 1 column 6")},
      {R"([{"id":"t","kind":"delete_tag"}])", "ok " + tag},
      {R"([["delete_tag","t"]])", "ok " + tag},
      {R"([{"kind":"delete_object","id":"o","object":{"x":1},"tag":5}])",
       R"(ok {"kind":"delete_object","id":"o"})"},
      {"", syntax_fault("EOF while parsing a value at line 1 column 0")},
      {"{}", data_fault("invalid type: map, expected a sequence at line 1 column 1")},
      {cat({"[", tag, ",]"}), syntax_fault("trailing comma at line 1 column 33")},
      {cat({"[", tag, " ", tag, "]"}), syntax_fault("expected `,` or `]` at line 1 column 33")},
      {cat({"[", tag}), syntax_fault("EOF while parsing a list at line 1 column 31")},
      // The operation itself.
      {R"(["delete_tag"])", data_fault("[0]: invalid type: string \"delete_tag\", expected internally tagged enum MetadataOp at line 1 column 13")},
      {"[null]", data_fault("[0]: invalid type: null, expected internally tagged enum MetadataOp at line 1 column 5")},
      {R"([{"id":"t"}])", data_fault("[0]: missing field `kind` at line 1 column 11")},
      {"[[]]", data_fault("[0]: missing field `kind` at line 1 column 3")},
      {R"([{"kind":"delete_tag","kind":"delete_tag"}])", data_fault("[0]: duplicate field `kind` at line 1 column 28")},
      {"[{\"kind\":\"delete_tag\",\"kind\" \n  :\"x\"}]", data_fault("[0]: duplicate field `kind` at line 2 column 2")},
      {R"([{"kind":"Delete_tag","kind":"delete_tag"}])",
       data_fault("[0].kind: unknown variant `Delete_tag`, expected one of " + all_kinds() + " at line 1 column 21")},
      {R"([{"kind":17}])", data_fault("[0].kind: invalid type: integer `17`, expected variant identifier at line 1 column 11")},
      {R"([[17]])", data_fault("[0][0]: invalid type: integer `17`, expected variant identifier at line 1 column 4")},
      {R"([{"kind":"DeleteTag"}])",
       data_fault("[0].kind: unknown variant `DeleteTag`, expected one of " + all_kinds() + " at line 1 column 20")},
      // Faults found once the operation is buffered: the bare index, past the
      // closing bracket of the body or past the next comma and its blanks.
      {R"([{"kind":"delete_tag"}])", data_fault("[0]: missing field `id` at line 1 column 23")},
      {cat({"[", tag, R"(,{"kind":"delete_tag"} ,  )", tag, "]"}),
       data_fault("[1]: missing field `id` at line 1 column 57")},
      {cat({"[\n", tag, ",\n", R"({"kind":"delete_tag","id":null})", ",\n  ", tag, "]"}),
       data_fault("[1]: invalid type: null, expected a string at line 4 column 2")},
      {R"([{"kind":"delete_tag","id":"a","id":"b"}])", data_fault("[0]: duplicate field `id` at line 1 column 41")},
      {R"([["delete_tag"]])", data_fault("[0]: invalid length 0, expected struct variant MetadataOp::DeleteTag with 1 element at line 1 column 16")},
      {R"([["delete_tag","a","b"]])", data_fault("[0]: invalid length 2, expected 1 element in sequence at line 1 column 24")},
      {R"([["archive_pm_workstream","w"]])",
       data_fault("[0]: invalid length 1, expected struct variant MetadataOp::ArchivePmWorkstream with 2 elements at line 1 column 31")},
      {R"([["archive_pm_workstream","w",1.5]])", data_fault("[0]: invalid type: floating point `1.5`, expected i64 at line 1 column 35")},
      {R"([{"kind":"archive_pm_workstream","id":"w","archived_at":-0}])",
       data_fault("[0]: invalid type: floating point `-0.0`, expected i64 at line 1 column 60")},
      {R"([{"kind":"delete_tag","id":"t","kind":"delete_tag"}])", data_fault("[0]: duplicate field `kind` at line 1 column 37")},
      {R"([["archive_pm_workstream","w","15"]])", data_fault("[0]: invalid type: string \"15\", expected i64 at line 1 column 36")},
      {R"([{"kind":"set_property_values","object_id":"o"}])",
       R"(ok {"kind":"set_property_values","object_id":"o","values":[],"relations":[]})"},
      {R"([["set_property_values","o"]])",
       R"(ok {"kind":"set_property_values","object_id":"o","values":[],"relations":[]})"},
      {R"([{"kind":"set_property_values","object_id":"o","values":null}])",
       data_fault("[0]: invalid type: null, expected a sequence at line 1 column 62")},
      {R"([["set_property_values","o",[],[],["d"],[1],1]])", data_fault("[0]: invalid length 6, expected 5 elements in sequence at line 1 column 47")},
      {R"([["set_property_values","o",[],[],["d"]]])",
       R"(ok {"kind":"set_property_values","object_id":"o","values":[],"relations":[],"changed":["d"]})"},
      {R"([{"kind":"delete_task_status","id":"s"}])", R"(ok {"kind":"delete_task_status","id":"s","fallback_id":null})"},
      {R"([["delete_task_status","s"]])",
       data_fault("[0]: invalid length 1, expected struct variant MetadataOp::DeleteTaskStatus with 2 elements at line 1 column 28")},
      {R"([["delete_task_status","s",null]])", R"(ok {"kind":"delete_task_status","id":"s","fallback_id":null})"},
      {R"([{"kind":"set_object_tags","object_id":"o","tag_ids":[5]}])",
       data_fault("[0]: invalid type: integer `5`, expected a string at line 1 column 58")},
      {R"([{"kind":"upsert_tag","tag":{"id":"g","color":"#fff"}}])", data_fault("[0]: missing field `name` at line 1 column 55")},
      {R"([{"kind":"set_setting","key":"k","value":"a\u0001\u007f\u2028"}])",
       R"(ok {"kind":"set_setting","key":"k","value":"a\u0001)" "\x7f\xe2\x80\xa8" R"("})"},
      {R"([{"kind":"set_setting","key":5,"value":"v"}])",
       data_fault("[0]: invalid type: integer `5`, expected a string at line 1 column 44")},
      // Faults met while the operation is scanned carry the path down to them.
      {R"([{"kind":"upsert_tag","tag":{"id":"g","name":"n","color":"c",}}])",
       syntax_fault("[0].tag.?: trailing comma at line 1 column 62")},
      {R"([["upsert_tag",["g",tru]]])", syntax_fault("[0][1][1]: expected ident at line 1 column 24")},
      {R"([{"kind":"delete_tag","id":"t","x":[0,{"y":"\q"}]}])", syntax_fault("[0].x[1].y: invalid escape at line 1 column 46")},
  };
  // The body is printed on a mismatch because the rows carry no names.
  for (const auto& row : rows) EXPECT_EQ(outcome(row.body), row.expected) << row.body;
}

// The records an operation carries, read by their field tables from the
// buffered operation: defaults, array lengths and expectations.
TEST(PushBody, NestedRecords) {
  // Wraps one record as the only member beside the kind: [{"kind":K,"key":record}]. The
  // set_property_values rows thus lack object_id, yet expect the fault inside the given member:
  // that one is reported before the missing field.
  auto op = [](std::string_view kind, std::string_view key, std::string_view record) {
    return cat({R"([{"kind":")", kind, R"(",")", key, R"(":)", record, "}]"});
  };
  // Takes the bare reason from the inner error, without label, path or position, so these rows do
  // not depend on how long the wrapping text is.
  auto refusal = [](std::string_view body) {
    auto r = read_push_body(body);
    if (r) return std::string("read");
    return r.error().error.message;
  };
  // In array form a record may omit optional members only from its end, yet a length message names
  // the full count. PmWorkstream has 8 elements: 7 read, 6 are refused as "expected struct
  // PmWorkstream with 8 elements", and 9 as too many. Likewise Member reads with 4 of 6 and Object
  // with 9 of 10, but not with 3 and 8.
  const std::pair<std::string, std::string> rows[] = {
      {op("set_tree_placement", "entry", R"(["e","object",null,1])"), "read"},
      {op("set_tree_placement", "entry", R"(["e","object",null])"),
       "invalid length 3, expected struct TreeEntry with 4 elements"},
      {op("set_tree_placement", "entry", R"(["e","object",null,1,2])"), "invalid length 5, expected 4 elements in sequence"},
      {op("set_tree_placement", "entry", "[]"), "invalid length 0, expected struct TreeEntry with 4 elements"},
      {op("set_tree_placement", "entry", "null"), "invalid type: null, expected struct TreeEntry"},
      {op("upsert_pm_workstream", "workstream", R"(["w","n","d",null,1,null,2])"), "read"},
      {op("upsert_pm_workstream", "workstream", R"(["w","n","d",null,1,null])"),
       "invalid length 6, expected struct PmWorkstream with 8 elements"},
      {op("upsert_pm_workstream", "workstream", R"(["w","n","d",null,1,null,2,null,0])"),
       "invalid length 9, expected 8 elements in sequence"},
      {op("upsert_member", "member", R"(["ana","Ana","a@b","owner"])"), "read"},
      {op("upsert_member", "member", R"(["ana","Ana","a@b"])"), "invalid length 3, expected struct Member with 6 elements"},
      {op("upsert_member", "member", "{}"), "missing field `username`"},
      {op("upsert_object", "object", R"({"id":"o","object_type_id":"t","name":"n","is_template":1})"),
       "invalid type: integer `1`, expected a boolean"},
      {op("upsert_object", "object", R"({"id":"o","object_type_id":"t","name":"n","is_template":false,"created_at":1})"),
       "missing field `updated_at`"},
      {op("upsert_object", "object", R"(["o","t","n",null,false,null,1,2,null])"), "read"},
      {op("upsert_object", "object", R"(["o","t","n",null,false,null,1,2])"),
       "invalid length 8, expected struct Object with 10 elements"},
      {op("upsert_pm_task", "task", R"(["t","T",null,"todo",null,null,"[]",null,null,"[]",null,null,null,1,2,3])"), "read"},
      {op("upsert_pm_test_case_bug", "link", R"(["b","c","t"])"), "read"},
      {op("upsert_pm_test_case_bug", "link", R"({"id":"b","test_case_id":"c"})"), "missing field `task_id`"},
      {op("upsert_pm_test_case", "test_case", R"({"id":"c","workstream_id":"w","title":"t","expected":"e","last_result":"r","position":1})"),
       "read"},
      {op("upsert_property_definition", "definition",
          R"({"id":"d","name":"n","value_kind":"text","container_kind":"single","is_required":false,"is_shown_in_header":false,"position":0,"select_options":"a"})"),
       "invalid type: string \"a\", expected a sequence"},
      {op("upsert_task_details", "details", R"(["o",null,"s",null,null,"[]",null,null,"[]",null,null,null,1,2])"),
       "invalid length 14, expected struct TaskDetails with 15 elements"},
      {op("upsert_trash_entry", "entry", R"({"id":"t","original_entry_id":"e","snapshot":{},"deleted_at":1})"),
       "invalid type: map, expected a string"},
      {op("append_object_events", "events", R"([{"id":"e"}])"), "missing field `object_id`"},
      {op("set_property_values", "values", R"([["o","d"]])"),
       "invalid length 2, expected struct PropertyValue with 3 elements"},
      {op("set_property_values", "relations", R"([{"object_id":"o","property_definition_id":"d","target_object_id":"t","position":-1.0}])"),
       "invalid type: floating point `-1.0`, expected i64"},
  };
  for (const auto& [body, expected] : rows) EXPECT_EQ(refusal(body), expected) << body;
}

TEST(PushBody, StringsMetAreDescribedWithEscapes) {
  // Control characters in a value met are written \u{hex}; tab, CR, LF and
  // NUL by their short escapes.
  EXPECT_EQ(outcome(R"([["archive_pm_workstream","w","a\t\u0001\u0000\u009f"]])"),
            data_fault(R"([0]: invalid type: string "a\t\u{1}\0\u{9f}", expected i64 at line 1 column 55)"));
}

// The op at index 2 lacks its id. The two before it were already read, but the result holds either
// the ops or a fault, so they are dropped with the rest.
TEST(PushBody, FifthOperationOfFiveRefusedDropsAll) {
  std::string body = "[";
  for (int i = 0; i < 5; ++i) {
    if (i) body += ",";
    body += i == 2 ? R"({"kind":"delete_tag"})" : R"({"kind":"delete_tag","id":"t"})";
  }
  body += "]";
  auto r = read_push_body(body);
  ASSERT_FALSE(r);
  // The bare index: a missing id is found only once the element is buffered, when the path no
  // longer points inside it.
  EXPECT_EQ(r.error().path.render(), "[2]");
}

// Every array and object of an operation is counted while it is buffered:
// with the body's array and the operation's object, 125 more levels are read
// (127 open at once) and the next one is refused.
TEST(PushBody, DepthBudget) {
  // The brackets are balanced, so depth is the only thing that can make this body fail.
  auto nested = [](int levels) {
    return R"([{"kind":"delete_tag","id":"t","x":)" + std::string(levels, '[') + std::string(levels, ']') + "}]";
  };
  EXPECT_EQ(outcome(nested(125)), R"(ok {"kind":"delete_tag","id":"t"})");
  const std::string refused = outcome(nested(126));
  // Cut before the position, so the path and reason are compared but not the column.
  EXPECT_EQ(refused.substr(0, refused.find(" at line")),
            syntax_fault("[0].x" + [] {
              // The first array is x itself and each further one sits at index 0 of the one
              // before, so the refused 126th lies under 125 indices.
              std::string p;
              for (int i = 0; i < 125; ++i) p += "[0]";
              return p;
            }() + ": recursion limit exceeded"));
  // These 130 brackets are never closed, yet the depth is reported, not the end of the text: the
  // limit is met first. An empty fault leaves just the label, which is 46 bytes long.
  EXPECT_EQ(outcome(cat({R"([{"kind":"delete_tag","x":)", std::string(130, '[')})).substr(0, 46),
            syntax_fault("").substr(0, 46));
  EXPECT_NE(outcome(cat({R"([{"kind":"delete_tag","x":)", std::string(130, '[')})).find("recursion limit exceeded"),
            std::string::npos);
}

TEST(PushBody, EveryKindRoundTrips) {
  const auto samples = testing::metadata_op_samples();
  // One sample for each kind: a kind added without a sample fails here instead of going untested.
  ASSERT_EQ(samples.size(), kMetadataOpKindCount);
  std::string body = "[";
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (i) body += ",";
    samples[i].serialize_into(body);
  }
  body += "]";
  auto r = read_push_body(body);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, samples);

  // Generated texts: every byte value that may stand in a text, and long runs.
  std::mt19937 rng(29);
  std::vector<MetadataOp> generated;
  // Yields 0 to 39 ASCII characters, and in about a third of the calls a tail of characters two,
  // three and four bytes long in UTF-8. The generator has a fixed seed, so a failure repeats on
  // the next run.
  auto text = [&] {
    std::string s;
    const std::size_t n = rng() % 40;
    for (std::size_t k = 0; k < n; ++k) {
      const char pool[] = "aZ0 \"\\/\t\n\r\x01\x1f\x7f";
      // The minus one leaves out the literal's closing NUL; about one draw in five gives a plain
      // 'e' instead of a pool character.
      s += rng() % 5 ? pool[rng() % (sizeof pool - 1)] : 'e';
    }
    if (rng() % 3 == 0) s += "é€😀";
    return s;
  };
  // 500 ops also take the reader past index 64, where it reserves room for the rest of the list
  // from the average size so far.
  for (int i = 0; i < 500; ++i) {
    MetadataOp op = samples[static_cast<std::size_t>(rng()) % samples.size()];
    switch (rng() % 4) {
      case 0: op = MetadataOp::DeleteTag{text()}; break;
      case 1: op = MetadataOp::SetSetting{text(), text()}; break;
      case 2: op = MetadataOp::UpsertTag{Tag{text(), text(), text()}}; break;
      // Shifts a 32-bit draw to the range -2147483648 to 2147483647, so that negative times are
      // written and read too.
      default: op = MetadataOp::ArchivePmWorkstream{text(), static_cast<std::int64_t>(rng()) - (1ll << 31)}; break;
    }
    generated.push_back(std::move(op));
  }
  body = "[";
  for (std::size_t i = 0; i < generated.size(); ++i) {
    if (i) body += ",";
    generated[i].serialize_into(body);
  }
  body += "]";
  r = read_push_body(body);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, generated);
}

// The limit itself is still allowed. Blanks may follow the closing bracket, so padding changes
// only the size, and the one extra byte can be refused for nothing else. That refusal has no path
// or position because the reading never starts.
TEST(PushBody, SizeLimit) {
  std::string body = "[]";
  body.resize(kRequestBodyLimit, ' ');
  EXPECT_EQ(outcome(body), "ok");
  body.push_back(' ');
  EXPECT_EQ(outcome(body), "413 Failed to buffer the request body: length limit exceeded");
}

}  // namespace
}  // namespace ombrel::wire
