#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "book/Placeholder.h"
#include "book/cp1251.h"
#include "viewer/PageText.h"
#include "viewer/ResAddress.h"

namespace vlx {
namespace {

struct JoinCase {
  const char* what;
  std::string in;
  std::string out;
};

TEST(JoinPageLines, LineBreaksBecomeCrLf) {
  const JoinCase cases[] = {
      {"empty resource", "", ""},
      {"one line without break", "abc", "abc\r\n"},
      {"crlf kept", "a\r\nb\r\n", "a\r\nb\r\n"},
      {"lf, last line without break", "a\nb", "a\r\nb\r\n"},
      {"lone cr", "a\rb\r", "a\r\nb\r\n"},
      {"cr then crlf is two lines", "a\r\r\nb", "a\r\n\r\nb\r\n"},
      {"lf then cr is two breaks", "a\n\rb", "a\r\n\r\nb\r\n"},
      {"empty lines", "\n\n", "\r\n\r\n"},
      {"only crlf", "\r\n", "\r\n"},
      {"cp1251 bytes and nul kept", std::string("\xCF\xF0\xE8\0x\n", 6), std::string("\xCF\xF0\xE8\0x\r\n", 7)},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinPageLines(c.in), c.out) << c.what;
}

// Line by line, as the platform's string list reads and writes it.
std::string NaiveJoin(const std::string& bytes) {
  std::string out, line;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') {
      line += bytes[i];
      continue;
    }
    out += line + "\r\n";
    line.clear();
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
  }
  if (!line.empty()) out += line + "\r\n";
  return out;
}

TEST(JoinPageLines, AgreesWithLineByLineOnRandomText) {
  std::mt19937 random(20261223);
  const char alphabet[] = "ab\r\n\r\n\xC0";
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(random() % 100, ' ');
    for (char& c : bytes) c = alphabet[random() % (sizeof alphabet - 1)];
    ASSERT_EQ(JoinPageLines(bytes), NaiveJoin(bytes)) << round;
  }
}

class RewritePageTest : public ::testing::Test {
 protected:
  const std::string P = "/home/u/book";
  const std::string name = Utf8ToCp1251("Иван");
  std::string Rewrite(const std::string& text) { return RewritePage(text, name, P); }
  std::string Res(const std::string& n) { return "res://" + P + "/" + n; }
};

TEST_F(RewritePageTest, Placeholder) {
  EXPECT_EQ(Rewrite("<VlxUser>"), name);
  EXPECT_EQ(Rewrite("Hi, <vlxuser>! <VLXUSER>."), "Hi, " + name + "! " + name + ".");
  EXPECT_EQ(Rewrite("<VlxUser<VlxUser>>"), "<VlxUser" + name + ">");
  EXPECT_EQ(Rewrite("<Vlx User>"), "<Vlx User>");
}

TEST_F(RewritePageTest, PictureReferencesInDoubleQuotes) {
  EXPECT_EQ(Rewrite("<img src=\"im002\">"), "<img src=\"" + Res("im002") + "\">");
  // Capitals become the lower-case address.
  EXPECT_EQ(Rewrite("<img src=\"IM002\">"), "<img src=\"" + Res("im002") + "\">");
  EXPECT_EQ(Rewrite("<td background=\"Im105\">"), "<td background=\"" + Res("im105") + "\">");
  // Single quotes and bare values are left alone.
  EXPECT_EQ(Rewrite("<img src='im002'>"), "<img src='im002'>");
  EXPECT_EQ(Rewrite("<img src=im002>"), "<img src=im002>");
  // Visible text too: only "im becomes lower case, the rest stays.
  EXPECT_EQ(Rewrite("say \"Imagine\""), "say \"" + Res("imagine") + "\"");
  EXPECT_EQ(Rewrite("\"IMAGE\""), "\"" + Res("imAGE") + "\"");
  EXPECT_EQ(Rewrite("\"i\"m \"\"im"), "\"i\"m \"\"" + Res("im"));
  EXPECT_EQ(Rewrite("end \"i"), "end \"i");
}

TEST_F(RewritePageTest, DesignNamesAnywhere) {
  EXPECT_EQ(Rewrite("background=mainpic"), "background=" + Res("mainpic"));
  EXPECT_EQ(Rewrite("xMAINPICy"), "x" + Res("mainpic") + "y");
  EXPECT_EQ(Rewrite("http://site/NavFonPic.jpg"), "http://site/" + Res("navfonpic") + ".jpg");
  EXPECT_EQ(Rewrite("TopFon"), Res("topfon"));
  EXPECT_EQ(Rewrite("nAvPiCnavpic"), Res("navpic") + Res("navpic"));
  // navfonpic holds no navpic; quoted names are design names too.
  EXPECT_EQ(Rewrite("navfonpic"), Res("navfonpic"));
  EXPECT_EQ(Rewrite("\"mainpic\""), "\"" + Res("mainpic") + "\"");
  EXPECT_EQ(Rewrite("mainpi navpi topfo"), "mainpi navpi topfo");
}

