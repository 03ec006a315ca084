#pragma once
// The package's streams that the reader reads, and the files they become in
// the run folder: one table for the reader and for vlxbook.
#include <string_view>

namespace vlx::package {

struct Stream {
  std::u16string_view name;  // in the compound file (matched without regard to case)
  std::string_view file;     // in the run folder
};

inline constexpr Stream kKey{u"key1.txt", "key1.txt"};
inline constexpr Stream kSettings{u"settings.ini", "settings.ini"};
inline constexpr Stream kPhoto{u"author.jpg", "author.jpg"};
inline constexpr Stream kWord{u"Word.doc", "word.doc"};
inline constexpr Stream kExcel{u"Excel.xls", "excel.xls"};
inline constexpr Stream kPdf{u"Pdf.pdf", "pdf.pdf"};
inline constexpr Stream kVideoGreeting{u"Videopr.swf", "Videopr.swf"};
inline constexpr Stream kAudioGreeting{u"Audiopr.mp3", "Audiopr.mp3"};

// The package itself and the advert block, as the run folder holds them.
inline constexpr std::string_view kPackageFile = "storage.vlx";
inline constexpr std::string_view kAdvertFile = "AdvBlock.ini";

}  // namespace vlx::package
