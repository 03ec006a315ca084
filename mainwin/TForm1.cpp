#include "mainwin/TForm1.h"

#include <QChildEvent>
#include <QCloseEvent>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWindow>
#include <exception>
#include <iterator>
#include <utility>

#include "book/BookSettings.h"
#include "book/Placeholder.h"
#include "book/Registry.h"
#include "companions/Attachments.h"
#include "companions/TForm3.h"
#include "companions/TForm4.h"
#include "companions/TmemoForm.h"
#include "desktop/Accessibility.h"
#include "desktop/Addresses.h"
#include "desktop/Desktop.h"
#include "desktop/ErrorBox.h"
#include "desktop/FirstPaint.h"
#include "desktop/QtText.h"
#include "desktop/WindowIdentity.h"
#include "desktop/WindowLook.h"
#include "greeting/Tmultform.h"
#include "mainwin/AlignLayout.h"
#include "mainwin/KeysWindow.h"
#include "mainwin/ToolbarLayout.h"
#include "run/Globals.h"
#include "run/Lifecycle.h"
#include "run/StartUp.h"
#include "viewer/BookPage.h"
#include "viewer/BookProfile.h"
#include "viewer/ResScheme.h"
#include "viewer/StartPage.h"
#include "viewer/ViewerState.h"

using vlx::ToQt;
using vlx::desktop::ApplyDesignProperties;
using vlx::desktop::ColorOf;
using vlx::desktop::SetBackColor;
using vlx::desktop::SetFontColor;

namespace {

// Colours the window uses by name.
const QColor kYellow(255, 255, 0);        // clYellow
const QColor kWhite(255, 255, 255);       // clWhite
const QColor kBlack(0, 0, 0);             // clBlack
const QColor kGray(128, 128, 128);        // clGray
const QColor kUserHover(0x30, 0x6D, 0xD0);  // $00D06D30

}  // namespace

// The pictures live in the static GUI library (outside any namespace, as
// the resource initialiser must be).
static void InitIconResources() { Q_INIT_RESOURCE(icons); }

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  // The start-up sequence goes on while the window and its web view come up;
  // FormCreate waits for it.
  BeginRun();
  vlx::run::MainWindowActions& actions = vlx::run::MainWindow();
  if (!actions.readerNameSaved) {
    actions.readerNameSaved = [](TForm1& form, const QString& name) {
      form.SetUserLabel(name);
      // The new run has a folder of its own; this run's clean-up removes
      // only its own. A new run that does not start is not reported.
      if (form.startNewInstance) form.startNewInstance();
    };
    actions.close = [](TForm1& form) { form.close(); };
  }
  InitIconResources();
  ui.setupUi(this);
  setWindowFlag(Qt::FramelessWindowHint, true);
  // The whole screen, over the desktop's panels: a frameless maximised
  // window stays below them on most desktops and under Wayland.
  setWindowState(Qt::WindowFullScreen);
  ApplyDesign();

  // The frame's border shows the black background around the panels.
  const int border = property("borderWidth").toInt();
  formLayout_ = new vlx::AlignLayout(this);
  formLayout_->setContentsMargins(border, border, border, border);
  formLayout_->add(ui.toppanel, vlx::AlignLayout::Align::Top);
  formLayout_->add(ui.nizpanel, vlx::AlignLayout::Align::Bottom);
  formLayout_->add(ui.leftpanel, vlx::AlignLayout::Align::Left);
  formLayout_->add(ui.wb, vlx::AlignLayout::Align::Client);
  // Labels size themselves to their captions.
  const std::pair<QWidget*, QList<QLabel*>> panels[] = {
      {ui.toppanel, {ui.proektname}},
      {ui.nizpanel, {ui.rebr1, ui.rebr2, ui.rebr3, ui.rebr4}},
      {ui.leftpanel, {ui.Label1, ui.userlabel}},
  };
  for (const auto& [panel, labels] : panels) {
    auto* layout = new vlx::AlignLayout(panel);
    for (QLabel* label : labels) layout->addAutoSize(label);
    panelLayouts_.append(layout);
  }

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  PopupMenu1->addAction(ui.N1);
  N2 = PopupMenu1->addSeparator();
  N2->setObjectName(QStringLiteral("N2"));
  PopupMenu1->addAction(ui.N3);
  // The window declares the menu's shortcuts.
  addAction(ui.N1);
  addAction(ui.N3);

  // The page view: its own profile (nothing kept on disk), book pages
  // offline.
  profile_ = new QWebEngineProfile(this);
  resHandler_ = vlx::viewer::SetUpBookProfile(profile_);
  page_ = new vlx::viewer::BookPage(profile_, resHandler_, ui.wb);
  page_->performClick = [this](vlx::PerformedClick click) { PerformClick(click); };
  ui.wb->setPage(page_);

  startNewInstance = [] { vlx::desktop::StartOwnProgram(); };

  CreatePageMenu();
  ConnectHandlers();
  SetUpKeyboard();
  Realign();
  FormCreate();
}

