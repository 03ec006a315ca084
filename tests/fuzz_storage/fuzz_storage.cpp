// Opens any bytes as a compound file, walks the whole tree and reads every
// stream, in order and at scattered positions.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "storage/cfb.h"

using namespace vlx::cfb;

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

void ReadAll(const Stream& s, std::vector<char>& buf) {
  Check(s.ReadableSize() <= s.Size() || s.Size() == 0);
  // In chunks that straddle sector boundaries.
  const size_t chunk = 5000;
  uint64_t pos = 0;
  while (pos < s.Size()) {
    const int64_t n = s.Read(pos, buf.data(), chunk);
    Check(n <= int64_t(chunk));
    if (n <= 0) break;
    pos += uint64_t(n);
  }
  Check(pos == s.Size() || pos <= s.ReadableSize());
  const uint64_t spots[] = {s.Size() / 2, s.Size() ? s.Size() - 1 : 0, s.ReadableSize(), 63, 4095};
  for (uint64_t at : spots) {
    const int64_t n = s.Read(at, buf.data(), 100);
    Check(n <= 100);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto file = CompoundFile::Open(MemorySource(std::string(reinterpret_cast<const char*>(data), size)));
  if (!file) return 0;
  std::vector<char> buf(8192);
  std::vector<std::shared_ptr<Storage>> todo{file->Root()};
  size_t seen = 0;
  while (!todo.empty()) {
    auto stg = todo.back();
    todo.pop_back();
    for (const Element& e : stg->Elements()) {
      Check(++seen <= size);  // every element has its own directory entry
      if (e.type == kStorage) {
        if (auto sub = stg->OpenStorage(e.name)) todo.push_back(sub);
      } else if (auto s = stg->OpenStream(e.name)) {
        ReadAll(*s, buf);
      }
    }
  }
  return 0;
}
