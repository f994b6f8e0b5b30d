/*
 * Exercises the tag writes against the database of the shared object model fixture. The tests
 * create tags and objects, call the functions under test, then check the returned values, the
 * stored rows and the recorded events. Passing stamp_ asks for events and passing nullptr sets up
 * links without them, which keeps the event counts limited to the calls being examined.
 */
#include "core/model/tags.hpp"

#include <gtest/gtest.h>

#include "core/testing/object_model.hpp"

namespace ombrel {
namespace {

class TagsTest : public testing::ObjectModel {
 protected:
  // Creates a tag or fails the test. On failure it returns an empty Tag, so that the expected
  // value is not read from an error result.
  Tag tag(std::string_view name, std::optional<std::string> color = {}) {
    auto t = insert_tag(conn(), name, color);
    EXPECT_TRUE(t) << t.error().display();
    return t ? *t : Tag{};
  }
};

TEST_F(TagsTest, CreationTrimsAndReusesTheTagOfTheSameAsciiFoldedName) {
  auto urgent = tag("  Urgent \t", "#000000");
  EXPECT_EQ(urgent.name, "Urgent");
  // A UUID in text form has 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(urgent.id.size(), 36u);
  EXPECT_EQ(tag("URGENT", "#ffffff"), urgent);
  // Only ASCII letters are folded, so "é" and "É" make two distinct names.
  EXPECT_NE(tag("été").id, tag("Été").id);
}

TEST_F(TagsTest, AnEmptyNameIsRefusedWithTheSubjectOfItsOperation) {
  // U+00A0 is a no-break space, which a trim limited to ASCII white space would leave in place.
  auto refused = insert_tag(conn(), " \u00a0 ", std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "Le nom ne peut pas être vide.");
  // The refusal comes before any write, so the table is still empty.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tags"), 0);
  auto t = tag("a");
  auto rename = rename_tag_row(conn(), t.id, "  ");
  ASSERT_FALSE(rename);
  EXPECT_EQ(rename.error().display(),
            "Le nom ne peut pas être vide : « a ».");
}

TEST_F(TagsTest, DefaultColoursFollowThePaletteByTagCount) {
  std::vector<std::string> colours;
  // Nine names go once round the eight colours: "t8" is created when 8 tags exist and gets the
  // first colour again.
  for (auto name : {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8"}) colours.push_back(tag(name).color);
  EXPECT_EQ(colours[0], "#6bb5d7");
  EXPECT_EQ(colours[1], "#7cc47f");
  EXPECT_EQ(colours[2], "#e0a458");
  EXPECT_EQ(colours[8], "#6bb5d7");
}

TEST_F(TagsTest, RenameToANameAnotherTagBearsIsRefused) {
  auto a = tag("a");
  auto b = tag("b");
  // " A " is trimmed to "A" and then matches "a" without regard to case, so both steps are needed
  // for this refusal.
  auto refused = rename_tag_row(conn(), b.id, " A ");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().display().find("Un tag porte déjà ce nom"), std::string::npos);
  EXPECT_EQ((*find_tag(conn(), b.id))->name, "b");
  // The same new name is accepted for the tag that already bears it, which makes a change of case
  // possible.
  ASSERT_TRUE(rename_tag_row(conn(), a.id, "A"));
  EXPECT_EQ((*find_tag(conn(), a.id))->name, "A");
}

TEST_F(TagsTest, UpsertKeepsAPeersRowAsReceived) {
  auto a = tag("a");
  tag("b");
  ASSERT_TRUE(set_tag_color_row(conn(), a.id, "not a colour"));
  EXPECT_EQ((*find_tag(conn(), a.id))->color, "not a colour");
  // The id exists, so its row is updated, and the blank name that insert_tag would refuse is
  // stored as an empty string.
  ASSERT_TRUE(upsert_tag_row(conn(), Tag{a.id, "  ", "#111111"}));
  EXPECT_EQ(**find_tag(conn(), a.id), (Tag{a.id, "", "#111111"}));
  ASSERT_TRUE(upsert_tag_row(conn(), Tag{"peer", "Peer", "#222222"}));
  // "a", "b" and "Peer" make three: the first upsert added no row.
  EXPECT_EQ(list_tags_ordered(conn())->size(), 3u);
}

TEST_F(TagsTest, ReplacingRecordsAdditionsThenRemovalsAndSkipsUnknownIds) {
  auto o = object("page", "o");
  auto t1 = tag("t1");
  auto t2 = tag("t2");
  ASSERT_TRUE(replace_object_tags(conn(), o.id, std::vector<std::string>{t2.id}, nullptr));
  // The object holds t2 at this point. The repeated t1 and the unknown id check that one addition
  // and one removal come out of three requested ids.
  ASSERT_TRUE(replace_object_tags(conn(), o.id, std::vector<std::string>{t1.id, "nothing", t1.id}, &stamp_));
  EXPECT_EQ(*list_tag_ids_of_object(conn(), o.id), std::set<std::string>{t1.id});
  auto events = events_of(o.id);
  ASSERT_EQ(events.size(), 2u);
  // In the recorded text, the state before stands left of ">" and the state after stands right of
  // it, with "-" for no link.
  EXPECT_EQ(events[0], testing::joined({"tag:", t1.id, ":->{\"id\":\"", t1.id, "\",\"name\":\"t1\"}"}));
  EXPECT_EQ(events[1], testing::joined({"tag:", t2.id, ":{\"id\":\"", t2.id, "\",\"name\":\"t2\"}>-"}));
  // Requesting the set already held changes no link, so the event count stays at two.
  ASSERT_TRUE(replace_object_tags(conn(), o.id, std::vector<std::string>{t1.id}, &stamp_));
  EXPECT_EQ(events_of(o.id).size(), 2u);
  // An object that does not exist gets no link (its foreign key would break).
  auto unknown = replace_object_tags(conn(), "no-such-object", std::vector<std::string>{t1.id}, nullptr);
  ASSERT_TRUE(unknown) << unknown.error().display();
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_tags WHERE object_id = 'no-such-object'"), 0);
}

TEST_F(TagsTest, AttachAndDetachRecordOnlyRealChanges) {
  auto o = object("page", "o");
  auto t = tag("t");
  ASSERT_TRUE(attach_tag_to_object(conn(), o.id, t.id, &stamp_));
  ASSERT_TRUE(attach_tag_to_object(conn(), o.id, t.id, &stamp_));
  ASSERT_TRUE(detach_tag_from_object(conn(), o.id, t.id, &stamp_));
  ASSERT_TRUE(detach_tag_from_object(conn(), o.id, t.id, &stamp_));
  // Four stamped calls give two events, since the second attach and the second detach change no
  // row.
  EXPECT_EQ(events_of(o.id).size(), 2u);
  auto missing = attach_tag_to_object(conn(), o.id, "no-tag", &stamp_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "Tag inconnu : no-tag");
}

TEST_F(TagsTest, DeletionRecordsOneErasurePerCarrierThenDropsTheLinks) {
  auto t = tag("t");
  std::vector<std::string> carriers;
  for (auto name : {"a", "b", "c"}) {
    carriers.push_back(object("page", name).id);
    // No stamp is given here, so attaching leaves no events behind.
    ASSERT_TRUE(attach_tag_to_object(conn(), carriers.back(), t.id, nullptr));
  }
  ASSERT_TRUE(delete_tag_row(conn(), t.id, &stamp_));
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events WHERE event_kind = 'erasure'"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_tags"), 0);
  // Deleting a tag that is already gone succeeds.
  EXPECT_TRUE(delete_tag_row(conn(), t.id, &stamp_));
}

TEST_F(TagsTest, ListingsOrderByLowerCasedName) {
  auto o = object("page", "o");
  auto beta = tag("beta");
  auto alpha = tag("Alpha");
  auto gamma = tag("gamma");
  // The ids are given in neither creation order nor name order, so a listing that followed either
  // input would fail the checks below.
  ASSERT_TRUE(
      replace_object_tags(conn(), o.id, std::vector<std::string>{gamma.id, beta.id, alpha.id}, nullptr));
  auto of_object = list_tags_of_object(conn(), o.id);
  ASSERT_TRUE(of_object);
  EXPECT_EQ(*of_object, (std::vector<Tag>{alpha, beta, gamma}));
  auto by_name = list_object_tag_pairs_by_name(conn());
  ASSERT_TRUE(by_name);
  EXPECT_EQ(by_name->at(o.id), (std::vector<std::string>{alpha.id, beta.id, gamma.id}));
  EXPECT_EQ(list_all_object_tag_pairs(conn())->size(), 3u);
  EXPECT_EQ(list_object_ids_with_tag(conn(), beta.id).value(), std::vector<std::string>{o.id});
}

}  // namespace
}  // namespace ombrel
