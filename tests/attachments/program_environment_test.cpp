// Programs the reader starts get the environment the book was started
// with, also when a standalone book's launcher started the reader with
// variables of the runtime's: a recording program in a private desktop,
// started every way the reader starts one.
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>

#include "../support/WidgetTestSupport.h"
#include "desktop/Desktop.h"
#include "storage/payload.h"

namespace {

QString Home() { return QDir::homePath(); }
// The recorder creates this file and each case removes it first, so its presence alone tells that
// the program of the current case has run.
QString Recorded() { return Home() + "/program-env"; }

void WriteText(const QString& path, const QString& text) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(text.toUtf8());
}

// The recorded environment, by name.
std::map<std::string, std::string> RecordedEnvironment() {
  // A missing or unreadable record gives an empty map, which then fails the value checks of the
  // test instead of passing unnoticed.
  QFile f(Recorded());
  std::map<std::string, std::string> env;
  if (!f.open(QIODevice::ReadOnly)) return env;
  for (const QByteArray& line : f.readAll().split('\n')) {
    const int eq = line.indexOf('=');
    // The split is at the first '=', so "A=b=c" gives A the value "b=c". Requiring eq > 0 drops
    // the empty piece after the last line feed and lines without a name.
    if (eq > 0) env[line.left(eq).toStdString()] = line.mid(eq + 1).toStdString();
  }
  return env;
}

class ProgramEnvironmentTest : public ::testing::Test {
protected:
  void SetUp() override {
    recorder = Home() + "/env-recorder.sh";
    // The output goes to a temporary name and is renamed when env has finished. The test waits
    // only for the final name to exist, so writing there directly could let it read half a record.
    WriteText(recorder, "#!/bin/sh\nenv >'" + Recorded() + ".tmp' && mv '" + Recorded() + ".tmp' '" + Recorded() + "'\n");
    QFile::setPermissions(recorder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    WriteText(QFile::decodeName(qgetenv("XDG_DATA_HOME")) + "/applications/vlx-env-recorder.desktop",
              "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder + " %f\n");
    WriteText(QFile::decodeName(qgetenv("XDG_CONFIG_HOME")) + "/mimeapps.list",
              "[Default Applications]\napplication/pdf=vlx-env-recorder.desktop\n"
              "x-scheme-handler/http=vlx-env-recorder.desktop\n");
    document = Home() + "/document.pdf";
    // QFile::copy refuses to overwrite, so a document left by an earlier SetUp counts as success
    // too.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VLX_SOURCE_DIR "/examples/sample/package/Pdf.pdf"), document) ||
                QFile::exists(document));

    // What the launcher set for the reader and what it recorded; the book
    // was started with the user's own registry, on Wayland, with a browser.
    mine = (Home() + "/my registry.bin").toStdString();
    Set("BROWSER", recorder.toStdString());
    Set("GST_PLUGIN_SYSTEM_PATH_1_0", "/runtime/lib/gstreamer-1.0");
    Set("GST_REGISTRY_1_0", "/runtime/gstreamer-registry.bin");
    Set("QT_QPA_PLATFORM", "xcb");
    Set("VELLUMEX_BOOK", "/books/Book");
    // The names listed here are the launcher's own changes. One with a VELLUMEX_LAUNCHER_WAS_
    // partner is expected back with that value; GST_PLUGIN_SYSTEM_PATH_1_0 has none and must be
    // absent from the started program.
    Set("VELLUMEX_LAUNCHER_SET", "VELLUMEX_BOOK QT_QPA_PLATFORM GST_PLUGIN_SYSTEM_PATH_1_0 GST_REGISTRY_1_0");
    Set("VELLUMEX_LAUNCHER_WAS_QT_QPA_PLATFORM", "wayland");
    Set("VELLUMEX_LAUNCHER_WAS_GST_REGISTRY_1_0", mine);
    // This has to follow the Set calls, since it works on the environment as it stands. TearDown
    // calls it again once the old values are back.
    vlx::desktop::KeepProgramEnvironment();
    vlx::desktop::InstallAddressOpener();
  }
  void TearDown() override {
    for (const auto& [name, value] : saved) {
      // An empty optional means the variable did not exist, which differs from one set to an empty
      // string, so it is removed.
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    vlx::desktop::KeepProgramEnvironment();
    for (const char* scheme : {"http", "https", "mailto"}) QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    vlx::Payload::UseForSelf("");
  }

  void Set(const std::string& name, const std::string& value) {
    // Only the first Set of a name saves the old value; a second one would otherwise save the
    // test's own value and TearDown would restore that.
    if (!saved.count(name)) {
      const char* before = std::getenv(name.c_str());
      saved[name] = before ? std::optional<std::string>(before) : std::nullopt;
    }
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  QString recorder, document;
  std::string mine;
  std::map<std::string, std::optional<std::string>> saved;
};

TEST_F(ProgramEnvironmentTest, EveryProgramTheReaderStartsGetsTheBooksOwnEnvironment) {
  const struct {
    const char* what;
    std::function<bool()> start;
  } starts[] = {
      {"a file in its default program (GIO)", [&] { return vlx::desktop::OpenFile(document); }},
      {"a web address (xdg-open)", [] { return vlx::desktop::OpenBookAddress("http://vellumex.example/"); }},
      {"a mail address (xdg-open)", [] { return vlx::desktop::OpenMailAddress("author@example.org"); }},
      {"a web address without xdg-open (GIO)",
       [&] {
         // Found nowhere on the reader's own path.
         const std::string path = std::getenv("PATH");
         ::setenv("PATH", QFile::encodeName(Home()).constData(), 1);
         // The result is held in a variable so that PATH is restored before returning; the next
         // case must not run with the narrowed one.
         const bool handed = vlx::desktop::OpenBookAddress("http://vellumex.example/");
         ::setenv("PATH", path.c_str(), 1);
         return handed;
       }},
      {"the book started anew",
       [&] {
         // The recorder takes the place of the book's own file. This stays in force until
         // TearDown, so a case added after it would inherit it.
         vlx::Payload::UseForSelf(QFile::encodeName(recorder).toStdString());
         return vlx::desktop::StartOwnProgram();
       }},
  };
  for (const auto& s : starts) {
    SCOPED_TRACE(s.what);
    // Without this the wait below would be satisfied at once by the record of the previous case.
    QFile::remove(Recorded());
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(vlxtest::WaitUntil([] { return QFile::exists(Recorded()); }, 15000));
    const std::map<std::string, std::string> env = RecordedEnvironment();
    EXPECT_EQ(env.count("GST_PLUGIN_SYSTEM_PATH_1_0"), 0u);
    // The count comes first because at() throws for an absent name; absence reads as "" and fails
    // the comparison.
    EXPECT_EQ(env.count("GST_REGISTRY_1_0") ? env.at("GST_REGISTRY_1_0") : "", mine);
    EXPECT_EQ(env.count("QT_QPA_PLATFORM") ? env.at("QT_QPA_PLATFORM") : "", "wayland");
    EXPECT_EQ(env.count("HOME") ? env.at("HOME") : "", Home().toStdString());
    // rfind with position 0 can match only at the start, so 0 means the name begins with the
    // prefix.
    for (const auto& [name, value] : env) EXPECT_NE(name.rfind("VELLUMEX_", 0), 0u) << name << "=" << value;
  }
}

}  // namespace
