// storage_copy_tool make PKG NAME=FILE...   writes a package, streams from files
// storage_copy_tool copy PKG PATH OUT       copies a stream out with CopyStreamToFile
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage/RyStorage.h"
#include "storage/cfb_writer.h"
#include "storage/utf.h"

// The first argument picks the mode, and each mode returns as soon as its work is done; arguments
// that fit neither fall through to the usage text and exit code 2. A std::exception from parsing,
// opening or copying lands in the catch below, which prints it and returns 1.
int main(int argc, char** argv) {
  try {
    if (argc >= 3 && std::strcmp(argv[1], "make") == 0) {
      std::vector<vlx::cfb::WriterNode> nodes;
      for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        // The split is at the first '=', so the file path may hold more of them: a=b=c.txt gives
        // the name a and the path b=c.txt.
        const size_t eq = arg.find('=');
        if (eq == std::string::npos) throw std::runtime_error("expected NAME=FILE: " + arg);
        nodes.push_back(vlx::cfb::WriterNode::FromFile(vlx::Utf8ToUtf16(arg.substr(0, eq)), arg.substr(eq + 1)));
      }
      vlx::cfb::WriteCompoundFile(argv[2], nodes);
      return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "copy") == 0) {
      vlx::TRyStorage root(argv[2], vlx::STGM_READ | vlx::STGM_SHARE_DENY_WRITE);
      if (!root.Storage) throw std::runtime_error(std::string("not a package: ") + argv[2]);
      auto file = root.OpenFile(vlx::Utf8ToUtf16(argv[3]));
      if (!file) throw std::runtime_error(std::string("no stream ") + argv[3]);
      vlx::CopyStreamToFile(*file, argv[4]);
      return 0;
    }
    std::fprintf(stderr, "usage: %s make PKG NAME=FILE... | copy PKG PATH OUT\n", argv[0]);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
