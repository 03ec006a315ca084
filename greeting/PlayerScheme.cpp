#include "greeting/PlayerScheme.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QResource>
#include <QUrl>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "greeting/RuffleBlob.h"

namespace vlx::greeting {

// Quiet unless asked for (QT_LOGGING_RULES=vlx.greeting.flash=true): without
// a GPU Ruffle reports its WebGL renderer missing on every movie, and what
// the reader must see reaches the error box anyway.
Q_LOGGING_CATEGORY(lcFlash, "vlx.greeting.flash", QtCriticalMsg)

namespace {

const QString kOrigin = QString::fromLatin1(kPlayerScheme) + QStringLiteral("://") + QLatin1String(kPlayerHost);
// The host page's placeholder for its key, and the header its reports carry.
const QByteArray kKeyPlaceholder = QByteArrayLiteral("@VLX_REPORT_KEY@");
const QByteArray kKeyHeader = QByteArrayLiteral("X-Vlx-Report-Key");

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

// 128 random bits, in hex.
QByteArray NewKey() {
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

PlayerRequestKind KindOf(QWebEngineUrlRequestInfo::ResourceType type) {
  switch (type) {
    case QWebEngineUrlRequestInfo::ResourceTypeMainFrame: return PlayerRequestKind::Page;
    case QWebEngineUrlRequestInfo::ResourceTypeSubFrame: return PlayerRequestKind::Frame;
    case QWebEngineUrlRequestInfo::ResourceTypeScript: return PlayerRequestKind::Script;
    case QWebEngineUrlRequestInfo::ResourceTypeXhr: return PlayerRequestKind::Xhr;
    default: return PlayerRequestKind::Other;
  }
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
  const std::string path = url.path().toStdString();
  const PlayerResource resource = PlayerResourceAt(path);
  // Only the host page may ask for anything but itself.
  const bool fromHost = job->initiator().toString() == kOrigin;
  if (url.host() != QLatin1String(kPlayerHost) || (!fromHost && resource != PlayerResource::HostPage)) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  QByteArray bytes;
  switch (resource) {
    case PlayerResource::HostPage:
      if (ReadFile(QStringLiteral(":/greeting/player/host.html"), bytes)) {
        reportKey_ = NewKey();
        Reply(job, "text/html; charset=utf-8", bytes.replace(kKeyPlaceholder, reportKey_));
        return;
      }
      break;
    case PlayerResource::Movie:
      if (!movieFile_.isEmpty() && ReadFile(movieFile_, bytes)) {
        Reply(job, "application/x-shockwave-flash", bytes);
        return;
      }
      break;
    case PlayerResource::PlayerFile: {
      const QString name = QString::fromStdString(std::string(PlayerFileName(path)));
      if (ReadFile(QStringLiteral(":/ruffle/") + name, bytes)) {
        Reply(job, MimeOf(name), bytes);
        return;
      }
      break;
    }
    case PlayerResource::Report:
      // The movie can ask for these addresses too, but it cannot know the key.
      if (reportKey_.isEmpty() || job->requestHeaders().value(kKeyHeader) != reportKey_) {
        qCDebug(lcFlash) << "a report without the page's key refused:" << url.toDisplayString().left(200);
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
      }
      Reply(job, "text/plain", {});
      emit reported(QString::fromStdString(std::string(ReportName(path))), QUrlQuery(url));
      return;
    case PlayerResource::None: break;
  }
  job->fail(QWebEngineUrlRequestJob::UrlNotFound);
}

void PlayerRequestGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const QUrl url = info.requestUrl();
  const bool allowed = PlayerMayRequest(url.scheme().toStdString(), url.host().toStdString(),
                                        url.path().toStdString(), KindOf(info.resourceType()));
  if (!allowed) qCDebug(lcFlash) << "refused:" << info.resourceType() << url.toDisplayString().left(200);
  info.block(!allowed);
}

}  // namespace vlx::greeting
