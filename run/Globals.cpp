/*
 * Defines the window pointers, null until assigned, and three shared objects built on first call,
 * so initialisation order across source files cannot matter.
 */
#include "run/Globals.h"

#include "book/BookSettings.h"
#include "run/QtRegistry.h"

TForm1* Form1 = nullptr;
TmemoForm* memoForm = nullptr;
TForm3* Form3 = nullptr;
TForm4* Form4 = nullptr;
Tmultform* multform = nullptr;

vlx::BookSettings& Book() {
  static vlx::BookSettings settings;
  return settings;
}

vlx::Registry& UserRegistry() {
  static vlx::run::QtRegistry registry;
  return registry;
}

vlx::run::MainWindowActions& vlx::run::MainWindow() {
  static MainWindowActions actions;
  return actions;
}
