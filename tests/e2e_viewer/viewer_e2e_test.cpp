// The reader reads the sample book: the start page with its pictures, link
// after link at the remembered zoom, special, mail and web links, a missing
// page, the panels on screen, and web pages kept away from the book.
#include <QDesktopServices>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QScreen>
#include <QWebEngineHistory>

#include "ViewerFixture.h"
#include "book/BookSettings.h"
#include "viewer/ViewerState.h"
#include "viewer/Zoom.h"

using vlxtest::U;

namespace {

using vlxtest::Js;
using vlxtest::WebSite;

// The sample book.
class ViewerTest : public vlxtest::ViewerFixture {};

TEST_F(ViewerTest, OpensAtTheStartPageWithCyrillicTextAndPictures) {
  EXPECT_EQ(written.first(), QLatin1String("P1"));
  EXPECT_EQ(vlx::PageViewer().CurrentPage, "P1");
  EXPECT_EQ(Heading(), U("Глава 1. Добро пожаловать"));
  // The reader's name is in the text.
  EXPECT_TRUE(Js(page(), QStringLiteral("document.body.innerText")).toString().contains(U("Здравствуйте, Не задано!")));
  // Every picture arrived through res: and was decoded.
  ASSERT_TRUE(vlxtest::WaitUntil(
      [&] {
        return Js(page(), QStringLiteral("Array.from(document.images).every(i => i.complete && i.naturalWidth > 0)"))
            .toBool();
      },
      5000));
  EXPECT_GT(Js(page(), QStringLiteral("document.images.length")).toInt(), 1);
  EXPECT_TRUE(Js(page(), QStringLiteral("document.images[0].src")).toString().startsWith(QLatin1String("res:///")));
  EXPECT_EQ(Zoom(), QLatin1String("1"));
}

TEST_F(ViewerTest, LinkShowsTheNextPageAtTheRememberedZoom) {
  vlx::PageViewer().PageZoom = vlx::ZoomValue::Currency(15000);
  QList<QUrl> asked;
  QObject::connect(page(), &vlx::viewer::BookPage::navigationRequested, [&](const QUrl& u) { asked.append(u); });
  ClickElement(QStringLiteral("a[href='p2']"));
  ASSERT_TRUE(WaitWritten(2));
  EXPECT_EQ(written[1], QLatin1String("p2"));
  EXPECT_EQ(Heading(), U("Глава 2. Как листать страницы"));
  EXPECT_EQ(Zoom(), QLatin1String("1.5"));
  ASSERT_EQ(asked.size(), 1) << "the viewer's own load is not a reader's navigation";
  EXPECT_EQ(page()->UrlText(asked[0]), "about:blankp2");
  // No way back through written pages.
  EXPECT_FALSE(page()->history()->canGoBack());

  // And on to the next one, the zoom still held (a scripted click: the
  // zoomed page's coordinates are the engine's own business).
  Js(page(), QStringLiteral("document.querySelector(\"a[href='p3']\").click()"));
  ASSERT_TRUE(WaitWritten(3));
  EXPECT_EQ(written[2], QLatin1String("p3"));
  EXPECT_EQ(Zoom(), QLatin1String("1.5"));
}

// A page the book lacks, and resources that are no pages (a picture, a
// design picture): each is not found as a page, and the page shown stays.
TEST_F(ViewerTest, MissingPageShowsTheErrorAndLeavesThePageShown) {
  for (const char* name : {"p99", "im000", "mainpic"}) {
    SCOPED_TRACE(name);
    vlx::PageViewer().PageZoom = vlx::ZoomValue::Integer(2);
    vlxtest::ModalCloser closer;
    FollowNewLink(QString::fromLatin1(name));
    ASSERT_TRUE(vlxtest::WaitUntil([&] { return !closer.seen.isEmpty(); }, 5000));
    EXPECT_EQ(closer.seen[0], QStringLiteral("ErrorBox|Resource %1 not found").arg(QLatin1String(name)));
    vlxtest::Pause(200);
    EXPECT_EQ(written.size(), 1);
    EXPECT_EQ(vlx::PageViewer().CurrentPage, "P1");
    EXPECT_EQ(Heading(), U("Глава 1. Добро пожаловать"));
    EXPECT_EQ(Zoom(), QLatin1String("1")) << "the zoom is not set when loading fails";
    EXPECT_EQ(closer.seen.size(), 1);
    Js(page(), QStringLiteral("document.getElementById('testlink').remove()"));
  }
}

TEST_F(ViewerTest, SpecialLinkPerformsTheButtonClickAndLoadsNothing) {
  Js(page(), QStringLiteral("document.location.href"));  // settle
  vlxtest::ModalCloser closer;
  FollowNewLink(QStringLiteral("vlx_mult"));
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return multform->isVisible(); }, 5000));
  vlxtest::Pause(200);
  EXPECT_TRUE(closer.seen.isEmpty()) << closer.seen.join(';').toStdString();
  EXPECT_EQ(written.size(), 1);
  EXPECT_EQ(Heading(), U("Глава 1. Добро пожаловать"));
}

TEST_F(ViewerTest, MailLinkGoesToTheMailProgramAndThePageStays) {
  vlxtest::UrlRecorder desktop;
  QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &desktop, "open");
  vlx::PageViewer().PageZoom = vlx::ZoomValue::Integer(3);
  FollowNewLink(QStringLiteral("mailto:author@example.org"));
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return !desktop.opened.isEmpty(); }, 5000));
  QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
  EXPECT_EQ(desktop.opened[0], QUrl(QStringLiteral("mailto:author@example.org")));
  EXPECT_EQ(Heading(), U("Глава 1. Добро пожаловать"));
  // The page shown gets the zoom once more.
  EXPECT_TRUE(vlxtest::WaitUntil([&] { return Zoom() == QLatin1String("3"); }, 3000));
}

