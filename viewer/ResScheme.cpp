#include "viewer/ResScheme.h"

#include <QBuffer>
#include <QUrlQuery>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <exception>

#include "storage/payload.h"
#include "viewer/ResAddress.h"
#include "viewer/ResMime.h"

namespace vlx::viewer {
namespace {

constexpr char kDocumentQueryKey[] = "vlxdoc";

void Reply(QWebEngineUrlRequestJob* job, std::string_view mime, QByteArray bytes) {
  auto* buffer = new QBuffer(job);
  buffer->setData(std::move(bytes));
  buffer->open(QIODevice::ReadOnly);
  job->reply(QByteArray(mime.data(), int(mime.size())), buffer);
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
}

ResSchemeHandler::ResSchemeHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

QUrl ResSchemeHandler::SetDocument(QByteArray text, const std::string& pageName,
                                   const std::string& programUrlPath) {
  document_ = std::move(text);
  ++serial_;
  const std::string address = ResAddress(programUrlPath, pageName) + "?" + kDocumentQueryKey +
                              "=" + std::to_string(serial_);
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  documentUrl_ = url.toString(QUrl::FullyEncoded);
  return url;
}

void ResSchemeHandler::SetDocumentAt(QByteArray text, const QUrl& url) {
  document_ = std::move(text);
  documentUrl_ = url.toString(QUrl::FullyEncoded);
}

bool ResSchemeHandler::IsDocumentUrl(const QUrl& url) {
  return url.scheme() == QLatin1String(kResScheme.data()) &&
         QUrlQuery(url).hasQueryItem(QLatin1String(kDocumentQueryKey));
}

void ResSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  if (!InitiatorMayRead(job->initiator())) {
    ++refused_;
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const QUrl url = job->requestUrl();
  const QString text = url.toString(QUrl::FullyEncoded);
  if (text == documentUrl_) {
    Reply(job, kPageMimeType, document_);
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
