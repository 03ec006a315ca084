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
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "book/BookId.h"
#include "storage/RyStorage.h"
#include "storage/cfb.h"
#include "storage/cfb_writer.h"
#include "storage/payload.h"
#include "storage/utf.h"
#include "tools/vlxbook/Standalone.h"

namespace vlx::tool {

namespace {

constexpr const char* kDesignPictures[] = {"MAINPIC", "NAVFONPIC", "NAVPIC", "TOPFON"};
// The format's limit: 31 UTF-16 code units and a terminator.
constexpr size_t kMaxElementName = 31;

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

std::string Errno() { return std::strerror(errno); }

bool IsDir(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool IsFile(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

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

std::string ReadWhole(const std::string& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError(2, path + ": cannot read: " + Errno());
  std::string bytes;
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    bytes.append(buf, size_t(in.gcount()));
    if (bytes.size() > limit) throw ToolError(2, path + ": too large");
  }
  return bytes;
}

// Writes all n bytes; what names the output in the message.
void WriteAll(int fd, const char* p, size_t n, const std::string& what) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) throw ToolError(2, what + ": cannot write: " + Errno());
    p += w;
    n -= size_t(w);
  }
}

void WriteWhole(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) throw ToolError(2, path + ": cannot write: " + Errno());
  try {
    WriteAll(fd, bytes.data(), bytes.size(), path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) throw ToolError(2, path + ": cannot write: " + Errno());
}

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// P<number>, in upper case.
bool IsPageName(const std::string& upper) { return upper.size() > 1 && upper[0] == 'P' && AllDigits(upper.substr(1)); }

cfb::WriterNode KeyFileNode(const std::string& path) {
  cfb::WriterNode key;
  key.name = u"key1.txt";
  key.sourcePath = path;
  return key;
}

