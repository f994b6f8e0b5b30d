// json::TextReader: the pull reader over JSON text (RFC 8259, strict).
//
// Codecs drive it value by value: `next` yields the head of the next value
// (a whole scalar, or the kind of a container), `enter` opens a container,
// `next_key` / `next_element` walk its members, `skip` passes over a value
// without building anything and without recursion, and `finish` requires that
// only whitespace is left. Every error carries " at line L column C": the
// column of the last byte consumed, or of the offending byte for a syntax
// fault. Containers entered count against the depth budget; skipped values
// do not. Strings are checked for UTF-8, control bytes and escape syntax;
// a skipped string only for the latter two.
//
// Thread safety: one reader belongs to one read; the text must outlive it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "json/error.hpp"
#include "json/event.hpp"
#include "json/value_path.hpp"

namespace ombrel::json {

class TextReader : public PathTracking {
 public:
  static constexpr bool reads_text = true;

  explicit TextReader(std::string_view text, Options options = {});

  const Options& options() const { return options_; }

  // The head of the next value. An Array or Object event leaves the container
  // unconsumed: a codec that reads it calls `enter`, one that refuses it fails.
  Result<Event> next();
  // Opens the container whose head `next` just gave.
  Status enter();
  // Inside an entered object: the next key (valid until the next call), or
  // nullopt once the closing brace has been consumed. `first` is true for the
  // first call on this object.
  Result<std::optional<std::string_view>> next_key(bool first);
  // Inside an entered array: true when an element follows, false once the
  // closing bracket has been consumed.
  Result<bool> next_element(bool first);
  // After the last field of a record's array form: the closing bracket must
  // follow ("trailing characters" / "trailing comma" otherwise).
  Status finish_sequence(std::size_t elements_read);
  // Passes over the next value whole (after a key or at an element).
  Status skip();
  // Only whitespace may remain.
  Status finish();

  // A data fault at the current place (just after the last thing read).
  Error data_error(std::string message) const;
  // A syntax fault pointing at the byte at `pos_` (or the end of input).
  Error syntax_error_here(std::string_view message) const;

  std::size_t offset() const { return pos_; }

 private:
  Error error_at(std::size_t index_after, std::string_view message, Error::Category category) const;
  Error syntax_consumed(std::string_view message) const;  // at the last byte consumed
  void skip_ws();
  // Past a `,` inside a container: a member must follow, not the end of the
  // text nor the closing `close`.
  Status after_comma(char close);
  Status consume_colon();
  Status read_string(Event& event);
  Status scan_string(bool keep, std::string_view& out);
  Status read_escape(std::string& into, bool keep);
  Status read_number(Event& event);
  Status lex_number(std::size_t& start, bool& is_float);
  Status read_literal(std::string_view word);

  std::string_view text_;
  Options options_;
  std::size_t pos_ = 0;
  std::uint32_t remaining_depth_;
  bool pending_colon_ = false;
  bool at_container_ = false;  // `next` just peeked a container head
  std::string scratch_;
  std::string skip_stack_;
};

}  // namespace ombrel::json
