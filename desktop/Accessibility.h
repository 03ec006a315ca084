#pragma once
// What the desktop asks of the reader for its assistive technologies (a
// screen reader such as Orca), and what the windows tell them.
#include <QAccessible>
#include <functional>

class QWidget;

namespace vlx::desktop {

// Gives the widget the role assistive technologies see, and for a control a
// label stands in for (a link, a button) the press action that does what
// its click does. The main window is a frame, not a pane.
void SetAccessibleRole(QWidget* w, QAccessible::Role role, std::function<void()> press = {});

// True when the desktop's accessibility bus says a screen reader runs or
// accessibility is on (org.a11y.Status: ScreenReaderEnabled, IsEnabled),
// asked over the session bus; false without a session bus or an answer.
bool AccessibilityWanted();

// Starts asking AccessibilityWanted in the background, so that the start
// does not wait for the bus; before any other thread runs.
void AskWhetherAccessibilityIsWanted();

// Before the web engine starts: when the desktop wants accessibility, the
// engine builds the pages' accessibility tree (its switch is added to
// QTWEBENGINE_CHROMIUM_FLAGS of this process; the programs the reader
// starts get the environment the book was started with). Takes the answer
// asked for above, or asks now.
void TurnOnEngineAccessibilityWhenWanted();

}  // namespace vlx::desktop
