// Two members edit one object and one task while offline, then sync one
// after the other through the real server's routes: a change to one field
// (or to one property's value) never takes back another member's change to
// another, and when both change the same one the later change stands on
// every copy, its journal included.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
#include <tuple>

#include "app/commands/remote_sharing.hpp"
#include "app/testing/in_process_server.hpp"
#include "app/testing/member_app.hpp"
#include "core/db/rows.hpp"
#include "core/records/object_model.hpp"
#include "core/records/pm.hpp"
#include "core/workspace_db.hpp"
#include "json/record.hpp"

namespace ombrel::app {
namespace {

struct Member : testing::MemberApp {
  void open(const std::string& ws) {
    auto opened = fx.call("open_workspace", R"({"workspaceId":")" + ws + R"(","name":"Partagé"})");
    ASSERT_EQ(opened.status, 200) << opened.body;
  }
  void call(const std::string& name, const std::string& args) {
    auto answered = fx.call(name, args);
    ASSERT_EQ(answered.status, 200) << name << " " << args << " → " << answered.body;
  }
};

// What a copy holds of the object and the task, and the last rename its
// journal lists for the object.
struct Held {
  std::string name;
  std::optional<std::string> icon;
  std::string task_title;
  std::optional<std::string> deadline;
  std::optional<std::string> last_rename;
  std::optional<std::string> author{};  // the values of two properties of the object
  std::optional<std::string> year{};
  std::optional<std::string> last_author{};  // the journal's last change of the first
  std::string tags{};                        // the object's tags by name
  std::string relations{};                   // its relations, "definition:target's name"
  friend bool operator==(const Held&, const Held&) = default;
};

std::ostream& operator<<(std::ostream& out, const Held& h) {
  return out << "{" << h.name << ", " << h.icon.value_or("∅") << ", " << h.task_title << ", "
             << h.deadline.value_or("∅") << ", last rename " << h.last_rename.value_or("∅") << ", "
             << h.author.value_or("∅") << ", " << h.year.value_or("∅") << ", last author "
             << h.last_author.value_or("∅") << ", tags " << h.tags << ", relations " << h.relations << "}";
}

Held held(db::Connection& conn, const std::string& object_id, const std::string& task_id) {
  Held h;
  auto text = [&](std::string_view sql, const std::string& id) {
    auto value = db::absent_when_no_row(db::read_one_row(conn, sql, {id}, db::column_optional_text));
    EXPECT_TRUE(value) << value.error().display();
    return value && *value ? **value : std::nullopt;
  };
  h.name = text("SELECT name FROM objects WHERE id = ?1", object_id).value_or("");
  h.icon = text("SELECT icon FROM objects WHERE id = ?1", object_id);
  h.task_title = text("SELECT name FROM objects WHERE id = ?1", task_id).value_or("");
  h.deadline = text("SELECT deadline FROM task_details WHERE object_id = ?1", task_id);
  if (auto last = text("SELECT next_value FROM object_events WHERE object_id = ?1 AND event_kind = 'name'\n"
                       " AND is_baseline = 0 ORDER BY changed_at_ms DESC, ordinal DESC, id DESC LIMIT 1",
                       object_id))
    h.last_rename = json::from_text<std::string>(*last).value_or("?");
  const std::string value = "SELECT value FROM property_values WHERE object_id = '" + object_id +
                            "' AND property_definition_id = ?1";
  h.author = text(value, "d-auteur");
  h.year = text(value, "d-annee");
  h.last_author = text("SELECT next_value FROM object_events WHERE property_definition_id = ?1 AND is_baseline = 0\n"
                       " ORDER BY changed_at_ms DESC, ordinal DESC, id DESC LIMIT 1",
                       "d-auteur");
  auto tags = db::read_all_rows(conn,
                                "SELECT t.name FROM object_tags o JOIN tags t ON t.id = o.tag_id\n"
                                " WHERE o.object_id = ?1 ORDER BY t.name",
                                {object_id}, db::column_text);
  EXPECT_TRUE(tags);
  for (const auto& tag : tags.value_or(std::vector<std::string>{})) h.tags += (h.tags.empty() ? "" : ",") + tag;
  auto relations = db::read_all_rows(conn,
                                     "SELECT r.property_definition_id || ':' || t.name FROM relation_values r\n"
                                     " JOIN objects t ON t.id = r.target_object_id WHERE r.object_id = ?1\n"
                                     " ORDER BY r.property_definition_id, t.name",
                                     {object_id}, db::column_text);
  EXPECT_TRUE(relations);
  for (const auto& r : relations.value_or(std::vector<std::string>{}))
    h.relations += (h.relations.empty() ? "" : ",") + r;
  return h;
}

// One field edit, as a member's command makes it.
enum class Edit {
  RenameObject, SetIcon, TaskTitle, TaskDeadline, RenameObjectToo, Author, Year, AuthorToo, Tag,
  Link, LinkToo, OtherLink  // a relation to the editor's own target; another relation
};

struct Case {
  const char* label;
  Edit by_b;
  Edit by_c;
  bool c_syncs_first;
  Held expected;  // on every copy, the server's included
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.label; }

class OfflineFieldEdits : public ::testing::TestWithParam<Case> {};

TEST_P(OfflineFieldEdits, BothChangesKeptOnEveryCopy) {
  const Case& c = GetParam();
  testing::InProcessServer server;
  ASSERT_NE(server.port(), 0);
  const std::string& url = server.url;

  Member a, b, cc;
  auto made = create_remote_workspace(a.fx.app, a.db(), a.keys(),
                                      server.creation("Partagé"));
  ASSERT_TRUE(made) << made.error();
  const std::string ws = made->id;
  a.open(ws);
  auto page = a.fx.call("create_object", R"({"object":{"object_type_id":"page","name":"Avant"}})");
  ASSERT_EQ(page.status, 200) << page.body;
  const std::string o = json::from_text<Object>(page.body).value().id;
  auto task = a.fx.call("pm_create_task", R"({"new":{"title":"Tâche"}})");
  ASSERT_EQ(task.status, 200) << task.body;
  const std::string t = json::from_text<PmTask>(task.body).value().id;
  for (auto [id, name, kind, position] :
       {std::tuple{"d-auteur", "Auteur", "text", 0}, std::tuple{"d-annee", "Année", "text", 1},
        std::tuple{"d-lien", "Lien", "relation", 2}, std::tuple{"d-suite", "Suite", "relation", 3}}) {
    a.call("upsert_property_definition",
           R"({"definition":{"id":")" + std::string(id) + R"(","object_type_id":null,"owner_object_id":")" + o +
               R"(","name":")" + name + R"(","value_kind":")" + kind +
               R"(","container_kind":"single","is_required":false,"is_shown_in_header":false,)"
               R"("default_value":null,"select_options":[],"allowed_object_type_ids":[],"position":)" +
               std::to_string(position) + "}}");
  }
  std::map<std::string, std::string> targets;  // the target of each editor's relations
  for (const char* who : {"B", "C"}) {
    auto made = a.fx.call("create_object", R"({"object":{"object_type_id":"page","name":"Cible )" + std::string(who) +
                                               R"("}})");
    ASSERT_EQ(made.status, 200) << made.body;
    targets[who] = json::from_text<Object>(made.body).value().id;
  }
  std::map<std::string, std::string> tag_ids;
  for (const char* name : {"rouge", "vert"}) {
    auto made = a.fx.call("create_tag", R"({"name":")" + std::string(name) + R"(","color":null})");
    ASSERT_EQ(made.status, 200) << made.body;
    tag_ids[name] = json::from_text<Tag>(made.body).value().id;
  }
  EXPECT_TRUE(a.round(ws).synced);
  for (Member* m : {&b, &cc}) {
    auto invitation = create_workspace_invitation(a.fx.app, a.db(), a.keys(),
                                                  InvitationInput{ws, "Équipe", "editor", std::nullopt, 1});
    ASSERT_TRUE(invitation) << invitation.error();
    auto joined = join_remote_workspace(m->fx.app, m->db(), m->keys(), RemoteJoin{"Partagé", url, ws, invitation->secret});
    ASSERT_TRUE(joined) << joined.error();
    m->open(ws);
    EXPECT_TRUE(m->round(ws).synced);
    ASSERT_EQ(held(m->conn(), o, t).name, "Avant");
  }

  // Offline, each in turn: C first, then B, so that B's edit is the later.
  auto edit = [&](Member& m, Edit e, const std::string& who) {
    switch (e) {
      case Edit::RenameObject:
      case Edit::RenameObjectToo:
        return m.call("rename_object", R"({"id":")" + o + R"(","name":"Renommé par )" + who + "\"}");
      case Edit::SetIcon:
        return m.call("update_object", R"({"id":")" + o + R"(","update":{"icon":"🌵"}})");
      case Edit::TaskTitle:
        return m.call("pm_update_task", R"({"id":")" + t + R"(","update":{"title":"Titre de )" + who + "\"}}");
      case Edit::TaskDeadline:
        return m.call("pm_update_task", R"({"id":")" + t + R"(","update":{"deadline":"2027-03-01"}})");
      case Edit::Author:
      case Edit::AuthorToo:
        return m.call("set_property_value", R"({"objectId":")" + o +
                                                R"(","propertyDefinitionId":"d-auteur","value":"\"Auteur de )" + who +
                                                R"(\""})");
      case Edit::Tag:
        return m.call("set_object_tags", R"({"objectId":")" + o + R"(","tagIds":[")" +
                                             tag_ids[who == "B" ? "rouge" : "vert"] + R"("]})");
      case Edit::Link:
      case Edit::LinkToo:
      case Edit::OtherLink:
        return m.call("replace_relation_values",
                      R"({"objectId":")" + o + R"(","relations":[{"object_id":")" + o +
                          R"(","property_definition_id":")" + (e == Edit::OtherLink ? "d-suite" : "d-lien") +
                          R"(","target_object_id":")" + targets[who] + R"(","position":0}]})");
      case Edit::Year:
        return m.call("set_property_value",
                      R"({"objectId":")" + o + R"(","propertyDefinitionId":"d-annee","value":"\"1965\""})");
    }
  };
  edit(cc, c.by_c, "C");
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the journal orders by the millisecond
  edit(b, c.by_b, "B");
  if (c.c_syncs_first) {
    cc.round(ws);
    b.round(ws);
  } else {
    b.round(ws);
    cc.round(ws);
  }
  for (int pass = 0; pass < 2; ++pass)
    for (Member* m : {&a, &b, &cc}) EXPECT_TRUE(m->round(ws).synced);

  auto server_copy = open_workspace_db(server.dir.path() / (ws + ".db"));
  ASSERT_TRUE(server_copy) << server_copy.error().display();
  EXPECT_EQ(held(*server_copy, o, t), c.expected) << c.label << " (serveur)";
  EXPECT_EQ(held(a.conn(), o, t), c.expected) << c.label << " (A)";
  EXPECT_EQ(held(b.conn(), o, t), c.expected) << c.label << " (B)";
  EXPECT_EQ(held(cc.conn(), o, t), c.expected) << c.label << " (C)";
}

