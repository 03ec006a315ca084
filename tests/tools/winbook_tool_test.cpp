// vlxbook on books of the Windows program made from our example books:
// convert and extract give the example's sources byte for byte, ls and cat
// read the package where it lies, the language is chosen as Windows chooses
// it, the icon comes out as a PNG, and what does not fit the layout is kept
// and reported.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "book/BookId.h"
#include "storage/payload.h"
#include "test_util.h"
#include "winbook_util.h"

namespace vlx {
namespace {

using tooltest::ExamplePackage;
using tooltest::ExampleWinBook;
using tooltest::kExamples;
using tooltest::kTool;
using tooltest::MakeWinBook;
using tooltest::Quote;
using tooltest::ReadFile;
using tooltest::Result;
using tooltest::Sh;
using tooltest::WriteFile;

const std::string kMarker = "<!-- language ";

class WinBookTool : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vlx-winbook-tool-XXXXXX";
    root = ::mkdtemp(tmpl);
  }
  void TearDown() override { Sh("rm -rf " + Quote(root)); }
  std::string root;
};

// Every file below dir, by its path under dir.
std::set<std::string> Files(const std::string& dir, const std::string& under = "") {
  std::set<std::string> out;
  for (const std::string& n : test::Entries(dir + under)) {
    struct stat st {};
    ::stat((dir + under + "/" + n).c_str(), &st);
    if (S_ISDIR(st.st_mode)) {
      const std::set<std::string> inner = Files(dir, under + "/" + n);
      out.insert(inner.begin(), inner.end());
    } else {
      out.insert((under + "/" + n).substr(1));
    }
  }
  return out;
}

