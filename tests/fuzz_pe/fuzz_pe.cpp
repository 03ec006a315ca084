// Opens any bytes as a Windows executable, reads every resource the tree
// lists (its ends and its middle), looks each one up again, tells whether
// the file looks packed, makes the main icon and every icon image a PNG, and
// opens the book's package where it lies.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "storage/cfb.h"
#include "storage/pe_icon.h"
#include "storage/pe_resources.h"

using namespace vlx;

namespace {
void Check(bool ok) {
  if (!ok) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<pe::Image> image;
  try {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    image = pe::Image::Open(std::shared_ptr<cfb::Source>(cfb::MemorySource(bytes)));
  } catch (const pe::Fault&) {
    return 0;
  }
  Check(image->Resources().size() <= pe::kMaxEntries);
  char buf[64];
  for (const pe::Resource& r : image->Resources()) {
    Check(r.offset + r.size <= size);
    if (r.size > 0) {
      Check(image->Read(r, 0, buf, 1));
      Check(image->Read(r, r.size - 1, buf, 1));
      Check(image->Read(r, r.size / 2, buf, 1));
    }
    Check(!image->Read(r, r.size, buf, 1));
    const pe::Resource* found = image->Find(r.type, r.name, 1049);
    Check(found && found->type.Matches(r.type) && found->name.Matches(r.name));
    (void)r.type.Shown();
    (void)r.name.Shown();
    if (!r.type.isName && r.type.id == pe::kRtIcon) {
      try {
        (void)pe::IconImageToPng(image->ReadWhole(r, 1 << 20));
      } catch (const std::exception&) {
      }
    }
  }
  (void)image->PackedSigns();
  try {
    (void)pe::FindMainIcon(*image, 0);
  } catch (const pe::IconFault&) {
  }
  if (const pe::Resource* package = image->Find(pe::ResId::Name(u"DATA"), pe::ResId::Name(u"STORAGE"), 0))
    if (auto file = cfb::CompoundFile::Open(image->InPlace(*package)))
      for (const cfb::Element& e : file->Root()->Elements())
        if (auto stream = file->Root()->OpenStream(e)) (void)stream->Read(0, buf, sizeof buf);
  return 0;
}
