// A book's texts and the reader's name are shown as they are wherever they
// appear: a text that looks like markup (a picture of /dev/zero would hang
// the reader) is never taken for it by a label, a hint or a message box.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "book/BookSettings.h"
#include "book/cp1251.h"
#include "companions/TForm3.h"
#include "companions/TForm4.h"
#include "companions/TmemoForm.h"
#include "desktop/ErrorBox.h"
#include "greeting/Tmultform.h"
#include "run/Globals.h"
#include "run/QtRegistry.h"
#include "storage/payload.h"
#include "viewer/BookPage.h"

using vlxtest::U;

namespace {

// Markup that a rich-text label would act on.
const char kTag[] = "<img src=/dev/zero><b>Книга</b>";
const char kName[] = "<i>Ivan</i> &amp; Co";

void Write(const std::string& path, const std::string& utf8) {
  std::ofstream(path, std::ios::binary) << vlx::Utf8ToCp1251(utf8);
}

// The sample book with every text it shows holding markup.
std::string BuildTaggedBook(const QString& dir) {
  const std::string root = dir.toStdString();
  const std::string src = root + "/src";
  const std::string copy = "cp -r '" VLX_SOURCE_DIR "/examples/sample' '" + src + "'";
  if (std::system(copy.c_str()) != 0) return {};
  const std::string t = kTag;
  Write(src + "/package/settings.ini",
        "[Ebook]\r\nMedia=1\r\nKindMedia=Audio\r\nMultText=" + t + "\r\n[Info]\r\nProektName=" + t + "\r\nName=" +
            t + "\r\nSait=" + t + "\r\nEmail=" + t + "\r\nTel=" + t + "\r\nPhoto=1\r\n[Browser]\r\nLink=1\r\nText=" + t +
            "\r\n");
  Write(src + "/advblock.ini", "[Rebrand]\r\nZagolovok=" + t + "\r\nString1=" + t + "\r\nString2=" + t +
                                   "\r\nTextLink=" + t + "\r\nBrandLink=1\r\n");
  const std::string book = root + "/Book";
  const std::string build = VLX_BINARY_DIR "/tools/vlxbook/vlxbook build '" + src + "' -o '" + book +
                            "' --reader '" VLX_BINARY_DIR "/app/vellumex-book' >/dev/null 2>&1";
  return std::system(build.c_str()) == 0 ? book : std::string();
}

class PlainTextTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    const std::string book = BuildTaggedBook(dir.path());
    ASSERT_FALSE(book.empty()) << "the tagged book was not built";
    vlx::run::QtRegistry().WriteString("Name", "Value", vlx::Utf8ToCp1251(kName));
    vlx::Payload::UseForSelf(book);
    form = new TForm1;
    Form1 = form;
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  }
  void TearDown() override {
    if (Form3) Form3->hide();
    if (form) {
      if (form->isVisible()) form->close();
      delete form;
    }
    Form1 = nullptr;
    vlx::run::QtRegistry().WriteString("Name", "Value", vlx::NoNameText());
    vlx::Payload::UseForSelf(VLX_BINARY_DIR "/examples/SampleBook");
  }

  QTemporaryDir dir;
  TForm1* form = nullptr;
};

TEST_F(PlainTextTest, EveryLabelHintAndBoxShowsItsTextAsItIs) {
  Form3->show();
  // A greeting window of this book's own: the shared one was prepared by
  // another book.
  Tmultform greeting;
  greeting.show();
  QApplication::processEvents();

  const QString tag = U(kTag);
  const QString name = U(kName);
  struct Shown {
    const char* what;
    QString text;
    QString expected;
  };
  const Shown cases[] = {
      {"title", form->ui.proektname->text(), tag},
      {"reader's name", vlxtest::ShownName(form->ui.userlabel), name},
      {"advert heading", form->ui.rebr1->text(), tag},
      {"advert line 1", form->ui.rebr2->text(), tag},
      {"advert line 2", form->ui.rebr3->text(), tag},
      {"advert link", form->ui.rebr4->text(), tag},
      {"web-site hint", vlxtest::ShownHint(form->ui.webbut), tag},
      {"author", Form3->findChild<QLabel*>("authorlabel")->text(), tag},
      {"site", Form3->findChild<QLabel*>("saitlabel")->text(), tag},
      {"e-mail", Form3->findChild<QLabel*>("emlabel")->text(), tag},
      {"telephone", Form3->findChild<QLabel*>("tellabel")->text(), tag},
      {"greeting caption", greeting.findChild<QLabel*>("Label1")->text(), tag},
  };
  for (const Shown& c : cases) EXPECT_EQ(c.text, c.expected) << c.what;

  // Every label of every window of the reader takes its text as plain text.
  for (QWidget* window : {static_cast<QWidget*>(form), static_cast<QWidget*>(memoForm),
                          static_cast<QWidget*>(Form3), static_cast<QWidget*>(Form4),
                          static_cast<QWidget*>(&greeting)})
    for (QLabel* label : window->findChildren<QLabel*>())
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << window->objectName().toStdString() << "/"
                                                    << label->objectName().toStdString();

  // The message boxes: a page link naming markup, and the refusals that
  // begin with the reader's name.
  QStringList texts;
  QList<Qt::TextFormat> formats;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      texts << box->text();
      formats << box->textFormat();
      box->close();
    }
  });
  closer.start(20);
  vlx::desktop::ShowErrorBox(std::runtime_error(vlx::Utf8ToCp1251(std::string("Resource ") + kTag + " not found")));
  vlx::desktop::ShowMessage(name + U(", в издании нет WORD-файла"));
  ASSERT_EQ(texts.size(), 2);
  EXPECT_EQ(texts[0], U("Resource ") + tag + U(" not found"));
  EXPECT_EQ(texts[1], name + U(", в издании нет WORD-файла"));
  for (Qt::TextFormat f : formats) EXPECT_EQ(f, Qt::PlainText);
}

}  // namespace
