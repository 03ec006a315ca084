// Saves notes of one repeated letter: notes_save_tool PATH BYTES LETTER.
// The crash test kills it in the middle of the save.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "companions/NotesFile.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string text(std::strtoull(argv[2], nullptr, 10), argv[3][0]);
  try {
    vlx::WriteFileAtomically(argv[1], vlx::NotesFileBytes(text));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
