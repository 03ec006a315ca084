#pragma once
// A greeting window of its own for each test, on a book package of the
// test's making in a private unpack folder.
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "../mainwin_widgets/TestSupport.h"
#include "GreetingSupport.h"
#include "book/BookSettings.h"
#include "book/cp1251.h"
#include "greeting/Tmultform.h"
#include "run/Globals.h"

namespace greetingtest {

class GreetingTest : public ::testing::Test {
protected:
  void SetUp() override {
    saved_ = Book();
    ASSERT_TRUE(unpack_.isValid());
    dir = unpack_.path().toStdString();
  }
  void TearDown() override {
    if (window) {
      window->stopFlash();
      window->stopMedia();
      window->hide();
    }
    window.reset();
    Book() = saved_;
  }
  // The book settings of a greeting of that kind and a package with the
  // streams, then a fresh window.
  void Book_(const std::string& kind, const std::vector<std::pair<std::u16string, std::string>>& streams) {
    vlx::BookSettings& b = Book();
    b.Media = true;
    b.KindMedia = kind;
    b.MultText = vlx::Utf8ToCp1251("Привет, Tester");
    b.col1 = "$00704214";
    b.col2 = "clWhite";
    b.col3 = "clYellow";
    b.UnpackDir = dir;
    WritePackage(dir, streams);
    window = std::make_unique<Tmultform>();
  }
  void ShowWindow() {
    window->show();
    ASSERT_TRUE(window->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  std::string dir;
  std::unique_ptr<Tmultform> window;

private:
  QTemporaryDir unpack_;
  vlx::BookSettings saved_;
};

}  // namespace greetingtest
