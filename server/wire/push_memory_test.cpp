// What reading a push body holds at most, over the body's size: the ops cost
// about as much as their text, whatever the number of ops or the shape. And
// the one failure of writing a reply, memory running out.
#include <malloc.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "server/wire/push.hpp"
#include "server/wire/replies.hpp"

namespace {

std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};
std::atomic<bool> g_refuse_large{false};  // allocations of a megabyte or more fail

}  // namespace

void* operator new(std::size_t n) {
  if (g_refuse_large.load() && n >= (1u << 20)) throw std::bad_alloc();
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  const auto size = static_cast<long long>(malloc_usable_size(p));
  const long long live = g_live.fetch_add(size) + size;
  long long peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  g_live.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace ombrel::wire {
namespace {

double peak_factor(const std::string& body) {
  const long long before = g_live.load();
  g_peak.store(before);
  {
    auto ops = read_push_body(body);
    EXPECT_TRUE(ops);
  }
  return static_cast<double>(g_peak.load() - before) / static_cast<double>(body.size());
}

std::string repeated(const std::string& element, std::size_t count) {
  std::string body = "[";
  body.reserve(count * (element.size() + 1) + 2);
  for (std::size_t i = 0; i < count; ++i) {
    if (i) body += ',';
    body += element;
  }
  body += ']';
  return body;
}

TEST(PushMemory, SmallKindsDoNotPayForTheLargest) {
  static_assert(sizeof(MetadataOp) < sizeof(PmTask));
  static_assert(sizeof(MetadataOp) <= 104);
}

// Bounds well above the measured factors (bench/wire_bench), well below what
// an op sized by its largest kind or a list grown by copies would cost.
TEST(PushMemory, PeakStaysProportionalToTheBody) {
  struct Row {
    const char* shape;
    std::string body;
    double bound;
  };
  std::string zeros = R"([{"kind":"delete_tag","id":"t","x":[0)";
  while (zeros.size() < 1'000'000) zeros += ",0";
  zeros += "]}]";
  const Row rows[] = {
      {"100,000 tiny ops", repeated(R"({"kind":"delete_tag","id":"t"})", 100'000), 4.0},
      {"100,000 tiny ops, array form", repeated(R"(["delete_tag","t"])", 100'000), 6.0},
      {"an unknown member of zeros", zeros, 64.0},
      {"127 levels, many times",
       repeated(R"({"kind":"delete_tag","id":"t","x":)" + std::string(125, '[') + std::string(125, ']') + "}", 2'000),
       64.0},
  };
  for (const auto& row : rows) {
    const double factor = peak_factor(row.body);
    EXPECT_LE(factor, row.bound) << row.shape;
    EXPECT_GT(factor, 0.0) << row.shape;
  }
}

TEST(ReplyMemory, AllocationFailureIsTheOneFailure) {
  std::vector<Tag> tags(100'000, Tag{"0b4c6f3e-8d2a-4f7b-9c1e-000000000000", "Étiquette", "#ff0000"});
  g_refuse_large.store(true);
  auto reply = write_reply(tags);
  g_refuse_large.store(false);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().text, "failed to write whole buffer");
  EXPECT_EQ(ReplyFailure::status, 500);
  EXPECT_EQ(ReplyFailure::content_type, "text/plain; charset=utf-8");
  EXPECT_TRUE(write_reply(tags));
}

}  // namespace
}  // namespace ombrel::wire
