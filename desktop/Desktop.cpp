// GIO first: its headers use the word Qt defines as "signals".
#include "desktop/GioCalls.h"

#include "desktop/Desktop.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "desktop/Addresses.h"
#include "desktop/ProgramEnvironment.h"
#include "desktop/QtText.h"
#include "storage/payload.h"

extern char** environ;

namespace vlx::desktop {
namespace {

constexpr int kQueryTimeoutMs = 10000;

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

bool g_kept = false;

std::vector<std::string>& Kept() {
  static std::vector<std::string> env;
  return env;
}

const std::vector<std::string>& Programs() {
  if (!g_kept) KeepProgramEnvironment();
  return Kept();
}

QProcessEnvironment ProgramProcessEnvironment() {
  QProcessEnvironment env;
  for (const std::string& entry : Programs()) {
    const size_t eq = entry.find('=');
    if (eq != std::string::npos)
      env.insert(QString::fromLocal8Bit(entry.substr(0, eq).c_str()), QString::fromLocal8Bit(entry.substr(eq + 1).c_str()));
  }
  return env;
}

// GIO starts a program with the launch context's environment: this
// process's, made the programs' one.
GAppLaunchContext* ProgramLaunchContext(const GioCalls& gio) {
  GAppLaunchContext* context = gio.app_launch_context_new();
  std::set<std::string> names;
  for (const std::string& entry : Programs()) {
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    names.insert(entry.substr(0, eq));
    gio.app_launch_context_setenv(context, entry.substr(0, eq).c_str(), entry.c_str() + eq + 1);
  }
  for (const std::string& entry : CurrentEnvironment()) {
    const std::string name = entry.substr(0, entry.find('='));
    if (!names.count(name)) gio.app_launch_context_unsetenv(context, name.c_str());
  }
  return context;
}

// Opens what QDesktopServices::openUrl hands it as the desktop would
// (xdg-open, else the scheme's default program as GIO finds it), with the
// programs' environment.
class AddressOpener : public QObject {
  Q_OBJECT
public:
  static constexpr const char* kSchemes[] = {"http", "https", "mailto"};
  using QObject::QObject;
  ~AddressOpener() override {
    for (const char* scheme : kSchemes) QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
  }
public slots:
  void open(const QUrl& url) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty()) {
      const GioCalls* gio = Gio();
      if (!gio) return;
      GAppLaunchContext* context = ProgramLaunchContext(*gio);
      gio->app_info_launch_default_for_uri(url.toEncoded().constData(), context, nullptr);
      gio->object_unref(context);
      return;
    }
    QProcess xdgOpen;
    xdgOpen.setProgram(program);
    xdgOpen.setArguments({QString::fromLatin1(url.toEncoded())});
    xdgOpen.setProcessEnvironment(ProgramProcessEnvironment());
    xdgOpen.setStandardInputFile(QProcess::nullDevice());
    xdgOpen.startDetached();
  }
};

// The first line xdg-mime prints, or "" when it fails.
QString XdgMime(const QStringList& args) {
  QProcess p;
  p.setProcessEnvironment(ProgramProcessEnvironment());
  p.start(QStringLiteral("xdg-mime"), args);
  if (!p.waitForFinished(kQueryTimeoutMs)) {
    p.kill();
    p.waitForFinished();
    return {};
  }
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
  const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
  return out.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char(';'), 0, 0).trimmed();
}

}  // namespace

void KeepProgramEnvironment() {
  Kept() = ProgramEnvironment(CurrentEnvironment());
  g_kept = true;
}

void InstallAddressOpener() {
  static AddressOpener* opener = new AddressOpener(QCoreApplication::instance());
  for (const char* scheme : AddressOpener::kSchemes) QDesktopServices::setUrlHandler(QLatin1String(scheme), opener, "open");
}

bool StartOwnProgram() {
  // The book, which is not this program when it runs from a runtime.
  const std::string path = Payload::SelfFile();
  if (path.empty()) return false;
  char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
  std::vector<char*> envp;
  for (const std::string& entry : Programs()) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  // A child in a session of its own starts the program and ends at once, so
  // nothing waits for the new instance. Between fork and exec only
  // async-signal-safe calls: this process has threads.
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::setsid();
    const pid_t program = ::fork();
    if (program == 0) {
      ::execve(argv[0], argv, envp.data());
      ::_exit(127);
    }
    ::_exit(program < 0 ? 1 : 0);
  }
  int status = 0;
  pid_t got;
  do got = ::waitpid(child, &status, 0);
  while (got < 0 && errno == EINTR);
  // Reaped by someone else's handler: it ran all the same.
  if (got < 0) return errno == ECHILD;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool OpenBookAddress(std::string_view link) {
  if (!IsWebOrMailAddress(link)) return false;
  return QDesktopServices::openUrl(QUrl(ToQt(link)));
}

bool OpenWebSite(std::string_view site) {
  const std::string address = WebSiteAddress(site);
  if (address.empty()) return false;
  return QDesktopServices::openUrl(QUrl(ToQt(address)));
}

bool OpenMailAddress(std::string_view email) {
  return QDesktopServices::openUrl(QUrl(ToQt(MailAddress(email))));
}

QString FileType(const QString& path) {
  return XdgMime({QStringLiteral("query"), QStringLiteral("filetype"), path});
}

QString DefaultProgram(const QString& mimeType) {
  if (mimeType.isEmpty()) return {};
  return XdgMime({QStringLiteral("query"), QStringLiteral("default"), mimeType});
}

namespace {

bool Fail(QString* error, const QString& why) {
  if (error) *error = why;
  return false;
}

}  // namespace

bool OpenFile(const QString& path, QString* error) {
  const QString type = FileType(path);
  const QString program = DefaultProgram(type);
  if (program.isEmpty()) return Fail(error, QStringLiteral("No program is set up for files of type %1").arg(type));
  return OpenFileWith(path, program, error);
}

bool OpenFileWith(const QString& path, const QString& program, QString* error) {
  // GIO finds the entry where the desktop does and reports a program that
  // cannot be started; xdg-open would wait for the program to end instead.
  const GioCalls* gio = Gio();
  if (!gio) return Fail(error, QStringLiteral("GIO (libgio-2.0.so.0), which starts programs, cannot be opened"));
  GDesktopAppInfo* app = gio->desktop_app_info_new(program.toUtf8().constData());
  if (!app) return Fail(error, QStringLiteral("The program %1 is not installed").arg(program));
  GFile* file = gio->file_new_for_path(QFile::encodeName(path).constData());
  GList* files = g_list_append(nullptr, file);
  GError* gerror = nullptr;
  GAppLaunchContext* context = ProgramLaunchContext(*gio);
  // A desktop entry is its application info (GAppInfo is its interface).
  const bool ok = gio->app_info_launch(reinterpret_cast<GAppInfo*>(app), files, context, &gerror);
  gio->object_unref(context);
  QString why;
  if (!ok) why = gerror ? QString::fromUtf8(gerror->message) : QStringLiteral("The program did not start");
  if (gerror) g_error_free(gerror);
  g_list_free(files);
  gio->object_unref(file);
  gio->object_unref(app);
  return ok || Fail(error, why);
}

}  // namespace vlx::desktop

#include "Desktop.moc"
