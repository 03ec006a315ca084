/*
 * Checks the decision functions behind the Word, Excel and PDF commands on plain facts, without a
 * window, a desktop or a real file. Whether the document is attached, has a program and exists
 * goes in as booleans; an action, a message and a minimise flag come out. The functions take and
 * return text in CP1251 while most expectations here are written in UTF-8, so the tests convert in
 * both directions.
 */
#include <gtest/gtest.h>

#include "book/cp1251.h"
#include "companions/AttachmentRules.h"

namespace vlx {
namespace {

TEST(AttachmentRules, OfficeChecksRefuseInTheirOrder) {
  using A = AttachmentAction;
  // Rows with several false facts pin the order of the checks: {true, false, false} lacks both
  // program and file, yet must report the missing program.
  const struct {
    OfficeKind kind;
    OfficeFacts facts;  // attached, programFound, fileExists
    A action;
    const char* message;  // UTF-8
    bool minimise;
  } cases[] = {
      // Not in the book: every later check is beside the point.
      {OfficeKind::Word, {false, true, true}, A::Refuse, "Анна, в издании нет WORD-файла", false},
      {OfficeKind::Word, {false, false, false}, A::Refuse, "Анна, в издании нет WORD-файла", false},
      {OfficeKind::Excel, {false, true, true}, A::Refuse, "Анна, в издании нет EXCEL-файла", false},
      // No program comes before a missing file.
      {OfficeKind::Word, {true, false, true}, A::Refuse, "Для открытия файла необходимо установить Microsoft Word", false},
      {OfficeKind::Word, {true, false, false}, A::Refuse, "Для открытия файла необходимо установить Microsoft Word", false},
      {OfficeKind::Excel, {true, false, false}, A::Refuse, "Для открытия файла необходимо установить Microsoft Excel", false},
      {OfficeKind::Word, {true, true, false}, A::Refuse, "Word-файл не найден", false},
      {OfficeKind::Excel, {true, true, false}, A::Refuse, "Excel-файл не найден", false},
      {OfficeKind::Word, {true, true, true}, A::Open, "", true},
      {OfficeKind::Excel, {true, true, true}, A::Open, "", true},
  };
  for (const auto& c : cases) {
    const AttachmentDecision d = DecideOffice(c.kind, c.facts, Utf8ToCp1251("Анна"));
    SCOPED_TRACE(c.message);
    EXPECT_EQ(d.action, c.action);
    EXPECT_EQ(Cp1251ToUtf8(d.message), c.message);
    EXPECT_EQ(d.minimise, c.minimise);
  }
}

TEST(AttachmentRules, NotInTheBookBeginsWithTheNameAsStored) {
  // No name stored: the text the reader sees for it; a name holding the
  // placeholder stays as it is.
  EXPECT_EQ(Cp1251ToUtf8(DecideOffice(OfficeKind::Word, {}, Utf8ToCp1251("Не задано")).message),
            "Не задано, в издании нет WORD-файла");
  // Compared as raw CP1251 bytes, without a round trip through UTF-8; the ASCII placeholder has
  // the same bytes in both encodings.
  EXPECT_EQ(DecideOffice(OfficeKind::Excel, {}, "<VlxUser>").message,
            "<VlxUser>" + Utf8ToCp1251(", в издании нет EXCEL-файла"));
}

TEST(AttachmentRules, StartFailureAndUsualTypes) {
  // This text is separate from DecideOffice, whose facts cannot tell that a program was found but
  // then failed to start.
  EXPECT_EQ(Cp1251ToUtf8(OfficeStartFailure(OfficeKind::Word)), "Неверный формат Word-файла");
  EXPECT_EQ(Cp1251ToUtf8(OfficeStartFailure(OfficeKind::Excel)), "Неверный формат Excel-файла");
  EXPECT_EQ(UsualOfficeType(OfficeKind::Word), "application/msword");
  EXPECT_EQ(UsualOfficeType(OfficeKind::Excel), "application/vnd.ms-excel");
}

TEST(AttachmentRules, PdfNeedsOnlyTheAttachmentAndItsFile) {
  // Unlike the office commands, a PDF that is not in the book is passed over in silence: no
  // refusal and an empty message, whether or not a file exists.
  EXPECT_EQ(DecidePdf(false, true).action, AttachmentAction::Nothing);
  EXPECT_TRUE(DecidePdf(false, false).message.empty());
  const AttachmentDecision missing = DecidePdf(true, false);
  EXPECT_EQ(missing.action, AttachmentAction::Refuse);
  EXPECT_EQ(Cp1251ToUtf8(missing.message), "PDF-файл не найден");
  const AttachmentDecision open = DecidePdf(true, true);
  EXPECT_EQ(open.action, AttachmentAction::Open);
  EXPECT_FALSE(open.minimise);
}

}  // namespace
}  // namespace vlx
