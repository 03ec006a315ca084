#pragma once
// The page view's web profile: nothing kept on disk, the res: scheme, no
// way from a page to the local files, no program of the desktop started for
// an address by the engine, mail addresses left to the viewer, and book
// pages kept offline by a filter on every request.
#include <QWebEngineUrlRequestInterceptor>

class QWebEngineProfile;

namespace vlx::viewer {

class ResSchemeHandler;

// Stops every request a book page makes for anything but the book.
class OfflineBookPages : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT
public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

// Sets up profile for the book's pages; returns its res: scheme handler.
ResSchemeHandler* SetUpBookProfile(QWebEngineProfile* profile);

}  // namespace vlx::viewer
