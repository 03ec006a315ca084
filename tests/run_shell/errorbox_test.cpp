// The standard error box shows the core's messages as the windows-1251 text
// they are: nothing is guessed from the bytes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "book/Messages.h"
#include "desktop/ErrorBox.h"

namespace {

// The text of the error box that the call opens (and that is closed again).
QString BoxText(const std::function<void()>& open) {
  QString text;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      text = box->text();
      box->close();
    }
  });
  timer.start(10);
  open();
  return text;
}

TEST(ErrorBox, ShowsTheCoresMessagesAsWindows1251) {
  const struct {
    const char* name;
    std::string message;
    QString shown;
  } kCases[] = {
      // windows-1251 bytes that happen to form UTF-8 ("ит").
      {"ValueThatLooksLikeUtf8", "'\xD0\xB8\xD1\x82' is not a valid integer value",
       QString::fromUtf8("'РёС‚' is not a valid integer value")},
      {"FileOfAnOddName", vlx::FileErrorMessage("Cannot write file", "/tmp/\xD0\x98\xFF/x", EFBIG),
       QString::fromUtf8("Cannot write file \"/tmp/И\\xFF/x\". ") + QString::fromUtf8(std::strerror(EFBIG))},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(BoxText([&] { vlx::desktop::ShowErrorBox(std::runtime_error(c.message)); }).toStdString(),
              c.shown.toStdString())
        << c.name;
  }
}

}  // namespace
