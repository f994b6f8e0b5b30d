// Test fixture over a migrated workspace with shorthands for building an
// object model: objects, user Types, definitions, and the journal rows they
// leave behind.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/db/rows.hpp"
#include "core/journal/events.hpp"
#include "core/model/object_types.hpp"
#include "core/model/objects.hpp"
#include "core/model/properties.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel::testing {

// The pieces one after the other (expected texts built from ids).
inline std::string joined(std::initializer_list<std::string_view> pieces) {
  // The pieces are copied here, so views of temporaries are fine as arguments; no pieces give an
  // empty text.
  std::string out;
  for (auto piece : pieces) out.append(piece);
  return out;
}

// Builds rows through the model's own functions rather than by SQL. A failed call is reported
// without ending the test, which then goes on with an empty object, id or -1.
class ObjectModel : public MigratedWorkspace {
 protected:
  // The baseline written along with the object does not show in `events_of`, which leaves baseline
  // rows out.
  Object object(std::string_view type_id, std::string_view name) {
    auto made =
        create_object_with_baseline(conn(), NewObject{std::string(type_id), std::string(name), {}, {}});
    EXPECT_TRUE(made) << made.error().display();
    return made ? *made : Object{};
  }
  std::string user_type(std::string_view name) {
    auto made = insert_object_type(conn(), name);
    EXPECT_TRUE(made) << made.error().display();
    return made ? made->id : std::string();
  }
  // The id is chosen by the test and serves as the name too. What is returned is the record built
  // here, not one read back from the database.
  PropertyDefinition definition(std::string id, std::string_view type_id, std::string_view value_kind,
                                std::int64_t position = 0) {
    PropertyDefinition d;
    d.id = std::move(id);
    d.object_type_id = std::string(type_id);
    // Copied from `d.id` because the parameter `id` has already been moved from.
    d.name = d.id;
    d.value_kind = std::string(value_kind);
    d.container_kind = "single";
    d.position = position;
    auto saved = upsert_property_definition_row(conn(), d);
    EXPECT_TRUE(saved) << saved.error().display();
    return d;
  }
  std::int64_t count(std::string_view sql, std::initializer_list<db::Param> params = {}) {
    auto n = db::read_one_row(conn(), sql, params, db::column_integer);
    EXPECT_TRUE(n) << n.error().display();
    return n ? *n : -1;
  }
  // The object's journal rows outside its baseline, oldest first, as
  // "kind:element:previous>next".
  std::vector<std::string> events_of(std::string_view object_id) {
    // In SQL, joining a text with NULL gives NULL, so each nullable column needs its COALESCE or
    // the whole line would be lost. A change of d1 from nothing to "b" reads `property:d1:->"b"`.
    // A row with both a definition and an element shows only the definition.
    auto rows = db::read_all_rows(
        conn(),
        "SELECT event_kind || ':' || COALESCE(property_definition_id, element_id, '') || ':' || "
        "COALESCE(previous_value, '-') || '>' || COALESCE(next_value, '-') FROM object_events "
        "WHERE object_id = ?1 AND is_baseline = 0 ORDER BY changed_at_ms, ordinal",
        {object_id}, db::column_text);
    EXPECT_TRUE(rows) << rows.error().display();
    return rows ? *rows : std::vector<std::string>{};
  }
  // A fixed author and time, in milliseconds (March 2030), for tests to pass to the calls they
  // check; the helpers above do not use it.
  ChangeStamp stamp_ = ChangeStamp::at(std::string("author"), 1'900'000'000'000);
};

}  // namespace ombrel::testing
