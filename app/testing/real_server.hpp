// The real server program and the desktops that sync with it, for the
// tests that run against it (the CTest entry labelled "real_server" sets
// OMBREL_REAL_SERVER; the including program names the server binary with
// ombrel_test_path SERVER_BIN).
//
// Thread safety: one test thread; each Desktop's log sink is locked.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <boost/beast/websocket.hpp>

#include "app/commands/content.hpp"
#include "app/commands/sync.hpp"
#include "app/shell/setup.hpp"
#include "app/testing/app_fixture.hpp"
#include "core/access/auth.hpp"
#include "core/db/rows.hpp"
#include "core/workspace_db.hpp"
#include "crdt/doc.hpp"
#include "crdt/read.hpp"
#include "crdt/sync_protocol.hpp"
#include "json/record.hpp"
#include "server/test_client.hpp"

namespace ombrel::app::testing {

inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The server program on a free port of 127.0.0.1, stopped with the test.
class ServerProgram {
 public:
  // `options`: more of the program's options, as typed after the others.
  ServerProgram(const std::filesystem::path& data, const std::string& create_secret, std::string options = "")
      : data_(data), options_(std::move(options)) {
    std::filesystem::create_directories(data_);
    { std::ofstream(data_ / "create-secret") << create_secret << "\n"; }
    start();
  }
  ~ServerProgram() { stop(SIGTERM); }
  // Ends the program with `signal` (SIGKILL: no chance to finish anything).
  void stop(int signal) {
    if (child_ <= 0) return;
    kill(child_, signal);
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = -1;
    port_ = 0;
  }
  // Starts it again on the same data, at a new port; the logs go on.
  void start() {
    const std::string command = "exec " + ombrel::testing::server_binary() + " --listen 127.0.0.1:0 --data-dir " + data_.string() +
                                " --create-secret-file " + (data_ / "create-secret").string() + " --threads 2 " +
                                options_ + " >>" + out().string() + " 2>>" + err().string();
    const std::size_t logged = file_text(out()).size();
    child_ = fork();
    if (child_ == 0) {
      // The test's own sockets stay its own: a server holding them would
      // keep each connection the test closes open.
      close_range(3, ~0U, 0);
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Waits for the line that names the port (bounded: 20 s at most).
    for (int i = 0; i < 2000 && port_ == 0; ++i) {
      std::smatch m;
      const std::string text = file_text(out()).substr(logged);
      if (std::regex_search(text, m, std::regex("en écoute sur 127\\.0\\.0\\.1:([0-9]+)")))
        port_ = static_cast<std::uint16_t>(std::stoi(m[1]));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::uint16_t port() const { return port_; }
  std::filesystem::path out() const { return data_ / "server.out"; }
  std::filesystem::path err() const { return data_ / "server.err"; }
  std::string logs() const { return file_text(out()) + file_text(err()); }

 private:
  std::filesystem::path data_;
  std::string options_;
  pid_t child_ = -1;
  std::uint16_t port_ = 0;
};

inline db::Connection open_migrated(const std::filesystem::path& path) {
  auto conn = open_workspace_db(path);
  if (!conn) {
    // Nothing to read from: going on would read a connection never opened.
    ADD_FAILURE() << path << " : " << conn.error().display();
    std::abort();
  }
  EXPECT_TRUE(migrate_workspace_db(*conn));
  return std::move(*conn);
}

// `copy`, made again from the database at `path` as a backup tool takes
// one while the program runs.
inline std::filesystem::path back_up_database(const std::filesystem::path& path, const std::filesystem::path& copy) {
  std::filesystem::remove(copy);
  auto conn = open_migrated(path);
  EXPECT_TRUE(db::run(conn, "VACUUM INTO ?1", {copy.string()}));
  return copy;
}

inline std::string rows_text(const std::filesystem::path& path, const std::string& sql) {
  auto conn = open_migrated(path);
  auto rows = db::read_all_rows(conn, sql, {}, db::column_text);
  EXPECT_TRUE(rows) << sql;
  std::string out;
  for (const auto& row : rows.value_or(std::vector<std::string>{})) out += row + "\n";
  return out;
}

// The secret of a one-use invitation of `role`, labelled `label`, made on
// the server's own database.
inline std::string server_invitation(const std::filesystem::path& server_db, const std::string& label,
                                     MemberRole role) {
  auto conn = open_migrated(server_db);
  auto created = create_invitation(conn, NewInvitation{std::nullopt, 1, label, "p-owner", role}, 1'700'000'000);
  EXPECT_TRUE(created) << created.error().display();
  return created ? created->secret : std::string();
}

// One desktop: its own data folder, app.db and session.
struct Desktop {
  testing::AppFixture fx;
  std::vector<std::string> lines;
  std::mutex lines_mutex;

  Desktop() { EXPECT_TRUE(setup_app(fx.app, SetupPlatform{})); }
  // A command that must succeed: its answer's body. `who` names the member
  // in a failure.
  std::string ok_for(const std::string& who, const std::string& command, const std::string& body) {
    auto answer = fx.call(command, body);
    EXPECT_EQ(answer.status, 200) << who << " " << command << " " << body << " → " << answer.body;
    return answer.body;
  }
  AppDb& app_db() { return *fx.app.states.find<AppDb>(); }
  const SecretStore& secrets() { return *fx.app.states.find<SecretStore>(); }

  // One round as the page runs it (the command's own limits).
  remote::RoundResult try_round(const std::string& workspace_id, const std::string& username, bool force = false) {
    SyncRoundRequest request{workspace_id, username, username, std::string(""), force};
    return run_metadata_sync_round(&fx.runtime, app_db(), secrets(), fx.app.states.find<WorkspaceSession>(), request,
                                   [this](remote::LogStream, const std::string& line) {
                                     std::lock_guard lock(lines_mutex);
                                     lines.push_back(line);
                                   });
  }
  remote::MetadataSyncResult round(const std::string& workspace_id, const std::string& username, bool force = false) {
    auto result = try_round(workspace_id, username, force);
    EXPECT_TRUE(result) << result.error();
    return result.value_or(remote::MetadataSyncResult{});
  }
  std::string log_text() {
    std::lock_guard lock(lines_mutex);
    std::string all;
    for (const auto& l : lines) all += l;
    return all;
  }
};

// The page's side of a content room, held open as a page's window holds it.
// `send` sends one update, then waits for the answer to a step 1, by which
// the server has stored what came before it. An error says what failed (the
// upgrade refused, the room closed).
class ContentRoomConnection {
 public:
  ContentRoomConnection(std::uint16_t port, const std::string& ws, const std::string& node, const std::string& token)
      : socket_(io_) {
    namespace beast = boost::beast;
    namespace websocket = beast::websocket;
    beast::error_code ec;
    socket_.next_layer().connect(
        boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port), ec);
    if (ec) {
      failed_ = "connexion : " + ec.message();
      return;
    }
    server::testing::set_receive_deadline(socket_.next_layer(), 20);
    socket_.set_option(websocket::stream_base::decorator([token](websocket::request_type& r) {
      r.set(beast::http::field::sec_websocket_protocol, "ombrel-auth, " + token);
    }));
    socket_.handshake("127.0.0.1", "/sync/" + ws + "/" + node + "?pv=12", ec);
    if (ec) {
      failed_ = "ouverture de la salle : " + ec.message();
      return;
    }
    socket_.binary(true);
  }
  ~ContentRoomConnection() {
    boost::beast::error_code ec;
    if (!failed_) socket_.close(boost::beast::websocket::close_code::normal, ec);
  }
  ContentRoomConnection(const ContentRoomConnection&) = delete;
  ContentRoomConnection& operator=(const ContentRoomConnection&) = delete;

  // `room_state`, when given, gets the room's whole state as it answered.
  std::optional<std::string> send(const std::string& update, std::string* room_state = nullptr) {
    if (failed_) return failed_;
    boost::beast::error_code ec;
    socket_.write(boost::asio::buffer(crdt::encode_sync_update(update)), ec);
    if (ec) failed_ = "salle : " + ec.message();
    std::string state;
    auto failed = ask(state);
    if (room_state) *room_state = std::move(state);
    return failed;
  }
  // The text "t" of the document the room serves to a new window.
  std::string text() {
    std::string room_state;
    if (ask(room_state)) return {};
    return text_of_state(room_state);
  }
  static std::string text_of_state(const std::string& state) {
    crdt::Doc doc;
    (void)doc.apply(state);
    const auto* root = doc.root("t");
    return root ? crdt::plainText(*root) : std::string();
  }

  // A step 1 of an empty state vector; its answer is the room's whole state.
  std::optional<std::string> ask(std::string& room_state) {
    namespace beast = boost::beast;
    if (failed_) return failed_;
    beast::error_code ec;
    socket_.write(boost::asio::buffer(crdt::encode_sync_step1(std::string(1, '\0'))), ec);
    while (!ec) {
      beast::flat_buffer buffer;
      socket_.read(buffer, ec);
      const std::string m = beast::buffers_to_string(buffer.data());
      if (!ec && m.size() >= 2 && m[0] == 0 && m[1] == 1) {
        room_state = std::string(crdt::read_var_bytes(m, 2).payload);
        break;
      }
    }
    if (ec) failed_ = "salle : " + ec.message();
    return failed_;
  }


 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> socket_;
  std::optional<std::string> failed_;
};

// One update through a connection of its own.
inline std::optional<std::string> send_content_update(std::uint16_t port, const std::string& ws,
                                                      const std::string& node, const std::string& token,
                                                      const std::string& update) {
  return ContentRoomConnection(port, ws, node, token).send(update);
}

// What the page caches of a document it shows, as its cache binding writes
// it: `local` for an edit made in this window.
inline Answer cache_content(Desktop& d, const std::string& ws, const std::string& target, const std::string& update,
                            bool local) {
  return d.fx.call("cache_content_update", update, "application/octet-stream",
                   {{"x-workspace-id", ws}, {"x-target-id", target}, {"x-local-unsynced", local ? "1" : "0"}});
}

// The page's download of a remote workspace's content after a round, as its
// background download runs it: each target whose cache holds unsent edits,
// was never synced or went stale goes through its room: what the cache
// holds goes in (the room keeps what it has), the room's whole state comes
// back into the cache, and the target is marked synced. `only`, when not
// empty, limits it to those targets; `sent`, when given, is set once a
// cache's own edits went to a room. An error says what failed.
inline std::optional<std::string> take_content_through_rooms(Desktop& d, std::uint16_t port, const std::string& ws,
                                                             const std::string& token,
                                                             const std::vector<std::string>& only = {},
                                                             bool* sent = nullptr) {
  const std::string workspace = R"({"workspaceId":")" + ws + "\"";
  auto listed = d.fx.call("list_content_targets", workspace + "}");
  auto rows = json::from_text<std::vector<ContentTargetReply>>(listed.body);
  if (listed.status != 200 || !rows) return "liste des contenus : " + listed.body;
  for (const auto& row : *rows) {
    if (!only.empty() && std::find(only.begin(), only.end(), row.id) == only.end()) continue;
    if (!row.dirty && row.synced_at && row.remote_stamp == row.updated_at) continue;
    const std::string target = workspace + R"(,"targetId":")" + row.id + "\"}";
    auto cached = d.fx.call("read_cached_content", target);
    if (cached.status != 200) return "lecture du contenu : " + cached.body;
    ContentRoomConnection room(port, ws, row.id, token);
    if (cached.body.size() > 1 && cached.body[0] == '\2') {
      if (auto failed = room.send(cached.body.substr(1))) return failed;
      // A stale cache sends only what the room gave it: nothing of its own.
      if (sent && (row.dirty || !row.synced_at)) *sent = true;
    }
    std::string state;
    if (auto failed = room.ask(state)) return failed;
    if (auto stored = cache_content(d, ws, row.id, state, false); stored.status != 200)
      return "contenu non gardé : " + stored.body;
    if (auto marked = d.fx.call("mark_content_synced", target); marked.status != 200)
      return "contenu non marqué : " + marked.body;
  }
  return std::nullopt;
}

}  // namespace ombrel::app::testing
