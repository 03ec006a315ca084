// Our reader of a Windows executable's resources against two independent
// ones (python3-pefile and icoutils' wrestool) on Windows books made here by
// the MinGW tool chain, and against damaged copies of them: each fault gets a
// clear error from the reader and from vlxbook, and pefile sees a fault too.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "storage/cfb.h"
#include "storage/pe_resources.h"
#include "test_util.h"
#include "winbook_util.h"

namespace vlx {
namespace {

using tooltest::ExampleWinBook;
using tooltest::kPeOracle;
using tooltest::kTool;
using tooltest::MakeWinBook;
using tooltest::PeOffsets;
using tooltest::Quote;
using tooltest::ReadFile;
using tooltest::Result;
using tooltest::Sh;
using tooltest::WriteFile;

std::unique_ptr<pe::Image> OpenImage(const std::string& bytes) {
  return pe::Image::Open(std::shared_ptr<cfb::Source>(cfb::MemorySource(bytes)));
}

// TYPE<TAB>NAME<TAB>LANG<TAB>OFFSET<TAB>SIZE of every resource, as pe_oracle.py prints them.
std::string Listing(const pe::Image& image) {
  std::string out;
  for (const pe::Resource& r : image.Resources())
    out += r.type.Shown() + "\t" + r.name.Shown() + "\t" + std::to_string(r.language) + "\t" +
           std::to_string(r.offset) + "\t" + std::to_string(r.size) + "\n";
  return out;
}

Result Pefile(const std::string& file) { return Sh("/usr/bin/python3 " + Quote(kPeOracle) + " list " + Quote(file)); }

class WinBookReader : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vlx-winbook-reader-XXXXXX";
    root = ::mkdtemp(tmpl);
  }
  void TearDown() override { Sh("rm -rf " + Quote(root)); }
  std::string root;
};

// Resources of every kind a book's executable holds: pages, pictures, the
// package and advert block, an icon group, a version-like RCDATA, a named
// type, a page with a number for a name; both architectures and languages.
TEST_F(WinBookReader, AgreesWithPefileAndWrestool) {
  VLX_NEED_WINBOOK_TOOLS();
  WriteFile(root + "/extra.bin", "extra bytes");
  WriteFile(root + "/extra.rc", "LANGUAGE 0, 0\nSHEET 23 \"" + root + "/extra.bin\"\n5 23 \"" + root +
                                    "/extra.bin\"\n7 10 \"" + root + "/extra.bin\"\nThing MYTYPE \"" + root +
                                    "/extra.bin\"\n");
  const struct {
    const char* example;
    const char* args;
  } cases[] = {
      {"sample", "--arch i686 --languages 0 --icon-kind png"},
      {"sample", "--arch x86_64 --languages 1049 --icon-kind bmp8"},
      {"flashbook", "--arch i686 --languages 0,1049 --icon-kind bmp32"},
      {"flashbook", "--arch x86_64 --languages 1033,1049"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.example) + " " + c.args);
    const std::string file =
        ExampleWinBook(c.example, root, std::string(c.args) + " --rc-extra " + Quote(root + "/extra.rc"));
    const std::string bytes = ReadFile(file);
    const auto image = OpenImage(bytes);
    EXPECT_EQ(image->Is64(), std::string(c.args).find("x86_64") != std::string::npos);
    const std::string ours = Listing(*image);
    const Result py = Pefile(file);
    ASSERT_EQ(py.status, 0) << py.err;
    EXPECT_EQ(ours + "warnings 0\n", py.out);

    // wrestool: types, languages, addresses and sizes of all; the names of the
    // resources of a numbered type (it names those of a named type wrongly);
    // and the bytes it extracts.
    const Result wl = Sh("wrestool -l " + Quote(file));
    ASSERT_EQ(wl.status, 0) << wl.err;
    std::multiset<std::string> theirs, mine;
    const std::regex line(R"(--type=('?)([^' ]+)'? --name='?([^' ]+)'? --language=(\d+) )"
                          R"(\[(?:type=\S+ )?offset=0x([0-9a-f]+) size=(\d+)\])");
    std::istringstream in(wl.out);
    for (std::string l; std::getline(in, l);) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(l, m, line)) << l;
      const bool namedType = !m[1].str().empty();
      theirs.insert(m[2].str() + "/" + (namedType ? "" : m[3].str()) + "/" + m[4].str() + "/" +
                    std::to_string(std::stoul(m[5].str(), nullptr, 16)) + "/" + m[6].str());
    }
    for (const pe::Resource& r : image->Resources()) {
      mine.insert(r.type.Shown() + "/" + (r.type.isName ? "" : r.name.Shown()) + "/" + std::to_string(r.language) +
                  "/" + std::to_string(r.rva) + "/" + std::to_string(r.size));
      if (r.type.isName) continue;
      const Result x = Sh("wrestool -x -R --type=" + r.type.Shown() + " --name=" + Quote(r.name.Shown()) +
                          " --language=" + std::to_string(r.language) + " " + Quote(file));
      EXPECT_EQ(x.out, image->ReadWhole(r, r.size)) << r.type.Shown() << "/" << r.name.Shown();
    }
    EXPECT_EQ(mine, theirs);

    // The lookup: any letter case, the platform's choice of language.
    const pe::Resource* p1 = image->Find(pe::ResId::Id(pe::kRtHtml), pe::ResId::Name(u"p1"), 1049);
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1->language, std::string(c.args).find("1033") != std::string::npos ? 1049
                            : std::string(c.args).find("languages 1049") != std::string::npos ? 1049
                                                                                            : 0);
    EXPECT_NE(image->Find(pe::ResId::Name(u"data"), pe::ResId::Name(u"Storage"), 0), nullptr);
    EXPECT_EQ(image->Find(pe::ResId::Name(u"DATA"), pe::ResId::Name(u"nothing"), 0), nullptr);
    EXPECT_EQ(image->PackedSigns(), "");
  }
}

