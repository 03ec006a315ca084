// vlxbook against odd and hostile books made here: element names the format
// or the file system cannot take, letter-case twins, deflate bombs, a package
// of 16,000 storages, a key file with a very long first line.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "book/BookId.h"
#include "hostile_books.h"
#include "storage/cfb_writer.h"
#include "storage/payload.h"
#include "storage/utf.h"
#include "test_util.h"
#include "tool_test_util.h"

namespace vlx {
namespace {

using tooltest::kTool;
using tooltest::MakeBook;
using tooltest::Quote;
using tooltest::ReadFile;
using tooltest::Result;
using tooltest::Sh;
using tooltest::WriteFile;
using tooltest::ZipItem;

// An element of a package to be made; names may be anything the format's
// 31 units can hold.
struct Node {
  std::u16string name;
  std::vector<Node> children;  // of a storage
  // Says which of children and bytes counts. It can't be told from children, because a storage may
  // be empty, as "void" is in the cases below.
  bool storage = false;
  std::string bytes;  // of a stream; empty: a text naming the element
};
Node Stream(std::u16string name, std::string bytes = "") { return {std::move(name), {}, false, std::move(bytes)}; }
Node Folder(std::u16string name, std::vector<Node> children) { return {std::move(name), std::move(children), true, ""}; }

// What a package holds, by the path `ls` prints: "" for a storage, else the
// stream's bytes.
using Listing = std::map<std::string, std::optional<std::string>>;

// Writes the nodes with placeholder names (the writer refuses the real ones),
// then gives the entries their real names. Placeholders sort in the order of
// the nodes, so the directory order is the order given.
void WritePackage(const std::string& path, const std::vector<Node>& nodes, Listing& listing) {
  // From each placeholder to the real name; filled while the tree is built and used once the file
  // is written.
  std::map<std::u16string, std::u16string> names;
  int counter = 0;
  // Builds one element and, through itself, what lies under it; the recursion is why this is a
  // std::function and not a plain lambda. On the way it records in listing what ls and cat are
  // expected to show.
  std::function<cfb::WriterNode(const Node&, const std::string&)> make = [&](const Node& n,
                                                                             const std::string& parent) {
    // The separator is a backslash, and a backslash inside a name is escaped, so paths stay
    // distinct: the stream x\y at the root becomes x%5Cy, while y in the storage x becomes x\y.
    const std::string shown = (parent.empty() ? "" : parent + "\\") + EscapeName(n.name);
    const std::string digits = std::to_string(++counter);
    // Padded to six digits, so element 7 is Z000007 and element 32002 is Z032002. Names of equal
    // length sort as their numbers do. A counter of more than six digits would make the
    // subtraction wrap around.
    const std::u16string placeholder = u"Z" + std::u16string(6 - digits.size(), u'0') +
                                       std::u16string(digits.begin(), digits.end());
    names[placeholder] = n.name;
    if (n.storage) {
      listing[shown] = std::nullopt;
      std::vector<cfb::WriterNode> children;
      for (const Node& c : n.children) children.push_back(make(c, shown));
      return cfb::WriterNode::Folder(placeholder, std::move(children));
    }
    // The default text holds the element's full path, so contents that end up under the wrong
    // name, or twins that overwrite each other, show up as wrong bytes.
    const std::string bytes = n.bytes.empty() ? "the bytes of " + shown : n.bytes;
    listing[shown] = bytes;
    return cfb::WriterNode::Bytes(placeholder, bytes);
  };
  std::vector<cfb::WriterNode> roots;
  for (const Node& n : nodes) roots.push_back(make(n, ""));
  cfb::WriteCompoundFile(path, roots);
  // The real names go into the finished file. A count that differs means some element still
  // carries its placeholder, and the test would then run on other names than it claims.
  if (test::RenameEntries(path, names) != names.size()) throw std::runtime_error("an entry was not renamed");
}

// Reads a book back through the tool in the same form WritePackage records, so the two listings
// can be compared with ==. It reports with EXPECT because gtest's ASSERT macros can't be used in a
// function that returns a value.
Listing ListBook(const std::string& book) {
  const Result ls = Sh(kTool + " ls " + Quote(book));
  EXPECT_EQ(ls.status, 0) << ls.err;
  Listing out;
  std::istringstream lines(ls.out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    // The path may hold no control byte, while bytes from 0x80 up pass, as UTF-8 names need them.
    EXPECT_TRUE(std::regex_match(line, m, std::regex("(stream\t[0-9]+|storage\t-)\t([^\x01-\x1F\x7F]*)")))
        << "a line that is not one element: " << EscapeBytes(line);
    // The class in the pattern starts at \x01, so a NUL byte would slip through it and is looked
    // for here.
    EXPECT_EQ(line.find('\0'), std::string::npos);
    const std::string path = m[2];
    if (line.rfind("storage", 0) == 0) {
      out[path] = std::nullopt;
    } else {
      // cat takes exactly what ls prints.
      const Result cat = Sh(kTool + " cat " + Quote(book) + " " + Quote(path));
      // This also catches forged lines. The name "line\nstream\t1\tforged", printed raw, would
      // give two lines that both fit the pattern, but no element has the path "line" or "forged",
      // so cat would fail on them.
      EXPECT_EQ(cat.status, 0) << path << ": " << cat.err;
      out[path] = cat.out;
    }
  }
  return out;
}

// Files under a folder, by path relative to it, with their bytes; folders as nullopt.
void ListFolder(const std::string& dir, const std::string& rel, Listing& out) {
  // Returns void so that ASSERT_TRUE can be used; on failure it leaves this one call and not the
  // test that made it.
  DIR* d = ::opendir(dir.c_str());
  ASSERT_TRUE(d) << dir;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name, r = rel.empty() ? name : rel + "/" + name;
    struct stat st {};
    ::lstat(path.c_str(), &st);
    // The mode comes from lstat, so a symbolic link to a folder isn't walked into; it goes to the
    // other branch.
    if (S_ISDIR(st.st_mode)) {
      out[r] = std::nullopt;
      ListFolder(path, r, out);
    } else {
      out[r] = ReadFile(path);
    }
  }
  ::closedir(d);
}

// The elements extract reports as changed, as it shows them.
std::set<std::string> Reported(const std::string& err) {
  // Takes the name out of lines shaped like "warning: ...: stream q:1 is written as ... because
  // ...", here q:1. An empty name matches too, which the case DotsAndEmpty relies on. Lines of
  // another shape, such as the closing count of elements, are passed over.
  std::set<std::string> out;
  const std::regex line("warning: .*: (stream|storage|resource) (.*) is written as .* because .*");
  std::istringstream lines(err);
  for (std::string l; std::getline(lines, l);) {
    std::smatch m;
    if (std::regex_search(l, m, line)) out.insert(m[2]);
  }
  return out;
}

// The same walk by python3-olefile, an independent reader, printed as ls
// prints it (without sizes); nullopt when olefile is not installed.
const char* kOlefileLs = R"(
import olefile, sys
def esc(name):
    out = []
    for ch in name:
        o = ord(ch)
        if ch in '%\\/' or o < 0x20 or 0x7F <= o <= 0x9F: out.append('%%%02X' % o)
        else: out.append(ch)
    return ''.join(out)
f = olefile.OleFileIO(sys.argv[1])
for p in f.listdir(streams=True, storages=True):
    kind = 'stream' if f.get_type(p) == olefile.STGTY_STREAM else 'storage'
    sys.stdout.buffer.write((kind + '\t' + '\\'.join(esc(n) for n in p) + '\n').encode('utf-8'))
)";

