#pragma once
// The notes on their way out of the window: the lines a printer gets, and
// the document a word processor opens.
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

}  // namespace vlx
