#include "crdt/doc.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "crdt/dump.hpp"
#include "crdt/read.hpp"

namespace ombrel::crdt {
namespace {

// Builders for hand-made updates: one item each.
Struct stringItem(Id id, std::string text, std::optional<Id> origin = {}, std::optional<Id> right = {}) {
  Struct s;
  s.id = id;
  s.content.kind = ContentKind::String;
  s.content.setText(text);
  s.length = s.content.length();
  if (origin) {
    s.hasOrigin = true;
    s.origin = *origin;
  }
  if (right) {
    s.hasRightOrigin = true;
    s.rightOrigin = *right;
  }
  if (!origin && !right) {
    s.parent.kind = ParentRef::Kind::Root;
    s.parent.root = "t";
  }
  return s;
}

// A shared text as an item of `parent`.
Struct textTypeItem(Id id, ParentRef parent) {
  Struct s;
  s.id = id;
  s.length = 1;
  s.content.kind = ContentKind::Type;
  s.content.typeRef = TypeRef::Text;
  s.parent = std::move(parent);
  return s;
}

Struct mapEntry(Id id, std::string key, double value) {
  Struct s;
  s.id = id;
  s.content.kind = ContentKind::Any;
  s.content.values().push_back(Any::of(value));
  s.length = 1;
  s.parent.kind = ParentRef::Kind::Root;
  s.parent.root = "m";
  s.hasParentSub = true;
  s.parentSub = std::move(key);
  return s;
}

std::string updateOf(std::vector<Struct> structs, DeleteList deletes = {}) {
  Update u;
  for (auto& s : structs) u.clients.push_back({s.id.client, s.id.clock, {std::move(s)}});
  u.deletes = std::move(deletes);
  return encodeUpdate(u);
}

std::string textOf(const Doc& doc, std::string_view root = "t") {
  const Type* t = doc.root(root);
  return t ? plainText(*t) : std::string();
}

// Each case's updates applied one after the other to a document taking its
// shortcuts and to one held to the general path: the same outcome and the
// same document after each.
void expectEachUpdateEndsAsTheGeneralPath(const std::vector<std::vector<std::string>>& cases) {
  for (size_t c = 0; c < cases.size(); ++c) {
    Doc quick, general;
    general.generalPathOnly(true);
    for (size_t k = 0; k < cases[c].size(); ++k) {
      SCOPED_TRACE("case " + std::to_string(c) + ", update " + std::to_string(k));
      const auto a = quick.apply(cases[c][k]);
      const auto b = general.apply(cases[c][k]);
      ASSERT_EQ(a.has_value(), b.has_value());
      if (a) {
        EXPECT_EQ(a->stateVectorChanged, b->stateVectorChanged);
        EXPECT_EQ(a->deleted, b->deleted);
      } else {
        EXPECT_EQ(a.error().message, b.error().message);
      }
      EXPECT_EQ(quick.encodeStateAsUpdate(), general.encodeStateAsUpdate());
      EXPECT_EQ(quick.encodeStateVector(), general.encodeStateVector());
      EXPECT_EQ(quick.hasPending(), general.hasPending());
      EXPECT_EQ(quick.rootNames(), general.rootNames());
      EXPECT_EQ(textOf(quick), textOf(general));
      for (const auto& name : quick.rootNames()) {
        const Type* a = quick.root(name);
        const Type* b = general.root(name);
        ASSERT_TRUE(a && b) << name;
        EXPECT_EQ(a->length, b->length) << name;
        EXPECT_EQ(dumpType(*a), dumpType(*b)) << name;
      }
    }
  }
}

Doc docOf(std::initializer_list<std::string> updates) {
  Doc doc;
  for (const auto& u : updates) EXPECT_TRUE(doc.apply(u).has_value());
  return doc;
}

TEST(Doc, ConcurrentInsertsConvergeWhateverTheOrder) {
  const std::string a = updateOf({stringItem({1, 0}, "ab")});
  const std::string b = updateOf({stringItem({2, 0}, "XY")});
  const std::string c = updateOf({stringItem({3, 0}, "z", Id{1, 0}, Id{1, 1})});  // between a and b
  Doc one = docOf({a, b, c});
  Doc two = docOf({c, b, a});
  EXPECT_EQ(textOf(one), "azbXY");
  EXPECT_EQ(textOf(two), "azbXY");
  EXPECT_EQ(one.encodeStateAsUpdate(), two.encodeStateAsUpdate());
  EXPECT_FALSE(two.hasPending());
}

TEST(Doc, StructsWaitForTheirDependencies) {
  const std::string first = updateOf({stringItem({1, 0}, "a")});
  const std::string later = updateOf({stringItem({2, 0}, "b", Id{1, 0})});
  Doc doc;
  auto report = doc.apply(later);
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->stateVectorChanged);
  EXPECT_TRUE(doc.hasPending());
  EXPECT_TRUE(doc.stateVector().empty());
  // The pending struct is part of the encoded state, so nothing is lost.
  auto encoded = decodeUpdate(doc.encodeStateAsUpdate());
  ASSERT_TRUE(encoded);
  ASSERT_EQ(encoded->clients.size(), 1u);
  EXPECT_EQ(encoded->clients[0].client, 2u);

  report = doc.apply(first);
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->stateVectorChanged);
  EXPECT_FALSE(doc.hasPending());
  EXPECT_EQ(textOf(doc), "ab");
  EXPECT_EQ(doc.stateVector(), (StateVector{{1, 1}, {2, 1}}));
}