std::optional<std::set<std::string>> OlefileListing(const std::string& package) {
  const std::string script = package + ".py";
  WriteFile(script, kOlefileLs);
  const Result r = Sh("/usr/bin/python3 " + Quote(script) + " " + Quote(package));
  // Has to come before the status check: Python also ends with an error when the module is
  // missing, and that should skip the comparison, not fail the test.
  if (r.err.find("No module named") != std::string::npos) return std::nullopt;
  EXPECT_EQ(r.status, 0) << r.err;
  std::set<std::string> out;
  std::istringstream lines(r.out);
  for (std::string l; std::getline(lines, l);) out.insert(l);
  return out;
}

// True for a reported element and for what lies inside it, since a renamed storage changes the
// paths of its contents. The backslash is added to the prefix so that DIR covers DIR\f but not a
// neighbour such as DIRECT.
bool UnderAny(const std::string& path, const std::set<std::string>& prefixes) {
  for (const std::string& p : prefixes)
    if (path == p || path.rfind(p + "\\", 0) == 0) return true;
  return false;
}

class HostileBooks : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vlxbook-hostile-XXXXXX";
    // mkdtemp replaces the X's in place, hence the writable array; the folder is this test's own.
    root = ::mkdtemp(tmpl);
  }
  void TearDown() override { Sh("rm -rf " + Quote(root)); }

  // A book around the package, with what build needs to build it back.
  std::string BookWith(const std::string& package, std::vector<ZipItem> pages = {}) {
    if (pages.empty()) pages.push_back({"HTML/P1", "<html>p1</html>", true});
    // The package goes in stored, not deflated, with its bytes read from the file as the book is
    // made.
    pages.push_back({"DATA/storage", "", false, package});
    pages.push_back({"DATA/ADVBLOCK", "[Rebrand]\r\nZagolovok=Z\r\n", true});
    // The path is the same at each call, so a second book in one test replaces the first.
    const std::string book = root + "/Book";
    MakeBook(book, pages);
    return book;
  }
  // Adds the settings and key streams after the given nodes. The identifier "hostile" in the key
  // file is what extract is later expected to write to bookid.txt.
  static std::vector<Node> WithSettings(std::vector<Node> nodes) {
    nodes.push_back(Stream(u"settings.ini", "[Info]\r\nProektName=T\r\n"));
    nodes.push_back(Stream(u"key1.txt", MakeKeyFile("hostile", BookKey())));
    return nodes;
  }

  std::string root;
};

