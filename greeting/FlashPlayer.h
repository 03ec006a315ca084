#pragma once
// Flash1, the greeting's Flash control: Ruffle in a web view of its own,
// with the control's operations (Movie, TotalFrames, Play, Stop, GotoFrame,
// CurrentFrame, IsPlaying). Ruffle cannot seek, so the current frame is
// counted from the playing time and the frame rate, and going to frame 0
// loads the movie again. The web view is made when a movie is first set.
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "greeting/GreetingMedia.h"

class QUrlQuery;
class QWebEngineProfile;
class QWebEngineView;

namespace vlx::greeting {

class PlayerSchemeHandler;

class FlashPlayer : public QWidget, private MovieBackend {
  Q_OBJECT
public:
  explicit FlashPlayer(QWidget* parent = nullptr);
  ~FlashPlayer() override;

  // The Movie property: loads the movie file, which plays by itself until
  // stopped (as the Flash control does).
  void SetMovie(const QString& path);
  // 0 until the movie's header has arrived (metadataLoaded).
  int TotalFrames() const { return movie_.TotalFrames(); }
  double FrameRate() const { return movie_.FrameRate(); }
  void Play() { movie_.Play(); }
  void Stop() { movie_.Stop(); }
  bool GotoFrame(int frame) { return movie_.GotoFrame(frame); }
  int CurrentFrame() const { return movie_.CurrentFrame(); }
  bool IsPlaying() const { return movie_.IsPlaying(); }

  GreetingMedia& media() { return movie_; }
  QWebEngineView* view() const { return view_; }
  // Loads finished on their first frame since the movie was set (tests).
  int framesShown() const { return framesShown_; }

signals:
  void metadataLoaded(int totalFrames, double frameRate);
  // A load stands at the movie's first frame.
  void firstFrameShown();
  // Ruffle's own message, once for a movie set: the movie then stands still.
  void failed(const QString& message);

private:
  void MoviePlay() override { Run(QStringLiteral("vlx.play()")); }
  void MovieStop() override { Run(QStringLiteral("vlx.stop()")); }
  void MovieReload() override { Run(QStringLiteral("vlx.load()")); }
  void Run(const QString& script);
  void MakeView();
  void Reported(const QString& what, const QUrlQuery& query);

  QElapsedTimer clock_;
  Movie movie_;
  QWebEngineProfile* profile_ = nullptr;
  PlayerSchemeHandler* handler_ = nullptr;
  QWebEngineView* view_ = nullptr;
  bool pageReady_ = false;
  QStringList pending_;  // scripts asked for before the page was ready
  int framesShown_ = 0;
  bool failed_ = false;
};

}  // namespace vlx::greeting
