/*
 * Drives read_request_body from raw text to its result and compares that, as one string, with the
 * exact status and message expected. The messages carry path, line and column, so a change in how
 * the reader moves through the text shows even where the verdict stays the same. The first tests
 * go through the object and array forms of the five records; the later ones cover deep unknown
 * members, the Content-Type rule and the size limit.
 */
#include "server/wire/requests.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ombrel::wire {
namespace {

constexpr std::string_view kJson = "application/json";

// Folds both results into one string: "ok " and the record written out again, or the status and
// the refusal text. Writing the record again shows what was stored, so an optional field left out
// of the body appears as null. Passing std::nullopt as type stands for a request without the
// header.
template <class T>
std::string outcome(std::string_view body, std::optional<std::string_view> type = kJson) {
  auto r = read_request_body<T>(type, body);
  if (!r) return std::to_string(r.error().status()) + " " + r.error().text;
  return "ok " + json::to_text(*r);
}

// 422 marks a value or shape the record does not take, 400 a text that breaks the syntax; a
// surplus array element also gets 400.
constexpr std::string_view kData = "422 Failed to deserialize the JSON body into the target type: ";
constexpr std::string_view kSyntax = "400 Failed to parse the request body as JSON: ";

std::string request_data_fault(std::string_view fault) { return std::string(kData) + std::string(fault); }
std::string request_syntax_fault(std::string_view fault) { return std::string(kSyntax) + std::string(fault); }

// Owns its strings because many expected texts are joined at run time.
struct RequestRow {
  std::string body;
  std::string expected;
};

TEST(RequestBodies, AccessRoleRequest) {
  // Columns count from 1 and name the byte at which the fault is noticed. In {"role":5} the value
  // is the ninth byte, hence column 9. A repeated key is noticed at its closing quote, column 18,
  // before its value is read. With no byte left to name, the column is the length read: 0 for the
  // empty body, 2 for two blanks.
  const RequestRow rows[] = {
      {R"({"role":"editor"})", R"(ok {"role":"editor"})"},
      {R"({"role":5})", request_data_fault("role: invalid type: integer `5`, expected a string at line 1 column 9")},
      {"[]", request_data_fault("invalid length 0, expected struct AccessRoleRequest with 1 element at line 1 column 2")},
      {R"(["viewer","x"])", request_syntax_fault("trailing characters at line 1 column 11")},
      {R"(["viewer",])", request_syntax_fault("trailing comma at line 1 column 11")},
      {R"({"role":"a","role":"b"})", request_data_fault("duplicate field `role` at line 1 column 18")},
      {R"(["admin"])", R"(ok {"role":"admin"})"},
      {"", request_syntax_fault("EOF while parsing a value at line 1 column 0")},
      {"  ", request_syntax_fault("EOF while parsing a value at line 1 column 2")},
      {"x", request_syntax_fault("expected value at line 1 column 1")},
      {"{\"role\":\"a\"} \r\n", R"(ok {"role":"a"})"},
      {R"({"role":"a"} trailing bytes)", request_syntax_fault("trailing characters at line 1 column 14")},
      {R"({"role":null})", request_data_fault("role: invalid type: null, expected a string at line 1 column 12")},
      {R"("editor")", request_data_fault("invalid type: string \"editor\", expected struct AccessRoleRequest at line 1 column 8")},
      {R"({"role":"a\u0000\t"})", R"(ok {"role":"a\u0000\t"})"},
      {R"({"x":{"y":[1,{]}})", request_syntax_fault("x: key must be a string at line 1 column 15")},
  };
  for (const auto& row : rows) EXPECT_EQ(outcome<AccessRoleRequest>(row.body), row.expected) << row.body;
}

TEST(RequestBodies, InvitationCreateRequest) {
  // Only label and role are required, so the array form may stop after two elements, yet the
  // message for a shorter one names the full count of 4. A missing field is noticed at the closing
  // brace, column 13 in the first row. The number 9223372036854775808 is 2^63, one more than an
  // i64 holds, and is an invalid value, while 1.5 is an invalid type; -3 passes.
  const RequestRow rows[] = {
      {R"({"label":"a"})", request_data_fault("missing field `role` at line 1 column 13")},
      {R"(["a","viewer"])", R"(ok {"label":"a","role":"viewer","lifetime_seconds":null,"max_uses":null})"},
      {R"(["a","viewer",null,5])", R"(ok {"label":"a","role":"viewer","lifetime_seconds":null,"max_uses":5})"},
      {R"(["a"])", request_data_fault("invalid length 1, expected struct InvitationCreateRequest with 4 elements at line 1 column 5")},
      {R"(["a","b",1,2,3])", request_syntax_fault("trailing characters at line 1 column 14")},
      {R"({"label":"a","role":"b","max_uses":-3,"lifetime_seconds":null})",
       R"(ok {"label":"a","role":"b","lifetime_seconds":null,"max_uses":-3})"},
      {R"({"label":"a","role":"b","max_uses":1.5})",
       request_data_fault("max_uses: invalid type: floating point `1.5`, expected i64 at line 1 column 38")},
      {R"({"label":"a","role":"b","max_uses":9223372036854775808})",
       request_data_fault("max_uses: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 54")},
      {R"({"label":"a",})", request_syntax_fault("trailing comma at line 1 column 14")},
  };
  for (const auto& row : rows) EXPECT_EQ(outcome<InvitationCreateRequest>(row.body), row.expected) << row.body;
}

TEST(RequestBodies, JoinAndCreateWorkspace) {
  // Three fields are missing here and the first in declaration order is the one named.
  EXPECT_EQ(outcome<JoinRequest>("{}"), request_data_fault("missing field `secret` at line 1 column 2"));
  EXPECT_EQ(outcome<JoinRequest>(R"(["s","p","n"])"), R"(ok {"secret":"s","profile_id":"p","display_name":"n"})");
  EXPECT_EQ(outcome<JoinRequest>(R"(["s","p"])"),
            request_data_fault("invalid length 2, expected struct JoinRequest with 3 elements at line 1 column 9"));

  // The email is left out on purpose. This object is 63 bytes long and follows the 9 bytes of
  // {"owner":, so its closing brace, where the gap is noticed, is column 72.
  const std::string owner = R"({"id":"u","username":"ana","display_name":"Ana","color":"#fff"})";
  EXPECT_EQ(outcome<CreateWorkspaceRequest>(R"({"owner":)" + owner + R"(,"token":"t"})"),
            request_data_fault("owner: missing field `email` at line 1 column 72"));
  // In the array form places count and not names: the colour lands in the fourth place, that of
  // email, and the fault is a length of 4 instead of a missing field.
  EXPECT_EQ(outcome<CreateWorkspaceRequest>(R"({"owner":["u","ana","Ana","#fff"],"token":"t"})"),
            request_data_fault("owner: invalid length 4, expected struct OwnerInfo with 5 elements at line 1 column 33"));
  // The comma calls for another key and none comes, so the path ends in ? where the key's name
  // would stand.
  EXPECT_EQ(outcome<CreateWorkspaceRequest>(R"({"owner":{"id":"u",},"token":"t"})"),
            request_syntax_fault("owner.?: trailing comma at line 1 column 20"));
  EXPECT_EQ(outcome<CreateWorkspaceRequest>(R"([["u","ana","Ana","a@b","#fff"],"t"])"),
            R"(ok {"owner":{"id":"u","username":"ana","display_name":"Ana","email":"a@b","color":"#fff"},"token":"t"})");
  // A wrong type is reported as soon as the value is read, before the fields missing from owner,
  // or the missing token, can be noticed.
  EXPECT_EQ(outcome<CreateWorkspaceRequest>(R"({"owner":{"email":5}})"),
            request_data_fault("owner.email: invalid type: integer `5`, expected a string at line 1 column 19"));
  EXPECT_EQ(outcome<CreateWorkspaceRequest>(R"({"owner":[],"token":"t"})"),
            request_data_fault("owner: invalid length 0, expected struct OwnerInfo with 5 elements at line 1 column 11"));
}

TEST(RequestBodies, CreateVersionRequestTakesOneToFourElements) {
  // Only kind is required; label, created_by and again become null when the array ends early. The
  // fifth element of the surplus row starts at byte 26.
  const RequestRow rows[] = {
      {R"(["auto"])", R"(ok {"kind":"auto","label":null,"created_by":null,"again":null})"},
      {R"(["named","v1"])", R"(ok {"kind":"named","label":"v1","created_by":null,"again":null})"},
      {R"(["named","v1","ana"])", R"(ok {"kind":"named","label":"v1","created_by":"ana","again":null})"},
      {R"(["named","v1","ana",null,"x"])", request_syntax_fault("trailing characters at line 1 column 26")},
      {"[]", request_data_fault("invalid length 0, expected struct CreateVersionRequest with 4 elements at line 1 column 2")},
  };
  for (const auto& row : rows) EXPECT_EQ(outcome<CreateVersionRequest>(row.body), row.expected) << row.body;
}

// A member no field claims is skipped without being counted, however deep,
// and without recursion; a fault inside it is reported under its key.
TEST(RequestBodies, DepthBudget) {
  const std::string deep = std::string(1000, '[') + std::string(1000, ']');
  // The role comes after the deep member, so this passes only if the reader leaves the skipped
  // value at the right byte.
  EXPECT_EQ(outcome<AccessRoleRequest>(R"({"x":)" + deep + R"(,"role":"a"})"), R"(ok {"role":"a"})");
  // One closing bracket is short: the 5 bytes of {"x":, 1000 opening and 999 closing brackets make
  // 2004, so the brace at column 2005 stands where a bracket or comma is due.
  const std::string broken = std::string(1000, '[') + std::string(999, ']');
  EXPECT_EQ(outcome<AccessRoleRequest>(R"({"x":)" + broken + "}"),
            request_syntax_fault("x: expected `,` or `]` at line 1 column 2005"));

}

TEST(RequestBodies, ContentTypeAndSize) {
  const std::string good = R"({"role":"a"})";
  // Letter case and parameters make no difference. A +json suffix passes with a name before the
  // plus, while application/+json is refused, as are a stray control byte, an empty header and an
  // absent one.
  const std::pair<std::optional<std::string_view>, bool> types[] = {
      {"application/json", true},
      {"application/json; charset=utf-8", true},
      {"Application/JSON", true},
      {"application/vnd.ombrel+json", true},
      {"text/json", false},
      {"application/jsonp", false},
      {"application/+json", false},
      {"text/plain", false},
      {"application/json\x01", false},
      {std::nullopt, false},
      {"", false},
  };
  for (const auto& [type, accepted] : types) {
    // The predicate and the whole intake are both checked, so the two cannot drift apart.
    EXPECT_EQ(is_json_content_type(type), accepted) << type.value_or("(none)");
    EXPECT_EQ(outcome<AccessRoleRequest>(good, type),
              accepted ? std::string(R"(ok {"role":"a"})")
                       : std::string("415 Expected request with `Content-Type: application/json`"))
        << type.value_or("(none)");
  }

  // Exactly the limit is read; one byte more is refused before any reading.
  std::string body = good;
  // The padding is blanks, which may follow a record, so the size alone decides between the two
  // outcomes below.
  body.resize(kRequestBodyLimit, ' ');
  EXPECT_EQ(outcome<AccessRoleRequest>(body), R"(ok {"role":"a"})");
  body.push_back(' ');
  EXPECT_EQ(outcome<AccessRoleRequest>(body), "413 Failed to buffer the request body: length limit exceeded");
  // This refusal shares its opening words with the 413 above but answers 400, so the status has to
  // be checked apart from the text.
  EXPECT_EQ(BodyRefusal::unreadable("connection reset").text, "Failed to buffer the request body: connection reset");
  EXPECT_EQ(BodyRefusal::unreadable("connection reset").status(), 400);
}

}  // namespace
}  // namespace ombrel::wire
