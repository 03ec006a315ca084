/*
 * Turns Windows icon images into PNG files. FindMainIcon picks an icon group from a program's
 * resources, chooses its largest image and hands the bytes to IconImageToPng, which passes a PNG
 * through unchanged or decodes an uncompressed bitmap to top-down RGBA for EncodePng. Sizes and
 * offsets from the input are checked before pixels are read. Bad input raises IconFault, with the
 * group and image added on the way up; a program without an icon group gives nullopt instead.
 */
#include "storage/pe_icon.h"

#include <zlib.h>

#include <cstring>

namespace vlx::pe {

namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Icons are at most 256 pixels a side; a bitmap claiming more is refused
// before anything is allocated for it.
constexpr int64_t kMaxIconSide = 1024;
// An icon group's entries: a group of more is damaged.
constexpr size_t kMaxGroupEntries = 512;
constexpr uint64_t kMaxIconBytes = uint64_t(16) << 20;

uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const unsigned char* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// PNG stores its numbers with the high byte first, the reverse of the icon data read by Le16 and
// Le32.
void PutBe32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 0xFF);
}

void Chunk(std::string& out, const char* type, std::string_view data) {
  PutBe32(out, uint32_t(data.size()));
  // The CRC covers the type and the data but not the length, so it starts here. For IEND the
  // length is 0 and the CRC covers just the four type letters.
  const size_t start = out.size();
  out.append(type, 4);
  out.append(data);
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.data() + start), uInt(out.size() - start));
  PutBe32(out, uint32_t(crc));
}

}  // namespace

