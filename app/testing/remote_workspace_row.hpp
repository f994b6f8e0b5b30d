// The session's workspace "w-1" listed in app.db as served by a stand-in
// server, for commands that find the workspace's address and token there
// (the host's trash rows, the asset fetches).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/state/app_db.hpp"
#include "app/testing/fake_workspace_server.hpp"
#include "app/testing/model_session.hpp"
#include "core/appdb/app_db.hpp"
#include "core/appdb/secret_store.hpp"

namespace ombrel::app::testing {

// Opens app.db in the data directory, writes the row "w-1" (file w.db beside
// the session's, address of `server`, token `token`) and gives the
// application that app.db and its token store.
inline ::testing::AssertionResult list_remote_workspace(ModelSession& s,
                                                        const ombrel::testing::FakeWorkspaceServer& server,
                                                        const std::string& token) {
  auto conn = open_app_db(s.fx.data_dir());
  if (!conn) return ::testing::AssertionFailure() << "app.db : " << conn.error().display();
  auto secrets = SecretStore::from_key_file(s.fx.data_dir() / "token.key");
  if (!secrets) return ::testing::AssertionFailure() << "token.key : " << secrets.error().display();
  WorkspaceEntry row;
  row.id = "w-1";
  row.name = "W";
  row.db_path = (s.fx.dir.path() / "w.db").string();
  row.server_url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/";
  row.auth_token = token;
  if (auto inserted = insert_workspace(*conn, *secrets, row); !inserted)
    return ::testing::AssertionFailure() << "ligne w-1 : " << inserted.error().display();
  s.fx.app.states.manage(std::make_shared<AppDb>(std::move(*conn)));
  s.fx.app.states.manage(std::make_shared<SecretStore>(std::move(*secrets)));
  return ::testing::AssertionSuccess();
}

}  // namespace ombrel::app::testing
