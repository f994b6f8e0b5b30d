// The writes that turn one object's stored rows into the wanted ones: each
// key only removed, inserted or updated when the difference asks for it.
#include "core/sync/row_difference.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrel {
namespace {

using TextRows = Rows<std::string, std::string>;

// What one walk returned, together with the writes it asked for.
struct Written {
  Result<bool> result;
  std::vector<std::string> calls;  // "-key", "+key=value", "~key=value", in call order
};

// `fail_at` names the key whose write fails.
Written write(const TextRows& stored, const TextRows& wanted, const std::string& fail_at = "") {
  Written out{false, {}};
  // The call is recorded before the failure is decided, so the write that fails is the last one in
  // the list. All three callbacks go through here, which keeps their calls in one order.
  auto note = [&](std::string call, const std::string& key) -> Status {
    out.calls.push_back(std::move(call));
    if (key == fail_at) return fail(CoreError::rule("refusé"));
    return {};
  };
  // The span is built explicitly because the template cannot deduce its key and value types from a
  // vector passed as a span.
  out.result = write_difference(
      RowSpan<std::string, std::string>(stored), wanted,
      [&](const std::string& k) { return note("-" + k, k); },
      [&](const std::string& k, const std::string& v) { return note("+" + k + "=" + v, k); },
      [&](const std::string& k, const std::string& v) { return note("~" + k + "=" + v, k); });
  return out;
}

TEST(RowDifference, WritesExactlyTheKeysThatDiffer) {
  struct Case {
    const char* name;
    TextRows stored;
    TextRows wanted;
    std::vector<std::string> calls;
  };
  // In the first case a comes before b and is removed, then b comes before c and is inserted. The
  // key c is equal on both sides and gives no call, d is updated, e inserted and f removed. Once h
  // has matched, the stored rows are used up and i is inserted.
  const std::vector<Case> cases = {
      {"interleaved, stored alone first, wanted alone last",
       {{"a", "1"}, {"c", "3"}, {"d", "4"}, {"f", "6"}, {"h", "8"}},
       {{"b", "2"}, {"c", "3"}, {"d", "40"}, {"e", "5"}, {"h", "8"}, {"i", "9"}},
       {"-a", "+b=2", "~d=40", "+e=5", "-f", "+i=9"}},
      {"interleaved, wanted alone first, stored alone last",
       {{"b", "2"}, {"c", "3"}, {"e", "5"}, {"z", "26"}},
       {{"a", "1"}, {"c", "30"}, {"d", "4"}, {"e", "5"}},
       {"+a=1", "-b", "~c=30", "+d=4", "-z"}},
      {"equal at both ends, changed between",
       {{"a", "1"}, {"m", "1"}, {"z", "1"}},
       {{"a", "1"}, {"m", "2"}, {"z", "1"}},
       {"~m=2"}},
      {"changed at both ends, equal between",
       {{"a", "1"}, {"m", "1"}, {"z", "1"}},
       {{"a", "2"}, {"m", "1"}, {"z", "2"}},
       {"~a=2", "~z=2"}},
      {"nothing stored", {}, {{"a", "1"}, {"b", "2"}}, {"+a=1", "+b=2"}},
      {"nothing wanted", {{"a", "1"}, {"b", "2"}}, {}, {"-a", "-b"}},
      {"same keys, every value changed",
       {{"a", "1"}, {"b", "2"}},
       {{"a", "2"}, {"b", "1"}},
       {"~a=2", "~b=1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = write(c.stored, c.wanted);
    ASSERT_TRUE(w.result.has_value());
    // True tells the caller that something was written, which holds in each of these cases as
    // their rows differ.
    EXPECT_TRUE(*w.result);
    EXPECT_EQ(w.calls, c.calls);
  }
}

TEST(RowDifference, EqualRowsWriteNothing) {
  // Two empty sides count as equal just as two filled ones do, and no callback runs for either.
  for (const TextRows& rows : {TextRows{}, TextRows{{"a", "1"}, {"b", "2"}}}) {
    auto w = write(rows, rows);
    ASSERT_TRUE(w.result.has_value());
    EXPECT_FALSE(*w.result);
    EXPECT_TRUE(w.calls.empty());
  }
}

// The first failed write ends the walk and is returned: no later key is
// written over a half-applied object.
TEST(RowDifference, StopsAtTheFirstFailedWrite) {
  // With no failure these rows would give -a, +b=2, ~c=30, +d=4 and -e. Failing at a, b and c in
  // turn stops the walk on a removal, an insertion and an update, so each kind of write is seen to
  // end it.
  const TextRows stored = {{"a", "1"}, {"c", "3"}, {"e", "5"}};
  const TextRows wanted = {{"b", "2"}, {"c", "30"}, {"d", "4"}};
  struct Case {
    const char* fail_at;
    std::vector<std::string> calls;
  };
  for (const auto& c : std::vector<Case>{{"a", {"-a"}}, {"b", {"-a", "+b=2"}}, {"c", {"-a", "+b=2", "~c=30"}}}) {
    SCOPED_TRACE(c.fail_at);
    auto w = write(stored, wanted, c.fail_at);
    ASSERT_FALSE(w.result.has_value());
    // The callback's own error has to come back unchanged.
    EXPECT_EQ(w.result.error(), CoreError::rule("refusé"));
    EXPECT_EQ(w.calls, c.calls);
  }
}

}  // namespace
}  // namespace ombrel
