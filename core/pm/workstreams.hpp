// The writes of workstreams ("chantiers"), the permanent containers of
// tasks and test cases: creation with a category typed inside the name
// ("Produit | Refonte"), updates, the archive cascade under one shared
// stamp and the restore of exactly what it archived, deletion (only when
// empty, or without the check for a deletion pushed by a peer), the sidebar
// placement, the bulk category and the upsert of a received row.
//
// Every write of more than one statement is one `db::TransactionScope`:
// alone it is atomic, inside a caller's transaction (a batch of received
// operations, a command grouping writes) it takes a savepoint and a failure
// undoes only its own writes. The reads (`get_workstream`,
// `list_workstreams`, ...) live in core/query/pm.hpp.
//
// Thread safety: functions on the caller's connection, used by one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/records/pm.hpp"

namespace ombrel {

// The refusal of a command naming an id that has no row.
inline constexpr std::string_view kWorkstreamNotFoundText = "chantier introuvable";

// One item of the sidebar order: the list index is the new position.
struct WorkstreamPlacement {
  std::string id{};
  std::optional<std::string> category{};
  friend bool operator==(const WorkstreamPlacement&, const WorkstreamPlacement&) = default;
};

// A name as typed, read: the trimmed name and what to do with the category.
struct WorkstreamName {
  enum class Category { Keep, Clear, Set };
  std::string name{};
  Category category = Category::Keep;
  std::string category_text{};  // for Set
  friend bool operator==(const WorkstreamName&, const WorkstreamName&) = default;
};

// "Catégorie | Nom" sets the category, "| Nom" clears it, "Nom" keeps it;
// only the first bar splits. Refuses a blank name.
Result<WorkstreamName> validate_workstream_name(std::string_view typed);

Result<PmWorkstream> create_workstream(db::Connection& conn, std::string_view typed_name,
                                       const std::optional<std::string>& created_by);

// Renames (with the category instruction of the name) and/or replaces the
// description, archived or not; the row as stored afterwards.
Result<PmWorkstream> update_workstream(db::Connection& conn, std::string_view workstream_id,
                                       const std::optional<std::string>& typed_name,
                                       const std::optional<std::string>& description);

// The local archive: a stamp later than every archive stamp of the
// workstream's tasks and test cases (so that the restore tells them apart),
// then the cascade. Returns the stamp.
Result<std::int64_t> archive_workstream(db::Connection& conn, std::string_view workstream_id);
// The same at a given clock reading.
Result<std::int64_t> archive_workstream_at(db::Connection& conn, std::string_view workstream_id,
                                           std::int64_t now);
// The larger of `now` and one past `latest` (saturating).
std::int64_t cascade_archive_stamp(std::optional<std::int64_t> latest, std::int64_t now);

// Archives a live workstream and its live tasks and test cases under
// `stamp`; an archived or unknown workstream is left as it is. Returns the
// stamp either way.
Result<std::int64_t> archive_workstream_cascade(db::Connection& conn, std::string_view workstream_id,
                                                std::int64_t stamp);

// Brings back the workstream and the tasks and test cases carrying its
// stamp; rows archived on their own stay archived.
Status restore_workstream(db::Connection& conn, std::string_view workstream_id);

// Refused while a task or test case (archived ones included) names it;
// returns the ids of its links, deleted with it.
Result<std::vector<std::string>> delete_workstream(db::Connection& conn, std::string_view workstream_id);
// The deletion without the check (a peer's); its test cases go with it
// through the foreign key, its tasks keep the id.
Result<std::vector<std::string>> delete_workstream_rows(db::Connection& conn, std::string_view workstream_id);

// The new sidebar order; returns the ids whose row changed, in list order.
Result<std::vector<std::string>> organize_workstreams(db::Connection& conn,
                                                      std::span<const WorkstreamPlacement> placements);
// Returns the ids whose category changed, in list order.
Result<std::vector<std::string>> set_workstreams_category(db::Connection& conn,
                                                          std::span<const std::string> workstream_ids,
                                                          const std::optional<std::string>& category);

// A whole row; an existing one keeps its `created_at` and `created_by`.
Status upsert_workstream_row(db::Connection& conn, const PmWorkstream& workstream);

}  // namespace ombrel
