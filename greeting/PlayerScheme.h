#pragma once
// The vlxplayer: scheme of the video greeting's web view. It serves the
// host page, the embedded Ruffle files and the one movie file, and carries
// the page's reports (the movie's frame count, its first frame, errors) back
// to the player.
#include <QString>
#include <QUrlQuery>
#include <QWebEngineUrlSchemeHandler>

namespace vlx::greeting {

inline constexpr char kPlayerScheme[] = "vlxplayer";
// The host page; everything else is relative to it.
inline constexpr char kPlayerHostUrl[] = "vlxplayer://greeting/host.html";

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
};

}  // namespace vlx::greeting
