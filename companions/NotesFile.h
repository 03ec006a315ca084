#pragma once
// The notes file of a book: where it lives, how its bytes become the text of
// the notes window and back, and the step that settles it once per run.
//
// The file is windows-1251 text, lines separated by CR LF, nothing added:
// an empty file is empty notes. The text box holds its lines separated by a
// single LF, in UTF-16 as the window has them (so the notes go between the
// file and the window in one pass, however large). Paths are the file
// system's bytes (UTF-8).
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vlx {

class Registry;

inline constexpr const char* kMemofileKey = "Memofile";

// The book identifier as a safe file name (UTF-8), without an extension.
std::string BookFileStem(std::string_view bookId);
// windowsDir + "/" + BookFileStem + ".txt".
std::string DefaultNotesPath(const std::string& windowsDir, std::string_view bookId);
// The folder of a file's path ("." for a bare name).
std::string FolderOf(const std::string& path);

// File bytes -> the text box's text: CR LF, a lone CR and a lone LF each
// become one LF.
std::string TextBoxText(std::string_view fileBytes);
// The text box's text -> file bytes: every line break (LF, CR LF, lone CR)
// becomes CR LF.
std::string NotesFileBytes(std::string_view text);

// What the text box holds after a line (or several) is added at its end, as
// a memo adds lines: returns what goes after the text already there. text is
// the memo's whole text, or just its tail (its last character is enough).
std::string LinesToAppend(std::string_view text, std::string_view lines);

// What the notes-file step does, decided before any file is touched.
struct NotesFilePlan {
  std::string notesPath;            // NotesPath for the rest of the run
  bool storeDefaultPath = false;    // write the default path as Memofile
  bool createEmptyDefault = false;  // create an empty file at the default path
  bool loadNotes = false;           // load the file at notesPath into the text box
  bool clearNotes = false;          // empty the text box
};

// stored: Memofile as read ("" when missing); the two flags: whether a
// regular file is found at the stored and at the default path. A file found
// at the default path is never emptied: it holds the book's notes of an
// earlier run (the stored path may have been lost with the settings).
NotesFilePlan PlanNotesFile(const std::string& stored, const std::string& defaultPath,
                            bool storedFileExists, bool defaultFileExists);

// What becomes of the text box after the step.
enum class NotesText { Keep, Clear, Load };

// The notes-file step: reads Memofile of the book's group and creates what
// the plan says. notesPath is set as the step goes, so after a failure (a
// std::runtime_error naming the file) it holds what the step had set by
// then. Load: the text box gets the file at notesPath (LoadNotes).
NotesText RunNotesFileStep(Registry& registry, const std::string& bookIdGroup,
                           const std::string& windowsDir, std::string& notesPath);

// Files. Each raises std::runtime_error with a message naming the file.

// Reads a notes file as the text box holds it; never waits on a pipe or a
// device.
class NotesReader {
public:
  explicit NotesReader(const std::string& path);
  ~NotesReader();
  NotesReader(const NotesReader&) = delete;
  NotesReader& operator=(const NotesReader&) = delete;
  // The text has at most this many UTF-16 units (the file's size).
  size_t MaxLength() const { return size_; }
  // Reads the file (up to MaxLength() bytes) into out; returns the length.
  size_t Read(char16_t* out);

private:
  std::string path_;
  int fd_;
  size_t size_;
};

std::u16string LoadNotes(const std::string& path);
// The windows-1251 byte of every character below the table's size (U+2200,
// past the highest character windows-1251 holds); 0 for a character it has
// no byte for, and for NUL, CR and LF, which the notes' writers take apart.
const std::vector<unsigned char>& NotesByteTable();
// Saves the text box's text atomically (WriteFileAtomically): windows-1251
// ("?" for what it cannot hold), CR LF.
void SaveNotes(const std::string& path, std::u16string_view text);

// A regular file (or a link to one) is at path.
bool RegularFileExists(const std::string& path);
// Creates an empty file; a file already there is left as it is.
void CreateEmptyFile(const std::string& path);
// Replaces the file's content all at once: the bytes go to a temporary file
// beside it, reach the disk, and the temporary file is renamed over it. A
// failure or a crash on the way leaves the file as it was. A link is
// followed to its file; an existing file keeps its permissions.
void WriteFileAtomically(const std::string& path, std::string_view bytes);
// The same with the bytes handed over piece by piece: produce calls write
// for each piece, in order.
using WritePiece = std::function<void(std::string_view piece)>;
void WriteFileAtomically(const std::string& path, const std::function<void(const WritePiece& write)>& produce);
// Writes bytes to a new file dir/<stem><ext>, or dir/<stem><n><ext> with the
// first free n from 2, never over an existing file, unless mayReplace says
// of that name's file that it may go: it is then replaced atomically
// (replaced, when given, tells which). Returns the path.
using MayReplace = std::function<bool(const std::string& path)>;
std::string WriteNewFile(const std::string& dir, const std::string& stem, const std::string& ext,
                         std::string_view bytes, const MayReplace& mayReplace = {}, bool* replaced = nullptr);

}  // namespace vlx
