/*
 * Checks the rebuilt picture of an object: when an anchor is used, when the journal takes over,
 * which Type a moment has, and how properties and tags are named and ordered. The tests write rows
 * and journal lines through the fixture and read the result through its at helper, except for the
 * whiteboard refusal, which needs the error itself. The object c is called Maintenant in its row,
 * Rejoué in the journal and Ancré in the usual anchor, so the name in a result tells which source
 * served.
 */
#include "core/history/history_consultation.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/records/builtin_types.hpp"
#include "core/testing/restoration_workspace.hpp"

namespace ombrel {
namespace {

using testing::Line;

// The window of an anchor here opens at 400,000, which leaves out the fixture's line at 100,000.
// Were that line inside, Rejoué would be reapplied over Ancré and the two paths would look alike.
constexpr std::int64_t kAnchorAt = 1'000'000;

class Consultation : public testing::RestorationWorkspace {
 protected:
  void SetUp() override {
    RestorationWorkspace::SetUp();
    add_type("other", "Autre");
    add_object("c", "Maintenant");
    line({"c", "name", {}, {}, {}, json_string_text("Rejoué"), 100'000});
  }
  // The format is a parameter so that a test can build an anchor that is well formed but not
  // accepted.
  static std::string anchor_text(const std::string& name, std::uint32_t format = 1) {
    PropertiesSnapshot snapshot;
    snapshot.format_version = format;
    snapshot.object_type_id = "page";
    snapshot.state.name = name;
    snapshot.state.tag_ids = {"tg"};
    snapshot.labels.tags = {{"tg", "Tag ancre"}};
    return json::to_text(snapshot);
  }
  ObjectSnapshot at(std::int64_t t, const std::optional<HistoryAnchor>& anchor,
                    const std::string& object = "c") {
    // A failure is reported here and gives an empty picture, so the caller can go on to its own
    // checks.
    auto snapshot = history_reconstruct_object_at(conn(), object, t, anchor);
    EXPECT_TRUE(snapshot) << snapshot.error().display();
    return snapshot ? *snapshot : ObjectSnapshot{};
  }
};

TEST_F(Consultation, AnAnchorServesUpToItsTimeAndNoLater) {
  const HistoryAnchor anchor{anchor_text("Ancré"), kAnchorAt};
  const ObjectSnapshot used = at(kAnchorAt, anchor);
  EXPECT_TRUE(used.anchored);
  EXPECT_EQ(used.name, std::optional<std::string>("Ancré"));
  ASSERT_EQ(used.tags.size(), 1u);
  EXPECT_EQ(used.tags[0], (SnapshotRef{"tg", "Tag ancre"}));

  // One millisecond earlier the anchor lies after the moment asked for, so neither its name nor
  // its tag may show.
  const ObjectSnapshot ignored = at(kAnchorAt - 1, anchor);
  EXPECT_FALSE(ignored.anchored);
  EXPECT_EQ(ignored.name, std::optional<std::string>("Rejoué"));
  EXPECT_TRUE(ignored.tags.empty());
}

TEST_F(Consultation, AnUnusableAnchorIsNoAnchor) {
  const ObjectSnapshot none = at(kAnchorAt, std::nullopt);
  // Another format, text that is not JSON, and JSON without the fields. Comparing whole pictures
  // also catches a label or Type taken from a refused anchor.
  for (const std::string& text : {anchor_text("Ancré", 2), std::string("pas du JSON"), std::string("{}")}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(at(kAnchorAt, HistoryAnchor{text, kAnchorAt}), none);
  }
  EXPECT_FALSE(none.anchored);
  EXPECT_EQ(none.name, std::optional<std::string>("Rejoué"));
}

TEST_F(Consultation, EventsOfTheTenMinutesBeforeTheAnchorAreReappliedOnIt) {
  struct Case {
    const char* name;
    std::int64_t before_ms;
    const char* seen;
  };
  // Ten minutes to the millisecond still count; one more does not.
  const Case cases[] = {{"Neuf minutes", 540'000, "Neuf minutes"},
                        {"Dix minutes", 600'000, "Dix minutes"},
                        {"Trop tôt", 600'001, "Ancré"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the line of the case before. The strict comparison keeps the fixture's own line,
    // which sits at exactly 100,000.
    exec("DELETE FROM object_events WHERE object_id = 'c' AND changed_at_ms > 100000");
    // The cases fall at 460,000, 400,000 and 399,999, around the window's opening at 400,000.
    line({"c", "name", {}, {}, {}, json_string_text(c.name), kAnchorAt - c.before_ms});
    const ObjectSnapshot s = at(kAnchorAt, HistoryAnchor{anchor_text("Ancré"), kAnchorAt});
    EXPECT_TRUE(s.anchored);
    EXPECT_EQ(s.name, std::optional<std::string>(c.seen));
  }
}

TEST_F(Consultation, ARekeyInTheWindowReplaysTheJournalButKeepsTheAnchorLabels) {
  // Lies before the window, so the full replay is what brings this tag in. Its name is null here,
  // which leaves the anchor's label to supply the one expected below.
  line({"c", "tag", {}, "tg", {}, R"({"id":"tg","name":null})", 200'000});
  line({"c", "rekey", "d2", {}, R"({"property_definition_id":"d1"})", {}, kAnchorAt - 1000});
  const ObjectSnapshot s = at(kAnchorAt, HistoryAnchor{anchor_text("Ancré"), kAnchorAt});
  EXPECT_FALSE(s.anchored);
  EXPECT_EQ(s.name, std::optional<std::string>("Rejoué"));
  ASSERT_EQ(s.tags.size(), 1u);
  EXPECT_EQ(s.tags[0].name, std::optional<std::string>("Tag ancre"));
}

TEST_F(Consultation, OnlyAnErasureOfAWholeDefinitionInTheWindowReplaysTheJournal) {
  struct Case {
    const char* name;
    Line erasure;
    bool anchored;
  };
  // The anchor may already hold a definition's erasure; one element's or one
  // link's erasure reapplies over it.
  const Case cases[] = {
      {"définition entière", {"c", "erasure", "d1", {}, R"("v")", {}, kAnchorAt - 1000}, false},
      {"un élément", {"c", "erasure", "d1", "e1", R"("v")", {}, kAnchorAt - 1000}, true},
      {"un lien sans définition", {"c", "erasure", {}, "t", R"("v")", {}, kAnchorAt - 1000}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM object_events WHERE object_id = 'c' AND changed_at_ms > 100000");
    line(c.erasure);
    const ObjectSnapshot s = at(kAnchorAt, HistoryAnchor{anchor_text("Ancré"), kAnchorAt});
    EXPECT_EQ(s.anchored, c.anchored);
    // The name confirms the path taken: Ancré when the erasure was reapplied over the anchor,
    // Rejoué when the journal was replayed in full.
    EXPECT_EQ(s.name, std::optional<std::string>(c.anchored ? "Ancré" : "Rejoué"));
  }
}

TEST_F(Consultation, TimesAtTheEdgesOfSixtyFourBitsSaturate) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Ten minutes before kMin and one millisecond after kMax would both overflow. Saturated, the
  // window spans the whole range and takes in the fixture's line at 100,000.
  const ObjectSnapshot s = at(kMax, HistoryAnchor{anchor_text("Ancré"), kMin});
  EXPECT_TRUE(s.anchored);
  EXPECT_EQ(s.name, std::optional<std::string>("Rejoué"));  // every event of the window reapplied
  EXPECT_EQ(s.at_ms, kMax);
}

TEST_F(Consultation, TheTypeIsTheOneOfTheMoment) {
  add_object("typed", "T");
  line({"typed", "type_change", {}, {}, ref("other", "Autre"), ref("page", "Page"), 2000});
  // This test adds no type row for vanished, so its name has to come from the values of these
  // changes.
  line({"typed", "type_change", {}, {}, ref("page", "Page"), ref("vanished", "Disparu"), 4000});
  // Returns the object to page, so that an answer of vanished cannot be the Type held at the end
  // of the journal.
  line({"typed", "type_change", {}, {}, ref("vanished", "Disparu"), ref("page", "Page"), 6000});
  struct Case {
    std::int64_t t;
    const char* type;
    const char* name;
  };
  // A change at the moment itself is part of that moment.
  const Case cases[] = {{1000, "other", "Autre"},
                        {3000, "page", nullptr},
                        {4000, "vanished", "Disparu"},
                        {5000, "vanished", "Disparu"}};
  for (const Case& c : cases) {
    const ObjectSnapshot s = at(c.t, std::nullopt, "typed");
    EXPECT_EQ(s.object_type_id, std::optional<std::string>(c.type)) << c.t;
    // The name of page comes from its type row, which this test does not write; its presence alone
    // is checked after the loop.
    if (c.name) {
      EXPECT_EQ(s.object_type_name, std::optional<std::string>(c.name)) << c.t;
    }
  }
  EXPECT_TRUE(at(3000, std::nullopt, "typed").object_type_name.has_value());  // the present name of "page"
}

TEST_F(Consultation, PropertiesAndTagsInDisplayOrderWithTheLabelsOfWhatIsGone) {
  add_definition("first", "Premier", "page", 1);
  add_definition("second", "Second", "page", 2);
  add_local_definition("mine", "À moi", "c");
  // Belongs to another Type. Its position 0 would put it ahead of first and second if the filter
  // let it through.
  exec(
      "INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, position) "
      "VALUES ('elsewhere', 'other', 'Ailleurs', 'text', 'single', 0)");
  add_relation_definition("links", "Liens", "multiple");
  add_object("alive", "Vivant");
  // At time 100 these two lines lie far before the anchor's window, so they leave its state alone
  // and serve for their labels.
  line({"c", "property", "gone_b", {}, {}, "1", 100, {}, "author", "Alpha"});
  line({"c", "relation", "links", "lost", {}, ref("lost", "Perdu"), 100});

  // No Type is set in this snapshot, so it is found from the object's present row.
  PropertiesSnapshot snapshot;
  snapshot.format_version = 1;
  snapshot.state.property_values = {{"second", "2"}, {"first", "1"},  {"mine", "m"},
                                    {"gone_a", "a"}, {"gone_b", "b"}, {"elsewhere", "x"}};
  // One target for each source of a name: the live object, the anchor's labels, the journal, and
  // none.
  snapshot.state.relations = {{"links", {"alive", "anchored", "lost", "nowhere"}}};
  snapshot.labels.definitions = {{"gone_a", "Zeta"}};
  snapshot.labels.objects = {{"anchored", "Ancré"}};
  exec("INSERT INTO tags (id, name, color) VALUES ('t-live', 'Mauve', '#f0f')");
  snapshot.state.tag_ids = {"t-live", "t-none", "t-gone"};
  snapshot.labels.tags = {{"t-gone", "Abricot"}};
  const ObjectSnapshot s = at(kAnchorAt, HistoryAnchor{json::to_text(snapshot), kAnchorAt});
  // The unnamed tag leads and Abricot precedes Mauve, although tag_ids lists them in another
  // order.
  EXPECT_EQ(s.tags, (std::vector<SnapshotRef>{{"t-none", std::nullopt}, {"t-gone", "Abricot"}, {"t-live", "Mauve"}}));

  std::vector<std::string> order;
  for (const SnapshotProperty& p : s.properties)
    order.push_back(p.definition_id + "=" + p.name.value_or("~"));
  // The deleted pair is ordered by label, Alpha before Zeta, against the order of the ids. The
  // property elsewhere is absent although the snapshot holds a value for it.
  EXPECT_EQ(order, (std::vector<std::string>{"links=Liens", "first=Premier", "second=Second", "gone_b=Alpha",
                                             "gone_a=Zeta", "mine=À moi"}));
  const SnapshotProperty& gone = s.properties[3];
  EXPECT_FALSE(gone.definition_exists);
  // The value kind is read from an existing definition, so a deleted one leaves it empty while the
  // raw value remains.
  EXPECT_FALSE(gone.value_kind.has_value());
  EXPECT_EQ(gone.raw_value, std::optional<std::string>("b"));
  EXPECT_TRUE(s.properties[5].is_local);
  EXPECT_EQ(s.properties[0].targets,
            (std::vector<SnapshotRef>{
                {"alive", "Vivant"}, {"anchored", "Ancré"}, {"lost", "Perdu"}, {"nowhere", std::nullopt}}));
}

TEST_F(Consultation, AnUnknownIdIsAnEmptyPictureAndAWhiteboardIsRefused) {
  // With no row and no events there is nothing to fill in, and the id and time asked for are all
  // that is set.
  const ObjectSnapshot unknown = at(5, std::nullopt, "nobody");
  EXPECT_EQ(unknown, (ObjectSnapshot{.object_id = "nobody", .at_ms = 5}));

  add_object("wb", "Tableau", 1000, 1000, std::string(kWhiteboardTypeId));
  auto refused = history_reconstruct_object_at(conn(), "wb", 5, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().get<CoreError::Rule>()->sentence, guard_sentence::kWhiteboardHistory);
}

}  // namespace
}  // namespace ombrel
