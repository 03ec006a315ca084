// Long pages come in two pieces: the beginning at once, the rest written in
// one piece by a script. The reader must not tell: every rewrite in both
// pieces, the same document as one parse makes, the zoom, the res: origin
// that web pages cannot read, a page that is missing or a click while the
// long page is still loading, a view without scripts or without paints.
#include <QDesktopServices>
#include <QWebEngineSettings>

#include "ViewerFixture.h"
#include "viewer/ResScheme.h"
#include "viewer/ViewerState.h"
#include "viewer/Zoom.h"

using vlxtest::Js;
using vlxtest::U;
using vlxtest::WaitUntil;

namespace {

// The sample book with the long pages of make_long_book.py.
class LongPageTest : public vlxtest::ViewerFixture {
protected:
  LongPageTest() : ViewerFixture(VLX_BINARY_DIR "/tests/e2e_viewer/LongPageBook") {}

  vlx::viewer::ResSchemeHandler* scheme() { return page()->scheme(); }
  QString Text(const QString& id, quint32 world = QWebEngineScript::MainWorld) {
    return Js(page(),
              QStringLiteral("(function(){var e=document.getElementById('%1'); return e ? e.textContent : null;})()")
                  .arg(id),
              world)
        .toString();
  }
  // Follows a link to page and waits until it is written; the written
  // page's whole document.
  QString Show(const QString& pageName) {
    const int before = written.size();
    FollowNewLink(pageName);
    EXPECT_TRUE(WaitWritten(before + 1)) << pageName.toStdString();
    return Js(page(), QStringLiteral("document.documentElement.outerHTML")).toString();
  }
};

TEST_F(LongPageTest, ComesWholeWithEveryRewriteInBothPieces) {
  vlx::PageViewer().PageZoom = vlx::ZoomValue::Currency(15000);
  bool waited = false;
  QObject::connect(scheme(), &vlx::viewer::ResSchemeHandler::restWaiting, [&] { waited = true; });
  Show(QStringLiteral("p8"));
  ASSERT_FALSE(scheme()->restUrl().isEmpty()) << "the long page was served whole";
  EXPECT_TRUE(waited);
  EXPECT_EQ(written.last(), QLatin1String("p8"));
  EXPECT_EQ(vlx::PageViewer().CurrentPage, "p8");
  EXPECT_EQ(Heading(), U("Длинная страница для Не задано"));
  // The placeholder in the rest, the page's own script in the rest writing
  // where it stands, every paragraph in order.
  EXPECT_EQ(Text(QStringLiteral("last")), U("Конец страницы для Не задано"));
  const int paragraphs = Js(page(), QStringLiteral("document.querySelectorAll('p.n').length")).toInt();
  EXPECT_GT(paragraphs, 3000);
  EXPECT_EQ(Js(page(), QStringLiteral("document.querySelectorAll('p.n')[%1].id").arg(paragraphs - 1)).toString(),
            QStringLiteral("n%1").arg(paragraphs - 1));
  EXPECT_EQ(Text(QStringLiteral("written")),
            Js(page(), QStringLiteral("(function(){var w=document.getElementById('written');"
                                      "return String(Array.prototype.filter.call(document.querySelectorAll('p.n'),"
                                      "function(p){return p.compareDocumentPosition(w) & 4;}).length);})()"))
                .toString());
  // The page's own script in the beginning ran where it stands.
  EXPECT_GT(Js(page(), QStringLiteral("window.early")).toInt(), 10);
  // Pictures and design names in both pieces point into the book and show.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return Js(page(), QStringLiteral("['first-pic','rest-pic'].every(function(id){var i=document.getElementById(id);"
                                         "return i.complete && i.naturalWidth > 0;})"))
            .toBool();
      },
      5000));
  EXPECT_TRUE(Js(page(), QStringLiteral("document.getElementById('rest-pic').getAttribute('src')"))
                  .toString()
                  .startsWith(QLatin1String("res:///")));
  EXPECT_TRUE(Js(page(), QStringLiteral("document.getElementById('design').getAttribute('style')"))
                  .toString()
                  .contains(QLatin1String("res:///")));
  EXPECT_TRUE(Js(page(), QStringLiteral("document.body.getAttribute('background')"))
                  .toString()
                  .startsWith(QLatin1String("res:///")));
  // Nothing of the cut stays in the document; the zoom is the remembered one.
  EXPECT_EQ(Js(page(), QStringLiteral("document.scripts.length")).toInt(), 2);
  EXPECT_EQ(Js(page(), QStringLiteral("document.documentElement.outerHTML.indexOf('vlxrest')")).toInt(), -1);
  EXPECT_EQ(Zoom(), QLatin1String("1.5"));
  EXPECT_EQ(Js(page(), QStringLiteral("location.protocol")).toString(), QLatin1String("res:"));
}

