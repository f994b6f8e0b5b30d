// Content: what an item holds (text, values, a shared type, a deletion),
// and how it splits at a clock offset when an item is cut in two.
//
// Splitting is a document step (a delete or an insertion that lands inside
// an item), so it lives here and not with the wire format: the doc cuts
// items through this file alone. Strings are measured and cut in UTF-16
// code units, as JavaScript counts them; a cut through a surrogate pair
// leaves U+FFFD on both sides, as Yjs does. Plain values; the functions
// are pure and safe from any thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/any.hpp"

namespace ombrel::crdt {

// Content refs, as numbered on the wire.
enum class ContentKind : uint8_t {
  Deleted = 1, Json = 2, Binary = 3, String = 4, Embed = 5, Format = 6, Type = 7, Any = 8, Doc = 9
};

// Shared type refs, as numbered on the wire.
enum class TypeRef : uint8_t {
  Array = 0, Map = 1, Text = 2, XmlElement = 3, XmlFragment = 4, XmlHook = 5, XmlText = 6
};

// The parts only some kinds use, kept out of line: every item holds a
// content, and most hold only text. A content that has them holds its text
// here too (a Format's value, a Doc's guid), in place of the union's.
struct ContentExtra {
  std::string key;                 // Format: attribute name
  std::vector<std::string> json;   // Json: each entry's JSON text ("undefined" kept)
  std::vector<Any> values;         // Any: the values; Doc: its options (one)
  std::string text;
};

// The union first and the small fields last, so that the one byte to spare
// is at the end, where an item keeps its flags (Item::content).
struct Content {
  // Deleted: its length. Any other kind: its text in its place (which a
  // deleted run has none of), or where it lies, or the out-of-line parts:
  // every item holds a content, kept this small (15 bytes of 16).
  union {
    uint64_t deletedLength = 0;
    const char* at_;        // Heap, Borrowed
    char inline_[8];        // Inline
    ContentExtra* extra_;   // Extra
  };

 private:
  uint32_t size_ = 0;  // the text's size in bytes

 public:
  ContentKind kind = ContentKind::Deleted;
  TypeRef typeRef = TypeRef::Array;

 private:
  // Where the text is (read it through str()): up to 8 bytes in place, a
  // block of its own, bytes borrowed (see borrow()), or in the out-of-line
  // parts, which the union then points to.
  enum class Held : uint8_t { Inline, Heap, Borrowed, Extra };
  Held held_ = Held::Inline;

 public:
  Content() = default;
  Content(Content&& other) noexcept;
  Content& operator=(Content&& other) noexcept;
  Content(const Content& other);
  Content& operator=(const Content& other);
  ~Content() { freeText(); }

  // The out-of-line parts; the mutable accessors create them.
  std::string& key() { return extra().key; }
  std::vector<std::string>& json() { return extra().json; }
  std::vector<Any>& values() { return extra().values; }
  const std::string& key() const { return extraOrNone().key; }
  const std::vector<std::string>& json() const { return extraOrNone().json; }
  const std::vector<Any>& values() const { return extraOrNone().values; }

  // The text: String: UTF-8. Binary: the bytes. Embed, Format: the value's
  // JSON text. Type: the node name of an XmlElement or XmlHook. Doc: guid.
  // In an item's content, at least 16 bytes from its start are readable
  // (those in place are followed by more of the item, those elsewhere by
  // room to spare): readers copy a shorter text as 16.
  std::string_view str() const {
    if (held_ == Held::Extra) [[unlikely]]
      return extra_->text;
    return {held_ == Held::Inline ? inline_ : at_, size_};
  }
  // The same for a content that holds no out-of-line parts (a String's
  // text; a Deleted run's reads as empty), without testing for them: for
  // the loops over a whole document's items.
  std::string_view textInPlace() const { return {held_ == Held::Inline ? inline_ : at_, size_}; }
  size_t strSize() const { return size_; }
  // Holds a copy of `text`.
  void setText(std::string_view text);
  // The same where 16 bytes from the text's start are `readable`: a short
  // text is copied as a block, not byte by byte.
  [[gnu::always_inline]] void setText(std::string_view text, size_t readable) {
    if (text.size() <= sizeof inline_ && readable >= 16 && held_ == Held::Inline) [[likely]] {
      std::memcpy(inline_, text.data(), sizeof inline_);
      size_ = static_cast<uint32_t>(text.size());
      return;
    }
    setText(text);
  }
  // A document's item viewing its text where the document keeps it (the
  // texts of a whole state, side by side in a few blocks) rather than
  // holding it: an allocation for many, not one each, and nothing to fill
  // for a short one. The bytes must outlive the content, and 16 from their
  // start must be readable; a copy holds its own text.
  void borrow(const char* bytes, uint32_t size) {
    freeText();
    at_ = bytes;
    size_ = size;
    held_ = Held::Borrowed;
  }
  // What changes the text: it then holds its own.
  void appendText(std::string_view more);
  void truncateText(size_t size);

  // Length in clock units (UTF-16 code units for strings).
  uint64_t length() const;
  bool countable() const { return kind != ContentKind::Deleted && kind != ContentKind::Format; }
  // Keeps the first `offset` units here and returns the rest.
  Content splice(uint64_t offset);
  // Whether Yjs would merge the two contents, `right` after this one.
  bool mergesWith(const Content& right) const {
    return kind == right.kind && (kind == ContentKind::Deleted || kind == ContentKind::String ||
                                  kind == ContentKind::Json || kind == ContentKind::Any);
  }
  // Appends `right` when Yjs would merge the two contents.
  bool mergeWith(Content& right);
  // The value of Embed/Format JSON texts (validated when decoded).
  Any jsonValue() const;

 private:
  ContentExtra& extra() {
    if (held_ != Held::Extra) [[unlikely]]
      makeExtra();
    return *extra_;
  }
  // Moves the text out of line beside the parts made for it.
  void makeExtra();
  const ContentExtra& extraOrNone() const;
  // Gives back what the union holds (a block, the out-of-line parts).
  void freeText() {
    if (held_ == Held::Heap) [[unlikely]]
      delete[] const_cast<char*>(at_);
    else if (held_ == Held::Extra) [[unlikely]]
      delete extra_;
  }
};

// Cutting UTF-8 text at UTF-16 offsets (utf8::valid and utf8::utf16Length
// are in codec.hpp, where strings are read).
namespace utf8 {

// Where a UTF-16 offset falls in valid UTF-8 text: the byte offset, and
// whether it cuts a surrogate pair (then `byte` is the start of that
// 4-byte sequence).
struct Cut {
  size_t byte;
  bool insidePair;
};
Cut cutAt(std::string_view text, uint64_t utf16Offset);

// The text from a UTF-16 offset on; a cut surrogate pair leaves U+FFFD, as
// a lone surrogate encodes to in JavaScript.
std::string tail(std::string_view text, uint64_t utf16Offset);
// Splits in two at a UTF-16 offset; halves of a cut pair become U+FFFD.
void split(std::string& left, std::string& right, uint64_t utf16Offset);

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace utf8

}  // namespace ombrel::crdt
