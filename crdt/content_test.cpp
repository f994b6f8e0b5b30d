#include "crdt/content.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrel::crdt {
namespace {

TEST(Content, Utf16OffsetsAndSurrogateSplits) {
  const std::string text = "a\xf0\x9f\x98\x80" "b";  // a 😀 b: 4 UTF-16 units
  EXPECT_EQ(utf8::utf16Length(text), 4u);
  EXPECT_EQ(utf8::tail(text, 1), "\xf0\x9f\x98\x80" "b");
  EXPECT_EQ(utf8::tail(text, 2), "\xef\xbf\xbd" "b");  // lone low surrogate
  std::string left = text, right;
  utf8::split(left, right, 2);
  EXPECT_EQ(left, "a\xef\xbf\xbd");
  EXPECT_EQ(right, "\xef\xbf\xbd" "b");
  EXPECT_EQ(utf8::utf16Length(left) + utf8::utf16Length(right), 4u);
}

TEST(Content, SplitsAtEveryOffsetWhereverAsciiRunsEnd) {
  const std::string pair = "\xf0\x9f\x98\x80", accent = "\xc3\xa9", euro = "\xe2\x82\xac";
  const std::string replacement(utf8::kReplacement);
  // runs of ASCII shorter and longer than a word, ending just before, at and after one
  const std::vector<std::string> texts = {
      std::string(7, 'a') + pair + "b",          std::string(8, 'a') + pair + std::string(9, 'b'),
      std::string(9, 'a') + accent + euro + "b", std::string(16, 'a') + pair + pair + std::string(17, 'c'),
      std::string(24, 'x'),                      pair + std::string(15, 'y') + accent,
  };
  for (const std::string& text : texts) {
    // each code point with its UTF-16 width
    std::vector<std::pair<std::string, int>> points;
    for (size_t i = 0; i < text.size();) {
      const auto c = static_cast<uint8_t>(text[i]);
      const size_t n = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
      points.emplace_back(text.substr(i, n), n == 4 ? 2 : 1);
      i += n;
    }
    const uint64_t units = utf8::utf16Length(text);
    for (uint64_t offset = 0; offset <= units; ++offset) {
      SCOPED_TRACE(text + " at " + std::to_string(offset));
      std::string wantLeft, wantRight;
      uint64_t at = 0;
      for (const auto& [point, width] : points) {
        if (at + width <= offset) {
          wantLeft += point;
        } else if (at >= offset) {
          wantRight += point;
        } else {  // a pair cut in two
          wantLeft += replacement;
          wantRight += replacement;
        }
        at += width;
      }
      std::string left = text, right;
      utf8::split(left, right, offset);
      EXPECT_EQ(left, wantLeft);
      EXPECT_EQ(right, wantRight);
      EXPECT_EQ(utf8::tail(text, offset), wantRight);
    }
  }
}

TEST(Content, CopiesOwnTheirKeysEntriesAndValues) {
  Content format;
  format.kind = ContentKind::Format;
  format.key() = "bold";
  format.setText("true");
  Content values;
  values.kind = ContentKind::Any;
  values.values() = {Any::of(1.0), Any::of(std::string("b")), Any::of(true)};
  Content json;
  json.kind = ContentKind::Json;
  json.json() = {"1", "undefined"};

  Content formatCopy = format;
  formatCopy.key() = "italic";
  EXPECT_EQ(format.key(), "bold");
  Content valuesCopy;
  valuesCopy = values;
  Content tail = valuesCopy.splice(1);
  EXPECT_EQ(values.length(), 3u);
  EXPECT_EQ(valuesCopy.length(), 1u);
  EXPECT_EQ(tail.length(), 2u);
  ASSERT_TRUE(valuesCopy.mergeWith(tail));
  EXPECT_EQ(valuesCopy.length(), 3u);
  Content jsonCopy = json;
  jsonCopy.json().push_back("2");
  EXPECT_EQ(json.length(), 2u);
  // A content without them reads them as empty and stays without them.
  const Content text;
  EXPECT_TRUE(text.key().empty());
  EXPECT_TRUE(text.json().empty());
  EXPECT_TRUE(text.values().empty());
  Content textCopy = text;
  EXPECT_EQ(textCopy.length(), 0u);
}

// A content's out-of-line parts hold its text beside them: a text set
// before them (in place, in a block, borrowed) reads the same once they are
// made, and copies, moves, edits and a new text keep both.
TEST(Content, ATextSetBeforeTheOutOfLinePartsStaysWithThem) {
  const std::string room = std::string("borrowed") + std::string(16, '.');
  for (const std::string& text : {std::string("true"), std::string("\"a value of more than 8 bytes\"")}) {
    for (bool borrowed : {false, true}) {
      SCOPED_TRACE(text + (borrowed ? " borrowed" : ""));
      Content format;
      format.kind = ContentKind::Format;
      if (borrowed) format.borrow(room.data(), 8);
      else format.setText(text);
      const std::string want = borrowed ? "borrowed" : text;
      format.key() = "bold";
      EXPECT_EQ(format.str(), want);
      Content copy = format;
      Content moved = std::move(format);
      EXPECT_EQ(moved.str(), want);
      EXPECT_EQ(moved.key(), "bold");
      copy.appendText("!");
      copy.key() = "italic";
      EXPECT_EQ(copy.str(), want + "!");
      EXPECT_EQ(moved.str(), want);
      EXPECT_EQ(moved.key(), "bold");
      copy.truncateText(2);
      EXPECT_EQ(copy.str(), want.substr(0, 2));
      moved.setText("null");
      EXPECT_EQ(moved.str(), "null");
      EXPECT_EQ(moved.key(), "bold");
      Content assigned;
      assigned.setText("a text held in a block");
      assigned = moved;
      EXPECT_EQ(assigned.str(), "null");
      EXPECT_EQ(assigned.key(), "bold");
    }
  }
  EXPECT_EQ(room.substr(0, 8), "borrowed");
}

// A text borrowed from bytes the document keeps reads as if held; a copy
// holds its own, and what changes it (a cut, a merge, a typing on) takes
// its own first, leaving the bytes as they were.
TEST(Content, ABorrowedTextReadsAsHeldAndIsCopiedBeforeItChanges) {
  std::string bytes = std::string(20, 'a') + "\xc3\xa9" + std::string(18, 'b');  // 40 bytes, 39 units
  const std::string original = bytes;
  auto borrowed = [&](size_t from, size_t size) {
    Content c;
    c.kind = ContentKind::String;
    c.borrow(bytes.data() + from, static_cast<uint32_t>(size));
    return c;
  };
  Content whole = borrowed(0, bytes.size());
  EXPECT_EQ(whole.str(), original);
  EXPECT_EQ(whole.str().data(), bytes.data());  // viewed where it lies, not copied
  EXPECT_EQ(whole.length(), 39u);

  Content copy = whole;
  Content assigned;
  assigned = whole;
  Content right = whole.splice(21);  // after the accented letter
  EXPECT_EQ(whole.str(), original.substr(0, 22));
  EXPECT_EQ(right.str(), original.substr(22));
  Content first = borrowed(0, 20), second = borrowed(20, 20);
  ASSERT_TRUE(first.mergeWith(second));
  EXPECT_EQ(first.str(), original);
  EXPECT_EQ(first.length(), 39u);
  Content typed = borrowed(22, 18);
  typed.appendText("c");
  EXPECT_EQ(typed.str(), original.substr(22) + "c");
  EXPECT_EQ(bytes, original);

  bytes.assign(bytes.size(), 'z');  // the kept bytes gone: what holds its own is untouched
  for (const Content* c : {&copy, &assigned}) {
    EXPECT_EQ(c->str(), original);
    EXPECT_NE(c->str().data(), bytes.data());
  }
  EXPECT_EQ(whole.str(), original.substr(0, 22));
  EXPECT_EQ(right.str(), original.substr(22));
  EXPECT_EQ(first.str(), original);
  EXPECT_EQ(typed.str(), original.substr(22) + "c");
}

// A text is held in place up to 8 bytes and in a block of its own beyond:
// whatever its size, typing on, cutting, copying and moving read as a
// string doing the same would, across the sizes where it changes place.
TEST(Content, TextsOfEverySizeReadAsAStringThroughEdits) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ";
  for (size_t size : {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 40}) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::string start = letters.substr(0, size);
    Content c;
    c.kind = ContentKind::String;
    EXPECT_EQ(c.str(), "");  // a new content holds no text
    c.setText(start);
    EXPECT_EQ(c.str(), start);
    std::string model = start;
    for (char ch : std::string("xyz0123456789")) {  // typed on one at a time, through 8, 16 and 32 bytes
      c.appendText(std::string(1, ch));
      model += ch;
      ASSERT_EQ(c.str(), model);
    }
    EXPECT_EQ(c.length(), model.size());
    for (size_t cut = 1; cut < model.size(); ++cut) {
      Content left = c;
      Content right = left.splice(cut);
      EXPECT_EQ(left.str(), model.substr(0, cut)) << cut;
      EXPECT_EQ(right.str(), model.substr(cut)) << cut;
      left.appendText("!");  // a cut text typed on again
      EXPECT_EQ(left.str(), model.substr(0, cut) + "!") << cut;
      ASSERT_TRUE(left.mergeWith(right));
      EXPECT_EQ(left.str(), model.substr(0, cut) + "!" + model.substr(cut)) << cut;
    }
    Content moved = std::move(c);
    EXPECT_EQ(moved.str(), model);
    Content assigned;
    assigned.kind = ContentKind::String;
    assigned.setText(letters);
    assigned = std::move(moved);
    EXPECT_EQ(assigned.str(), model);
    Content copied;
    copied = assigned;
    assigned.setText("other");
    EXPECT_EQ(copied.str(), model);
    EXPECT_EQ(assigned.str(), "other");
    // A short text read with room to spare past it, into a content holding
    // a text of any size or a borrowed one.
    const std::string room = std::string("short") + std::string(16, '.');
    Content borrowed;
    borrowed.kind = ContentKind::String;
    borrowed.borrow(room.data(), 3);
    for (Content* into : {&copied, &borrowed}) {
      into->setText(std::string_view(room).substr(0, 5), room.size());
      EXPECT_EQ(into->str(), "short");
    }
  }
}

}  // namespace
}  // namespace ombrel::crdt