// The cut never shows in the document: with and without it, the same tree.
TEST_F(LongPageTest, CutLeavesTheDocumentAsOneParseMakesIt) {
  for (const QString name : {QStringLiteral("p8"), QStringLiteral("p9"), QStringLiteral("p10")}) {
    scheme()->SetSplitLongPages(true);
    const QString cut = Show(name);
    EXPECT_FALSE(scheme()->restUrl().isEmpty()) << name.toStdString();
    scheme()->SetSplitLongPages(false);
    const QString whole = Show(name);
    EXPECT_TRUE(scheme()->restUrl().isEmpty()) << name.toStdString();
    EXPECT_GT(whole.size(), 300000) << name.toStdString();
    EXPECT_TRUE(cut == whole) << name.toStdString() << ": the documents differ";
  }
}

TEST_F(LongPageTest, WebPageCannotReadTheLongPageOrRunItsRest) {
  Show(QStringLiteral("p8"));
  const QString rest = scheme()->restUrl();
  const QString pageUrl = page()->url().toString(QUrl::FullyEncoded);
  ASSERT_FALSE(rest.isEmpty());
  const int refusedBefore = scheme()->refusedCount();
  vlxtest::WebSite site(QStringLiteral("<html><body><h1>Web</h1>"
                                       "<script>window.done = 0;</script>"
                                       "<script src='%1' onerror='window.done++'></script>"
                                       "<iframe src='%2' onload='window.done++'></iframe>"
                                       "<script>window.seen = document.querySelectorAll('p.n').length;</script>"
                                       "</body></html>")
                            .arg(rest, pageUrl)
                            .toUtf8());
  ASSERT_TRUE(site.isListening());
  FollowNewLink(site.url());
  ASSERT_TRUE(WaitUntil([&] { return Heading() == QLatin1String("Web"); }, 10000));
  ASSERT_TRUE(WaitUntil([&] { return Js(page(), QStringLiteral("window.done")).toInt() >= 2; }, 10000));
  EXPECT_EQ(Js(page(), QStringLiteral("window.seen")).toInt(), 0) << "the rest was written into the web page";
  EXPECT_EQ(Js(page(), QStringLiteral("document.getElementById('last')")).isNull(), true);
  EXPECT_GE(scheme()->refusedCount(), refusedBefore + 2);
}

// A link followed while the long page waits for its rest: the new page
// comes, and nothing of the long page shows up after it.
TEST_F(LongPageTest, ClickWhileTheLongPageLoadsShowsTheNewPage) {
  vlxtest::ModalCloser closer;
  bool clicked = false;
  QObject::connect(scheme(), &vlx::viewer::ResSchemeHandler::restWaiting, [&] {
    if (clicked) return;
    clicked = true;
    page()->runJavaScript(QStringLiteral("document.getElementById('to-p2').click()"));
  });
  FollowNewLink(QStringLiteral("p8"));
  ASSERT_TRUE(WaitUntil([&] { return written.contains(QLatin1String("p2")); }, 15000));
  EXPECT_TRUE(clicked);
  vlxtest::Pause(800);
  EXPECT_EQ(written.last(), QLatin1String("p2"));
  EXPECT_EQ(vlx::PageViewer().CurrentPage, "p2");
  EXPECT_EQ(Heading(), U("Глава 2. Как листать страницы"));
  EXPECT_TRUE(closer.seen.isEmpty()) << closer.seen.join(';').toStdString();
}

