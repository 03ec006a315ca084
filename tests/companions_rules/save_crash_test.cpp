// A save killed in its middle leaves the notes file whole: the old text or
// the new one, never a part.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "companions/NotesFile.h"

namespace {

using namespace std::chrono_literals;

constexpr size_t kBytes = 64u << 20;  // big enough to be caught writing

// The size of the save's temporary file beside path, or -1 when there is none.
long long TemporarySize(const std::string& dir) {
  long long size = -1;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.rfind(".notes.txt.", 0) != 0) continue;
      struct stat st {};
      if (::stat((dir + "/" + name).c_str(), &st) == 0) size = st.st_size;
    }
    ::closedir(d);
  }
  return size;
}

// Every byte is letter and there are kBytes of them.
bool WholeOf(const std::string& path, char letter) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes.size() == kBytes && bytes.find_first_not_of(letter) == std::string::npos;
}

TEST(NotesSave, AKillInTheMiddleOfASaveLeavesTheOldOrTheNewFileWhole) {
  char tmpl[] = "/tmp/vlx-save-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  const std::string path = dir + "/notes.txt";
  vlx::WriteFileAtomically(path, std::string(kBytes, 'a'));

  int caughtWriting = 0;
  for (int round = 0; round < 5; ++round) {
    const char old = 'a', letter = 'b';
    if (!WholeOf(path, old)) vlx::WriteFileAtomically(path, std::string(kBytes, old));
    const pid_t pid = ::fork();
    if (pid == 0) {
      const std::string size = std::to_string(kBytes);
      const char letterText[] = {letter, 0};
      ::execl(NOTES_SAVE_TOOL, NOTES_SAVE_TOOL, path.c_str(), size.c_str(), letterText, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    // Kill it once the temporary file holds part of the text.
    const auto end = std::chrono::steady_clock::now() + 30s;
    bool writing = false, reaped = false;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
      const long long size = TemporarySize(dir);
      if (size > 0 && size < static_cast<long long>(kBytes)) {
        writing = true;
        break;
      }
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        reaped = true;
        break;
      }
      std::this_thread::sleep_for(200us);
    }
    if (!reaped) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    caughtWriting += writing;
    const bool whole = WholeOf(path, old) || WholeOf(path, letter);
    EXPECT_TRUE(whole) << "round " << round;
  }
  EXPECT_GT(caughtWriting, 0) << "no save was caught in its middle";
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
