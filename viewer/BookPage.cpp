#include "viewer/BookPage.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWidget>
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include "book/BookSettings.h"
#include "book/cp1251.h"
#include "desktop/Desktop.h"
#include "desktop/ErrorBox.h"
#include "desktop/QtText.h"
#include "run/Globals.h"
#include "storage/payload.h"
#include "viewer/PageText.h"
#include "viewer/ResAddress.h"
#include "viewer/ResMime.h"
#include "viewer/ResScheme.h"
#include "viewer/ViewerState.h"
#include "viewer/WebAccess.h"

namespace vlx::viewer {
namespace {

constexpr std::string_view kAboutBlank = "about:blank";

QString FullText(const QUrl& url) { return url.toString(QUrl::FullyEncoded); }

bool IsBookUrl(const QUrl& url) { return url.scheme() == QLatin1String(kResScheme.data()); }

bool IsMailUrl(const QUrl& url) { return url.scheme() == QLatin1String(kMailScheme.data()); }

NavigationKind KindOf(QWebEnginePage::NavigationType type) {
  switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked: return NavigationKind::LinkClicked;
    case QWebEnginePage::NavigationTypeTyped: return NavigationKind::Typed;
    case QWebEnginePage::NavigationTypeFormSubmitted: return NavigationKind::FormSubmitted;
    case QWebEnginePage::NavigationTypeBackForward: return NavigationKind::BackForward;
    case QWebEnginePage::NavigationTypeReload: return NavigationKind::Reload;
    case QWebEnginePage::NavigationTypeRedirect: return NavigationKind::Redirect;
    default: return NavigationKind::Other;
  }
}

// Run in a world of the viewer's own for every document: the page's scripts
// can neither see nor change what it records, nor make a click of their own
// look like the reader's (isTrusted).
constexpr char kClickedLinkScript[] = R"((function () {
  var clicked = null;
  function record(e) {
    if (!e.isTrusted) return;
    clicked = null;
    var path = e.composedPath();
    for (var i = 0; i < path.length; ++i) {
      var n = path[i];
      if ((n instanceof HTMLAnchorElement || n instanceof HTMLAreaElement) && n.hasAttribute('href')) {
        clicked = n.href;
        return;
      }
    }
  }
  window.addEventListener('click', record, true);
  window.addEventListener('auxclick', record, true);
  window.vlxTakeClickedLink = function () { var c = clicked; clicked = null; return c; };
})();)";

// Calls back on the first paint of the watched widget after Arm().
class PaintWatch : public QObject {
public:
  PaintWatch(std::function<void()> painted, QObject* parent) : QObject(parent), painted_(std::move(painted)) {}
  void Arm(QWidget* widget) {
    if (!widget) return;
    widget->installEventFilter(this);
    armed_ = true;
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (armed_ && event->type() == QEvent::Paint) {
      armed_ = false;
      watched->removeEventFilter(this);
      painted_();
    }
    return QObject::eventFilter(watched, event);
  }

private:
  std::function<void()> painted_;
  bool armed_ = false;
};

}  // namespace

BookPage::BookPage(QWebEngineProfile* profile, ResSchemeHandler* handler, QObject* parent)
    : QWebEnginePage(profile, parent), handler_(handler) {
  // The book's file as the file system names it, whatever its bytes (Qt's
  // own path of the program is empty when they are not UTF-8); from a
  // runtime, the book is not this program.
  programUrlPath_ = EncodeProgramPath(Payload::SelfFile());
  documentBase_ = QString::fromStdString(ResAddress(programUrlPath_, ""));
  connect(this, &QWebEnginePage::loadFinished, this, &BookPage::OnLoadFinished);
  SyncZoomScript();
  RecordClickedLinks();
  // The rest of a long page waits for its beginning to be painted.
  paintWatch_ = new PaintWatch([this] { handler_->ReleaseRest(); }, this);
  connect(handler_, &ResSchemeHandler::restWaiting, this, &BookPage::WatchFirstPaint);
}

void BookPage::WatchFirstPaint() {
  // The view's content is painted by its render widget, the focus proxy.
  if (QWebEngineView* view = QWebEngineView::forPage(this))
    static_cast<PaintWatch*>(paintWatch_)->Arm(view->focusProxy());
}

void BookPage::OpenStartPage(const std::string& startPage) {
  // The flag is cleared before the requests: the engine may report a
  // navigation before load() returns.
  PageViewer().FirstPageHandled = false;
  // The empty document the pages go into: a new view's first document is
  // about:blank already, and a load of it would only hold up the start page.
  const QUrl blank(QString::fromLatin1(kAboutBlank.data()));
  if (!url().isEmpty() && url() != blank) load(blank);
  load(QUrl(QString::fromStdString(ResAddress(programUrlPath_, startPage))));
}

std::string BookPage::UrlText(const QUrl& url) const {
  const QString full = FullText(url);
  // A relative link of a written page resolves beside the program path; the
  // original browser reported it behind "about:blank".
  if (ShowingBook() && full.startsWith(documentBase_)) {
    const std::string target = full.mid(documentBase_.size()).toStdString();
    const std::string decoded = PercentDecode(target).value_or(target);
    return std::string(kAboutBlank) + Utf8ToCp1251(decoded);
  }
  return Utf8ToCp1251(url.toString().toStdString());
}

