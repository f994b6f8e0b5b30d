// Small whole-file reads and writes of the application data directory
// (preferences.json, release_notes.json).
//
// Writes are atomic: the text goes to a temporary file beside the target,
// is flushed to disk, and then replaces the target by a rename, so a crash
// leaves either the old file or the new one, never a truncated one.
// Failures are the operating system's error text ("<strerror> (os error N)").
//
// Thread safety: free functions; concurrent writers of one file: last wins.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::app {

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view contents);

// The whole file, or nothing when it is missing or cannot be read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// Creates the directory with its missing parents; the OS text on failure.
std::expected<void, std::string> ensure_directory(const std::filesystem::path& dir);

// Renames `from` to `to` unless something lies at `to`, even a file made
// there since the look: 0, or the errno (EEXIST when the name is taken).
int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace ombrel::app