struct NameCase {
  const char* name;
  std::vector<Node> nodes;
  // Names a renamed storage but not its contents: p%5Cq stands here without p%5Cq\r.
  std::set<std::string> reported;  // as ls shows them
};
// gtest finds this by argument lookup and prints the case's name; without it a failure would show
// the struct as raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class PackageNames : public HostileBooks, public ::testing::WithParamInterface<NameCase> {};

// Every element is listed as one line, printed by cat from that line, written
// to a file of its own with its own bytes; the folder builds back into a book
// that differs from the first exactly in the elements extract reported.
TEST_P(PackageNames, EachElementItsOwnLineFileAndBytes) {
  const std::string package = root + "/package.cfb";
  Listing want;
  WritePackage(package, WithSettings(GetParam().nodes), want);
  const std::string book = BookWith(package);

  EXPECT_EQ(ListBook(book), want);
  // The comparison is left out when olefile is missing. It is also left out for NotUtf16, because
  // the script's esc has no form like %uD800 for half of a surrogate pair.
  if (const auto ole = OlefileListing(package); ole && std::string(GetParam().name) != "NotUtf16") {
    std::set<std::string> ours;
    for (const auto& [path, bytes] : want) ours.insert((bytes ? "stream\t" : "storage\t") + path);
    EXPECT_EQ(*ole, ours) << "olefile reads the package otherwise";
  }

  const std::string out = root + "/out";
  const Result x = Sh(kTool + " extract " + Quote(book) + " " + Quote(out));
  ASSERT_EQ(x.status, 0) << x.err;
  EXPECT_EQ(Reported(x.err), GetParam().reported) << x.err;
  if (!GetParam().reported.empty())
    EXPECT_NE(x.err.find(std::to_string(GetParam().reported.size()) + (GetParam().reported.size() == 1 ? " element" : " elements") +
                         " above cannot be built back"),
              std::string::npos)
        << x.err;
  Listing files;
  ListFolder(out + "/package", "", files);
  // The files may have other names than the elements, so contents are compared without names.
  // Multisets keep count of equal contents, where plain sets would hide a lost duplicate.
  std::multiset<std::string> wantBytes, gotBytes;
  size_t folders = 0;
  // Both branches are cast to void because insert and the counter have different types. Folders
  // are counted up for storages here and down for folders on disk in the next loop, so equal
  // numbers end at 0; more folders than storages wraps to a huge value and fails too.
  for (const auto& [path, bytes] : want) bytes ? void(wantBytes.insert(*bytes)) : void(++folders);
  for (const auto& [path, bytes] : files) bytes ? void(gotBytes.insert(*bytes)) : void(--folders);
  EXPECT_EQ(gotBytes, wantBytes);
  EXPECT_EQ(folders, 0u);
  EXPECT_EQ(ReadFile(out + "/bookid.txt"), "hostile\n");

  const std::string again = root + "/Again";
  // The rebuilt book is listed here and not started, so /bin/true will do as its reader.
  const Result b = Sh(kTool + " build " + Quote(out) + " -o " + Quote(again) + " --reader /bin/true");
  ASSERT_EQ(b.status, 0) << b.err;
  const Listing rebuilt = ListBook(again);
  for (const auto& [path, bytes] : want) {
    const auto it = rebuilt.find(path);
    // A reported element must be gone from its old path; the others must be back with the same
    // bytes. In Backslash, x%5Cy, p%5Cq and the three elements inside p%5Cq are gone, while x, x\y
    // and the two settings streams stay.
    if (UnderAny(path, GetParam().reported)) {
      EXPECT_TRUE(it == rebuilt.end()) << path << " was reported, yet built back";
    } else {
      ASSERT_TRUE(it != rebuilt.end()) << path << " was lost without a word";
      EXPECT_EQ(it->second, bytes) << path;
    }
  }
  // Together with the loop this shows that nothing was dropped: in Backslash nine elements go in
  // and nine come out, five of them under new paths.
  EXPECT_EQ(rebuilt.size(), want.size());  // the reported ones come back under their new names
}

