#include "crdt/read.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>

#include "crdt/doc.hpp"
#include "crdt/dump.hpp"

namespace ombrel::crdt {
namespace {

// One client writing, struct after struct: each builder call appends.
class Writer1 {
 public:
  Struct add(ContentKind kind) const {
    Struct s;
    s.id = {1, clock_};
    s.content.kind = kind;
    return s;
  }
  void finish(Struct s) {
    s.length = s.content.length();
    clock_ += s.length;
    structs_.push_back(std::move(s));
  }
  std::string update() {
    Update u;
    u.clients.push_back({1, 0, structs_});
    return encodeUpdate(u);
  }

 private:
  uint64_t clock_ = 0;
  std::vector<Struct> structs_;
};

void inParent(Struct& s, Id parent, std::string key = {}) {
  s.parent = {ParentRef::Kind::Item, "", parent};
  if (!key.empty()) {
    s.hasParentSub = true;
    s.parentSub = std::move(key);
  }
}

void after(Struct& s, Id origin) {
  s.hasOrigin = true;
  s.origin = origin;
}

// <paragraph level="2">**Hi**!{img}</paragraph> in the "default" fragment.
std::string paragraphUpdate() {
  Writer1 w;
  Struct p = w.add(ContentKind::Type);
  p.content.typeRef = TypeRef::XmlElement;
  p.content.setText("paragraph");
  p.parent = {ParentRef::Kind::Root, "default", {}};
  w.finish(std::move(p));
  Struct level = w.add(ContentKind::Any);
  level.content.values().push_back(Any::of(std::string("2")));
  inParent(level, {1, 0}, "level");
  w.finish(std::move(level));
  Struct text = w.add(ContentKind::Type);
  text.content.typeRef = TypeRef::XmlText;
  inParent(text, {1, 0});
  w.finish(std::move(text));
  Struct bold = w.add(ContentKind::Format);
  bold.content.key() = "bold";
  bold.content.setText("true");
  inParent(bold, {1, 2});
  w.finish(std::move(bold));
  Struct hi = w.add(ContentKind::String);
  hi.content.setText("Hi");
  after(hi, {1, 3});
  w.finish(std::move(hi));
  Struct unbold = w.add(ContentKind::Format);
  unbold.content.key() = "bold";
  unbold.content.setText("null");
  after(unbold, {1, 5});
  w.finish(std::move(unbold));
  Struct bang = w.add(ContentKind::String);
  bang.content.setText("!");
  after(bang, {1, 6});
  w.finish(std::move(bang));
  Struct img = w.add(ContentKind::Embed);
  img.content.setText("{\"img\":1}");
  after(img, {1, 7});
  w.finish(std::move(img));
  return w.update();
}

TEST(Read, WalksAnXmlFragmentWithFormattedText) {
  Doc doc;
  ASSERT_TRUE(doc.apply(paragraphUpdate()));
  const Type* root = doc.root("default");
  ASSERT_TRUE(root);
  auto children = arrayItems(*root);
  ASSERT_EQ(children.size(), 1u);
  const Type& paragraph = *children[0].type;
  EXPECT_EQ(paragraph.ref, TypeRef::XmlElement);
  EXPECT_EQ(paragraph.name, "paragraph");
  auto level = mapGet(paragraph, "level");
  ASSERT_TRUE(level);
  EXPECT_EQ(valueText(*level), "2");
  EXPECT_FALSE(mapGet(paragraph, "missing"));

  auto inner = arrayItems(paragraph);
  ASSERT_EQ(inner.size(), 1u);
  ASSERT_EQ(inner[0].type->ref, TypeRef::XmlText);
  auto runs = textRuns(*inner[0].type);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].text, "Hi");
  ASSERT_EQ(runs[0].attributes.size(), 1u);
  EXPECT_EQ(runs[0].attributes[0].first, "bold");
  EXPECT_TRUE(runs[0].attributes[0].second.boolean);
  EXPECT_EQ(runs[1].text, "!");
  EXPECT_TRUE(runs[1].attributes.empty());
  ASSERT_TRUE(runs[2].embed);
  EXPECT_EQ(toJson(runs[2].embed->any), "{\"img\":1}");
  EXPECT_EQ(plainText(*inner[0].type), "Hi!");

  EXPECT_EQ(dumpJson(doc, {{"default", TypeRef::XmlFragment}}),
            "{\"default\":[{\"attrs\":{\"level\":\"2\"},\"children\":[{\"text\":[{\"attributes\":{\"bold\":true},"
            "\"insert\":\"Hi\"},{\"insert\":\"!\"},{\"insert\":{\"img\":1}}]}],\"element\":\"paragraph\"}]}");
  EXPECT_EQ(inferRootKind(*root), TypeRef::XmlFragment);
}

