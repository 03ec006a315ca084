#pragma once
// Books written here byte for byte, saying whatever a hostile book may say
// about its entries (sizes that disagree with the bytes, ZIP64 sizes, data
// descriptors), and the table of hostile books that the reader's start-up,
// its page reads and vlxbook are each run against (the library
// vlx_test_books).
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace vlx::test {

// One entry of a book as its archive holds it.
struct RawEntry {
  std::string name;  // TYPE/NAME
  std::string data;  // the bytes as they lie in the archive
  bool deflated = false;
  uint64_t size = 0;  // declared, uncompressed; for a stored entry also its compressed size
  uint32_t crc = 0;
  bool zip64 = false;           // both sizes in a ZIP64 extra field, 0xFFFFFFFF in their own
  bool dataDescriptor = false;  // the local header says 0; the sizes follow the data
};

// Entries that tell the truth about their bytes.
RawEntry StoredEntry(std::string name, const std::string& bytes);
RawEntry DeflatedEntry(std::string name, const std::string& bytes);
// head followed by zeros up to size bytes, deflated, made without ever
// holding them: a bomb of a few KB per GiB.
RawEntry DeflatedZeros(std::string name, const std::string& head, uint64_t size);

// A small program followed by the archive of the entries.
void WriteBook(const std::string& path, const std::vector<RawEntry>& entries);

// A package the reader opens: settings.ini, key1.txt of the identifier
// "hostile" and a stream "big" of 300,000 bytes (Pattern(300000, 5)).
std::string SoundPackage();

// A small tmpfs mounted at a new folder path (root only); Mounted() is false
// when mounting is refused. Unmounted on destruction.
class SmallDisk {
public:
  SmallDisk(const std::string& path, uint64_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool Mounted() const { return mounted_; }

private:
  std::string path_;
  bool mounted_ = false;
};

// A hostile book and what each reader of it says: a part of the message it
// fails with, or "" when it reads the book.
struct HostileBook {
  const char* name;
  std::function<void(const std::string& path)> write;
  const char* startUp;  // the reader's start-up
  const char* page;     // reading the page HTML/P1 into memory
  const char* vlxbook;  // vlxbook ls
};
const std::vector<HostileBook>& HostileBooks();

// Runs work in a child process, so that what it does to memory, files or
// limits stays there, and returns the text it reported; empty when the
// child died without a word.
std::string ReportFromChild(const std::function<std::string()>& work);
void PrintTo(const HostileBook& book, std::ostream* os);

}  // namespace vlx::test