const Held kBothOnTheObject{"Renommé par B", "🌵", "Tâche", std::nullopt, "Renommé par B"};
const Held kBothOnTheTask{"Avant", std::nullopt, "Titre de B", "2027-03-01", std::nullopt};
const Held kLaterRename{"Renommé par B", std::nullopt, "Tâche", std::nullopt, "Renommé par B"};
const Held kBothValues{"Avant",         std::nullopt,   "Tâche", std::nullopt, std::nullopt, "\"Auteur de B\"",
                       "\"1965\"",    "\"Auteur de B\""};
const Held kBothTags{"Avant", std::nullopt, "Tâche", std::nullopt, std::nullopt, std::nullopt,
                     std::nullopt, std::nullopt, "rouge,vert"};
const Held kLinkAndYear{"Avant", std::nullopt, "Tâche", std::nullopt, std::nullopt, std::nullopt,
                        "\"1965\"", std::nullopt, "", "d-lien:Cible B"};
const Held kBothLinks{"Avant", std::nullopt, "Tâche", std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt, std::nullopt, "", "d-lien:Cible B,d-suite:Cible C"};
const Held kLaterLink{"Avant", std::nullopt, "Tâche", std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt, std::nullopt, "", "d-lien:Cible B"};
const Held kLaterValue{"Avant",         std::nullopt, "Tâche", std::nullopt, std::nullopt, "\"Auteur de B\"",
                       std::nullopt,    "\"Auteur de B\""};