// The neutral language, Russian, and both at once; both architectures; both
// examples: convert gives the book the example builds into (its package
// byte for byte, so the same identifier), extract gives the example's
// sources, and that folder builds into the same book again.
TEST_F(WinBookTool, ConvertAndExtractGiveTheExamplesByteForByte) {
  VLX_NEED_WINBOOK_TOOLS();
  const struct {
    const char *example, *args, *id;
  } cases[] = {
      {"sample", "--arch i686 --languages 0", "vlx-sample-0001"},
      {"sample", "--arch x86_64 --languages 1049 --icon-kind bmp24", "vlx-sample-0001"},
      {"sample", "--arch i686 --languages 0,1049 --icon-kind png", "vlx-sample-0001"},
      {"flashbook", "--arch x86_64 --languages 0,1049", "vlx-flash-0001"},
      {"flashbook", "--arch i686 --languages 1049 --icon-kind bmp8", "vlx-flash-0001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.example) + " " + c.args);
    const std::string dir = root + "/" + c.example + std::to_string(&c - cases);
    ::mkdir(dir.c_str(), 0755);
    const std::string win = ExampleWinBook(c.example, dir, c.args);
    const std::string src = kExamples + "/" + c.example;
    const std::string package = dir + "/" + c.example + ".cfb";
    const std::string book = dir + "/Book";
    const Result conv = Sh("LANG=C LC_ALL= LC_MESSAGES= " + kTool + " convert " + Quote(win) + " -o " + Quote(book) +
                           " --reader /bin/true");
    ASSERT_EQ(conv.status, 0) << conv.err;

    Payload payload(book);
    ASSERT_TRUE(payload.IsOpen()) << payload.Error();
    std::set<std::string> pages;
    for (const std::string& f : test::Entries(src + "/pages")) {
      const std::string stem = f.substr(0, f.rfind('.'));
      pages.insert("HTML/" + stem);
      EXPECT_EQ(payload.Read("HTML", stem), ReadFile(src + "/pages/" + f)) << f;
      const auto e = payload.Find("HTML", stem);
      EXPECT_EQ(e->stored, f.find(".jpg") != std::string::npos) << f;  // pictures stored, pages deflated
    }
    std::set<std::string> entries;
    for (const Payload::Entry& e : payload.List()) entries.insert(e.type + "/" + e.name);
    std::set<std::string> want = pages;
    want.insert({"DATA/storage", "DATA/ADVBLOCK"});
    if (std::string(c.args).find("icon") != std::string::npos) want.insert("DATA/ICON");
    EXPECT_EQ(entries, want);
    EXPECT_EQ(payload.Read("DATA", "storage"), ReadFile(package));
    EXPECT_EQ(payload.Find("DATA", "storage")->stored, true);
    EXPECT_EQ(payload.Read("DATA", "ADVBLOCK"), ReadFile(src + "/advblock.ini"));
    EXPECT_EQ(BookIdFromKeyFile(Sh(kTool + " cat " + Quote(book) + " key1.txt").out, BookKey()), c.id);

    // ls and cat read the Windows book's package where it lies.
    const Result ls = Sh(kTool + " ls " + Quote(win));
    ASSERT_EQ(ls.status, 0) << ls.err;
    EXPECT_EQ(ls.out, Sh(kTool + " ls " + Quote(book)).out);
    EXPECT_EQ(Sh(kTool + " cat " + Quote(win) + " SETTINGS.INI").out, ReadFile(src + "/package/settings.ini"));
    EXPECT_EQ(Sh(kTool + " cat " + Quote(win) + " nothing").status, 1);

    // extract: the example's sources, and the package's own key1.txt.
    const std::string out = dir + "/out";
    const Result x = Sh("LANG=C " + kTool + " extract " + Quote(win) + " " + Quote(out));
    ASSERT_EQ(x.status, 0) << x.err;
    std::set<std::string> wantFiles = Files(src);
    for (auto it = wantFiles.begin(); it != wantFiles.end();)
      it = it->rfind("src-utf8/", 0) == 0 ? wantFiles.erase(it) : std::next(it);
    wantFiles.insert("package/key1.txt");
    if (std::string(c.args).find("icon") != std::string::npos) wantFiles.insert("icon.png");
    EXPECT_EQ(Files(out), wantFiles);
    for (const std::string& f : wantFiles)
      if (f != "package/key1.txt" && f != "icon.png" && f != "bookid.txt")
        EXPECT_EQ(ReadFile(out + "/" + f), ReadFile(src + "/" + f)) << f;
    EXPECT_EQ(ReadFile(out + "/bookid.txt"), std::string(c.id) + "\n");
    if (wantFiles.count("icon.png")) EXPECT_EQ(ReadFile(out + "/icon.png"), payload.Read("DATA", "ICON"));
    // Another language's copies are reported, named by type, name and language.
    const bool both = std::string(c.args).find(",") != std::string::npos;
    EXPECT_EQ(x.err.find("resource 23/P1 (language 1049) left out: the book takes 23/P1 (language 0), as Windows "
                         "finds it for this user\n") != std::string::npos,
              both)
        << x.err;

    // The folder builds into the book convert made: the same resources, and
    // a package (written anew) with the same streams.
    const std::string again = dir + "/Again";
    const Result b = Sh(kTool + " build " + Quote(out) + " -o " + Quote(again) + " --reader /bin/true");
    ASSERT_EQ(b.status, 0) << b.err;
    Payload rebuilt(again);
    for (const Payload::Entry& e : payload.List())
      if (e.name != "storage")
        EXPECT_EQ(rebuilt.Read(e.type, e.name), payload.Read(e.type, e.name)) << e.type << "/" << e.name;
    EXPECT_EQ(rebuilt.List().size(), payload.List().size());
    EXPECT_EQ(Sh(kTool + " ls " + Quote(again)).out, ls.out);
    for (const std::string& f : test::Entries(out + "/package"))
      EXPECT_EQ(Sh(kTool + " cat " + Quote(again) + " " + Quote(f)).out, ReadFile(out + "/package/" + f)) << f;
  }
}

// Without a neutral copy, the user's language (LC_ALL, LC_MESSAGES, LANG)
// picks the copy, else the first; with one, the neutral copy always.
TEST_F(WinBookTool, TheLanguageIsChosenAsWindowsChoosesIt) {
  VLX_NEED_WINBOOK_TOOLS();
  const std::string p1 = ReadFile(kExamples + "/flashbook/pages/P1.htm");
  const std::string bare = ExampleWinBook("flashbook", root, "--arch i686 --languages 1033,1049");
  const std::string bareMarked = p1 + kMarker + "1049 -->\r\n";
  ::mkdir((root + "/n").c_str(), 0755);
  const std::string neutral = ExampleWinBook("flashbook", root + "/n", "--arch x86_64 --languages 1049,0");
  const struct {
    std::string file, env, page;
  } cases[] = {
      {bare, "LANG=ru_RU.UTF-8", bareMarked},
      {bare, "LANG=C LC_MESSAGES=ru_RU.UTF-8", bareMarked},
      {bare, "LANG=ru_RU.UTF-8 LC_ALL=en_US.UTF-8", p1},
      {bare, "LANG=en_GB.UTF-8", p1},
      {bare, "LANG=C", p1},
      {neutral, "LANG=ru_RU.UTF-8", p1 + kMarker + "0 -->\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env);
    const std::string book = root + "/Book";
    ::unlink(book.c_str());
    const Result r = Sh("unset LC_ALL LC_MESSAGES; " + c.env + " " + kTool + " convert " + Quote(c.file) + " -o " +
                        Quote(book) + " --reader /bin/true");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Payload(book).Read("HTML", "P1"), c.page);
    EXPECT_NE(r.err.find("23/P1 (language "), std::string::npos) << r.err;
  }
}

// The main icon: the largest image of the first icon group, a PNG as it is,
// a bitmap of any depth turned into a PNG that ImageMagick reads as it reads
// the bitmap itself; convert gives it to the book as DATA/ICON, extract of
// our book gives it back, and build takes icon.png.
TEST_F(WinBookTool, TheIconComesOutAsAPng) {
  VLX_NEED_WINBOOK_TOOLS();
  if (Sh("command -v convert >/dev/null").status != 0) GTEST_SKIP() << "ImageMagick missing";
  const std::string package = ExamplePackage("flashbook", root);
  const struct {
    const char* kind;
    int largest;  // its index in the icon file
    int side;
  } kinds[] = {{"png", 1, 256}, {"bmp32", 1, 48}, {"bmp24", 1, 48}, {"bmp8", 1, 48}, {"bmp4", 1, 48}, {"bmp1", 0, 48}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    const std::string win = root + "/" + k.kind + ".exe", ico = root + "/" + k.kind + ".ico";
    MakeWinBook(win, "--arch x86_64 --pages " + Quote(kExamples + "/flashbook/pages") + " --package " + Quote(package) +
                         " --advblock " + Quote(kExamples + "/flashbook/advblock.ini") + " --icon-kind " + k.kind +
                         " --write-icon " + Quote(ico));
    const std::string out = root + "/" + k.kind;
    const Result x = Sh(kTool + " extract " + Quote(win) + " " + Quote(out));
    ASSERT_EQ(x.status, 0) << x.err;
    const std::string png = ReadFile(out + "/icon.png");
    ASSERT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n");
    if (std::string(k.kind) == "png") EXPECT_NE(ReadFile(win).find(png), std::string::npos) << "not as it is";
    const std::string size = std::to_string(k.side) + "x" + std::to_string(k.side);
    EXPECT_EQ(Sh("identify -format '%wx%h' " + Quote(out + "/icon.png")).out, size);
    const std::string ours = Sh("convert " + Quote(out + "/icon.png") + " -depth 8 rgba:-").out;
    const std::string theirs =
        Sh("convert " + Quote("ico:" + ico + "[" + std::to_string(k.largest) + "]") + " -depth 8 rgba:-").out;
    ASSERT_EQ(ours.size(), size_t(k.side * k.side * 4));
    ASSERT_EQ(theirs.size(), ours.size());
    size_t differ = 0;
    for (size_t i = 0; i < ours.size(); i += 4) {
      // Transparent pixels may keep any colour.
      const bool same = ours[i + 3] == theirs[i + 3] && (ours[i + 3] == 0 || ours.compare(i, 3, theirs, i, 3) == 0);
      differ += !same;
    }
    EXPECT_EQ(differ, 0u);

    // convert carries it; extract of our book and build take it back.
    const std::string book = root + "/" + k.kind + ".book";
    ASSERT_EQ(Sh(kTool + " convert " + Quote(win) + " -o " + Quote(book) + " --reader /bin/true").status, 0);
    EXPECT_EQ(Payload(book).Read("DATA", "ICON"), png);
    const Result y = Sh(kTool + " extract " + Quote(book) + " " + Quote(out + "2"));
    ASSERT_EQ(y.status, 0) << y.err;
    EXPECT_EQ(ReadFile(out + "2/icon.png"), png);
    const Result b = Sh(kTool + " build " + Quote(out + "2") + " -o " + Quote(book + "2") + " --reader /bin/true");
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(Payload(book + "2").Read("DATA", "ICON"), png);
  }
  // A book without an icon has none; an icon.png that is no PNG is refused.
  const std::string plain = root + "/plain";
  ASSERT_EQ(Sh(kTool + " extract " + Quote(root + "/bmp1.book") + " " + Quote(plain)).status, 0);
  WriteFile(plain + "/icon.png", "GIF89a");
  const Result bad = Sh(kTool + " build " + Quote(plain) + " -o " + Quote(root + "/bad") + " --reader /bin/true");
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "vlxbook: " + plain + "/icon.png: not a PNG image (the book's icon)\n");
}