TEST(WinBookLanguage, UserLanguageAndTheChoiceAmongCopies) {
  const struct {
    const char *lcAll, *lcMessages, *lang;
    uint16_t want;
  } users[] = {
      {nullptr, nullptr, "ru_RU.UTF-8", 1049}, {nullptr, nullptr, "en_US.UTF-8", 1033},
      {nullptr, nullptr, "en_GB.UTF-8", 2057}, {nullptr, nullptr, "uk_UA@euro", 1058},
      {nullptr, nullptr, "C", 0},              {nullptr, nullptr, "pt_BR.UTF-8", 0},
      {"ru_RU.UTF-8", "en_US", "de_DE", 1049}, {"", "en_US", "ru_RU", 1033},
      {nullptr, nullptr, nullptr, 0},
  };
  for (const auto& u : users)
    EXPECT_EQ(pe::UserLanguage(u.lcAll, u.lcMessages, u.lang), u.want) << (u.lang ? u.lang : "-");

  const struct {
    std::vector<uint16_t> languages;
    uint16_t user;
    uint16_t want;
  } choices[] = {
      {{1049, 0}, 1049, 0},       // the neutral one first
      {{1033, 1049}, 1049, 1049},  // else the user's
      {{1033, 1049}, 2057, 1033},  // else one of the user's primary language
      {{1049, 1033}, 0, 1049},     // else the first
      {{1058, 1049}, 1036, 1058},
  };
  for (const auto& c : choices) {
    std::vector<pe::Resource> resources;
    for (uint16_t l : c.languages) {
      pe::Resource r;
      r.language = l;
      resources.push_back(r);
    }
    std::vector<const pe::Resource*> all;
    for (const pe::Resource& r : resources) all.push_back(&r);
    EXPECT_EQ(pe::ChooseLanguage(all, c.user)->language, c.want) << c.user;
  }
}

