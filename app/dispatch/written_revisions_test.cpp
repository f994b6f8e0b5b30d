// What a call's answer says of the revisions its own writes went through:
// a run of bumps each one more than the last, in one workspace, or nothing.
#include "app/dispatch/written_revisions.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ombrel::app {
namespace {

struct Bump {
  const char* workspace;
  std::int64_t value;
};

TEST(WrittenRevisions, OnlyAnUnbrokenRunOfOwnBumpsIsCarried) {
  const struct {
    const char* name;
    std::vector<Bump> bumps;
    std::optional<std::string> header;
  } cases[] = {
      {"no bump", {}, std::nullopt},
      {"one bump", {{"w-1", 8}}, "w-1 7 8"},
      {"three in a row", {{"w-1", 8}, {"w-1", 9}, {"w-1", 10}}, "w-1 7 10"},
      {"another writer's bump in between", {{"w-1", 8}, {"w-1", 10}}, std::nullopt},
      {"two workspaces", {{"w-1", 8}, {"w-2", 9}}, std::nullopt},
      {"an id the header cannot carry", {{"w 1", 8}}, std::nullopt},
  };
  for (const auto& c : cases) {
    WrittenRevisions written;
    for (const auto& bump : c.bumps) note_revision_bump(bump.workspace, bump.value);
    EXPECT_EQ(written.header_value(), c.header) << c.name;
  }
}

TEST(WrittenRevisions, ABumpOutsideAnyCallIsNotedNowhereAndAnInnerRecordKeepsItsOwn) {
  note_revision_bump("w-1", 3);
  WrittenRevisions outer;
  note_revision_bump("w-1", 5);
  {
    WrittenRevisions inner;
    note_revision_bump("w-1", 9);
    EXPECT_EQ(inner.header_value(), "w-1 8 9");
  }
  note_revision_bump("w-1", 6);
  EXPECT_EQ(outer.header_value(), "w-1 4 6");
}

}  // namespace
}  // namespace ombrel::app
