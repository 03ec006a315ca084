/*
 * Checks res: addresses in both directions: a program path is percent-encoded, joined with a
 * resource name into a URL, and the name is read back from it. The round trip chains the three
 * functions in that order and reads the name twice, from the URL as built and from a partly
 * decoded form. The other tests pin each function with fixed strings, including addresses that
 * must give no name.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "viewer/ResAddress.h"

namespace vlx {
namespace {

// What a URL parser may show instead of the fully encoded form: spaces and
// non-ASCII decoded, delimiters and '%' kept encoded.
std::string PrettyDecoded(const std::string& url) {
  std::string out;
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (url[i] == '%' && i + 2 < url.size()) {
      const std::string hex = url.substr(i + 1, 2);
      // std::stoi throws when no hex digit follows the '%', so the input must be a properly
      // encoded URL.
      const int v = std::stoi(hex, nullptr, 16);
      // %20 becomes a space and %D0 its raw byte, but %25 stays, so %2541 cannot turn into %41.
      if (v == ' ' || v >= 0x80) {
        out += static_cast<char>(v);
        i += 2;
        continue;
      }
    }
    out += url[i];
  }
  return out;
}

struct RoundTripCase {
  const char* path;
  const char* name;
};

// Left raw in the path, '#' or '?' would cut the URL before the name, and %41 would read as 'A'.
TEST(ResAddress, RoundTripsThroughTheSchemeHandler) {
  const RoundTripCase cases[] = {
      {"/home/u/book", "P1"},
      {"/home/u/My Book/book", "P12"},
      {"/home/u/a#b?c/book", "im002"},
      {"/home/u/100%/%41/book", "IM002"},  // a name in other case is kept as it is
      {"/home/u/Книги/Война и мир", "mainpic"},
      {"/home/u/tab\tand\"quote'/book", "P3"},
      {"/", "P1"},
  };
  for (const auto& c : cases) {
    const std::string encoded = EncodeProgramPath(c.path);
    const std::string url = ResAddress(encoded, c.name);
    SCOPED_TRACE(url);
    EXPECT_EQ(url.rfind("res:///", 0), 0u);  // empty host: the path is never read as one
    // Unsigned, so that a raw byte such as 0xD0 compares and prints as 208, not as a negative
    // number.
    for (unsigned char ch : encoded) {
      EXPECT_TRUE(ch < 0x80 && ch > ' ' && ch != '#' && ch != '?' && ch != '"' && ch != '\'') << int(ch);
    }
    EXPECT_EQ(ResourceNameFromResUrl(url), std::optional<std::string>(c.name));
    EXPECT_EQ(ResourceNameFromResUrl(PrettyDecoded(url)), std::optional<std::string>(c.name));
  }
}

// Non-ASCII text is encoded byte by byte: the UTF-8 pair D0 9A gives two escapes.
TEST(ResAddress, EncodesEverythingButUnreservedAndSlash) {
  EXPECT_EQ(EncodeProgramPath("/a-b_c.d~e/Z9"), "/a-b_c.d~e/Z9");
  EXPECT_EQ(EncodeProgramPath("/My Book#?%"), "/My%20Book%23%3F%25");
  EXPECT_EQ(EncodeProgramPath("/\xD0\x9A"), "/%D0%9A");
  EXPECT_EQ(EncodeProgramPath(":\\"), "%3A%5C");
}

// A missing leading slash is added, and the root's own slash is not doubled.
TEST(ResAddress, BuildsTheAddress) {
  EXPECT_EQ(ResAddress("/home/u/book", "P1"), "res:///home/u/book/P1");
  EXPECT_EQ(ResAddress("rel/book", "P1"), "res:///rel/book/P1");
  EXPECT_EQ(ResAddress("/", "P1"), "res:///P1");
  // A name is one segment: its own '/' and '#' are encoded.
  EXPECT_EQ(ResAddress("/b", "a/b#c"), "res:///b/a%2Fb%23c");
}

struct NameCase {
  const char* url;
  std::optional<std::string> name;
};

// Query and fragment do not count towards the last segment: "im002#x/y" gives im002, not y.
// Escapes count as what they decode to, so %2e%2e is refused as "..".
TEST(ResAddress, ResourceNameFromUrl) {
  const NameCase cases[] = {
      {"res:///home/u/book/P1", "P1"},
      {"RES:///home/u/book/im002", "im002"},
      {"res:///home/u/book/im002?v=1#top", "im002"},
      {"res:///home/u/book/im002#x/y", "im002"},
      {"res://C:/Books/Book.exe/P3", "P3"},
      {"res:P1", "P1"},
      {"res:///home/u/book/%D0%9A", "\xD0\x9A"},
      {"res:///home/u/book/", std::nullopt},
      {"res:///home/u/book/?P1", std::nullopt},
      {"res:", std::nullopt},
      {"res:///x/%2e%2e", std::nullopt},
      {"res:///x/.", std::nullopt},
      {"res:///x/a%2Fb", std::nullopt},
      {"res:///x/a%5Cb", std::nullopt},
      {"res:///x/a%00", std::nullopt},
      {"res:///x/%zz", std::nullopt},
      {"res:///x/P%4", std::nullopt},
      {"res:///x/P%", std::nullopt},
      {"resx:///x/P1", std::nullopt},
      {"http://example.org/P1", std::nullopt},
      {"P1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ResourceNameFromResUrl(c.url), c.name) << c.url;
}

}  // namespace
}  // namespace vlx