// The reader's name is text wherever the page puts it: in an element, in
// an attribute in either quotes, in a script; markup and quotes in it are
// character references, and nothing else of it changes.
TEST_F(RewritePageTest, ReaderNameIsTextNotMarkup) {
  const struct {
    const char* page;
    std::string name;
    std::string shown;
  } kCases[] = {
      {"<p><VlxUser></p>", Utf8ToCp1251("Иван <b>Ко</b>"), Utf8ToCp1251("<p>Иван &lt;b&gt;Ко&lt;/b&gt;</p>")},
      {"<VlxUser>", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"<input value=\"<VlxUser>\">", "\" onfocus=\"x", "<input value=\"&quot; onfocus=&quot;x\">"},
      {"<input value='<VlxUser>'>", "' onfocus='x", "<input value='&#39; onfocus=&#39;x'>"},
      {"<VlxUser>", "Tom & Jerry", "Tom &amp; Jerry"},
      {"<VlxUser>", "&lt;", "&amp;lt;"},
      // Letters, digits and the other bytes of windows-1251 stay as they are.
      {"<VlxUser>", std::string("\xC0\xFF\x98 a1;=/\\", 10), std::string("\xC0\xFF\x98 a1;=/\\", 10)},
  };
  for (const auto& c : kCases) EXPECT_EQ(RewritePage(c.page, c.name, P), c.shown) << c.page << " / " << c.name;
  // The page's own markup around the placeholder stays markup.
  EXPECT_EQ(Rewrite("<b><VlxUser></b>"), "<b>" + name + "</b>");
}

// The inserted name is never scanned again: neither by the placeholder nor
// by the picture rewrites, alone or joined with the page text around it.
TEST_F(RewritePageTest, ReaderNameIsNeverRewritten) {
  const struct {
    const char* page;
    const char* name;
    std::string shown;
  } kCases[] = {
      {"<VlxUser>", "navpic", "navpic"},
      {"<VlxUser>", "\"Imperator\"", "&quot;Imperator&quot;"},
      {"<VlxUser>", "<VlxUser>", "&lt;VlxUser&gt;"},
      {"<VlxUser>fon", "top", "topfon"},
      {"\"<VlxUser>", "im", "\"im"},
      {"<VlxUser> navpic", "mainpic", "mainpic " + Res("navpic")},
      // An empty name joins no words either.
      {"ma<VlxUser>inpic \"i<vlxuser>m", "", "mainpic \"im"},
  };
  for (const auto& c : kCases) EXPECT_EQ(RewritePage(c.page, c.name, P), c.shown) << c.page << " / " << c.name;
}

TEST_F(RewritePageTest, WholePageFromResourceBytes) {
  const std::string bytes = Utf8ToCp1251(
      "<html><body background=\"im000\">\n<p>Здравствуйте, <VlxUser>!</p>\r\n"
      "<img src=\"IM001\"><a href=\"p2\">дальше</a></body></html>");
  const std::string expected = Utf8ToCp1251(
      "<html><body background=\"res:///home/u/book/im000\">\r\n<p>Здравствуйте, Иван!</p>\r\n"
      "<img src=\"res:///home/u/book/im001\"><a href=\"p2\">дальше</a></body></html>\r\n");
  EXPECT_EQ(Rewrite(JoinPageLines(bytes)), expected);
}

// The inserted addresses name the picture for the scheme handler, whatever
// the program's path holds.
TEST(RewritePageAddresses, ServeTheNamedPicture) {
  const std::string path = EncodeProgramPath("/home/u/My Book #1?/Книги 100%/book");
  const std::string page = RewritePage("<img src=\"IM002\" alt=x>", "", path);
  const std::size_t begin = page.find('"') + 1;
  const std::string url = page.substr(begin, page.find('"', begin) - begin);
  EXPECT_EQ(url.rfind("res:///", 0), 0u) << url;
  EXPECT_EQ(ResourceNameFromResUrl(url), std::optional<std::string>("im002"));
}

TEST(RewritePageLimits, RefusesAPageThatWouldGrowPastTheLimit) {
  // Every placeholder becomes a long name: far more than the limit.
  const std::string page(4 << 20, 'x');
  std::string placeholders;
  for (int i = 0; i < (1 << 16); ++i) placeholders += "<VlxUser>";
  const std::string longName(8192, 'n');
  EXPECT_THROW(RewritePage(placeholders, longName, "/p"), PageTooLarge);
  std::string quotes;
  for (int i = 0; i < (1 << 20); ++i) quotes += "\"im";
  EXPECT_THROW(RewritePage(quotes, "", std::string(512, 'a')), PageTooLarge);
  EXPECT_NO_THROW(RewritePage(page, longName, "/p"));
}

}  // namespace
}  // namespace vlx