// A link to a missing page while the long page loads: the error, and the
// long page goes on to its end.
TEST_F(LongPageTest, MissingPageWhileTheLongPageLoadsLeavesItLoading) {
  vlxtest::ModalCloser closer;
  bool clicked = false;
  QObject::connect(scheme(), &vlx::viewer::ResSchemeHandler::restWaiting, [&] {
    if (clicked) return;
    clicked = true;
    page()->runJavaScript(QStringLiteral("document.getElementById('to-p99').click()"));
  });
  const int before = written.size();
  FollowNewLink(QStringLiteral("p8"));
  ASSERT_TRUE(WaitWritten(before + 1));
  ASSERT_TRUE(WaitUntil([&] { return !closer.seen.isEmpty(); }, 5000));
  EXPECT_TRUE(clicked);
  EXPECT_EQ(closer.seen[0], QLatin1String("ErrorBox|Resource p99 not found"));
  EXPECT_EQ(written.last(), QLatin1String("p8"));
  EXPECT_EQ(vlx::PageViewer().CurrentPage, "p8");
  EXPECT_EQ(Text(QStringLiteral("last")), U("Конец страницы для Не задано"));
}

// The same for a long page that streams whole.
TEST_F(LongPageTest, MissingPageWhileAWholePageStreamsLeavesItComplete) {
  vlxtest::ModalCloser closer;
  const int before = written.size();
  FollowNewLink(QStringLiteral("p11"));
  ASSERT_TRUE(WaitUntil([&] { return Js(page(), QStringLiteral("!!document.getElementById('to-p99')")).toBool(); },
                        5000));
  page()->runJavaScript(QStringLiteral("document.getElementById('to-p99').click()"));
  ASSERT_TRUE(WaitWritten(before + 1));
  ASSERT_TRUE(WaitUntil([&] { return !closer.seen.isEmpty(); }, 5000));
  EXPECT_EQ(closer.seen[0], QLatin1String("ErrorBox|Resource p99 not found"));
  EXPECT_EQ(written.last(), QLatin1String("p11"));
  EXPECT_EQ(Text(QStringLiteral("last")), U("Конец страницы для Не задано"));
}

// A web page opened (the web-site button's way) from a long page still
// loading stays: a link turned away there does not bring the book page back.
TEST_F(LongPageTest, WebPageFollowedWhileTheLongPageLoadsStays) {
  vlxtest::UrlRecorder desktop;
  QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &desktop, "open");
  vlxtest::WebSite site("<html><body><h1>Web</h1><a id='mail' href='mailto:a@example.org'>mail</a></body></html>");
  ASSERT_TRUE(site.isListening());
  bool clicked = false;
  QObject::connect(scheme(), &vlx::viewer::ResSchemeHandler::restWaiting, [&] {
    if (clicked) return;
    clicked = true;
    page()->LoadAsViewer(QUrl(site.url()));
  });
  FollowNewLink(QStringLiteral("p8"));
  ASSERT_TRUE(WaitUntil([&] { return Heading() == QLatin1String("Web"); }, 10000));
  ClickElement(QStringLiteral("#mail"));
  ASSERT_TRUE(WaitUntil([&] { return !desktop.opened.isEmpty(); }, 5000));
  QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
  vlxtest::Pause(800);
  EXPECT_EQ(Heading(), QLatin1String("Web"));
  EXPECT_EQ(page()->url(), QUrl(site.url()));
}

// Where the rest could not come by script, the page comes whole.
TEST_F(LongPageTest, PageWhosePolicyForbidsScriptsComesWhole) {
  Show(QStringLiteral("p11"));
  EXPECT_TRUE(scheme()->restUrl().isEmpty());
  EXPECT_EQ(Text(QStringLiteral("last")), U("Конец страницы для Не задано"));
}

TEST_F(LongPageTest, ViewWithoutScriptsGetsTheLongPageWhole) {
  page()->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  const quint32 app = QWebEngineScript::ApplicationWorld;
  const int before = written.size();
  FollowNewLink(QStringLiteral("p8"), app);
  ASSERT_TRUE(WaitWritten(before + 1));
  EXPECT_TRUE(scheme()->restUrl().isEmpty());
  EXPECT_EQ(Heading(app), U("Длинная страница для Не задано"));
  EXPECT_EQ(Text(QStringLiteral("last"), app), U("Конец страницы для Не задано"));
}

// A view that paints nothing (its window hidden) still gets the rest.
TEST_F(LongPageTest, HiddenViewStillGetsTheRest) {
  form->hide();
  const int before = written.size();
  Js(page(), QStringLiteral("(function(){var a=document.createElement('a'); a.href='p8';"
                            "document.body.appendChild(a); a.click();})()"));
  ASSERT_TRUE(WaitWritten(before + 1));
  EXPECT_FALSE(scheme()->restUrl().isEmpty());
  EXPECT_EQ(Text(QStringLiteral("last")), U("Конец страницы для Не задано"));
}

}  // namespace
