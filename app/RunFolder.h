#pragma once
// The unpack folder of one run: `.<n>temp` in the per-user data folder,
// created exclusively (never an existing folder or a planted link), mode 0700,
// holding a lock that its run keeps until the folder is removed.
#include <functional>
#include <memory>
#include <string>

namespace vlx::app {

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
  // anew; null (with the reason in error) when the parent is unusable or no
  // free name is found.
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

private:
  RunFolder(std::string path, int number, int lockFd);
  std::string path_;
  int number_;
  int lockFd_;
  bool removed_ = false;
};

// Removes the unpack folders under parent whose run is gone (their lock is
// free); a folder whose run is alive is never touched. Returns how many went.
int RemoveAbandonedRunFolders(const std::string& parent);

// The number a run draws: 0 to 3998, from a generator seeded by the clock.
int DrawFolderNumber();

}  // namespace vlx::app
