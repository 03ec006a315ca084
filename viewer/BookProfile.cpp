#include "viewer/BookProfile.h"

#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

#include "viewer/ResAddress.h"
#include "viewer/ResScheme.h"
#include "viewer/WebAccess.h"

namespace vlx::viewer {
namespace {

QByteArray Scheme(const QUrl& url) { return url.scheme().toLatin1(); }

std::string_view View(const QByteArray& bytes) { return {bytes.constData(), std::size_t(bytes.size())}; }

// Mail addresses come to the view's navigation rules as navigations of
// their own; the engine would otherwise hand them to the desktop itself.
// Nothing is ever served for them.
class MailSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

}  // namespace

void OfflineBookPages::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const QByteArray url = Scheme(info.requestUrl());
  const QByteArray firstParty = Scheme(info.firstPartyUrl());
  const QByteArray initiator = Scheme(info.initiator());
  if (!RequestMayGo(View(url), View(firstParty), View(initiator))) info.block(true);
}

ResSchemeHandler* SetUpBookProfile(QWebEngineProfile* profile) {
  QWebEngineSettings* settings = profile->settings();
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  // Only http, https and mail addresses leave the reader, and mail only
  // through the viewer.
  settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
  profile->setUrlRequestInterceptor(new OfflineBookPages(profile));
  auto* res = new ResSchemeHandler(profile);
  profile->installUrlSchemeHandler(QByteArray(kResScheme.data(), int(kResScheme.size())), res);
  profile->installUrlSchemeHandler(QByteArray(kMailScheme.data(), int(kMailScheme.size())),
                                   new MailSchemeHandler(profile));
  return res;
}

}  // namespace vlx::viewer