namespace {

// Stands for a new window only until it learns where it is sent.
class NewWindowRequest : public QWebEnginePage {
public:
  NewWindowRequest(QWebEngineProfile* profile, BookPage* view) : QWebEnginePage(profile, view), view_(view) {}

protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    if (!isMainFrame || url.isEmpty() || url == QUrl(QString::fromLatin1(kAboutBlank.data()))) return false;
    QPointer<BookPage> view = view_;
    QMetaObject::invokeMethod(
        view_, [view, url] { if (view) view->LoadInPlaceOfNewWindow(url); }, Qt::QueuedConnection);
    deleteLater();
    return false;
  }

private:
  BookPage* view_;
};

}  // namespace

QWebEnginePage* BookPage::createWindow(WebWindowType) { return new NewWindowRequest(profile(), this); }

void BookPage::LoadInPlaceOfNewWindow(const QUrl& url) {
  if (!IsBookUrl(url) && (ShowingBook() || IsMailUrl(url))) LoadAfterClick(url);
  else load(url);
}

void BookPage::LoadAsViewer(const QUrl& url) {
  viewerLoads_.insert(FullText(url));
  load(url);
}

void BookPage::LoadAfterClick(const QUrl& url) {
  QPointer<BookPage> self = this;
  runJavaScript(QStringLiteral("typeof vlxTakeClickedLink == 'function' ? vlxTakeClickedLink() : null"),
                QWebEngineScript::ApplicationWorld, [self, url](const QVariant& clicked) {
                  if (!self) return;
                  // Anything else stays turned away, the page as it is: a page
                  // that keeps trying while it loads is not written again.
                  if (clicked.typeId() == QMetaType::QString && QUrl(clicked.toString()) == url)
                    self->LoadAsViewer(url);
                });
}

void BookPage::RecordClickedLinks() {
  QWebEngineScript script;
  script.setName(QStringLiteral("vlx-clicked-link"));
  // Before the page's own scripts, so none listens before it, and from the
  // first piece of a long page on.
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::ApplicationWorld);
  script.setRunsOnSubFrames(false);
  script.setSourceCode(QString::fromLatin1(kClickedLinkScript));
  scripts().insert(script);
}

bool BookPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  // Before the next document exists, whoever set the remembered zoom.
  SyncZoomScript();
  const QString full = FullText(url);
  // Back and Forward stay among the web pages: never onto a book address.
  if (type == NavigationTypeBackForward && IsBookUrl(url)) return false;
  // The viewer's own loads of the pages it has written.
  if (isMainFrame && type != NavigationTypeLinkClicked && ownLoads_.remove(full)) return true;
  if (type == NavigationTypeReload && url == writtenUrl_) return true;
  // A web site's own frames are the browser's business, not the book's; a
  // mail address in a frame is never the reader's click.
  if (!isMainFrame && !ShowingBook()) return !IsMailUrl(url);
  const bool viewerOwn = isMainFrame && type != NavigationTypeLinkClicked && viewerLoads_.remove(full);
  // A navigation of the main frame other than a redirect ends the one before.
  bool afterOneThatWent = false;
  if (isMainFrame) afterOneThatWent = std::exchange(leaving_, false) && type == NavigationTypeRedirect;

  emit navigationRequested(url);
  NavigationDecision decision = DecideNavigation(UrlText(url), PageViewer().FirstPageHandled);

  bool goOn = !decision.Cancel;
  const bool mail = goOn && IsMailUrl(url);
  // A web or mail address: off the book.
  const bool leaves = goOn && url != QUrl(QString::fromLatin1(kAboutBlank.data()));
  if (leaves) {
    switch (DecideLeaving({ShowingBook(), isMainFrame, mail, viewerOwn, afterOneThatWent, KindOf(type)})) {
      case LeaveDecision::Go:
        break;
      case LeaveDecision::Refuse:
        // Turned away as it is: a load it cuts short stays so, or a page that
        // navigates while it loads would be written again and again.
        return false;
      case LeaveDecision::AfterClick:
        LoadAfterClick(url);
        return false;
    }
  }
  // The view cannot show a mail address: it goes to the desktop's mail program.
  if (mail) goOn = false;
  if (leaves && goOn && isMainFrame && ShowingBook()) leaving_ = true;

  // A page for a res: address of the whole view is written in place: the
  // scheme serves the written text at that very address and the navigation
  // goes on, which spares the engine a second navigation.
  if (decision.LoadPage && decision.Click == PerformedClick::None && isMainFrame && IsBookUrl(url)) {
    try {
      PreparePage(decision.PageName, url);
      return true;
    } catch (const std::exception& e) {
      const std::string message = e.what();
      QMetaObject::invokeMethod(
          this, [message] { desktop::ShowErrorBox(std::runtime_error(message)); }, Qt::QueuedConnection);
      Interrupted();
      return false;
    }
  }

  if (decision.Click != PerformedClick::None || decision.LoadPage || decision.SetZoom || mail) {
    // Carried out after the engine's callback has returned: the handlers may
    // open modal windows.
    QMetaObject::invokeMethod(
        this,
        [this, decision, url, mail] {
          if (mail) desktop::OpenBookAddress(Utf8ToCp1251(url.toString().toStdString()));
          CarryOut(decision, url);
        },
        Qt::QueuedConnection);
  }
  if (!goOn && isMainFrame) Interrupted();
  // A web page takes the written page's place.
  if (goOn && isMainFrame) writtenLoading_ = false;
  return goOn;
}

