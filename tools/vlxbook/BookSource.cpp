/*
 * Builds a book from a source folder, takes a book apart into such a folder, and lists or prints
 * the streams of a package. BuildBook checks the folder, gathers pages and a tree of package
 * elements, writes the tree as a compound file and hands the entries to WriteBook, which puts the
 * payload archive behind the front program. ExtractBook goes the other way: it opens and checks
 * the package before it creates anything, then gives each element a file name that can exist.
 * Failures leave as ToolError; what a command can go on with goes to a warning sink. Temporary
 * files belong to TempFile objects, so they also go when an exception ends the command.
 */
#include "tools/vlxbook/BookSource.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "book/BookId.h"
#include "book/BookSettings.h"
#include "book/Colors.h"
#include "book/IniFile.h"
#include "book/IntRules.h"
#include "book/PackageNames.h"
#include "book/cp1251.h"
#include "greeting/GreetingFile.h"
#include "greeting/GreetingRules.h"
#include "storage/book_package.h"
#include "storage/cfb.h"
#include "storage/cfb_writer.h"
#include "storage/payload.h"
#include "storage/utf.h"
#include "tools/vlxbook/BookContents.h"
#include "tools/vlxbook/Standalone.h"
#include "tools/vlxbook/WinBook.h"

namespace vlx::tool {

namespace {

// The format's limit: 31 UTF-16 code units and a terminator.
constexpr size_t kMaxElementName = 31;
// The writer's limit on storages within storages.
constexpr size_t kMaxStorageDepth = 64;
// Page and picture names as file names stay well within a file name's 255 bytes.
constexpr size_t kMaxPageStem = 80;

// Reads errno at the moment of the call, so the text is that of the latest library call that set
// it.
std::string Errno() { return std::strerror(errno); }

// stat follows symbolic links, so a link to a folder counts as one; anything that cannot be
// examined counts as no folder.
bool IsDir(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool IsFile(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Sorted by bytes because readdir promises no order: the same folder then gives the same book, and
// of two clashing names the same one is always reported.
std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) throw ToolError(2, dir + ": cannot read folder: " + Errno());
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// The first line of a file (up to CR or LF), at most limit bytes; the rest
// of the file is not read.
std::string ReadFirstLine(const std::string& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError(2, path + ": cannot read: " + Errno());
  std::string line;
  char buf[65536];
  // A last, short chunk makes read fail but still leaves its bytes in gcount, so the second test
  // lets it through; the next turn reads nothing and ends the loop.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    const std::string_view chunk(buf, size_t(in.gcount()));
    const size_t end = chunk.find_first_of("\r\n");
    line.append(chunk.substr(0, end));
    // Tested before the loop can end, so a line that finishes within this chunk is measured too.
    // No more than one chunk beyond the limit is ever held.
    if (line.size() > limit)
      throw ToolError(2, path + ": the first line is longer than " + std::to_string(limit) + " bytes");
    if (end != std::string_view::npos) break;
  }
  if (in.bad()) throw ToolError(2, path + ": cannot read: " + Errno());
  return line;
}

// The eight bytes a PNG file begins with; BuildBook compares the start of icon.png with them.
constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Up to n first bytes of a file.
std::string ReadFirstBytes(const std::string& path, size_t n) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError(2, path + ": cannot read: " + Errno());
  std::string bytes(n, '\0');
  in.read(bytes.data(), std::streamsize(n));
  // A file shorter than n gives a shorter string, so a comparison with a full signature fails
  // rather than meeting padding.
  bytes.resize(size_t(in.gcount()));
  return bytes;
}

// Holds the whole file in memory; running out of it becomes a ToolError that names the file,
// instead of a bare bad_alloc.
std::string ReadAll(const std::string& path) {
  try {
    std::string bytes;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ToolError(2, path + ": cannot read: " + Errno());
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) bytes.append(buf, size_t(in.gcount()));
    if (in.bad()) throw ToolError(2, path + ": cannot read: " + Errno());
    return bytes;
  } catch (const std::bad_alloc&) {
    throw ToolError(2, path + ": too large to read");
  }
}

void WriteWhole(const std::string& path, const std::string& bytes) {
  // Replaces what is there, but O_NOFOLLOW makes the open fail when the last part of the path is a
  // symbolic link, so nothing is written through one.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) throw ToolError(2, path + ": cannot write: " + Errno());
  try {
    WriteAll(fd, bytes.data(), bytes.size(), path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  // Some file systems report a failed write only at close, so its result counts as part of the
  // write.
  if (::close(fd) != 0) throw ToolError(2, path + ": cannot write: " + Errno());
}

// An empty string is not a number here, which is why "P" alone is no page name.
bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}


// The element's name comes from the package constants and not from path, which may be a temporary
// file. The node holds a path, not bytes, so that file must exist until the compound file has been
// written.
cfb::WriterNode KeyFileNode(const std::string& path) {
  cfb::WriterNode key;
  key.name = std::u16string(package::kKey.name);
  key.sourcePath = path;
  return key;
}

// Removes a temporary file when the command ends, however it ends.
struct TempFile {
  std::string path;
  explicit TempFile(std::string p) : path(std::move(p)) {}
  // An empty path disarms the object: WriteBook clears it once the file has been renamed into
  // place.
  ~TempFile() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

// Lies beside near, hence on the file system of the output, where WriteBook can rename it; the
// process id keeps commands running at the same time apart. With near "a.book", what "key1" and
// process 4711 it is "a.book.key1.4711.tmp".
std::string TempPath(const std::string& near, const char* what) {
  return near + "." + what + "." + std::to_string(::getpid()) + ".tmp";
}

// A character build refuses in a package name.
bool ForbiddenInPackageName(char16_t c) { return c == u'/' || c == u'\\' || c == u':' || c == u'!' || c < 0x20; }

// Why build cannot give an element this name, or nullptr.
const char* PackageNameFault(std::u16string_view n) {
  // The length is in UTF-16 code units, as the format counts it: a character outside the basic
  // plane takes two of the 31.
  if (n.empty() || n.size() > kMaxElementName) return "a package name must be 1 to 31 characters";
  for (char16_t c : n)
    if (ForbiddenInPackageName(c))
      return "a package name cannot hold / \\ : ! or control characters";
  return nullptr;
}

// Maps code unit by code unit, so the length stays the same. CollectPackage and ResolveClashes
// both compare names through it; that keeps extract's idea of a clash the same as build's.
std::u16string FoldPackageName(std::u16string_view n) {
  std::u16string f(n);
  for (char16_t& c : f) c = cfb::UpperCase(c);
  return f;
}

// --- settings the reader would reject or misread ---------------------------

// Warnings of one command, counted (--strict turns them into an error).
struct Warner {
  // Passed by reference everywhere: a copy would count its own warnings, and --strict would miss
  // them.
  void (*sink)(const std::string&);
  size_t count = 0;
  void operator()(const std::string& message) {
    ++count;
    sink(message);
  }
};

// A file name as a message shows it: control characters (which a name that
// build accepts may hold) as %XX.
std::string Printable(std::string_view utf8) {
  std::string out;
  // Ordinary characters gather here and are converted together, since the two halves of a
  // surrogate pair converted one by one would not make the character.
  std::u16string run;
  for (char16_t c : Utf8ToUtf16(utf8)) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      out += Utf16ToUtf8(run) + EscapeName(std::u16string(1, c));
      run.clear();
    } else {
      run += c;
    }
  }
  return out + Utf16ToUtf8(run);
}

// A value as a warning shows it: windows-1251 as UTF-8, control bytes as %XX.
std::string Shown(std::string_view cp1251) { return Printable(Cp1251ToUtf8(cp1251)); }

