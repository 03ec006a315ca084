#pragma once
// A reader of the resource tree of a Windows executable (PE32 and PE32+): the
// books of the Windows program keep their pages, pictures, package and advert
// block there. Nothing of the program is run; only its headers, its section
// table and its resources are read.
//
// Everything the file declares is checked against the file's real size before
// it is used, in 64 bits: the headers, the section table, the data directory,
// every directory, name and data entry of the tree. The tree is walked with an
// explicit stack and a set of the directories seen, exactly three levels deep
// (type, name, language), with caps on entries per directory and in all. A
// file that fails a check does not open, and the fault says what is wrong.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlx::cfb {
class Source;
}

namespace vlx::pe {

// The limits of what a file may declare: python3-pefile's number of sections,
// the tree's three levels, and entries enough for a book of tens of
// thousands of pages and pictures (pefile's 4,096 a directory would refuse
// a book of 5,000 pages), a few megabytes to hold at most.
inline constexpr size_t kMaxSections = 2048;
inline constexpr size_t kMaxEntriesPerDirectory = 32768;
inline constexpr size_t kMaxEntries = 65536;

inline constexpr uint16_t kRtIcon = 3;
inline constexpr uint16_t kRtGroupIcon = 14;
inline constexpr uint16_t kRtHtml = 23;
inline constexpr uint16_t kLanguageNeutral = 0;

// Why a file is not a readable executable, or why its resources cannot be
// read; what() names the fault, not the file.
class Fault : public std::runtime_error {
public:
  enum Kind { kNotPe, kDamaged, kPacked };
  Fault(Kind kind, const std::string& what) : std::runtime_error(what), kind(kind) {}
  Kind kind;
};

// A type, a name: an id, or a UTF-16 name.
struct ResId {
  bool isName = false;
  uint16_t id = 0;
  std::u16string name;

  static ResId Id(uint16_t id);
  static ResId Name(std::u16string name);
  // As messages show it: the id in decimal, or the name escaped (utf.h), so
  // that a lone surrogate or a control character shows as a code.
  std::string Shown() const;
  // The same type or name as the platform's lookup tells them: ids equal, or
  // names equal letter case aside.
  bool Matches(const ResId& other) const;
};

struct Resource {
  ResId type, name;
  uint16_t language = 0;
  uint32_t codePage = 0;
  uint32_t size = 0;
  uint32_t rva = 0;     // of its bytes in the image
  uint64_t offset = 0;  // of its bytes in the file
};

struct Section {
  std::string name;  // up to 8 bytes, as the table holds it
  uint32_t virtualAddress = 0, virtualSize = 0;
  uint32_t rawOffset = 0, rawSize = 0;
};

class Image {
public:
  // Reads the headers and the whole resource tree; raises Fault. A tree that
  // cannot be read in a file whose sections look packed raises kPacked.
  static std::unique_ptr<Image> Open(std::shared_ptr<cfb::Source> source);

  bool Is64() const { return is64_; }
  const std::vector<Section>& Sections() const { return sections_; }
  // Every resource, in the tree's order: types, their names, their languages.
  const std::vector<Resource>& Resources() const { return resources_; }

  // The resource the platform's lookup finds for a type and a name in any
  // letter case: the neutral language, else userLanguage (else one of its
  // primary language), else the first; null when there is none.
  const Resource* Find(const ResId& type, const ResId& name, uint16_t userLanguage) const;
  // Every resource of that type and name (their languages, and copies a
  // damaged tree lists twice), in tree order.
  std::vector<const Resource*> All(const ResId& type, const ResId& name) const;

  // Why the file looks packed (a packer's section names, or a section of
  // code with the entropy of compressed data); empty when it does not.
  std::string PackedSigns() const;

  // Reads n bytes of the resource at pos; false when they are not all there.
  bool Read(const Resource& r, uint64_t pos, void* buf, size_t n) const;
  // The whole resource; Fault (kDamaged) when it declares more than max bytes.
  std::string ReadWhole(const Resource& r, uint64_t max) const;
  // The resource's bytes as a source of their own, read where they lie.
  std::unique_ptr<cfb::Source> InPlace(const Resource& r) const;

private:
  Image() = default;
  void ReadHeaders();
  void ReadTree();
  bool MapRva(uint64_t rva, uint64_t length, uint64_t& offset) const;

  std::shared_ptr<cfb::Source> source_;
  uint64_t fileSize_ = 0;
  bool is64_ = false;
  std::vector<Section> sections_;
  uint32_t resourceRva_ = 0, resourceSize_ = 0;
  uint64_t resourceOffset_ = 0;  // the tree's start in the file
  uint64_t resourceEnd_ = 0;     // the end of the section data holding it
  std::vector<Resource> resources_;
};

// Of the resources of one type and name, the one the platform's lookup
// finds (Image::Find); null for none.
const Resource* ChooseLanguage(const std::vector<const Resource*>& all, uint16_t userLanguage);

// The user's default language as a Windows language id, from the first of
// LC_ALL, LC_MESSAGES and LANG that is set and not empty ("ru_RU.UTF-8" ->
// 1049); 0 for C, POSIX and languages not mapped.
uint16_t UserLanguage(const char* lcAll, const char* lcMessages, const char* lang);
uint16_t UserLanguageFromEnvironment();

}  // namespace vlx::pe