INSTANTIATE_TEST_SUITE_P(
    Fields, OfflineFieldEdits,
    ::testing::Values(Case{"nom et icône, C d'abord", Edit::RenameObject, Edit::SetIcon, true, kBothOnTheObject},
                      Case{"nom et icône, B d'abord", Edit::RenameObject, Edit::SetIcon, false, kBothOnTheObject},
                      Case{"titre et échéance, C d'abord", Edit::TaskTitle, Edit::TaskDeadline, true, kBothOnTheTask},
                      Case{"titre et échéance, B d'abord", Edit::TaskTitle, Edit::TaskDeadline, false,
                           kBothOnTheTask},
                      Case{"même nom, le plus ancien envoyé après", Edit::RenameObject, Edit::RenameObjectToo, false,
                           kLaterRename},
                      Case{"même nom, le plus récent envoyé après", Edit::RenameObject, Edit::RenameObjectToo, true,
                           kLaterRename},
                      Case{"deux propriétés, C d'abord", Edit::Author, Edit::Year, true, kBothValues},
                      Case{"deux propriétés, B d'abord", Edit::Author, Edit::Year, false, kBothValues},
                      Case{"même propriété, la plus ancienne envoyée après", Edit::Author, Edit::AuthorToo, false,
                           kLaterValue},
                      Case{"même propriété, la plus récente envoyée après", Edit::Author, Edit::AuthorToo, true,
                           kLaterValue},
                      Case{"deux étiquettes, C d'abord", Edit::Tag, Edit::Tag, true, kBothTags},
                      Case{"deux étiquettes, B d'abord", Edit::Tag, Edit::Tag, false, kBothTags},
                      Case{"relation et propriété, C d'abord", Edit::Link, Edit::Year, true, kLinkAndYear},
                      Case{"relation et propriété, B d'abord", Edit::Link, Edit::Year, false, kLinkAndYear},
                      Case{"deux relations, C d'abord", Edit::Link, Edit::OtherLink, true, kBothLinks},
                      Case{"deux relations, B d'abord", Edit::Link, Edit::OtherLink, false, kBothLinks},
                      Case{"même relation, la plus ancienne envoyée après", Edit::Link, Edit::LinkToo, false,
                           kLaterLink},
                      Case{"même relation, la plus récente envoyée après", Edit::Link, Edit::LinkToo, true,
                           kLaterLink}));

}  // namespace
}  // namespace ombrel::app