// A good book damaged at the offsets pefile gives: the reader says what is
// wrong, vlxbook names the file and the fault in one line within a small
// memory limit, and pefile finds a fault too (an error, a warning, or a
// tree it reads otherwise).
TEST_F(WinBookReader, DamagedFilesGetAClearError) {
  VLX_NEED_WINBOOK_TOOLS();
  const std::string good = ExampleWinBook("sample", root, "--arch i686 --languages 0,1049 --icon-kind bmp24");
  const std::string bytes = ReadFile(good);
  std::map<std::string, long> at = PeOffsets(good);
  ASSERT_GT(at.size(), 10u);
  const std::string goodListing = Pefile(good).out;
  auto put32 = [](std::string& b, long off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[size_t(off + i)] = char((v >> (8 * i)) & 0xFF);
  };
  auto put16 = [](std::string& b, long off, uint16_t v) {
    b[size_t(off)] = char(v & 0xFF);
    b[size_t(off + 1)] = char(v >> 8);
  };
  auto get32 = [](const std::string& b, long off) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(b[size_t(off + i)]);
    return v;
  };
  const long rsrc = at["rsrc_at"];
  struct Case {
    const char* name;
    std::function<void(std::string&)> edit;
    const char* fault;
    bool pefileSees = true;  // false where pefile reads on regardless
  };
  const std::vector<Case> cases = {
      {"NotAnExecutable", [](std::string& b) { b = "MZ"; }, "not a Windows executable (truncated in its DOS header)"},
      {"NoPeSignature", [&](std::string& b) { b[size_t(at["lfanew"])] = 'X'; }, "an MZ file without the PE signature"},
      {"PeHeaderPastTheEnd", [&](std::string& b) { put32(b, 0x3C, uint32_t(b.size() + 100)); },
       "lies past the end of the file"},
      {"TruncatedInTheSectionTable", [&](std::string& b) { b.resize(size_t(at["section_table_at"] + 50)); },
       "the section table (3 sections) runs past the end of the file: the file is truncated"},
      {"TruncatedInTheSections", [&](std::string& b) { b.resize(b.size() / 2); },
       "runs past the end of the file"},
      {"TooManySections", [&](std::string& b) { put16(b, at["sections_count_at"], 3000); },
       "3000 sections, more than 2048"},
      {"NeitherPe32NorPe32Plus", [&](std::string& b) { put16(b, at["magic_at"], 0x999); },
       "neither PE32 nor PE32+"},
      {"DataDirectoryPastItsHeader", [&](std::string& b) { put32(b, at["directory_count_at"], 1000); },
       "1000 data directory entries run past the optional header"},
      {"SectionsOverlapInTheFile",
       [&](std::string& b) { put32(b, at["section1_at"] + 20, uint32_t(at["section0_raw"])); },
       "overlap in the file"},
      {"ResourceTableOutsideTheSections", [&](std::string& b) { put32(b, at["resource_directory_at"], 0x7FFF0000); },
       "the resource table (at RVA 0x7FFF0000) lies in no section's data"},
      {"ResourceTableLongerThanItsSection",
       [&](std::string& b) { put32(b, at["resource_directory_at"] + 4, 0x10000000); },
       "runs past its section", false},
      {"LoopBackToTheRoot", [&](std::string& b) { put32(b, at["named_name_entry_at"] + 4, 0x80000000u); },
       "a loop in the resource tree: the directory at 0x0 is reached twice"},
      {"LoopToItsOwnDirectory",
       [&](std::string& b) {
         put32(b, at["named_name_entry_at"] + 4, 0x80000000u | uint32_t(at["named_name_directory_at"] - rsrc));
       },
       "a loop in the resource tree"},
      {"DeeperThanThreeLevels",
       [&](std::string& b) {
         put32(b, at["id_language_entry_at"] + 4, get32(b, at["id_language_entry_at"] + 4) | 0x80000000u);
       },
       "more than three levels deep"},
      {"ShallowerThanThreeLevels",
       [&](std::string& b) {
         put32(b, at["id_type_entry_at"] + 4, get32(b, at["id_type_entry_at"] + 4) & 0x7FFFFFFFu);
       },
       "not three levels deep"},
      {"TooManyEntriesInADirectory", [&](std::string& b) { put16(b, at["root_at"] + 14, 40000); },
       "a resource directory of 40001 entries, more than 32768"},
      {"DirectoryPastItsSection", [&](std::string& b) { put32(b, at["id_type_entry_at"] + 4, 0x80FFFFF0u); },
       "a resource directory at 0xFFFFF0 lies outside the resource section"},
      {"DataOfFourGiB", [&](std::string& b) { put32(b, at["id_data_entry_at"] + 4, 0xFFFFFFFFu); },
       "its 4294967295 bytes at RVA"},
      {"DataPastItsSection",
       [&](std::string& b) { put32(b, at["id_data_entry_at"] + 4, uint32_t(b.size())); },
       "lie outside the data of the file's sections"},
      {"DataInNoSection", [&](std::string& b) { put32(b, at["id_data_entry_at"], 0x7FFFFF00u); },
       "lie outside the data of the file's sections"},
      {"NameOutsideItsSection", [&](std::string& b) { put32(b, at["named_type_entry_at"], 0xFFFFFFF0u); },
       "a resource name at 0x7FFFFFF0 lies outside the resource section"},
      {"NoResourceTable", [&](std::string& b) { put32(b, at["resource_directory_at"], 0); }, "no resources"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = bytes;
    c.edit(damaged);
    const std::string file = root + "/" + c.name + ".exe";
    WriteFile(file, damaged);
    try {
      OpenImage(damaged);
      ADD_FAILURE() << "opened";
    } catch (const pe::Fault& fault) {
      EXPECT_NE(std::string(fault.what()).find(c.fault), std::string::npos) << fault.what();
    }
    // Within 64 MiB of address space beyond the program's own.
    const Result r = Sh("ulimit -v 262144; " + kTool + " ls " + Quote(file));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.rfind("vlxbook: " + file + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.fault), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    const Result py = Pefile(file);
    if (c.pefileSees)
      EXPECT_TRUE(py.out.rfind("error", 0) == 0 || py.out.find("warnings 0\n") == std::string::npos ||
                  py.out != goodListing)
          << "pefile reads it as the good file";
  }
}

