/*
 * Reads a Windows executable as a book and either offers its parts for extraction or writes them
 * into a new book. OpenBook does the sorting for both: it groups the resources by type and name,
 * picks one language of each, and files the result as pages, package, advert block, icon and
 * messages. WindowsBookContents wraps those parts in functions that copy their bytes on demand,
 * while ConvertBook passes their offsets and sizes in the source file to the ZIP writer. Resource
 * pointers lead into the opened image, so the WindowsBook has to outlive whatever uses them.
 */
#include "tools/vlxbook/WinBook.h"

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "book/PackageNames.h"
#include "storage/cfb.h"
#include "storage/pe_icon.h"
#include "storage/pe_resources.h"
#include "storage/utf.h"

namespace vlx::tool {

namespace {

const pe::ResId kData = pe::ResId::Name(u"DATA");

std::string Shown(const pe::Resource& r) { return r.type.Shown() + "/" + r.name.Shown(); }
std::string ShownWithLanguage(const pe::Resource& r) {
  return Shown(r) + " (language " + std::to_string(r.language) + ")";
}

// A type or a name with letter case folded, as the platform's lookup tells them.
std::u16string Folded(const pe::ResId& id) {
  // The leading sign keeps numbers and names apart: the number 23 gives "#23", a resource named
  // "23" gives "$23".
  if (!id.isName) return u"#" + Utf8ToUtf16(std::to_string(id.id));
  std::u16string f = u"$" + id.name;
  for (char16_t& c : f) c = cfb::UpperCase(c);
  return f;
}

// A Windows book opened, and what of it makes a book of ours: of every type
// and name, the resource the platform's lookup finds.
struct WindowsBook {
  // The image is held by pointer, so moving a WindowsBook leaves the image where it is and the
  // resource pointers below stay valid. OpenBook returns only with package set; advert and icon
  // may be missing.
  std::string file;
  std::unique_ptr<pe::Image> image;
  struct Page {
    const pe::Resource* resource;
    std::string name;  // in our books
  };
  std::vector<Page> pages;
  const pe::Resource* package = nullptr;
  const pe::Resource* advert = nullptr;
  std::optional<pe::MainIcon> icon;
  std::string iconFault;
  std::vector<std::string> leftOut;  // resources of a book not taken, each a message
  std::vector<std::string> notes;    // how extract writes what does not fit the layout
  std::map<std::string, size_t> programTypes;  // the Windows program's own resources, by type
};

// Throws ToolError with status 2 when the file cannot be read, is damaged or has no DATA/STORAGE.
// A missing advert block or an icon that cannot be taken is no fault here; the callers decide what
// to say about it.
WindowsBook OpenBook(const std::string& file) {
  WindowsBook b;
  b.file = file;
  // O_NONBLOCK: a FIFO at the name must not hang the open.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw ToolError(2, file + ": cannot read: " + std::strerror(errno));
  struct stat st {};
  // Checked on the open descriptor rather than on the name, so the file examined is the one read
  // afterwards.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw ToolError(2, file + ": not a Windows book (not a regular file)");
  }
  try {
    b.image = pe::Image::Open(std::shared_ptr<cfb::Source>(cfb::FdSource(fd)));
  } catch (const pe::Fault& fault) {
    throw ToolError(2, file + (fault.kind == pe::Fault::kDamaged ? ": a damaged Windows executable: " : ": ") +
                           fault.what());
  }
  const pe::Image& image = *b.image;
  const uint16_t language = pe::UserLanguageFromEnvironment();

