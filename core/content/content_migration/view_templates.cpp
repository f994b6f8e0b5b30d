/*
 * Replaces property names written between braces in view templates with property ids.
 * `rewrite_view_templates` loads the resolution tables once, hands each readable template text to
 * `rewrite_view_template_config`, and stores only the configs whose text changed. The inner
 * function touches no database: it scans the text once from left to right, copying what it does
 * not convert. Both append to the caller's notes, so a view that is not written back can still
 * leave some.
 */
#include "core/content/content_migration/view_templates.hpp"

#include "core/query/content_migration.hpp"
#include "core/db/rows.hpp"
#include "core/base/text.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"

namespace ombrel {

namespace {

bool first_word_is_body(std::string_view inner) {
  // Trimmed first, so "{ body large}" counts as a body placeholder, while "{bodyguard}" does not.
  std::string_view rest = trim_unicode_space(inner);
  auto [at, len] = find_unicode_space(rest);
  return rest.substr(0, at) == "body";
}

// The last member of that key, as the writer keeps it.
json::Value* member(json::Value& object, std::string_view key) {
  auto& members = object.as_object();
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (it->key == key) return &it->value;
  return nullptr;
}

}  // namespace

RewrittenTemplate rewrite_view_template_config(std::string_view text, std::string_view view_id,
                                               std::string_view type_id, const ResolutionTables& tables,
                                               std::vector<MigrationNote>& notes) {
  RewrittenTemplate out;
  out.text.reserve(text.size());
  std::size_t at = 0;
  for (;;) {
    const std::size_t open = text.find('{', at);
    if (open == std::string_view::npos) {
      out.text.append(text.substr(at));
      return out;
    }
    out.text.append(text.substr(at, open - at));
    // Braces do not nest: the first '}' closes the placeholder, so "{a{b}" has the inner text
    // "a{b".
    const std::size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) {
      out.text.append(text.substr(open));
      return out;
    }
    const std::string_view inner = text.substr(open + 1, close - open - 1);
    at = close + 1;
    auto unchanged = [&] {
      out.text += '{';
      out.text.append(inner);
      out.text += '}';
    };
    if (inner.starts_with("prop:") || first_word_is_body(inner)) {
      unchanged();
      continue;
    }
    // The name ends at the first space, even a leading one: "{ Statut}" gives an empty name, stays
    // as it is and leaves no note.
    auto [space, space_len] = find_unicode_space(inner);
    const std::string_view name = trim_unicode_space(inner.substr(0, space));
    std::string suffix;
    if (space != std::string_view::npos) {
      suffix = " ";
      suffix.append(trim_unicode_space(inner.substr(space + space_len)));
    }
    if (auto id = lookup_property_by_name(tables, type_id, name)) {
      out.text += "{prop:" + *id + suffix + "}";
      out.changed = true;
      continue;
    }
    unchanged();
    if (!name.empty()) {
      notes.push_back({"unresolved_property_field", std::string(view_id),
                       "modèle de vue : propriété \"" + std::string(name) + "\" introuvable sur le Type " +
                           std::string(type_id)});
    }
  }
}

Result<std::uint64_t> rewrite_view_templates(db::Connection& conn, std::vector<MigrationNote>& notes) {
  auto tables = load_resolution_tables(conn);
  if (!tables) return fail(tables.error());
  auto views = list_view_rows(conn);
  if (!views) return fail(views.error());
  std::uint64_t rewritten = 0;
  for (const auto& view : *views) {
    auto config = json::parse(view.config);
    // An unreadable config is passed over without a note, so one broken view does not stop the
    // others.
    if (!config || !config->is_object()) continue;
    json::Value* template_text = member(*config, "template");
    if (template_text == nullptr || !template_text->is_string()) continue;
    auto result = rewrite_view_template_config(template_text->as_string(), view.id, view.object_type_id, *tables,
                                               notes);
    // Skipping the write keeps the stored bytes, since serializing would reorder the keys even
    // with no placeholder converted.
    if (!result.changed) continue;
    *template_text = json::Value(std::move(result.text));
    const std::string text = json::to_text(*config, {.sort_keys = true});
    if (auto r = db::run(conn, "UPDATE object_type_views SET config = ?1 WHERE id = ?2", {text, view.id}); !r)
      return fail(r.error());
    ++rewritten;
  }
  return rewritten;
}

}  // namespace ombrel