// Trees written over a good file's resource section, whose entries all name
// one data entry: two language directories of 32,768 entries each (too many
// in all), and 32,768 languages of a type with a name of 65,535 units (that
// name held by every resource would take 4 GiB). Both are refused before
// anything is made of them, within a small memory limit.
TEST_F(WinBookReader, TreesTooLargeToHold) {
  VLX_NEED_WINBOOK_TOOLS();
  WriteFile(root + "/filler.bin", std::string(600 * 1024, 'f'));
  WriteFile(root + "/filler.rc", "LANGUAGE 0, 0\n7 10 \"" + root + "/filler.bin\"\n");
  const std::string good = ExampleWinBook("flashbook", root, "--arch i686 --rc-extra " + Quote(root + "/filler.rc"));
  std::map<std::string, long> at = PeOffsets(good);
  const uint32_t kPerDirectory = 32768;
  struct Tree {
    std::string bytes;
    void Put32(uint32_t off, uint32_t v) {
      if (bytes.size() < off + 4) bytes.resize(off + 4, '\0');
      for (int i = 0; i < 4; ++i) bytes[off + i] = char((v >> (8 * i)) & 0xFF);
    }
    void Directory(uint32_t off, uint32_t named, uint32_t ids) { Put32(off + 12, named | ids << 16); }
    // A language directory at off of n entries naming the data entry at data.
    void Languages(uint32_t off, uint32_t n, uint32_t data) {
      Directory(off, 0, n);
      for (uint32_t i = 0; i < n; ++i) Put32(off + 16 + 8 * i, i), Put32(off + 20 + 8 * i, data);
    }
  };
  const uint32_t rva = uint32_t(at["rsrc_rva"]);
  Tree many;  // root -> RT_HTML -> names 1 and 2 -> 32,768 languages each
  const uint32_t langA = 56, langB = langA + 16 + kPerDirectory * 8, dataA = langB + 16 + kPerDirectory * 8;
  many.Directory(0, 0, 1), many.Put32(16, pe::kRtHtml), many.Put32(20, 0x80000000u | 24);
  many.Directory(24, 0, 2);
  many.Put32(40, 1), many.Put32(44, 0x80000000u | langA), many.Put32(48, 2), many.Put32(52, 0x80000000u | langB);
  many.Languages(langA, kPerDirectory, dataA), many.Languages(langB, kPerDirectory, dataA);
  many.Put32(dataA, rva + dataA), many.Put32(dataA + 4, 16);

  Tree named;  // root -> a type named by 65,535 units -> name 1 -> 32,768 languages
  const uint32_t lang = 64, name = lang + 16 + kPerDirectory * 8, dataB = name + 2 + 2 * 65535 + 2;
  named.Directory(0, 1, 0), named.Put32(16, 0x80000000u | name), named.Put32(20, 0x80000000u | 24);
  named.Directory(24, 0, 1), named.Put32(40, 1), named.Put32(44, 0x80000000u | lang);
  named.Languages(lang, kPerDirectory, dataB);
  named.Put32(name, 0xFFFF);
  for (uint32_t i = 0; i < 65535; ++i) named.bytes.replace(name + 2 + 2 * i, 2, "A\0", 2);
  named.Put32(dataB, rva + dataB), named.Put32(dataB + 4, 16);

  const struct {
    const char* name;
    const Tree& tree;
    std::string fault;
  } cases[] = {
      {"many", many, "more than 65536 entries in the resource tree"},
      {"named", named, "the resource names, repeated for every resource, take more than 16 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(at["rsrc_room"], long(c.tree.bytes.size()));
    std::string bytes = ReadFile(good);
    bytes.replace(size_t(at["rsrc_at"]), c.tree.bytes.size(), c.tree.bytes);
    const std::string file = root + "/" + c.name + ".exe";
    WriteFile(file, bytes);
    try {
      OpenImage(bytes);
      ADD_FAILURE() << "opened";
    } catch (const pe::Fault& fault) {
      EXPECT_EQ(fault.what(), c.fault);
    }
    const Result r = Sh("ulimit -v 262144; " + kTool + " ls " + Quote(file));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "vlxbook: " + file + ": a damaged Windows executable: " + c.fault + "\n");
  }
}

