// The name and kind of a trashed entry read from its root alone: the same
// answer as the whole parse, and an allocation count that does not follow the
// number of children.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "core/records/trash_snapshot.hpp"

namespace {
// Counts calls in the whole program, since the operators below replace the global ones. Its
// constant initialisation makes it usable by allocations that run before main.
std::atomic<long long> g_allocations{0};
}  // namespace

// Out of line, so that the compiler never pairs a caller's new with the free
// inside these.
[[gnu::noinline]] void* operator new(std::size_t n) {
  // Relaxed order is enough: only the total matters, and no other data is published through it.
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc may return null for a size of zero, which would look like a failure here, while
  // operator new must return a valid pointer even then.
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
// The memory comes from malloc, so both forms of delete must hand it to free. The compiler may
// choose the form with a size, so that one is replaced too.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace ombrel {
namespace {

// The reference answer: the full parse followed by the preview, with any parse error turned into
// an empty result.
std::optional<TrashEntryName> by_whole_parse(std::string_view text) {
  auto stored = parse_trash_snapshot(text, "(aperçu)");
  if (!stored) return std::nullopt;
  auto preview = trash_snapshot_preview(*stored);
  return TrashEntryName{preview.name, preview.entry_kind};
}

constexpr std::string_view kTrashedObject =
    R"({"id":"o1","object_type_id":"page","name":"Notes","icon":null,"is_template":false,)"
    R"("template_target_type_id":null,"created_at":1,"updated_at":2,"created_by":null,"updated_by":null})";

// The positional form has thirteen places: the version, four empty parts, four empty lists, the
// content, the pending flag, the name, then the children. A child is `[2]`, its version alone, as
// the places after it have defaults.
std::string many_children(std::size_t n, bool positional) {
  std::string text = positional ? "[6,null,null,null,null,[],[],[],[],null,false,\"Racine\",["
                                : R"({"snapshot_version":6,"display_name":"Racine","children":[)";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) text += ',';
    text += positional ? "[2]" : R"({"snapshot_version":2,"tags":["a","b"],"content_state":[1,2,3]})";
  }
  text += positional ? "]]" : "]}";
  return text;
}

TEST(TrashEntryName, GivesTheWholeParseAnswer) {
  const std::string object = std::string(kTrashedObject);
  // Rows that both ways refuse matter as much as the others: the short reading must not give a
  // name where the full one gives none.
  const std::string cases[] = {
      R"({"snapshot_version":6,"object":)" + object + "}",
      R"({"snapshot_version":6,"entry":{"id":"e","entry_kind":"whiteboard","parent_entry_id":null,"position":0},)"
      R"("display_name":"Plan","content_state":[1,2]})",
      R"({"snapshot_version":6,"object":)" + object + R"(,"children":[{"snapshot_version":6,"object":)" +
          object + "}]}",
      R"({"snapshot_version":2,"folder":{"id":"f","name":"Dossier","icon":null,"created_at":1,"updated_at":1,"created_by":null}})",
      R"({"snapshot_version":6,"content_pending":true,"display_name":"Distant"})",
      R"([6,null,null,null,null,[],[],[],[],null,false,"Par position",[]])",
      R"({"snapshot_version":7,"display_name":"Trop récent"})",  // not current: read as legacy, which fails
      R"({"node":{"id":"n","parent_id":null,"type":"whiteboard","name":"Ancien"},"children":[],"yjs_state":[9]})",
      R"({"node":{"id":"n","parent_id":null,"type":"page","name":"Vieux"}})",
      R"({"node":{"id":"n","type":"page"}})",
      R"({})",
      R"(not json)",
      R"({"snapshot_version":6,"tags":null})",
      R"({"snapshot_version":6,"children":{}})",
      R"({"snapshot_version":6,"content_state":"x"})",
      "",
      many_children(50, false),
      many_children(50, true),
  };
  for (const auto& text : cases) EXPECT_EQ(trash_entry_name_and_kind(text), by_whole_parse(text)) << text;
  // The loop above compares two readings with each other, so this line fixes one answer outright.
  EXPECT_EQ(trash_entry_name_and_kind(many_children(3, false)), (TrashEntryName{"Racine", "object"}));
}

long long allocations_of(const std::string& text) {
  // The text is already built when counting starts. Whatever else allocates between the two loads
  // is counted as well, but the test compares two such counts, so a constant share cancels out.
  const long long before = g_allocations.load();
  auto read = trash_entry_name_and_kind(text);
  EXPECT_TRUE(read);
  return g_allocations.load() - before;
}

TEST(TrashEntryName, AllocatesTheSameForTenOrTenThousandChildren) {
  for (bool positional : {false, true}) {
    // Both texts are built before the first measurement, so their own growth is not counted.
    const std::string few = many_children(10, positional);
    const std::string many = many_children(10'000, positional);
    EXPECT_EQ(allocations_of(few), allocations_of(many)) << positional;
  }
}

}  // namespace
}  // namespace ombrel
