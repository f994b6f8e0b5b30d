// Records that come from a workspace server's replies: keys matched exactly,
// unknown ones skipped, the version's metadata read flat beside its content,
// and the access role by value.
#include <gtest/gtest.h>

#include <string>

#include "core/records/access.hpp"
#include "core/records/history.hpp"
#include "core/records/metadata_sync_result.hpp"
#include "core/records/object_model.hpp"
#include "core/records/replies.hpp"
#include "json/record.hpp"

namespace ombrel {
namespace {

// Reads a text and writes the record back, so one expected string shows the values kept, the
// defaults filled in, the keys dropped and the order of writing. Failures get the prefix "error:
// ", which keeps them apart from any written record.
template <class T>
std::string server_record_outcome(std::string_view text) {
  auto read = json::from_text<T>(text);
  if (!read) return "error: " + read.error().message;
  return json::to_text(*read);
}

// `label` and `created_by` are missing on purpose: the nulls in the text written back can then
// come only from the reading. The negative time shows that the field is signed.
constexpr std::string_view kVersionMeta =
    R"("id":"v1","target_id":"o1","kind":"milestone","title":"T","contributors":["a"],"created_at":-4)";

// `more` must bring its own leading comma, as in `,"id":"v2"`, because it is pasted straight after
// `members`. The content fields are added at the end in each case, so a row can only go wrong
// through its metadata.
std::string version_with(std::string_view members, std::string_view more = "") {
  std::string out = "{";
  out += members;
  out += more;
  out += R"(,"data":[1,0,255],"properties_snapshot":null})";
  return out;
}

TEST(ServerRecords, AVersionCarriesItsMetadataFlatWithItsContent) {
  // Metadata keys and content keys stand side by side in one object, metadata first, with no
  // nested object around either group.
  const std::string read_back =
      R"({"id":"v1","target_id":"o1","kind":"milestone","label":null,"title":"T","contributors":["a"],)"
      R"("created_at":-4,"created_by":null,"data":[1,0,255],"properties_snapshot":null})";
  struct Case {
    std::string text;
    std::string expected;
  };
  // `ID` and `Title` differ from the known keys by case, so they are skipped as unknown, whereas a
  // second `id` is a duplicate. Numbers are not converted: 1.5 is not rounded and "12" is not
  // parsed. 9223372036854775808 is one more than the largest i64, so it fails as an invalid value
  // and not as an invalid type.
  const Case cases[] = {
      {version_with(kVersionMeta), read_back},
      {version_with(kVersionMeta, R"(,"label":null,"created_by":null,"newer":{"x":[1]})"), read_back},
      {version_with(R"("target_id":"o1","kind":"milestone","contributors":[],"created_at":1)"),
       "error: missing field `id`"},
      {version_with(R"("id":"v1","target_id":"o1","contributors":[],"created_at":1)"),
       "error: missing field `kind`"},
      {version_with(R"("id":"v1","target_id":"o1","kind":"k","contributors":[],"created_at":1)"),
       "error: missing field `title`"},
      {version_with(kVersionMeta, R"(,"id":"v2")"), "error: duplicate field `id`"},
      {version_with(kVersionMeta, R"(,"ID":"x","Title":"y")"), read_back},
      {version_with(
           R"("id":"v1","target_id":"o1","kind":"k","title":"T","contributors":[],"created_at":1.5)"),
       "error: invalid type: floating point `1.5`, expected i64"},
      {version_with(
           R"("id":"v1","target_id":"o1","kind":"k","title":"T","contributors":[],"created_at":"12")"),
       "error: invalid type: string \"12\", expected i64"},
      {version_with(
           R"("id":"v1","target_id":"o1","kind":"k","title":"T","contributors":[],"created_at":9223372036854775808)"),
       "error: invalid value: integer `9223372036854775808`, expected i64"},
      {version_with(R"("id":"v1","target_id":"o1","kind":"k","title":"T","contributors":[1],"created_at":1)"),
       "error: invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(server_record_outcome<Version>(c.text), c.expected) << c.text;
  // An empty title is a title, not a missing one, and the properties snapshot stays a string: the
  // braces inside it are neither parsed nor rewritten.
  EXPECT_EQ(
      server_record_outcome<Version>(R"({"id":"v","target_id":"o","kind":"auto","title":"","contributors":[],)"
                       R"("created_at":0,"data":[],"properties_snapshot":"{}"})"),
      R"({"id":"v","target_id":"o","kind":"auto","label":null,"title":"","contributors":[],"created_at":0,)"
      R"("created_by":null,"data":[],"properties_snapshot":"{}"})");
}

TEST(ServerRecords, KeysMatchByteForByte) {
  // All the members of an object except `id` and `name`, which each row writes itself. A misspelt
  // name is then the single fault in its row.
  const std::string object =
      R"("object_type_id":"page","icon":null,"is_template":false,"template_target_type_id":null,)"
      R"("created_at":1,"updated_at":2,"created_by":null,"updated_by":null)";
  struct Case {
    std::string text;
    std::string expected;
  };
  // A key with a trailing space or a capital is not reported as such: it is skipped as unknown,
  // and the error is that `name` is missing. In the last row `objectTypeId` is skipped too, so the
  // type stays "page" and does not become "x".
  const Case cases[] = {
      {R"({"ID":"x","id":"o","name":"N",)" + object + "}",
       R"({"id":"o","object_type_id":"page","name":"N","icon":null,"is_template":false,"template_target_type_id":null,)"
       R"("created_at":1,"updated_at":2,"created_by":null,"updated_by":null})"},
      {R"({"id":"o","name ":"N",)" + object + "}", "error: missing field `name`"},
      {R"({"id":"o","Name":"N",)" + object + "}", "error: missing field `name`"},
      {R"({"id":"o","objectTypeId":"x","name":"N","future":[{"a":null}],)" + object + "}",
       R"({"id":"o","object_type_id":"page","name":"N","icon":null,"is_template":false,"template_target_type_id":null,)"
       R"("created_at":1,"updated_at":2,"created_by":null,"updated_by":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(server_record_outcome<Object>(c.text), c.expected) << c.text;
}

TEST(ServerRecords, TheAccessRoleIsANameOrAnObjectOfOneNameHoldingNull) {
  // Stops right after the colon of `role`, so that a row can put any text in the value's place and
  // the closing brace completes the object. The position differs from the written order, where
  // `role` comes before `invitation_id`, which is harmless since keys are matched by name.
  const std::string grant =
      R"({"id":"a","profile_id":"p","display_name":"P","invitation_id":null,"created_at":1,)"
      R"("last_used_at":null,"role":)";
  struct Case {
    std::string role;
    std::string expected;
  };
  // The object form holds one role name as its key with null as the value. Spaces, tabs and line
  // ends around its parts do not matter, but the case of the name does.
  const Case cases[] = {
      {R"("editor")", "editor"},
      {R"({"editor":null})", "editor"},
      {" \t\n{ \"owner\" :\r null }", "owner"},
      {R"("Editor")",
       "error: unknown variant `Editor`, expected one of `owner`, `admin`, `editor`, `viewer`"},
      {R"("")", "error: unknown variant ``, expected one of `owner`, `admin`, `editor`, `viewer`"},
  };
  for (const auto& c : cases) {
    auto read = server_record_outcome<AccessGrant>(grant + c.role + "}");
    // Error rows compare the whole message. The others look for `"role":"editor"` or the like in
    // the text written back, which also shows that the object form is written as a plain name.
    if (c.expected.starts_with("error")) {
      EXPECT_EQ(read, c.expected) << c.role;
    } else {
      EXPECT_NE(read.find(R"("role":")" + c.expected + "\""), std::string::npos) << c.role << " " << read;
    }
  }
  // Only the fact of an error is checked here, not its wording. The last value is cut short: the
  // brace added after it closes the role's object, whose key has no value, and the outer object
  // stays open.
  for (std::string_view refused :
       {R"({"editor":1})", R"({"editor":null,"viewer":null})", "5", "null", R"({"editor")"}) {
    EXPECT_TRUE(server_record_outcome<AccessGrant>(grant + std::string(refused) + "}").starts_with("error: ")) << refused;
  }
}

TEST(ServerRecords, ResultsAreWrittenWithEveryKeyInOrder) {
  struct Case {
    std::string written;
    std::string_view expected;
  };
  // Filled by position, so the values follow the declaration order of the fields: 5 is
  // `created_at`, the two empty options are `expires_at` and `max_uses`, and 0 is `use_count`. A
  // field added in the middle would shift them.
  const Invitation invitation{"i", "Équipe", MemberRole::Editor, "p", 5, std::nullopt, std::nullopt, 0};
  // An empty optional is written as null and not left out, and an empty list as `[]`. The first
  // two sync results stop before the last two flags, which then take their default and are written
  // as false; the third sets both to true.
  const Case cases[] = {
      {json::to_text(invitation),
       R"({"id":"i","label":"Équipe","role":"editor","created_by":"p","created_at":5,"expires_at":null,"max_uses":null,"use_count":0})"},
      {json::to_text(InvitationCreated{invitation, "s"}),
       R"({"invitation":{"id":"i","label":"Équipe","role":"editor","created_by":"p","created_at":5,"expires_at":null,)"
       R"("max_uses":null,"use_count":0},"secret":"s"})"},
      {json::to_text(AccessGrant{"a", "p", "P", MemberRole::Viewer, std::nullopt, 1, 9}),
       R"({"id":"a","profile_id":"p","display_name":"P","role":"viewer","invitation_id":null,"created_at":1,"last_used_at":9})"},
      {json::to_text(MetadataSyncResult{true, false, "editor", 3, std::nullopt, std::nullopt, 0, std::nullopt, {}}),
       R"({"synced":true,"changed":false,"role":"editor","applied_entity_count":3,"blocked":null,"required":null,)"
       R"("unsent":0,"waiting":null,"refused":[],"workspace_unknown":false,"unreached":false})"},
      {json::to_text(MetadataSyncResult{false, false, std::nullopt, 0, "client_outdated", 13, 0, std::nullopt, {}}),
       R"({"synced":false,"changed":false,"role":null,"applied_entity_count":0,"blocked":"client_outdated","required":13,)"
       R"("unsent":0,"waiting":null,"refused":[],"workspace_unknown":false,"unreached":false})"},
      {json::to_text(MetadataSyncResult{false, true, "viewer", 2, std::nullopt, std::nullopt, 28, "viewer", {"trop"}, true, true}),
       R"({"synced":false,"changed":true,"role":"viewer","applied_entity_count":2,"blocked":null,"required":null,)"
       R"("unsent":28,"waiting":"viewer","refused":["trop"],"workspace_unknown":true,"unreached":true})"},
      {json::to_text(VersionMeta{"v", "o", "restore", std::nullopt, "T", {}, 1, "p"}),
       R"({"id":"v","target_id":"o","kind":"restore","label":null,"title":"T","contributors":[],"created_at":1,"created_by":"p"})"},
  };
  // No row label is needed, since a mismatch prints both texts in full.
  for (const auto& c : cases) EXPECT_EQ(c.written, c.expected);
}

}  // namespace
}  // namespace ombrel