const std::u16string kHigh(1, char16_t(0xD800)), kLow(1, char16_t(0xDC00));

// Of names that clash, the first in node order keeps its name and the later one is expected in the
// report: dup stays, DUP is reported. In LongTwins the names already have the full 31 units, so a
// suffix can't just be added. The lambda at the end turns each case's name into the test's name,
// so names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Vlxbook, PackageNames,
    ::testing::Values(
        // x\y at the root is not y in x; a storage p\q is walked like any other.
        NameCase{"Backslash",
                 {Stream(u"x\\y"), Folder(u"x", {Stream(u"y")}), Folder(u"p\\q", {Stream(u"r"), Folder(u"s", {Stream(u"t")})})},
                 {"x%5Cy", "p%5Cq"}},
        NameCase{"Slash", {Stream(u"a/b"), Folder(u"a", {Stream(u"b")})}, {"a%2Fb"}},
        NameCase{"ControlCharacters",
                 {Stream(u"line\nstream\t1\tforged"), Stream(u"esc\x1B[2J"), Stream(u"c\x01"), Stream(u"c\x02"),
                  Stream(std::u16string(u"nul") + u'\0'), Folder(u"tab\tdir", {Stream(u"in")})},
                 {"line%0Astream%091%09forged", "esc%1B[2J", "c%01", "c%02", "nul%00", "tab%09dir"}},
        NameCase{"LetterCaseTwins",
                 {Stream(u"dup"), Stream(u"DUP"), Folder(u"Dir", {Stream(u"f")}), Folder(u"DIR", {Stream(u"f")}),
                  Stream(u"жук"), Stream(u"ЖУК")},
                 {"DUP", "DIR", "ЖУК"}},
        NameCase{"UnsafeCharacters", {Stream(u"q_1"), Stream(u"q:1"), Stream(u"q!1")}, {"q:1", "q!1"}},
        NameCase{"NotUtf16", {Stream(kHigh + u"z"), Stream(u"z" + kLow), Folder(kLow + kHigh, {})},
                 {"%uD800z", "z%uDC00", "%uDC00%uD800"}},
        NameCase{"DotsAndEmpty", {Stream(u"."), Folder(u"..", {Stream(u"x")}), Stream(u"")}, {".", "..", ""}},
        NameCase{"LongTwins", {Stream(std::u16string(31, u'A')), Stream(std::u16string(31, u'a'))},
                 {std::string(31, 'a')}},
        // Odd but sound: these come back as they are.
        NameCase{"RoundTripAsTheyAre",
                 {Stream(u"100%"), Stream(u"Ünïcødé"), Stream(u" space name "), Stream(u"del\x7F"),
                  Stream(u"c1\u0085"), Stream(u"\U0001F600"), Stream(u"empty", std::string()),
                  Folder(u"a", {Folder(u"b", {Folder(u"c", {Stream(u"d")})})}), Folder(u"void", {})},
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostileBooks, PagesOfOneNameLetterCaseAsideEachGetTheirFile) {
  const std::string package = root + "/package.cfb";
  Listing want;
  WritePackage(package, WithSettings({}), want);
  const std::string book = BookWith(package, {{"HTML/P1", "page P1", true},
                                              {"HTML/p1", "page p1", true},
                                              {"HTML/a/b", "picture a/b"},
                                              {"HTML/ctl\x01", "picture ctl"},
                                              {"HTML/IM000", "picture IM000"},
                                              {"HTML/..", "picture dots"},
                                              {"XTRA/thing", "not a resource of books"}});
  const std::string out = root + "/out";
  const Result x = Sh(kTool + " extract " + Quote(book) + " " + Quote(out));
  ASSERT_EQ(x.status, 0) << x.err;
  // Pages are reported as TYPE/NAME with the same escapes as package elements, so the slash within
  // a/b shows as %2F and can't be taken for the one after the type.
  EXPECT_EQ(Reported(x.err), (std::set<std::string>{"HTML/p1", "HTML/a%2Fb", "HTML/ctl%01", "HTML/.."}));
  EXPECT_NE(x.err.find("XTRA/thing is not part of a book; left out"), std::string::npos) << x.err;
  Listing pages;
  ListFolder(out + "/pages", "", pages);
  // The exact names matter here. The second of two names that differ in letter case gets ~2, a
  // slash or a control character becomes an underscore, and ".." turns into "_..", which with
  // ".jpg" reads "_...jpg". XTRA/thing must have left no file.
  EXPECT_EQ(pages, (Listing{{"P1.htm", "page P1"},
                            {"p1~2.jpg", "page p1"},
                            {"a_b.jpg", "picture a/b"},
                            {"ctl_.jpg", "picture ctl"},
                            {"IM000.jpg", "picture IM000"},
                            {"_...jpg", "picture dots"}}));

  const std::string again = root + "/Again";
  ASSERT_EQ(Sh(kTool + " build " + Quote(out) + " -o " + Quote(again) + " --reader /bin/true").status, 0);
  Payload first(book), second(again);
  EXPECT_EQ(second.Read("HTML", "P1"), "page P1");
  EXPECT_EQ(second.Read("HTML", "IM000"), "picture IM000");
  EXPECT_EQ(second.Read("DATA", "ADVBLOCK"), first.Read("DATA", "ADVBLOCK"));
}

// 16,000 storages, each with a stream: all of them come out, and back.
TEST_F(HostileBooks, ManyStoragesExtractAndBuildBack) {
  std::vector<Node> nodes;
  for (int i = 0; i < 16000; ++i) {
    const std::string n = "s" + std::to_string(i);
    // The text names its own storage, so contents swapped between storages would be noticed.
    nodes.push_back(Folder(std::u16string(n.begin(), n.end()), {Stream(u"f", "stream of " + n)}));
  }
  const std::string package = root + "/package.cfb";
  Listing want;
  WritePackage(package, WithSettings(nodes), want);
  const std::string book = BookWith(package);
  const std::string out = root + "/out";
  const Result x = Sh(kTool + " extract " + Quote(book) + " " + Quote(out));
  ASSERT_EQ(x.status, 0) << x.err;
  // Nothing was renamed, so extract has nothing to say at all.
  EXPECT_EQ(x.err, "");
  Listing files;
  ListFolder(out + "/package", "", files);
  EXPECT_EQ(files.size(), want.size());
  // Spot checks at the start, middle and end. A missing path gives an empty optional, which is
  // unequal to the text, so the check fails and doesn't crash.
  for (int i : {0, 7999, 15999})
    EXPECT_EQ(files["s" + std::to_string(i) + "/f"], "stream of s" + std::to_string(i));

  const std::string again = root + "/Again";
  ASSERT_EQ(Sh(kTool + " build " + Quote(out) + " -o " + Quote(again) + " --reader /bin/true").status, 0);
  // The rebuilt package may list its elements in another order, so the lines are compared as
  // multisets.
  auto sortedLines = [](const std::string& text) {
    std::multiset<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.insert(l);
    return lines;
  };
  const auto before = sortedLines(Sh(kTool + " ls " + Quote(book)).out);
  // 16,000 storages, 16,000 streams and the two settings streams make 32,002 lines. The check also
  // keeps two empty listings from passing as equal below.
  EXPECT_EQ(before.size(), want.size());
  EXPECT_EQ(sortedLines(Sh(kTool + " ls " + Quote(again)).out), before);
}

// Storages nested deeper than build makes them (written by libgsf's gsf).
TEST_F(HostileBooks, StoragesNestedDeeperThanBuildMakes) {
  if (!test::ToolExists("gsf")) GTEST_SKIP() << "gsf (libgsf-bin) missing";
  // The last depth that build accepts and the first it refuses.
  for (int depth : {64, 65}) {
    const std::string src = root + "/deep" + std::to_string(depth);
    // Depth 64 gives one d and 63 times "/d".
    std::string chain = "d";
    for (int i = 1; i < depth; ++i) chain += "/d";
    ASSERT_EQ(Sh("mkdir -p " + Quote(src + "/" + chain)).status, 0);
    WriteFile(src + "/" + chain + "/f", "bottom");
    WriteFile(src + "/settings.ini", "[Info]\r\n");
    WriteFile(src + "/key1.txt", MakeKeyFile("deep", BookKey()));
    const std::string package = root + "/deep.cfb";
    // gsf runs inside the source folder so that the elements are named d, settings.ini and
    // key1.txt, without the path of the temporary folder.
    ASSERT_EQ(Sh("cd " + Quote(src) + " && gsf createole " + Quote(package) + " d settings.ini key1.txt").status, 0);
    const std::string out = root + "/out" + std::to_string(depth);
    const Result x = Sh(kTool + " extract " + Quote(BookWith(package)) + " " + Quote(out));
    ASSERT_EQ(x.status, 0) << x.err;
    // Checked at both depths: extract writes out even what build can't take back, and just warns
    // about it.
    EXPECT_EQ(ReadFile(out + "/package/" + chain + "/f"), "bottom");
    const Result b = Sh(kTool + " build " + Quote(out) + " -o " + Quote(root + "/Again") + " --reader /bin/true");
    // The same chain as ls writes paths, with backslashes, to find it in the warning.
    std::string shown = "d";
    for (int i = 1; i < depth; ++i) shown += "\\d";
    if (depth == 64) {
      EXPECT_EQ(x.err, "");
      EXPECT_EQ(b.status, 0) << b.err;
    } else {
      EXPECT_NE(x.err.find("storage " + shown + " lies 65 storages deep, and build makes at most 64 levels"),
                std::string::npos)
          << x.err;
      EXPECT_NE(x.err.find("1 element above cannot be built back"), std::string::npos) << x.err;
      EXPECT_EQ(b.status, 2);
      EXPECT_NE(b.err.find("nested too deeply"), std::string::npos) << b.err;
    }
  }
}

// A key file whose first line is longer than any buffer: the identifier is
// still its second line, in extract as in the reader.
TEST_F(HostileBooks, KeyFileWithAVeryLongFirstLine) {
  const std::string package = root + "/package.cfb";
  Listing want;
  WritePackage(package,
               {Stream(u"settings.ini", "[Info]\r\n"),
                Stream(u"key1.txt", MakeKeyFile("long-first-line", BookKey(), std::string(70000, 'h')))},
               want);
  const std::string out = root + "/out";
  const Result x = Sh(kTool + " extract " + Quote(BookWith(package)) + " " + Quote(out));
  EXPECT_EQ(x.status, 0) << x.err;
  EXPECT_EQ(ReadFile(out + "/bookid.txt"), "long-first-line\n");
  // The key file itself also comes out whole, with its long line uncut.
  EXPECT_EQ(ReadFile(out + "/package/key1.txt"), *want["key1.txt"]);
}

// --- the package entry of a book ------------------------------------------

class PackageEntries : public HostileBooks {
protected:
  // A sparse file of zeros.
  std::string Zeros(uint64_t size, const std::string& head = "") {
    // The head is written first, then truncate extends the file to the full size. The added part
    // reads as zeros and takes no room on disk, so 200 MiB cost next to nothing.
    const std::string path = root + "/zeros";
    WriteFile(path, head);
    if (::truncate(path.c_str(), off_t(size)) != 0) throw std::runtime_error("truncate");
    return path;
  }
  std::string SoundPackage() {
    const std::string package = root + "/sound.cfb";
    WriteFile(package, test::SoundPackage());
    return package;
  }
  std::string Book(const std::string& package, bool deflate) {
    const std::string book = root + "/Bomb";
    // With deflate the tool has to inflate the package to a temporary file; without it the package
    // can be read inside the book.
    MakeBook(book, {{"HTML/P1", "p1", true}, {"DATA/storage", "", deflate, package}, {"DATA/ADVBLOCK", "[Rebrand]"}});
    return book;
  }
  // The command under a file size limit of 8 MiB: a copy of the whole entry
  // would be killed by it.
  Result Limited(const std::string& args, const std::string& tmp) {
    // The limit is set in the shell that Sh starts for this command and ends with it. Output goes
    // through a pipe, which a file size limit doesn't touch.
    return Sh("ulimit -f 8192; TMPDIR=" + Quote(tmp) + " " + kTool + " " + args);
  }
};

TEST_F(PackageEntries, DeflateBombsAreRefusedBeforeInflating) {
  const std::string tmp = root + "/tmp";
  ::mkdir(tmp.c_str(), 0700);
  // The first 512 bytes are the compound-file header. The second bomb thus passes the check for
  // the file type and has to be caught by its size.
  std::string header = test::ReadFileBytes(SoundPackage()).substr(0, 512);
  const struct {
    const char* name;
    std::string head;
    const char* message;
  } bombs[] = {
      {"zeros", "", "not a package (not a compound file)"},
      {"a sound header, then zeros", header, "more than its compound-file header can address"},
  };
  for (const auto& bomb : bombs) {
    const std::string book = Book(Zeros(uint64_t(200) << 20, bomb.head), true);
    // Makes sure the entry really was deflated: 200 MiB of zeros must shrink to less than 2 MiB.
    ASSERT_LT(ReadFile(book).size(), size_t(2) << 20) << "not a bomb";
    // Each of the three commands opens the package, so each must refuse it. The stream "big" is
    // never reached.
    for (const std::string& args : {"ls " + Quote(book), "cat " + Quote(book) + " big",
                                    "extract " + Quote(book) + " " + Quote(root + "/out")}) {
      const Result r = Limited(args, tmp);
      EXPECT_EQ(r.status, 2) << bomb.name << ": " << args << ": " << r.err;
      EXPECT_NE(r.err.find(bomb.message), std::string::npos) << bomb.name << ": " << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    struct stat st {};
    // stat must fail: a refused extract may not even create its output folder.
    EXPECT_NE(::stat((root + "/out").c_str(), &st), 0) << "extract wrote before checking";
  }
  // Looked at after both bombs and all three commands, so a temporary file left by one of the six
  // runs shows here.
  Listing left;
  ListFolder(tmp, "", left);
  EXPECT_TRUE(left.empty());
}

TEST_F(PackageEntries, ADeflatedPackageGoesThroughTmpdirAndLeavesNothing) {
  const std::string package = SoundPackage();
  const std::string book = Book(package, true);
  const std::string tmp = root + "/tmp";
  ::mkdir(tmp.c_str(), 0700);
  const Result cat = Sh("TMPDIR=" + Quote(tmp) + " " + kTool + " cat " + Quote(book) + " big");
  EXPECT_EQ(cat.status, 0) << cat.err;
  EXPECT_EQ(cat.out, test::Pattern(300000, 5));
  const Result missing = Sh("TMPDIR=" + Quote(tmp) + " " + kTool + " cat " + Quote(book) + " nothing");
  // A stream that isn't there gives status 1, whereas a book that can't be read gives 2.
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("no stream nothing"), std::string::npos);
  Listing left;
  ListFolder(tmp, "", left);
  EXPECT_TRUE(left.empty());
  // TMPDIR is where the temporary file goes.
  const Result nowhere = Sh("TMPDIR=" + Quote(root + "/nosuch") + " " + kTool + " ls " + Quote(book));
  EXPECT_EQ(nowhere.status, 2);
  EXPECT_NE(nowhere.err.find(root + "/nosuch: cannot make a temporary file (TMPDIR)"), std::string::npos)
      << nowhere.err;
  // A stored package is read where it lies: nothing is written at all.
  const Result stored = Limited("ls " + Quote(Book(package, false)), root + "/nosuch");
  EXPECT_EQ(stored.status, 0) << stored.err;
}

TEST_F(PackageEntries, InflatingStopsAtTheDeclaredSize) {
  const std::string book = Book(SoundPackage(), true);
  // Declare fewer bytes than the entry inflates to, in the central directory.
  std::string bytes = ReadFile(book);
  const std::string cd = std::string("PK\x01\x02", 4);
  bool patched = false;
  // Looks for the entry's record in the central directory. From the start of the record, the
  // uncompressed size lies at 24, the length of the name at 28 and the name at 46. The signature
  // may turn up by chance in other data, which is why the name is compared too.
  for (size_t at = bytes.find(cd); at != std::string::npos; at = bytes.find(cd, at + 1)) {
    const auto u16 = [&](size_t o) { return unsigned(uint8_t(bytes[o])) | unsigned(uint8_t(bytes[o + 1])) << 8; };
    if (bytes.compare(at + 46, u16(at + 28), "DATA/storage") != 0) continue;
    uint32_t size = 0;
    // The size is little-endian, so it is put together from the last byte down: 00 10 00 00 gives
    // 0x1000. The loop below writes it back lowest byte first.
    for (int i = 3; i >= 0; --i) size = size << 8 | uint8_t(bytes[at + 24 + i]);
    size -= 4096;
    for (int i = 0; i < 4; ++i) bytes[at + 24 + i] = char(size >> (8 * i));
    patched = true;
  }
  // Without a patched record the book would be sound, and the checks below would fail for a reason
  // hard to see.
  ASSERT_TRUE(patched);
  WriteFile(book, bytes);
  const Result r = Sh(kTool + " ls " + Quote(book));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
}

// The table of hostile books the reader is run against: vlxbook refuses the
// same ones, under a file size limit of 8 MiB, in one line, leaving nothing
// in TMPDIR; it reads the rest (it lists the package, never the pages).
class HostileBookListing : public PackageEntries, public ::testing::WithParamInterface<test::HostileBook> {};

TEST_P(HostileBookListing, RefusesWhatTheReaderRefuses) {
  const test::HostileBook& c = GetParam();
  const std::string book = root + "/Hostile";
  c.write(book);
  const std::string tmp = root + "/tmp";
  ::mkdir(tmp.c_str(), 0700);
  const Result r = Limited("ls " + Quote(book), tmp);
  // An empty text marks a book that vlxbook has to read; otherwise it is a part of the expected
  // message.
  if (*c.vlxbook == '\0') {
    EXPECT_EQ(r.status, 0) << r.err;
    // The full line is looked for, size included, so the package was read and not merely accepted.
    EXPECT_NE(r.out.find("stream\t300000\tbig\n"), std::string::npos) << r.out;
  } else {
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.vlxbook), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  Listing left;
  ListFolder(tmp, "", left);
  EXPECT_TRUE(left.empty());
}

INSTANTIATE_TEST_SUITE_P(Books, HostileBookListing, ::testing::ValuesIn(test::HostileBooks()),
                         [](const auto& info) { return std::string(info.param.name); });

// A TMPDIR with less room than a deflated package declares: refused before
// anything is inflated there.
TEST_F(PackageEntries, ATmpdirWithoutRoomForThePackageIsNamed) {
  const std::string tmp = root + "/tmp";
  // A disk of 1 MiB, while the package made below holds a stream of 2 MiB, so the inflated copy
  // can't fit.
  test::SmallDisk disk(tmp, 1 << 20);
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (not root?)";
  const std::string package = root + "/large.cfb";
  cfb::WriteCompoundFile(package, {cfb::WriterNode::Bytes(u"settings.ini", "[Info]\r\n"),
                                   cfb::WriterNode::Bytes(u"Pdf.pdf", test::Pattern(2 << 20, 7))});
  const std::string book = Book(package, true);
  const Result r = Sh("TMPDIR=" + Quote(tmp) + " " + kTool + " ls " + Quote(book));
  EXPECT_EQ(r.status, 2);
  // The size in the message is that of the whole package file, not of the deflated entry, as that
  // is the room the copy would need.
  EXPECT_NE(r.err.find(tmp + ": no room for the package of " + book + " (" +
                       std::to_string(ReadFile(package).size()) + " bytes; set TMPDIR to a roomier folder)"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(test::Entries(tmp).empty());
}

}  // namespace
}  // namespace vlx