// A struct waits, whole, for a parent type another client has not sent
// yet, or after a gap in its own client's clocks (a GC struct, whose length
// is all it holds, and a text): while it waits the encoded state holds it
// as it came, and the later update then ends as in the other order.
TEST(Doc, StructsWaitWholeForAParentOfAnotherClientOrAfterAGap) {
  const Struct type = textTypeItem({1, 0}, {ParentRef::Kind::Root, "t", {}});
  Struct inType = stringItem({2, 0}, "x");
  inType.parent = {ParentRef::Kind::Item, "", {1, 0}};
  Struct gc;
  gc.kind = StructKind::Gc;
  gc.id = {1, 2};
  gc.length = 3;
  struct Case {
    const char* name;
    std::string first, later;
    Id waiting;
    uint64_t length;
  };
  const std::vector<Case> cases = {
      {"in a type of another client", updateOf({type}), updateOf({inType}), {2, 0}, 1},
      {"a GC struct after a gap", updateOf({stringItem({1, 0}, "ab")}), updateOf({gc}), {1, 2}, 3},
      {"text after a gap", updateOf({stringItem({1, 0}, "ab")}), updateOf({stringItem({1, 2}, "cde", Id{1, 1})}), {1, 2}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc;
    ASSERT_TRUE(doc.apply(c.later));
    EXPECT_TRUE(doc.hasPending());
    EXPECT_TRUE(doc.stateVector().empty());
    auto waiting = decodeUpdate(doc.encodeStateAsUpdate());
    ASSERT_TRUE(waiting);
    ASSERT_EQ(waiting->clients.size(), 1u);
    ASSERT_EQ(waiting->clients[0].structs.size(), 1u);
    EXPECT_EQ(waiting->clients[0].structs[0].id, c.waiting);
    EXPECT_EQ(waiting->clients[0].structs[0].length, c.length);
    ASSERT_TRUE(doc.apply(c.first));
    EXPECT_FALSE(doc.hasPending());
    EXPECT_EQ(doc.encodeStateAsUpdate(), docOf({c.first, c.later}).encodeStateAsUpdate());
  }
}

// A deletion of clocks this document does not hold yet waits for them, and
// goes with its state so that a copy waits for them too; an empty range
// deletes nothing and waits for nothing.
TEST(Doc, ADeletionBeyondTheStateWaitsAndGoesWithItButAnEmptyOneDoesNot) {
  struct Case {
    const char* label;
    DeleteList deletes;
    bool pending;
  };
  const Case cases[] = {
      {"past the state", {{1, {{10, 2}}}}, true},
      {"of a client unknown here", {{2, {{0, 1}}}}, true},
      {"empty, past the state", {{1, {{10, 0}}}}, false},
      {"empty, of a client unknown here", {{2, {{0, 0}}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Doc doc = docOf({updateOf({stringItem({1, 0}, "hello")})});
    ASSERT_TRUE(doc.apply(updateOf({}, c.deletes)));
    EXPECT_EQ(doc.hasPending(), c.pending);
    Doc copy;
    ASSERT_TRUE(copy.apply(doc.encodeStateAsUpdate()));
    EXPECT_EQ(copy.hasPending(), c.pending);
    EXPECT_EQ(textOf(copy), "hello");
  }
}

TEST(Doc, MapConflictKeepsTheHigherClient) {
  const std::string low = updateOf({mapEntry({1, 0}, "k", 1)});
  const std::string high = updateOf({mapEntry({2, 0}, "k", 2)});
  for (auto order : {std::vector{low, high}, std::vector{high, low}}) {
    Doc doc;
    for (const auto& u : order) ASSERT_TRUE(doc.apply(u));
    auto v = mapGet(*doc.root("m"), "k");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->any.number, 2);
    EXPECT_EQ(mapEntries(*doc.root("m")).size(), 1u);
  }
}

TEST(Doc, DeletedContentIsCollected) {
  Doc doc = docOf({updateOf({stringItem({1, 0}, "hello")})});
  auto report = doc.apply(updateOf({}, {{1, {{1, 3}}}}));
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->deleted);
  EXPECT_FALSE(report->stateVectorChanged);
  EXPECT_EQ(textOf(doc), "ho");
  auto encoded = decodeUpdate(doc.encodeStateAsUpdate());
  ASSERT_TRUE(encoded);
  const auto& structs = encoded->clients.at(0).structs;
  ASSERT_EQ(structs.size(), 3u);
  EXPECT_EQ(structs[1].content.kind, ContentKind::Deleted);
  EXPECT_EQ(structs[1].length, 3u);
  ASSERT_EQ(encoded->deletes.size(), 1u);
  EXPECT_EQ(encoded->deletes[0].second[0].clock, 1u);
  EXPECT_EQ(encoded->deletes[0].second[0].length, 3u);
}

// Deletes naming structs integrated deleted in the same update are skipped
// without a walk: wherever a range starts or ends around such runs, the
// document ends as when the same deletes arrive in an update of their own.
TEST(Doc, DeletesOverRunsIntegratedDeletedEndAsWhenAppliedLater) {
  auto run = [](Id id, uint64_t length, Id origin) {
    Struct s = stringItem(id, "", origin);
    s.content = Content{};
    s.content.deletedLength = length;
    s.length = length;
    return s;
  };
  // "ab", 3 deleted, "cd", 2 deleted, "e": clocks 0-1, 2-4, 5-6, 7-8, 9
  Update structs;
  structs.clients.push_back({1, 0, {}});
  auto& g = structs.clients.back().structs;
  g.push_back(stringItem({1, 0}, "ab"));
  g.push_back(run({1, 2}, 3, {1, 1}));
  g.push_back(stringItem({1, 5}, "cd", Id{1, 4}));
  g.push_back(run({1, 7}, 2, {1, 6}));
  g.push_back(stringItem({1, 9}, "e", Id{1, 8}));
  const std::vector<DeleteList> cases = {
      {{1, {{2, 3}}}},            // one run exactly
      {{1, {{3, 1}}}},            // inside a run
      {{1, {{2, 5}}}},            // a run and the text after it
      {{1, {{0, 3}}}},            // text, then into a run
      {{1, {{4, 4}}}},            // a run's end, text, the next run's start
      {{1, {{2, 3}, {7, 2}}}},    // both runs, one range each
      {{1, {{2, 3}, {6, 4}}}},    // a run, then text, a run and text
      {{1, {{7, 2}, {2, 3}, {3, 1}}}},  // both runs, the later first, then again inside
      {{1, {{2, 3}, {2, 3}}}},    // one run twice
      {{1, {{8, 5}}}},            // past the state: the rest waits
      {{1, {{7, 2}}}, {2, {{0, 1}}}},  // a client without structs
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE("case " + std::to_string(c));
    Update whole = structs;
    whole.deletes = cases[c];
    Doc together = docOf({encodeUpdate(whole)});
    Doc apart = docOf({encodeUpdate(structs), updateOf({}, cases[c])});
    EXPECT_EQ(together.encodeStateAsUpdate(), apart.encodeStateAsUpdate());
    EXPECT_EQ(textOf(together), textOf(apart));
    EXPECT_EQ(together.hasPending(), apart.hasPending());
  }
}

// A whole update applied to an empty document is integrated as it is read
// while it comes as the general path would take it; anything else ends that
// or starts over the general way. Each case against the general path alone.
TEST(Doc, UpdatesIntoAnEmptyDocumentEndAsTheGeneralPathLeavesThem) {
  auto groups = [](std::vector<std::vector<Struct>> byClient, DeleteList deletes = {}) {
    Update u;
    for (auto& structs : byClient) u.clients.push_back({structs.front().id.client, structs.front().id.clock, std::move(structs)});
    u.deletes = std::move(deletes);
    return encodeUpdate(u);
  };
  auto s = [](Id id, std::string text, std::optional<Id> origin = {}, std::optional<Id> right = {}) {
    return stringItem(id, std::move(text), origin, right);
  };
  Struct gc;
  gc.kind = StructKind::Gc;
  gc.id = {2, 0};
  gc.length = 2;
  Struct skip;
  skip.kind = StructKind::Skip;
  skip.id = {1, 2};
  skip.length = 1;
  const std::string typed = groups({{s({1, 0}, "ab"), s({1, 2}, "cd", Id{1, 1}), s({1, 4}, "X", Id{1, 0}, Id{1, 1})}});
  // Structs after an origin of their own client that are not text, or not
  // in a live list: a shared type, a deleted run replacing a map entry, text
  // in a type whose map entry was replaced, origins that are GC structs.
  auto after = [](Struct st, Id origin) {
    st.parent = {};
    st.hasParentSub = false;
    st.parentSub.clear();
    st.hasOrigin = true;
    st.origin = origin;
    return st;
  };
  Struct text;
  text.id = {1, 2};
  text.length = 1;
  text.content.kind = ContentKind::Type;
  text.content.typeRef = TypeRef::Text;
  Struct inText = stringItem({1, 3}, "x");
  inText.parent = {ParentRef::Kind::Item, "", {1, 2}};
  Struct deletedRun;
  deletedRun.id = {1, 1};
  deletedRun.length = 1;
  deletedRun.content.deletedLength = 1;
  Struct deletedRunAt2 = deletedRun;
  deletedRunAt2.id = {1, 2};
  Struct textInMap = text;
  textInMap.id = {1, 0};
  textInMap.parent.kind = ParentRef::Kind::Root;
  textInMap.parent.root = "m";
  textInMap.hasParentSub = true;
  textInMap.parentSub = "k";
  Struct inReplaced = stringItem({1, 2}, "a");
  inReplaced.parent = {ParentRef::Kind::Item, "", {1, 0}};
  Struct gcOne = gc;
  gcOne.id = {1, 0};
  gcOne.length = 1;
  const std::vector<std::vector<std::string>> cases = {
      // one client, in order, with a delete and then a keystroke
      {groups({{s({1, 0}, "ab"), s({1, 2}, "cd", Id{1, 1}), s({1, 4}, "X", Id{1, 0}, Id{1, 1})}}, {{1, {{1, 2}}}}),
       updateOf({s({1, 5}, "y", Id{1, 4})})},
      // two clients by decreasing id, the higher naming the lower from its first struct, then from its second
      {groups({{s({9, 0}, "p", Id{1, 1})}, {s({1, 0}, "ab")}})},
      {groups({{s({9, 0}, "p"), s({9, 1}, "q", Id{1, 0})}, {s({1, 0}, "ab")}}, {{9, {{0, 1}}}})},
      // groups by increasing id, a client twice
      {groups({{s({1, 0}, "ab")}, {s({9, 0}, "p", Id{1, 1})}})},
      {groups({{s({1, 0}, "ab")}, {s({1, 0}, "abc")}})},
      // a gap, a skip, a GC struct, map entries replacing each other
      {groups({{s({1, 3}, "late", Id{1, 2})}}), typed},
      {groups({{s({1, 0}, "ab"), skip, s({1, 3}, "z", Id{1, 2})}}), groups({{s({1, 2}, "c", Id{1, 1})}})},
      {groups({{gc}, {s({1, 0}, "ab")}})},
      {groups({{mapEntry({1, 0}, "k", 1), mapEntry({1, 1}, "k", 2), mapEntry({1, 2}, "j", 3)}})},
      // refused whole, with the same text, in the structs or in the delete set; then usable
      {typed.substr(0, typed.size() - 4), typed},
      {typed.substr(0, typed.size() - 1) + std::string("\x01\x01", 2), typed},
      // deletes of what is not there yet
      {groups({{s({1, 0}, "ab")}}, {{1, {{1, 4}}}, {5, {{0, 1}}}}), typed},
      // not text in a live list after its origin (see `after`)
      {groups({{s({1, 0}, "ab"), after(text, {1, 1}), inText}})},
      {groups({{mapEntry({1, 0}, "k", 1), after(deletedRun, {1, 0}), after(mapEntry({1, 2}, "k", 2), {1, 1})}})},
      {groups({{textInMap, after(mapEntry({1, 1}, "k", 2), {1, 0}), inReplaced, s({1, 3}, "b", Id{1, 2})}})},
      {groups({{gcOne, s({1, 1}, "a"), s({1, 2}, "X", Id{1, 1}, Id{1, 0})}})},
      {groups({{gc, s({2, 2}, "x", Id{2, 1})}})},
      // text linked between two others; then a struct placed by its right
      // origin alone, from a higher client, goes after their left neighbour
      {groups({{s({1, 0}, "a"), s({1, 1}, "c", Id{1, 0}), s({1, 2}, "b", Id{1, 0}, Id{1, 1})}}),
       updateOf({s({5, 0}, "Z", {}, Id{1, 2})})},
      // a deleted run after text: the update deleted something
      {groups({{s({1, 0}, "ab"), after(deletedRunAt2, {1, 1}), s({1, 3}, "c", Id{1, 2})}}, {{1, {{2, 1}}}})},
  };
  expectEachUpdateEndsAsTheGeneralPath(cases);
}

TEST(Doc, SplittingASurrogatePairLeavesReplacementCharacters) {
  Doc doc = docOf({updateOf({stringItem({1, 0}, "\xf0\x9f\x98\x80")})});  // 😀, two UTF-16 units
  ASSERT_TRUE(doc.apply(updateOf({}, {{1, {{1, 1}}}})));
  EXPECT_EQ(textOf(doc), "\xef\xbf\xbd");
}

TEST(Doc, DeletesOfUnknownStructsWait) {
  Doc doc;
  ASSERT_TRUE(doc.apply(updateOf({}, {{7, {{0, 1}}}})));
  EXPECT_TRUE(doc.hasPending());
  auto encoded = decodeUpdate(doc.encodeStateAsUpdate());
  ASSERT_TRUE(encoded);
  EXPECT_EQ(encoded->deletes.size(), 1u);
  ASSERT_TRUE(doc.apply(updateOf({stringItem({7, 0}, "xy")})));
  EXPECT_EQ(textOf(doc), "y");
  EXPECT_FALSE(doc.hasPending());
}

TEST(Doc, DeletingATypeDeletesAndCollectsItsChildren) {
  Struct holder = textTypeItem({1, 0}, {ParentRef::Kind::Root, "m", {}});
  holder.hasParentSub = true;
  holder.parentSub = "body";
  Struct child = stringItem({1, 1}, "inner");
  child.parent = {ParentRef::Kind::Item, "", {1, 0}};
  Update u;
  u.clients.push_back({1, 0, {}});
  u.clients[0].structs.push_back(holder);
  u.clients[0].structs.push_back(child);
  Doc doc = docOf({encodeUpdate(u)});
  auto body = mapGet(*doc.root("m"), "body");
  ASSERT_TRUE(body && body->type);
  EXPECT_EQ(plainText(*body->type), "inner");

  ASSERT_TRUE(doc.apply(updateOf({}, {{1, {{0, 1}}}})));
  EXPECT_FALSE(mapGet(*doc.root("m"), "body"));
  auto encoded = decodeUpdate(doc.encodeStateAsUpdate());
  ASSERT_TRUE(encoded);
  const auto& structs = encoded->clients.at(0).structs;
  ASSERT_EQ(structs.size(), 2u);
  EXPECT_EQ(structs[0].content.kind, ContentKind::Deleted);
  EXPECT_EQ(structs[1].kind, StructKind::Gc);
  EXPECT_EQ(encoded->deletes.at(0).second.at(0).length, 6u);
}

std::string bytesOf(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// Fixture made with yjs 13.6.33. Client 1 holds an array whose child (clock 6)
// was already collected, and a map at clock 1 whose entries "title" (2), "b"
// (3), "2" (4) and "a" (5) are all deleted; client 2 overwrote "b" and "a", so
// only "title" and "2" are still their keys' current items. Deleting the map
// must revisit those two keys in the order they were first set, not sorted:
// "2" first merges clocks 2..5, then "title" reaches the older GC at 6.
TEST(Doc, DeletingAMapMergesItsCollectedEntriesAsFarAsYjs) {
  const std::string state = bytesOf(
      "02020200a80103017d02a80105017d0207010001010161018701000121000101057469746c6501210001010162012100010101"
      "320121000101016101000101010200010205");
  const std::string deleteMap = bytesOf("00020201000201010007");
  const std::string expected = bytesOf("02010200000202010001010161020005020201000201010007");
  Doc doc = docOf({state, deleteMap});
  EXPECT_EQ(doc.encodeStateAsUpdate(), expected);
}

TEST(Doc, MalformedUpdatesAreRefusedWholeWithAStableText) {
  Doc doc = docOf({updateOf({stringItem({1, 0}, "keep")})});
  const std::string before = doc.encodeStateAsUpdate();
  const std::string good = updateOf({stringItem({2, 0}, "more")}, {{1, {{0, 4}}}});
  for (size_t cut = 1; cut < good.size(); ++cut) {
    const std::string truncated = good.substr(0, cut);
    auto a = doc.apply(truncated);
    ASSERT_FALSE(a) << cut;
    EXPECT_EQ(a.error().message, doc.apply(truncated).error().message);
    // the document reads into its items, decodeUpdate into Structs: one reader, one text
    EXPECT_EQ(a.error().message, decodeUpdate(truncated).error().message) << cut;
    EXPECT_EQ(doc.encodeStateAsUpdate(), before);
  }
  EXPECT_FALSE(doc.apply(std::string("\x01\x01\x05\x00\x00\x00\x00", 7)));  // a zero-length GC run
}

TEST(Doc, DiffAgainstAStateVectorHoldsOnlyWhatIsMissing) {
  Doc doc = docOf({updateOf({stringItem({1, 0}, "abc")}), updateOf({stringItem({2, 0}, "d", Id{1, 2})})});
  Doc peer = docOf({updateOf({stringItem({1, 0}, "abc")})});
  auto diff = doc.encodeDiff(peer.encodeStateVector());
  ASSERT_TRUE(diff);
  auto decoded = decodeUpdate(*diff);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->clients.size(), 1u);
  EXPECT_EQ(decoded->clients[0].client, 2u);
  ASSERT_TRUE(peer.apply(*diff));
  EXPECT_EQ(peer.encodeStateAsUpdate(), doc.encodeStateAsUpdate());
  EXPECT_FALSE(doc.encodeDiff("\x05"));
}

// From yjs 13.6.33 (crdt/compat/unit-fixtures.mjs): the state of a text of
// many pieces (15, 16 and 17 bytes, runs split by deletes, bold over part
// of them, an embed, a concurrent insert of client 2 at client 1's place),
// once in ASCII and once with characters of more bytes than UTF-16 units,
// and its text as Y.Text#toString reads it. The text is read whole the
// same whichever way the state was applied.
TEST(Doc, ATextOfManyPiecesReadsAsYjsReadsIt) {
  const struct {
    std::string state, text;
  } cases[] = {
      {bytesOf(
           "02010200c40109010a107369787465656e20313620627974657312010004010174036669668101020284010402656e840106"
           "0320627984010902746584010b07732e2e736978748401120365656e810115018401161962797465732e2e2e736576656e74"
           "65656e2062797465732e2ec60106010704626f6c640474727565c60112011304626f6c64046e756c6cc6010b010c04626f6c"
           "64046e756c6cc50132010c097b22696d67223a317dc60133010c04626f6c640474727565c40109010a0378797a440100057a"
           "7a7a7a7ac1013c010003c4013f01000c7a7a7a7a7a7a7a7a7a7a7a7a010103030216013d03"),
       "zzzzzzzzzzzzzzzzzfifen byxyzsixteen 16 bytestes..sixteenbytes...seventeen bytes.."},
      {bytesOf(
           "02010200c40109010a18e4b8ade69687e5ad97e7aca6c3a9c3a9f09f9880f09f988012010004010174036669668101020284"
           "010402656e8401060320627984010902746584010b07732e2e736978748401120365656e810115018401161962797465732e"
           "2e2e736576656e7465656e2062797465732e2ec60106010704626f6c640474727565c60112011304626f6c64046e756c6cc6"
           "010b010c04626f6c64046e756c6cc50132010c097b22696d67223a317dc60133010c04626f6c640474727565c40109010a03"
           "78797a4401000fe4b8ade4b8ade4b8ade4b8ade4b8adc1013c010003c4013f010024e4b8ade4b8ade4b8ade4b8ade4b8ade4"
           "b8ade4b8ade4b8ade4b8ade4b8ade4b8ade4b8ad010103030216013d03"),
       "中中中中中中中中中中中中中中中中中fifen byxyz中文字符éé😀😀tes..sixteenbytes...seventeen bytes.."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Doc streamed, general;
    general.generalPathOnly(true);
    ASSERT_TRUE(streamed.apply(c.state));
    ASSERT_TRUE(general.apply(c.state));
    EXPECT_EQ(textOf(streamed), c.text);
    EXPECT_EQ(textOf(general), c.text);
    EXPECT_EQ(streamed.encodeStateAsUpdate(), c.state);
  }
}

// From yjs 13.6.33 (crdt/compat/unit-fixtures.mjs): clients 1 and 2 each set
// key "k" of map "m" ("a", "b") without seeing each other, and the state of
// a yjs doc that applied client 1's update, then client 2's. The second
// lands to the right of the first, and integrating it deletes the first:
// neither update carries that delete.
TEST(Doc, SettingAMapKeyDeletesItsPreviousValueAsYjsDoes) {
  const std::string byClient1 = bytesOf("010101002801016d016b0177016100");
  const std::string byClient2 = bytesOf("010102002801016d016b0177016200");
  const std::string yjsState = bytesOf("020102002801016d016b017701620101002101016d016b010101010001");
  Doc doc;
  ASSERT_TRUE(doc.apply(byClient1));
  auto report = doc.apply(byClient2);
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->deleted);
  EXPECT_EQ(doc.encodeStateAsUpdate(), yjsState);
  auto v = mapGet(*doc.root("m"), "k");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->any.string, "b");
}

// From yjs 13.6.33 (crdt/compat/unit-fixtures.mjs): client 1 typed "abc"
// (no origin), then client 2 typed "XYZ" before it (a right origin only);
// the state, and the diff yjs writes for a peer at {1: 1, 2: 1}, which
// starts both items at their second unit: each gets the unit before as
// origin, and "YZ" keeps its right origin.
// An item keeps a clock of its own client in 32 bits and any other origin
// whole: origins past 2^32 and in another client's structs come back as
// they were given, through splits, both paths and a re-read state.
TEST(Doc, OriginsPastA32BitClockOrInAnotherClientAreKeptWhole) {
  const uint64_t k = (uint64_t{1} << 32) - 1;  // the last clock 32 bits hold
  Struct deletedRun = stringItem({1, 0}, "");
  deletedRun.content = Content{};
  deletedRun.content.deletedLength = k;
  deletedRun.length = k;
  Update first;
  first.clients.push_back({1, 0, {std::move(deletedRun), stringItem({1, k}, "ab", Id{1, k - 1})}});
  const std::string ab = encodeUpdate(first);
  const std::string x = updateOf({stringItem({2, 0}, "x", Id{1, k + 1})});            // after "b"
  const std::string c = updateOf({stringItem({1, k + 2}, "c", Id{1, k}, Id{1, k + 1})});  // between "a" and "b"
  expectEachUpdateEndsAsTheGeneralPath({{ab, x, c}, {ab, c, x}});
  const Doc doc = docOf({ab, x, c});
  EXPECT_EQ(textOf(doc), "acbx");
  const std::string state = doc.encodeStateAsUpdate();
  auto decoded = decodeUpdate(state);
  ASSERT_TRUE(decoded);
  std::map<std::pair<uint64_t, uint64_t>, std::pair<std::optional<Id>, std::optional<Id>>> origins;
  for (const auto& g : decoded->clients)
    for (const auto& s : g.structs)
      if (s.kind == StructKind::Item && s.content.kind == ContentKind::String)
        origins[{s.id.client, s.id.clock}] = {s.hasOrigin ? std::optional(s.origin) : std::nullopt,
                                              s.hasRightOrigin ? std::optional(s.rightOrigin) : std::nullopt};
  using Origins = std::pair<std::optional<Id>, std::optional<Id>>;
  EXPECT_EQ(origins[std::pair(uint64_t{1}, k)], Origins(Id{1, k - 1}, std::nullopt));
  EXPECT_EQ(origins[std::pair(uint64_t{1}, k + 1)], Origins(Id{1, k}, std::nullopt));
  EXPECT_EQ(origins[std::pair(uint64_t{1}, k + 2)], Origins(Id{1, k}, Id{1, k + 1}));
  EXPECT_EQ(origins[std::pair(uint64_t{2}, 0)], Origins(Id{1, k + 1}, std::nullopt));
  const Doc again = docOf({state});
  EXPECT_EQ(textOf(again), "acbx");
  EXPECT_EQ(again.encodeStateAsUpdate(), state);
}

// An item keeps its clock and length in 32 bits each, whole out of line
// beyond: such an item placed after a GC struct becomes one itself, its
// other out-of-line fields (an origin in another client's structs) dropped
// and its clock and length kept, merged with the GC struct before it.
TEST(Doc, AnItemPastA32BitClockThatBecomesGcKeepsItsClockAndLength) {
  const uint64_t m = uint64_t{1} << 32;
  Struct gc;
  gc.kind = StructKind::Gc;
  gc.id = {1, 0};
  gc.length = m + 5;
  Update first;
  first.clients.push_back({1, 0, {std::move(gc)}});
  const std::string collected = encodeUpdate(first);
  const std::string after = updateOf({stringItem({1, m + 5}, "ab", Id{2, 0})});
  const std::string other = updateOf({stringItem({2, 0}, "x", Id{1, m + 4})});
  expectEachUpdateEndsAsTheGeneralPath({{collected, other, after}, {other, after, collected}});
  const Doc doc = docOf({collected, other, after});
  EXPECT_EQ(doc.stateVector(), (StateVector{{1, m + 7}, {2, 1}}));
  EXPECT_FALSE(doc.hasPending());
  const std::string state = doc.encodeStateAsUpdate();
  auto decoded = decodeUpdate(state);
  ASSERT_TRUE(decoded);
  for (const auto& g : decoded->clients)
    for (const auto& s : g.structs) EXPECT_EQ(s.kind, StructKind::Gc) << s.id.client;
  const Doc again = docOf({state});
  EXPECT_EQ(again.stateVector(), doc.stateVector());
  EXPECT_EQ(again.encodeStateAsUpdate(), state);
}

// Text typed past a 32-bit clock joins the struct before it as any text
// does, as Yjs joins them: its origin, that struct's last clock, is kept
// whole out of line and compared whole.
TEST(Doc, TextTypedPastA32BitClockMergesIntoOneStruct) {
  const uint64_t m = uint64_t{1} << 32;
  Struct deletedRun = stringItem({1, 0}, "");
  deletedRun.content = Content{};
  deletedRun.content.deletedLength = m;
  deletedRun.length = m;
  Update first;
  first.clients.push_back({1, 0, {std::move(deletedRun)}});
  const std::vector<std::string> typed{encodeUpdate(first), updateOf({stringItem({1, m}, "a", Id{1, m - 1})}),
                                       updateOf({stringItem({1, m + 1}, "b", Id{1, m})}),
                                       updateOf({stringItem({1, m + 2}, "c", Id{1, m + 1})})};
  expectEachUpdateEndsAsTheGeneralPath({typed});
  Doc doc;
  for (const auto& u : typed) ASSERT_TRUE(doc.apply(u));
  EXPECT_EQ(textOf(doc), "abc");
  auto decoded = decodeUpdate(doc.encodeStateAsUpdate());
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->clients.size(), 1u);
  const auto& structs = decoded->clients[0].structs;
  ASSERT_EQ(structs.size(), 2u);
  EXPECT_EQ(structs[1].id, (Id{1, m}));
  EXPECT_EQ(structs[1].content.str(), "abc");
}

