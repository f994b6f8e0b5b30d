// Reading the server's replies back on the client: versions, sharing and
// presence, each a table of bodies and what they give.
#include "core/records/replies.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ombrel {
namespace {

// `name` is printed when a row fails, and in the sharing test its first word also picks the type
// to read, so it is not free text there.
struct Case {
  std::string name;
  std::string body;
  std::string expected;  // "ok" or the error's message
};

// Folds a reading into one string so that a table can check success and the exact error message
// with the same comparison. The record itself is dropped: "ok" says that the text was accepted,
// not that the fields hold the right values, which the tests check separately on a few texts.
template <class T>
std::string outcome(std::string_view body) {
  auto read = json::from_text<T>(body);
  return read ? "ok" : read.error().message;
}

// The same folding for a version, which goes through read_version_reply rather than straight
// through json::from_text.
std::string version_outcome(std::string_view body) {
  auto read = read_version_reply(body);
  return read ? "ok" : read.error().message;
}

// Members without the surrounding braces, so that version() can put more of them in the same
// object.
constexpr std::string_view kMeta =
    R"("id":"v","target_id":"o","kind":"auto","label":null,"title":"T","contributors":[],"created_at":1,"created_by":null)";

// `extra` must hold at least one member, since a comma is written before it. It lands after the
// metadata, so a key repeated there is the second one read: `"data":[],"id":"w"` gives an object
// with `id` first as "v", then as "w".
std::string version(std::string_view extra) {
  return "{" + std::string(kMeta) + "," + std::string(extra) + "}";
}

TEST(VersionReplies, ReadTheMetaAndTheWholeVersion) {
  // The object form may leave out `label` and `created_by`, but the array form needs its full
  // length: seven elements are refused although the one left off, `created_by`, could be missing
  // as a key.
  const Case metas[] = {
      {"without label and author",
       R"({"id":"v","target_id":"o","kind":"auto","title":"T","contributors":[],"created_at":1})", "ok"},
      {"seven elements", R"(["v","o","auto",null,"T",[],1])",
       "invalid length 7, expected struct VersionMeta with 8 elements"},
      {"eight elements", R"(["v","o","auto",null,"T",[],1,null])", "ok"},
      {"no contributors", R"({"id":"v","target_id":"o","kind":"auto","title":"T","created_at":1})",
       "missing field `contributors`"},
      {"a number", "3", "invalid type: integer `3`, expected struct VersionMeta"},
  };
  for (const auto& c : metas) EXPECT_EQ(outcome<VersionMeta>(c.body), c.expected) << c.name;

  // A whole version is accepted as an object and refused as an array, even one with ten elements
  // in order. Where both `data` and `id` are missing, the error names `data`. A skipped value
  // still counts towards the nesting limit, so an unknown key passes at three levels and fails at
  // 200.
  const Case versions[] = {
      {"whole", version(R"("data":[0,255],"properties_snapshot":"{}")"), "ok"},
      {"an array", R"(["v","o","auto",null,"T",[],1,null,[],null])",
       "invalid type: sequence, expected struct Version"},
      {"no data and no id", R"({"target_id":"o"})", "missing field `data`"},
      {"a byte of 256", version(R"("data":[0,256])"), "invalid value: integer `256`, expected u8"},
      {"a negative byte", version(R"("data":[-1])"), "invalid value: integer `-1`, expected u8"},
      {"data as text", version(R"("data":"x")"), "invalid type: string \"x\", expected a sequence"},
      {"an unknown key three levels deep", version(R"("data":[],"extra":{"a":{"b":{"c":1}}})"), "ok"},
      {"an unknown key 200 deep",
       version(R"("data":[],"extra":)" + std::string(200, '[') + std::string(200, ']')),
       "recursion limit exceeded"},
      {"id twice", version(R"("data":[],"id":"w")"), "duplicate field `id`"},
      {"data twice", version(R"("data":[],"data":[])"), "duplicate field `data`"},
      {"properties as an object", version(R"("data":[],"properties_snapshot":{})"),
       "invalid type: map, expected a string"},
  };
  for (const auto& c : versions) EXPECT_EQ(version_outcome(c.body), c.expected) << c.name;

  // `properties_snapshot` may be left out and then reads as empty, while `data` may not.
  auto read = read_version_reply(version(R"("data":[0,255])"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->data, (std::vector<std::uint8_t>{0, 255}));
  EXPECT_FALSE(read->properties_snapshot);
  EXPECT_EQ(read->title, "T");
  // A meta error is placed at the end of the object, not at its key.
  auto twice = read_version_reply(version(R"("data":[],"id":"w")"));
  ASSERT_FALSE(twice);
  // The text is a single line, so its size is the column of the closing brace, counted from 1.
  EXPECT_EQ(twice.error().column, static_cast<std::uint32_t>(version(R"("data":[],"id":"w")").size()));
}

TEST(SharingReplies, FollowTheirFieldTables) {
  // `expires_at` and `max_uses` are left out here, so the rows expecting "ok" also show that an
  // invitation reads without them. `use_count` has no such freedom, even when it is zero.
  const std::string invitation =
      R"({"id":"i","label":"L","role":"editor","created_by":"ana","created_at":1,"use_count":0})";
  // Objects and arrays may be mixed between levels: the positional row holds an invitation in
  // object form inside an array. `member` is not among the two fields of JoinResponse and is
  // passed over whatever it holds.
  const Case cases[] = {
      {"invitation created", R"({"invitation":)" + invitation + R"(,"secret":"s"})", "ok"},
      {"invitation created, positional", R"([)" + invitation + R"(,"s"])", "ok"},
      {"invitation without use count",
       R"({"invitation":{"id":"i","label":"L","role":"editor","created_by":"ana","created_at":1},"secret":"s"})",
       "missing field `use_count`"},
      {"join with a member object", R"({"token":"t","role":"Admin","member":{"a":1}})", "ok"},
      {"join short", R"(["t"])", "invalid length 1, expected struct JoinResponse with 2 elements"},
      {"join a number", "1", "invalid type: integer `1`, expected struct JoinResponse"},
  };
  for (const auto& c : cases) {
    // A row whose name does not start with "join" is read as InvitationCreated, so renaming a row
    // can change what it tests.
    const std::string got =
        c.name.starts_with("join") ? outcome<JoinResponse>(c.body) : outcome<InvitationCreated>(c.body);
    EXPECT_EQ(got, c.expected) << c.name;
  }
  auto join = json::from_text<JoinResponse>(R"({"token":"t","role":"Admin"})");
  ASSERT_TRUE(join);
  EXPECT_EQ(join->role, "Admin");  // free text, not a role name
}

TEST(PresenceReply, DefaultsTheListAndTheNames) {
  // `[3]` reads because the list of profiles may be cut off the end, while `[]` lacks the count,
  // which is required. Missing and null are different: `profiles` and `color` may be left out but
  // are refused as null. The bounds of the count are tried from both sides, 4294967295 being the
  // largest u32.
  const Case cases[] = {
      {"only online", R"({"online":0})", "ok"},
      {"one number", "[3]", "ok"},
      {"empty array", "[]", "invalid length 0, expected struct PresenceSnapshot with 2 elements"},
      {"u32 max", R"({"online":4294967295})", "ok"},
      {"beyond u32", R"({"online":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {"negative", R"({"online":-1})", "invalid value: integer `-1`, expected u32"},
      {"profiles null", R"({"online":1,"profiles":null})", "invalid type: null, expected a sequence"},
      {"profile of one text", R"([1,[["p"]]])", "ok"},
      {"profile without names", R"({"online":1,"profiles":[{"profile_id":"p"}]})", "ok"},
      {"profile colour null", R"({"online":1,"profiles":[{"profile_id":"p","color":null}]})",
       "invalid type: null, expected a string"},
      {"profile without id", R"({"online":1,"profiles":[{"name":"n"}]})", "missing field `profile_id`"},
      {"profile empty array", R"([1,[[]]])",
       "invalid length 0, expected struct PresentProfile with 3 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<PresenceSnapshot>(c.body), c.expected) << c.name;
  auto read = json::from_text<PresenceSnapshot>(R"([2,[["p","Ana"]]])");
  ASSERT_TRUE(read);
  // The third element of the profile is missing and becomes an empty string. The count stays 2
  // beside a single profile, as it is read and not worked out from the list.
  EXPECT_EQ(*read, (PresenceSnapshot{2, {PresentProfile{"p", "Ana", ""}}}));
}

}  // namespace
}  // namespace ombrel