  // Every type and name once, in the tree's order, with all its copies.
  std::map<std::u16string, size_t> index;
  // The map gives each key its place in groups, and groups keeps the order of first sight, which
  // the sorted map would lose.
  std::vector<std::vector<const pe::Resource*>> groups;
  for (const pe::Resource& r : image.Resources()) {
    // emplace leaves an existing key alone. The third new key gets place 2 and a new group; a
    // later copy of it in another language finds 2 again and joins that group.
    const auto [at, isNew] = index.emplace(Folded(r.type) + u'/' + Folded(r.name), groups.size());
    if (isNew) groups.emplace_back();
    groups[at->second].push_back(&r);
  }
  for (const std::vector<const pe::Resource*>& all : groups) {
    const pe::Resource& chosen = *pe::ChooseLanguage(all, language);
    const pe::ResId& type = chosen.type;
    const bool page = !type.isName && type.id == pe::kRtHtml;
    const bool data = type.Matches(kData);
    if (!page && !data) {
      // Counted once for each type and name, whatever the number of languages. Icons and icon
      // groups are not counted, because the main icon is looked for among them further down.
      if (type.isName || (type.id != pe::kRtIcon && type.id != pe::kRtGroupIcon)) ++b.programTypes[type.Shown()];
      continue;
    }
    // Only pages and DATA resources get this far, so other languages of the program's own
    // resources are not reported.
    for (const pe::Resource* other : all)
      if (other != &chosen)
        b.leftOut.push_back(file + ": resource " + ShownWithLanguage(*other) + " left out: the book takes " +
                            ShownWithLanguage(chosen) + ", as Windows finds it for this user");
    if (data) {
      const pe::ResId& name = chosen.name;
      if (name.Matches(pe::ResId::Name(u"STORAGE"))) b.package = &chosen;
      else if (name.Matches(pe::ResId::Name(u"ADVBLOCK"))) b.advert = &chosen;
      else b.leftOut.push_back(file + ": resource " + Shown(chosen) + " is not part of a book; left out");
      continue;
    }
    // Pages and pictures keep their names; a name our books cannot hold as
    // it is takes its escaped form, which extract and convert both give it.
    const std::string name = chosen.name.isName ? EscapeName(chosen.name.name) : "#" + std::to_string(chosen.name.id);
    b.pages.push_back({&chosen, name});
    const std::string upper = Upper(name);
    // The name differs from its plain UTF-8 form just when escaping changed something, and only
    // then is there something to report.
    if (chosen.name.isName && name != Utf16ToUtf8(chosen.name.name)) {
      b.notes.push_back(file + ": resource " + Shown(chosen) +
                        ": its name holds characters a file or a book cannot name; the book names it " + name);
    } else if (!chosen.name.isName) {
      b.notes.push_back(file + ": resource " + Shown(chosen) + " has a number for a name; the book names it " + name);
    }
    if (IsPageName(upper)) continue;
    if (IsPictureName(upper)) {
      // A JPEG begins with FF D8 FF. A resource shorter than three bytes fails the size test
      // before anything is read. Failing only adds a note; the resource is already among the pages
      // and stays there.
      unsigned char head[3] = {};
      if (chosen.size < 3 || !image.Read(chosen, 0, head, 3) || head[0] != 0xFF || head[1] != 0xD8 || head[2] != 0xFF)
        b.notes.push_back(file + ": resource " + Shown(chosen) +
                          " is not a JPEG picture; kept under its own name as the picture pages/" + name + ".jpg");
    } else {
      b.notes.push_back(file + ": resource " + Shown(chosen) +
                        " is neither a page (P<n>) nor a picture (IM<nnn>, MAINPIC, NAVFONPIC, NAVPIC, TOPFON); "
                        "kept under its own name as pages/" + name + ".jpg");
    }
  }
  if (!b.package) {
    // Signs of packing are looked for only once the package is missing, so a packed file whose
    // book resources can still be read is accepted.
    const std::string signs = image.PackedSigns();
    if (!signs.empty())
      throw ToolError(2, file + ": a packed executable (" + signs +
                             "), without readable book resources: unpack it first");
    throw ToolError(2, file + (b.pages.empty() ? ": a Windows executable without a book's resources (no RT_HTML "
                                                 "pages, no DATA/STORAGE package)"
                                               : ": the Windows book has no package (resource DATA/STORAGE)"));
  }
  // The book can do without its icon, so this fault is kept as a message instead of stopping the
  // work.
  try {
    b.icon = pe::FindMainIcon(image, language);
  } catch (const pe::IconFault& fault) {
    b.iconFault = file + ": the icon cannot be taken (" + fault.what() + "); the book gets none";
  }
  return b;
}

// Opens the package where it lies; ToolError when it is none.
void OpenPackageOf(const WindowsBook& b, OpenedPackage& p) {
  OpenCompound(p, b.image->InPlace(*b.package), b.file + ": " + Shown(*b.package));
}

// Writes the resource's bytes into fd, in chunks.
void CopyResource(const WindowsBook& b, const pe::Resource& r, int fd) {
  // Chunks of 256 KiB keep memory use the same for large resources: 600000 bytes go out as 262144,
  // 262144 and 75712. An empty resource writes nothing.
  std::string buf(size_t(1) << 18, '\0');
  for (uint64_t pos = 0; pos < r.size;) {
    const size_t n = size_t(std::min<uint64_t>(buf.size(), r.size - pos));
    if (!b.image->Read(r, pos, buf.data(), n))
      throw ToolError(2, b.file + ": resource " + Shown(r) + " cannot be read");
    WriteAll(fd, buf.data(), n, b.file + ": resource " + Shown(r));
    pos += n;
  }
}

}  // namespace

