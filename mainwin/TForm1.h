#pragma once
// The main window: the frameless full-screen frame around the page view, its
// three panels, the left tool bar and the branding lines.
#include <QWidget>
#include <functional>
#include <string_view>

#include "mainwin/PanelToggles.h"
#include "ui_TForm1.h"
#include "viewer/Navigation.h"

class QMenu;
class QAction;
class KeysWindow;
class QWebEngineProfile;

namespace vlx {
class AlignLayout;
namespace desktop {
class FirstPaintHold;
}  // namespace desktop
namespace viewer {
class BookPage;
class PageViewFilter;
class ResSchemeHandler;
}  // namespace viewer
}  // namespace vlx

class TForm1 : public QWidget {
  Q_OBJECT
public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // The controls, by their design names.
  Ui::TForm1 ui;
  QMenu* PopupMenu1 = nullptr;
  QAction* N2 = nullptr;  // the separator item
  // The page view's menu and its items.
  QMenu* PopupMenu2 = nullptr;
  QAction *N4 = nullptr, *N6 = nullptr, *N7 = nullptr, *N8 = nullptr, *N751 = nullptr,
          *N1001 = nullptr, *N1501 = nullptr, *N5 = nullptr, *N3001 = nullptr;

  // The window's program-wide flags.
  vlx::MainWindowFlags flags;

  vlx::viewer::BookPage* page() const { return page_; }

  // Starts a new instance of the program (the web-site button's restart).
  std::function<void()> startNewInstance;

  // Handlers, named after control and event.
  void FormCreate();
  void FormShow();
  void FormClose();
  void closebutClick();
  void minbutClick();
  void nizbutClick();
  void topbutClick();
  void leftpanel2Click();
  void N1Click();
  void N3Click();
  void nizbutMouseDown();
  void nizbutMouseUp();
  void toppanelDblClick();
  void memobutClick();
  void authorbutClick();
  void userlabelClick();
  void userlabelMouseMove();
  void userlabelMouseLeave();
  void multClick();
  void webbutClick();
  void logoimageClick();
  void rebr4Click();
  void rebr4MouseMove();
  void rebr4MouseLeave();
  void wordbutClick();
  void excelbutClick();
  void pdfbutClick();
  // The page menu.
  void N4Click();
  void N6Click();
  void N8Click();
  void N751Click();
  void N1001Click();
  void N1501Click();
  void N5Click();
  void N3001Click();

  // Runs a button's click handler directly, enabled or not.
  void PerformClick(vlx::PerformedClick click);

  // The reader's name on the tool bar: a name too long for the room before
  // the toggle strip ends with an ellipsis and shows whole in the hint.
  void SetUserLabel(const QString& name);

  // Places the panels and the page view by alignment now.
  void Realign();

  // The keyboard: F1 shows the list of keys, F11 switches the window mode,
  // the Menu key and Shift+F10 open the page menu over the page.
  QAction* keysAction = nullptr;
  QAction* windowModeAction = nullptr;
  KeysWindow* keysWindow() const { return keysWindow_; }
  void ShowKeys();
  void PopupPageMenuFromKeyboard();

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // Begins the run's start-up sequence unless one is waiting already.
  void BeginRun();
  void ApplyDesign();
  void ConnectHandlers();
  void LayOutToolbar();
  vlx::desktop::FirstPaintHold* HoldFirstPaintForStartPage();
  void PrepareNotes();
  void AskReaderName(vlx::desktop::FirstPaintHold& firstPaint);
  void CreatePageMenu();
  void SetUpKeyboard();
  void OrderTabs();
  void SetPageZoom(std::string_view item);
  void ShowPopupMenu1(QWidget* source, const QPoint& pos);
  void ApplyBottomPanel(const vlx::BottomPanelChange& change);
  void ApplyTopPanel(const vlx::TopPanelChange& change);
  void ApplyLeftPanel(const vlx::LeftPanelChange& change);

  vlx::AlignLayout* formLayout_ = nullptr;
  QList<vlx::AlignLayout*> panelLayouts_;
  QObject* pressedLabel_ = nullptr;
  QWebEngineProfile* profile_ = nullptr;
  vlx::viewer::ResSchemeHandler* resHandler_ = nullptr;
  vlx::viewer::BookPage* page_ = nullptr;
  vlx::viewer::PageViewFilter* pageViewFilter_ = nullptr;
  KeysWindow* keysWindow_ = nullptr;
  bool showHandled_ = false;
};
