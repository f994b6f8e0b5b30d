// Templates: filling an object from a template of its Type (values of the
// Type's definitions, local definitions with their values and relations,
// relations, tags, content), and copying an object into a new template.
// Nothing the object already holds is overwritten.
//
// Content lives above this library (core/content); the caller hands the two
// content operations in, bound to the content store.
//
// Thread safety: functions on the caller's connection, used by one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/db/rows.hpp"
#include "core/journal/events.hpp"
#include "core/records/object_model.hpp"

namespace ombrel {

struct TemplateContent {
  // The object's stored updates merged into one; none without content.
  std::function<Result<std::optional<db::Bytes>>(db::Connection&, std::string_view object_id)> load;
  // Appends one update, without author.
  std::function<Status(db::Connection&, std::string_view object_id, const db::Bytes& update)> append;
};

struct ApplyTemplateResult {
  std::int64_t properties_added = 0;
  std::int64_t relations_added = 0;
  std::int64_t tags_added = 0;
  bool content_applied = false;
  friend bool operator==(const ApplyTemplateResult&, const ApplyTemplateResult&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<ApplyTemplateResult>) {
  using json::field;
  using R = ApplyTemplateResult;
  return json::record("ApplyTemplateResult",
                      field("properties_added", &R::properties_added),
                      field("relations_added", &R::relations_added),
                      field("tags_added", &R::tags_added),
                      field("content_applied", &R::content_applied));
}
// clang-format on

Result<ApplyTemplateResult> instantiate_template(db::Connection& conn, const TemplateContent& content,
                                                 std::string_view template_id, std::string_view object_id,
                                                 const ChangeStamp* stamp);
Result<Object> save_object_as_template_copy(db::Connection& conn, const TemplateContent& content,
                                            std::string_view source_id, std::string_view name,
                                            const ChangeStamp* stamp);
CoreError find_created_template(std::string_view template_id);

}  // namespace ombrel