bool IsUtf8WithNonAscii(std::string_view bytes) {
  bool nonAscii = false;
  for (unsigned char c : bytes) nonAscii = nonAscii || c >= 0x80;
  // Bytes that do not come back unchanged from UTF-16 are not taken for UTF-8. Pure ASCII answers
  // false, because it reads the same in either encoding and needs no warning.
  return nonAscii && Utf16ToUtf8(Utf8ToUtf16(bytes)) == bytes;
}

// The stream of that name at the root of the package being built, as the
// reader's lookup finds it.
const cfb::WriterNode* RootStream(const cfb::WriterNode& tree, std::u16string_view name) {
  // The first child of that name decides: when it is a storage the answer is nullptr, and the
  // search does not go on.
  for (const cfb::WriterNode& c : tree.children)
    if (cfb::SameName(c.name, name)) return c.isStorage ? nullptr : &c;
  return nullptr;
}

// Streams announced by a flag, and what the reader does when one is missing.
struct Announced {
  // section and key name the flag in settings.ini, stream the element it promises; without
  // completes the sentence "the reader goes on without it, and ...".
  const char* section;
  const char* key;
  std::u16string_view stream;
  const char* without;
};
constexpr Announced kAnnounced[] = {
    {"Info", "Photo", package::kPhoto.name, "the author card shows an error box instead of the photo"},
    {"Addons", "PdfFile", package::kPdf.name, "its button says \"PDF-файл не найден\""},
    {"Addons", "WordFile", package::kWord.name, "its button says \"Word-файл не найден\""},
    {"Addons", "ExcelFile", package::kExcel.name, "its button says \"Excel-файл не найден\""},
};

// Checks an INI file of the book (settings.ini, with the package being built,
// or the advert block) by the reader's own rules, key by key in the order it
// reads them; each warning names the file, the line and what the reader does.
void CheckIni(const std::string& path, const std::string& bytes, SettingsKeyTable keys,
              const cfb::WriterNode* package, const std::string& packageDir, Warner& warn) {
  // Works through the encoding, then each key in turn, then, when a package is given, the streams
  // the keys announce. It changes nothing and throws only when a greeting file cannot be checked;
  // other findings go through warn.
  const IniFile ini(bytes);
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    // Starts behind the three bytes of the mark, so first is the line as it was meant.
    size_t pos = 3;
    const std::string_view first = NextIniLine(bytes, pos);
    const size_t open = first.find_first_not_of(" \t");
    if (open != std::string_view::npos && first[open] == '[')
      warn(path + ":1: a UTF-8 byte-order mark before " + Shown(first.substr(open)) +
           ": the reader does not see that section, and its keys read as absent");
    else
      warn(path + ":1: a UTF-8 byte-order mark: the reader reads the file as windows-1251");
  } else if (IsUtf8WithNonAscii(bytes)) {
    // Reached only without a byte-order mark, so a file gets one warning about its encoding and
    // not two.
    warn(path + ": UTF-8 text: the reader reads it as windows-1251, so its non-ASCII letters show wrongly");
  }
  const bool media = ReadFlagKey(ini, "Ebook", "Media");
  // The value as the line holds it, before the reader ends it at a NUL.
  std::vector<std::string_view> lines;
  // These are views into bytes, which the caller keeps alive for the whole call. Line n of the
  // file is lines[n - 1].
  for (std::size_t pos = 0; pos < bytes.size();) lines.push_back(NextIniLine(bytes, pos));
  auto rawValue = [&](std::size_t lineNumber) {
    const std::string_view line = lineNumber >= 1 && lineNumber <= lines.size() ? lines[lineNumber - 1] : "";
    // The first '=' splits the line, so "Key=a=b" has the value "a=b". A line number outside the
    // file gives an empty value.
    const std::size_t eq = line.find('=');
    std::string value(eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1));
    const std::size_t first = value.find_first_not_of(" \t");
    const std::size_t last = value.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
  };
  // "FILE:LINE: [SECTION] KEY=VALUE" of a key that is present.
  auto at = [&](const char* section, const char* key) {
    return path + ":" + std::to_string(ini.Line(section, key)) + ": [" + section + "] " + key + "=" +
           Shown(rawValue(ini.Line(section, key)));
  };
  for (const SettingsKey& k : keys) {
    // Keys that matter only with a greeting are passed over while [Ebook] Media is not set;
    // warnings about them would concern nothing the reader looks at.
    if (k.onlyWithMedia && !media) continue;
    const std::optional<std::string> value = ini.Value(k.section, k.key);
    const std::string where = value ? at(k.section, k.key) : path + ": [" + k.section + "] " + k.key;
    // Looks at the raw line because the parsed value already stops at the NUL and could not show
    // that something follows.
    if (value && rawValue(ini.Line(k.section, k.key)).find('\0') != std::string::npos)
      warn(where + ": a NUL byte; the reader ends the value there (\"" + Shown(*value) + "\")");
    // These calls are made for the exception alone: they convert the value as the reader does, and
    // the result is dropped.
    try {
      if (k.kind == KeyKind::Count) ReadCountKey(ini, k.section, k.key);
      // The three colours are told apart from other texts by the member they fill. An absent key
      // is tested with its fallback.
      if (k.text == &BookSettings::col1 || k.text == &BookSettings::col2 || k.text == &BookSettings::col3)
        StringToColor(ReadTextKey(ini, k.section, k.key, k.fallback));
    } catch (const ConvertError& e) {
      const std::string error = "\"" + Shown(e.what()) + "\"";
      warn(where + (k.kind == KeyKind::Count ? ": not an integer; the reader stops at start-up with " + error
                                             : ": not a colour; the reader shows the error " + error +
                                                   " as its window opens"));
    }
    // An absent flag is simply not set; only one that is present and does not parse earns a
    // warning.
    if (k.kind == KeyKind::Flag && value && !ParseInt(*value))
      warn(where + ": not an integer; the reader takes " + k.key + " as not set");
    if (k.text == &BookSettings::KindMedia) {
      const std::string kind = ReadTextKey(ini, k.section, k.key, k.fallback);
      // Compared letter for letter, so "video" is reported as well.
      if (kind != "Video" && kind != "Audio")
        warn((value ? where : at("Ebook", "Media") + " without KindMedia") +
             ": the greeting is neither Video nor Audio (letter case counts), and its window shows nothing to play");
    }
  }
  // The advert block comes without a package and has no streams to compare.
  if (!package) return;

  // A stream the settings announce (set) or not; where they announce it.
  auto announced = [&](bool set, const std::string& where, std::u16string_view stream, const std::string& without,
                       const std::string& notSet) {
    // Only a mismatch warns: announced but missing, or present but not announced. When both agree,
    // nothing is said.
    const cfb::WriterNode* node = RootStream(*package, stream);
    if (set && !node)
      warn(where + ", but the package has no " + Utf16ToUtf8(stream) + ": " + without);
    else if (!set && node)
      warn(packageDir + "/" + Utf16ToUtf8(node->name) + ": " + notSet + ", so the reader never uses it");
  };
  for (const Announced& a : kAnnounced) {
    const bool set = ReadFlagKey(ini, a.section, a.key);
    // at needs a key that is present, so the place is worked out only when the flag is set; the
    // other warning does not use it.
    announced(set, set ? at(a.section, a.key) : "", a.stream,
              std::string("the reader goes on without it, and ") + a.without,
              std::string("[") + a.section + "] " + a.key + " is not set");
  }
  // With Media set but KindMedia absent the fallback "1" is neither Video nor Audio, so both calls
  // below treat their greeting as not announced. With KindMedia=Video, a missing video stream and
  // a leftover audio stream are each reported.
  const std::string kind = media ? ReadTextKey(ini, "Ebook", "KindMedia", "1") : "";
  const std::string mediaAt = media ? at("Ebook", "Media") + " with KindMedia=" + Shown(kind) : "";
  announced(kind == "Video", mediaAt, package::kVideoGreeting.name, "the greeting window says \"Не найдено видео-приветствие\"",
            media ? "[Ebook] KindMedia is not Video" : "[Ebook] Media is not set");
  announced(kind == "Audio", mediaAt, package::kAudioGreeting.name, "the greeting window says \"Не найдено аудио-приветствие\"",
            media ? "[Ebook] KindMedia is not Audio" : "[Ebook] Media is not set");
  // The greeting the reader plays, checked as the reader checks it.
  const greeting::GreetingKind greetingKind = media ? greeting::KindOf(kind) : greeting::GreetingKind::None;
  const package::Stream* greetingStream = greeting::GreetingStream(greetingKind);
  // No kind of greeting means no stream to look for, and a missing stream was reported above; in
  // both cases node is null and the check is skipped.
  if (const cfb::WriterNode* node = greetingStream ? RootStream(*package, greetingStream->name) : nullptr) {
    greeting::GreetingCheck check;
    try {
      // Runs on the source file on disk, as the package has not been written at this point.
      check = greeting::CheckGreetingFile(greetingKind, node->sourcePath);
    } catch (const std::exception& e) {
      throw ToolError(2, Cp1251ToUtf8(e.what()));
    }
    if (check.fault != greeting::GreetingFault::None)
      warn(packageDir + "/" + Utf16ToUtf8(node->name) + ": " + check.detail + "; the greeting window says \"" +
           Cp1251ToUtf8(greeting::GreetingFaultText(greetingKind, check.fault)) + "\" and plays nothing");
  }
}

