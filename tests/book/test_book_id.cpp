#include "book/BookId.h"

#include <gtest/gtest.h>

#include <ostream>

#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "book/cp1251.h"

namespace vlx {
namespace {

TEST(ShiftByKey, EmptyKeyLeavesTextUnchanged) {
  std::string text = "abc\xFF";
  ShiftByKey(text, "", ShiftDirection::Add);
  EXPECT_EQ(text, "abc\xFF");
  ShiftByKey(text, "", ShiftDirection::Subtract);
  EXPECT_EQ(text, "abc\xFF");
}

TEST(ShiftByKey, OneByteKeyShiftsEveryByte) {
  std::string text = "ABC";
  ShiftByKey(text, "\x01", ShiftDirection::Add);
  EXPECT_EQ(text, "BCD");
  ShiftByKey(text, "\x02", ShiftDirection::Subtract);
  EXPECT_EQ(text, "@AB");
}

TEST(ShiftByKey, PairsByteJWithKeyByteJPlusOne) {
  // Zero bytes show the key byte each position gets.
  std::string text(12, '\0');
  // Byte j gets key byte (j + 1) modulo the key length: byte 0 gets 'B', byte 3 gets 'E' and byte
  // 4 wraps round to 'A'. With the key "xy" the order is y, x, y.
  ShiftByKey(text, "ABCDE", ShiftDirection::Add);
  EXPECT_EQ(text, "BCDEABCDEABC");
  std::string two(3, '\0');
  ShiftByKey(two, "xy", ShiftDirection::Add);
  EXPECT_EQ(two, "yxy");
}

TEST(ShiftByKey, WrapsAsUnsignedBytes) {
  std::string up = "\xFF\x80";
  // The length is given because the key starts with a zero byte, which would end a plain C string.
  const std::string_view key("\x00\x02", 2);
  ShiftByKey(up, key, ShiftDirection::Add);  // byte 0 gets key byte 1
  // 0xFF + 0x02 is 0x101, of which the low byte 0x01 stays; the second byte gets key byte 0, which
  // is zero.
  EXPECT_EQ(up, std::string("\x01\x80", 2));
  std::string down("\x01\x00", 2);
  ShiftByKey(down, key, ShiftDirection::Subtract);
  EXPECT_EQ(down, std::string("\xFF\x00", 2));
  std::string high = "\x10";
  // The single byte is paired with 0xF0, not with '?': 0x10 - 0xF0 wraps to 0x20.
  ShiftByKey(high, "?\xF0", ShiftDirection::Subtract);
  EXPECT_EQ(high, "\x20");
}

TEST(ShiftByKey, AddThenSubtractRoundTrips) {
  std::string all;
  // 7 has no common factor with 256, so each run of 256 steps yields every byte value once. Three
  // runs let a value meet different key bytes when the key length does not divide 256.
  for (int i = 0; i < 256 * 3; ++i) all += static_cast<char>(i * 7);
  for (std::string key : {"k", "Vlx#5", "\xFF\x80\x01\x7F", "a longer key than usual"}) {
    std::string text = all;
    ShiftByKey(text, key, ShiftDirection::Add);
    EXPECT_NE(text, all);
    ShiftByKey(text, key, ShiftDirection::Subtract);
    EXPECT_EQ(text, all) << key;
  }
}

TEST(BookKey, IsFiveAsciiCharacters) {
  const std::string key = BookKey();
  ASSERT_EQ(key.size(), 5u);
  // The cast matters where char is signed: a byte of 0x80 or more would be negative there and pass
  // the comparison.
  for (char c : key) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

struct LineCase {
  const char* name;
  std::string bytes;
  std::string second;
};
// GoogleTest finds this overload by the argument's type and prints the case name in place of the
// raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class SecondLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(SecondLines, Reads) {
  EXPECT_EQ(SecondLine(GetParam().bytes), GetParam().second);
  std::istringstream in(GetParam().bytes);
  // The empty key leaves the line unshifted, so both readers can be held to the same expected
  // text.
  EXPECT_EQ(BookIdFromKeyStream(in, ""), GetParam().second);  // the same rule, read in chunks
}

// Only a line feed ends a line, and carriage returns are dropped wherever they stand: "sec\rond"
// reads as "second". A second line that is absent gives the same empty result as one that is
// empty.
INSTANTIATE_TEST_SUITE_P(
    BookId, SecondLines,
    ::testing::Values(LineCase{"CrLf", "first\r\nsecond\r\nthird\r\n", "second"},
                      LineCase{"Lf", "first\nsecond\nthird", "second"},
                      LineCase{"NoFinalLineEnd", "first\r\nsecond", "second"},
                      LineCase{"LoneCrDropped", "first\r\nsec\rond\r\n", "second"},
                      LineCase{"CrCrLf", "first\r\nsecond\r\r\n", "second"},
                      LineCase{"LoneCrIsNoLineBreak", "fi\rrst\nsecond\n", "second"},
                      LineCase{"OneLine", "only", ""},
                      LineCase{"OneLineEnded", "only\r\n", ""},
                      LineCase{"EmptySecond", "first\r\n\r\nthird", ""},
                      LineCase{"Empty", "", ""},
                      LineCase{"NulKept", std::string("a\nb\0c\n", 6), std::string("b\0c", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BookId, FromKeyFile) {
  std::string scrambled = "my-book";
  ShiftByKey(scrambled, "Vlx#5", ShiftDirection::Add);
  EXPECT_EQ(BookIdFromKeyFile("anything\r\n" + scrambled + "\r\n", "Vlx#5"), "my-book");
  EXPECT_EQ(BookIdFromKeyFile("one line only", "Vlx#5"), "");
}

TEST(BookId, FromKeyStreamWhateverTheFirstLinesLength) {
  std::string scrambled = "my-book";
  ShiftByKey(scrambled, "Vlx#5", ShiftDirection::Add);
  // First lines shorter than, as long as and longer than one read chunk, and
  // a second line that straddles chunks.
  for (size_t first : {size_t(10), size_t(65535), size_t(65536), size_t(70000), size_t(3 << 20)}) {
    // With 65535 the carriage return is byte 65536 of the stream and its line feed the next one,
    // so a chunk border there splits the line end itself.
    std::istringstream in(std::string(first, 'x') + "\r\n" + scrambled + "\r\nthird\r\n");
    EXPECT_EQ(BookIdFromKeyStream(in, "Vlx#5"), "my-book") << first;
  }
}

TEST(BookId, IdentifierLineIsBounded) {
  std::istringstream atLimit("x\n" + std::string(kMaxBookIdBytes, 'y') + "\r\n");
  EXPECT_EQ(BookIdFromKeyStream(atLimit, "").size(), kMaxBookIdBytes);
  // Carriage returns are dropped before the length is judged, so 5000 of them beyond the limit are
  // still accepted.
  std::istringstream crsDoNotCount("x\n" + std::string(kMaxBookIdBytes, 'y') + std::string(5000, '\r') + "\n");
  EXPECT_EQ(BookIdFromKeyStream(crsDoNotCount, "").size(), kMaxBookIdBytes);
  std::istringstream over("x\n" + std::string(kMaxBookIdBytes + 1, 'y'));
  try {
    BookIdFromKeyStream(over, "");
    FAIL() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("line 2 of key1.txt"), std::string::npos) << e.what();
  }
  // The writer has the same limit as the reader, so it makes no file whose identifier would be
  // refused for its length.
  EXPECT_NO_THROW(MakeKeyFile(std::string(kMaxBookIdBytes, 'a'), ""));
  EXPECT_THROW(MakeKeyFile(std::string(kMaxBookIdBytes + 1, 'a'), ""), std::invalid_argument);
}

TEST(BookId, MakeKeyFileRoundTrips) {
  for (std::string id : {std::string("book-1"), Utf8ToCp1251("Книга №1"), std::string(300, 'x')}) {
    for (std::string key : {std::string("Vlx#5"), BookKey(), std::string("k")}) {
      std::string file;
      // Whether a pair is refused depends on both id and key, since any shifted byte may land on a
      // line break. Such a pair is skipped here and not counted as a failure.
      try {
        file = MakeKeyFile(id, key, "header");
      } catch (const std::invalid_argument&) {
        continue;  // checked below
      }
      EXPECT_EQ(file.substr(0, 8), "header\r\n");
      EXPECT_EQ(file.substr(file.size() - 2), "\r\n");
      EXPECT_EQ(BookIdFromKeyFile(file, key), id);
    }
  }
}

TEST(BookId, MakeKeyFileRefusesLineBreaksInTheScrambledLine) {
  const std::string key = "Vlx#5";
  // Byte 0 is paired with key byte 1 ('l'); byte 2 with key byte 3 ('#').
  for (char target : {'\n', '\r'}) {
    std::string first = "xyz";
    // Subtracting the key byte makes the shift land on the target: for '\n', 10 - 108 wraps to
    // 0x9E, and 0x9E + 108 is 266, which wraps back to 10.
    first[0] = static_cast<char>(target - 'l');
    EXPECT_THROW(MakeKeyFile(first, key), std::invalid_argument);
    std::string third = "xyz";
    third[2] = static_cast<char>(target - '#');
    try {
      MakeKeyFile(third, key);
      FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
      // The message counts from 1, so index 2 is reported as byte 3.
      EXPECT_NE(std::string(e.what()).find("byte 3"), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(MakeKeyFile("", key), std::invalid_argument);
  EXPECT_THROW(MakeKeyFile("id", key, "two\nlines"), std::invalid_argument);
}

// States independently of SafeBookIdName what a single path component may be: not empty, not a dot
// entry, at most 72 bytes, and without separators or control characters.
bool IsSafeName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 72) return false;
  for (char c : name) {
    // As a signed char, a Cyrillic windows-1251 byte would be negative and wrongly count as a
    // control character.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/' || c == '\\') return false;
  }
  return true;
}

struct NameCase {
  const char* name;
  std::string id;
  std::string expected;  // empty: only checked to be safe
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class SafeNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeNames, AreSafeAndStable) {
  const auto& c = GetParam();
  const std::string name = SafeBookIdName(c.id);
  EXPECT_TRUE(IsSafeName(name)) << name;
  EXPECT_EQ(SafeBookIdName(c.id), name);
  if (!c.expected.empty()) EXPECT_EQ(name, c.expected);
}

// The hashed names are pinned: a changed name would lose a reader's notes.
INSTANTIATE_TEST_SUITE_P(
    BookId, SafeNames,
    ::testing::Values(NameCase{"Plain", "MyBook-2", "MyBook-2"},
                      NameCase{"Cyrillic", Utf8ToCp1251("Книга"), Utf8ToCp1251("Книга")},
                      NameCase{"DotInside", "a.b", "a.b"},
                      NameCase{"Slash", "a/b", "a_b-3a8e75c1"},
                      NameCase{"ParentPath", "../x", ".._x-5c237dda"},
                      NameCase{"Empty", "", "_-811c9dc5"},
                      NameCase{"Dot", ".", "_-2b0c98f1"},
                      NameCase{"DotDot", "..", "__-a3d4a70d"},
                      NameCase{"Backslash", "a\\b", ""},
                      NameCase{"ControlChars", "a\x01\x1F\x7F" "b", ""},
                      NameCase{"Nul", std::string("a\0b", 3), ""},
                      NameCase{"CrLf", "a\r\nb", ""},
                      NameCase{"Long", std::string(500, 'L'), ""},
                      NameCase{"LooksHashed", "a_b-3a8e75c1", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BookId, SafeNamesStayDistinct) {
  // The list holds ids that could meet after replacement. "a/b" is stored as "a_b-3a8e75c1", so an
  // id spelled exactly like that must get another name, and the two long ids differ only in byte
  // 101, beyond the permitted name length.
  const std::string ids[] = {"a/b",  "a\\b", "a_b", "a_b-3a8e75c1", "", "_", ".", "..", "__",
                             std::string(100, 'x') + "1", std::string(100, 'x') + "2",
                             std::string("a\0b", 3), "a\x01" "b"};
  std::set<std::string> names;
  for (const std::string& id : ids) names.insert(SafeBookIdName(id));
  // A set keeps equal names once, so any collision makes it smaller than the list.
  EXPECT_EQ(names.size(), sizeof ids / sizeof ids[0]);
}

}  // namespace
}  // namespace vlx
