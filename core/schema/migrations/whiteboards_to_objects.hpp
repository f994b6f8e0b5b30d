// The step of workspace version 50: whiteboards, kept in tables of their own
// until then, become objects of the built-in Type "whiteboard".
//
// This build cannot yet convert and verify whiteboard content, so the step
// converts only what needs no content work: a workspace without any
// whiteboard or whiteboard content has its legacy tables dropped (and any
// leftover "whiteboard" tree entry retyped); a workspace that holds
// whiteboards is refused with a `Migration` error and left unchanged, so a
// later build converts it.
//
// Thread safety: runs inside the version's transaction, on its caller's
// connection.
#pragma once

#include "core/base/error.hpp"
#include "core/db/db.hpp"

namespace ombrel::migrations {

Status migrate_whiteboards_to_objects(db::Connection& conn);

}  // namespace ombrel::migrations
