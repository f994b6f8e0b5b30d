/*
 * Checks whole paths character for character, then runs ids through the encoder and the decoder to
 * see them come back unchanged. Malformed segments are given to the decoder alone, since the
 * encoder cannot produce them.
 */
#include "core/sync/routes.hpp"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

TEST(RoutePath, EverySegmentIsEncodedSoNoIdLeavesItsPlace) {
  struct Case {
    std::initializer_list<std::string_view> segments;
    std::string_view path;
  };
  const Case cases[] = {
      {{"workspace", "w-1_a.b~", "versions", "o1"}, "/workspace/w-1_a.b~/versions/o1"},
      // Each end of each range of letters and digits goes as written.
      {{"workspace", "azAZ09", "push"}, "/workspace/azAZ09/push"},
      {{"workspace", "w", "accesses", "a/../../other"}, "/workspace/w/accesses/a%2F..%2F..%2Fother"},
      {{"workspace", "..", "push"}, "/workspace/%2E%2E/push"},
      {{"workspace", ".", "push"}, "/workspace/%2E/push"},
      {{"workspace", "w", "versions", "x?uid=admin#f"}, "/workspace/w/versions/x%3Fuid%3Dadmin%23f"},
      {{"workspace", "w", "assets", "a b%2F"}, "/workspace/w/assets/a%20b%252F"},
      {{"workspace", "w", "trash", "é"}, "/workspace/w/trash/%C3%A9"},
  };
  for (const auto& c : cases) {
    auto path = route_path(c.segments);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, c.path);
  }
  EXPECT_EQ(route_path({"workspace", "", "push"}).error(), kEmptyRouteSegment);
}

TEST(RoutePath, TheServerDecodesEachSegmentBack) {
  // The id "a b%2F" already looks encoded. Its percent sign goes out as %25, so one decoding gives
  // back the id and not a slash.
  for (std::string_view id : {"a/../../other", "..", "x?uid=admin#f", "a b%2F", "é", "plain"}) {
    EXPECT_EQ(decode_route_segment(encode_route_segment(id)), id);
  }
  // Covers no digit, one digit, a character that is no digit, and an escape cut short after plain
  // text.
  for (std::string_view bad : {"%", "%2", "%G0", "a%2"}) EXPECT_FALSE(decode_route_segment(bad)) << bad;
  // The encoder writes capitals, but lower-case digits are read too.
  EXPECT_EQ(decode_route_segment("%2f"), "/");
}

}  // namespace
}  // namespace ombrel
