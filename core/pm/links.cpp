/*
 * Creates, flags and deletes the links of a workstream. Both creation and flag changes end in
 * `upsert_workstream_link_row`, whose conflict target is the triple (workstream, kind, target) and
 * not the id. The two kinds of caller differ on an unknown kind: creation refuses it with an
 * error, whereas the row write logs it and reports success.
 */
#include "core/pm/links.hpp"

#include "core/base/uuid.hpp"
#include "core/db/rows.hpp"
#include "core/pm/log_line.hpp"
#include "core/query/pm.hpp"

namespace ombrel {

Result<PmWorkstreamLink> create_workstream_link(db::Connection& conn, std::string_view workstream_id,
                                                std::string_view target_kind, std::string_view target_id,
                                                bool is_spec) {
  // Must come before the write, because `upsert_workstream_link_row` returns success for a kind it
  // drops and the caller would be handed a link that was never stored.
  if (target_kind != kLinkTargetObject) return fail(CoreError::rule("type de cible de lien inconnu"));
  auto existing = existing_link_id(conn, workstream_id, target_kind, target_id);
  if (!existing) return fail(existing.error());
  // Reuses the stored id when the triple exists. On conflict the table keeps its own id, so
  // returning a new one would name a row that does not exist.
  PmWorkstreamLink link{existing->value_or(new_uuid_v4()), std::string(workstream_id), std::string(target_kind),
                        std::string(target_id), is_spec};
  if (auto written = upsert_workstream_link_row(conn, link); !written) return fail(written.error());
  return link;
}

Result<PmWorkstreamLink> set_workstream_link_spec(db::Connection& conn, std::string_view link_id, bool is_spec) {
  auto link = find_workstream_link(conn, link_id);
  if (!link) return fail(link.error());
  if (!*link) return fail(CoreError::rule("lien introuvable"));
  (*link)->is_spec = is_spec;
  // The link was just read, so its triple exists and the insert turns into an update of `is_spec`
  // alone.
  if (auto written = upsert_workstream_link_row(conn, **link); !written) return fail(written.error());
  return std::move(**link);
}

Status delete_workstream_link(db::Connection& conn, std::string_view link_id) {
  return db::run(conn, "DELETE FROM pm_workstream_links WHERE id = ?1", {link_id});
}

Status upsert_workstream_link_row(db::Connection& conn, const PmWorkstreamLink& link) {
  // Success here is deliberate: one unusable row does not stop a caller applying several. The id
  // and kind are escaped before being logged.
  if (link.target_kind != kLinkTargetObject) {
    log_pm_line("lien " + escape_for_log(link.id) + " écarté : type de cible inconnu (" +
                escape_for_log(link.target_kind) + ")");
    return {};
  }
  return db::run(conn,
                 "INSERT INTO pm_workstream_links (id, workstream_id, target_kind, target_id, is_spec) VALUES (?1, "
                 "?2, ?3, ?4, ?5) ON CONFLICT(workstream_id, target_kind, target_id) DO UPDATE SET is_spec = ?5",
                 {link.id, link.workstream_id, link.target_kind, link.target_id, link.is_spec});
}

}  // namespace ombrel