// The author's own key1.txt, read as the reader reads it.
void CheckOwnKeyFile(const std::string& path, Warner& warn) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError(2, path + ": cannot read: " + Errno());
  try {
    // An empty identifier and a file that does not decode are both warnings, so the build goes on
    // unless --strict is given. The key goes into the book as the author wrote it.
    if (BookIdFromKeyStream(in, BookKey()).empty())
      warn(path + ":2: no book identifier (the second line is empty or missing): the reader keeps this book's "
                  "bookmark and notes together with every other such book");
  } catch (const std::runtime_error& e) {
    warn(path + ": " + e.what() + ": the reader stops at start-up");
  }
}

// --- build ---------------------------------------------------------------

struct PageEntry {
  std::string resource;  // HTML name: P1, IM000, MAINPIC
  // The path of the source file. The archive gets this path and not the bytes, so the file has to
  // stay until WriteBook has closed the archive.
  std::string file;
  bool deflate;
};

// Accepts a flat folder only. Wrong extensions, subfolders and misnamed pages stop the build,
// while an oddly named picture or a missing P1 is a warning.
std::vector<PageEntry> CollectPages(const std::string& dir, Warner& warn) {
  std::vector<PageEntry> pages;
  std::set<std::string> seen;
  bool hasP1 = false;
  for (const std::string& name : ListDir(dir)) {
    const std::string path = dir + "/" + name;
    if (!IsFile(path)) throw ToolError(2, path + ": not a file (pages/ holds only pages and pictures)");
    const auto dot = name.rfind('.');
    // The last dot ends the stem: "a.b.jpg" gives the stem "a.b" and the extension "JPG".
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : Upper(name.substr(dot + 1));
    const std::string up = Upper(stem);
    bool page = false;
    if (ext == "HTM" || ext == "HTML") {
      page = true;
      if (!IsPageName(up)) throw ToolError(2, path + ": a page must be named P<number>.htm");
      hasP1 = hasP1 || up == "P1";
    } else if (ext == "JPG" || ext == "JPEG") {
      if (!IsPictureName(up))
        warn(path + ": pages refer to pictures as IM<nnn> or by the design names; this one is kept as " + stem);
    } else {
      throw ToolError(2, path + ": not a page (.htm) or a picture (.jpg)");
    }
    // Compares stems without extension or letter case, so P1.htm with p1.html, or IM000.jpg with
    // IM000.jpeg, is a clash: both would become one resource name.
    if (!seen.insert(up).second) throw ToolError(2, path + ": a second resource named " + up);
    // The resource keeps the stem's own letter case. Pages are deflated; JPEG data is already
    // compressed and is stored.
    pages.push_back({stem, path, page});
  }
  if (!hasP1) warn(dir + ": no P1.htm; a book opens at P1 until the reader sets a bookmark");
  return pages;
}

// Builds the tree for one folder and calls itself for each subfolder. names is new for each call,
// so equal names clash only within the same folder.
cfb::WriterNode CollectPackage(const std::string& dir, const std::string& keyFile) {
  cfb::WriterNode node;
  node.isStorage = true;
  std::set<std::u16string> names;
  auto addName = [&](const std::string& path, const std::u16string& n) {
    if (const char* fault = PackageNameFault(n)) throw ToolError(2, path + ": " + fault);
    if (!names.insert(FoldPackageName(n)).second)
      throw ToolError(2, path + ": a second element of that name (letter case aside)");
  };
  for (const std::string& name : ListDir(dir)) {
    const std::string path = dir + "/" + name;
    struct stat st {};
    // lstat does not follow links, so a link to a folder is not entered and ends in the error
    // below; the recursion therefore cannot run in circles. A link to a file is accepted, as
    // IsFile follows it.
    if (::lstat(path.c_str(), &st) != 0) throw ToolError(2, path + ": " + Errno());
    const std::u16string wname = Utf8ToUtf16(name);
    if (S_ISDIR(st.st_mode)) {
      addName(path, wname);
      // The empty second argument keeps the made key file out of subfolders: it belongs at the
      // root alone.
      cfb::WriterNode child = CollectPackage(path, "");
      // Set afterwards because the call returns a nameless node; only the caller knows what the
      // folder is called.
      child.name = wname;
      child.isStorage = true;
      node.children.push_back(std::move(child));
    } else if (IsFile(path)) {
      addName(path, wname);
      cfb::WriterNode child;
      child.name = wname;
      child.isStorage = false;
      child.sourcePath = path;
      node.children.push_back(std::move(child));
    } else {
      throw ToolError(2, path + ": not a file or folder");
    }
  }
  if (!keyFile.empty()) {
    // The made key passes the same checks as the folder's own elements, so it cannot become a
    // second key1.txt.
    addName(keyFile, std::u16string(package::kKey.name));
    node.children.push_back(KeyFileNode(keyFile));
  }
  return node;
}

// libzip reports failure as a negative result and keeps the reason in the archive handle.
void ZipCheck(int rc, zip_t* z, const std::string& what) {
  if (rc < 0) throw ToolError(2, what + ": " + zip_strerror(z));
}

// Writes at outFd's current position, so the order of the calls is the order of the parts in the
// book. outFd stays open on every path; it is the caller's to close.
void AppendFile(int outFd, const std::string& path, const std::string& outName) {
  int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw ToolError(2, path + ": cannot read: " + Errno());
  std::string buf(1 << 20, '\0');
  for (;;) {
    ssize_t r = ::read(in, buf.data(), buf.size());
    // A signal that interrupts the read is no error; the same read is tried again.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      ::close(in);
      throw ToolError(2, path + ": cannot read: " + Errno());
    }
    if (r == 0) break;
    try {
      WriteAll(outFd, buf.data(), size_t(r), outName);
    } catch (...) {
      ::close(in);
      throw;
    }
  }
  ::close(in);
}

// --- reading packages ----------------------------------------------------

