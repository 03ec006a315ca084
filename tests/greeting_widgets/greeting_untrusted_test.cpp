// The movie is untrusted: whatever it calls, the greeting's page reaches
// nothing outside its own files, starts nothing on the desktop and cannot
// speak for the player. Movies of our SWF writer make the calls as they load
// and at every loop; a listener on 127.0.0.1 and a desktop handler for ssh:
// addresses record whatever would get out.
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSlider>
#include <QTcpServer>
#include <QTcpSocket>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>

#include "GreetingFixture.h"
#include "greeting/FlashPlayer.h"

namespace greetingtest {
namespace {

using vlxtest::Pause;
using vlxtest::WaitUntil;

// Records every connection made to it, and the request line when one comes;
// answers each request with a 404.
class Listener : public QObject {
public:
  Listener() {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        const int i = int(heard.size());
        heard.append(QStringLiteral("a connection"));
        connect(s, &QTcpSocket::readyRead, s, [this, s, i] {
          QByteArray line = s->readAll().split('\n').value(0).trimmed().left(120);
          for (char& c : line)
            if (c < 0x20 || c > 0x7e) c = '.';  // a TLS handshake is no text
          if (heard[i] == QLatin1String("a connection")) heard[i] = QString::fromLatin1(line);
          // Answered at once, so that the next call comes as soon as it is made.
          s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
          s->disconnectFromHost();
        });
      }
    });
  }
  std::string Url(const char* path, const char* scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(server_.serverPort()) + "/" + path;
  }
  QString Heard() const { return heard.join(QLatin1String(" | ")); }
  QStringList heard;

private:
  QTcpServer server_;
};

// The desktop's handler of ssh: addresses, registered in the run's own XDG
// folders; it writes down what it is asked to open.
class SshHandler {
public:
  SshHandler() {
    const QString home = QDir::homePath();
    const QString config = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
    const QString applications = QFile::decodeName(qgetenv("XDG_DATA_HOME")) + "/applications";
    log_ = home + "/ssh-started.txt";
    script_ = home + "/ssh-recorder.sh";
    entry_ = applications + "/vlx-ssh-recorder.desktop";
    list_ = config + "/mimeapps.list";
    QDir().mkpath(applications);
    QDir().mkpath(config);
    QFile::remove(log_);
    Write(script_, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log_ + "'\n");
    QFile::setPermissions(script_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Write(entry_, "[Desktop Entry]\nType=Application\nName=Ssh recorder\nExec=" + script_ +
                      " %u\nMimeType=x-scheme-handler/ssh;\n");
    Write(list_, "[Default Applications]\nx-scheme-handler/ssh=vlx-ssh-recorder.desktop\n");
  }
  ~SshHandler() {
    for (const QString& f : {log_, script_, entry_, list_}) QFile::remove(f);
  }
  // What it was asked to open, a line each.
  QString Started() const {
    QFile f(log_);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
  }
  void Forget() const { QFile::remove(log_); }

private:
  static void Write(const QString& path, const QString& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(text.toUtf8());
  }
  QString log_, script_, entry_, list_;
};

class UntrustedMovie : public GreetingTest {
protected:
  static constexpr int kFrames = 12;  // half a second a loop
  static constexpr int kRate = 24;

