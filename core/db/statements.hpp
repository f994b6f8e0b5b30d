// Small pieces shared by the statements of the object model: a statement's
// outcome as a status, the renumbering of rows in list order, and the reader
// of a row made of two texts.
//
// Thread safety: functions on the caller's connection.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/db/rows.hpp"

namespace ombrel {

// The changed-row count dropped, the failure kept.
inline Status as_status(const Result<std::int64_t>& changed) {
  if (!changed) return fail(changed.error());
  return {};
}

// Runs `update_sql` (position ?1, id ?2) for each id with its index from 0,
// in one transaction (the caller's when one is open): a failure leaves no
// partial numbering in an own transaction.
Status number_in_list_order(db::Connection& conn, std::string_view update_sql,
                            std::span<const std::string> ids);

// The first two columns of a row, both texts.
Result<std::pair<std::string, std::string>> text_pair_row(const db::Row& row);

}  // namespace ombrel
