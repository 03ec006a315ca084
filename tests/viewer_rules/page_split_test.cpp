// Where a long page is cut for serving in two pieces: only between tokens in
// the body, right before a tag, never inside what the tokenizer reads as one
// piece, and not at all in documents where a script element would change the
// tree or not run.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "viewer/PageSplit.h"

namespace vlx {
namespace {

const std::string kHead =
    "<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">\r\n"
    "<title>T</title>\r\n</head>\r\n<body>\r\n";

std::string Paragraphs(std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += "<p>\xD2\xE5\xEA\xF1\xF2 of the page, <b>bold</b> and plain.</p>\r\n";
  return out;
}

// head, paragraphs up to just before the first piece's minimum, what the
// case puts there, a marked paragraph, and paragraphs to make it long.
std::string Page(const std::string& head, const std::string& around, std::size_t before = 200) {
  std::string page = head + Paragraphs(kFirstPieceMinBytes - head.size() - before);
  page += around;
  page += "<p id=\"after\">after</p>\r\n";
  page += Paragraphs(kSplitPageMinBytes);
  return page + "</body>\r\n</html>\r\n";
}

std::size_t After(const std::string& page) { return page.find("<p id=\"after\">"); }

TEST(FirstPieceEnd, CutsRightBeforeATagPastTheMinimum) {
  const std::string page = Page(kHead, "");
  const std::optional<std::size_t> end = FirstPieceEnd(page);
  ASSERT_TRUE(end);
  EXPECT_GE(*end, kFirstPieceMinBytes);
  EXPECT_LT(*end, kFirstPieceMinBytes + 100);
  EXPECT_EQ(page[*end], '<');
  EXPECT_TRUE(page[*end + 1] == '/' || std::isalpha(static_cast<unsigned char>(page[*end + 1]))) << page.substr(*end, 10);
}

TEST(FirstPieceEnd, NeverInsideWhatTheTokenizerReadsAsOne) {
  // Carries each case over the minimum, with a tag of the body behind it.
  const std::string spanning = std::string(400, 'x') + " <i>x</i> ";
  const struct {
    const char* what;
    std::string around;
  } kCases[] = {
      {"comment with tags", "<!-- <p>not a tag</p> " + spanning + " <b> -->\r\n"},
      {"comment closed by --!>", "<!-- <p> " + spanning + " --!>\r\n"},
      {"comment with dashes", "<!--- <p>-- -> " + spanning + " --->\r\n"},
      {"script with tags in strings", "<script>var s = '</p><p>' + \"<div>\"; // " + spanning + "\r\n</script>\r\n"},
      {"script end tag in capitals with a space", "<script>x('<p>" + spanning + "')</SCRIPT >\r\n"},
      {"style", "<style>p > b { color: red } /* <p> " + spanning + " */</style>\r\n"},
      {"textarea", "<textarea><p>typed</p> " + spanning + "</textarea>\r\n"},
      {"title in the body", "<title><b>" + spanning + "</title>\r\n"},
      {"noscript", "<noscript><p>" + spanning + "</noscript>\r\n"},
      {"iframe text", "<iframe><p>" + spanning + "</iframe>\r\n"},
      {"xmp", "<xmp><p>" + spanning + "</xmp>\r\n"},
      {"quoted attribute with > and <", "<p title=\"a > b <p> " + spanning + "\">\r\n"},
      {"single-quoted attribute", "<p title='<p> \" " + spanning + "'>\r\n"},
      {"quote inside an attribute name", "<p a\"b c='" + spanning + "'>\r\n"},
      // A bogus comment ends at its first '>'.
      {"doctype-like bogus comment", "<!x <p " + std::string(400, 'x') + ">\r\n"},
      {"processing instruction", "<?php <p " + std::string(400, 'x') + " ?>\r\n"},
      {"end tag with attribute", "</b title=\"<p> " + spanning + "\">\r\n"},
      {"text with < signs", "a < b and 3 <4 and <= " + std::string(400, 'x') + "\r\n"},
      {"script named longer", "<scripts>" + std::string(400, 'x') + "<p>x</p></scripts>\r\n"},
  };
  for (const auto& c : kCases) {
    const std::string page = Page(kHead, c.around);
    const std::optional<std::size_t> end = FirstPieceEnd(page);
    ASSERT_TRUE(end) << c.what;
    if (std::string(c.what) == "script named longer") {
      // Not a raw-text element: its content holds tags of the body.
      EXPECT_LT(*end, After(page)) << c.what;
      EXPECT_GE(*end, page.find("<p>x</p></scripts>")) << c.what;
    } else {
      EXPECT_EQ(*end, After(page)) << c.what;
    }
  }
}

TEST(FirstPieceEnd, ServesWholeWhatAScriptElementWouldChange) {
  const std::string kNoBody = "<html>\r\n<head><title>T</title></head>\r\n";
  const struct {
    const char* what;
    std::string head, around;
  } kCases[] = {
      {"svg", kHead, "<svg><text>x</text></svg>\r\n"},
      {"math", kHead, "<math><mi>x</mi></math>\r\n"},
      {"template", kHead, "<template><p>x</p></template>\r\n"},
      {"frameset", "<html><head></head>\r\n", "<frameset><frame src=p2></frameset>\r\n"},
      {"column group", kHead, "<table><colgroup><col></colgroup><tr><td>x</td></tr></table>\r\n"},
      {"plaintext", kHead, "<plaintext><p>x\r\n"},
      {"content security policy",
       "<html><head><META HTTP-EQUIV=\"Content-Security-Policy\" content=\"script-src 'none'\"></head><body>\r\n", ""},
      {"no body tag", kNoBody, ""},
      {"body only in a comment", kNoBody + "<!-- <body> -->\r\n", ""},
      {"after the body", kHead, "</body>\r\n<p>late</p>\r\n"},
      {"script that opens a comment", kHead, "<script><!-- document.write('<script>x</script>') --></script>\r\n"},
      {"comment never closed", kHead, "<!-- <p>\r\n"},
      {"script never closed", kHead, "<script>var x = 1;\r\n"},
  };
  for (const auto& c : kCases) EXPECT_EQ(FirstPieceEnd(Page(c.head, c.around)), std::nullopt) << c.what;
}

TEST(FirstPieceEnd, OnlyLongPagesAndNotHugeOnes) {
  const std::string shortPage = kHead + Paragraphs(kSplitPageMinBytes - kHead.size() - 100) + "</body></html>";
  EXPECT_EQ(FirstPieceEnd(shortPage), std::nullopt);
  EXPECT_TRUE(FirstPieceEnd(kHead + Paragraphs(kSplitPageMinBytes)));
  EXPECT_EQ(FirstPieceEnd(kHead + Paragraphs(kSplitPageMaxBytes + 1)), std::nullopt);
  // No tag past the minimum within reach: whole.
  EXPECT_EQ(FirstPieceEnd(kHead + std::string(kFirstPieceMaxBytes + 10, 'x') + "<p>end</p>"), std::nullopt);
}

// Reads the script's string back the way the script engine would.
std::string Unescape(const std::string& literal) {
  std::string out;
  for (std::size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] != '\\') {
      out += literal[i];
      continue;
    }
    const char c = literal[++i];
    out += c == 'r' ? '\r' : c == 'n' ? '\n' : c;
  }
  return out;
}

