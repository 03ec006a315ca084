#pragma once
// The reader's main window on a book, for the viewer's end-to-end tests:
// scripts in the page, real clicks on its elements, a small web site.
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>

#include "../mainwin_widgets/TestSupport.h"
#include "greeting/Tmultform.h"
#include "run/Globals.h"
#include "storage/payload.h"
#include "viewer/BookPage.h"

namespace vlxtest {

// Runs a script in the page and waits for its result.
inline QVariant Js(QWebEnginePage* page, const QString& script,
                   quint32 world = QWebEngineScript::MainWorld) {
  auto state = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
  page->runJavaScript(script, world, [state](const QVariant& v) { *state = {true, v}; });
  WaitUntil([&] { return state->first; }, 5000);
  return state->second;
}

// A web site on the loopback interface: one page for every request, other
// pages or redirects for some paths. It records every connection and the
// request line of every request it is sent.
class WebSite : public QTcpServer {
public:
  explicit WebSite(QByteArray page) : page_(std::move(page)) {
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = nextPendingConnection()) {
        ++connections;
        connect(s, &QTcpSocket::readyRead, s, [this, s] {
          QByteArray& request = requests_[s];
          request += s->readAll();
          if (!request.contains("\r\n\r\n")) return;
          const QByteArray line = request.left(request.indexOf("\r\n"));
          requests_.remove(s);
          requests.append(QString::fromLatin1(line));
          const QByteArray path = line.split(' ').value(1);
          if (redirects_.contains(path)) {
            s->write("HTTP/1.0 302 Found\r\nLocation: " + redirects_.value(path) + "\r\nContent-Length: 0\r\n\r\n");
          } else {
            const QByteArray page = pages_.value(path, page_);
            s->write("HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                     QByteArray::number(page.size()) + "\r\n\r\n" + page);
          }
          s->disconnectFromHost();
        });
      }
    });
  }
  QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(serverPort()); }
  // "127.0.0.1:port"
  QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(serverPort()); }
  // path ("/x") serves page instead; or answers with a redirect to location.
  void Serve(const QByteArray& path, QByteArray page) { pages_.insert(path, std::move(page)); }
  void Redirect(const QByteArray& path, const QByteArray& location) { redirects_.insert(path, location); }
  // Was path asked for ("GET /x HTTP/1.1")?
  bool Asked(const QString& path) const {
    return std::any_of(requests.begin(), requests.end(),
                       [&](const QString& r) { return r.section(QLatin1Char(' '), 1, 1) == path; });
  }

  int connections = 0;
  QStringList requests;

private:
  QByteArray page_;
  QHash<QByteArray, QByteArray> pages_, redirects_;
  QHash<QTcpSocket*, QByteArray> requests_;
};

// The main window on the book at bookPath, shown at its start page.
class ViewerFixture : public ::testing::Test {
protected:
  explicit ViewerFixture(std::string bookPath = VLX_BINARY_DIR "/examples/SampleBook")
      : bookPath_(std::move(bookPath)) {}

  void SetUp() override {
    vlx::Payload::UseForSelf(bookPath_);
    form = new TForm1;
    Form1 = form;
    QObject::connect(form->page(), &vlx::viewer::BookPage::pageWritten,
                     [this](const QString& name, bool ok) {
                       if (ok) written.append(name);
                     });
    QObject::connect(form->page(), &vlx::viewer::BookPage::navigationRequested,
                     [this](const QUrl& url) { asked.append(url); });
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    ASSERT_TRUE(WaitWritten(1)) << "the start page never came";
  }
  void TearDown() override {
    if (form->isVisible()) form->close();
    delete form;
    Form1 = nullptr;
    if (multform) multform->hide();
    vlx::Payload::UseForSelf(VLX_BINARY_DIR "/examples/SampleBook");
  }
  bool WaitWritten(int count) {
    return WaitUntil([&] { return written.size() >= count; }, 15000);
  }
  QString Heading(quint32 world = QWebEngineScript::MainWorld) {
    return Js(page(), QStringLiteral("document.querySelector('h1') ? document.querySelector('h1').textContent : ''"),
              world)
        .toString();
  }
  QString Zoom() { return Js(page(), QStringLiteral("document.body.style.zoom")).toString(); }
  vlx::viewer::BookPage* page() { return form->page(); }

  // A real mouse click in the middle of the first element matching selector.
  void ClickElement(const QString& selector, quint32 world = QWebEngineScript::MainWorld) {
    Pause(150);  // let the page paint once
    const QVariantList r =
        Js(page(),
           QStringLiteral("(function(){var e=document.querySelector(\"%1\"); e.scrollIntoView();"
                          "var r=e.getBoundingClientRect(); return [r.left+r.width/2, r.top+r.height/2];})()")
               .arg(selector),
           world)
            .toList();
    ASSERT_EQ(r.size(), 2) << selector.toStdString();
    QWidget* target = form->ui.wb->focusProxy();
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(r[0].toInt(), r[1].toInt()));
  }
  // A link of the page's own kind, added to the page shown and followed.
  void FollowNewLink(const QString& href, quint32 world = QWebEngineScript::MainWorld) {
    FollowNewLink(href, QString(), world);
  }
  // The same, meant for the window target names (_blank: a new one).
  void FollowNewLink(const QString& href, const QString& target, quint32 world = QWebEngineScript::MainWorld) {
    Js(page(),
       QStringLiteral("(function(){var a=document.createElement('a'); a.id='testlink';"
                      "a.href='%1'; a.target='%2'; a.textContent='TEST LINK'; a.style.fontSize='30px';"
                      "document.body.insertBefore(a, document.body.firstChild);})()")
           .arg(href, target),
       world);
    ClickElement(QStringLiteral("#testlink"), world);
  }

  TForm1* form = nullptr;
  QStringList written;
  QList<QUrl> asked;  // every navigation that reached the viewer's rules

private:
  std::string bookPath_;
};

}  // namespace vlxtest