bool IsWindowsBook(const std::string& file) {
  // A file that cannot be opened also gives false, so a caller who needs the reason has to open it
  // again, as ConvertBook does.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  char magic[2] = {};
  const bool is = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::pread(fd, magic, 2, 0) == 2 &&
                  magic[0] == 'M' && magic[1] == 'Z';
  ::close(fd);
  return is;
}

BookContents WindowsBookContents(const std::string& file) {
  // Shared because the copy functions made below run after this function has returned. Each holds
  // the pointer, which keeps the image and its resources alive until the last one is gone.
  auto book = std::make_shared<WindowsBook>(OpenBook(file));
  BookContents c;
  OpenPackageOf(*book, c.package);
  // r is captured by reference and lies in the image that the captured book keeps alive; the name
  // is copied into the part.
  auto part = [&](const pe::Resource& r, const std::string& name) {
    return BookPart{name, Shown(r), [book, &r](int fd) { CopyResource(*book, r, fd); }};
  };
  for (const WindowsBook::Page& p : book->pages) c.pages.push_back(part(*p.resource, p.name));
  if (book->advert) c.advert = part(*book->advert, "ADVBLOCK");
  if (book->icon) {
    // The icon is written from a copy of its finished PNG bytes; the book is captured for the file
    // name in error messages.
    const std::string png = book->icon->png;
    c.icon = BookPart{"icon", "the icon", [png, book](int fd) { WriteAll(fd, png.data(), png.size(), book->file); }};
    c.notes.push_back(file + ": the icon is " + book->icon->from + ", written as icon.png");
  } else if (!book->iconFault.empty()) {
    c.notes.push_back(book->iconFault);
  }
  c.leftOut = book->leftOut;
  c.notes.insert(c.notes.end(), book->notes.begin(), book->notes.end());
  if (!book->programTypes.empty()) {
    // Sums the counts and joins the types in the map's order: type A with 2 and type B with 3 read
    // as 5 resources of types A, B.
    size_t count = 0;
    std::string types;
    for (const auto& [type, n] : book->programTypes) {
      count += n;
      types += (types.empty() ? "" : ", ") + type;
    }
    c.notes.push_back(file + ": " + std::to_string(count) + " resources of the Windows program itself (of types " +
                      types + ") are not part of a book; left out");
  }
  return c;
}

OpenedPackage OpenWindowsBookPackage(const std::string& file) {
  // The book ends with this function, so the package returned must not depend on it: what InPlace
  // hands over has to keep the file readable by itself.
  const WindowsBook book = OpenBook(file);
  OpenedPackage p;
  OpenPackageOf(book, p);
  return p;
}

void ConvertBook(const BuildOptions& o, void (*warn)(const std::string&)) {
  // IsWindowsBook says false both for an unreadable file and for a wrong one; opening it again
  // tells the two apart for the message.
  if (!IsWindowsBook(o.source)) {
    const int fd = ::open(o.source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw ToolError(2, o.source + ": cannot read: " + std::strerror(errno));
    ::close(fd);
    throw ToolError(2, o.source + ": not a Windows executable (no MZ header)");
  }
  const WindowsBook book = OpenBook(o.source);
  OpenedPackage package;
  // The package and the front are settled before WriteBook starts, so a fault in either ends the
  // command before any writing.
  OpenPackageOf(book, package);
  const BookFront front = FindBookFront(o);
  for (const std::string& message : book.leftOut) warn(message);
  if (!book.iconFault.empty()) warn(book.iconFault);
  // A package without settings or a book without an advert block is still converted, with a
  // warning.
  if (package.root->Find(std::u16string(vlx::package::kSettings.name), cfb::kStream) == cfb::kNoStream)
    warn(o.source + ": the package has no settings.ini; the reader will refuse to open the book");
  if (!book.advert) warn(o.source + ": the book has no advert block (DATA/ADVBLOCK); the reader will fail at start-up");
  // Every byte comes from the Windows book where it lies; only the icon is made.
  WriteBook(o, front, [&](zip_t* z) {
    // Offsets and sizes are those OpenBook found, and the ranges are taken from the file by name,
    // so the source must not change until the book is written.
    for (const WindowsBook::Page& p : book.pages)
      AddZipRange(z, "HTML/" + p.name, o.source, p.resource->offset, p.resource->size, IsPageName(Upper(p.name)));
    AddZipRange(z, "DATA/storage", o.source, book.package->offset, book.package->size, false);
    if (book.advert) AddZipRange(z, "DATA/ADVBLOCK", o.source, book.advert->offset, book.advert->size, true);
    if (book.icon) AddZipBytes(z, kIconEntry, book.icon->png, false);
  });
}

}  // namespace vlx::tool
