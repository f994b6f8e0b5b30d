#include "json/value_reader.hpp"

#include <cmath>

namespace ombrel::json {

ValueReader::ValueReader(Value& root, Options options) : pending_(&root), may_move_(true), options_(options) {}

// The reader only moves from the value when may_move_ is set, so a const
// value is never written through.
ValueReader::ValueReader(const Value& root, Options options)
    : pending_(const_cast<Value*>(&root)), may_move_(false), options_(options) {}

Result<Event> ValueReader::next() {
  Event event;
  if (pending_ == nullptr) return std::unexpected(data_error("no value to read"));
  Value& v = *pending_;
  event.kind = v.kind();
  switch (v.kind()) {
    case Value::Kind::Null: break;
    case Value::Kind::Bool: event.boolean = v.as_bool(); break;
    case Value::Kind::UInt: event.uint = v.as_uint(); break;
    case Value::Kind::Int: event.sint = v.as_int(); break;
    case Value::Kind::Float:
      // A parsed value no longer tells `-0` from `-0.0`, so an integer field
      // refuses both here: taking either as 0 would also let `-0.0` through,
      // and the readers of peers' operations refuse `-0` as a float.
      event.real = v.as_float();
      event.wide_digits = v.wide_integer_digits();
      break;
    case Value::Kind::String:
      event.text = v.as_string();
      if (may_move_) event.owned = &v.as_string();
      break;
    case Value::Kind::Array:
      event.elements = v.as_array().size();
      return event;  // stays pending until entered
    case Value::Kind::Object:
      return event;  // stays pending until entered
  }
  pending_ = nullptr;
  return event;
}

Status ValueReader::enter() {
  frames_.push_back(Frame{pending_, 0});
  pending_ = nullptr;
  return {};
}

Result<std::optional<std::string_view>> ValueReader::next_key(bool) {
  Frame& f = frames_.back();
  auto& members = f.container->as_object();
  if (f.index >= members.size()) {
    frames_.pop_back();
    return std::optional<std::string_view>{};
  }
  Value::Member& m = members[f.index++];
  pending_ = &m.value;
  return std::optional<std::string_view>{m.key};
}

Result<bool> ValueReader::next_element(bool) {
  Frame& f = frames_.back();
  auto& elements = f.container->as_array();
  if (f.index >= elements.size()) {
    frames_.pop_back();
    return false;
  }
  pending_ = &elements[f.index++];
  return true;
}

Status ValueReader::finish_sequence(std::size_t elements_read) {
  Frame f = frames_.back();
  frames_.pop_back();
  std::size_t total = f.container->as_array().size();
  if (f.index >= total) return {};
  if (options_.surplus_says_fewer) return std::unexpected(data_error(invalid_length(total, "fewer elements in array")));
  std::string expected = std::to_string(elements_read) + (elements_read == 1 ? " element" : " elements") + " in sequence";
  return std::unexpected(data_error(invalid_length(total, expected)));
}

Status ValueReader::skip() {
  pending_ = nullptr;
  return {};
}

}  // namespace ombrel::json
