#include "crdt/read.hpp"

#include <gtest/gtest.h>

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
  p.content.text = std::string("paragraph");
  p.parent = {ParentRef::Kind::Root, "default", {}};
  w.finish(std::move(p));
  Struct level = w.add(ContentKind::Any);
  level.content.values.push_back(Any::of(std::string("2")));
  inParent(level, {1, 0}, "level");
  w.finish(std::move(level));
  Struct text = w.add(ContentKind::Type);
  text.content.typeRef = TypeRef::XmlText;
  inParent(text, {1, 0});
  w.finish(std::move(text));
  Struct bold = w.add(ContentKind::Format);
  bold.content.key = "bold";
  bold.content.text = "true";
  inParent(bold, {1, 2});
  w.finish(std::move(bold));
  Struct hi = w.add(ContentKind::String);
  hi.content.text = "Hi";
  after(hi, {1, 3});
  w.finish(std::move(hi));
  Struct unbold = w.add(ContentKind::Format);
  unbold.content.key = "bold";
  unbold.content.text = "null";
  after(unbold, {1, 5});
  w.finish(std::move(unbold));
  Struct bang = w.add(ContentKind::String);
  bang.content.text = "!";
  after(bang, {1, 6});
  w.finish(std::move(bang));
  Struct img = w.add(ContentKind::Embed);
  img.content.text = "{\"img\":1}";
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

}  // namespace
}  // namespace ombrel::crdt
