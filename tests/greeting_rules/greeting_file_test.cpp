// Whether a greeting file is what its kind needs, for files a book may carry:
// good ones of every form, and empty, foreign, truncated and damaged ones.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "GreetingFiles.h"
#include "book/cp1251.h"
#include "greeting/GreetingFile.h"

namespace vlx::greeting {
namespace {

using namespace greetingfiles;
using F = GreetingFault;

// Overwrites with.size() bytes from offset at on, so the length stays the same while they lie
// inside s. A plain literal passed as with ends at its first zero byte, which is why values
// holding zeros come from Le32.
std::string Replaced(std::string s, size_t at, const std::string& with) { return s.replace(at, with.size(), with); }

struct FileCase {
  const char* name;
  GreetingKind kind;
  std::string bytes;
  GreetingFault fault;
  const char* detail;  // a part of what the author is told; "" for none
};
// Googletest finds this by argument lookup, so it has to stay in FileCase's namespace; without it
// a failure would print the struct's raw bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// 20 frames of 417 bytes make 8340, the size the Info header rows declare.
const std::string kStream = MpegFrames(20);
// 16 bytes: 5 + 4 x 14 = 61 bits of stage size padded to 8 bytes, then 4 and 4. With the 8-byte
// file header and 5000 zeros this gives the 5024 of the UncompressedCut row.
const std::string kMovie = MovieBody();
// Bytes no compressor shortens much.
const std::string kNoise = [] {
  std::string s(20000, '\0');
  uint32_t x = 12345;
  // Unsigned arithmetic wraps at 32 bits, and the top byte is taken because the low bits of such a
  // generator repeat quickly. The fixed seed gives the same bytes on each run.
  for (char& c : s) c = char((x = x * 1103515245 + 12345) >> 24);
  return s;
}();
// Zeros inflate about a thousandfold: the last 500 bytes are half a
// megabyte of the 4 past the limit.
const std::string kCutPastTheLimit = [] {
  const std::string movie = Cws(kMovie + std::string(kMaxCheckedMovieBytes + (4 << 20), '\0'));
  // The cut also removes the end of the zlib stream with its checksum, so a check that inflated
  // everything would report truncation where the row expects no fault.
  return movie.substr(0, movie.size() - 500);
}();

// Has to stay below the constants it uses, since globals in one file are initialised in order of
// definition. Patched offsets follow the formats: byte 7 of a tag is a size byte whose top bit
// must be clear, byte 4 of a movie starts its declared length, byte 8 of CWS the zlib header, byte
// 12 of ZWS is the LZMA properties and 13 to 16 the dictionary size. F8 asks for 31-bit stage
// fields, 5 + 124 = 129 bits, where the body has 16.
const FileCase kFileCases[] = {
    // The recording.
    {"Mpeg1", GreetingKind::Audio, kStream, F::None, ""},
    {"Mpeg2AsLameMakesSpeech", GreetingKind::Audio, MpegFrames(20, true), F::None, ""},
    {"AfterAnId3Tag", GreetingKind::Audio, Id3Tag(3000) + kStream, F::None, ""},
    {"AfterAnId3TagAndPadding", GreetingKind::Audio, Id3Tag(30) + std::string(700, '\0') + kStream, F::None, ""},
    {"WithATrueInfoHeader", GreetingKind::Audio, WithInfoHeader(kStream, uint32_t(kStream.size())), F::None, ""},
    {"OneFrameAndAnId3v1Tag", GreetingKind::Audio, MpegFrames(1) + "TAG" + std::string(125, ' '), F::None, ""},
    {"EmptyRecording", GreetingKind::Audio, "", F::Empty, "empty"},
    {"RandomBytesAsRecording", GreetingKind::Audio, std::string(4096, 'x'), F::NotAudio, "not MPEG audio"},
    {"AMovieAsRecording", GreetingKind::Audio, Fws(), F::FlashNotAudio, "a Flash movie, not MPEG audio"},
    {"ACompressedMovieAsRecording", GreetingKind::Audio, Cws(), F::FlashNotAudio, "a Flash movie"},
    {"ATagWithNothingAfterIt", GreetingKind::Audio, Id3Tag(100), F::NotAudio, "an ID3 tag and no MPEG audio"},
    {"ATagBeforeText", GreetingKind::Audio, Id3Tag(100) + "hello, world", F::NotAudio, "an ID3 tag, but no MPEG"},
    {"ATagWithADamagedSize", GreetingKind::Audio, Replaced(Id3Tag(100), 7, "\xFF"), F::NotAudio, "damaged size"},
    {"OneFrameHeaderBeforeText", GreetingKind::Audio, MpegFrames(1) + std::string(2000, 'x'), F::NotAudio,
     "not followed by another"},
    {"CutInsideItsTag", GreetingKind::Audio, (Id3Tag(5000) + kStream).substr(0, 2000), F::Truncated,
     "its ID3 tag declares 5010 bytes, the file has 2000 bytes"},
    {"CutInsideItsTagHeader", GreetingKind::Audio, "ID3\x03", F::Truncated, "ID3 tag's header"},
    {"CutInsideItsFirstFrame", GreetingKind::Audio, kStream.substr(0, 300), F::Truncated, "first MPEG audio frame"},
    {"CutShorterThanItsInfoHeaderSays", GreetingKind::Audio,
     WithInfoHeader(kStream, uint32_t(kStream.size())).substr(0, 10 * 417), F::Truncated,
     "its Xing header declares 8340 bytes, the file has 4170 bytes"},

    // The movie.
    {"Uncompressed", GreetingKind::Video, Fws(), F::None, ""},
    {"Zlib", GreetingKind::Video, Cws(), F::None, ""},
    {"Lzma", GreetingKind::Video, Zws(), F::None, ""},
    {"LargerThanItsHeaderSays", GreetingKind::Video, Fws() + "trailing", F::None, ""},
    // The dictionary an LZMA header asks for is not what the check takes.
    {"LzmaAskingForAHugeDictionary", GreetingKind::Video, Replaced(Zws(), 13, "\xFF\xFF\xFF\xFF"), F::None, ""},
    // Past the limit only the start is inflated.
    {"ZlibLargerThanTheLimitCutAfterIt", GreetingKind::Video, kCutPastTheLimit, F::None, ""},
    {"EmptyMovie", GreetingKind::Video, "", F::Empty, "empty"},
    {"RandomBytesAsMovie", GreetingKind::Video, std::string(4096, 'x'), F::NotFlash, "no FWS, CWS or ZWS"},
    {"ARecordingAsMovie", GreetingKind::Video, kStream, F::AudioNotFlash, "MPEG audio, not a Flash movie"},
    {"ATaggedRecordingAsMovie", GreetingKind::Video, Id3Tag(100) + kStream, F::AudioNotFlash, "MPEG audio"},
    {"OnlyASignature", GreetingKind::Video, "FWS\x08", F::Truncated, "inside its file header"},
    {"UncompressedCut", GreetingKind::Video, Fws(std::string(kMovie) + std::string(5000, '\0')).substr(0, 1000),
     F::Truncated, "its header declares 5024 bytes, the file has 1000 bytes"},
    {"ZlibCut", GreetingKind::Video, Cws(kMovie + kNoise).substr(0, 2000),
     F::Truncated, "the data gives"},
    {"ZlibCutInsideItsHeader", GreetingKind::Video, Cws().substr(0, 9), F::Truncated, "compressed movie header"},
    {"LzmaCut", GreetingKind::Video, Zws(kMovie + kNoise).substr(0, 2000),
     F::Truncated, "the data gives"},
    // A header declaring gigabytes on a few bytes of data.
    {"ZlibDeclaringGigabytes", GreetingKind::Video, Replaced(Cws(), 4, Le32(0xFFFFFFF0)), F::Truncated,
     "the data gives"},
    {"DeclaringLessThanItsOwnHeader", GreetingKind::Video, Replaced(Fws(), 4, Le32(5)), F::Damaged, "damaged header"},
    {"UncompressedWithoutAMovieHeader", GreetingKind::Video, Fws(std::string("\xF8\x00", 2)), F::Damaged,
     "no stage size"},
    {"ZlibDamaged", GreetingKind::Video, Replaced(Cws(), 8, "\x12\x34"), F::Damaged, "damaged compressed data"},
    {"LzmaWithImpossibleProperties", GreetingKind::Video, Replaced(Zws(), 12, "\xFF"), F::Damaged,
     "damaged compressed data"},
};

// Gives each case a fresh file whose name has no extension, so what to expect has to come from the
// kind passed to the check.
class GreetingFileCheck : public ::testing::TestWithParam<FileCase> {
protected:
  void SetUp() override {
    char name[] = "/tmp/vlx-greeting-file-XXXXXX";
    const int fd = ::mkstemp(name);
    // A fatal failure in SetUp keeps the test body from running; path then stays empty and the
    // unlink in TearDown merely fails.
    ASSERT_GE(fd, 0);
    ::close(fd);
    path = name;
  }
  void TearDown() override { ::unlink(path.c_str()); }
  std::string path;
};

TEST_P(GreetingFileCheck, SaysWhatIsWrong) {
  const FileCase& c = GetParam();
  // The temporary stream is destroyed at the semicolon, which flushes and closes the file before
  // the check opens it.
  std::ofstream(path, std::ios::binary) << c.bytes;
  const GreetingCheck check = CheckGreetingFile(c.kind, path);
  EXPECT_EQ(int(check.fault), int(c.fault)) << check.detail;
  if (c.fault == F::None) {
    EXPECT_EQ(check.detail, "");
    EXPECT_EQ(GreetingFaultText(c.kind, check.fault), "");
  } else {
    // Just a part is compared, so the wording around it may change; an empty detail in a row with
    // a fault would match anything.
    EXPECT_NE(check.detail.find(c.detail), std::string::npos) << check.detail;
    // The reader's message names the file.
    const std::string text = Cp1251ToUtf8(GreetingFaultText(c.kind, check.fault));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the closing space makes sure the file name ends there.
    EXPECT_EQ(text.rfind("Файл приветствия " + std::string(GreetingFileName(c.kind)) + " ", 0), 0u) << text;
  }
}

// The row's name becomes the end of the test's name, as in
// Files/GreetingFileCheck.SaysWhatIsWrong/Mpeg1, so names must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Files, GreetingFileCheck, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Failing to read is an exception and not a GreetingFault, and its message has to hold the path.
TEST(GreetingFileCheck, AFileThatCannotBeReadRaisesAnError) {
  try {
    CheckGreetingFile(GreetingKind::Audio, "/nonexistent/Audiopr.mp3");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/Audiopr.mp3"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace vlx::greeting
