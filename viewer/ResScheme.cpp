#include "viewer/ResScheme.h"

#include <QBuffer>
#include <QUrlQuery>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <exception>

#include "storage/payload.h"
#include "viewer/PageSplit.h"
#include "viewer/ResAddress.h"
#include "viewer/ResMime.h"
#include "viewer/WebAccess.h"

namespace vlx::viewer {
namespace {

constexpr char kDocumentQueryKey[] = "vlxdoc";
constexpr char kRestQueryKey[] = "vlxrest";
constexpr char kRestMimeType[] = "text/javascript;charset=windows-1251";
// The rest goes this long after it was asked for, painted or not (a view
// that is hidden paints nothing).
constexpr int kRestWaitMs = 250;

// Serves text (or its first size bytes) without copying it.
class TextDevice : public QBuffer {
public:
  TextDevice(std::shared_ptr<const std::string> text, std::size_t size, QObject* parent)
      : QBuffer(parent), text_(std::move(text)) {
    setData(QByteArray::fromRawData(text_->data(), static_cast<qsizetype>(size)));
    open(QIODevice::ReadOnly);
  }

private:
  std::shared_ptr<const std::string> text_;
};

void Reply(QWebEngineUrlRequestJob* job, std::string_view mime, QIODevice* device) {
  job->reply(QByteArray(mime.data(), int(mime.size())), device);
}

void Reply(QWebEngineUrlRequestJob* job, std::string_view mime, QByteArray bytes) {
  auto* buffer = new QBuffer(job);
  buffer->setData(std::move(bytes));
  buffer->open(QIODevice::ReadOnly);
  Reply(job, mime, buffer);
}

// Book pages and the pictures they name may be asked for by book pages (a
// res: origin) or by the viewer itself (no initiator). A web page shown in
// the view may not read the book.
bool InitiatorMayRead(const QUrl& initiator) {
  return initiator.isEmpty() || initiator.scheme() == QLatin1String(kResScheme.data());
}

}  // namespace

void RegisterSchemes() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  QWebEngineUrlScheme scheme(QByteArray(kResScheme.data(), int(kResScheme.size())));
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  // Not a local scheme: its pages get no access to local files, and the
  // handler itself turns away requests of web pages.
  scheme.setFlags({});
  QWebEngineUrlScheme::registerScheme(scheme);
  // Mail addresses as a scheme of the reader's own: their navigations reach
  // the view's rules instead of going from the engine to the desktop.
  QWebEngineUrlScheme mail(QByteArray(kMailScheme.data(), int(kMailScheme.size())));
  mail.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  mail.setFlags({});
  QWebEngineUrlScheme::registerScheme(mail);
}

ResSchemeHandler::ResSchemeHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {
  restTimer_.setSingleShot(true);
  restTimer_.setInterval(kRestWaitMs);
  connect(&restTimer_, &QTimer::timeout, this, &ResSchemeHandler::ReleaseRest);
}

QUrl ResSchemeHandler::SetDocument(std::string text, const std::string& pageName,
                                   const std::string& programUrlPath, bool scriptsRun) {
  const std::string address = ResAddress(programUrlPath, pageName) + "?" + kDocumentQueryKey + "=" +
                              std::to_string(serial_ + 1);
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  Take(std::move(text), url, scriptsRun);
  return url;
}

void ResSchemeHandler::SetDocumentAt(std::string text, const QUrl& url, bool scriptsRun) {
  Take(std::move(text), url, scriptsRun);
}

void ResSchemeHandler::Take(std::string text, const QUrl& url, bool scriptsRun) {
  ++serial_;
  restTimer_.stop();
  // A rest still waiting belongs to a document on its way out: it goes as
  // it is, and the engine drops it with its document.
  if (doc_.heldRest) ServeRest(doc_.heldRest);
  doc_ = Document();
  doc_.url = url.toString(QUrl::FullyEncoded);
  if (const std::optional<std::size_t> end = splitLongPages_ && scriptsRun ? FirstPieceEnd(text) : std::nullopt) {
    doc_.firstPieceEnd = *end;
    QUrl rest = url;
    QUrlQuery query(rest);
    query.addQueryItem(QLatin1String(kRestQueryKey), QString::number(serial_));
    rest.setQuery(query);
    doc_.restUrl = rest.toString(QUrl::FullyEncoded);
  }
  doc_.text = std::make_shared<const std::string>(std::move(text));
}

bool ResSchemeHandler::IsDocumentUrl(const QUrl& url) {
  if (url.scheme() != QLatin1String(kResScheme.data())) return false;
  const QUrlQuery query(url);
  return query.hasQueryItem(QLatin1String(kDocumentQueryKey)) || query.hasQueryItem(QLatin1String(kRestQueryKey));
}

void ResSchemeHandler::ServeRest(QWebEngineUrlRequestJob* job) {
  Reply(job, kRestMimeType, new TextDevice(doc_.restScript, doc_.restScript->size(), job));
}

void ResSchemeHandler::ReleaseRest() {
  restTimer_.stop();
  doc_.released = true;
  if (doc_.heldRest) ServeRest(doc_.heldRest);
  doc_.heldRest.clear();
}

void ResSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  if (!InitiatorMayRead(job->initiator())) {
    ++refused_;
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const QUrl url = job->requestUrl();
  const QString text = url.toString(QUrl::FullyEncoded);
  if (doc_.text && text == doc_.url) {
    if (doc_.restUrl.isEmpty()) {
      Reply(job, kPageMimeType, new TextDevice(doc_.text, doc_.text->size(), job));
      return;
    }
    QByteArray shell(doc_.text->data(), static_cast<qsizetype>(doc_.firstPieceEnd));
    shell += QByteArray::fromStdString(RestScriptTag(doc_.restUrl.toStdString()));
    Reply(job, kPageMimeType, std::move(shell));
    return;
  }
  if (doc_.text && !doc_.restUrl.isEmpty() && text == doc_.restUrl) {
    if (!doc_.restScript)
      doc_.restScript = std::make_shared<const std::string>(
          RestScript(std::string_view(*doc_.text).substr(doc_.firstPieceEnd)));
    if (doc_.released) {
      ServeRest(job);
      return;
    }
    if (doc_.heldRest) ServeRest(doc_.heldRest);  // asked again: the older request goes
    doc_.heldRest = job;
    restTimer_.start();
    emit restWaiting();
    return;
  }
  // An older document address names nothing.
  if (IsDocumentUrl(url)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  const auto name = ResourceNameFromResUrl(text.toStdString());
  if (!name) {
    job->fail(QWebEngineUrlRequestJob::UrlInvalid);
    return;
  }
  try {
    std::string bytes = Payload::Self().Read("HTML", *name);
    const std::string_view mime = ResourceMimeType(bytes);
    Reply(job, mime, QByteArray::fromStdString(bytes));
  } catch (const std::exception&) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
  }
}

}  // namespace vlx::viewer
