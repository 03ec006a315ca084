// Printing the notes through a real CUPS whose default printer is cups-pdf
// (with-cups starts it): the printed page is read back with OCR, since
// cups-pdf loses the PDF's text layer.
#include <QDir>
#include <QFileInfo>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#include "app/Globals.h"
#include "companions/TmemoForm.h"
#include "support.h"

using vlxtest::U;

namespace {

// Newlines, tabs and form feeds count as whitespace too, so text made only of them becomes empty.
// ReadBack relies on that to drop blank lines.
QString Normalized(QString s) {
  s.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
  return s.trimmed();
}

// Edit distance, for text read back by OCR.
int Distance(const QString& a, const QString& b) {
  // One row of the edit table is enough: after pass i, row[j] is the distance between the first i
  // characters of a and the first j of b. It starts as the row for an empty a, where reaching j
  // characters takes j insertions.
  std::vector<int> row(b.size() + 1);
  for (int j = 0; j <= b.size(); ++j) row[j] = j;
  for (int i = 1; i <= a.size(); ++i) {
    // The diagonal keeps the previous pass's row[j - 1], which the inner loop has already
    // overwritten by the time it is needed. For "кот" against "код" only the last step costs 1, so
    // the result is 1.
    int diagonal = row[0];
    row[0] = i;
    for (int j = 1; j <= b.size(); ++j) {
      const int up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// Each test prints, waits in NewPdfs for files that were not in the snapshot taken by SetUp, and
// then examines them with Pages or ReadBack.
class Printing : public ::testing::Test {
protected:
  void SetUp() override {
    // The variable's value is the reason shown for the skip. TearDown still runs after a skip, so
    // memoForm has to exist even then.
    if (const char* why = std::getenv("VLX_NO_CUPS")) GTEST_SKIP() << why;
    out = QString::fromLocal8Bit(qgetenv("VLX_PDF_OUT"));
    ASSERT_FALSE(out.isEmpty()) << "run under with-cups";
    // Must be taken before anything is printed, since NewPdfs treats every name missing from this
    // list as a new job.
    before = Pdfs();
  }
  void TearDown() override { memoForm->hide(); }
  QStringList Pdfs() const { return QDir(out).entryList({"*.pdf"}, QDir::Files, QDir::Name); }

  // The PDFs of the jobs printed since SetUp, once cups-pdf has finished them.
  QStringList NewPdfs(int count) {
    QStringList fresh;
    const bool arrived = vlxtest::WaitUntil(
        [&] {
          // The predicate runs repeatedly, so the list is rebuilt each time; otherwise the same
          // file would be added twice.
          fresh.clear();
          for (const QString& f : Pdfs())
            if (!before.contains(f)) fresh.append(out + "/" + f);
          // A file counts as finished once pdfinfo can read it, because Run gives a null string on
          // failure. Accepting more than count lets the caller's size check report surplus jobs.
          return fresh.size() >= count &&
                 std::all_of(fresh.begin(), fresh.end(), [](const QString& f) {
                   return !vlxtest::Run("pdfinfo", {f}, 10000).isNull();
                 });
        },
        60000);
    // A timeout doesn't end the test here, and the list may be short, so callers assert its size
    // before indexing.
    EXPECT_TRUE(arrived) << "the print job never came out";
    return fresh;
  }
  static int Pages(const QString& pdf) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(vlxtest::Run("pdfinfo", {pdf}));
    // When pdfinfo fails or prints no page count, -1 fails any comparison with an expected number
    // of pages.
    return m.hasMatch() ? m.captured(1).toInt() : -1;
  }
  // The printed lines, page by page, as tesseract reads them.
  QStringList ReadBack(const QString& pdf) {
    // pdftoppm appends a page number padded to equal width, so sorting by name below gives page
    // order.
    const QString prefix = QFileInfo(pdf).dir().filePath(QStringLiteral("page"));
    EXPECT_FALSE(vlxtest::Run("pdftoppm", {"-r", "200", "-gray", "-png", pdf, prefix}).isNull());
    QStringList lines;
    QStringList pages = QDir(QFileInfo(pdf).dir()).entryList({"page*.png"}, QDir::Files, QDir::Name);
    for (const QString& page : pages) {
      const QString path = QFileInfo(pdf).dir().filePath(page);
      const QString text = vlxtest::Run("tesseract", {path, "-", "-l", "rus", "--psm", "4"});
      for (const QString& l : text.split('\n'))
        if (!Normalized(l).isEmpty()) lines.append(Normalized(l));
      // Images left behind would match "page*.png" in a later call and mix their lines into
      // another document.
      QFile::remove(path);
    }
    return lines;
  }
  QString out;
  QStringList before;
};

TEST_F(Printing, DisplayedLinesPrintEachOnceInOrder) {
  QString paragraph;
  for (const char* w : {"Читатель", "оставил", "здесь", "длинный", "абзац", "который", "не", "помещается",
                        "в", "одну", "строку", "окна", "заметок", "и", "поэтому", "переносится", "на",
                        "несколько", "строк", "при", "показе"})
    paragraph += U(w) + ' ';
  memoForm->show();
  memoForm->SetNotesText(U("Заметки к главе 7\n") + paragraph.trimmed() + U("\nПоследняя строка 42\n"));
  // Taken before printing, as the reference for both the line breaks and the order on paper.
  const QStringList shown = memoForm->DisplayedLines();
  ASSERT_GE(shown.size(), 4) << "the paragraph wraps";
  memoForm->ui.printbut->click();

  const QStringList pdfs = NewPdfs(1);
  ASSERT_EQ(pdfs.size(), 1) << "one job";
  EXPECT_EQ(Pages(pdfs[0]), 1);
  const QStringList printed = ReadBack(pdfs[0]);
  // Equal counts show that no line was lost, repeated or broken differently, and make the indexing
  // below valid.
  ASSERT_EQ(printed.size(), shown.size()) << printed.join('|').toStdString();
  for (int i = 0; i < shown.size(); ++i) {
    const QString want = Normalized(shown[i]);
    // Allows OCR about one wrong character in eight, rounded down: a line of 17 characters may
    // differ by 2, while one shorter than 8 must match exactly.
    EXPECT_LE(Distance(printed[i], want), want.size() / 8)
        << "line " << i << ": printed '" << printed[i].toStdString() << "', shown '" << want.toStdString() << "'";
  }
}

TEST_F(Printing, ManyLinesGoOnNewPagesInOrder) {
  QStringList lines;
  // Padding to three digits (7 becomes "007") gives every line the fixed ending that the pattern
  // below looks for.
  for (int i = 1; i <= 120; ++i) lines.append(U("Строка номер %1").arg(i, 3, 10, QLatin1Char('0')));
  PrintLines(lines);
  const QStringList pdfs = NewPdfs(1);
  ASSERT_EQ(pdfs.size(), 1) << "one job";
  EXPECT_GE(Pages(pdfs[0]), 2);
  QList<int> numbers;
  for (const QString& l : ReadBack(pdfs[0])) {
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(\\d{3})\\s*$")).match(l);
    // A line without a readable number still takes a place as -1, so stray or misread lines break
    // the comparison instead of vanishing.
    numbers.append(m.hasMatch() ? m.captured(1).toInt() : -1);
  }
  QList<int> want;
  for (int i = 1; i <= 120; ++i) want.append(i);
  EXPECT_EQ(numbers, want);
}

TEST_F(Printing, LinesStayInsideThePageWithAWordProcessorsMargins) {
  QStringList lines;
  for (int i = 1; i <= 80; ++i) lines.append(U("Строка с полями номер %1").arg(i));
  PrintLines(lines);
  const QStringList pdfs = NewPdfs(1);
  ASSERT_EQ(pdfs.size(), 1);
  ASSERT_GE(Pages(pdfs[0]), 2) << "the first page is full";
  // What is printed on the first page, measured on the page drawn at 100
  // dots per inch: where its ink begins and ends.
  const QString prefix = QFileInfo(pdfs[0]).dir().filePath(QStringLiteral("margins"));
  ASSERT_FALSE(vlxtest::Run("pdftoppm", {"-r", "100", "-gray", "-png", "-f", "1", "-l", "1", pdfs[0], prefix}).isNull());
  const QStringList drawn = QDir(QFileInfo(pdfs[0]).dir()).entryList({"margins*.png"}, QDir::Files);
  ASSERT_EQ(drawn.size(), 1);
  // After the trim, %w and %h are the size of the ink, %X and %Y its offset, and %W and %H the
  // size of the whole page.
  const QString ink = vlxtest::Run("convert", {QFileInfo(pdfs[0]).dir().filePath(drawn[0]), "-trim", "-format",
                                               "%w %h %X %Y %W %H", "info:"});
  const QStringList v = ink.trimmed().split(' ');
  ASSERT_EQ(v.size(), 6) << ink.toStdString();
  const auto mm = [](const QString& px) { return px.toDouble() * 25.4 / 100; };
  const double left = mm(v[2]), top = mm(v[3]);
  // The far margins are what remains of the page after the offset and the ink. At 0.254 mm a
  // pixel, a page 827 wide with ink 600 wide starting at 79 leaves 148 pixels, about 37.6 mm.
  const double right = mm(v[4]) - left - mm(v[0]), bottom = mm(v[5]) - top - mm(v[1]);
  std::printf("printed margins: left %.1f mm, top %.1f mm, right %.1f mm, bottom %.1f mm\n", left, top, right,
              bottom);
  EXPECT_NEAR(mm(v[4]), 210, 1) << "A4";
  EXPECT_NEAR(mm(v[5]), 297, 1) << "A4";
  EXPECT_GE(left, 19.5);
  EXPECT_LE(left, 21.5);
  EXPECT_GE(top, 19.5);
  EXPECT_LE(top, 23);
  // No upper limit here: the lines are short and needn't reach the right margin.
  EXPECT_GE(right, 19.5);
  // A full page: its last line within a line or so of the bottom margin.
  EXPECT_GE(bottom, 19.5);
  EXPECT_LE(bottom, 28);
}

TEST_F(Printing, EmptyNotesMakeOneJobWithNoLines) {
  memoForm->show();
  memoForm->SetNotesText({});
  memoForm->ui.printbut->click();
  const QStringList pdfs = NewPdfs(1);
  ASSERT_EQ(pdfs.size(), 1);
  // NewPdfs returns as soon as one file is ready, so a second job gets a moment to show up before
  // the count.
  QThread::msleep(500);
  EXPECT_EQ(Pdfs().size(), before.size() + 1) << "exactly one job";
  EXPECT_EQ(Normalized(vlxtest::Run("pdftotext", {pdfs[0], "-"})), QString());
  EXPECT_TRUE(ReadBack(pdfs[0]).isEmpty());
}

TEST_F(Printing, APrinterThatTakesNoJobIsAnOutputError) {
  const QString printer = QPrinterInfo::defaultPrinterName();
  ASSERT_FALSE(vlxtest::Run("cupsreject", {printer}).isNull());
  // The destructor reopens the queue however the test ends; otherwise the tests that follow could
  // not print.
  struct Accept {
    QString printer;
    ~Accept() { vlxtest::Run("cupsaccept", {printer}); }
  } accept{printer};
  // Has to exist before printing, because its timer closes the message box while PrintLines is
  // still running.
  vlxtest::BoxCloser boxes;
  PrintLines({QStringLiteral("a line")});
  EXPECT_EQ(boxes.seen, QStringList{U("Ошибка в печати")});
  QThread::msleep(500);
  EXPECT_EQ(Pdfs(), before) << "nothing printed";
}

// Run without any printer (CUPS unreachable).
TEST(NoPrinter, PrintingIsAnOutputError) {
  // Outside the Printing fixture, so neither an output directory nor the notes window is required.
  vlxtest::BoxCloser boxes;
  PrintLines({QStringLiteral("a line")});
  EXPECT_EQ(boxes.seen, QStringList{U("Ошибка в печати")});
}

}  // namespace
