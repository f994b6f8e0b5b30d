// Exports: the text of a Type's or a view's objects (JSON or CSV), and
// saving what the page exports (CSV, JSON or Markdown text, PNG images)
// through the native save dialog attached to the calling window.
//
//   export_object_type_as_json / _csv  `objectTypeId`           the text
//   export_view_as_json / _csv         `filters`, `hostObjectId` the text
//   save_text_file  `fileName`, `extension`, `contents`
//   save_png_file   the image as the raw body, the proposed name in the
//                   percent-encoded header "x-file-name"
// The exports answer the whole document as one JSON string and report
// nothing. The saves answer the written file's path, or null when the
// dialog is cancelled. A proposed name that cannot be used is no failure:
// the dialog proposes "Tableau.png" or "export.<extension>" instead. The
// chosen path gets the extension appended when it lacks it.
//
// Thread safety: the exports run under the session lock; the saves are
// asynchronous commands whose dialog runs on the main thread while the task
// waits for it, holding no lock.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands/filter_records.hpp"
#include "app/commands/frame.hpp"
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

// The names the dialogs propose.
std::string png_name_from_header(std::optional<std::string_view> header);
std::string text_export_name(std::string_view file_name, std::string_view extension);

TextResult<std::string> export_object_type_as_json_in_session(WorkspaceSession& ws, const std::string& type_id);
TextResult<std::string> export_object_type_as_csv_in_session(WorkspaceSession& ws, const std::string& type_id);
TextResult<std::string> export_view_as_json_in_session(WorkspaceSession& ws, const ObjectQueryFilters& filters,
                                                       const std::optional<std::string>& host_object_id);
TextResult<std::string> export_view_as_csv_in_session(WorkspaceSession& ws, const ObjectQueryFilters& filters,
                                                      const std::optional<std::string>& host_object_id);

std::vector<CommandEntry> export_commands();

}  // namespace ombrel::app