std::string TempDir() {
  // TMPDIR counts only when it is set and not empty.
  const char* t = std::getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}

// An unnamed temporary file in TMPDIR: unlinked at once, so it goes however
// the command ends.
int AnonymousTempFile() {
  const std::string dir = TempDir();
  std::string name = dir + "/vlxbook-package.XXXXXX";
  // mkostemp puts the real name in place of the X's, hence the writable buffer; the unlink that
  // follows needs that name. The caller owns the descriptor, and the space is given back once it
  // is closed.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) throw ToolError(2, dir + ": cannot make a temporary file (TMPDIR): " + Errno());
  ::unlink(name.c_str());
  return fd;
}

// The package entry of a book, through the reader's own checks (PackageEntry):
// read in place when it is stored; inflated to a temporary file, within its
// declared size, only once its declared size and its compound-file header
// look right.
void OpenBookPackage(OpenedPackage& p, const Payload::Entry& e, const std::string& book) {
  const std::string what = book + ": " + e.type + "/" + e.name;
  std::optional<PackageEntry> entry;
  try {
    // PackageEntry is a type here; the function of the same name further down picks the entry. It
    // reads through *p.payload, so p has to keep the payload for as long as the package is in use.
    entry.emplace(*p.payload, e);
  } catch (const NotAPackage& fault) {
    throw ToolError(2, what + ": not a package (" + fault.what() + ")");
  }
  // A source that can be read in place saves the temporary copy. A null one means the entry has to
  // be unpacked first.
  if (auto source = entry->InPlace()) {
    OpenCompound(p, std::move(source), what);
    return;
  }
  const int fd = AnonymousTempFile();
  try {
    // Running out of room has its own handler, placed before the general one, so that the message
    // can give the size needed and point to TMPDIR.
    entry->CopyTo(fd);
  } catch (const NoRoomForPackage&) {
    ::close(fd);
    throw ToolError(2, TempDir() + ": no room for the package of " + book + " (" + std::to_string(e.size) +
                           " bytes; set TMPDIR to a roomier folder)");
  } catch (const std::exception& ex) {
    ::close(fd);
    throw ToolError(2, what + ": " + ex.what() + " (unpacking it in " + TempDir() + ")");
  }
  // The descriptor is handed to the source; nothing here closes it from now on.
  OpenCompound(p, cfb::FdSource(fd), what);
}

// The first DATA/storage entry: the one the reader reads.
const Payload::Entry* PackageEntry(const std::vector<Payload::Entry>& entries) {
  // The pointer refers into entries and is good only while the caller keeps that vector unchanged.
  // PayloadContents also compares its address to recognise the chosen entry.
  for (const Payload::Entry& e : entries)
    if (Upper(e.type) == "DATA" && Upper(e.name) == "STORAGE") return &e;
  return nullptr;
}

// Tells three inputs apart: a Windows book, a bare compound file known by its signature, and
// otherwise one of our books, whose payload is opened by name.
OpenedPackage OpenPackage(const std::string& file) {
  if (IsWindowsBook(file)) return OpenWindowsBookPackage(file);
  // O_NONBLOCK: a FIFO at the name must not hang the open.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw ToolError(2, file + ": cannot read: " + Errno());
  struct stat st {};
  // Examined through the descriptor, so the answer is about the very file that was opened and not
  // about what the name may mean a moment later.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw ToolError(2, file + ": not a package (not a regular file)");
  }
  OpenedPackage p;
  unsigned char sig[sizeof cfb::kSignature] = {};
  // pread leaves the file position alone. A file shorter than the signature is no compound file
  // and is tried as a book.
  if (::pread(fd, sig, sizeof sig, 0) == ssize_t(sizeof sig) && std::memcmp(sig, cfb::kSignature, sizeof sig) == 0) {
    // A package file; shared with other readers, as the reader's own lock expects.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
      ::close(fd);
      throw ToolError(2, file + ": not a package (in use)");
    }
    OpenCompound(p, cfb::FdSource(fd), file);
    return p;
  }
  ::close(fd);
  p.payload = std::make_unique<Payload>(file);
  if (!p.payload->IsOpen()) throw ToolError(2, file + ": not a package (not a compound file, nor a book)");
  const std::vector<Payload::Entry> entries = p.payload->List();
  const Payload::Entry* e = PackageEntry(entries);
  if (!e) throw ToolError(2, file + ": not a package (a book without DATA/storage)");
  OpenBookPackage(p, *e, file);
  return p;
}

// A read that gives nothing before the stated size is reached is reported as damage, so a cut
// stream never passes for a complete one. An empty stream copies nothing and succeeds.
void CopyStreamTo(const cfb::Stream& s, int fd, const std::string& what, const std::string& out) {
  std::string buf(1 << 18, '\0');
  for (uint64_t pos = 0; pos < s.Size();) {
    const int64_t got = s.Read(pos, buf.data(), buf.size());
    if (got <= 0) throw ToolError(2, what + ": cannot be read: the package is damaged");
    WriteAll(fd, buf.data(), size_t(got), out);
    pos += uint64_t(got);
  }
}

// --- file names for elements --------------------------------------------

std::u16string FoldAscii(std::u16string_view n) {
  // Changes a to z only, as Upper does for bytes, so that page names clash here exactly where
  // CollectPages would refuse them.
  std::u16string f(n);
  for (char16_t& c : f)
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
  return f;
}

// A name given its own file: the file's name, and why it is not the
// element's own (empty when it is).
struct Placement {
  // ResolveClashes may still change file and fill in reason; afterwards the caller reports each
  // placement that has a reason.
  std::u16string file;
  std::string reason;
};

// Gives every name of one folder its own file name. Names that build can make
// back (no reason yet) keep theirs, the first of each letter-case fold; the
// rest take their safe form, or the first free one of it with ~2, ~3, ...
// The same names in the same order always get the same files.
void ResolveClashes(std::vector<Placement>& names, std::u16string (*fold)(std::u16string_view), size_t maxUnits,
                    const std::vector<std::string>& shown) {
  std::unordered_map<std::u16string, size_t> taken;  // fold -> the name holding it
  std::vector<size_t> later;
  // First pass: names that can stay as they are claim their files before any altered name does.
  // Given "a:b", made "a_b", and then a genuine "a_b", the genuine one keeps its name and the
  // other becomes "a_b~2".
  for (size_t i = 0; i < names.size(); ++i) {
    if (!names[i].reason.empty()) {
      later.push_back(i);
      continue;
    }
    const auto [it, isNew] = taken.emplace(fold(names[i].file), i);
    if (isNew) continue;
    // it->second is the index of the name that came first, and shown runs parallel to names.
    names[i].reason = "an earlier element, " + shown[it->second] +
                      ", has that name, letter case aside (the reader finds only that one)";
    later.push_back(i);
  }
  std::unordered_map<std::u16string, unsigned> nextSuffix;  // fold of a base -> next ~N to try
  for (size_t i : later) {
    const std::u16string base = names[i].file;
    const std::u16string baseFold = fold(base);
    std::u16string candidate = base;
    // k refers into the map, so the next name with the same base goes on from the last number
    // tried instead of starting at 1. At k = 1 the bare base is tried, which lets an altered name
    // that clashes with nothing go without a suffix.
    for (unsigned& k = nextSuffix.emplace(baseFold, 1).first->second;; ++k) {
      if (k > 1) {
        const std::string digits = "~" + std::to_string(k);
        const std::u16string suffix(digits.begin(), digits.end());
        // Shortens the base so that the suffix fits: with 31 units allowed and "~2" to add, at
        // most 29 units of the base stay.
        std::u16string stem = base.substr(0, maxUnits > suffix.size() ? maxUnits - suffix.size() : 0);
        // The cut may fall inside a surrogate pair; the first half left over would not be valid
        // UTF-16, so it goes.
        if (!stem.empty() && stem.back() >= 0xD800 && stem.back() <= 0xDBFF) stem.pop_back();
        candidate = stem + suffix;
      }
      // emplace both tests the fold and claims it. A shortened name that happens to equal another
      // is refused here like any clash, and the next number is tried.
      if (taken.emplace(fold(candidate), i).second) break;
    }
    names[i].file = candidate;
  }
}

