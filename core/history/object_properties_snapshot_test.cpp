// The properties snapshot built from the live tables.
#include "core/history/object_properties_snapshot.hpp"

#include <gtest/gtest.h>

#include "core/journal/event_replay.hpp"
#include "core/records/properties_snapshot.hpp"
#include "core/testing/journal_workspace.hpp"

namespace ombrel {
namespace {

using PropertiesSnapshots = testing::JournalWorkspace;

TEST_F(PropertiesSnapshots, LabelWhatStillExists) {
  add_object("o", "Réunion");
  add_object("b", "Cible");
  add_definition("d", "Statut");
  add_definition("r", "Liens", "page", 1);
  add_definition("r2", "Aussi", "page", 2);
  set_value("o", "d", "\"ouvert\"");
  // A value whose definition has no row must stay in the state while missing from the labels.
  set_orphan_value("o", "gone-def", "1");
  relate("o", "r", "b", 0);
  // No object has this id, so it stays among the targets of r and gets no label.
  relate("o", "r", "in-trash", 1);
  // Linking b a second time takes the path where the target already has its label.
  relate("o", "r2", "b", 0);
  add_tag("t", "Urgent");
  attach("o", "t");
  auto text = properties_snapshot_of_object(conn(), "o");
  ASSERT_TRUE(text) << text.error().display();
  // Comparing the whole text also pins the key order. Values are themselves JSON texts, hence the
  // escaped quotes around ouvert.
  EXPECT_EQ(
      *text,
      R"({"format_version":1,"object_type_id":"page","state":{"name":"Réunion",)"
      R"("property_values":{"d":"\"ouvert\"","gone-def":"1"},"relations":{"r":["b","in-trash"],"r2":["b"]},)"
      R"("tag_ids":["t"]},"labels":{"definitions":{"d":"Statut","r":"Liens","r2":"Aussi"},)"
      R"("tags":{"t":"Urgent"},"objects":{"b":"Cible"}}})");
  // The written text must be accepted by the reader and give back the state the live tables give.
  auto read = usable_properties_snapshot(*text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->state, *current_object_state(conn(), "o"));
}

TEST_F(PropertiesSnapshots, BareAndMissingObjects) {
  add_object("o", "Seul");
  EXPECT_EQ(*properties_snapshot_of_object(conn(), "o"),
            R"({"format_version":1,"object_type_id":"page","state":{"name":"Seul","property_values":{},)"
            R"("relations":{},"tag_ids":[]},"labels":{"definitions":{},"tags":{},"objects":{}}})");
  // An id without row is a success, told apart from the bare object by its null type and null
  // name.
  EXPECT_EQ(*properties_snapshot_of_object(conn(), "nobody"),
            R"({"format_version":1,"object_type_id":null,"state":{"name":null,"property_values":{},)"
            R"("relations":{},"tag_ids":[]},"labels":{"definitions":{},"tags":{},"objects":{}}})");
}

}  // namespace
}  // namespace ombrel
