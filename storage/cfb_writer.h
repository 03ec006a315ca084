#pragma once
// Writes a compound file (MS-CFB) from a tree of storages and streams. A
// stream's bytes come from memory or from a file on disk, which is copied in
// chunks, so a stream of any size costs little memory.
#include <cstdint>
#include <string>
#include <vector>

namespace vlx::cfb {

struct WriterNode {
  std::u16string name;
  bool isStorage = false;
  std::string bytes;       // the stream's bytes, when sourcePath is empty
  std::string sourcePath;  // else the file holding them
  std::vector<WriterNode> children;  // of a storage

  static WriterNode Folder(std::u16string name, std::vector<WriterNode> children = {});
  static WriterNode Bytes(std::u16string name, std::string bytes);
  static WriterNode FromFile(std::u16string name, std::string sourcePath);
};

struct WriterOptions {
  int version = 3;  // 3: 512-byte sectors; 4: 4096-byte sectors
};

// Writes the elements of the root storage to a new file at path (replacing a
// file there, never following a symbolic link). Raises std::runtime_error on a
// bad tree (a name empty, longer than 31 characters, holding / \ : or !, or
// twice in one storage, letter case ignored; a stream of 2 GiB or more) or
// when a file cannot be read or written; no partial file is left then.
void WriteCompoundFile(const std::string& path, const std::vector<WriterNode>& rootChildren,
                       const WriterOptions& options = {});

}  // namespace vlx::cfb
