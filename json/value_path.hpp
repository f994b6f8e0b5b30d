// json::ValuePath: where in a document a reader stands, for fault reports
// such as "owner.email: missing field `email`" or "[2].object: ...".
//
// A source keeps one only when asked to (`track_path`); the codecs push a
// key segment before a member's value, an index segment before an element,
// and pop it once the value is read, so after a failure the path names the
// value at fault. A fault while looking for a key pushes a non-text-key
// segment.
//
// Thread safety: a plain value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::json {

class ValuePath {
 public:
  struct Segment {
    enum class Kind : unsigned char { Key, Index, NonTextKey };
    Kind kind;
    std::string key;
    std::size_t index = 0;
  };

  void push_key(std::string_view key) { segments_.push_back({Segment::Kind::Key, std::string(key), 0}); }
  void push_index(std::size_t index) { segments_.push_back({Segment::Kind::Index, {}, index}); }
  void push_non_text_key() { segments_.push_back({Segment::Kind::NonTextKey, {}, 0}); }
  void pop() {
    if (!segments_.empty()) segments_.pop_back();
  }
  void clear() { segments_.clear(); }

  const std::vector<Segment>& segments() const { return segments_; }
  // True when the rendering would show nothing: no segment, or only non-text keys.
  bool is_silent() const;
  // Keys joined by ".", indexes as "[i]" with nothing before them: owner.email, [2].object.
  std::string render() const;

 private:
  std::vector<Segment> segments_;
};

// The part that TextReader and ValueReader share: the optional path.
class PathTracking {
 public:
  void track_path(ValuePath* path) { path_ = path; }
  void path_key(std::string_view key) {
    if (path_) path_->push_key(key);
  }
  void path_index(std::size_t index) {
    if (path_) path_->push_index(index);
  }
  void path_non_text_key() {
    if (path_) path_->push_non_text_key();
  }
  void path_pop() {
    if (path_) path_->pop();
  }

 private:
  ValuePath* path_ = nullptr;
};

}  // namespace ombrel::json
