#pragma once
// The res: scheme of the page view. It serves the page the viewer has just
// written (one document at a time, under the address the viewer loads) and
// every other res: address as the book resource its last segment names.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>
#include <string>

namespace vlx::viewer {

// Registers the res: scheme with the web engine. Must run before the
// QApplication is created; later calls do nothing.
void RegisterSchemes();

class ResSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
public:
  explicit ResSchemeHandler(QObject* parent = nullptr);

  // Takes the written page (windows-1251) and returns the address that
  // serves it: the page's resource address with a query naming this
  // document, so the page's relative links resolve beside the program path.
  QUrl SetDocument(QByteArray text, const std::string& pageName,
                   const std::string& programUrlPath);
  // Takes the written page and serves it at url itself: the address of the
  // reader's link, whose navigation then goes on.
  void SetDocumentAt(QByteArray text, const QUrl& url);
  // Is url one of the document addresses SetDocument has handed out?
  static bool IsDocumentUrl(const QUrl& url);

  void requestStarted(QWebEngineUrlRequestJob* job) override;

  // Requests refused because a page of another origin asked (tests).
  int refusedCount() const { return refused_; }

private:
  QByteArray document_;
  QString documentUrl_;  // fully encoded
  quint64 serial_ = 0;
  int refused_ = 0;
};

}  // namespace vlx::viewer
