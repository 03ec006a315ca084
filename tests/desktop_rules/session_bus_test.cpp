/*
 * Checks SessionBusMayBeThere against a private folder tree and a controlled environment. SetUp
 * builds the tree with one bound socket and two dbus-launch files that differ in mode; each row
 * then sets or unsets four variables through EnvVar guards, and the answer is compared. The guards
 * end with each round, so no row sees another's environment, and TearDown has the earlier PATH
 * back for its rm.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "desktop/SessionBus.h"

namespace vlx {
namespace {

// One variable set (or unset) for the scope, as it was afterwards.
class EnvVar {
public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied because getenv's pointer may not survive the setenv or unsetenv
    // below. A variable that was unset leaves old_ without a value, which the destructor tells
    // apart from an empty string.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~EnvVar() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

private:
  // Only the pointer is kept, so the name must outlive the guard; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

class SessionBusTest : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vlx-bus-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    for (const char* sub : {"/run-bus", "/run-empty", "/bin-launch", "/bin-none", "/bin-noexec"})
      ASSERT_EQ(::mkdir((dir + sub).c_str(), 0700), 0);
    // The user's bus: a listening socket, as the session manager leaves it.
    bus = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = dir + "/run-bus/bus";
    // Copies at most one byte less than the field holds; addr was zeroed, so the path ends in a
    // zero byte.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(bus, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    WriteProgram(dir + "/bin-launch/dbus-launch", 0700);
    WriteProgram(dir + "/bin-noexec/dbus-launch", 0600);
  }
  void TearDown() override {
    ::close(bus);
    [[maybe_unused]] const int rc = std::system(("rm -rf '" + dir + "'").c_str());
  }
  static void WriteProgram(const std::string& path, mode_t mode) {
    // The temporary stream closes at the end of this statement, so the text is written before
    // chmod sets the mode.
    std::ofstream(path) << "#!/bin/sh\nexit 1\n";
    ::chmod(path.c_str(), mode);
  }

  std::string dir;
  int bus = -1;
};

// Each case leaves GIO's answer as it was: where it says "not there", GIO
// too would find no bus, only after forking for dbus-launch.
TEST_F(SessionBusTest, SaysNotThereOnlyWhereGioCouldFindNoBus) {
  using V = std::optional<std::string>;
  const V none;
  const struct {
    const char* what;
    V address, runtime, display, path;
    bool there;
  } cases[] = {
      {"the address given", V("unix:path=/nowhere"), V("/run-empty"), none, V("/bin-none"), true},
      {"an empty address given", V(""), V("/run-empty"), none, V("/bin-none"), true},
      {"the user's bus in the runtime folder", none, V("/run-bus"), none, V("/bin-none"), true},
      {"no runtime folder named", none, none, none, V("/bin-none"), true},
      {"X11 with dbus-launch on the path", none, V("/run-empty"), V(":9"), V("/bin-none:/bin-launch"), true},
      {"X11, no path at all", none, V("/run-empty"), V(":9"), none, true},
      {"nothing: no address, no bus, no display", none, V("/run-empty"), none, V("/bin-launch"), false},
      {"X11 without dbus-launch", none, V("/run-empty"), V(":9"), V("/bin-none"), false},
      {"X11, dbus-launch not executable", none, V("/run-empty"), V(":9"), V("/bin-noexec"), false},
      {"an empty runtime folder named", none, V(""), none, V("/bin-none"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts the test folder before each entry of a colon-separated list that begins with a slash:
    // with dir /tmp/d, "/bin-none:/bin-launch" becomes "/tmp/d/bin-none:/tmp/d/bin-launch". Unset
    // and empty values pass unchanged, so those rows keep their meaning.
    auto under = [&](const V& v) -> V {
      if (!v || v->empty() || (*v)[0] != '/') return v;
      std::string out;
      for (size_t start = 0;;) {
        const size_t end = v->find(':', start);
        out += dir + v->substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos) return out;
        out += ':';
        start = end + 1;
      }
    };
    EnvVar address("DBUS_SESSION_BUS_ADDRESS", c.address);
    EnvVar runtime("XDG_RUNTIME_DIR", under(c.runtime));
    EnvVar display("DISPLAY", c.display);
    EnvVar path("PATH", under(c.path));
    EXPECT_EQ(SessionBusMayBeThere(), c.there);
  }
}

}  // namespace
}  // namespace vlx