// Resources that do not fit the layout keep their names and are reported;
// the folder builds into the book convert makes.
TEST_F(WinBookTool, WhatDoesNotFitTheLayoutIsKeptAndReported) {
  VLX_NEED_WINBOOK_TOOLS();
  WriteFile(root + "/sheet.css", "body { color: red }\r\n");
  WriteFile(root + "/notjpeg.gif", "GIF89a...");
  WriteFile(root + "/extra.rc", "LANGUAGE 0, 0\nSHEET 23 \"" + root + "/sheet.css\"\nIM009 23 \"" + root +
                                    "/notjpeg.gif\"\n5 23 \"" + root + "/sheet.css\"\nNOTES DATA \"" + root +
                                    "/sheet.css\"\n7 10 \"" + root + "/sheet.css\"\n");
  const std::string win = ExampleWinBook("flashbook", root, "--arch i686 --rc-extra " + Quote(root + "/extra.rc"));
  const std::string out = root + "/out";
  const Result x = Sh(kTool + " extract " + Quote(win) + " " + Quote(out));
  ASSERT_EQ(x.status, 0) << x.err;
  for (const std::string& part :
       {": resource 23/SHEET is neither a page (P<n>) nor a picture (IM<nnn>, MAINPIC, NAVFONPIC, NAVPIC, TOPFON); "
        "kept under its own name as pages/SHEET.jpg\n",
        ": resource 23/IM009 is not a JPEG picture; kept under its own name as the picture pages/IM009.jpg\n",
        ": resource 23/5 has a number for a name; the book names it #5\n",
        ": resource DATA/NOTES is not part of a book; left out\n",
        ": 1 resources of the Windows program itself (of types 10) are not part of a book; left out\n"})
    EXPECT_NE(x.err.find("vlxbook: warning: " + win + part), std::string::npos) << part << x.err;
  EXPECT_EQ(ReadFile(out + "/pages/SHEET.jpg"), ReadFile(root + "/sheet.css"));
  EXPECT_EQ(ReadFile(out + "/pages/IM009.jpg"), ReadFile(root + "/notjpeg.gif"));
  EXPECT_EQ(ReadFile(out + "/pages/#5.jpg"), ReadFile(root + "/sheet.css"));

  const std::string book = root + "/Book", again = root + "/Again";
  const Result c = Sh(kTool + " convert " + Quote(win) + " -o " + Quote(book) + " --reader /bin/true");
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_NE(c.err.find("DATA/NOTES is not part of a book; left out"), std::string::npos) << c.err;
  ASSERT_EQ(Sh(kTool + " build " + Quote(out) + " -o " + Quote(again) + " --reader /bin/true").status, 0);
  Payload converted(book), rebuilt(again);
  EXPECT_EQ(converted.Read("HTML", "SHEET"), ReadFile(root + "/sheet.css"));
  EXPECT_EQ(converted.Read("HTML", "#5"), ReadFile(root + "/sheet.css"));
  EXPECT_FALSE(converted.Contains("DATA", "NOTES"));
  ASSERT_EQ(rebuilt.List().size(), converted.List().size());
  for (const Payload::Entry& e : converted.List())
    if (e.name != "storage")
      EXPECT_EQ(rebuilt.Read(e.type, e.name), converted.Read(e.type, e.name)) << e.type << "/" << e.name;
}