// A GC struct reaching into what the document holds is integrated from
// its first unknown clock on, not laid over the structs already there.
TEST(Doc, AGcStructPartlyKnownIsIntegratedFromItsFirstUnknownClock) {
  Struct gc;
  gc.kind = StructKind::Gc;
  gc.id = {1, 2};
  gc.length = 8;
  Update late;
  late.clients.push_back({1, 2, {std::move(gc)}});
  const std::vector<std::string> updates{updateOf({stringItem({1, 0}, "abcde")}), encodeUpdate(late)};
  expectEachUpdateEndsAsTheGeneralPath({updates});
  Doc doc;
  for (const auto& u : updates) ASSERT_TRUE(doc.apply(u));
  EXPECT_EQ(doc.stateVector(), (StateVector{{1, 10}}));
  EXPECT_EQ(textOf(doc), "abcde");
  const std::string state = doc.encodeStateAsUpdate();
  auto decoded = decodeUpdate(state);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->clients.size(), 1u);
  const auto& structs = decoded->clients[0].structs;
  ASSERT_EQ(structs.size(), 2u);
  EXPECT_EQ(structs[1].kind, StructKind::Gc);
  EXPECT_EQ(structs[1].id, (Id{1, 5}));
  EXPECT_EQ(structs[1].length, 5u);
  EXPECT_EQ(docOf({state}).stateVector(), doc.stateVector());
  // Known whole now, to the client's last clock: applying it again changes nothing.
  ASSERT_TRUE(doc.apply(updates[1]));
  EXPECT_EQ(doc.encodeStateAsUpdate(), state);
  EXPECT_EQ(doc.stateVector(), (StateVector{{1, 10}}));
}