// The file name of a package element: what build accepts, or the element's
// name with '_' for what it does not.
Placement PlacePackageName(const std::u16string& name) {
  // The reason stays empty only when the file name is the element's name unchanged; every
  // replacement below ends in one of the reasons.
  Placement p;
  bool invalid = false;
  for (size_t k = 0; k < name.size(); ++k) {
    const char16_t c = name[k];
    // A high surrogate followed by a low one is a whole character and is copied as two units; any
    // other surrogate falls to the next branch and becomes '_'.
    if (c >= 0xD800 && c <= 0xDBFF && k + 1 < name.size() && name[k + 1] >= 0xDC00 && name[k + 1] <= 0xDFFF) {
      p.file += c;
      p.file += name[++k];
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      p.file += u'_';
      invalid = true;
    } else if (ForbiddenInPackageName(c)) {
      p.file += u'_';
    } else {
      p.file += c;
    }
  }
  // Gives "_" for an empty name, "_." for "." and "_.." for "..", none of which could be created
  // as a file otherwise.
  if (p.file.empty() || p.file == u"." || p.file == u"..") p.file = u"_" + p.file;
  if (name.empty()) p.reason = "its name is empty";
  else if (invalid) p.reason = "its name is not valid UTF-16";
  else if (const char* fault = PackageNameFault(name)) p.reason = fault;
  else if (name == u"." || name == u"..") p.reason = "no file can be named . or ..";
  return p;
}

// The file stem of a page or picture (payload names are bytes): '_' for '/',
// control characters and bytes that are not UTF-8.
Placement PlacePageName(const std::string& name) {
  Placement p;
  std::string safe;
  // Bytes from 0x80 up pass through, since they may belong to a UTF-8 character; the conversion
  // below decides that.
  for (unsigned char c : name) safe += (c == '/' || c < 0x20 || c == 0x7F) ? '_' : char(c);
  p.file = Utf8ToUtf16(safe);
  const bool utf8 = Utf16ToUtf8(p.file) == safe;
  // U+FFFD is replaced only when the bytes were not valid UTF-8: a valid name may hold that
  // character itself and then keeps it.
  for (char16_t& c : p.file)
    if (c == 0xFFFD && !utf8) c = u'_';
  if (p.file.empty() || p.file == u"." || p.file == u"..") p.file = u"_" + p.file;
  // A UTF-16 unit takes at most 3 bytes in UTF-8, so 80 units make at most 240 bytes, and 244 with
  // ".htm" or ".jpg".
  if (p.file.size() > kMaxPageStem) p.file.resize(kMaxPageStem);
  if (!p.file.empty() && p.file.back() >= 0xD800 && p.file.back() <= 0xDBFF) p.file.pop_back();
  if (name.empty()) p.reason = "its name is empty";
  else if (!utf8) p.reason = "its name is not valid UTF-8";
  else if (safe != name) p.reason = "its name holds / or control characters";
  else if (name == "." || name == "..") p.reason = "no file can be named . or ..";
  else if (Utf8ToUtf16(name).size() > kMaxPageStem) p.reason = "its name is too long for a file";
  return p;
}

// Creates a file that must not exist yet: a clash the names did not foresee
// (a file system that ignores letter case) stops the command instead of
// overwriting an element already written.
int CreateNew(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) throw ToolError(2, path + ": cannot create: " + Errno());
  return fd;
}

void MakeDir(const std::string& path) {
  // An existing folder is an error too: extract writes only into folders it has just made.
  if (::mkdir(path.c_str(), 0755) != 0) throw ToolError(2, path + ": cannot create: " + Errno());
}

void CloseWritten(int fd, const std::string& path) {
  if (::close(fd) != 0) throw ToolError(2, path + ": cannot write: " + Errno());
}

}  // namespace

// ASCII letters only, whatever the locale; bytes of other encodings pass unchanged.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// Expects the result of Upper: "P1" and "P012" pass, "P", "p1" and "P1A" do not.
bool IsPageName(const std::string& upper) { return upper.size() > 1 && upper[0] == 'P' && AllDigits(upper.substr(1)); }

bool IsPictureName(const std::string& upper) {
  // Exactly three digits: "IM007" passes, "IM07" does not.
  const bool im = upper.size() == 5 && upper.compare(0, 2, "IM") == 0 && AllDigits(upper.substr(2));
  return im || std::find(std::begin(kDesignPictures), std::end(kDesignPictures), upper) != std::end(kDesignPictures);
}

void WriteAll(int fd, const char* p, size_t n, const std::string& what) {
  while (n > 0) {
    // write may take fewer bytes than asked, so p and n move on by what it took.
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    // A result of 0 is treated as failure as well; trying again could loop for ever.
    if (w <= 0) throw ToolError(2, what + ": cannot write: " + Errno());
    p += w;
    n -= size_t(w);
  }
}

void OpenCompound(OpenedPackage& p, std::unique_ptr<cfb::Source> source, const std::string& what) {
  std::string why;
  p.file = cfb::CompoundFile::Open(std::move(source), &why);
  if (!p.file) throw ToolError(2, what + ": not a package (" + why + ")");
  // The root is taken only once the file is known to be open, so after a normal return both are
  // set.
  p.root = p.file->Root();
}

