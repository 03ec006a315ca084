// Book pages are offline: whatever a page of the book tries (make_offline_book.py),
// nothing reaches the logger on 127.0.0.1 but the link the reader clicks.
// No address starts a program of the desktop but a mail address the reader
// clicks, and the reader's name is text in the pages. Web pages stay web
// pages: their own requests, redirects and navigations go on.
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>

#include "ViewerFixture.h"
#include "book/BookSettings.h"
#include "book/Registry.h"
#include "book/cp1251.h"
#include "viewer/StartPage.h"

using vlxtest::Js;
using vlxtest::U;
using vlxtest::WaitUntil;
using vlxtest::WebSite;

namespace {

QString XdgMime(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("xdg-mime"), args);
  if (!p.waitForFinished(10000)) return {};
  return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

void WriteFile(const QString& path, const QByteArray& text) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(text);
}

// The desktop's programs for ssh: and mailto: addresses, in the private
// XDG folders: each writes the address it was started with into its log.
class RecordingHandlers {
public:
  RecordingHandlers() {
    const QString home = QDir::homePath();
    const QString apps = QFile::decodeName(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/applications");
    QDir().mkpath(apps);
    for (const char* scheme : {"ssh", "mailto"}) {
      const QString log = Log(scheme);
      QFile::remove(log);
      const QString recorder = home + QStringLiteral("/record-%1.sh").arg(QLatin1String(scheme));
      WriteFile(recorder, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(log) + "'\n");
      QFile::setPermissions(recorder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      const QString entry = QStringLiteral("vlx-record-%1.desktop").arg(QLatin1String(scheme));
      WriteFile(apps + QLatin1Char('/') + entry,
                "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + QFile::encodeName(recorder) +
                    " %u\nMimeType=x-scheme-handler/" + scheme + ";\n");
      XdgMime({QStringLiteral("default"), entry, QStringLiteral("x-scheme-handler/%1").arg(QLatin1String(scheme))});
    }
  }
  static QString Log(const char* scheme) {
    return QDir::homePath() + QStringLiteral("/opened-%1.txt").arg(QLatin1String(scheme));
  }
  static QStringList Opened(const char* scheme) {
    QFile f(Log(scheme));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
};

// The offline test book, started with the reader named after the logger,
// at the page with the name (P7).
class OfflineTest : public vlxtest::ViewerFixture {
protected:
  OfflineTest() : ViewerFixture(VLX_BINARY_DIR "/tests/e2e_viewer/OfflineBook") {}

  virtual const char* StartPage() const { return "P7"; }
  void SetUp() override {
    ASSERT_TRUE(site.isListening());
    UserRegistry().WriteString(vlx::kNameGroup, vlx::kNameKey, site.hostPort().toStdString());
    UserRegistry().WriteString("vlx-test-offline-0001", vlx::kStartKey, StartPage());
    ViewerFixture::SetUp();
  }
  void TearDown() override {
    ViewerFixture::TearDown();
    UserRegistry().WriteString(vlx::kNameGroup, vlx::kNameKey, vlx::NoNameText());
  }

  // Follows a book link to pageName; the page written.
  void Show(const QString& pageName) {
    const int before = written.size();
    FollowNewLink(pageName);
    ASSERT_TRUE(WaitWritten(before + 1)) << pageName.toStdString();
    ASSERT_TRUE(WaitUntil([&] { return !Js(page(), QStringLiteral("window.tried")).isNull(); }, 5000));
  }
  // What the page shown tried, and how it ended.
  QString Tried(const QString& what) {
    return Js(page(), QStringLiteral("window.tried && window.tried['%1'] || ''").arg(what)).toString();
  }
  // A navigation to the logger's path (and maybe a query) reached the rules.
  bool AskedFor(const QString& path) {
    return std::any_of(asked.begin(), asked.end(), [&](const QUrl& u) {
      return u.host() == QLatin1String("127.0.0.1") && u.port() == site.serverPort() && u.path() == path;
    });
  }
  // The requests the logger got ("GET /a GET /b", no queries), the icon the
  // engine asks a web page for aside.
  std::string Requests() const {
    QStringList out;
    for (const QString& r : site.requests)
      if (!r.contains(QLatin1String("/favicon.ico")))
        out.append(r.section(QLatin1Char(' '), 0, 1).section(QLatin1Char('?'), 0, 0));
    return out.join(QLatin1Char(' ')).toStdString();
  }

  WebSite site{"<html><body><h1>Web</h1></body></html>"};
};

// The same book opening at its first page, which tries everything while
// the book starts.
class OfflineStartTest : public OfflineTest {
protected:
  const char* StartPage() const override { return "P1"; }
};

TEST_F(OfflineStartTest, BookPagesReachTheWebOnlyThroughTheLinkTheReaderClicks) {
  vlxtest::ModalCloser closer;
  // The start page tried every kind of request while it loaded, and every
  // one was refused.
  const QStringList kinds = {QStringLiteral("css"), QStringLiteral("script"), QStringLiteral("img"),
                             QStringLiteral("fetch"), QStringLiteral("xhr"), QStringLiteral("ws"),
                             QStringLiteral("events")};
  ASSERT_TRUE(WaitUntil(
      [&] { return std::all_of(kinds.begin(), kinds.end(), [&](const QString& k) { return !Tried(k).isEmpty(); }); },
      10000))
      << Js(page(), QStringLiteral("JSON.stringify(window.tried)")).toString().toStdString();
  for (const QString& k : kinds) EXPECT_EQ(Tried(k), QLatin1String("refused")) << k.toStdString();
  // Its frame and its navigation while it loaded reached the viewer, and
  // went nowhere.
  ASSERT_TRUE(WaitUntil([&] { return AskedFor(QStringLiteral("/location")) && AskedFor(QStringLiteral("/iframe")); }, 5000));
  EXPECT_EQ(written.first(), QLatin1String("P1"));
  EXPECT_EQ(Heading(), U("Страница 1"));

  // A refresh, a form sending itself, new windows.
  Show(QStringLiteral("p2"));
  ASSERT_TRUE(WaitUntil([&] { return AskedFor(QStringLiteral("/refresh")); }, 5000));
  Show(QStringLiteral("p3"));
  ASSERT_TRUE(WaitUntil([&] { return AskedFor(QStringLiteral("/form")); }, 5000));
  Show(QStringLiteral("p4"));
  ASSERT_TRUE(WaitUntil([&] { return !Tried(QStringLiteral("open")).isEmpty(); }, 5000));
  EXPECT_EQ(Heading(), U("Страница 4"));

  // Navigations by script once loaded, also on the reader's clicks on text
  // or on a link the script sends elsewhere.
  Show(QStringLiteral("p5"));
  ASSERT_TRUE(WaitUntil([&] { return Tried(QStringLiteral("done")) == QLatin1String("yes"); }, 5000));
  ASSERT_TRUE(WaitUntil([&] { return AskedFor(QStringLiteral("/timer")) && AskedFor(QStringLiteral("/scripted")); }, 5000));
  ClickElement(QStringLiteral("#text"));
  ASSERT_TRUE(WaitUntil([&] { return AskedFor(QStringLiteral("/text")); }, 5000));
  ClickElement(QStringLiteral("#decoy"));
  ASSERT_TRUE(WaitUntil([&] { return AskedFor(QStringLiteral("/decoy")); }, 5000));
  vlxtest::Pause(300);
  EXPECT_EQ(Heading(), U("Страница 5"));
  EXPECT_EQ(site.connections, 0) << site.requests.join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(closer.seen.isEmpty()) << closer.seen.join(QLatin1Char(' ')).toStdString();

  // The reader's click on a web link reaches the web, and nothing else did.
  ClickElement(QStringLiteral("#web"));
  ASSERT_TRUE(WaitUntil([&] { return site.Asked(QStringLiteral("/clicked?reader=") + site.hostPort()); }, 10000))
      << site.requests.join(QLatin1Char(' ')).toStdString();
  ASSERT_TRUE(WaitUntil([&] { return Heading() == QLatin1String("Web"); }, 10000));
  EXPECT_EQ(Requests(), "GET /clicked");
}

// The web site's own pages work as in a browser: their requests, a server's
// redirect (also of the link the reader followed from the book) and their
// scripts' navigations.
TEST_F(OfflineTest, WebPagesGoOnAsInABrowser) {
  site.Redirect("/from-book", "/start");
  site.Serve("/start",
             "<html><body><h1>Start</h1><a id='next' style='font-size:30px' href='/redirect'>next</a>"
             "<script>fetch('/data').then(r => r.text()).then(t => window.fetched = t);</script></body></html>");
  site.Serve("/data", "data");
  site.Redirect("/redirect", "/after");
  site.Serve("/after",
             "<html><body><h1>After</h1><script>setTimeout(() => location.href = '/scripted', 0);</script></body></html>");
  site.Serve("/scripted", "<html><body><h1>Scripted</h1></body></html>");
  FollowNewLink(site.url() + QStringLiteral("from-book"));
  ASSERT_TRUE(WaitUntil([&] { return Heading() == QLatin1String("Start"); }, 10000)) << Requests();
  ASSERT_TRUE(WaitUntil(
      [&] { return Js(page(), QStringLiteral("window.fetched")).toString() == QLatin1String("data"); }, 10000));
  ClickElement(QStringLiteral("#next"));
  ASSERT_TRUE(WaitUntil([&] { return Heading() == QLatin1String("Scripted"); }, 10000)) << Requests();
  EXPECT_EQ(Requests(), "GET /from-book GET /start GET /data GET /redirect GET /after GET /scripted");
}

TEST_F(OfflineTest, WebSiteButtonOpensTheSite) {
  site.Serve("/button", "<html><body><h1>Button</h1></body></html>");
  Book().BrowserLink = (site.url() + QStringLiteral("button")).toStdString();
  form->ui.webbut->click();
  ASSERT_TRUE(WaitUntil([&] { return Heading() == QLatin1String("Button"); }, 10000)) << Requests();
  EXPECT_EQ(Requests(), "GET /button");
}

// Addresses of other schemes (here ssh:, whose program the desktop has)
// never start a program, from a book page or a web page, by frame, script
// or click; a mail address starts the mail program only from the reader's
// click on its link.
TEST_F(OfflineTest, NoProgramStartsButTheMailProgramForAClickedMailLink) {
  vlxtest::ModalCloser closer;
  RecordingHandlers handlers;
  ASSERT_EQ(XdgMime({"query", "default", "x-scheme-handler/ssh"}), QLatin1String("vlx-record-ssh.desktop"));
  ASSERT_EQ(XdgMime({"query", "default", "x-scheme-handler/mailto"}), QLatin1String("vlx-record-mailto.desktop"));

  site.Serve("/schemes",
             "<html><body><h1>Schemes</h1><script>window.tried = {};</script>"
             "<iframe src='ssh://web-frame/'></iframe><iframe src='mailto:web-frame@example.org'></iframe>"
             "<p><a id='ssh' style='font-size:30px' href='ssh://web-link/'>ssh</a></p>"
             "<iframe name='target' src='about:blank'></iframe>"
             "<p><a id='ssh-in-frame' style='font-size:30px' href='ssh://web-frame-link/' target='target'>ssh</a></p>"
             "<p id='maker' style='font-size:30px'>frame</p><p id='mail-maker' style='font-size:30px'>mail</p>"
             "<p><a id='mail' style='font-size:30px' href='mailto:web-clicked@example.org'>mail</a></p>"
             "<script>"
             "document.getElementById('maker').addEventListener('click', function () {"
             "  var f = document.createElement('iframe'); f.src = 'ssh://web-click-frame/'; document.body.appendChild(f);"
             "  tried.maker = 'clicked'; });"
             "document.getElementById('mail-maker').addEventListener('click', function () {"
             "  location.href = 'mailto:web-maker@example.org'; tried.mailMaker = 'clicked'; });"
             "window.addEventListener('load', function () {"
             "  setTimeout(function () { location.href = 'ssh://web-location/'; }, 0);"
             "  setTimeout(function () { location.href = 'mailto:web-script@example.org'; }, 50);"
             "  setTimeout(function () { tried.done = 'yes'; }, 100); });"
             "</script></body></html>");

  // The book page, then the web page: the same tries, then the mail link.
  for (const bool web : {false, true}) {
    SCOPED_TRACE(web ? "web page" : "book page");
    if (web) {
      FollowNewLink(site.url() + QStringLiteral("schemes"));
      ASSERT_TRUE(WaitUntil([&] { return Heading() == QLatin1String("Schemes"); }, 10000));
    } else {
      Show(QStringLiteral("p6"));
    }
    ASSERT_TRUE(WaitUntil([&] { return Tried(QStringLiteral("done")) == QLatin1String("yes"); }, 5000));
    ClickElement(QStringLiteral("#ssh"));
    ClickElement(QStringLiteral("#ssh-in-frame"));
    ClickElement(QStringLiteral("#maker"));
    ASSERT_TRUE(WaitUntil([&] { return Tried(QStringLiteral("maker")) == QLatin1String("clicked"); }, 5000));
    ClickElement(QStringLiteral("#mail-maker"));
    ASSERT_TRUE(WaitUntil([&] { return Tried(QStringLiteral("mailMaker")) == QLatin1String("clicked"); }, 5000));
    ClickElement(QStringLiteral("#mail"));
    const QString clicked =
        web ? QStringLiteral("mailto:web-clicked@example.org") : QStringLiteral("mailto:clicked@example.org");
    ASSERT_TRUE(WaitUntil([&] { return RecordingHandlers::Opened("mailto").contains(clicked); }, 10000))
        << RecordingHandlers::Opened("mailto").join(' ').toStdString();
    EXPECT_EQ(Heading(), web ? QStringLiteral("Schemes") : U("Страница 6"));
  }

  // The ssh program does start for an address the desktop is given.
  ASSERT_TRUE(QDesktopServices::openUrl(QUrl(QStringLiteral("ssh://control/"))));
  ASSERT_TRUE(WaitUntil([&] { return !RecordingHandlers::Opened("ssh").isEmpty(); }, 10000));
  vlxtest::Pause(300);
  EXPECT_EQ(RecordingHandlers::Opened("ssh").join(' ').toStdString(), "ssh://control/");
  EXPECT_EQ(RecordingHandlers::Opened("mailto").join(' ').toStdString(),
            "mailto:clicked@example.org mailto:web-clicked@example.org");
}

// The reader's name is text: markup and quotes in it show as typed, in the
// text and in attributes in either quotes, and make no element.
TEST_F(OfflineTest, ReaderNameWithMarkupShowsAsTyped) {
  const QString name = U("Иван <b>Ко</b> \"кавычки\" 'апостроф' & <script>window.ran = 1</script>"
                         "<img src=x onerror=\"window.ran = 2\">");
  Book().ReaderName = vlx::Utf8ToCp1251(name.toStdString());
  Show(QStringLiteral("p7"));
  EXPECT_EQ(Js(page(), QStringLiteral("document.getElementById('name').innerText")).toString(),
            U("Здравствуйте, ") + name + QLatin1Char('!'));
  EXPECT_EQ(Js(page(), QStringLiteral("document.getElementById('name').childElementCount")).toInt(), 0);
  EXPECT_EQ(Js(page(), QStringLiteral("document.querySelectorAll('b, img, body script').length")).toInt(), 0);
  EXPECT_EQ(Js(page(), QStringLiteral("document.getElementById('field').value")).toString(), name);
  EXPECT_EQ(Js(page(), QStringLiteral("document.getElementById('single').title")).toString(), name);
  EXPECT_EQ(Js(page(), QStringLiteral("typeof window.ran")).toString(), QLatin1String("undefined"));
}

}  // namespace