// A client's list finds a struct by its clock's distance from its run's
// first, in 32 bits: structs further apart than that start runs of their
// own, and a struct cut off just before a run whose last is within that
// reach of it or not joins the run before, or that run, or one of its own.
// Each insertion after that lands where its origins say, found through
// every run, in either order of the updates.
TEST(Doc, StructsFurtherApartThanA32BitClockAreFoundWhereTheyAre) {
  const uint64_t m = uint64_t{1} << 32;
  auto deletedRun = [](Id id, uint64_t length, std::optional<Id> origin) {
    Struct s = stringItem(id, "", origin);
    s.content = Content{};
    s.content.deletedLength = length;
    s.length = length;
    return s;
  };
  for (const uint64_t secondRun : {m - 20, m - 2}) {
    SCOPED_TRACE(secondRun);
    // a deleted run from 0, "p" at p0, a deleted run, "tuv" at t0, a deleted
    // run, "w" at w0 (a letter apart, so that no two runs merge)
    const uint64_t p0 = m + 10, t0 = p0 + 1 + secondRun, w0 = t0 + 3 + m;
    Update first;
    first.clients.push_back({1, 0, {deletedRun({1, 0}, p0, {}), stringItem({1, p0}, "p", Id{1, p0 - 1}),
                                    deletedRun({1, p0 + 1}, secondRun, Id{1, p0}), stringItem({1, t0}, "tuv", Id{1, t0 - 1}),
                                    deletedRun({1, t0 + 3}, m, Id{1, t0 + 2}), stringItem({1, w0}, "w", Id{1, w0 - 1})}});
    std::vector<std::string> updates{encodeUpdate(first)};
    // client 2's letters, each between two units of client 1's structs
    const std::vector<std::pair<std::string, uint64_t>> between{
        {"a", 7}, {"x", m - 1}, {"e", 9}, {"b", m + 6}, {"z", p0 + 3}, {"c", t0}, {"d", t0 + 8}};
    uint64_t clock = 0;
    for (const auto& [letter, at] : between)
      updates.push_back(updateOf({stringItem({2, clock++}, letter, Id{1, at}, Id{1, at + 1})}));
    updates.push_back(updateOf({stringItem({2, clock}, "y", Id{1, w0})}));
    std::vector<std::string> reversed{updates.front()};
    reversed.insert(reversed.end(), updates.rbegin(), updates.rend() - 1);
    expectEachUpdateEndsAsTheGeneralPath({updates, reversed});
    for (const auto& order : {updates, reversed}) {
      Doc doc;
      for (const auto& u : order) ASSERT_TRUE(doc.apply(u));
      EXPECT_EQ(textOf(doc), "aexbpztcuvdwy");
      const std::string state = doc.encodeStateAsUpdate();
      const Doc again = docOf({state});
      EXPECT_EQ(textOf(again), "aexbpztcuvdwy");
      EXPECT_EQ(again.encodeStateAsUpdate(), state);
    }
  }
}

