// The property placeholders of template views, rewritten by the model
// refactoring pass: in a view's config {"template": "..."}, a property name
// between braces becomes "{prop:" + the property's id + "}", a text after
// the name travelling along after one space. Placeholders already in that
// form, "{body ...}", and names no property of the view's Type bears stay as
// they are (the last with an "unresolved_property_field" note).
//
// Thread safety: functions on the caller's connection, used by one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/content_migration/resolve.hpp"
#include "core/content/content_migration/types.hpp"
#include "core/db/db.hpp"
#include "core/base/error.hpp"

namespace ombrel {

struct RewrittenTemplate {
  std::string text;
  bool changed = false;
};

RewrittenTemplate rewrite_view_template_config(std::string_view template_text, std::string_view view_id,
                                               std::string_view type_id, const ResolutionTables& tables,
                                               std::vector<MigrationNote>& notes);

// Every view whose config holds a template text; the number of configs
// written back (as compact JSON, keys sorted).
Result<std::uint64_t> rewrite_view_templates(db::Connection& conn, std::vector<MigrationNote>& notes);

}  // namespace ombrel
