// Main of the notes window's tests: a private home with its own XDG folders,
// the book's colours, and the notes window.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

#include "book/BookSettings.h"
#include "companions/TmemoForm.h"
#include "run/Globals.h"
#include "support.h"

QString vlxtest::HomeDir;

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QTemporaryDir home;
  if (!home.isValid()) return 2;
  vlxtest::HomeDir = home.path();
  vlxtest::UsePrivateHome(home.path());
  for (const char* sub : {"config", "data", "cache", "unpack"}) QDir().mkpath(home.path() + "/" + sub);
  const QByteArray h = QFile::encodeName(home.path());

  vlx::BookSettings& book = Book();
  book.BookId = "vlx-test-book";
  book.WindowsDir = (h + "/data").toStdString();
  book.UnpackDir = (h + "/unpack").toStdString();
  book.ReaderName = "Tester";
  book.col1 = "$00704214";
  book.col2 = "clYellow";
  book.col3 = "$000000FF";

  // No web view here: Qt's offscreen platform unless told otherwise.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  memoForm = new TmemoForm;
  const int rc = RUN_ALL_TESTS();
  delete memoForm;
  return rc;
}
