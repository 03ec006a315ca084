// The content type the res: scheme gives what a book carries.
#include <gtest/gtest.h>
#include <string>

#include "viewer/ResMime.h"

namespace {

TEST(ResMime, PicturesByTheirSignatureEverythingElseIsAPage) {
  const struct {
    std::string bytes;
    std::string_view mime;
  } kCases[] = {
      {std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10), "image/jpeg"},
      {std::string("\x89PNG\r\n\x1A\n\0\0", 10), "image/png"},
      {"GIF89a...", "image/gif"},
      {"GIF87a", "image/gif"},
      {"BM\x36\x00", "image/bmp"},
      {"<html><head><meta charset=windows-1251>", "text/html;charset=windows-1251"},
      {"", "text/html;charset=windows-1251"},
      {"\xFF\xD8", "text/html;charset=windows-1251"},  // cut short: not a picture
      {"\xCF\xF0\xE8\xE2\xE5\xF2", "text/html;charset=windows-1251"},
  };
  for (const auto& c : kCases) EXPECT_EQ(vlx::ResourceMimeType(c.bytes), c.mime) << c.bytes;
}

}  // namespace