TEST_F(ViewerTest, WebPageFromABookLinkShowsButCannotReachTheBookOrLocalFiles) {
  const QString picture = QStringLiteral("res://") + QString::fromStdString(page()->programUrlPath()) +
                          QStringLiteral("/mainpic");
  WebSite site(QStringLiteral("<html><body><h1>Web</h1><img id='book' src='%1'>"
                              "<script>window.probe = 'pending';"
                              "fetch('%1').then(() => window.probe = 'read', () => window.probe = 'refused');"
                              "window.local = 'pending';"
                              "fetch('file:///etc/hostname').then(() => window.local = 'read', () => window.local = 'refused');"
                              "</script></body></html>")
                   .arg(picture)
                   .toUtf8());
  ASSERT_TRUE(site.isListening());
  FollowNewLink(site.url());
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return page()->url() == QUrl(site.url()); }, 10000));
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return Heading() == QLatin1String("Web"); }, 10000));
  ASSERT_TRUE(vlxtest::WaitUntil(
      [&] {
        return Js(page(), QStringLiteral("document.getElementById('book').complete && window.probe != 'pending' && window.local != 'pending'")).toBool();
      },
      10000));
  EXPECT_EQ(Js(page(), QStringLiteral("document.getElementById('book').naturalWidth")).toInt(), 0);
  EXPECT_EQ(Js(page(), QStringLiteral("window.probe")).toString(), QLatin1String("refused"));
  EXPECT_EQ(Js(page(), QStringLiteral("window.local")).toString(), QLatin1String("refused"));
}

// A link meant for a new window opens in the view like any other: a book
// page through the navigation rules, a web page as a web page.
TEST_F(ViewerTest, LinksForANewWindowOpenInTheView) {
  FollowNewLink(QStringLiteral("p2"), QStringLiteral("_blank"));
  ASSERT_TRUE(WaitWritten(2));
  EXPECT_EQ(written[1], QLatin1String("p2"));
  EXPECT_EQ(Heading(), U("Глава 2. Как листать страницы"));

  WebSite site("<html><body><h1>Web</h1></body></html>");
  ASSERT_TRUE(site.isListening());
  FollowNewLink(site.url(), QStringLiteral("_blank"));
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return page()->url() == QUrl(site.url()); }, 10000));
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return Heading() == QLatin1String("Web"); }, 10000));
  FollowNewLink(site.url() + QStringLiteral("next"), QStringLiteral("_blank"));
  EXPECT_TRUE(vlxtest::WaitUntil([&] { return page()->url() == QUrl(site.url() + QStringLiteral("next")); }, 10000));
}

// Back and Forward (the mouse's side buttons, Alt and the arrows) move
// among the web pages only: never back onto the book's pages.
TEST_F(ViewerTest, BackAndForwardStayAmongTheWebPages) {
  vlxtest::ModalCloser closer;
  page()->triggerAction(QWebEnginePage::Back);
  vlxtest::Pause(300);
  EXPECT_EQ(vlx::PageViewer().CurrentPage, "P1") << "on a book page, Back does nothing";

  WebSite site("<html><body><h1>Web</h1></body></html>");
  ASSERT_TRUE(site.isListening());
  const QUrl first(site.url()), second(site.url() + QStringLiteral("second"));
  FollowNewLink(first.toString());
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return page()->url() == first && Heading() == QLatin1String("Web"); }, 10000));
  page()->triggerAction(QWebEnginePage::Back);
  vlxtest::Pause(500);
  EXPECT_EQ(page()->url(), first) << "no way back onto the book";

  FollowNewLink(second.toString());
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return page()->url() == second && Heading() == QLatin1String("Web"); }, 10000));
  page()->triggerAction(QWebEnginePage::Back);
  EXPECT_TRUE(vlxtest::WaitUntil([&] { return page()->url() == first; }, 10000));
  page()->triggerAction(QWebEnginePage::Forward);
  EXPECT_TRUE(vlxtest::WaitUntil([&] { return page()->url() == second; }, 10000));
  page()->triggerAction(QWebEnginePage::Back);
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return page()->url() == first; }, 10000));
  page()->triggerAction(QWebEnginePage::Back);
  vlxtest::Pause(500);
  EXPECT_EQ(page()->url(), first);
  EXPECT_TRUE(closer.seen.isEmpty()) << closer.seen.join(QLatin1Char(' ')).toStdString();
}

TEST_F(ViewerTest, ScreenShowsThePanelsInTheBookColours) {
  ASSERT_TRUE(vlxtest::WaitUntil([&] { return form->size() == QGuiApplication::primaryScreen()->geometry().size(); }, 5000));
  vlxtest::Pause(300);
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  ASSERT_FALSE(shot.isNull());
  const int w = shot.width(), h = shot.height();
  EXPECT_EQ(shot.pixelColor(0, 0), QColor(0, 0, 0)) << "the frame";
  EXPECT_EQ(shot.pixelColor(w / 2, 8), QColor(0x14, 0x42, 0x70)) << "toppanel in col1 $00704214";
  EXPECT_EQ(shot.pixelColor(w / 2, h - 20), QColor(255, 255, 255)) << "nizpanel";
  EXPECT_EQ(shot.pixelColor(60, h / 2 + 300), QColor(255, 255, 255)) << "leftpanel";
  // The page itself: its background where the text column runs.
  EXPECT_EQ(shot.pixelColor(w - 40, h / 2), QColor(0xfb, 0xf8, 0xf1)) << "the page's background";
}

}  // namespace
