#include "core/records/value_readers.hpp"

namespace ombrel {

json::Result<std::string> core_string_from_content(json::Value&& value) {
  return read_content<std::string>(std::move(value));
}

json::Result<std::optional<std::int64_t>> core_option_i64_from_content(json::Value&& value) {
  return read_content<std::optional<std::int64_t>>(std::move(value));
}

}  // namespace ombrel
