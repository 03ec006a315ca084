#pragma once
// The notes window: one free text per book, kept in the book's notes file,
// printed, and handed to the desktop's word processor.
#include <QDialog>
#include <QStringList>
#include <QTimer>
#include <string>

#include "ui_TmemoForm.h"

namespace vlx::desktop {
class FadeIn;
}

class TmemoForm : public QDialog {
  Q_OBJECT
public:
  explicit TmemoForm(QWidget* parent = nullptr);

  // The controls, by their design names.
  Ui::TmemoForm ui;

  // The fade-in's timer.
  QTimer* Timer1 = nullptr;

  // Full path of the notes file: set once per run by the notes-file step.
  std::string NotesPath;

  // The notes-file step: settles NotesPath and loads the notes. Raises
  // std::runtime_error when the file cannot be created or read.
  void PrepareNotesFile();

  // The notes as the text box holds them: lines separated by LF.
  QString NotesText() const;
  void SetNotesText(const QString& text);
  // Adds windows-1251 lines at the end of the notes, as a memo adds lines.
  void AppendLines(const std::string& lines);
  // The lines as the text box displays them now (word wrap included).
  QStringList DisplayedLines() const;

  // Handlers, named after control and event.
  void FormShow();
  void closebutClick();
  void printbutClick();
  void vwordClick();

  // Saves what the reader changed since the notes were loaded or saved (the
  // end of the run: nothing typed is lost).
  void SaveUnsavedNotes();

protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // A close by any means (the window manager's too) saves, as the close
  // button does.
  void closeEvent(QCloseEvent* event) override;

private:
  // Writes the notes to NotesPath; false after showing the error.
  bool SaveOrReport();

  vlx::desktop::FadeIn* fade_ = nullptr;
};

// The notes file's text as the text box holds it, and back; both raise
// std::runtime_error naming the file.
QString LoadNotes(const std::string& path);
void SaveNotes(const std::string& path, const QString& text);

// Prints the lines on the default printer in one job, one line of text per
// line, a new page when one is full. An output error (no printer at all
// included) shows "Ошибка в печати".
void PrintLines(const QStringList& lines);