namespace {
// Takes charge of src. libzip owns the source once zip_file_add succeeds; until then it must be
// freed here. Adding reads no file data: that happens in zip_close, so files and buffers must live
// until then.
void AddZipSource(zip_t* z, const std::string& entry, zip_source_t* src, const std::string& from, bool deflate) {
  if (!src) throw ToolError(2, from + ": " + zip_strerror(z));
  zip_int64_t at = zip_file_add(z, entry.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (at < 0) {
    zip_source_free(src);
    throw ToolError(2, entry + ": " + zip_strerror(z));
  }
  ZipCheck(zip_set_file_compression(z, zip_uint64_t(at), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 9), z, entry);
}
}  // namespace

void AddZipFile(zip_t* z, const std::string& entry, const std::string& file, bool deflate) {
  AddZipSource(z, entry, zip_source_file(z, file.c_str(), 0, -1), file, deflate);
}

void AddZipRange(zip_t* z, const std::string& entry, const std::string& file, uint64_t offset, uint64_t size,
                 bool deflate) {
  // libzip reads a length of 0 as "to the end of the file".
  zip_source_t* src = size == 0 ? zip_source_buffer(z, nullptr, 0, 0)
                                : zip_source_file(z, file.c_str(), zip_uint64_t(offset), zip_int64_t(size));
  AddZipSource(z, entry, src, file, deflate);
}

void AddZipBytes(zip_t* z, const std::string& entry, const std::string& bytes, bool deflate) {
  // The last argument, 0, leaves the buffer to the caller: libzip neither copies nor frees it.
  AddZipSource(z, entry, zip_source_buffer(z, bytes.data(), bytes.size(), 0), entry, deflate);
}

std::string ToolDir() {
  const std::string self = SelfExecutablePath();
  // "/opt/x/vlxbook" gives "/opt/x"; an empty path stays empty, and FindReader then skips the
  // folder.
  return self.substr(0, self.rfind('/'));
}

// Looks beside this tool first, then in the app folder two levels up, then along PATH, so a reader
// that came with the tool wins over an installed one. An empty result means none was found;
// FindBookFront makes that an error.
std::string FindReader() {
  if (const std::string dir = ToolDir(); !dir.empty()) {
    for (const std::string& c : {dir + "/vellumex-book", dir + "/../../app/vellumex-book"})
      if (::access(c.c_str(), X_OK) == 0) return c;
  }
  if (const char* path = std::getenv("PATH")) {
    std::string p = path;
    size_t start = 0;
    while (start <= p.size()) {
      size_t end = p.find(':', start);
      if (end == std::string::npos) end = p.size();
      std::string c = p.substr(start, end - start) + "/vellumex-book";
      // Empty parts of PATH, which a shell takes for the current folder, are passed over, so no
      // reader is picked up from wherever the command happens to run.
      if (end > start && ::access(c.c_str(), X_OK) == 0) return c;
      start = end + 1;
    }
  }
  return {};
}

// Checks come first and writing last: the output is touched only by WriteBook at the end, once the
// folder, the settings and the icons have passed.
void BuildBook(const BuildOptions& o, void (*sink)(const std::string&)) {
  Warner warn{sink};
  const std::string& src = o.source;
  if (!IsDir(src)) throw ToolError(2, src + ": no such folder");
  if (!IsDir(src + "/pages")) throw ToolError(2, src + "/pages: no such folder");
  // Done early, so that a missing reader or runtime stops the command before any temporary file is
  // made.
  const BookFront front = FindBookFront(o);

  const std::vector<PageEntry> pages = CollectPages(src + "/pages", warn);

  // key1.txt: the author's own, or made from the identifier.
  const std::string packageDir = src + "/package";
  // Lives until the function returns, because the package tree refers to the file by path and
  // reads it late.
  std::unique_ptr<TempFile> madeKey;
  std::string keyFile;
  const bool hasPackageDir = IsDir(packageDir);
  bool hasOwnKey = false;
  if (hasPackageDir) {
    for (const std::string& n : ListDir(packageDir))
      if (cfb::SameName(Utf8ToUtf16(n), package::kKey.name)) hasOwnKey = true;
  }
  // bookid.txt is consulted only here: with a key1.txt in the package folder the identifier comes
  // from that file alone.
  if (!hasOwnKey) {
    const std::string idPath = src + "/bookid.txt";
    if (!IsFile(idPath)) throw ToolError(2, idPath + ": missing (the book identifier), and no package/key1.txt");
    const std::string id = ReadFirstLine(idPath, kMaxBookIdBytes);
    if (id.empty()) throw ToolError(2, idPath + ": the first line (the book identifier) is empty");
    std::string key;
    try {
      key = MakeKeyFile(id, BookKey());
    } catch (const std::exception& e) {
      throw ToolError(2, idPath + ": " + e.what());
    }
    // The TempFile exists before the file is written, so a write that fails half-way is cleaned up
    // too.
    madeKey = std::make_unique<TempFile>(TempPath(o.output, "key1"));
    WriteWhole(madeKey->path, key);
    keyFile = madeKey->path;
  }
  if (!hasPackageDir || !IsFile(packageDir + "/settings.ini")) {
    if (!o.allowIncomplete) throw ToolError(2, packageDir + "/settings.ini: missing (the book's settings)");
    warn(packageDir + "/settings.ini: missing; the reader will refuse to open the book");
  }
  const bool hasAdvert = IsFile(src + "/advblock.ini");
  if (!hasAdvert) {
    if (!o.allowIncomplete) throw ToolError(2, src + "/advblock.ini: missing (the advert block)");
    warn(src + "/advblock.ini: missing; the reader will fail at start-up");
  }

  cfb::WriterNode tree = hasPackageDir ? CollectPackage(packageDir, keyFile) : cfb::WriterNode{};
  // Without a package folder CollectPackage does not run, so the made key is the only element of
  // the tree.
  if (!hasPackageDir && !keyFile.empty()) tree.children.push_back(KeyFileNode(keyFile));
  if (hasPackageDir && IsFile(packageDir + "/settings.ini")) {
    const std::string ini = packageDir + "/settings.ini";
    CheckIni(ini, ReadAll(ini), SettingsKeys(), &tree, packageDir, warn);
  }
  if (hasAdvert) CheckIni(src + "/advblock.ini", ReadAll(src + "/advblock.ini"), AdvertKeys(), nullptr, "", warn);
  if (hasOwnKey)
    if (const cfb::WriterNode* key = RootStream(tree, package::kKey.name)) CheckOwnKeyFile(key->sourcePath, warn);
  // Comes after all the checks, so that --strict still shows every warning before it refuses, and
  // before the package is written.
  if (o.strict && warn.count > 0)
    throw ToolError(2, std::to_string(warn.count) + (warn.count == 1 ? " warning" : " warnings") +
                           ", and --strict makes them errors: no book written");
  // Stands beside the output rather than in TMPDIR and must outlive WriteBook, which reads it when
  // the archive is closed.
  TempFile package(TempPath(o.output, "package"));
  try {
    cfb::WriterOptions wo;
    wo.version = o.cfbVersion;
    cfb::WriteCompoundFile(package.path, tree.children, wo);
  } catch (const std::exception& e) {
    throw ToolError(2, packageDir + ": cannot write the package: " + e.what());
  }

  const bool hasIcon = IsFile(src + "/icon.png");
  if (hasIcon && ReadFirstBytes(src + "/icon.png", sizeof kPngSignature) !=
                     std::string(reinterpret_cast<const char*>(kPngSignature), sizeof kPngSignature))
    throw ToolError(2, src + "/icon.png: not a PNG image (the book's icon)");
  const bool hasSvgIcon = IsFile(src + "/icon.svg");
  // Searches the beginning instead of comparing the first bytes, because an XML declaration or a
  // comment may stand before the <svg element.
  if (hasSvgIcon && ReadFirstBytes(src + "/icon.svg", 4096).find("<svg") == std::string::npos)
    throw ToolError(2, src + "/icon.svg: not an SVG image (the book's icon)");
  for (const char* icon : {"/icon.png", "/icon.svg"}) {
    struct stat st;
    if (::stat((src + icon).c_str(), &st) == 0 && uint64_t(st.st_size) > kMaxIconBytes)
      throw ToolError(2, src + icon + ": larger than the reader takes for an icon (" +
                             std::to_string(kMaxIconBytes >> 20) + " MiB)");
  }
  // WriteBook calls this once, with the archive open. It captures by reference, which holds
  // because package, pages and src all outlive the call.
  WriteBook(o, front, [&](zip_t* z) {
    for (const PageEntry& p : pages) AddZipFile(z, "HTML/" + p.resource, p.file, p.deflate);
    // Stored, not deflated, so that the package can be read in place inside the book;
    // OpenBookPackage needs a temporary copy otherwise.
    AddZipFile(z, "DATA/storage", package.path, false);
    if (hasAdvert) AddZipFile(z, "DATA/ADVBLOCK", src + "/advblock.ini", true);
    if (hasIcon) AddZipFile(z, kIconEntry, src + "/icon.png", false);
    if (hasSvgIcon) AddZipFile(z, kIconSvgEntry, src + "/icon.svg", true);
  });
}

BookFront FindBookFront(const BuildOptions& o) {
  StandaloneParts standalone;
  if (o.standalone) standalone = FindStandaloneParts(o.launcher, o.runtime);
  // What goes in front of the payload: the reader, or a standalone book's launcher.
  BookFront front;
  // A standalone book takes the launcher, whatever --reader says. Otherwise a reader named in the
  // options comes before one that FindReader finds.
  front.program = o.standalone ? standalone.launcher : o.reader.empty() ? FindReader() : o.reader;
  if (front.program.empty()) throw ToolError(2, "vellumex-book: reader not found; name it with --reader");
  if (!IsFile(front.program)) throw ToolError(2, front.program + ": no such reader");
  // Opening it as a payload shows whether an archive already sits at its end; another one behind
  // it would make a book within a book.
  if (Payload(front.program).IsOpen())
    throw ToolError(2, front.program + ": already carries a book; give the plain reader");
  if (o.standalone) front.runtime = std::make_shared<RuntimeArchive>(standalone.runtime);
  return front;
}

void WriteBook(const BuildOptions& o, const BookFront& front, const std::function<void(zip_t*)>& add) {
  TempFile archive(TempPath(o.output, "payload"));
  int zerr = 0;
  zip_t* z = zip_open(archive.path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
  if (!z) throw ToolError(2, archive.path + ": cannot create the payload");
  try {
    // The callback and the runtime only register entries; data is read and compressed by zip_close
    // below.
    add(z);
    if (front.runtime) front.runtime->AddTo(z);
  } catch (...) {
    // Frees the handle without writing the archive; zip_close would try to write it.
    zip_discard(z);
    throw;
  }
  if (zip_close(z) != 0) {
    // Copied before zip_discard, which frees the handle that holds the message. A failed zip_close
    // leaves the handle open, so it still has to be discarded.
    std::string why = zip_strerror(z);
    zip_discard(z);
    throw ToolError(2, o.output + ": cannot write the payload: " + why);
  }

  TempFile out(TempPath(o.output, "book"));
  int fd = ::open(out.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0755);
  if (fd < 0) throw ToolError(2, o.output + ": cannot write: " + Errno());
  try {
    // The program comes first, so the result runs like it; the archive goes directly behind, at
    // the end of the file.
    AppendFile(fd, front.program, o.output);
    AppendFile(fd, archive.path, o.output);
  } catch (...) {
    ::close(fd);
    throw;
  }
  // The mode given to open is reduced by the umask, and fchmod sets it in full, so the book can be
  // run by everyone.
  if (::fchmod(fd, 0755) != 0 || ::close(fd) != 0) throw ToolError(2, o.output + ": cannot write: " + Errno());
  // The rename replaces an older book in one step. Any failure before it leaves the older book as
  // it was.
  if (::rename(out.path.c_str(), o.output.c_str()) != 0) throw ToolError(2, o.output + ": cannot write: " + Errno());
  out.path.clear();
}

namespace {

// One of our books, its package checked.
BookContents PayloadContents(const std::string& book) {
  BookContents c;
  OpenedPackage& pkg = c.package;
  pkg.payload = std::make_unique<Payload>(book);
  // The copy functions below keep this reference after the function returns. That holds because
  // the Payload lives on the heap: moving the contents moves the pointer to it, not the object.
  const Payload& payload = *pkg.payload;
  if (!payload.IsOpen()) throw ToolError(2, book + ": not a book (" + payload.Error() + ")");
  const std::vector<Payload::Entry> entries = payload.List();
  const Payload::Entry* packageEntry = PackageEntry(entries);
  if (!packageEntry) throw ToolError(2, book + ": the book has no package");
  // The package is checked before anything is written.
  OpenBookPackage(pkg, *packageEntry, book);

  auto part = [&](const Payload::Entry& e) {
    // The entry is captured by value, since entries ends with this function.
    return BookPart{e.name, EscapeBytes(e.type) + "/" + EscapeBytes(e.name),
                    [&payload, e](int fd) { payload.CopyEntryToFd(e, fd); }};
  };
  bool hasRuntime = false;
  // The first advert block and the first icon of each kind are taken; a later one fails the "not
  // yet set" test, falls through to the end of the chain and is reported.
  for (const Payload::Entry& e : entries) {
    const std::string type = Upper(e.type), name = Upper(e.name);
    const std::string shown = EscapeBytes(e.type) + "/" + EscapeBytes(e.name);
    if (type == "HTML") {
      c.pages.push_back(part(e));
    } else if (type == "DATA" && name == "ADVBLOCK" && !c.advert) {
      c.advert = part(e);
    } else if (Upper(e.type + "/" + e.name) == kIconEntry && !c.icon) {
      c.icon = part(e);
    } else if (Upper(e.type + "/" + e.name) == kIconSvgEntry && !c.iconSvg) {
      c.iconSvg = part(e);
    } else if (type == "RUNTIME") {
      hasRuntime = true;
    } else if (&e != packageEntry) {
      c.leftOut.push_back(book + ": resource " + shown +
                          (type == "DATA" && (name == "ADVBLOCK" || name == "STORAGE" || name == "ICON" || name == "ICON-SVG")
                               ? " comes after another of that name, which the reader reads; left out"
                               : " is not part of a book; left out"));
    }
  }
  if (hasRuntime)
    c.notes.push_back(book + ": a standalone book; its runtime is left out (build it again with --standalone)");
  return c;
}

}  // namespace

void ExtractBook(const std::string& book, const std::string& dir, void (*warn)(const std::string&)) {
  // The package is opened and checked here, so a damaged book ends the command before the folder
  // is made.
  BookContents c = IsWindowsBook(book) ? WindowsBookContents(book) : PayloadContents(book);
  OpenedPackage& pkg = c.package;

  // An existing folder is accepted only when empty, so files of another book never mix with this
  // one.
  if (IsDir(dir) && !ListDir(dir).empty()) throw ToolError(2, dir + ": folder is not empty");
  if (!IsDir(dir) && ::mkdir(dir.c_str(), 0755) != 0) throw ToolError(2, dir + ": cannot create: " + Errno());
  for (const char* sub : {"/pages", "/package"}) MakeDir(dir + sub);

  // Counts what a rebuilt book would not reproduce, for the closing message. Notes are shown but
  // not counted.
  size_t differs = 0;
  auto report = [&](const std::string& what, const std::string& shown, const std::string& file,
                    const std::string& reason) {
    ++differs;
    warn(book + ": " + what + " " + shown + " is written as " + Printable(file) + " because " + reason +
         "; a book built from " + dir + " differs there");
  };
  auto copyPart = [&](const BookPart& part, const std::string& target) {
    const int fd = CreateNew(target);
    try {
      part.copy(fd);
    } catch (const ToolError&) {
      ::close(fd);
      throw;
    } catch (const std::exception& ex) {
      ::close(fd);
      throw ToolError(2, book + ": " + ex.what() + " (writing " + target + ")");
    }
    CloseWritten(fd, target);
  };
  for (const std::string& message : c.leftOut) {
    ++differs;
    warn(message);
  }
  for (const std::string& message : c.notes) warn(message);

  // Pages and pictures, each its own file.
  std::vector<Placement> placed;
  // Runs parallel to placed: index i is the same element in both, which ResolveClashes relies on
  // for its messages.
  std::vector<std::string> shown;
  for (const BookPart& p : c.pages) {
    placed.push_back(PlacePageName(p.name));
    shown.push_back(p.shown);
  }
  ResolveClashes(placed, FoldAscii, kMaxPageStem, shown);
  for (size_t i = 0; i < c.pages.size(); ++i) {
    const std::string stem = Utf16ToUtf8(placed[i].file);
    // The extension follows the final stem: "P12" becomes pages/P12.htm, "IM003" pages/IM003.jpg.
    // Other names get .jpg because CollectPages refuses them as pages but takes them, with a
    // warning, as pictures.
    const std::string file = "pages/" + stem + (IsPageName(Upper(stem)) ? ".htm" : ".jpg");
    if (!placed[i].reason.empty()) report("resource", shown[i], file, placed[i].reason);
    copyPart(c.pages[i], dir + "/" + file);
  }
  if (c.advert) copyPart(*c.advert, dir + "/advblock.ini");
  else warn(book + ": the book has no advert block (DATA/ADVBLOCK); build it back with --allow-incomplete");
  if (c.icon) copyPart(*c.icon, dir + "/icon.png");
  if (c.iconSvg) copyPart(*c.iconSvg, dir + "/icon.svg");

  // The package, walked element by element: names are never joined into
  // paths and looked up again.
  const uint32_t keyId = pkg.root->Find(std::u16string(package::kKey.name), cfb::kStream);
  if (pkg.root->Find(std::u16string(package::kSettings.name), cfb::kStream) == cfb::kNoStream)
    warn(book + ": the package has no settings.ini, and the reader refuses the book; build it back with "
                "--allow-incomplete");
  std::string keyFile;
  struct Frame {
    std::shared_ptr<cfb::Storage> storage;
    std::string dir, shown, file;  // the folder; the storage's path as ls shows it, and as extracted
    size_t depth;                  // storages on the path, this one included
  };
  // An explicit stack, so that deeply nested storages do not use up the call stack. The root has
  // depth 0 and is not counted as a level.
  std::vector<Frame> stack{{pkg.root, dir + "/package", "", "package", 0}};
  while (!stack.empty()) {
    // Moved out before pop_back: the pushes further down may reallocate the stack, and a reference
    // into it would not survive.
    const Frame f = std::move(stack.back());
    stack.pop_back();
    const std::vector<cfb::Element> elements = f.storage->Elements();
    placed.clear();
    shown.clear();
    for (const cfb::Element& e : elements) {
      placed.push_back(PlacePackageName(e.name));
      shown.push_back((f.shown.empty() ? "" : f.shown + "\\") + EscapeName(e.name));
    }
    // Clashes are settled folder by folder, with the same fold and length limit that build applies
    // to package names.
    ResolveClashes(placed, FoldPackageName, kMaxElementName, shown);
    for (size_t i = 0; i < elements.size(); ++i) {
      const cfb::Element& e = elements[i];
      const std::string name = Utf16ToUtf8(placed[i].file);
      const std::string target = f.dir + "/" + name;
      const std::string file = f.file + "/" + name;
      if (!placed[i].reason.empty())
        report(e.type == cfb::kStorage ? "storage" : "stream", shown[i], file, placed[i].reason);
      if (e.type == cfb::kStorage) {
        MakeDir(target);
        // True only at depth 65, the first level beyond the 64 build can make, so a branch warns
        // once and not again for each storage below. Extraction itself goes on.
        if (f.depth + 1 == kMaxStorageDepth + 1) {
          ++differs;
          warn(book + ": storage " + shown[i] + " lies " + std::to_string(f.depth + 1) +
               " storages deep, and build makes at most " + std::to_string(kMaxStorageDepth) + " levels");
        }
        stack.push_back({f.storage->OpenStorage(e), target, shown[i], file, f.depth + 1});
        continue;
      }
      const std::shared_ptr<cfb::Stream> stream = f.storage->OpenStream(e);
      if (!stream) throw ToolError(2, book + ": " + shown[i] + ": cannot open the stream");
      const int fd = CreateNew(target);
      try {
        CopyStreamTo(*stream, fd, book + ": " + shown[i], target);
      } catch (...) {
        ::close(fd);
        throw;
      }
      CloseWritten(fd, target);
      if (e.id == keyId) keyFile = target;
    }
  }

  if (keyFile.empty()) {
    warn(book + ": the package has no key1.txt (the book identifier); write " + dir +
         "/bookid.txt before building it back");
  } else {
    std::ifstream in(keyFile, std::ios::binary);
    if (!in) throw ToolError(2, keyFile + ": cannot read: " + Errno());
    // Stays empty when the key file cannot be decoded, and then no bookid.txt is written. An empty
    // identifier is still a value and gives a file with just a line end.
    std::optional<std::string> id;
    try {
      id = BookIdFromKeyStream(in, BookKey());
    } catch (const std::runtime_error& e) {
      warn(keyFile + ": " + e.what() + "; no bookid.txt written (package/key1.txt builds back as it is)");
    }
    // For the author to read: as the package folder now holds key1.txt, a build takes the
    // identifier from there and does not open bookid.txt.
    if (id) WriteWhole(dir + "/bookid.txt", *id + "\n");
  }
  if (differs > 0)
    warn(book + ": " + std::to_string(differs) + (differs == 1 ? " element" : " elements") +
         " above cannot be built back as they are");
}

void ListPackage(const std::string& file, const std::function<void(const std::string&)>& emit) {
  OpenedPackage pkg = OpenPackage(file);
  // A storage being listed: next is the element to take when the walk comes back from a storage
  // inside it.
  struct Level {
    std::shared_ptr<cfb::Storage> storage;
    std::string path;  // escaped
    std::vector<cfb::Element> elements;
    size_t next = 0;
  };
  // Depth first, in directory order, element by element, with an explicit stack.
  std::vector<Level> stack;
  stack.push_back({pkg.root, "", pkg.root->Elements()});
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next >= level.elements.size()) {
      stack.pop_back();
      continue;
    }
    // A copy, because the push below may move the levels and the vectors they hold.
    const cfb::Element e = level.elements[level.next++];
    const std::string path = (level.path.empty() ? "" : level.path + "\\") + EscapeName(e.name);
    if (e.type == cfb::kStorage) {
      emit("storage\t-\t" + path);
      std::shared_ptr<cfb::Storage> sub = level.storage->OpenStorage(e);
      std::vector<cfb::Element> children = sub->Elements();
      stack.push_back({std::move(sub), path, std::move(children)});  // `level` is stale from here
    } else {
      // Three fields with tabs between them: kind, size and path. A storage has "-" for its size,
      // and its line comes before those of its elements.
      emit("stream\t" + std::to_string(e.size) + "\t" + path);
    }
  }
}

