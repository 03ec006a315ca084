#include "greeting/FlashPlayer.h"

#include <utility>

#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "greeting/PlayerScheme.h"

namespace vlx::greeting {

namespace {

// The host page stays the player: no navigation away from it, no frames,
// no new windows, and Ruffle's own chatter goes to a logging category.
class PlayerPage : public QWebEnginePage {
public:
  using QWebEnginePage::QWebEnginePage;

protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    return isMainFrame && url == QUrl(QString::fromLatin1(kPlayerHostUrl));
  }
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                const QString& source) override {
    if (level == ErrorMessageLevel)
      qCWarning(lcFlash).noquote() << message << source << line;
    else
      qCDebug(lcFlash).noquote() << message;
  }
};

}  // namespace

FlashPlayer::FlashPlayer(QWidget* parent)
    : QWidget(parent), movie_(*this, [this] { return clock_.elapsed(); }) {
  clock_.start();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

FlashPlayer::~FlashPlayer() {
  // What the page still reports while it goes reaches no one.
  if (handler_) handler_->disconnect(this);
  // The view and its page go before the profile they use. Deleting the page
  // alone would leave a view that makes itself a new one while it goes.
  delete std::exchange(view_, nullptr);
}

void FlashPlayer::MakeView() {
  // Off the record, and the movie's page loads nothing but its own files:
  // no web, no files, and no address handed to the desktop's programs.
  profile_ = new QWebEngineProfile(this);
  profile_->setUrlRequestInterceptor(new PlayerRequestGuard(profile_));
  QWebEngineSettings* settings = profile_->settings();
  settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
  handler_ = new PlayerSchemeHandler(profile_);
  profile_->installUrlSchemeHandler(kPlayerScheme, handler_);
  connect(handler_, &PlayerSchemeHandler::reported, this, &FlashPlayer::Reported);

  view_ = new QWebEngineView(this);
  view_->setObjectName(QStringLiteral("FlashView"));
  view_->setContextMenuPolicy(Qt::NoContextMenu);
  view_->setPage(new PlayerPage(profile_, view_));
  layout()->addWidget(view_);
}

void FlashPlayer::SetMovie(const QString& path) {
  if (!view_) MakeView();
  handler_->SetMovieFile(path);
  movie_.Restarted();
  movie_.SetMetadata(0, 0);
  framesShown_ = 0;
  failed_ = false;
  pending_.clear();
  Run(QStringLiteral("vlx.load()"));  // held until the page is ready
  if (!pageReady_) view_->load(QUrl(QString::fromLatin1(kPlayerHostUrl)));
}

void FlashPlayer::Run(const QString& script) {
  if (!view_) return;
  if (!pageReady_) {
    pending_.append(script);
    return;
  }
  view_->page()->runJavaScript(script);
}

void FlashPlayer::Reported(const QString& what, const QUrlQuery& query) {
  if (what == QLatin1String("ready")) {
    pageReady_ = true;
    const QStringList scripts = std::exchange(pending_, {});
    for (const QString& s : scripts) view_->page()->runJavaScript(s);
  } else if (what == QLatin1String("metadata")) {
    movie_.SetMetadata(query.queryItemValue(QStringLiteral("frames")).toInt(),
                       query.queryItemValue(QStringLiteral("rate")).toDouble());
    emit metadataLoaded(movie_.TotalFrames(), movie_.FrameRate());
  } else if (what == QLatin1String("frame")) {
    ++framesShown_;
    emit firstFrameShown();
  } else if (what == QLatin1String("error") && !failed_) {
    // A stop loads the movie again, and would fail again: it stands still.
    failed_ = true;
    movie_.Failed();
    emit failed(query.queryItemValue(QStringLiteral("message"), QUrl::FullyDecoded));
  }
}

}  // namespace vlx::greeting
