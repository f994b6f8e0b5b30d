// A test fixture holding a workspace database freshly brought to the
// current schema, in a temporary folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"

namespace ombrel::testing {

class MigratedWorkspace : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = open_workspace_db(dir_ / "w.db");
    ASSERT_TRUE(c) << c.error().display();
    conn_.emplace(std::move(*c));
    auto migrated = migrate_workspace_db(*conn_);
    ASSERT_TRUE(migrated) << migrated.error().display();
  }
  db::Connection& conn() { return *conn_; }

  TempDir dir_;
  std::optional<db::Connection> conn_;
};

}  // namespace ombrel::testing
