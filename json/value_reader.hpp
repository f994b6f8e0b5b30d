// json::ValueReader: the same pull interface as TextReader, over a parsed Value.
//
// Used where a document is buffered whole before its shape is known (the
// payload of a metadata operation): the codecs that read text read the value
// the same way. Errors carry no position. Surplus elements of a record's
// array form are reported as an invalid length rather than as trailing
// characters. Over a mutable Value, texts are moved out instead of copied.
//
// Thread safety: one reader belongs to one read; the value must outlive it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/error.hpp"
#include "json/event.hpp"
#include "json/value_path.hpp"
#include "json/value.hpp"

namespace ombrel::json {

class ValueReader : public PathTracking {
 public:
  static constexpr bool reads_text = false;

  // Texts of `root` may be moved into the records read; `root` is spent.
  explicit ValueReader(Value& root, Options options = {});
  // Texts are copied; `root` stays as it is.
  explicit ValueReader(const Value& root, Options options = {});

  const Options& options() const { return options_; }

  Result<Event> next();
  Status enter();
  Result<std::optional<std::string_view>> next_key(bool first);
  Result<bool> next_element(bool first);
  Status finish_sequence(std::size_t elements_read);
  Status skip();
  Status finish() { return {}; }

  Error data_error(std::string message) const { return Error{std::move(message), 0, 0, Error::Category::Data}; }

 private:
  struct Frame {
    Value* container;
    std::size_t index;
  };
  Value* pending_;
  bool may_move_;
  Options options_;
  std::vector<Frame> frames_;
};

}  // namespace ombrel::json