  // A window showing a movie that makes these calls, stopped at its start.
  void ShowMovie(const std::vector<SwfCall>& calls) {
    const std::string swf = dir + "/made.swf";
    ASSERT_EQ(MakeSwf(swf, kFrames, kRate, calls), "");
    const std::string bytes = ReadAll(swf);
    ::unlink(swf.c_str());
    Book_("Video", {{u"Videopr.swf", bytes}});
    ShowWindow();
    ASSERT_TRUE(WaitUntil([&] { return flash().framesShown() >= 1; }, 20000)) << "the movie did not load";
  }
  vlx::greeting::FlashPlayer& flash() { return *window->ui.Flash1; }
  QVariant Js(const QString& script) {
    QVariant result;
    bool done = false;
    flash().view()->page()->runJavaScript(script, [&](const QVariant& v) {
      result = v;
      done = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return done; }, 5000)) << script.toStdString();
    return result;
  }
  bool PageSaysPlaying() { return Js(QStringLiteral("vlx.isPlaying()")).toBool(); }
  // Clicks the movie, as a reader may: what the page does next counts as
  // the reader's doing.
  void ClickMovie() {
    QWidget* target = flash().view()->focusProxy() ? flash().view()->focusProxy() : flash().view();
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(400, 300));
  }

  // Opened, stopped before Play, playing over several loops, stopped and
  // loaded again: check() after each, with time for a request to come.
  void Watch(const std::function<void(const char* when)>& check) {
    Pause(1500);
    check("the window open, before Play");
    ClickMovie();
    Pause(1000);
    check("clicked, before Play");
    window->ui.playbut->click();
    EXPECT_TRUE(WaitUntil([&] { return PageSaysPlaying(); }, 5000)) << "it plays";
    ClickMovie();
    Pause(2000);
    check("playing, four loops");
    const int shown = flash().framesShown();
    window->ui.stopbut->click();
    EXPECT_TRUE(WaitUntil([&] { return flash().framesShown() == shown + 1; }, 10000)) << "loaded again";
    Pause(1000);
    check("stopped and loaded again");
  }
};


TEST_F(UntrustedMovie, ReachesNothingOnTheNetwork) {
  Listener net;
  ShowMovie({{"loadVariables", net.Url("loadVariables"), "_root"},
             {"loadVariablesNum", net.Url("loadVariablesNum"), "0"},
             {"loadMovieNum", net.Url("loadMovieNum.swf"), "1"},
             {"loadMovieNum", net.Url("loadMovieNum-https.swf", "https"), "2"},
             {"getURL", net.Url("getURL-blank"), "_blank"},
             {"getURL", net.Url("getURL-named"), "greeting"},
             {"getURL", net.Url("getURL-https", "https"), "_blank"},
             {"getURL2", net.Url("getURL2-self"), "_self"},
             {"getURL2", net.Url("getURL2-top"), "_top"},
             {"getURL", "javascript:void(new Image().src='" + net.Url("javascript") + "')", ""},
             // Last: it would put the remote movie in place of this one.
             {"loadMovie", net.Url("loadMovie.swf"), "_root"}});
  Watch([&](const char* when) { EXPECT_TRUE(net.heard.isEmpty()) << when << ": " << net.Heard().toStdString(); });
  EXPECT_EQ(flash().TotalFrames(), kFrames) << "its own movie still";
}

TEST_F(UntrustedMovie, StartsNoProgramOfTheDesktop) {
  SshHandler ssh;
  // The handler does start for the desktop's own opener.
  ASSERT_EQ(Sh("xdg-open ssh://tester@127.0.0.1/desktop >/dev/null 2>&1"), 0);
  ASSERT_TRUE(WaitUntil([&] { return !ssh.Started().isEmpty(); }, 5000));
  EXPECT_EQ(ssh.Started(), QLatin1String("ssh://tester@127.0.0.1/desktop"));
  ssh.Forget();

  ShowMovie({{"getURL", "ssh://tester@127.0.0.1/none", ""},
             {"getURL", "ssh://tester@127.0.0.1/self", "_self"},
             {"getURL", "ssh://tester@127.0.0.1/blank", "_blank"},
             {"getURL", "ssh://tester@127.0.0.1/named", "greeting"},
             {"getURL2", "ssh://tester@127.0.0.1/top", "_top"},
             {"loadVariablesNum", "ssh://tester@127.0.0.1/variables", "0"},
             {"loadMovieNum", "ssh://tester@127.0.0.1/movie", "1"}});
  Watch([&](const char* when) { EXPECT_EQ(ssh.Started(), QString()) << when; });
}