TEST(Doc, AnItemWrittenFromItsMiddleGetsTheOriginsYjsWrites) {
  const std::string state = bytesOf("020102004401000358595a010100040101740361626300");
  const std::string yjsDiff = bytesOf("02010201c40200010002595a01010184010002626300");
  Doc doc = docOf({state});
  EXPECT_EQ(doc.encodeStateAsUpdate(), state);
  EXPECT_EQ(doc.encodeStateAsUpdate({{1, 1}, {2, 1}}), yjsDiff);
  // From its second clock, an item placed after another client's: the
  // origin written is its own clock before, not the origin it holds.
  Doc typed = docOf({updateOf({stringItem({1, 0}, "a")}), updateOf({stringItem({2, 0}, "q", Id{1, 0})}),
                     updateOf({stringItem({1, 1}, "xyz", Id{2, 0})})});
  ASSERT_EQ(textOf(typed), "aqxyz");
  auto diff = decodeUpdate(typed.encodeStateAsUpdate({{1, 2}, {2, 1}}));
  ASSERT_TRUE(diff);
  ASSERT_EQ(diff->clients.size(), 1u);
  ASSERT_EQ(diff->clients[0].structs.size(), 1u);
  const Struct& rest = diff->clients[0].structs[0];
  EXPECT_EQ(rest.id, (Id{1, 2}));
  EXPECT_EQ(rest.content.str(), "yz");
  EXPECT_TRUE(rest.hasOrigin);
  EXPECT_EQ(rest.origin, (Id{1, 1}));
}

}  // namespace
}  // namespace ombrel::crdt

namespace ombrel::crdt {
namespace {

TEST(Doc, ManyConcurrentInsertsAtOnePlaceStayOrderedByClient) {
  Update u;
  for (uint64_t client = 3000; client >= 1; --client) {
    Struct s = stringItem({client, 0}, "x");
    u.clients.push_back({client, 0, {std::move(s)}});
  }
  Doc doc;
  ASSERT_TRUE(doc.apply(encodeUpdate(u)));
  const Type* t = doc.root("t");
  ASSERT_TRUE(t);
  uint64_t previous = 0;
  size_t count = 0;
  for (const Item* n = t->start; n; n = n->right, ++count) {
    EXPECT_GT(n->client(), previous);
    previous = n->client();
  }
  EXPECT_EQ(count, 3000u);
}

}  // namespace
}  // namespace ombrel::crdt