namespace vlx {
namespace {

// The name as page text, character by character.
std::string NaiveHtmlText(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else if (c == '\'') out += "&#39;";
    else out += c;
  }
  return out;
}

// A plain left-to-right replacement, any ASCII letter case: the oracle for
// the fast search.
std::string NaiveReplace(const std::string& text, const std::string& lowerWord, const std::string& with) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    bool match = i + lowerWord.size() <= text.size();
    for (std::size_t k = 0; match && k < lowerWord.size(); ++k)
      match = std::tolower(static_cast<unsigned char>(text[i + k])) == lowerWord[k];
    if (match) {
      out += with;
      i += lowerWord.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

TEST(RewritePageOracle, AgreesWithPlainReplacementOnRandomPages) {
  const std::string alphabet = "mainpcvfotMAINPCVFOT\"<>lxuserLXUSER \xEC";
  const std::string path = "/home/navfo/topfo/n";  // its tail can join a name
  std::mt19937 random(20261220);
  for (int round = 0; round < 3000; ++round) {
    std::string text(random() % 120, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    if (round % 3 == 0) text.insert(random() % (text.size() + 1), "<VlxUser>");
    // Names that hold letters of the words, and names that hold none.
    const std::string name = std::vector<std::string>{"navpic", "top", "\xC8\xE2", "", "\xC8 \xE2<>"}[round % 5];
    const std::string prefix = "res://" + path + "/";
    // The page's own text is rewritten; the name goes in as it is.
    std::string expected = NaiveReplace(text, "\"im", "\"" + prefix + "im");
    for (std::string word : {"mainpic", "navfonpic", "topfon", "navpic"})
      expected = NaiveReplace(expected, word, prefix + word);
    expected = SubstituteReaderName(expected, NaiveHtmlText(name));
    ASSERT_EQ(RewritePage(text, name, path), expected) << text;
  }
}

}  // namespace
}  // namespace vlx

namespace vlx {
namespace {

// The rewrites one after another, each a plain replacement, then the name
// as text, which no rewrite sees: the oracle.
std::string SequentialRewrite(const std::string& text, const std::string& name, const std::string& path) {
  const std::string prefix = "res://" + path + "/";
  std::string page = NaiveReplace(text, "\"im", "\"" + prefix + "im");
  for (std::string word : {"mainpic", "navfonpic", "topfon", "navpic"}) page = NaiveReplace(page, word, prefix + word);
  return SubstituteReaderName(page, NaiveHtmlText(name));
}

// Long pages of words that meet, overlap and straddle every boundary the
// one-pass rewrite scans by (sixteen bytes, 64 KB windows); program paths
// and names that hold the words themselves.
TEST(RewritePageOracle, AgreesOnLongPagesWithWordsThatMeet) {
  const char* const kTokens[] = {"mainpic", "MainPic", "navfonpic", "topfon", "TOPFON", "navpic",
                                 "topfonavfonpic", "topfonavpic", "\"imainpic", "\"IMnavpic", "\"im",
                                 "<VlxUser>", "<vlxuser>", "navfo", "topfo", "\"i", "m", "n", "<",
                                 "\xEC\xE8\xF0", " ", "\r\n", "<p class=\"x\">"};
  const struct {
    std::string path, name;
  } kRuns[] = {
      {"/home/u/book", "\xC8\xE2\xE0\xED"},
      {"/a/navpic/topfonavfonpic/mainpic", "navpic"},
      {"/home/navfo/topfo/n", "\"im"},
      {"", "<VlxUser>topfo"},
  };
  std::mt19937 random(20261221);
  for (const auto& run : kRuns) {
    std::string text;
    while (text.size() < 200 * 1024) text += kTokens[random() % std::size(kTokens)];
    ASSERT_EQ(RewritePage(text, run.name, run.path), SequentialRewrite(text, run.name, run.path))
        << "path " << run.path << ", name " << run.name;
  }
}

// Words that meet, at every place around the 64 KiB and 128 KiB marks.
TEST(RewritePageOracle, AgreesWhereverTheWordsStand) {
  for (const std::string& token : std::vector<std::string>{"\"im", "topfonavfonpic", "\"imainpic", "topfonavpic"})
    for (std::size_t mark : {std::size_t{64} << 10, std::size_t{128} << 10})
      for (std::size_t at = mark - 20; at <= mark + 4; ++at) {
        const std::string text = std::string(at, 'x') + token + std::string(300, 'y');
        ASSERT_EQ(RewritePage(text, "", "/p"), SequentialRewrite(text, "", "/p")) << token << " at " << at;
      }
}

TEST(RewritePageOracle, WordsThatShareLetters) {
  const std::string path = "/p/topfon";
  for (const std::string& text : std::vector<std::string>{"topfonavfonpic", "topfonavpic", "\"imainpic", "\"IMAINPICnavpic", "navfonpicnavpic", "xtopfonavpicx",
        "\"im\"im\"im", "mainpicmainpic", std::string(40, 'n') + "navpic"})
    EXPECT_EQ(RewritePage(text, "", path), SequentialRewrite(text, "", path)) << text;
}

}  // namespace
}  // namespace vlx
