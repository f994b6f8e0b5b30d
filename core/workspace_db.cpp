#include "core/workspace_db.hpp"

namespace ombrel {

Result<db::Connection> open_workspace_db(const std::filesystem::path& path) {
  return db::Connection::open(path);
}

Status migrate_workspace_db(db::Connection& conn, const migrations::FollowUps& follow_ups) {
  return migrations::run_workspace_migrations(conn, follow_ups);
}

}  // namespace ombrel