namespace ombrel::crdt {
namespace {

// Two stacked structs of one client end up pending (b1 waits for b0, b0
// for a2, a1 for b5): what the pending part encodes must stay whole.
TEST(Doc, PendingStructsFromATangledUpdateStayEncodable) {
  using Ids = std::vector<std::pair<uint64_t, uint64_t>>;
  struct Case {
    const char* name;
    std::vector<Struct> b;
    Ids pending;  // as yjs 13.6.33 encodes the same update after applying it
  };
  const Case cases[] = {
      // b0 is dropped by the pending bookkeeping, the rest stays.
      {"b0 b1", {stringItem({2, 0}, "w", Id{1, 2}), stringItem({2, 1}, "v", Id{2, 0})}, {{2, 1}, {1, 0}, {1, 1}, {1, 2}}},
      // b1, met again on the stack, stands alone for its client: b2 after it goes too.
      {"b0 b1 b2",
       {stringItem({2, 0}, "w", Id{1, 2}), stringItem({2, 1}, "v", Id{2, 0}), stringItem({2, 2}, "u", Id{2, 1})},
       {{2, 1}, {1, 0}, {1, 1}, {1, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Update u;
    u.clients.push_back({2, 0, c.b});
    u.clients.push_back({1, 0, {stringItem({1, 0}, "x"), stringItem({1, 1}, "y", Id{2, 5}), stringItem({1, 2}, "z", Id{1, 1})}});
    Doc doc;
    ASSERT_TRUE(doc.apply(encodeUpdate(u)));
    EXPECT_TRUE(doc.hasPending());
    EXPECT_EQ(textOf(doc), "x");
    auto encoded = decodeUpdate(doc.encodeStateAsUpdate());
    ASSERT_TRUE(encoded);
    Ids ids;
    for (const auto& g : encoded->clients)
      for (const auto& s : g.structs)
        if (s.kind == StructKind::Item) ids.emplace_back(s.id.client, s.id.clock);
    EXPECT_EQ(ids, c.pending);
  }
}

// `depth` maps, each the value of key "k" in the one before, under the root
// map "m", all from client 7 in one group.
std::string nestedMaps(uint64_t depth) {
  Update u;
  u.clients.push_back({7, 0, {}});
  for (uint64_t i = 0; i < depth; ++i) {
    Struct s;
    s.id = {7, i};
    s.length = 1;
    s.content.kind = ContentKind::Type;
    s.content.typeRef = TypeRef::Map;
    if (i == 0) s.parent = {ParentRef::Kind::Root, "m", {}};
    else s.parent = {ParentRef::Kind::Item, "", {7, i - 1}};
    s.hasParentSub = true;
    s.parentSub = "k";
    u.clients[0].structs.push_back(std::move(s));
  }
  return encodeUpdate(u);
}

// Nesting is as deep as the update makes it: every level is integrated (as
// yjs does), read, rendered and deleted without recursion.
TEST(Doc, TypesNestedAnyDepthAreKeptReadAndDeleted) {
  for (uint64_t depth : {5000u, 100000u}) {
    Doc doc;
    ASSERT_TRUE(doc.apply(nestedMaps(depth)));
    const Type* t = doc.root("m");
    ASSERT_TRUE(t);
    uint64_t levels = 0;
    while (auto v = mapGet(*t, "k")) {
      ASSERT_EQ(v->kind, Value::Kind::Type);
      t = v->type;
      ++levels;
    }
    EXPECT_EQ(levels, depth);
    auto state = decodeUpdate(doc.encodeStateAsUpdate());
    ASSERT_TRUE(state);
    ASSERT_EQ(state->clients.size(), 1u);
    uint64_t items = 0;
    for (const auto& st : state->clients[0].structs) items += st.kind == StructKind::Item;
    EXPECT_EQ(items, depth) << "nested types became garbage";

    std::string expected;
    for (uint64_t i = 0; i < depth; ++i) expected += "{\"k\":";
    expected += "{}";
    for (uint64_t i = 0; i < depth; ++i) expected += "}";
    EXPECT_TRUE(dumpJson(doc, {{"m", TypeRef::Map}}) == "{\"m\":" + expected + "}") << "dump at depth " << depth;

    // Deleting the outermost deletes and collects every level below it.
    ASSERT_TRUE(doc.apply(updateOf({}, {{7, {{0, 1}}}})));
    EXPECT_EQ(dumpJson(doc, {{"m", TypeRef::Map}}), "{\"m\":{}}");
    state = decodeUpdate(doc.encodeStateAsUpdate());
    ASSERT_TRUE(state);
    ASSERT_EQ(state->clients[0].structs.size(), 2u);
    EXPECT_EQ(state->clients[0].structs[1].kind, StructKind::Gc);
    EXPECT_EQ(state->clients[0].structs[1].length, depth - 1);
  }
}

// Single-struct updates take a shortcut past the pending bookkeeping; the
// same updates through the general path must leave every observable the
// same after each step: report, error text, encoded state, state vector.
TEST(Doc, SingleStructUpdatesEndAsTheGeneralPathLeavesThem) {
  auto item = [](Id id, std::string text, std::optional<Id> origin = {}, std::optional<Id> right = {}) {
    return updateOf({stringItem(id, std::move(text), origin, right)});
  };
  auto dels = [](uint64_t client, uint64_t clock, uint64_t length) { return updateOf({}, {{client, {{clock, length}}}}); };
  Struct gc;
  gc.kind = StructKind::Gc;
  gc.id = {3, 0};
  gc.length = 2;
  Struct tombstone = stringItem({1, 3}, "", Id{1, 2});
  tombstone.content = Content{};
  tombstone.content.deletedLength = 2;
  tombstone.length = 2;
  Update twoGroups;  // of one client: only the later counts
  twoGroups.clients.push_back({1, 5, {stringItem({1, 5}, "q", Id{1, 4})}});
  twoGroups.clients.push_back({1, 5, {}});
  const std::string typed = item({1, 0}, "abc");
  // A struct of another kind, or in another root, placed as `item` places text.
  auto embed = [](Id id, std::optional<Id> origin) {
    Struct s = stringItem(id, "", origin);
    s.content.kind = ContentKind::Embed;
    s.content.setText(R"({"image":"x.png"})");
    s.length = 1;
    return updateOf({std::move(s)});
  };
  auto format = [](Id id, std::optional<Id> origin) {
    Struct s = stringItem(id, "", origin);
    s.content.kind = ContentKind::Format;
    s.content.key() = "bold";
    s.content.setText("true");
    s.length = 1;
    return updateOf({std::move(s)});
  };
  auto inRoot = [](Id id, std::string text, std::string root) {
    Struct s = stringItem(id, std::move(text));
    s.parent.root = std::move(root);
    return updateOf({std::move(s)});
  };
  auto keyed = [](Id id, std::string text, std::optional<Id> origin = {}) {
    Struct s = stringItem(id, std::move(text), origin);
    if (!origin) {
      s.parent.root = "m";
      s.hasParentSub = true;
      s.parentSub = "k";
    }
    return updateOf({std::move(s)});
  };
  Struct holder = stringItem({3, 0}, "");
  holder.content.kind = ContentKind::Type;
  holder.content.typeRef = TypeRef::Text;
  holder.length = 1;
  Struct inner = stringItem({4, 0}, "ab");
  inner.parent.kind = ParentRef::Kind::Item;
  inner.parent.item = {3, 0};
  const std::string keystroke = item({1, 9}, "z", Id{1, 8}, Id{1, 1});
  std::string badText = keystroke;
  badText[badText.size() - 2] = '\xff';  // the text's one byte, before the empty delete set
  const std::vector<std::vector<std::string>> cases = {
      // typing, a keystroke in the middle of merged text, deleting, typing after a deletion
      {item({1, 0}, "a"), item({1, 1}, "b", Id{1, 0}), item({1, 2}, "c", Id{1, 1}), item({1, 3}, "X", Id{1, 0}, Id{1, 1}),
       dels(1, 1, 1), item({1, 4}, "d", Id{1, 2}), dels(1, 3, 2), item({1, 5}, "e", Id{1, 4})},
      // two clients at one place, then typing on after the other's insert
      {typed, item({2, 0}, "y", Id{1, 2}), item({1, 3}, "z", Id{1, 2}), item({2, 1}, "w", Id{2, 0}),
       item({3, 0}, "v", Id{1, 0}, Id{1, 1}), item({3, 1}, "u", Id{3, 0})},
      // known in part, known whole, a dependency missing then arriving
      {typed, item({1, 1}, "bcd", Id{1, 0}), typed, item({2, 0}, "p", Id{1, 9}), item({1, 4}, "e", Id{1, 3}),
       item({1, 5}, "fghij", Id{1, 4}), item({1, 10}, "k", Id{1, 9})},
      // a delete waiting for its struct, a struct with a delete in one update
      {dels(5, 0, 1), item({5, 0}, "xy"), typed, updateOf({stringItem({1, 3}, "d", Id{1, 2})}, {{1, {{0, 2}}}})},
      // map entries replacing each other, a GC struct, a deleted run, two groups of one client
      {updateOf({mapEntry({1, 0}, "k", 1)}), updateOf({mapEntry({2, 0}, "k", 2)}), updateOf({mapEntry({1, 1}, "k", 3)}),
       updateOf({gc}), typed, updateOf({tombstone}), encodeUpdate(twoGroups)},
      // refused whole, with the same text
      {typed, typed.substr(0, typed.size() - 3), item({1, 3}, "d", Id{1, 2}), std::string("\x01\x01", 2)},
      // keystrokes typed on after their client's last item: at the end, text of two UTF-16 units, before a
      // right neighbour, one already known, invalid UTF-8, cut short, bytes after the end, with a delete,
      // one a clock ahead (it waits)
      {typed, item({1, 3}, "d", Id{1, 2}), item({1, 4}, "\xC3\xA9", Id{1, 3}), item({1, 5}, "\xF0\x9F\x98\x80", Id{1, 4}),
       item({1, 7}, "x", Id{1, 0}, Id{1, 1}), item({1, 8}, "y", Id{1, 7}, Id{1, 1}), item({1, 8}, "y", Id{1, 7}, Id{1, 1}),
       badText, keystroke.substr(0, keystroke.size() - 1), keystroke + "\x07",
       updateOf({stringItem({1, 10}, "k", Id{1, 9}, Id{1, 1})}, {{1, {{0, 1}}}}), item({1, 12}, "w", Id{1, 11})},
      // the origin not the client's last character; the right origin in another root
      {typed, item({1, 3}, "d", Id{1, 1}), inRoot({1, 4}, "u", "u"), item({1, 5}, "g", Id{1, 4}, Id{1, 2}),
       item({1, 6}, "h", Id{1, 5})},
      // the right origin not the item's right neighbour: another client's insert came between them
      {item({2, 0}, "ab"), item({2, 2}, "x", Id{2, 0}, Id{2, 1}), item({1, 0}, "z", Id{2, 2}, Id{2, 1}),
       item({2, 3}, "y", Id{2, 2}, Id{2, 1})},
      // no right origin, but a right neighbour; a right origin the item was not made with
      {item({2, 0}, "abc"), item({1, 0}, "x", Id{2, 2}), item({2, 3}, "d", Id{2, 2}), item({2, 4}, "e", Id{2, 3}, Id{1, 0}),
       item({2, 5}, "f", Id{2, 4}, Id{1, 0})},
      // a map entry's text; text typed on after an embed or a format, an embed typed on after text
      {keyed({1, 0}, "ab"), keyed({1, 2}, "c", Id{1, 1}), item({2, 0}, "abc"), embed({2, 3}, Id{2, 2}),
       item({2, 4}, "x", Id{2, 3}), format({2, 5}, Id{2, 4}), item({2, 6}, "y", Id{2, 5})},
      // the item typed on after deleted, or collected with the type holding it
      {typed, dels(1, 2, 1), item({1, 3}, "d", Id{1, 2}), item({1, 4}, "e", Id{1, 3}), dels(1, 0, 5),
       item({1, 5}, "f", Id{1, 4}), updateOf({holder}), updateOf({inner}), item({4, 2}, "c", Id{4, 1}), dels(3, 0, 1),
       item({4, 3}, "d", Id{4, 2})},
      // two clients typing at one place, each one's keystrokes between the other's
      {typed, item({2, 0}, "x", Id{1, 2}), item({1, 3}, "d", Id{1, 2}), item({2, 1}, "y", Id{2, 0}),
       item({1, 4}, "e", Id{1, 3}, Id{2, 0}), item({1, 5}, "f", Id{1, 4}, Id{2, 0}), item({2, 2}, "z", Id{2, 1}),
       item({1, 6}, "g", Id{1, 5}, Id{2, 0}), item({2, 3}, "w", Id{2, 2})},
      // a keystroke while an update waits for another
      {typed, item({2, 1}, "q", Id{2, 0}), item({1, 3}, "d", Id{1, 2}), item({2, 0}, "p", Id{1, 3}),
       item({1, 4}, "e", Id{1, 3})},
  };
  expectEachUpdateEndsAsTheGeneralPath(cases);
}

// A whole state of one client into an empty document, its usual structs
// read in one go, around structs of other shapes (accepted, or refused) and
// cut short at every byte: each ends as on the general path, and a refusal
// has decodeUpdate's text.
TEST(Doc, AWholeStateAroundStructsOfOtherShapesEndsAsTheGeneralPath) {
  auto deletedRun = [](uint64_t length, Id origin, std::optional<Id> right = {}) {
    Struct s = stringItem({}, "", origin, right);
    s.content = Content{};
    s.content.deletedLength = length;
    s.length = length;
    return s;
  };
  // "ab" in the root, then `middle` from clock 2 on, then twenty keystrokes typed on
  // (the last structs of an update are read the general way)
  auto state = [](std::vector<Struct> middle) {
    std::vector<Struct> structs{stringItem({1, 0}, "ab")};
    uint64_t clock = 2;
    for (auto& m : middle) {
      m.id = {1, clock};
      clock += m.length;
      structs.push_back(std::move(m));
    }
    for (int k = 0; k < 20; ++k, ++clock) structs.push_back(stringItem({1, clock}, "k", Id{1, clock - 1}));
    Update u;
    u.clients.push_back({1, 0, std::move(structs)});
    return encodeUpdate(u);
  };
  auto text = [](std::string t, std::optional<Id> origin, std::optional<Id> right = {}) {
    return stringItem({}, std::move(t), origin, right);
  };
  // Many usual structs, text and deleted runs, more than a list's chunk,
  // broken by one placed by its right origin alone
  auto longRun = [&] {
    std::vector<Struct> v;
    for (uint64_t k = 0, clock = 2; k < 1500; ++k, ++clock) {
      if (k == 700) v.push_back(text("r", {}, Id{1, 0}));
      else if (k % 3 == 2) v.push_back(deletedRun(1, Id{1, clock - 1}));
      else v.push_back(text("t", Id{1, clock - 1}));
    }
    return v;
  };
  const std::vector<std::string> accepted = {
      state({}),
      // text that is not ASCII, longer than 16 bytes, with a length of two bytes
      state({text("\xC3\xA9", Id{1, 1}), text("\xF0\x9F\x98\x80", Id{1, 2})}),
      state({text(std::string(20, 'y'), Id{1, 1}), text(std::string(200, 'z'), Id{1, 21}, Id{1, 0})}),
      // deleted runs of a two-byte length, then clocks of four bytes, then of five
      state({deletedRun(300, Id{1, 1}), deletedRun(3'000'000, Id{1, 301})}),
      state({deletedRun(300'000'000, Id{1, 1}), text("a", Id{1, 300'000'001})}),
      // a deleted run with a right origin, between texts
      state({text("cd", Id{1, 1}), deletedRun(2, Id{1, 2}, Id{1, 3}), text("e", Id{1, 5}, Id{1, 3})}),
      // a right origin alone, an origin inside an item, origins of another client
      state({text("r", {}, Id{1, 0}), text("m", Id{1, 0}, Id{1, 1})}),
      state({text("o", Id{7, 0}), text("p", Id{1, 1}, Id{7, 0})}),
      state(longRun()),
  };
  const std::vector<std::string> refused = {
      state({text("f", Id{1, 2})}),             // its origin is itself
      state({text("f", Id{1, 1}, Id{1, 3})}),   // its right origin is in its future
      state({deletedRun(0, Id{1, 1})}),         // of no length
      state({text("", Id{1, 1})}),
      state({text("\xff", Id{1, 1})}),          // not UTF-8
  };
  // Usual structs that must wait: after a gap in their client's clocks, and
  // after a higher client's struct that names a later group's client.
  auto keystrokes = [](uint64_t from, uint64_t to) {
    std::vector<Struct> v;
    for (uint64_t clock = from; clock < to; ++clock) v.push_back(stringItem({1, clock}, "k", Id{1, clock - 1}));
    return v;
  };
  Update late, waiting, two;
  late.clients.push_back({1, 2, keystrokes(2, 30)});
  // two clients' groups of usual structs, the higher first
  for (uint64_t client : {9, 1}) {
    std::vector<Struct> v{stringItem({client, 0}, "ab")};
    for (uint64_t clock = 2; clock < 100; ++clock) v.push_back(stringItem({client, clock}, "k", Id{client, clock - 1}));
    two.clients.push_back({client, 0, std::move(v)});
  }
  // usual structs linked, then one placed after another client's text in
  // another root, read the general way before they are listed
  Update across;
  across.clients.push_back({9, 0, {stringItem({9, 0}, "p")}});
  across.clients.back().structs.back().parent.root = "u";
  across.clients.push_back({1, 0, {stringItem({1, 0}, "ab"), stringItem({1, 2}, "c", Id{1, 1}),
                                   stringItem({1, 3}, "d", Id{1, 2}), stringItem({1, 4}, "o", Id{9, 0})}});
  for (auto& k : keystrokes(5, 30)) across.clients.back().structs.push_back(std::move(k));
  waiting.clients.push_back({9, 0, {stringItem({9, 0}, "p", Id{1, 3})}});
  waiting.clients.push_back({1, 0, keystrokes(2, 30)});
  waiting.clients.back().structs.insert(waiting.clients.back().structs.begin(), stringItem({1, 0}, "ab"));
  std::vector<std::vector<std::string>> cases = {
      {encodeUpdate(late), state({})},
      {encodeUpdate(waiting)},
      {encodeUpdate(two)},
      {encodeUpdate(across)},
      // the long run's structs found again in its client's list: another
      // client's text after one of them, deletes across a chunk's end
      {state(longRun()), updateOf({stringItem({2, 0}, "x", Id{1, 900})}, {{1, {{500, 300}}}})},
  };
  for (const auto& u : accepted) cases.push_back({u});
  for (const auto& u : refused) {
    cases.push_back({u});
    Doc doc;
    const auto a = doc.apply(u);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().message, decodeUpdate(u).error().message);
  }
  for (size_t cut = 1; cut < accepted[1].size(); ++cut) {
    const std::string cutShort = accepted[1].substr(0, cut);
    cases.push_back({cutShort});
    Doc doc;
    const auto a = doc.apply(cutShort);
    ASSERT_FALSE(a) << cut;
    EXPECT_EQ(a.error().message, decodeUpdate(cutShort).error().message) << cut;
  }
  expectEachUpdateEndsAsTheGeneralPath(cases);
}

// Texts of a whole state read into an empty document (kept apart from
// their items there, the short ones too), then edited: cut by an insert or
// a delete, typed on, merged with their neighbour, deleted whole, the
// document moved. Each step ends as on the general path, which keeps every
// text in its item.
TEST(Doc, LongTextsOfAWholeStateEndAsTheGeneralPathThroughEdits) {
  const std::string a17(17, 'a'), b40 = std::string(39, 'b') + "B", c16(16, 'c'), d200(200, 'd');
  auto state = [](std::vector<Struct> structs, DeleteList deletes = {}) {
    Update u;
    u.clients.push_back({1, 0, std::move(structs)});
    u.deletes = std::move(deletes);
    return encodeUpdate(u);
  };
  auto s = [](Id id, const std::string& text, std::optional<Id> origin = {}, std::optional<Id> right = {}) {
    return stringItem(id, text, origin, right);
  };
  Struct deletedRun = stringItem({1, 1}, "", Id{1, 0});
  deletedRun.content = Content{};
  deletedRun.content.deletedLength = deletedRun.length = 1;
  // "x", then the long texts each after the one before but the 16 bytes,
  // inserted between the first two: from clock 1 on, the last ending at
  // 273. The first merges into "x" as it is read; the others stay apart.
  // Every other unit of the 16 is deleted: the delete set after the structs
  // lets the last text be read as the others (a struct ending near the end
  // of the data is read the general way).
  DeleteList everyOther{{1, {}}};
  for (uint64_t clock = 58; clock < 74; clock += 2) everyOther[0].second.push_back({clock, 1});
  const std::string whole = state({s({1, 0}, "x"), s({1, 1}, a17, Id{1, 0}), s({1, 18}, b40, Id{1, 17}),
                                   s({1, 58}, c16, Id{1, 17}, Id{1, 18}), s({1, 74}, d200, Id{1, 57})},
                                  everyOther);
  // a long text after a deleted run, and one typed on after it: the two merge
  const std::string merging =
      state({s({1, 0}, "p"), deletedRun, s({1, 2}, a17, Id{1, 1}), s({1, 19}, b40, Id{1, 18})});
  // three hundred texts of 20 bytes, more than one block holds, each after a
  // deleted run (so that none merges), one of 5000 bytes among them (more
  // than half a block), then keystrokes
  const std::string many = [&] {
    std::vector<Struct> v{s({1, 0}, "p")};
    uint64_t clock = 1;
    for (int k = 0; k < 300; ++k) {
      Struct run = deletedRun;
      run.id = {1, clock};
      run.origin = {1, clock - 1};
      v.push_back(run);
      ++clock;
      const std::string t = k == 150 ? std::string(5000, 'H') : std::string(19, static_cast<char>('A' + k % 26)) + "z";
      v.push_back(s({1, clock}, t, Id{1, clock - 1}));
      clock += t.size();
    }
    for (int k = 0; k < 20; ++k, ++clock) v.push_back(s({1, clock}, "k", Id{1, clock - 1}));
    return state(std::move(v));
  }();
  const std::vector<std::vector<std::string>> cases = {
      {whole},
      // another client's text inside the first long text, then inside the 200
      {whole, updateOf({s({2, 0}, "Q", Id{1, 5}, Id{1, 6})}), updateOf({s({2, 1}, "R", Id{1, 150}, Id{1, 151})})},
      // and inside the 16 bytes, then after the keystrokes' first
      {whole, updateOf({s({2, 0}, "Q", Id{1, 60}, Id{1, 61})})},
      {many, updateOf({s({2, 0}, "Q", Id{1, 11281}, Id{1, 11282})})},
      // deletes cutting the long texts, one across two of them
      {whole, updateOf({}, {{1, {{3, 4}}}}), updateOf({}, {{1, {{50, 30}, {100, 1}}}})},
      // typed on at the end of the last long text, a keystroke at a time
      {whole, updateOf({s({1, 274}, "k", Id{1, 273})}), updateOf({s({1, 275}, "l", Id{1, 274})})},
      // deleted whole, then typed after
      {whole, updateOf({}, {{1, {{1, 273}}}}), updateOf({s({3, 0}, "z", Id{1, 273})})},
      {merging, updateOf({s({2, 0}, "Q", Id{1, 20}, Id{1, 21})}), updateOf({}, {{1, {{0, 10}}}})},
      {many, updateOf({}, {{1, {{30, 3000}}}}), updateOf({s({2, 0}, "Q", Id{1, 5000}, Id{1, 5001})})},
  };
  expectEachUpdateEndsAsTheGeneralPath(cases);

  const std::string text = "x" + a17 + "cccccccc" + b40 + d200;
  Doc doc = docOf({whole});
  EXPECT_EQ(textOf(doc), text);
  Doc moved = std::move(doc);
  EXPECT_EQ(textOf(moved), text);
  Doc general;
  general.generalPathOnly(true);
  ASSERT_TRUE(general.apply(whole));
  EXPECT_EQ(moved.encodeStateAsUpdate(), general.encodeStateAsUpdate());
  const auto values = arrayItems(*moved.root("t"));
  ASSERT_EQ(values.size(), text.size());
  EXPECT_EQ(values[1 + 17 + 8 + 39].any.string, "B");
  EXPECT_EQ(textOf(docOf({merging})), "p" + a17 + b40);
  const std::string manyText = textOf(docOf({many}));
  EXPECT_EQ(manyText.size(), 1 + 299 * 20 + 5000 + 20u);
  EXPECT_EQ(manyText.substr(0, 41), "p" + std::string(19, 'A') + "z" + std::string(19, 'B') + "z");
  EXPECT_EQ(manyText.substr(manyText.size() - 40), std::string(19, 'N') + "z" + std::string(20, 'k'));
  // Refused whole at every cut, with the text of the general reading.
  for (size_t cut = 1; cut < merging.size(); ++cut) {
    const std::string shorter = merging.substr(0, cut);
    Doc d;
    const auto r = d.apply(shorter);
    ASSERT_FALSE(r) << cut;
    EXPECT_EQ(r.error().message, decodeUpdate(shorter).error().message) << cut;
  }
}

}  // namespace
}  // namespace ombrel::crdt

namespace ombrel::crdt {
namespace {

// An item partly known (a peer's state holding the part typed since) is
// linked from its first unknown clock after its own part known, its origin
// the clock before: the text reads in order and the two parts merge back
// into one struct, as Yjs holds them.
TEST(Doc, AnItemPartlyKnownGoesOnAfterItsKnownPart) {
  Doc doc = docOf({updateOf({stringItem({1, 0}, "ab")}), updateOf({stringItem({1, 0}, "abcd")})});
  EXPECT_EQ(textOf(doc), "abcd");
  EXPECT_EQ(doc.encodeStateAsUpdate(), updateOf({stringItem({1, 0}, "abcd")}));
}

// A struct split in two keeps its halves linked both ways: an item placed
// by its right origin alone, before the second half, is ordered from the
// list's start among the first half (a lower client, no origin either),
// not put before that half with the first one left out of the text.
TEST(Doc, AnItemBeforeTheSecondHalfOfASplitStructIsOrderedFromTheStart) {
  Doc doc = docOf({updateOf({stringItem({1, 0}, "ab")}), updateOf({stringItem({2, 0}, "X", std::nullopt, Id{1, 1})})});
  EXPECT_EQ(textOf(doc), "aXb");
  EXPECT_EQ(doc.root("t")->length, 3u);
}

// One update from many clients, each one character after the one before,
// in the descending order Yjs writes them and in the ascending one: every
// character in its place on both roads. (Each client used to cost a copy of
// all those before it: the update's time lives in the benchmark.)
TEST(Doc, AnUpdateOfManyClientsReadsWholeInEitherOrder) {
  constexpr uint64_t kClients = 20000;
  std::vector<Struct> chain;
  for (uint64_t c = 1; c <= kClients; ++c)
    chain.push_back(stringItem({c, 0}, std::string(1, static_cast<char>('a' + c % 26)),
                               c == 1 ? std::nullopt : std::optional<Id>(Id{c - 1, 0})));
  std::string expected;
  for (uint64_t c = 1; c <= kClients; ++c) expected += static_cast<char>('a' + c % 26);
  std::vector<Struct> descending(chain.rbegin(), chain.rend());
  const std::vector<std::string> updates = {updateOf(chain), updateOf(std::move(descending))};
  for (const auto& update : updates) {
    Doc doc;
    ASSERT_TRUE(doc.apply(update));
    EXPECT_EQ(textOf(doc), expected);
    EXPECT_EQ(doc.stateVector().size(), kClients);
    EXPECT_FALSE(doc.hasPending());
  }
  expectEachUpdateEndsAsTheGeneralPath({{updates[1]}});
}

// After an update of many clients, the next update's structs merge as
// in any document: what the first found of its clients is not the second's.
TEST(Doc, AStructTypedOnAfterAnUpdateOfManyClientsMergesWithItsLeft) {
  constexpr uint64_t kClients = 20;
  auto chain = [&](std::string last) {
    std::vector<Struct> structs;  // the text's order: client 20 first, client 1 last
    for (uint64_t c = kClients; c >= 1; --c)
      structs.push_back(stringItem({c, 0}, c == 1 ? last : "x", c == kClients ? std::nullopt : std::optional<Id>(Id{c + 1, 0})));
    return updateOf(std::move(structs));
  };
  const std::string atOnce = docOf({chain("ab")}).encodeStateAsUpdate();
  for (bool general : {false, true}) {
    SCOPED_TRACE(general ? "general path" : "shortcuts");
    Doc typedOn;
    typedOn.generalPathOnly(general);
    ASSERT_TRUE(typedOn.apply(chain("a")));
    ASSERT_TRUE(typedOn.apply(updateOf({stringItem({1, 1}, "b", Id{1, 0})})));
    EXPECT_EQ(textOf(typedOn), std::string(kClients - 1, 'x') + "ab");
    EXPECT_EQ(typedOn.encodeStateAsUpdate(), atOnce);
  }
}

// A key set three times by one client, its first two values merged once
// deleted, then set by another client who never saw it: the new value wins
// and deletes the third, found through the merged values' neighbour.
TEST(Doc, AKeySetAgainAfterItsOverwrittenValuesMergedDeletesTheLastOne) {
  Update three;
  three.clients.push_back({1, 0, {}});
  for (uint64_t clock = 0; clock < 3; ++clock) {
    Struct s = mapEntry({1, clock}, "k", static_cast<double>(clock + 1));
    if (clock > 0) {
      s.hasOrigin = true;
      s.origin = Id{1, clock - 1};
    }
    three.clients.back().structs.push_back(std::move(s));
  }
  Doc doc = docOf({encodeUpdate(three), updateOf({mapEntry({2, 0}, "k", 9)})});
  auto v = mapGet(*doc.root("m"), "k");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->any.number, 9);
  auto state = decodeUpdate(doc.encodeStateAsUpdate());
  ASSERT_TRUE(state);
  const DeleteSet deleted = toDeleteSet(state->deletes);
  ASSERT_TRUE(deleted.contains(1));
  ASSERT_EQ(deleted.at(1).size(), 1u);
  EXPECT_EQ(deleted.at(1)[0].clock, 0u);
  EXPECT_EQ(deleted.at(1)[0].length, 3u);
}

// One client's run of one-character structs, each after the one before,
// merges into one struct of the whole text in its order, as Yjs holds it.
// (Merged from the end, each step copied the text merged so far.)
TEST(Doc, ARunOfOneClientsStructsMergesIntoOneInItsOrder) {
  constexpr uint64_t kStructs = 20000;
  Update u;
  u.clients.push_back({1, 0, {}});
  std::string expected;
  for (uint64_t i = 0; i < kStructs; ++i) {
    expected += static_cast<char>('a' + i % 26);
    u.clients.back().structs.push_back(stringItem({1, i}, expected.substr(i), i == 0 ? std::nullopt : std::optional<Id>(Id{1, i - 1})));
  }
  const std::string update = encodeUpdate(u);
  Doc doc;
  ASSERT_TRUE(doc.apply(update));
  EXPECT_EQ(textOf(doc), expected);
  EXPECT_EQ(doc.encodeStateAsUpdate(), updateOf({stringItem({1, 0}, expected)}));
  expectEachUpdateEndsAsTheGeneralPath({{update}});
}

}  // namespace
}  // namespace ombrel::crdt
