/*
 * Checks the folding as text against expected patterns, then through a real GtkFileFilter fed with
 * file names. The second way shows that GTK reads the generated classes as meant, and the same
 * helper with folding off shows the mismatch that folding removes. No dialog is opened.
 */
#include "app/platform/file_filter.hpp"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrel::app::platform {
namespace {

TEST(CaseInsensitivePattern, EachLetterTakesBothCases) {
  const std::pair<std::string, std::string> cases[] = {
      {"*.png", "*.[pP][nN][gG]"},
      {"*.M4V", "*.[mM]4[vV]"},
      {"*.db", "*.[dD][bB]"},
      {"*.[ch]", "*.[ch]"},  // a class already written is kept
      {"", ""},
      {"*", "*"},
  };
  for (const auto& [pattern, folded] : cases) EXPECT_EQ(case_insensitive_pattern(pattern), folded) << pattern;
}

// GTK's own filter, given the patterns as the dialogs hand them over.
bool gtk_filter_accepts(const std::vector<std::string>& patterns, const std::string& name, bool fold) {
  GtkFileFilter* filter = gtk_file_filter_new();
  // A new filter has a floating reference; sinking it makes it ours, so the unref below frees the
  // filter.
  g_object_ref_sink(filter);
  for (const auto& pattern : patterns)
    gtk_file_filter_add_pattern(filter, (fold ? case_insensitive_pattern(pattern) : pattern).c_str());
  GtkFileFilterInfo info{};
  // Tells GTK which fields of info are filled; patterns are matched against the display name, so
  // no path is needed.
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = name.c_str();
  const bool accepted = gtk_file_filter_filter(filter, &info);
  g_object_unref(filter);
  return accepted;
}

TEST(CaseInsensitivePattern, TheDialogsFiltersAcceptCameraAndBackupNames) {
  const std::vector<std::string> images = {"*.png", "*.jpg", "*.jpeg", "*.gif", "*.webp", "*.svg", "*.avif", "*.bmp", "*.ico"};
  const std::vector<std::string> videos = {"*.mp4", "*.webm", "*.mov", "*.mkv", "*.m4v"};
  const std::vector<std::string> workspaces = {"*.db"};
  struct Case {
    // Points at one of the lists above, which outlive the cases.
    const std::vector<std::string>* patterns;
    std::string name;
    bool accepted;
  };
  // photo.jpg.txt and equipe.db-wal check that a pattern must reach the end of the name, not just
  // find its extension inside.
  const Case cases[] = {
      {&images, "IMG_0001.JPG", true}, {&images, "photo.Png", true},     {&images, "scan.jpeg", true},
      {&images, "logo.SVG", true},     {&images, "notes.txt", false},    {&images, "photo.jpg.txt", false},
      {&videos, "CLIP.MP4", true},     {&videos, "film.MoV", true},      {&videos, "a.M4V", true},
      {&videos, "IMG_0001.JPG", false}, {&workspaces, "BACKUP.DB", true}, {&workspaces, "equipe.db", true},
      {&workspaces, "equipe.db-wal", false},
  };
  for (const auto& c : cases) EXPECT_EQ(gtk_filter_accepts(*c.patterns, c.name, true), c.accepted) << c.name;
  // Why: the patterns as written hide every upper-case extension.
  EXPECT_FALSE(gtk_filter_accepts(images, "IMG_0001.JPG", false));
  EXPECT_FALSE(gtk_filter_accepts(workspaces, "BACKUP.DB", false));
}

}  // namespace
}  // namespace ombrel::app::platform
