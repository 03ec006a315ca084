// The per-user store on QSettings, in a private config folder (this file
// holds the main of the shell tests).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <iterator>
#include <stdexcept>

#include "book/cp1251.h"
#include "run/QtRegistry.h"

namespace {

class QtRegistryTest : public ::testing::Test {
protected:
  void SetUp() override { qputenv("XDG_CONFIG_HOME", dir.path().toUtf8()); }
  QString ConfigText() {
    QFile f(dir.path() + "/Vellumex/Vellumex.conf");
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  QTemporaryDir dir;
};

TEST_F(QtRegistryTest, KeepsWindows1251TextsInTheConfigFile) {
  const std::string name = vlx::Utf8ToCp1251("Анна Петровна");
  {
    vlx::run::QtRegistry registry;
    registry.WriteString("Name", "Value", name);
    registry.WriteString("vlx-sample-0001", "Start", "P7");
  }
  vlx::run::QtRegistry again;
  EXPECT_EQ(again.ReadString("Name", "Value"), name);
  EXPECT_EQ(again.ReadString("vlx-sample-0001", "Start"), "P7");
  EXPECT_EQ(again.ReadString("vlx-sample-0001", "Memofile"), "");  // missing reads empty
  const QString text = ConfigText();
  EXPECT_TRUE(text.contains("[Name]")) << text.toStdString();
  EXPECT_TRUE(text.contains("[vlx-sample-0001]")) << text.toStdString();
}

TEST_F(QtRegistryTest, ABookIdentifierStaysOneGroup) {
  struct {
    std::string id;
  } cases[] = {{"a/b"}, {"..\\..\\x"}, {"50%"}, {""}, {vlx::Utf8ToCp1251("Книга/Том 1")}};
  {
    vlx::run::QtRegistry registry;
    for (const auto& c : cases) registry.WriteString(c.id, "Start", "P2");
    for (const auto& c : cases) EXPECT_EQ(registry.ReadString(c.id, "Start"), "P2") << c.id;
  }
  // Every identifier made one group of its own holding just its key.
  QSettings raw(dir.path() + "/Vellumex/Vellumex.conf", QSettings::IniFormat);
  const QStringList groups = raw.childGroups();
  EXPECT_EQ(groups.size(), int(std::size(cases))) << groups.join(' ').toStdString();
  for (const QString& g : groups) {
    raw.beginGroup(g);
    EXPECT_EQ(raw.allKeys(), QStringList{"Start"}) << g.toStdString();
    raw.endGroup();
  }
}

TEST_F(QtRegistryTest, AStoredStringEndsAtItsFirstNul) {
  {
    QSettings raw(dir.path() + "/Vellumex/Vellumex.conf", QSettings::IniFormat);
    raw.setValue("Name/Value", QStringLiteral("Ann") + QChar(0) + QStringLiteral("Bob"));
  }
  vlx::run::QtRegistry registry;
  EXPECT_EQ(registry.ReadString("Name", "Value"), "Ann");
}

TEST_F(QtRegistryTest, FilePathsKeepEveryCharacterOfTheirNames) {
  // Names windows-1251 cannot hold (é, 中) would come back as "?" through
  // the texts; a path keeps them.
  const std::string paths[] = {"/home/josé/中文/notes.txt", "/home/Иван/.local/share/vellumex/b.txt", ""};
  {
    vlx::run::QtRegistry registry;
    for (size_t i = 0; i < std::size(paths); ++i) registry.WriteFilePath("book" + std::to_string(i), "Memofile", paths[i]);
  }
  vlx::run::QtRegistry again;
  for (size_t i = 0; i < std::size(paths); ++i)
    EXPECT_EQ(again.ReadFilePath("book" + std::to_string(i), "Memofile"), paths[i]);
  // A Cyrillic path is the same value as text and as path.
  EXPECT_EQ(again.ReadString("book1", "Memofile"), vlx::Utf8ToCp1251(paths[1]));
  EXPECT_TRUE(ConfigText().contains(QString::fromUtf8("josé/中文"))) << ConfigText().toStdString();
}

TEST_F(QtRegistryTest, AWriteThatDoesNotReachTheDiskRaisesAndIsTakenBack) {
  // The file's place is taken by a folder: nothing can be written there.
  ASSERT_TRUE(QDir().mkpath(dir.path() + "/Vellumex/Vellumex.conf"));
  vlx::run::QtRegistry registry;
  try {
    registry.WriteString("Name", "Value", "Anna");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find((dir.path() + "/Vellumex/Vellumex.conf").toStdString()),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(registry.ReadString("Name", "Value"), "");
  EXPECT_EQ(vlx::run::QtRegistry().ReadString("Name", "Value"), "");
}

}  // namespace

int main(int argc, char** argv) {
  // The error box needs widgets, never a display (test discovery runs
  // without the tests' environment).
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