// --standalone: the launcher in front, the runtime's entries beside the
// book's in the payload.
TEST_F(WinBookTool, ConvertsToAStandaloneBook) {
  VLX_NEED_WINBOOK_TOOLS();
  const std::string win = ExampleWinBook("flashbook", root, "--arch i686");
  const std::string launcher = root + "/launcher", runtime = root + "/runtime.zip";
  WriteFile(launcher, "\x7f" "ELF a launcher stand-in\n");
  tooltest::MakeBook(root + "/runtime-book", {{"RUNTIME/.id", "00112233445566778899aabb\n"},
                                             {"RUNTIME/vellumex-book", std::string(5000, 'r'), true}});
  // The archive alone, without the program MakeBook puts in front.
  const std::string withFront = ReadFile(root + "/runtime-book");
  WriteFile(runtime, withFront.substr(withFront.find("PK\x03\x04")));
  const std::string book = root + "/Book";
  const Result r = Sh(kTool + " convert " + Quote(win) + " -o " + Quote(book) + " --standalone --launcher " +
                      Quote(launcher) + " --runtime " + Quote(runtime));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(book).rfind(ReadFile(launcher), 0), 0u);
  Payload payload(book);
  EXPECT_EQ(payload.Read("RUNTIME", ".id"), "00112233445566778899aabb\n");
  EXPECT_EQ(payload.Read("HTML", "P1"), ReadFile(kExamples + "/flashbook/pages/P1.htm"));
  EXPECT_TRUE(payload.Contains("DATA", "storage"));
}

TEST_F(WinBookTool, ConvertNamesWhatIsWrong) {
  WriteFile(root + "/garbage", std::string(4096, 'x'));
  const struct {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {"convert " + root + "/garbage -o " + root + "/b", 2,
       "vlxbook: " + root + "/garbage: not a Windows executable (no MZ header)\n"},
      {"convert " + root + "/none -o " + root + "/b", 2, "vlxbook: " + root + "/none: cannot read: No such file"},
      {"convert " + root + "/garbage", 64, "vlxbook: convert needs -o BOOK\n"},
      {"convert -o " + root + "/b", 64, "vlxbook: convert needs a Windows book\n"},
      {"convert " + root + "/garbage -o " + root + "/b --strict", 64, "vlxbook: unknown option --strict\n"},
  };
  for (const auto& c : cases) {
    const Result r = Sh(kTool + " " + c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << c.args << ": " << r.err;
  }
}

}  // namespace
}  // namespace vlx