// Removes a temporary file when the command ends, however it ends.
struct TempFile {
  std::string path;
  explicit TempFile(std::string p) : path(std::move(p)) {}
  ~TempFile() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

std::string TempPath(const std::string& near, const char* what) {
  return near + "." + what + "." + std::to_string(::getpid()) + ".tmp";
}

// --- build ---------------------------------------------------------------

struct PageEntry {
  std::string resource;  // HTML name: P1, IM000, MAINPIC
  std::string file;
  bool deflate;
};

std::vector<PageEntry> CollectPages(const std::string& dir, void (*warn)(const std::string&)) {
  std::vector<PageEntry> pages;
  std::set<std::string> seen;
  bool hasP1 = false;
  for (const std::string& name : ListDir(dir)) {
    const std::string path = dir + "/" + name;
    if (!IsFile(path)) throw ToolError(2, path + ": not a file (pages/ holds only pages and pictures)");
    const auto dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : Upper(name.substr(dot + 1));
    const std::string up = Upper(stem);
    bool page = false;
    if (ext == "HTM" || ext == "HTML") {
      page = true;
      if (!IsPageName(up)) throw ToolError(2, path + ": a page must be named P<number>.htm");
      hasP1 = hasP1 || up == "P1";
    } else if (ext == "JPG" || ext == "JPEG") {
      const bool im = up.size() == 5 && up.compare(0, 2, "IM") == 0 && AllDigits(up.substr(2));
      const bool design = std::find(std::begin(kDesignPictures), std::end(kDesignPictures), up) !=
                          std::end(kDesignPictures);
      if (!im && !design)
        warn(path + ": pages refer to pictures as IM<nnn> or by the design names; this one is kept as " + stem);
    } else {
      throw ToolError(2, path + ": not a page (.htm) or a picture (.jpg)");
    }
    if (!seen.insert(up).second) throw ToolError(2, path + ": a second resource named " + up);
    pages.push_back({stem, path, page});
  }
  if (!hasP1) warn(dir + ": no P1.htm; a book opens at P1 until the reader sets a bookmark");
  return pages;
}

cfb::WriterNode CollectPackage(const std::string& dir, const std::string& keyFile) {
  cfb::WriterNode node;
  node.isStorage = true;
  std::set<std::u16string> names;
  auto addName = [&](const std::string& path, const std::u16string& n) {
    if (n.empty() || n.size() > kMaxElementName)
      throw ToolError(2, path + ": a package name must be 1 to 31 characters");
    for (char16_t c : n)
      if (c == u'/' || c == u'\\' || c == u':' || c == u'!' || c < 0x20)
        throw ToolError(2, path + ": a package name cannot hold / \\ : ! or control characters");
    std::u16string folded;
    for (char16_t c : n) folded += cfb::UpperCase(c);
    if (!names.insert(folded).second) throw ToolError(2, path + ": a second element of that name (letter case aside)");
  };
  for (const std::string& name : ListDir(dir)) {
    const std::string path = dir + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) throw ToolError(2, path + ": " + Errno());
    const std::u16string wname = Utf8ToUtf16(name);
    if (S_ISDIR(st.st_mode)) {
      addName(path, wname);
      cfb::WriterNode child = CollectPackage(path, "");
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
    addName(keyFile, u"key1.txt");
    node.children.push_back(KeyFileNode(keyFile));
  }
  return node;
}

void ZipCheck(int rc, zip_t* z, const std::string& what) {
  if (rc < 0) throw ToolError(2, what + ": " + zip_strerror(z));
}

void AddZipFile(zip_t* z, const std::string& entry, const std::string& file, bool deflate) {
  zip_source_t* src = zip_source_file(z, file.c_str(), 0, -1);
  if (!src) throw ToolError(2, file + ": " + zip_strerror(z));
  zip_int64_t at = zip_file_add(z, entry.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (at < 0) {
    zip_source_free(src);
    throw ToolError(2, entry + ": " + zip_strerror(z));
  }
  ZipCheck(zip_set_file_compression(z, zip_uint64_t(at), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 9), z, entry);
}

void AppendFile(int outFd, const std::string& path, const std::string& outName) {
  int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw ToolError(2, path + ": cannot read: " + Errno());
  std::string buf(1 << 20, '\0');
  for (;;) {
    ssize_t r = ::read(in, buf.data(), buf.size());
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

// Opens a package file, or the package inside a book.
struct OpenedPackage {
  std::unique_ptr<TRyStorage> root;
  std::unique_ptr<TempFile> temp;
};

OpenedPackage OpenPackage(const std::string& file) {
  if (::access(file.c_str(), R_OK) != 0) throw ToolError(2, file + ": cannot read: " + Errno());
  OpenedPackage p;
  p.root = std::make_unique<TRyStorage>(file, STGM_READ | STGM_SHARE_DENY_WRITE);
  if (p.root->Storage) return p;
  Payload payload(file);
  if (payload.IsOpen() && payload.Contains("DATA", "storage")) {
    p.temp = std::make_unique<TempFile>(TempPath("/tmp/vlxbook", "package"));
    int fd = ::open(p.temp->path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw ToolError(2, p.temp->path + ": cannot write: " + Errno());
    try {
      payload.CopyToFd("DATA", "storage", fd);
    } catch (const std::exception& e) {
      ::close(fd);
      throw ToolError(2, file + ": " + e.what());
    }
    ::close(fd);
    p.root = std::make_unique<TRyStorage>(p.temp->path, STGM_READ | STGM_SHARE_DENY_WRITE);
    if (p.root->Storage) return p;
  }
  throw ToolError(2, file + ": not a package (not a compound file, damaged, or in use)");
}

std::string SafeComponent(const std::string& utf8) {
  std::string s;
  for (char c : utf8) s += (c == '/' || c == '\0' || (unsigned char)c < 0x20) ? '_' : c;
  if (s.empty() || s == "." || s == "..") s = "_" + s;
  return s;
}

void CopyStreamTo(TRyStgFile& f, int fd, const std::string& what) {
  std::string buf(1 << 18, '\0');
  int64_t left = f.Size();
  while (left > 0) {
    int32_t want = int32_t(std::min<int64_t>(left, int64_t(buf.size())));
    int32_t got;
    try {
      got = f.Read(buf.data(), want);
    } catch (const std::exception& e) {
      throw ToolError(2, what + ": " + e.what());
    }
    if (got <= 0) throw ToolError(2, what + ": the stream is damaged");
    WriteAll(fd, buf.data(), size_t(got), what);
    left -= got;
  }
}

void ExtractTree(TRyStorage& root, const std::shared_ptr<cfb::Storage>& storage, const std::u16string& path,
                 const std::string& dir, std::string* keyFile, void (*warn)(const std::string&)) {
  for (const STATSTG& e : EnumElements(storage)) {
    const std::string name = SafeComponent(Utf16ToUtf8(e.pwcsName));
    if (name != Utf16ToUtf8(e.pwcsName)) warn(dir + ": element renamed to " + name);
    const std::u16string sub = path.empty() ? e.pwcsName : path + u"\\" + e.pwcsName;
    const std::string target = dir + "/" + name;
    if (e.type == STGTY_STORAGE) {
      if (::mkdir(target.c_str(), 0755) != 0 && errno != EEXIST)
        throw ToolError(2, target + ": cannot create: " + Errno());
      ExtractTree(root, OpenSubStorage(e.pwcsName, storage), sub, target, nullptr, warn);
    } else if (e.type == STGTY_STREAM) {
      auto f = root.OpenFile(sub);
      if (!f) throw ToolError(2, Utf16ToUtf8(sub) + ": cannot open the stream");
      int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd < 0) throw ToolError(2, target + ": cannot write: " + Errno());
      try {
        CopyStreamTo(*f, fd, Utf16ToUtf8(sub));
      } catch (...) {
        ::close(fd);
        throw;
      }
      ::close(fd);
      if (keyFile && cfb::SameName(e.pwcsName, u"key1.txt")) *keyFile = target;
    }
  }
}

}  // namespace

std::string FindReader() {
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string dir(self, size_t(n));
    dir = dir.substr(0, dir.rfind('/'));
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
      if (end > start && ::access(c.c_str(), X_OK) == 0) return c;
      start = end + 1;
    }
  }
  return {};
}

void BuildBook(const BuildOptions& o, void (*warn)(const std::string&)) {
  const std::string& src = o.source;
  if (!IsDir(src)) throw ToolError(2, src + ": no such folder");
  if (!IsDir(src + "/pages")) throw ToolError(2, src + "/pages: no such folder");
  StandaloneParts standalone;
  if (o.standalone) standalone = FindStandaloneParts(o.launcher, o.runtime);
  // What goes in front of the payload: the reader, or a standalone book's launcher.
  const std::string reader = o.standalone ? standalone.launcher : o.reader.empty() ? FindReader() : o.reader;
  if (reader.empty()) throw ToolError(2, "vellumex-book: reader not found; name it with --reader");
  if (!IsFile(reader)) throw ToolError(2, reader + ": no such reader");
  if (Payload(reader).IsOpen()) throw ToolError(2, reader + ": already carries a book; give the plain reader");
  std::unique_ptr<RuntimeArchive> runtime;
  if (o.standalone) runtime = std::make_unique<RuntimeArchive>(standalone.runtime);

  const std::vector<PageEntry> pages = CollectPages(src + "/pages", warn);

  // key1.txt: the author's own, or made from the identifier.
  const std::string packageDir = src + "/package";
  std::unique_ptr<TempFile> madeKey;
  std::string keyFile;
  const bool hasPackageDir = IsDir(packageDir);
  bool hasOwnKey = false;
  if (hasPackageDir) {
    for (const std::string& n : ListDir(packageDir))
      if (cfb::SameName(Utf8ToUtf16(n), u"key1.txt")) hasOwnKey = true;
  }
  if (!hasOwnKey) {
    const std::string idPath = src + "/bookid.txt";
    if (!IsFile(idPath)) throw ToolError(2, idPath + ": missing (the book identifier), and no package/key1.txt");
    std::string id = ReadWhole(idPath, 64 * 1024);
    id = id.substr(0, id.find_first_of("\r\n"));
    if (id.empty()) throw ToolError(2, idPath + ": the first line (the book identifier) is empty");
    std::string key;
    try {
      key = MakeKeyFile(id, BookKey());
    } catch (const std::exception& e) {
      throw ToolError(2, idPath + ": " + e.what());
    }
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
  if (!hasPackageDir && !keyFile.empty()) tree.children.push_back(KeyFileNode(keyFile));
  TempFile package(TempPath(o.output, "package"));
  try {
    cfb::WriterOptions wo;
    wo.version = o.cfbVersion;
    cfb::WriteCompoundFile(package.path, tree.children, wo);
  } catch (const std::exception& e) {
    throw ToolError(2, packageDir + ": cannot write the package: " + e.what());
  }

  TempFile archive(TempPath(o.output, "payload"));
  int zerr = 0;
  zip_t* z = zip_open(archive.path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
  if (!z) throw ToolError(2, archive.path + ": cannot create the payload");
  try {
    for (const PageEntry& p : pages) AddZipFile(z, "HTML/" + p.resource, p.file, p.deflate);
    AddZipFile(z, "DATA/storage", package.path, false);
    if (hasAdvert) AddZipFile(z, "DATA/ADVBLOCK", src + "/advblock.ini", true);
    if (runtime) runtime->AddTo(z);
  } catch (...) {
    zip_discard(z);
    throw;
  }
  if (zip_close(z) != 0) {
    std::string why = zip_strerror(z);
    zip_discard(z);
    throw ToolError(2, o.output + ": cannot write the payload: " + why);
  }

  TempFile out(TempPath(o.output, "book"));
  int fd = ::open(out.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0755);
  if (fd < 0) throw ToolError(2, o.output + ": cannot write: " + Errno());
  try {
    AppendFile(fd, reader, o.output);
    AppendFile(fd, archive.path, o.output);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::fchmod(fd, 0755) != 0 || ::close(fd) != 0) throw ToolError(2, o.output + ": cannot write: " + Errno());
  if (::rename(out.path.c_str(), o.output.c_str()) != 0) throw ToolError(2, o.output + ": cannot write: " + Errno());
  out.path.clear();
}

void ExtractBook(const std::string& book, const std::string& dir, void (*warn)(const std::string&)) {
  Payload payload(book);
  if (!payload.IsOpen()) throw ToolError(2, book + ": not a book (" + payload.Error() + ")");
  if (IsDir(dir) && !ListDir(dir).empty()) throw ToolError(2, dir + ": folder is not empty");
  if (!IsDir(dir) && ::mkdir(dir.c_str(), 0755) != 0) throw ToolError(2, dir + ": cannot create: " + Errno());
  for (const char* sub : {"/pages", "/package"})
    if (::mkdir((dir + sub).c_str(), 0755) != 0 && errno != EEXIST)
      throw ToolError(2, dir + sub + ": cannot create: " + Errno());

  auto copyEntry = [&](const Payload::Entry& e, const std::string& target) {
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw ToolError(2, target + ": cannot write: " + Errno());
    try {
      payload.CopyToFd(e.type, e.name, fd);
    } catch (const std::exception& ex) {
      ::close(fd);
      throw ToolError(2, book + ": " + ex.what());
    }
    ::close(fd);
  };

  bool hasPackage = false, hasRuntime = false;
  for (const Payload::Entry& e : payload.List()) {
    const std::string type = Upper(e.type), name = Upper(e.name);
    if (type == "HTML") {
      copyEntry(e, dir + "/pages/" + SafeComponent(e.name) + (IsPageName(name) ? ".htm" : ".jpg"));
    } else if (type == "DATA" && name == "ADVBLOCK") {
      copyEntry(e, dir + "/advblock.ini");
    } else if (type == "DATA" && name == "STORAGE") {
      hasPackage = true;
    } else if (type == "RUNTIME") {
      hasRuntime = true;
    } else {
      warn(book + ": resource " + e.type + "/" + e.name + " is not part of a book; left out");
    }
  }
  if (hasRuntime) warn(book + ": a standalone book; its runtime is left out (build it again with --standalone)");
  if (!hasPackage) throw ToolError(2, book + ": the book has no package");
  OpenedPackage pkg = OpenPackage(book);
  std::string keyFile;
  ExtractTree(*pkg.root, pkg.root->Storage, u"", dir + "/package", &keyFile, warn);
  if (!keyFile.empty()) {
    const std::string id = BookIdFromKeyFile(ReadWhole(keyFile, 64 * 1024), BookKey());
    WriteWhole(dir + "/bookid.txt", id + "\n");
  }
}

void ListPackage(const std::string& file, std::vector<std::string>& lines) {
  OpenedPackage pkg = OpenPackage(file);
  struct Item {
    std::shared_ptr<cfb::Storage> storage;
    std::string path;
  };
  // Depth first, in directory order, with an explicit stack.
  std::vector<std::pair<Item, std::vector<STATSTG>>> stack;
  stack.push_back({{pkg.root->Storage, ""}, EnumElements(pkg.root->Storage)});
  std::vector<size_t> next{0};
  while (!stack.empty()) {
    auto& [item, elements] = stack.back();
    size_t& i = next.back();
    if (i >= elements.size()) {
      stack.pop_back();
      next.pop_back();
      continue;
    }
    const STATSTG e = elements[i++];
    const std::string path = (item.path.empty() ? "" : item.path + "\\") + Utf16ToUtf8(e.pwcsName);
    if (e.type == STGTY_STORAGE) {
      lines.push_back("storage\t-\t" + path);
      auto sub = OpenSubStorage(e.pwcsName, item.storage);
      if (sub) {
        std::vector<STATSTG> children = EnumElements(sub);
        stack.push_back({{sub, path}, std::move(children)});
        next.push_back(0);
      }
    } else if (e.type == STGTY_STREAM) {
      lines.push_back("stream\t" + std::to_string(e.cbSize) + "\t" + path);
    }
  }
}

void CatStream(const std::string& file, const std::string& path, int outFd) {
  OpenedPackage pkg = OpenPackage(file);
  std::string p = path;
  std::replace(p.begin(), p.end(), '/', '\\');
  auto f = pkg.root->OpenFile(Utf8ToUtf16(p));
  if (!f) throw ToolError(1, file + ": no stream " + path);
  CopyStreamTo(*f, outFd, file + ": " + path);
}

}  // namespace vlx::tool
