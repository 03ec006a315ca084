// extract_bench_tool BOOK PKG STORAGES   writes PKG, a package of STORAGES
//                                        storages with one small stream each
//                                        (plus settings.ini and key1.txt), and
//                                        BOOK, a book around it
#include <zip.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "book/BookId.h"
#include "storage/cfb_writer.h"
#include "storage/utf.h"

namespace {

// Reads in binary mode, so CR LF and zero bytes arrive unchanged. The whole file is held in
// memory, and one that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc != 4) {
      std::fprintf(stderr, "usage: %s BOOK PKG STORAGES\n", argv[0]);
      return 2;
    }
    const std::string book = argv[1], package = argv[2];
    // Text that is not a number makes stoi throw, which ends in the catch below with exit code 1.
    // With 0 the package holds just settings.ini and key1.txt.
    const int storages = std::stoi(argv[3]);
    using vlx::cfb::WriterNode;
    std::vector<WriterNode> root;
    for (int s = 0; s < storages; ++s)
      root.push_back(WriterNode::Folder(vlx::Utf8ToUtf16("folder" + std::to_string(s)),
                                        {WriterNode::Bytes(u"text.txt", "stream of folder " + std::to_string(s))}));
    root.push_back(WriterNode::Bytes(u"settings.ini", "[Info]\r\nProektName=Bench\r\n"));
    root.push_back(WriterNode::Bytes(u"key1.txt", vlx::MakeKeyFile("bench", vlx::BookKey())));
    vlx::cfb::WriteCompoundFile(package, root);

    const std::string archive = book + ".zip";
    int err = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) throw std::runtime_error("cannot create " + archive);
    // libzip is told not to free these buffers (last argument 0) and does not copy them, so they
    // must stay alive and unchanged until zip_close.
    static const std::string page = "<html><body>bench</body></html>\r\n", advert = "[Rebrand]\r\nZagolovok=Z\r\n";
    zip_file_add(z, "HTML/P1", zip_source_buffer(z, page.data(), page.size(), 0), 0);
    const zip_int64_t at = zip_file_add(z, "DATA/storage", zip_source_file(z, package.c_str(), 0, -1), 0);
    // Stored without compression, so the package's bytes stand in the book exactly as they do in
    // PKG.
    zip_set_file_compression(z, zip_uint64_t(at), ZIP_CM_STORE, 0);
    zip_file_add(z, "DATA/ADVBLOCK", zip_source_buffer(z, advert.data(), advert.size(), 0), 0);
    // The sources are read and the archive written only here, so PKG must still exist at this
    // point.
    if (zip_close(z) != 0) throw std::runtime_error("cannot write " + archive);
    // The shell leaves at "exit 0", before it reaches the archive's bytes. The stub is 17 bytes
    // long, so offsets recorded inside the archive fall 17 short of positions in the book. The
    // temporary stream closes at the end of this statement, before the archive is removed.
    std::ofstream(book, std::ios::binary) << "#!/bin/sh\nexit 0\n" << ReadFile(archive);
    std::remove(archive.c_str());
    ::chmod(book.c_str(), 0755);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
