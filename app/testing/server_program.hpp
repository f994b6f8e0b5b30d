// The real server program on a free port of 127.0.0.1, for the suites that
// talk to it as a client does (the CTest entries labelled "real_server"),
// and the reading of a workspace file that it or a client holds.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "core/db/rows.hpp"
#include "core/workspace_db.hpp"

namespace ombrel::app::testing {

inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Started with the program's path (the suites' OMBREL_SERVER_BIN), its data
// folder and its creation secret; stopped with the object.
class ServerProgram {
 public:
  ServerProgram(const std::string& program, const std::filesystem::path& data, const std::string& create_secret)
      : data_(data) {
    std::filesystem::create_directories(data_);
    { std::ofstream(data_ / "create-secret") << create_secret << "\n"; }
    const std::string command = "exec " + program + " --listen 127.0.0.1:0 --data-dir " + data_.string() +
                                " --create-secret-file " + (data_ / "create-secret").string() + " --threads 2 >" +
                                out().string() + " 2>" + err().string();
    child_ = fork();
    if (child_ == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Waits for the line that names the port (bounded: 20 s at most).
    for (int i = 0; i < 2000 && port_ == 0; ++i) {
      std::smatch m;
      const std::string text = file_text(out());
      if (std::regex_search(text, m, std::regex("en écoute sur 127\\.0\\.0\\.1:([0-9]+)")))
        port_ = static_cast<std::uint16_t>(std::stoi(m[1]));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ServerProgram(const ServerProgram&) = delete;
  ServerProgram& operator=(const ServerProgram&) = delete;
  ~ServerProgram() {
    if (child_ <= 0) return;
    kill(child_, SIGTERM);
    int status = 0;
    waitpid(child_, &status, 0);
  }
  std::uint16_t port() const { return port_; }
  std::filesystem::path out() const { return data_ / "server.out"; }
  std::filesystem::path err() const { return data_ / "server.err"; }
  std::string logs() const { return file_text(out()) + file_text(err()); }

 private:
  std::filesystem::path data_;
  pid_t child_ = -1;
  std::uint16_t port_ = 0;
};

inline db::Connection open_migrated(const std::filesystem::path& path) {
  auto conn = open_workspace_db(path);
  EXPECT_TRUE(conn) << conn.error().display();
  EXPECT_TRUE(migrate_workspace_db(*conn));
  return std::move(*conn);
}

// Every row of a one-column text query, one line each.
inline std::string rows_text(const std::filesystem::path& path, const std::string& sql) {
  auto conn = open_migrated(path);
  auto rows = db::read_all_rows(conn, sql, {}, db::column_text);
  EXPECT_TRUE(rows) << sql << (rows ? "" : " : " + rows.error().display());
  std::string out;
  for (const auto& row : rows.value_or(std::vector<std::string>{})) out += row + "\n";
  return out;
}

}  // namespace ombrel::app::testing
