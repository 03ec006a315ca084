#pragma once
// The vlxplayer: scheme of the video greeting's web view. It serves the
// host page, the embedded Ruffle files and the one movie file, and carries
// the page's reports (the movie's frame count, its first frame, errors) back
// to the player. The movie is untrusted: a guard on the view's profile lets
// nothing else load, and a report counts only when it carries the key the
// host page was served with.
#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QUrlQuery>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

#include "greeting/PlayerRequests.h"

namespace vlx::greeting {

// The player page's console and what the guard refuses.
Q_DECLARE_LOGGING_CATEGORY(lcFlash)

// Registers the scheme with the web engine. Must run before the
// QApplication is created; later calls do nothing.
void RegisterPlayerScheme();

class PlayerSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
public:
  explicit PlayerSchemeHandler(QObject* parent = nullptr);

  // The file served as the movie.
  void SetMovieFile(const QString& path) { movieFile_ = path; }

  void requestStarted(QWebEngineUrlRequestJob* job) override;

signals:
  void reported(const QString& what, const QUrlQuery& query);

private:
  QString movieFile_;
  // Given anew to each load of the host page, inside the page itself; the
  // page's own reports carry it in a header.
  QByteArray reportKey_;
};

// Lets the page load only what PlayerMayRequest allows.
class PlayerRequestGuard : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT
public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

}  // namespace vlx::greeting
