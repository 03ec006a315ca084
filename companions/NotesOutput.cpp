#include "companions/NotesOutput.h"

#include <cstdint>

#include "companions/NotesFile.h"

namespace vlx {
namespace {

// windows-1251 byte of a character, 0 when it has none (NUL, CR and LF
// are taken apart before).
unsigned char Cp1251Byte(char16_t c) {
  const std::vector<unsigned char>& table = NotesByteTable();
  return c < table.size() ? table[c] : 0;
}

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
      const size_t to = i + 1 < p.lineStarts.size() ? static_cast<size_t>(p.lineStarts[i + 1]) : p.text.size();
      lines.push_back(from < to && from < p.text.size() ? p.text.substr(from, to - from) : std::u16string());
    }
  }
  if (!lines.empty() && lines.back().empty() && paragraphs.back().text.empty()) lines.pop_back();
  return lines;
}

std::string NotesRtf(std::u16string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049"
      "{\\fonttbl{\\f0\\fswiss\\fcharset204 Tahoma;}}"
      "\\uc1\\pard\\plain\\f0\\fs22 ";
  rtf.reserve(rtf.size() + text.size() * 4 + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    switch (c) {
      case u'\r':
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

}  // namespace vlx
