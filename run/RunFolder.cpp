#include "run/RunFolder.h"

#include "book/Messages.h"
#include "book/cp1251.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <signal.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vlx::run {

const char* const kRunLockName = ".lock";

namespace {

// A folder without a lock is one being made right now, or one whose removal
// was cut short; only the second kind is old.
constexpr int kUnlockedFolderGraceSeconds = 120;
constexpr int kMaxDraws = 500;

bool IsRunFolderName(const char* name) {
  // .<digits>temp
  if (name[0] != '.') return false;
  const char* p = name + 1;
  const char* digits = p;
  while (*p >= '0' && *p <= '9') ++p;
  return p > digits && p - digits <= 4 && std::strcmp(p, "temp") == 0;
}

// Deletes everything directly inside the folder but the lock, then the lock;
// sub-folders are not ours and stay (so does the folder then).
void EmptyFolder(int dirFd) {
  int dupFd = ::dup(dirFd);
  if (dupFd < 0) return;
  DIR* dir = ::fdopendir(dupFd);
  if (!dir) {
    ::close(dupFd);
    return;
  }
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

// flock's answers where the file system has no locks at all.
bool LocksUnsupported(int error) {
  return error == ENOLCK || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS;
}

int LockExclusive(int fd, int flags) {
  int rc;
  do rc = ::flock(fd, LOCK_EX | flags);
  while (rc != 0 && errno == EINTR);
  return rc;
}

// The first bytes of a small file; empty when it cannot be read.
std::string ReadSmall(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  char buf[512];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

std::string Link(const std::string& path) {
  char buf[256];
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

std::string BootId() {
  std::string id = ReadSmall("/proc/sys/kernel/random/boot_id");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

// Field 22 of /proc/<pid>/stat; 0 when there is none. The command name
// (field 2) may hold blanks and parentheses: the fields count from the last ')'.
unsigned long long StartTimeOf(const std::string& stat) {
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22; ++i)
    if (!(rest >> field)) return 0;
  return std::strtoull(field.c_str(), nullptr, 10);
}

bool MarkTheFolder(int lockFd) {
  const std::string mark = FormatRunMark(RunMarkOf(::getpid()));
  return ::pwrite(lockFd, mark.data(), mark.size(), 0) == ssize_t(mark.size());
}

// Whether the folder's run is gone, seen through its lock file. lockFd is
// left open (and locked where the lock was taken) until the folder has been
// emptied, so a run making the folder right now draws again.
bool Abandoned(int dirFd, const struct stat& folder, int& lockFd) {
  const auto old = [&] { return ::time(nullptr) - folder.st_mtime > kUnlockedFolderGraceSeconds; };
  lockFd = ::openat(dirFd, kRunLockName, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (lockFd < 0) return errno == ENOENT && old();
  struct stat ls {};
  bool abandoned = false;
  if (::fstat(lockFd, &ls) == 0 && S_ISREG(ls.st_mode)) {
    // A marked run holds no lock: its mark alone tells.
    char buf[512];
    const ssize_t got = ::pread(lockFd, buf, sizeof buf, 0);
    const RunMark mark = ParseRunMark(got > 0 ? std::string(buf, size_t(got)) : std::string());
    if (mark.pid > 0) {
      abandoned = !MarkedRunMayBeAlive(mark);
    } else if (LockExclusive(lockFd, LOCK_NB) == 0) {
      abandoned = ::fstat(lockFd, &ls) == 0 && ls.st_nlink > 0;
    } else if (LocksUnsupported(errno)) {
      // Unmarked where locks fail: a run writing its mark right now, or
      // one that died before it could.
      abandoned = old();
    }
  }
  return abandoned;
}

// Undoes a draw that failed after its folder was made.
void UndoDraw(int dirFd, int lockFd, const std::string& path) {
  if (lockFd >= 0) {
    struct stat mine {}, there {};
    if (::fstat(lockFd, &mine) == 0 && ::fstatat(dirFd, kRunLockName, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        mine.st_ino == there.st_ino && mine.st_dev == there.st_dev)
      ::unlinkat(dirFd, kRunLockName, 0);
    ::close(lockFd);
  }
  if (dirFd >= 0) {
    struct stat made {}, there {};
    if (::fstat(dirFd, &made) == 0 && ::lstat(path.c_str(), &there) == 0 && made.st_ino == there.st_ino &&
        made.st_dev == there.st_dev)
      ::rmdir(path.c_str());
    ::close(dirFd);
  }
}

}  // namespace

RunMark RunMarkOf(long pid) {
  RunMark mark;
  const std::string proc = "/proc/" + std::to_string(pid);
  struct stat st {};
  if (::stat(proc.c_str(), &st) != 0) {
    // No /proc at all: the id alone, to be asked with kill().
    if (::stat("/proc/self", &st) != 0 && ::kill(pid_t(pid), 0) == 0) mark.pid = pid;
    return mark;
  }
  mark.pid = pid;
  mark.startTime = StartTimeOf(ReadSmall(proc + "/stat"));
  mark.bootId = BootId();
  mark.pidNamespace = Link(proc + "/ns/pid");
  return mark;
}

std::string FormatRunMark(const RunMark& mark) {
  auto word = [](const std::string& s) { return s.empty() || s.find_first_of(" \t\n") != std::string::npos ? "-" : s; };
  return "pid " + std::to_string(mark.pid) + " start " + std::to_string(mark.startTime) + " boot " +
         word(mark.bootId) + " pidns " + word(mark.pidNamespace) + "\n";
}

RunMark ParseRunMark(const std::string& text) {
  std::istringstream in(text);
  std::string k1, pid, k2, start, k3, boot, k4, ns;
  RunMark mark;
  if (!(in >> k1 >> pid >> k2 >> start >> k3 >> boot >> k4 >> ns) || k1 != "pid" || k2 != "start" ||
      k3 != "boot" || k4 != "pidns")
    return mark;
  char* end = nullptr;
  const long p = std::strtol(pid.c_str(), &end, 10);
  if (*end != '\0' || p <= 0) return mark;
  const unsigned long long t = std::strtoull(start.c_str(), &end, 10);
  if (*end != '\0') return mark;
  mark.pid = p;
  mark.startTime = t;
  mark.bootId = boot == "-" ? "" : boot;
  mark.pidNamespace = ns == "-" ? "" : ns;
  return mark;
}

bool MarkedRunMayBeAlive(const RunMark& mark) {
  if (mark.pid <= 0) return true;
  const std::string bootNow = BootId();
  if (!mark.bootId.empty() && !bootNow.empty() && mark.bootId != bootNow) return false;
  // An id of another namespace says nothing about the processes here.
  const std::string nsNow = Link("/proc/self/ns/pid");
  if (!mark.pidNamespace.empty() && mark.pidNamespace != nsNow) return true;
  struct stat st {};
  if (::stat("/proc/self", &st) != 0 || mark.startTime == 0)
    return !(::kill(pid_t(mark.pid), 0) != 0 && errno == ESRCH);
  const std::string stat = ReadSmall("/proc/" + std::to_string(mark.pid) + "/stat");
  if (stat.empty()) {
    struct stat ps {};
    return ::stat(("/proc/" + std::to_string(mark.pid)).c_str(), &ps) == 0;
  }
  return StartTimeOf(stat) == mark.startTime;
}

std::string DataDirectory() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::string base;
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
  static std::mt19937 gen(
      static_cast<std::mt19937::result_type>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                                             std::chrono::system_clock::now().time_since_epoch().count() ^
                                             static_cast<long long>(::getpid()) << 16));
  return std::uniform_int_distribution<int>(0, 3998)(gen);
}

RunFolder::RunFolder(std::string path, int number, int lockFd, bool marked)
    : path_(std::move(path)), number_(number), lockFd_(lockFd), marked_(marked) {}

RunFolder::~RunFolder() {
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
      error = FileErrorMessage("Cannot create folder", path, errno);
      return nullptr;
    }
    const std::string lockPath = path + "/" + kRunLockName;
    auto fail = [&](int dirFd, int lockFd, const std::string& what, const std::string& file, int why) {
      UndoDraw(dirFd, lockFd, path);
      error = FileErrorMessage(what, file, why);
      return nullptr;
    };
    const int dirFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) return fail(-1, -1, "Cannot open folder", path, errno);
    const int lockFd =
        ::openat(dirFd, kRunLockName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd < 0) return fail(dirFd, -1, "Cannot create file", lockPath, errno);
    bool marked = false;
    if (LockExclusive(lockFd, 0) != 0) {
      const int why = errno;
      if (!LocksUnsupported(why)) return fail(dirFd, lockFd, "Cannot lock file", lockPath, why);
      // No locks here: the run goes on, its folder marked with the run.
      if (!MarkTheFolder(lockFd)) return fail(dirFd, lockFd, "Cannot write file", lockPath, errno ? errno : EIO);
      marked = true;
    }
    // A cleaner that took our fresh lock first has emptied the folder by the
    // time we get it: the lock file is then gone and we draw again.
    struct stat st {};
    if (::fstat(lockFd, &st) != 0 || st.st_nlink == 0) {
      ::close(lockFd);
      ::close(dirFd);
      continue;
    }
    ::close(dirFd);
    return std::unique_ptr<RunFolder>(new RunFolder(path, n, lockFd, marked));
  }
  error = "Cannot create an unpack folder in \"" + SystemTextToCp1251(parent) + "\": no free name";
  return nullptr;
}

void RunFolder::DeleteFile(const std::string& name) const { ::unlink(File(name).c_str()); }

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
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != me) continue;
    int dirFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) continue;
    int lockFd = -1;
    if (Abandoned(dirFd, st, lockFd)) {
      EmptyFolder(dirFd);
      if (::rmdir(path.c_str()) == 0) ++removed;
    }
    if (lockFd >= 0) ::close(lockFd);
    ::close(dirFd);
  }
  return removed;
}

}  // namespace vlx::run