TEST_F(UntrustedMovie, CannotSpeakForThePlayer) {
  const std::string error = "vlxplayer://greeting/report/error?message=Forged%20by%20the%20movie";
  vlxtest::ModalCloser closer;
  ShowMovie({{"getURL", error, ""},
             {"getURL", error, "_self"},
             {"getURL", error, "_blank"},
             {"getURL", error, "greeting"},
             {"getURL2", error, "_top"},
             {"loadVariables", error, "_root"},
             {"loadVariablesNum", "vlxplayer://greeting/report/metadata?frames=999&rate=1", "0"},
             {"loadMovieNum", "vlxplayer://greeting/report/frame", "1"},
             {"loadMovieNum", "vlxplayer://greeting/report/ready", "2"}});
  Watch([&](const char* when) {
    EXPECT_TRUE(closer.seen.isEmpty()) << when << ": " << closer.seen.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(flash().TotalFrames(), kFrames) << when;
    EXPECT_EQ(window->ui.trbar->maximum(), kFrames) << when;
  });
  EXPECT_EQ(flash().framesShown(), 2) << "the loads' own first frames only";

  // The window works as ever.
  window->ui.playbut->click();
  EXPECT_TRUE(WaitUntil([&] { return PageSaysPlaying(); }, 5000));
  Pause(300);
  EXPECT_GT(window->ui.trbar->value(), 0);
  window->ui.pausebut->click();
  EXPECT_TRUE(WaitUntil([&] { return !PageSaysPlaying(); }, 5000));
  window->ui.closebut->click();
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(closer.seen.isEmpty()) << closer.seen.join(QLatin1Char(',')).toStdString();
}

// The page itself, past Ruffle: whatever a script of it asked for, it loads
// nothing but its own files, frames none, and hands no address to the desktop.
TEST_F(UntrustedMovie, ThePageLoadsNothingButItsOwnFiles) {
  Listener net;
  SshHandler ssh;
  vlxtest::ModalCloser closer;
  ShowMovie({});
  Js(QStringLiteral("window.addEventListener('message', function (e) { window.framed = String(e.data); }); 1"));
  ClickMovie();  // what follows may count as the reader's doing
  const QString http = QString::fromStdString(net.Url("page"));
  const QString frame = QStringLiteral(
      "(function (src) { const f = document.createElement('iframe'); f.src = src; document.body.appendChild(f); })");
  const QString scripts[] = {
      "fetch('" + http + "-fetch', {mode: 'no-cors'}).catch(function () {})",
      "const x = new XMLHttpRequest(); x.open('GET', '" + http + "-xhr'); x.send()",
      "new Image().src = '" + http + "-image'",
      "const s = document.createElement('script'); s.src = '" + http + "-script'; document.head.appendChild(s)",
      "new WebSocket('" + QString::fromStdString(net.Url("page-socket", "ws")) + "')",
      frame + "('" + http + "-frame')",
      frame + "('data:text/html,<script>parent.postMessage(\"data frame\", \"*\")</script>')",
      frame + "('ssh://tester@127.0.0.1/frame')",
      "window.open('" + http + "-window')",
      "window.open('ssh://tester@127.0.0.1/window')",
      "location.href = 'ssh://tester@127.0.0.1/page'",
  };
  for (const QString& script : scripts) Js(QLatin1Char('{') + script + QStringLiteral("; } 1"));
  Pause(2000);
  EXPECT_TRUE(net.heard.isEmpty()) << net.Heard().toStdString();
  EXPECT_EQ(Js(QStringLiteral("String(window.framed)")).toString(), QLatin1String("undefined"));
  EXPECT_EQ(ssh.Started(), QString());
  EXPECT_TRUE(closer.seen.isEmpty()) << closer.seen.join(QLatin1Char(',')).toStdString();
  EXPECT_EQ(flash().view()->url(), QUrl(QStringLiteral("vlxplayer://greeting/host.html")));
}

}  // namespace
}  // namespace greetingtest
