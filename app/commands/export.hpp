// Saving what the page exports (CSV, JSON or Markdown text, PNG images)
// through the native save dialog attached to the calling window.
//
//   save_text_file  `fileName`, `extension`, `contents`
//   save_png_file   the image as the raw body, the proposed name in the
//                   percent-encoded header "x-file-name"
// Both answer the written file's path, or null when the dialog is cancelled.
//
// Thread safety: asynchronous commands; the dialog itself runs on the main
// thread and the task waits for it. Saves share no state.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/dispatch/dispatcher.hpp"
#include "app/dispatch/invocation.hpp"
#include "app/state/app_handle.hpp"

namespace ombrel::app {

std::expected<std::optional<std::string>, std::string> save_text_file_dialog(App& app, platform::MainWindow* window,
                                                                             std::string file_name,
                                                                             std::string extension,
                                                                             std::string contents);

std::expected<std::optional<std::string>, std::string> save_png_file_request(App& app, platform::MainWindow* window,
                                                                             RawRequest request);

// The proposed name: characters that file names may not hold removed, at
// most 120 characters; empty gives nothing.
std::string clean_file_name(std::string_view name);

// Percent-decodes the "x-file-name" header, with its refusal texts.
std::expected<std::string, std::string> decode_file_name_header(std::string_view value);

std::vector<CommandEntry> export_commands();

}  // namespace ombrel::app
