// storage_ls_tool make PKG STORAGES STREAMS   a package of STORAGES storages
//                                             holding STREAMS small streams each
// storage_ls_tool ls PKG                      every element, depth first
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage/RyStorage.h"
#include "storage/cfb_writer.h"
#include "storage/utf.h"

namespace {

// Appends to out instead of returning text, so the whole recursion fills one string. A storage's
// own line goes in before those of its children, and the path grows by one name and a slash per
// level: stream3 inside folder0 is listed as folder0/stream3.
void List(const std::shared_ptr<vlx::cfb::Storage>& stg, const std::string& prefix, std::string& out) {
  for (const vlx::STATSTG& e : vlx::EnumElements(stg)) {
    const std::string path = prefix + vlx::Utf16ToUtf8(e.pwcsName);
    if (e.type == vlx::STGTY_STORAGE) {
      out += "storage\t-\t" + path + "\n";
      List(vlx::OpenSubStorage(e.pwcsName, stg), path + "/", out);
    } else {
      out += "stream\t" + std::to_string(e.cbSize) + "\t" + path + "\n";
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 5 && std::strcmp(argv[1], "make") == 0) {
      // std::stoi throws on text that does not start with a number, which ends in the catch with
      // exit code 1; a count of zero or less makes its loop run no times.
      const int storages = std::stoi(argv[3]), streams = std::stoi(argv[4]);
      std::vector<vlx::cfb::WriterNode> root;
      for (int s = 0; s < storages; ++s) {
        std::vector<vlx::cfb::WriterNode> children;
        // Stream i holds i % 200 bytes of one letter: stream 27 is 27 times 'b', while streams 0
        // and 200 are empty.
        for (int i = 0; i < streams; ++i)
          children.push_back(vlx::cfb::WriterNode::Bytes(
              vlx::Utf8ToUtf16("stream" + std::to_string(i)), std::string(size_t(i % 200), char('a' + i % 26))));
        root.push_back(vlx::cfb::WriterNode::Folder(vlx::Utf8ToUtf16("folder" + std::to_string(s)),
                                                    std::move(children)));
      }
      vlx::cfb::WriteCompoundFile(argv[2], root);
      return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "ls") == 0) {
      vlx::TRyStorage root(argv[2], vlx::STGM_READ | vlx::STGM_SHARE_DENY_WRITE);
      if (!root.Storage) throw std::runtime_error(std::string("not a package: ") + argv[2]);
      std::string out;
      List(root.Storage, "", out);
      // Written only once the walk is complete, so an exception on the way leaves standard output
      // empty.
      std::fwrite(out.data(), 1, out.size(), stdout);
      return 0;
    }
    std::fprintf(stderr, "usage: %s make PKG STORAGES STREAMS | ls PKG\n", argv[0]);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
