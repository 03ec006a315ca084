/*
 * Does the tests' work with files, processes and windows. Run hands a command to the shell and
 * collects its stdout; removing a TempDir, looking for a tool and, through Output, reading a
 * window's geometry all rest on it, with ShellQuote wrapping the paths and tool names put into
 * commands. StartAsReader forks and sets the environment in the child, so the test runner keeps
 * its own. RenameEntries reads a whole package, patches its directory records in memory and writes
 * it back.
 */
#include "test_util.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vlx::test {

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vlx-storage-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so it needs the string's own buffer.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() { Run("rm -rf " + ShellQuote(path_)); }

std::string Pattern(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  // A state of 0 would stay 0 through the shifts and xors below; adding 1 makes seed 0 start from
  // 1.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[i] = char(x);
  }
  return s;
}

// A file that cannot be opened reads as an empty string, with no error.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A longer name than five characters means at least one between the dot and temp: .7temp is taken,
// .temp is not.
std::set<std::string> RunFolders(const std::string& dataDir) {
  std::set<std::string> folders;
  for (const std::string& n : Entries(dataDir))
    if (n.size() > 5 && n[0] == '.' && n.compare(n.size() - 4, 4, "temp") == 0) folders.insert(n);
  return folders;
}

bool ToolExists(const std::string& name) {
  return Run("command -v " + ShellQuote(name) + " >/dev/null 2>&1") == 0;
}

int Run(const std::string& command, std::string* out) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  // The output is read to its end before pclose, since a command facing a full pipe would
  // otherwise block. A command ended by a signal gives -1, as does a failed popen.
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  const int status = pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Output(const std::string& command) {
  std::string out;
  Run(command, &out);
  return out;
}

void TakeReaderEnvironment(const std::string& home) {
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
  ::unsetenv("QT_QPA_PLATFORM");
}

pid_t StartAsReader(const std::string& book, const std::string& home) {
  // execl returns only on failure; the child then ends with 127, the shell's status for a command
  // not found. The caller has to wait for the returned pid.
  const pid_t pid = ::fork();
  if (pid == 0) {
    TakeReaderEnvironment(home);
    ::execl(book.c_str(), book.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

Rect Geometry(const std::string& window) {
  // Stays all zeros when xdotool fails, as no line is parsed then.
  Rect r;
  std::istringstream in(Output("xdotool getwindowgeometry --shell " + window + " 2>/dev/null"));
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") r.x = value;
    if (key == "Y") r.y = value;
    if (key == "WIDTH") r.w = value;
    if (key == "HEIGHT") r.h = value;
  }
  return r;
}

std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped one and
    // reopens: it's becomes 'it'\''s'.
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

size_t RenameEntries(const std::string& path, const std::map<std::u16string, std::u16string>& names) {
  std::string bytes = ReadFileBytes(path);
  if (bytes.size() < 512) return 0;
  // The sector size as a power of two: 9 means 512 bytes, 12 means 4096. The header fills the
  // first sector.
  const unsigned shift = static_cast<unsigned char>(bytes[0x1E]);
  size_t renamed = 0;
  // Directory entries are 128-byte records at 128-byte offsets after the header sector.
  for (size_t at = size_t(1) << shift; at + 128 <= bytes.size(); at += 128) {
    auto* e = reinterpret_cast<unsigned char*>(&bytes[at]);
    const unsigned nameBytes = e[0x40] | e[0x41] << 8;
    // The scan also passes over sectors of stream data, so a record counts only if its name length
    // is even and within 2 to 64 and its type is 1 or 2.
    if (nameBytes < 2 || nameBytes > 64 || nameBytes % 2 || (e[0x42] != 1 && e[0x42] != 2)) continue;
    std::u16string name;
    // The length includes the closing zero unit, which is left out: Big has length 8, and units
    // are read at 0, 2 and 4.
    for (unsigned k = 0; k + 2 < nameBytes; k += 2) name += char16_t(e[k] | e[k + 1] << 8);
    const auto it = names.find(name);
    if (it == names.end()) continue;
    const std::u16string& to = it->second;
    // Thrown before anything is written back, so the file stays as it was.
    if (to.size() > 31) throw std::invalid_argument("a name holds at most 31 units");
    for (size_t k = 0; k < 64; ++k) e[k] = 0;
    for (size_t k = 0; k < to.size(); ++k) {
      e[2 * k] = static_cast<unsigned char>(to[k]);
      e[2 * k + 1] = static_cast<unsigned char>(to[k] >> 8);
    }
    // At most (31 + 1) * 2 = 64, so the high byte is 0.
    const unsigned length = unsigned(to.size() + 1) * 2;
    e[0x40] = static_cast<unsigned char>(length);
    e[0x41] = 0;
    ++renamed;
  }
  WriteFileBytes(path, bytes);
  return renamed;
}

}  // namespace vlx::test
