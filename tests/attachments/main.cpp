// A private desktop for the attachments: its own data and config folders,
// the system's type database and nothing else of the system's, so the only
// programs are the ones a test registers.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

#include "../support/WidgetTestSupport.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QTemporaryDir home;
  if (!home.isValid()) return 2;
  const QString h = home.path();
  const auto set = [](const char* name, const QString& value) {
    ::setenv(name, QFile::encodeName(value).constData(), 1);
  };
  vlxtest::UsePrivateHome(h);
  set("XDG_DATA_DIRS", h + "/system");
  set("XDG_CONFIG_DIRS", h + "/system-config");
  for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
    ::unsetenv(name);
  for (const char* dir : {"/config", "/data/applications", "/cache", "/system", "/system-config"})
    QDir().mkpath(h + dir);
  // File types are found from the content with the system's database.
  if (!QFile::link(QStringLiteral("/usr/share/mime"), h + "/system/mime")) return 2;

  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);  // also when the tests are listed
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
