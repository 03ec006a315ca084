// Which file is the book: the reader itself, or the book a standalone
// book's launcher names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "run/BookFile.h"
#include "storage/payload.h"

namespace {

const std::string kThinBook = std::string(VLX_BINARY_DIR) + "/examples/SampleBook";
const std::string kOtherBook = std::string(VLX_BINARY_DIR) + "/examples/FlashBook";

class BookFileTest : public ::testing::Test {
protected:
  void TearDown() override {
    ::unsetenv(vlx::run::kBookVariable);
    ::unsetenv(vlx::run::kStartedVariable);
    vlx::Payload::UseForSelf("");
  }
};

TEST_F(BookFileTest, AReaderWithoutABookReadsTheBookTheLauncherNames) {
  // This test program carries no book, as a runtime's reader does not.
  vlx::Payload::UseForSelf("");
  ASSERT_FALSE(vlx::Payload::Self().IsOpen());
  ::setenv(vlx::run::kBookVariable, kThinBook.c_str(), 1);
  vlx::run::TakeBookFromLauncher();
  EXPECT_EQ(vlx::Payload::SelfFile(), kThinBook);
  EXPECT_TRUE(vlx::Payload::Self().Contains("HTML", "P1"));
  EXPECT_EQ(std::getenv(vlx::run::kBookVariable), nullptr) << "programs the reader starts must not inherit it";
}

TEST_F(BookFileTest, AReaderWithABookOfItsOwnKeepsIt) {
  vlx::Payload::UseForSelf(kThinBook);  // as a thin book is
  ::setenv(vlx::run::kBookVariable, kOtherBook.c_str(), 1);
  vlx::run::TakeBookFromLauncher();
  EXPECT_EQ(vlx::Payload::SelfFile(), kThinBook);
  EXPECT_EQ(std::getenv(vlx::run::kBookVariable), nullptr);
}

TEST_F(BookFileTest, WithoutTheVariableTheBookIsTheProgramItself) {
  vlx::Payload::UseForSelf("");
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    if (value) ::setenv(vlx::run::kBookVariable, value, 1);
    vlx::run::TakeBookFromLauncher();
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(vlx::Payload::SelfFile(), std::string(self, size_t(n)));
  }
}

// The reader alone carries no book; a book, or a file whose archive is
// damaged, is not the reader alone.
TEST_F(BookFileTest, TheReaderAloneCarriesNoBook) {
  char tmpl[] = "/tmp/vlx-book-file-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  const std::string damaged = dir + "/Damaged";
  {
    // An end-of-archive record whose directory lies before the file.
    std::string bytes(64, 'x');
    bytes += std::string("PK\x05\x06", 4) + std::string(8, '\0') + std::string("\x10\0\0\0\xff\xff\0\0", 8) +
             std::string(2, '\0');
    FILE* f = std::fopen(damaged.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const struct {
    std::string file;
    bool none;
  } cases[] = {{"", true}, {"/bin/true", true}, {kThinBook, false}, {damaged, false}};
  for (const auto& c : cases) {
    vlx::Payload::UseForSelf(c.file);  // "": this test program, which carries none
    EXPECT_EQ(vlx::run::CarriesNoBook(), c.none) << c.file;
  }
  ::unlink(damaged.c_str());
  ::rmdir(dir.c_str());
}

TEST_F(BookFileTest, TheReaderTellsTheLauncherOnceThatItIsUp) {
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  ::setenv(vlx::run::kStartedVariable, std::to_string(pipe[1]).c_str(), 1);
  vlx::run::TakeStartSignalFromLauncher();
  EXPECT_EQ(std::getenv(vlx::run::kStartedVariable), nullptr) << "programs the reader starts must not inherit it";
  EXPECT_EQ(::fcntl(pipe[1], F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "nor the pipe";
  ::fcntl(pipe[0], F_SETFL, O_NONBLOCK);
  char bytes[4];
  EXPECT_EQ(::read(pipe[0], bytes, sizeof bytes), -1) << "nothing said before it is up";
  vlx::run::TellLauncherStarted();
  vlx::run::TellLauncherStarted();
  EXPECT_EQ(::read(pipe[0], bytes, sizeof bytes), 1);
  EXPECT_EQ(::read(pipe[0], bytes, sizeof bytes), 0) << "its end closed";
  ::close(pipe[0]);

  // A launcher that is gone (killed, say): the reader runs on.
  ASSERT_EQ(::pipe(pipe), 0);
  ::close(pipe[0]);
  ::setenv(vlx::run::kStartedVariable, std::to_string(pipe[1]).c_str(), 1);
  vlx::run::TakeStartSignalFromLauncher();
  vlx::run::TellLauncherStarted();
  EXPECT_EQ(::fcntl(pipe[1], F_GETFD), -1) << "closed all the same";
}

TEST_F(BookFileTest, AStartPipeThatIsNotAPipeIsLeftAlone) {
  // What the variable may name when it comes from elsewhere: the reader's
  // own standard output, a file, nothing open.
  const std::string path = ::testing::TempDir() + "/vlx-not-a-pipe";
  const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  for (const std::string& value : {std::string("1"), std::to_string(file), std::string("999"), std::string("x"),
                                   std::to_string(file) + "x", std::string("-1"), std::string("")}) {
    ::setenv(vlx::run::kStartedVariable, value.c_str(), 1);
    vlx::run::TakeStartSignalFromLauncher();
    EXPECT_EQ(std::getenv(vlx::run::kStartedVariable), nullptr) << value;
    vlx::run::TellLauncherStarted();
    EXPECT_EQ(::fcntl(file, F_GETFD), 0) << value << ": the file stays open, not closed on exec";
  }
  struct stat st {};
  ASSERT_EQ(::fstat(file, &st), 0);
  EXPECT_EQ(st.st_size, 0) << "nothing written into it";
  ::close(file);
  ::unlink(path.c_str());
}

}  // namespace
