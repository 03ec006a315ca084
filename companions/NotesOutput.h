#pragma once
// The notes on their way out of the window: the lines a printer gets, and
// the document a word processor opens.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlx {

// One paragraph of the text box as it is laid out: where each displayed
// line begins (offsets into text; the first is 0).
struct LaidOutParagraph {
  std::u16string text;
  std::vector<int> lineStarts;
};

// The lines as the text box displays them, top to bottom: a wrapped
// paragraph gives each of its lines; the empty line after a final line
// break is not counted, so empty notes give no line at all.
std::vector<std::u16string> DisplayedLines(const std::vector<LaidOutParagraph>& paragraphs);

// The text as an RTF document in windows-1251 (\ansicpg1251): every line
// break a paragraph, every character kept (one that windows-1251 cannot hold
// as \uN with "?" for readers without Unicode).
std::string NotesRtf(std::u16string_view text);
// The text of a document NotesRtf made; nothing when the bytes are not
// exactly such a document (as after a word processor saved over it).
std::optional<std::u16string> NotesRtfText(std::string_view rtf);

// The notes' document for the word processor lives where the reader's files
// last, beside the notes file (in windowsDir while there is none), named
// after the book: <dir>/<book>.rtf, else <book>2.rtf, <book>3.rtf, ... A new
// copy takes the place of an earlier one only when that is still just as
// it was written and no program has it open; a document the reader saved
// over, or has open, is never touched. Returns the path; replaced tells
// whether an earlier copy went. Raises std::runtime_error naming the file.
std::string WriteWordCopy(const std::string& notesPath, const std::string& windowsDir, std::string_view bookId,
                          std::string_view rtf, bool* replaced = nullptr);
// The file at path is an earlier copy that may go (see WriteWordCopy): a
// regular file that is exactly a NotesRtf document, with no lock of
// LibreOffice (".~lock.<name>#", held while it has the document open)
// beside it.
bool MayReplaceWordCopy(const std::string& path);

// Margins of the printed notes, in millimetres: a word processor's 20 mm,
// more where the printer cannot print that near the edge.
struct PageMargins {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const PageMargins& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};
inline constexpr double kPrintMarginMm = 20;
PageMargins NotesPrintMargins(const PageMargins& printerMinimum);

}  // namespace vlx
