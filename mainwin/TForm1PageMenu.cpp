// The main window's page menu (PopupMenu2): copying a selection to the
// notes, the bookmark and the zoom, popped up by right clicks over the page.
#include <QMenu>
#include <QPointer>
#include <QTextCursor>
#include <QVariant>
#include <QWebEngineScript>
#include <QtWebEngineCore/qtwebenginecoreversion.h>
#include <optional>

#include "book/BookSettings.h"
#include "book/Registry.h"
#include "companions/TmemoForm.h"
#include "desktop/ErrorBox.h"
#include "desktop/QtText.h"
#include "mainwin/TForm1.h"
#include "run/Globals.h"
#include "viewer/BookPage.h"
#include "viewer/PageMenu.h"
#include "viewer/PageViewFilter.h"
#include "viewer/StartPage.h"
#include "viewer/ViewerState.h"

using vlx::FromQt;
using vlx::ToQt;

void TForm1::CreatePageMenu() {
  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
  // Each item's member and handler; the separator N7 has none.
  const struct {
    std::string_view name;
    QAction** action;
    void (TForm1::*handler)();
  } members[] = {
      {"N4", &N4, &TForm1::N4Click},          {"N6", &N6, &TForm1::N6Click},
      {"N7", &N7, nullptr},                   {"N8", &N8, &TForm1::N8Click},
      {"N751", &N751, &TForm1::N751Click},    {"N1001", &N1001, &TForm1::N1001Click},
      {"N1501", &N1501, &TForm1::N1501Click}, {"N5", &N5, &TForm1::N5Click},
      {"N3001", &N3001, &TForm1::N3001Click},
  };
  for (const vlx::PageMenuItem& item : vlx::PageMenuItems()) {
    QAction* action = item.command == vlx::PageCommand::Separator ? PopupMenu2->addSeparator()
                                                                  : PopupMenu2->addAction(ToQt(item.caption));
    action->setObjectName(QString::fromLatin1(item.name.data(), int(item.name.size())));
    for (const auto& m : members) {
      if (m.name != item.name) continue;
      *m.action = action;
      if (m.handler) connect(action, &QAction::triggered, this, m.handler);
    }
  }

  // The engine shows no menu of its own, not even from the keyboard.
  ui.wb->setContextMenuPolicy(Qt::PreventContextMenu);
  pageViewFilter_ = new vlx::viewer::PageViewFilter(ui.wb);
  pageViewFilter_->popupMenu = [this](const QPoint& at) { PopupMenu2->popup(at); };
  pageViewFilter_->keyboardMenu = [this] { PopupPageMenuFromKeyboard(); };
  pageViewFilter_->stepZoom = [this](int steps) {
    page_->SetZoom(vlx::StepZoom(vlx::PageViewer().PageZoom, steps));
  };
}

namespace {

// The rectangle of the selection, else of the focused element, in the
// view's pixels; null when there is neither. Run apart from the page's own
// scripts. Engines before the standard CSS zoom (Chromium 128) give the
// rectangles of a zoomed body's content in unzoomed pixels: %1 says so.
const char kFocusRectScript[] = R"JS((function (unzoomed) {
  function zoomOf(n) {
    var z = 1;
    for (; n && n.nodeType === 1; n = n.parentElement) z *= parseFloat(getComputedStyle(n).zoom) || 1;
    return z;
  }
  function box(r, n) {
    if (!r || !(r.width || r.height)) return null;
    var k = unzoomed ? zoomOf(n) : 1;
    return [r.left * k, r.top * k, r.width * k, r.height * k];
  }
  var s = window.getSelection();
  if (s && s.rangeCount) {
    var range = s.getRangeAt(0), n = range.startContainer;
    if (n && n.nodeType !== 1) n = n.parentElement;
    var b = box(range.getBoundingClientRect(), n);
    if (b) return b;
  }
  var e = document.activeElement;
  if (e && e !== document.body && e !== document.documentElement) return box(e.getBoundingClientRect(), e);
  return null;
})(%1))JS";

// Qt 6.9 brings the first engine with the standard zoom.
constexpr bool kUnzoomedRects = QTWEBENGINECORE_VERSION < QT_VERSION_CHECK(6, 9, 0);

std::optional<vlx::PageRect> PageRectOf(const QVariant& v) {
  const QVariantList l = v.toList();
  if (l.size() != 4) return std::nullopt;
  double n[4];
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    n[i] = l[i].toDouble(&ok);
    if (!ok) return std::nullopt;
  }
  return vlx::PageRect{n[0], n[1], n[2], n[3]};
}

}  // namespace

void TForm1::PopupPageMenuFromKeyboard() {
  QPointer<QWidget> view = ui.wb;
  const QString script = QString::fromLatin1(kFocusRectScript).arg(QLatin1String(kUnzoomedRects ? "true" : "false"));
  page_->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                       [this, view](const QVariant& result) {
                         if (!view || !view->isVisible() || PopupMenu2->isVisible()) return;
                         const vlx::ViewPoint p =
                             vlx::KeyboardMenuPoint(PageRectOf(result), view->width(), view->height());
                         PopupMenu2->popup(view->mapToGlobal(QPoint(p.x, p.y)));
                       });
}

void TForm1::N4Click() {
  // No document in the view yet: nothing to copy from.
  if (page_->url().isEmpty()) {
    vlx::desktop::ShowMessage(ToQt(Book().ReaderName + vlx::SelectTextSuffix()));
    return;
  }
  if (memoForm) {
    memoForm->AppendLines(vlx::CopiedSelectionText(FromQt(page_->selectedText())));
    memoForm->exec();
  }
}

void TForm1::N6Click() {
  const std::string start = vlx::BookmarkText(vlx::PageViewer().CurrentPage);
  if (!start.empty()) UserRegistry().WriteString(Book().BookId, vlx::kStartKey, start);
}

void TForm1::SetPageZoom(std::string_view item) {
  for (const vlx::PageMenuItem& i : vlx::PageMenuItems())
    if (i.name == item) page_->SetZoom(i.zoom);
}

void TForm1::N8Click() { SetPageZoom("N8"); }
void TForm1::N751Click() { SetPageZoom("N751"); }
void TForm1::N1001Click() { SetPageZoom("N1001"); }
void TForm1::N1501Click() { SetPageZoom("N1501"); }
void TForm1::N5Click() { SetPageZoom("N5"); }
void TForm1::N3001Click() { SetPageZoom("N3001"); }