// `n` nested formatting ranges, each with its own attribute, over a root text
// "t": format k0..k(n-1) each followed by "ab", a middle, then each range
// closed innermost first, each close followed by "cd". Run i < n carries
// i + 1 attributes and run n + j carries n - 1 - j: n * n in all, from an
// update of a few bytes per range.
std::string nestedRangesUpdate(int n, const std::string& middle) {
  Writer1 w;
  bool first = true;
  Id last{};
  auto chain = [&](Struct s) {
    if (first) s.parent = {ParentRef::Kind::Root, "t", {}};
    else after(s, last);
    first = false;
    w.finish(std::move(s));
  };
  uint64_t clock = 0;
  auto push = [&](Struct s) {
    const uint64_t len = s.content.length();
    chain(std::move(s));
    clock += len;
    last = {1, clock - 1};
  };
  auto format = [&](int i, const char* value) {
    Struct f = w.add(ContentKind::Format);
    f.content.key() = "k" + std::to_string(i);
    f.content.setText(value);
    push(std::move(f));
  };
  auto text = [&](const std::string& t) {
    Struct s = w.add(ContentKind::String);
    s.content.setText(t);
    push(std::move(s));
  };
  for (int i = 0; i < n; ++i) {
    format(i, "true");
    text("ab");
  }
  text(middle);
  for (int i = n - 1; i >= 0; --i) {
    format(i, "null");
    text("cd");
  }
  return w.update();
}

TEST(Read, OverlappingRangesAreReadRunByRun) {
  constexpr int n = 300;
  Doc doc;
  ASSERT_TRUE(doc.apply(nestedRangesUpdate(n, "--")));
  const Type* t = doc.root("t");
  ASSERT_TRUE(t);
  std::vector<std::pair<std::string, size_t>> seen;  // text, attribute count
  size_t total = 0;
  forEachTextRun(*t, [&](const TextRunView& run) {
    seen.emplace_back(std::string(run.text), run.attributes.size());
    total += run.attributes.size();
  });
  ASSERT_EQ(seen.size(), 2u * n);
  EXPECT_EQ(total, size_t{n} * n);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(seen[i], std::make_pair(std::string(i == n - 1 ? "ab--" : "ab"), size_t(i + 1))) << i;
    EXPECT_EQ(seen[n + i], std::make_pair(std::string("cd"), size_t(n - 1 - i))) << i;
  }
  // The collected form agrees, names sorted as strings.
  auto runs = textRuns(*t);
  ASSERT_EQ(runs.size(), 2u * n);
  ASSERT_EQ(runs[2].attributes.size(), 3u);
  EXPECT_EQ(runs[2].attributes[0].first, "k0");
  EXPECT_EQ(runs[2].attributes[2].first, "k2");
  EXPECT_TRUE(runs[2].attributes[1].second.boolean);
  EXPECT_TRUE(runs[2 * n - 1].attributes.empty());
  // The streamed dump is the same text as the returned one.
  std::string streamed;
  dumpJson(doc, {{"t", TypeRef::Text}}, [&](std::string_view piece) { streamed.append(piece); });
  const std::string whole = dumpJson(doc, {{"t", TypeRef::Text}});
  EXPECT_EQ(streamed, whole);
  EXPECT_EQ(whole.substr(0, 48), "{\"t\":[{\"attributes\":{\"k0\":true},\"insert\":\"ab\"},{");
}

// 3,000 ranges over 15,000 characters: a 9-million-attribute dump from a
// small update. Reading it must cost the document, not the dump's text: in a
// child whose address space is capped far below the text's size.
TEST(Read, DumpOfManyOverlappingRangesStaysInBoundedMemory) {
  constexpr int n = 3000;
  const std::string update = nestedRangesUpdate(n, std::string(3000, 'm'));
  ASSERT_LT(update.size(), 200u * 1024);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rlimit cap{};
    getrlimit(RLIMIT_AS, &cap);
    cap.rlim_cur = 512u << 20;
    if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(3);
    try {
      Doc doc;
      if (!doc.apply(update)) _exit(4);
      uint64_t colons = 0;
      dumpJson(doc, {{"t", TypeRef::Text}}, [&](std::string_view piece) {
        for (char c : piece) colons += c == ':';
      });
      // one per attribute, per run's "insert", per run's "attributes" but
      // the last run's, and one after the root name
      _exit(colons == uint64_t{n} * n + 2 * n + (2 * n - 1) + 1 ? 0 : 5);
    } catch (const std::bad_alloc&) {
      _exit(6);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "child killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no cap, 4: refused, 5: wrong text, 6: out of memory";
}

}  // namespace
}  // namespace ombrel::crdt
