#pragma once
// The unpack folder of one run: `.<n>temp` in the per-user data folder,
// created exclusively (never an existing folder or a planted link), mode 0700,
// holding a lock that its run keeps until the folder is removed.
#include <functional>
#include <memory>
#include <string>

namespace vlx::run {

// Who made an unpack folder on a file system without locks (flock fails
// there, as on some network and FUSE file systems): the run's process, told
// apart from a later process of the same id by its start time, and the boot
// and process-id namespace the id belongs to. Kept in the folder's lock file.
struct RunMark {
  long pid = 0;
  unsigned long long startTime = 0;  // clock ticks after boot; 0 when unknown
  std::string bootId;                // empty when unknown
  std::string pidNamespace;          // empty when unknown
};

// The mark of a running process, from /proc; pid 0 when it is not there.
RunMark RunMarkOf(long pid);
std::string FormatRunMark(const RunMark& mark);
// pid 0 when the text is no mark.
RunMark ParseRunMark(const std::string& text);
// False only when the marked process is surely gone: the machine has booted
// since, no process has the id, or the one that has it started at another
// time. Whatever cannot be told counts as alive.
bool MarkedRunMayBeAlive(const RunMark& mark);

// The per-user data folder that stands in for the Windows directory:
// $XDG_DATA_HOME/vellumex, by default ~/.local/share/vellumex.
std::string DataDirectory();

// Name of the lock file inside every unpack folder.
extern const char* const kRunLockName;

class RunFolder {
public:
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  // Draws numbers from 0 to 3998 until `<parent>/.<n>temp` can be created
  // anew; null (with the reason in error, windows-1251) when the parent is unusable or no
  // free name is found. A draw that fails removes what it made. Where locks
  // cannot be taken at all, the folder is marked with the run instead.
  static std::unique_ptr<RunFolder> Create(const std::string& parent,
                                           const std::function<int()>& drawNumber,
                                           std::string& error);

  const std::string& Path() const { return path_; }
  int Number() const { return number_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Deletes one file of the folder; silent when it is not there.
  void DeleteFile(const std::string& name) const;
  // Removes the folder: what is left in it, the lock, and the folder itself.
  void Remove();
  bool Removed() const { return removed_; }
  // The folder carries its run's mark, not a held lock.
  bool Marked() const { return marked_; }

private:
  RunFolder(std::string path, int number, int lockFd, bool marked);
  std::string path_;
  int number_;
  int lockFd_;
  bool marked_;
  bool removed_ = false;
};

// Removes the unpack folders under parent whose run is gone (their lock is
// free, or their mark names a process that is gone); a folder whose run may
// be alive is never touched. Returns how many went.
int RemoveAbandonedRunFolders(const std::string& parent);

// The number a run draws: 0 to 3998, from a generator seeded by the clock.
int DrawFolderNumber();

}  // namespace vlx::run