TForm1::~TForm1() {
  // The view and its page go before their profile. Deleting the page alone
  // would leave a view that makes itself a new one while it goes.
  page_ = nullptr;
  delete std::exchange(ui.wb, nullptr);
}

void TForm1::ApplyDesign() {
  // Pixel heights and colours come from the form description's properties.
  ApplyDesignProperties(this);
  ui.userlabel->setMouseTracking(true);
  ui.rebr4->setMouseTracking(true);
  // What a screen reader meets: a window of the desktop, and the labels
  // that act on a click as the button and the links they are.
  using vlx::desktop::SetAccessibleRole;
  SetAccessibleRole(this, QAccessible::Window);
  SetAccessibleRole(ui.userlabel, QAccessible::Button, [this] { userlabelClick(); });
  SetAccessibleRole(ui.rebr4, QAccessible::Link, [this] { rebr4Click(); });
  SetAccessibleRole(ui.logoimage, QAccessible::Link, [this] { logoimageClick(); });
}

void TForm1::ConnectHandlers() {
  connect(ui.closebut, &QToolButton::clicked, this, &TForm1::closebutClick);
  connect(ui.minbut, &QToolButton::clicked, this, &TForm1::minbutClick);
  connect(ui.nizbut, &QToolButton::clicked, this, &TForm1::nizbutClick);
  connect(ui.topbut, &QToolButton::clicked, this, &TForm1::topbutClick);
  connect(ui.leftpanel2, &QToolButton::clicked, this, &TForm1::leftpanel2Click);
  connect(ui.memobut, &QToolButton::clicked, this, &TForm1::memobutClick);
  connect(ui.authorbut, &QToolButton::clicked, this, &TForm1::authorbutClick);
  connect(ui.mult, &QToolButton::clicked, this, &TForm1::multClick);
  connect(ui.webbut, &QToolButton::clicked, this, &TForm1::webbutClick);
  connect(ui.wordbut, &QToolButton::clicked, this, &TForm1::wordbutClick);
  connect(ui.excelbut, &QToolButton::clicked, this, &TForm1::excelbutClick);
  connect(ui.pdfbut, &QToolButton::clicked, this, &TForm1::pdfbutClick);
  connect(ui.N1, &QAction::triggered, this, &TForm1::N1Click);
  connect(ui.N3, &QAction::triggered, this, &TForm1::N3Click);

  for (QWidget* w : {static_cast<QWidget*>(ui.nizpanel), static_cast<QWidget*>(ui.toppanel),
                     static_cast<QWidget*>(ui.leftpanel), static_cast<QWidget*>(ui.nizbut),
                     static_cast<QWidget*>(ui.topbut), static_cast<QWidget*>(ui.leftpanel2)}) {
    w->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(w, &QWidget::customContextMenuRequested, this,
            [this, w](const QPoint& pos) { ShowPopupMenu1(w, pos); });
  }

  for (QObject* o : {static_cast<QObject*>(ui.toppanel), static_cast<QObject*>(ui.nizbut),
                     static_cast<QObject*>(ui.userlabel), static_cast<QObject*>(ui.rebr4),
                     static_cast<QObject*>(ui.logoimage)})
    o->installEventFilter(this);
}

void TForm1::SetUpKeyboard() {
  // The labels that act as buttons, as the mouse uses them.
  vlx::desktop::MakeLabelButton(ui.userlabel, [this] { userlabelClick(); });
  vlx::desktop::MakeLabelButton(ui.rebr4, [this] { rebr4Click(); });
  vlx::desktop::MakeLabelButton(ui.logoimage, [this] { logoimageClick(); });
  // The page view takes Tab through its render widget, which the engine
  // makes anew at times: the order is set again for each.
  ui.wb->setFocusPolicy(Qt::StrongFocus);
  ui.wb->installEventFilter(this);
  OrderTabs();

  keysAction = new QAction(this);
  keysAction->setObjectName(QStringLiteral("keysAction"));
  keysAction->setShortcut(QKeySequence(Qt::Key_F1));
  connect(keysAction, &QAction::triggered, this, &TForm1::ShowKeys);
  windowModeAction = new QAction(this);
  windowModeAction->setObjectName(QStringLiteral("windowModeAction"));
  windowModeAction->setShortcut(QKeySequence(Qt::Key_F11));
  connect(windowModeAction, &QAction::triggered, this, &TForm1::toppanelDblClick);
  addAction(keysAction);
  addAction(windowModeAction);
}

