#include "greeting/PlayerScheme.h"

#include <QBuffer>
#include <QFile>
#include <QResource>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "greeting/RuffleBlob.h"

namespace vlx::greeting {
namespace {

const QString kOrigin = QStringLiteral("vlxplayer://greeting");

void Reply(QWebEngineUrlRequestJob* job, const QByteArray& mime, QByteArray bytes) {
  auto* buffer = new QBuffer(job);
  buffer->setData(std::move(bytes));
  buffer->open(QIODevice::ReadOnly);
  job->reply(mime, buffer);
}

bool ReadFile(const QString& path, QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  bytes = f.readAll();
  return f.error() == QFileDevice::NoError;
}

QByteArray MimeOf(const QString& name) {
  if (name.endsWith(QLatin1String(".js"))) return "text/javascript";
  if (name.endsWith(QLatin1String(".wasm"))) return "application/wasm";
  return "text/plain; charset=utf-8";
}

}  // namespace

void RegisterPlayerScheme() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  QWebEngineUrlScheme scheme(kPlayerScheme);
  // A host gives the page an origin of its own, so its requests are
  // same-origin; secure, so Ruffle may use the audio worklet.
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
  QWebEngineUrlScheme::registerScheme(scheme);
}

PlayerSchemeHandler::PlayerSchemeHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {
  static const bool ruffle = QResource::registerResource(RuffleResourceData());
  Q_UNUSED(ruffle);
}

void PlayerSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  const QString path = url.path();
  const QString initiator = job->initiator().toString();
  // Only the host page may ask for anything but itself.
  const bool fromHost = initiator == kOrigin;
  if (url.host() != QLatin1String("greeting") || (!fromHost && path != QLatin1String("/host.html"))) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  QByteArray bytes;
  if (path == QLatin1String("/host.html")) {
    if (ReadFile(QStringLiteral(":/greeting/player/host.html"), bytes)) {
      Reply(job, "text/html; charset=utf-8", bytes);
      return;
    }
  } else if (path == QLatin1String("/movie/Videopr.swf")) {
    if (!movieFile_.isEmpty() && ReadFile(movieFile_, bytes)) {
      Reply(job, "application/x-shockwave-flash", bytes);
      return;
    }
  } else if (path.startsWith(QLatin1String("/ruffle/"))) {
    const QString name = path.mid(8);
    if (!name.isEmpty() && !name.contains(QLatin1Char('/')) &&
        ReadFile(QStringLiteral(":/ruffle/") + name, bytes)) {
      Reply(job, MimeOf(name), bytes);
      return;
    }
  } else if (path.startsWith(QLatin1String("/report/"))) {
    const QString what = path.mid(8);
    Reply(job, "text/plain", {});
    emit reported(what, QUrlQuery(url));
    return;
  }
  job->fail(QWebEngineUrlRequestJob::UrlNotFound);
}

}  // namespace vlx::greeting
