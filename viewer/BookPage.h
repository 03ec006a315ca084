#pragma once
// The page view's web page: every navigation the view is about to make goes
// through the navigation rules first, in the form the original browser
// reported it, and the viewer carries out what they decide: performed
// clicks, pages loaded from the book and written into the view, the zoom.
#include <QSet>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <functional>
#include <optional>
#include <string>

#include "viewer/Navigation.h"
#include "viewer/Zoom.h"

namespace vlx::viewer {

class ResSchemeHandler;

class BookPage : public QWebEnginePage {
  Q_OBJECT
public:
  BookPage(QWebEngineProfile* profile, ResSchemeHandler* handler, QObject* parent = nullptr);

  // Runs the click handler of a tool-bar button (set by the main window).
  std::function<void(PerformedClick)> performClick;

  // The start: the empty document, then the start page's resource address.
  void OpenStartPage(const std::string& startPage);
  // Gives the document shown the remembered zoom.
  void ApplyZoom();
  // A zoom command: the remembered zoom becomes zoom, the document shown
  // (a book page or a web page) takes it at once, and every book page
  // written later has it before it first paints.
  void SetZoom(ZoomValue zoom);
  // Loads the page from the book, rewrites it and writes it into the view.
  // Raises ResourceNotFound (or PageTooLarge) and then changes nothing.
  void WritePage(const std::string& pageName);
  // The viewer's own load of url (the web-site button): it goes through the
  // navigation rules, and may leave the book.
  void LoadAsViewer(const QUrl& url);
  // Where a page asked for a new window to go: into this view, off the book
  // only after the reader's click on a link to url.
  void LoadInPlaceOfNewWindow(const QUrl& url);

  // "res://" + the encoded program path + "/": where written pages live.
  const QString& documentBase() const { return documentBase_; }
  const std::string& programUrlPath() const { return programUrlPath_; }
  // The URL text the original browser would have reported for url.
  std::string UrlText(const QUrl& url) const;
  // The res: scheme that serves the written pages.
  ResSchemeHandler* scheme() const { return handler_; }

signals:
  // A navigation reached the viewer (before the rules ran).
  void navigationRequested(const QUrl& url);
  // A written page has finished loading in the view (zoom request sent).
  void pageWritten(const QString& pageName, bool ok);

protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  // A link meant for a new window (target="_blank", window.open) goes the
  // way of any other link in this view.
  QWebEnginePage* createWindow(WebWindowType type) override;

private:
  // Is the view showing a book page (rather than a web page)?
  bool ShowingBook() const;
  // Does the view run the pages' scripts?
  bool ScriptsRun() const;
  // The page from the book, rewritten for the view.
  std::string PageText(const std::string& pageName) const;
  // Tells the scheme when the first piece of a long page has been painted.
  void WatchFirstPaint();
  // Remembers the page now written at url.
  void Written(const std::string& pageName, const QUrl& url);
  // Reads and rewrites the page and has the scheme serve it at url.
  void PreparePage(const std::string& pageName, const QUrl& url);
  void CarryOut(const NavigationDecision& decision, const QUrl& url);
  // A main-frame navigation was turned away: the page still loading comes
  // again.
  void Interrupted();
  void OnLoadFinished(bool ok);
  // Keeps the page's start-of-document zoom script at the remembered zoom.
  void SyncZoomScript();
  // Every document records the reader's last click on a link, where its
  // own scripts cannot reach.
  void RecordClickedLinks();
  // Loads url as the viewer's own once the document shown tells that the
  // reader's last click was on a link to url (each click counts once).
  void LoadAfterClick(const QUrl& url);

  ResSchemeHandler* handler_;
  std::string programUrlPath_;
  QString documentBase_;
  QSet<QString> ownLoads_;  // written documents not yet reported
  QSet<QString> viewerLoads_;  // the viewer's own loads off the book, not yet reported
  bool leaving_ = false;  // a main-frame navigation off the book went and has not loaded
  QUrl writtenUrl_;         // the written document being loaded or shown
  std::string writtenPage_;  // the page written at writtenUrl_
  std::optional<ZoomValue> scriptZoom_;  // the zoom of the script in place, if any
  bool writtenLoading_ = false;  // writtenUrl_ has not finished loading
  QUrl interruptedUrl_;          // a load cut short by a navigation turned away
  QObject* paintWatch_ = nullptr;
};

}  // namespace vlx::viewer
