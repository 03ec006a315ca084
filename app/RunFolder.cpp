/*
 * Gives a run a private folder and clears away those of runs that ended without doing so. A held
 * flock on the lock file marks a folder as alive; the kernel drops it when its last descriptor
 * closes, even after a crash. Create takes the lock, Remove empties the folder while still holding
 * it, and RemoveAbandonedRunFolders deletes just what it can lock itself or what has stayed
 * unlocked too long. Both sides check the lock file's link count, since a lock on an already
 * unlinked file protects nothing.
 */
#include "app/RunFolder.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vlx::app {

const char* const kRunLockName = ".lock";

namespace {

// A folder without a lock is one being made right now, or one whose removal
// was cut short; only the second kind is old.
constexpr int kUnlockedFolderGraceSeconds = 120;
// Draws can repeat, so a crowded parent makes Create give up although some of the 3999 names may
// be free.
constexpr int kMaxDraws = 500;

bool IsRunFolderName(const char* name) {
  // .<digits>temp
  if (name[0] != '.') return false;
  const char* p = name + 1;
  const char* digits = p;
  while (*p >= '0' && *p <= '9') ++p;
  // One to four digits: ".0temp" and ".3998temp" match, ".temp" and ".12345temp" do not.
  return p > digits && p - digits <= 4 && std::strcmp(p, "temp") == 0;
}

// Deletes everything directly inside the folder but the lock, then the lock;
// sub-folders are not ours and stay (so does the folder then).
void EmptyFolder(int dirFd) {
  // closedir closes the descriptor it was given, so it gets a duplicate and the caller's dirFd
  // stays usable for the unlinkat calls below.
  int dupFd = ::dup(dirFd);
  if (dupFd < 0) return;
  DIR* dir = ::fdopendir(dupFd);
  if (!dir) {
    ::close(dupFd);
    return;
  }
  // Names are gathered first, so that no entry is deleted while readdir still walks the folder.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (std::strcmp(e->d_name, kRunLockName) == 0) continue;
    names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  for (const auto& n : names) {
    struct stat st {};
    if (::fstatat(dirFd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
      ::unlinkat(dirFd, n.c_str(), 0);
  }
  ::unlinkat(dirFd, kRunLockName, 0);
}

}  // namespace

std::string DataDirectory() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::string base;
  // A relative value is ignored, as for HOME below, so the folder never depends on the working
  // directory.
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') {
      base = home;
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
      base = pw->pw_dir;
    }
    base += "/.local/share";
  }
  return base + "/vellumex";
}

int DrawFolderNumber() {
  // Seeded once per process, so repeated draws continue one sequence; the process id sets apart
  // runs started at the same moment.
  static std::mt19937 gen(
      static_cast<std::mt19937::result_type>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                                             std::chrono::system_clock::now().time_since_epoch().count() ^
                                             static_cast<long long>(::getpid()) << 16));
  return std::uniform_int_distribution<int>(0, 3998)(gen);
}

RunFolder::RunFolder(std::string path, int number, int lockFd)
    : path_(std::move(path)), number_(number), lockFd_(lockFd) {}

RunFolder::~RunFolder() {
  // The folder itself stays unless Remove ran; releasing the lock lets a later run clear it.
  if (lockFd_ >= 0) ::close(lockFd_);
}

std::unique_ptr<RunFolder> RunFolder::Create(const std::string& parent,
                                             const std::function<int()>& drawNumber,
                                             std::string& error) {
  for (int attempt = 0; attempt < kMaxDraws; ++attempt) {
    const int n = drawNumber();
    const std::string path = parent + "/." + std::to_string(n) + "temp";
    if (::mkdir(path.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;  // another run's, or planted: never ours
      // Any other failure, such as a missing parent or no permission, would meet the next number
      // too, so it ends the search.
      error = "Cannot create folder \"" + path + "\". " + std::strerror(errno);
      return nullptr;
    }
    int dirFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) continue;
    // Close-on-exec matters: a started program that inherited this descriptor would keep the lock,
    // and the folder would look alive after the run.
    int lockFd = ::openat(dirFd, kRunLockName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd < 0) {
      ::close(dirFd);
      continue;
    }
    // A cleaner that took our fresh lock first has emptied the folder by the
    // time we get it: the lock file is then gone and we draw again.
    struct stat st {};
    if (::flock(lockFd, LOCK_EX) != 0 || ::fstat(lockFd, &st) != 0 || st.st_nlink == 0) {
      ::close(lockFd);
      ::close(dirFd);
      continue;
    }
    ::close(dirFd);
    // The RunFolder owns the descriptor from here and holds the lock through it.
    return std::unique_ptr<RunFolder>(new RunFolder(path, n, lockFd));
  }
  error = "Cannot create an unpack folder in \"" + parent + "\": no free name";
  return nullptr;
}

void RunFolder::DeleteFile(const std::string& name) const { ::unlink(File(name).c_str()); }

// The lock is released last. Once EmptyFolder has unlinked it, the folder's fresh modification
// time keeps other runs' cleaners off for the grace period.
void RunFolder::Remove() {
  if (removed_) return;
  int dirFd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd >= 0) {
    EmptyFolder(dirFd);
    ::close(dirFd);
  }
  // Asked twice, as the platform's removal could need.
  if (::rmdir(path_.c_str()) != 0) ::rmdir(path_.c_str());
  if (lockFd_ >= 0) {
    ::close(lockFd_);
    lockFd_ = -1;
  }
  // Set even if rmdir failed, for instance over a sub-folder, so a second call does nothing.
  removed_ = true;
}

int RemoveAbandonedRunFolders(const std::string& parent) {
  DIR* dir = ::opendir(parent.c_str());
  if (!dir) return 0;
  std::vector<std::string> candidates;
  while (dirent* e = ::readdir(dir))
    if (IsRunFolderName(e->d_name)) candidates.emplace_back(e->d_name);
  ::closedir(dir);

  int removed = 0;
  const uid_t me = ::getuid();
  for (const auto& name : candidates) {
    const std::string path = parent + "/" + name;
    struct stat st {};
    // lstat does not follow links, so a link with a matching name is passed over, as is another
    // user's folder.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != me) continue;
    int dirFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) continue;
    int lockFd = ::openat(dirFd, kRunLockName, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    bool abandoned = false;
    if (lockFd >= 0) {
      struct stat ls {};
      // LOCK_NB fails at once on a live run's lock instead of waiting for that run to end. A link
      // count of 0 means someone else removed the lock file after it was opened here.
      abandoned = ::flock(lockFd, LOCK_EX | LOCK_NB) == 0 && ::fstat(lockFd, &ls) == 0 && ls.st_nlink > 0 &&
                  S_ISREG(ls.st_mode);
    } else if (errno == ENOENT) {
      // With the limit at 120, a folder last changed 120 seconds ago stays and one at 121 goes.
      abandoned = ::time(nullptr) - st.st_mtime > kUnlockedFolderGraceSeconds;
    }
    if (abandoned) {
      EmptyFolder(dirFd);
      if (::rmdir(path.c_str()) == 0) ++removed;
    }
    if (lockFd >= 0) ::close(lockFd);
    ::close(dirFd);
  }
  return removed;
}

}  // namespace vlx::app