TEST(RestScript, CarriesTheRestByteForByte) {
  std::mt19937 random(20261222);
  for (int round = 0; round < 50; ++round) {
    std::string rest(random() % 300, '\0');
    for (char& c : rest) c = static_cast<char>(random() % 256);
    if (round == 0) rest = "a\"b\\c\r\nd</script><!--\xE8\x85\x98\0e";
    const std::string script = RestScript(rest);
    const std::string head = "Document.prototype.write.call(d,\"";
    const std::size_t begin = script.find(head) + head.size();
    const std::size_t end = script.rfind("\");})(");
    ASSERT_NE(script.find(head), std::string::npos);
    const std::string literal = script.substr(begin, end - begin);
    // Nothing in the literal ends it or a line early.
    for (std::size_t i = 0; i < literal.size(); ++i) {
      ASSERT_NE(literal[i], '\r');
      ASSERT_NE(literal[i], '\n');
      if (literal[i] == '\\') ++i;
      else ASSERT_NE(literal[i], '"');
    }
    EXPECT_EQ(Unescape(literal), rest);
  }
  EXPECT_EQ(RestScriptTag("res:///p/P3?vlxdoc=2&vlxrest=2"),
            "<script src=\"res:///p/P3?vlxdoc=2&amp;vlxrest=2\"></script>");
}

}  // namespace
}  // namespace vlx
