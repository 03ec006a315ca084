#pragma once
// The main icon of a Windows executable as a PNG image: the largest image of
// its first icon group (RT_GROUP_ICON, whose entries name RT_ICON
// resources). An icon image is a PNG, taken as it is, or a device-independent
// bitmap with its transparency mask, which is turned into a PNG here.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "storage/pe_resources.h"

namespace vlx::pe {

// The icon cannot be made a PNG; what() says why.
class IconFault : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// An RGBA image, 8 bits a channel, rows top down, as a PNG file.
std::string EncodePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba);

// One image of an icon resource as a PNG: a PNG as it is, a bitmap (1, 4,
// 8, 24 or 32 bits a pixel, uncompressed) converted. Raises IconFault.
std::string IconImageToPng(std::string_view image);

struct MainIcon {
  std::string png;
  std::string from;  // "RT_ICON 3 (48x48, 32 bits)" for messages
};
// The executable's main icon; nullopt when it has no icon group. Raises
// IconFault when the group or its image is damaged.
std::optional<MainIcon> FindMainIcon(const Image& image, uint16_t userLanguage);

}  // namespace vlx::pe