void CatStream(const std::string& file, const std::string& path, int outFd) {
  std::vector<std::u16string> names;
  std::string error;
  // The path is parsed before the file is opened. The first number of a ToolError differs by
  // cause: 64 for a malformed path, 1 for an element that is not there, 2 for the other failures
  // in these functions.
  if (!ParseEscapedPath(path, names, error)) throw ToolError(64, "PATH " + path + ": " + error);
  OpenedPackage pkg = OpenPackage(file);
  // Each name as ls prints it: the element of exactly that name, else the
  // first whose name differs only in letter case (as the reader finds it).
  auto find = [](const cfb::Storage& s, const std::u16string& name, uint8_t type) -> std::optional<cfb::Element> {
    std::optional<cfb::Element> folded;
    for (const cfb::Element& e : s.Elements()) {
      if (e.type != type) continue;
      if (e.name == name) return e;
      // Keeps the first name that matches apart from case, but goes on looking, as an exact match
      // later in the folder takes precedence.
      if (!folded && cfb::SameName(e.name, name)) folded = e;
    }
    return folded;
  };
  std::shared_ptr<cfb::Storage> storage = pkg.root;
  // All names but the last are storages. Writing the test as i + 1 < size avoids subtracting from
  // an unsigned size; a path of one name goes straight to the stream at the root.
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    const auto e = find(*storage, names[i], cfb::kStorage);
    if (!e) throw ToolError(1, file + ": no stream " + path);
    storage = storage->OpenStorage(*e);
  }
  const auto e = find(*storage, names.back(), cfb::kStream);
  if (!e) throw ToolError(1, file + ": no stream " + path);
  CopyStreamTo(*storage->OpenStream(*e), outFd, file + ": " + path, "standard output");
}

}  // namespace vlx::tool
