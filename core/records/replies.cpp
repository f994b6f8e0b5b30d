/*
 * Splits one pass over a version reply between two destinations: the content and the properties
 * snapshot go straight into the result, while the other members collect in a JSON object that is
 * then read as VersionMeta. The function returns at the first step that fails, so the order of the
 * steps decides which error the caller sees. The fields of the meta are moved over once the text
 * is known to end properly.
 */
#include "core/records/replies.hpp"

#include <utility>

#include "json/text_reader.hpp"

namespace ombrel {

json::Result<Version> read_version_reply(std::string_view text) {
  json::TextReader reader(text);
  auto head = reader.next();
  if (!head) return std::unexpected(std::move(head.error()));
  Version out;
  bool have_data = false;
  bool have_properties = false;
  json::Value set_aside = json::Value::object();
  auto read = json::read_members(reader, *head, "struct Version",
                                 [&](json::TextReader& source, std::string_view key) -> json::Status {
                                   if (key == "data" || key == "properties_snapshot") {
                                     bool& seen = key == "data" ? have_data : have_properties;
                                     // A repeat of these two keys has to be caught here, because
                                     // they never reach the VersionMeta reader.
                                     if (seen)
                                       return std::unexpected(source.data_error(json::duplicate_field(key)));
                                     seen = true;
                                     return key == "data" ? json::read_next(source, out.data)
                                                          : json::read_next(source, out.properties_snapshot);
                                   }
                                   std::string name(key);  // the key's text lives until the next read
                                   json::Value value;
                                   if (auto s = json::read_next(source, value); !s) return s;
                                   set_aside.push_member(std::move(name), std::move(value));
                                   return {};
                                 });
  if (!read) return std::unexpected(std::move(read.error()));
  // `properties_snapshot` gets no such check: left out, it stays nullopt.
  if (!have_data) return std::unexpected(reader.data_error(json::missing_field("data")));
  auto meta = json::from_value<VersionMeta>(std::move(set_aside));
  // The error comes from a tree and has no place in the text, so its message is reported again
  // through the reader.
  if (!meta) return std::unexpected(reader.data_error(meta.error().message));
  if (auto done = reader.finish(); !done) return std::unexpected(std::move(done.error()));
  out.id = std::move(meta->id);
  out.target_id = std::move(meta->target_id);
  out.kind = std::move(meta->kind);
  out.label = std::move(meta->label);
  out.title = std::move(meta->title);
  out.contributors = std::move(meta->contributors);
  out.created_at = meta->created_at;
  out.created_by = std::move(meta->created_by);
  return out;
}

}  // namespace ombrel