void BookPage::Interrupted() {
  if (!writtenLoading_ || !ShowingBook()) return;
  // A navigation turned away stops the loads of the page that is still
  // loading: it would stay cut short where the engine stopped. It comes
  // again, after whatever the navigation does (a page it writes instead
  // takes its place).
  interruptedUrl_ = writtenUrl_;
  QMetaObject::invokeMethod(
      this,
      [this, doc = writtenUrl_] {
        if (writtenUrl_ != doc) return;
        try {
          WritePage(std::string(writtenPage_));  // a copy: the write sets writtenPage_
        } catch (const std::exception& e) {
          desktop::ShowErrorBox(e);
        }
      },
      Qt::QueuedConnection);
}

void BookPage::CarryOut(const NavigationDecision& decision, const QUrl&) {
  try {
    if (decision.Click != PerformedClick::None && performClick) performClick(decision.Click);
    if (decision.LoadPage) {
      // The zoom follows once the written page has loaded.
      WritePage(decision.PageName);
      return;
    }
    if (decision.SetZoom) ApplyZoom();
  } catch (const std::exception& e) {
    desktop::ShowErrorBox(e);
  }
}

bool BookPage::ScriptsRun() const {
  return settings()->testAttribute(QWebEngineSettings::JavascriptEnabled);
}

bool BookPage::ShowingBook() const {
  return IsBookUrl(url());
}

std::string BookPage::PageText(const std::string& pageName) const {
  const std::string bytes = Payload::Self().Read("HTML", pageName);
  if (!IsPageResource(bytes)) throw ResourceNotFound(pageName);
  return RewritePage(JoinPageLines(bytes), Book().ReaderName, programUrlPath_);
}

void BookPage::Written(const std::string& pageName, const QUrl& url) {
  writtenUrl_ = url;
  writtenLoading_ = true;
  interruptedUrl_.clear();
  writtenPage_ = pageName;
}

void BookPage::PreparePage(const std::string& pageName, const QUrl& url) {
  handler_->SetDocumentAt(PageText(pageName), url, ScriptsRun());
  Written(pageName, url);
}

void BookPage::WritePage(const std::string& pageName) {
  const QUrl doc = handler_->SetDocument(PageText(pageName), pageName, programUrlPath_, ScriptsRun());
  Written(pageName, doc);
  ownLoads_.insert(FullText(doc));
  load(doc);
}

void BookPage::ApplyZoom() {
  const QString css = QString::fromStdString(PageViewer().PageZoom.CssText());
  runJavaScript(QStringLiteral("if (document.body) document.body.style.zoom = '%1';").arg(css),
                QWebEngineScript::ApplicationWorld);
}

void BookPage::SetZoom(ZoomValue zoom) {
  PageViewer().PageZoom = zoom;
  SyncZoomScript();
  ApplyZoom();
}

void BookPage::SyncZoomScript() {
  const ZoomValue zoom = PageViewer().PageZoom;
  if (scriptZoom_ == zoom) return;
  static const QString kName = QStringLiteral("vlx-page-zoom");
  QWebEngineScriptCollection& collection = scripts();
  for (const QWebEngineScript& old : collection.find(kName)) collection.remove(old);
  QWebEngineScript script;
  script.setName(kName);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  // The main world: an isolated world made for every document before it
  // parses delays the page's first paint. The script only touches book pages
  // and leaves no names behind.
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  script.setSourceCode(QString::fromStdString(ZoomScript(zoom)));
  collection.insert(script);
  scriptZoom_ = zoom;
}

void BookPage::OnLoadFinished(bool ok) {
  leaving_ = false;
  if (ok && !ShowingBook()) {
    // A web page's history is its own: the book's pages leave it.
    const QList<QWebEngineHistoryItem> items = history()->items();
    if (std::any_of(items.begin(), items.end(),
                    [](const QWebEngineHistoryItem& item) { return IsBookUrl(item.url()); }))
      history()->clear();
  }
  // The end of a load cut short, which comes again.
  if (!interruptedUrl_.isEmpty() && url() == interruptedUrl_) return;
  if (url() != writtenUrl_ || writtenUrl_.isEmpty()) return;
  writtenLoading_ = false;
  if (ok) {
    // The page shown, for the bookmark: only a page that loaded.
    PageViewer().CurrentPage = writtenPage_;
    ApplyZoom();
    // Pages are written into one document: no way back through them.
    history()->clear();
  }
  emit pageWritten(ToQt(writtenPage_), ok);
}

}  // namespace vlx::viewer
