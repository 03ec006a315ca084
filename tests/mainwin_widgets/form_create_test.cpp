// The start-up sequence runs on a thread of its own while the main window and
// its web view come up; the window waits for it before it goes on, and shows
// what the sequence ended with.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestSupport.h"
#include "book/BookSettings.h"
#include "desktop/QtText.h"
#include "run/Globals.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

TEST(FormCreate, WindowHasWhatTheStartUpReadOnceItIsMade) {
  TForm1 form;
  const vlx::BookSettings& book = Book();
  ASSERT_FALSE(book.UnpackDir.empty());
  EXPECT_TRUE(Exists(book.UnpackDir + "/storage.vlx"));
  EXPECT_FALSE(Exists(book.UnpackDir + "/settings.ini"));
  ASSERT_FALSE(book.Zagolovok.empty());
  EXPECT_EQ(form.ui.rebr1->text(), vlx::ToQt(book.Zagolovok));
  EXPECT_EQ(form.ui.rebr4->text(), vlx::ToQt(book.TextLink));
  EXPECT_EQ(vlxtest::ShownHint(form.ui.webbut), vlx::ToQt(book.BrowserText));
  form.FormClose();
  EXPECT_FALSE(Exists(book.UnpackDir));
}

TEST(FormCreate, StartUpThatFailsShowsItsErrorWhileTheWindowIsMade) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  // The data folder cannot be made: a file stands where a folder must go.
  QFile blocker(tmp.path() + QStringLiteral("/file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const QByteArray before = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", (tmp.path() + QStringLiteral("/file/data")).toLocal8Bit());
  QStringList seen;
  {
    vlxtest::ModalCloser closer;
    TForm1 form;
    seen = closer.seen;
  }
  qputenv("XDG_DATA_HOME", before);
  ASSERT_EQ(seen.size(), 1) << seen.join(';').toStdString();
  EXPECT_TRUE(seen[0].startsWith(QLatin1String("ErrorBox|"))) << seen[0].toStdString();
  EXPECT_GT(seen[0].size(), int(sizeof "ErrorBox|")) << "the failure's own message";
  EXPECT_EQ(QDir(tmp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
            QStringList{QStringLiteral("file")});
}

}  // namespace
