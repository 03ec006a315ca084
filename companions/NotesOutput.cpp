/*
 * Turns the notes into two outputs: the lines a printer draws, and an RTF document for a word
 * processor. NotesRtf encodes the text and NotesRtfText reads that same narrow dialect back.
 * MayReplaceWordCopy joins the two: a file on disk counts as an untouched copy only if decoding
 * and encoding it again gives identical bytes. WriteWordCopy hands that test to WriteNewFile, so
 * any change to what NotesRtf writes must be matched in NotesRtfText, and copies written before
 * the change no longer pass as replaceable.
 */
#include "companions/NotesOutput.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "book/cp1251.h"
#include "companions/NotesFile.h"

namespace vlx {
namespace {

// windows-1251 byte of a character, 0 when it has none (NUL, CR and LF
// are taken apart before).
unsigned char Cp1251Byte(char16_t c) {
  const std::vector<unsigned char>& table = NotesByteTable();
  return c < table.size() ? table[c] : 0;
}

// What every document begins with.
constexpr std::string_view kRtfHead =
    "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049"
    "{\\fonttbl{\\f0\\fswiss\\fcharset204 Tahoma;}}"
    "\\uc1\\pard\\plain\\f0\\fs22 ";

}  // namespace

std::vector<std::u16string> DisplayedLines(const std::vector<LaidOutParagraph>& paragraphs) {
  std::vector<std::u16string> lines;
  for (const LaidOutParagraph& p : paragraphs) {
    if (p.lineStarts.empty()) {
      lines.push_back(p.text);
      continue;
    }
    for (size_t i = 0; i < p.lineStarts.size(); ++i) {
      const size_t from = static_cast<size_t>(p.lineStarts[i]);
      // A line ends where the next begins, the last at the end of the text: "abcdef" with starts 0
      // and 4 gives "abcd" and "ef". An empty or out-of-range span becomes an empty line, so
      // substr never gets a start past the end.
      const size_t to = i + 1 < p.lineStarts.size() ? static_cast<size_t>(p.lineStarts[i + 1]) : p.text.size();
      lines.push_back(from < to && from < p.text.size() ? p.text.substr(from, to - from) : std::u16string());
    }
  }
  // Only one empty line goes: paragraphs "a", "", "" give "a" and "". A non-empty lines implies a
  // non-empty paragraphs, so back() is valid here.
  if (!lines.empty() && lines.back().empty() && paragraphs.back().text.empty()) lines.pop_back();
  return lines;
}

std::string NotesRtf(std::u16string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string rtf(kRtfHead);
  rtf.reserve(rtf.size() + text.size() * 4 + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    switch (c) {
      case u'\r':
        // CR LF is one break, so its LF is skipped; a lone CR still gives one \par.
        if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        [[fallthrough]];
      case u'\n':
      case 0x2029:  // paragraph separator
        rtf += "\\par\r\n";
        continue;
      case 0x2028:  // line separator
        rtf += "\\line ";
        continue;
      case u'\t':
        rtf += "\\tab ";
        continue;
      case u'\\':
      case u'{':
      case u'}':
        rtf += '\\';
        rtf += static_cast<char>(c);
        continue;
      default:
        break;
    }
    if (c >= 0x20 && c < 0x7F) {
      rtf += static_cast<char>(c);
      continue;
    }
    // A zero byte means the character has no windows-1251 form, except for NUL itself, which is
    // written as \'00.
    if (const unsigned char b = Cp1251Byte(c); b != 0 || c == 0) {
      rtf += "\\'";
      rtf += kHex[b >> 4];
      rtf += kHex[b & 0xF];
      continue;
    }
    // RTF's \u takes a signed 16-bit number; a pair of surrogates goes as two.
    rtf += "\\u" + std::to_string(static_cast<int16_t>(c)) + "?";
  }
  rtf += "}";
  return rtf;
}

namespace {

// Lowercase only, matching the digits NotesRtf writes; -1 marks anything else.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::optional<std::u16string> NotesRtfText(std::string_view rtf) {
  // Reads back every form NotesRtf writes; a form it does not write is not
  // one of its documents. The caller's comparison with NotesRtf of the text
  // settles what this reading lets through.
  if (!StartsWith(rtf, kRtfHead) || rtf.size() < kRtfHead.size() + 1 || rtf.back() != '}') return std::nullopt;
  std::string_view body = rtf.substr(kRtfHead.size(), rtf.size() - kRtfHead.size() - 1);
  std::u16string text;
  text.reserve(body.size());
  while (!body.empty()) {
    const char c = body.front();
    if (c != '\\') {
      // Bytes from 0x80 up fail whether char is signed (negative, below 0x20) or unsigned (above
      // 0x7E).
      if (c < 0x20 || c > 0x7E || c == '{' || c == '}') return std::nullopt;
      text += static_cast<char16_t>(c);
      body.remove_prefix(1);
      continue;
    }
    // CR, CR LF and U+2029 were all written as \par, so they come back as a plain line feed, which
    // encodes to the same bytes again.
    const struct {
      std::string_view word;
      char16_t c;
    } words[] = {{"\\par\r\n", u'\n'}, {"\\line ", 0x2028}, {"\\tab ", u'\t'},
                 {"\\\\", u'\\'},     {"\\{", u'{'},         {"\\}", u'}'}};
    bool matched = false;
    for (const auto& w : words) {
      if (!StartsWith(body, w.word)) continue;
      text += w.c;
      body.remove_prefix(w.word.size());
      matched = true;
      break;
    }
    if (matched) continue;
    if (StartsWith(body, "\\'") && body.size() >= 4 && HexDigit(body[2]) >= 0 && HexDigit(body[3]) >= 0) {
      text += Cp1251ToUnicode(static_cast<unsigned char>(HexDigit(body[2]) * 16 + HexDigit(body[3])));
      body.remove_prefix(4);
      continue;
    }
    if (StartsWith(body, "\\u")) {
      size_t i = 2;
      const bool negative = i < body.size() && body[i] == '-';
      if (negative) ++i;
      long n = 0;
      const size_t digits = i;
      while (i < body.size() && i - digits < 6 && body[i] >= '0' && body[i] <= '9') n = n * 10 + (body[i++] - '0');
      // Six digits at most keep n far from overflow before this range check. The limits are those
      // of int16_t, so 32768 is valid only after a minus.
      if (i == digits || i >= body.size() || body[i] != '?' || n > (negative ? 32768 : 32767)) return std::nullopt;
      text += static_cast<char16_t>(static_cast<uint16_t>(negative ? -n : n));
      body.remove_prefix(i + 1);
      continue;
    }
    return std::nullopt;
  }
  return text;
}

bool MayReplaceWordCopy(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link is refused even when it points to a regular
  // file.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::string name = path.substr(path.rfind('/') + 1);
  struct stat lock {};
  if (::lstat((FolderOf(path) + "/.~lock." + name + "#").c_str(), &lock) == 0) return false;
  // Far larger than any notes' document: not one of ours.
  constexpr off_t kLargest = off_t{1} << 30;
  if (st.st_size > kLargest) return false;
  // The path may have changed since lstat: O_NOFOLLOW fails on a link, and O_NONBLOCK keeps a FIFO
  // from stalling the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  char more;
  // A file that shrank since lstat gives too few bytes, and one that grew still yields another;
  // either way it is kept.
  const bool whole = got == bytes.size() && ::read(fd, &more, 1) == 0;
  ::close(fd);
  if (!whole) return false;
  const std::optional<std::u16string> text = NotesRtfText(bytes);
  return text && NotesRtf(*text) == bytes;
}

std::string WriteWordCopy(const std::string& notesPath, const std::string& windowsDir, std::string_view bookId,
                          std::string_view rtf, bool* replaced) {
  const std::string dir = notesPath.empty() ? windowsDir : FolderOf(notesPath);
  return WriteNewFile(dir, BookFileStem(bookId), ".rtf", rtf, MayReplaceWordCopy, replaced);
}

// Each side is settled separately: a printer minimum of 25 mm left and 5 mm top gives 25 and 20.
PageMargins NotesPrintMargins(const PageMargins& least) {
  return {std::max(kPrintMarginMm, least.left), std::max(kPrintMarginMm, least.top),
          std::max(kPrintMarginMm, least.right), std::max(kPrintMarginMm, least.bottom)};
}

}  // namespace vlx