std::string EncodePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba) {
  // Guarantees that the row copies below stay inside rgba: a 2x2 image must bring exactly 16
  // bytes.
  if (width == 0 || height == 0 || rgba.size() != size_t(width) * height * 4)
    throw IconFault("an image of " + std::to_string(width) + "x" + std::to_string(height) + " pixels is not whole");
  std::string raw;
  // Each row has one filter byte before its pixels: 16x16 takes 16 * (16 * 4 + 1) = 1040 bytes.
  raw.reserve(size_t(height) * (size_t(width) * 4 + 1));
  for (uint32_t y = 0; y < height; ++y) {
    raw += '\0';  // no filter
    raw.append(reinterpret_cast<const char*>(rgba.data()) + size_t(y) * width * 4, size_t(width) * 4);
  }
  // compressBound gives the worst case; compress2 replaces packedSize with the length really used,
  // and packed is cut to it.
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                uLong(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
    throw IconFault("cannot compress the image");
  packed.resize(packedSize);

  std::string png(reinterpret_cast<const char*>(kPngSignature), sizeof kPngSignature);
  std::string header;
  PutBe32(header, width);
  PutBe32(header, height);
  header += char(8);  // bits a channel
  header += char(6);  // RGBA
  header += std::string(3, '\0');  // deflate, adaptive filters, no interlace
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", "");
  return png;
}

std::string IconImageToPng(std::string_view image) {
  const auto* p = reinterpret_cast<const unsigned char*>(image.data());
  if (image.size() >= sizeof kPngSignature && std::memcmp(p, kPngSignature, sizeof kPngSignature) == 0)
    return std::string(image);
  // The header fields read below end at byte 36, so 40 bytes cover them all.
  if (image.size() < 40) throw IconFault("neither a PNG nor a bitmap (" + std::to_string(image.size()) + " bytes)");
  const uint32_t headerSize = Le32(p);
  // Read as signed, so that a negative width or height is refused below and not taken for a huge
  // one.
  const int64_t width = int32_t(Le32(p + 4));
  const int64_t doubleHeight = int32_t(Le32(p + 8));
  const unsigned bits = Le16(p + 14);
  const uint32_t compression = Le32(p + 16);
  const uint32_t colorsUsed = Le32(p + 32);
  if (headerSize < 40 || headerSize > image.size()) throw IconFault("a bitmap with a damaged header");
  // The height counts the image and its mask.
  const int64_t height = doubleHeight / 2;
  if (width <= 0 || height <= 0 || width > kMaxIconSide || height > kMaxIconSide)
    throw IconFault("a bitmap of " + std::to_string(width) + "x" + std::to_string(doubleHeight) +
                    " pixels, not an icon's");
  if (compression != 0) throw IconFault("a compressed bitmap (compression " + std::to_string(compression) + ")");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
    throw IconFault("a bitmap of " + std::to_string(bits) + " bits a pixel");
  // A count of 0, or one at or above the full number, means a full palette: 16 colours at 4 bits.
  // At 8 bits with 20 declared, the palette has 20 entries and takes 80 bytes.
  const uint64_t paletteSize = bits <= 8 ? (colorsUsed && colorsUsed < (1u << bits) ? colorsUsed : 1u << bits) : 0;
  const uint64_t paletteAt = headerSize;
  const uint64_t pixelsAt = paletteAt + paletteSize * 4;
  // Rows are padded to a multiple of 4 bytes: 17 pixels of 24 bits use 51 bytes, and (408 + 31) /
  // 32 * 4 = 52.
  const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
  const uint64_t maskStride = (uint64_t(width) + 31) / 32 * 4;
  const uint64_t maskAt = pixelsAt + stride * uint64_t(height);
  // Covers header, palette and pixels together, so the loops below need no further bounds checks
  // for them.
  if (maskAt > image.size())
    throw IconFault("a bitmap shorter (" + std::to_string(image.size()) + " bytes) than its pixels");
  // Some writers leave the mask out of 32-bit images.
  const bool hasMask = maskAt + maskStride * uint64_t(height) <= image.size();

  const size_t w = size_t(width), h = size_t(height);
  std::vector<uint8_t> rgba(w * h * 4);
  bool anyAlpha = false;
  for (size_t y = 0; y < h; ++y) {
    const unsigned char* row = p + pixelsAt + (h - 1 - y) * stride;  // bottom up
    for (size_t x = 0; x < w; ++x) {
      uint8_t* out = &rgba[(y * w + x) * 4];
      unsigned index = 0;
      switch (bits) {
        // The leftmost pixel is in the highest bit: x = 0 shifts by 7, x = 7 by 0. At 4 bits the
        // even x takes the high half of the byte.
        case 1: index = (row[x / 8] >> (7 - x % 8)) & 1; break;
        case 4: index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF; break;
        case 8: index = row[x]; break;
        case 24:
          // Colours are stored blue first, so red and blue change places. The continue moves on to
          // the next pixel, past the palette step.
          out[0] = row[x * 3 + 2], out[1] = row[x * 3 + 1], out[2] = row[x * 3], out[3] = 255;
          continue;
        default:
          out[0] = row[x * 4 + 2], out[1] = row[x * 4 + 1], out[2] = row[x * 4], out[3] = row[x * 4 + 3];
          anyAlpha = anyAlpha || out[3] != 0;
          continue;
      }
      // The palette may be shorter than the index range; an index past its end gives black, as
      // reading on would take pixel bytes for colours.
      if (index >= paletteSize) {
        out[0] = out[1] = out[2] = 0;
      } else {
        const unsigned char* c = p + paletteAt + index * 4;
        out[0] = c[2], out[1] = c[1], out[2] = c[0];
      }
      out[3] = 255;
    }
  }
  // The mask makes pixels transparent, unless a 32-bit image has an alpha
  // channel of its own.
  if (hasMask && !(bits == 32 && anyAlpha)) {
    for (size_t y = 0; y < h; ++y) {
      const unsigned char* row = p + maskAt + (h - 1 - y) * maskStride;
      for (size_t x = 0; x < w; ++x) {
        // A set bit means transparent. Mask rows are bottom up like the pixel rows, but with their
        // own stride.
        const bool transparent = (row[x / 8] >> (7 - x % 8)) & 1;
        rgba[(y * w + x) * 4 + 3] = transparent ? 0 : 255;
      }
    }
  } else if (bits == 32 && !anyAlpha) {
    // With no mask and an alpha of 0 everywhere, the image would be wholly invisible, so it is
    // made opaque.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  }
  return EncodePng(uint32_t(w), uint32_t(h), rgba);
}

std::optional<MainIcon> FindMainIcon(const Image& image, uint16_t userLanguage) {
  const Resource* group = nullptr;
  for (const Resource& r : image.Resources())
    if (!r.type.isName && r.type.id == kRtGroupIcon) {
      // Only the first group listed counts. Find then picks among its languages, and the loop ends
      // whatever the result.
      group = image.Find(r.type, r.name, userLanguage);
      break;
    }
  if (!group) return std::nullopt;
  const std::string where = "icon group " + group->name.Shown();
  std::string dir;
  try {
    // Room for the 6-byte header and 512 entries of 14 bytes, 7174 bytes in all.
    dir = image.ReadWhole(*group, 6 + kMaxGroupEntries * 14);
  } catch (const Fault& fault) {
    throw IconFault(where + ": " + fault.what());
  }
  const auto* p = reinterpret_cast<const unsigned char*>(dir.data());
  if (dir.size() < 6 || Le16(p + 2) != 1) throw IconFault(where + " is damaged (not an icon directory)");
  const size_t count = Le16(p + 4);
  if (count == 0) throw IconFault(where + " holds no image");
  // Must come before key runs, which reads entries without checking: 3 images need 6 + 42 = 48
  // bytes.
  if (6 + count * 14 > dir.size())
    throw IconFault(where + " is damaged (" + std::to_string(count) + " images declared in " +
                    std::to_string(dir.size()) + " bytes)");
  // The largest image: most pixels, then most bits a pixel.
  size_t best = 0;
  auto key = [&](size_t i) {
    const unsigned char* e = p + 6 + i * 14;
    // A side fits in one byte, so 256 is written as 0; without this the largest icon would rank
    // last.
    const uint64_t w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
    return std::make_pair(w * h, Le16(e + 6));
  };
  // The strict comparison keeps the earlier entry on a tie.
  for (size_t i = 1; i < count; ++i)
    if (key(i) > key(best)) best = i;
  const unsigned char* e = p + 6 + best * 14;
  const uint16_t id = Le16(e + 12);
  const Resource* icon = image.Find(ResId::Id(kRtIcon), ResId::Id(id), userLanguage);
  if (!icon) throw IconFault(where + " names the image RT_ICON " + std::to_string(id) + ", which is not there");
  const std::string from = "RT_ICON " + std::to_string(id) + " (" + std::to_string(e[0] ? e[0] : 256) + "x" +
                           std::to_string(e[1] ? e[1] : 256) + ", " + std::to_string(Le16(e + 6)) + " bits)";
  try {
    // Reading and decoding fail differently: an IconFault from decoding gets the image's
    // description added, a Fault from reading just the group's name.
    return MainIcon{IconImageToPng(image.ReadWhole(*icon, kMaxIconBytes)), from};
  } catch (const IconFault& fault) {
    throw IconFault(where + ": " + from + ": " + fault.what());
  } catch (const Fault& fault) {
    throw IconFault(where + ": " + fault.what());
  }
}

}  // namespace vlx::pe
