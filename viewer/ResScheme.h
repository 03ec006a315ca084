#pragma once
// The res: scheme of the page view. It serves the page the viewer has just
// written (one document at a time, under the address the viewer loads) and
// every other res: address as the book resource its last segment names.
//
// A long page is served in two pieces (viewer/PageSplit.h): its beginning,
// which the engine shows at once, and a script that writes the rest in one
// piece. The script is held back until the viewer reports the first piece
// painted (ReleaseRest), or a moment has passed, so the engine paints the
// beginning before it parses the rest.
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>
#include <memory>
#include <optional>
#include <string>

class QWebEngineUrlRequestJob;

namespace vlx::viewer {

// Registers the res: scheme and the viewer's mail scheme with the web
// engine. Must run before the QApplication is created; later calls do
// nothing.
void RegisterSchemes();

class ResSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
public:
  explicit ResSchemeHandler(QObject* parent = nullptr);

  // Takes the written page (windows-1251) and returns the address that
  // serves it: the page's resource address with a query naming this
  // document, so the page's relative links resolve beside the program path.
  // scriptsRun: the view runs the page's scripts (a long page's rest comes
  // by script, so without them it is served whole).
  QUrl SetDocument(std::string text, const std::string& pageName, const std::string& programUrlPath,
                   bool scriptsRun);
  // Takes the written page and serves it at url itself: the address of the
  // reader's link, whose navigation then goes on.
  void SetDocumentAt(std::string text, const QUrl& url, bool scriptsRun);
  // Is url one of the document addresses SetDocument has handed out (or the
  // address of a document's rest)?
  static bool IsDocumentUrl(const QUrl& url);

  // Long pages in two pieces (the default); off, every page whole.
  void SetSplitLongPages(bool on) { splitLongPages_ = on; }
  // The first piece of the document is on screen: its rest may go.
  void ReleaseRest();

  void requestStarted(QWebEngineUrlRequestJob* job) override;

  // Requests refused because a page of another origin asked (tests).
  int refusedCount() const { return refused_; }
  // The address of the current document's rest; empty when served whole.
  QString restUrl() const { return doc_.restUrl; }

signals:
  // The rest of a long page has been asked for and waits for ReleaseRest.
  void restWaiting();

private:
  struct Document {
    std::shared_ptr<const std::string> text;
    QString url;      // fully encoded
    QString restUrl;  // fully encoded; empty when served whole
    std::size_t firstPieceEnd = 0;
    bool released = false;
    std::shared_ptr<const std::string> restScript;
    QPointer<QWebEngineUrlRequestJob> heldRest;
  };
  void Take(std::string text, const QUrl& url, bool scriptsRun);
  void ServeRest(QWebEngineUrlRequestJob* job);

  Document doc_;
  quint64 serial_ = 0;
  bool splitLongPages_ = true;
  QTimer restTimer_;  // lets the rest go when no paint is reported
  int refused_ = 0;
};

}  // namespace vlx::viewer
