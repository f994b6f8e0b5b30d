// A journal workspace for restoration tests: journal lines written as the
// recorders would (through `record_object_event`, under a stamp of the
// given time, author and cause), relation definitions, and short summaries
// of restoration changes that read well in a table of cases.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/history/restoration_records.hpp"
#include "core/journal/events.hpp"
#include "core/testing/journal_workspace.hpp"

namespace ombrel::testing {

struct Line {
  std::string object;
  std::string kind;
  std::optional<std::string> definition{};
  std::optional<std::string> element{};
  std::optional<std::string> previous{};
  std::optional<std::string> next{};
  std::int64_t at_ms = 10;
  std::optional<std::string> cause{};
  std::optional<std::string> author = std::string("author");
  std::optional<std::string> property_name{};
};

class RestorationWorkspace : public JournalWorkspace {
 protected:
  // Appends one line; returns its id.
  std::string line(const Line& l) {
    ChangeStamp stamp{l.author, l.cause, l.at_ms};
    ObjectEvent draft;
    draft.object_id = l.object;
    draft.event_kind = l.kind;
    draft.property_definition_id = l.definition;
    draft.property_name = l.property_name;
    draft.element_id = l.element;
    draft.previous_value = l.previous;
    draft.next_value = l.next;
    auto id = record_object_event(conn(), &stamp, draft);
    EXPECT_TRUE(id && *id) << (id ? "" : id.error().display());
    return id && *id ? **id : std::string();
  }
  void add_relation_definition(const std::string& id, const std::string& name, const std::string& container,
                               const std::string& type = "page") {
    exec(
        "INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, position) "
        "VALUES (?1, ?2, ?3, 'relation', ?4, 0)",
        {id, type, name, container});
  }
  void add_local_definition(const std::string& id, const std::string& name, const std::string& owner) {
    exec(
        "INSERT INTO property_definitions (id, owner_object_id, name, value_kind, container_kind, position) "
        "VALUES (?1, ?2, ?3, 'text', 'single', 0)",
        {id, owner, name});
  }
  static std::string ref(const std::string& id, const std::string& name) {
    return reference_value(id, std::optional<std::string>(name));
  }
};

// "name Beta>Alpha", "property d1 2>1" (~ for null), "relation r x +",
// "tag t -", joined by "; ".
inline std::string summary(std::span<const RestorationChange> changes) {
  std::string out;
  auto put = [&out](const std::optional<std::string>& t) { out.append(t ? *t : std::string("~")); };
  for (const RestorationChange& c : changes) {
    if (!out.empty()) out.append("; ");
    out.append(c.kind);
    if (c.kind != "name") {
      out.push_back(' ');
      put(c.kind == "tag" ? c.element_id : c.definition_id);
    }
    if (c.kind == "relation") {
      out.push_back(' ');
      put(c.element_id);
    }
    if (c.kind == "name" || c.kind == "property") {
      out.push_back(' ');
      put(c.current_value);
      out.push_back('>');
      put(c.restored_value);
    }
    if (c.present) out.append(*c.present ? " +" : " -");
  }
  return out;
}

}  // namespace ombrel::testing