// A name with a lone surrogate opens, shows escaped (as pefile's listing
// escaped the same way), and vlxbook keeps the resource under that form.
TEST_F(WinBookReader, OddNamesShowEscaped) {
  VLX_NEED_WINBOOK_TOOLS();
  WriteFile(root + "/odd.bin", "odd");
  WriteFile(root + "/odd.rc", "LANGUAGE 0, 0\nODDNAME 23 \"" + root + "/odd.bin\"\n");
  const std::string good =
      ExampleWinBook("sample", root, "--arch i686 --rc-extra " + Quote(root + "/odd.rc"));
  std::string bytes = ReadFile(good);
  const std::string utf16("O\0D\0D\0N\0A\0M\0E\0", 14);
  const size_t at = bytes.find(utf16);
  ASSERT_NE(at, std::string::npos);
  bytes[at] = char(0x00);
  bytes[at + 1] = char(0xD8);  // a lone high surrogate
  bytes[at + 2] = char(0x1F);
  bytes[at + 3] = char(0x00);  // and a control character
  const std::string file = root + "/odd.exe";
  WriteFile(file, bytes);
  const auto image = OpenImage(bytes);
  EXPECT_NE(Listing(*image).find("23\t%uD800%1FDNAME\t0\t"), std::string::npos) << Listing(*image);
  EXPECT_EQ(Listing(*image) + "warnings 0\n", Pefile(file).out);
  const Result x = Sh(kTool + " extract " + Quote(file) + " " + Quote(root + "/out"));
  EXPECT_EQ(x.status, 0) << x.err;
  EXPECT_NE(x.err.find("resource 23/%uD800%1FDNAME: its name holds characters a file or a book cannot name; "
                       "the book names it %uD800%1FDNAME"),
            std::string::npos)
      << x.err;
  EXPECT_EQ(ReadFile(root + "/out/pages/%uD800%1FDNAME.jpg"), "odd");
}

// Packed executables: a packer's section names, or code with the entropy of
// compressed data, and no readable book resources.
TEST_F(WinBookReader, PackedExecutablesSayToUnpackFirst) {
  VLX_NEED_WINBOOK_TOOLS();
  const std::string good = ExampleWinBook("sample", root, "--arch i686 --icon-kind bmp4");
  std::map<std::string, long> at = PeOffsets(good);
  std::string upx = ReadFile(good);
  for (int i = 0; i < at["sections"]; ++i) {
    const std::string name = "UPX" + std::to_string(i);
    upx.replace(size_t(at["section" + std::to_string(i) + "_at"]), 8, name + std::string(8 - name.size(), '\0'));
  }
  for (int i = 0; i < 8; ++i) upx[size_t(at["resource_directory_at"] + i)] = 0;
  WriteFile(root + "/upx.exe", upx);

  WriteFile(root + "/random.bin", test::Pattern(256 * 1024, 99));
  const std::string dense = root + "/dense.exe";
  MakeWinBook(dense, "--arch x86_64 --icon-kind bmp1 --code-bytes " + Quote(root + "/random.bin"));
  // The icon alone, and code that is not dense: not packed, and no book.
  WriteFile(root + "/plain.bin", std::string(256 * 1024, '\x90'));
  const std::string plain = root + "/plain.exe";
  MakeWinBook(plain, "--arch x86_64 --icon-kind bmp1 --code-bytes " + Quote(root + "/plain.bin"));

  const struct {
    std::string file, message;
  } cases[] = {
      {root + "/upx.exe", ": packed (a section named UPX0; a section named UPX1; a section named UPX2), and its "
                          "resources cannot be read (no resources): unpack it first"},
      {dense, ": a packed executable (section .text with 8.0 bits a byte, as compressed data has), without readable "
              "book resources: unpack it first"},
      {plain, ": a Windows executable without a book's resources (no RT_HTML pages, no DATA/STORAGE package)"},
  };
  for (const auto& c : cases)
    for (const std::string cmd : {"ls", "extract", "convert"}) {
      const std::string args = cmd == "ls"        ? ""
                               : cmd == "extract" ? " " + Quote(root + "/x")
                                                  : " -o " + Quote(root + "/b") + " --reader /bin/true";
      const Result s = Sh(kTool + " " + cmd + " " + Quote(c.file) + args);
      EXPECT_EQ(s.status, 2) << cmd << " " << c.file << ": " << s.err;
      EXPECT_EQ(s.err, "vlxbook: " + c.file + c.message + "\n") << cmd;
    }
}

}  // namespace
}  // namespace vlx