void TForm1::OrderTabs() {
  // Tab goes as the eye does: the title bar, the tool bar from the top, the
  // page, the bottom panel. Hidden and disabled controls are passed over.
  QWidget* const order[] = {ui.minbut,   ui.closebut, ui.topbut,   ui.userlabel, ui.authorbut, ui.mult,
                            ui.memobut,  ui.wordbut,  ui.excelbut, ui.pdfbut,    ui.webbut,    ui.leftpanel2,
                            ui.wb,       ui.nizbut,   ui.rebr4,    ui.logoimage};
  for (size_t i = 1; i < std::size(order); ++i)
    setTabOrder(order[i - 1], order[i]);
}

void TForm1::ShowKeys() {
  if (!keysWindow_) keysWindow_ = new KeysWindow(this);
  keysWindow_->exec();
}

void TForm1::ShowPopupMenu1(QWidget* source, const QPoint& pos) {
  PopupMenu1->popup(source->mapToGlobal(pos));
}

void TForm1::Realign() {
  formLayout_->apply();
  for (vlx::AlignLayout* layout : panelLayouts_) layout->apply();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  const bool label = watched == ui.userlabel || watched == ui.rebr4 || watched == ui.logoimage;
  if (watched == ui.wb) {
    if (event->type() == QEvent::ChildPolished && static_cast<QChildEvent*>(event)->child()->isWidgetType())
      QTimer::singleShot(0, this, &TForm1::OrderTabs);
    return QWidget::eventFilter(watched, event);
  }
  switch (event->type()) {
    case QEvent::MouseButtonDblClick:
      if (watched == ui.toppanel && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        toppanelDblClick();
      break;
    case QEvent::MouseButtonPress: {
      auto* me = static_cast<QMouseEvent*>(event);
      if (watched == ui.nizbut) nizbutMouseDown();
      if (label && me->button() == Qt::LeftButton) pressedLabel_ = watched;
      break;
    }
    case QEvent::MouseButtonRelease: {
      auto* me = static_cast<QMouseEvent*>(event);
      if (watched == ui.nizbut) nizbutMouseUp();
      if (label && me->button() == Qt::LeftButton && pressedLabel_ == watched) {
        pressedLabel_ = nullptr;
        auto* w = static_cast<QWidget*>(watched);
        if (w->rect().contains(me->position().toPoint())) {
          if (watched == ui.userlabel) userlabelClick();
          if (watched == ui.rebr4) rebr4Click();
          if (watched == ui.logoimage) logoimageClick();
        }
      }
      break;
    }
    case QEvent::MouseMove:
      if (watched == ui.userlabel) userlabelMouseMove();
      if (watched == ui.rebr4) rebr4MouseMove();
      break;
    case QEvent::Leave:
      if (watched == ui.userlabel) userlabelMouseLeave();
      if (watched == ui.rebr4) rebr4MouseLeave();
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

// Creation, show and close.

void TForm1::BeginRun() {
  if (vlx::run::BeginStartUp()) vlx::PageViewer().PageZoom = vlx::kInitialZoom;
}

void TForm1::FormCreate() {
  BeginRun();
  vlx::BookSettings& book = Book();
  const vlx::run::StartUpResult result = vlx::run::FinishStartUp();
  if (book.NameNotSet) SetUserLabel(ToQt(vlx::NoNameText()));
  switch (result.outcome) {
    case vlx::run::StartUpOutcome::Completed:
      if (vlx::run::TerminationRequested()) {
        // A termination signal came during start-up: the window never shows.
        vlx::run::CleanUp();
        break;
      }
      // Before any window of the book shows.
      vlx::desktop::TakeBookIdentity(book.BookId);
      vlx::desktop::SetPlainToolTip(ui.webbut, ToQt(book.BrowserText));
      ui.rebr1->setText(ToQt(book.Zagolovok));
      ui.rebr2->setText(ToQt(book.String1));
      ui.rebr3->setText(ToQt(book.String2));
      ui.rebr4->setText(ToQt(book.TextLink));
      return;
    case vlx::run::StartUpOutcome::NoSettings:
      vlx::desktop::ShowMessage(ToQt(result.message));
      break;
    case vlx::run::StartUpOutcome::Failed:
      // The run ends through the clean-up, so nothing unpacked stays behind.
      vlx::desktop::ShowErrorBox(ToQt(result.message));
      vlx::run::CleanUp();
      break;
  }
  vlx::run::EndRun();
}

void TForm1::FormClose() {
  const vlx::BookSettings& book = Book();
  // Nothing the reader typed is lost with the run.
  if (memoForm) memoForm->SaveUnsavedNotes();
  if (multform) {
    if (book.KindMedia == "Video" && multform->flashIsPlaying()) multform->stopFlash();
    if (book.KindMedia == "Audio" && multform->mediaIsPlaying()) multform->stopMedia();
    // An open greeting window closes with the main window.
    multform->hide();
  }
  vlx::run::CleanUp();
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first show: a change of window mode shows the window again.
  if (!showHandled_ && !event->spontaneous()) {
    showHandled_ = true;
    FormShow();
  }
  // Asked of the shown window, once the platform has made it: a Wayland
  // window drops a state asked for before (a resize of it ends it too).
  if (!event->spontaneous())
    QTimer::singleShot(0, this, [this] {
      if (!flags.WindowedMode && windowHandle()) windowHandle()->setWindowStates(Qt::WindowFullScreen);
    });
}

void TForm1::closeEvent(QCloseEvent* event) {
  FormClose();
  QWidget::closeEvent(event);
}

void TForm1::FormShow() {
  vlx::BookSettings& book = Book();
  try {
    // 1-4: the reader's name into the title and the greeting text. The
    // application's title is the text of the task-bar button and the
    // message boxes' title; a task bar here shows the main window's title,
    // so that is the application's title too. The other windows keep their
    // own captions.
    book.ProektName = vlx::SubstituteReaderName(book.ProektName, book.ReaderName);
    vlx::desktop::SetApplicationTitle(ToQt(book.ProektName));
    setWindowTitle(ToQt(book.ProektName));
    ui.proektname->setText(ToQt(book.ProektName));
    book.MultText = vlx::SubstituteReaderName(book.MultText, book.ReaderName);
    SetUserLabel(ToQt(book.ReaderName));

    // 5-8: the screen's size and what hangs on the window's width.
    const QSize screenSize = screen()->geometry().size();
    const Qt::WindowStates state = windowState();
    resize(screenSize);
    // A resize of a shown window ends its full-screen state (under Wayland).
    setWindowState(state);
    Realign();
    ui.nizbut->setGeometry(0, ui.nizbut->y(), width(), ui.nizbut->height());
    ui.topbut->setGeometry(0, ui.topbut->y(), width(), ui.topbut->height());
    ui.leftpanel2->resize(ui.leftpanel2->width(), ui.leftpanel->height());
    ui.logoimage->move(width() - ui.logoimage->width() - 3, ui.logoimage->y());
    ui.closebut->move(width() - 40, ui.closebut->y());
    ui.minbut->move(ui.closebut->x() - 35, ui.minbut->y());

    // 9: the book's colours. A colour string that does not convert ends the
    // sequence here.
    const QColor col1 = ColorOf(book.col1);
    SetBackColor(ui.toppanel, col1);
    SetBackColor(ui.proektname, col1);
    SetFontColor(ui.proektname, ColorOf(book.col2));
    const QColor col3 = ColorOf(book.col3);
    SetFontColor(ui.minbut, col3);
    SetFontColor(ui.closebut, col3);
    SetFontColor(ui.topbut, col3);

    // 10: the start page. The engine takes it up on this thread, behind the
    // window's first paint: the paint waits for the page's beginning instead.
    vlx::PageViewer().StartPage = vlx::StartPageStep(UserRegistry(), book.BookId);
    vlx::desktop::FirstPaintHold* firstPaint = HoldFirstPaintForStartPage();
    page_->OpenStartPage(vlx::PageViewer().StartPage);

    // 11-13.
    LayOutToolbar();
    PrepareNotes();
    if (book.NameNotSet) AskReaderName(*firstPaint);
  } catch (const std::exception& e) {
    vlx::desktop::ShowErrorBox(e);
  }
}

vlx::desktop::FirstPaintHold* TForm1::HoldFirstPaintForStartPage() {
  auto* hold = new vlx::desktop::FirstPaintHold(this, vlx::kStartPageWaitMs);
  // Loaded, or a long page's beginning waiting to be painted.
  connect(page_, &QWebEnginePage::loadFinished, hold, &vlx::desktop::FirstPaintHold::Release,
          Qt::SingleShotConnection);
  connect(resHandler_, &vlx::viewer::ResSchemeHandler::restWaiting, hold, &vlx::desktop::FirstPaintHold::Release,
          Qt::SingleShotConnection);
  return hold;
}

void TForm1::SetUserLabel(const QString& name) {
  // The room the open tool bar leaves before its toggle strip.
  const int room = vlx::kLeftPanelWidth - vlx::kLeftPanelCollapsedWidth - ui.userlabel->x();
  vlx::desktop::SetFittedText(ui.userlabel, name, room);
  Realign();
}

void TForm1::LayOutToolbar() {
  const vlx::BookSettings& book = Book();
  // The top panel's top counts as 0, as in the design's client area.
  const vlx::ToolbarLayout t =
      vlx::LayOutToolbar({book.WordFile, book.ExcelFile, book.Media, book.PdfFile});
  const std::pair<QWidget*, int> tops[] = {
      {ui.Label1, t.Label1},     {ui.userlabel, t.userlabel}, {ui.authorbut, t.authorbut},
      {ui.mult, t.mult},         {ui.memobut, t.memobut},     {ui.wordbut, t.wordbut},
      {ui.excelbut, t.excelbut}, {ui.pdfbut, t.pdfbut},       {ui.webbut, t.webbut},
  };
  for (const auto& [w, top] : tops) w->move(w->x(), top);
  ui.mult->setEnabled(t.multEnabled);
  ui.wordbut->setEnabled(t.wordbutEnabled);
  ui.excelbut->setEnabled(t.excelbutEnabled);
  ui.pdfbut->setEnabled(t.pdfbutEnabled);
}

void TForm1::PrepareNotes() {
  if (memoForm) memoForm->PrepareNotesFile();
}

void TForm1::AskReaderName(vlx::desktop::FirstPaintHold& firstPaint) {
  // Once the main window is on the screen, so the question comes over it
  // (and a save that ends the run ends it from the event loop).
  firstPaint.AfterPaint(this, [] {
    if (Form4) Form4->exec();
  });
}

// Panels.

void TForm1::ApplyBottomPanel(const vlx::BottomPanelChange& c) {
  ui.nizpanel->resize(ui.nizpanel->width(), c.nizpanelHeight);
  ui.nizbut->setText(ToQt(c.nizbutCaption));
  Realign();
}

void TForm1::ApplyTopPanel(const vlx::TopPanelChange& c) {
  ui.toppanel->resize(ui.toppanel->width(), c.toppanelHeight);
  ui.topbut->move(ui.topbut->x(), c.topbutTop);
  ui.topbut->setText(ToQt(c.topbutCaption));
  for (std::string_view name : vlx::kTitleControls)
    if (auto* w = findChild<QWidget*>(QString::fromLatin1(name.data(), int(name.size()))))
      w->setVisible(c.titleVisible);
  Realign();
}

void TForm1::ApplyLeftPanel(const vlx::LeftPanelChange& c) {
  ui.leftpanel->resize(c.leftpanelWidth, ui.leftpanel->height());
  ui.leftpanel2->move(c.leftpanel2Left, ui.leftpanel2->y());
  ui.leftpanel2->setText(ToQt(c.leftpanel2Caption));
  ui.leftpanel2->setAccessibleName(ToQt(c.leftpanel2Name));
  for (std::string_view name : vlx::kLeftPanelTools)
    if (auto* w = findChild<QWidget*>(QString::fromLatin1(name.data(), int(name.size()))))
      w->setVisible(c.toolsVisible);
  Realign();
}

void TForm1::nizbutClick() { ApplyBottomPanel(vlx::ToggleBottomPanel(flags, ui.nizbut->height())); }

void TForm1::topbutClick() { ApplyTopPanel(vlx::ToggleTopPanel(flags, ui.topbut->height())); }

void TForm1::leftpanel2Click() { ApplyLeftPanel(vlx::ToggleLeftPanel(flags)); }

void TForm1::N1Click() {
  const vlx::AllPanelsChange c =
      vlx::ToggleAllPanels(flags, ui.nizbut->height(), ui.topbut->height());
  ApplyBottomPanel(c.bottom);
  ApplyLeftPanel(c.left);
  ApplyTopPanel(c.top);
  ui.N1->setText(ToQt(c.N1Caption));
}

void TForm1::N3Click() { PerformClick(vlx::PerformedClick::MemoBut); }

void TForm1::PerformClick(vlx::PerformedClick click) {
  switch (click) {
    case vlx::PerformedClick::Mult: multClick(); break;
    case vlx::PerformedClick::WordBut: wordbutClick(); break;
    case vlx::PerformedClick::ExcelBut: excelbutClick(); break;
    case vlx::PerformedClick::MemoBut: memobutClick(); break;
    case vlx::PerformedClick::None: break;
  }
}

// Window.

void TForm1::toppanelDblClick() {
  const QSize screenSize = screen()->geometry().size();
  const vlx::WindowModeChange c =
      vlx::SwitchWindowMode(flags, screenSize.width(), screenSize.height());
  const bool wasVisible = isVisible();
  QPointer<QWidget> focused = QApplication::focusWidget();
  setWindowFlag(Qt::FramelessWindowHint, !c.sizeableBorder);
  if (c.state == vlx::WindowState::Normal) {
    setWindowState(Qt::WindowNoState);
    resize(c.width, c.height);
  } else {
    resize(c.width, c.height);
    setWindowState(Qt::WindowFullScreen);
  }
  // A new border means a new native window, hidden until shown again. It
  // comes back with the keyboard where it was (F11 works again at once);
  // Qt takes the same window for still active and would not tell itself.
  if (wasVisible) {
    show();
    activateWindow();
    if (QGuiApplication::focusWindow() == windowHandle() && !isActiveWindow()) QApplication::setActiveWindow(this);
    if (focused && isAncestorOf(focused)) focused->setFocus(Qt::ActiveWindowFocusReason);
  }
  Realign();
}

void TForm1::minbutClick() { vlx::desktop::MinimiseAllWindows(); }

void TForm1::closebutClick() { close(); }

// Title colour while the bottom toggle is pressed.
void TForm1::nizbutMouseDown() { SetFontColor(ui.proektname, kYellow); }
void TForm1::nizbutMouseUp() { SetFontColor(ui.proektname, kWhite); }

void TForm1::userlabelMouseMove() { SetFontColor(ui.userlabel, kUserHover); }
void TForm1::userlabelMouseLeave() { SetFontColor(ui.userlabel, kBlack); }

void TForm1::rebr4MouseMove() {
  // A colour string that does not convert was reported at show; the hover
  // then keeps the line as it is rather than raising on every move.
  try {
    SetFontColor(ui.rebr4, ColorOf(Book().col1));
  } catch (const std::exception&) {
  }
}
void TForm1::rebr4MouseLeave() { SetFontColor(ui.rebr4, kGray); }

// Companion windows and attachments.

void TForm1::memobutClick() {
  if (memoForm) memoForm->exec();
}

void TForm1::authorbutClick() {
  if (Form3) Form3->exec();
}

void TForm1::userlabelClick() {
  if (Form4) Form4->exec();
}

void TForm1::multClick() {
  const vlx::BookSettings& book = Book();
  if (book.Media) {
    if (multform) multform->show();
  } else {
    vlx::desktop::ShowMessage(ToQt(book.ReaderName) +
                          QString::fromUtf8(", в издании нет мультимедийного приложения"));
  }
}

void TForm1::wordbutClick() { vlx::companions::OpenOfficeAttachment(vlx::OfficeKind::Word, Book()); }
void TForm1::excelbutClick() { vlx::companions::OpenOfficeAttachment(vlx::OfficeKind::Excel, Book()); }
void TForm1::pdfbutClick() { vlx::companions::OpenPdfAttachment(Book()); }

// Addresses.

void TForm1::webbutClick() {
  const vlx::WebButtonAction a = vlx::PressWebButton(flags);
  if (a.navigateToBrowserLink) {
    page_->LoadAsViewer(QUrl(ToQt(vlx::BrowserLinkAddress(Book().BrowserLink))));
    vlx::desktop::SetPlainToolTip(ui.webbut, ToQt(a.webbutHint));
  }
  if (a.restart) {
    if (startNewInstance) startNewInstance();
    close();
  }
}

void TForm1::logoimageClick() { vlx::desktop::OpenBookAddress(Book().PartnerLink); }

void TForm1::rebr4Click() { vlx::desktop::OpenBookAddress(Book().BrandLink); }
